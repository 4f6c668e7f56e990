// The fader panel of the CLAP deliverable's editor under a virtual X server: the fader area
// against its golden picture, and a chain chip dragged with XTest, after which "Chain Order"
// holds the predicted value and the audio runs in the new order.
// ZV_UPDATE_GOLDEN=1 rewrites the golden picture.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EditorRig.h"
#include "GoldenImage.h"
#include "HarnessSupport.h"
#include "XvfbEditor.h"
#include "common/Params.h"

#ifndef ZV_GOLDEN_DIR
#define ZV_GOLDEN_DIR "tests/harness/golden"
#endif

namespace {

using zvh::EditorRig;
using zvh::Image;
namespace p = chstrip::p;

constexpr float kContentWidth = 932.0f;  // the editor's default width in logical pixels

bool Near(const uint8_t* px, int r, int g, int b, int tol) {
    return std::abs(px[0] - r) <= tol && std::abs(px[1] - g) <= tol && std::abs(px[2] - b) <= tol;
}

// The tops of the chain chips (their dark body) down the column at x, in window pixels.
std::vector<int> ChipTops(const Image& img, int x, int minRun) {
    std::vector<int> tops;
    int run = 0;
    for (int y = 0; y < img.h; ++y) {
        if (Near(img.At(x, y), 26, 28, 31, 3)) {
            ++run;
        } else {
            if (run >= minRun) tops.push_back(y - run);
            run = 0;
        }
    }
    // The chips are the lowest evenly spaced group (other panels have dark buttons too).
    if (tops.size() < 3) return tops;
    size_t first = tops.size() - 2;
    const int pitch = tops.back() - tops[first];
    while (first > 0 && std::abs((tops[first] - tops[first - 1]) - pitch) <= 2) --first;
    return std::vector<int>(tops.begin() + (long)first, tops.end());
}

class EditorWindowFader : public ::testing::Test {
  protected:
    void SetUp() override {
        ZVH_NEED_DISPLAY();
        plugin = zvh::LoadFormat("clap");
        ASSERT_TRUE(plugin);
        ASSERT_TRUE(zvh::SetStripText(*plugin, "cs 1\nvar.on 0\n"));
    }
    // Opens the editor and serves until a whole frame is on screen.
    void OpenAndShoot(EditorRig& rig, const std::string& name, Image& img) {
        ASSERT_NO_FATAL_FAILURE(zvh::OpenEditor(rig));
        ASSERT_TRUE(zvh::ShotDrawn(rig, name, img));
        scale = (float)img.w / kContentWidth;
    }
    std::unique_ptr<zvh::PluginUnderTest> plugin;
    float scale = 1;
};

TEST_F(EditorWindowFader, FaderAreaMatchesItsGoldenPicture) {
    EditorRig rig(*plugin);
    Image img;
    OpenAndShoot(rig, "fader_window", img);
    // The fader column: the last 308 logical pixels of the window, from the first chip's row up
    // to the panel top (62 px above the first chip) and down to the window's foot.
    const int chipX = (int)std::lround((kContentWidth - 72 + 3) * scale);
    const int x0 = (int)std::lround((kContentWidth - 308) * scale);
    const auto areaOf = [&](const Image& i, std::vector<int>& tops) {
        tops = ChipTops(i, chipX, (int)(14 * scale));
        const int y0 = tops.empty() ? 0 : tops[0] - (int)std::lround(62 * scale);
        return zvh::Crop(i, x0, y0, i.w - x0, i.h - y0);
    };
    std::vector<int> tops;
    // Software GL may move edges by a pixel: a small share of differing pixels is tolerated.
    EXPECT_TRUE(rig.ShotWhen("fader_window", img, [&](const Image& i) {
        const Image area = areaOf(i, tops);
        return tops.size() >= 8 && zvh::MatchesGolden(area, "fader_area", 200);
    })) << "the fader area never showed as its golden picture does";
    const Image area = areaOf(img, tops);
    ASSERT_GE(tops.size(), 8u) << "chain chips not found";
    const int y0 = tops[0] - (int)std::lround(62 * scale);
    ASSERT_GT(y0, 0);
    const std::string shot = zvh::ScreenshotDir() + "/fader_area.png";
    ASSERT_TRUE(zvh::WritePngImage(shot, area));
    zvh::ExpectGolden(area, "fader_area", 200);
}

// Steady output level (RMS over the last tenth of a second) of a tone through the strip.
double SteadyLevel(zvh::PluginUnderTest& plugin, const std::vector<zvh::ParamChange>& changes) {
    double sum = 0;
    long n = 0;
    const uint64_t total = 48000, from = total - 4800;
    EXPECT_TRUE(zvh::Run(
        plugin, total, 480,
        [](std::vector<float>(&in)[4], uint64_t start) {
            for (size_t k = 0; k < in[0].size(); ++k) {
                const double t = (double)(start + k);
                in[0][k] = in[1][k] = 0.25f * (float)std::sin(0.0571 * t);
            }
        },
        [&](const std::vector<float>(&out)[2], uint64_t start) {
            if (start < from) return;
            for (size_t k = 0; k < out[0].size(); ++k, ++n) sum += (double)out[0][k] * out[0][k];
        },
        changes));
    return 10 * std::log10(sum / (double)std::max(n, 1L) + 1e-30);
}

// An EQ boost into a hard compressor sounds different from the compressor into the boost.
std::vector<zvh::ParamChange> OrderSensitive() {
    return {{p::CompOn, 1},         {p::CompThreshold, -30}, {p::CompRatio, 20},
            {p::CompAutoMakeUp, 0}, {p::CompKnee, 0},        {p::EqOn, 1},
            {p::LowMidGain, 15},    {p::LowMidFreq, 436},    {p::GateOn, 0},
            {p::CompAttack, 0.1},   {p::CompRelease, 10.0},  {p::FilterOn, 0}};
}

TEST_F(EditorWindowFader, ChainChipDragSetsTheOrderAndTheAudioFollows) {
    ASSERT_EQ(plugin->ParamValue(p::ChainOrder), 0);
    {
        EditorRig rig(*plugin);
        Image img;
        OpenAndShoot(rig, "chain_before", img);
        // Expert mode by default: SAT FILTER RESO COMP GATE EQ PLUG DS on the chips.
        const int chipX = (int)std::lround((kContentWidth - 72 + 3) * scale);
        const std::vector<int> tops = ChipTops(img, chipX, (int)(14 * scale));
        ASSERT_GE(tops.size(), 9u) << "chain chips not found";  // eight modules and OUT
        const int x = (int)std::lround((kContentWidth - 72 + 27) * scale);
        const int chipH = (int)std::lround(12 * scale);
        // EQ (the sixth chip) above the first one: EQ moves to the front.
        ASSERT_TRUE(rig.Move(x, tops[5] + chipH)) << "the editor did not settle after the move onto EQ";
        ASSERT_TRUE(rig.Button(1, true)) << "the editor did not settle after the press";
        for (int y = tops[5] + chipH; y > tops[0] - 2 * chipH; y -= 8)
            ASSERT_TRUE(rig.Move(x, y)) << "the editor did not settle during the drag at y " << y;
        ASSERT_TRUE(rig.Move(x, tops[0] - 2 * chipH)) << "the editor did not settle at the drag's end";
        ASSERT_TRUE(rig.Screenshot("chain_dragging"));
        ASSERT_TRUE(rig.Button(1, false)) << "the editor did not settle after the release";
        EXPECT_TRUE(rig.WaitUntil([&] { return plugin->ParamValue(p::ChainOrder) == 18; }))
            << "Chain Order never took the dropped order";
        ASSERT_TRUE(rig.Screenshot("chain_after"));
        rig.Close();
    }
    // EQ FILTER COMP GATE is base order 18; SAT now stands behind EQ, LOW RESO behind FILTER.
    EXPECT_EQ(plugin->ParamValue(p::ChainOrder), 18);
    EXPECT_EQ(plugin->ParamValue(p::SatPosition), 1);
    EXPECT_EQ(plugin->ParamValue(p::LowResoPosition), 3);

    ASSERT_TRUE(plugin->Activate(48000, 4096));
    const double dragged = SteadyLevel(*plugin, OrderSensitive());
    plugin->Deactivate();

    auto fresh = [&](double chain, double sat, double reso) {
        auto other = zvh::LoadFormat("clap");
        EXPECT_TRUE(zvh::SetStripText(*other, "cs 1\nvar.on 0\n"));
        EXPECT_TRUE(other->Activate(48000, 4096));
        std::vector<zvh::ParamChange> c = OrderSensitive();
        c.push_back({p::ChainOrder, chain});
        c.push_back({p::SatPosition, sat});
        c.push_back({p::LowResoPosition, reso});
        const double level = SteadyLevel(*other, c);
        other->Deactivate();
        return level;
    };
    const double predicted = fresh(18, 1, 3);
    const double original = fresh(0, 0, 2);
    EXPECT_NEAR(dragged, predicted, 0.1);
    EXPECT_GT(std::fabs(dragged - original), 1.0) << "the order makes no audible difference here";
}

}  // namespace
