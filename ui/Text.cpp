#include "ui/Text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "resources/Fonts.h"
#include "ui/DrawObserver.h"
#include "ui/Look.h"

namespace chstrip::ui {

namespace {
void ForgetMeasures();
}  // namespace

void RegisterFonts(NVGcontext* vg) {
    // A new context may have an old one's address.
    ForgetMeasures();
    // NanoVG never frees embedded data (last argument 0).
    nvgCreateFontMem(vg, "Michroma", const_cast<unsigned char*>(fonts::michroma), (int)fonts::michromaSize,
                     0);
    nvgCreateFontMem(vg, "Saira", const_cast<unsigned char*>(fonts::saira), (int)fonts::sairaSize, 0);
    nvgCreateFontMem(vg, "Rajdhani", const_cast<unsigned char*>(fonts::rajdhani), (int)fonts::rajdhaniSize,
                     0);
}

float FaceSize(const char* face, float size) {
    if (std::strcmp(face, "Michroma") == 0) return 1.422f * size;
    if (std::strcmp(face, "Rajdhani") == 0) return 1.276f * TextScale() * size;
    return 1.59f * TextScale() * size;
}

void Font(NVGcontext* vg, const char* face, float size) {
    nvgFontFace(vg, face);
    nvgFontSize(vg, FaceSize(face, size));
    nvgFontBlur(vg, 0.f);
}

int GlyphGroupLength(unsigned char b) {
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0) return 2;
    if ((b & 0xF0) == 0xE0) return 3;
    return 4;
}

namespace {

// The next group from p: its end, cut short at the terminating NUL.
const char* GroupEnd(const char* p) {
    const int n = GlyphGroupLength(static_cast<unsigned char>(*p));
    const char* e = p + 1;
    for (int i = 1; i < n && *e != '\0'; ++i) ++e;
    return e;
}

// The font rounds every advance to whole pixels of its size; at small sizes that takes a blank
// down to little more than the gap beside a letter. A blank advances by its true width: measured
// at a large size, where the rounding is lost, and scaled by the line heights to the size in use.
float BlankAdvance(NVGcontext* vg) {
    float line = 0.f, lineWide = 0.f;
    nvgTextMetrics(vg, nullptr, nullptr, &line);
    nvgSave(vg);
    nvgFontSize(vg, 1000.f);
    nvgTextMetrics(vg, nullptr, nullptr, &lineWide);
    const float wide = nvgTextBounds(vg, 0, 0, " ", nullptr, nullptr);
    nvgRestore(vg);
    return lineWide > 0.f ? wide * line / lineWide : 0.f;
}

float Advance(NVGcontext* vg, const char* b, const char* e) {
    if (e == b + 1 && *b == ' ') return BlankAdvance(vg);
    return nvgTextBounds(vg, 0, 0, b, e, nullptr);
}

// The advances of a text's glyph groups, measured before, by all they follow from: the context,
// the font as Font() set it, the scale the transform gives the glyphs and the text. The editor
// sets no letter spacing, and every frame of a context has its one pixel ratio. Measuring reads
// glyph metrics only (no bitmap goes into the fonts' atlas), so advances found here leave the
// picture as it was.
struct Measures {
    std::unordered_map<std::string, std::vector<float>> advances;
    std::string key;  // reused: a lookup allocates nothing
    std::vector<float> scratch;
};
thread_local Measures tMeasures;
constexpr size_t kMaxMeasures = 4096;

void ForgetMeasures() { tMeasures.advances.clear(); }

// The advance of each glyph group of text, in the font in force.
void MeasureGroups(NVGcontext* vg, const char* text, std::vector<float>& out) {
    out.clear();
    for (const char* p = text; *p != '\0';) {
        const char* e = GroupEnd(p);
        out.push_back(Advance(vg, p, e));
        p = e;
    }
}

// The groups' advances of text in the font Font(vg, face, size) set; measured each time for a
// face not known here. Valid until the next call.
const std::vector<float>& GroupAdvances(NVGcontext* vg, const char* text, const char* face, float size) {
    char faceIndex = 0;
    if (std::strcmp(face, "Michroma") == 0)
        faceIndex = 1;
    else if (std::strcmp(face, "Saira") == 0)
        faceIndex = 2;
    else if (std::strcmp(face, "Rajdhani") == 0)
        faceIndex = 3;
    if (faceIndex == 0) {
        MeasureGroups(vg, text, tMeasures.scratch);
        return tMeasures.scratch;
    }
    const float fontSize = FaceSize(face, size);
    float xform[6] = {};
    nvgCurrentTransform(vg, xform);
    std::string& k = tMeasures.key;
    k.clear();
    k.push_back(faceIndex);
    const auto context = reinterpret_cast<uintptr_t>(vg);
    k.append(reinterpret_cast<const char*>(&context), sizeof context);
    k.append(reinterpret_cast<const char*>(&fontSize), sizeof fontSize);
    k.append(reinterpret_cast<const char*>(xform), 4 * sizeof(float));
    k.append(text);
    auto it = tMeasures.advances.find(k);
    if (it != tMeasures.advances.end()) return it->second;
    if (tMeasures.advances.size() >= kMaxMeasures) tMeasures.advances.clear();
    std::vector<float>& kept = tMeasures.advances[k];
    MeasureGroups(vg, text, kept);
    return kept;
}

// The width of text with gap between its groups, from their advances.
float Sum(const std::vector<float>& advances, float gap) {
    if (advances.empty()) return 0.f;
    float w = 0.f;
    for (float a : advances) w += a;
    return w + static_cast<float>(advances.size() - 1) * gap;
}

float Measure(NVGcontext* vg, const char* text, float gap) {
    if (text == nullptr || *text == '\0') return 0.f;
    MeasureGroups(vg, text, tMeasures.scratch);
    return Sum(tMeasures.scratch, gap);
}

}  // namespace

float TrackedWidth(NVGcontext* vg, const char* text, float gap) { return Measure(vg, text, gap); }

float Text(NVGcontext* vg, float x, float y, const char* text, float size, NVGcolor colour, float tracking,
           int align, const char* face) {
    Font(vg, face, size);
    nvgFillColor(vg, colour);
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
    if (text == nullptr || *text == '\0') return 0.f;
    const float gap = size * tracking;
    const std::vector<float>& advances = GroupAdvances(vg, text, face, size);
    const float w = Sum(advances, gap);
    float x0 = align == 1 ? x - w * 0.5f : align == 2 ? x - w : x;
    ObserveText(TextSeen{vg, text, x, y, face, size, colour, tracking, align, w});
    if (gap == 0.f) {
        nvgText(vg, x0, y, text, nullptr);
        return w;
    }
    // An observer may draw or measure text itself: then each group is measured as it is drawn.
    const bool observed = CurrentTextObserver().seen != nullptr;
    size_t group = 0;
    for (const char* p = text; *p != '\0';) {
        const char* e = GroupEnd(p);
        nvgText(vg, x0, y, p, e);
        x0 += (observed ? Advance(vg, p, e) : advances[group++]) + gap;
        p = e;
    }
    return w;
}

namespace {

constexpr int kMaxRows = 16;

// The text's next word from p (blanks skipped): [begin, end), or begin == end at the text's end.
void NextWord(const char*& p, const char*& begin, const char*& end) {
    while (*p == ' ') ++p;
    begin = p;
    while (*p != '\0' && *p != ' ') ++p;
    end = p;
}

// Where each row of the wrapped text begins, measured at scale 1 whatever the transform, so
// that a zoom never moves a break; `line` gets the font's line height there. The last possible
// row takes what is left.
int WrapRows(NVGcontext* vg, float width, const char* text, float size, const char* face,
             const char* (&starts)[kMaxRows], float& line) {
    nvgSave(vg);
    nvgResetTransform(vg);
    Font(vg, face, size);
    nvgTextMetrics(vg, nullptr, nullptr, &line);
    const float blank = BlankAdvance(vg);
    int rows = 0;
    float at = 0.f;
    for (const char* p = text;;) {
        const char *b = nullptr, *e = nullptr;
        NextWord(p, b, e);
        if (b == e) break;
        const float w = nvgTextBounds(vg, 0, 0, b, e, nullptr);
        if (rows == 0 || (at + blank + w > width && rows < kMaxRows)) {
            starts[rows++] = b;
            at = w;
        } else {
            at += blank + w;
        }
    }
    nvgRestore(vg);
    return rows;
}

}  // namespace

int TextBoxRows(NVGcontext* vg, float width, const char* text, float size, float lineHeight, float& height,
                const char* face) {
    height = 0.f;
    if (text == nullptr || *text == '\0') return 0;
    const char* starts[kMaxRows] = {};
    float line = 0.f;
    const int rows = WrapRows(vg, width, text, size, face, starts, line);
    if (rows > 0) height = (float)(rows - 1) * line * lineHeight + line;
    return rows;
}

int TextBox(NVGcontext* vg, float x, float y, float width, const char* text, float size, NVGcolor colour,
            float lineHeight, const char* face) {
    if (text == nullptr || *text == '\0') return 0;
    const char* starts[kMaxRows] = {};
    float line = 0.f;
    const int rows = WrapRows(vg, width, text, size, face, starts, line);
    Font(vg, face, size);
    nvgFillColor(vg, colour);
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
    // Words go where the zoom in use puts them, each blank its true width.
    const float blank = BlankAdvance(vg);
    const bool observed = CurrentTextObserver().seen != nullptr;
    for (int r = 0; r < rows; ++r) {
        const char* stop = r + 1 < rows ? starts[r + 1] : nullptr;
        const float top = y + (float)r * line * lineHeight;
        float at = 0.f;
        for (const char* p = starts[r];;) {
            const char *b = nullptr, *e = nullptr;
            NextWord(p, b, e);
            if (b == e || (stop != nullptr && b >= stop)) break;
            const float w = nvgTextBounds(vg, 0, 0, b, e, nullptr);
            // Seen before it is drawn, as every text: its glyphs follow it.
            if (observed) {
                char word[96];
                const size_t n = std::min((size_t)(e - b), sizeof word - 1);
                std::memcpy(word, b, n);
                word[n] = '\0';
                ObserveText(TextSeen{vg, word, x + at, top + line / 2, face, size, colour, 0.f, 0, w});
            }
            nvgText(vg, x + at, top, b, e);
            at += w + blank;
        }
    }
    return rows;
}

float FitSize(NVGcontext* vg, const char* text, float size, float tracking, float maxWidth,
              const char* face) {
    Font(vg, face, size);
    const float w = text != nullptr ? Sum(GroupAdvances(vg, text, face, size), tracking * size) : 0.f;
    if (maxWidth < w && w > 0.f) return std::max(maxWidth * size / w, 0.7f * size);
    return size;
}

float FitSizeExactly(NVGcontext* vg, const char* text, float size, float tracking, float maxWidth,
                     const char* face) {
    float s = FitSize(vg, text, size, tracking, maxWidth, face);
    for (int i = 0; i < 4 && s < size && s > 0.7f * size; ++i) {
        Font(vg, face, s);
        const float w = Sum(GroupAdvances(vg, text, face, s), tracking * s);
        if (!(w > maxWidth)) break;
        s = std::max(s * maxWidth / w, 0.7f * size);
    }
    Font(vg, face, size);
    return s;
}

void MenuButton(NVGcontext* vg, const Rect& r, const char* text, bool lit, bool hovered, bool enabled,
                float size) {
    FillRound(vg, r, 5.f, (hovered && enabled) ? nvgRGBA(40, 42, 46, 255) : nvgRGBA(26, 28, 31, 255));
    StrokeRound(vg, {r.x + 0.5f, r.y + 0.5f, r.w - 1.f, r.h - 1.f}, 5.f,
                lit ? col::Cyan(255) : nvgRGBA(64, 67, 72, 255), 1.f);
    float s = size;
    while (s > 8.f) {
        Font(vg, "Saira", s);
        if (TrackedWidth(vg, text, 0.14f * s) <= r.w - 10.f) break;
        s = std::max(8.f, s - 0.5f);
    }
    const NVGcolor ink = !enabled ? col::Faint() : lit ? col::Cyan(255) : col::Label();
    Text(vg, r.x + r.w * 0.5f, r.y + r.h * 0.5f + 0.5f, text, s, ink, 0.14f, 1, "Saira");
}

}  // namespace chstrip::ui
