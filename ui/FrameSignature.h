// The signature of what a NanoVG frame hands its renderer, so that the window can tell whether
// a new frame would show anything new before it pays for rasterising it.
//
// Attach wraps the context's renderer: every fill, stroke and triangle list (paint, scissor,
// composite mode, vertices) and the viewport feed a 64-bit hash, and the calls go on to the
// real renderer unchanged. A frame that reaches the renderer's flush is the presented one.
// A probe frame (BeginProbe, the same drawing, nvgCancelFrame, EndProbe) only hashes: nothing
// of it reaches the renderer but texture work, which the fonts and images need; before the first
// texture work of a probe, needContext lets the owner make the renderer's context current.
// Texture changes outside a presented frame make the next probe differ in any case: the
// picture depends on texture contents the hash does not see.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nanovg.h"

namespace chstrip {
namespace ui {

class FrameSignature {
  public:
    FrameSignature() = default;
    ~FrameSignature();
    FrameSignature(const FrameSignature&) = delete;
    FrameSignature& operator=(const FrameSignature&) = delete;

    // False when the context is already wrapped or too many are: frames are then always drawn.
    bool Attach(NVGcontext* ctx);
    // Gives the context its own renderer back; before the context is deleted.
    void Detach();
    bool Attached() const { return ctx_ != nullptr; }

    void (*needContext)(void* user) = nullptr;
    void* needContextUser = nullptr;

    void BeginProbe();
    // The probe's signature; call after nvgCancelFrame.
    uint64_t EndProbe();
    // True when a probe with this signature would show something else than the presented frame.
    bool Differs(uint64_t probe) const { return !havePresented_ || texturesChanged_ || probe != presented_; }
    // The next probe differs whatever it draws (the picture on screen is not known).
    void Invalidate() { havePresented_ = false; }

    uint64_t Presented() const { return presented_; }
    int presentedFrames = 0;  // frames that reached the renderer's flush

    // Internal: the renderer wrappers.
    void Mix(const void* data, size_t bytes);
    void StartFrame() { hash_ = kSeed; }
    void EndPresented();
    bool probing = false;
    bool contextGiven = false;
    void BeforeTextureWork() {
        texturesChanged_ = true;
        if (probing && !contextGiven) {
            contextGiven = true;
            if (needContext != nullptr) needContext(needContextUser);
        }
    }
    bool texturesChanged_ = false;
    NVGparams real{};

  private:
    static constexpr uint64_t kSeed = 0x243F6A8885A308D3ull;
    NVGcontext* ctx_ = nullptr;
    uint64_t hash_ = kSeed;
    uint64_t presented_ = 0;
    bool havePresented_ = false;
};

}  // namespace ui
}  // namespace chstrip
