// The editor tests' common ground: the CLAP deliverable's editor in an EditorRig under a virtual
// X server, the same state laid out by a model editor in this process, tones played while the
// window is served, and shots cropped for golden pictures.
//
//   class MyView : public zvh::XvfbEditorTest {};
//   TEST_F(MyView, Something) {
//       ASSERT_TRUE(zvh::SendState(*plugin, "ui.look modern\nui.zoom 1\n"));
//       zvh::MirrorState(model, "ui.look modern\nui.zoom 1\n");
//       model.ed.Layout();
//       zvh::EditorRig rig(*plugin);
//       ASSERT_NO_FATAL_FAILURE(zvh::OpenEditor(rig));
//       ASSERT_TRUE(zvh::PointerAway(rig)) << "the editor did not settle";
//       ...
//       zvh::ExpectGolden(zvh::Crop(shot, x, y, w, h), "my_view");
//   }
#pragma once

#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "EditorRig.h"
#include "HarnessSupport.h"
#include "tests/ui/EditorFixture.h"
#include "ui/Geometry.h"

// Skips the test without an X display; fails it where the run asks for one (the Xvfb entries).
#define ZVH_NEED_DISPLAY()                                                   \
    do {                                                                     \
        if (!::zvh::EditorRig::HaveDisplay()) {                              \
            if (std::getenv("ZV_REQUIRE_DISPLAY")) FAIL() << "no X display"; \
            GTEST_SKIP() << "no X display";                                  \
        }                                                                    \
    } while (0)

namespace zvh {

// Content y 0 lies this many logical px below the window's top (the header above it).
constexpr float kContentTop = 100.0f;
// A screen corner far from any editor: no hover, no tooltip, no crosshair.
constexpr int kAwayX = 2550, kAwayY = 1590;

// The pointer there, settled (see EditorRig::Move); false when the editor did not settle.
[[nodiscard]] inline bool PointerAway(EditorRig& rig) { return rig.Move(kAwayX, kAwayY); }

// Adds "key value" lines to the plug-in's strip state, then runs one stretch of silence that
// carries `changes` (host automation) into it.
[[nodiscard]] bool SendState(PluginUnderTest& plugin, const std::string& lines,
                             const std::vector<ParamChange>& changes = {}, uint64_t frames = 512,
                             uint32_t block = 256);
// The same "key value" lines as values of the model editor's fake host.
void MirrorState(chstrip::ui::test::EditorFixture& model, const std::string& lines);

// The model sees the screen the editor's window reports: the X screen (no window manager, one
// monitor under Xvfb), at scale 1.
void MirrorScreen(chstrip::ui::test::EditorFixture& model);

// Serves until the editor's window has the size the plug-in reports and has presented a frame
// of that size; false on timeout.
[[nodiscard]] bool WaitDrawn(EditorRig& rig);
// Serves until 40 editor idles in a row pass without a frame; false when none such came within
// 60 rounds or an idle did not come.
[[nodiscard]] bool WaitRest(EditorRig& rig);
// A new editor window acts on no press before it has shown its first few frames (3; one more
// here); false when they did not come. `framesAtOpen`: SwapCount() before the rig opened it.
constexpr long kEditorFreshFrames = 4;
[[nodiscard]] bool WaitTakesInput(EditorRig& rig, long framesAtOpen);
// Serves the editor with a block of `block` frames of silence before each look at `done`, as a
// host's audio runs beside its editor (what the editor sets reaches the plug-in's values and the
// host's events through blocks), until `done` holds; false on timeout or when a block fails.
[[nodiscard]] bool WaitWithBlocks(EditorRig& rig, PluginUnderTest& plugin, const std::function<bool()>& done,
                                  uint32_t block = 256);
// Opens the editor, serves until `idles` editor idles passed, the editor is drawn at its size and
// takes presses (fatal failures on each).
void OpenEditor(EditorRig& rig, int idles = 8);
// Serves until the editor window is `width` px wide and has presented a frame of its size: then
// `width`; else the last width seen (0 when none, or when the window has the width but never
// showed a frame of its size). `height` gets the last height.
[[nodiscard]] int WaitForWidth(EditorRig& rig, int width, int* height = nullptr);
// Serves until at least `seconds` of the editor's own clock passed: enough idles for that many
// ticks of the shortest step (1/30 s), which come at least every third idle.
void WaitEditorSeconds(EditorRig& rig, double seconds);

// Window pixel of a content point at a zoom.
inline int WindowX(float x, float zoom) { return (int)std::lround(x * zoom); }
inline int WindowY(float y, float zoom) { return (int)std::lround((y + kContentTop) * zoom); }
// Clicks the centre of a content rectangle (see EditorRig::Click).
[[nodiscard]] bool ClickContent(EditorRig& rig, const chstrip::ui::Rect& r, float zoom);

// Serves until the editor is `width` px wide (and `height` high, when given) with a frame of that
// size presented, then shots `name` until the shot has that size (and `also` holds for it, when
// given); false when the size or the shot did not come (`img` has the last shot, if any).
[[nodiscard]] bool ShotAtSize(EditorRig& rig, const std::string& name, Image& img, int width, int height = 0,
                              const std::function<bool(const Image&)>& also = {});
// Share of the pixels on a 16 px grid that are pure black (the parent's background: not drawn).
double BlackShare(const Image& img);
// Serves until the editor is drawn at its size, then shots `name` until no black pixel shows on
// a 16 px grid; false when that did not come (`img` has the last shot, if any).
[[nodiscard]] bool ShotDrawn(EditorRig& rig, const std::string& name, Image& img);

// The piece of an image under a rectangle of pixels, clipped to the image.
Image Crop(const Image& in, int x0, int y0, int w, int h);
// The piece of a shot under a rectangle of content coordinates.
Image CropContent(const Image& shot, const chstrip::ui::Rect& r, float zoom);

// `blocks` blocks of 480 frames of a sine at `hz` in both main channels (amplitude 0 for
// silence), the editor served 20 ms after every fourth.
void PlaySine(PluginUnderTest& plugin, EditorRig& rig, int blocks, double hz, float amplitude, double& phase);

// Top-level windows whose name begins with `prefix` (the slot plug-ins' own windows).
std::vector<Window> TopLevelNamed(Display* d, const std::string& prefix);

// One CLAP instance, active at 48 kHz, and a model editor to take places from; `maxBlock` is the
// largest block the instance is activated for.
class XvfbEditorTest : public ::testing::Test {
  protected:
    explicit XvfbEditorTest(uint32_t maxBlock = 512) : maxBlock_(maxBlock) {}
    void SetUp() override;
    // True when SetUp stopped: derived SetUps return at once then.
    bool Stopped() const { return IsSkipped() || HasFatalFailure(); }
    // The plug-in and the model editor in one state: "key value" lines, then parameter values
    // (host automation for the plug-in); the model laid out again.
    void SetState(const std::string& lines, const std::vector<std::pair<int, float>>& params = {});

    std::unique_ptr<PluginUnderTest> plugin;
    chstrip::ui::test::EditorFixture model;
    double phase = 0.0;

  private:
    uint32_t maxBlock_;
};

// Several CLAP instances in this process, each playing a steady 1 kHz tone at a level of its own;
// for the mixer, whose editor shows them all.
class TonePlayersTest : public ::testing::Test {
  protected:
    struct Player {
        std::unique_ptr<PluginUnderTest> plugin;
        float gain = 0;
        double phase = 0;
    };
    void SetUp() override { ZVH_NEED_DISPLAY(); }
    // An active instance with extra state lines, parameter changes and a tone level.
    PluginUnderTest& Add(const std::string& lines, float gain, std::vector<ParamChange> changes = {});
    // Every instance plays `ms` of its tone in 50 ms steps while the editor (if any) is served.
    void Play(EditorRig* rig, int ms);
    // While the rig serves the editor, every instance goes on playing its tone at the clock's
    // pace, as a host's audio runs beside its editors: however long a wait takes, no instance
    // falls silent long enough for the mix block to drop it.
    void Accompany(EditorRig& rig);
    // Opens an instance's editor (accompanied), lets the meters settle for `settleMs` with the
    // pointer away and waits for the mixer's 1240 x 720 window.
    void OpenMixer(EditorRig& rig, int settleMs);
    // The mix clock (chstrip::mix::NowMs) when the instances last played: what the block said
    // then is what the editor's frames around then showed, however long a shot took since.
    int64_t LastPlayed() const { return lastPlayed_; }

    std::vector<Player> players;

  private:
    bool PlayAll(uint64_t frames);
    bool alongsideFailed_ = false;
    int64_t lastPlayed_ = 0;
};

}  // namespace zvh
