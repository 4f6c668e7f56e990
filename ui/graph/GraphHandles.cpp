// Handles on the module graphs: which one lies under the pointer, what a press does
// with it, how a drag turns pointer positions into parameter values; and the graphs' dB ranges.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/Params.h"
#include "common/Settings.h"
#include "common/TextNumbers.h"
#include "dsp/Dynamics.h"
#include "dsp/SettingsBuilders.h"
#include "dsp/Strip.h"
#include "ui/Editor.h"
#include "ui/TextRead.h"
#include "ui/graph/Primitives.h"

namespace chstrip {
namespace ui {

namespace {

// Any id other than the compressor's or gate's falls through to the EQ key, so passing another
// module here reads or overwrites the EQ's range.
const char* RangeKey(int id) {
    return id == kModComp ? "ui.dbr.comp" : id == kModGate ? "ui.dbr.gate" : "ui.dbr.eq";
}

// The filter plot of a filter graph area: 34 px in, 48 px narrower.
graph::Axis FilterPlot(const Rect& G) {
    // Hit testing and dragging both go through this rectangle, so a frequency maps to the same
    // pixel in each.
    graph::Axis a;
    a.x = G.x + 34.0f;
    a.y = G.y;
    a.w = G.w - 48.0f;
    a.h = G.h;
    return a;
}

float Dist(float ax, float ay, float bx, float by) { return std::hypot(ax - bx, ay - by); }

}  // namespace

// The area shrinks by a further 42 px while "ui.ana.kb" is nonzero: a 500 x 400 plot gives 418 x
// 252, or 418 x 210. The gain handles don't use dbMin and dbMax; they are placed around the
// vertical middle by DbRange.
graph::Axis Editor::EqAxis() {
    const Rect& R = graphState.plotRects[kModEq];
    graph::Axis a;
    a.x = R.x + 34.0f;
    a.y = R.y + 10.0f;
    a.w = R.w - 82.0f;
    a.h = R.h - 148.0f - (UiInt("ui.ana.kb", 0) != 0 ? 42.0f : 0.0f);
    a.dbMin = -84.0f;
    a.dbMax = 6.0f;
    return a;
}

float Editor::DbRange(int id) {
    const double v = ReadDouble(host->UiValue(RangeKey(id), ""));
    const bool eq = id != kModComp && id != kModGate;
    // The negated comparison also catches NaN. Zero or negative gives the default, while a small
    // positive value is only clamped: for the EQ, 0 gives 18 but 2 gives 3.
    if (!(v > 0.0) || !std::isfinite(v)) return id == kModComp ? 60.0f : id == kModGate ? 90.0f : 18.0f;
    return eq ? (float)std::clamp(v, 3.0, 24.0) : (float)std::clamp(v, 6.0, 90.0);
}

float Editor::DbShown(int id) { return id == kModComp || id == kModGate ? -DbRange(id) : DbRange(id); }

// The sign is dropped, so a value from DbShown can be passed straight back: -47.6 for the
// compressor is stored as "48".
void Editor::SetDbRange(int id, float value) {
    if (!std::isfinite(value)) return;
    const bool eq = id != kModComp && id != kModGate;
    const float r = std::round(std::fabs(value));
    const float c = eq ? std::clamp(r, 3.0f, 24.0f) : std::clamp(r, 6.0f, 90.0f);
    char buf[16];
    text::PrintTo(buf, sizeof buf, "%.0f", (double)c);
    host->SetUiValue(RangeKey(id), buf);
}

float Editor::CompCurveOut(float in) {
    return chstrip::CompCurveOut(ShapeFor(MakeCompSettings(ViewValues(), Target().GetOptions())), in);
}

// Returns a handle code, or -1 for none. GraphPress and GraphDrag switch on the same codes, so all
// three must change together: 1 and 2 filter cutoffs, 3 to 5 compressor, 6 gate, 10 to 13 EQ
// bands, 20 and 21 cutoffs inside the EQ graph.
int Editor::GraphHandleAt(int id, float x, float y) {
    switch (id) {
        case kModFilter: {
            const graph::Axis a = FilterPlot(graphState.plotRects[kModFilter]);
            // There is no distance limit, so a press anywhere takes the nearer cutoff; a tie goes
            // to the high-pass.
            return std::fabs(x - a.X(P(p::HpfFreq))) <= std::fabs(x - a.X(P(p::LpfFreq))) ? 1 : 2;
        }
        case kModComp: {
            const CompGraphGeometry g = CompGeo();
            if (x < g.historyRight + 8.0f) return 3;
            const float D = g.depthDb;
            // D must be below 0, both for the clamp's bounds and for the division. With D = -60
            // and a 300 px square, -15 dB lies 225 px from the left.
            auto X = [&](float L) {
                return g.squareX + (std::clamp(L, D, 0.0f) - D) / (0.0f - D) * g.squareW;
            };
            auto Y = [&](float O) {
                return g.squareY + (0.0f - std::clamp(O, D, 0.0f)) / (0.0f - D) * g.squareH;
            };
            const float T = MakeCompSettings(ViewValues(), Target().GetOptions()).threshold;
            const float dT = Dist(x, y, X(T), Y(CompCurveOut(T)));
            const float dR = Dist(x, y, X(0.0f), Y(CompCurveOut(0.0f)));
            // The ratio handle, at 0 dB input, wins only when strictly nearer and within 30 px;
            // the rest of the square grabs the threshold.
            return dR < dT && dR < 30.0f ? 5 : 4;
        }
        case kModGate:
            return 6;
        case kModEq: {
            const graph::Axis a = EqAxis();
            const float G = DbRange(kModEq);
            const float mid = a.y + a.h / 2.0f;
            int best = -1;
            // Starts as the grab radius and shrinks to the closest band so far, so the lower band
            // wins a tie.
            float bestD = 22.0f;
            for (int b = 0; b < 4; ++b) {
                const float d =
                    Dist(x, y, a.X(P(kBandParams[b].freq)), mid - P(kBandParams[b].gain) / G * a.h / 2.0f);
                if (d < bestD) {
                    bestD = d;
                    best = b;
                }
            }
            if (best >= 0) return 10 + best;
            // Cutoff handles sit 16 px above the plot's bottom and are tried only after no band
            // matched.
            if (std::fabs(y - (a.y + a.h - 16.0f)) < 12.0f) {
                const float dl = std::fabs(x - a.X(P(p::HpfFreq))), dh = std::fabs(x - a.X(P(p::LpfFreq)));
                if (dl < dh) return dl < 18.0f ? 20 : -1;
                return dh < 18.0f ? 21 : -1;
            }
            return -1;
        }
        default:
            return -1;
    }
}

void Editor::GraphSetParam(int index, float value) {
    const int i = std::clamp(index, 0, kNumParams - 1);
    const ParamInfo& in = Info(i);
    // std::clamp would let NaN through, so non-finite values are dropped first.
    if (!std::isfinite(value)) return;
    SetP(i, std::clamp(value, in.min, in.max));
}

void Editor::GraphPress(const Hit& hit, float x, float y, const MouseMods& m) {
    const int id = hit.index;
    if (id == kModEq && m.left && !m.right) {
        const int c = GraphHandleAt(kModEq, x, y);
        if (c < 0) {
            graphState.selectedBand = -1;
            Layout();
            return;
        }
        if (c >= 10 && c <= 13 && c - 10 != graphState.selectedBand) {
            graphState.selectedBand = c - 10;
            Layout();
        }
    }
    // Looked up afresh, since Layout may have run after the first lookup.
    const int code = GraphHandleAt(id, x, y);
    if (code < 0) return;
    // -1 marks an unused slot; only EQ bands fill both. The literal numbers below are parameter
    // indices and depend on the parameter order; GraphDrag repeats 3 and 5.
    int params[2] = {-1, -1};
    int onOff = -1;
    switch (code) {
        case 1:
        case 20:
            params[0] = 3, onOff = 2;
            break;
        case 2:
        case 21:
            params[0] = 5, onOff = 4;
            break;
        case 3:
        case 4:
            params[0] = 8, onOff = 7;
            break;
        case 5:
            params[0] = 9, onOff = 7;
            break;
        case 6:
            params[0] = 19, onOff = 17;
            break;
        default:
            if (code >= 10 && code <= 13) {
                const int b = code - 10;
                params[0] = kBandParams[b].freq, params[1] = kBandParams[b].gain, onOff = kBandParams[b].on;
            }
            break;
    }
    if (params[0] < 0) return;
    if (m.right) {
        Toggle(onOff);
        return;
    }
    if (m.ctrl) {
        for (int p : params)
            if (p >= 0) ResetParam(p);
        return;
    }
    graphState.graphDrag = code;
    graphState.graphDragParams[0] = params[0];
    graphState.graphDragParams[1] = params[1];
    inputTarget = &Target();
    for (int p : params)
        if (p >= 0) BeginE(p);
    // The offset from pointer to handle keeps an EQ handle from jumping: one at x = 200 pressed at
    // 206 stores -6, which GraphDrag adds back. Codes below 10 keep zero, so their value goes to
    // the pointer at once.
    graphState.graphGrab[0] = graphState.graphGrab[1] = 0.0f;
    if (code >= 10) {
        const graph::Axis a = EqAxis();
        graphState.graphGrab[0] = a.X(P(params[0])) - x;
        if (code <= 13)
            graphState.graphGrab[1] = (a.y + a.h / 2.0f - P(params[1]) / DbRange(kModEq) * a.h / 2.0f) - y;
    }
    if (m.shift && code >= 10 && code <= 13) {
        graphState.graphDragBand = code - 10;
        ShownStrip().eqSelectedBand.store(graphState.graphDragBand);
    }
    GraphDrag(x, y, m);
}

void Editor::GraphDrag(float x, float y, const MouseMods&) {
    const int code = graphState.graphDrag;
    if (code < 0) return;
    const float gx = x + graphState.graphGrab[0], gy = y + graphState.graphGrab[1];
    switch (code) {
        case 1:
        case 2: {
            const graph::Axis a = FilterPlot(graphState.plotRects[kModFilter]);
            const int p = code == 1 ? 3 : 5;
            const ParamInfo& in = Info(p);
            SetP(p, std::clamp((float)graph::FreqAt(gx, a.x, a.w), in.min, in.max));
            return;
        }
        case 3:
        case 4:
        case 5: {
            const CompGraphGeometry g = CompGeo();
            const float D = g.depthDb;
            if (code == 3) {
                // In the history area the height sets the threshold: the top is 0 dB and the
                // bottom is D.
                GraphSetParam(p::CompThreshold, 0.0f - (gy - g.squareY) / g.squareH * (0.0f - D));
            } else if (code == 4) {
                GraphSetParam(p::CompThreshold, D + (gx - g.squareX) / g.squareW * (0.0f - D));
            } else {
                const float O = 0.0f - (gy - g.squareY) / g.squareH * (0.0f - D);
                const float T = P(p::CompThreshold);
                // Solves the curve's output at 0 dB input, O = T - T / ratio, for the ratio: T =
                // -20 and O = -15 give 4. An O at or below about T would divide by zero or turn
                // negative, so it gives 20.
                GraphSetParam(p::CompRatio, T + 0.05f >= O ? 20.0f : -T / (O - T));
            }
            return;
        }
        case 6: {
            const Rect& G = graphState.plotRects[kModGate];
            const float R = DbRange(kModGate);
            // The left edge is -R and the right edge 0 dB: with R = 90 and 300 px usable, 200 px
            // in gives -30.
            GraphSetParam(p::GateThreshold, (gx - (G.x + 40.0f)) / (G.w - 54.0f) * R - R);
            return;
        }
        case 20:
        case 21: {
            const graph::Axis a = EqAxis();
            GraphSetParam(code == 20 ? p::HpfFreq : p::LpfFreq, (float)graph::FreqAt(gx, a.x, a.w));
            return;
        }
        default:
            break;
    }
    if (code >= 10 && code <= 19) {
        const int b = std::min(code - 10, 3);
        const graph::Axis a = EqAxis();
        const BandInfoRec& bi = BandInfo(b);
        // The band's own frequency limits apply first, then GraphSetParam applies the parameter's.
        GraphSetParam(kBandParams[b].freq,
                      std::clamp((float)graph::FreqAt(gx, a.x, a.w), bi.minHz, bi.maxHz));
        float gain = (a.y + a.h / 2.0f - gy) / (a.h / 2.0f) * DbRange(kModEq);
        // Gain moves in 0.1 dB steps and stops at 15 dB whatever the shown range, so at a 24 dB
        // range the handle stops short of the edge.
        gain = std::clamp(std::round(gain * 10.0f) / 10.0f, -15.0f, 15.0f);
        GraphSetParam(kBandParams[b].gain, gain);
    }
}

}  // namespace ui
}  // namespace chstrip
