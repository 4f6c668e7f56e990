// The analyzer's traces, peak hold and average over a frequency plot, and the piano keyboard.
#include "ui/graph/SpectrumDraw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "ui/Look.h"
#include "ui/Text.h"
#include "ui/graph/Primitives.h"

namespace chstrip {
namespace ui {
namespace graph {

namespace {

using Points = std::vector<std::pair<float, float>>;

NVGcolor Scaled(NVGcolor c, float k, int alpha) {
    return nvgRGBA(ToByte(c.r * 255.0f * k + 0.5f), ToByte(c.g * 255.0f * k + 0.5f),
                   ToByte(c.b * 255.0f * k + 0.5f), (unsigned char)alpha);
}

NVGcolor AlphaTimes(NVGcolor c, float k) {
    c.a = std::clamp(c.a * k, 0.0f, 1.0f);
    return c;
}

// y of a level on the axis, clamped into its range; a non-finite level lies at the bottom.
float LevelY(const Axis& a, float v) {
    if (!std::isfinite(v)) v = a.dbMin;
    v = std::clamp(v, a.dbMin, a.dbMax);
    return a.y + (a.dbMax - v) / (a.dbMax - a.dbMin) * a.h;
}

void ColumnPoints(const Axis& a, const std::vector<float>& v, Points& out) {
    const size_t e = v.size();
    out.resize(e);
    for (size_t j = 0; j < e; ++j) out[j] = {a.x + (float)j * a.w / (float)(e - 1), LevelY(a, v[j])};
}

// Two passes of a 1-2-1 blend, full below 150 Hz and falling to 0.35 from 600 Hz up; the end
// points stay.
void Smooth(Points& p, const std::vector<float>& weight, Points& copy) {
    const size_t e = p.size();
    if (e < 3) return;
    for (int pass = 0; pass < 2; ++pass) {
        copy = p;
        for (size_t j = 1; j + 1 < e; ++j) {
            const float c = copy[j].second;
            const float blend = (copy[j - 1].second + 2.0f * c + copy[j + 1].second) / 4.0f;
            p[j].second = c + weight[j] * (blend - c);
        }
    }
}

// The smoothing is for the jitter between columns; it must not take a peak down. A tone stands
// in one column from a few hundred hertz up, where the blend pulled it 20 dB under its level:
// every column at least as high as both neighbours keeps its own level.
void KeepPeaks(Points& p, const Axis& a, const std::vector<float>& v) {
    const size_t e = p.size();
    for (size_t j = 1; j + 1 < e; ++j)
        if (v[j] >= v[j - 1] && v[j] >= v[j + 1]) p[j].second = std::min(p[j].second, LevelY(a, v[j]));
}

// The traces, peaks and average keep their points' levels (no overshoot above a peak).
void TracePath(NVGcontext* vg, const Points& p) { CurvePath(vg, p, true); }

void ClosedAlongBottom(NVGcontext* vg, const Axis& a, const Points& p) {
    TracePath(vg, p);
    nvgLineTo(vg, a.x + a.w, a.y + a.h);
    nvgLineTo(vg, a.x, a.y + a.h);
    nvgClosePath(vg);
}

// Where the trace's piece from point i - 1 to point i lies against heights lo..hi (y down): all
// of it above lo, all below hi, or meeting them. Its curve stays within the heights of its ends.
enum class Place { kAbove, kMeets, kBelow };
Place PieceAt(const Points& p, size_t i, float lo, float hi) {
    const float a = p[i - 1].second, b = p[i].second;
    if (std::max(a, b) < lo) return Place::kAbove;
    if (std::min(a, b) > hi) return Place::kBelow;
    return Place::kMeets;  // NaN too: kept
}

// The pieces of the trace that meet lo..hi, each a path of its own: the others leave every
// pixel between them alone (their ends' caps lie beyond lo..hi too).
bool TraceWithin(NVGcontext* vg, const Points& p, float lo, float hi) {
    bool any = false, open = false;
    for (size_t i = 1; i < p.size(); ++i) {
        if (PieceAt(p, i, lo, hi) != Place::kMeets) {
            open = false;
            continue;
        }
        if (!open) nvgMoveTo(vg, p[i - 1].first, p[i - 1].second);
        CurveSegment(vg, p, i, true);
        open = any = true;
    }
    return any;
}

// The area under the trace down to the plot's bottom, as it is between lo and hi: where the
// trace runs above lo the area fills all of lo..hi, where it runs below hi none of it, so those
// pieces become straight edges at lo or hi (with their ends joined straight up or down, beyond
// lo..hi), and the bottom comes up to hi.
bool AreaWithin(NVGcontext* vg, const Axis& a, const Points& p, float lo, float hi) {
    const size_t n = p.size();
    const float bottom = std::min(a.y + a.h, hi);
    if (n < 2 || !(bottom > lo)) return false;
    auto edge = [&](Place k) { return k == Place::kAbove ? lo : hi; };
    bool any = false;
    Place prev = PieceAt(p, 1, lo, hi);
    if (prev == Place::kMeets)
        nvgMoveTo(vg, p[0].first, p[0].second);
    else
        nvgMoveTo(vg, p[0].first, edge(prev));
    for (size_t i = 1; i < n; ++i) {
        const Place k = PieceAt(p, i, lo, hi);
        if (k == Place::kMeets) {
            if (prev != Place::kMeets) nvgLineTo(vg, p[i - 1].first, p[i - 1].second);
            CurveSegment(vg, p, i, true);
            any = true;
        } else {
            if (prev != k) nvgLineTo(vg, p[i - 1].first, edge(k));
            any = any || k == Place::kAbove;
            // A straight run ends where its kind does.
            if (i + 1 == n || PieceAt(p, i + 1, lo, hi) != k) nvgLineTo(vg, p[i].first, edge(k));
        }
        prev = k;
    }
    nvgLineTo(vg, a.x + a.w, bottom);
    nvgLineTo(vg, a.x, bottom);
    nvgClosePath(vg);
    return any;
}

// Working lists of one spectrum, kept between frames so that a steady frame allocates nothing
// (the editor draws on one thread; the cards draw their spectra one after the other).
struct SpectrumScratch {
    std::vector<float> weight, mean;
    Points trace[2], peak, average, copy;
    ColourStops lineStops, fillStops, faded;
};
SpectrumScratch& Scratch() {
    thread_local SpectrumScratch s;
    return s;
}

bool IsBlack(int n) {
    const int k = ((n % 12) + 12) % 12;
    return k == 1 || k == 3 || k == 6 || k == 8 || k == 10;
}

}  // namespace

double NoteHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

NVGcolor SpecLevelColour(double d, NVGcolor cyan) {
    const NVGcolor dark = nvgLerpRGBA(nvgRGB(10, 12, 14), cyan, 0.5f);
    const NVGcolor hot = nvgRGB(255, 136, 44);
    if (!(d > -70.0)) return dark;  // NaN too
    if (d < -50.0) return nvgLerpRGBA(dark, cyan, (float)((d + 70.0) / 20.0));
    if (d <= -30.0) return cyan;
    if (d < -15.0) return nvgLerpRGBA(cyan, hot, (float)((d + 30.0) / 15.0));
    return hot;
}

bool BandBegin(NVGcontext* vg, const Rect& r, const ColourStops& stops, size_t i, float& top, float& bottom) {
    const float d = stops[i].first, e = stops[i + 1].first;
    const bool last = i + 2 == stops.size();
    top = i > 0 && d > r.y ? d : r.y;
    bottom = !last && e < r.y + r.h ? e : r.y + r.h;
    if (!(top < bottom) || !(d < e)) return false;
    nvgSave(vg);
    nvgIntersectScissor(vg, r.x, top, r.w, bottom - top);
    nvgBeginPath(vg);
    return true;
}

float BandReach(NVGcontext* vg, float strokeWidth) {
    float m[6];
    nvgCurrentTransform(vg, m);
    // Device pixels a unit along the shorter axis.
    const float k = std::min(std::sqrt(m[0] * m[0] + m[1] * m[1]), std::sqrt(m[2] * m[2] + m[3] * m[3]));
    if (!(k > 1e-3f) || !std::isfinite(k)) return INFINITY;
    return std::max(strokeWidth, 0.0f) * 0.5f + 4.0f / k;
}

void BandEnd(NVGcontext* vg, const ColourStops& stops, size_t i, bool stroke, float width) {
    const NVGpaint paint =
        nvgLinearGradient(vg, 0, stops[i].first, 0, stops[i + 1].first, stops[i].second, stops[i + 1].second);
    if (stroke) {
        nvgStrokePaint(vg, paint);
        nvgStrokeWidth(vg, width);
        nvgStroke(vg);
    } else {
        nvgFillPaint(vg, paint);
        nvgFill(vg);
    }
    nvgRestore(vg);
}

void DrawSpectrum(NVGcontext* vg, const Axis& a, const spec::SpectrumDisplay& d, const SpectrumLook& look) {
    // 1.-2. Columns and their smoothing weights.
    const size_t e = d.level[0].size();
    if (e <= 1) return;
    const int traces = look.channels < 4 ? 1 : 2;
    SpectrumScratch& work = Scratch();
    std::vector<float>& weight = work.weight;
    weight.resize(e);
    for (size_t j = 0; j < e; ++j) {
        const double f = 20.0 * std::pow(1000.0, (double)j / (double)(e - 1));
        const double r = std::log(f / 150.0) / std::log(4.0);
        weight[j] = r < 0.0 ? 1.0f : r > 1.0 ? 0.35f : (float)(1.0 - 0.65 * r);
    }

    // 3.-7. Points of the traces, the peaks and the average.
    Points(&trace)[2] = work.trace;
    Points &peak = work.peak, &average = work.average, &scratch = work.copy;
    bool hasTrace[2] = {false, false};
    for (int t = 0; t < traces; ++t) {
        if ((look.hideMask >> t) & 1u || d.level[t].size() != e) continue;
        ColumnPoints(a, d.level[t], trace[t]);
        Smooth(trace[t], weight, scratch);
        KeepPeaks(trace[t], a, d.level[t]);
        hasTrace[t] = true;
    }
    const bool hasPeak = look.peakHold && d.peak.size() == e;
    if (hasPeak) {
        ColumnPoints(a, d.peak, peak);
        Smooth(peak, weight, scratch);
        KeepPeaks(peak, a, d.peak);
    }
    const bool hasAverage = look.average && d.averageDb.size() == e;
    if (hasAverage) {
        const long c = e > 359 ? (long)(e / 120) : 2;
        std::vector<float>& mean = work.mean;
        mean.resize(e);
        for (size_t k = 0; k < e; ++k) {
            double sum = 0.0;
            int n = 0;
            const long lo = std::max(0L, (long)k - c), hi = std::min((long)e - 1, (long)k + c);
            for (long j = lo; j <= hi; ++j) {
                const float v = d.averageDb[(size_t)j];
                if (v > spec::displayFloor && std::isfinite(v)) {
                    sum += std::pow(10.0, v / 10.0);
                    ++n;
                }
            }
            mean[k] = n > 0 && sum > 0.0 ? (float)(10.0 * std::log10(sum / n)) : spec::displayFloor;
        }
        ColumnPoints(a, mean, average);
    }

    // 8.-9. Colours and the clip: a margin left, right and above, none below.
    const NVGcolor cyan = col::Cyan(255);
    const NVGcolor orange = col::Orange();
    const float pa = orange.a * 200.0f / 255.0f;
    const Rect R{a.x - 6, a.y - 6, a.w + 12, a.h + 6};
    nvgSave(vg);
    // Within the caller's clip, if it has one: the filter card keeps the spectrum inside its plot.
    nvgIntersectScissor(vg, R.x, R.y, R.w, R.h);

    if (hasTrace[0] || hasTrace[1] || hasPeak) {
        // 11. Colour stops relative to the measured floor.
        const double floorDb = std::isfinite(d.floorDb) ? d.floorDb : (double)spec::displayFloor;
        const double base = floorDb + 33.0;
        const float bottom = a.y + a.h;
        const float aMax = std::min(0.9f * look.fillAlpha + 0.18f, 0.95f);
        const float y10 = LevelY(a, -10.0f);
        ColourStops &lineStops = work.lineStops, &fillStops = work.fillStops;
        lineStops.clear();
        fillStops.clear();
        for (double off : {-10.0, -15.0, -30.0, -40.0, -50.0, -60.0, -70.0, -80.0}) {
            const float ys = LevelY(a, (float)(base + off));
            if (ys > bottom || (!lineStops.empty() && lineStops.back().first >= ys)) continue;
            const NVGcolor c = SpecLevelColour(off, cyan);
            lineStops.emplace_back(ys, c);
            float fade = 0.0f;
            if (ys <= y10)
                fade = aMax;
            else if (ys < bottom)
                fade = aMax * std::pow((bottom - ys) / (bottom - y10), 0.75f);
            fillStops.emplace_back(ys, AlphaTimes(c, fade));
        }
        if (fillStops.empty() || bottom > fillStops.back().first) {
            NVGcolor c = SpecLevelColour(a.dbMin - base, cyan);
            c.a = 0.0f;
            fillStops.emplace_back(bottom, c);
        }

        // 12. The fill under the first shown trace.
        const Points* first = hasTrace[0] ? &trace[0] : hasTrace[1] ? &trace[1] : nullptr;
        if (first && !fillStops.empty())
            BandPaint(
                vg, R, fillStops,
                [&](NVGcontext* c, float lo, float hi) { return AreaWithin(c, a, *first, lo, hi); }, false,
                0.0f);

        nvgLineJoin(vg, NVG_ROUND);
        nvgLineCap(vg, NVG_ROUND);
        // 13. Peak hold with its glow.
        if (hasPeak) {
            const float g = 0.5f * look.lineAlpha;
            auto strokePeak = [&](float width, float alpha) {
                nvgBeginPath(vg);
                TracePath(vg, peak);
                NVGcolor c = orange;
                c.a = std::clamp(alpha, 0.0f, 1.0f);
                nvgStrokeColor(vg, c);
                nvgStrokeWidth(vg, width);
                nvgStroke(vg);
            };
            if (g > 0.0f) {
                strokePeak(10.0f, std::min(g * 0.05f, 1.0f) * pa);
                strokePeak(6.0f, std::min(g * 0.1f, 1.0f) * pa);
                strokePeak(3.0f, std::min(g * 0.22f, 1.0f) * pa);
            }
            strokePeak(1.0f, pa);
        }

        // 14. Trace lines, trace 1 under trace 0.
        if (!lineStops.empty())
            for (int t = traces - 1; t >= 0; --t) {
                if (!hasTrace[t]) continue;
                auto path = [&](NVGcontext* c, float lo, float hi) {
                    return TraceWithin(c, trace[t], lo, hi);
                };
                auto faded = [&](float k) -> const ColourStops& {
                    ColourStops& s = work.faded;
                    s = lineStops;
                    for (auto& stop : s) stop.second = AlphaTimes(stop.second, k);
                    return s;
                };
                BandPaint(vg, R, faded(0.08f * look.lineAlpha), path, true, 8.0f);
                BandPaint(vg, R, faded(0.18f * look.lineAlpha), path, true, 4.0f);
                if (t == 0)
                    BandPaint(vg, R, lineStops, path, true, 1.5f);
                else
                    BandPaint(vg, R, faded(0.6f), path, true, 1.3f);
            }
    }

    // 15. The long-term average over a veil.
    if (hasAverage) {
        FillRect(vg, R, nvgRGBA(16, 17, 20, 175));
        nvgBeginPath(vg);
        ClosedAlongBottom(vg, a, average);
        nvgFillPaint(vg, nvgLinearGradient(vg, 0, LevelY(a, -10.0f), 0, a.y + a.h,
                                           nvgRGBA(226, 230, 236, 190), nvgRGBA(150, 156, 164, 120)));
        nvgFill(vg);
        nvgLineJoin(vg, NVG_ROUND);
        nvgLineCap(vg, NVG_ROUND);
        for (int pass = 0; pass < 2; ++pass) {
            nvgBeginPath(vg);
            TracePath(vg, average);
            nvgStrokeColor(vg, pass == 0 ? nvgRGBA(8, 9, 11, 150) : nvgRGBA(246, 248, 250, 240));
            nvgStrokeWidth(vg, pass == 0 ? 4.4f : 2.4f);
            nvgStroke(vg);
        }
    }
    nvgRestore(vg);
}

void DrawKeyboard(NVGcontext* vg, const Axis& a, const Rect& K, int note, NVGcolor accent) {
    const double semitone = std::pow(2.0, 1.0 / 24.0);
    nvgSave(vg);
    nvgScissor(vg, K.x, K.y, K.w, K.h);

    // White keys reach to the neighbouring black keys' centres, or half a semitone.
    for (int n = 14; n <= 137; ++n) {
        if (IsBlack(n)) continue;
        const double f = NoteHz(n);
        const float left = IsBlack(n - 1) ? a.X(NoteHz(n - 1)) : a.X(f / semitone);
        const float right = IsBlack(n + 1) ? a.X(NoteHz(n + 1)) : a.X(f * semitone);
        const bool lit = n == note;
        const Rect k{left + 0.6f, K.y + 1, right - left - 1.2f, K.h - 2};
        RoundRect(vg, k, 2.5f);
        nvgFillPaint(vg, nvgLinearGradient(vg, 0, k.y, 0, k.y + k.h,
                                           lit ? Scaled(accent, 0.95f, 60) : nvgRGBA(120, 124, 130, 0),
                                           lit ? Scaled(accent, 0.7f, 200) : nvgRGBA(96, 99, 105, 120)));
        nvgFill(vg);
        if (n % 12 == 0 && right - left > 6.0f) {
            char label[16];
            std::snprintf(label, sizeof label, "C%d", n / 12 - 1);
            Text(vg, (left + right) / 2, k.y + k.h - 8, label, 9.5f,
                 lit ? nvgRGB(8, 26, 30) : nvgRGBA(20, 22, 25, 200), 0.19f / 9.5f, 1, "Saira");
        }
    }
    for (int n = 14; n <= 137; ++n) {
        if (!IsBlack(n)) continue;
        const double f = NoteHz(n);
        const float lo = a.X(f / semitone), hi = a.X(f * semitone);
        const float w = (hi - lo) * 0.78f;
        const bool lit = n == note;
        const Rect k{(lo + hi) / 2 - w / 2, K.y + 1, w, K.h * 0.58f};
        RoundRect(vg, k, 2.0f);
        nvgFillPaint(vg, nvgLinearGradient(vg, 0, k.y, 0, k.y + k.h,
                                           lit ? Scaled(accent, 0.9f, 120) : nvgRGBA(18, 19, 22, 60),
                                           lit ? Scaled(accent, 0.6f, 230) : nvgRGBA(14, 15, 17, 200)));
        nvgFill(vg);
    }
    nvgRestore(vg);

    // The glow of the highlighted key, outside the keys' clip.
    if (note >= 1) {
        const float x = a.X(NoteHz(note));
        NVGcolor inner = accent, outer = accent;
        inner.a = accent.a * 60.0f / 255.0f;
        outer.a = 0.0f;
        nvgBeginPath(vg);
        nvgRect(vg, x - 40, K.y - 20, 80, K.h + 40);
        nvgFillPaint(vg, nvgRadialGradient(vg, x, K.y + K.h / 2, 4, 34, inner, outer));
        nvgFill(vg);
    }
}

}  // namespace graph
}  // namespace ui
}  // namespace chstrip
