// Filter and EQ magnitudes for the graphs.
#include "ui/graph/Responses.h"

#include <algorithm>
#include <cmath>

#include "common/ParamValues.h"
#include "dsp/DspUtil.h"
#include "dsp/Filters.h"
#include "dsp/ResShelf.h"
#include "dsp/Svf.h"

namespace chstrip {
namespace ui {
namespace graph {

namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

// The on switches and cutoffs are read straight from the array, so both modes agree on them;
// slope, console and resonance go through Effective with the expert flag.
FilterSettings FilterDisplaySettings(const ParamArray& v, bool expert) {
    FilterSettings s;
    s.hpfOn = v[2] > 0.5f;
    s.hpfHz = v[3];
    s.lpfOn = v[4] > 0.5f;
    s.lpfHz = v[5];
    // The slope index is truncated while the console is rounded: 2.7 gives slope index 2 but
    // console 3.
    s.slope = SlopeFromIndex(
        std::clamp((int)std::trunc(Effective(p::FilterSlope, v[p::FilterSlope], expert)), 0, 3));
    const int c = std::clamp((int)std::lround(Effective(p::Console, v[p::Console], expert)), 0, 4);
    s.hpfQScale = s.lpfQScale = 1.0f;
    if (c == 1) s.hpfQScale = s.lpfQScale = 1.05f;
    if (c == 2) s.hpfQScale = 1.17f, s.lpfQScale = 1.25f;
    if (c == 3) s.hpfQScale = s.lpfQScale = 0.64f;
    // Turns 0..100 into a Q factor of 1..4, geometrically: 50 gives 2. A non-finite value counts
    // as 0, a factor of 1 that leaves the Q alone.
    auto qMul = [&](int i) {
        float r = Effective(i, v[(size_t)i], expert);
        r = std::isfinite(r) ? std::clamp(r, 0.0f, 100.0f) : 0.0f;
        return std::pow(4.0f, r / 100.0f);
    };
    s.hpfResonanceQ = qMul(230);
    s.lpfResonanceQ = qMul(231);
    return s;
}

double FilterStageResponse(const FilterSettings& s, bool high, double f, double rate) {
    const double fs = UsableRate(rate);
    const double fc = high ? s.hpfHz : s.lpfHz;
    const double cf = high ? s.hpfQScale : s.lpfQScale;
    const double m = high ? s.hpfResonanceQ : s.lpfResonanceQ;
    if (s.slope <= 6) {
        // A first-order slope has no Q, so both Q factors go unused here. At f = fc the ratio r is
        // 1 and either side gives 0.707, about -3 dB. Capping f just under fs / 2 keeps the
        // tangent short of its pole.
        const double w = kPi * std::min(f, 0.4999 * fs) / fs;
        const double c = std::clamp(fc, 5.0, 0.49 * fs);
        const double r = std::tan(w) / std::tan(kPi * c / fs);
        return high ? r / std::sqrt(1.0 + r * r) : 1.0 / std::sqrt(1.0 + r * r);
    }
    // A slope of 12 takes one section, 24 two, anything steeper four. With one section, that
    // section is also the last and takes the resonance.
    const int n = s.slope <= 12 ? 1 : s.slope <= 24 ? 2 : 4;
    const float* qs = ButterQs(n);
    double mag = 1.0;
    for (int i = 0; i < n; ++i) {
        const double q = qs[i] * cf * (i == n - 1 ? m : 1.0);
        mag *= SvfMagnitude(high ? HighPass : LowPass, fc, q, 0.0, f, fs);
    }
    return mag;
}

double FilterResponse(const FilterSettings& s, double f, double rate) {
    double mag = 1.0;
    if (s.hpfOn) mag *= FilterStageResponse(s, true, f, rate);
    if (s.lpfOn) mag *= FilterStageResponse(s, false, f, rate);
    // The lower limit is -180 dB, so a level in dB can be taken even deep in the stopband.
    return std::max(mag, 1e-9);
}

double BandResponse(const EqBandSettings& b, const BandInfoRec& info, double f, double rate) {
    // The stages come from the band's frequency and gain alone; b.q plays no part on this path.
    if (b.resonantShelf && b.shelf && info.shelfCapable) {
        const ResShelf r = TevrinResShelf(info.lowShelf, b.freq, b.gain);
        double mag = SvfMagnitude(info.lowShelf ? LowShelf : HighShelf, b.freq * r.stage[0].hzMul,
                                  r.stage[0].q, r.stage[0].gainDb, f, rate);
        mag *= SvfMagnitude(Bell, b.freq * r.stage[1].hzMul, r.stage[1].q, r.stage[1].gainDb, f, rate);
        if (r.threeStages)
            mag *= SvfMagnitude(Bell, b.freq * r.stage[2].hzMul, r.stage[2].q, r.stage[2].gainDb, f, rate);
        return mag;
    }
    // A shelf flag on a band that cannot be a shelf falls back to a bell.
    const SvfType t = b.shelf && info.shelfCapable ? (info.lowShelf ? LowShelf : HighShelf) : Bell;
    return SvfMagnitude(t, b.freq, b.q, b.gain, f, rate);
}

double EqResponse(const EqSettings& s, double f, double rate) {
    double mag = 1.0;
    for (int i = 0; i < 4; ++i)
        if (s.band[i].on) mag *= BandResponse(s.band[i], BandInfo(i), f, rate);
    return mag;
}

// Adds 13 of the key's 24 numbers. A setting that the responses start to read must be added here
// too, or the memo would keep serving old columns after it changes.
ColumnMemo::Key& operator<<(ColumnMemo::Key& k, const FilterSettings& s) {
    return k << (double)s.hpfOn << s.hpfHz << (double)s.lpfOn << s.lpfHz << s.slope << s.hpfQScale
             << s.lpfQScale << s.hpfResonanceQ << s.lpfResonanceQ << s.hpfDetune[0] << s.hpfDetune[1]
             << s.lpfDetune[0] << s.lpfDetune[1];
}

}  // namespace graph
}  // namespace ui
}  // namespace chstrip
