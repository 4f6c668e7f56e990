// The strip view's columns: how many, which modules go where, how tall every panel
// is, filler plates under short columns, the height grips, and the window fit.
#include <algorithm>
#include <cmath>
#include <string>

#include "nanovg.h"
#include "ui/Editor.h"
#include "ui/Look.h"
#include "ui/TextRead.h"

namespace chstrip {
namespace ui {

namespace {

constexpr float kMargin = 8.0f;
constexpr float kGap = 8.0f;
constexpr float kColumnUnit = 308.0f;
constexpr float kFitColumn = 300.0f;
constexpr float kTallestFader = 640.0f;

// Heights of one column search: the panels' own heights (natural + extra) in chain order.
struct ColumnSearch {
    int count = 0;  // modules in the chain
    float stack[kNumModules] = {};
    float inputH = 0.0f;
    float faderMin = 0.0f;
    int cuts[kNumModules + 2] = {};  // best start of every column, then count

    float ColumnSum(const int* starts, int k, int n) const {
        float s = k == n - 1 ? faderMin : -kGap;
        if (k == 0) s = k == n - 1 ? inputH + faderMin : inputH;
        for (int i = starts[k]; i < starts[k + 1]; ++i) s += stack[i] + kGap;
        return s;
    }

    // Tries every cutting of the chain into n runs in lexicographic order; returns the best height.
    float Run(int n, float limit) {
        int starts[kNumModules + 2] = {};
        starts[0] = 0;
        starts[n] = count;
        float bestH = 1e9f;
        double bestScore = 1e18;
        const float room = kTallestFader - faderMin;
        std::copy(starts, starts + n + 1, cuts);
        auto evaluate = [&]() {
            float height = 0.0f;
            double score = 0.0;
            for (int k = 0; k < n; ++k) {
                const float sum = ColumnSum(starts, k, n);
                height = std::max(height, sum);
                if (k < n - 1) {
                    score += (double)(limit - sum) * (limit - sum);
                } else {
                    const double d = (double)limit - sum - room;
                    if (d > 0) score += d * d;
                }
            }
            if (limit <= 0.0f) {
                if (height < bestH - 0.5f) {
                    bestH = height;
                    std::copy(starts, starts + n + 1, cuts);
                }
            } else if (height <= limit + 0.5f && score < bestScore - 0.5) {
                bestScore = score;
                bestH = height;
                std::copy(starts, starts + n + 1, cuts);
            }
        };
        // Column k + 1 starts from (start of k) + 1 up to k + 1 + (count - n + 1).
        auto place = [&](auto&& self, int k) -> void {
            if (k + 1 >= n) {
                evaluate();
                return;
            }
            for (int s = starts[k] + 1; s <= k + 1 + (count - n + 1); ++s) {
                starts[k + 1] = s;
                self(self, k + 1);
            }
        };
        if (n <= 1) {
            starts[1] = count;
            evaluate();
        } else {
            place(place, 0);
        }
        return bestH;
    }
};

}  // namespace

float Editor::NaturalHeight(int id) {
    const bool mock = UiInt("ui.mock.gateval") != 0 && !vintagePlates && !graphView && popped < 0;
    switch (id) {
        case kModFilter:
            return (expert ? 190.0f : 144.0f) + (mock ? 14.0f : 0.0f);
        case kModComp: {
            static const int kTypes[5] = {4, 2, 2, 4, 3};
            const int c = Console();
            const bool types = expert && c >= 0 && c <= 4 && kTypes[c] > 1;
            return (types ? 492.0f : 460.0f) + (mock ? 26.0f : 0.0f);
        }
        case kModGate:
            if (vintagePlates || graphView || popped >= 0) return 354.0f;
            return mock ? 394.0f : 366.0f;
        case kModEq:
            return mock ? 812.0f : 796.0f;
        case kModSat:
            return mock ? 216.0f : 200.0f;
        case kModDeEsser:
            return 280.0f;
        case kModPlugin:
            if (PlugRows() == 1) return vintagePlates ? 122.0f : 96.0f;
            return vintagePlates ? 92.0f : 66.0f;
        case kModLowReso:
            return 84.0f;
        case kModPlugin2:
            return vintagePlates ? 92.0f : 66.0f;
        default:
            return 0.0f;
    }
}

std::string Editor::ModExtraKey(int module) {
    return (graphView ? "ui.gx." : "ui.sx.") + std::to_string(module);
}

float Editor::ModExtra(int module) {
    const double v = ReadDouble(host->UiValue(ModExtraKey(module).c_str(), "0"));
    if (!(v > 0.0)) return 0.0f;  // negative, unparsable or NaN
    const double cap = graphView ? 600.0 : std::round(NaturalHeight(module) / 3.0);
    return (float)std::min(v, cap);
}

void Editor::LayoutStripView() {
    const float top = 45.0f + stripState.busRowHeight;
    const float inputH = expert && Console() != 0 ? 172.0f : 146.0f;

    ColumnSearch search;
    search.count = std::clamp(moduleCount, 0, kNumModules);
    search.inputH = inputH;
    search.faderMin = expert ? 488.0f : 456.0f;
    float natural[kNumModules] = {}, extra[kNumModules] = {};
    for (int i = 0; i < search.count; ++i) {
        natural[i] = NaturalHeight(order[i]);
        extra[i] = ModExtra(order[i]);
        search.stack[i] = natural[i] + extra[i];
    }

    // 1. Columns the width allows; the wish can only lower them.
    const int allowed = std::max(2, (int)std::floor((width - 2 * kMargin + kGap) / kColumnUnit));
    const int wish = UiInt("ui.cols.strip");
    int n = wish >= 2 ? std::min(wish, allowed) : allowed;
    n = std::min(n, search.count + 1);

    // 2. A pending fit picks zoom and columns for the window size asked for.
    if (fitWidth > 0.0f) {
        if (roomW > 0) fitWidth = std::min(fitWidth, roomW);
        if (roomH > 0) fitHeight = std::min(fitHeight, roomH);
        float best = 0.0f;
        int columns = 2;
        if (search.count <= 0) {
            best = 0.6f;
        } else {
            for (int c = 2; c <= search.count + 1; ++c) {
                const float U = search.Run(c, 0.0f);
                const float z = std::min(fitHeight / (U + top + 110.0f),
                                         fitWidth / (kFitColumn * c + 16.0f + 8.0f * (c - 1)));
                if (z > 1.02f * best) {
                    best = z;
                    columns = c;
                }
            }
        }
        const float z = std::clamp(std::floor(best * 1000.0f) / 1000.0f, 0.6f, 1.75f);
        host->SetUiValue("ui.zoom", Fixed(z, 3));
        SetUi("ui.cols.strip", columns);
        host->SetUiValue("ui.w.strip", Fixed(std::clamp(fitWidth / z, 624.0f, kMaxWidth), 0));
        host->SetUiValue("ui.h.strip", Fixed(std::max(0.0f, fitHeight / z - 100.0f), 0));
        fitWidth = fitHeight = 0.0f;
        fitDone = true;
        n = std::min(columns, std::max(1, search.count + 1));
    }

    // 3.-4. The smallest tallest column. On a short screen the strip grows sideways rather than
    // taller than the screen: the fewest columns that hold the zoom asked for, else the most of
    // those that hold the largest zoom (the window's size then comes down to it).
    if (ceilingColumns > n && !graphView) {
        n = std::min(ceilingColumns, search.count + 1);
        width = std::max(width, kFitColumn * n + 16.0f + 8.0f * (n - 1));
    }
    float U = search.Run(n, 0.0f);
    if (roomW > 0 && roomH > 0) {
        const auto holds = [&](float tallest, float w) {
            return std::min(zoom, RoomZoom(w, top + std::max(wantedHeight - top - 8.0f, tallest) + 8.0f));
        };
        float bestZ = holds(U, width), bestW = width;
        int bestN = n;
        for (int n2 = n + 1; n2 <= search.count + 1 && bestZ < zoom - 0.0005f; ++n2) {
            const float W2 = std::max(width, kFitColumn * n2 + 16.0f + 8.0f * (n2 - 1));
            const float z2 = holds(search.Run(n2, 0.0f), W2);
            // Where none holds the zoom asked for, the widest of those that hold the most.
            if (z2 > bestZ - 0.0005f) {
                bestZ = z2;
                bestN = n2;
                bestW = W2;
            }
        }
        if (bestN != n) {
            n = bestN;
            width = bestW;
        }
        U = search.Run(n, 0.0f);
    }

    stripState.columns = n;

    // 6. The height asked for; leftover height is shared evenly by searching again.
    const float avail = std::max(wantedHeight - top - 8.0f, U);
    contentHeight = top + avail + 8.0f;
    if (avail > U + 0.5f) search.Run(n, avail);
    int cuts[kNumModules + 2];
    std::copy(search.cuts, search.cuts + n + 1, cuts);

    // 7. Input panel.
    const float colW = std::floor((width - 2 * kMargin - kGap * (n - 1)) / n);
    LayoutInput(Rect{kMargin, top, colW, inputH});

    // 8. Every column but the last: spread, then filler plates.
    for (int k = 0; k + 1 < n; ++k) {
        const int from = cuts[k], to = cuts[k + 1];
        if (to <= from) continue;
        const float x = kMargin + k * (colW + kGap);
        float sum = k == 0 ? inputH : -kGap, stack = 0.0f;
        for (int i = from; i < to; ++i) {
            sum += search.stack[i] + kGap;
            stack += search.stack[i];
        }
        const int count = to - from;
        const float leftover = avail - sum;
        const float spread = std::min(0.12f * stack, leftover);
        const float rest = leftover - spread;
        int plates = 0;
        float plateH = 0.0f, share = leftover / count;
        if (rest > 68.0f) {
            plates = std::min(count, (int)std::ceil(rest / 220.0f));
            plateH = rest / plates - 8.0f;
            share = spread / count;
        }
        float y = k == 0 ? top + inputH + kGap : top;
        int placed = 0;
        for (int i = from; i < to; ++i) {
            const int id = order[i];
            const float h = search.stack[i] + share;
            LayoutModule(id, i, Rect{x, y, colW, h}, (extra[i] + share) / 2.0f);
            splits.push_back(Split{Rect{x, y + h, colW, kGap}, id});
            y += h + kGap;
            if (plates > 0 && (plates * (i - from + 1)) / count > placed) {
                blankPlates.push_back(Rect{x, y, colW, plateH});
                y += plateH + kGap;
                ++placed;
            }
        }
    }

    // 9. The last column: its modules at their own heights, then the fader panel.
    const float x = kMargin + (n - 1) * (colW + kGap);
    float y = top;
    if (n == 1) y = top + inputH + kGap;
    for (int i = cuts[n - 1]; i < cuts[n]; ++i) {
        const int id = order[i];
        const float h = search.stack[i];
        LayoutModule(id, i, Rect{x, y, colW, h}, extra[i] / 2.0f);
        splits.push_back(Split{Rect{x, y + h, colW, kGap}, id});
        y += h + kGap;
    }
    const float remaining = avail - (y - top);
    float faderH = remaining;
    if (remaining > 708.0f) {
        blankPlates.push_back(Rect{x, y, colW, remaining - 648.0f});
        y += remaining - kTallestFader;
        faderH = kTallestFader;
    }
    LayoutFader(Rect{x, y, colW, faderH});
}

void Editor::DrawSplits(NVGcontext* vg) {
    const int theme = std::clamp(CurrentTheme(), 0, 3);
    static const unsigned char kAccent[4][3] = {
        {62, 232, 242}, {92, 156, 255}, {104, 214, 112}, {150, 178, 204}};
    for (size_t j = 0; j < splits.size(); ++j) {
        const Split& s = splits[j];
        const bool hovered = gripModule < 0 && hover >= 0 && hover < (int)hits.size() &&
                             hits[(size_t)hover].kind == kHeightGrip && hits[(size_t)hover].index == (int)j;
        if (gripModule != s.module && !hovered) continue;
        nvgBeginPath(vg);
        nvgRoundedRect(vg, s.r.x + 6, s.r.y + s.r.h / 2 - 1, s.r.w - 12, 2, 1);
        nvgFillColor(vg, nvgRGB(kAccent[theme][0], kAccent[theme][1], kAccent[theme][2]));
        nvgFill(vg);
    }
}

}  // namespace ui
}  // namespace chstrip
