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
// Buffer swaps of one window (a GL drawable), and that window's size at its last one.
long SwapCount(unsigned long window);
bool LastSwapSize(unsigned long window, int& width, int& height);

}  // namespace zvh
