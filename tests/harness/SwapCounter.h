// Frames the plug-in presents, counted at the GL buffer swap: this process defines the swap call
// itself, the loaded deliverable's reference binds to it (the executable comes first in the
// symbol search), and every call goes on to the real one. Frames drawn into a window that cannot
// be seen count too, which the screen and X damage would not show.
#pragma once

#include <functional>
#include <string>

#include "EditorRig.h"

namespace zvh {

// Buffer swaps since the process started.
long SwapCount();

// Swaps into a shown window of a frame whose GL viewport was not the size the window had at that
// moment (a frame drawn for another size shows shifted or cut), and the last such one,
// "viewport W x H in a W x H window".
long MisfitSwaps();
std::string LastMisfit();

// While set, gets every frame of a shown window as it is about to be presented (the viewport's
// pixels, top row first), on the thread that draws. Empty to stop.
void WatchFrames(std::function<void(const Image&)> watch);

}  // namespace zvh
