#include "ui/OffscreenPicture.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#define GL_GLEXT_PROTOTYPES
#define GLX_GLXEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/Xlib-xcb.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace chstrip {
namespace ui {
namespace {

// Framebuffer objects and their blit are core from GL 3.0 and an extension before.
bool CanBlit() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (version != nullptr && std::atoi(version) >= 3) return true;
    const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return ext != nullptr && std::strstr(ext, "GL_ARB_framebuffer_object") != nullptr;
}

// Who draws the regions of a frame: GL where the driver draws on a GPU, software under a software
// driver (which would rasterise them on the CPU all the same, slower, with all its threads).
// ZV_EDITOR_RENDERER=gl or =software decides instead.
bool DrawWithGL() {
    const char* forced = std::getenv("ZV_EDITOR_RENDERER");
    if (forced != nullptr && std::strcmp(forced, "gl") == 0) return true;
    if (forced != nullptr && std::strcmp(forced, "software") == 0) return false;
    Display* dpy = glXGetCurrentDisplay();
    const char* glx = dpy != nullptr ? glXQueryExtensionsString(dpy, DefaultScreen(dpy)) : nullptr;
    if (glx != nullptr && std::strstr(glx, "GLX_MESA_query_renderer") != nullptr) {
        const auto query = reinterpret_cast<PFNGLXQUERYCURRENTRENDERERINTEGERMESAPROC>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXQueryCurrentRendererIntegerMESA")));
        unsigned int accelerated = 0;
        if (query != nullptr && query(GLX_RENDERER_ACCELERATED_MESA, &accelerated)) return accelerated != 0;
    }
    const char* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (name == nullptr) return false;
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SWR"})
        if (std::strstr(name, software) != nullptr) return false;
    return true;
}

bool CanCopyRegions() {
    Display* dpy = glXGetCurrentDisplay();
    const char* glx = dpy != nullptr ? glXQueryExtensionsString(dpy, DefaultScreen(dpy)) : nullptr;
    return glx != nullptr && std::strstr(glx, "GLX_MESA_copy_sub_buffer") != nullptr;
}

// Regions put straight into the window as images, when its pixels are 32-bit true colour: no GL
// work at all (a software driver would draw each copy with all its threads).
class ScreenImages {
  public:
    ScreenImages() = default;
    ScreenImages(const ScreenImages&) = delete;
    ScreenImages& operator=(const ScreenImages&) = delete;
    ~ScreenImages() { Release(); }

    // Whether the drawable takes images (asked of the server once per window).
    bool Fits(Display* dpy, GLXDrawable window) {
        if (dpy == dpy_ && window == window_) return fits_;
        Release();
        dpy_ = dpy;
        window_ = window;
        XWindowAttributes a{};
        fits_ = dpy != nullptr && window != 0 && XGetWindowAttributes(dpy, window, &a) != 0 &&
                a.visual != nullptr && (a.depth == 24 || a.depth == 32) && a.visual->red_mask == 0xff0000 &&
                a.visual->green_mask == 0xff00 && a.visual->blue_mask == 0xff;
        if (fits_) {
            // The server's layout for the depth: 32 bits a pixel.
            int n = 0;
            XPixmapFormatValues* formats = XListPixmapFormats(dpy, &n);
            bool bits32 = false;
            for (int i = 0; i < n; ++i)
                if (formats[i].depth == a.depth) bits32 = formats[i].bits_per_pixel == 32;
            if (formats != nullptr) XFree(formats);
            fits_ = bits32;
        }
        if (fits_) {
            visual_ = a.visual;
            depth_ = a.depth;
            gc_ = XCreateGC(dpy, window, 0, nullptr);
            fits_ = gc_ != nullptr;
        }
        return fits_;
    }

    // The regions of the picture (premultiplied RGBA, w pixels a row, top row first).
    void Put(const uint8_t* pixels, int w, const std::vector<PixelRect>& regions) {
        size_t words = 0;
        for (const PixelRect& r : regions)
            if (r.w > 0 && r.h > 0) words += (size_t)r.w * (size_t)r.h;
        if (words > 0 && shared_.Take(dpy_, words * 4)) {
            // Written into memory the server reads, once it is done with the last frame's.
            shared_.Wait();
            auto* at = reinterpret_cast<uint32_t*>(shared_.at);
            XFlush(dpy_);  // what Xlib holds goes first (the GC)
            for (const PixelRect& r : regions) {
                if (r.w <= 0 || r.h <= 0) continue;
                Words(pixels, w, r, at, true);
                xcb_shm_put_image(shared_.conn, (xcb_drawable_t)window_, (xcb_gcontext_t)XGContextFromGC(gc_),
                                  (uint16_t)r.w, (uint16_t)r.h, 0, 0, (uint16_t)r.w, (uint16_t)r.h,
                                  (int16_t)r.x, (int16_t)r.y, (uint8_t)depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
                                  shared_.seg, (uint32_t)(reinterpret_cast<uint8_t*>(at) - shared_.at));
                at += (size_t)r.w * (size_t)r.h;
            }
#if defined(__SSE2__)
            _mm_sfence();  // the streamed words are in memory before the server is told
#endif
            shared_.Mark();
            return;
        }
        for (const PixelRect& r : regions) {
            if (r.w <= 0 || r.h <= 0) continue;
            row_.resize((size_t)r.w * (size_t)r.h);
            Words(pixels, w, r, row_.data());
            XImage* image =
                XCreateImage(dpy_, visual_, (unsigned)depth_, ZPixmap, 0,
                             reinterpret_cast<char*>(row_.data()), (unsigned)r.w, (unsigned)r.h, 32, 0);
            if (image == nullptr) continue;
            image->byte_order = LSBFirst;  // the words as this machine holds them
            XPutImage(dpy_, window_, gc_, image, 0, 0, r.x, r.y, (unsigned)r.w, (unsigned)r.h);
            image->data = nullptr;  // ours
            XDestroyImage(image);
        }
        XFlush(dpy_);
    }

  private:
    // A pixel's bytes as a word (red lowest), red and blue swapped.
    static uint32_t Swapped(const uint8_t* p) {
        uint32_t v = 0;
        std::memcpy(&v, p, 4);
        return (v & 0xFF00FF00u) | (v & 0xFFu) << 16 | (v >> 16 & 0xFFu);
    }

    // r of the picture as the window's words, r.w a row. `streamed`: into memory another process
    // reads next, written past the caches (the server's last read of it left the lines with it).
    static void Words(const uint8_t* pixels, int w, const PixelRect& r, uint32_t* to, bool streamed = false) {
        (void)streamed;
        for (int y = 0; y < r.h; ++y) {
            const uint8_t* s = pixels + ((size_t)(r.y + y) * (size_t)w + (size_t)r.x) * 4;
            uint32_t* d = to + (size_t)y * (size_t)r.w;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            const int n = r.w;
            int x = 0;
#if defined(__SSE2__)
            if (streamed) {
                // Four words at a time from an aligned one on (the loop below the compiler
                // vectorises itself, but its stores go through the caches).
                for (; x < n && (reinterpret_cast<uintptr_t>(d + x) & 15) != 0; ++x)
                    d[x] = Swapped(s + 4 * x);
                const __m128i ga = _mm_set1_epi32((int)0xFF00FF00u), low = _mm_set1_epi32(0xFF);
                for (; x + 4 <= n; x += 4) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
                    const __m128i rb = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(v, low), 16),
                                                    _mm_and_si128(_mm_srli_epi32(v, 16), low));
                    _mm_stream_si128(reinterpret_cast<__m128i*>(d + x),
                                     _mm_or_si128(_mm_and_si128(v, ga), rb));
                }
            }
#endif
            for (; x < n; ++x) d[x] = Swapped(s + 4 * x);
#else
            for (int x = 0; x < r.w; ++x, s += 4)
                d[x] = (uint32_t)s[3] << 24 | (uint32_t)s[0] << 16 | (uint32_t)s[1] << 8 | (uint32_t)s[2];
#endif
        }
    }

    // Memory shared with the server (MIT-SHM), where it takes it (a server on this machine): the
    // images reach it without going through the connection.
    struct Shared {
        xcb_connection_t* conn = nullptr;
        uint32_t seg = 0;
        uint8_t* at = nullptr;
        size_t bytes = 0;
        bool failed = false;
        bool pending = false;
        xcb_get_input_focus_cookie_t read{};

        // Room for `need` bytes; false where the server takes no shared memory.
        bool Take(Display* dpy, size_t need) {
            if (failed) return false;
            if (need <= bytes) return true;
            Release();
            conn = XGetXCBConnection(dpy);
            const xcb_query_extension_reply_t* ext =
                conn != nullptr ? xcb_get_extension_data(conn, &xcb_shm_id) : nullptr;
            if (ext == nullptr || ext->present == 0) {
                failed = true;
                return false;
            }
            // Grown in steps, a frame's regions rarely ask for more than the last.
            const size_t size = std::max(need + need / 2, (size_t)1 << 20);
            const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
            if (id < 0) {
                failed = true;
                return false;
            }
            void* mem = shmat(id, nullptr, 0);
            if (mem == reinterpret_cast<void*>(-1)) {
                shmctl(id, IPC_RMID, nullptr);
                failed = true;
                return false;
            }
            XFlush(dpy);
            seg = xcb_generate_id(conn);
            xcb_generic_error_t* error =
                xcb_request_check(conn, xcb_shm_attach_checked(conn, seg, (uint32_t)id, 1));
            // Gone once both sides let go of it.
            shmctl(id, IPC_RMID, nullptr);
            if (error != nullptr) {
                std::free(error);
                shmdt(mem);
                seg = 0;
                failed = true;
                return false;
            }
            at = static_cast<uint8_t*>(mem);
            bytes = size;
            return true;
        }
        // The frame's images are asked for; a reply to a later request tells the server read them.
        void Mark() {
            read = xcb_get_input_focus(conn);
            pending = true;
            xcb_flush(conn);
        }
        void Wait() {
            if (!pending) return;
            pending = false;
            std::free(xcb_get_input_focus_reply(conn, read, nullptr));
        }
        void Release() {
            Wait();
            if (seg != 0) xcb_shm_detach(conn, seg);
            if (at != nullptr) shmdt(at);
            if (conn != nullptr) xcb_flush(conn);
            seg = 0;
            at = nullptr;
            bytes = 0;
        }
    };

    void Release() {
        shared_.Release();
        shared_ = Shared{};
        if (gc_ != nullptr && dpy_ != nullptr) XFreeGC(dpy_, gc_);
        gc_ = nullptr;
        fits_ = false;
    }

    Display* dpy_ = nullptr;
    GLXDrawable window_ = 0;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    GC gc_ = nullptr;
    bool fits_ = false;
    std::vector<uint32_t> row_;
    Shared shared_;
};

class OffscreenPicture final : public FrameTarget {
  public:
    OffscreenPicture() = default;
    ~OffscreenPicture() override { Release(); }
    OffscreenPicture(const OffscreenPicture&) = delete;
    OffscreenPicture& operator=(const OffscreenPicture&) = delete;

    bool BeginPicture(int w, int h, bool& fresh) override {
        fresh = false;
        imagesNow_ = false;
        if (!checked_) {
            checked_ = true;
            failed_ = !CanBlit();
            copies_ = CanCopyRegions();
            gl_ = DrawWithGL();
            // Images come from pixels drawn in software.
            images_.fitted = !gl_ && images_.screen.Fits(glXGetCurrentDisplay(), glXGetCurrentDrawable());
        }
        if (failed_) return false;
        // The picture covers the viewport the framework set only when that is the window's.
        GLint view[4] = {};
        glGetIntegerv(GL_VIEWPORT, view);
        if (view[0] != 0 || view[1] != 0 || view[2] != w || view[3] != h) return false;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &window_);
        if (fbo_ != 0 && (w != pictureW_ || h != pictureH_)) Release();
        if (fbo_ == 0) {
            failed_ = !Create(w, h);
            if (failed_) {
                Release();
                glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)window_);
                return false;
            }
            fresh = true;
        }
        return true;
    }

    bool DrawsRegions() const override { return gl_; }

    void Region(const PixelRect& r) override {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        // Drawn by GL, the picture lies in the texture as in the window: rows from the bottom.
        const GLint y0 = pictureH_ - r.y - r.h;
        glViewport(r.x, y0, r.w, r.h);
        GLfloat clear[4] = {};
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        glEnable(GL_SCISSOR_TEST);
        glScissor(r.x, y0, r.w, r.h);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glStencilMask(0xffffffffu);
        glClearColor(0, 0, 0, 0);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(clear[0], clear[1], clear[2], clear[3]);
    }

    void Upload(const uint8_t* pixels, const std::vector<PixelRect>& rects) override {
        if (fbo_ == 0) return;
        // A frame put on the screen as images leaves the texture behind: it is needed only by the
        // framework's next paint, which brings it up to date first (an upload costs a software
        // driver about as much as drawing the regions).
        if (imagesNow_) {
            stale_.insert(stale_.end(), rects.begin(), rects.end());
            if (stale_.size() > kMaxStale) {
                int x0 = pictureW_, y0 = pictureH_, x1 = 0, y1 = 0;
                for (const PixelRect& r : stale_) {
                    x0 = std::min(x0, r.x), y0 = std::min(y0, r.y);
                    x1 = std::max(x1, r.x + r.w), y1 = std::max(y1, r.y + r.h);
                }
                stale_.assign(1, PixelRect{x0, y0, x1 - x0, y1 - y0});
            }
            return;
        }
        UploadRects(pixels, stale_);
        stale_.clear();
        UploadRects(pixels, rects);
    }

    void EndPicture() override {
        if (gl_) glViewport(0, 0, pictureW_, pictureH_);
        Copy({0, 0, pictureW_, pictureH_}, false);
        glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)window_);
    }

    bool ShowsRegions() const override { return checked_ && (copies_ || images_.fitted); }

    bool BeginScreen(int w, int h) override {
        dpy_ = glXGetCurrentDisplay();
        drawable_ = glXGetCurrentDrawable();
        imagesNow_ = false;
        const bool can = (copies_ || images_.fitted) && fbo_ != 0 && w == pictureW_ && h == pictureH_ &&
                         dpy_ != nullptr && drawable_ != 0;
        imagesNow_ = can && !gl_ && images_.screen.Fits(dpy_, drawable_);
        return can && (copies_ || imagesNow_);
    }

    void ShowRegions(const uint8_t* pixels, const std::vector<PixelRect>& regions) override {
        if (imagesNow_) {
            // GL's work on the window (the framework's last paint) is done before X draws into
            // it: GLX orders the two only at this call.
            glXWaitGL();
            images_.screen.Put(pixels, pictureW_, regions);
            return;
        }
        if (gl_) glViewport(0, 0, pictureW_, pictureH_);
        for (const PixelRect& r : regions) Copy(r, true);
        glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)window_);
        for (const PixelRect& r : regions)
            glXCopySubBufferMESA(dpy_, drawable_, r.x, pictureH_ - r.y - r.h, r.w, r.h);
    }

  private:
    void UploadRects(const uint8_t* pixels, const std::vector<PixelRect>& rects) {
        if (rects.empty()) return;
        GLint texture = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glBindTexture(GL_TEXTURE_2D, colour_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, pictureW_);
        // Texture rows in the picture's order: row 0 is the top; the copies to the window flip.
        for (const PixelRect& r : rects) {
            const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
            const int x1 = std::min(r.x + r.w, pictureW_), y1 = std::min(r.y + r.h, pictureH_);
            if (x1 <= x0 || y1 <= y0) continue;
            glPixelStorei(GL_UNPACK_SKIP_PIXELS, x0);
            glPixelStorei(GL_UNPACK_SKIP_ROWS, y0);
            glTexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, x1 - x0, y1 - y0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        }
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
    }

    // r of the picture onto the window's back buffer, limited to r by the scissor when `alone`;
    // turned upside down when uploaded (the texture's rows are then the picture's from the top,
    // GL counts them from the bottom).
    void Copy(const PixelRect& r, bool alone) {
        const GLint y0 = pictureH_ - r.y - r.h;
        const GLint from0 = gl_ ? y0 : r.y + r.h, from1 = gl_ ? y0 + r.h : r.y;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)window_);
        if (alone) {
            glEnable(GL_SCISSOR_TEST);
            glScissor(r.x, y0, r.w, r.h);
        }
        glBlitFramebuffer(r.x, from0, r.x + r.w, from1, r.x, y0, r.x + r.w, y0 + r.h, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
        if (alone) glDisable(GL_SCISSOR_TEST);
    }

    bool Create(int w, int h) {
        GLint texture = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glGenTextures(1, &colour_);
        glBindTexture(GL_TEXTURE_2D, colour_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &fbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
        bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        // GL's fills need a stencil.
        if (ok && gl_) {
            GLint renderbuffer = 0;
            glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
            glGenRenderbuffers(1, &stencil_);
            glBindRenderbuffer(GL_RENDERBUFFER, stencil_);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, w, h);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencil_);
            ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
            if (!ok) {
                // Some drivers take a stencil only together with depth.
                glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
                glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
                glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                          stencil_);
                ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
            }
            glBindRenderbuffer(GL_RENDERBUFFER, (GLuint)renderbuffer);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)window_);
        glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
        pictureW_ = w;
        pictureH_ = h;
        return ok;
    }

    void Release() {
        if (fbo_ != 0) glDeleteFramebuffers(1, &fbo_);
        if (stencil_ != 0) glDeleteRenderbuffers(1, &stencil_);
        if (colour_ != 0) glDeleteTextures(1, &colour_);
        fbo_ = colour_ = stencil_ = 0;
        pictureW_ = pictureH_ = 0;
        stale_.clear();
    }

    GLuint fbo_ = 0, colour_ = 0, stencil_ = 0;
    int pictureW_ = 0, pictureH_ = 0;
    GLint window_ = 0;  // the window's own framebuffer
    Display* dpy_ = nullptr;
    GLXDrawable drawable_ = 0;
    bool checked_ = false, failed_ = false, copies_ = false;
    bool gl_ = false;  // GL draws the regions into the texture
    // This frame goes to the screen as images; the regions the texture has not had since.
    bool imagesNow_ = false;
    static constexpr size_t kMaxStale = 64;
    std::vector<PixelRect> stale_;
    struct {
        ScreenImages screen;
        bool fitted = false;  // the first window took images
    } images_;
};

}  // namespace

std::unique_ptr<FrameTarget> MakeOffscreenPicture(NVGcontext* ctx) {
    if (ctx == nullptr) return nullptr;
    return std::make_unique<OffscreenPicture>();
}

}  // namespace ui
}  // namespace chstrip
