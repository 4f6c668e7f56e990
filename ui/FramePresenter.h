// The frame presenter: it wraps the window's NanoVG renderer and decides what of a frame reaches
// the screen. It owns the picture kept of the last frame (the canvas drawn in software, the tile
// damage, the recorded calls and the underlay) and the signature of what was presented, so that
// the window can tell whether a new frame would show anything new before it pays for
// rasterising it.
//
// Attach wraps the context's renderer: every fill, stroke and triangle list (paint, scissor,
// composite mode, vertices) and the viewport feed a 64-bit hash, and the calls go on to the
// real renderer unchanged. A frame that reaches the renderer's flush is the presented one.
// A probe frame (BeginProbe, the same drawing, nvgCancelFrame, EndProbe) only hashes: nothing
// of it reaches the renderer but texture work, which the fonts and images need; before the first
// texture work of a probe, needContext lets the owner make the renderer's context current.
// Texture changes outside a presented frame make the next probe differ in any case: the
// picture depends on texture contents the hash does not see.
//
// With a target (the window's texture of the picture, ui/OffscreenPicture.h), a presented frame
// is recorded instead of being handed on, each call's signature marks the tiles it reaches, and
// the flush draws again only the damaged regions of the picture and the target shows the picture
// in the window (ui/FrameDamage.h). The target says who draws them: software (ui/SoftCanvas.h),
// the regions then handed to it as pixels, or the GL renderer into the target's texture, a region
// at a time. Textures are kept alike in the GL renderer and in the software one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "nanovg.h"
#include "ui/FrameDamage.h"
#include "ui/LargePages.h"
#include "ui/SoftCanvas.h"

namespace chstrip {
namespace ui {

class FramePresenter {
  public:
    FramePresenter() = default;
    ~FramePresenter();
    FramePresenter(const FramePresenter&) = delete;
    FramePresenter& operator=(const FramePresenter&) = delete;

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
    // Where presented frames are kept and drawn in part; null: every frame goes to the window.
    FrameTarget* target = nullptr;
    // The next presented frame is drawn whole (neither the kept picture nor the screen is known).
    void InvalidatePicture() { damage_.Invalidate(); }

    // Frames of the window's own, outside the framework's paint: recorded, and only what changed
    // is drawn into the target and copied onto the screen. Between BeginOwnFrame and EndOwnFrame
    // lie nvgBeginFrame, the drawing and nvgEndFrame.
    enum class Own { kUnchanged, kShown, kNeedsWindowFrame };
    bool OwnFrames() const {
        return ctx_ != nullptr && target != nullptr && target->ShowsRegions() && !ownFailed_;
    }
    void BeginOwnFrame() {
        own_ = true;
        contextGiven_ = false;
        ownResult_ = Own::kUnchanged;
    }
    Own EndOwnFrame() {
        own_ = false;
        return ownResult_;
    }
    long lastRedrawnPixels = 0;  // drawn again by the last presented frame
    int replayedCalls = 0;       // calls it drew
    long underlaysSaved = 0;

    // The picture drawn in software (empty while GL draws the regions).
    const SoftCanvas& Picture() const { return canvas_; }

  private:
    // The renderer's callbacks, which wrap the context's own (FramePresenter.cpp).
    struct Calls;

    static constexpr uint64_t kSeed = 0x243F6A8885A308D3ull;

    void Mix(const void* data, size_t bytes);
    void StartFrame(float w, float h, float ratio);
    void BeginCall() {
        frame_ = hash_;
        hash_ = kSeed;
    }
    uint64_t EndCall();  // the call's own signature; the frame's takes it in
    void EndPresented();
    void PresentRecorded(void* user);
    void PresentOwn(void* user);
    void DrawRegions(const std::vector<PixelRect>& regions);
    void DrawRegionsGL(void* user, const std::vector<PixelRect>& regions);
    void PresentDirect(void* user);
    void CopyRect(const uint8_t* from, uint8_t* to, const PixelRect& r) const;
    void TextureCreated(int image, int type);
    void TextureChanged(int image, bool deleted);
    void BeforeTextureWork() {
        texturesChanged_ = true;
        if (probing_ || own_) GiveContext();
    }
    void GiveContext() {
        if (contextGiven_) return;
        contextGiven_ = true;
        if (needContext != nullptr) needContext(needContextUser);
    }
    void NeedWindowFrame() { ownResult_ = Own::kNeedsWindowFrame; }

    NVGcontext* ctx_ = nullptr;
    NVGparams real_{};  // the context's own renderer
    uint64_t hash_ = kSeed;
    uint64_t frame_ = kSeed;
    uint64_t presented_ = 0;
    bool havePresented_ = false;
    bool texturesChanged_ = false;
    bool probing_ = false;    // a probe: hashed only
    bool recording_ = false;  // a presented frame, kept for the target
    bool own_ = false;        // a frame of the window's own
    bool contextGiven_ = false;
    float viewW_ = 0, viewH_ = 0, viewRatio_ = 1;
    int pictureW_ = 0, pictureH_ = 0;  // of the picture the last frame of the framework's paint kept
    Own ownResult_ = Own::kUnchanged;
    bool ownFailed_ = false;
    TileDamage damage_;
    RecordedFrame recorded_;
    SoftCanvas canvas_;  // the picture
    std::vector<PixelRect> regions_, shown_, parts_;
    std::vector<bool> partHolds_;
    // The underlay's pixels, of the picture's size (which tiles hold: damage).
    std::vector<uint8_t, LargePages<uint8_t>> under_;
    std::vector<RecordedFrame::Key> before_;  // the calls of the last frame drawn
    // Images made since Attach other than the fonts' atlases, by id: a change of one may show
    // anywhere in the picture kept. An atlas only gains glyphs where nothing was drawn from yet.
    std::vector<unsigned char> images_;
};

}  // namespace ui
}  // namespace chstrip
