// The exported CLAP entry: the framework's entry behind a thin layer of our own. It fills in the
// descriptor's version and url, answers parameter value texts with the strip's own display
// texts, lists the parameters in no folders of their own, reads and writes the state in the C
// locale, answers the editor's resize hints, types its ports, hands the framework every audio
// port it declared whatever the host passes, passes on only the host events the framework can
// take safely, serves the hosted plug-ins' main-thread requests through the host's callback,
// answers the latency the plug-in runs with and asks for a restart while active when it changed
// (the framework's own latency stays as it was, so that its unguarded bookkeeping in process and
// state load never races), and tells the host when the saved state changed outside the
// parameters. Blocks carry the host's output event
// list only while an editor exists and shortly after: the framework sends through it what the
// editor queued, and otherwise only walks every parameter looking for outputs, of which the
// strip has none. What the plug-in changed on another instance's word (the mixer's commands,
// another instance's editor) goes to the host's output events after the framework's process, as
// an edit with its gesture.
#undef clap_entry

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "clap/entry.h"
#include "clap/events.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/gui.h"
#include "clap/ext/latency.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/ext/thread-check.h"
#include "clap/ext/timer-support.h"
#include "clap/plugin-factory.h"
#include "common/Identity.h"
#include "common/Params.h"
#include "common/TextNumbers.h"
#include "host/HostedPlugin.h"
#include "plugin/HostLink.h"
#include "plugin/HostState.h"
#include "plugin/ToldEdits.h"
#include "plugin/ValueText.h"

extern "C" const clap_plugin_entry_t dpf_clap_entry;

namespace {

// Hosts scan and create from several threads: what is shared is set up once, at the first
// entry init (factory, descriptor) or the first instance (the framework's extension records,
// the same for every instance), and only read afterwards.
const clap_plugin_factory_t* gDpfFactory = nullptr;
const clap_plugin_params_t* gDpfParams = nullptr;
const clap_plugin_state_t* gDpfState = nullptr;
const clap_plugin_audio_ports_t* gDpfPorts = nullptr;
clap_plugin_descriptor_t gDescriptor;
bool gHaveDescriptor = false;
std::once_flag gEntrySetUp, gExtensionsSetUp;
// The framework writes process-wide defaults while it creates or activates an instance. Taken
// again on the same thread when a slot hosts this very plug-in.
std::recursive_mutex gFrameworkDefaults;

void SetUpEntry() {
    gDpfFactory =
        static_cast<const clap_plugin_factory_t*>(dpf_clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
    const clap_plugin_descriptor_t* inner =
        gDpfFactory != nullptr ? gDpfFactory->get_plugin_descriptor(gDpfFactory, 0) : nullptr;
    if (inner == nullptr) return;
    gDescriptor = *inner;
    gDescriptor.url = ZV_HOME_PAGE;
    gDescriptor.version = ZV_VERSION_TEXT;
    gHaveDescriptor = true;
}

const clap_plugin_descriptor_t* Descriptor() { return gHaveDescriptor ? &gDescriptor : nullptr; }

void SetUpExtensions(const clap_plugin_t* inner) {
    std::call_once(gExtensionsSetUp, [inner] {
        auto ext = [inner](const char* id) { return inner->get_extension(inner, id); };
        gDpfParams = static_cast<const clap_plugin_params_t*>(ext(CLAP_EXT_PARAMS));
        gDpfState = static_cast<const clap_plugin_state_t*>(ext(CLAP_EXT_STATE));
        gDpfPorts = static_cast<const clap_plugin_audio_ports_t*>(ext(CLAP_EXT_AUDIO_PORTS));
    });
}

// Ports and channels the layer can lay out; the strip declares 2 inputs and 1 output of 2 each.
constexpr uint32_t kMaxPorts = 4;
constexpr uint32_t kMaxChannels = 8;
constexpr uint32_t kUnknownLatency = 0xFFFFFFFFu;

struct Shape {
    uint32_t ports = 0;
    uint32_t channels[kMaxPorts] = {};
};

struct Instance;

// The record the host holds: its plugin_data stays the framework's, so that the framework's
// extension functions work on it unchanged.
struct Face {
    clap_plugin_t plugin;
    Instance* owner;
};

// One instance: the record the host holds and the host record the framework holds.
struct Instance {
    Face face{{}, this};
    const clap_plugin_t* inner = nullptr;
    // The plug-in object's way to a main-thread call: the host's request_callback.
    chstrip::HostLink link;

    clap_host_t hostFace{};
    const clap_host_t* host = nullptr;
    const clap_host_latency_t* hostLatency = nullptr;
    const clap_host_state_t* hostState = nullptr;
    const clap_host_thread_check_t* hostThreads = nullptr;
    const clap_host_params_t* hostParams = nullptr;
    const clap_host_gui_t* hostGui = nullptr;
    const clap_host_timer_support_t* hostTimers = nullptr;
    // The latency the host last read; a restart for the same value is not asked for.
    std::atomic<uint32_t> hostKnows{kUnknownLatency};
    // Between activation and deactivation, and whether a restart was asked for meanwhile.
    std::atomic<bool> active{false}, restartAsked{false};
    // An editor exists (main thread), and the blocks run since one last did (audio thread).
    std::atomic<bool> editor{false};
    uint32_t blocksWithoutEditor = 0;
    // What the plug-in's blocks took on another instance's word, told after them.
    chstrip::ToldEdits told;
    // The host's output events as the framework gets them: its editor's gestures are seen here.
    clap_output_events_t watchedOut{};
    const clap_output_events_t* hostOut = nullptr;

    // What the framework declared, and the stand-ins for what a host leaves out: silence for
    // inputs, a discarded buffer per output channel. Sized at activation.
    Shape in, out;
    uint32_t maxFrames = 0;
    std::vector<float> silence, scratch;
    clap_audio_buffer_t inBuffers[kMaxPorts] = {}, outBuffers[kMaxPorts] = {};
    float* inChannels[kMaxPorts][kMaxChannels] = {};
    float* outChannels[kMaxPorts][kMaxChannels] = {};

    uint32_t Latency() const { return link.latency.load(); }
    bool OnMainThread() const {
        return hostThreads != nullptr ? hostThreads->is_main_thread(host) : pc::IsMainThread();
    }
};

Instance* Self(const clap_plugin_t* p) { return reinterpret_cast<const Face*>(p)->owner; }
Instance* Self(const clap_host_t* h) { return static_cast<Instance*>(h->host_data); }

// ---------------------------------------------------------------------------------------------
// The host as the framework sees it: every call goes on to the real host with its own record.

// The host hears of a new latency this way only while deactivated and on its main thread; the
// framework also calls it while active and without asking whether the host has the extension.
void CLAP_ABI HostLatencyChanged(const clap_host_t* h) {
    Instance* self = Self(h);
    if (self->hostLatency != nullptr && !self->active.load() && self->OnMainThread() &&
        self->Latency() != self->hostKnows.load())
        self->hostLatency->changed(self->host);
}
const clap_host_latency_t kHostLatency = {HostLatencyChanged};

const clap_host_thread_check_t kHostThreads = {
    [](const clap_host_t* h) { return Self(h)->hostThreads->is_main_thread(Self(h)->host); },
    [](const clap_host_t* h) { return Self(h)->hostThreads->is_audio_thread(Self(h)->host); }};

const clap_host_params_t kHostParams = {
    [](const clap_host_t* h, clap_param_rescan_flags f) { Self(h)->hostParams->rescan(Self(h)->host, f); },
    [](const clap_host_t* h, clap_id id, clap_param_clear_flags f) {
        Self(h)->hostParams->clear(Self(h)->host, id, f);
    },
    [](const clap_host_t* h) { Self(h)->hostParams->request_flush(Self(h)->host); }};

const clap_host_gui_t kHostGui = {
    [](const clap_host_t* h) { Self(h)->hostGui->resize_hints_changed(Self(h)->host); },
    [](const clap_host_t* h, uint32_t w, uint32_t ht) {
        return Self(h)->hostGui->request_resize(Self(h)->host, w, ht);
    },
    [](const clap_host_t* h) { return Self(h)->hostGui->request_show(Self(h)->host); },
    [](const clap_host_t* h) { return Self(h)->hostGui->request_hide(Self(h)->host); },
    [](const clap_host_t* h, bool destroyed) { Self(h)->hostGui->closed(Self(h)->host, destroyed); }};

const clap_host_timer_support_t kHostTimers = {
    [](const clap_host_t* h, uint32_t ms, clap_id* id) {
        return Self(h)->hostTimers->register_timer(Self(h)->host, ms, id);
    },
    [](const clap_host_t* h, clap_id id) {
        return Self(h)->hostTimers->unregister_timer(Self(h)->host, id);
    }};

template <class T>
const T* HostExtension(const Instance* self, const char* id) {
    return static_cast<const T*>(self->host->get_extension(self->host, id));
}

// The framework asks only for these; it gets ours where the host has the extension.
const void* CLAP_ABI HostGetExtension(const clap_host_t* h, const char* id) {
    Instance* self = Self(h);
    if (id == nullptr) return nullptr;
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) {
        self->hostLatency = HostExtension<clap_host_latency_t>(self, id);
        return &kHostLatency;
    }
    if (std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0) {
        self->hostThreads = HostExtension<clap_host_thread_check_t>(self, id);
        return self->hostThreads != nullptr ? &kHostThreads : nullptr;
    }
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) {
        self->hostParams = HostExtension<clap_host_params_t>(self, id);
        return self->hostParams != nullptr ? &kHostParams : nullptr;
    }
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) {
        self->hostGui = HostExtension<clap_host_gui_t>(self, id);
        return self->hostGui != nullptr ? &kHostGui : nullptr;
    }
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) {
        self->hostTimers = HostExtension<clap_host_timer_support_t>(self, id);
        return self->hostTimers != nullptr ? &kHostTimers : nullptr;
    }
    return nullptr;
}

// While active, a latency other than the one the host read is asked for with a restart (any
// thread); once, until the next activation.
void AskRestart(Instance* self) {
    if (!self->active.load() || self->Latency() == self->hostKnows.load()) return;
    if (self->restartAsked.exchange(true)) return;
    self->host->request_restart(self->host);
}

// The plug-in object's word, on the main thread: a new latency, a changed state. While
// deactivated a host that has read a latency hears of a new one as a change (it reads it again
// at activation anyway).
void CLAP_ABI TellNow(void* layer) {
    Instance* self = static_cast<Instance*>(layer);
    AskRestart(self);
    const uint32_t latency = self->Latency(), known = self->hostKnows.load();
    if (!self->active.load() && self->hostLatency != nullptr && known != kUnknownLatency &&
        latency != known) {
        self->hostKnows.store(latency);
        self->hostLatency->changed(self->host);
    }
    if (self->link.dirty.exchange(false) && self->hostState != nullptr &&
        self->hostState->mark_dirty != nullptr)
        self->hostState->mark_dirty(self->host);
}

// The framework compares the latency after every block with the one it saw last, which it
// never learns at activation: a value the host has already read needs no restart.
void CLAP_ABI HostRequestRestart(const clap_host_t* h) {
    Instance* self = Self(h);
    if (self->Latency() == self->hostKnows.load()) return;
    self->host->request_restart(self->host);
}
void CLAP_ABI HostRequestProcess(const clap_host_t* h) { Self(h)->host->request_process(Self(h)->host); }
void CLAP_ABI HostRequestCallback(const clap_host_t* h) { Self(h)->host->request_callback(Self(h)->host); }

// The host's events as the framework may take them: it indexes its parameter array with the
// event's id unchecked, reads any event space as its own, warns on stderr for every event type
// it has no use for and keeps a value as it comes. It sees only well-formed value changes of our
// parameters, each with its value bounded.
bool Usable(const clap_event_header_t* e) {
    if (e == nullptr || e->space_id != CLAP_CORE_EVENT_SPACE_ID || e->type != CLAP_EVENT_PARAM_VALUE ||
        e->size != sizeof(clap_event_param_value_t))
        return false;
    const auto* v = reinterpret_cast<const clap_event_param_value_t*>(e);
    return v->param_id < (clap_id)chstrip::kNumParams && std::isfinite(v->value);
}

// Read in order, as the framework does, each get costs one step; any other order rescans.
struct UsableEvents {
    clap_input_events_t face{this, Count, Get};
    const clap_input_events_t* host;
    uint32_t hostCount = 0, count = 0;
    uint32_t nextOut = 0, nextIn = 0;
    // The event handed out last, with its value bounded; the framework takes each before the next.
    clap_event_param_value_t bounded{};

    explicit UsableEvents(const clap_input_events_t* in) : host(in) {
        hostCount = in != nullptr ? in->size(in) : 0;
        for (uint32_t i = 0; i < hostCount; ++i)
            if (Usable(in->get(in, i))) ++count;
    }

    static uint32_t CLAP_ABI Count(const clap_input_events_t* l) {
        return static_cast<const UsableEvents*>(l->ctx)->count;
    }
    static const clap_event_header_t* CLAP_ABI Get(const clap_input_events_t* l, uint32_t index) {
        auto* self = static_cast<UsableEvents*>(l->ctx);
        if (index >= self->count) return nullptr;
        if (index != self->nextOut) self->nextOut = self->nextIn = 0;
        for (; self->nextIn < self->hostCount; ++self->nextIn) {
            const clap_event_header_t* e = self->host->get(self->host, self->nextIn);
            if (!Usable(e)) continue;
            if (self->nextOut++ == index) {
                ++self->nextIn;
                self->bounded = *reinterpret_cast<const clap_event_param_value_t*>(e);
                self->bounded.value =
                    chstrip::BoundValue((int)self->bounded.param_id, self->bounded.value, 0.0f);
                return &self->bounded.header;
            }
        }
        return nullptr;
    }
};

// ---------------------------------------------------------------------------------------------
// Plug-in extensions

bool CLAP_ABI ValueToText(const clap_plugin_t*, clap_id id, double value, char* display, uint32_t size) {
    if (display == nullptr || size == 0 || id >= (clap_id)chstrip::kNumParams) return false;
    chstrip::ValueText((int)id, value, display, (int)size);
    return true;
}

bool CLAP_ABI TextToValue(const clap_plugin_t*, clap_id id, const char* display, double* value) {
    if (display == nullptr || value == nullptr || id >= (clap_id)chstrip::kNumParams) return false;
    return chstrip::ParseValueText((int)id, display, value);
}

uint32_t CLAP_ABI ParamCount(const clap_plugin_t* p) { return gDpfParams->count(p); }
// The framework writes each parameter's symbol as its module, which hosts show as a folder of
// its own: one flat list, as VST3 hosts show it.
bool CLAP_ABI ParamGetInfo(const clap_plugin_t* p, uint32_t i, clap_param_info_t* info) {
    if (info == nullptr || !gDpfParams->get_info(p, i, info)) return false;
    info->module[0] = '\0';
    return true;
}
bool CLAP_ABI ParamValue(const clap_plugin_t* p, clap_id id, double* v) {
    return gDpfParams->get_value(p, id, v);
}
void CLAP_ABI ParamFlush(const clap_plugin_t* p, const clap_input_events_t* in,
                         const clap_output_events_t* out) {
    UsableEvents events(in);
    gDpfParams->flush(p, &events.face, out);
}

const clap_plugin_params_t kParams = {ParamCount,  ParamGetInfo, ParamValue,
                                      ValueToText, TextToValue,  ParamFlush};

// The framework writes parameter values in the state in the C locale but reads them back with
// atof, which under a host's comma locale turns "0.5" into 0.
bool CLAP_ABI StateSave(const clap_plugin_t* p, const clap_ostream_t* stream) {
    const chstrip::text::CLocaleScope c;
    return gDpfState->save(p, stream);
}

int64_t HostRead(void* stream, void* to, int64_t size) {
    const auto* in = static_cast<const clap_istream_t*>(stream);
    return in->read(in, to, (uint64_t)size);
}

// A blob of our own for the framework to read.
struct BlobIn {
    clap_istream_t face{this, Read};
    const std::string& bytes;
    size_t pos = 0;

    explicit BlobIn(const std::string& b) : bytes(b) {}
    static int64_t CLAP_ABI Read(const clap_istream_t* s, void* to, uint64_t size) {
        auto* self = static_cast<BlobIn*>(s->ctx);
        const size_t n = std::min((size_t)size, self->bytes.size() - self->pos);
        std::memcpy(to, self->bytes.data() + self->pos, n);
        self->pos += n;
        return (int64_t)n;
    }
};

// The framework applies a state as it reads it, whatever follows, and keeps every value raw: the
// host's blob is read and checked whole first, and a blob that fails changes nothing.
bool CLAP_ABI StateLoad(const clap_plugin_t* p, const clap_istream_t* stream) {
    if (stream == nullptr || stream->read == nullptr) return false;
    chstrip::HostState state;
    {
        chstrip::HostBytes bytes;
        if (!chstrip::ReadHostStream(HostRead, const_cast<clap_istream_t*>(stream), bytes) ||
            !chstrip::ParseHostState(bytes.data(), bytes.size(), state))
            return false;
    }
    const std::string blob = chstrip::FrameworkBlob(state);
    bool loaded;
    {
        const chstrip::StagedStrip staged(state.strip);
        BlobIn in(blob);
        const chstrip::text::CLocaleScope c;
        loaded = gDpfState->load(p, &in.face);
    }
    // A state loaded while active may bring a new latency (its look-ahead, its slots).
    const chstrip::HostLink& link = Self(p)->link;
    if (loaded && link.serve != nullptr) link.serve(link.plugin);
    return loaded;
}

const clap_plugin_state_t kState = {StateSave, StateLoad};

// The framework types a port by comparing a group id it has shifted, which never matches; every
// port of ours is a stereo pair.
uint32_t CLAP_ABI PortCount(const clap_plugin_t* p, bool input) { return gDpfPorts->count(p, input); }
bool CLAP_ABI PortInfo(const clap_plugin_t* p, uint32_t index, bool input, clap_audio_port_info_t* info) {
    if (info == nullptr || !gDpfPorts->get(p, index, input, info)) return false;
    if (info->channel_count == 2) info->port_type = CLAP_PORT_STEREO;
    return true;
}
const clap_plugin_audio_ports_t kPorts = {PortCount, PortInfo};

uint32_t CLAP_ABI LatencyGet(const clap_plugin_t* p) {
    Instance* self = Self(p);
    const uint32_t latency = self->Latency();
    self->hostKnows.store(latency);
    return latency;
}
const clap_plugin_latency_t kLatency = {LatencyGet};

// The editor sizes itself (it asks the host for each new size); the user never drags it.
bool CLAP_ABI GuiResizeHints(const clap_plugin_t*, clap_gui_resize_hints_t* hints) {
    if (hints == nullptr) return false;
    hints->can_resize_horizontally = false;
    hints->can_resize_vertically = false;
    hints->preserve_aspect_ratio = false;
    hints->aspect_ratio_width = 0;
    hints->aspect_ratio_height = 0;
    return true;
}

const clap_plugin_gui_t* gDpfGui = nullptr;

// The editor's life, for the blocks' output events (Process).
bool CLAP_ABI GuiCreate(const clap_plugin_t* p, const char* api, bool floating) {
    Self(p)->editor.store(true);
    if (gDpfGui->create(p, api, floating)) return true;
    Self(p)->editor.store(false);
    return false;
}
void CLAP_ABI GuiDestroy(const clap_plugin_t* p) {
    gDpfGui->destroy(p);
    Self(p)->editor.store(false);
}

const clap_plugin_gui_t* Gui(const clap_plugin_gui_t* dpf) {
    static const clap_plugin_gui_t gui = [dpf] {
        gDpfGui = dpf;
        clap_plugin_gui_t g = *dpf;
        g.get_resize_hints = GuiResizeHints;
        g.create = GuiCreate;
        g.destroy = GuiDestroy;
        return g;
    }();
    return &gui;
}

const void* CLAP_ABI GetExtension(const clap_plugin_t* p, const char* id) {
    Instance* self = Self(p);
    const void* ext = self->inner->get_extension(self->inner, id);
    if (ext == nullptr || id == nullptr) return ext;
    SetUpExtensions(self->inner);
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kParams;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &kState;
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &kPorts;
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &kLatency;
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) return Gui(static_cast<const clap_plugin_gui_t*>(ext));
    return ext;
}

// ---------------------------------------------------------------------------------------------
// Processing

Shape ReadShape(const Instance* self, bool input) {
    Shape s;
    const auto* ports = static_cast<const clap_plugin_audio_ports_t*>(
        self->inner->get_extension(self->inner, CLAP_EXT_AUDIO_PORTS));
    if (ports == nullptr) return s;
    s.ports = std::min(ports->count(&self->face.plugin, input), kMaxPorts);
    for (uint32_t i = 0; i < s.ports; ++i) {
        clap_audio_port_info_t info{};
        s.channels[i] =
            ports->get(&self->face.plugin, i, input, &info) ? std::min(info.channel_count, kMaxChannels) : 0;
    }
    return s;
}

// Whether the host passed exactly the declared ports with every channel: then the framework
// takes the block as it is.
bool Complete(const Shape& shape, const clap_audio_buffer_t* buffers, uint32_t count) {
    if (count != shape.ports) return false;
    if (count == 0) return true;
    if (buffers == nullptr) return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (buffers[i].channel_count != shape.channels[i] || buffers[i].data32 == nullptr) return false;
        for (uint32_t c = 0; c < shape.channels[i]; ++c)
            if (buffers[i].data32[c] == nullptr) return false;
    }
    return true;
}

float* HostChannel(const clap_audio_buffer_t* buffers, uint32_t count, uint32_t port, uint32_t channel) {
    if (buffers == nullptr || port >= count) return nullptr;
    const clap_audio_buffer_t& b = buffers[port];
    if (b.data32 == nullptr || channel >= b.channel_count) return nullptr;
    return b.data32[channel];
}

uint32_t CLAP_ABI NoEventCount(const clap_input_events_t*) { return 0; }
const clap_event_header_t* CLAP_ABI NoEvent(const clap_input_events_t*, uint32_t) { return nullptr; }
const clap_input_events_t kNoEvents = {nullptr, NoEventCount, NoEvent};

// Missing ports and channels get silence in and a discarded buffer out, in pieces of at most
// the activation's largest block so that no stand-in overruns.
clap_process_status Filled(Instance* self, const clap_process_t* process, const clap_input_events_t* events) {
    if (self->maxFrames == 0) return CLAP_PROCESS_ERROR;
    clap_process_t piece = *process;
    piece.audio_inputs = self->inBuffers;
    piece.audio_inputs_count = self->in.ports;
    piece.audio_outputs = self->outBuffers;
    piece.audio_outputs_count = self->out.ports;
    const uint32_t total = process->frames_count;
    for (uint32_t done = 0; done < total;) {
        const uint32_t n = std::min(self->maxFrames, total - done);
        for (uint32_t i = 0; i < self->in.ports; ++i)
            for (uint32_t c = 0; c < self->in.channels[i]; ++c) {
                float* src = HostChannel(process->audio_inputs, process->audio_inputs_count, i, c);
                self->inChannels[i][c] = src != nullptr ? src + done : self->silence.data();
            }
        float* spare = self->scratch.data();
        for (uint32_t i = 0; i < self->out.ports; ++i)
            for (uint32_t c = 0; c < self->out.channels[i]; ++c, spare += self->maxFrames) {
                float* dst = HostChannel(process->audio_outputs, process->audio_outputs_count, i, c);
                self->outChannels[i][c] = dst != nullptr ? dst + done : spare;
            }
        piece.frames_count = n;
        piece.steady_time = process->steady_time >= 0 ? process->steady_time + done : -1;
        piece.in_events = done == 0 ? events : &kNoEvents;
        const clap_process_status status = self->inner->process(self->inner, &piece);
        if (status == CLAP_PROCESS_ERROR) return status;
        done += n;
    }
    return CLAP_PROCESS_CONTINUE;
}

bool CLAP_ABI WatchedPush(const clap_output_events_t* list, const clap_event_header_t* e) {
    Instance* self = static_cast<Instance*>(list->ctx);
    if (self->hostOut == nullptr || !self->hostOut->try_push(self->hostOut, e)) return false;
    if (e != nullptr && e->space_id == CLAP_CORE_EVENT_SPACE_ID &&
        (e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e->type == CLAP_EVENT_PARAM_GESTURE_END) &&
        e->size >= sizeof(clap_event_param_gesture_t)) {
        const auto* g = reinterpret_cast<const clap_event_param_gesture_t*>(e);
        if (g->param_id < (clap_id)chstrip::kNumParams)
            self->told.Seen((int)g->param_id, e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN);
    }
    return true;
}

// The host's output events while an editor exists and for a few blocks after it has gone (the
// framework takes what the editor queued at the first block that finds the queue free, which
// with no editor is the next one); none otherwise.
constexpr uint32_t kDrainBlocks = 8;
const clap_output_events_t* OutEvents(Instance* self, const clap_output_events_t* host) {
    if (host == nullptr) return nullptr;
    if (self->editor.load(std::memory_order_acquire)) {
        self->blocksWithoutEditor = 0;
    } else {
        if (self->blocksWithoutEditor >= kDrainBlocks) return nullptr;
        ++self->blocksWithoutEditor;
    }
    self->hostOut = host;
    self->watchedOut = {self, WatchedPush};
    return &self->watchedOut;
}

// The plug-in's block took an edit of parameter `index` on another instance's word.
void CLAP_ABI Edited(void* layer, int index, int edit, float value) {
    static_cast<Instance*>(layer)->told.Take(index, edit, value);
}

bool PushEdit(const clap_output_events_t* out, int edit, int index, float value) {
    clap_event_param_value_t v{};
    v.header.time = 0;
    v.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    v.header.flags = CLAP_EVENT_IS_LIVE;
    if (edit != chstrip::HostLink::kValue) {
        clap_event_param_gesture_t g{v.header, (clap_id)index};
        g.header.size = sizeof g;
        g.header.type =
            edit == chstrip::HostLink::kBegin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
        return out->try_push(out, &g.header);
    }
    v.header.size = sizeof v;
    v.header.type = CLAP_EVENT_PARAM_VALUE;
    v.param_id = (clap_id)index;
    v.cookie = nullptr;
    v.note_id = -1;
    v.port_index = -1;
    v.channel = -1;
    v.key = -1;
    v.value = value;
    return out->try_push(out, &v.header);
}

// After the framework's process: its events are all at frame 0, and so are these.
void Tell(Instance* self, const clap_output_events_t* out) {
    if (out == nullptr || out->try_push == nullptr) return;
    self->told.Tell([out](int edit, int index, float value) { return PushEdit(out, edit, index, value); });
}

clap_process_status CLAP_ABI Process(const clap_plugin_t* p, const clap_process_t* process) {
    Instance* self = Self(p);
    if (process == nullptr) return CLAP_PROCESS_ERROR;
    UsableEvents events(process->in_events);
    clap_process_t whole = *process;
    whole.in_events = &events.face;
    whole.out_events = OutEvents(self, process->out_events);
    clap_process_status status;
    if (process->frames_count == 0 ||
        (Complete(self->in, process->audio_inputs, process->audio_inputs_count) &&
         Complete(self->out, process->audio_outputs, process->audio_outputs_count)))
        status = self->inner->process(self->inner, &whole);
    else
        status = Filled(self, &whole, &events.face);
    Tell(self, process->out_events);
    AskRestart(self);
    return status;
}

bool CLAP_ABI Activate(const clap_plugin_t* p, double rate, uint32_t minFrames, uint32_t maxFrames) {
    Instance* self = Self(p);
    self->in = ReadShape(self, true);
    self->out = ReadShape(self, false);
    self->maxFrames = std::max(maxFrames, 1u);
    uint32_t outChannels = 0;
    for (uint32_t i = 0; i < self->out.ports; ++i) outChannels += self->out.channels[i];
    self->silence.assign(self->maxFrames, 0.0f);
    self->scratch.assign((size_t)self->maxFrames * std::max(outChannels, 1u), 0.0f);
    for (uint32_t i = 0; i < kMaxPorts; ++i) {
        self->inBuffers[i] = {self->inChannels[i], nullptr, self->in.channels[i], 0, 0};
        self->outBuffers[i] = {self->outChannels[i], nullptr, self->out.channels[i], 0, 0};
    }
    // The framework asserts (on stderr) at a largest block below 2; it processes a block of 1
    // all the same.
    const uint32_t frameworkMax = std::max(maxFrames, 2u);
    bool activated;
    {
        const std::lock_guard<std::recursive_mutex> lock(gFrameworkDefaults);
        activated = self->inner->activate(self->inner, rate, std::min(minFrames, frameworkMax), frameworkMax);
    }
    if (!activated) return false;
    // The latency the host reads now is the one it knows.
    self->hostKnows.store(self->Latency());
    self->restartAsked.store(false);
    self->active.store(true);
    return true;
}

bool CLAP_ABI Init(const clap_plugin_t* p) {
    Instance* self = Self(p);
    if (!self->inner->init(self->inner)) return false;
    self->hostState = HostExtension<clap_host_state_t>(self, CLAP_EXT_STATE);
    return true;
}

void CLAP_ABI Destroy(const clap_plugin_t* p) {
    Instance* self = Self(p);
    self->inner->destroy(self->inner);
    delete self;
}

void CLAP_ABI Deactivate(const clap_plugin_t* p) {
    Self(p)->active.store(false);
    Self(p)->inner->deactivate(Self(p)->inner);
}
bool CLAP_ABI StartProcessing(const clap_plugin_t* p) {
    return Self(p)->inner->start_processing(Self(p)->inner);
}
void CLAP_ABI StopProcessing(const clap_plugin_t* p) { Self(p)->inner->stop_processing(Self(p)->inner); }
void CLAP_ABI Reset(const clap_plugin_t* p) { Self(p)->inner->reset(Self(p)->inner); }
// Also what the hosted plug-ins asked of the main thread: served here whether or not an editor
// idles them.
void CLAP_ABI OnMainThread(const clap_plugin_t* p) {
    const chstrip::HostLink& link = Self(p)->link;
    if (link.serve != nullptr) link.serve(link.plugin);
    Self(p)->inner->on_main_thread(Self(p)->inner);
}

// ---------------------------------------------------------------------------------------------
// Factory and entry

uint32_t CLAP_ABI PluginCount(const clap_plugin_factory_t*) {
    return gDpfFactory->get_plugin_count(gDpfFactory);
}

const clap_plugin_descriptor_t* CLAP_ABI PluginDescriptor(const clap_plugin_factory_t*, uint32_t index) {
    return index == 0 ? Descriptor() : nullptr;
}

const clap_plugin_t* CLAP_ABI CreatePlugin(const clap_plugin_factory_t*, const clap_host_t* host,
                                           const char* id) {
    const clap_plugin_descriptor_t* desc = Descriptor();
    if (desc == nullptr || host == nullptr || id == nullptr || std::strcmp(id, desc->id) != 0) return nullptr;
    auto* self = new (std::nothrow) Instance;
    if (self == nullptr) return nullptr;
    self->host = host;
    self->hostFace = *host;
    self->hostFace.host_data = self;
    self->hostFace.get_extension = HostGetExtension;
    self->hostFace.request_restart = HostRequestRestart;
    self->hostFace.request_process = HostRequestProcess;
    self->hostFace.request_callback = HostRequestCallback;
    self->link.layer = self;
    self->link.request = [](void* layer) {
        const clap_host_t* h = static_cast<Instance*>(layer)->host;
        if (h->request_callback != nullptr) h->request_callback(h);
    };
    self->link.edited = Edited;
    self->link.tell = TellNow;
    {
        const std::lock_guard<std::recursive_mutex> lock(gFrameworkDefaults);
        const chstrip::BuildingLinkScope building(&self->link);
        self->inner = gDpfFactory->create_plugin(gDpfFactory, &self->hostFace, id);
    }
    if (self->inner == nullptr) {
        delete self;
        return nullptr;
    }
    SetUpExtensions(self->inner);
    self->face.plugin = {desc,
                         self->inner->plugin_data,
                         Init,
                         Destroy,
                         Activate,
                         Deactivate,
                         StartProcessing,
                         StopProcessing,
                         Reset,
                         Process,
                         GetExtension,
                         OnMainThread};
    return &self->face.plugin;
}

const clap_plugin_factory_t kFactory = {PluginCount, PluginDescriptor, CreatePlugin};

bool CLAP_ABI EntryInit(const char* path) {
    if (!dpf_clap_entry.init(path)) return false;
    std::call_once(gEntrySetUp, SetUpEntry);
    return true;
}

void CLAP_ABI EntryDeinit() { dpf_clap_entry.deinit(); }

const void* CLAP_ABI EntryFactory(const char* id) {
    if (id == nullptr) return nullptr;
    if (std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0) return gDpfFactory != nullptr ? &kFactory : nullptr;
    return dpf_clap_entry.get_factory(id);
}

}  // namespace

extern "C" __attribute__((visibility("default")))
const clap_plugin_entry_t clap_entry = {CLAP_VERSION, EntryInit, EntryDeinit, EntryFactory};
