// The drawing kit into the recording back-end: one frame's worth of the strip view's primitives
// (panels, knobs with their texts, segment switches, buttons, meters, fader), in the modern and the
// vintage look. The vintage image set is made once per context; later frames only check it.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "support/RecordingNvg.h"
#include "ui/Knob.h"
#include "ui/Look.h"
#include "ui/Meters.h"
#include "ui/Text.h"
#include "ui/Vintage.h"

using namespace chstrip::ui;

namespace {

// About what the default strip view shows: nine module panels with 44 knobs, eight segment
// switches, eighteen small buttons, the fader panel with two meters, the gain-reduction needle
// and the header's texts.
void DrawStripSet(NVGcontext* vg, vintage::Images& images, bool vintageLook) {
    ApplyLook({0, vintageLook, 0, 3, 6, 0, 0});
    if (vintageLook) images.Ensure(vg);
    char text[16];
    for (int p = 0; p < 9; ++p) {
        const Rect r{10.f + p * 132.f, 110, 126, 520};
        if (vintageLook)
            vintage::Plate(vg, images, r, 6, true);
        else
            Panel(vg, r, 8);
        Text(vg, r.x + 12, r.y + 18, "MODULE", 10.f, col::Title(), 0.12f, 0, "Michroma");
        DrawSmallButton(vg, {r.x + r.w - 46, r.y + 8, 36, 18}, "ON", p % 2 == 0, false, col::Orange(255),
                        7.f);
        DrawSmallButton(vg, {r.x + r.w - 86, r.y + 8, 36, 18}, "SOLO", false, p == 3, col::Cyan(255), 7.f);
        for (int k = 0; k < 5; ++k) {
            const float cx = r.x + 36 + (k % 2) * 56, cy = r.y + 80 + k * 78.f;
            const float value = 0.1f + 0.17f * k;
            std::snprintf(text, sizeof text, "%.1f", -12.0 + 4.7 * k);
            if (vintageLook) {
                vintage::Knob(vg, images.knobs[(p + k) % 21], cx, cy, 24, value, 1.f, vintage::kKnobCrop);
                Text(vg, cx, cy + 34, text, 7.f, col::Text(255), 0.02f, 1, "Rajdhani");
            } else {
                KnobLook look;
                look.value = value;
                look.bipolar = k == 2;
                look.colour = col::Orange(255);
                look.text = text;
                look.unit = "dB";
                DrawKnob(vg, cx, cy, 24, look);
            }
            Text(vg, cx, cy + 44, "THRESHOLD", 6.2f, col::Label(), 0.14f, 1, "Saira");
        }
        if (p < 8) {
            DarkGround dark;
            const char* labels[] = {"SOFT", "MED", "HARD"};
            DrawSegments(vg, {r.x + 10, r.y + 480, r.w - 20, 24}, labels, 3, p % 3, -1, true, 12.f);
        }
    }
    auto law = [](float v) {
        const float p = v <= -60.f  ? 0.f
                        : v < -10.f ? (v + 60.f) / 100.f
                        : v <= 10.f ? 0.5f + (v + 10.f) / 40.f
                                    : 1.f;
        return 112.f + 500.f * (1.f - p);
    };
    DrawVMeter(vg, {1210, 110, 12, 504}, -8.f, -14.f, -3.f, law);
    DrawVMeter(vg, {1226, 110, 12, 504}, -9.f, -15.f, -4.f, law);
    DrawFaderCap(vg, 1190, 360, false, false);
    DrawGrVu(vg, {1150, 20, 120, 80}, 4.f, vintageLook, "GR");
    DrawHMeter(vg, {10, 640, 380, 14}, -6.f, -12.f, -2.f);
    DrawHMeterScale(vg, {10, 640, 380, 14}, 670);
    ResetLook();
}

void BM_KitStripSet(benchmark::State& state) {
    const bool vintageLook = state.range(0) != 0;
    zvtest::RecordingNvg rec;
    rec.keepPaths = false;
    vintage::Images images;
    rec.BeginFrame(1280, 720);
    DrawStripSet(rec.Ctx(), images, vintageLook);  // the first frame makes the image set
    rec.EndFrame();
    const int created = rec.texturesCreated;
    for (auto _ : state) {
        rec.BeginFrame(1280, 720);
        DrawStripSet(rec.Ctx(), images, vintageLook);
        rec.EndFrame();
        benchmark::DoNotOptimize(rec.calls.data());
    }
    state.counters["calls/frame"] = static_cast<double>(rec.calls.size());
    state.counters["images made after frame 1"] = rec.texturesCreated - created;
}
BENCHMARK(BM_KitStripSet)->Arg(0)->Arg(1)->ArgNames({"vintage"})->Unit(benchmark::kMicrosecond);

}  // namespace
