#include "dsp/Saturation.h"

#include <algorithm>
#include <cmath>

namespace chstrip {

namespace {

constexpr double kPi = 3.14159265358979323846;

inline double Cubic(double u) {
    if (u >= 1.5) return 1.0;
    if (u <= -1.5) return -1.0;
    return u - 0.14814814814814814 * u * u * u;
}

inline double CubicInt(double v) {
    const double a = std::fabs(v);
    if (a >= 1.5) return a - 0.5625;
    const double v2 = v * v;
    return v2 / 2.0 - v2 * v2 / 27.0;
}

// Cytomic state-variable coefficients a1, a2, a3 for a cutoff and damping k.
void SvfCoefficients(double fs, double hz, double k, float* out) {
    const double f = std::min(0.45 * fs, hz);
    const double g = std::tan(kPi * f / fs);
    const double a1 = 1.0 / (1.0 + g * (g + k));
    const double a2 = g * a1;
    const double a3 = g * a2;
    out[0] = (float)a1;
    out[1] = (float)a2;
    out[2] = (float)a3;
}

// One state-variable step; returns band-pass in bp and low-pass in lp.
inline void SvfStep(const float* a, float* s, float x, float& bp, float& lp) {
    const float v3 = x - s[1];
    const float v1 = a[0] * s[0] + a[1] * v3;
    const float v2 = s[1] + a[1] * s[0] + a[2] * v3;
    s[0] = 2.0f * v1 - s[0];
    s[1] = 2.0f * v2 - s[1];
    bp = v1;
    lp = v2;
}

}  // namespace

namespace satcurve {

double F(SatType type, double x) {
    switch (type) {
        case kSatEven: return Cubic(x + 0.35) - 0.34364814814814815;
        case kSatOdd: return Cubic(x);
        case kSatHeavy: {
            const double a = std::fabs(x);
            if (a <= 0.8) return x;
            const double s = x < 0 ? -1.0 : 1.0;
            if (a >= 1.2) return s;
            return s * (a - (a - 0.8) * (a - 0.8) / 0.7999999999999998);
        }
        case kSatCrush: return x >= 0 ? Cubic(x) : 0.8 * Cubic(x / 0.8);
    }
    return x;
}

double F1(SatType type, double u) {
    switch (type) {
        case kSatEven: return CubicInt(u + 0.35) - 0.34364814814814815 * u;
        case kSatOdd: return CubicInt(u);
        case kSatHeavy: {
            const double a = std::fabs(u);
            if (a <= 0.8) return u * u / 2.0;
            if (a < 1.2) return u * u / 2.0 - (a - 0.8) * (a - 0.8) * (a - 0.8) / 2.3999999999999995;
            return a - 1.2 + 0.6933333333333334;
        }
        case kSatCrush: return u >= 0 ? CubicInt(u) : 0.6400000000000001 * CubicInt(u / 0.8);
    }
    return u * u / 2.0;
}

}  // namespace satcurve

void Saturation::Apply(int newType, float newDriveDb, float newMix) {
    newType = std::clamp(newType, 0, 3);
    const bool changed = newType != type;
    type = newType;
    driveDb = newDriveDb;
    mix = newMix;
    double g = std::pow(10.0, driveDb / 20.0);
    if (type == kSatHeavy) g *= 2.0;
    if (type == kSatCrush) g *= 4.0;
    driveGain = (float)g;
    const double a = 0.125893;
    const SatType t = (SatType)type;
    const double d = std::fabs(satcurve::F(t, a * g) - satcurve::F(t, -a * g)) / 2.0;
    outGain = d > 1e-9 ? (float)(a / d) : 1.0f;
    if (changed) Reset();
}

Saturation::Saturation() {
    const int lanes[4] = {0, 1, 0, 1};
    for (Chain2x* c : {&wetUp1, &wetDown1, &dryUp1, &dryDown1}) c->Init(lanes);
    for (Chain4x* c : {&wetUp2, &wetDown2, &dryUp2, &dryDown2}) c->Init(lanes);
}

void Saturation::ResetDry() {
    dryUp1.Reset();
    dryDown1.Reset();
    dryUp2.Reset();
    dryDown2.Reset();
}

void Saturation::Reset() {
    const double fs = sampleRate > 0 ? sampleRate : 48000.0;
    wetUp1.Reset();
    wetDown1.Reset();
    wetUp2.Reset();
    wetDown2.Reset();
    for (int c = 0; c < 2; ++c) {
        adaaPrev[c] = 0.0;
        adaaPrevF1[c] = satcurve::F1((SatType)type, 0.0);
        dcPrevIn[c] = dcPrevOut[c] = 0.0f;
        crushPreState[c][0] = crushPreState[c][1] = 0.0f;
        crushPostState[c][0] = crushPostState[c][1] = 0.0f;
    }
    ResetDry();
    dryRunning = false;
    dcCoef = (float)std::exp(-2.0 * kPi * 5.0 / fs);
    SvfCoefficients(fs, 900.0, 1.4285714285714286, crushPre);
    crushPreGain = 1.4218034f;
    SvfCoefficients(fs, 6500.0, 1.4144271570014144, crushPost);
}

float Saturation::Curve(int ch, double s) {
    const SatType t = (SatType)type;
    const double f1 = satcurve::F1(t, s);
    const double d = s - adaaPrev[ch];
    const double y = std::fabs(d) >= 0.0001 ? (f1 - adaaPrevF1[ch]) / d : satcurve::F(t, (s + adaaPrev[ch]) / 2.0);
    adaaPrev[ch] = s;
    adaaPrevF1[ch] = f1;
    return (float)y;
}

void Saturation::Tick(float* frame, int channels) {
    if (channels >= 2) {
        TickStereo(frame);
        return;
    }
    const float m = std::clamp(mix, 0.0f, 1.0f);
    const bool wantDry = m < 1.0f;
    if (wantDry && !dryRunning) ResetDry();
    dryRunning = wantDry;
    const bool four = type == kSatHeavy || type == kSatCrush;
    const int n = std::min(channels, 2);
    for (int i = 0; i < n; ++i) {
        const float x = frame[i];
        float u = x;
        if (type == kSatCrush) {
            float bp, lp;
            SvfStep(crushPre, crushPreState[i], x, bp, lp);
            u = x + crushPreGain * bp;
        }
        u *= driveGain;

        float s0, s1;
        UpLane(wetUp1, i, u, s0, s1);
        float wet;
        if (four) {
            float a, b, c, d;
            UpLane(wetUp2, i, s0, a, b);
            UpLane(wetUp2, i, s1, c, d);
            const float ya = Curve(i, a), yb = Curve(i, b), yc = Curve(i, c), yd = Curve(i, d);
            const float h0 = DownLane(wetDown2, i, ya, yb);
            const float h1 = DownLane(wetDown2, i, yc, yd);
            wet = DownLane(wetDown1, i, h0, h1);
        } else {
            const float y0 = Curve(i, s0), y1 = Curve(i, s1);
            wet = DownLane(wetDown1, i, y0, y1);
        }
        wet *= outGain;
        if (type == kSatCrush) {
            float bp, lp;
            SvfStep(crushPost, crushPostState[i], wet, bp, lp);
            wet = lp;
        }
        const float out = wet - dcPrevIn[i] + dcCoef * dcPrevOut[i];
        dcPrevIn[i] = wet;
        dcPrevOut[i] = out;

        if (!wantDry) {
            frame[i] = out;
            continue;
        }
        float d0, d1, dry;
        UpLane(dryUp1, i, x, d0, d1);
        if (four) {
            float a, b, c, d;
            UpLane(dryUp2, i, d0, a, b);
            UpLane(dryUp2, i, d1, c, d);
            const float h0 = DownLane(dryDown2, i, a, b);
            const float h1 = DownLane(dryDown2, i, c, d);
            dry = DownLane(dryDown1, i, h0, h1);
        } else {
            dry = DownLane(dryDown1, i, d0, d1);
        }
        frame[i] = dry + m * (out - dry);
    }
}

// Both channels at once through the four-lane chains; per lane the same
// arithmetic as the one-channel path.
void Saturation::TickStereo(float* frame) {
    const float m = std::clamp(mix, 0.0f, 1.0f);
    const bool wantDry = m < 1.0f;
    if (wantDry && !dryRunning) ResetDry();
    dryRunning = wantDry;
    const bool four = type == kSatHeavy || type == kSatCrush;
    const float x[2] = {frame[0], frame[1]};
    float u[2];
    for (int i = 0; i < 2; ++i) {
        u[i] = x[i];
        if (type == kSatCrush) {
            float bp, lp;
            SvfStep(crushPre, crushPreState[i], x[i], bp, lp);
            u[i] = x[i] + crushPreGain * bp;
        }
        u[i] *= driveGain;
    }
    const Float4 s = wetUp1.Run(Float4{u[0], u[0], u[1], u[1]});
    Float4 h;
    if (four) {
        const Float4 p = wetUp2.Run(Float4{s[0], s[0], s[2], s[2]});  // a, b per channel
        const Float4 q = wetUp2.Run(Float4{s[1], s[1], s[3], s[3]});  // c, d per channel
        float y[2][4];
        for (int i = 0; i < 2; ++i) {
            y[i][0] = Curve(i, p[2 * i]);
            y[i][1] = Curve(i, p[2 * i + 1]);
            y[i][2] = Curve(i, q[2 * i]);
            y[i][3] = Curve(i, q[2 * i + 1]);
        }
        const Float4 r0 = wetDown2.Run(Float4{y[0][1], y[0][0], y[1][1], y[1][0]});
        const Float4 r1 = wetDown2.Run(Float4{y[0][3], y[0][2], y[1][3], y[1][2]});
        const float h0L = 0.5f * (r0[0] + r0[1]), h0R = 0.5f * (r0[2] + r0[3]);
        const float h1L = 0.5f * (r1[0] + r1[1]), h1R = 0.5f * (r1[2] + r1[3]);
        h = wetDown1.Run(Float4{h1L, h0L, h1R, h0R});
    } else {
        float y[2][2];
        for (int i = 0; i < 2; ++i) {
            y[i][0] = Curve(i, s[2 * i]);
            y[i][1] = Curve(i, s[2 * i + 1]);
        }
        h = wetDown1.Run(Float4{y[0][1], y[0][0], y[1][1], y[1][0]});
    }
    float out[2];
    for (int i = 0; i < 2; ++i) {
        float wet = 0.5f * (h[2 * i] + h[2 * i + 1]);
        wet *= outGain;
        if (type == kSatCrush) {
            float bp, lp;
            SvfStep(crushPost, crushPostState[i], wet, bp, lp);
            wet = lp;
        }
        out[i] = wet - dcPrevIn[i] + dcCoef * dcPrevOut[i];
        dcPrevIn[i] = wet;
        dcPrevOut[i] = out[i];
    }
    if (!wantDry) {
        frame[0] = out[0];
        frame[1] = out[1];
        return;
    }
    const Float4 d = dryUp1.Run(Float4{x[0], x[0], x[1], x[1]});
    Float4 e;
    if (four) {
        const Float4 p = dryUp2.Run(Float4{d[0], d[0], d[2], d[2]});
        const Float4 q = dryUp2.Run(Float4{d[1], d[1], d[3], d[3]});
        const Float4 r0 = dryDown2.Run(Float4{p[1], p[0], p[3], p[2]});
        const Float4 r1 = dryDown2.Run(Float4{q[1], q[0], q[3], q[2]});
        const float h0L = 0.5f * (r0[0] + r0[1]), h0R = 0.5f * (r0[2] + r0[3]);
        const float h1L = 0.5f * (r1[0] + r1[1]), h1R = 0.5f * (r1[2] + r1[3]);
        e = dryDown1.Run(Float4{h1L, h0L, h1R, h0R});
    } else {
        e = dryDown1.Run(Float4{d[1], d[0], d[3], d[2]});
    }
    for (int i = 0; i < 2; ++i) {
        const float dry = 0.5f * (e[2 * i] + e[2 * i + 1]);
        frame[i] = dry + m * (out[i] - dry);
    }
}

void Saturation::Flush() {
    auto tiny = [](float& v) { if (std::fabs(v) < 1e-15f) v = 0.0f; };
    for (Chain2x* c : {&wetUp1, &wetDown1, &dryUp1, &dryDown1}) FlushChain(*c);
    for (Chain4x* c : {&wetUp2, &wetDown2, &dryUp2, &dryDown2}) FlushChain(*c);
    for (int c = 0; c < 2; ++c) {
        tiny(dcPrevIn[c]);
        tiny(dcPrevOut[c]);
        for (int k = 0; k < 2; ++k) {
            tiny(crushPreState[c][k]);
            tiny(crushPostState[c][k]);
        }
    }
}

bool Saturation::Finite() const {
    for (int c = 0; c < 2; ++c) {
        if (!std::isfinite(adaaPrev[c]) || !std::isfinite(adaaPrevF1[c]) || !std::isfinite(dcPrevOut[c]) ||
            !std::isfinite(dcPrevIn[c]) || !std::isfinite(crushPreState[c][0]) ||
            !std::isfinite(crushPreState[c][1]) || !std::isfinite(crushPostState[c][0]) ||
            !std::isfinite(crushPostState[c][1]) || !std::isfinite(wetDown1.yPrev[4][2 * c]) ||
            !std::isfinite(wetDown1.yPrev[4][2 * c + 1]))
            return false;
    }
    return true;
}

}  // namespace chstrip
