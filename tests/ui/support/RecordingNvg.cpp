/*
 * Implements a NanoVG render backend that paints nothing and keeps what it is given, so a test can
 * inspect a frame. The constructor hands NanoVG a table of callbacks with the recorder as user
 * pointer; drawing through the context then lands in the recorded calls, while strings arrive
 * separately through the UI's text observer. Both lists number their entries from one shared
 * counter, which lets shapes and texts be ordered against each other. Starting a frame empties the
 * lists, but textures stay.
 */
#include "RecordingNvg.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/DrawObserver.h"
#include "ui/Text.h"

namespace zvtest {
namespace {

RecordingNvg* Self(void* p) { return static_cast<RecordingNvg*>(p); }

// The first point replaces the box; otherwise the origin of a zeroed box would be counted in.
// Points (10,20) then (5,30) give 5,20 to 10,30.
void Grow(Box& b, float x, float y, bool& first) {
    if (first) {
        b = {x, y, x, y};
        first = false;
        return;
    }
    b.x0 = std::min(b.x0, x);
    b.y0 = std::min(b.y0, y);
    b.x1 = std::max(b.x1, x);
    b.y1 = std::max(b.y1, y);
}

// A zero return would make nvgCreateInternal fail.
int Create(void*, void*) { return 1; }

int CreateTexture(void* u, int type, int w, int h, int flags, const unsigned char* data) {
    RecordingNvg* r = Self(u);
    const int id = r->nextTexture++;
    Texture& t = r->textures[id];
    t.type = type;
    t.w = w;
    t.h = h;
    t.flags = flags;
    // RGBA takes four bytes a pixel, any other type one: 4 x 2 is 32 bytes or 8. Without data the
    // buffer is zero-filled to full size, so later partial updates have somewhere to write.
    const size_t bytes = (size_t)w * (size_t)h * (type == NVG_TEXTURE_RGBA ? 4u : 1u);
    if (data != nullptr)
        t.data.assign(data, data + bytes);
    else
        t.data.assign(bytes, 0);
    ++r->texturesCreated;
    return id;
}

int DeleteTexture(void* u, int image) {
    RecordingNvg* r = Self(u);
    // An unknown id reports failure and is not counted as a deletion.
    if (r->textures.erase(image) == 0) return 0;
    ++r->texturesDeleted;
    return 1;
}

int UpdateTexture(void* u, int image, int x, int y, int w, int h, const unsigned char* data) {
    RecordingNvg* r = Self(u);
    auto it = r->textures.find(image);
    if (it == r->textures.end()) return 0;
    Texture& t = it->second;
    // Source and target share one byte offset, since both hold the full image: width 8, row 2, x 3
    // in RGBA is (16 + 3) * 4 = 76.
    const int px = t.type == NVG_TEXTURE_RGBA ? 4 : 1;
    // NanoVG passes the whole image and the dirty rectangle within it.
    for (int row = y; row < y + h && row < t.h; ++row)
        std::memcpy(&t.data[((size_t)row * t.w + x) * px], data + ((size_t)row * t.w + x) * px,
                    (size_t)w * px);
    return 1;
}

int TextureSize(void* u, int image, int* w, int* h) {
    RecordingNvg* r = Self(u);
    auto it = r->textures.find(image);
    if (it == r->textures.end()) return 0;
    *w = it->second.w;
    *h = it->second.h;
    return 1;
}

void Viewport(void* u, float w, float h, float) {
    Self(u)->viewW = w;
    Self(u)->viewH = h;
}

void Cancel(void*) {}
void Flush(void* u) { ++Self(u)->flushes; }

// Paint and scissor are copied because NanoVG's pointers hold only during the callback. Callers
// finish the returned entry before another is appended.
DrawCall& Begin(RecordingNvg* r, DrawCall::Kind kind, const NVGpaint* paint, const NVGscissor* scissor) {
    r->calls.emplace_back();
    DrawCall& c = r->calls.back();
    c.kind = kind;
    c.paint = *paint;
    c.scissor = *scissor;
    c.index = r->next++;
    return c;
}

void Fill(void* u, NVGpaint* paint, NVGcompositeOperationState, NVGscissor* scissor, float,
          const float* bounds, const NVGpath* paths, int npaths) {
    RecordingNvg* r = Self(u);
    DrawCall& c = Begin(r, DrawCall::kFill, paint, scissor);
    c.bounds = {bounds[0], bounds[1], bounds[2], bounds[3]};
    // Bounds are recorded even when the outlines are not kept.
    if (!r->keepPaths) return;
    for (int i = 0; i < npaths; ++i) c.paths.emplace_back(paths[i].fill, paths[i].fill + paths[i].nfill);
}

void Stroke(void* u, NVGpaint* paint, NVGcompositeOperationState, NVGscissor* scissor, float, float width,
            const NVGpath* paths, int npaths) {
    RecordingNvg* r = Self(u);
    DrawCall& c = Begin(r, DrawCall::kStroke, paint, scissor);
    c.strokeWidth = width;
    // Declared outside the path loop so that one box spans all paths. NanoVG passes no bounds for
    // strokes; these vertices are the widened outline, so the box includes the line's thickness.
    bool first = true;
    for (int i = 0; i < npaths; ++i) {
        for (int k = 0; k < paths[i].nstroke; ++k)
            Grow(c.bounds, paths[i].stroke[k].x, paths[i].stroke[k].y, first);
        if (r->keepPaths) c.paths.emplace_back(paths[i].stroke, paths[i].stroke + paths[i].nstroke);
    }
}

void Triangles(void* u, NVGpaint* paint, NVGcompositeOperationState, NVGscissor* scissor,
               const NVGvertex* verts, int nverts, float) {
    RecordingNvg* r = Self(u);
    DrawCall& c = Begin(r, DrawCall::kTriangles, paint, scissor);
    bool first = true;
    for (int k = 0; k < nverts; ++k) Grow(c.bounds, verts[k].x, verts[k].y, first);
    if (r->keepPaths) c.paths.emplace_back(verts, verts + nverts);
}

void Delete(void*) {}

void Seen(void* user, const chstrip::ui::TextSeen& t) {
    RecordingNvg* r = Self(user);
    DrawnText d;
    d.text = t.text != nullptr ? t.text : "";
    d.face = t.face != nullptr ? t.face : "";
    d.x = t.x;
    d.y = t.y;
    d.size = t.size;
    d.tracking = t.tracking;
    d.width = t.width;
    d.colour = t.colour;
    d.align = t.align;
    d.index = r->next++;
    // Without a context the device position and scale keep their defaults. Scale is the length of
    // the transformed x axis, so rotation does not alter it: doubled and turned 90 degrees, (0, 2)
    // still gives 2.
    if (t.ctx != nullptr) {
        float xf[6];
        nvgCurrentTransform(t.ctx, xf);
        nvgTransformPoint(&d.devX, &d.devY, xf, t.x, t.y);
        d.scale = std::sqrt(xf[0] * xf[0] + xf[1] * xf[1]);
    }
    r->texts.push_back(std::move(d));
}

}  // namespace

RecordingNvg::RecordingNvg(bool loadFonts, bool observeTexts) {
    NVGparams p;
    std::memset(&p, 0, sizeof p);
    p.userPtr = this;
    p.edgeAntiAlias = 0;  // plain outlines: the points a test reads are the path's own
    p.renderCreate = Create;
    p.renderCreateTexture = CreateTexture;
    p.renderDeleteTexture = DeleteTexture;
    p.renderUpdateTexture = UpdateTexture;
    p.renderGetTextureSize = TextureSize;
    p.renderViewport = Viewport;
    p.renderCancel = Cancel;
    p.renderFlush = Flush;
    p.renderFill = Fill;
    p.renderStroke = Stroke;
    p.renderTriangles = Triangles;
    p.renderDelete = Delete;
    ctx = nvgCreateInternal(&p, nullptr);
    if (loadFonts && ctx != nullptr) chstrip::ui::RegisterFonts(ctx);
    // The observer is shared, so the recorder that registers last receives the texts.
    if (observeTexts) {
        chstrip::ui::TextObserver& o = chstrip::ui::CurrentTextObserver();
        o.seen = Seen;
        o.user = this;
        observing = true;
    }
}

RecordingNvg::~RecordingNvg() {
    // Unregisters only if the observer still points here, so a recorder that took over later keeps
    // receiving texts.
    if (observing) {
        chstrip::ui::TextObserver& o = chstrip::ui::CurrentTextObserver();
        if (o.user == this) o = chstrip::ui::TextObserver{};
    }
    // Deleting the context calls back into DeleteTexture for the font atlas, so it must happen
    // while the texture map is still alive.
    if (ctx != nullptr) nvgDeleteInternal(ctx);
}

// Clearing invalidates pointers obtained from the previous frame's queries; after EndFrame the
// records stay readable.
void RecordingNvg::BeginFrame(float width, float height) {
    Clear();
    nvgBeginFrame(ctx, width, height, 1.0f);
}

void RecordingNvg::EndFrame() { nvgEndFrame(ctx); }

void RecordingNvg::Clear() {
    calls.clear();
    texts.clear();
    next = 0;
}

// Tests the bounding box, not the shape, so a circle also matches at its box's corners. Results
// are in drawing order, the topmost last.
std::vector<const DrawCall*> RecordingNvg::FillsAt(float x, float y) const {
    std::vector<const DrawCall*> out;
    for (const DrawCall& c : calls)
        if (c.kind == DrawCall::kFill && !c.Textured() && c.bounds.Contains(x, y)) out.push_back(&c);
    return out;
}

std::vector<const DrawnText*> RecordingNvg::TextsNamed(const std::string& text) const {
    std::vector<const DrawnText*> out;
    for (const DrawnText& t : texts)
        if (t.text == text) out.push_back(&t);
    return out;
}

int RecordingNvg::Count(DrawCall::Kind kind) const {
    return (int)std::count_if(calls.begin(), calls.end(),
                              [kind](const DrawCall& c) { return c.kind == kind; });
}

// The scissor is stored as a centre and half extents: 10,20 sized 100 x 40 has centre 60,40 and
// extents 50,20, giving 10,20 to 110,60. Absolute values make the box enclose a rotated scissor.
// With none set, NanoVG zeroes the transform and the result is a zero box at the origin.
Box DrawCall::ScissorBox() const {
    const float* m = scissor.xform;
    const float ex = scissor.extent[0] * std::fabs(m[0]) + scissor.extent[1] * std::fabs(m[2]);
    const float ey = scissor.extent[0] * std::fabs(m[1]) + scissor.extent[1] * std::fabs(m[3]);
    return {m[4] - ex, m[5] - ey, m[4] + ex, m[5] + ey};
}

bool SameColour(NVGcolor a, NVGcolor b) {
    // Half of one 8-bit step: rounding passes, while neighbouring levels such as 100 and 101
    // differ.
    const float e = 0.5f / 255.0f;
    return std::fabs(a.r - b.r) <= e && std::fabs(a.g - b.g) <= e && std::fabs(a.b - b.b) <= e &&
           std::fabs(a.a - b.a) <= e;
}

// The casts keep the low eight bits, so components must be 0 to 255; 256 would wrap to 0.
NVGcolor Rgba(int r, int g, int b, int a) {
    return nvgRGBA((unsigned char)r, (unsigned char)g, (unsigned char)b, (unsigned char)a);
}

}  // namespace zvtest
