// The strip settings the engine's CPU targets are measured on, shared by the
// Google Benchmark cases and the one-line target report.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "common/Params.h"
#include "dsp/Strip.h"

namespace zvbench {

namespace p = chstrip::p;

inline chstrip::ParamArray DefaultSetting() { return chstrip::DefaultParams(); }

// 12 dB/oct high-pass, compressor model 0, gate at default, four static EQ
// bands, console CLEAN; saturation and de-esser off.
inline chstrip::ParamArray TypicalSetting() {
    chstrip::ParamArray a = chstrip::DefaultParams();
    a[p::FilterOn] = 1.0f;
    a[p::HpfOn] = 1.0f;
    a[p::HpfFreq] = 90.0f;
    a[p::FilterSlope] = 1.0f;
    a[p::CompOn] = 1.0f;
    a[p::CompType] = 0.0f;
    a[p::CompThreshold] = -20.0f;
    a[p::CompRatio] = 3.0f;
    a[p::GateOn] = 1.0f;
    a[p::EqOn] = 1.0f;
    a[p::BassGain] = 2.0f;
    a[p::LowMidGain] = -3.0f;
    a[p::HighMidGain] = 1.5f;
    a[p::HighGain] = 2.5f;
    a[p::Console] = 0.0f;
    a[p::SatOn] = 0.0f;
    a[p::DeEsserOn] = 0.0f;
    return a;
}

// Every module on: console, 48 dB/oct filters, compressor with analog stage
// and auto make-up, four dynamic bands with resonant shelves, CRUSH below full
// mix, two-band split de-esser with look-ahead, low reso, mono bass, auto gain.
inline chstrip::ParamArray AllOnSetting() {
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
    a[p::BassType] = 1.0f;
    a[p::HighType] = 1.0f;
    a[p::SatType] = 3.0f;
    a[p::SatMix] = 60.0f;
    a[p::DeEsser1Mode] = 0.0f;
    a[p::DeEsser2Mode] = 0.0f;
    a[p::DeEsser1Threshold] = -30.0f;
    a[p::DeEsser2Threshold] = -30.0f;
    a[p::DeEsserLookahead] = 2.0f;
    a[p::LowReso] = 50.0f;
    a[p::Console] = 2.0f;
    a[p::MonoBass] = 100.0f;
    a[p::Width] = 120.0f;
    a[p::Pan] = 20.0f;
    return a;
}

// A second of programme at 48 kHz, played in a loop through 256-frame chunks.
struct StripRun {
    static constexpr int kFrames = 256;
    static constexpr int kSource = 48000;
    chstrip::ParamArray params;
    chstrip::Options options;
    std::unique_ptr<chstrip::Strip> strip;
    std::vector<float> srcL, srcR, l, r;
    int pos = 0;

    explicit StripRun(const chstrip::ParamArray& a)
        : params(a), srcL(kSource), srcR(kSource), l(kFrames), r(kFrames) {
        options.varSlot = 3;
        strip = std::make_unique<chstrip::Strip>();
        strip->params = params;
        strip->options = options;
        strip->Prepare(48000.0, 2);
        for (int i = 0; i < kSource; ++i) {
            const double ph = 2.0 * 3.14159265358979323846 * 220.0 * i / 48000.0;
            srcL[i] = (float)(0.3 * std::sin(ph) + 0.05 * std::sin(ph * 23.1));
            srcR[i] = (float)(0.25 * std::sin(ph * 1.01) + 0.05 * std::sin(ph * 31.7));
        }
    }

    void Chunk() {
        std::copy(srcL.begin() + pos, srcL.begin() + pos + kFrames, l.begin());
        std::copy(srcR.begin() + pos, srcR.begin() + pos + kFrames, r.begin());
        pos = (pos + kFrames) % (kSource - kFrames);
        float* io[2] = {l.data(), r.data()};
        strip->SetParams(params, options);
        strip->Process(io, kFrames, nullptr, 0);
    }
};

}  // namespace zvbench
