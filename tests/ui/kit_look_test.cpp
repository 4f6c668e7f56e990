// The look record, its settings, and the inks and accents it selects.
#include <gtest/gtest.h>

#include <functional>

#include "support/RecordingNvg.h"
#include "ui/Look.h"

namespace {

using namespace chstrip::ui;
using zvtest::Rgba;
using zvtest::SameColour;

// Checks the global look record and theme: how ApplyLook turns raw settings into them, and which
// inks and accents the col functions then return. Both are global state that outlives a test, so
// each test here holds a LookReset, which puts them back to the defaults on entry and on exit. The
// theme is set on its own because ResetLook leaves it alone. Colour tests write the record
// directly, while the settings test goes through ApplyLook and reads the record back.
struct LookReset {
    LookReset() {
        ResetLook();
        CurrentTheme() = 0;
    }
    // Running in the destructor, the reset also happens when a test leaves early, so the next one
    // does not inherit its look.
    ~LookReset() {
        ResetLook();
        CurrentTheme() = 0;
    }
};

// Fills the record without ApplyLook, which would set the depth to 0, so an ink test can combine a
// plate with a depth.
Look Vintage(int plate, int depth = 0) {
    Look l;
    l.vintage = true;
    l.plate = plate;
    l.depth = depth;
    return l;
}

// Plates 2, 3 and 6 take dark inks, plate 4 has its own set, and plates 0 and 5 share the modern
// one. A depth above zero brings back the modern inks whatever the plate or tint, since the ground
// there is no longer the plate.
TEST(KitLook, InksFollowPlateDepthAndTint) {
    LookReset reset;
    Look tint;
    tint.consoleTint = 2;
    // Copied from tint so that the two records differ in depth alone.
    Look tintDeep = tint;
    tintDeep.depth = 1;
    struct Case {
        const char* name;
        Look look;
        NVGcolor title, label, dim, faint, text;
    } cases[] = {
        {"modern", Look{}, Rgba(240, 241, 243), Rgba(176, 179, 185), Rgba(140, 143, 149), Rgba(88, 91, 97),
         Rgba(214, 216, 220)},
        {"brushed", Vintage(2), Rgba(34, 35, 37), Rgba(52, 54, 57), Rgba(70, 72, 76), Rgba(104, 106, 110),
         Rgba(30, 31, 33)},
        {"solid state", Vintage(3), Rgba(34, 35, 37), Rgba(52, 54, 57), Rgba(70, 72, 76), Rgba(104, 106, 110),
         Rgba(30, 31, 33)},
        {"studio", Vintage(6), Rgba(34, 35, 37), Rgba(52, 54, 57), Rgba(70, 72, 76), Rgba(104, 106, 110),
         Rgba(30, 31, 33)},
        {"classic", Vintage(4), Rgba(18, 28, 42), Rgba(244, 246, 248), Rgba(226, 230, 235),
         Rgba(200, 208, 218), Rgba(214, 216, 220)},
        {"dark plate", Vintage(0), Rgba(240, 241, 243), Rgba(176, 179, 185), Rgba(140, 143, 149),
         Rgba(88, 91, 97), Rgba(214, 216, 220)},
        {"american", Vintage(5), Rgba(240, 241, 243), Rgba(176, 179, 185), Rgba(140, 143, 149),
         Rgba(88, 91, 97), Rgba(214, 216, 220)},
        {"light plate in a well", Vintage(6, 1), Rgba(240, 241, 243), Rgba(176, 179, 185),
         Rgba(140, 143, 149), Rgba(88, 91, 97), Rgba(214, 216, 220)},
        {"classic in a well", Vintage(4, 2), Rgba(240, 241, 243), Rgba(176, 179, 185), Rgba(140, 143, 149),
         Rgba(88, 91, 97), Rgba(214, 216, 220)},
        {"console tint", tint, Rgba(240, 241, 243), Rgba(244, 246, 248), Rgba(226, 230, 235),
         Rgba(200, 208, 218), Rgba(214, 216, 220)},
        {"console tint in a well", tintDeep, Rgba(240, 241, 243), Rgba(176, 179, 185), Rgba(140, 143, 149),
         Rgba(88, 91, 97), Rgba(214, 216, 220)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurrentLook() = c.look;
        EXPECT_TRUE(SameColour(col::Title(), c.title));
        EXPECT_TRUE(SameColour(col::Label(), c.label));
        EXPECT_TRUE(SameColour(col::Dim(), c.dim));
        EXPECT_TRUE(SameColour(col::Faint(), c.faint));
        // The table holds opaque colours, while col::Text takes an alpha out of 255. An alpha of
        // 100 becomes 100 / 255, about 0.39.
        NVGcolor text = c.text;
        text.a = 100 / 255.f;
        EXPECT_TRUE(SameColour(col::Text(100), text));
    }
}

// The theme is written directly, so numbers outside 0..3 reach the accent functions, which fall
// back to the colours of theme 0. ApplyLook behaves differently: it turns a theme of 7 into 3.
TEST(KitLook, AccentsByThemeAndDerivedFills) {
    LookReset reset;
    struct Case {
        int theme;
        NVGcolor orange, cyan;
    } cases[] = {{0, Rgba(255, 183, 74), Rgba(62, 232, 242)}, {1, Rgba(244, 206, 70), Rgba(92, 156, 255)},
                 {2, Rgba(236, 64, 52), Rgba(104, 214, 112)}, {3, Rgba(228, 228, 230), Rgba(150, 178, 204)},
                 {7, Rgba(255, 183, 74), Rgba(62, 232, 242)}, {-1, Rgba(255, 183, 74), Rgba(62, 232, 242)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme);
        CurrentTheme() = c.theme;
        EXPECT_TRUE(SameColour(col::Orange(255), c.orange));
        EXPECT_TRUE(SameColour(col::Cyan(255), c.cyan));
        // Blends from the dark base 20, 22, 26 towards the accent and rounds to whole steps. For
        // theme 0 at 0.22 that is 29.24, 68.2 and 73.52, so 29, 68, 74.
        auto mix = [&](float t) {
            return Rgba(int(20 + (c.cyan.r * 255 - 20) * t + 0.5f),
                        int(22 + (c.cyan.g * 255 - 22) * t + 0.5f),
                        int(26 + (c.cyan.b * 255 - 26) * t + 0.5f));
        };
        EXPECT_TRUE(SameColour(col::CyanDeep(), mix(0.22f)));
        EXPECT_TRUE(SameColour(col::CyanDark(), mix(0.62f)));
    }
    CurrentTheme() = 1;
    // The alpha argument must pass through unchanged next to the colour of the theme.
    EXPECT_TRUE(SameColour(col::Orange(64), Rgba(244, 206, 70, 64)));
}

TEST(KitLook, BandsHexAndOnPlate) {
    LookReset reset;
    EXPECT_TRUE(SameColour(col::Band(0, 255), Rgba(255, 190, 70)));
    EXPECT_TRUE(SameColour(col::Band(1, 255), Rgba(110, 205, 100)));
    EXPECT_TRUE(SameColour(col::Band(2, 255), Rgba(90, 170, 245)));
    EXPECT_TRUE(SameColour(col::Band(3, 128), Rgba(205, 125, 235, 128)));
    // An index past the last band takes band 3, and a negative one takes band 0.
    EXPECT_TRUE(SameColour(col::Band(9, 255), Rgba(205, 125, 235)));
    EXPECT_TRUE(SameColour(col::Band(-1, 255), Rgba(255, 190, 70)));
    EXPECT_TRUE(SameColour(col::Hex(0x123456, 200), Rgba(0x12, 0x34, 0x56, 200)));

    const NVGcolor accent = Rgba(255, 183, 74);
    EXPECT_TRUE(SameColour(col::OnPlate(accent), accent));  // modern look
    CurrentLook() = Vintage(2);
    // A light plate pulls an accent 45 % towards a dark brown so that it stays readable. Here 255,
    // 183, 74 becomes about 149, 108, 45.
    EXPECT_TRUE(SameColour(col::OnPlate(accent), nvgLerpRGBA(accent, Rgba(20, 16, 10), 0.45f)));
    CurrentLook() = Vintage(4);
    EXPECT_TRUE(SameColour(col::OnPlate(accent), accent));
    CurrentLook() = Vintage(6, 1);
    // Plate 6 is a light plate, but at depth 1 the accent is not on it and stays as it was.
    EXPECT_TRUE(SameColour(col::OnPlate(accent), accent));
}

TEST(KitLook, SettingsAreClampedIntoTheRecord) {
    LookReset reset;
    struct Case {
        const char* name;
        // The values stand in the order theme, vintage, contrast, knob style, panel, skin, tint,
        // as the case names show. A skin other than 0 overrides the panel: skin 4 gives plate 6
        // even over panel 0, and skin 2 gives plate 4.
        LookInputs in;
        int theme, contrast, knobStyle, plate, consoleTint;
    } cases[] = {
        {"defaults", {0, false, 0, 3, 6, 0, 0}, 0, 0, 3, 6, 0},
        {"theme 7", {7, false, 0, 3, 6, 0, 0}, 3, 0, 3, 6, 0},
        {"contrast -1", {0, false, -1, 3, 6, 0, 0}, 0, 0, 3, 6, 0},
        {"contrast 5", {0, false, 5, 3, 6, 0, 0}, 0, 2, 3, 6, 0},
        {"vknobs 2", {0, true, 0, 2, 6, 0, 0}, 0, 0, 2, 6, 0},
        {"vknobs 5", {0, true, 0, 5, 6, 0, 0}, 0, 0, 3, 6, 0},
        {"vpanel 0", {0, true, 0, 3, 0, 0, 0}, 0, 0, 3, 0, 0},
        {"vpanel 1", {0, true, 0, 3, 1, 0, 0}, 0, 0, 3, 6, 0},
        {"vpanel 2", {0, true, 0, 3, 2, 0, 0}, 0, 0, 3, 2, 0},
        {"skin 4 over vpanel 0", {0, true, 0, 3, 0, 4, 0}, 0, 0, 3, 6, 0},
        {"skin 2", {0, true, 0, 3, 2, 2, 0}, 0, 0, 3, 4, 0},
        {"tint in modern look", {0, false, 0, 3, 6, 0, 3}, 0, 0, 3, 6, 3},
        {"no tint in vintage look", {0, true, 0, 3, 6, 0, 3}, 0, 0, 3, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A stale depth is planted before each call, so the zero below proves that ApplyLook
        // clears it. The rest of the record carries over from the previous case as well, so a
        // field that ApplyLook failed to write would show up.
        CurrentLook().depth = 3;
        ApplyLook(c.in);
        const Look& l = CurrentLook();
        EXPECT_EQ(CurrentTheme(), c.theme);
        EXPECT_EQ(l.vintage, c.in.vintage);
        EXPECT_EQ(l.contrast, c.contrast);
        EXPECT_EQ(l.knobStyle, c.knobStyle);
        EXPECT_EQ(l.plate, c.plate);
        EXPECT_EQ(l.consoleTint, c.consoleTint);
        EXPECT_EQ(l.depth, 0);
    }
    CurrentTheme() = 2;
    // Plate, depth and theme all differ from their defaults here, which makes visible that
    // ResetLook restores the record but not the theme.
    CurrentLook() = Vintage(4, 2);
    ResetLook();
    EXPECT_FALSE(CurrentLook().vintage);
    EXPECT_EQ(CurrentLook().plate, 6);
    EXPECT_EQ(CurrentLook().depth, 0);
    EXPECT_EQ(CurrentTheme(), 2);
    EXPECT_FLOAT_EQ(TextScale(), 1.3f);
}

}  // namespace
