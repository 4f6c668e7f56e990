// The exported VST3 factory: the framework's factory behind thin proxies, so that the edit
// controller answers parameter value texts with the strip's own display texts, the sidechain
// bus reaches the plug-in, states are read and written in the C locale, a value the host sets
// through the controller reaches the plug-in (while blocks run: its saved state) without waiting
// for a block, the hosted plug-ins' main-thread requests are served at the host's next call on
// the main thread, an instance lives as one object whichever of its interfaces the host
// releases first, and the host hears on its main thread what it must of the plug-in besides the
// blocks: a new latency (restartComponent), a saved state that changed outside the parameters
// (setDirty) and the edits made on another instance's word (beginEdit, performEdit, endEdit).
#undef GetPluginFactory

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "common/Params.h"
#include "common/TextNumbers.h"
#include "host/HostedPlugin.h"
#include "plugin/HostLink.h"
#include "plugin/HostState.h"
#include "plugin/Session.h"
#include "plugin/ToldEdits.h"
#include "plugin/ValueText.h"
#include "travesty/audio_processor.h"
#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"

extern "C" const void* dpf_GetPluginFactory(void);

namespace {

template <class Vtbl>
Vtbl* VtableOf(void** obj) {
    return static_cast<Vtbl*>(*obj);
}

void Release(void** obj) { VtableOf<v3_funknown>(obj)->unref(obj); }

// The framework's hidden latency parameter; its change in the output parameters is what
// makes a host restart the component for a new latency.
constexpr v3_param_id kLatencyParamId = 0;
// The framework's ids: its hidden latency parameter, then ours.
constexpr v3_param_id kKnownIds = kLatencyParamId + 1 + chstrip::kNumParams;
constexpr uint32_t kUnknownLatency = 0xFFFFFFFFu;

// The host's component handler interfaces, as their vtables lay them out.
struct ComponentHandlerVtable {
    v3_funknown base;
    v3_component_handler handler;
};
struct ComponentHandler2Vtable {
    v3_funknown base;
    v3_component_handler2 handler2;
};

// ---------------------------------------------------------------------------------------------
// One instance. The framework counts the component, its processor and its controller apart and
// warns (and keeps the component until the module unloads) when the component goes before the
// others; hosts release them in any order and may keep a borrowed pointer to an interface they
// queried. So the three interfaces share one count here, as interfaces of one object do, and
// the framework's objects are released, processor and controller first, when the last goes.

struct Instance;

// The component handler the framework is given in place of the host's: it passes every call on
// but the restart the framework asks for inside the host's setState (see CompSetState).
struct HandlerProxy {
    const ComponentHandlerVtable* vtable;
    Instance* owner;
};

struct Face {
    const void* vtable;
    Instance* owner;
};

// The host's output parameter changes, less a latency "change" to the value the host has read;
// with no list of the host's, changes are dropped.
struct OutChanges {
    const v3_param_changes_cpp* vtable;
    Instance* owner;
    v3_param_changes** host;
};

struct DroppedQueue {
    const v3_param_value_queue_cpp* vtable;
};

// The host's input parameter changes as the framework may take them: it stops reading them at a
// queue of an id it does not know (with a line on stderr), a missing queue or a point it cannot
// read, and keeps a value that is no number. It sees the queues of known ids only, each with its
// readable points that are numbers, clamped to 0..1.
struct InQueue {
    const v3_param_value_queue_cpp* vtable;
    v3_param_value_queue** host;
};

// More queues in one block than a host can mean: duplicates of an id.
constexpr int kMaxInQueues = 2 * (chstrip::kNumParams + 1);

struct InChanges {
    const v3_param_changes_cpp* vtable;
    int32_t count;
    InQueue queues[kMaxInQueues];
};

struct Instance {
    Instance(void** comp, void** ctrl);
    Face component, processor, controller;
    std::atomic<int> refs{1};
    void** innerComp;
    void** innerProc = nullptr;
    void** innerCtrl;
    std::mutex faces;  // the framework's processor and controller are queried once, lazily
    // Whether the host activated the sidechain bus (input bus 1).
    std::atomic<bool> sideActive{false};
    // The latency the host last read.
    std::atomic<uint32_t> hostLatency{kUnknownLatency};
    // Whether blocks run: from the host's start of processing (or its first block, for hosts
    // that never start it) until processing stops or the component is activated or deactivated.
    std::atomic<bool> processing{false};
    // The host's component handler, as it handed it to the controller, and its second interface
    // where it has one (a reference of ours).
    v3_component_handler** handler = nullptr;
    void** handler2 = nullptr;
    HandlerProxy proxy;
    // Main thread: inside the host's setState; a state loaded whose restart for a new latency
    // waits for a block begun after it (`loadedAt`: the blocks begun then).
    bool settingState = false;
    bool stateLoaded = false;
    uint64_t loadedAt = 0;
    // Between the host's activation and deactivation of the component; the latency last asked
    // for with a restart (the one at activation counts as told).
    std::atomic<bool> active{false};
    std::atomic<uint32_t> askedLatency{kUnknownLatency};
    // The edits made on another instance's word, as the host is to hear them (main thread).
    chstrip::ToldEdits told;
    // Values the host set through the controller while blocks run, which the host hands to the
    // next block: one is undelivered until a block that began after it has ended.
    struct Pending {
        std::atomic<float> plain{0.0f};
        std::atomic<uint64_t> setAt{0};
        std::atomic<bool> live{false};
    };
    Pending pending[chstrip::kNumParams];
    std::atomic<uint64_t> blocksBegun{0}, blocksEnded{0};
    OutChanges out;
    DroppedQueue dropped;
    // The plug-in object's way to the host's main thread.
    chstrip::HostLink link;
    InChanges in;
};

Instance* Owner(void* self) { return static_cast<Face*>(self)->owner; }

// The main-thread work the plug-in objects asked for, for which the interface has no call of its
// own: served at the host's next call on the main thread (the one that loaded the module) into
// any instance, since a host may make none into the one that waits.
void ServeHosted(Instance*) {
    chstrip::Session& session = chstrip::Session::Get();
    if (!session.serveWanted.load(std::memory_order_relaxed) || !pc::IsMainThread()) return;
    session.ServeWanted();
}

uint32_t Ref(Instance* o) { return (uint32_t)++o->refs; }

uint32_t Unref(Instance* o) {
    const int left = --o->refs;
    if (left > 0) return (uint32_t)left;
    if (o->handler2 != nullptr) Release(o->handler2);
    if (o->innerProc != nullptr) Release(o->innerProc);
    if (o->innerCtrl != nullptr) Release(o->innerCtrl);
    if (o->innerComp != nullptr) Release(o->innerComp);
    delete o;
    return 0;
}

uint32_t V3_API FaceRef(void* self) { return Ref(Owner(self)); }
uint32_t V3_API FaceUnref(void* self) { return Unref(Owner(self)); }

v3_result Give(Face& face, void** obj) {
    Ref(face.owner);
    *obj = &face;
    return V3_OK;
}

// The framework's interface `iid` of the component, queried once and kept until the end.
v3_result Lazy(Instance* o, void*** inner, const v3_tuid iid, Face& face, void** obj) {
    std::lock_guard<std::mutex> lock(o->faces);
    if (*inner == nullptr) {
        if (o->innerComp == nullptr) return *obj = nullptr, V3_NO_INTERFACE;
        void* got = nullptr;
        const v3_result res = VtableOf<v3_funknown>(o->innerComp)->query_interface(o->innerComp, iid, &got);
        if (res != V3_OK || got == nullptr) return *obj = nullptr, res != V3_OK ? res : V3_NO_INTERFACE;
        *inner = static_cast<void**>(got);
    }
    return Give(face, obj);
}

// The framework appends its hidden parameters before ours; they keep their own texts.
bool OurIndex(void** ctrl, v3_param_id id, int* index) {
    auto* vt = VtableOf<v3_edit_controller_cpp>(ctrl);
    const int32_t total = vt->ctrl.get_parameter_count(ctrl);
    const int32_t offset = total - chstrip::kNumParams;
    if (offset < 0 || id < (v3_param_id)offset || id >= (v3_param_id)total) return false;
    *index = (int)(id - (v3_param_id)offset);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Edit controller

void** InnerC(void* self) { return Owner(self)->innerCtrl; }
v3_edit_controller_cpp* VtC(void* self) { return VtableOf<v3_edit_controller_cpp>(InnerC(self)); }

v3_result V3_API CtrlQuery(void* self, const v3_tuid iid, void** obj) {
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_base_iid) ||
        v3_tuid_match(iid, v3_edit_controller_iid))
        return Give(Owner(self)->controller, obj);
    return VtC(self)->query_interface(InnerC(self), iid, obj);
}
v3_result V3_API CtrlInit(void* self, v3_funknown** ctx) {
    return VtC(self)->base.initialize(InnerC(self), ctx);
}
v3_result V3_API CtrlTerm(void* self) { return VtC(self)->base.terminate(InnerC(self)); }
// The framework reads the parameter values of a state with atof, which under a host's comma
// locale turns "0.5" into 0: every state call runs in the C locale.
v3_result V3_API CtrlSetCompState(void* self, v3_bstream** s);
v3_result V3_API CtrlSetState(void* self, v3_bstream** s) {
    const chstrip::text::CLocaleScope c;
    return VtC(self)->ctrl.set_state(InnerC(self), s);
}
v3_result V3_API CtrlGetState(void* self, v3_bstream** s) {
    const chstrip::text::CLocaleScope c;
    return VtC(self)->ctrl.get_state(InnerC(self), s);
}
int32_t V3_API CtrlCount(void* self) {
    ServeHosted(Owner(self));
    return VtC(self)->ctrl.get_parameter_count(InnerC(self));
}
v3_result V3_API CtrlInfo(void* self, int32_t i, v3_param_info* info) {
    ServeHosted(Owner(self));
    return VtC(self)->ctrl.get_parameter_info(InnerC(self), i, info);
}

v3_result V3_API CtrlValueToText(void* self, v3_param_id id, double normalised, v3_str_128 output) {
    ServeHosted(Owner(self));
    int index;
    if (!OurIndex(InnerC(self), id, &index)) {
        // The framework's hidden parameters print "%f" with the process locale.
        const chstrip::text::CLocaleScope c;
        return VtC(self)->ctrl.get_parameter_string_for_value(InnerC(self), id, normalised, output);
    }
    if (!(normalised >= 0.0 && normalised <= 1.0)) return V3_INVALID_ARG;
    const double plain = VtC(self)->ctrl.normalised_parameter_to_plain(InnerC(self), id, normalised);
    char text[128];
    chstrip::ValueText(index, plain, text, (int)sizeof text);
    int k = 0;
    for (; text[k] != '\0' && k < 127; ++k) output[k] = (int16_t)(unsigned char)text[k];
    output[k] = 0;
    return V3_OK;
}

v3_result V3_API CtrlTextToValue(void* self, v3_param_id id, int16_t* input, double* output) {
    ServeHosted(Owner(self));
    int index;
    if (!OurIndex(InnerC(self), id, &index)) {
        const chstrip::text::CLocaleScope c;
        return VtC(self)->ctrl.get_parameter_value_for_string(InnerC(self), id, input, output);
    }
    if (input == nullptr || output == nullptr) return V3_INVALID_ARG;
    std::string text;
    for (int k = 0; k < 128 && input[k] != 0; ++k) {
        // Our texts are plain ASCII; anything else cannot be one of them.
        if (input[k] < 0 || input[k] > 127) return V3_INVALID_ARG;
        text += (char)input[k];
    }
    double plain = 0.0;
    if (!chstrip::ParseValueText(index, text.c_str(), &plain)) return V3_INVALID_ARG;
    *output = VtC(self)->ctrl.plain_parameter_to_normalised(InnerC(self), id, plain);
    return V3_OK;
}

double V3_API CtrlToPlain(void* self, v3_param_id id, double n) {
    return VtC(self)->ctrl.normalised_parameter_to_plain(InnerC(self), id, n);
}
double V3_API CtrlToNorm(void* self, v3_param_id id, double v) {
    return VtC(self)->ctrl.plain_parameter_to_normalised(InnerC(self), id, v);
}
double V3_API CtrlGetNorm(void* self, v3_param_id id) {
    ServeHosted(Owner(self));
    return VtC(self)->ctrl.get_parameter_normalised(InnerC(self), id);
}
// A read-only stream over a few bytes.
struct BytesIn {
    const void* vtable;
    const std::string* bytes;
    size_t pos;
};
struct BStreamVtable {
    v3_funknown base;
    v3_bstream stream;
};
const BStreamVtable kBytesInVtable = [] {
    BStreamVtable v{};
    v.base.query_interface = [](void* self, const v3_tuid iid, void** obj) -> v3_result {
        if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_bstream_iid))
            return *obj = self, V3_OK;
        return *obj = nullptr, V3_NO_INTERFACE;
    };
    v.base.ref = [](void*) -> uint32_t { return 1; };
    v.base.unref = [](void*) -> uint32_t { return 1; };
    v.stream.read = [](void* self, void* buf, int32_t n, int32_t* got) -> v3_result {
        auto* in = static_cast<BytesIn*>(self);
        const size_t left = in->bytes->size() - in->pos;
        const size_t k = n <= 0 ? 0 : ((size_t)n < left ? (size_t)n : left);
        std::memcpy(buf, in->bytes->data() + in->pos, k);
        in->pos += k;
        if (got != nullptr) *got = (int32_t)k;
        return V3_OK;
    };
    v.stream.write = [](void*, void*, int32_t, int32_t* done) -> v3_result {
        if (done != nullptr) *done = 0;
        return V3_NOT_IMPLEMENTED;
    };
    v.stream.seek = [](void*, int64_t, int32_t, int64_t*) -> v3_result { return V3_NOT_IMPLEMENTED; };
    v.stream.tell = [](void* self, int64_t* pos) -> v3_result {
        if (pos != nullptr) *pos = (int64_t) static_cast<BytesIn*>(self)->pos;
        return V3_OK;
    };
    return v;
}();

// A host's state read whole and checked: false when it is no state of ours, else `blob` is what
// the framework is to apply (with the strip record of `state` staged).
int64_t HostRead(void* stream, void* to, int64_t size) {
    auto** host = static_cast<void**>(stream);
    int32_t got = 0;
    if (VtableOf<BStreamVtable>(host)->stream.read(host, to, (int32_t)size, &got) != V3_OK) return -1;
    return got;
}
bool ReadState(v3_bstream** s, std::string& blob, chstrip::HostState& state) {
    {
        chstrip::HostBytes bytes;
        if (s == nullptr || !chstrip::ReadHostStream(HostRead, s, bytes) ||
            !chstrip::ParseHostState(bytes.data(), bytes.size(), state))
            return false;
    }
    blob = chstrip::FrameworkBlob(state);
    return true;
}

// The framework's controller shares the component's values and takes nothing from its state
// (the call returns at once); a state the component refuses is refused here too.
v3_result V3_API CtrlSetCompState(void*, v3_bstream** s) {
    return s != nullptr && chstrip::CheckHostStream(HostRead, s) ? V3_OK : V3_FALSE;
}

// A stream that collects what is written to it.
struct BytesOut {
    const void* vtable;
    std::string* bytes;
};
const BStreamVtable kBytesOutVtable = [] {
    BStreamVtable v = kBytesInVtable;
    v.stream.read = [](void*, void*, int32_t, int32_t* got) -> v3_result {
        if (got != nullptr) *got = 0;
        return V3_NOT_IMPLEMENTED;
    };
    v.stream.write = [](void* self, void* buf, int32_t n, int32_t* done) -> v3_result {
        auto* out = static_cast<BytesOut*>(self);
        if (n > 0) out->bytes->append(static_cast<const char*>(buf), (size_t)n);
        if (done != nullptr) *done = n > 0 ? n : 0;
        return V3_OK;
    };
    v.stream.tell = [](void* self, int64_t* pos) -> v3_result {
        if (pos != nullptr) *pos = (int64_t) static_cast<BytesOut*>(self)->bytes->size();
        return V3_OK;
    };
    return v;
}();

// The framework takes a host's value into the plug-in only inside process: a value set through
// the controller while no blocks run would never reach the plug-in, its state or its editor. It
// goes in as a state of parameters only, the framework's own path, which also keeps the value it
// compares the next block's changes with. The host set the values itself: the framework's
// restart request for a loaded state is kept from it.
struct PlainValue {
    int index;
    double plain;
};

// A parameter value as the framework writes it in a state.
std::string StateNumber(double plain) {
    const chstrip::text::CLocaleScope c;
    char number[40];
    std::snprintf(number, sizeof number, "%.12g", (double)(float)plain);
    return number;
}

// The plug-in names its parameters "p" and the index.
std::string Symbol(int index) { return "p" + std::to_string(index); }

const char kParamsBegin[] = "__dpf_parameters_begin__";
const char kParamsEnd[] = "__dpf_parameters_end__";

void LoadValues(Instance* o, const PlainValue* values, int count) {
    if (count == 0 || o->innerComp == nullptr || o->innerCtrl == nullptr) return;
    std::string blob = kParamsBegin;
    blob += '\0';
    for (int k = 0; k < count; ++k) {
        blob += Symbol(values[k].index);
        blob += '\0';
        blob += StateNumber(chstrip::BoundValue(values[k].index, values[k].plain, 0.0f));
        blob += '\0';
    }
    blob += kParamsEnd;
    blob += '\0';
    blob += '\xfe';
    BytesIn in{&kBytesInVtable, &blob, 0};
    void* stream = &in;
    auto* ctl = VtableOf<v3_edit_controller_cpp>(o->innerCtrl);
    const chstrip::text::CLocaleScope c;
    if (o->handler != nullptr) ctl->ctrl.set_component_handler(o->innerCtrl, nullptr);
    VtableOf<v3_component_cpp>(o->innerComp)->comp.set_state(o->innerComp, static_cast<v3_bstream**>(stream));
    if (o->handler != nullptr)
        ctl->ctrl.set_component_handler(o->innerCtrl, reinterpret_cast<v3_component_handler**>(&o->proxy));
}

bool Undelivered(Instance* o, int index, float* plain) {
    Instance::Pending& p = o->pending[index];
    if (!p.live.load(std::memory_order_acquire)) return false;
    if (o->blocksEnded.load() > p.setAt.load()) return false;
    *plain = p.plain.load();
    return true;
}

// Blocks have stopped, or the host loads a state: values no block took land in the plug-in now,
// or (a loaded state being newer) are dropped.
void SettlePending(Instance* o, bool land) {
    PlainValue values[chstrip::kNumParams];
    int count = 0;
    for (int i = 0; i < chstrip::kNumParams; ++i) {
        float plain;
        if (Undelivered(o, i, &plain)) values[count++] = {i, plain};
        o->pending[i].live.store(false);
    }
    if (land) LoadValues(o, values, count);
}

v3_result V3_API CtrlSetNorm(void* self, v3_param_id id, double n) {
    Instance* o = Owner(self);
    ServeHosted(o);
    // The framework refuses a value outside 0..1 with a line on stderr; such a value is clamped,
    // as hosts' own parameter objects do, and one that is no number keeps the value before.
    if (!std::isfinite(n)) return V3_INVALID_ARG;
    n = n < 0.0 ? 0.0 : (n > 1.0 ? 1.0 : n);
    const v3_result res = VtC(self)->ctrl.set_parameter_normalised(InnerC(self), id, n);
    int index;
    if (res != V3_OK || o->innerComp == nullptr || !OurIndex(InnerC(self), id, &index)) return res;
    const double plain = VtC(self)->ctrl.normalised_parameter_to_plain(InnerC(self), id, n);
    if (!o->processing.load()) {
        o->pending[index].live.store(false);
        const PlainValue value{index, plain};
        LoadValues(o, &value, 1);
        return res;
    }
    // While blocks run (this may be the audio thread), the host hands the value to the next
    // block; until then the state carries it.
    Instance::Pending& p = o->pending[index];
    p.plain.store((float)plain);
    p.setAt.store(o->blocksBegun.load());
    p.live.store(true, std::memory_order_release);
    return res;
}
v3_result V3_API CtrlSetHandler(void* self, v3_component_handler** h) {
    Instance* o = Owner(self);
    o->handler = h;
    if (o->handler2 != nullptr) Release(o->handler2);
    o->handler2 = nullptr;
    void* second = nullptr;
    if (h != nullptr && VtableOf<v3_funknown>(reinterpret_cast<void**>(h))
                                ->query_interface(h, v3_component_handler2_iid, &second) == V3_OK)
        o->handler2 = static_cast<void**>(second);
    return VtC(self)->ctrl.set_component_handler(
        InnerC(self), h != nullptr ? reinterpret_cast<v3_component_handler**>(&o->proxy) : nullptr);
}
v3_plugin_view** V3_API CtrlCreateView(void* self, const char* name) {
    return VtC(self)->ctrl.create_view(InnerC(self), name);
}

v3_edit_controller_cpp MakeControllerVtable() {
    v3_edit_controller_cpp v;
    v.query_interface = CtrlQuery;
    v.ref = FaceRef;
    v.unref = FaceUnref;
    v.base.initialize = CtrlInit;
    v.base.terminate = CtrlTerm;
    v.ctrl.set_component_state = CtrlSetCompState;
    v.ctrl.set_state = CtrlSetState;
    v.ctrl.get_state = CtrlGetState;
    v.ctrl.get_parameter_count = CtrlCount;
    v.ctrl.get_parameter_info = CtrlInfo;
    v.ctrl.get_parameter_string_for_value = CtrlValueToText;
    v.ctrl.get_parameter_value_for_string = CtrlTextToValue;
    v.ctrl.normalised_parameter_to_plain = CtrlToPlain;
    v.ctrl.plain_parameter_to_normalised = CtrlToNorm;
    v.ctrl.get_parameter_normalised = CtrlGetNorm;
    v.ctrl.set_parameter_normalised = CtrlSetNorm;
    v.ctrl.set_component_handler = CtrlSetHandler;
    v.ctrl.create_view = CtrlCreateView;
    return v;
}
const v3_edit_controller_cpp kControllerVtable = MakeControllerVtable();

// ---------------------------------------------------------------------------------------------
// Output parameter changes

v3_result V3_API NoQuery(void*, const v3_tuid, void** obj) {
    *obj = nullptr;
    return V3_NO_INTERFACE;
}
uint32_t V3_API NoRef(void*) { return 1; }

const v3_param_value_queue_cpp kDroppedQueueVtable = [] {
    v3_param_value_queue_cpp v{};
    v.query_interface = NoQuery;
    v.ref = NoRef;
    v.unref = NoRef;
    v.queue.get_param_id = [](void*) -> v3_param_id { return kLatencyParamId; };
    v.queue.get_point_count = [](void*) -> int32_t { return 0; };
    v.queue.get_point = [](void*, int32_t, int32_t*, double*) -> v3_result { return V3_INVALID_ARG; };
    v.queue.add_point = [](void*, int32_t, double, int32_t* idx) -> v3_result {
        if (idx != nullptr) *idx = 0;
        return V3_OK;
    };
    return v;
}();

v3_param_changes** HostOut(void* self) { return static_cast<OutChanges*>(self)->host; }

const v3_param_changes_cpp kOutChangesVtable = [] {
    v3_param_changes_cpp v{};
    v.query_interface = NoQuery;
    v.ref = NoRef;
    v.unref = NoRef;
    v.changes.get_param_count = [](void* self) -> int32_t {
        if (HostOut(self) == nullptr) return 0;
        return VtableOf<v3_param_changes_cpp>(reinterpret_cast<void**>(HostOut(self)))
            ->changes.get_param_count(HostOut(self));
    };
    v.changes.get_param_data = [](void* self, int32_t i) -> v3_param_value_queue** {
        if (HostOut(self) == nullptr) return nullptr;
        return VtableOf<v3_param_changes_cpp>(reinterpret_cast<void**>(HostOut(self)))
            ->changes.get_param_data(HostOut(self), i);
    };
    v.changes.add_param_data = [](void* self, v3_param_id* id, int32_t* index) -> v3_param_value_queue** {
        Instance* o = static_cast<OutChanges*>(self)->owner;
        // The framework compares the latency after every block with the one it saw last, which
        // it never learns at activation: a value the host has read needs no restart.
        if (HostOut(self) == nullptr ||
            (id != nullptr && *id == kLatencyParamId && o->innerProc != nullptr &&
             VtableOf<v3_audio_processor_cpp>(o->innerProc)->proc.get_latency_samples(o->innerProc) ==
                 o->hostLatency.load())) {
            if (index != nullptr) *index = 0;
            return reinterpret_cast<v3_param_value_queue**>(&o->dropped);
        }
        // The framework reports the values the plug-in took on another instance's word as output
        // changes; the host hears those through its component handler (TellMain).
        if (id != nullptr && *id != kLatencyParamId && *id < kKnownIds) {
            if (index != nullptr) *index = 0;
            return reinterpret_cast<v3_param_value_queue**>(&o->dropped);
        }
        return VtableOf<v3_param_changes_cpp>(reinterpret_cast<void**>(HostOut(self)))
            ->changes.add_param_data(HostOut(self), id, index);
    };
    return v;
}();

// ---------------------------------------------------------------------------------------------
// Input parameter changes

v3_param_value_queue_cpp* HostQueue(void* self) {
    return VtableOf<v3_param_value_queue_cpp>(reinterpret_cast<void**>(static_cast<InQueue*>(self)->host));
}

// The host's point of a queue that the framework sees as point `want` (the number of such points
// for a negative `want`).
int32_t UsablePoint(void* self, int32_t want, int32_t* offset, double* value) {
    v3_param_value_queue** host = static_cast<InQueue*>(self)->host;
    v3_param_value_queue_cpp* vt = HostQueue(self);
    int32_t usable = 0;
    for (int32_t i = 0, n = vt->queue.get_point_count(host); i < n; ++i) {
        int32_t at = 0;
        double v = 0.0;
        if (vt->queue.get_point(host, i, &at, &v) != V3_OK || !std::isfinite(v)) continue;
        if (usable++ != want) continue;
        *offset = at;
        *value = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
        return i;
    }
    return want < 0 ? usable : -1;
}

const v3_param_value_queue_cpp kInQueueVtable = [] {
    v3_param_value_queue_cpp v{};
    v.query_interface = NoQuery;
    v.ref = NoRef;
    v.unref = NoRef;
    v.queue.get_param_id = [](void* self) -> v3_param_id {
        return HostQueue(self)->queue.get_param_id(static_cast<InQueue*>(self)->host);
    };
    v.queue.get_point_count = [](void* self) -> int32_t {
        int32_t offset;
        double value;
        return UsablePoint(self, -1, &offset, &value);
    };
    v.queue.get_point = [](void* self, int32_t i, int32_t* offset, double* value) -> v3_result {
        int32_t at = 0;
        double v = 0.0;
        if (i < 0 || UsablePoint(self, i, &at, &v) < 0) return V3_INVALID_ARG;
        if (offset != nullptr) *offset = at;
        if (value != nullptr) *value = v;
        return V3_OK;
    };
    v.queue.add_point = [](void*, int32_t, double, int32_t*) -> v3_result { return V3_NOT_IMPLEMENTED; };
    return v;
}();

const v3_param_changes_cpp kInChangesVtable = [] {
    v3_param_changes_cpp v{};
    v.query_interface = NoQuery;
    v.ref = NoRef;
    v.unref = NoRef;
    v.changes.get_param_count = [](void* self) -> int32_t { return static_cast<InChanges*>(self)->count; };
    v.changes.get_param_data = [](void* self, int32_t i) -> v3_param_value_queue** {
        auto* in = static_cast<InChanges*>(self);
        if (i < 0 || i >= in->count) return nullptr;
        return reinterpret_cast<v3_param_value_queue**>(&in->queues[i]);
    };
    v.changes.add_param_data = [](void*, v3_param_id*, int32_t* index) -> v3_param_value_queue** {
        if (index != nullptr) *index = 0;
        return nullptr;
    };
    return v;
}();

// The block's queues the framework may read, into `in`; none without a list of the host's.
void TakeQueues(InChanges& in, v3_param_changes** host) {
    in.count = 0;
    if (host == nullptr) return;
    auto* vt = VtableOf<v3_param_changes_cpp>(reinterpret_cast<void**>(host));
    for (int32_t i = 0, n = vt->changes.get_param_count(host); i < n && in.count < kMaxInQueues; ++i) {
        v3_param_value_queue** q = vt->changes.get_param_data(host, i);
        if (q == nullptr ||
            VtableOf<v3_param_value_queue_cpp>(reinterpret_cast<void**>(q))->queue.get_param_id(q) >=
                kKnownIds)
            continue;
        in.queues[in.count++] = {&kInQueueVtable, q};
    }
}

// ---------------------------------------------------------------------------------------------
// Audio processor: the framework reads only the first input bus, so the sidechain bus is handed
// over as channels 3 and 4 of one bus while the host has it active.

void** InnerP(void* self) { return Owner(self)->innerProc; }
v3_audio_processor_cpp* VtP(void* self) { return VtableOf<v3_audio_processor_cpp>(InnerP(self)); }

v3_result V3_API ProcQuery(void* self, const v3_tuid iid, void** obj) {
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_audio_processor_iid))
        return Give(Owner(self)->processor, obj);
    return VtP(self)->query_interface(InnerP(self), iid, obj);
}
v3_result V3_API ProcSetArrangements(void* self, v3_speaker_arrangement* in, int32_t nin,
                                     v3_speaker_arrangement* out, int32_t nout) {
    ServeHosted(Owner(self));
    return VtP(self)->proc.set_bus_arrangements(InnerP(self), in, nin, out, nout);
}
v3_result V3_API ProcGetArrangement(void* self, int32_t dir, int32_t idx, v3_speaker_arrangement* arr) {
    return VtP(self)->proc.get_bus_arrangement(InnerP(self), dir, idx, arr);
}
v3_result V3_API ProcSampleSize(void* self, int32_t size) {
    return VtP(self)->proc.can_process_sample_size(InnerP(self), size);
}
// The latency the plug-in runs with; the framework's own stays as it was (see TellMain). Nothing
// is served here: a restart told from within this call would reach back into the host's query.
uint32_t V3_API ProcLatency(void* self) {
    Instance* o = Owner(self);
    const uint32_t latency = o->link.latency.load();
    o->hostLatency.store(latency);
    return latency;
}
v3_result V3_API ProcSetup(void* self, v3_process_setup* setup) {
    ServeHosted(Owner(self));
    if (setup == nullptr) return VtP(self)->proc.setup_processing(InnerP(self), setup);
    // The framework asserts (on stderr) at a largest block below 2; it processes a block of 1
    // all the same.
    v3_process_setup copy = *setup;
    if (copy.max_block_size < 2) copy.max_block_size = 2;
    return VtP(self)->proc.setup_processing(InnerP(self), &copy);
}
v3_result V3_API ProcSetProcessing(void* self, v3_bool state) {
    // Some hosts call this on the audio thread: undelivered values wait for the next block,
    // the component's deactivation or a state save.
    Owner(self)->processing.store(state != 0);
    return VtP(self)->proc.set_processing(InnerP(self), state);
}
uint32_t V3_API ProcTail(void* self) {
    ServeHosted(Owner(self));
    return VtP(self)->proc.get_tail_samples(InnerP(self));
}

v3_result ProcessBlock(Instance* o, v3_process_data* data) {
    v3_process_data copy = *data;
    // Always a list to write to: the framework asserts (on stderr, every block) without one.
    o->out.host = data->output_params;
    copy.output_params = reinterpret_cast<v3_param_changes**>(&o->out);
    TakeQueues(o->in, data->input_params);
    copy.input_params = reinterpret_cast<v3_param_changes**>(&o->in);
    float* channels[4];
    v3_audio_bus_buffers flat;
    if (data->symbolic_sample_size == V3_SAMPLE_32 && data->num_input_buses >= 2 && data->inputs != nullptr &&
        o->sideActive.load(std::memory_order_relaxed)) {
        const v3_audio_bus_buffers& main = data->inputs[0];
        const v3_audio_bus_buffers& side = data->inputs[1];
        if (main.num_channels == 2 && side.num_channels == 2 && main.channel_buffers_32 != nullptr &&
            side.channel_buffers_32 != nullptr) {
            channels[0] = main.channel_buffers_32[0];
            channels[1] = main.channel_buffers_32[1];
            channels[2] = side.channel_buffers_32[0];
            channels[3] = side.channel_buffers_32[1];
            flat = main;
            flat.num_channels = 4;
            flat.channel_silence_bitset =
                (main.channel_silence_bitset & 3u) | ((side.channel_silence_bitset & 3u) << 2);
            flat.channel_buffers_32 = channels;
            copy.inputs = &flat;
            copy.num_input_buses = 1;
        }
    }
    return VtableOf<v3_audio_processor_cpp>(o->innerProc)->proc.process(o->innerProc, &copy);
}

v3_result V3_API ProcProcess(void* self, v3_process_data* data) {
    Instance* o = Owner(self);
    if (!o->processing.load(std::memory_order_relaxed)) o->processing.store(true);
    if (data == nullptr) return VtP(self)->proc.process(InnerP(self), data);
    o->blocksBegun.fetch_add(1);
    const v3_result res = ProcessBlock(o, data);
    o->blocksEnded.fetch_add(1);
    return res;
}

v3_audio_processor_cpp MakeProcessorVtable() {
    v3_audio_processor_cpp v;
    v.query_interface = ProcQuery;
    v.ref = FaceRef;
    v.unref = FaceUnref;
    v.proc.set_bus_arrangements = ProcSetArrangements;
    v.proc.get_bus_arrangement = ProcGetArrangement;
    v.proc.can_process_sample_size = ProcSampleSize;
    v.proc.get_latency_samples = ProcLatency;
    v.proc.setup_processing = ProcSetup;
    v.proc.set_processing = ProcSetProcessing;
    v.proc.process = ProcProcess;
    v.proc.get_tail_samples = ProcTail;
    return v;
}
const v3_audio_processor_cpp kProcessorVtable = MakeProcessorVtable();

// ---------------------------------------------------------------------------------------------
// Component

void** InnerK(void* self) { return Owner(self)->innerComp; }
v3_component_cpp* VtK(void* self) { return VtableOf<v3_component_cpp>(InnerK(self)); }

v3_result V3_API CompQuery(void* self, const v3_tuid iid, void** obj) {
    Instance* o = Owner(self);
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_base_iid) ||
        v3_tuid_match(iid, v3_component_iid))
        return Give(o->component, obj);
    if (v3_tuid_match(iid, v3_audio_processor_iid)) return Lazy(o, &o->innerProc, iid, o->processor, obj);
    if (v3_tuid_match(iid, v3_edit_controller_iid)) return Lazy(o, &o->innerCtrl, iid, o->controller, obj);
    return VtK(self)->query_interface(InnerK(self), iid, obj);
}
v3_result V3_API CompInit(void* self, v3_funknown** ctx) {
    // The framework builds the plug-in object here.
    const chstrip::BuildingLinkScope building(&Owner(self)->link);
    return VtK(self)->base.initialize(InnerK(self), ctx);
}
v3_result V3_API CompTerm(void* self) { return VtK(self)->base.terminate(InnerK(self)); }
v3_result V3_API CompCtrlClass(void* self, v3_tuid cls) {
    return VtK(self)->comp.get_controller_class_id(InnerK(self), cls);
}
v3_result V3_API CompIoMode(void* self, int32_t mode) {
    return VtK(self)->comp.set_io_mode(InnerK(self), mode);
}
int32_t V3_API CompBusCount(void* self, int32_t type, int32_t dir) {
    ServeHosted(Owner(self));
    return VtK(self)->comp.get_bus_count(InnerK(self), type, dir);
}
v3_result V3_API CompBusInfo(void* self, int32_t type, int32_t dir, int32_t idx, v3_bus_info* info) {
    ServeHosted(Owner(self));
    return VtK(self)->comp.get_bus_info(InnerK(self), type, dir, idx, info);
}
v3_result V3_API CompRouting(void* self, v3_routing_info* in, v3_routing_info* out) {
    return VtK(self)->comp.get_routing_info(InnerK(self), in, out);
}
v3_result V3_API CompActivateBus(void* self, int32_t type, int32_t dir, int32_t idx, v3_bool state) {
    ServeHosted(Owner(self));
    const v3_result res = VtK(self)->comp.activate_bus(InnerK(self), type, dir, idx, state);
    if (res == V3_OK && type == V3_AUDIO && dir == V3_INPUT && idx == 1)
        Owner(self)->sideActive.store(state != 0);
    return res;
}
v3_result V3_API CompSetActive(void* self, v3_bool state) {
    Instance* o = Owner(self);
    o->processing.store(false);
    SettlePending(o, true);
    if (state == 0) o->active.store(false);
    const v3_result res = VtK(self)->comp.set_active(InnerK(self), state);
    if (res == V3_OK && state != 0) {
        // The latency the host reads now is the one it is told.
        o->askedLatency.store(o->link.latency.load());
        o->active.store(true);
    }
    return res;
}
// The framework applies a state as it reads it, whatever follows, and keeps every value raw: the
// host's state is read and checked whole first, and one that fails changes nothing.
v3_result V3_API CompSetState(void* self, v3_bstream** s) {
    std::string blob;
    chstrip::HostState state;
    if (!ReadState(s, blob, state)) return V3_FALSE;
    Instance* o = Owner(self);
    SettlePending(o, false);
    // A host may hold a lock of its own around this call that its restartComponent takes too
    // (Ardour 7 does, loading a preset): a new latency waits (see TellMain), and the framework's
    // restart for the new values is not passed on. The host set the state and reads the values
    // back itself; told later, Ardour 7 takes the controller's values over any it set since.
    const bool nested = o->settingState;
    o->settingState = pc::IsMainThread();
    v3_result res;
    {
        const chstrip::StagedStrip staged(state.strip);
        BytesIn in{&kBytesInVtable, &blob, 0};
        void* stream = &in;
        const chstrip::text::CLocaleScope c;
        res = VtK(self)->comp.set_state(InnerK(self), static_cast<v3_bstream**>(stream));
    }
    // A state loaded while active may bring a new latency (its look-ahead, its slots).
    chstrip::HostLink& link = o->link;
    if (res == V3_OK && link.serve != nullptr && pc::IsMainThread()) link.serve(link.plugin);
    o->settingState = nested;
    if (!nested && pc::IsMainThread()) {
        o->stateLoaded = true;
        o->loadedAt = o->blocksBegun.load();
        chstrip::Session::Get().serveWanted.store(true);
        link.Request();
    }
    return res;
}

// The framework's state with the undelivered values in place of the ones the plug-in holds.
void PutUndelivered(Instance* o, std::string& state) {
    const std::string begin = std::string(kParamsBegin) + '\0';
    size_t at = 0;
    for (;;) {
        at = state.find(begin, at);
        if (at == std::string::npos) return;
        if (at == 0 || state[at - 1] == '\0') break;
        at += begin.size();
    }
    at += begin.size();
    // key, value, key, value ... up to the end marker.
    while (at < state.size()) {
        const size_t keyEnd = state.find('\0', at);
        if (keyEnd == std::string::npos) return;
        const std::string key = state.substr(at, keyEnd - at);
        if (key == kParamsEnd) return;
        const size_t valueAt = keyEnd + 1;
        const size_t valueEnd = state.find('\0', valueAt);
        if (valueEnd == std::string::npos) return;
        int index = -1;
        if (key.size() > 1 && key[0] == 'p' && key.find_first_not_of("0123456789", 1) == std::string::npos &&
            key.size() < 6)
            index = std::stoi(key.substr(1));
        float plain;
        if (index >= 0 && index < chstrip::kNumParams && Undelivered(o, index, &plain)) {
            const std::string number = StateNumber(plain);
            state.replace(valueAt, valueEnd - valueAt, number);
            at = valueAt + number.size() + 1;
        } else {
            at = valueEnd + 1;
        }
    }
}

v3_result V3_API CompGetState(void* self, v3_bstream** s) {
    Instance* o = Owner(self);
    // What waits to be told reaches the host before it saves.
    ServeHosted(o);
    if (!o->processing.load()) SettlePending(o, true);
    const chstrip::text::CLocaleScope c;
    bool any = false;
    float plain;
    for (int i = 0; i < chstrip::kNumParams && !any; ++i) any = Undelivered(o, i, &plain);
    if (!any || s == nullptr) return VtK(self)->comp.get_state(InnerK(self), s);
    std::string state;
    BytesOut out{&kBytesOutVtable, &state};
    void* capture = &out;
    const v3_result res = VtK(self)->comp.get_state(InnerK(self), static_cast<v3_bstream**>(capture));
    if (res != V3_OK) return res;
    PutUndelivered(o, state);
    auto* host = reinterpret_cast<void**>(s);
    auto* stream = &VtableOf<BStreamVtable>(host)->stream;
    for (size_t done = 0; done < state.size();) {
        int32_t wrote = 0;
        const v3_result w = stream->write(host, &state[done], (int32_t)(state.size() - done), &wrote);
        if (w != V3_OK) return w;
        if (wrote <= 0) return V3_INTERNAL_ERR;
        done += (size_t)wrote;
    }
    return V3_OK;
}

v3_component_cpp MakeComponentVtable() {
    v3_component_cpp v;
    v.query_interface = CompQuery;
    v.ref = FaceRef;
    v.unref = FaceUnref;
    v.base.initialize = CompInit;
    v.base.terminate = CompTerm;
    v.comp.get_controller_class_id = CompCtrlClass;
    v.comp.set_io_mode = CompIoMode;
    v.comp.get_bus_count = CompBusCount;
    v.comp.get_bus_info = CompBusInfo;
    v.comp.get_routing_info = CompRouting;
    v.comp.activate_bus = CompActivateBus;
    v.comp.set_active = CompSetActive;
    v.comp.set_state = CompSetState;
    v.comp.get_state = CompGetState;
    return v;
}
const v3_component_cpp kComponentVtable = MakeComponentVtable();

const ComponentHandlerVtable kHandlerProxyVtable = [] {
    ComponentHandlerVtable v{};
    v.base.query_interface = [](void* self, const v3_tuid iid, void** obj) -> v3_result {
        if (obj == nullptr) return V3_INVALID_ARG;
        const bool ours = std::memcmp(iid, v3_funknown_iid, sizeof(v3_tuid)) == 0 ||
                          std::memcmp(iid, v3_component_handler_iid, sizeof(v3_tuid)) == 0;
        *obj = ours ? self : nullptr;
        return ours ? V3_OK : V3_NO_INTERFACE;
    };
    // It lives as long as its instance.
    v.base.ref = [](void*) -> uint32_t { return 1; };
    v.base.unref = [](void*) -> uint32_t { return 1; };
    v.handler.begin_edit = [](void* self, v3_param_id id) -> v3_result {
        v3_component_handler** h = static_cast<HandlerProxy*>(self)->owner->handler;
        return h != nullptr
                   ? VtableOf<ComponentHandlerVtable>(reinterpret_cast<void**>(h))->handler.begin_edit(h, id)
                   : V3_NOT_INITIALIZED;
    };
    v.handler.perform_edit = [](void* self, v3_param_id id, double value) -> v3_result {
        v3_component_handler** h = static_cast<HandlerProxy*>(self)->owner->handler;
        return h != nullptr ? VtableOf<ComponentHandlerVtable>(reinterpret_cast<void**>(h))
                                  ->handler.perform_edit(h, id, value)
                            : V3_NOT_INITIALIZED;
    };
    v.handler.end_edit = [](void* self, v3_param_id id) -> v3_result {
        v3_component_handler** h = static_cast<HandlerProxy*>(self)->owner->handler;
        return h != nullptr
                   ? VtableOf<ComponentHandlerVtable>(reinterpret_cast<void**>(h))->handler.end_edit(h, id)
                   : V3_NOT_INITIALIZED;
    };
    v.handler.restart_component = [](void* self, int32_t flags) -> v3_result {
        Instance* o = static_cast<HandlerProxy*>(self)->owner;
        if (o->settingState) return V3_OK;
        v3_component_handler** h = o->handler;
        return h != nullptr ? VtableOf<ComponentHandlerVtable>(reinterpret_cast<void**>(h))
                                  ->handler.restart_component(h, flags)
                            : V3_NOT_INITIALIZED;
    };
    return v;
}();

// The plug-in object's word on the main thread. A latency change while active is a restart
// (the framework reports it only as a change of its hidden parameter in the block's output,
// which hosts need not take up; its own latency stays as it was, so that it reports nothing).
// A state changed outside the parameters marks the project modified. Edits made on another
// instance's word reach the host as the track's own editor's do, through the component handler
// (the controller takes the value from the block that played it).
void TellMain(void* layer) {
    Instance* o = static_cast<Instance*>(layer);
    // Inside the host's setState: at its next call (CompSetState asks for one).
    if (o->settingState) return;
    v3_component_handler** h = o->handler;
    auto* hv = h != nullptr ? VtableOf<ComponentHandlerVtable>(reinterpret_cast<void**>(h)) : nullptr;
    // After a state load the restarts wait for a block begun since: until then the host may still
    // be inside its load, setting and reading the values back under that lock (Ardour 7 runs no
    // block meanwhile).
    if (!(o->stateLoaded && o->blocksBegun.load() <= o->loadedAt)) {
        o->stateLoaded = false;
        const uint32_t latency = o->link.latency.load();
        if (hv != nullptr && o->active.load() && latency != o->hostLatency.load() &&
            o->askedLatency.exchange(latency) != latency)
            hv->handler.restart_component(h, V3_RESTART_LATENCY_CHANGED);
    } else {
        o->link.serveWanted.store(true);
        chstrip::Session::Get().serveWanted.store(true);
    }
    if (o->link.dirty.exchange(false) && o->handler2 != nullptr)
        VtableOf<ComponentHandler2Vtable>(o->handler2)->handler2.set_dirty(o->handler2, 1);
    void** ctrl = o->innerCtrl;
    const int32_t offset =
        ctrl != nullptr
            ? VtableOf<v3_edit_controller_cpp>(ctrl)->ctrl.get_parameter_count(ctrl) - chstrip::kNumParams
            : -1;
    o->told.Tell([&](int edit, int index, float value) {
        // Without a handler or a controller the host hears nothing of them.
        if (hv == nullptr || offset < 0) return true;
        const v3_param_id id = (v3_param_id)(offset + index);
        if (edit == chstrip::HostLink::kBegin) {
            hv->handler.begin_edit(h, id);
        } else if (edit == chstrip::HostLink::kEnd) {
            hv->handler.end_edit(h, id);
        } else {
            const double n =
                VtableOf<v3_edit_controller_cpp>(ctrl)->ctrl.plain_parameter_to_normalised(ctrl, id, value);
            hv->handler.perform_edit(h, id, n);
        }
        return true;
    });
}

Instance::Instance(void** comp, void** ctrl)
    : component{&kComponentVtable, this},
      processor{&kProcessorVtable, this},
      controller{&kControllerVtable, this},
      innerComp(comp),
      innerCtrl(ctrl),
      proxy{&kHandlerProxyVtable, this},
      out{&kOutChangesVtable, this, nullptr},
      dropped{&kDroppedQueueVtable},
      in{&kInChangesVtable, 0, {}} {
    link.layer = this;
    link.editsOnMainThread = true;
    link.edited = [](void* layer, int index, int edit, float value) {
        static_cast<Instance*>(layer)->told.Take(index, edit, value);
    };
    link.tell = TellMain;
}

// ---------------------------------------------------------------------------------------------
// Factory

struct FactoryProxy {
    const v3_plugin_factory_cpp* vtable;
    void** inner;
    std::atomic<int> refs;
};

void** InnerF(void* self) { return static_cast<FactoryProxy*>(self)->inner; }
v3_plugin_factory_cpp* VtF(void* self) { return VtableOf<v3_plugin_factory_cpp>(InnerF(self)); }

v3_result V3_API FacQuery(void* self, const v3_tuid iid, void** obj) {
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_factory_iid) ||
        v3_tuid_match(iid, v3_plugin_factory_2_iid) || v3_tuid_match(iid, v3_plugin_factory_3_iid)) {
        ++static_cast<FactoryProxy*>(self)->refs;
        *obj = self;
        return V3_OK;
    }
    *obj = nullptr;
    return V3_NO_INTERFACE;
}
uint32_t V3_API FacRef(void* self) { return (uint32_t)++ static_cast<FactoryProxy*>(self)->refs; }
uint32_t V3_API FacUnref(void* self) {
    auto* p = static_cast<FactoryProxy*>(self);
    const int left = --p->refs;
    if (left > 0) return (uint32_t)left;
    VtableOf<v3_funknown>(p->inner)->unref(p->inner);
    delete p;
    return 0;
}
v3_result V3_API FacInfo(void* self, v3_factory_info* info) {
    return VtF(self)->v1.get_factory_info(InnerF(self), info);
}
int32_t V3_API FacNum(void* self) { return VtF(self)->v1.num_classes(InnerF(self)); }
v3_result V3_API FacClass(void* self, int32_t i, v3_class_info* info) {
    return VtF(self)->v1.get_class_info(InnerF(self), i, info);
}
v3_result V3_API FacCreate(void* self, const v3_tuid cls, const v3_tuid iid, void** instance) {
    const v3_result res = VtF(self)->v1.create_instance(InnerF(self), cls, iid, instance);
    if (res != V3_OK || instance == nullptr || *instance == nullptr) return res;
    void** made = static_cast<void**>(*instance);
    if (v3_tuid_match(iid, v3_component_iid) || v3_tuid_match(iid, v3_funknown_iid)) {
        auto* o = new (std::nothrow) Instance(made, nullptr);
        if (o == nullptr) return Release(made), *instance = nullptr, V3_NOT_INITIALIZED;
        *instance = &o->component;
    } else if (v3_tuid_match(iid, v3_edit_controller_iid)) {
        auto* o = new (std::nothrow) Instance(nullptr, made);
        if (o == nullptr) return Release(made), *instance = nullptr, V3_NOT_INITIALIZED;
        *instance = &o->controller;
    }
    return res;
}
v3_result V3_API FacClass2(void* self, int32_t i, v3_class_info_2* info) {
    return VtF(self)->v2.get_class_info_2(InnerF(self), i, info);
}
v3_result V3_API FacClass3(void* self, int32_t i, v3_class_info_3* info) {
    return VtF(self)->v3.get_class_info_utf16(InnerF(self), i, info);
}
v3_result V3_API FacHost(void* self, v3_funknown** host) {
    return VtF(self)->v3.set_host_context(InnerF(self), host);
}

v3_plugin_factory_cpp MakeFactoryVtable() {
    v3_plugin_factory_cpp v;
    v.query_interface = FacQuery;
    v.ref = FacRef;
    v.unref = FacUnref;
    v.v1.get_factory_info = FacInfo;
    v.v1.num_classes = FacNum;
    v.v1.get_class_info = FacClass;
    v.v1.create_instance = FacCreate;
    v.v2.get_class_info_2 = FacClass2;
    v.v3.get_class_info_utf16 = FacClass3;
    v.v3.set_host_context = FacHost;
    return v;
}
const v3_plugin_factory_cpp kFactoryVtable = MakeFactoryVtable();

}  // namespace

extern "C" __attribute__((visibility("default"))) const void* GetPluginFactory(void) {
    const void* inner = dpf_GetPluginFactory();
    if (inner == nullptr) return nullptr;
    return new FactoryProxy{&kFactoryVtable, static_cast<void**>(const_cast<void*>(inner)), {1}};
}
