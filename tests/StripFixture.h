// Helpers for driving a strip directly: parameters, chunked processing, levels.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "common/ParamValues.h"
#include "common/Params.h"
#include "dsp/Strip.h"

namespace zvtest {

struct Edit {
    int index;
    float value;
};

inline chstrip::Options NoVariance() {
    chstrip::Options o;
    o.varOn = false;
    return o;
}

inline chstrip::ParamArray ParamsWith(std::initializer_list<Edit> edits) {
    chstrip::ParamArray p = chstrip::DefaultParams();
    for (const Edit& e : edits) p[e.index] = e.value;
    return p;
}

// A prepared strip, as the plug-in's activate leaves it.
inline std::unique_ptr<chstrip::Strip> MakeStrip(const chstrip::ParamArray& p, double rate = 48000.0,
                                                 int channels = 2, const chstrip::Options& o = NoVariance()) {
    auto s = std::make_unique<chstrip::Strip>();
    s->params = p;
    s->options = o;
    s->Prepare(rate, channels);
    return s;
}

struct Stereo {
    std::vector<float> l, r;
    explicit Stereo(size_t n = 0) : l(n, 0.0f), r(n, 0.0f) {}
    size_t size() const { return l.size(); }
};

// Runs a signal through in host blocks of 256, SetParams before each block.
inline Stereo RunStrip(chstrip::Strip& s, const Stereo& in, const chstrip::ParamArray& p,
                       const chstrip::Options& o = NoVariance(), int block = 256) {
    Stereo out = in;
    for (size_t pos = 0; pos < in.size(); pos += block) {
        const int n = (int)std::min<size_t>(block, in.size() - pos);
        s.SetParams(p, o);
        float* io[2] = {out.l.data() + pos, out.r.data() + pos};
        s.Process(io, n, nullptr, 0);
    }
    return out;
}

// A prepared strip that has played one block of silence at p: later changes are changes
// during playback, which glide and fade.
inline std::unique_ptr<chstrip::Strip> MakePlayingStrip(const chstrip::ParamArray& p, double rate = 48000.0,
                                                        int channels = 2,
                                                        const chstrip::Options& o = NoVariance()) {
    auto s = MakeStrip(p, rate, channels, o);
    RunStrip(*s, Stereo(64), p, o);
    return s;
}

inline Stereo Sine(size_t n, double hz, float ampL, float ampR, double rate = 48000.0) {
    Stereo s(n);
    for (size_t i = 0; i < n; ++i) {
        const float v = (float)std::sin(2.0 * 3.14159265358979323846 * hz * (double)i / rate);
        s.l[i] = ampL * v;
        s.r[i] = ampR * v;
    }
    return s;
}

inline double RmsDb(const std::vector<float>& v, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += (double)v[i] * v[i];
    return 10.0 * std::log10(sum / (double)(to - from) + 1e-300);
}

}  // namespace zvtest
