/*
 * Runs a VST3 plug-in in the test process through travesty's C function tables. A bundle's library
 * is opened once and shared; its factory makes a component, which is then queried for its audio
 * processor and edit controller. The plug-in gets small host objects in return (parameter queues,
 * state stream, plug frame, run loop, component handler, messages), and the edits, restarts and
 * resizes it reports there land in fields a test can read. Load comes first, then Activate before
 * Process, and OpenEditor before ServeEditor, which runs the editor's timers and descriptors on
 * the calling thread. Parameter indexes count from offset_.
 */
#include <dlfcn.h>
#include <poll.h>

#include <chrono>
#include <functional>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "PluginUnderTest.h"
#include "SwapCounter.h"
#include "travesty/audio_processor.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"
#include "travesty/host.h"
#include "travesty/message.h"
#include "travesty/view.h"

namespace zvh {
namespace {

// Load subtracts this from the number of parameters the controller lists, and the remainder
// becomes offset_: with 240 listed, offset_ is 7 and index 0 means parameter id 7. When the strip
// gains or loses a parameter this number has to follow, or the indexes land on the wrong ids.
constexpr int kStripParams = 233;

// A VST3 object is a pointer to a place whose first word points to its function table. This reads
// that word and takes the table for a T without checking, so obj must be non-null and the caller
// must name the interface obj was obtained as.
template <class T>
T* Vt(void* obj) {
    return *static_cast<T**>(obj);
}

// Stops at the first zero or after max units, so a full, unterminated field is read no further
// than its end. Units outside ASCII become '?'; those from 0x8000 up are negative as int16_t,
// which the test for > 0 catches. A character made of two surrogates gives two '?'.
std::string FromUtf16(const int16_t* s, size_t max) {
    std::string out;
    for (size_t i = 0; i < max && s[i] != 0; ++i) out += s[i] > 0 && s[i] < 128 ? (char)s[i] : '?';
    return out;
}

// Widens byte by byte and cuts the text to max - 1 units, keeping room for the zero; max must be
// at least 1. The step through unsigned char keeps a byte such as 0xE9 at 0x00E9, where a signed
// char would spread to 0xFFE9. UTF-8 sequences are not decoded: two bytes become two units.
void ToUtf16(const std::string& s, int16_t* out, size_t max) {
    size_t i = 0;
    for (; i + 1 < max && i < s.size(); ++i) out[i] = (int16_t)(unsigned char)s[i];
    out[i] = 0;
}

bool SameIid(const v3_tuid a, const v3_tuid b) { return std::memcmp(a, b, sizeof(v3_tuid)) == 0; }

// ---------------------------------------------------------------------------------------------
// Host-side objects handed to the plug-in

struct Queue {
    // The table pointer must stay the first member, in this and in the other host objects: the
    // plug-in finds the table through the object's address, and the functions in it cast that same
    // address back to the struct.
    const v3_param_value_queue_cpp* vtable;
    v3_param_id id;
    // Frame offset in the block and normalised value, in the order they were added; nothing sorts
    // them.
    std::vector<std::pair<int32_t, double>> points;
};

// For host objects with a single interface, which the plug-in already holds when it could ask. The
// result is cleared as well as refused, so a caller that looks at the pointer instead of the code
// sees null.
v3_result V3_API NoQuery(void*, const v3_tuid, void** obj) {
    *obj = nullptr;
    return V3_NO_INTERFACE;
}
// Reference counts are not kept for these objects: they are members, locals or globals of the
// host, and a plug-in's unref must not free them. They live as long as the host's own scope, so a
// parameter list or a stream is good only during the call it was passed to. Messages are the
// exception and count for real.
uint32_t V3_API NoRef(void*) { return 1; }

// The lambda fills the table once at start-up. The value-initialised v leaves entries that are not
// set here null, so a function the plug-in begins to use has to be added.
const v3_param_value_queue_cpp kQueueVt = [] {
    v3_param_value_queue_cpp v{};
    v.query_interface = NoQuery;
    v.ref = NoRef;
    v.unref = NoRef;
    v.queue.get_param_id = [](void* self) -> v3_param_id { return static_cast<Queue*>(self)->id; };
    v.queue.get_point_count = [](void* self) -> int32_t {
        return (int32_t) static_cast<Queue*>(self)->points.size();
    };
    v.queue.get_point = [](void* self, int32_t i, int32_t* offset, double* value) -> v3_result {
        auto& pts = static_cast<Queue*>(self)->points;
        // The index comes from the plug-in; out of range, both outputs are left as they were.
        if (i < 0 || i >= (int32_t)pts.size()) return V3_INVALID_ARG;
        *offset = pts[i].first;
        *value = pts[i].second;
        return V3_OK;
    };
    // Used on the output side, where the plug-in writes its own points. The index given back is
    // the new last position, as points are appended without regard to their offset.
    v.queue.add_point = [](void* self, int32_t offset, double value, int32_t* idx) -> v3_result {
        auto& pts = static_cast<Queue*>(self)->points;
        pts.emplace_back(offset, value);
        if (idx) *idx = (int32_t)pts.size() - 1;
        return V3_OK;
    };
    return v;
}();

struct Changes {
    const v3_param_changes_cpp* vtable;
    std::vector<Queue> queues;
    // One queue per parameter: a second change of the same id joins the first one's queue. The
    // pointer returned is into the vector, so a later Find that adds a queue may move it; Process
    // reserves room beforehand for the list it hands in.
    Queue* Find(v3_param_id id) {
        for (Queue& q : queues)
            if (q.id == id) return &q;
        queues.push_back(Queue{&kQueueVt, id, {}});
        return &queues.back();
    }
};

const v3_param_changes_cpp kChangesVt = [] {
    v3_param_changes_cpp v{};
    v.query_interface = NoQuery;
    v.ref = NoRef;
    v.unref = NoRef;
    v.changes.get_param_count = [](void* self) -> int32_t {
        return (int32_t) static_cast<Changes*>(self)->queues.size();
    };
    v.changes.get_param_data = [](void* self, int32_t i) -> v3_param_value_queue** {
        auto& qs = static_cast<Changes*>(self)->queues;
        if (i < 0 || i >= (int32_t)qs.size()) return nullptr;
        // The queue's address serves as the interface pointer because its table pointer comes
        // first.
        return reinterpret_cast<v3_param_value_queue**>(&qs[i]);
    };
    // Asking twice for one id gives the same queue and the same index, since Find looks before it
    // adds. The index is the queue's distance from the start of the vector.
    v.changes.add_param_data = [](void* self, v3_param_id* id, int32_t* index) -> v3_param_value_queue** {
        auto* c = static_cast<Changes*>(self);
        Queue* q = c->Find(*id);
        if (index) *index = (int32_t)(q - c->queues.data());
        return reinterpret_cast<v3_param_value_queue**>(q);
    };
    return v;
}();

// The stream's table laid out in memory as the plug-in expects it: the three base functions by
// inheritance, then the stream's own.
struct BStreamVt : v3_funknown {
    v3_bstream stream;
};

struct MemoryStream {
    const BStreamVt* vtable;
    std::vector<uint8_t> data;
    // One position shared by reading and writing, so a stream that was read through must be set
    // back before it is read again, as LoadState does.
    size_t pos = 0;
};

const BStreamVt kStreamVt = [] {
    BStreamVt v{};
    v.query_interface = [](void* self, const v3_tuid iid, void** obj) -> v3_result {
        if (SameIid(iid, v3_funknown_iid) || SameIid(iid, v3_bstream_iid)) return *obj = self, V3_OK;
        return *obj = nullptr, V3_NO_INTERFACE;
    };
    v.ref = NoRef;
    v.unref = NoRef;
    v.stream.read = [](void* self, void* buf, int32_t n, int32_t* got) -> v3_result {
        auto* s = static_cast<MemoryStream*>(self);
        const size_t left = s->data.size() - s->pos;
        // A read near the end is short but still succeeds, and the count tells how much came: with
        // 10 bytes, position 8 and n = 4, k is 2. At the end k is 0, which is how a reader notices
        // it. A negative n reads nothing.
        const size_t k = n < 0 ? 0 : ((size_t)n < left ? (size_t)n : left);
        std::memcpy(buf, s->data.data() + s->pos, k);
        s->pos += k;
        if (got) *got = (int32_t)k;
        return V3_OK;
    };
    v.stream.write = [](void* self, void* buf, int32_t n, int32_t* put) -> v3_result {
        auto* s = static_cast<MemoryStream*>(self);
        if (n < 0) return V3_INVALID_ARG;
        // Writes go over what is there and grow the data only by what is lacking: 4 bytes at
        // position 8 of 10 make it 12 long.
        if (s->pos + (size_t)n > s->data.size()) s->data.resize(s->pos + (size_t)n);
        std::memcpy(s->data.data() + s->pos, buf, (size_t)n);
        s->pos += (size_t)n;
        if (put) *put = n;
        return V3_OK;
    };
    v.stream.seek = [](void* self, int64_t p, int32_t mode, int64_t* result) -> v3_result {
        auto* s = static_cast<MemoryStream*>(self);
        // Mode 0 counts from the start, 1 from the current position, and other values from the
        // end: with 10 bytes, mode 2 and p = -4 lead to position 6. A target before the start is
        // refused and the position stays put.
        int64_t base = mode == 0 ? 0 : (mode == 1 ? (int64_t)s->pos : (int64_t)s->data.size());
        int64_t np = base + p;
        if (np < 0) return V3_INVALID_ARG;
        s->pos = (size_t)np;
        if (result) *result = np;
        return V3_OK;
    };
    v.stream.tell = [](void* self, int64_t* p) -> v3_result {
        *p = (int64_t) static_cast<MemoryStream*>(self)->pos;
        return V3_OK;
    };
    return v;
}();

// ---------------------------------------------------------------------------------------------

// One loaded module per bundle, shared by every instance made from it; ModuleEntry and
// ModuleExit run once around all of them.
struct Vst3Module {
    // Set step by step by OpenModule, so the destructor also serves a load that stopped half way:
    // what was not reached is still null or false and is passed over.
    void* lib = nullptr;
    void* factory = nullptr;
    bool entered = false;
    ~Vst3Module() {
        // The order matters: the factory's code lives in the library, so it is released before
        // ModuleExit, and the library is closed last. ModuleExit is called only after a
        // ModuleEntry that succeeded. Objects made from the factory must be gone by then; Vst3Host
        // releases its own in its destructor, before its module_ member goes.
        if (factory) Vt<v3_funknown>(factory)->unref(factory);
        if (lib) {
            if (entered)
                if (auto exitFn = reinterpret_cast<bool (*)()>(dlsym(lib, "ModuleExit"))) exitFn();
            dlclose(lib);
        }
    }
};

std::shared_ptr<Vst3Module> OpenModule(const std::string& so, std::string& error) {
    static std::mutex mutex;
    // Weak pointers, so this table doesn't keep a library loaded: when the last holder lets go the
    // module is closed, and the next call for that path finds an expired entry and loads it anew.
    static std::map<std::string, std::weak_ptr<Vst3Module>> open;
    // Held through the whole load, so two threads asking for the same path get one module and one
    // ModuleEntry.
    std::lock_guard<std::mutex> lock(mutex);
    if (auto m = open[so].lock()) return m;
    auto m = std::make_shared<Vst3Module>();
    // RTLD_NOW makes an unresolved function fail here with a message from dlerror instead of at
    // its first call during a test. RTLD_LOCAL keeps the library's symbols from serving libraries
    // loaded later.
    m->lib = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m->lib) return error = dlerror(), nullptr;
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(m->lib, "ModuleEntry"));
    auto getFactory = reinterpret_cast<void* (*)()>(dlsym(m->lib, "GetPluginFactory"));
    if (!entry || !getFactory) return error = "missing entry points", nullptr;
    if (!entry(m->lib)) return error = "ModuleEntry failed", nullptr;
    // Set before the factory is fetched, so that a module without a factory still gets its
    // ModuleExit when m goes out of scope.
    m->entered = true;
    m->factory = getFactory();
    if (!m->factory) return error = "no factory", nullptr;
    // Entered only once complete: a failed load leaves an empty entry behind, and the next call
    // tries again from the start.
    open[so] = m;
    return m;
}

// ---------------------------------------------------------------------------------------------
// Editor side: the plug frame the view lives in, with the host run loop it asks for, and the
// component handler that receives the editor's gestures.

struct RunLoopObj {
    const v3_run_loop_cpp* vtable;
    struct Timer {
        // Holds a reference from register_timer until unregister_timer.
        void** handler;
        uint64_t period;
        std::chrono::steady_clock::time_point next;
    };
    // Only looked at in ServeEditor: timers and descriptors have no thread of their own, and
    // nothing fires unless the test keeps serving.
    std::vector<Timer> timers;
    std::vector<std::pair<void**, int>> fds;
};

struct FrameObj {
    const v3_plugin_frame_cpp* vtable;
    RunLoopObj* loop;
    // Told of the size the view asks for, before the view gets its answer. Set in OpenEditor.
    std::function<void(int32_t, int32_t)> resized;
    // A host that answers a resize later: the view's size, given at the next round of serving.
    const bool* defer = nullptr;
    // At most one answer waits: a second request before the next round replaces pendingRect, and
    // the view hears only the later size.
    bool pending = false;
    v3_view_rect pendingRect{};
};

struct HandlerVt : v3_funknown {
    v3_component_handler handler;
};

struct Handler2Vt : v3_funknown {
    v3_component_handler2 handler2;
};

struct HandlerObj;
// The handler's second interface, which hosts offer beside it.
struct Handler2Obj {
    const Handler2Vt* vtable;
    // The way back to the handler, as the plug-in calls the second interface with this object's
    // address, not the handler's.
    HandlerObj* owner;
};

struct HandlerObj {
    const HandlerVt* vtable;
    std::vector<std::string>* log;
    int* latencyRestarts;
    PluginUnderTest* host;
    // A pointer, because the handler is built with the host while the offset is known only after
    // Load has counted the parameters.
    const int* offset;  // the strip's first parameter id
    Handler2Obj second;
    // The thread that constructs the host counts as the main one. Calls from another are still
    // recorded, with " off the main thread" added, so a test can find them by the text.
    std::thread::id mainThread = std::this_thread::get_id();
    // Inside the host's load of a state (set_state, set_component_state, the values read back),
    // where a host may hold a lock its restartComponent takes too, as Ardour 7 does.
    bool loading = false;
    // Records an edit with the number of blocks finished so far; Process raises that count at its
    // end, so an edit made after a block and the output points of the following block carry the
    // same number. The id becomes a strip index: with an offset of 7, id 12 is 5, and a framework
    // parameter such as id 2 comes out negative, as -5.
    void Tell(const char* what, v3_param_id id, double value) {
        const char* where = std::this_thread::get_id() == mainThread ? "" : " off the main thread";
        host->told.push_back({host->processCalls, std::string(what) + where, (int)id - *offset, value});
    }
    void Note(std::string what) {
        if (std::this_thread::get_id() != mainThread) what += " off the main thread";
        host->hostCalls.push_back(std::move(what));
    }
};

const v3_run_loop_cpp kRunLoopVt = [] {
    v3_run_loop_cpp v{};
    v.query_interface = [](void* self, const v3_tuid iid, void** obj) -> v3_result {
        if (SameIid(iid, v3_run_loop_iid) || SameIid(iid, v3_funknown_iid)) return *obj = self, V3_OK;
        return *obj = nullptr, V3_NO_INTERFACE;
    };
    v.ref = NoRef;
    v.unref = NoRef;
    v.loop.register_event_handler = [](void* self, v3_event_handler** h, int fd) -> v3_result {
        // The run loop keeps the handler until it is unregistered, so it takes its own reference;
        // the unref in unregister_event_handler is its counterpart.
        Vt<v3_funknown>(h)->ref(h);
        static_cast<RunLoopObj*>(self)->fds.emplace_back(reinterpret_cast<void**>(h), fd);
        return V3_OK;
    };
    // Removes the first entry of this handler, not all of them: one registered for two descriptors
    // has to be unregistered twice.
    v.loop.unregister_event_handler = [](void* self, v3_event_handler** h) -> v3_result {
        auto& fds = static_cast<RunLoopObj*>(self)->fds;
        for (size_t i = 0; i < fds.size(); ++i)
            if (fds[i].first == reinterpret_cast<void**>(h)) {
                // Taken out of the list before the unref, which may destroy the handler.
                fds.erase(fds.begin() + (long)i);
                Vt<v3_funknown>(h)->unref(h);
                return V3_OK;
            }
        return V3_INVALID_ARG;
    };
    v.loop.register_timer = [](void* self, v3_timer_handler** h, uint64_t ms) -> v3_result {
        Vt<v3_funknown>(h)->ref(h);
        // The first call is due a full period after registration, not at the next round.
        static_cast<RunLoopObj*>(self)->timers.push_back(
            {reinterpret_cast<void**>(h), ms,
             std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)});
        return V3_OK;
    };
    v.loop.unregister_timer = [](void* self, v3_timer_handler** h) -> v3_result {
        auto& ts = static_cast<RunLoopObj*>(self)->timers;
        for (size_t i = 0; i < ts.size(); ++i)
            if (ts[i].handler == reinterpret_cast<void**>(h)) {
                ts.erase(ts.begin() + (long)i);
                Vt<v3_funknown>(h)->unref(h);
                return V3_OK;
            }
        return V3_INVALID_ARG;
    };
    return v;
}();

const v3_plugin_frame_cpp kFrameVt = [] {
    v3_plugin_frame_cpp v{};
    v.query_interface = [](void* self, const v3_tuid iid, void** obj) -> v3_result {
        auto* f = static_cast<FrameObj*>(self);
        if (SameIid(iid, v3_plugin_frame_iid) || SameIid(iid, v3_funknown_iid)) return *obj = self, V3_OK;
        // The run loop is reached through the frame: the view gets only the frame, in set_frame,
        // and queries it for the loop.
        if (SameIid(iid, v3_run_loop_iid)) return *obj = f->loop, V3_OK;
        return *obj = nullptr, V3_NO_INTERFACE;
    };
    v.ref = NoRef;
    v.unref = NoRef;
    // The view asks for a size and the host agrees by calling on_size, normally within this very
    // call. When deferring, the request succeeds at once but the view keeps its old size until
    // ServeEditor delivers the rectangle, so a plug-in that takes the result for the new size
    // shows up.
    v.frame.resize_view = [](void* self, v3_plugin_view** view, v3_view_rect* r) -> v3_result {
        auto* f = static_cast<FrameObj*>(self);
        // Reported first, so a test's onEditorResize runs before the view learns its new size.
        // Width and height are differences, as the rectangle need not start at 0.
        if (f->resized) f->resized(r->right - r->left, r->bottom - r->top);
        if (f->defer != nullptr && *f->defer) {
            f->pending = true;
            f->pendingRect = *r;
            return V3_OK;
        }
        Vt<v3_plugin_view_cpp>(view)->view.on_size(view, r);
        return V3_OK;
    };
    return v;
}();

const HandlerVt kHandlerVt = [] {
    HandlerVt v{};
    v.query_interface = [](void* self, const v3_tuid iid, void** obj) -> v3_result {
        if (SameIid(iid, v3_component_handler_iid) || SameIid(iid, v3_funknown_iid))
            return *obj = self, V3_OK;
        if (SameIid(iid, v3_component_handler2_iid))
            return *obj = &static_cast<HandlerObj*>(self)->second, V3_OK;
        return *obj = nullptr, V3_NO_INTERFACE;
    };
    v.ref = NoRef;
    v.unref = NoRef;
    v.handler.begin_edit = [](void* self, v3_param_id id) -> v3_result {
        // The log keeps the raw parameter id as text, while Tell records the strip index; a test
        // comparing the two has to allow for the offset.
        static_cast<HandlerObj*>(self)->log->push_back("begin " + std::to_string(id));
        static_cast<HandlerObj*>(self)->Tell("begin", id, 0.0);
        return V3_OK;
    };
    v.handler.perform_edit = [](void* self, v3_param_id id, double value) -> v3_result {
        static_cast<HandlerObj*>(self)->log->push_back("value " + std::to_string(id) + " " +
                                                       std::to_string(value));
        static_cast<HandlerObj*>(self)->Tell("value", id, value);
        return V3_OK;
    };
    v.handler.end_edit = [](void* self, v3_param_id id) -> v3_result {
        static_cast<HandlerObj*>(self)->log->push_back("end " + std::to_string(id));
        static_cast<HandlerObj*>(self)->Tell("end", id, 0.0);
        return V3_OK;
    };
    // Runs on whichever thread the plug-in calls from. A call during LoadState is noted whatever
    // its flags; only a latency change is also counted, so a latency restart inside a load leaves
    // two notes.
    v.handler.restart_component = [](void* self, int32_t flags) -> v3_result {
        if (static_cast<HandlerObj*>(self)->loading)
            static_cast<HandlerObj*>(self)->Note("restart inside the host's state load");
        if (flags & V3_RESTART_LATENCY_CHANGED) {
            ++*static_cast<HandlerObj*>(self)->latencyRestarts;
            static_cast<HandlerObj*>(self)->Note("restart");
        }
        return V3_OK;
    };
    return v;
}();

const Handler2Vt kHandler2Vt = [] {
    Handler2Vt v{};
    v.query_interface = [](void* self, const v3_tuid iid, void** obj) -> v3_result {
        // Answered by the first interface with the handler as self, so both give the same pointers
        // whichever of them is asked.
        return kHandlerVt.query_interface(static_cast<Handler2Obj*>(self)->owner, iid, obj);
    };
    v.ref = NoRef;
    v.unref = NoRef;
    v.handler2.set_dirty = [](void* self, v3_bool state) -> v3_result {
        // Only a change to dirty is noted; a plug-in clearing the state leaves no trace.
        if (state) static_cast<Handler2Obj*>(self)->owner->Note("dirty");
        return V3_OK;
    };
    v.handler2.request_open_editor = [](void*, const char*) -> v3_result { return V3_NOT_IMPLEMENTED; };
    v.handler2.start_group_edit = [](void*) -> v3_result { return V3_OK; };
    v.handler2.finish_group_edit = [](void*) -> v3_result { return V3_OK; };
    return v;
}();

// Messages the host application makes for the plug-in's editor and controller to exchange.
struct MessageObj;
// The message's attribute list: an interface of its own that lives inside the message.
struct AttrObj {
    const v3_attribute_list_cpp* vtable;
    // Set when the message is made; the list has no count of its own and lives and dies with the
    // message.
    MessageObj* owner;
};

struct MessageObj {
    const v3_message_cpp* vtable;
    AttrObj attr;
    // Starts at 1, the reference of whoever asked for the message. Atomic, so references may be
    // taken and dropped on different threads.
    std::atomic<int> refs{1};
    std::string id;
    std::map<std::string, int64_t> ints;
    std::map<std::string, double> floats;
    std::map<std::string, std::vector<int16_t>> strings;
    std::map<std::string, std::vector<uint8_t>> binaries;
    static MessageObj* FromAttr(void* a) { return static_cast<AttrObj*>(a)->owner; }
};

uint32_t V3_API MessageRef(void* self) { return (uint32_t)++ static_cast<MessageObj*>(self)->refs; }
uint32_t V3_API MessageUnref(void* self) {
    auto* m = static_cast<MessageObj*>(self);
    // The result of the decrement is kept, since after it another holder may drop the last
    // reference and delete the message; m must not be read again here unless n is 0.
    const int n = --m->refs;
    if (n == 0) delete m;
    return (uint32_t)n;
}

const v3_attribute_list_cpp kAttrVt = [] {
    v3_attribute_list_cpp v{};
    v.query_interface = NoQuery;
    // A reference to the list is one to the message, so a plug-in holding only the list still
    // keeps the whole alive.
    v.ref = [](void* self) -> uint32_t { return MessageRef(MessageObj::FromAttr(self)); };
    v.unref = [](void* self) -> uint32_t { return MessageUnref(MessageObj::FromAttr(self)); };
    v.attrlist.set_int = [](void* self, const char* id, int64_t value) -> v3_result {
        MessageObj::FromAttr(self)->ints[id] = value;
        return V3_OK;
    };
    v.attrlist.get_int = [](void* self, const char* id, int64_t* value) -> v3_result {
        auto& m = MessageObj::FromAttr(self)->ints;
        auto it = m.find(id);
        // A missing name is an error, and the output stays untouched. Each type has its own map,
        // so an integer cannot be fetched as a float, and one name may exist once in each.
        if (it == m.end()) return V3_INVALID_ARG;
        *value = it->second;
        return V3_OK;
    };
    v.attrlist.set_float = [](void* self, const char* id, double value) -> v3_result {
        MessageObj::FromAttr(self)->floats[id] = value;
        return V3_OK;
    };
    v.attrlist.get_float = [](void* self, const char* id, double* value) -> v3_result {
        auto& m = MessageObj::FromAttr(self)->floats;
        auto it = m.find(id);
        if (it == m.end()) return V3_INVALID_ARG;
        *value = it->second;
        return V3_OK;
    };
    // Stored with its terminating zero, so the length below includes it; a null string becomes an
    // empty one.
    v.attrlist.set_string = [](void* self, const char* id, const int16_t* str) -> v3_result {
        std::vector<int16_t> s;
        for (; str && *str; ++str) s.push_back(*str);
        s.push_back(0);
        MessageObj::FromAttr(self)->strings[id] = std::move(s);
        return V3_OK;
    };
    v.attrlist.get_string = [](void* self, const char* id, int16_t* out, uint32_t size) -> v3_result {
        auto& m = MessageObj::FromAttr(self)->strings;
        auto it = m.find(id);
        if (it == m.end() || size == 0) return V3_INVALID_ARG;
        // The size is in bytes, the text in 16-bit units. "abcd" is stored as 5 units; with room
        // for 6 bytes n is 3, three units are copied and the last is overwritten with zero,
        // leaving "ab". When the text fits, that last unit is its own zero.
        const size_t n = std::min<size_t>(it->second.size(), size / sizeof(int16_t));
        std::memcpy(out, it->second.data(), n * sizeof(int16_t));
        out[n > 0 ? n - 1 : 0] = 0;
        return V3_OK;
    };
    v.attrlist.set_binary = [](void* self, const char* id, const void* data, uint32_t size) -> v3_result {
        const auto* b = static_cast<const uint8_t*>(data);
        // The bytes are copied, so the plug-in may free its buffer after the call.
        MessageObj::FromAttr(self)->binaries[id].assign(b, b + size);
        return V3_OK;
    };
    // Gives out a pointer into the stored bytes, not a copy: it holds until the same name is set
    // again or the message is deleted.
    v.attrlist.get_binary = [](void* self, const char* id, const void** data, uint32_t* size) -> v3_result {
        auto& m = MessageObj::FromAttr(self)->binaries;
        auto it = m.find(id);
        if (it == m.end()) return V3_INVALID_ARG;
        *data = it->second.data();
        *size = (uint32_t)it->second.size();
        return V3_OK;
    };
    return v;
}();

const v3_message_cpp kMessageVt = [] {
    v3_message_cpp v{};
    v.query_interface = [](void* self, const v3_tuid iid, void** obj) -> v3_result {
        if (SameIid(iid, v3_message_iid) || SameIid(iid, v3_funknown_iid)) {
            // An interface handed out by a query carries a reference of its own, which the caller
            // drops. The other host objects leave this step out because they keep no count.
            MessageRef(self);
            return *obj = self, V3_OK;
        }
        return *obj = nullptr, V3_NO_INTERFACE;
    };
    v.ref = MessageRef;
    v.unref = MessageUnref;
    v.msg.get_message_id = [](void* self) -> const char* {
        return static_cast<MessageObj*>(self)->id.c_str();
    };
    v.msg.set_message_id = [](void* self, const char* id) {
        static_cast<MessageObj*>(self)->id = id ? id : "";
    };
    // The list comes without an extra reference; it is good for as long as the caller holds the
    // message.
    v.msg.get_attributes = [](void* self) -> v3_attribute_list** {
        return reinterpret_cast<v3_attribute_list**>(&static_cast<MessageObj*>(self)->attr);
    };
    return v;
}();

// The host application object the controller is initialised with (editors need one).
struct HostAppObj {
    const v3_host_application_cpp* vtable;
};

const v3_host_application_cpp kHostAppVt = [] {
    v3_host_application_cpp v{};
    v.query_interface = [](void* self, const v3_tuid iid, void** obj) -> v3_result {
        if (SameIid(iid, v3_host_application_iid) || SameIid(iid, v3_funknown_iid)) return *obj = self, V3_OK;
        return *obj = nullptr, V3_NO_INTERFACE;
    };
    v.ref = NoRef;
    v.unref = NoRef;
    v.app.get_name = [](void*, v3_str_128 name) -> v3_result {
        ToUtf16("zv harness", name, 128);
        return V3_OK;
    };
    v.app.create_instance = [](void*, v3_tuid cid, v3_tuid iid, void** obj) -> v3_result {
        // Messages are the one thing this host makes; the caller owns the single reference each
        // starts with. Other classes are refused with a null result.
        if (SameIid(cid, v3_message_iid) && SameIid(iid, v3_message_iid)) {
            auto* m = new MessageObj;
            m->vtable = &kMessageVt;
            m->attr = AttrObj{&kAttrVt, m};
            *obj = m;
            return V3_OK;
        }
        *obj = nullptr;
        return V3_NOT_IMPLEMENTED;
    };
    return v;
}();
// One for the whole process, shared by every host and by MakeVst3Parts. It holds no state but its
// table.
HostAppObj gHostApp{&kHostAppVt};

std::string SharedObject(const std::string& bundle) {
    std::string name = bundle;
    while (!name.empty() && name.back() == '/') name.pop_back();
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is the stem.
    // The stem is the last part without ".vst3": "/x/Foo.vst3/" leads to "/x/Foo.vst3/Contents/",
    // the architecture folder and "Foo.so". Slashes at the end must go first, or the stem would be
    // empty.
    std::string stem = name.substr(name.rfind('/') + 1);
    stem = stem.substr(0, stem.rfind(".vst3"));
    return name + "/Contents/" ZV_VST3_ARCH "-linux/" + stem + ".so";
}

class Vst3Host final : public PluginUnderTest {
  public:
    // Undone in the reverse order of use: the editor needs the controller, and set_active(false)
    // needs the component. The library stays loaded throughout, because module_ is released only
    // after this body has run.
    ~Vst3Host() override {
        CloseEditor();
        Deactivate();
        if (controller_) {
            Vt<v3_edit_controller_cpp>(controller_)->base.terminate(controller_);
            Vt<v3_funknown>(controller_)->unref(controller_);
        }
        if (processor_) Vt<v3_funknown>(processor_)->unref(processor_);
        if (component_) {
            Vt<v3_component_cpp>(component_)->base.terminate(component_);
            Vt<v3_funknown>(component_)->unref(component_);
        }
    }

    // Must succeed before the other calls. On failure what was made so far stays in the members,
    // for the destructor to release, so a host that failed to load should be thrown away.
    bool Load(const std::string& bundle, std::string& error) override {
        module_ = OpenModule(SharedObject(bundle), error);
        if (!module_) return false;
        factory_ = module_->factory;

        auto* fvt = Vt<v3_plugin_factory_cpp>(factory_);
        v3_factory_info finfo{};
        fvt->v1.get_factory_info(factory_, &finfo);
        ident_.vendor = finfo.vendor;
        ident_.url = finfo.url;
        void* f2 = nullptr;
        if (fvt->query_interface(factory_, v3_plugin_factory_2_iid, &f2) != V3_OK)
            return error = "no factory 2", false;
        v3_class_info_2 info{};
        // Only the factory's first class is looked at; a bundle with several plug-ins is tested by
        // that one.
        if (Vt<v3_plugin_factory_cpp>(f2)->v2.get_class_info_2(f2, 0, &info) != V3_OK)
            return error = "no class", false;
        Vt<v3_funknown>(f2)->unref(f2);
        ident_.name = info.name;
        ident_.version = info.version;
        ident_.category = info.sub_categories;
        std::memcpy(classId_, info.class_id, sizeof classId_);
        ident_.id = std::string(info.category);

        if (fvt->v1.create_instance(factory_, classId_, v3_component_iid, &component_) != V3_OK ||
            !component_)
            return error = "create_instance failed", false;
        auto* cvt = Vt<v3_component_cpp>(component_);
        if (cvt->base.initialize(component_, reinterpret_cast<v3_funknown**>(&gHostApp)) != V3_OK)
            return error = "component initialize failed", false;
        if (cvt->query_interface(component_, v3_audio_processor_iid, &processor_) != V3_OK)
            return error = "no audio processor", false;
        // The controller is asked of the component itself, so a plug-in whose controller is a
        // class of its own ends here with "no edit controller".
        if (cvt->query_interface(component_, v3_edit_controller_iid, &controller_) != V3_OK)
            return error = "no edit controller", false;
        if (Vt<v3_edit_controller_cpp>(controller_)
                ->base.initialize(controller_, reinterpret_cast<v3_funknown**>(&gHostApp)) != V3_OK)
            return error = "controller initialize failed", false;
        // Given before the parameters are counted, so an edit reported from here on reaches
        // handler_.
        Vt<v3_edit_controller_cpp>(controller_)
            ->ctrl.set_component_handler(controller_, reinterpret_cast<v3_component_handler**>(&handler_));
        const int32_t count = Vt<v3_edit_controller_cpp>(controller_)->ctrl.get_parameter_count(controller_);
        offset_ = count - kStripParams;
        if (offset_ < 0) return error = "too few parameters", false;
        return true;
    }

    Identity Ident() override { return ident_; }

    // A bus whose info cannot be read is left out, so positions in the result match the plug-in's
    // bus numbers only when all could be read.
    std::vector<BusDesc> Buses(bool input) override {
        std::vector<BusDesc> out;
        auto* cvt = Vt<v3_component_cpp>(component_);
        const int32_t dir = input ? V3_INPUT : V3_OUTPUT;
        for (int32_t i = 0, n = cvt->comp.get_bus_count(component_, V3_AUDIO, dir); i < n; ++i) {
            v3_bus_info info{};
            if (cvt->comp.get_bus_info(component_, V3_AUDIO, dir, i, &info) != V3_OK) continue;
            out.push_back(
                {FromUtf16(info.bus_name, 128), (uint32_t)info.channel_count, info.bus_type == V3_MAIN, {}});
        }
        return out;
    }

    // Every parameter the controller lists, hidden ones included.
    std::vector<ParamDesc> AllParams() {
        std::vector<ParamDesc> out;
        auto* vt = Vt<v3_edit_controller_cpp>(controller_);
        for (int32_t i = 0, n = vt->ctrl.get_parameter_count(controller_); i < n; ++i) {
            v3_param_info info{};
            if (vt->ctrl.get_parameter_info(controller_, i, &info) != V3_OK) continue;
            ParamDesc d;
            d.id = info.param_id;
            d.name = FromUtf16(info.title, 128);
            d.unit = FromUtf16(info.units, 128);
            // The controller speaks in normalised values; the plain range comes from converting
            // its two ends, 0 and 1, and the default likewise.
            d.min = vt->ctrl.normalised_parameter_to_plain(controller_, info.param_id, 0.0);
            d.max = vt->ctrl.normalised_parameter_to_plain(controller_, info.param_id, 1.0);
            d.def = vt->ctrl.normalised_parameter_to_plain(controller_, info.param_id,
                                                           info.default_normalised_value);
            d.automatable = (info.flags & V3_PARAM_CAN_AUTOMATE) != 0;
            d.stepped = info.step_count > 0;
            d.hidden = (info.flags & V3_PARAM_IS_HIDDEN) != 0;
            d.readOnly = (info.flags & V3_PARAM_READ_ONLY) != 0;
            out.push_back(d);
        }
        return out;
    }

    // The strip's parameters come last in the controller's list. The position here is the index
    // the other calls take, which relies on a parameter's id being its place in the full list.
    std::vector<ParamDesc> Params() override {
        std::vector<ParamDesc> all = AllParams();
        if ((int)all.size() < offset_) return {};
        return std::vector<ParamDesc>(all.begin() + offset_, all.end());
    }

    // The ones before the strip. resize with the smaller of the two counts only ever shortens the
    // list.
    std::vector<ParamDesc> FrameworkParams() override {
        std::vector<ParamDesc> all = AllParams();
        all.resize(std::min(all.size(), (size_t)std::max(offset_, 0)));
        return all;
    }

    // Takes the raw parameter id and a normalised value, unlike ValueToText, which takes a strip
    // index and a plain value.
    bool FrameworkValueText(uint32_t id, double normalised, std::string& text) override {
        v3_str_128 out{};
        auto* vt = Vt<v3_edit_controller_cpp>(controller_);
        if (vt->ctrl.get_parameter_string_for_value(controller_, id, normalised, out) != V3_OK) return false;
        text = FromUtf16(out, 128);
        return true;
    }

    bool ValueToText(int index, double plain, std::string& text) override {
        auto* vt = Vt<v3_edit_controller_cpp>(controller_);
        const v3_param_id id = (v3_param_id)(index + offset_);
        v3_str_128 out{};
        // The text is asked for a normalised value, so the plain one goes through the plug-in's
        // own conversion first and any rounding there shows in the text.
        const double n = vt->ctrl.plain_parameter_to_normalised(controller_, id, plain);
        if (vt->ctrl.get_parameter_string_for_value(controller_, id, n, out) != V3_OK) return false;
        text = FromUtf16(out, 128);
        return true;
    }

    // Text longer than 127 characters is cut. When the plug-in refuses the text, plain keeps the
    // caller's value.
    bool TextToValue(int index, const std::string& text, double& plain) override {
        auto* vt = Vt<v3_edit_controller_cpp>(controller_);
        const v3_param_id id = (v3_param_id)(index + offset_);
        v3_str_128 in{};
        ToUtf16(text, in, 128);
        double n = 0;
        if (vt->ctrl.get_parameter_value_for_string(controller_, id, in, &n) != V3_OK) return false;
        plain = vt->ctrl.normalised_parameter_to_plain(controller_, id, n);
        return true;
    }

    double ParamValue(int index) override {
        auto* vt = Vt<v3_edit_controller_cpp>(controller_);
        const v3_param_id id = (v3_param_id)(index + offset_);
        return vt->ctrl.normalised_parameter_to_plain(controller_, id,
                                                      vt->ctrl.get_parameter_normalised(controller_, id));
    }

    // Sets the controller's value only; the audio processor hears of a change through the list
    // given to Process.
    bool HostSet(int index, double plain) override {
        auto* vt = Vt<v3_edit_controller_cpp>(controller_);
        const v3_param_id id = (v3_param_id)(index + offset_);
        return vt->ctrl.set_parameter_normalised(
                   controller_, id, vt->ctrl.plain_parameter_to_normalised(controller_, id, plain)) == V3_OK;
    }

    double Normalised(int index, double plain) override {
        return Vt<v3_edit_controller_cpp>(controller_)
            ->ctrl.plain_parameter_to_normalised(controller_, (v3_param_id)(index + offset_), plain);
    }

    // Sends the value unconverted and returns the plug-in's own result code, so a test can try
    // values outside 0 to 1 and tell the refusals apart.
    int32_t SetNormalised(int index, double normalised) override {
        return Vt<v3_edit_controller_cpp>(controller_)
            ->ctrl.set_parameter_normalised(controller_, (v3_param_id)(index + offset_), normalised);
    }

    bool Activate(double sampleRate, uint32_t maxFrames) override {
        // An active plug-in keeps its rate and block size whatever is asked; Deactivate first to
        // change them.
        if (active_) return true;
        auto* cvt = Vt<v3_component_cpp>(component_);
        auto* pvt = Vt<v3_audio_processor_cpp>(processor_);
        const int32_t inBuses = cvt->comp.get_bus_count(component_, V3_AUDIO, V3_INPUT);
        // Buses and the process setup have to be settled while the component is inactive, so
        // set_active comes after them and set_processing last of all.
        for (int32_t i = 0; i < inBuses; ++i) cvt->comp.activate_bus(component_, V3_AUDIO, V3_INPUT, i, true);
        cvt->comp.activate_bus(component_, V3_AUDIO, V3_OUTPUT, 0, true);
        // Room for two stereo inputs, main and side chain, and one stereo output, the same layout
        // Process builds. The plug-in's answer to the arrangement is not looked at.
        v3_speaker_arrangement ins[2] = {V3_SPEAKER_L | V3_SPEAKER_R, V3_SPEAKER_L | V3_SPEAKER_R};
        v3_speaker_arrangement outs[1] = {V3_SPEAKER_L | V3_SPEAKER_R};
        pvt->proc.set_bus_arrangements(processor_, ins, inBuses, outs, 1);
        v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, (int32_t)maxFrames, sampleRate};
        if (pvt->proc.setup_processing(processor_, &setup) != V3_OK) return false;
        if (cvt->comp.set_active(component_, true) != V3_OK) return false;
        active_ = true;
        pvt->proc.set_processing(processor_, true);
        processing_ = true;
        inputBuses_ = inBuses;
        return true;
    }

    // The reverse of Activate: processing stops before the component goes inactive. The two flags
    // make a second call, or one without Activate, do nothing.
    void Deactivate() override {
        if (processing_) Vt<v3_audio_processor_cpp>(processor_)->proc.set_processing(processor_, false);
        processing_ = false;
        if (active_) Vt<v3_component_cpp>(component_)->comp.set_active(component_, false);
        active_ = false;
    }

    // Stops and restarts processing while the component stays active, as a host may do when its
    // transport rests. Without Activate, or when nothing would change, the plug-in isn't called.
    void SetProcessing(bool on) override {
        if (!active_ || on == processing_) return;
        Vt<v3_audio_processor_cpp>(processor_)->proc.set_processing(processor_, on);
        processing_ = on;
    }

    // The four input pointers are main left, main right, side left and side right, and all four
    // are read even when the plug-in has one input bus. Blocks must not exceed the maxFrames given
    // to Activate.
    bool Process(const float* const* in, float* const* out, uint32_t frames,
                 const std::vector<ParamChange>& changes) override {
        auto* ctl = Vt<v3_edit_controller_cpp>(controller_);
        Changes params{&kChangesVt, {}};
        // The plug-in holds pointers into the list while the block runs.
        params.queues.reserve(changes.size() + rawVst3Queues.size());
        for (const ParamChange& c : changes) {
            // Plain values are normalised here, one point per change. Points keep the caller's
            // order, so changes of one parameter should come sorted by frame.
            const v3_param_id id = (v3_param_id)(c.index + offset_);
            params.Find(id)->points.emplace_back(
                (int32_t)c.frame, ctl->ctrl.plain_parameter_to_normalised(controller_, id, c.value));
        }
        // Raw queues go in as they are, by real id, without conversion or merging, so a test can
        // send what the normal path would not: an id twice, an empty queue, a value out of range.
        for (const RawQueue& q : rawVst3Queues) params.queues.push_back(Queue{&kQueueVt, q.id, q.points});
        // The API's buffers are not const; the inputs are only lent, and a plug-in that writes to
        // them changes the caller's data.
        float* mainIn[2] = {const_cast<float*>(in[0]), const_cast<float*>(in[1])};
        float* sideIn[2] = {const_cast<float*>(in[2]), const_cast<float*>(in[3])};
        float* mainOut[2] = {out[0], out[1]};
        v3_audio_bus_buffers inputs[2]{};
        inputs[0].num_channels = 2;
        inputs[0].channel_buffers_32 = mainIn;
        inputs[1].num_channels = 2;
        inputs[1].channel_buffers_32 = sideIn;
        v3_audio_bus_buffers outputs[1]{};
        outputs[0].num_channels = 2;
        outputs[0].channel_buffers_32 = mainOut;
        Changes outParams{&kChangesVt, {}};
        // The detour through void* lets static_cast turn the object's address into the interface
        // pointer; it holds because the vtable member comes first.
        void* inPtr = &params;
        void* outPtr = &outParams;
        v3_process_data data{};
        data.process_mode = V3_REALTIME;
        data.symbolic_sample_size = V3_SAMPLE_32;
        data.nframes = (int32_t)frames;
        // Tells the plug-in how many entries of inputs count: with 1 it must not look at the side
        // chain, though the array always has both.
        data.num_input_buses = inputBuses_;
        data.num_output_buses = 1;
        data.inputs = inputs;
        data.outputs = outputs;
        data.input_params = static_cast<v3_param_changes**>(inPtr);
        data.output_params = static_cast<v3_param_changes**>(outPtr);
        const bool ok = Vt<v3_audio_processor_cpp>(processor_)->proc.process(processor_, &data) == V3_OK;
        // The framework reports a new latency through its hidden parameter 0.
        for (const Queue& q : outParams.queues) {
            // Counted once per block however many points the queue holds, into the same counter
            // restart_component raises.
            if (q.id == 0 && !q.points.empty()) ++latencyRestarts;
            if ((int)q.id < offset_) continue;
            for (const auto& point : q.points)
                told.push_back({processCalls, "out", (int)q.id - offset_, point.second});
        }
        // Raised after the output points are recorded, so those carry the number of blocks
        // finished before this one.
        ++processCalls;
        return ok;
    }

    uint32_t Latency() override {
        return Vt<v3_audio_processor_cpp>(processor_)->proc.get_latency_samples(processor_);
    }

    bool SaveState(std::vector<uint8_t>& out) override {
        MemoryStream s{&kStreamVt, {}, 0};
        void* p = &s;
        if (Vt<v3_component_cpp>(component_)->comp.get_state(component_, static_cast<v3_bstream**>(p)) !=
            V3_OK)
            return false;
        out = s.data;
        return true;
    }

    // As a host loads a preset: the component's state, the controller's, then every value read
    // back, all inside the load.
    bool LoadState(const std::vector<uint8_t>& in) override {
        MemoryStream s{&kStreamVt, in, 0};
        void* p = &s;
        // While this is set, restart_component notes a call as made inside the load. It is cleared
        // on the way out whether or not the load worked.
        handler_.loading = true;
        bool ok =
            Vt<v3_component_cpp>(component_)->comp.set_state(component_, static_cast<v3_bstream**>(p)) ==
            V3_OK;
        auto* ctrl = Vt<v3_edit_controller_cpp>(controller_);
        if (ok) {
            // The component has read the stream to some point; the controller must get the same
            // bytes from the start.
            s.pos = 0;
            ok = ctrl->ctrl.set_component_state(controller_, static_cast<v3_bstream**>(p)) == V3_OK;
        }
        if (ok) {
            const int32_t count = ctrl->ctrl.get_parameter_count(controller_);
            for (int32_t i = 0; i < count; ++i) {
                v3_param_info info{};
                // The values are dropped: reading them is what counts, since a plug-in may answer
                // with a restart here too.
                if (ctrl->ctrl.get_parameter_info(controller_, i, &info) == V3_OK)
                    (void)ctrl->ctrl.get_parameter_normalised(controller_, info.param_id);
            }
        }
        handler_.loading = false;
        return ok;
    }

    // ---- editor
    bool OpenEditor(unsigned long parent, double scale, std::string& error) override {
        if (view_) return error = "already open", false;
        // create_view hands over a reference, which CloseEditor gives back.
        view_ = Vt<v3_edit_controller_cpp>(controller_)->ctrl.create_view(controller_, "editor");
        if (!view_) return error = "no view", false;
        auto* vt = Vt<v3_plugin_view_cpp>(view_);
        if (vt->view.is_platform_type_supported(view_, "X11EmbedWindowID") != V3_OK)
            return CloseEditor(), error = "no X11 embedding", false;
        // Set before the view is attached, so it can open at this scale. 0 or less leaves the view
        // to its own choice, and a view without the interface is simply not told.
        if (scale > 0) {
            void* cs = nullptr;
            if (vt->query_interface(view_, v3_plugin_view_content_scale_iid, &cs) == V3_OK && cs) {
                Vt<v3_plugin_view_content_scale_cpp>(cs)->scale.set_content_scale_factor(cs, (float)scale);
                Vt<v3_funknown>(cs)->unref(cs);
            }
        }
        frame_.resized = [this](int32_t w, int32_t h) {
            requestedW = (uint32_t)w;
            requestedH = (uint32_t)h;
            ++resizeRequests;
            if (onEditorResize) onEditorResize((uint32_t)w, (uint32_t)h);
        };
        frame_.defer = &deferEditorResize;
        // A rectangle left over from an earlier editor must not reach this view.
        frame_.pending = false;
        // Before attached, because a view looks for its run loop through the frame when it opens
        // its window.
        vt->view.set_frame(view_, reinterpret_cast<v3_plugin_frame**>(&frame_));
        if (vt->view.attached(view_, reinterpret_cast<void*>(parent), "X11EmbedWindowID") != V3_OK)
            return CloseEditor(), error = "attach failed", false;
        attached_ = true;
        return true;
    }

    void CloseEditor() override {
        if (!view_) return;
        auto* vt = Vt<v3_plugin_view_cpp>(view_);
        if (attached_) vt->view.removed(view_);
        attached_ = false;
        // The view lets go of the frame before the host drops its reference, so nothing in it
        // points back here if the plug-in keeps it alive a little longer.
        vt->view.set_frame(view_, nullptr);
        vt->unref(view_);
        view_ = nullptr;
        // After the view is gone, since it unregisters its handlers from these lists while it is
        // being removed.
        loop_.timers.clear();
        loop_.fds.clear();
    }

    bool EditorOpen() const override { return view_ != nullptr; }

    bool EditorSize(uint32_t& w, uint32_t& h) override {
        if (!view_) return false;
        v3_view_rect r{};
        if (Vt<v3_plugin_view_cpp>(view_)->view.get_size(view_, &r) != V3_OK) return false;
        w = (uint32_t)(r.right - r.left);
        h = (uint32_t)(r.bottom - r.top);
        return true;
    }

    void ServeEditor() override {
        if (frame_.pending && view_) {
            // Cleared, and the rectangle copied, before the call: the view may ask for another
            // size inside on_size, and that request then waits for the next round.
            frame_.pending = false;
            v3_view_rect r = frame_.pendingRect;
            Vt<v3_plugin_view_cpp>(view_)->view.on_size(view_, &r);
        }
        const auto now = std::chrono::steady_clock::now();
        // By index: a callback may add or remove timers.
        for (size_t i = 0; i < loop_.timers.size(); ++i) {
            RunLoopObj::Timer& t = loop_.timers[i];
            if (now < t.next) continue;
            // Rescheduled from now, not from the missed time: a timer of 30 ms served 100 ms late
            // fires once, then 30 ms later. This and the copy of h come before the callback, after
            // which t may point into a vector that has moved.
            t.next = now + std::chrono::milliseconds(t.period);
            void** h = t.handler;
            zvh::NoteEditorIdle();
            Vt<v3_timer_handler_cpp>(h)->timer.on_timer(h);
            zvh::EditorIdleDone();
            ++editorIdles;
        }
        if (loop_.fds.empty()) return;
        std::vector<pollfd> polls;
        for (const auto& f : loop_.fds) polls.push_back({f.second, POLLIN, 0});
        // A timeout of 0 only looks, so serving never blocks; an error counts as nothing ready.
        if (poll(polls.data(), polls.size(), 0) <= 0) return;
        // A copy, because a handler may register or unregister while it runs. Nothing is called
        // between filling polls and this line, so entry i is the same in both.
        const auto fds = loop_.fds;
        for (size_t i = 0; i < polls.size() && i < fds.size(); ++i)
            if (polls[i].revents)
                Vt<v3_event_handler_cpp>(fds[i].first)->handler.on_fd_is_set(fds[i].first, fds[i].second);
    }

    // What the editor reported through the component handler ("begin 5", "value 5 0.3", "end 5").
    std::vector<std::string> edits;
    std::vector<std::string> Gestures() const override {
        std::vector<std::string> out;
        // Keeps the starts and ends of the gestures and drops the values between; rfind with
        // position 0 tests only the beginning of the text.
        for (const std::string& e : edits)
            if (e.rfind("begin ", 0) == 0 || e.rfind("end ", 0) == 0) out.push_back(e);
        return out;
    }

  private:
    // These objects point at each other and at members of this host, so a Vst3Host must not be
    // copied or moved; MakeVst3Host builds it in place on the heap.
    RunLoopObj loop_{&kRunLoopVt, {}, {}};
    FrameObj frame_{&kFrameVt, &loop_, nullptr};
    HandlerObj handler_{&kHandlerVt, &edits, &latencyRestarts, this, &offset_, {&kHandler2Vt, &handler_}};
    void* view_ = nullptr;
    bool attached_ = false;

    std::shared_ptr<Vst3Module> module_;
    void* factory_ = nullptr;  // owned by the module
    void* component_ = nullptr;
    void* processor_ = nullptr;
    void* controller_ = nullptr;
    v3_tuid classId_{};
    Identity ident_;
    int offset_ = 0;
    int32_t inputBuses_ = 1;
    bool active_ = false;
    bool processing_ = false;
};

}  // namespace

std::unique_ptr<PluginUnderTest> MakeVst3Host() { return std::make_unique<Vst3Host>(); }

// Only the bare objects, for tests that call the plug-in directly: initialised, but with no
// component handler set and nothing activated. The references in parts are the caller's to
// release, also after a failure, when those obtained so far remain in it.
bool MakeVst3Parts(Vst3Parts& parts, std::string& error) {
    parts = Vst3Parts{};
    std::shared_ptr<Vst3Module> module = OpenModule(SharedObject(Vst3BundlePath()), error);
    if (!module) return false;
    // Kept in parts so the library stays loaded while the caller uses the objects. They must be
    // released before this is let go.
    parts.module = module;
    void* factory = module->factory;
    auto* fvt = Vt<v3_plugin_factory_cpp>(factory);
    v3_class_info info{};
    if (fvt->v1.get_class_info(factory, 0, &info) != V3_OK) return error = "no class", false;
    if (fvt->v1.create_instance(factory, info.class_id, v3_component_iid, &parts.component) != V3_OK ||
        !parts.component)
        return error = "create_instance failed", false;
    auto* cvt = Vt<v3_component_cpp>(parts.component);
    if (cvt->base.initialize(parts.component, reinterpret_cast<v3_funknown**>(&gHostApp)) != V3_OK)
        return error = "component initialize failed", false;
    if (cvt->query_interface(parts.component, v3_audio_processor_iid, &parts.processor) != V3_OK)
        return error = "no audio processor", false;
    if (cvt->query_interface(parts.component, v3_edit_controller_iid, &parts.controller) != V3_OK)
        return error = "no edit controller", false;
    if (Vt<v3_edit_controller_cpp>(parts.controller)
            ->base.initialize(parts.controller, reinterpret_cast<v3_funknown**>(&gHostApp)) != V3_OK)
        return error = "controller initialize failed", false;
    return true;
}

}  // namespace zvh
