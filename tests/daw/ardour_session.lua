-- Drives Ardour's headless Lua session tool (ardour7-lua) for the DAW test:
--   ardour7-lua ardour_session.lua make|set|check|off|offcheck|live <session-dir> <name> <export-dir>
-- "make" builds a session with one stereo track (a 1 kHz sine generator, then the strip), saves
-- it, saves the strip's defaults as the preset "zv base" and exports it. "set" reopens it, sets parameters by name, saves at
-- once and exports, then prints the strip's latency. "check" reopens it once more, reads the
-- parameters back and exports, printing the strip's latency before and after its first playback. "off" reopens it,
-- deactivates the strip, sets the fader by name and saves at once; "offcheck" reopens it, reads
-- the fader back, activates the strip and exports. "live" works on the session as it runs and
-- saves only snapshots: a strip on the Master (preset "zv master") hands its bypass to the
-- track's strip, saved as "mixed" (the track's control in Manual) and "touched" (in Touch); then
-- the tone, bounced, plays as a region from 1 s while the track's strip loads "zv slot" and
-- "zv base" again, each followed by Ardour's latency of it and an export.
-- Every result is a line the test parses; "DONE <mode>" comes last, before the session closes,
-- so a host crash while closing does not hide the results.
io.stdout:setvbuf("no")

local mode, dir, name, outdir = arg[1], arg[2], arg[3], arg[4]
local kStripUid = "2046504473616C636E61684300000000"
local kWavPreset = "75969a1c-3133-4694-864b-a1fa50e43348" -- Ardour's "WAV @ session-rate"
local kRate = 48000
local kExportSamples = 4 * kRate

-- Values in the parameters' own units. None of them may change a sine's level except the
-- trim and the fader, so the exported level checks both.
local kSettings = {
  { "Input Trim", 4.5 },
  { "Fader", -10.0 },
  { "HPF Freq", 123.0 },
  { "Comp Ratio", 3.0 },
  { "Comp Threshold", -12.5 },
  { "Comp Type", 2 },
  { "Sat Type", 2 },
  { "Phase Invert", 1 },
  { "De-Esser Lookahead", 2.0 },
}
-- The fader set while the strip is deactivated.
local kOffFader = -6.0
-- A slot's delay with the test gain effect in it (keep in step with SLOT_SAMPLES there).
local kSlotLatency = 64

local function fail(msg)
  print("FAIL " .. msg)
  os.exit(1)
end

local function start_engine()
  local be = AudioEngine:set_backend("None (Dummy)", "", "")
  if not be then fail("no dummy backend") end
  be:set_device_name("Silence")
  if AudioEngine:start(false) ~= 0 then fail("engine did not start") end
end

-- Maps each input control's label to the control index that set/get_processor_param take.
local function control_indices(proc)
  local plug = proc:to_insert():plugin(0)
  local map, n = {}, 0
  for j = 0, plug:parameter_count() - 1 do
    if plug:parameter_is_control(j) then
      if plug:parameter_is_input(j) then map[plug:parameter_label(j)] = n end
      n = n + 1
    end
  end
  return map
end

local function find_strip(track)
  local i = 0
  while true do
    local proc = track:nth_plugin(i)
    if proc:isnil() then return nil end
    if proc:to_insert():plugin(0):unique_id() == kStripUid then return proc end
    i = i + 1
  end
end

local function export(label, samples)
  local e = Session:simple_export()
  e:set_name(label)
  e:set_folder(outdir)
  e:set_range(0, samples or kExportSamples)
  if not e:set_preset(kWavPreset) then fail("export preset missing") end
  if not e:check_outputs() then fail("export has no outputs") end
  local ok = e:run_export()
  print(string.format("EXPORT %s %s", label, ok and "ok" or "failed"))
end

local function param_index(proc, label)
  local n = control_indices(proc)[label]
  if n == nil then fail("no parameter named " .. label) end
  return n
end

local function print_values(tag, proc)
  local idx = control_indices(proc)
  for _, s in ipairs(kSettings) do
    local n = idx[s[1]]
    if n == nil then fail("no parameter named " .. s[1]) end
    print(string.format("%s %s=%.6f", tag, s[1], ARDOUR.LuaAPI.get_processor_param(proc, n, true)))
  end
end

start_engine()

-- Each phase saves before it exports, and the export is its last act: Ardour 7.3 now and then
-- corrupts its heap while exporting and dies on a later free, so a crash then hits a phase whose
-- results are printed and saved.
if mode == "make" then
  if create_session(dir, name, kRate) == nil then fail("session not created") end
  local tracks = Session:new_audio_track(2, 2, nil, 1, "Strip", ARDOUR.PresentationInfo.max_order,
                                         ARDOUR.TrackMode.Normal, true)
  if tracks:size() ~= 1 then fail("track not created") end
  local track = tracks:front()
  local gen = ARDOUR.LuaAPI.new_luaproc(Session, "SinGen")
  if gen:isnil() then fail("no sine generator") end
  track:add_processor_by_index(gen, 0, nil, true)
  ARDOUR.LuaAPI.set_processor_param(gen, 0, 1000) -- Hz
  ARDOUR.LuaAPI.set_processor_param(gen, 1, -20)  -- dB
  local strip = ARDOUR.LuaAPI.new_plugin(Session, kStripUid, ARDOUR.PluginType.VST3, "")
  if strip:isnil() then fail("strip not found among the VST3 plug-ins") end
  if track:add_processor_by_index(strip, 1, nil, true) ~= 0 then fail("strip not added") end
  print("PLUGIN " .. strip:display_name())
  -- The strip at its defaults, for the presets the test makes of it.
  strip:to_insert():plugin(0):save_preset("zv base")
  if Session:save_state("", false, false, false, false, false) ~= 0 then fail("session not saved") end
  -- Let the generator's gain ramp settle.
  ARDOUR.LuaAPI.usleep(500000)
  export("default")
elseif mode == "off" or mode == "offcheck" then
  if load_session(dir, name) == nil then fail("session not loaded") end
  local track = Session:route_by_name("Strip")
  if track:isnil() then fail("track missing after reload") end
  local strip = find_strip(track)
  if strip == nil then fail("strip missing after reload") end
  local n = param_index(strip, "Fader")
  if mode == "off" then
    strip:deactivate()
    if strip:active() then fail("strip still active") end
    if not ARDOUR.LuaAPI.set_processor_param(strip, n, kOffFader) then fail("cannot set Fader") end
    print(string.format("OFF Fader=%.6f", ARDOUR.LuaAPI.get_processor_param(strip, n, true)))
    if Session:save_state("", false, false, false, false, false) ~= 0 then fail("session not saved") end
  else
    print(string.format("REOPENED active=%d", strip:active() and 1 or 0))
    print(string.format("REOPENED Fader=%.6f", ARDOUR.LuaAPI.get_processor_param(strip, n, true)))
    strip:activate()
    ARDOUR.LuaAPI.usleep(500000)
    export(mode)
  end
elseif mode == "live" then
  -- What the host hears while the session runs. A command of the master's strip (its bypass,
  -- which it hands to every track's strip) reaches the track's own control in Ardour, with the
  -- track's strip parameters in Touch; then a slot loaded and cleared through presets changes
  -- the latency Ardour compensates, seen in the exports of a region that starts at 1 s.
  if load_session(dir, name) == nil then fail("session not loaded") end
  local track = Session:route_by_name("Strip")
  if track:isnil() then fail("track missing after reload") end
  local gen = track:nth_plugin(0)
  local strip = find_strip(track)
  if strip == nil then fail("strip missing after reload") end
  strip:activate()
  local plug = strip:to_insert():plugin(0)
  local function preset(p, label)
    local rec = p:preset_by_label(label)
    if rec == nil then fail("no preset " .. label) end
    if not p:load_preset(rec) then fail("preset " .. label .. " not loaded") end
  end
  -- Blocks run and Ardour makes calls into the strips on its main thread (a snapshot saved, here)
  -- until `done` holds, for at most `rounds` times 50 ms (5 s).
  local function until_(done, rounds)
    for _ = 1, rounds or 100 do
      ARDOUR.LuaAPI.usleep(50000)
      if Session:save_state("live", false, false, false, false, false) ~= 0 then fail("snapshot not saved") end
      if done() then return true end
    end
    return false
  end

  local master = ARDOUR.LuaAPI.new_plugin(Session, kStripUid, ARDOUR.PluginType.VST3, "")
  if master:isnil() then fail("no strip for the master") end
  if Session:master_out():add_processor_by_index(master, 0, nil, true) ~= 0 then fail("master strip not added") end
  preset(master:to_insert():plugin(0), "zv master")
  local masterBypass = param_index(master, "Strip Bypass")
  local bypass = param_index(strip, "Strip Bypass")
  local plugBypass = -1
  for j = 0, plug:parameter_count() - 1 do
    if plug:parameter_label(j) == "Strip Bypass" then plugBypass = j end
  end
  local ac = strip:to_automatable():automation_control(
    Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, plugBypass), false)
  if ac:isnil() then fail("no Strip Bypass control") end
  local function bypassed() return ARDOUR.LuaAPI.get_processor_param(strip, bypass, true) > 0.5 end
  local function master_bypass(on)
    if not ARDOUR.LuaAPI.set_processor_param(master, masterBypass, on and 1 or 0) then
      fail("cannot set the master's bypass")
    end
  end
  -- The master's bypass on with the track's control in Manual: Ardour's control follows. The
  -- strip on the Master takes a few exchanges to become the master; until then its bypass stays
  -- its own, so it is switched on again.
  for _ = 1, 20 do
    master_bypass(true)
    if until_(bypassed, 6) then break end
    master_bypass(false)
    until_(function() return false end, 2)
  end
  if Session:save_state("mixed", false, false, false, false, false) ~= 0 then fail("snapshot not saved") end
  print(string.format("MIXED Manual %d", bypassed() and 1 or 0))
  master_bypass(false)
  if not until_(function() return not bypassed() end) then fail("the master's bypass off did not reach the track") end
  -- Again in Touch: Ardour takes the gesture, then plays its automation again, which may take
  -- the value back; its control and the strip's state agree either way.
  ac:set_automation_state(ARDOUR.AutoState.Touch)
  master_bypass(true)
  until_(bypassed, 20)
  -- On a busy machine the played-back value can be on its way when the gesture ends: the
  -- snapshot waits (bounded) until the control and the strip agree.
  until_(function() return (ac:get_value() > 0.5) == bypassed() end)
  if Session:save_state("touched", false, false, false, false, false) ~= 0 then fail("snapshot not saved") end
  print("MIXED Touch")
  ac:set_automation_state(ARDOUR.AutoState.Off)
  master_bypass(false)

  -- The generator's tone, bounced, as a region from 1 s on; the generator then stays silent.
  local region = track:to_track():bounce_range(0, kRate, ARDOUR.InterThreadInfo(), gen, true, "zvtone", false)
  if region:isnil() then fail("tone not bounced") end
  track:to_track():playlist():add_region(region, Temporal.timepos_t(kRate), 1, false, 0, 0, false)
  gen:deactivate()
  preset(plug, "zv slot")
  until_(function() return strip:signal_latency() == kSlotLatency end)
  print(string.format("LATENCY slot %d", strip:signal_latency()))
  export("live-slot", kRate * 3 // 2)
  preset(plug, "zv base")
  until_(function() return strip:signal_latency() == 0 end)
  print(string.format("LATENCY clear %d", strip:signal_latency()))
  export("live-clear", kRate * 3 // 2)
elseif mode == "set" or mode == "check" then
  if load_session(dir, name) == nil then fail("session not loaded") end
  local track = Session:route_by_name("Strip")
  if track:isnil() then fail("track missing after reload") end
  local strip = find_strip(track)
  if strip == nil then fail("strip missing after reload") end
  if mode == "set" then
    local idx = control_indices(strip)
    for _, s in ipairs(kSettings) do
      local n = idx[s[1]]
      if n == nil then fail("no parameter named " .. s[1]) end
      if not ARDOUR.LuaAPI.set_processor_param(strip, n, s[2]) then fail("cannot set " .. s[1]) end
    end
    print_values("SET", strip)
    if Session:save_state("", false, false, false, false, false) ~= 0 then fail("session not saved") end
  else
    print_values("LOADED", strip)
    print(string.format("LATENCY before %d", strip:signal_latency()))
  end
  ARDOUR.LuaAPI.usleep(500000)
  export(mode)
  print(string.format("LATENCY after %d", strip:signal_latency()))
else
  fail("unknown mode " .. tostring(mode))
end

print("DONE " .. mode)
close_session()
