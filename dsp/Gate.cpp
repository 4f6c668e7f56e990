#include "dsp/Gate.h"

#include "dsp/DynMath.h"

namespace chstrip {

namespace {
inline double UsableRate(double fs) { return (fs > 0.0 && fs < 1e7) ? fs : 48000.0; }
inline float OnePole(double seconds, double fs) {
    return (float)(1.0 - std::exp(-1.0 / (seconds * fs)));
}
}  // namespace

void Gate::Prepare(double fs, const GateSettings& s) {
    sampleRate = fs;
    peakDecay = (float)std::exp(-1.0 / (0.01 * UsableRate(fs)));
    Set(s);
    Reset();
}

void Gate::Set(const GateSettings& s) {
    settings = s;
    const double fs = UsableRate(sampleRate);
    attackCoef = OnePole(s.attack > 0.01f ? s.attack * 0.001 : 1e-5, fs);
    releaseCoef = OnePole(s.release > 1.0f ? s.release * 0.001 : 0.001, fs);
    holdFrames = s.hold > 0.0f ? (int)(s.hold * 0.001 * fs) : 0;
    // A ratio below 1 would turn the level into a gain even with range 0.
    quiet = s.range == 0.0f && s.upwardMax == 0.0f && s.ratio >= 1.0f && std::isfinite(s.ratio) &&
            std::isfinite(s.threshold);
    if (quiet) {
        // 0.01 dB either side is far wider than the fast log's error (< 1e-3 dB).
        aboveLo = (float)std::pow(10.0, (s.threshold - 0.01) / 20.0);
        aboveHi = (float)std::pow(10.0, (s.threshold + 0.01) / 20.0);
    }
}

void Gate::Reset() {
    holdCounter = 0;
    peak = 0.0f;
    gainDb = 0.0f;
    gain = 1.0f;
}

void Gate::Tick(float* frame, int channels, const float* key) {
    const float* k = key ? key : frame;
    float m = 0.0f;
    for (int i = 0; i < channels; ++i) {
        const float a = std::fabs(k[i]);
        if (a > m) m = a;
    }
    const float decayed = peakDecay * peak;
    peak = decayed > m ? decayed : m;
    const float p = peak > 1e-6f ? peak : 1e-6f;
    levelDb.src = p;
    const GateSettings& s = settings;

    // Transparent and settled: the gain stays put, so only the hold and
    // open states need the level, and only as a comparison.
    if (quiet && (s.mode == 2 ? gainDb == 0.0f : gain == 1.0f)) {
        const bool above =
            p >= aboveHi || (p >= aboveLo && dynmath::AmpToDb(p) >= s.threshold);
        bool isOpen = above;
        if (above) {
            holdCounter = holdFrames;
        } else if (holdCounter > 0) {
            --holdCounter;
            isOpen = holdCounter != 0;
        }
        if (s.mode == 2) {
            open = above;
        } else {
            open = isOpen;
            gainDb = 0.0f;
        }
        return;
    }

    const float level = dynmath::AmpToDb(p);
    const bool above = level >= s.threshold;
    bool isOpen = above;
    if (above) {
        holdCounter = holdFrames;
    } else if (holdCounter > 0) {
        --holdCounter;
        isOpen = holdCounter != 0;
    }

    if (s.mode == 2) {
        open = above;
        float target = 0.0f;
        if (level > s.threshold) {
            target = (level - s.threshold) * (s.ratio - 1.0f);
            if (target > s.upwardMax) target = s.upwardMax;
        }
        if (target != gainDb || gainDb != 0.0f) {
            gainDb += (target > gainDb ? attackCoef : releaseCoef) * (target - gainDb);
            const float g = dynmath::DbToAmp(gainDb);
            for (int i = 0; i < channels; ++i) frame[i] *= g;
        }
        return;
    }

    open = isOpen;
    float target = 0.0f;
    if (!isOpen) {
        if (s.mode == 0) {
            target = s.range;
        } else if (s.mode == 1) {
            const float e = (level - s.threshold) * (s.ratio - 1.0f);
            target = e > s.range ? e : s.range;
        }
    }
    // Transparent and settled: nothing moves, skip the transcendentals.
    if (target == 0.0f && gain == 1.0f) {
        gainDb = 0.0f;
        return;
    }
    const float t = target == 0.0f ? 1.0f : dynmath::DbToAmp(target);
    gain += dynmath::Select(t > gain, attackCoef, releaseCoef) * (t - gain);
    gainDb = dynmath::AmpToDb(gain > 1e-6f ? gain : 1e-6f);
    for (int i = 0; i < channels; ++i) frame[i] *= gain;
}

}  // namespace chstrip
