// Who the plug-in is: the one definition of what both formats, the build and the editor report.
// Macros, because the framework's build switches are macros; CMake reads the version and the
// product name from here too.
#pragma once

#define ZV_VERSION_MAJOR 1
#define ZV_VERSION_MINOR 0
#define ZV_VERSION_PATCH 5

#define ZV_PRODUCT_NAME "ZV Channel Strip"
#define ZV_MAKER "Zellvar Audio"
#define ZV_HOME_PAGE "https://zellvar.audio/channel-strip"
#define ZV_CLAP_ID "audio.zellvar.channel-strip"
#define ZV_LABEL "ZVChannelStrip"
#define ZV_DESCRIPTION \
    "Channel strip for teaching: filter, compressor, gate/expander, 4-band EQ and fader, in any order"
#define ZV_LICENSE "ISC"
// Four-character codes of the maker and the plug-in (VST3 class id, unique id).
#define ZV_MAKER_CODE Zell
#define ZV_PLUGIN_CODE Chan

#define ZV_STRINGIFY_(x) #x
#define ZV_STRINGIFY(x) ZV_STRINGIFY_(x)
// "1.0.5"
#define ZV_VERSION_TEXT \
    ZV_STRINGIFY(ZV_VERSION_MAJOR) "." ZV_STRINGIFY(ZV_VERSION_MINOR) "." ZV_STRINGIFY(ZV_VERSION_PATCH)
