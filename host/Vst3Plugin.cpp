/*
 * Hosts a VST3 audio effect: loads its module, picks a class, connects component and controller,
 * runs audio through it, saves and restores its state and shows its X11 editor. Init has to
 * succeed before Prepare, and Process returns at once until Prepare has succeeded; the destructor
 * undoes this and lets go of the module last. Edits from the plug-in's window enter a transfer
 * queue through the component handler and reach the processor with a later Process call. Run-loop
 * handlers of hosted editors gather in one list shared by all plug-ins, which also tells whether a
 * module's code is still in use.
 */
#include "host/Vst3Plugin.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "common/Identity.h"
#include "host/RunLoop.h"

namespace pc {

using vst3::SameId;

namespace {

// ---------------------------------------------------------------- run loop

// The IRunLoop handed to hosted editors, bridged onto the polled loop.
class HostRunLoop {
  public:
    // The base interface must come first and the run-loop calls directly after it, because
    // plug-ins call through this table by position.
    struct Vtbl {
        v3_funknown unknown;
        v3_run_loop loop;
    };
    HostRunLoop();
    // The slot begins with its vtable pointer, so its address can stand for the interface pointer
    // that plug-ins expect.
    v3_run_loop** Ptr() { return reinterpret_cast<v3_run_loop**>(&slot_); }

    // Pairs of handler and hook id. An entry holds one reference on its handler until Remove drops
    // it.
    std::vector<std::pair<v3_event_handler**, int>> events;
    std::vector<std::pair<v3_timer_handler**, int>> timers;

  private:
    static HostRunLoop* Me(void* self) { return vst3::OwnerOf<HostRunLoop, Vtbl>(self); }
    static v3_result V3_API Query(void* self, const v3_tuid iid, void** obj) {
        if (SameId(iid, v3_funknown_iid) || SameId(iid, v3_run_loop_iid)) {
            *obj = self;
            return V3_OK;
        }
        *obj = nullptr;
        return V3_NO_INTERFACE;
    }
    // The object is a static that lives as long as the process, so the count is a constant and
    // Query has no reference to add.
    static uint32_t V3_API Ref(void*) { return 1; }
    static uint32_t V3_API Unref(void*) { return 1; }

    // The callback captures the raw handler pointer, so a reference is taken before the hook is
    // added. Without installed hooks the call is refused and nothing is stored.
    static v3_result V3_API RegisterEvent(void* self, v3_event_handler** handler, int fd) {
        RunLoopHooks& hooks = RunLoop();
        if (!handler || !hooks.Installed()) return V3_INVALID_ARG;
        v3_cpp_obj_ref(handler);
        const int id = hooks.addFd(fd, [handler, fd] { v3_cpp_obj(handler)->on_fd_is_set(handler, fd); });
        Me(self)->events.emplace_back(handler, id);
        return V3_OK;
    }
    static v3_result V3_API UnregisterEvent(void* self, v3_event_handler** handler) {
        return Remove(Me(self)->events, handler, RunLoop().removeFd);
    }
    static v3_result V3_API RegisterTimer(void* self, v3_timer_handler** handler, uint64_t ms) {
        RunLoopHooks& hooks = RunLoop();
        if (!handler || !hooks.Installed()) return V3_INVALID_ARG;
        v3_cpp_obj_ref(handler);
        const int id = hooks.addTimer(unsigned(ms), [handler] { v3_cpp_obj(handler)->on_timer(handler); });
        Me(self)->timers.emplace_back(handler, id);
        return V3_OK;
    }
    static v3_result V3_API UnregisterTimer(void* self, v3_timer_handler** handler) {
        return Remove(Me(self)->timers, handler, RunLoop().removeTimer);
    }
    // Takes out all entries of a handler, since it may be registered more than once. With the list
    // (A,1), (B,2), (A,3), removing A stops ids 1 and 3, drops two references, leaves (B,2) and
    // returns V3_OK. A handler that isn't in the list gives V3_INVALID_ARG.
    template <class H>
    static v3_result Remove(std::vector<std::pair<H**, int>>& list, H** handler, void (*remove)(int)) {
        if (list.empty()) return V3_INVALID_ARG;
        int gone = 0;
        for (auto it = list.begin(); it != list.end();) {
            if (it->first != handler) {
                ++it;
                continue;
            }
            // The hook goes first: its callback uses the handler, which may be destroyed once the
            // reference below is dropped.
            if (remove) remove(it->second);
            it = list.erase(it);
            v3_cpp_obj_unref(handler);
            ++gone;
        }
        return gone ? V3_OK : V3_INVALID_ARG;
    }

    static const Vtbl kVtbl;
    vst3::Slot<Vtbl, HostRunLoop> slot_;
};
const HostRunLoop::Vtbl HostRunLoop::kVtbl = {
    {Query, Ref, Unref}, {RegisterEvent, UnregisterEvent, RegisterTimer, UnregisterTimer}};
HostRunLoop::HostRunLoop() : slot_{&kVtbl, this} {}

// One loop for the whole process, built on first use. The host context and the editor frames hand
// out this same object, so a handler registered through one can be removed through the other.
HostRunLoop& SharedRunLoop() {
    static HostRunLoop loop;
    return loop;
}

// ---------------------------------------------------------------- host application

class StripHostApplication : public vst3::HostApplication {
  public:
    // Adds the run loop to what the base class offers, so a plug-in can also find it through the
    // host context, without an editor frame.
    v3_result QueryInterface(const v3_tuid iid, void** obj) override {
        if (SameId(iid, v3_run_loop_iid)) {
            *obj = SharedRunLoop().Ptr();
            return V3_OK;
        }
        return HostApplication::QueryInterface(iid, obj);
    }
    // The buffer must hold 128 units: at most 127 characters and a terminator. A three-letter name
    // gets its zero at index 3, and index 127 is zeroed as well.
    v3_result GetName(int16_t* name) override {
        static const char kName[] = ZV_PRODUCT_NAME;
        size_t i = 0;
        // The cast through unsigned char keeps bytes above 127 from turning into negative units.
        for (; kName[i] && i < 127; ++i) name[i] = int16_t(static_cast<unsigned char>(kName[i]));
        name[i] = 0;
        name[127] = 0;
        return V3_OK;
    }
};

// The first call creates the application and registers it as the plug-in context; later calls
// return the same object. Code that initialises a plug-in must call this first.
StripHostApplication& HostContext() {
    static StripHostApplication* app = [] {
        auto* a = new StripHostApplication();  // lives until process exit
        vst3::SetPluginContext(a->Unknown());
        return a;
    }();
    return *app;
}

// An arrangement has one bit per speaker, so the number of set bits is the channel count: left
// plus right gives 2.
int BitCount(v3_speaker_arrangement a) { return __builtin_popcountll(a); }

// Writes the lowest byte first whatever the machine's byte order, so 0x0102 becomes 02 01 00 00.
// GetU32 is the exact inverse.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
uint32_t GetU32(const uint8_t* p) {
    // Widening before the shift matters for the top byte: as a plain int, a value of 128 or more
    // shifted by 24 would not fit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// ---------------------------------------------------------------- handler and frame

struct HandlerCalls {
    using Vtbl = Vst3Plugin::Handler::Vtbl;
    static Vst3Plugin* Me(void* self) { return vst3::OwnerOf<Vst3Plugin, Vtbl>(self); }
    static v3_result V3_API Query(void* self, const v3_tuid iid, void** obj) {
        if (SameId(iid, v3_funknown_iid) || SameId(iid, v3_component_handler_iid)) {
            *obj = self;
            return V3_OK;
        }
        *obj = nullptr;
        return V3_NO_INTERFACE;
    }
    // The handler is a member of the plug-in object and lives exactly as long, so references are
    // not counted. That is why the destructor takes it away from the controller before anything is
    // released.
    static uint32_t V3_API Ref(void*) { return 1; }
    static uint32_t V3_API Unref(void*) { return 1; }
    static v3_result V3_API BeginEdit(void*, v3_param_id) { return V3_OK; }
    // An edit in the plug-in's own window: what is saved of it changed.
    static v3_result V3_API PerformEdit(void* self, v3_param_id id, double value) {
        // The value goes into the transfer queue with offset 0, so it applies from the start of
        // the block that picks it up. This is the writer side of a single-writer queue and must
        // stay on the editor's thread.
        Vst3Plugin* me = Me(self);
        me->transfer.AddChange(id, value, 0);
        if (me->onEdited) me->onEdited();
        return V3_OK;
    }
    static v3_result V3_API EndEdit(void*, v3_param_id) { return V3_OK; }
    // Acts on a latency change alone; other flags are accepted without effect. The callback is
    // optional.
    static v3_result V3_API Restart(void* self, int32_t flags) {
        Vst3Plugin* me = Me(self);
        if ((flags & V3_RESTART_LATENCY_CHANGED) && me->onLatencyChanged) me->onLatencyChanged();
        return V3_OK;
    }
};
const Vst3Plugin::Handler::Vtbl kHandlerVtbl = {
    {HandlerCalls::Query, HandlerCalls::Ref, HandlerCalls::Unref},
    {HandlerCalls::BeginEdit, HandlerCalls::PerformEdit, HandlerCalls::EndEdit, HandlerCalls::Restart}};

struct FrameCalls {
    using Vtbl = Vst3Plugin::Frame::Vtbl;
    static Vst3Plugin* Me(void* self) { return vst3::OwnerOf<Vst3Plugin, Vtbl>(self); }
    static v3_result V3_API Query(void* self, const v3_tuid iid, void** obj) {
        if (SameId(iid, v3_funknown_iid) || SameId(iid, v3_plugin_frame_iid)) {
            *obj = self;
            return V3_OK;
        }
        // An editor may look for the run loop on its frame, so the frame answers for it with the
        // shared object.
        if (SameId(iid, v3_run_loop_iid)) {
            *obj = SharedRunLoop().Ptr();
            return V3_OK;
        }
        *obj = nullptr;
        return V3_NO_INTERFACE;
    }
    static uint32_t V3_API Ref(void*) { return 1; }
    static uint32_t V3_API Unref(void*) { return 1; }
    // The host window is resized first and the view is told afterwards, so the view lays itself
    // out in a window that already had its chance to grow. A rectangle from 10 to 410 asks for a
    // width of 400.
    static v3_result V3_API ResizeView(void* self, v3_plugin_view** view, v3_view_rect* rect) {
        if (!view || !rect) return V3_INVALID_ARG;
        Vst3Plugin* me = Me(self);
        if (me->onResize) me->onResize(rect->right - rect->left, rect->bottom - rect->top);
        v3_cpp_obj(view)->on_size(view, rect);
        return V3_OK;
    }
};
const Vst3Plugin::Frame::Vtbl kFrameVtbl = {{FrameCalls::Query, FrameCalls::Ref, FrameCalls::Unref},
                                            {FrameCalls::ResizeView}};

}  // namespace

// ---------------------------------------------------------------- provider

namespace vst3 {
// Connects component and controller directly instead of through proxies, so
// messages travel on whatever thread sends them.
class DirectProvider : public PlugProvider {
  public:
    using PlugProvider::PlugProvider;
    // Runs before the base destructor, so the two halves are disconnected while both are still
    // held and initialised.
    ~DirectProvider() override {
        if (componentPoint && controllerPoint) {
            v3_cpp_obj(componentPoint)->disconnect(componentPoint, controllerPoint);
            v3_cpp_obj(controllerPoint)->disconnect(controllerPoint, componentPoint);
        }
        Release(componentPoint);
        Release(controllerPoint);
    }
    // Call after Initialize. If either half lacks a connection point, the reference obtained from
    // the other is given back and the proxied connection stays in place.
    void ConnectDirectly() {
        // A single-object effect is not connected to itself.
        if (!component_ || !controller_ || controllerIsComponent_) return;
        v3_connection_point** a = nullptr;
        v3_connection_point** b = nullptr;
        if (v3_cpp_obj_query_interface(component_, v3_connection_point_iid, &a) != V3_OK) a = nullptr;
        if (v3_cpp_obj_query_interface(controller_, v3_connection_point_iid, &b) != V3_OK) b = nullptr;
        if (!a || !b) {
            Release(a);
            Release(b);
            return;
        }
        // The proxies have to go before the direct link is made, otherwise both connections would
        // exist at once.
        RemoveProxies();
        componentPoint = a;
        controllerPoint = b;
        v3_cpp_obj(a)->connect(a, b);
        v3_cpp_obj(b)->connect(b, a);
    }
    // Both are set or both are null; each set pointer owns the reference its query returned.
    v3_connection_point** componentPoint = nullptr;
    v3_connection_point** controllerPoint = nullptr;
};

bool RunLoopHoldsCodeOf(const void* base) {
    // An interface points at its vtable, which lies in the module that implements it. dladdr maps
    // that address to the start of the loaded file, and this is compared with the base asked for.
    auto inModule = [base](void** iface) {
        Dl_info info;
        return iface && dladdr(*iface, &info) && info.dli_fbase == base;
    };
    HostRunLoop& loop = SharedRunLoop();
    for (auto& e : loop.events)
        if (inModule(reinterpret_cast<void**>(e.first))) return true;
    for (auto& t : loop.timers)
        if (inModule(reinterpret_cast<void**>(t.first))) return true;
    return false;
}
}  // namespace vst3

v3_funknown** Vst3HostContext() { return HostContext().Unknown(); }

// ---------------------------------------------------------------- plug-in

Vst3Plugin::Vst3Plugin() {
    // Both slots store the address of this object, so it must not be moved or copied while a
    // plug-in holds them.
    handler.slot = {&kHandlerVtbl, this};
    frame.slot = {&kFrameVtbl, this};
}

// The order matters. The view and processing stop first, then the controller loses its handler,
// then the interfaces are released. All of these run code inside the module, so its reference is
// dropped last. It also cleans up after an Init that failed halfway.
Vst3Plugin::~Vst3Plugin() {
    CloseEditor();
    Deactivate();
    if (controller) v3_cpp_obj(controller)->set_component_handler(controller, nullptr);
    vst3::Release(processor);
    vst3::Release(component);
    vst3::Release(controller);
    delete provider;  // disconnects, then terminates both halves
    provider = nullptr;
    module.reset();
}

bool Vst3Plugin::Init(const PluginRef& ref, std::string& error) {
    // The context must be registered before the provider initialises the plug-in.
    HostContext();
    module = vst3::Module::Create(ref.path, error);
    if (!module) return false;

    const std::vector<vst3::ClassInfo> classes = module->ClassInfos();
    // Points into the local class list, which therefore has to outlive every use of it below. An
    // empty id in the reference takes the first audio class.
    const vst3::ClassInfo* chosen = nullptr;
    for (const auto& c : classes) {
        if (c.category != "Audio Module Class") continue;
        if (!ref.id.empty() && c.idText != ref.id) continue;
        chosen = &c;
        break;
    }
    if (!chosen) {
        error = ref.id.empty() ? "No effect in this file" : "Plugin class not found";
        return false;
    }

    delete provider;
    provider = new vst3::DirectProvider(module->Factory(), *chosen, true);
    if (!provider->Initialize()) {
        error = "Plugin failed to start";
        return false;
    }
    provider->ConnectDirectly();

    component = provider->Component();
    // Takes references of its own beside the provider's; the destructor releases these before it
    // deletes the provider.
    if (component) v3_cpp_obj_ref(component);
    controller = provider->Controller();
    if (controller) v3_cpp_obj_ref(controller);
    if (!component || v3_cpp_obj_query_interface(component, v3_audio_processor_iid, &processor) != V3_OK ||
        !processor) {
        // A failed query may leave something in the pointer, and the destructor would release it.
        processor = nullptr;
        error = "Not an audio effect";
        return false;
    }
    if (controller) v3_cpp_obj(controller)->set_component_handler(controller, handler.Ptr());

    info = ref;
    info.format = 0;
    // Filled from the class found, so a reference that came without an id ends up with one and can
    // be used to find the same class again.
    info.id = chosen->idText;
    info.name = chosen->name;
    info.vendor = chosen->vendor;
    return true;
}

// Reverses the end of Prepare: processing stops before the component is made inactive. The active
// flag implies that both pointers are set, so they need no check.
void Vst3Plugin::Deactivate() {
    if (!active) return;
    v3_cpp_obj(processor)->set_processing(processor, false);
    v3_cpp_obj(component)->set_active(component, false);
    active = false;
}

// Call after the arrangements are settled, as channel counts come from the processor. The bus
// structs hold raw pointers into the other two containers, so all three must be rebuilt together
// and never resized alone. With a stereo main bus and a mono side bus, the first gets two buffers
// and is activated; the second gets one silent buffer and stays inactive.
void Vst3Plugin::BuildBuses(int32_t direction, std::vector<v3_audio_bus_buffers>& buses,
                            std::vector<std::vector<float*>>& pointers,
                            std::vector<std::vector<std::vector<float>>>& storage) {
    const int32_t count = v3_cpp_obj(component)->get_bus_count(component, V3_AUDIO, direction);
    const size_t n = size_t(std::max(0, count));
    buses.assign(n, v3_audio_bus_buffers{});
    pointers.assign(n, {});
    storage.assign(n, {});
    for (size_t i = 0; i < n; ++i) {
        v3_speaker_arrangement arr = 0;
        v3_cpp_obj(processor)->get_bus_arrangement(processor, direction, int32_t(i), &arr);
        const int ch = BitCount(arr);
        v3_cpp_obj(component)->activate_bus(component, V3_AUDIO, direction, int32_t(i), i == 0);
        storage[i].assign(size_t(ch), std::vector<float>(size_t(maxBlock), 0.0f));
        pointers[i].resize(size_t(ch));
        for (int c = 0; c < ch; ++c) pointers[i][size_t(c)] = storage[i][size_t(c)].data();
        buses[i].num_channels = ch;
        buses[i].channel_silence_bitset = 0;
        buses[i].channel_buffers_32 = ch ? pointers[i].data() : nullptr;
    }
}

bool Vst3Plugin::Prepare(double rate, int block, int channels) {
    if (!component || !processor) return false;
    // Bus layout and processing setup may be changed only while the component is inactive.
    Deactivate();
    maxBlock = std::max(1, block);

    auto* comp = v3_cpp_obj(component);
    auto* proc = v3_cpp_obj(processor);
    const int32_t nIn = std::max(0, comp->get_bus_count(component, V3_AUDIO, V3_INPUT));
    const int32_t nOut = std::max(0, comp->get_bus_count(component, V3_AUDIO, V3_OUTPUT));
    std::vector<v3_speaker_arrangement> inArr(size_t(nIn), 0), outArr(size_t(nOut), 0);
    // Reads the current arrangement of all buses, because they are set together below and just the
    // main ones are to change.
    for (int32_t i = 0; i < nIn; ++i) proc->get_bus_arrangement(processor, V3_INPUT, i, &inArr[size_t(i)]);
    for (int32_t i = 0; i < nOut; ++i) proc->get_bus_arrangement(processor, V3_OUTPUT, i, &outArr[size_t(i)]);
    // One channel asks for mono, two or more for stereo.
    const v3_speaker_arrangement main = channels > 1 ? (V3_SPEAKER_L | V3_SPEAKER_R) : V3_SPEAKER_M;
    if (nIn > 0) inArr[0] = main;
    if (nOut > 0) outArr[0] = main;
    // A plug-in that refuses keeps its own layout.
    proc->set_bus_arrangements(processor, inArr.empty() ? nullptr : inArr.data(), nIn,
                               outArr.empty() ? nullptr : outArr.data(), nOut);

    // Follows the negotiation, so the buffers match the layout the plug-in settled on, including
    // one it insisted on.
    BuildBuses(V3_INPUT, inBuses, inPointers, inStorage);
    BuildBuses(V3_OUTPUT, outBuses, outPointers, outStorage);
    const int32_t nEvents = comp->get_bus_count(component, V3_EVENT, V3_INPUT);
    for (int32_t i = 0; i < nEvents; ++i) comp->activate_bus(component, V3_EVENT, V3_INPUT, i, false);

    v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, maxBlock, rate};
    if (proc->setup_processing(processor, &setup) != V3_OK) return false;
    // The queues get their memory here, before activation, so that Process need not allocate on
    // the audio thread.
    inChanges.SetMaxParameters(256);
    // Never read, but sized so that a plug-in writing into it allocates nothing.
    outChanges.SetMaxParameters(256);
    transfer.SetMaxParameters(1024);
    sampleRate = rate;
    if (comp->set_active(component, true) != V3_OK) return false;
    proc->set_processing(processor, true);
    // Set last: until then Process returns without touching the plug-in.
    active = true;
    return true;
}

int Vst3Plugin::Latency() const {
    return processor ? int(v3_cpp_obj(processor)->get_latency_samples(processor)) : 0;
}

// Works in place on the caller's channels, with the plug-in reading and writing separate buffers.
// If the plug-in reports an error or has no main output, the channels keep their input, so the
// signal passes through unchanged.
void Vst3Plugin::Process(float** channels, int channelCount, int frames, const Transport& transport) {
    if (!active || frames <= 0 || channelCount <= 0 || !channels) return;
    // The buffers hold maxBlock samples, so a longer request is cut to that length.
    const int n = std::min(frames, int(maxBlock));
    if (!inBuses.empty()) {
        // Missing host channels are filled with the last one: a mono signal into a stereo input
        // gives min(1, 0) = 0, so both sides get channel 0.
        for (int c = 0; c < inBuses[0].num_channels; ++c)
            std::memcpy(inPointers[0][size_t(c)], channels[std::min(c, channelCount - 1)],
                        sizeof(float) * size_t(n));
    }
    // Empties the previous block's edits first, or they would be sent to the processor again.
    inChanges.ClearQueue();
    transfer.TransferChangesTo(inChanges);
    outChanges.ClearQueue();

    // Assigned afresh for each block, so the playing flag disappears once the transport stops.
    context.state =
        V3_PROCESS_CTX_TEMPO_VALID | V3_PROCESS_CTX_TIME_SIG_VALID | V3_PROCESS_CTX_PROJECT_TIME_VALID;
    if (transport.playing) context.state |= V3_PROCESS_CTX_PLAYING;
    context.sample_rate = sampleRate;
    context.project_time_in_samples = transport.samplePosition;
    context.project_time_quarters = transport.ppqPosition;
    context.bpm = transport.tempo;
    context.time_sig_numerator = transport.timeSigNumerator;
    context.time_sig_denom = transport.timeSigDenominator;
    inEvents.Clear();

    v3_process_data data;
    // Zeroes the fields that are not set below.
    std::memset(&data, 0, sizeof data);
    data.process_mode = V3_REALTIME;
    data.symbolic_sample_size = V3_SAMPLE_32;
    data.nframes = n;
    data.num_input_buses = int32_t(inBuses.size());
    data.num_output_buses = int32_t(outBuses.size());
    data.inputs = inBuses.empty() ? nullptr : inBuses.data();
    data.outputs = outBuses.empty() ? nullptr : outBuses.data();
    data.input_params = inChanges.Changes();
    data.output_params = outChanges.Changes();
    data.input_events = inEvents.List();
    data.output_events = nullptr;
    data.ctx = &context;
    // The plug-in may have marked channels silent in the block before, and those marks must not
    // carry over.
    for (auto& b : outBuses) b.channel_silence_bitset = 0;

    if (v3_cpp_obj(processor)->process(processor, &data) != V3_OK) return;
    if (!outBuses.empty() && outBuses[0].num_channels > 0) {
        const int outCh = outBuses[0].num_channels;
        // The same rule as for the input: a mono plug-in on a stereo strip feeds both sides from
        // its channel 0.
        for (int c = 0; c < channelCount; ++c)
            std::memcpy(channels[c], outPointers[0][size_t(std::min(c, outCh - 1))],
                        sizeof(float) * size_t(n));
    }
}

// The layout is component length, component bytes, controller length, controller bytes. 10 and 5
// bytes give 4 + 10 + 4 + 5 = 23. If the component fails, the output is left as it was; the
// controller's result is not checked.
bool Vst3Plugin::GetState(std::vector<uint8_t>& out) {
    if (!component) return false;
    vst3::MemoryStream* comp = vst3::MemoryStream::Create();
    if (v3_cpp_obj(component)->get_state(component, comp->Stream()) != V3_OK) {
        comp->Release();
        return false;
    }
    vst3::MemoryStream* ctrl = vst3::MemoryStream::Create();
    if (controller) v3_cpp_obj(controller)->get_state(controller, ctrl->Stream());
    out.clear();
    PutU32(out, uint32_t(comp->data.size()));
    out.insert(out.end(), comp->data.begin(), comp->data.end());
    PutU32(out, uint32_t(ctrl->data.size()));
    out.insert(out.end(), ctrl->data.begin(), ctrl->data.end());
    comp->Release();
    ctrl->Release();
    return true;
}

// Checks both lengths before anything reaches the plug-in. With a = 10, at least 18 bytes are
// needed to read the second length at offset 14; with b = 5, at least 23. The 64-bit sums cannot
// wrap for 32-bit lengths. Bytes beyond the end are ignored.
bool Vst3Plugin::SetState(const std::vector<uint8_t>& in) {
    if (!component) return false;
    const uint64_t size = in.size();
    if (size < 4) return false;
    const uint64_t a = GetU32(in.data());
    if (size < 8 + a) return false;  // also covers 4 + A
    const uint64_t b = GetU32(in.data() + 4 + a);
    if (size < 8 + a + b) return false;

    vst3::MemoryStream* s = vst3::MemoryStream::Create();
    s->data.assign(in.begin() + 4, in.begin() + long(4 + a));
    if (v3_cpp_obj(component)->set_state(component, s->Stream()) != V3_OK) {
        s->Release();
        return false;
    }
    // The controller first receives the component's state, so its parameters match the processor,
    // then its own. Failures here do not change the result.
    if (controller) {
        // The component has read the stream forward, so it is set back for the second reader.
        s->Rewind();
        v3_cpp_obj(controller)->set_component_state(controller, s->Stream());
        if (b > 0) {
            vst3::MemoryStream* c = vst3::MemoryStream::Create();
            c->data.assign(in.begin() + long(8 + a), in.begin() + long(8 + a + b));
            v3_cpp_obj(controller)->set_state(controller, c->Stream());
            c->Release();
        }
    }
    s->Release();
    return true;
}

// Values held back while the ring was full move on here. Call it regularly from the thread that
// delivers edits.
void Vst3Plugin::Idle() { transfer.Flush(); }

// Creates a view just to ask about X11 and drops it again. With an editor open the answer is
// known, so no second view is made.
bool Vst3Plugin::HasEditor() {
    if (!controller) return false;
    if (view) return true;
    v3_plugin_view** v = v3_cpp_obj(controller)->create_view(controller, "editor");
    if (!v) return false;
    const bool ok = v3_cpp_obj(v)->is_platform_type_supported(v, V3_VIEW_PLATFORM_TYPE_X11) == V3_TRUE;
    v3_cpp_obj_unref(v);
    return ok;
}

// One editor at a time: a second call returns false. Width and height stay untouched if the view
// reports no size.
bool Vst3Plugin::OpenEditor(void* parent, int& width, int& height) {
    if (!controller || view) return false;
    v3_plugin_view** v = v3_cpp_obj(controller)->create_view(controller, "editor");
    if (!v) return false;
    auto* vv = v3_cpp_obj(v);
    if (vv->is_platform_type_supported(v, V3_VIEW_PLATFORM_TYPE_X11) != V3_TRUE) {
        v3_cpp_obj_unref(v);
        return false;
    }
    // The frame is set before attaching because the view may ask it for the run loop or a resize
    // while it attaches.
    vv->set_frame(v, frame.Ptr());
    if (vv->attached(v, parent, V3_VIEW_PLATFORM_TYPE_X11) != V3_OK) {
        vv->set_frame(v, nullptr);
        v3_cpp_obj_unref(v);
        return false;
    }
    view = v;
    v3_view_rect r{};
    if (vv->get_size(v, &r) == V3_OK) {
        width = r.right - r.left;
        height = r.bottom - r.top;
    }
    return true;
}

void Vst3Plugin::CloseEditor() {
    if (!view) return;
    auto* vv = v3_cpp_obj(view);
    // The view leaves its parent window while its frame is still set; the frame goes next and the
    // reference last.
    vv->removed(view);
    vv->set_frame(view, nullptr);
    vst3::Release(view);
}

LoadResult Vst3Load(const PluginRef& ref, double sampleRate, int maxBlock, int channels) {
    LoadResult r;
    // On either failure below, this last reference goes away on return and the destructor takes
    // down whatever had been started.
    auto p = std::make_shared<Vst3Plugin>();
    std::string error;
    if (!p->Init(ref, error)) {
        r.error = error.empty() ? "VST3 could not be loaded" : error;
        return r;
    }
    if (!p->Prepare(sampleRate, maxBlock, channels)) {
        r.error = "VST3 does not support this channel layout / sample rate";
        return r;
    }
    r.plugin = std::move(p);
    return r;
}

// Loads the module just to read its classes. The texts are copied into the result, so they stay
// valid when the module is let go on return.
std::vector<PluginRef> Vst3ListClasses(const std::string& path, std::string& error) {
    std::vector<PluginRef> out;
    HostContext();
    auto module = vst3::Module::Create(path, error);
    if (!module) return out;
    for (const auto& c : module->ClassInfos()) {
        if (c.category != "Audio Module Class") continue;
        const bool instrument = c.subCategories.find("Instrument") != std::string::npos;
        const bool fx = c.subCategories.find("Fx") != std::string::npos;
        // Skips pure instruments: "Instrument|Synth" is left out, while "Fx|Instrument" and a
        // class with neither word are listed.
        if (instrument && !fx) continue;
        PluginRef ref;
        ref.format = 0;
        ref.path = path;
        ref.id = c.idText;
        ref.name = c.name;
        ref.vendor = c.vendor;
        out.push_back(ref);
    }
    return out;
}

}  // namespace pc
