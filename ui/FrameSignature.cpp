/*
 * Puts hashing wrappers in front of a NanoVG renderer and finds the signature for a callback
 * through a fixed table keyed by the back-end's user pointer. Attach fills a slot, copies the
 * renderer's parameters into `real` and then swaps in the wrappers. From there Viewport restarts
 * the hash, the draw wrappers mix in what they are handed, and Flush records the result as
 * presented. While `probing` is set the same path runs without forwarding the drawing, and
 * EndProbe returns the hash.
 */
#include "ui/FrameSignature.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace chstrip {
namespace ui {
namespace {

// The renderer's callbacks get the back-end's own user pointer, which other code reads through
// the context (the GL back-end's image handles): it stays as it is, and the wrappers find their
// signature by it. One entry per open editor window.
constexpr int kSlots = 64;
// A null key marks a free slot, and index i of both arrays belongs together. Find reads them
// without the lock; gSlotsLock covers the claiming and freeing of slots.
std::atomic<void*> gKeys[kSlots];
std::atomic<FrameSignature*> gSignatures[kSlots];
std::mutex gSlotsLock;

FrameSignature* Find(void* user) {
    for (int i = 0; i < kSlots; ++i)
        if (gKeys[i].load(std::memory_order_acquire) == user) return gSignatures[i].load(std::memory_order_acquire);
    return nullptr;
}

constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;

// The multiplier is odd, so the product modulo 2^64 loses nothing. Multiplying carries changes
// upwards only; the shift brings the high bits back down for the next step.
inline uint64_t Step(uint64_t h, uint64_t w) {
    h = (h ^ w) * kMul;
    return h ^ (h >> 31);
}

// `kind` is 1 for fills, 2 for strokes and 3 for triangle lists, so equal paint and vertices still
// hash differently per call type.
void MixPaint(FrameSignature& s, int kind, const NVGpaint* paint, NVGcompositeOperationState op,
              const NVGscissor* scissor, float fringe) {
    s.Mix(&kind, sizeof kind);
    s.Mix(paint, sizeof *paint);
    s.Mix(&op, sizeof op);
    s.Mix(scissor, sizeof *scissor);
    s.Mix(&fringe, sizeof fringe);
}

// Hashes the vertices themselves, not the pointers to them, which may differ between two equal
// frames. The counts go in first: four fill vertices and no stroke differ from no fill and four
// stroke vertices.
void MixPaths(FrameSignature& s, const NVGpath* paths, int npaths) {
    s.Mix(&npaths, sizeof npaths);
    for (int i = 0; i < npaths; ++i) {
        const NVGpath& p = paths[i];
        const int head[5] = {p.nfill, p.nstroke, p.winding, p.closed, p.convex};
        s.Mix(head, sizeof head);
        if (p.nfill > 0) s.Mix(p.fill, sizeof(NVGvertex) * (size_t)p.nfill);
        if (p.nstroke > 0) s.Mix(p.stroke, sizeof(NVGvertex) * (size_t)p.nstroke);
    }
}

int CreateTexture(void* u, int type, int w, int h, int flags, const unsigned char* data) {
    FrameSignature* s = Find(u);
    if (s == nullptr) return 0;
    // Texture calls are forwarded in a probe too, so the context has to be ready before this one
    // goes on.
    s->BeforeTextureWork();
    return s->real.renderCreateTexture(u, type, w, h, flags, data);
}

int DeleteTexture(void* u, int image) {
    FrameSignature* s = Find(u);
    if (s == nullptr) return 0;
    s->BeforeTextureWork();
    return s->real.renderDeleteTexture(u, image);
}

int UpdateTexture(void* u, int image, int x, int y, int w, int h, const unsigned char* data) {
    FrameSignature* s = Find(u);
    if (s == nullptr) return 0;
    s->BeforeTextureWork();
    return s->real.renderUpdateTexture(u, image, x, y, w, h, data);
}

void Viewport(void* u, float w, float h, float ratio) {
    FrameSignature* s = Find(u);
    if (s == nullptr) return;
    s->StartFrame();
    const float v[3] = {w, h, ratio};
    s->Mix(v, sizeof v);
    if (!s->probing) s->real.renderViewport(u, w, h, ratio);
}

void Cancel(void* u) {
    FrameSignature* s = Find(u);
    if (s != nullptr && !s->probing) s->real.renderCancel(u);
}

void Flush(void* u) {
    FrameSignature* s = Find(u);
    if (s == nullptr) return;
    // A probe must not reach EndPresented, or its hash would count as the picture on screen.
    if (s->probing) return;
    s->real.renderFlush(u);
    s->EndPresented();
}

void Fill(void* u, NVGpaint* paint, NVGcompositeOperationState op, NVGscissor* scissor, float fringe,
          const float* bounds, const NVGpath* paths, int npaths) {
    FrameSignature* s = Find(u);
    if (s == nullptr) return;
    MixPaint(*s, 1, paint, op, scissor, fringe);
    s->Mix(bounds, 4 * sizeof(float));
    MixPaths(*s, paths, npaths);
    if (!s->probing) s->real.renderFill(u, paint, op, scissor, fringe, bounds, paths, npaths);
}

void Stroke(void* u, NVGpaint* paint, NVGcompositeOperationState op, NVGscissor* scissor, float fringe,
            float width, const NVGpath* paths, int npaths) {
    FrameSignature* s = Find(u);
    if (s == nullptr) return;
    MixPaint(*s, 2, paint, op, scissor, fringe);
    s->Mix(&width, sizeof width);
    MixPaths(*s, paths, npaths);
    if (!s->probing) s->real.renderStroke(u, paint, op, scissor, fringe, width, paths, npaths);
}

void Triangles(void* u, NVGpaint* paint, NVGcompositeOperationState op, NVGscissor* scissor,
               const NVGvertex* verts, int nverts, float fringe) {
    FrameSignature* s = Find(u);
    if (s == nullptr) return;
    MixPaint(*s, 3, paint, op, scissor, fringe);
    s->Mix(&nverts, sizeof nverts);
    if (nverts > 0) s->Mix(verts, sizeof(NVGvertex) * (size_t)nverts);
    if (!s->probing) s->real.renderTriangles(u, paint, op, scissor, verts, nverts, fringe);
}

}  // namespace

FrameSignature::~FrameSignature() { Detach(); }

bool FrameSignature::Attach(NVGcontext* ctx) {
    if (ctx == nullptr || ctx_ != nullptr) return false;
    NVGparams* p = nvgInternalParams(ctx);
    if (p == nullptr || Find(p->userPtr) != nullptr) return false;
    int slot = -1;
    {
        std::lock_guard<std::mutex> lock(gSlotsLock);
        for (int i = 0; i < kSlots && slot < 0; ++i)
            if (gKeys[i].load() == nullptr) slot = i;
        if (slot >= 0) {
            // The signature is stored before its key: a lock-free Find that sees the key then also
            // sees the signature.
            gSignatures[slot].store(this, std::memory_order_release);
            gKeys[slot].store(p->userPtr, std::memory_order_release);
        }
    }
    if (slot < 0) return false;
    // The copy has to come before the swaps below, or the wrappers would forward to themselves.
    real = *p;
    p->renderCreateTexture = CreateTexture;
    p->renderDeleteTexture = DeleteTexture;
    p->renderUpdateTexture = UpdateTexture;
    p->renderViewport = Viewport;
    p->renderCancel = Cancel;
    p->renderFlush = Flush;
    p->renderFill = Fill;
    p->renderStroke = Stroke;
    p->renderTriangles = Triangles;
    ctx_ = ctx;
    havePresented_ = false;
    return true;
}

void FrameSignature::Detach() {
    // Makes a second call harmless, such as an explicit Detach followed by the destructor. While
    // attached, the context must still exist, since its callbacks are written back here.
    if (ctx_ == nullptr) return;
    NVGparams* p = nvgInternalParams(ctx_);
    p->renderCreateTexture = real.renderCreateTexture;
    p->renderDeleteTexture = real.renderDeleteTexture;
    p->renderUpdateTexture = real.renderUpdateTexture;
    p->renderViewport = real.renderViewport;
    p->renderCancel = real.renderCancel;
    p->renderFlush = real.renderFlush;
    p->renderFill = real.renderFill;
    p->renderStroke = real.renderStroke;
    p->renderTriangles = real.renderTriangles;
    std::lock_guard<std::mutex> lock(gSlotsLock);
    for (int i = 0; i < kSlots; ++i)
        if (gSignatures[i].load() == this) {
            gKeys[i].store(nullptr, std::memory_order_release);
            gSignatures[i].store(nullptr, std::memory_order_release);
        }
    ctx_ = nullptr;
}

void FrameSignature::BeginProbe() {
    probing = true;
    // Reset per probe, so that needContext runs at most once in each. The hash is not reset here;
    // Viewport does that when the frame begins.
    contextGiven = false;
}

uint64_t FrameSignature::EndProbe() {
    probing = false;
    return hash_;
}

void FrameSignature::EndPresented() {
    presented_ = hash_;
    havePresented_ = true;
    // Cleared after the flush, so texture work done while drawing this frame does not make the
    // next probe differ.
    texturesChanged_ = false;
    ++presentedFrames;
}

void FrameSignature::Mix(const void* data, size_t bytes) {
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
        // The tail is at most 7 bytes, and its length goes into the top byte, so one zero byte and
        // two zero bytes differ. The 20 bytes of `head` in MixPaths take two 8-byte steps in lane
        // a, then a 4-byte tail in lane b.
        b = Step(b, w[0] ^ ((uint64_t)bytes << 56));
    }
    // The lanes are folded in a fixed order, so the result depends on the order of the Mix calls
    // and on how the data is split between them.
    hash_ = Step(Step(Step(a, b), c), d);
}

}  // namespace ui
}  // namespace chstrip
