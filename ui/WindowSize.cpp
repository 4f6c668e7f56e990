// Window size and zoom: the size request after each layout and the user's drag
// of the resize grip turned back into stored values.
#include <algorithm>
#include <cmath>

#include "ui/Editor.h"
#include "ui/TextRead.h"

namespace chstrip {
namespace ui {

void Editor::FitAndResize() {
    if (fitActive) return;
    const float W = width, H = contentHeight;
    // Every view, the large one too, keeps within the screen: a zoom down to 0.8 does what its
    // layout's screen rule could not.
    {
        float limit = INFINITY;
        float sw = 0, sh = 0;
        host->ScreenSize(sw, sh);
        if (sh > 0) limit = (sh - 150.0f) / (100.0f + H);
        if (sw > 0) {
            const float minW = mixerView     ? 1240.0f
                               : popped >= 0 ? 640.0f
                               : graphView   ? (expert ? 1024.0f : 900.0f)
                                             : 624.0f;
            const float m = mixerView ? W : std::min(W, minW);
            limit = std::min(limit, (sw - 40.0f) / m);
        }
        if (shown && homeHeight > 0) limit = std::min(limit, homeHeight / (100.0f + H));
        const float laidOut = zoom;
        if (zoom > limit) {
            if (limit > 0.8f)
                zoom = limit;
            else if (zoom > 0.8f)
                zoom = 0.8f;
        }
        // The layout was made for a larger zoom: at the smaller one its screen rule may put more
        // columns side by side, so it runs once more at the zoom the window gets (that pass
        // asks for the size).
        if (zoom < laidOut - 0.001f && !(zoomCeiling > 0.0f)) {
            zoomCeiling = zoom;
            Layout();
            zoomCeiling = 0.0f;
            return;
        }
    }
    if (std::fabs(H - appliedHeight) > 0.5f || std::fabs(W - appliedWidth) > 0.5f ||
        std::fabs(zoom - appliedZoom) > 0.001f) {
        appliedHeight = H;
        appliedWidth = W;
        appliedZoom = zoom;
        host->RequestResize(W * zoom, (100.0f + H) * zoom);
    }
}

void Editor::ApplyWindowSize(float w, float h, bool zoomAll) {
    w = std::max(w, 1.0f);
    h = std::max(h, 1.0f);
    if (mixerView) {
        float z = std::min(h / (100.0f + contentHeight), w / width);
        z = std::floor(z * 1000.0f) / 1000.0f;
        z = std::clamp(z, 0.6f, 1.75f);
        host->SetUiValue("ui.zoom", Fixed(z, 3));
        Layout();
        return;
    }
    // Shift zooms the whole editor: the columns and the stored width stay as they are.
    if (!graphView && popped < 0 && !zoomAll) {
        fitWidth = w;
        fitHeight = h;
        fitActive = true;
        fitDone = false;
        Layout();
        fitActive = false;
        fitWidth = fitHeight = 0.0f;
        if (fitDone) {
            Layout();
            return;
        }
    }
    const float minW = graphView ? (expert ? 1024.0f : 900.0f) : 624.0f;
    float hc;
    if (zoomAll) {
        const double v = ReadDouble(host->UiValue(graphView ? "ui.w.graph" : "ui.w.strip", "0"));
        float stored;
        if (v <= 0.0 || std::isnan(v))
            stored = graphView ? 1024.0f : 932.0f;
        else
            stored = (float)std::clamp(v, (double)minW, (double)kMaxWidth);
        const float z = std::clamp(w / stored, 0.6f, 1.75f);
        hc = std::max(0.0f, h / z - 100.0f);
        host->SetUiValue("ui.zoom", Fixed(z, 3));
    } else {
        const float wl = std::clamp(w / zoom, minW, kMaxWidth);
        host->SetUiValue(graphView ? "ui.w.graph" : "ui.w.strip", Fixed(wl, 0));
        hc = std::max(0.0f, h / zoom - 100.0f);
    }
    host->SetUiValue(graphView ? "ui.h.graph" : "ui.h.strip", Fixed(hc, 0));
    Layout();
}

}  // namespace ui
}  // namespace chstrip
