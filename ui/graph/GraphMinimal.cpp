// Graph view entry points, minimal until the graph view lands: cards take the
// editor's width and a fixed height, and nothing is drawn.
#include <algorithm>
#include <cmath>

#include "ui/Editor.h"
#include "ui/TextRead.h"

namespace chstrip {
namespace ui {
namespace graph {
float Axis::X(double hz) const {
    if (!(hz > 0.0)) return x;
    return x + w * (float)(std::log(hz / loHz) / std::log(hiHz / loHz));
}
}  // namespace graph

void Editor::LayoutGraphView() {
    const float top = 72.0f + busRowHeight;
    for (int i = 0; i < moduleCount; ++i) {
        const int id = order[i];
        plotRects[id] = Rect{10, top + i * 210.0f, width - 20, 200};
        modRect[id] = plotRects[id];
        chainSlot[id] = i;
    }
    contentHeight = std::max(wantedHeight, top + moduleCount * 210.0f + 10.0f);
}

void Editor::LayoutGraphModule(int module, int slot, const Rect& r) {
    plotRects[module] = r;
    modRect[module] = r;
    chainSlot[module] = slot;
}

void Editor::DrawGraphModule(NVGcontext*, int) {}
void Editor::DrawPopView(NVGcontext*) {}

std::array<float, 2> Editor::PopSize() { return {1024.0f, 560.0f}; }

void Editor::DrawAnalyzerMenu(NVGcontext*) {}
void Editor::DrawPropQLink(NVGcontext*) {}
void Editor::DrawDynGroup(NVGcontext*) {}
void Editor::DrawDsBandGraph(NVGcontext*, int) {}

void Editor::GraphPress(const Hit&, float, float, const MouseMods&) {}
void Editor::GraphDrag(float, float, const MouseMods&) {}
int Editor::GraphHandleAt(int, float, float) { return -1; }
void Editor::DragPopGrip(float, float) {}

graph::Axis Editor::EqAxis() {
    graph::Axis a;
    const Rect& r = plotRects[kModEq];
    a.x = r.x;
    a.y = r.y;
    a.w = r.w;
    a.h = r.h;
    return a;
}

float Editor::DbRange(int graphId) {
    const char* key = graphId == 1 ? "ui.dbr.comp" : graphId == 2 ? "ui.dbr.gate" : "ui.dbr.eq";
    const float def = graphId == 1 ? 60.0f : graphId == 2 ? 90.0f : 18.0f;
    const double v = ReadDouble(host->UiValue(key, "0"));
    if (!(v != 0.0) || !std::isfinite(v)) return def;
    return graphId == 3 ? (float)std::clamp(std::fabs(v), 3.0, 24.0)
                        : (float)std::clamp(std::fabs(v), 6.0, 90.0);
}

float Editor::DbShown(int graphId) { return graphId == 3 ? DbRange(graphId) : -DbRange(graphId); }

void Editor::SetDbRange(int graphId, float v) {
    if (!std::isfinite(v)) return;
    const char* key = graphId == 1 ? "ui.dbr.comp" : graphId == 2 ? "ui.dbr.gate" : "ui.dbr.eq";
    const float r = std::round(std::fabs(v));
    const float c = graphId == 3 ? std::clamp(r, 3.0f, 24.0f) : std::clamp(r, 6.0f, 90.0f);
    host->SetUiValue(key, std::to_string((int)c));
}

}  // namespace ui
}  // namespace chstrip
