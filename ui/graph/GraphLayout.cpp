// Graph view layout: the input card, the module cards in chain order and the fader
// card spread over balanced columns; then each card's frame and body records.
#include <algorithm>
#include <cmath>

#include "common/Params.h"
#include "ui/Editor.h"
#include "ui/Look.h"
#include "ui/graph/GraphCards.h"

namespace chstrip {
namespace ui {

namespace {

constexpr float kGap = 10.0f;
constexpr float kTall = 1250.0f;
constexpr float kFaderMost = 640.0f;

bool Growable(int id) { return id == kModFilter || id == kModComp || id == kModGate || id == kModEq; }

}  // namespace

namespace graph {

float BaseCardHeight(int id) {
    static const float kBase[kNumModules] = {196, 318, 259, 400, 190, 320, 140, 96, 110};
    return id >= 0 && id < kNumModules ? kBase[id] : 200.0f;
}

float GrowthCap(int id) {
    switch (id) {
        case kModFilter:
            return 50.0f;
        case kModComp:
            return 60.0f;
        case kModGate:
            return 160.0f;
        case kModEq:
            return 260.0f;
        default:
            return 0.0f;
    }
}

int InitialColumns(float width, int cards) {
    if (width < 1380.0f) return 2;
    return std::min({cards, 9, 3 + (int)std::trunc((width - 1380.0f) / 450.0f)});
}

float WidthForColumns(int columns) { return columns <= 2 ? 0.0f : 1380.0f + 450.0f * (float)(columns - 3); }

float Partition(const std::vector<float>& heights, int columns, std::vector<int>& columnOf) {
    const int n = (int)heights.size();
    std::vector<double> s((size_t)n + 1, 0.0);
    for (int m = 0; m < n; ++m) s[(size_t)m + 1] = s[(size_t)m] + heights[(size_t)m] + kGap;
    const int k = std::max(1, columns);
    // best[c][j]: the tallest column when cards 0..j-1 fill c columns.
    std::vector<std::vector<double>> best((size_t)k + 1, std::vector<double>((size_t)n + 1, 1e9));
    std::vector<std::vector<int>> from((size_t)k + 1, std::vector<int>((size_t)n + 1, 0));
    for (int j = 0; j <= n; ++j) best[1][(size_t)j] = s[(size_t)j];
    for (int c = 2; c <= k; ++c) {
        for (int j = c; j <= n; ++j) {
            double run = 1e9;
            int at = c - 1;
            for (int i = c - 1; i <= j - 1; ++i) {
                const double cand = std::max(best[(size_t)c - 1][(size_t)i], s[(size_t)j] - s[(size_t)i]);
                if (cand < run - 0.01) {
                    run = cand;
                    at = i;
                }
            }
            best[(size_t)c][(size_t)j] = run;
            from[(size_t)c][(size_t)j] = at;
        }
    }
    columnOf.assign((size_t)n, 0);
    int j = n;
    for (int c = k; c >= 1; --c) {
        const int i = c == 1 ? 0 : from[(size_t)c][(size_t)j];
        for (int m = i; m < j; ++m) columnOf[(size_t)m] = c - 1;
        j = i;
    }
    return (float)best[(size_t)k][(size_t)n];
}

float CompCardHeight(float columnWidth, bool expert) {
    return (columnWidth - 44.0f) / (expert ? 7.0f : 5.0f) >= 74.0f ? 318.0f : 389.0f;
}

int GateKnobCount(int gateMode, bool expert) {
    const int e = expert ? 1 : 0;
    return gateMode == 2 ? 5 : gateMode == 1 ? 5 + e : 4 + e;
}

float GateCardHeight(float columnWidth, int gateMode, bool expert) {
    return (columnWidth - 88.0f) / (float)GateKnobCount(gateMode, expert) >= 74.0f ? 259.0f : 311.0f;
}

float FaderCardHeight(float columnWidth, bool expert) {
    // Below 434 px the fader panel takes the narrow form of the strip view's columns, with the
    // stereo block under the fader's top: it needs the strip view's smallest fader panel.
    return columnWidth - 184.0f < 250.0f ? (expert ? 488.0f : 456.0f) : 330.0f;
}

}  // namespace graph

namespace {

// Steps 4 to 8 for one column count: widths, card heights, the target height and what each
// column keeps over.
struct ColumnPlan {
    std::vector<float> cw, cx, h, leftover;
    float T = 0.0f;
};

// The cards of the view and the rules that place them in columns, free of the editor so that
// the window fit can try widths without laying out.
struct GraphCards {
    std::vector<int> card;  // -1 input, module ids, -2 fader
    std::vector<float> base, extra;
    int n = 0, N = 2;
    bool expert = false;
    int gateMode = 0;
    float top = 47.0f;

    // 1.-3. Columns, more of them while a stack is too tall and the width allows.
    int Columns(float W, std::vector<int>& col) const {
        int k = graph::InitialColumns(W, N);
        float tallest = graph::Partition(base, k, col);
        while (tallest > kTall && k < std::min(N, 9) &&
               (W - (float)(k + 2) * kGap) / (float)(k + 1) >= 400.0f) {
            ++k;
            tallest = graph::Partition(base, k, col);
        }
        return k;
    }

    void Plan(int k, float W, const std::vector<int>& col, float wanted, ColumnPlan& c) const {
        // 4. Widths: the EQ's column weighs 1.3 once there are three or more.
        const float e = W - (float)(k + 1) * kGap;
        std::vector<float> weight((size_t)k, 1.0f);
        if (k >= 3)
            for (int i = 0; i < N; ++i)
                if (card[(size_t)i] == kModEq) weight[(size_t)col[(size_t)i]] = 1.3f;
        float sum = 0.0f;
        for (float w : weight) sum += w;
        c.cw.assign((size_t)k, 0.0f);
        c.cx.assign((size_t)k, 0.0f);
        for (int j = 0; j < k; ++j) c.cw[(size_t)j] = k == 2 ? e / 2.0f : e * weight[(size_t)j] / sum;
        c.cx[0] = kGap;
        for (int j = 0; j + 1 < k; ++j) c.cx[(size_t)j + 1] = c.cx[(size_t)j] + c.cw[(size_t)j] + kGap;

        // 5. Final heights by the column's width, plus the stored extra heights.
        std::vector<float>& h = c.h;
        h = base;
        for (int i = 1; i <= n; ++i) {
            const int id = card[(size_t)i];
            const float w = c.cw[(size_t)col[(size_t)i]];
            if (id == kModComp) h[(size_t)i] = graph::CompCardHeight(w, expert);
            if (id == kModGate) h[(size_t)i] = graph::GateCardHeight(w, gateMode, expert);
            h[(size_t)i] += extra[(size_t)i];
        }
        h[(size_t)N - 1] = graph::FaderCardHeight(c.cw[(size_t)col[(size_t)N - 1]], expert);

        // 6.-7. Column heights and the target every column is filled to.
        std::vector<float> colH((size_t)k, 0.0f);
        std::vector<int> count((size_t)k, 0);
        for (int i = 0; i < N; ++i) {
            const size_t j = (size_t)col[(size_t)i];
            colH[j] += (count[j] > 0 ? kGap : 0.0f) + h[(size_t)i];
            ++count[j];
        }
        c.T = std::max(wanted - top - kGap, *std::max_element(colH.begin(), colH.end()));

        // 8. Spare height per column.
        c.leftover.assign((size_t)k, 0.0f);
        for (int j = 0; j < k; ++j) {
            float s = c.T - colH[(size_t)j];
            if (!(s > 0.0f)) continue;
            int fader = -1, input = -1, lastModule = -1;
            std::vector<int> growable;
            for (int i = 0; i < N; ++i) {
                if (col[(size_t)i] != j) continue;
                if (card[(size_t)i] == -2) fader = i;
                if (card[(size_t)i] == -1) input = i;
                if (card[(size_t)i] >= 0) {
                    lastModule = i;
                    if (Growable(card[(size_t)i])) growable.push_back(i);
                }
            }
            if (fader >= 0) {
                // Up to the tallest fader panel, 640.
                const float g = std::min(s, std::max(0.0f, kFaderMost - h[(size_t)fader]));
                h[(size_t)fader] += g;
                s -= g;
            }
            if (!growable.empty()) {
                std::vector<float> grown(growable.size(), 0.0f);
                for (int round = 0; round < n && s > 0.5f; ++round) {
                    int eligible = 0;
                    for (size_t g = 0; g < growable.size(); ++g)
                        if (grown[g] < graph::GrowthCap(card[(size_t)growable[g]]) - 0.01f) ++eligible;
                    if (eligible == 0) break;
                    const float share = s / (float)eligible;
                    for (size_t g = 0; g < growable.size(); ++g) {
                        const float add =
                            std::min(graph::GrowthCap(card[(size_t)growable[g]]) - grown[g], share);
                        if (add > 0.0f) {
                            grown[g] += add;
                            h[(size_t)growable[g]] += add;
                            s -= add;
                        }
                    }
                }
                if (s > 0.5f) c.leftover[(size_t)j] = s;
            } else if (lastModule >= 0) {
                h[(size_t)lastModule] += s;
            } else if (fader >= 0) {
                h[(size_t)fader] += s;
            } else if (input >= 0) {
                h[(size_t)input] += s;
            }
        }
    }
};

}  // namespace

namespace {

GraphCards CardsOf(Editor& ed) {
    GraphCards g;
    g.top = 47.0f + ed.stripState.busRowHeight;
    g.n = std::clamp(ed.moduleCount, 0, kNumModules);
    g.N = g.n + 2;
    g.expert = ed.expert;
    g.gateMode = (int)std::lround(ed.P(p::GateMode));
    g.card.assign((size_t)g.N, 0);
    g.base.assign((size_t)g.N, 0.0f);
    g.extra.assign((size_t)g.N, 0.0f);
    g.card[0] = -1;
    g.base[0] = 136.0f;
    for (int i = 0; i < g.n; ++i) {
        g.card[(size_t)i + 1] = ed.order[i];
        g.base[(size_t)i + 1] = graph::BaseCardHeight(ed.order[i]);
        g.extra[(size_t)i + 1] = ed.ModExtra(ed.order[i]);
    }
    g.card[(size_t)g.N - 1] = -2;
    g.base[(size_t)g.N - 1] = 330.0f;
    return g;
}

}  // namespace

float Editor::GraphNaturalHeight(float W) {
    const GraphCards g = CardsOf(*this);
    std::vector<int> col;
    const int k = g.Columns(W, col);
    ColumnPlan c;
    g.Plan(k, W, col, 0.0f, c);
    return g.top + c.T + kGap;
}

void Editor::LayoutGraphView() {
    knobs.clear();
    fields.clear();
    for (Rect& r : modRect) r = Rect{};
    for (Rect& r : graphState.plotRects) r = Rect{};
    for (int& s : chainSlot) s = 0;
    ClearGraphRecords();

    const GraphCards g = CardsOf(*this);
    const std::vector<int>& card = g.card;
    const float top = g.top;
    const int N = g.N;
    float W = width;

    std::vector<int> col;
    int k = g.Columns(W, col);
    if (ceilingColumns > k) {
        k = std::min(ceilingColumns, std::min(N, 9));
        W = width = std::max(W, graph::WidthForColumns(k));
        graph::Partition(g.base, k, col);
    }
    ColumnPlan c;
    g.Plan(k, W, col, wantedHeight, c);

    // On a short screen the view grows sideways, a column at a time, rather than taller than
    // the screen (as the strip view does): the fewest columns that hold the zoom asked for, else
    // the most of those that hold the largest zoom (the window's size then comes down to it).
    if (roomW > 0 && roomH > 0) {
        const auto holds = [&](const ColumnPlan& p, float w) {
            return std::min(zoom, RoomZoom(w, top + p.T + kGap));
        };
        float bestZ = holds(c, W), bestW = W;
        int bestK = k;
        for (int k2 = k + 1; k2 <= std::min(N, 9) && bestZ < zoom - 0.0005f; ++k2) {
            const float W2 = std::max(W, graph::WidthForColumns(k2));
            std::vector<int> col2;
            graph::Partition(g.base, k2, col2);
            ColumnPlan c2;
            g.Plan(k2, W2, col2, wantedHeight, c2);
            const float z2 = holds(c2, W2);
            // Where none holds the zoom asked for, the widest of those that hold the most.
            if (z2 > bestZ - 0.0005f) {
                bestZ = z2;
                bestK = k2;
                bestW = W2;
            }
        }
        if (bestK != k) {
            k = bestK;
            W = width = bestW;
            graph::Partition(g.base, k, col);
            g.Plan(k, W, col, wantedHeight, c);
        }
    }

    // 9. Placement; a leftover follows the column's last module card.
    std::vector<float> y((size_t)k, top);
    std::vector<int> lastModuleOf((size_t)k, -1);
    for (int i = 0; i < N; ++i)
        if (card[(size_t)i] >= 0) lastModuleOf[(size_t)col[(size_t)i]] = i;
    for (int i = 0; i < N; ++i) {
        const size_t j = (size_t)col[(size_t)i];
        const Rect r{c.cx[j], y[j], c.cw[j], c.h[(size_t)i]};
        const int id = card[(size_t)i];
        if (id == -1) {
            LayoutInput(r);
        } else if (id == -2) {
            LayoutFader(r);
        } else {
            LayoutGraphModule(id, i - 1, r);
            splits.push_back(Split{Rect{r.x, r.y + r.h, r.w, 10.0f}, id});
        }
        y[j] += r.h + kGap;
        if (i == lastModuleOf[j] && c.leftover[j] > 0.5f) {
            const float L = c.leftover[j];
            if (L >= 40.0f) blankPlates.push_back(Rect{c.cx[j], y[j], c.cw[j], L - kGap});
            y[j] += L;
        }
    }
    graphState.graphColumns = k;
    contentHeight = top + c.T + kGap;
}

}  // namespace ui
}  // namespace chstrip
