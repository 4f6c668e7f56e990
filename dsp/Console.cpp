#include "dsp/Console.h"

#include <algorithm>
#include <cmath>

namespace chstrip {

const ConsoleShape& ConsoleParams(int model) {
    static const ConsoleShape clean = {0, 0, 0, 0, 0, 0, 1e9, 1e9, 0};
    static const ConsoleShape solidState = {0.0124503, 0.0431915, -0.0289636, -0.151656, 0.0147109,
                                            0.00600219, 1.0119, 1.0017, 0.40146};
    static const ConsoleShape classic = {0, -0.008, 0, 0, 0, 0, 4.2, 4.2, 0.35};
    static const ConsoleShape american = {0, 0, 0, 0, 0, 0, 1, 1.03, 0.25};
    static const ConsoleShape studio = {-0.00685813, 0.398613, -0.0809018, -0.5, 0.0946848, 0.145621,
                                        2, 1.5181, 0.6};
    switch (model) {
        case 1: return solidState;
        case 2: return classic;
        case 3: return american;
        case 4: return studio;
    }
    return clean;
}

namespace {

double SoftLimit(double m, double ceiling, double knee) {
    const double w = std::max(knee, 1e-6) * ceiling;
    if (m >= ceiling + w) return ceiling;
    if (m > ceiling - w) {
        const double d = m - (ceiling - w);
        return m - d * d / (4.0 * w);
    }
    return m;
}

double Poly(const ConsoleShape& p, double x) {
    const double x2 = x * x;
    return x + x2 * (p.c2 + x * (p.c3 + x * (p.c4 + x * (p.c5 + x * (p.c6 + x * p.c7)))));
}

}  // namespace

void Console::Set(const ConsoleSettings& s) {
    if (s.model != model) {
        const ConsoleShape& p = ConsoleParams(s.model);
        // assign() keeps the storage once it is allocated, so a rebuild never allocates.
        curve.assign(kPoints, 0.0);
        curveIntegral.assign(kPoints, 0.0);
        for (int half = 0; half < 2; ++half) {
            const double sign = half == 0 ? 1.0 : -1.0;
            const double ceiling = half == 0 ? p.posCeiling : p.negCeiling;
            double m = 0.0;
            bool frozen = false;
            for (int j = 0; j <= kCentre; ++j) {
                const double x = sign * j / 256.0;
                const double v = sign * Poly(p, x);
                if (!frozen) {
                    if (v < m) frozen = true;
                    else m = v;
                }
                curve[kCentre + (half == 0 ? j : -j)] = sign * SoftLimit(m, ceiling, p.knee);
            }
        }
        curveIntegral[kCentre] = 0.0;
        for (int i = kCentre + 1; i < kPoints; ++i)
            curveIntegral[i] = curveIntegral[i - 1] + (curve[i - 1] + curve[i]) / 512.0;
        for (int i = kCentre - 1; i >= 0; --i)
            curveIntegral[i] = curveIntegral[i + 1] - (curve[i + 1] + curve[i]) / 512.0;
        tableStep = 1.0 / 256.0;
        model = s.model;
        ClearState();
    }
    model = s.model;
    driveDb = s.driveDb;
    compensate = s.compensate;
    inGain = (float)std::pow(10.0, driveDb / 20.0);
    outGain = compensate ? 1.0f / inGain : 1.0f;
}

Console::Console() {
    const int lanes[4] = {0, 1, 0, 1};
    up1.Init(lanes);
    down1.Init(lanes);
    up2.Init(lanes);
    down2.Init(lanes);
}

void Console::ClearState() {
    up1.Reset();
    up2.Reset();
    down2.Reset();
    down1.Reset();
    for (int c = 0; c < 2; ++c) {
        prevX[c] = 0.0;
        prevIntegral[c] = curveIntegral.empty() ? 0.0 : Integral(0.0);
        dcIn[c] = dcOut[c] = 0.0f;
    }
    const double fs = sampleRate > 0 ? sampleRate : 48000.0;
    dcCoef = (float)std::exp(-2.0 * 3.14159265358979323846 * 5.0 / fs);
}

double Console::Value(double x) const {
    if (curve.empty()) return x;
    if (x <= -8.0) return curve[0];
    if (x >= 8.0) return curve[kPoints - 1];
    const double t = TablePos(x);
    const int i = std::min((int)t, kPoints - 2);
    return curve[i] + (curve[i + 1] - curve[i]) * (t - i);
}

double Console::Integral(double x) const {
    if (curve.empty()) return x * x / 2.0;
    if (x >= 8.0) return (x - 8.0) * curve[kPoints - 1] + curveIntegral[kPoints - 1];
    if (x <= -8.0) return (x + 8.0) * curve[0] + curveIntegral[0];
    const double t = TablePos(x);
    const int i = std::min((int)t, kPoints - 2);
    const double u = t - i;
    return curveIntegral[i] + (curve[i] + (curve[i + 1] - curve[i]) * u * 0.5) * u * tableStep;
}

double Console::Shape(int ch, double x) {
    const double f = Integral(x);
    const double d = x - prevX[ch];
    const double y = std::fabs(d) >= 1e-5 ? (f - prevIntegral[ch]) / d : Value((x + prevX[ch]) * 0.5);
    prevX[ch] = x;
    prevIntegral[ch] = f;
    return y;
}

void Console::Tick(float* io, int channels) {
    const int n = std::min(channels, 2);
    if (model == kConsoleClean || curve.empty()) {
        if (!compensate)
            for (int c = 0; c < n; ++c) io[c] *= inGain;
        return;
    }
    if (n == 2) {
        // Both channels through the four-lane chains, the same arithmetic per lane.
        const float x0 = io[0] * inGain, x1 = io[1] * inGain;
        const Float4 s = up1.Run(Float4{x0, x0, x1, x1});
        Float4 h;
        if (stages >= 2) {
            const Float4 p = up2.Run(Float4{s[0], s[0], s[2], s[2]});  // a, b per channel
            const Float4 q = up2.Run(Float4{s[1], s[1], s[3], s[3]});  // d, e per channel
            float y[2][4];
            for (int c = 0; c < 2; ++c) {
                y[c][0] = (float)Shape(c, p[2 * c]);
                y[c][1] = (float)Shape(c, p[2 * c + 1]);
                y[c][2] = (float)Shape(c, q[2 * c]);
                y[c][3] = (float)Shape(c, q[2 * c + 1]);
            }
            const Float4 r0 = down2.Run(Float4{y[0][1], y[0][0], y[1][1], y[1][0]});
            const Float4 r1 = down2.Run(Float4{y[0][3], y[0][2], y[1][3], y[1][2]});
            const float h0L = 0.5f * (r0[0] + r0[1]), h0R = 0.5f * (r0[2] + r0[3]);
            const float h1L = 0.5f * (r1[0] + r1[1]), h1R = 0.5f * (r1[2] + r1[3]);
            h = down1.Run(Float4{h1L, h0L, h1R, h0R});
        } else {
            float y[2][2];
            for (int c = 0; c < 2; ++c) {
                y[c][0] = (float)Shape(c, s[2 * c]);
                y[c][1] = (float)Shape(c, s[2 * c + 1]);
            }
            h = down1.Run(Float4{y[0][1], y[0][0], y[1][1], y[1][0]});
        }
        for (int c = 0; c < 2; ++c) {
            float y = 0.5f * (h[2 * c] + h[2 * c + 1]);
            y *= outGain;
            const float out = y - dcIn[c] + dcCoef * dcOut[c];
            dcIn[c] = y;
            dcOut[c] = out;
            io[c] = out;
        }
        return;
    }
    for (int c = 0; c < n; ++c) {
        const float x = io[c] * inGain;
        float y;
        if (stages >= 2) {
            float s0, s1, a, b, d, e;
            UpLane(up1, c, x, s0, s1);
            UpLane(up2, c, s0, a, b);
            UpLane(up2, c, s1, d, e);
            const float ya = (float)Shape(c, a), yb = (float)Shape(c, b);
            const float yd = (float)Shape(c, d), ye = (float)Shape(c, e);
            const float h0 = DownLane(down2, c, ya, yb);
            const float h1 = DownLane(down2, c, yd, ye);
            y = DownLane(down1, c, h0, h1);
        } else {
            float s0, s1;
            UpLane(up1, c, x, s0, s1);
            const float y0 = (float)Shape(c, s0), y1 = (float)Shape(c, s1);
            y = DownLane(down1, c, y0, y1);
        }
        y *= outGain;
        const float out = y - dcIn[c] + dcCoef * dcOut[c];
        dcIn[c] = y;
        dcOut[c] = out;
        io[c] = out;
    }
}

void Console::Flush() {
    FlushChain(up1);
    FlushChain(up2);
    FlushChain(down2);
    FlushChain(down1);
    for (int c = 0; c < 2; ++c) {
        if (std::fabs(dcIn[c]) < 1e-15f) dcIn[c] = 0.0f;
        if (std::fabs(dcOut[c]) < 1e-15f) dcOut[c] = 0.0f;
    }
}

bool Console::Finite() const {
    for (int c = 0; c < 2; ++c)
        if (!std::isfinite(prevX[c]) || !std::isfinite(prevIntegral[c]) || !std::isfinite(dcOut[c]) ||
            !std::isfinite(dcIn[c]) || !std::isfinite(down1.yPrev[4][2 * c]) || !std::isfinite(down1.yPrev[4][2 * c + 1]))
            return false;
    return true;
}

}  // namespace chstrip
