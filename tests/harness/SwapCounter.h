// Frames the plug-in presents, counted at the GL buffer swap and at the copies of parts of the
// picture onto the screen (images the plug-in puts into its window, through the connection or
// through shared memory, or glXCopySubBufferMESA; the copies made during one editor idle are one
// frame): this process defines those calls itself, the loaded deliverable's references bind to
// them (the executable comes first in the symbol search), and every call goes on to the real
// one. Frames drawn into a window that cannot be seen count too, which the screen and X damage
// would not show. After each swap, and at the end of an idle that copied, the server has
// taken the frame (one round trip on the caller's connection), so a screenshot taken afterwards on
// another connection shows it.
//
// The same way, the pixels the frames drew: under a software driver the editor draws its picture
// in software and copies each region a frame drew again into the window's texture of it (or puts
// it into the window as an image), and nothing else in the process updates a colour texture after
// making it; where GL draws the regions, it clears each under a scissor of its size first.
#pragma once

#include <functional>
#include <string>

#include "EditorRig.h"

namespace zvh {

// Frames presented since the process started.
long SwapCount();
// Buffer swaps since the process started: the framework's paints alone (a frame of the window's
// own goes to the screen without one).
long BufferSwaps();
// The hosts call these before and after each editor idle (timer) they serve.
void NoteEditorIdle();
void EditorIdleDone();
// The server has taken every copy made so far (EditorRig's screenshots call it).
void SyncFrames();
// Colour pixels copied into textures, put into a window as images by the plug-in, or cleared
// under a scissor, since the process started.
long long DrawnPixels();
// Of those, the pixels cleared under a scissor: regions GL drew.
long long GlDrawnPixels();
// The size of a window (a GL drawable) at its last presented frame; false before its first.
bool LastSwapSize(unsigned long window, int& width, int& height);

// Swaps into a shown window of a frame whose GL viewport was not the size the window had at that
// moment (a frame drawn for another size shows shifted or cut), and the last such one,
// "viewport W x H in a W x H window".
long MisfitSwaps();
std::string LastMisfit();

// While set, gets every frame of a shown window as it is about to be presented (the viewport's
// pixels, top row first), on the thread that draws. Empty to stop. `asShown`: the whole window
// as the server shows it just after each swap instead (a frame drawn into GL buffers of another
// size shows there cut or shifted, which its viewport's pixels would not).
void WatchFrames(std::function<void(const Image&)> watch, bool asShown = false);

}  // namespace zvh
