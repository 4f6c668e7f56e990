/*
 * Routes a load request to the VST3 or CLAP loader by its format number; other formats yield a
 * null plug-in and an error text.
 */
#include "host/HostedPlugin.h"
#include "host/Loaders.h"

namespace pc {

LoadResult LoadPlugin(const PluginRef& ref, double sampleRate, int maxBlock, int channels) {
    switch (ref.format) {
        case 0:
            return Vst3Load(ref, sampleRate, maxBlock, channels);
        case 1:
            return ClapLoad(ref, sampleRate, maxBlock, channels);
        default:
            return {nullptr, "Format not supported on this system"};
    }
}

}  // namespace pc
