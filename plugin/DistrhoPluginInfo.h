// Framework build switches and identity of the plug-in.
#pragma once

#define DISTRHO_PLUGIN_BRAND "Zellvar Audio"
#define DISTRHO_PLUGIN_NAME "ZV Channel Strip"
#define DISTRHO_PLUGIN_URI "https://zellvar.audio/channel-strip"
#define DISTRHO_PLUGIN_CLAP_ID "audio.zellvar.channel-strip"
// Read by framework versions that build the VST3 class id from it.
#define DISTRHO_PLUGIN_BRAND_ID Zell
#define DISTRHO_PLUGIN_UNIQUE_ID Chan

#define DISTRHO_PLUGIN_HAS_UI 1
#define DISTRHO_UI_USE_NANOVG 1
// The editor sizes itself (setSize); hosts never resize it.
#define DISTRHO_UI_USER_RESIZABLE 0
// Known before the editor opens, so that hosts asking for the size early get no temporary editor.
#define DISTRHO_UI_DEFAULT_WIDTH 624
#define DISTRHO_UI_DEFAULT_HEIGHT 1183
#define DISTRHO_PLUGIN_IS_RT_SAFE 1
#define DISTRHO_PLUGIN_IS_SYNTH 0
#define DISTRHO_PLUGIN_NUM_INPUTS 4
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2
#define DISTRHO_PLUGIN_WANT_LATENCY 1
#define DISTRHO_PLUGIN_WANT_PROGRAMS 0
#define DISTRHO_PLUGIN_WANT_STATE 1
#define DISTRHO_PLUGIN_WANT_FULL_STATE 1
#define DISTRHO_PLUGIN_WANT_TIMEPOS 1
#define DISTRHO_PLUGIN_WANT_DIRECT_ACCESS 1
#define DISTRHO_PLUGIN_WANT_MIDI_INPUT 0
#define DISTRHO_PLUGIN_WANT_MIDI_OUTPUT 0

#define DISTRHO_PLUGIN_VST3_CATEGORIES "Fx|Channel Strip"
#define DISTRHO_PLUGIN_CLAP_FEATURES "audio-effect", "stereo", "mixing"

// What the CLAP descriptor carries beyond the framework's fields.
#define ZV_PLUGIN_VERSION_TEXT "1.0.5"
#define ZV_PLUGIN_HOME_PAGE "https://zellvar.audio/channel-strip"
