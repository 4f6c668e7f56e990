// The software renderer's cost for a whole window: the editor's graph view (spectra, histories,
// meters) and strip view drawn into the software canvas, fonts and all. And a frame of the
// window's own with the analyzer moving: drawn, signed, and only its changed regions drawn
// again in software (what the editor pays per tick with signal, but the copy to the screen).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "ui/FramePresenter.h"
#include "tests/ui/EditorFixture.h"
#include "tests/ui/GraphScene.h"
#include "ui/SoftCanvas.h"
#include "ui/Text.h"

using chstrip::ui::test::EditorFixture;

namespace {

struct SoftFrame : EditorFixture {
    chstrip::ui::SoftCanvas canvas;
    NVGparams params{};
    NVGcontext* vg = nullptr;
    int w = 0, h = 0;
    explicit SoftFrame(const char* view) {
        Set("ui.zoom", "1");
        Set("ui.view", view);
        ed.Layout();
        unsigned seed = 777;
        chstrip::ui::test::FillGraphScene(ed, seed);
        w = (int)ed.width;
        h = (int)(ed.contentHeight + 100);
        canvas.Resize(w, h);
        params = canvas.Params();
        vg = nvgCreateInternal(&params, nullptr);
        chstrip::ui::RegisterFonts(vg);
        Draw();  // glyphs and images made once
    }
    ~SoftFrame() { nvgDeleteInternal(vg); }
    void Draw() {
        canvas.Clear({0, 0, w, h});
        nvgBeginFrame(vg, (float)w, (float)h, 1.0f);
        ed.DrawUnzoomed(vg);
        nvgEndFrame(vg);
    }
};

void BM_SoftCanvasWindow(benchmark::State& state) {
    SoftFrame f(state.range(0) == 1 ? "graph" : "strip");
    for (auto _ : state) {
        f.Draw();
        benchmark::DoNotOptimize(f.canvas.Pixels());
    }
    state.counters["pixels"] = (double)f.w * f.h;
}
BENCHMARK(BM_SoftCanvasWindow)->Arg(0)->Arg(1)->ArgName("graph")->Unit(benchmark::kMillisecond);

// Shows nothing: the picture's regions are counted only.
struct NoScreen : chstrip::ui::FrameTarget {
    long shown = 0;
    bool BeginPicture(int, int, bool& fresh) override {
        fresh = false;
        return true;
    }
    void Upload(const uint8_t*, const std::vector<chstrip::ui::PixelRect>&) override {}
    void EndPicture() override {}
    bool ShowsRegions() const override { return true; }
    bool BeginScreen(int, int) override { return true; }
    void ShowRegions(const uint8_t*, const std::vector<chstrip::ui::PixelRect>& r) override {
        for (const auto& x : r) shown += x.Area();
    }
};

// One frame of the window's own: the scene moved on, drawn, signed and its regions drawn again.
__attribute__((noinline)) chstrip::ui::FramePresenter::Own OwnFrame(chstrip::ui::FramePresenter& sig,
                                                                    NVGcontext* vg, EditorFixture& f, float w,
                                                                    float h, float k, unsigned& seed) {
    chstrip::ui::test::FillGraphScene(f.ed, seed);
    sig.BeginOwnFrame();
    nvgBeginFrame(vg, w, h, 1.0f);
    nvgSave(vg);
    nvgScale(vg, k, k);
    f.ed.DrawUnzoomed(vg);
    nvgRestore(vg);
    nvgEndFrame(vg);
    return sig.EndOwnFrame();
}

// The frames timed (a profiler can tell them from the warm-up frames by this).
template <typename Frame>
__attribute__((noinline)) chstrip::ui::FramePresenter::Own TimedFrame(Frame& frame) {
    return frame();
}

// Arguments: the window's scale and the zoom, in hundredths (the device pixels a logical one is
// their product).
void BM_GraphViewOwnFrame(benchmark::State& state) {
    EditorFixture f;
    const float scale = (float)state.range(0) / 100.0f, zoom = (float)state.range(1) / 100.0f;
    f.Set("ui.zoom", std::to_string(zoom));
    f.Set("ui.view", "graph");
    f.ed.Layout();
    // The window's context as the framework makes it, edges antialiased; its own renderer (a
    // canvas of no size) draws nothing.
    chstrip::ui::SoftCanvas none;
    NVGparams params = none.Params();
    NVGcontext* vg = nvgCreateInternal(&params, nullptr);
    chstrip::ui::RegisterFonts(vg);
    chstrip::ui::FramePresenter sig;
    NoScreen screen;
    sig.Attach(vg);
    sig.target = &screen;
    const float k = scale * f.ed.zoom;
    const float w = std::round(f.ed.width * k), h = std::round((f.ed.contentHeight + 100) * k);
    unsigned seed = 777;
    auto frame = [&] { return OwnFrame(sig, vg, f, w, h, k, seed); };
    // The first frame of the framework's paint, whole; then own frames, the first few of which
    // find no underlay yet.
    nvgBeginFrame(vg, w, h, 1.0f);
    nvgSave(vg);
    nvgScale(vg, k, k);
    f.ed.DrawUnzoomed(vg);
    nvgRestore(vg);
    nvgEndFrame(vg);
    for (int i = 0; i < 4; ++i) frame();
    screen.shown = 0;
    const long saved = sig.underlaysSaved;
    for (auto _ : state) benchmark::DoNotOptimize(TimedFrame(frame));
    state.counters["shown_share"] = (double)screen.shown / ((double)w * h * (double)state.iterations());
    state.counters["underlays_saved"] = (double)(sig.underlaysSaved - saved) / (double)state.iterations();
    sig.Detach();
    nvgDeleteInternal(vg);
}
BENCHMARK(BM_GraphViewOwnFrame)
    ->Args({100, 100})
    ->Args({100, 80})
    ->Args({200, 80})
    ->Args({200, 175})
    ->ArgNames({"scale", "zoom"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
