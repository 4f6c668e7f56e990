// Frames the plug-in presents, counted at the GL buffer swap: this process defines the swap call
// itself, the loaded deliverable's reference binds to it (the executable comes first in the
// symbol search), and every call goes on to the real one. Frames drawn into a window that cannot
// be seen count too, which the screen and X damage would not show. After each swap the server has
// taken the frame (one round trip on the caller's connection), so a screenshot taken afterwards on
// another connection shows it.
#pragma once

namespace zvh {

// Buffer swaps since the process started.
long SwapCount();
// The size of a window (a GL drawable) at its last buffer swap; false before its first.
bool LastSwapSize(unsigned long window, int& width, int& height);

}  // namespace zvh
