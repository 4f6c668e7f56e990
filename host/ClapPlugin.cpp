/*
 * Runs a CLAP effect inside the host: opens its shared library, creates one instance, feeds it
 * audio blocks, and carries its state, editor, timers and descriptors. ClapLoad builds a
 * ClapPlugin and activates it through Prepare; after that Process runs on the audio thread and the
 * rest on the main thread. The plug-in calls back through static tables that find their object in
 * host_data. Requests it may make from other threads only raise atomic flags, which Idle later
 * carries out. The busy flag keeps Process out while Prepare or Idle rebuilds the buffers and the
 * activation.
 */
#include "host/ClapPlugin.h"

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "clap/entry.h"
#include "clap/ext/params.h"
#include "clap/ext/thread-check.h"
#include "clap/plugin-factory.h"
#include "clap/plugin-features.h"
#include "clap/process.h"
#include "clap/stream.h"
#include "common/Identity.h"
#include "host/RunLoop.h"

namespace pc {

namespace {

// The thread that loaded the deliverable is the CLAP main thread.
const pthread_t gMainThread = pthread_self();

// host_data is set in the constructor, so this works even while the plug-in is still being created
// and the plugin field is null.
ClapPlugin* Self(const clap_host_t* h) { return h ? static_cast<ClapPlugin*>(h->host_data) : nullptr; }

// A request the plug-in may make from any thread: flagged for Idle, which the owner is asked for.
void Request(ClapPlugin* p, std::atomic<bool> ClapPlugin::*flag) {
    (p->*flag).store(true);
    // The flag is stored before the owner is told, so an Idle prompted by this call finds it
    // raised. Several requests before one Idle collapse into one.
    if (p->onIdleWanted) p->onIdleWanted();
}

bool HasFeature(const clap_plugin_descriptor_t* d, const char* name) {
    if (!d->features) return false;
    // The feature list is an array of C strings closed by a null pointer.
    for (const char* const* f = d->features; *f; ++f)
        if (std::strcmp(*f, name) == 0) return true;
    return false;
}

// Effects only: an instrument that is not also an effect is skipped.
bool IsEffect(const clap_plugin_descriptor_t* d) {
    // Instrument alone gives false; instrument plus audio effect gives true; a descriptor without
    // any features also gives true.
    return !(HasFeature(d, CLAP_PLUGIN_FEATURE_INSTRUMENT) &&
             !HasFeature(d, CLAP_PLUGIN_FEATURE_AUDIO_EFFECT));
}

const clap_plugin_factory_t* FactoryOf(const ClapLibrary& lib) {
    if (!lib.entry || !lib.entry->get_factory) return nullptr;
    return static_cast<const clap_plugin_factory_t*>(lib.entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

// Host callbacks.
void CLAP_ABI HostRequestRestart(const clap_host_t* h) {
    if (auto* p = Self(h)) Request(p, &ClapPlugin::restartRequested);
}
void CLAP_ABI HostRequestProcess(const clap_host_t*) {}
void CLAP_ABI HostRequestCallback(const clap_host_t* h) {
    if (auto* p = Self(h)) Request(p, &ClapPlugin::callbackRequested);
}

void CLAP_ABI LatencyChanged(const clap_host_t* h) {
    if (auto* p = Self(h)) Request(p, &ClapPlugin::latencyChanged);
}
const clap_host_latency_t kHostLatency = {LatencyChanged};

// Compared with the thread that ran this library's static initialisers, not with whichever thread
// created the plug-in.
bool CLAP_ABI IsMainThread(const clap_host_t*) { return pthread_equal(pthread_self(), gMainThread) != 0; }
// The exact complement of IsMainThread: any thread other than the main one counts as an audio
// thread, worker threads included.
bool CLAP_ABI IsAudioThread(const clap_host_t*) { return pthread_equal(pthread_self(), gMainThread) == 0; }
const clap_host_thread_check_t kHostThreadCheck = {IsMainThread, IsAudioThread};

void CLAP_ABI Log(const clap_host_t*, clap_log_severity, const char*) {}
const clap_host_log_t kHostLog = {Log};

// The plug-in's own word that its state changed (main thread).
void CLAP_ABI MarkDirty(const clap_host_t* h) {
    // Unlike the flagged requests this goes straight to the owner, on the calling thread, without
    // waiting for Idle.
    auto* p = Self(h);
    if (p && p->onEdited) p->onEdited();
}
const clap_host_state_t kHostState = {MarkDirty};

void CLAP_ABI ParamsRescan(const clap_host_t*, clap_param_rescan_flags) {}
void CLAP_ABI ParamsClear(const clap_host_t*, clap_id, clap_param_clear_flags) {}
void CLAP_ABI ParamsRequestFlush(const clap_host_t*) {}
const clap_host_params_t kHostParams = {ParamsRescan, ParamsClear, ParamsRequestFlush};

bool CLAP_ABI PortsRescanFlagSupported(const clap_host_t*, uint32_t) { return false; }
void CLAP_ABI PortsRescan(const clap_host_t* h, uint32_t) {
    // Ports are read only in SetupPorts, which runs as part of Activate, so a changed layout is
    // picked up by a full restart in Idle.
    if (auto* p = Self(h)) Request(p, &ClapPlugin::restartRequested);
}
const clap_host_audio_ports_t kHostAudioPorts = {PortsRescanFlagSupported, PortsRescan};

void CLAP_ABI GuiResizeHintsChanged(const clap_host_t*) {}
bool CLAP_ABI GuiRequestResize(const clap_host_t* h, uint32_t width, uint32_t height) {
    auto* p = Self(h);
    // Passed on synchronously; the owner resizes its window within the plug-in's own call.
    if (p && p->onResize) p->onResize(int(width), int(height));
    return true;
}
bool CLAP_ABI GuiRequestShow(const clap_host_t*) { return false; }
bool CLAP_ABI GuiRequestHide(const clap_host_t*) { return false; }
void CLAP_ABI GuiClosed(const clap_host_t*, bool) {}
const clap_host_gui_t kHostGui = {GuiResizeHintsChanged, GuiRequestResize, GuiRequestShow, GuiRequestHide,
                                  GuiClosed};

bool CLAP_ABI RegisterTimer(const clap_host_t* h, uint32_t periodMs, clap_id* timerId) {
    auto* p = Self(h);
    RunLoopHooks& hooks = RunLoop();
    if (!p || !timerId || !hooks.Installed()) return false;
    // The id is drawn before the timer exists because the callback has to carry it, whereas the
    // loop's own id is known only once addTimer returns. timerTable joins the two.
    const uint32_t id = p->nextTimerId++;
    const int32_t loopId = hooks.addTimer(periodMs, [p, id] {
        // A timer can be registered during the plug-in's init, when the plugin field is not yet
        // set; ticks arriving then are ignored.
        if (!p->plugin) return;
        // The extension is looked up on the first tick and the answer kept, a null one included,
        // so a plug-in without it is asked just once.
        if (!p->timerLooked) {
            p->timerLooked = true;
            p->extTimer = static_cast<const clap_plugin_timer_support_t*>(
                p->plugin->get_extension(p->plugin, CLAP_EXT_TIMER_SUPPORT));
        }
        if (p->extTimer && p->extTimer->on_timer) p->extTimer->on_timer(p->plugin, id);
    });
    p->timerTable[id] = loopId;
    *timerId = id;
    return true;
}
bool CLAP_ABI UnregisterTimer(const clap_host_t* h, clap_id timerId) {
    auto* p = Self(h);
    if (!p) return false;
    auto it = p->timerTable.find(timerId);
    if (it == p->timerTable.end()) return false;
    // The loop is told first, while the entry still holds its id. A second call for the same timer
    // finds no entry and returns false.
    if (RunLoop().removeTimer) RunLoop().removeTimer(it->second);
    p->timerTable.erase(it);
    return true;
}
const clap_host_timer_support_t kHostTimer = {RegisterTimer, UnregisterTimer};

bool CLAP_ABI RegisterFd(const clap_host_t* h, int fd, clap_posix_fd_flags_t) {
    auto* p = Self(h);
    RunLoopHooks& hooks = RunLoop();
    // A descriptor can be registered once per plug-in; a second attempt is refused, since it would
    // overwrite the loop id needed to remove the first watch.
    if (!p || !hooks.Installed() || p->fdTable.count(fd)) return false;
    // The loop only watches for reading; every wake-up is reported as readable.
    const int32_t loopId = hooks.addFd(fd, [p, fd] {
        if (!p->plugin) return;
        if (!p->posixFdLooked) {
            p->posixFdLooked = true;
            p->extPosixFd = static_cast<const clap_plugin_posix_fd_support_t*>(
                p->plugin->get_extension(p->plugin, CLAP_EXT_POSIX_FD_SUPPORT));
        }
        if (p->extPosixFd && p->extPosixFd->on_fd) p->extPosixFd->on_fd(p->plugin, fd, CLAP_POSIX_FD_READ);
    });
    p->fdTable[fd] = loopId;
    return true;
}
bool CLAP_ABI ModifyFd(const clap_host_t* h, int fd, clap_posix_fd_flags_t) {
    auto* p = Self(h);
    // The flags change nothing because the loop watches for reading only; the answer just tells
    // whether this descriptor is registered.
    return p && p->fdTable.count(fd) != 0;
}
bool CLAP_ABI UnregisterFd(const clap_host_t* h, int fd) {
    auto* p = Self(h);
    if (!p) return false;
    auto it = p->fdTable.find(fd);
    if (it == p->fdTable.end()) return false;
    if (RunLoop().removeFd) RunLoop().removeFd(it->second);
    p->fdTable.erase(it);
    return true;
}
const clap_host_posix_fd_support_t kHostPosixFd = {RegisterFd, ModifyFd, UnregisterFd};

// The plug-in never receives events, and what it sends is dropped: only the end of an edit
// gesture of its own (its window's) is heard, as a change of what is saved of it. Values alone
// may be a meter's.
uint32_t CLAP_ABI InSize(const clap_input_events_t*) { return 0; }
const clap_event_header_t* CLAP_ABI InGet(const clap_input_events_t*, uint32_t) { return nullptr; }
bool CLAP_ABI OutTryPush(const clap_output_events_t* list, const clap_event_header_t* e) {
    auto* p = list != nullptr ? static_cast<ClapPlugin*>(list->ctx) : nullptr;
    // Event type numbers have a meaning only within their space, so the space is checked before
    // the type.
    if (p && e && e->space_id == CLAP_CORE_EVENT_SPACE_ID && e->type == CLAP_EVENT_PARAM_GESTURE_END &&
        p->onEdited)
        p->onEdited();
    return true;
}

struct OutStream {
    std::vector<uint8_t>* out;
};
// Appends to the vector and reports the whole size as taken, so a plug-in has no partial writes to
// handle.
int64_t CLAP_ABI StreamWrite(const clap_ostream_t* s, const void* buffer, uint64_t size) {
    if (size == 0) return 0;
    auto* o = static_cast<OutStream*>(s->ctx);
    const auto* b = static_cast<const uint8_t*>(buffer);
    o->out->insert(o->out->end(), b, b + size);
    return int64_t(size);
}

struct InStream {
    const std::vector<uint8_t>* in;
    size_t pos;
};
// Hands out what is left, then 0 as end of data. With 10 bytes stored and reads of 8, the plug-in
// gets 8, then 2, then 0. pos never passes the end, so the subtraction cannot wrap.
int64_t CLAP_ABI StreamRead(const clap_istream_t* s, void* buffer, uint64_t size) {
    auto* i = static_cast<InStream*>(s->ctx);
    const uint64_t left = i->in->size() - i->pos;
    const uint64_t n = std::min(size, left);
    if (n == 0) return 0;
    std::memcpy(buffer, i->in->data() + i->pos, size_t(n));
    i->pos += size_t(n);
    return int64_t(n);
}

// Waits for the busy flag by spinning, for the main thread only; Process makes a single attempt
// instead and never waits. Acquire here and release at the end make buffers rebuilt under the flag
// visible to the next Process. The destructor frees it on every return path.
struct BusyGuard {
    std::atomic<bool>& flag;
    explicit BusyGuard(std::atomic<bool>& f) : flag(f) {
        while (flag.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    }
    ~BusyGuard() { flag.store(false, std::memory_order_release); }
};

}  // namespace

bool IsMainThread() { return pthread_equal(pthread_self(), gMainThread) != 0; }

ClapLibrary::~ClapLibrary() {
    // deinit is code inside the library, so it has to run before dlclose. A null entry means init
    // did not succeed, and then deinit must not be called.
    if (entry && entry->deinit) entry->deinit();
    if (handle) dlclose(handle);
}

// The cache holds weak pointers, so it does not keep a library loaded: the last plug-in to let go
// unloads it, and the next Open loads it afresh. A failed attempt leaves the slot empty and is
// tried again next time. The lock spans the load and init, so two threads cannot initialise the
// same path twice.
std::shared_ptr<ClapLibrary> ClapLibrary::Open(const std::string& path, std::string& error) {
    static std::map<std::string, std::weak_ptr<ClapLibrary>> cache;
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    auto& slot = cache[path];
    if (auto live = slot.lock()) return live;

    auto lib = std::make_shared<ClapLibrary>();
    // RTLD_NOW makes missing symbols fail here rather than in the middle of processing; RTLD_LOCAL
    // keeps one plug-in's symbols from resolving another's.
    lib->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const clap_plugin_entry_t* entry = nullptr;
    if (lib->handle) entry = static_cast<const clap_plugin_entry_t*>(dlsym(lib->handle, "clap_entry"));
    if (!entry) {
        error = "Not a CLAP file";
        return nullptr;  // the destructor closes the handle
    }
    // Short-circuit order matters: init is not called on an entry whose major version is 0, which
    // marks a pre-1.0 interface.
    if (entry->clap_version.major == 0 || !entry->init || !entry->init(path.c_str())) {
        error = "CLAP plugin failed to start";
        return nullptr;  // entry never stored: no deinit
    }
    lib->entry = entry;
    slot = lib;
    return lib;
}

ClapPlugin::ClapPlugin() {
    host.clap_version = clap_version_t{1, 2, 11};
    // The plug-in keeps the address of host and gets back here through this pointer, so the object
    // must not move; copying is deleted for that reason.
    host.host_data = this;
    host.name = ZV_PRODUCT_NAME;
    host.vendor = ZV_MAKER;
    host.url = ZV_HOME_PAGE;
    host.version = ZV_VERSION_TEXT;
    host.get_extension = &ClapPlugin::GetHostExtension;
    host.request_restart = HostRequestRestart;
    host.request_process = HostRequestProcess;
    host.request_callback = HostRequestCallback;
    inEvents.ctx = this;
    inEvents.size = InSize;
    inEvents.get = InGet;
    outEvents.ctx = this;
    outEvents.try_push = OutTryPush;
}

// Tears down in reverse order of use: editor, activation, instance, loop entries, library. The
// library comes last because the instance's code lives in it.
ClapPlugin::~ClapPlugin() {
    if (plugin) {
        if (editorCreated && extGui) {
            extGui->hide(plugin);
            extGui->destroy(plugin);
        }
        editorCreated = false;
        Deactivate();
        plugin->destroy(plugin);
        plugin = nullptr;
    }
    // After destroy, since the plug-in may unregister its own timers and descriptors there.
    // Whatever remains must be removed, because the loop callbacks hold a raw pointer to this
    // object.
    RunLoopHooks& hooks = RunLoop();
    for (const auto& [id, loopId] : timerTable)
        if (hooks.removeTimer) hooks.removeTimer(loopId);
    for (const auto& [fd, loopId] : fdTable)
        if (hooks.removeFd) hooks.removeFd(loopId);
    timerTable.clear();
    fdTable.clear();
    library.reset();
}

const void* ClapPlugin::GetHostExtension(const clap_host_t*, const char* id) {
    if (!id) return nullptr;
    if (!std::strcmp(id, CLAP_EXT_LATENCY)) return &kHostLatency;
    if (!std::strcmp(id, CLAP_EXT_THREAD_CHECK)) return &kHostThreadCheck;
    if (!std::strcmp(id, CLAP_EXT_LOG)) return &kHostLog;
    if (!std::strcmp(id, CLAP_EXT_STATE)) return &kHostState;
    if (!std::strcmp(id, CLAP_EXT_PARAMS)) return &kHostParams;
    if (!std::strcmp(id, CLAP_EXT_AUDIO_PORTS)) return &kHostAudioPorts;
    if (!std::strcmp(id, CLAP_EXT_GUI)) return &kHostGui;
    // Timers and descriptors are served only once an editor drives the loop.
    if (!std::strcmp(id, CLAP_EXT_TIMER_SUPPORT)) return RunLoop().Installed() ? &kHostTimer : nullptr;
    if (!std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT)) return RunLoop().Installed() ? &kHostPosixFd : nullptr;
    return nullptr;
}

// Builds three linked layers per port: storage owns the samples, pointers holds one address per
// channel, and each buffer's data32 points into pointers. They are only valid together, so callers
// rebuild them with busy held. A stereo port with maxFrames 512 gets two zeroed vectors of 512
// floats.
void ClapPlugin::SetupPorts(bool input, std::vector<clap_audio_buffer_t>& buffers,
                            std::vector<std::vector<std::vector<float>>>& storage,
                            std::vector<std::vector<float*>>& pointers) {
    const uint32_t count = (extAudioPorts && extAudioPorts->count) ? extAudioPorts->count(plugin, input) : 0;
    buffers.assign(count, clap_audio_buffer_t{});
    storage.assign(count, {});
    pointers.assign(count, {});
    for (uint32_t i = 0; i < count; ++i) {
        clap_audio_port_info_t info;
        // Zeroed so that a port whose get is absent or fills in nothing counts as having 0
        // channels and a null data32.
        std::memset(&info, 0, sizeof info);
        if (extAudioPorts->get) extAudioPorts->get(plugin, i, input, &info);
        const uint32_t ch = info.channel_count;
        storage[i].assign(ch, std::vector<float>(size_t(maxFrames), 0.0f));
        pointers[i].resize(ch);
        for (uint32_t c = 0; c < ch; ++c) pointers[i][c] = storage[i][c].data();
        clap_audio_buffer_t& b = buffers[i];
        b.data32 = ch ? pointers[i].data() : nullptr;
        b.data64 = nullptr;
        b.channel_count = ch;
        b.latency = 0;
        b.constant_mask = 0;
    }
}

// Expects a deactivated plug-in. Buffers come first and are sized by the same maxFrames that
// activate announces, so any block from 1 to maxFrames fits. Latency is read only after success,
// as it belongs to the activation.
bool ClapPlugin::Activate() {
    SetupPorts(true, inBuffers, inStorage, inPointers);
    SetupPorts(false, outBuffers, outStorage, outPointers);
    if (plugin->activate(plugin, sampleRate, 1, uint32_t(maxFrames))) activated = true;
    if (activated) ReadLatency();
    return activated;
}

void ClapPlugin::ReadLatency() {
    // A plug-in without the latency extension reports 0.
    latencyNow.store(extLatency && extLatency->get ? int(extLatency->get(plugin)) : 0);
}

void ClapPlugin::Deactivate() {
    // Makes the call harmless when nothing is active, which Prepare relies on the first time.
    if (!activated) return;
    // stop_processing is paired with the start_processing that Process issues on its first block;
    // clearing processing below makes the next block start it again.
    if (processing) plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    activated = false;
    processing = false;
}

bool ClapPlugin::Prepare(double rate, int maxBlock, int) {
    if (!plugin) return false;
    // Taken before Deactivate, so a block in progress finishes first and none begins until the new
    // activation stands.
    BusyGuard guard(busy);
    Deactivate();
    sampleRate = rate;
    maxFrames = std::max(1, maxBlock);
    return Activate();
}

// The plug-in may be asked on the main thread only; the audio thread reads what was asked there.
int ClapPlugin::Latency() const { return latencyNow.load(std::memory_order_relaxed); }

bool ClapPlugin::GetState(std::vector<uint8_t>& out) {
    out.clear();
    // A plug-in without saved state counts as success with an empty vector, not as a failure.
    if (!plugin || !extState || !extState->save) return true;
    OutStream o{&out};
    clap_ostream_t s{&o, StreamWrite};
    return extState->save(plugin, &s);
}

bool ClapPlugin::SetState(const std::vector<uint8_t>& in) {
    if (!plugin || !extState || !extState->load) return true;
    InStream i{&in, 0};
    clap_istream_t s{&i, StreamRead};
    const bool ok = extState->load(plugin, &s);
    // A state may bring its own latency.
    if (activated) ReadLatency();
    return ok;
}

// Carries out what the callbacks flagged. Each exchange clears its flag before acting, so a
// request raised during the action is kept for this pass or the next instead of being lost.
void ClapPlugin::Idle() {
    if (!plugin) return;
    if (callbackRequested.exchange(false)) plugin->on_main_thread(plugin);
    // Remembered because Activate re-reads the latency itself. If it goes from 64 to 128 across a
    // restart, the owner is told even when the plug-in never raised latencyChanged.
    const int before = latencyNow.load();
    bool latencyNews = latencyChanged.exchange(false);
    if (restartRequested.exchange(false) && activated) {
        BusyGuard guard(busy);
        Deactivate();
        maxFrames = std::max(1, int(maxFrames));
        Activate();
        // The new latency comes with the new activation: told in this pass, not the next.
        latencyNews = latencyChanged.exchange(false) || latencyNews;
    }
    if (latencyNews && activated) ReadLatency();
    if ((latencyNews || latencyNow.load() != before) && onLatencyChanged) onLatencyChanged();
}

bool ClapPlugin::HasEditor() {
    return plugin && extGui && extGui->is_api_supported &&
           extGui->is_api_supported(plugin, CLAP_WINDOW_API_X11, false);
}

// CLAP wants create before set_parent, and the size can be asked only once the editor exists.
// width and height keep the caller's values when get_size fails.
bool ClapPlugin::OpenEditor(void* parent, int& width, int& height) {
    if (!HasEditor() || editorCreated) return false;
    if (!extGui->create(plugin, CLAP_WINDOW_API_X11, false)) return false;
    clap_window_t w{};
    w.api = CLAP_WINDOW_API_X11;
    // parent carries an X11 window id in pointer form, so it is converted back to a number, not
    // dereferenced.
    w.x11 = clap_xwnd(reinterpret_cast<uintptr_t>(parent));
    if (!extGui->set_parent(plugin, &w)) {
        // Destroyed at once: editorCreated is still false, so neither CloseEditor nor the
        // destructor would do it, and a later OpenEditor starts clean.
        extGui->destroy(plugin);
        return false;
    }
    uint32_t gw = 0, gh = 0;
    if (extGui->get_size(plugin, &gw, &gh)) {
        width = int(gw);
        height = int(gh);
    }
    extGui->show(plugin);
    editorCreated = true;
    return true;
}

void ClapPlugin::CloseEditor() {
    if (!editorCreated) return;
    extGui->hide(plugin);
    extGui->destroy(plugin);
    editorCreated = false;
}

// Works in place on channels: input is copied into the plug-in's own buffers and the result copied
// back over it. Each early return, and a processing error, leaves channels untouched, so the dry
// signal passes through.
void ClapPlugin::Process(float** channels, int channelCount, int frames, const Transport& transport) {
    if (frames <= 0 || channelCount <= 0 || !channels) return;
    // A restart from Idle holds the plug-in: this block stays dry.
    if (busy.exchange(true, std::memory_order_acquire)) return;
    if (!activated) {
        busy.store(false, std::memory_order_release);
        return;
    }
    // Started here because CLAP wants start_processing on the audio thread, not during activation.
    if (!processing) {
        processing = true;
        plugin->start_processing(plugin);
    }
    // The port buffers hold maxFrames samples per channel; a longer block must not be copied past
    // their end.
    const int n = std::min(int(maxFrames), frames);
    if (!inBuffers.empty() && inBuffers[0].channel_count > 0) {
        // Only the first input port is fed. Surplus plug-in channels repeat the last host channel:
        // mono into a stereo port gives min(0, 0) = 0 and min(1, 0) = 0, so both sides get the
        // same signal.
        for (uint32_t c = 0; c < inBuffers[0].channel_count; ++c)
            std::memcpy(inPointers[0][c], channels[std::min(int(c), channelCount - 1)],
                        sizeof(float) * size_t(n));
    }

    clap_event_transport_t tr;
    std::memset(&tr, 0, sizeof tr);
    tr.header.size = sizeof tr;
    tr.header.time = 0;
    tr.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    tr.header.type = CLAP_EVENT_TRANSPORT;
    tr.header.flags = 0;
    tr.flags =
        CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
    if (transport.playing) tr.flags |= CLAP_TRANSPORT_IS_PLAYING;
    // CLAP counts beats in fixed point with a factor of 2^31: position 2.5 becomes 5368709120.
    tr.song_pos_beats = clap_beattime(std::llround(transport.ppqPosition * double(CLAP_BEATTIME_FACTOR)));
    tr.tempo = transport.tempo;
    tr.tsig_num = uint16_t(transport.timeSigNumerator);
    tr.tsig_denom = uint16_t(transport.timeSigDenominator);

    clap_process_t proc;
    std::memset(&proc, 0, sizeof proc);
    // The running sample count at the start of this block; it is advanced by the frames handed
    // over, not by the frames asked for.
    proc.steady_time = steadyTime;
    steadyTime += n;
    proc.frames_count = uint32_t(n);
    proc.transport = &tr;
    proc.audio_inputs = inBuffers.empty() ? nullptr : inBuffers.data();
    proc.audio_outputs = outBuffers.empty() ? nullptr : outBuffers.data();
    proc.audio_inputs_count = uint32_t(inBuffers.size());
    proc.audio_outputs_count = uint32_t(outBuffers.size());
    proc.in_events = &inEvents;
    proc.out_events = &outEvents;

    const clap_process_status st = plugin->process(plugin, &proc);
    if (st != CLAP_PROCESS_ERROR && !outBuffers.empty() && outBuffers[0].channel_count > 0) {
        const int outCh = int(outBuffers[0].channel_count);
        // The same clamp in reverse: a mono plug-in fills every host channel from its channel 0,
        // and plug-in channels beyond the host's are dropped.
        for (int c = 0; c < channelCount; ++c)
            std::memcpy(channels[c], outPointers[0][size_t(std::min(c, outCh - 1))],
                        sizeof(float) * size_t(n));
    }
    busy.store(false, std::memory_order_release);
}

// On any failure r.plugin stays null and r.error says why. The half-built object cleans up after
// itself when p goes out of scope.
LoadResult ClapLoad(const PluginRef& ref, double sampleRate, int maxBlock, int) {
    LoadResult r;
    auto p = std::make_shared<ClapPlugin>();
    std::string error;
    p->library = ClapLibrary::Open(ref.path, error);
    if (!p->library) {
        r.error = error;
        return r;
    }
    const clap_plugin_factory_t* factory = FactoryOf(*p->library);
    if (!factory) {
        r.error = "CLAP file contains no plugins";
        return r;
    }
    const clap_plugin_descriptor_t* chosen = nullptr;
    const uint32_t count = factory->get_plugin_count ? factory->get_plugin_count(factory) : 0;
    for (uint32_t i = 0; i < count && !chosen; ++i) {
        const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, i);
        // A descriptor without an id cannot be created: skipped like an absent one.
        if (!d || !d->id || !IsEffect(d)) continue;
        // An empty id in ref takes the first effect in the file; otherwise the id must match
        // exactly.
        if (ref.id.empty() || ref.id == d->id) chosen = d;
    }
    if (!chosen) {
        r.error = "Plugin not found in this file";
        return r;
    }
    // The host table sits inside the heap object p, so the address given here stays valid for the
    // life of the instance.
    const clap_plugin_t* inst = factory->create_plugin(factory, &p->host, chosen->id);
    if (!inst) {
        r.error = "CLAP plugin failed to start";
        return r;
    }
    if (!inst->init(inst)) {
        // Destroyed by hand because p->plugin is not set yet and the destructor would not know of
        // it.
        inst->destroy(inst);
        r.error = "CLAP plugin failed to start";
        return r;
    }
    p->plugin = inst;
    // Extensions may be queried only after init has succeeded, hence this late lookup. A missing
    // one stays null and the methods check for that.
    auto ext = [&](const char* id) { return inst->get_extension ? inst->get_extension(inst, id) : nullptr; };
    p->extAudioPorts = static_cast<const clap_plugin_audio_ports_t*>(ext(CLAP_EXT_AUDIO_PORTS));
    p->extLatency = static_cast<const clap_plugin_latency_t*>(ext(CLAP_EXT_LATENCY));
    p->extState = static_cast<const clap_plugin_state_t*>(ext(CLAP_EXT_STATE));
    p->extGui = static_cast<const clap_plugin_gui_t*>(ext(CLAP_EXT_GUI));

    // Starts from ref to keep path and category, then replaces the rest with the plug-in's own
    // words. The strings are copied, so they outlive the descriptor.
    p->info = ref;
    p->info.format = 1;
    p->info.id = chosen->id ? chosen->id : "";
    p->info.name = chosen->name ? chosen->name : "";
    p->info.vendor = chosen->vendor ? chosen->vendor : "";

    if (!p->Prepare(sampleRate, maxBlock, 2)) {
        r.error = "CLAP plugin failed to activate";
        return r;
    }
    r.plugin = std::move(p);
    return r;
}

// Runs the library's init but creates no instance. The text is copied into each PluginRef because
// lib is released on return, which unloads the file unless a loaded plug-in still holds it.
std::vector<PluginRef> ClapListClasses(const std::string& path, std::string& error) {
    std::vector<PluginRef> out;
    auto lib = ClapLibrary::Open(path, error);
    if (!lib || !lib->entry) return out;
    const clap_plugin_factory_t* factory = FactoryOf(*lib);
    if (!factory) return out;
    const uint32_t count = factory->get_plugin_count ? factory->get_plugin_count(factory) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, i);
        if (!d || !IsEffect(d)) continue;
        PluginRef ref;
        ref.format = 1;
        ref.path = path;
        ref.id = d->id ? d->id : "";
        ref.name = d->name ? d->name : "";
        ref.vendor = d->vendor ? d->vendor : "";
        out.push_back(ref);
    }
    return out;
}

}  // namespace pc
