// The EQ graph: band areas, the filter module's cut as a dashed line, the summed response,
// the listen overlay and the band handles, all computed every frame from the engine's own
// settings builders and section magnitudes, so the picture is what the strip does.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/Params.h"
#include "common/Settings.h"
#include "common/TextNumbers.h"
#include "dsp/SettingsBuilders.h"
#include "dsp/Strip.h"
#include "nanovg.h"
#include "ui/Editor.h"
#include "ui/Look.h"
#include "ui/Text.h"
#include "ui/graph/EqGraph.h"
#include "ui/graph/Primitives.h"
#include "ui/graph/Responses.h"
#include "ui/graph/SpectrumDraw.h"

namespace chstrip {
namespace ui {

namespace graph {

// One column for 2 px of width, so 601 px gives 300. The count is of intervals: callers visit n +
// 1 points, 0 to n. Zero, for a plot under 2 px or a width that isn't finite, tells them to skip
// the curve.
int EqColumns(const Axis& a) {
    const float n = 0.5f * a.w;
    return std::isfinite(n) && n >= 1.0f ? (int)n : 0;
}

// Point 0 lies on the left edge and point n on the right; n must not be zero.
float EqColumnX(const Axis& a, int j, int n) { return a.x + (float)j * a.w / (float)n; }

// Equal distances are equal frequency ratios: the left edge is 20 Hz, the middle about 632 Hz and
// the right edge 20 kHz. Positions outside the plot take the nearer edge's frequency.
double EqColumnHz(const Axis& a, float x) {
    const double t = a.w > 0.0f ? std::clamp(((double)x - a.x) / a.w, 0.0, 1.0) : 0.0;
    return 20.0 * std::pow(1000.0, t);
}

// 0 dB is the middle and +range the top: with range 12 and height 200, +6 dB lies 50 px below the
// top. Values beyond the range land outside the plot, so callers clamp where that matters. A value
// that isn't finite falls on the middle line.
float EqGainY(const Axis& a, float range, double db) {
    const double g = range > 0.0f && std::isfinite(db) ? db / range : 0.0;
    return (float)(a.y + a.h / 2.0 - g * a.h / 2.0);
}

// The floor of -180 dB is what 1e-9 itself converts to, so the scale has no jump there. Zero,
// negative and non-finite magnitudes get the floor too, which keeps the paths finite.
double MagnitudeDb(double mag) {
    if (!(mag > 1e-9) || !std::isfinite(mag)) return -180.0;
    return 20.0 * std::log10(mag);
}

// Picks the smallest step that needs at most three labels on each side of zero, with a little
// slack for rounding. Range 18 fails at 5 (3.6 steps) and takes 6, starting at 18; range 10 takes
// 5. Above about 60 the step stays 30.
void GainLabelSteps(float range, float& step, float& start) {
    static const float kSteps[9] = {1, 2, 3, 5, 6, 10, 12, 15, 20};
    step = 30.0f;
    for (float s : kSteps)
        if (range / s <= 3.01f) {
            step = s;
            break;
        }
    start = std::floor(range / step) * step;
}

}  // namespace graph

namespace {

const char* const kMidDot = "\xC2\xB7";

// Stroked once through every column of the plot, at the band-limited dB the function gives for
// the column's index.
template <typename Level>
void ColumnPath(NVGcontext* vg, const graph::Axis& a, int n, float range, Level level) {
    // Opens with a move, so the caller begins the path first and may extend it from the last
    // point, as the band areas do.
    for (int j = 0; j <= n; ++j) {
        const float x = graph::EqColumnX(a, j, n);
        const double db = std::clamp(level(j), (double)-range, (double)range);
        const float y = graph::EqGainY(a, range, db);
        if (j == 0)
            nvgMoveTo(vg, x, y);
        else
            nvgLineTo(vg, x, y);
    }
}

}  // namespace

// Paints back to front, and the order matters: the listen overlay darkens what is already there,
// so the dynamic curves, handles and readouts come after it to keep their full colour. Curves are
// computed at the columns of EqColumns and clamped to the gain range G before they become heights.
void Editor::DrawGraphEq(NVGcontext* vg) {
    const Rect& R = graphState.plotRects[kModEq];
    if (!(R.w > 0.0f && R.h > 0.0f)) return;
    graph::GraphBack(vg, R, true);
    const graph::Axis a = EqAxis();
    const float G = DbRange(kModEq);
    // Keeps zero height if no such button is among the hits, which switches off the label test
    // below.
    Rect kbToggle{};
    for (const Hit& h : hits)
        if (!h.layer && h.kind == kKeyboardButton) kbToggle = h.r;

    // Frequency grid.
    for (double d = 10.0; d <= 10000.0; d *= 10.0)
        for (int i = 1; i <= 9; ++i) {
            const double f = i * d;
            // The decades overshoot the axis at both ends: 10 Hz and 30 to 90 kHz are dropped.
            if (f < 20.0 || f > 20000.0) continue;
            // The half pixel centres a 1 px line on a pixel column, so it isn't smeared over two.
            const float x = std::round(a.X(f)) + 0.5f;
            Line(vg, x, a.y, x, a.y + a.h, nvgRGBA(255, 255, 255, i == 1 ? 20 : 8), 1.0f);
        }
    // Analyzer level grid, labelled right of the plot, clear of the keyboard toggle.
    if (a.dbMax > a.dbMin && a.dbMin <= 0.0f)
        for (int v = 0; (float)v >= a.dbMin; v -= 12) {
            const float vc = std::clamp((float)v, a.dbMin, a.dbMax);
            // Linear from dbMax at the top: over 0 to -90 dB and 300 px, the -12 line is 40 px
            // down.
            const float y = std::round(a.y + (a.dbMax - vc) / (a.dbMax - a.dbMin) * a.h) + 0.5f;
            Line(vg, a.x, y, a.x + a.w, y, nvgRGBA(255, 255, 255, v == 0 ? 24 : 10), 1.0f);
            // Only the label is left out here; the grid line has already been drawn.
            if (kbToggle.h > 0.0f && y >= kbToggle.y - 8.0f && y <= kbToggle.y + kbToggle.h + 8.0f) continue;
            const std::string t = std::to_string(v);
            Text(vg, a.x + a.w + 40, y, t.c_str(), 12, col::Faint(), 0.04f, 2, "Saira");
        }
    static const double kF[9] = {50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};
    static const char* const kL[9] = {"50", "100", "200", "500", "1K", "2K", "5K", "10K", "20K"};
    for (int i = 0; i < 9; ++i)
        Text(vg, a.X(kF[i]), a.y + a.h + 15, kL[i], 12, col::Faint(), 0.08f, 1, "Saira");
    // Gain labels left of the plot; +-G itself stays unlabelled.
    float step = 30.0f, e = 0.0f;
    graph::GainLabelSteps(G, step, e);
    // Walks down from the highest label through zero to the negative end; the 0.01 is slack for
    // rounding. Range 18 visits 18, 12, 6, 0, -6, -12 and -18, and the next test drops both ends.
    for (; e >= 0.01f - G; e -= step) {
        // A tiny remainder counts as zero and is printed as 0.0, since a small negative one would
        // read -0.
        const bool zero = std::fabs(e) < 0.005f;
        if (!(std::fabs(e) <= G - 0.5f || zero)) continue;
        char buf[16];
        text::PrintTo(buf, sizeof buf, e > 0.005f ? "+%.0f" : "%.0f", zero ? 0.0 : (double)e);
        Text(vg, a.x - 6, graph::EqGainY(a, G, e), buf, 11, zero ? col::Label() : col::Faint(), 0.0f, 2,
             "Rajdhani");
    }

    // Analyzer spectrum.
    graph::DrawSpectrum(vg, a, graphState.spectrum, AnalyzerLook(true));

    // One copy for the frame, so the settings built below for the curves, the filter cut and the
    // overlay agree with each other.
    const ParamArray values = ViewValues();
    Strip& strip = ShownStrip();
    // The band the strip plays alone: a Shift-drag's or the listen button's.
    const int listen = strip.EqSoloBand();
    const double rate = strip.publishedRate.load();
    const EqSettings eq = MakeEqSettings(values, expert, -1);
    const int n = graph::EqColumns(a);

    // Each band's magnitude at the columns, for its area and the summed response. Kept between
    // frames (every editor of the thread shares them: another's settings only make them anew).
    thread_local graph::ColumnMemo bandMemo[4], cutMemo;
    // Points into the memos until the summed response is drawn, which is why each band has a memo
    // of its own. A band that is off stays null, so readers test its on flag first.
    const std::vector<double>* bandMag[4] = {};
    auto columnHz = [&](int j) { return graph::EqColumnHz(a, graph::EqColumnX(a, j, n)); };
    for (int b = 0; b < 4 && n > 0; ++b) {
        const EqBandSettings& s = eq.band[b];
        if (!s.on) continue;
        graph::ColumnMemo::Key key;
        // The key has to hold whatever the magnitudes depend on, including the columns' position
        // and the rate. A setting that comes to shape BandResponse must be added, or the old curve
        // stays on screen.
        key << b << rate << a.x << a.w << n << (double)s.shelf << s.freq << s.gain << s.q
            << (double)s.resonantShelf;
        const BandInfoRec info = BandInfo(b);
        bandMag[b] = &bandMemo[b].Values(
            key, n + 1, [&](int j) { return graph::BandResponse(s, info, columnHz(j), rate); });
    }

    nvgSave(vg);
    // The filter cut below goes past the bottom edge on purpose and relies on this clipping.
    nvgScissor(vg, a.x, a.y, a.w, a.h);
    if (n > 0) {
        // Band areas between each curve and the 0 dB line.
        const float y0 = graph::EqGainY(a, G, 0.0);
        for (int b = 0; b < 4; ++b) {
            const EqBandSettings& s = eq.band[b];
            nvgBeginPath(vg);
            ColumnPath(vg, a, n, G,
                       [&](int j) { return s.on ? graph::MagnitudeDb((*bandMag[b])[(size_t)j]) : 0.0; });
            // Closing along 0 dB puts a boost's area above the line and a cut's below it; a band
            // that is off traces the line itself and encloses nothing.
            nvgLineTo(vg, a.x + a.w, y0);
            nvgLineTo(vg, a.x, y0);
            nvgClosePath(vg);
            nvgFillColor(vg, col::Band(b, b == graphState.selectedBand ? 46 : 20));
            nvgFill(vg);
        }
        // The filter module's cut, dashed, allowed to leave the plot downwards.
        if (values[1] > 0.5f) {
            // Used only to decide whether a filter runs; the curve and its key come from the
            // display settings.
            const FilterSettings engine = MakeFilterSettings(values, expert);
            if (engine.hpfOn || engine.lpfOn) {
                const FilterSettings fs = graph::FilterDisplaySettings(values, expert);
                graph::ColumnMemo::Key key;
                key << fs << rate << a.x << a.w << n;
                const std::vector<double>& cut = cutMemo.Values(
                    key, n + 1, [&](int j) { return graph::FilterResponse(fs, columnHz(j), rate); });
                std::vector<std::pair<float, float>> pts;
                pts.reserve((size_t)n + 1);
                for (int j = 0; j <= n; ++j) {
                    const float x = graph::EqColumnX(a, j, n);
                    double db = graph::MagnitudeDb(cut[(size_t)j]);
                    // The lower limit is 4 dB under the plot, so a steep cut leaves through the
                    // bottom instead of running along the edge: with G 12 it stops at -16.
                    db = std::clamp(db, (double)(-G - 4.0f), (double)G);
                    pts.emplace_back(x, graph::EqGainY(a, G, db));
                }
                const int count = (int)pts.size();
                // Each dash spans two columns and the next two are the gap: points 0 to 2, then 4
                // to 6, about 4 px each. The last dash may be cut short: with 10 points, k = 10
                // draws only 8 to 9.
                for (int k = 2; k <= count; k += 4) {
                    const int last = std::min(k, count - 1);
                    nvgBeginPath(vg);
                    nvgMoveTo(vg, pts[(size_t)(k - 2)].first, pts[(size_t)(k - 2)].second);
                    for (int i = k - 1; i <= last; ++i)
                        nvgLineTo(vg, pts[(size_t)i].first, pts[(size_t)i].second);
                    nvgStrokeColor(vg, nvgRGBA(214, 216, 220, 128));
                    nvgStrokeWidth(vg, 1.2f);
                    nvgStroke(vg);
                }
            }
        }
    }
    nvgRestore(vg);

    DrawEqCutMarkers(vg, a);
    DrawEqLegend(vg);

    Line(vg, a.x, graph::EqGainY(a, G, 0.0), a.x + a.w, graph::EqGainY(a, G, 0.0), nvgRGBA(255, 255, 255, 46),
         1.0f);
    if (n > 0) {
        nvgBeginPath(vg);
        // As EqResponse multiplies them.
        ColumnPath(vg, a, n, G, [&](int j) {
            // Multiplying magnitudes adds their dB: 2.0 times 0.5 is 1.0, or 0 dB. Bands that are
            // off leave the product alone, so with none on the line is flat.
            double mag = 1.0;
            for (int b = 0; b < 4; ++b)
                if (eq.band[b].on) mag *= (*bandMag[b])[(size_t)j];
            return graph::MagnitudeDb(mag);
        });
        nvgLineJoin(vg, NVG_ROUND);
        nvgStrokeColor(vg, nvgRGBA(255, 210, 127, values[26] > 0.5f ? 255 : 90));
        nvgStrokeWidth(vg, 2.4f);
        nvgStroke(vg);
        // No save surrounds this stroke, so the join is set back by hand for the drawing that
        // follows.
        nvgLineJoin(vg, NVG_MITER);
    }

    // Listen overlay: darken everything, then show what the soloed band lets through.
    if (listen >= 0 && n > 0) {
        const EqSettings solo = MakeEqSettings(values, expert, listen);
        // Keeps the index within the four bands for colour, name and frequency.
        const int lb = std::min(listen, 3);
        nvgSave(vg);
        nvgScissor(vg, a.x, a.y, a.w, a.h);
        FillRect(vg, Rect{a.x, a.y, a.w, a.h}, nvgRGBA(8, 9, 11, 115));
        nvgBeginPath(vg);
        for (int j = 0; j <= n; ++j) {
            const float x = graph::EqColumnX(a, j, n);
            const double mag = graph::EqResponse(solo, graph::EqColumnHz(a, x), rate);
            // 0 dB or more maps to 0, -18 dB to 0.5 and -36 dB or less to 1, the plot's bottom.
            // Unusable magnitudes go to the bottom as well.
            const double m = mag <= 1e-9 || !std::isfinite(mag)
                                 ? 1.0
                                 : std::clamp(-graph::MagnitudeDb(mag) / 36.0, 0.0, 1.0);
            const float y = a.y + 52.0f + (float)m * (a.h - 52.0f);
            if (j == 0)
                nvgMoveTo(vg, x, y);
            else
                nvgLineTo(vg, x, y);
        }
        nvgLineTo(vg, a.x + a.w, a.y + a.h);
        nvgLineTo(vg, a.x, a.y + a.h);
        nvgClosePath(vg);
        nvgFillPaint(
            vg, nvgLinearGradient(vg, 0, a.y + 52.0f, 0, a.y + a.h, col::Band(lb, 77), col::Band(lb, 10)));
        nvgFill(vg);
        nvgRestore(vg);
        std::string val, unit;
        KnobText(kBandParams[lb].freq, val, unit);
        std::string caption = graphState.graphDragBand >= 0 ? "LISTEN " : "SOLO ";
        caption += kMidDot;
        caption += " ";
        caption += BandInfo(lb).name;
        caption += " ";
        caption += kMidDot;
        caption += " " + val + " " + unit;
        // Keeps the caption's centre 120 px from both sides. In a plot narrower than 240 px the
        // upper limit would fall below the lower, which std::clamp doesn't allow, so it is raised
        // to match.
        const float cx = std::clamp(a.X(P(kBandParams[lb].freq)), a.x + 120.0f,
                                    std::max(a.x + 120.0f, a.x + a.w - 120.0f));
        Text(vg, cx, a.y + a.h - 34, caption.c_str(), 10.5f, col::Band(lb), 0.14f, 1, "Saira");
    }

    DrawDynCurve(vg, G);

    for (int b = 0; b < 4; ++b) {
        char label[4];
        std::snprintf(label, sizeof label, "%d", b + 1);
        const bool active = b == graphState.selectedBand || b == listen || graphState.graphDrag == 10 + b;
        // The soloed band keeps its colour even when its own switch is off.
        const bool off = P(kBandParams[b].on) <= 0.5f && b != listen;
        graph::HandleDot(vg, a.X(P(kBandParams[b].freq)), graph::EqGainY(a, G, P(kBandParams[b].gain)),
                         off ? nvgRGB(106, 109, 115) : col::Band(b), label, active);
    }

    DrawEqReadouts(vg, a, G);
}

}  // namespace ui
}  // namespace chstrip
