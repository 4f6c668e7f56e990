#!/usr/bin/env python3
"""The VST3 in a real DAW: Ardour 7, headless, on its "None (Dummy)" backend.

Builds a session with the strip on a stereo track fed by a 1 kHz sine and exports it at the
strip's defaults; reopens it, sets parameters by name, saves at once and exports; reopens it once
more in a new process, reads the parameters back and exports. Then reopens it, deactivates the
strip, sets its fader by name and saves at once; reopens it, reads the fader back, activates the
strip and exports. Last, in the session as it runs ("live"): a strip on the Master set to MASTER
(through a preset the test makes of the strip's defaults) hands its bypass to the track's strip,
which must reach Ardour's own control of it (the saved Controllable equals the strip's saved
state, with the control in Manual and in Touch); then a slot loaded and cleared through presets
(the CLAP test gain effect) must change the latency Ardour reports and compensates without
reopening: a bounced tone placed as a region at 1 s starts at the same sample in both exports.
Checks the parameters, the latency Ardour reports for the strip's de-esser look-ahead
(unchanged through the restored strip's first playback) and the exported files' levels against
the settings.

Ardour 7.3's headless tool now and then dies of heap corruption while exporting, saving or
closing, with or without our plug-in. The checks are judged on the lines the session script
printed; a crash after the last of them does not count, and a crash before it is retried a
bounded number of times, said so in the output.

Usage: ardour_vst3_test.py <path to the .vst3 bundle> --fixture <zv_fixture.clap> [--keep DIR]
"""

import argparse
import base64
import glob
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import wave
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
SESSION_SCRIPT = os.path.join(HERE, "ardour_session.lua")
ARDOUR_LUA = "ardour7-lua"
VST3_SCANNER = "/usr/lib/ardour7/ardour-vst3-scanner"
ATTEMPTS = 3
RUN_TIMEOUT = 120

# What the session script sets (keep in step with kSettings there), and the tolerance of the
# read-back in the parameters' units: the host keeps normalised doubles, the plug-in floats.
EXPECTED = {
    "Input Trim": 4.5,
    "Fader": -10.0,
    "HPF Freq": 123.0,
    "Comp Ratio": 3.0,
    "Comp Threshold": -12.5,
    "Comp Type": 2.0,
    "Sat Type": 2.0,
    "Phase Invert": 1.0,
    "De-Esser Lookahead": 2.0,
}
TRIM_DB = EXPECTED["Input Trim"]
FADER_DB = EXPECTED["Fader"]
# The fader the script sets while the strip is deactivated (kOffFader there).
OFF_FADER_DB = -6.0
# The look-ahead's latency at the session's 48 kHz.
LOOKAHEAD_SAMPLES = int(round(EXPECTED["De-Esser Lookahead"] * 48))
# The generator's sine: -20 dB peak, so -23.01 dBFS RMS.
TONE_RMS_DB = -20.0 - 20.0 * math.log10(math.sqrt(2.0))

# A slot delays by 64 samples more than its plug-in's own latency (the test gain effect has none).
SLOT_SAMPLES = 64
# The index of "Strip Bypass", the parameter the master hands to the tracks.
STRIP_BYPASS = 205
# Where the bounced tone starts in the "live" exports.
REGION_AT = 48000

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def rms_db(path, skip_seconds=1.0):
    """RMS level in dBFS of each channel, after the first skip_seconds (the generator ramps its
    gain up over its first blocks, in a fresh process too)."""
    with wave.open(path, "rb") as w:
        channels, width, rate, frames = w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()
        data = w.readframes(frames)
    if width != 2:
        raise ValueError("%s: %d-byte samples, expected 16-bit" % (path, width))
    samples = struct.unpack("<%dh" % (frames * channels), data)
    start = min(frames, int(skip_seconds * rate))
    levels = []
    for c in range(channels):
        chan = samples[start * channels + c::channels]
        if not chan:
            levels.append(float("-inf"))
            continue
        power = sum((s / 32768.0) ** 2 for s in chan) / len(chan)
        levels.append(10.0 * math.log10(power) if power > 0 else float("-inf"))
    return levels, frames / float(rate)


def run_phase(mode, env, session_dir, export_dir):
    """Runs one session-script phase; returns its printed lines, retrying host crashes that
    came before the phase's last line."""
    for attempt in range(1, ATTEMPTS + 1):
        cmd = [ARDOUR_LUA, SESSION_SCRIPT, mode, session_dir, "zv", export_dir]
        try:
            proc = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  timeout=RUN_TIMEOUT, check=False)
            out = proc.stdout.decode("utf-8", "replace")
            rc = proc.returncode
        except subprocess.TimeoutExpired as e:
            out = (e.stdout or b"").decode("utf-8", "replace")
            rc = "timeout"
        lines = [l.strip() for l in out.splitlines()]
        done = ("DONE " + mode) in lines
        failed = [l for l in lines if l.startswith("FAIL ")]
        if failed:
            # The script's own verdict: no retry, it is not the host's crash.
            print(out)
            return lines
        if done:
            if rc != 0:
                print("note: %s: Ardour exited with %s after printing every result "
                      "(the host's crash on closing; not judged)" % (mode, rc))
            return lines
        print("note: %s attempt %d of %d: Ardour ended with %s before printing every result"
              % (mode, attempt, ATTEMPTS, rc))
        print("\n".join("    | " + l for l in lines[-8:]))
        if mode == "make":
            shutil.rmtree(session_dir, ignore_errors=True)
        for f in os.listdir(export_dir):
            if f.startswith(mode if mode != "make" else "default"):
                os.remove(os.path.join(export_dir, f))
    return lines


def values(lines, tag):
    out = {}
    for l in lines:
        if l.startswith(tag + " ") and "=" in l:
            name, _, val = l[len(tag) + 1:].rpartition("=")
            out[name] = float(val.replace(",", "."))
    return out


def check_latency(lines, stage, whens):
    for when in whens:
        tag = "LATENCY %s " % when
        got = [l[len(tag):] for l in lines if l.startswith(tag)]
        check(got == [str(LOOKAHEAD_SAMPLES)],
              "%s: the strip's latency %s playback is %s (want %d)"
              % (stage, when, got[0] if got else None, LOOKAHEAD_SAMPLES))


def u32(v):
    return struct.pack("<I", v)


def text_field(t):
    b = t.encode()
    return u32(len(b)) + b


def vst3_preset(path):
    """A .vstpreset's header (up to its chunk list's offset) and its component state."""
    with open(path, "rb") as f:
        data = f.read()
    at = struct.unpack("<q", data[40:48])[0]
    count = struct.unpack("<i", data[at + 4:at + 8])[0]
    for k in range(count):
        entry = data[at + 8 + 20 * k:at + 28 + 20 * k]
        offset, size = struct.unpack("<qq", entry[4:])
        if entry[:4] == b"Comp":
            return data[:40], data[offset:offset + size]
    raise ValueError(path + ": no component state")


def write_vst3_preset(path, head, comp):
    with open(path, "wb") as f:
        f.write(head + struct.pack("<q", 48 + len(comp)) + comp + b"List" + struct.pack("<i", 1) + b"Comp"
                + struct.pack("<qq", 48, len(comp)))


def with_strip_lines(comp, replace):
    """The component state with the strip text's lines of the given keys replaced."""
    parts = comp.split(b"\0")
    if parts[0] != b"__dpf_state_begin__" or parts[1] != b"strip":
        raise ValueError("no strip text in the preset")
    lines = [l for l in parts[2].decode().split("\n") if l and l.split(" ")[0] not in replace]
    lines += ["%s %s" % kv for kv in replace.items()]
    parts[2] = ("\n".join(lines) + "\n").encode()
    return b"\0".join(parts)


def make_presets(home, fixture):
    """From the strip's defaults as Ardour saved them: "zv slot" (the CLAP test gain effect, gain 1
    and no latency, in slot 1) and "zv master" (the strip set to MASTER)."""
    found = glob.glob(os.path.join(home, ".vst3", "presets", "*", "*", "zv base.vstpreset"))
    if not found:
        return False
    head, comp = vst3_preset(found[0])
    state = struct.pack("<fi", 1.0, 0)
    rack = (b"RPVZ" + u32(1) + u32(1) + u32(1) + text_field(fixture) + text_field("zv.test.gain")
            + text_field("Test Gain") + text_field("ZV Tests") + u32(0) + u32(len(state)) + state + u32(0))
    folder = os.path.dirname(found[0])
    write_vst3_preset(os.path.join(folder, "zv slot.vstpreset"), head,
                      with_strip_lines(comp, {"plug.rack": rack.hex()}))
    write_vst3_preset(os.path.join(folder, "zv master.vstpreset"), head,
                      with_strip_lines(comp, {"ui.mix.mode": "2"}))
    return True


def saved_bypass(snapshot):
    """The track's strip in a saved snapshot: Ardour's Strip Bypass control and the strip's own
    saved value of it."""
    root = ET.parse(snapshot).getroot()
    for route in root.iter("Route"):
        if route.get("name") != "Strip":
            continue
        for proc in route.iter("Processor"):
            if proc.get("type") != "vst3":
                continue
            control = None
            for c in proc.iter("Controllable"):
                if c.get("name") == "Strip Bypass":
                    control = float(c.get("value"))
            state = None
            for c in proc.iter("chunk"):
                blob = base64.b64decode(c.text)
                parts = blob[blob.find(b"__dpf_parameters_begin__"):].split(b"\0")
                for i in range(len(parts) - 1):
                    if parts[i] == b"p%d" % STRIP_BYPASS:
                        state = float(parts[i + 1].decode())
            return control, state
    return None, None


def onset(path):
    """The first sample of the left channel above -40 dBFS."""
    with wave.open(path, "rb") as w:
        channels, frames = w.getnchannels(), w.getnframes()
        samples = struct.unpack("<%dh" % (frames * channels), w.readframes(frames))
    for i, v in enumerate(samples[0::channels]):
        if abs(v) > 328:
            return i
    return None


def check_live(lines, session, exports):
    got = {}
    for l in lines:
        if l.startswith("LATENCY "):
            when, _, n = l[len("LATENCY "):].rpartition(" ")
            got[when] = int(n)
    check(got.get("slot") == SLOT_SAMPLES,
          "live: Ardour's latency of the strip with a slot loaded is %s (want %d)" % (got.get("slot"), SLOT_SAMPLES))
    check(got.get("clear") == 0, "live: Ardour's latency with the slot cleared is %s (want 0)" % got.get("clear"))
    for snapshot, want in (("mixed", 1.0), ("touched", None)):
        path = os.path.join(session, snapshot + ".ardour")
        control, state = saved_bypass(path) if os.path.isfile(path) else (None, None)
        print("saved %s: Strip Bypass control %s, state %s" % (snapshot, control, state))
        check(control is not None and control == state,
              "live: the master's bypass reaches the track's control in %s (control %s, state %s)"
              % ("Manual" if want is not None else "Touch", control, state))
        if want is not None:
            check(state == want, "live: the track's strip took the master's bypass (state %s)" % state)
    at = {}
    for label in ("live-slot", "live-clear"):
        path = os.path.join(exports, label + ".wav")
        at[label] = onset(path) if os.path.isfile(path) else None
        print("onset %s: %s" % (label, at[label]))
    ok = all(v is not None and REGION_AT <= v < REGION_AT + 48 for v in at.values())
    check(ok and at["live-slot"] == at["live-clear"],
          "live: the tone at 1 s starts at one sample with the slot and without (%s, %s)"
          % (at["live-slot"], at["live-clear"]))


def check_values(got, stage):
    for name, want in EXPECTED.items():
        have = got.get(name)
        tol = max(1e-3, abs(want) * 1e-4)
        check(have is not None and abs(have - want) <= tol,
              "%s: %s = %s (want %g)" % (stage, name, have, want))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bundle")
    ap.add_argument("--fixture", required=True, help="the CLAP test plug-ins' zv_fixture.clap")
    ap.add_argument("--keep", help="work in this folder and keep it")
    args = ap.parse_args()

    bundle = os.path.abspath(args.bundle)
    fixture = os.path.abspath(args.fixture)
    if not os.path.isfile(fixture):
        print("FAIL no CLAP test plug-in at " + fixture)
        return 1
    if not os.path.isdir(bundle):
        print("FAIL no VST3 bundle at " + bundle)
        return 1
    if shutil.which(ARDOUR_LUA) is None or not os.access(VST3_SCANNER, os.X_OK):
        print("FAIL Ardour 7 is not installed (Debian package 'ardour'; scripts/setup.sh installs it)")
        return 1
    version = subprocess.run([ARDOUR_LUA, "--version"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             check=False).stdout.decode("utf-8", "replace").strip().splitlines()
    print("host: " + (version[0] if version else "ardour7-lua (version unknown)"))

    work = args.keep or tempfile.mkdtemp(prefix="zv-ardour-")
    if args.keep:
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
    # A home of our own: Ardour's configuration and plug-in cache stay out of the user's, and
    # the bundle is found where the build put it, through Ardour's VST3 search path.
    home = os.path.join(work, "home")
    os.makedirs(home)
    env = dict(os.environ)
    env.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                "VST3_PATH": os.path.dirname(bundle),
                # The slot's plug-in is loaded from the CLAP folders only.
                "CLAP_PATH": os.path.dirname(fixture)})
    # A comma-decimal locale where there is one, as a desktop host runs with: the plug-in's
    # state and numbers must not depend on it.
    locales = subprocess.run(["locale", "-a"], stdout=subprocess.PIPE, check=False).stdout.decode()
    env["LC_ALL"] = "de_DE.UTF-8" if "de_DE.utf8" in locales.split() else "C.UTF-8"
    print("locale: " + env["LC_ALL"])
    env.pop("DISPLAY", None)
    try:
        # The headless tool reads Ardour's plug-in cache but does not scan; index the bundle the
        # way Ardour's own scan does.
        scan_env = dict(env)
        scan_env["LD_LIBRARY_PATH"] = "/usr/lib/ardour7"
        scan = subprocess.run([VST3_SCANNER, "-f", bundle], env=scan_env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=RUN_TIMEOUT, check=False)
        check(scan.returncode == 0, "Ardour's VST3 scanner indexes the bundle")
        if scan.returncode != 0:
            print(scan.stdout.decode("utf-8", "replace"))
            return 1

        session = os.path.join(work, "session")
        exports = os.path.join(work, "export")
        os.makedirs(exports)
        checked = []
        made = run_phase("make", env, session, exports)
        check("DONE make" in made, "session made, saved and exported")
        check("PLUGIN ZV Channel Strip" in made, "the strip is on the track")
        presets = "DONE make" in made and make_presets(home, fixture)
        check(presets, "presets made of the strip's defaults")
        if "DONE make" in made:
            changed = run_phase("set", env, session, exports)
            check("DONE set" in changed, "parameters set by name, saved and exported")
            check_values(values(changed, "SET"), "set by name")
            check_latency(changed, "set", ["after"])
            if "DONE set" in changed:
                checked = run_phase("check", env, session, exports)
                check("DONE check" in checked, "session reopened and exported")
                check_values(values(checked, "LOADED"), "after reopening")
                # Known at once, and no change reported during the first playback.
                check_latency(checked, "check", ["before", "after"])
                noise = [l for l in checked if "latency" in l.lower() and not l.startswith("LATENCY ")]
                check(not noise, "check: Ardour logs no latency change (%s)" % "; ".join(noise))
            if "DONE check" in checked:
                off = run_phase("off", env, session, exports)
                check("DONE off" in off, "strip deactivated, fader set by name, saved")
                got = values(off, "OFF").get("Fader")
                check(got is not None and abs(got - OFF_FADER_DB) <= 1e-3,
                      "deactivated: Fader = %s (want %g)" % (got, OFF_FADER_DB))
                if "DONE off" in off:
                    back = run_phase("offcheck", env, session, exports)
                    check("DONE offcheck" in back, "session reopened, strip activated and exported")
                    got = values(back, "REOPENED").get("Fader")
                    check(got is not None and abs(got - OFF_FADER_DB) <= 1e-3,
                          "after reopening the deactivated strip: Fader = %s (want %g)" % (got, OFF_FADER_DB))
                    if "DONE offcheck" in back and presets:
                        live = run_phase("live", env, session, exports)
                        check("DONE live" in live, "the session as it runs: the master's bypass, a slot loaded and cleared")
                        check_live(live, session, exports)

        levels = {}
        for label in ("default", "set", "check", "offcheck"):
            path = os.path.join(exports, label + ".wav")
            if not os.path.isfile(path):
                check(False, "exported %s.wav exists" % label)
                continue
            chans, seconds = rms_db(path)
            levels[label] = chans
            print("level %s: %s dBFS over %.2f s" % (label, " / ".join("%.3f" % l for l in chans), seconds))
            check(len(chans) == 2 and seconds >= 3.9, "%s.wav is stereo and 4 s long" % label)
        # The strip at its defaults passes the sine unchanged; trim and fader add their dB.
        if "default" in levels:
            for l in levels["default"]:
                check(abs(l - TONE_RMS_DB) <= 0.1,
                      "defaults pass the tone at %.2f dBFS (got %.3f)" % (TONE_RMS_DB, l))
        want_set = TONE_RMS_DB + TRIM_DB + FADER_DB
        for label in ("set", "check"):
            if label in levels:
                for l in levels[label]:
                    check(abs(l - want_set) <= 0.1,
                          "%s: trim %+g dB and fader %+g dB give %.2f dBFS (got %.3f)"
                          % (label, TRIM_DB, FADER_DB, want_set, l))
        if "offcheck" in levels:
            want_off = TONE_RMS_DB + TRIM_DB + OFF_FADER_DB
            for l in levels["offcheck"]:
                check(abs(l - want_off) <= 0.1,
                      "offcheck: trim %+g dB and fader %+g dB give %.2f dBFS (got %.3f)"
                      % (TRIM_DB, OFF_FADER_DB, want_off, l))
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
