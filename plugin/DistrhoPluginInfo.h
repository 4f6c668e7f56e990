// Framework build switches; the identity comes from Identity.h.
#pragma once

#include "common/Identity.h"

#define DISTRHO_PLUGIN_BRAND ZV_MAKER
#define DISTRHO_PLUGIN_NAME ZV_PRODUCT_NAME
#define DISTRHO_PLUGIN_URI ZV_HOME_PAGE
#define DISTRHO_PLUGIN_CLAP_ID ZV_CLAP_ID
// Read by framework versions that build the VST3 class id from it.
#define DISTRHO_PLUGIN_BRAND_ID ZV_MAKER_CODE
#define DISTRHO_PLUGIN_UNIQUE_ID ZV_PLUGIN_CODE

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
// Edits made on another instance's word reach the host through it (VST3).
#define DISTRHO_PLUGIN_WANT_PARAMETER_VALUE_CHANGE_REQUEST 1

#define DISTRHO_PLUGIN_VST3_CATEGORIES "Fx|Channel Strip"
#define DISTRHO_PLUGIN_CLAP_FEATURES "audio-effect", "stereo", "mixing"
