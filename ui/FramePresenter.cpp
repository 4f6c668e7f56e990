#include "ui/FramePresenter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

namespace chstrip {
namespace ui {
namespace {

// The renderer's callbacks get the back-end's own user pointer, which other code reads through
// the context (the GL back-end's image handles): it stays as it is, and the wrappers find their
// signature by it. One entry per open editor window.
constexpr int kSlots = 64;
std::atomic<void*> gKeys[kSlots];
std::atomic<FramePresenter*> gPresenters[kSlots];
std::mutex gSlotsLock;

FramePresenter* Find(void* user) {
    for (int i = 0; i < kSlots; ++i)
        if (gKeys[i].load(std::memory_order_acquire) == user)
            return gPresenters[i].load(std::memory_order_acquire);
    return nullptr;
}

constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;

inline uint64_t Step(uint64_t h, uint64_t w) {
    h = (h ^ w) * kMul;
    return h ^ (h >> 31);
}

// What a call can touch: its vertices (fringe and stroke width are vertices too), widened by a
// pixel for the rasteriser's rounding, cut by its scissor.
struct BoxBuilder {
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    void Take(const NVGvertex* v, int n) {
        for (int i = 0; i < n; ++i) {
            x0 = std::min(x0, v[i].x);
            x1 = std::max(x1, v[i].x);
            y0 = std::min(y0, v[i].y);
            y1 = std::max(y1, v[i].y);
        }
    }
    void TakePaths(const NVGpath* paths, int npaths) {
        for (int i = 0; i < npaths; ++i) {
            if (paths[i].nfill > 0) Take(paths[i].fill, paths[i].nfill);
            if (paths[i].nstroke > 0) Take(paths[i].stroke, paths[i].nstroke);
        }
    }
    CallBox Done(const NVGscissor& sc) const {
        CallBox b{x0 - 1, y0 - 1, x1 + 1, y1 + 1};
        // As the GL back-end reads it: an extent below -0.5 is no scissor. Its soft edge reaches
        // half a pixel beyond the extent.
        if (sc.extent[0] >= -0.5f && sc.extent[1] >= -0.5f) {
            const float hx =
                std::fabs(sc.xform[0]) * sc.extent[0] + std::fabs(sc.xform[2]) * sc.extent[1] + 1;
            const float hy =
                std::fabs(sc.xform[1]) * sc.extent[0] + std::fabs(sc.xform[3]) * sc.extent[1] + 1;
            b.x0 = std::max(b.x0, sc.xform[4] - hx);
            b.x1 = std::min(b.x1, sc.xform[4] + hx);
            b.y0 = std::max(b.y0, sc.xform[5] - hy);
            b.y1 = std::min(b.y1, sc.xform[5] + hy);
        }
        // NaN bounds mark nothing: such a call draws nothing the rasteriser can place.
        if (!(b.x1 > b.x0 && b.y1 > b.y0)) b = CallBox{};
        return b;
    }
};

}  // namespace

// Each finds its presenter by the user pointer and reads and writes its private state.
struct FramePresenter::Calls {
    // A call's state and its few numbers (`extra`) in one block: mixed at once, as most calls
    // are small (a text run, a rectangle) and each mix ends with a fold of its lanes.
    static void MixPaint(FramePresenter& s, int kind, const NVGpaint* paint, NVGcompositeOperationState op,
                         const NVGscissor* scissor, float fringe, const void* extra = nullptr,
                         size_t extraBytes = 0) {
        unsigned char block[sizeof kind + sizeof *paint + sizeof op + sizeof *scissor + sizeof fringe + 24];
        size_t at = 0;
        auto put = [&](const void* p, size_t n) {
            std::memcpy(block + at, p, n);
            at += n;
        };
        put(&kind, sizeof kind);
        put(paint, sizeof *paint);
        put(&op, sizeof op);
        put(scissor, sizeof *scissor);
        put(&fringe, sizeof fringe);
        if (extraBytes > 0 && extraBytes <= 24) put(extra, extraBytes);
        s.Mix(block, at);
    }

    // The paths of a call whose count went with its paint.
    static void MixPaths(FramePresenter& s, const NVGpath* paths, int npaths) {
        for (int i = 0; i < npaths; ++i) {
            const NVGpath& p = paths[i];
            const int head[5] = {p.nfill, p.nstroke, p.winding, p.closed, p.convex};
            s.Mix(head, sizeof head);
            if (p.nfill > 0) s.Mix(p.fill, sizeof(NVGvertex) * (size_t)p.nfill);
            if (p.nstroke > 0) s.Mix(p.stroke, sizeof(NVGvertex) * (size_t)p.nstroke);
        }
    }

    // Textures go to the GL renderer and, kept alike, to the picture drawn in software.
    static int CreateTexture(void* u, int type, int w, int h, int flags, const unsigned char* data) {
        FramePresenter* s = Find(u);
        if (s == nullptr) return 0;
        s->BeforeTextureWork();
        const int image = s->real_.renderCreateTexture(u, type, w, h, flags, data);
        s->TextureCreated(image, type);
        if (image > 0) s->canvas_.MirrorCreate(image, type, w, h, flags, data);
        return image;
    }

    static int DeleteTexture(void* u, int image) {
        FramePresenter* s = Find(u);
        if (s == nullptr) return 0;
        s->BeforeTextureWork();
        s->TextureChanged(image, true);
        s->canvas_.MirrorDelete(image);
        return s->real_.renderDeleteTexture(u, image);
    }

    static int UpdateTexture(void* u, int image, int x, int y, int w, int h, const unsigned char* data) {
        FramePresenter* s = Find(u);
        if (s == nullptr) return 0;
        s->BeforeTextureWork();
        s->TextureChanged(image, false);
        const int done = s->real_.renderUpdateTexture(u, image, x, y, w, h, data);
        // Only the fonts' first atlas was made before the signature came: an alpha texture, empty
        // until glyphs are added.
        int tw = 0, th = 0;
        if (done && !s->canvas_.Knows(image) && s->real_.renderGetTextureSize(u, image, &tw, &th))
            s->canvas_.MirrorCreate(image, NVG_TEXTURE_ALPHA, tw, th, 0, nullptr);
        if (done) s->canvas_.MirrorUpdate(image, x, y, w, h, data);
        return done;
    }

    static void Viewport(void* u, float w, float h, float ratio) {
        FramePresenter* s = Find(u);
        if (s == nullptr) return;
        s->StartFrame(w, h, ratio);
        const float v[3] = {w, h, ratio};
        s->Mix(v, sizeof v);
        if (!s->probing_) s->real_.renderViewport(u, w, h, ratio);
    }

    static void Cancel(void* u) {
        FramePresenter* s = Find(u);
        if (s == nullptr || s->probing_) return;
        if (s->recording_) {
            s->recording_ = false;
            s->recorded_.Clear();
        }
        s->real_.renderCancel(u);
    }

    static void Flush(void* u) {
        FramePresenter* s = Find(u);
        if (s == nullptr) return;
        if (s->probing_) return;
        if (s->recording_) {
            s->PresentRecorded(u);
        } else if (s->own_) {
            // A frame the target cannot take: the framework's paint draws it.
            s->real_.renderCancel(u);
            s->NeedWindowFrame();
            return;
        } else {
            s->real_.renderFlush(u);
        }
        s->EndPresented();
    }

    // A recorded call: its box is damage under its signature, and the call is kept for the picture.
    template <typename KeepCall>
    static void Keep(FramePresenter& s, uint64_t signature, const CallBox& box, KeepCall keepCall) {
        s.damage_.Add(signature, box);
        keepCall(box);
        s.recorded_.Sign(signature);
    }

    static void Fill(void* u, NVGpaint* paint, NVGcompositeOperationState op, NVGscissor* scissor,
                     float fringe, const float* bounds, const NVGpath* paths, int npaths) {
        FramePresenter* s = Find(u);
        if (s == nullptr) return;
        s->BeginCall();
        float extra[5];
        std::memcpy(extra, bounds, 4 * sizeof(float));
        std::memcpy(&extra[4], &npaths, sizeof npaths);
        MixPaint(*s, 1, paint, op, scissor, fringe, extra, sizeof extra);
        MixPaths(*s, paths, npaths);
        const uint64_t signature = s->EndCall();
        if (s->recording_) {
            BoxBuilder b;
            b.TakePaths(paths, npaths);
            Keep(*s, signature, b.Done(*scissor), [&](const CallBox& box) {
                s->recorded_.Fill(*paint, op, *scissor, fringe, bounds, paths, npaths, box);
            });
        } else if (!s->probing_) {
            s->real_.renderFill(u, paint, op, scissor, fringe, bounds, paths, npaths);
        }
    }

    static void Stroke(void* u, NVGpaint* paint, NVGcompositeOperationState op, NVGscissor* scissor,
                       float fringe, float width, const NVGpath* paths, int npaths) {
        FramePresenter* s = Find(u);
        if (s == nullptr) return;
        s->BeginCall();
        float extra[2] = {width, 0.0f};
        std::memcpy(&extra[1], &npaths, sizeof npaths);
        MixPaint(*s, 2, paint, op, scissor, fringe, extra, sizeof extra);
        MixPaths(*s, paths, npaths);
        const uint64_t signature = s->EndCall();
        if (s->recording_) {
            BoxBuilder b;
            b.TakePaths(paths, npaths);
            Keep(*s, signature, b.Done(*scissor), [&](const CallBox& box) {
                s->recorded_.Stroke(*paint, op, *scissor, fringe, width, paths, npaths, box);
            });
        } else if (!s->probing_) {
            s->real_.renderStroke(u, paint, op, scissor, fringe, width, paths, npaths);
        }
    }

    static void Triangles(void* u, NVGpaint* paint, NVGcompositeOperationState op, NVGscissor* scissor,
                          const NVGvertex* verts, int nverts, float fringe) {
        FramePresenter* s = Find(u);
        if (s == nullptr) return;
        s->BeginCall();
        MixPaint(*s, 3, paint, op, scissor, fringe, &nverts, sizeof nverts);
        if (nverts > 0) s->Mix(verts, sizeof(NVGvertex) * (size_t)nverts);
        const uint64_t signature = s->EndCall();
        if (s->recording_) {
            BoxBuilder b;
            b.Take(verts, nverts);
            Keep(*s, signature, b.Done(*scissor), [&](const CallBox& box) {
                s->recorded_.Triangles(*paint, op, *scissor, verts, nverts, fringe, box);
            });
        } else if (!s->probing_) {
            s->real_.renderTriangles(u, paint, op, scissor, verts, nverts, fringe);
        }
    }
};

FramePresenter::~FramePresenter() { Detach(); }

bool FramePresenter::Attach(NVGcontext* ctx) {
    if (ctx == nullptr || ctx_ != nullptr) return false;
    NVGparams* p = nvgInternalParams(ctx);
    if (p == nullptr || Find(p->userPtr) != nullptr) return false;
    int slot = -1;
    {
        std::lock_guard<std::mutex> lock(gSlotsLock);
        for (int i = 0; i < kSlots && slot < 0; ++i)
            if (gKeys[i].load() == nullptr) slot = i;
        if (slot >= 0) {
            gPresenters[slot].store(this, std::memory_order_release);
            gKeys[slot].store(p->userPtr, std::memory_order_release);
        }
    }
    if (slot < 0) return false;
    real_ = *p;
    p->renderCreateTexture = Calls::CreateTexture;
    p->renderDeleteTexture = Calls::DeleteTexture;
    p->renderUpdateTexture = Calls::UpdateTexture;
    p->renderViewport = Calls::Viewport;
    p->renderCancel = Calls::Cancel;
    p->renderFlush = Calls::Flush;
    p->renderFill = Calls::Fill;
    p->renderStroke = Calls::Stroke;
    p->renderTriangles = Calls::Triangles;
    ctx_ = ctx;
    havePresented_ = false;
    return true;
}

void FramePresenter::Detach() {
    if (ctx_ == nullptr) return;
    NVGparams* p = nvgInternalParams(ctx_);
    p->renderCreateTexture = real_.renderCreateTexture;
    p->renderDeleteTexture = real_.renderDeleteTexture;
    p->renderUpdateTexture = real_.renderUpdateTexture;
    p->renderViewport = real_.renderViewport;
    p->renderCancel = real_.renderCancel;
    p->renderFlush = real_.renderFlush;
    p->renderFill = real_.renderFill;
    p->renderStroke = real_.renderStroke;
    p->renderTriangles = real_.renderTriangles;
    std::lock_guard<std::mutex> lock(gSlotsLock);
    for (int i = 0; i < kSlots; ++i)
        if (gPresenters[i].load() == this) {
            gKeys[i].store(nullptr, std::memory_order_release);
            gPresenters[i].store(nullptr, std::memory_order_release);
        }
    ctx_ = nullptr;
}

void FramePresenter::BeginProbe() {
    probing_ = true;
    contextGiven_ = false;
}

uint64_t FramePresenter::EndProbe() {
    probing_ = false;
    return hash_;
}

void FramePresenter::StartFrame(float w, float h, float ratio) {
    hash_ = kSeed;
    // The underlay is made again at another size.
    if (w != viewW_ || h != viewH_) under_.clear();
    viewW_ = w;
    viewH_ = h;
    viewRatio_ = ratio;
    // Only whole pixel sizes can be drawn in regions; others go to the window as they always did.
    recording_ = !probing_ && target != nullptr && w >= 1 && h >= 1 && w <= 32768 && h <= 32768 &&
                 w == std::floor(w) && h == std::floor(h);
    if (recording_) {
        recorded_.Clear();
        damage_.Begin((int)w, (int)h);
    }
}

uint64_t FramePresenter::EndCall() {
    const uint64_t call = hash_;
    hash_ = Step(frame_, call);
    return call;
}

// Each region of the picture in software, from a cleared state or from the underlay.
void FramePresenter::DrawRegions(const std::vector<PixelRect>& regions) {
    const NVGparams to = canvas_.Params();
    long drawn = 0;
    replayedCalls = 0;
    const size_t bytes = (size_t)canvas_.Width() * (size_t)canvas_.Height() * 4;
    if (under_.size() != bytes) {
        under_.clear();
        damage_.DropUnderlays();
    }
    // Each region in parts where the underlay holds or not.
    parts_.clear();
    partHolds_.clear();
    for (const PixelRect& r : regions) damage_.UnderlayParts(r, parts_, partHolds_);
    for (size_t k = 0; k < parts_.size(); ++k) {
        const PixelRect& r = parts_[k];
        canvas_.SetClip(r);
        // Where the underlay holds the part, the calls it drew there need not be drawn again.
        int from = 0;
        if (partHolds_[k] && under_.size() == bytes && damage_.UnderlayHolds(r, from))
            CopyRect(under_.data(), canvas_.Pixels(), r);
        else
            canvas_.Clear(r);
        // The calls before the first that changed since the last frame are taken to stay: what
        // they draw here is kept for the next frame.
        int reaching = 0;
        const int first = recorded_.FirstChanged(r, before_, from, reaching);
        if (reaching >= 2 && first < recorded_.Size()) {
            replayedCalls += recorded_.Replay(to, &r, from, first);
            if (under_.size() != bytes) under_.assign(bytes, 0);
            CopyRect(canvas_.Pixels(), under_.data(), r);
            damage_.KeepUnderlay(r, first, recorded_);
            ++underlaysSaved;
            from = first;
        }
        replayedCalls += recorded_.Replay(to, &r, from);
        drawn += r.Area();
    }
    canvas_.ClipAll();
    recorded_.Keys(before_);
    lastRedrawnPixels = drawn;
}

void FramePresenter::CopyRect(const uint8_t* from, uint8_t* to, const PixelRect& r) const {
    const size_t stride = (size_t)canvas_.Width() * 4;
    for (int y = r.y; y < r.y + r.h; ++y) {
        const size_t at = (size_t)y * stride + (size_t)r.x * 4;
        std::memcpy(to + at, from + at, (size_t)r.w * 4);
    }
}

// Each region by GL into the picture: its calls moved to the corner of a viewport that is the
// region, the renderer's work flushed region by region.
void FramePresenter::DrawRegionsGL(void* user, const std::vector<PixelRect>& regions) {
    long drawn = 0;
    replayedCalls = 0;
    for (const PixelRect& r : regions) {
        target->Region(r);
        real_.renderViewport(user, (float)r.w, (float)r.h, viewRatio_);
        replayedCalls += recorded_.Replay(real_, &r, 0, 1 << 30, true);
        real_.renderFlush(user);
        drawn += r.Area();
    }
    real_.renderViewport(user, viewW_, viewH_, viewRatio_);
    lastRedrawnPixels = drawn;
}

// The picture drawn whole by the GL renderer into the window, when it cannot be drawn here.
void FramePresenter::PresentDirect(void* user) {
    recorded_.Replay(real_, nullptr);
    real_.renderFlush(user);
    damage_.Invalidate(TileDamage::kPicture);
    damage_.Commit(TileDamage::kScreen);
    lastRedrawnPixels = (long)viewW_ * (long)viewH_;
}

void FramePresenter::PresentRecorded(void* user) {
    recording_ = false;
    if (own_) {
        PresentOwn(user);
        return;
    }
    const int w = (int)viewW_, h = (int)viewH_;
    bool fresh = false;
    if (target == nullptr || !target->BeginPicture(w, h, fresh)) {
        PresentDirect(user);
        return;
    }
    if (target->DrawsRegions()) {
        pictureW_ = w;
        pictureH_ = h;
        if (fresh) damage_.Invalidate(TileDamage::kPicture);
        DrawRegionsGL(user, damage_.Finish(TileDamage::kPicture));
    } else {
        if (!canvas_.Resize(w, h)) {
            PresentDirect(user);
            return;
        }
        pictureW_ = w;
        pictureH_ = h;
        regions_ = damage_.Finish(TileDamage::kPicture);
        DrawRegions(regions_);
        if (fresh) regions_.assign(1, PixelRect{0, 0, w, h});
        target->Upload(canvas_.Pixels(), regions_);
    }
    target->EndPicture();
    damage_.Commit(TileDamage::kPicture);
    damage_.Commit(TileDamage::kScreen);
}

// A frame of the window's own: a frame that changed nothing costs no GL work at all; one that
// did draws its regions into the picture and puts those on the screen.
void FramePresenter::PresentOwn(void* user) {
    lastRedrawnPixels = 0;
    shown_ = damage_.Finish(TileDamage::kScreen);
    if (shown_.empty()) {
        ownResult_ = Own::kUnchanged;
        return;
    }
    GiveContext();
    const int w = (int)viewW_, h = (int)viewH_;
    // At a new size the framework's paint draws first.
    if (pictureW_ != w || pictureH_ != h) {
        ownResult_ = Own::kNeedsWindowFrame;
        return;
    }
    if (target == nullptr || !target->BeginScreen(w, h)) {
        ownFailed_ = true;
        ownResult_ = Own::kNeedsWindowFrame;
        return;
    }
    if (target->DrawsRegions()) {
        DrawRegionsGL(user, damage_.Finish(TileDamage::kPicture));
        target->ShowRegions(nullptr, shown_);
    } else {
        regions_ = damage_.Finish(TileDamage::kPicture);
        DrawRegions(regions_);
        target->Upload(canvas_.Pixels(), regions_);
        target->ShowRegions(canvas_.Pixels(), shown_);
    }
    damage_.Commit(TileDamage::kPicture);
    damage_.Commit(TileDamage::kScreen);
    ownResult_ = Own::kShown;
}

void FramePresenter::TextureCreated(int image, int type) {
    if (image <= 0 || type == NVG_TEXTURE_ALPHA || image > (1 << 20)) return;
    if ((size_t)image >= images_.size()) images_.resize((size_t)image + 1, 0);
    images_[(size_t)image] = 1;
}

void FramePresenter::TextureChanged(int image, bool deleted) {
    if (image <= 0 || (size_t)image >= images_.size() || images_[(size_t)image] == 0) return;
    if (deleted) images_[(size_t)image] = 0;
    damage_.Invalidate();
    damage_.DropUnderlays();
}

void FramePresenter::EndPresented() {
    presented_ = hash_;
    havePresented_ = true;
    texturesChanged_ = false;
    ++presentedFrames;
}

void FramePresenter::Mix(const void* data, size_t bytes) {
    // Four independent lanes keep the multiplier busy; frames hand over some 100k vertices.
    const auto* p = static_cast<const unsigned char*>(data);
    uint64_t a = hash_, b = hash_ ^ 0x13198A2E03707344ull, c = hash_ ^ 0xA4093822299F31D0ull,
             d = hash_ ^ 0x082EFA98EC4E6C89ull;
    uint64_t w[4];
    while (bytes >= sizeof w) {
        std::memcpy(w, p, sizeof w);
        a = Step(a, w[0]);
        b = Step(b, w[1]);
        c = Step(c, w[2]);
        d = Step(d, w[3]);
        p += sizeof w;
        bytes -= sizeof w;
    }
    while (bytes >= 8) {
        std::memcpy(w, p, 8);
        a = Step(a, w[0]);
        p += 8;
        bytes -= 8;
    }
    if (bytes > 0) {
        w[0] = 0;
        std::memcpy(w, p, bytes);
        b = Step(b, w[0] ^ ((uint64_t)bytes << 56));
    }
    hash_ = Step(Step(Step(a, b), c), d);
}

}  // namespace ui
}  // namespace chstrip
