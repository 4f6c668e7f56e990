// Kept apart from the shelf tables: it needs the parameter value functions.
#include <algorithm>
#include <cmath>

#include "common/ParamValues.h"
#include "common/Params.h"
#include "dsp/ResShelf.h"

namespace chstrip {

// Starts from the band's effective Q and scales it by gain and console model; boost and cut of
// equal size mostly scale alike, as E is the gain's magnitude.
float EffectiveBandQ(const std::array<float, 233>& params, int b, bool expert) {
    if (b < 0) b = 0;
    if (b > 3) b = 3;
    const BandParamIds& ids = BandParams(b);
    float q = Effective(ids.q, params[ids.q], expert);
    const float E = std::fabs(params[ids.gain]);
    const BandInfoRec& info = BandInfo(b);
    const bool shelf = info.shelfCapable && params[ids.shelf] > 0.5f;

    // Neutral at 7.5 dB: the factor is 0.5 at 0 dB and 2 at 15 dB.
    if (expert && params[ids.propQ] > 0.5f && !shelf) q *= std::pow(2.0f, (E - 7.5f) / 7.5f);

    long c = std::lround(Effective(p::Console, params[p::Console], expert));
    if (c > 4) c = 4;
    const float u = E / 15.0f, l = E / 10.0f;
    const float h = 0.62f + 0.38f * u * u;
    const float k = 0.82f + 0.33f * u * u;
    // Both branches meet at 15 dB, where 0.85 + 0.15 * 2.25 is 1.1875.
    const float m = l > 1.5f ? 1.1875f : 0.85f + 0.15f * l * l;
    if (c > 0) {
        if (shelf) {
            if (!info.lowShelf && params[ids.gain] > 0.0f && c == 4) {
                q *= (0.52f / info.defaultQ) * m;
            } else {
                static const float kLow[5] = {1.0f, 0.47f, 0.92f, 0.47f, 0.5f};
                static const float kHigh[5] = {1.0f, 0.55f, 0.9f, 0.47f, 0.5f};
                // Dividing by the default Q makes the table entry the result at that default: a
                // bass shelf at 0.71 on console 1 gets 0.47.
                q *= (info.lowShelf ? kLow[c] : kHigh[c]) / info.defaultQ;
            }
        } else if (c == 1) {
            q *= k / std::pow(10.0f, E / 40.0f);
        } else if (c == 2) {
            q *= h;
        } else if (c == 3) {
            // The curve is 0 at 0 dB, so the floor of 0.3 keeps small gains from collapsing Q.
            q *= std::max((1.0f - std::exp(-E / 3.3f)) / 0.974f, 0.3f);
        } else {
            q *= m;
        }
    }
    // Written negated so that NaN also becomes 0.1.
    if (!(q >= 0.1f)) q = 0.1f;
    if (q > 18.0f) q = 18.0f;
    return q;
}

}  // namespace chstrip
