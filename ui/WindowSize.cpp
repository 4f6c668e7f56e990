// Window size and zoom: the size request after each layout and the user's drag
// of the resize grip turned back into stored values.
#include <algorithm>
#include <cmath>
#include <string>

#include "ui/Editor.h"
#include "ui/TextRead.h"

namespace chstrip {
namespace ui {

float Editor::AskedZoom() {
    const std::string t = host->UiValue("ui.zoom", "");
    double z;
    if (!t.empty()) {
        z = ReadDouble(t);
    } else {
        const int i = std::clamp(ReadInt(host->GlobalValue("size.default", "2")), 0, 5);
        z = kSizeZoom[i];
    }
    return std::isnan(z) ? 1.0f : (float)std::clamp(z, (double)kMinZoom, (double)kMaxZoom);
}

void Editor::MeasureRoom() {
    roomW = roomH = 0.0f;
    float sw = 0, sh = 0;
    host->ScreenSize(sw, sh);
    if (sw > 0) roomW = std::max(1.0f, sw - 40.0f);
    if (sh > 0) roomH = std::max(1.0f, sh - 150.0f);
    // A view that grows grows into the room right of and below the window's place, so that a
    // view switch never puts the header's right end off the monitor; a window that is larger
    // already keeps its size.
    float right = 0, below = 0;
    if (!host->WindowRoom(right, below)) return;
    const float nowW = appliedWidth * appliedZoom, nowH = (100.0f + appliedHeight) * appliedZoom;
    if (roomW > 0 && right > 0) roomW = std::min(roomW, std::max(right, nowW));
    if (roomH > 0 && below > 0) roomH = std::min(roomH, std::max(below, nowH));
}

float Editor::RoomZoom(float W, float H) const {
    float limit = INFINITY;
    if (roomH > 0) limit = roomH / (100.0f + H);
    if (roomW > 0 && W > 0) limit = std::min(limit, roomW / W);
    return limit;
}

void Editor::FitAndResize() {
    if (fitActive) return;
    const float W = width, H = contentHeight;
    // Every view, the large one and the mixer too, keeps within the room; where even the
    // smallest zoom cannot, the smallest it is.
    {
        float limit = RoomZoom(W, H);
        if (shown && homeHeight > 0) limit = std::min(limit, homeHeight / (100.0f + H));
        const float laidOut = zoom;
        if (zoom > limit) zoom = std::max(kMinZoom, limit);
        // The layout was made for a larger zoom and cut what was asked for to the room there: at
        // the smaller zoom more of it fits, so it runs once more at the zoom the window gets, with
        // at least the columns it has (that pass asks for the size).
        if (zoom < laidOut - 0.001f && roomCapped && !(zoomCeiling > 0.0f)) {
            zoomCeiling = zoom;
            ceilingColumns = mixerView                 ? 0
                             : graphView && popped < 0 ? graphState.graphColumns
                                                       : stripState.columns;
            Layout();
            zoomCeiling = 0.0f;
            ceilingColumns = 0;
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
        z = std::clamp(z, kMinZoom, kMaxZoom);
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
    // On a known screen the graph view meets the size within it: at its zoom when its cards, as
    // many columns side by side as the width then holds, fit the height, else at the largest
    // smaller zoom at which they do (the smallest zoom when none). Else the screen rule would
    // widen it again at once, and the width stored would not be the one shown.
    if (graphView && popped < 0 && !zoomAll && roomW > 0 && roomH > 0) {
        w = std::min(w, roomW);
        h = std::min(h, roomH);
        const auto fits = [&](float z) { return (100.0f + GraphNaturalHeight(w / z)) * z <= h + 0.5f; };
        float z = zoom;
        if (!fits(z)) {
            z = kMinZoom;
            for (int i = (int)std::floor(std::min(zoom, w / minW) * 1000.0f); i > 600; --i)
                if (fits((float)i / 1000.0f)) {
                    z = (float)i / 1000.0f;
                    break;
                }
        }
        if (std::fabs(z - zoom) > 0.0005f) host->SetUiValue("ui.zoom", Fixed(z, 3));
        host->SetUiValue("ui.w.graph", Fixed(std::clamp(w / z, minW, kMaxWidth), 0));
        host->SetUiValue("ui.h.graph", Fixed(std::max(0.0f, h / z - 100.0f), 0));
        Layout();
        return;
    }
    float hc;
    if (zoomAll) {
        // Against the width on screen (the screen rule may have widened the stored one), so a
        // smaller window never gets a larger zoom.
        const float shownW = resizing && resizeFrom[0] > 0.0f ? resizeFrom[1] / resizeFrom[0] : width;
        const float z = std::clamp(w / std::max(shownW, minW), kMinZoom, kMaxZoom);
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
