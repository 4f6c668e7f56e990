// Renders noise through the strip engine at fixed settings and compares two renders.
//   zv_render OUT        writes every case's output as raw float frames
//   zv_render A B        compares two renders case by case (exit 1 on a difference
//                        above -120 dBFS peak)
// Built once against this tree and once against an older one, it shows whether
// a change to the engine changed its sound.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dsp/Strip.h"
#if __has_include("common/Params.h")
#include "common/Params.h"
#else
#include "plugin/Params.h"
#endif

namespace {

namespace p = chstrip::p;
constexpr int kCases = 30;
constexpr int kFrames = 48000 * 3 / 2;  // 1.5 s per case

struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 2862933555777941757ull + 3037000493ull) {}
    uint32_t Next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return (uint32_t)(s >> 33);
    }
    float Unit() { return (float)(Next() >> 8) / 16777216.0f; }
    bool Coin(float pOn) { return Unit() < pOn; }
};

// The benchmark's three settings (bench/StripSettings.h), kept here so the
// tool builds against any revision of the engine.
chstrip::ParamArray Typical() {
    chstrip::ParamArray a = chstrip::DefaultParams();
    a[p::FilterOn] = a[p::HpfOn] = 1.0f;
    a[p::HpfFreq] = 90.0f;
    a[p::FilterSlope] = 1.0f;
    a[p::CompOn] = 1.0f;
    a[p::CompType] = 0.0f;
    a[p::CompThreshold] = -20.0f;
    a[p::CompRatio] = 3.0f;
    a[p::GateOn] = a[p::EqOn] = 1.0f;
    a[p::BassGain] = 2.0f;
    a[p::LowMidGain] = -3.0f;
    a[p::HighMidGain] = 1.5f;
    a[p::HighGain] = 2.5f;
    a[p::Console] = 0.0f;
    a[p::SatOn] = a[p::DeEsserOn] = 0.0f;
    return a;
}

chstrip::ParamArray AllOn() {
    chstrip::ParamArray a = chstrip::DefaultParams();
    for (int i : {p::FilterOn, p::HpfOn, p::LpfOn, p::CompOn, p::GateOn, p::EqOn, p::SatOn, p::DeEsserOn,
                  p::LowResoOn, p::AutoGain, p::BassDynamic, p::LowMidDynamic, p::HighMidDynamic,
                  p::HighDynamic, p::CompAutoMakeUp, p::DeEsser1On, p::DeEsser2On})
        a[i] = 1.0f;
    a[p::FilterSlope] = 3.0f;
    a[p::CompThreshold] = -20.0f;
    a[p::CompAnalog] = 100.0f;
    a[p::GateThreshold] = -50.0f;
    a[p::BassGain] = 3.0f;
    a[p::LowMidGain] = -2.0f;
    a[p::HighMidGain] = -4.0f;
    a[p::HighGain] = 2.0f;
    a[p::BassType] = a[p::HighType] = 1.0f;
    a[p::SatType] = 3.0f;
    a[p::SatMix] = 60.0f;
    a[p::DeEsser1Mode] = a[p::DeEsser2Mode] = 0.0f;
    a[p::DeEsser1Threshold] = a[p::DeEsser2Threshold] = -30.0f;
    a[p::DeEsserLookahead] = 2.0f;
    a[p::LowReso] = 50.0f;
    a[p::Console] = 2.0f;
    a[p::MonoBass] = 100.0f;
    a[p::Width] = 120.0f;
    a[p::Pan] = 20.0f;
    return a;
}

float RandomValue(Rng& g, int i) {
    const chstrip::ParamInfo& in = chstrip::Info(i);
    if (in.kind == chstrip::kToggle) return g.Coin(0.5f) ? 1.0f : 0.0f;
    if (in.kind == chstrip::kChoice) {
        const int span = (int)std::lround(in.max - in.min) + 1;
        return in.min + (float)(g.Next() % (uint32_t)span);
    }
    // Half the continuous values stay at their defaults: static bands at 0 dB,
    // centred pan and the like are the cases the engine treats apart.
    if (g.Coin(0.5f)) return in.def;
    return in.min + (in.max - in.min) * g.Unit();
}

chstrip::ParamArray RandomSetting(uint64_t seed) {
    Rng g(seed);
    chstrip::ParamArray a = chstrip::DefaultParams();
    for (int i = 0; i < chstrip::kNumParams; ++i) a[i] = RandomValue(g, i);
    // Settings that silence the strip or hand out its input would hide the rest.
    a[p::Mute] = a[p::Solo] = 0.0f;
    a[p::StripBypass] = 0.0f;
    a[p::Fader] = std::max(a[p::Fader], -20.0f);
    a[p::InputTrim] = std::min(a[p::InputTrim], 6.0f);
    return a;
}

struct Case {
    chstrip::ParamArray first, second;  // the second from half-way on
    int chunk;                          // frames per call; 0 for varying sizes
    bool sidechain;
    int channels;
    bool analyzer;
    bool poison = false;  // now and then an infinite or NaN input sample
};

Case MakeCase(int k) {
    Case c{chstrip::DefaultParams(), chstrip::DefaultParams(), 256, false, 2, false};
    if (k == 0) return c;
    if (k == 1) {
        c.first = c.second = Typical();
        return c;
    }
    if (k == 2) {
        c.first = c.second = AllOn();
        return c;
    }
    if (k == 27) {
        // Defaults, then EQ bands leave 0 dB: what the flat EQ's states carried shows.
        c.second[p::BassGain] = 6.0f;
        c.second[p::HighMidGain] = -4.0f;
        c.second[p::PluginLoudnessMatch] = 0.0f;
        c.analyzer = true;
        return c;
    }
    if (k == 28 || k == 29) {
        // Non-finite input: at defaults, and with the chain at work.
        if (k == 29) c.first = c.second = Typical();
        c.poison = true;
        c.chunk = 0;
        return c;
    }
    Rng g(1000u + (uint64_t)k);
    c.first = RandomSetting(7000u + (uint64_t)k);
    c.second = c.first;
    // Some cases change a few values half-way: switches fade, glides run.
    if (k % 3 == 0) {
        const chstrip::ParamArray other = RandomSetting(9000u + (uint64_t)k);
        for (int n = 0; n < 6; ++n) {
            const int i = (int)(g.Next() % chstrip::kNumParams);
            if (i != p::Mute && i != p::Solo && i != p::StripBypass) c.second[i] = other[i];
        }
    }
    c.chunk = (k % 4 == 1) ? 0 : (k % 5 == 2 ? 64 : 256);
    c.sidechain = k % 4 == 2;
    c.channels = k == 26 ? 1 : 2;
    c.analyzer = k % 2 == 0;
    return c;
}

// What the editor would read after a chunk: meters (taking the peaks as it does),
// readouts, new history points and analyzer frames.
void Feeds(chstrip::Strip& s, std::vector<float>& feed) {
    for (chstrip::LevelMeter* m : {&s.inMeter, &s.outMeter, &s.compMeter}) {
        feed.insert(feed.end(), {m->rms.load(), m->rmsL.load(), m->rmsR.load(), m->pubPeak.exchange(0.0f),
                                 m->pubPeakL.exchange(0.0f), m->pubPeakR.exchange(0.0f),
                                 m->mono.load() ? 1.0f : 0.0f, m->clip.exchange(false) ? 1.0f : 0.0f});
    }
    const chstrip::StripReadouts& r = s.readouts;
    feed.insert(feed.end(), {r.compGrDb.load(),
                             r.compLevelDb.load(),
                             r.compMakeUpDb.load(),
                             r.gateGainDb.load(),
                             r.gateLevelDb.load(),
                             r.learnRemaining.load(),
                             r.autoGainProgress.load(),
                             r.autoGainDb.load(),
                             (float)r.autoGainCount.load(),
                             r.gateOpen.load() ? 1.0f : 0.0f,
                             r.correlation.load(),
                             r.satReductionDb.load(),
                             r.dsReductionDb.load(),
                             r.dsBand1ReductionDb.load(),
                             r.dsBand2ReductionDb.load(),
                             r.dsBand1LevelDb.load(),
                             r.dsBand2LevelDb.load(),
                             (float)r.learnState.load(),
                             s.slotMatchDb[0].load(),
                             s.slotMatchDb[1].load(),
                             (float)s.latency});
    for (int64_t i = s.compHistory.read.load(); i < s.compHistory.write.load(); ++i) {
        const chstrip::CompPoint& pt = s.compHistory.ring[i & (chstrip::CompHistory::kSize - 1)];
        feed.insert(feed.end(), {pt.inDb, pt.outDb, pt.gr});
    }
    s.compHistory.read.store(s.compHistory.write.load());
    for (int64_t i = s.dsHistory.read.load(); i < s.dsHistory.write.load(); ++i) {
        const chstrip::DsPoint& pt = s.dsHistory.ring[i & (chstrip::DsHistory::kSize - 1)];
        feed.insert(feed.end(),
                    {pt.levelDb[0], pt.levelDb[1], pt.levelDb[2], pt.levelDb[3], pt.gr[0], pt.gr[1]});
    }
    s.dsHistory.read.store(s.dsHistory.write.load());
    for (int64_t i = s.analyzer.read.load(); i < s.analyzer.write.load(); ++i) {
        const chstrip::AnalyzerFrame& fr = s.analyzer.frames[i & (chstrip::AnalyzerRing::kSize - 1)];
        feed.insert(feed.end(), {fr.l, fr.r});
    }
    s.analyzer.read.store(s.analyzer.write.load());
}

void Render(const Case& c, std::vector<float>& out, std::vector<float>& feed) {
    auto strip = std::make_unique<chstrip::Strip>();
    chstrip::Options opt;
    opt.varSlot = 3;
    strip->params = c.first;
    strip->options = opt;
    strip->Prepare(48000.0, c.channels);
    Rng noise(42);
    Rng sizes(17);
    std::vector<float> l(256), r(256), sl(256), sr(256);
    out.assign((size_t)kFrames * 2, 0.0f);
    feed.clear();
    // Half the cases with the analyzer shown, and every case with an editor
    // draining the histories only now and then.
    strip->analyzer.feed.store(c.analyzer);
    int chunks = 0;
    double lp = 0.0;
    for (int pos = 0; pos < kFrames;) {
        int n = c.chunk > 0 ? c.chunk : 1 + (int)(sizes.Next() % 256);
        n = std::min(n, kFrames - pos);
        for (int i = 0; i < n; ++i) {
            // Noise with a low-passed part, so dynamics and the K-weighting both have work.
            const float a = noise.Unit() * 2.0f - 1.0f, b = noise.Unit() * 2.0f - 1.0f;
            lp += 0.02 * (a - lp);
            const float env = (pos + i) % 24000 < 16000 ? 0.5f : 0.02f;
            l[i] = env * (0.6f * a + 2.0f * (float)lp);
            r[i] = env * (0.6f * b + 2.0f * (float)lp);
            if (c.poison && (pos + i) % 9973 == 17) l[i] = (pos + i) % 2 ? NAN : INFINITY;
            if (c.poison && (pos + i) % 7919 == 5) r[i] = -INFINITY;
            sl[i] = 0.3f * a;
            sr[i] = 0.3f * b;
        }
        float* io[2] = {l.data(), r.data()};
        const float* sc[2] = {sl.data(), sr.data()};
        strip->SetParams(pos >= kFrames / 2 ? c.second : c.first, opt);
        strip->Process<float>(io, n, c.sidechain ? sc : nullptr, c.sidechain ? 2 : 0);
        for (int i = 0; i < n; ++i) {
            out[2 * (size_t)(pos + i)] = l[i];
            out[2 * (size_t)(pos + i) + 1] = c.channels > 1 ? r[i] : l[i];
        }
        pos += n;
        if (++chunks % 3 == 0) Feeds(*strip, feed);
    }
}

int Write(const char* path) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return 2;
    std::vector<float> out, feed;
    for (int k = 0; k < kCases; ++k) {
        Render(MakeCase(k), out, feed);
        const uint64_t nf = feed.size();
        if (std::fwrite(out.data(), sizeof(float), out.size(), f) != out.size() ||
            std::fwrite(&nf, sizeof nf, 1, f) != 1 ||
            std::fwrite(feed.data(), sizeof(float), feed.size(), f) != feed.size()) {
            std::fclose(f);
            return 2;
        }
    }
    return std::fclose(f) == 0 ? 0 : 2;
}

int Compare(const char* pathA, const char* pathB) {
    FILE* a = std::fopen(pathA, "rb");
    FILE* b = std::fopen(pathB, "rb");
    if (!a || !b) return 2;
    std::vector<float> x((size_t)kFrames * 2), y((size_t)kFrames * 2);
    bool fail = false;
    for (int k = 0; k < kCases; ++k) {
        if (std::fread(x.data(), sizeof(float), x.size(), a) != x.size() ||
            std::fread(y.data(), sizeof(float), y.size(), b) != y.size()) {
            std::printf("case %d: short render\n", k);
            return 2;
        }
        double peak = 0.0, level = 0.0;
        long differ = 0;
        bool finite = true;
        for (size_t i = 0; i < x.size(); ++i) {
            finite = finite && std::isfinite(x[i]) && std::isfinite(y[i]);
            const double d = std::fabs((double)x[i] - (double)y[i]);
            if (std::memcmp(&x[i], &y[i], sizeof(float)) != 0) ++differ;
            peak = std::max(peak, d);
            level = std::max(level, (double)std::fabs(x[i]));
        }
        uint64_t na = 0, nb = 0;
        if (std::fread(&na, sizeof na, 1, a) != 1 || std::fread(&nb, sizeof nb, 1, b) != 1 ||
            na > (1u << 28) || nb > (1u << 28)) {
            std::printf("case %d: short render\n", k);
            return 2;
        }
        std::vector<float> fa(na), fb(nb);
        if (std::fread(fa.data(), sizeof(float), na, a) != na ||
            std::fread(fb.data(), sizeof(float), nb, b) != nb) {
            std::printf("case %d: short render\n", k);
            return 2;
        }
        // The editor's values: the same count, and each within rounding of the reference.
        double feedDiff = na == nb ? 0.0 : 1e30;
        for (size_t i = 0; i < na && na == nb; ++i) {
            if (std::memcmp(&fa[i], &fb[i], sizeof(float)) == 0) continue;
            const double d = std::fabs((double)fa[i] - (double)fb[i]);
            feedDiff =
                std::max(feedDiff, std::isfinite(d) ? d / std::max(1.0, std::fabs((double)fa[i])) : 1e30);
        }
        const double db = peak > 0.0 ? 20.0 * std::log10(peak) : -999.0;
        const bool bad = !finite || db > -120.0 || feedDiff > 1e-4;
        fail = fail || bad;
        std::printf(
            "case %2d: peak %.3f, difference %s dBFS, %ld samples differ, %zu feed values, largest "
            "feed difference %g%s\n",
            k, level, peak > 0.0 ? std::to_string(db).c_str() : "none", differ, (size_t)na, feedDiff,
            bad ? "  FAIL" : "");
    }
    std::fclose(a);
    std::fclose(b);
    return fail ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2) return Write(argv[1]);
    if (argc == 3) return Compare(argv[1], argv[2]);
    std::fprintf(stderr, "usage: zv_render OUT | zv_render A B\n");
    return 2;
}
