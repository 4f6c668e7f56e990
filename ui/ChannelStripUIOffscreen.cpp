/*
 * Keeps the editor's picture in a framebuffer object of its own, so that a frame can redraw some
 * rectangles and leave the others as they were. BeginPicture makes or reuses that buffer, Region
 * and Within aim the drawing at one rectangle, and EndPicture blits the whole picture into the
 * window's framebuffer. The second path, BeginScreen and ShowRegions, draws into the window's back
 * buffer and copies single rectangles of it to the front. Both paths set the current framebuffer
 * and target size, which Region, SaveUnder and LoadUnder then work on, so one of them must have
 * begun first. The window's GL context has to be current throughout.
 */
#include "ui/OffscreenPicture.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#define GL_GLEXT_PROTOTYPES
#define GLX_GLXEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>
#include <GL/glxext.h>

namespace chstrip {
namespace ui {
namespace {

// Framebuffer objects and their blit are core from GL 3.0 and an extension before.
bool CanBlit() {
    // atoi stops at the first dot: "4.6.0" gives 4 and passes, "2.1" gives 2 and falls through to
    // the extension list.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (version != nullptr && std::atoi(version) >= 3) return true;
    const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return ext != nullptr && std::strstr(ext, "GL_ARB_framebuffer_object") != nullptr;
}

bool CanCopyRegions() {
    Display* dpy = glXGetCurrentDisplay();
    const char* glx = dpy != nullptr ? glXQueryExtensionsString(dpy, DefaultScreen(dpy)) : nullptr;
    return glx != nullptr && std::strstr(glx, "GLX_MESA_copy_sub_buffer") != nullptr;
}

class OffscreenPicture final : public FrameTarget {
  public:
    OffscreenPicture() = default;
    // The buffers are deleted here, so the object has to go while the context that made them is
    // still current.
    ~OffscreenPicture() override { Release(); }
    OffscreenPicture(const OffscreenPicture&) = delete;
    OffscreenPicture& operator=(const OffscreenPicture&) = delete;

    // On false the window's framebuffer is still the one bound, and the caller can draw into it
    // directly. `fresh` tells that the buffer is new and its contents undefined, so the whole
    // picture must be drawn; this also happens after a change of size.
    bool BeginPicture(int w, int h, bool& fresh) override {
        fresh = false;
        // The checks need a current context, so they wait for the first frame. Their results last
        // for the object's life, as does a failed Create, which is not tried again.
        if (!checked_) {
            checked_ = true;
            failed_ = !CanBlit();
            copies_ = CanCopyRegions();
        }
        if (failed_) return false;
        // The frame is drawn in regions of the viewport the framework set: only one that covers
        // the picture from its corner can be cut into them.
        GLint view[4] = {};
        glGetIntegerv(GL_VIEWPORT, view);
        if (view[0] != 0 || view[1] != 0 || view[2] != w || view[3] != h) return false;
        // Read before the picture's buffer is bound: whatever is bound now is where EndPicture
        // blits to, and it need not be 0.
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &window_);
        if (fbo_ != 0 && (w != pictureW_ || h != pictureH_)) Release();
        if (fbo_ == 0) {
            failed_ = !Create(w, h);
            if (failed_) {
                Release();
                // Deleting a bound framebuffer makes GL fall back to 0, which may not be the
                // window's.
                glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)window_);
                return false;
            }
            fresh = true;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        current_ = fbo_;
        targetW_ = w;
        targetH_ = h;
        return true;
    }

    // Aims drawing at one rectangle and empties it first. With a target 1183 high, a rectangle at
    // y 100 and 50 high starts at GL row 1183 - 100 - 50 = 1033. The scissor is needed because
    // glClear ignores the viewport.
    void Region(const PixelRect& r) override {
        // GL counts rows from the bottom.
        const GLint y = targetH_ - r.y - r.h;
        glViewport(r.x, y, r.w, r.h);
        glEnable(GL_SCISSOR_TEST);
        glScissor(r.x, y, r.w, r.h);
        // The masks apply to clears too: one left over from earlier drawing would let old colour
        // or stencil survive.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glStencilMask(0xffffffffu);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        // A scissor left on would clip later drawing and the blit in EndPicture.
        glDisable(GL_SCISSOR_TEST);
    }

    // Unlike Region it does not clear, so new drawing lands on top of what is already there.
    bool Within(const PixelRect& r) override {
        glViewport(r.x, targetH_ - r.y - r.h, r.w, r.h);
        return true;
    }

    void EndPicture() override {
        // Region and Within narrowed the viewport; this puts back the full one that BeginPicture
        // insists on.
        glViewport(0, 0, pictureW_, pictureH_);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)window_);
        glBlitFramebuffer(0, 0, pictureW_, pictureH_, 0, 0, pictureW_, pictureH_, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)window_);
    }

    bool ShowsRegions() const override { return checked_ && copies_; }

    // copies_ is only set by BeginPicture's checks, so this refuses until a BeginPicture has run.
    bool BeginScreen(int w, int h) override {
        dpy_ = glXGetCurrentDisplay();
        drawable_ = glXGetCurrentDrawable();
        if (!copies_ || dpy_ == nullptr || drawable_ == 0) return false;
        glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)window_);
        glViewport(0, 0, w, h);
        current_ = (GLuint)window_;
        targetW_ = w;
        targetH_ = h;
        return true;
    }

    void ShowRegions(const std::vector<PixelRect>& regions) override {
        glViewport(0, 0, targetW_, targetH_);
        for (const PixelRect& r : regions)
            glXCopySubBufferMESA(dpy_, drawable_, r.x, targetH_ - r.y - r.h, r.w, r.h);
    }

    // Keeps the pixels of `r`, at the same place, in a second buffer as large as the target, for
    // LoadUnder to put back. A change of target size drops that buffer and everything saved in it.
    bool SaveUnder(const PixelRect& r) override {
        if (failed_) return false;
        if (under_ != 0 && (underW_ != targetW_ || underH_ != targetH_)) ReleaseUnder();
        if (under_ == 0 && !CreateUnder()) {
            ReleaseUnder();
            return false;
        }
        Copy(current_, under_, r);
        return true;
    }

    void LoadUnder(const PixelRect& r) override {
        if (under_ != 0) Copy(under_, current_, r);
    }

  private:
    // Ends with current_ bound for both reading and drawing, so the caller's drawing goes on in
    // the same target.
    void Copy(GLuint from, GLuint to, const PixelRect& r) {
        const GLint y = targetH_ - r.y - r.h;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
        glBlitFramebuffer(r.x, y, r.x + r.w, y + r.h, r.x, y, r.x + r.w, y + r.h, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, current_);
    }

    // A colour buffer the picture's pixels are copied from one for one; left bound.
    static GLuint ColourTexture(int w, int h) {
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        return t;
    }

    bool CreateUnder() {
        GLint texture = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        underColour_ = ColourTexture(targetW_, targetH_);
        glGenFramebuffers(1, &under_);
        glBindFramebuffer(GL_FRAMEBUFFER, under_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, underColour_, 0);
        const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, current_);
        glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
        underW_ = targetW_;
        underH_ = targetH_;
        return ok;
    }

    void ReleaseUnder() {
        if (under_ != 0) glDeleteFramebuffers(1, &under_);
        if (underColour_ != 0) glDeleteTextures(1, &underColour_);
        under_ = underColour_ = 0;
        underW_ = underH_ = 0;
    }

    // Colour and stencil (NanoVG's fills need it) of the picture.
    bool Create(int w, int h) {
        GLint texture = 0, renderbuffer = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
        colour_ = ColourTexture(w, h);
        glGenRenderbuffers(1, &stencil_);
        glBindRenderbuffer(GL_RENDERBUFFER, stencil_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, w, h);
        glGenFramebuffers(1, &fbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencil_);
        bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (!ok) {
            // Some drivers take stencil only together with depth.
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
            // The same renderbuffer, still bound and with new storage, now serves as depth and
            // stencil together.
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencil_);
            ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        }
        glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
        glBindRenderbuffer(GL_RENDERBUFFER, (GLuint)renderbuffer);
        pictureW_ = w;
        pictureH_ = h;
        return ok;
    }

    void Release() {
        ReleaseUnder();
        if (fbo_ != 0) glDeleteFramebuffers(1, &fbo_);
        if (stencil_ != 0) glDeleteRenderbuffers(1, &stencil_);
        if (colour_ != 0) glDeleteTextures(1, &colour_);
        fbo_ = stencil_ = colour_ = 0;
        pictureW_ = pictureH_ = 0;
    }

    GLuint fbo_ = 0, colour_ = 0, stencil_ = 0;
    int pictureW_ = 0, pictureH_ = 0;
    GLuint under_ = 0, underColour_ = 0;
    int underW_ = 0, underH_ = 0;
    int targetW_ = 0, targetH_ = 0;  // of the target drawn into
    GLuint current_ = 0;             // its framebuffer
    GLint window_ = 0;               // the window's own framebuffer
    Display* dpy_ = nullptr;
    GLXDrawable drawable_ = 0;
    bool checked_ = false, failed_ = false, copies_ = false;
};

}  // namespace

// Makes no GL call, so missing framebuffer support only shows when the first BeginPicture returns
// false.
std::unique_ptr<FrameTarget> MakeOffscreenPicture(NVGcontext* ctx) {
    if (ctx == nullptr) return nullptr;
    return std::make_unique<OffscreenPicture>();
}

}  // namespace ui
}  // namespace chstrip
