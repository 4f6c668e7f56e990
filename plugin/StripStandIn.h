// Stand-in for the strip engine until dsp/Strip.h lands: audio passes through unchanged.
#pragma once

#include <array>
#include <atomic>
#include <algorithm>
#include <cmath>

#include "host/PlugRack.h"
#include "plugin/LearnData.h"
#include "plugin/Options.h"
#include "plugin/Params.h"

namespace chstrip {

// Keeps the rate, parameters and options it is given and works out the latency to report, while
// Process leaves the audio as it is. Prepare comes before SetParams, which turns milliseconds into
// samples with the rate Prepare published.
class Strip {
public:
    double publishedRate = 48000.0;
    int latency = 0;
    double rate = 48000.0;
    int channels = 2;
    std::array<float, kNumParams> params = DefaultParams();
    Options options;
    pc::PlugRack rack;
    std::atomic<bool> learnOutBusy{false};
    LearnData learnOut;
    LearnData learnIn;
    int learnOutVersion = 0;
    std::atomic<bool> learnInPending{false};
    int publishedChannels = 2;

    void Prepare(double sampleRate, int ch) {
        rate = sampleRate;
        channels = ch;
        rack.Prepare(sampleRate);
        // Read after the rack is prepared. This is the rack's share alone until SetParams adds the
        // lookahead.
        latency = rack.totalLatency.load();
        publishedRate = sampleRate;
        publishedChannels = ch;
    }
    void SetParams(const std::array<float, kNumParams>& p, const Options& o) {
        params = p;
        options = o;
        // The parameter overrides the flag in the options just copied, so it must follow that
        // copy.
        options.expert = p[p::ExpertMode] > 0.5f;
        // The de-esser's lookahead plus the rack is what the strip reports.
        const long delay = std::lround(p[p::DeEsserLookahead] * 0.001 * publishedRate);
        // The lookahead is held to 0..1023 samples before the rack is added: 5 ms at 48000 gives
        // 240.
        latency = (int)std::min(std::max(delay, 0L), 1023L) + rack.totalLatency.load();
    }
    template <typename T>
    void Process(T** io, int frames, const T* const* sidechain, int sidechainChannels) {}
};

}  // namespace chstrip
