// The analyzer layers of the frequency graphs: the spectrum traces with level-coloured
// fills and lines, the peak hold and the long-term average, and the piano keyboard on the
// same logarithmic axis. Stateless; they read the display model and draw.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "nanovg.h"
#include "ui/Geometry.h"
#include "ui/graph/Spectrum.h"

namespace chstrip {
namespace ui {
namespace graph {

// How a caller wants the spectrum drawn.
struct SpectrumLook {
    int channels = 4;       // as the display settings: 0..3 one trace, 4 and 5 two
    uint32_t hideMask = 0;  // bit t hides trace t
    bool peakHold = true;
    bool average = false;
    float lineAlpha = 0.9f;
    float fillAlpha = 0.4f;
};

// Colour stops by increasing y.
using ColourStops = std::vector<std::pair<float, NVGcolor>>;

// The level ramp: d is a level relative to the display's reference.
NVGcolor SpecLevelColour(double d, NVGcolor cyan);

// Begins band i of a multi-stop paint (scissor and path begun, its top and bottom given); false
// when the band is empty.
bool BandBegin(NVGcontext* vg, const Rect& clip, const ColourStops& stops, size_t i, float& top,
               float& bottom);
// Paints the path of band i with its gradient and ends the band.
void BandEnd(NVGcontext* vg, const ColourStops& stops, size_t i, bool stroke, float width);
// How far beyond a band's scissor a path may reach and still change a pixel within it: half the
// stroke and a few device pixels of edge, in the units of the current transform.
float BandReach(NVGcontext* vg, float strokeWidth);

// Fills or strokes, band by band, the path that `path(vg, lo, hi)` adds with a vertical gradient
// through the stops, the outermost colours extended to the clip's edges. The path need only be
// whole between heights lo and hi (the band and its reach); it returns false when nothing of it
// lies there, and the band is then not drawn.
template <class PathFn>
void BandPaint(NVGcontext* vg, const Rect& clip, const ColourStops& stops, PathFn&& path, bool stroke,
               float width) {
    if (stops.size() < 2) return;
    const float reach = BandReach(vg, stroke ? width : 0.0f);
    for (size_t i = 0; i + 1 < stops.size(); ++i) {
        float top = 0, bottom = 0;
        if (!BandBegin(vg, clip, stops, i, top, bottom)) continue;
        if (path(vg, top - reach, bottom + reach))
            BandEnd(vg, stops, i, stroke, width);
        else
            nvgRestore(vg);
    }
}

void DrawSpectrum(NVGcontext* vg, const Axis& axis, const spec::SpectrumDisplay& display,
                  const SpectrumLook& look);

// Keys at their pitch on the axis; note below 1 highlights nothing.
void DrawKeyboard(NVGcontext* vg, const Axis& axis, const Rect& keys, int note, NVGcolor accent);

// The frequency of a MIDI note, A4 = 69 = 440 Hz.
double NoteHz(double note);

}  // namespace graph
}  // namespace ui
}  // namespace chstrip
