// The exported CLAP entry: the framework's entry, with the descriptor's version and url filled in,
// parameter value texts answered with the strip's own display texts, and the state read and
// written in the C locale.
#undef clap_entry

#include <cstring>

#include "plugin/Identity.h"
#include "clap/entry.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/plugin-factory.h"
#include "plugin/Params.h"
#include "plugin/TextNumbers.h"
#include "plugin/ValueText.h"

extern "C" const clap_plugin_entry_t dpf_clap_entry;

namespace {

const clap_plugin_factory_t* gDpfFactory = nullptr;
const void*(CLAP_ABI* gDpfGetExtension)(const clap_plugin_t*, const char*) = nullptr;
const clap_plugin_params_t* gDpfParams = nullptr;
const clap_plugin_state_t* gDpfState = nullptr;
clap_plugin_descriptor_t gDescriptor;
bool gHaveDescriptor = false;

const clap_plugin_descriptor_t* Descriptor() {
    if (!gHaveDescriptor && gDpfFactory != nullptr) {
        const clap_plugin_descriptor_t* inner = gDpfFactory->get_plugin_descriptor(gDpfFactory, 0);
        if (inner == nullptr) return nullptr;
        gDescriptor = *inner;
        gDescriptor.url = ZV_HOME_PAGE;
        gDescriptor.version = ZV_VERSION_TEXT;
        gHaveDescriptor = true;
    }
    return gHaveDescriptor ? &gDescriptor : nullptr;
}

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
bool CLAP_ABI ParamGetInfo(const clap_plugin_t* p, uint32_t i, clap_param_info_t* info) {
    return gDpfParams->get_info(p, i, info);
}
bool CLAP_ABI ParamValue(const clap_plugin_t* p, clap_id id, double* v) {
    return gDpfParams->get_value(p, id, v);
}
void CLAP_ABI ParamFlush(const clap_plugin_t* p, const clap_input_events_t* in,
                         const clap_output_events_t* out) {
    gDpfParams->flush(p, in, out);
}

const clap_plugin_params_t kParams = {ParamCount,  ParamGetInfo, ParamValue,
                                      ValueToText, TextToValue,  ParamFlush};

// The framework writes parameter values in the state in the C locale but reads them back with
// atof, which under a host's comma locale turns "0.5" into 0.
bool CLAP_ABI StateSave(const clap_plugin_t* p, const clap_ostream_t* stream) {
    const chstrip::text::CLocaleScope c;
    return gDpfState->save(p, stream);
}
bool CLAP_ABI StateLoad(const clap_plugin_t* p, const clap_istream_t* stream) {
    const chstrip::text::CLocaleScope c;
    return gDpfState->load(p, stream);
}

const clap_plugin_state_t kState = {StateSave, StateLoad};

const void* CLAP_ABI GetExtension(const clap_plugin_t* plugin, const char* id) {
    const void* ext = gDpfGetExtension(plugin, id);
    if (ext != nullptr && id != nullptr && std::strcmp(id, CLAP_EXT_PARAMS) == 0) {
        gDpfParams = static_cast<const clap_plugin_params_t*>(ext);
        return &kParams;
    }
    if (ext != nullptr && id != nullptr && std::strcmp(id, CLAP_EXT_STATE) == 0) {
        gDpfState = static_cast<const clap_plugin_state_t*>(ext);
        return &kState;
    }
    return ext;
}

uint32_t CLAP_ABI PluginCount(const clap_plugin_factory_t*) {
    return gDpfFactory->get_plugin_count(gDpfFactory);
}

const clap_plugin_descriptor_t* CLAP_ABI PluginDescriptor(const clap_plugin_factory_t*, uint32_t index) {
    return index == 0 ? Descriptor() : nullptr;
}

const clap_plugin_t* CLAP_ABI CreatePlugin(const clap_plugin_factory_t*, const clap_host_t* host,
                                           const char* id) {
    const clap_plugin_descriptor_t* desc = Descriptor();
    if (desc == nullptr || id == nullptr || std::strcmp(id, desc->id) != 0) return nullptr;
    const clap_plugin_t* made = gDpfFactory->create_plugin(gDpfFactory, host, id);
    if (made == nullptr) return nullptr;
    // The framework allocates the plug-in record per instance; only our two fields change.
    clap_plugin_t* plugin = const_cast<clap_plugin_t*>(made);
    gDpfGetExtension = plugin->get_extension;
    plugin->desc = desc;
    plugin->get_extension = GetExtension;
    return plugin;
}

const clap_plugin_factory_t kFactory = {PluginCount, PluginDescriptor, CreatePlugin};

bool CLAP_ABI EntryInit(const char* path) { return dpf_clap_entry.init(path); }

void CLAP_ABI EntryDeinit() {
    dpf_clap_entry.deinit();
    gHaveDescriptor = false;
}

const void* CLAP_ABI EntryFactory(const char* id) {
    const void* inner = dpf_clap_entry.get_factory(id);
    if (inner != nullptr && id != nullptr && std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0) {
        gDpfFactory = static_cast<const clap_plugin_factory_t*>(inner);
        return &kFactory;
    }
    return inner;
}

}  // namespace

extern "C" __attribute__((visibility("default")))
const clap_plugin_entry_t clap_entry = {CLAP_VERSION, EntryInit, EntryDeinit, EntryFactory};
