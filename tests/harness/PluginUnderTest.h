// Host side of the deliverables: loads the built .clap or .vst3 through its published interface
// and drives it the way a host does (parameters, value texts, processing, latency, state).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zvh {

struct ParamDesc {
    uint32_t id = 0;  // the format's own parameter id
    std::string name;
    std::string unit;                  // VST3 only; CLAP has none
    double min = 0, max = 1, def = 0;  // plain values
    bool automatable = false;
    bool stepped = false;
    bool hidden = false;
    bool readOnly = false;
    std::string module;  // CLAP: the module path hosts show as its folder
};

struct BusDesc {
    std::string name;
    uint32_t channels = 0;
    bool main = false;
    std::string type;  // CLAP: the port type, empty when the port has none
};

struct Identity {
    std::string name, vendor, version, url, description, id, category;
};

// A parameter change at a frame of the next block, as a plain value.
struct ParamChange {
    int index;  // strip parameter index 0..232
    double value;
    uint32_t frame = 0;
};

// How a host hands its buffers over (CLAP): the ports it passes, in order (main input,
// sidechain, then any extra), each with its channel count and the pointers it leaves null.
struct PortSpec {
    uint32_t channels = 2;
    bool nullData = false;  // the port's channel array itself is null
    int nullChannel = -1;   // this channel's pointer is null
};
struct PortLayout {
    std::vector<PortSpec> inputs = {{}, {}};
    std::vector<PortSpec> outputs = {{}};
};

// The editor's resize hints as the plug-in answers them.
struct ResizeHints {
    bool answered = false, horizontal = true, vertical = true, aspect = true;
};

class PluginUnderTest {
  public:
    virtual ~PluginUnderTest() = default;

    // Loads the file and creates one instance; false with a reason in `error`.
    virtual bool Load(const std::string& path, std::string& error) = 0;
    virtual Identity Ident() = 0;
    virtual std::vector<BusDesc> Buses(bool input) = 0;
    // The strip's parameters in index order (the framework's hidden ones left out).
    virtual std::vector<ParamDesc> Params() = 0;
    // Parameters the framework adds of its own (VST3: the hidden latency parameter).
    virtual std::vector<ParamDesc> FrameworkParams() { return {}; }
    // Value text of a framework parameter by its format id.
    virtual bool FrameworkValueText(uint32_t id, double normalised, std::string& text) { return false; }
    virtual bool ValueToText(int index, double plain, std::string& text) = 0;
    virtual bool TextToValue(int index, const std::string& text, double& plain) = 0;
    virtual double ParamValue(int index) = 0;
    // Sets a plain value the way a host does outside of a block: VST3 through the edit
    // controller, CLAP through a parameter flush.
    virtual bool HostSet(int index, double plain) = 0;

    virtual bool Activate(double sampleRate, uint32_t maxFrames) = 0;
    virtual void Deactivate() = 0;
    // Stops or restarts processing while active (Activate starts it).
    virtual void SetProcessing(bool on) = 0;
    // in: main L, R, sidechain L, R; out: L, R.
    virtual bool Process(const float* const* in, float* const* out, uint32_t frames,
                         const std::vector<ParamChange>& changes = {}) = 0;
    virtual uint32_t Latency() = 0;
    // Hands the next blocks' buffers over as `layout` says; false where the format has no such
    // choice (VST3 here).
    virtual bool SetPortLayout(const PortLayout& layout) { return false; }

    virtual bool SaveState(std::vector<uint8_t>& out) = 0;
    virtual bool LoadState(const std::vector<uint8_t>& in) = 0;

    // ---- the plug-in's editor, embedded in an X11 window of the host (see EditorRig.h)
    // Creates the editor inside `parent` (an X11 window id) at the given scale (0: the
    // plug-in's own choice) and shows it.
    virtual bool OpenEditor(unsigned long parent, double scale, std::string& error) {
        error = "no editor support";
        return false;
    }
    virtual void CloseEditor() {}
    virtual bool EditorOpen() const { return false; }
    // Serves what the editor registered with the host (due timers, ready descriptors, main
    // thread callbacks); never blocks.
    virtual void ServeEditor() {}
    // The editor's size as the plug-in reports it, in pixels.
    virtual bool EditorSize(uint32_t& w, uint32_t& h) { return false; }
    // A new scale factor for the open editor, as a host gives it when the window changes screens.
    virtual bool SetEditorScale(double scale) { return false; }
    virtual ResizeHints EditorResizeHints() { return {}; }

    // Times the plug-in told the host its latency changed while active (CLAP: a restart
    // request; VST3: the latency parameter in a block's output changes or a restart).
    int latencyRestarts = 0;
    // What the plug-in asked of the host outside its blocks, in order: "restart" (CLAP's
    // request_restart, VST3's restartComponent for a new latency), "latency changed" (CLAP),
    // "dirty" (CLAP's mark_dirty, VST3's setDirty), "restart inside the host's state load"
    // (VST3: any restartComponent while the host loads a state); with " while active" where the
    // host had activated it, and " off the main thread" where the call came from another thread.
    std::vector<std::string> hostCalls;
    int HostCalls(const std::string& what) const {
        int n = 0;
        for (const std::string& c : hostCalls) n += c == what;
        return n;
    }
    // Called just before (true) and after (false) the plug-in's own process call (CLAP).
    std::function<void(bool entering)> aroundProcess;
    // Events as a host may send them, each a CLAP event header with its body: every block and
    // flush carries them after its value changes (CLAP).
    std::vector<const void*> rawClapEvents;
    // Value queues as a host may send them (VST3): every block carries them after its value
    // changes, each with the format's own id and its (frame, normalised value) points as they are.
    struct RawQueue {
        uint32_t id;
        std::vector<std::pair<int32_t, double>> points;
    };
    std::vector<RawQueue> rawVst3Queues;
    // Sets a normalised value through the edit controller as it comes and returns the
    // controller's result (VST3); -1 where the format has no such call.
    virtual int32_t SetNormalised(int index, double normalised) { return -1; }
    // Parameter values the plug-in's blocks handed the host as output events (CLAP).
    std::vector<std::pair<uint32_t, double>> clapValuesOut;
    // The editor's gestures as the host was told of them, in order: "begin ID" and "end ID"
    // (VST3: the component handler; CLAP: the blocks' output events).
    virtual std::vector<std::string> Gestures() const { return {}; }
    // Everything the host was told of the strip's parameters, in order, each with the number of
    // process calls made before it: CLAP's output events ("begin", "value" with the plain value,
    // "end"); VST3's output parameter changes ("out", each point's normalised value) and its
    // component handler's calls ("begin", "value" normalised, "end").
    struct Told {
        int block;
        std::string what;
        int index;  // strip parameter index 0..232
        double value;
    };
    std::vector<Told> told;
    int processCalls = 0;
    // A plain value as the format normalises it for the host (VST3); the value itself otherwise.
    virtual double Normalised(int index, double plain) { return plain; }

    // Timer callbacks served to the editor so far (its idles).
    int editorIdles = 0;
    // Called when the editor asks the host for a new size (pixels); the rig resizes the parent.
    std::function<void(uint32_t w, uint32_t h)> onEditorResize;
    uint32_t requestedW = 0, requestedH = 0;
    int resizeRequests = 0;
    // VST3: the host resizes its window at once but gives the view its new size only at its next
    // round of serving, as hosts that resize later do.
    bool deferEditorResize = false;
};

// The strip's own state text (key "strip") inside the host-side blob, and a blob that sets it.
bool GetStripText(PluginUnderTest& plugin, std::string& text);
bool SetStripText(PluginUnderTest& plugin, const std::string& text);

// The VST3 deliverable's component with its audio processor and edit controller, initialised,
// each pointer holding one reference of the caller's: for tests that drive and release them in
// a host's own order. `module` keeps the library loaded.
struct Vst3Parts {
    void* component = nullptr;
    void* processor = nullptr;
    void* controller = nullptr;
    std::shared_ptr<void> module;
};
bool MakeVst3Parts(Vst3Parts& parts, std::string& error);

std::unique_ptr<PluginUnderTest> MakeClapHost();
std::unique_ptr<PluginUnderTest> MakeVst3Host();

// Where the build put the deliverables.
std::string ClapPath();
std::string Vst3BundlePath();

}  // namespace zvh
