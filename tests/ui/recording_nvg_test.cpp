// The recording back-end and the embedded fonts the editor draws with.
#include <gtest/gtest.h>

#include <string>

#include "resources/Fonts.h"
#include "support/RecordingNvg.h"
#include "ui/DrawObserver.h"

#include "stb_truetype.h"  // NanoVG's own font reader (compiled with NanoVG's core)

namespace {

using zvtest::DrawCall;
using zvtest::RecordingNvg;

// Code points of every non-ASCII character the editor's texts use.
std::u32string EditorExtras() { return U"öäüÖÄÜß·×—→−±…"; }

TEST(EmbeddedFonts, EachFaceHasTheEditorsGlyphs) {
    struct Face {
        const char* name;
        const unsigned char* data;
        size_t size;
        bool extras;  // labels carry the non-ASCII texts
    } faces[] = {{"Michroma", chstrip::fonts::michroma, chstrip::fonts::michromaSize, false},
                 {"Saira", chstrip::fonts::saira, chstrip::fonts::sairaSize, true},
                 {"Rajdhani", chstrip::fonts::rajdhani, chstrip::fonts::rajdhaniSize, false}};
    for (const Face& f : faces) {
        SCOPED_TRACE(f.name);
        ASSERT_GT(f.size, 10000u);
        EXPECT_EQ(f.data[f.size], 0);  // the spare terminator
        stbtt_fontinfo info;
        ASSERT_TRUE(stbtt_InitFont(&info, f.data, stbtt_GetFontOffsetForIndex(f.data, 0)));
        // Glyph 0 is what a font shows for a missing character, so anything else means the
        // character is there. The range is printable ASCII, 0x20 to 0x7e.
        for (char32_t c = 0x20; c < 0x7f; ++c) EXPECT_NE(stbtt_FindGlyphIndex(&info, (int)c), 0) << (int)c;
        if (!f.extras) continue;
        for (char32_t c : EditorExtras())
            EXPECT_NE(stbtt_FindGlyphIndex(&info, (int)c), 0) << std::hex << (int)c;
    }
}

TEST(RecordingNvg, FontsMeasureWithoutGl) {
    RecordingNvg rec;
    for (const char* face : {"Michroma", "Saira", "Rajdhani"}) {
        SCOPED_TRACE(face);
        // NanoVG numbers fonts from 0 and returns -1 for a name it doesn't know, so 0 is a hit.
        ASSERT_GE(nvgFindFont(rec.Ctx(), face), 0);
        nvgFontFace(rec.Ctx(), face);
        nvgFontSize(rec.Ctx(), 20);
        float b[4];
        const float w = nvgTextBounds(rec.Ctx(), 0, 0, "Höhe 12.5 dB", nullptr, b);
        // Wide limits, since the three faces differ in width: 12 characters at size 20, between 5
        // and about 17 units each on average.
        EXPECT_GT(w, 60.0f);
        EXPECT_LT(w, 200.0f);
        EXPECT_LT(b[1], 0.0f);  // baseline alignment: glyphs rise above y
    }
    EXPECT_LT(nvgFindFont(rec.Ctx(), "DejaVu"), 0);
}

TEST(RecordingNvg, RecordsFillsStrokesAndTextInDeviceCoordinates) {
    RecordingNvg rec;
    NVGcontext* vg = rec.Ctx();
    rec.BeginFrame(800, 600);
    nvgSave(vg);
    // The translate is scaled too, so a point maps to (2x, 2(y + 100)). The rectangle at 10,20
    // sized 30 x 5 lands at 20,240 sized 60 x 10, the scissor at 0,200 sized 100 x 100, and the
    // text at 10,210.
    nvgScale(vg, 2, 2);
    nvgTranslate(vg, 0, 100);
    nvgScissor(vg, 0, 0, 50, 50);
    nvgBeginPath(vg);
    nvgRect(vg, 10, 20, 30, 5);
    nvgFillColor(vg, nvgRGB(20, 21, 24));
    nvgFill(vg);
    nvgResetScissor(vg);
    nvgBeginPath(vg);
    nvgMoveTo(vg, 0, 0);
    nvgLineTo(vg, 10, 0);
    nvgStrokeWidth(vg, 1.5f);
    nvgStrokeColor(vg, nvgRGBA(1, 2, 3, 4));
    nvgStroke(vg);
    nvgFontFace(vg, "Saira");
    nvgFontSize(vg, 12);
    nvgText(vg, 5, 5, "Gain", nullptr);
    chstrip::ui::TextSeen seen;
    seen.ctx = vg;
    seen.text = "Gain";
    seen.face = "Saira";
    seen.x = 5;
    seen.y = 5;
    seen.size = 9;
    seen.align = 1;
    // nvgText gives the recorder only textured triangles; the string itself arrives through
    // ObserveText. It is called before nvgRestore, while the context still holds the doubled scale
    // that the recorded position and scale are checked against.
    chstrip::ui::ObserveText(seen);
    nvgRestore(vg);
    rec.EndFrame();

    // One fill, one stroke and the glyph triangles of "Gain"; the observed text is kept in a list
    // of its own.
    ASSERT_EQ(rec.calls.size(), 3u);
    const DrawCall& fill = rec.calls[0];
    EXPECT_EQ(fill.kind, DrawCall::kFill);
    EXPECT_FLOAT_EQ(fill.bounds.x0, 20);
    EXPECT_FLOAT_EQ(fill.bounds.y0, 240);
    EXPECT_FLOAT_EQ(fill.bounds.W(), 60);
    EXPECT_FLOAT_EQ(fill.bounds.H(), 10);
    EXPECT_TRUE(zvtest::SameColour(fill.Colour(), zvtest::Rgba(20, 21, 24)));
    ASSERT_TRUE(fill.HasScissor());
    EXPECT_FLOAT_EQ(fill.ScissorBox().x0, 0);
    EXPECT_FLOAT_EQ(fill.ScissorBox().y0, 200);
    EXPECT_FLOAT_EQ(fill.ScissorBox().W(), 100);
    EXPECT_EQ(rec.FillsAt(30, 245).size(), 1u);
    EXPECT_TRUE(rec.FillsAt(30, 10).empty());

    const DrawCall& stroke = rec.calls[1];
    EXPECT_EQ(stroke.kind, DrawCall::kStroke);
    EXPECT_FALSE(stroke.HasScissor());
    EXPECT_FLOAT_EQ(stroke.strokeWidth, 3.0f);  // scaled with the transform
    // The line ends at 2 * 10 = 20; the tolerance covers half the 3-pixel stroke and a little
    // more.
    EXPECT_NEAR(stroke.bounds.x1, 20, 1.6);

    EXPECT_EQ(rec.calls[2].kind, DrawCall::kTriangles);
    EXPECT_TRUE(rec.calls[2].Textured());  // glyphs from the font atlas

    ASSERT_EQ(rec.TextsNamed("Gain").size(), 1u);
    const zvtest::DrawnText& t = *rec.TextsNamed("Gain")[0];
    EXPECT_EQ(t.face, "Saira");
    EXPECT_FLOAT_EQ(t.devX, 10);
    EXPECT_FLOAT_EQ(t.devY, 210);
    EXPECT_FLOAT_EQ(t.scale, 2);
    EXPECT_EQ(t.align, 1);
    // Draw calls and texts share one running index, so the order between the two lists can be
    // checked.
    EXPECT_GT(t.index, rec.calls[2].index);
}

TEST(RecordingNvg, ImagesAreTexturesOfTheContext) {
    RecordingNvg rec(false, false);
    const int before = rec.texturesCreated;  // the font atlas
    unsigned char px[2 * 2 * 4] = {255, 0, 0, 255};
    const int img = nvgCreateImageRGBA(rec.Ctx(), 2, 2, 0, px);
    ASSERT_GT(img, 0);
    EXPECT_EQ(rec.texturesCreated, before + 1);
    EXPECT_EQ(rec.textures[img].data[0], 255);
    const unsigned char junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Eight bytes that are no known image format: decoding fails, the handle is 0, and no texture
    // may be created. The cast is needed because NanoVG takes a non-const pointer.
    EXPECT_EQ(nvgCreateImageMem(rec.Ctx(), 0, const_cast<unsigned char*>(junk), 8), 0);
    EXPECT_EQ(rec.texturesCreated, before + 1);
    nvgDeleteImage(rec.Ctx(), img);
    EXPECT_EQ(rec.texturesDeleted, 1);
}

}  // namespace
