// Hosted editor windows of this platform.
#pragma once

#include "host/PluginWindow_linux.h"
