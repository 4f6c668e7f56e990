/*
 * Plays the host side of CLAP for one plug-in instance, so that tests can drive it and see what it
 * asks of its host. Load opens the shared library and creates the plug-in. Activate, Process and
 * Deactivate then run audio, while ServeEditor delivers timers, descriptor events and main-thread
 * callbacks. Calls from the plug-in come back through static functions that find their instance by
 * the host or event-list pointer, and many of them are only recorded for the test to read. Load
 * must succeed first, because the other calls use the plug-in and extension pointers it fills
 * without checking them.
 */
#include <dlfcn.h>
#include <poll.h>

#include <chrono>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "PluginUnderTest.h"
#include "SwapCounter.h"
#include "clap/entry.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/latency.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/ext/gui.h"
#include "host/ClapExt.h"  // posix-fd-support, missing from the bundled headers
#include "clap/ext/thread-check.h"
#include "clap/ext/timer-support.h"
#include "clap/plugin-factory.h"

namespace zvh {
namespace {

// One loaded .clap per path, shared by every instance made from it: the entry is initialised
// once while any instance lives, as a host does it.
struct ClapModule {
    void* lib = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    bool initialised = false;
    // The entry pointer lies inside the library, so deinit has to run before dlclose unmaps it. A
    // module whose init failed or never ran is only closed.
    ~ClapModule() {
        if (initialised) entry->deinit();
        if (lib) dlclose(lib);
    }
};

// The map holds weak pointers, so the cache itself keeps no library loaded: when the last instance
// lets go, the next request for that path loads and initialises it again. The lock is held through
// the whole load, so two threads asking for one path cannot both initialise it.
std::shared_ptr<ClapModule> OpenModule(const std::string& path, std::string& error) {
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<ClapModule>> open;
    std::lock_guard<std::mutex> lock(mutex);
    if (auto m = open[path].lock()) return m;
    auto m = std::make_shared<ClapModule>();
    // RTLD_NOW makes an unresolved function fail here with a message rather than in the middle of
    // a later call. RTLD_LOCAL keeps the plug-in's symbols from being used to resolve libraries
    // loaded after it.
    m->lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The comma expression stores the message and then returns null. On this and the next two
    // failures the half-built module is dropped without entering the map, so a later call tries
    // afresh.
    if (!m->lib) return error = dlerror(), nullptr;
    m->entry = static_cast<const clap_plugin_entry_t*>(dlsym(m->lib, "clap_entry"));
    if (!m->entry) return error = "no clap_entry", nullptr;
    if (!m->entry->init(path.c_str())) return error = "entry init failed", nullptr;
    m->initialised = true;
    open[path] = m;
    return m;
}

class ClapHost final : public PluginUnderTest {
  public:
    ClapHost() {
        host_.clap_version = CLAP_VERSION;
        // Self casts this pointer back to the object. The plug-in is given the address of host_,
        // so the object must stay where it is while the plug-in lives.
        host_.host_data = this;
        host_.name = "zv harness";
        host_.vendor = "Zellvar Audio";
        host_.url = "";
        host_.version = "1";
        host_.get_extension = GetExtension;
        // A restart is only noted. Nothing is deactivated here, so the test decides when to run
        // the Deactivate and Activate pair that would honour it.
        host_.request_restart = [](const clap_host_t* h) {
            Self(h)->restartRequested = true;
            ++Self(h)->latencyRestarts;
            Self(h)->hostCalls.push_back("restart");
        };
        host_.request_process = [](const clap_host_t*) {};
        // This only raises a flag, because CLAP lets a plug-in ask from any thread. ServeEditor
        // makes the actual on_main_thread call.
        host_.request_callback = [](const clap_host_t* h) { Self(h)->callbackRequested = true; };
        // Whichever thread constructs the host counts as the main thread from here on, both for
        // the thread-check extension and for the remarks Note adds.
        mainThread_ = std::this_thread::get_id();
    }

    // CLAP wants the editor gone and the plug-in inactive before destroy. The module_ member is
    // released only after this body, so the library is still mapped while destroy runs.
    ~ClapHost() override {
        if (plugin_) {
            CloseEditor();
            Deactivate();
            plugin_->destroy(plugin_);
        }
    }

    // A failure after create_plugin leaves plugin_ set, and the destructor then destroys it. The
    // editor and activation flags are still false at that point, so its first two steps do
    // nothing.
    bool Load(const std::string& path, std::string& error) override {
        module_ = OpenModule(path, error);
        if (!module_) return false;
        factory_ =
            static_cast<const clap_plugin_factory_t*>(module_->entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
        if (!factory_ || factory_->get_plugin_count(factory_) != 1) return error = "no single plug-in", false;
        desc_ = factory_->get_plugin_descriptor(factory_, 0);
        if (!desc_) return error = "no descriptor", false;
        plugin_ = factory_->create_plugin(factory_, &host_, desc_->id);
        if (!plugin_) return error = "create failed", false;
        if (!plugin_->init(plugin_)) return error = "init failed", false;
        // CLAP forbids get_extension before init has succeeded, hence the order. These four
        // extensions are required, while the editor's are looked up in OpenEditor.
        params_ = static_cast<const clap_plugin_params_t*>(plugin_->get_extension(plugin_, CLAP_EXT_PARAMS));
        ports_ = static_cast<const clap_plugin_audio_ports_t*>(
            plugin_->get_extension(plugin_, CLAP_EXT_AUDIO_PORTS));
        latency_ =
            static_cast<const clap_plugin_latency_t*>(plugin_->get_extension(plugin_, CLAP_EXT_LATENCY));
        state_ = static_cast<const clap_plugin_state_t*>(plugin_->get_extension(plugin_, CLAP_EXT_STATE));
        if (!params_ || !ports_ || !latency_ || !state_) return error = "missing extension", false;
        // Kept for Process, which sizes its default input layout with it: 0 or 1 reported ports
        // give 1 bus, 2 or more give 2.
        inputBuses_ = ports_->count(plugin_, true) >= 2 ? 2 : 1;
        return true;
    }

    Identity Ident() override {
        Identity id;
        // Descriptor strings may be null, and building a std::string from null is undefined, so
        // null becomes empty text.
        auto s = [](const char* p) { return std::string(p ? p : ""); };
        id.name = s(desc_->name);
        id.vendor = s(desc_->vendor);
        id.version = s(desc_->version);
        id.url = s(desc_->url);
        id.description = s(desc_->description);
        id.id = s(desc_->id);
        // The list ends with a null pointer. Entries are joined in order, so "audio-effect" and
        // "stereo" become "audio-effect|stereo".
        if (desc_->features)
            for (const char* const* f = desc_->features; *f; ++f)
                id.category += (id.category.empty() ? "" : "|") + s(*f);
        // The instance must describe itself with the same record as the factory.
        if (plugin_->desc != desc_) id.id += " (instance descriptor differs)";
        return id;
    }

    // A port the plug-in refuses to describe is skipped, so the result can be shorter than its
    // count and a position in it need not be the port's index.
    std::vector<BusDesc> Buses(bool input) override {
        std::vector<BusDesc> out;
        for (uint32_t i = 0, n = ports_->count(plugin_, input); i < n; ++i) {
            clap_audio_port_info_t info{};
            if (!ports_->get(plugin_, i, input, &info)) continue;
            out.push_back({info.name, info.channel_count, (info.flags & CLAP_AUDIO_PORT_IS_MAIN) != 0,
                           info.port_type != nullptr ? info.port_type : ""});
        }
        return out;
    }

    // Walks the plug-in's parameter indices, skipping those it refuses. The id is stored beside
    // each entry because the value calls below address parameters by id, not by position in this
    // list.
    std::vector<ParamDesc> Params() override {
        std::vector<ParamDesc> out;
        for (uint32_t i = 0, n = params_->count(plugin_); i < n; ++i) {
            clap_param_info_t info{};
            if (!params_->get_info(plugin_, i, &info)) continue;
            ParamDesc d;
            d.id = info.id;
            d.name = info.name;
            d.min = info.min_value;
            d.max = info.max_value;
            d.def = info.default_value;
            d.automatable = (info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0;
            d.stepped = (info.flags & CLAP_PARAM_IS_STEPPED) != 0;
            d.hidden = (info.flags & CLAP_PARAM_IS_HIDDEN) != 0;
            d.readOnly = (info.flags & CLAP_PARAM_IS_READONLY) != 0;
            d.module = info.module;
            out.push_back(d);
        }
        return out;
    }

    // The index is passed straight on as the parameter id, as in the other value calls. When the
    // plug-in refuses, text keeps its former content.
    bool ValueToText(int index, double plain, std::string& text) override {
        char buf[CLAP_NAME_SIZE] = {};
        if (!params_->value_to_text(plugin_, (clap_id)index, plain, buf, sizeof buf)) return false;
        text = buf;
        return true;
    }

    bool TextToValue(int index, const std::string& text, double& plain) override {
        return params_->text_to_value(plugin_, (clap_id)index, text.c_str(), &plain);
    }

    double ParamValue(int index) override {
        double v = 0;
        // The call's result is not looked at, so an id for which the plug-in writes nothing reads
        // as 0.
        params_->get_value(plugin_, (clap_id)index, &v);
        return v;
    }

    // Sends one value through the params extension's flush, with no audio block involved. Whatever
    // the plug-in emits in reply is accepted and dropped, unlike in Process. True means the event
    // was offered, not that the plug-in took it.
    bool HostSet(int index, double plain) override {
        clap_event_param_value_t e{};
        e.header.size = sizeof e;
        e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        e.header.type = CLAP_EVENT_PARAM_VALUE;
        e.param_id = (clap_id)index;
        // In CLAP -1 is the wildcard, so the value applies to the parameter as a whole and not to
        // one note, port, channel or key.
        e.note_id = e.port_index = e.channel = e.key = -1;
        e.value = plain;
        events_.assign(1, e);
        // InSize and InGet also serve rawClapEvents, so raw events set by a test reach the plug-in
        // through flush as well as through process.
        clap_input_events_t in{this, InSize, InGet};
        clap_output_events_t out{
            this, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
        params_->flush(plugin_, &in, &out);
        events_.clear();
        return true;
    }

    // An active plug-in returns true at once and the arguments are ignored, so a new sample rate
    // or block size takes effect only after Deactivate.
    bool Activate(double sampleRate, uint32_t maxFrames) override {
        if (active_) return true;
        if (!plugin_->activate(plugin_, sampleRate, 1, maxFrames)) return false;
        // Set before start_processing, so that if starting fails Deactivate still undoes the
        // activation.
        active_ = true;
        if (!plugin_->start_processing(plugin_)) return false;
        processing_ = true;
        return true;
    }

    // Undoes Activate in reverse order, as CLAP requires processing to stop before deactivation.
    // Each step depends on its flag, so a repeated call does nothing.
    void Deactivate() override {
        if (processing_) plugin_->stop_processing(plugin_);
        processing_ = false;
        if (active_) plugin_->deactivate(plugin_);
        active_ = false;
    }

    void SetProcessing(bool on) override {
        if (!active_ || on == processing_) return;
        if (on) {
            // The flag follows the plug-in's answer: if it refuses to start, processing_ stays
            // false and a later Deactivate makes no stop call.
            processing_ = plugin_->start_processing(plugin_);
        } else {
            plugin_->stop_processing(plugin_);
            processing_ = false;
        }
    }

    // Runs one block: changes become input events, channel pointers are arranged into ports, and
    // the plug-in's output events are recorded during the call. CLAP wants events sorted by time
    // and nothing here sorts them, so the caller passes changes in frame order.
    bool Process(const float* const* in, float* const* out, uint32_t frames,
                 const std::vector<ParamChange>& changes) override {
        events_.clear();
        for (const ParamChange& c : changes) {
            clap_event_param_value_t e{};
            e.header.size = sizeof e;
            e.header.time = c.frame;
            e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
            e.header.type = CLAP_EVENT_PARAM_VALUE;
            e.param_id = (clap_id)c.index;
            e.note_id = e.port_index = e.channel = e.key = -1;
            e.value = c.value;
            // The list must be complete before the plug-in runs, since InGet hands out pointers
            // into it and a later push_back could move the elements.
            events_.push_back(e);
        }
        clap_input_events_t inEvents{this, InSize, InGet};
        clap_output_events_t outEvents{
            this, [](const clap_output_events_t* list, const clap_event_header_t* e) {
                auto* self = static_cast<ClapHost*>(list->ctx);
                // The space, type and size are all checked before the cast, because a type number
                // has its meaning only within its space and a shorter event would be read past its
                // end.
                if (e != nullptr && e->space_id == CLAP_CORE_EVENT_SPACE_ID &&
                    e->type == CLAP_EVENT_PARAM_VALUE && e->size == sizeof(clap_event_param_value_t)) {
                    const auto* v = reinterpret_cast<const clap_event_param_value_t*>(e);
                    self->clapValuesOut.emplace_back(v->param_id, v->value);
                    // Values and gestures share this list, so their relative order is kept. The
                    // stamp is the number of blocks finished so far, as processCalls grows only
                    // after process returns: events of the first block carry 0 if counting began
                    // there.
                    self->told.push_back({self->processCalls, "value", (int)v->param_id, v->value});
                }
                if (e != nullptr && e->space_id == CLAP_CORE_EVENT_SPACE_ID &&
                    (e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e->type == CLAP_EVENT_PARAM_GESTURE_END) &&
                    e->size == sizeof(clap_event_param_gesture_t)) {
                    const auto* g = reinterpret_cast<const clap_event_param_gesture_t*>(e);
                    const bool begin = e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN;
                    self->gestures_.push_back((begin ? "begin " : "end ") + std::to_string(g->param_id));
                    self->told.push_back(
                        {self->processCalls, begin ? "begin" : "end", (int)g->param_id, 0.0});
                }
                // Events that were not recorded are accepted too, so the plug-in never sees a full
                // queue.
                return true;
            }};

        // Port k's channel c takes host channel 2k + c of in (or out), wrapping around; channels
        // beyond those go to a spare buffer. The lists are kept from block to block, as a host's.
        if (spare_.size() < frames) spare_.assign(frames, 0.0f);
        // Until SetPortLayout is called, the number of input ports follows what Load found. A
        // custom layout is used exactly as given, even if it disagrees with the plug-in's own
        // ports.
        if (!customLayout_ && layout_.inputs.size() != inputBuses_) layout_.inputs.resize(inputBuses_);
        const PortLayout& layout = layout_;
        inputs_.clear();
        outputs_.clear();
        // One pointer list per port, inputs first and then outputs. All slots must exist before
        // the lambda runs, because it takes them one after another through the shared slot
        // counter.
        pointers_.resize(layout.inputs.size() + layout.outputs.size());
        size_t slot = 0;
        auto lay = [&](const std::vector<PortSpec>& ports, std::vector<clap_audio_buffer_t>& bufs,
                       const float* const* chans, uint32_t count) {
            for (size_t k = 0; k < ports.size(); ++k) {
                std::vector<float*>& ptrs = pointers_[slot++];
                ptrs.clear();
                for (uint32_t c = 0; c < ports[k].channels; ++c) {
                    // With 4 input channels, port 1 channel 0 gives 2 * 1 + 0 = 2 and uses in[2],
                    // while port 2 channel 0 gives 4 and gets the spare buffer. A third channel on
                    // port 0 also gives 2, so it shares in[2] with port 1.
                    const uint32_t i = (uint32_t)(2 * k + c);
                    // CLAP uses one buffer type with non-const pointers for both directions, so
                    // the const of the inputs has to be cast away.
                    float* ch = i < count ? const_cast<float*>(chans[i]) : spare_.data();
                    // Lets a test hand over a null pointer for one channel. A negative nullChannel
                    // matches none, as c starts at 0.
                    ptrs.push_back((int)c == ports[k].nullChannel ? nullptr : ch);
                }
                // The list's address is taken only once it is full, since push_back may move its
                // storage. With nullData the channel count is still announced. Only 32-bit data is
                // offered, and the zero constant mask promises no constant channels.
                bufs.push_back({ports[k].nullData ? nullptr : ptrs.data(), nullptr, ports[k].channels, 0, 0});
            }
        };
        // The counts are how many channel pointers the caller's arrays are taken to hold, 4 in and
        // 2 out. Only those the layout reaches are read, so a single stereo input needs just in[0]
        // and in[1].
        lay(layout.inputs, inputs_, in, 4);
        lay(layout.outputs, outputs_, out, 2);
        clap_process_t p{};
        // The time of the block's first frame: blocks of 64 frames carry 0, 64, 128. It runs on
        // across Deactivate and Activate.
        p.steady_time = steady_;
        p.frames_count = frames;
        // In CLAP a null transport means a free-running host without tempo or position.
        p.transport = nullptr;
        p.audio_inputs = inputs_.empty() ? nullptr : inputs_.data();
        p.audio_outputs = outputs_.empty() ? nullptr : outputs_.data();
        p.audio_inputs_count = (uint32_t)inputs_.size();
        p.audio_outputs_count = (uint32_t)outputs_.size();
        p.in_events = &inEvents;
        p.out_events = &outEvents;
        steady_ += frames;
        // The hook encloses the plug-in's call but not the building of lists above, so the
        // harness's own allocations there stay outside what the hook observes. The output-event
        // callback does run inside it.
        if (aroundProcess) aroundProcess(true);
        const clap_process_status status = plugin_->process(plugin_, &p);
        ++processCalls;
        if (aroundProcess) aroundProcess(false);
        // Sleep, tail and continue all count as success.
        return status != CLAP_PROCESS_ERROR;
    }

    std::vector<std::string> Gestures() const override { return gestures_; }

    uint32_t Latency() override { return latency_->get(plugin_); }

    // Only stored here, and used from the next Process on. Once set, the input count is no longer
    // adapted to the plug-in.
    bool SetPortLayout(const PortLayout& layout) override {
        layout_ = layout;
        customLayout_ = true;
        return true;
    }

    bool SaveState(std::vector<uint8_t>& out) override {
        out.clear();
        // The plug-in may write in as many pieces as it likes: each is appended and reported as
        // fully taken.
        clap_ostream_t s{&out, [](const clap_ostream_t* st, const void* buf, uint64_t size) -> int64_t {
                             auto* v = static_cast<std::vector<uint8_t>*>(st->ctx);
                             const auto* b = static_cast<const uint8_t*>(buf);
                             v->insert(v->end(), b, b + size);
                             return (int64_t)size;
                         }};
        return state_->save(plugin_, &s);
    }

    bool LoadState(const std::vector<uint8_t>& in) override {
        struct Reader {
            const std::vector<uint8_t>* data;
            size_t pos;
        } r{&in, 0};
        // Gives at most what is left, then 0, which CLAP reads as the end of the stream. With 10
        // bytes and requests of 8, the answers are 8, 2 and 0.
        clap_istream_t s{&r, [](const clap_istream_t* st, void* buf, uint64_t size) -> int64_t {
                             auto* rd = static_cast<Reader*>(st->ctx);
                             const size_t left = rd->data->size() - rd->pos;
                             const size_t n = size < left ? (size_t)size : left;
                             std::memcpy(buf, rd->data->data() + rd->pos, n);
                             rd->pos += n;
                             return (int64_t)n;
                         }};
        return state_->load(plugin_, &s);
    }

    // ---- editor
    bool OpenEditor(unsigned long parent, double scale, std::string& error) override {
        gui_ = static_cast<const clap_plugin_gui_t*>(plugin_->get_extension(plugin_, CLAP_EXT_GUI));
        timerExt_ = static_cast<const clap_plugin_timer_support_t*>(
            plugin_->get_extension(plugin_, CLAP_EXT_TIMER_SUPPORT));
        fdExt_ = static_cast<const clap_plugin_posix_fd_support_t*>(
            plugin_->get_extension(plugin_, CLAP_EXT_POSIX_FD_SUPPORT));
        if (!gui_) return error = "no gui extension", false;
        // The false asks for an embedded window, not a floating one, which is why set_parent
        // follows.
        if (!gui_->is_api_supported(plugin_, CLAP_WINDOW_API_X11, false)) return error = "no x11 api", false;
        if (!gui_->create(plugin_, CLAP_WINDOW_API_X11, false)) return error = "gui create failed", false;
        // Set as soon as create succeeds, so that CloseEditor on the failure paths below really
        // destroys the half-opened editor.
        guiOpen_ = true;
        // Zero or a negative scale leaves the plug-in's own choice. A refusal is ignored, as CLAP
        // allows a plug-in to decline.
        if (scale > 0) gui_->set_scale(plugin_, scale);
        clap_window_t w{};
        w.api = CLAP_WINDOW_API_X11;
        w.x11 = parent;
        if (!gui_->set_parent(plugin_, &w)) return CloseEditor(), error = "set_parent failed", false;
        if (!gui_->show(plugin_)) return CloseEditor(), error = "show failed", false;
        return true;
    }

    bool SetEditorScale(double scale) override { return guiOpen_ && gui_->set_scale(plugin_, scale); }

    // Does nothing when no editor is open, so the destructor can call it regardless. Timers and
    // descriptors stay in their maps until the plug-in unregisters them.
    void CloseEditor() override {
        if (!guiOpen_) return;
        gui_->hide(plugin_);
        gui_->destroy(plugin_);
        guiOpen_ = false;
    }

    bool EditorOpen() const override { return guiOpen_; }

    bool EditorSize(uint32_t& w, uint32_t& h) override { return guiOpen_ && gui_->get_size(plugin_, &w, &h); }

    ResizeHints EditorResizeHints() override {
        // Asks for the extension itself, so hints can be read without an open editor. If there is
        // none or it declines, the default result goes back with answered not set here.
        const auto* gui =
            static_cast<const clap_plugin_gui_t*>(plugin_->get_extension(plugin_, CLAP_EXT_GUI));
        ResizeHints out;
        clap_gui_resize_hints_t h{true, true, true, 1, 1};
        if (gui == nullptr || !gui->get_resize_hints(plugin_, &h)) return out;
        out.answered = true;
        out.horizontal = h.can_resize_horizontally;
        out.vertical = h.can_resize_vertically;
        out.aspect = h.preserve_aspect_ratio;
        return out;
    }

    // Does one round of main-thread work and returns without waiting, so the caller has to keep
    // calling it while the editor should stay alive.
    void ServeEditor() override {
        if (callbackRequested) {
            // Cleared before the call, so a request made from inside on_main_thread survives until
            // the next round.
            callbackRequested = false;
            plugin_->on_main_thread(plugin_);
        }
        const auto now = std::chrono::steady_clock::now();
        // Copy: a callback may register or remove timers.
        const std::map<clap_id, Timer> due = timers_;
        for (const auto& [id, t] : due) {
            // The second test looks in the live map: a timer removed by an earlier callback of
            // this round is still in the copy but must not fire.
            if (now < t.next || timers_.count(id) == 0) continue;
            // Counted from now, not from the missed time, so lost ticks are not made up: a 16 ms
            // timer served 50 ms late fires once. It is set before the callback because afterwards
            // the index could bring back a timer that had just removed itself.
            timers_[id].next = now + std::chrono::milliseconds(t.period);
            zvh::NoteEditorIdle();
            if (timerExt_) timerExt_->on_timer(plugin_, id);
            zvh::EditorIdleDone();
            ++editorIdles;
        }
        if (!fds_.empty() && fdExt_) {
            std::vector<pollfd> polls;
            for (const auto& [fd, flags] : fds_)
                polls.push_back({fd,
                                 (short)(((flags & CLAP_POSIX_FD_READ) ? POLLIN : 0) |
                                         ((flags & CLAP_POSIX_FD_WRITE) ? POLLOUT : 0)),
                                 0});
            // A zero timeout only looks at what is ready and never blocks.
            if (poll(polls.data(), polls.size(), 0) > 0)
                for (const pollfd& p : polls) {
                    clap_posix_fd_flags_t f = 0;
                    if (p.revents & POLLIN) f |= CLAP_POSIX_FD_READ;
                    if (p.revents & POLLOUT) f |= CLAP_POSIX_FD_WRITE;
                    // The system reports errors and hang-ups without their being asked for, so a
                    // descriptor registered for reading alone can still bring this flag.
                    if (p.revents & (POLLERR | POLLHUP)) f |= CLAP_POSIX_FD_ERROR;
                    if (f) fdExt_->on_fd(plugin_, p.fd, f);
                }
        }
    }

    bool restartRequested = false;
    bool callbackRequested = false;
    int latencyChanges = 0;

  private:
    static ClapHost* Self(const clap_host_t* h) { return static_cast<ClapHost*>(h->host_data); }

    // A call the host takes on its main thread only, as it records it.
    void Note(std::string what) {
        // The remark is added to the text, so a test comparing recorded calls sees a wrong thread
        // as a different entry.
        if (std::this_thread::get_id() != mainThread_) what += " off the main thread";
        hostCalls.push_back(std::move(what));
    }

    // The tables are static because the plug-in keeps the pointers. All instances share them, so
    // their functions capture nothing and find the instance through the host argument. Null tells
    // the plug-in that an extension is not supported.
    static const void* CLAP_ABI GetExtension(const clap_host_t* h, const char* id) {
        static const clap_host_latency_t latency = {[](const clap_host_t* host) {
            // Activate sets active_ only after the plug-in's activate returns, so a change
            // announced from inside that call is recorded as a plain "latency changed".
            ++Self(host)->latencyChanges;
            Self(host)->Note(Self(host)->active_ ? "latency changed while active" : "latency changed");
        }};
        static const clap_host_state_t state = {[](const clap_host_t* host) { Self(host)->Note("dirty"); }};
        // Every thread but the constructing one passes as an audio thread, so a Process call made
        // on the constructing thread is told it is not on one.
        static const clap_host_thread_check_t threads = {
            [](const clap_host_t* host) { return std::this_thread::get_id() == Self(host)->mainThread_; },
            [](const clap_host_t* host) { return std::this_thread::get_id() != Self(host)->mainThread_; }};
        static const clap_host_params_t params = {[](const clap_host_t*, clap_param_rescan_flags) {},
                                                  [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
                                                  [](const clap_host_t*) {}};
        // A resize request is recorded before onEditorResize runs and is always granted. Requests
        // to show or hide the editor are refused.
        static const clap_host_gui_t gui = {[](const clap_host_t*) {},
                                            [](const clap_host_t* host, uint32_t w, uint32_t h) {
                                                ClapHost* self = Self(host);
                                                self->requestedW = w;
                                                self->requestedH = h;
                                                ++self->resizeRequests;
                                                if (self->onEditorResize) self->onEditorResize(w, h);
                                                return true;
                                            },
                                            [](const clap_host_t*) { return false; },
                                            [](const clap_host_t*) { return false; },
                                            [](const clap_host_t*, bool) {}};
        static const clap_host_timer_support_t timers = {
            [](const clap_host_t* host, uint32_t ms, clap_id* id) {
                ClapHost* self = Self(host);
                *id = self->nextTimer_++;
                // The first tick is due one full period after registration. Ids count up from 1
                // and are not handed out again when a timer is removed.
                self->timers_[*id] =
                    Timer{ms, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)};
                return true;
            },
            [](const clap_host_t* host, clap_id id) { return Self(host)->timers_.erase(id) > 0; }};
        // Registering and modifying both overwrite the flags for the descriptor. Unregistering one
        // that is not known returns false.
        static const clap_host_posix_fd_support_t fds = {
            [](const clap_host_t* host, int fd, clap_posix_fd_flags_t flags) {
                Self(host)->fds_[fd] = flags;
                return true;
            },
            [](const clap_host_t* host, int fd, clap_posix_fd_flags_t flags) {
                Self(host)->fds_[fd] = flags;
                return true;
            },
            [](const clap_host_t* host, int fd) { return Self(host)->fds_.erase(fd) > 0; }};
        if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &gui;
        if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &timers;
        if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) return &fds;
        if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &latency;
        if (std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0) return &threads;
        if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &params;
        if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &state;
        return nullptr;
    }

    static uint32_t CLAP_ABI InSize(const clap_input_events_t* l) {
        const auto* self = static_cast<ClapHost*>(l->ctx);
        return (uint32_t)(self->events_.size() + self->rawClapEvents.size());
    }
    // Presents two lists as one: with 2 built events and 1 raw, indices 0 and 1 come from events_,
    // 2 is the first raw event and 3 gives null. Raw events follow whatever their time, and their
    // memory must last through the call.
    static const clap_event_header_t* CLAP_ABI InGet(const clap_input_events_t* l, uint32_t i) {
        const auto* self = static_cast<ClapHost*>(l->ctx);
        const auto& ev = self->events_;
        if (i < ev.size()) return &ev[i].header;
        i -= (uint32_t)ev.size();
        return i < self->rawClapEvents.size()
                   ? static_cast<const clap_event_header_t*>(self->rawClapEvents[i])
                   : nullptr;
    }

    struct Timer {
        uint32_t period;
        std::chrono::steady_clock::time_point next;
    };
    const clap_plugin_gui_t* gui_ = nullptr;
    const clap_plugin_timer_support_t* timerExt_ = nullptr;
    const clap_plugin_posix_fd_support_t* fdExt_ = nullptr;
    bool guiOpen_ = false;
    std::map<clap_id, Timer> timers_;
    clap_id nextTimer_ = 1;
    std::map<int, clap_posix_fd_flags_t> fds_;

    clap_host_t host_{};
    std::thread::id mainThread_;
    // Must outlive plugin_: the factory, descriptor and extension pointers below normally lie in
    // the library this keeps loaded.
    std::shared_ptr<ClapModule> module_;
    const clap_plugin_factory_t* factory_ = nullptr;
    const clap_plugin_descriptor_t* desc_ = nullptr;
    const clap_plugin_t* plugin_ = nullptr;
    const clap_plugin_params_t* params_ = nullptr;
    const clap_plugin_audio_ports_t* ports_ = nullptr;
    const clap_plugin_latency_t* latency_ = nullptr;
    const clap_plugin_state_t* state_ = nullptr;
    std::vector<clap_event_param_value_t> events_;
    PortLayout layout_;
    bool customLayout_ = false;
    std::vector<float> spare_;
    std::vector<std::string> gestures_;
    std::vector<clap_audio_buffer_t> inputs_, outputs_;
    std::vector<std::vector<float*>> pointers_;
    int64_t steady_ = 0;
    uint32_t inputBuses_ = 1;
    bool active_ = false;
    bool processing_ = false;
};

}  // namespace

// The class is local to this file, so this is the way for tests to obtain one. The result still
// needs a successful Load.
std::unique_ptr<PluginUnderTest> MakeClapHost() { return std::make_unique<ClapHost>(); }

}  // namespace zvh
