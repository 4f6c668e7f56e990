// Knob scales: the value a knob position stands for, and the number a scale mark shows
// for a raw parameter value (the compressor's shaped times and knee, the de-esser's
// ranges as cuts, the de-esser Q as the band type shows it).
#include <algorithm>
#include <cmath>

#include "common/ParamValues.h"
#include "common/Params.h"
#include "common/Settings.h"
#include "dsp/Dynamics.h"
#include "dsp/SettingsBuilders.h"
#include "ui/Editor.h"

namespace chstrip {
namespace ui {

float Editor::ScaleValueAt(int p, float t) {
    if (p == p::BassQ || p == p::LowMidQ || p == p::HighMidQ || p == p::HighQ)
        return expert ? 0.1f * std::pow(180.0f, t) : 0.3f * std::pow(33.333332f, t);
    t = std::clamp(t == t ? t : 0.0f, 0.0f, 1.0f);
    const ParamInfo& in = Info(p);
    switch (in.curve) {
        case kLog:
            return in.min * std::pow(in.max / in.min, t);
        case kFaderLaw:
            return t >= 0.5f ? -10.0f + 40.0f * (t - 0.5f) : in.min + (-10.0f - in.min) * 2.0f * t;
        default:
            return in.min + (in.max - in.min) * t;
    }
}

float Editor::ScaleShown(int p, float x) {
    if (p == p::DeEsser1Range || p == p::DeEsser2Range) return x > 0.05f ? -x : 0.0f;
    float s = Effective(p, x, expert);
    if (p == p::CompAttack || p == p::CompRelease || p == p::CompKnee) {
        Instance& inst = Target();
        ParamArray values{};
        for (int i = 0; i < kNumParams; ++i) values[(size_t)i] = inst.Param(i);
        if (sideShown && expert && values[p::MidSide] > 0.5f) {
            const auto& sources = SideSources();
            for (int j = 0; j < kNumSide; ++j)
                values[(size_t)sources[(size_t)j]] = values[(size_t)(kFirstSide + j)];
        }
        values[(size_t)p] = x;
        const CompShape shape = ShapeFor(MakeCompSettings(values, inst.GetOptions()));
        s = p == p::CompAttack ? shape.attack : p == p::CompRelease ? shape.release : shape.knee;
    } else if (p == p::DeEsser1Q || p == p::DeEsser2Q) {
        const int type = (int)std::lround(P(p == p::DeEsser1Q ? p::DeEsser1Type : p::DeEsser2Type));
        if (type == 0) s *= 0.39f;
        if (type == 2) s *= 1.8f;
    }
    return s;
}

}  // namespace ui
}  // namespace chstrip
