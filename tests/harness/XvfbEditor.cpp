/*
 * Test helpers that bring a plug-in and its editor window to a known state, wait until the window
 * really shows it, and take pictures of it. State goes two ways, into the plug-in by SendState and
 * into a model editor by MirrorState, so that places computed from the model match the window. The
 * waits poll through the rig and compare SwapCount() values or window sizes, so a count must be
 * taken before the action it measures. The two fixtures build on this: one pairs a single instance
 * with a model, the other keeps several instances sounding while an editor is served.
 */
#include "XvfbEditor.h"

#include "SwapCounter.h"
#include "plugin/mix/MixBlock.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zvh {

bool SendState(PluginUnderTest& plugin, const std::string& lines, const std::vector<ParamChange>& changes,
               uint64_t frames, uint32_t block) {
    // The lines are appended to the text already there, so earlier state stays. The text goes in
    // before the blocks run, so the changes act on the new state.
    if (!SetStripText(plugin, StripText(plugin) + lines)) return false;
    return Run(plugin, frames, block, {}, {}, changes);
}

void MirrorState(chstrip::ui::test::EditorFixture& model, const std::string& lines) {
    for (size_t at = 0; at < lines.size();) {
        size_t end = lines.find('\n', at);
        if (end == std::string::npos) end = lines.size();
        const std::string line = lines.substr(at, end - at);
        const size_t space = line.find(' ');
        // The split is at the first space, so a value may hold spaces itself; a line without a
        // space is skipped.
        if (space != std::string::npos) model.Set(line.substr(0, space).c_str(), line.substr(space + 1));
        at = end + 1;
    }
}

void MirrorScreen(chstrip::ui::test::EditorFixture& model) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    model.host.screenW = (float)DisplayWidth(d, DefaultScreen(d));
    model.host.screenH = (float)DisplayHeight(d, DefaultScreen(d));
    XCloseDisplay(d);
}

bool WaitDrawn(EditorRig& rig) {
    return rig.WaitUntil([&] {
        uint32_t w = 0, h = 0;
        // The size is asked anew at each look, so a resize during the wait is followed.
        return rig.plugin.EditorSize(w, h) && rig.ShowsFrameOfSize((int)w, (int)h);
    });
}

bool WaitRest(EditorRig& rig) {
    for (int round = 0; round < 60; ++round) {
        // The count is taken afresh each round: one frame anywhere in the 40 idles costs the whole
        // round.
        const long before = SwapCount();
        if (!rig.WaitIdles(40)) return false;
        if (SwapCount() == before) return true;
    }
    return false;
}

bool WaitTakesInput(EditorRig& rig, long framesAtOpen) {
    return rig.WaitUntil([&] { return SwapCount() >= framesAtOpen + kEditorFreshFrames; });
}

bool WaitWithBlocks(EditorRig& rig, PluginUnderTest& plugin, const std::function<bool()>& done,
                    uint32_t block) {
    bool ran = true;
    const bool ended = rig.WaitUntil([&] {
        // A failed block ends the wait at once without asking `done`; `ran` then turns the result
        // to false.
        ran = Run(plugin, block, block);
        return !ran || done();
    });
    return ended && ran;
}

void OpenEditor(EditorRig& rig, int idles) {
    std::string err;
    // Taken before the open, so that frames shown during the open and the waits below count
    // towards the fresh ones.
    const long frames = SwapCount();
    ASSERT_TRUE(rig.Open(err)) << err;
    ASSERT_TRUE(rig.WaitIdles(idles)) << "no editor idles";
    ASSERT_TRUE(WaitDrawn(rig)) << "no frame at the size the editor asked for";
    ASSERT_TRUE(WaitTakesInput(rig, frames)) << "the new window showed too few frames to take presses";
}

int WaitForWidth(EditorRig& rig, int width, int* height) {
    int w = 0, h = 0;
    const bool came = rig.WaitUntil(
        [&] { return rig.WindowSize(rig.EditorWindow(), w, h) && w == width && rig.ShowsFrameOfSize(w, h); });
    if (height) *height = h;
    // For a wanted 1240: a timeout at 800 gives 800, but a timeout at 1240 without a matching
    // frame gives 0, so comparing the result with the width fails in both cases.
    return came || w != width ? w : 0;
}

void WaitEditorSeconds(EditorRig& rig, double seconds) {
    // For 0.5 s: 15 ticks, three idles for each, and one more, so 46 idles.
    ASSERT_TRUE(rig.WaitIdles(3 * (int)std::ceil(30.0 * seconds) + 1)) << "no editor idles";
}

bool ClickContent(EditorRig& rig, const chstrip::ui::Rect& r, float zoom) {
    return rig.Click(WindowX(r.x + r.w / 2, zoom), WindowY(r.y + r.h / 2, zoom));
}

bool ShotAtSize(EditorRig& rig, const std::string& name, Image& img, int width, int height,
                const std::function<bool(const Image&)>& also) {
    const bool sized = rig.WaitUntil([&] {
        int w = 0, h = 0;
        return rig.WindowSize(rig.EditorWindow(), w, h) && w == width && (height <= 0 || h == height) &&
               rig.ShowsFrameOfSize(w, h);
    });
    // The shot is checked again for its size, as the window may have changed since the wait above.
    return sized && rig.ShotWhen(name, img, [&](const Image& i) {
        return i.w == width && (height <= 0 || i.h == height) && (!also || also(i));
    });
}

double BlackShare(const Image& img) {
    int black = 0, all = 0;
    for (int y = 0; y < img.h; y += 16)
        for (int x = 0; x < img.w; x += 16, ++all) {
            const uint8_t* p = img.At(x, y);
            black += p[0] == 0 && p[1] == 0 && p[2] == 0;
        }
    // An empty image counts as wholly black, so it can't pass for a drawn one.
    return all > 0 ? (double)black / all : 1.0;
}

bool ShotDrawn(EditorRig& rig, const std::string& name, Image& img) {
    return WaitDrawn(rig) && rig.ShotWhen(name, img, [&](const Image& i) { return BlackShare(i) == 0.0; });
}

Image Crop(const Image& in, int x0, int y0, int w, int h) {
    Image out;
    // The far edges come from the unclamped origin, so they must be computed before x0 and y0 are
    // raised to 0: x0 = -10 with w = 50 ends at 40 and gives 40 columns, not 50.
    const int x1 = std::min(x0 + w, in.w), y1 = std::min(y0 + h, in.h);
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    if (x1 <= x0 || y1 <= y0) return out;
    out.w = x1 - x0;
    out.h = y1 - y0;
    out.rgb.resize((size_t)out.w * out.h * 3);
    for (int y = 0; y < out.h; ++y)
        std::copy(in.At(x0, y0 + y), in.At(x0, y0 + y) + (size_t)out.w * 3, &out.rgb[(size_t)y * out.w * 3]);
    return out;
}

Image CropContent(const Image& shot, const chstrip::ui::Rect& r, float zoom) {
    // Only the position includes the header above the content; the size is just scaled. At zoom
    // 1.5, y = 20 and h = 30 give a top of 180 and a height of 45.
    return Crop(shot, WindowX(r.x, zoom), WindowY(r.y, zoom), (int)std::lround(r.w * zoom),
                (int)std::lround(r.h * zoom));
}

void PlaySine(PluginUnderTest& plugin, EditorRig& rig, int blocks, double hz, float amplitude,
              double& phase) {
    for (int b = 0; b < blocks; ++b) {
        ASSERT_TRUE(Run(plugin, 480, 480, [&](std::vector<float>(&in)[4], uint64_t) {
            for (size_t k = 0; k < in[0].size(); ++k) {
                in[0][k] = in[1][k] = amplitude * (float)std::sin(phase);
                // The phase belongs to the caller and runs on across blocks and calls, so the sine
                // has no jump at a block's edge.
                phase += 2.0 * 3.14159265358979 * hz / 48000.0;
            }
        }));
        if (b % 4 == 3) rig.Serve(20);
    }
}

std::vector<Window> TopLevelNamed(Display* d, const std::string& prefix) {
    std::vector<Window> out;
    Window root = 0, par = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &par, &children, &n)) return out;
    for (unsigned i = 0; i < n; ++i) {
        char* name = nullptr;
        // rfind from position 0 matches at the start only. The name must be freed whether it
        // matches or not.
        if (XFetchName(d, children[i], &name) && name && std::string(name).rfind(prefix, 0) == 0)
            out.push_back(children[i]);
        if (name) XFree(name);
    }
    if (children) XFree(children);
    return out;
}

void XvfbEditorTest::SetUp() {
    ZVH_NEED_DISPLAY();
    plugin = LoadFormat("clap");
    ASSERT_TRUE(plugin);
    ASSERT_TRUE(plugin->Activate(48000.0, maxBlock_));
    MirrorScreen(model);
}

void XvfbEditorTest::SetState(const std::string& lines, const std::vector<std::pair<int, float>>& params) {
    std::vector<ParamChange> changes;
    for (const auto& pv : params) changes.push_back({pv.first, (double)pv.second, 0});
    ASSERT_TRUE(SendState(*plugin, lines, changes));
    MirrorState(model, lines);
    // Parameters come after the lines, in the plug-in's order, and the layout comes last because
    // it must see both.
    for (const auto& pv : params) model.Param(pv.first) = pv.second;
    model.ed.Layout();
}

PluginUnderTest& TonePlayersTest::Add(const std::string& lines, float gain,
                                      std::vector<ParamChange> changes) {
    Player p;
    p.plugin = LoadFormat("clap");
    EXPECT_TRUE(p.plugin);
    EXPECT_TRUE(p.plugin->Activate(48000.0, 480));
    EXPECT_TRUE(SendState(*p.plugin, lines, changes, 480, 480));
    p.gain = gain;
    players.push_back(std::move(p));
    // The reference outlives growth of `players`: the vector moves the owning pointer, not the
    // instance.
    return *players.back().plugin;
}

bool TonePlayersTest::PlayAll(uint64_t frames) {
    bool ok = true;
    // Run stands left of `ok`, so the remaining instances still play after one has failed.
    for (Player& p : players)
        ok = zvh::Run(*p.plugin, frames, 480,
                      [&](std::vector<float>(&in)[4], uint64_t) {
                          for (size_t k = 0; k < in[0].size(); ++k) {
                              in[0][k] = in[1][k] = p.gain * (float)std::sin(p.phase);
                              p.phase += 2.0 * 3.14159265358979 * 1000.0 / 48000.0;
                          }
                      }) &&
             ok;
    lastPlayed_ = chstrip::mix::NowMs();
    return ok;
}

void TonePlayersTest::Play(EditorRig* rig, int ms) {
    // Each step is 2400 frames, 50 ms at 48 kHz. A part step is played whole: 120 ms gives three
    // steps, 150 ms of tone.
    for (int t = 0; t < ms; t += 50) {
        ASSERT_TRUE(PlayAll(2400));
        if (rig) rig->Serve(10);
    }
}

void TonePlayersTest::Accompany(EditorRig& rig) {
    auto last = std::chrono::steady_clock::now();
    // The lambda keeps its own `last` between calls. It also holds `this`, so the fixture must
    // outlive the rig's use of it.
    rig.alongside = [this, last]() mutable {
        // Blocks of 10 ms as the clock gives them, at most 100 ms at once: a slow round catches
        // up a little, never with a burst of audio.
        const auto now = std::chrono::steady_clock::now();
        const long due = (long)std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count() / 10;
        // `last` stays put here, so short rounds add up until 10 ms are due.
        if (due <= 0) return;
        last = now;
        // After 250 ms, 25 blocks are due and 10 are played; the rest is dropped, since `last` has
        // already moved on. PlayAll comes first in the condition, so the tones go on after a
        // failure, which is reported once.
        if (!PlayAll(480 * (uint64_t)std::min(due, 10L)) && !alongsideFailed_) {
            alongsideFailed_ = true;
            ADD_FAILURE() << "a tone player's block failed while the editor was served";
        }
    };
}

void TonePlayersTest::OpenMixer(EditorRig& rig, int settleMs) {
    // Set before the open, so that the tones already sound during its waits.
    Accompany(rig);
    ASSERT_NO_FATAL_FAILURE(OpenEditor(rig));
    ASSERT_TRUE(PointerAway(rig)) << "the mixer did not settle with the pointer away";
    ASSERT_NO_FATAL_FAILURE(Play(&rig, settleMs));
    int h = 0;
    ASSERT_EQ(WaitForWidth(rig, 1240, &h), 1240) << "the editor does not show the mixer";
    ASSERT_EQ(h, 720);
}

}  // namespace zvh
