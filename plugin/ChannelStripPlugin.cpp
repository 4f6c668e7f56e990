#include "plugin/ChannelStripPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/ParamValues.h"
#include "host/PluginFormats.h"
#include "host/RunLoop.h"
#include "plugin/mix/MixText.h"
#include "plugin/ValueText.h"

START_NAMESPACE_DISTRHO

namespace {

constexpr int kMaxSideChannels = 2;

// A chunk's channel. Knowing that the size is at most a chunk, the compiler makes the copy a
// string move, which takes twice as long as the library's copy for these sizes; the size is
// hidden from it.
void CopyChannel(float* to, const float* from, uint32_t n) {
    size_t bytes = (size_t)n * sizeof(float);
#if defined(__GNUC__)
    asm("" : "+r"(bytes));
#endif
    std::memcpy(to, from, bytes);
}

bool Overlap(const float* a, const float* b, uint32_t n) {
    const uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    const uintptr_t bytes = (uintptr_t)n * sizeof(float);
    return x < y + bytes && y < x + bytes;
}

// Whether a chunk can be processed in the output buffers themselves: each output is its own
// input or shares nothing with it, and shares nothing with the other channel's input and
// output or the sidechain (hosts hand the same buffer to several ports, or a dummy for missing
// ones).
bool OwnOutputs(const float* const (&in)[2], const float* const (&side)[kMaxSideChannels],
                float* const (&out)[2], uint32_t n) {
    if (out[0] == nullptr || out[1] == nullptr || in[0] == nullptr || in[1] == nullptr) return false;
    if (Overlap(out[0], out[1], n)) return false;
    for (int c = 0; c < 2; ++c) {
        if (out[c] != in[c] && Overlap(out[c], in[c], n)) return false;
        if (Overlap(out[c], in[1 - c], n)) return false;
        for (const float* s : side)
            if (s != nullptr && Overlap(out[c], s, n)) return false;
    }
    return true;
}

bool SameOptions(const chstrip::Options& a, const chstrip::Options& b) {
    return a.expert == b.expert && a.mkMode == b.mkMode && a.mkLearn == b.mkLearn &&
           a.mkWindow == b.mkWindow && a.mkResponse == b.mkResponse && a.mkRange == b.mkRange &&
           a.agTime == b.agTime && a.varOn == b.varOn && a.varPct == b.varPct && a.varSlot == b.varSlot;
}

// Per-instance values of the editor's view that a user does not take for part of the project
// (zoom, view, window size, popped-out views, the copied settings): changing them does not mark
// it modified.
bool ViewValue(const char* key) {
    if (key == nullptr) return false;
    const std::string_view k(key);
    for (const char* exact : {"ui.zoom", "ui.view", "ab.clip"})
        if (k == exact) return true;
    for (const char* prefix : {"ui.w.", "ui.h.", "ui.cols.", "ui.pop."})
        if (k.rfind(prefix, 0) == 0) return true;
    return false;
}

bool IsStructural(uint32_t index) {
    using namespace chstrip::p;
    switch (index) {
        case CompRmsDetector:
        case SideCompRmsDetector:
        case ChainOrder:
        case ExpertMode:
        case SatPosition:
        case DeEsserListen:
        case DeEsserPosition:
        case PluginPosition:
        case LowResoPosition:
        case Plugin2Position:
            return true;
        default:
            return false;
    }
}

}  // namespace

// What the mix exchange reads and writes of this instance. The parameter writer stores straight
// into the live values, and a value that changed is marked for the host, as an edit of its own;
// the value accessors rely on run holding stateMutex.
struct MixAccess final : chstrip::mix::Access {
    explicit MixAccess(ChannelStripPlugin& p) : plugin(p) {}
    float Param(int index) override { return plugin.Param(index); }
    void SetParam(int index, float value) override {
        if (index < 0 || index >= chstrip::kNumParams) return;
        const bool changed = plugin.Param(index) != value;
        plugin.StoreLive(index, value);
        if (changed) plugin.MarkOutside(index, chstrip::HostLink::kValue);
    }
    const std::string& Value(const char* key, const char* def) override {
        auto it = plugin.saved.values.find(key);
        if (it != plugin.saved.values.end()) return it->second;
        fallback.assign(def != nullptr ? def : "");
        return fallback;
    }
    void SetValue(const char* key, const std::string& value) override {
        auto it = key != nullptr ? plugin.saved.values.find(key) : plugin.saved.values.end();
        const bool changed = it == plugin.saved.values.end() || it->second != value;
        if (plugin.spareValues.Store(plugin.saved, key, value) && changed) plugin.MarkDirtyLater();
    }
    // A gesture opened or closed on another instance's word (the mixer's press and release).
    void Gesture(int index, bool begin) override {
        if (index >= 0 && index < chstrip::kNumParams)
            plugin.MarkOutside(index, begin ? chstrip::HostLink::kBegin : chstrip::HostLink::kEnd);
    }
    ChannelStripPlugin& plugin;
    std::string fallback;  // defaults are short: no allocation
};

ChannelStripPlugin::ChannelStripPlugin() : Plugin(chstrip::kNumParams, 0, 1) {
    for (int i = 0; i < chstrip::kNumParams; ++i)
        liveParams[i].store(chstrip::Info(i).def, std::memory_order_relaxed);

    for (int i = 0; i < chstrip::kNumParams; ++i)
        strip.params[i] = liveParams[i].load(std::memory_order_relaxed);
    strip.options = saved.options;
    strip.options.expert = strip.params[chstrip::p::ExpertMode] > 0.5f;

    {
        std::lock_guard<std::mutex> lock(stateMutex);
        spareValues.Refill(saved);
    }
    strip.rack.loader = pc::LoadPlugin;
    strip.rack.onSlotChange = [this](int slot) { CloseWindow(slot); };

    // The framework builds one dummy instance per loaded library only to read the description;
    // it is no instance of a host's and must not show in the session or on the mix bus.
    if (isDummyInstance()) return;

    hostLink = chstrip::gBuildingLink;
    if (hostLink != nullptr) {
        hostLink->plugin = this;
        hostLink->serve = [](void* self) { static_cast<ChannelStripPlugin*>(self)->ServeHosted(); };
        strip.rack.onIdleWanted = [this] { WantMainThread(); };
        // What a hosted plug-in changes of its own is saved with the project; its word may come
        // from within its process call, inside run.
        strip.rack.onEdited = [this] { MarkDirtyLater(); };
    }

    chstrip::Session::Get().Register(this);

    if (stripMix.Slot() < 0) stripMix.Claim();
}

ChannelStripPlugin::~ChannelStripPlugin() {
    if (hostLink != nullptr) {
        hostLink->serve = nullptr;
        hostLink->plugin = nullptr;
    }
    chstrip::VarSlots::Get().Give(varSlot);
    chstrip::Session::Get().Unregister(this);
    windows[0].reset();
    windows[1].reset();
    // The mix records go back when stripMix is destroyed with the other members.
}

void ChannelStripPlugin::CloseWindow(int slot) {
    if (slot == 0 || slot == 1) windows[slot].reset();
}

// ---------------------------------------------------------------------------------------------
// Framework description

void ChannelStripPlugin::initAudioPort(bool input, uint32_t index, AudioPort& port) {
    if (input && (index == 2 || index == 3)) {
        port.hints = kAudioPortIsSidechain;
        port.name = index == 2 ? "Sidechain L" : "Sidechain R";
        port.symbol = index == 2 ? "sidechain_l" : "sidechain_r";
        port.groupId = 0;
        return;
    }
    port.groupId = kPortGroupStereo;
    Plugin::initAudioPort(input, index, port);
}

void ChannelStripPlugin::initPortGroup(uint32_t groupId, PortGroup& portGroup) {
    if (groupId == 0) {
        portGroup.name = "Sidechain";
        portGroup.symbol = "sidechain";
        return;
    }
    Plugin::initPortGroup(groupId, portGroup);
}

void ChannelStripPlugin::initParameter(uint32_t index, Parameter& parameter) {
    if (index >= (uint32_t)chstrip::kNumParams) return;
    const chstrip::ParamInfo& info = chstrip::Info((int)index);

    parameter.name = info.name;
    char symbol[16];
    std::snprintf(symbol, sizeof symbol, "p%u", index);
    parameter.symbol = symbol;
    parameter.unit = info.unit;
    parameter.ranges.def = info.def;
    parameter.ranges.min = info.min;
    parameter.ranges.max = info.max;

    uint32_t hints = IsStructural(index) ? 0 : kParameterIsAutomatable;
    if (info.curve == chstrip::kLog) hints |= kParameterIsLogarithmic;
    if (info.kind == chstrip::kToggle) hints |= kParameterIsBoolean | kParameterIsInteger;
    if (info.kind == chstrip::kChoice) hints |= kParameterIsInteger;
    parameter.hints = hints;

    if (info.kind != chstrip::kChoice) return;
    const int count = (int)info.max + 1;
    if (count <= 0 || count > 255) return;
    ParameterEnumerationValue* values = new ParameterEnumerationValue[count];
    for (int i = 0; i < count; ++i) {
        values[i].value = (float)i;
        char label[32];
        chstrip::ChoiceLabel((int)index, i, label, (int)sizeof label);
        values[i].label = label;
    }
    parameter.enumValues.count = (uint8_t)count;
    parameter.enumValues.restrictedMode = true;
    parameter.enumValues.values = values;
}

void ChannelStripPlugin::initState(uint32_t index, State& state) {
    state.key = "strip";
    state.defaultValue = "";
    state.hints = kStateIsOnlyForDSP;
}

// ---------------------------------------------------------------------------------------------
// Parameters

float ChannelStripPlugin::getParameterValue(uint32_t index) const {
    if (index >= (uint32_t)chstrip::kNumParams) return 0.0f;
    return liveParams[index].load(std::memory_order_relaxed);
}

void ChannelStripPlugin::setParameterValue(uint32_t index, float value) {
    // A host's NaN or out-of-range value would otherwise reach the audio and be saved with the
    // project.
    if (index >= (uint32_t)chstrip::kNumParams || !std::isfinite(value)) return;
    StoreLive((int)index, chstrip::BoundValue((int)index, value, 0.0f));
}

void ChannelStripPlugin::StoreLive(int index, float value) {
    liveParams[index].store(value, std::memory_order_relaxed);
    liveVersion.fetch_add(1, std::memory_order_release);
}

float ChannelStripPlugin::Param(int index) {
    if (index < 0 || index >= chstrip::kNumParams) return 0.0f;
    return liveParams[index].load(std::memory_order_relaxed);
}

// Another instance's editor edits this one (main thread). An open editor of this instance
// tells the host; without one, the layer does: at once where its host hears edits on this
// thread, else after the next block.
void ChannelStripPlugin::BeginEdit(int index) {
    if (editor != nullptr) {
        editor->BeginEdit(index);
        return;
    }
    MarkOutside(index, chstrip::HostLink::kBegin);
    if (hostLink != nullptr && hostLink->editsOnMainThread) TellHostNow();
}

void ChannelStripPlugin::SetParam(int index, float value) {
    if (editor != nullptr) {
        editor->SetParam(index, value);
        return;
    }
    if (index < 0 || index >= chstrip::kNumParams) return;
    const bool changed = Param(index) != value;
    StoreLive(index, value);
    if (!changed) return;
    MarkOutside(index, chstrip::HostLink::kValue);
    if (hostLink != nullptr && hostLink->editsOnMainThread) TellHostNow();
}

void ChannelStripPlugin::EndEdit(int index) {
    if (editor != nullptr) {
        editor->EndEdit(index);
        return;
    }
    MarkOutside(index, chstrip::HostLink::kEnd);
    if (hostLink != nullptr && hostLink->editsOnMainThread) TellHostNow();
}

void ChannelStripPlugin::MarkOutside(int index, int edit) {
    outsideEdits.Mark(index, edit);
    if (edit == chstrip::HostLink::kValue && hostLink != nullptr && hostLink->editsOnMainThread)
        controllerValues.Mark(index, edit);
}

void ChannelStripPlugin::StoreParam(int index, float value) {
    if (index < 0 || index >= chstrip::kNumParams) return;
    StoreLive(index, value);
}

// ---------------------------------------------------------------------------------------------
// Options, per-instance values, hosted plug-ins

chstrip::Options ChannelStripPlugin::GetOptions() {
    std::lock_guard<std::mutex> lock(stateMutex);
    return saved.options;
}

void ChannelStripPlugin::SetOptions(const chstrip::Options& options) {
    bool changed;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        changed = !SameOptions(saved.options, options);
        saved.options = options;
    }
    optionsVersion.fetch_add(1);
    if (changed) MarkDirty();
}

std::string ChannelStripPlugin::InstValue(const char* key, const char* def) {
    std::lock_guard<std::mutex> lock(stateMutex);
    return chstrip::LookUpValue(saved, key, def);
}

void ChannelStripPlugin::SetInstValue(const char* key, const std::string& value) {
    bool changed;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        auto it = key != nullptr ? saved.values.find(key) : saved.values.end();
        changed = it == saved.values.end() || it->second != value;
        changed = chstrip::StoreValue(saved, key, value) && changed;
    }
    if (changed && !ViewValue(key)) MarkDirty();
}

// A slot loaded, cleared or bypassed: saved with the project, and maybe a new latency.
void ChannelStripPlugin::PluginsChanged() { MarkDirty(); }

std::vector<pc::PluginRef> ChannelStripPlugin::PluginList(bool rescan) {
    return chstrip::CachedPluginList(rescan, pc::ListInstalledPlugins);
}

void ChannelStripPlugin::OpenPluginWindow(int slot) {
    if (slot != 0 && slot != 1) return;
    if (windows[slot]) {
        windows[slot]->ToFront();
        return;
    }
    std::shared_ptr<pc::HostedPlugin> plugin = strip.rack.slots[slot].plugin;
    if (!plugin) return;
    std::string title = plugin->info.name;
    const std::string track = TrackName();
    if (!track.empty()) title += "  (" + track + ")";
    windows[slot] = pc::PluginWindow::Open(plugin, title, reinterpret_cast<void*>(editorWindow));
}

void ChannelStripPlugin::IdleHosted() {
    pc::PolledRunLoop::Poll();
    ServeHosted();
    // The mixer's commands change other instances, whose hosts may make no call meanwhile.
    chstrip::Session::Get().ServeWanted();
    for (auto& w : windows)
        if (w && w->CloseRequested()) w.reset();
}

void ChannelStripPlugin::ServeWanted() {
    if (hostLink != nullptr && hostLink->serveWanted.load()) ServeHosted();
}

void ChannelStripPlugin::ServeHosted() {
    if (hostLink != nullptr) hostLink->serveWanted.store(false);
    pc::PlugRack& rack = strip.rack;
    for (int s = 0; s < pc::PlugRack::kNumSlots; ++s) {
        // Only this thread changes the slots; the copy keeps the plug-in alive while it idles.
        std::shared_ptr<pc::HostedPlugin> plugin = rack.slots[s].plugin;
        if (plugin) plugin->Idle();
    }
    if (rack.latencyChanged.exchange(false)) {
        std::lock_guard<std::mutex> lock(rack.mutex);
        rack.UpdateLatency();
    }
    TellHostNow();
}

void ChannelStripPlugin::TellHostNow() {
    if (hostLink == nullptr) return;
    hostLink->latency.store(HostLatencyNow());
    if (hostLink->editsOnMainThread && hostLink->edited != nullptr)
        outsideEdits.TakeAll([this](int index, int edit) {
            hostLink->edited(hostLink->layer, index, edit, liveParams[index].load(std::memory_order_relaxed));
        });
    if (hostLink->tell != nullptr) hostLink->tell(hostLink->layer);
}

void ChannelStripPlugin::MarkDirty() {
    if (hostLink == nullptr) return;
    hostLink->dirty.store(true);
    if (pc::IsMainThread())
        TellHostNow();
    else
        WantMainThread();
}

void ChannelStripPlugin::MarkDirtyLater() {
    if (hostLink == nullptr) return;
    hostLink->dirty.store(true);
    WantMainThread();
}

void ChannelStripPlugin::WantMainThread() {
    if (hostLink == nullptr) return;
    chstrip::Session::Get().serveWanted.store(true);
    hostLink->Request();
}

// ---------------------------------------------------------------------------------------------
// State

chstrip::StateAccess ChannelStripPlugin::StateLinks() const {
    auto* self = const_cast<ChannelStripPlugin*>(this);
    chstrip::StateAccess a;
    a.stateMutex = &self->stateMutex;
    a.saved = &self->saved;
    a.varSlot = &self->varSlot;
    a.optionsVersion = &self->optionsVersion;
    a.learn.out = &self->strip.learnOut;
    a.learn.in = &self->strip.learnIn;
    a.learn.pending = &self->strip.learnInPending;
    a.learn.busy = &self->strip.learnOutBusy;
    a.rackSave = [self] { return self->strip.rack.Save(); };
    a.rackRestore = [self](const std::string& text) { self->strip.rack.Restore(text); };
    a.spares = &self->spareValues;
    return a;
}

String ChannelStripPlugin::getState(const char* key) const {
    return String(chstrip::GetStripState(StateLinks(), key).c_str());
}

void ChannelStripPlugin::setState(const char* key, const char* value) {
    chstrip::SetStripState(StateLinks(), key, value);
}

// ---------------------------------------------------------------------------------------------
// Processing

void ChannelStripPlugin::activate() {
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        if (varSlot == -1) {
            varSlot = chstrip::VarSlots::Get().Take(saved.options.varSlot);
            saved.options.varSlot = varSlot;
        }
        audioOptions = saved.options;
        optionsTaken = optionsVersion.load();
        // A restored group bus or master runs as one from the first block: its mode decides
        // the latency the host reads now, not the first mix exchange.
        auto mode = saved.values.find("ui.mix.mode");
        const long long m = mode == saved.values.end() ? 0 : chstrip::mix::ParseInt(mode->second);
        stripMix.mode.store((int32_t)std::clamp<long long>(m, 0, 2));
    }
    for (int i = 0; i < chstrip::kNumParams; ++i)
        strip.params[i] = liveParams[i].load(std::memory_order_relaxed);
    strip.options = audioOptions;
    strip.options.expert = strip.params[chstrip::p::ExpertMode] > 0.5f;
    strip.Prepare(getSampleRate(), 2);
    stripMix.Prepare(getSampleRate());
    // Hosts read the latency right after activation; it must already be the one the strip runs
    // with, or the first block reports a change and the host restarts the plug-in.
    reportedLatency = HostLatency();
    ReportLatency(reportedLatency);
}

// A format layer of ours tells the host itself (CLAP: a restart, VST3: restartComponent, on the
// host's main thread). The framework's own latency, which its process and state load compare
// unguarded on two threads, then never changes; without a layer it carries the latency.
void ChannelStripPlugin::ReportLatency(uint32_t latency) {
    if (hostLink == nullptr) {
        setLatency(latency);
        return;
    }
    if (hostLink->latency.exchange(latency) != latency) WantMainThread();
}

uint32_t ChannelStripPlugin::HostLatency() const {
    return stripMix.mode.load(std::memory_order_relaxed) == 0 ? (uint32_t)std::max(0, strip.latency) : 0u;
}

uint32_t ChannelStripPlugin::HostLatencyNow() const {
    if (stripMix.mode.load(std::memory_order_relaxed) != 0) return 0u;
    const float lookahead = liveParams[chstrip::p::DeEsserLookahead].load(std::memory_order_relaxed);
    return (uint32_t)std::max(0, strip.LatencyFor(lookahead));
}

void ChannelStripPlugin::run(const float** inputs, float** outputs, uint32_t frames) {
    // Options the editor or a state load changed; never wait for them.
    if (optionsVersion.load() != optionsTaken && stateMutex.try_lock()) {
        audioOptions = saved.options;
        optionsTaken = optionsVersion.load();
        stateMutex.unlock();
    }

    // The version is read before the values: a store during the copy raises it again and the
    // next block copies anew.
    const uint32_t version = liveVersion.load(std::memory_order_acquire);
    if (!runHasParams || version != runVersion) {
        for (int i = 0; i < chstrip::kNumParams; ++i)
            runParams[i] = liveParams[i].load(std::memory_order_relaxed);
        runVersion = version;
        runHasParams = true;
    }
    strip.SetParams(runParams, audioOptions);

    const TimePosition& pos = getTimePosition();
    pc::Transport transport;
    if (pos.bbt.valid) {
        transport.tempo = pos.bbt.beatsPerMinute > 0.0 ? pos.bbt.beatsPerMinute : 120.0;
        const double t = pos.bbt.ticksPerBeat > 1.0 ? pos.bbt.tick / pos.bbt.ticksPerBeat : pos.bbt.tick;
        const double d = pos.bbt.beatType > 1.0f ? pos.bbt.beatType : 1.0;
        transport.ppqPosition =
            ((pos.bbt.bar - 1) * (double)pos.bbt.beatsPerBar + (pos.bbt.beat - 1) + t) * 4.0 / d;
        transport.timeSigNumerator = (int32_t)pos.bbt.beatsPerBar;
        transport.timeSigDenominator = (int32_t)pos.bbt.beatType;
    } else {
        transport.tempo = 120.0;
        transport.ppqPosition = 0.0;
        transport.timeSigNumerator = 4;
        transport.timeSigDenominator = 4;
    }
    transport.samplePosition = (int64_t)pos.frame;
    transport.playing = pos.playing;
    strip.rack.buffers[0].transport = transport;
    strip.rack.buffers[1].transport = transport;

    const int32_t mode = stripMix.mode.load(std::memory_order_relaxed);
    const uint32_t latency = HostLatency();
    if (latency != reportedLatency) {
        reportedLatency = latency;
        ReportLatency(latency);
    }

    for (uint32_t offset = 0; offset < frames;) {
        const uint32_t n = std::min(kChunk, frames - offset);
        const float* in[2] = {inputs[0] + offset, inputs[1] + offset};
        const float* side[kMaxSideChannels] = {inputs[2] + offset, inputs[3] + offset};
        float* out[2] = {outputs[0] + offset, outputs[1] + offset};
        // The chunk is worked on where the host wants it, unless writing there would change a
        // buffer still to be read; then through the member buffers.
        const bool direct = OwnOutputs(in, side, out, n);
        float* io[2] = {chunk[0], chunk[1]};
        for (int c = 0; c < 2; ++c) {
            if (direct) io[c] = out[c];
            if (io[c] != in[c]) CopyChannel(io[c], in[c], n);
        }

        const TimePosition& now = getTimePosition();
        const int64_t hostFrame = now.playing ? (int64_t)now.frame + offset : INT64_MIN;

        if (mode == 0) {
            strip.Process<float>(io, (int)n, side, kMaxSideChannels);
            if (stripMix.Slot() >= 0) stripMix.PublishStrip(io[0], io[1], (int)n, hostFrame);
        } else {
            const float bypass = Param(chstrip::p::StripBypass);
            const float mute = Param(chstrip::p::Mute);
            const float fader = Param(chstrip::p::Fader);
            stripMix.ProcessBus(io[0], io[1], (int)n, hostFrame, fader, mute, bypass);
        }

        if (!direct) {
            CopyChannel(out[0], chunk[0], n);
            CopyChannel(out[1], chunk[1], n);
        }
        offset += n;
    }

    mixTickFrames += frames;
    const uint32_t period = (uint32_t)(getSampleRate() / 20.0);
    if (mixTickFrames >= period) {
        mixTickFrames = 0;
        if (stateMutex.try_lock()) {
            MixAccess access(*this);
            stripMix.Tick(0.05f, access, std::string(), 0u);
            stateMutex.unlock();
        }
    }
    TellBlockEdits();
}

// The CLAP layer tells the host in the block's output events, with the gestures; the VST3 layer
// through its component handler on the main thread, where it is asked to, while the framework
// takes the value as the one its controller reads (the block's output change it makes of it
// the layer keeps from the host). Elsewhere the framework's VST3 side reports a requested value
// as the block's output parameter change; its CLAP side does nothing with it.
void ChannelStripPlugin::TellBlockEdits() {
    if (hostLink != nullptr && hostLink->editsOnMainThread) {
        controllerValues.TakeAll([this](int index, int) {
            requestParameterValueChange((uint32_t)index, liveParams[index].load(std::memory_order_relaxed));
        });
        if (outsideEdits.Any()) WantMainThread();
        return;
    }
    outsideEdits.TakeAll([this](int index, int edit) {
        const float value = liveParams[index].load(std::memory_order_relaxed);
        if (edit == chstrip::HostLink::kValue) requestParameterValueChange((uint32_t)index, value);
        if (hostLink != nullptr && hostLink->edited != nullptr)
            hostLink->edited(hostLink->layer, index, edit, value);
    });
}

// ---------------------------------------------------------------------------------------------

Plugin* createPlugin() { return new ChannelStripPlugin(); }

END_NAMESPACE_DISTRHO
