// Screenshots of a DGL window under a virtual X server, compared with golden pictures: the
// window's pixels, a per-channel comparison with a diff picture, and the check of one scene.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace zvshot {

inline cairo_surface_t* Grab(unsigned long window, int x, int y, int w, int h) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return nullptr;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, static_cast<::Window>(window), &a) || x + w > a.width || y + h > a.height) {
        std::fprintf(stderr, "shot: window is %dx%d, wanted %d,%d %dx%d\n", a.width, a.height, x, y, w, h);
        XCloseDisplay(d);
        return nullptr;
    }
    XImage* img = XGetImage(d, static_cast<::Window>(window), x, y, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
    cairo_surface_t* s = nullptr;
    if (img != nullptr) {
        s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        unsigned char* px = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                reinterpret_cast<uint32_t*>(px + j * stride)[i] =
                    0xFF000000u | (XGetPixel(img, i, j) & 0xFFFFFFu);
        cairo_surface_mark_dirty(s);
        XDestroyImage(img);
    }
    XCloseDisplay(d);
    return s;
}

// The window is mapped and viewable at w x h.
inline bool ShownAt(unsigned long window, int w, int h) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return false;
    XWindowAttributes a;
    const bool ok = XGetWindowAttributes(d, static_cast<::Window>(window), &a) && a.map_state == IsViewable &&
                    a.width == w && a.height == h;
    XCloseDisplay(d);
    return ok;
}

inline bool SameShots(cairo_surface_t* a, cairo_surface_t* b) {
    if (a == nullptr || b == nullptr) return false;
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    const int h = cairo_image_surface_get_height(a), stride = cairo_image_surface_get_stride(a);
    return h == cairo_image_surface_get_height(b) && stride == cairo_image_surface_get_stride(b) &&
           std::memcmp(cairo_image_surface_get_data(a), cairo_image_surface_get_data(b),
                       (size_t)h * stride) == 0;
}

// Runs `idle` (which draws the window's pending frames; `frames` counts them) until the window is
// viewable at w x h, has drawn two more frames since, and two grabs of it in a row, a frame
// apart, are the same picture: the window shows a settled frame of its size. Conditions rather
// than times, so a loaded machine waits longer for the same picture; at most a minute.
inline bool Settle(unsigned long window, int w, int h, const std::function<void()>& idle,
                   const std::function<int()>& frames) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int sized = -1;
    cairo_surface_t* last = nullptr;
    bool same = false;
    while (!same && std::chrono::steady_clock::now() < end) {
        idle();
        if (!ShownAt(window, w, h)) {
            sized = -1;
            continue;
        }
        if (sized < 0) sized = frames();
        if (frames() < sized + 2) continue;
        cairo_surface_t* now = Grab(window, 0, 0, w, h);
        same = SameShots(now, last);
        if (last != nullptr) cairo_surface_destroy(last);
        last = now;
        sized = frames() - 1;  // one more frame before the next grab
    }
    if (last != nullptr) cairo_surface_destroy(last);
    if (!same) std::fprintf(stderr, "shot: no settled %dx%d frame within a minute\n", w, h);
    return same;
}

inline long Compare(cairo_surface_t* a, cairo_surface_t* b, int tolerance, cairo_surface_t* diff) {
    const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
    const int sa = cairo_image_surface_get_stride(a), sb = cairo_image_surface_get_stride(b);
    const int sd = cairo_image_surface_get_stride(diff);
    const unsigned char* pa = cairo_image_surface_get_data(a);
    const unsigned char* pb = cairo_image_surface_get_data(b);
    unsigned char* pd = cairo_image_surface_get_data(diff);
    long bad = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t u = reinterpret_cast<const uint32_t*>(pa + y * sa)[x];
            const uint32_t v = reinterpret_cast<const uint32_t*>(pb + y * sb)[x];
            int worst = 0;
            for (int sh = 0; sh < 24; sh += 8) {
                const int d = std::abs(static_cast<int>((u >> sh) & 255) - static_cast<int>((v >> sh) & 255));
                worst = d > worst ? d : worst;
            }
            const bool off = worst > tolerance;
            bad += off;
            reinterpret_cast<uint32_t*>(pd + y * sd)[x] =
                off ? 0xFFFF2020u : (0xFF000000u | ((u >> 2) & 0x3F3F3F));
        }
    cairo_surface_mark_dirty(diff);
    return bad;
}

// Writes the shot; compares it with the golden picture (or rewrites that). True when it matches.
inline bool Check(cairo_surface_t* shot, const std::string& name, const std::string& goldenDir,
                  const std::string& folder) {
    cairo_surface_write_to_png(shot, (folder + "/" + name + ".png").c_str());
    const std::string golden = goldenDir + "/" + name + ".png";
    if (const char* u = std::getenv("ZV_UPDATE_GOLDEN"); u != nullptr && std::string(u) == "1") {
        const bool ok = cairo_surface_write_to_png(shot, golden.c_str()) == CAIRO_STATUS_SUCCESS;
        std::printf("golden picture %s %s\n", golden.c_str(), ok ? "written" : "NOT written");
        return ok;
    }
    const int w = cairo_image_surface_get_width(shot), h = cairo_image_surface_get_height(shot);
    cairo_surface_t* want = cairo_image_surface_create_from_png(golden.c_str());
    if (cairo_surface_status(want) != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_width(want) != w ||
        cairo_image_surface_get_height(want) != h) {
        std::fprintf(stderr, "shot: golden picture %s missing or of another size\n", golden.c_str());
        cairo_surface_destroy(want);
        return false;
    }
    cairo_surface_t* diff = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    const long bad = Compare(shot, want, 24, diff);
    const long allowed = static_cast<long>(w) * h / 500;  // 0.2 %
    std::printf("%s: %ld of %d pixels differ (allowed %ld)\n", name.c_str(), bad, w * h, allowed);
    if (bad > allowed) {
        cairo_surface_write_to_png(diff, (folder + "/" + name + "_diff.png").c_str());
        std::fprintf(stderr, "shot: %s mismatch, see %s/%s_diff.png\n", name.c_str(), folder.c_str(),
                     name.c_str());
    }
    cairo_surface_destroy(diff);
    cairo_surface_destroy(want);
    return bad <= allowed;
}

}  // namespace zvshot
