// Typed values on controls and on the graphs' dB-range boxes.
#include "ui/TypedEntry.h"

#include <cmath>
#include <mutex>

#include "common/Params.h"
#include "common/TextNumbers.h"
#include "plugin/Session.h"
#include "ui/Editor.h"

namespace chstrip {
namespace ui {

namespace {

bool IsBandQ(int p) { return p == p::BassQ || p == p::LowMidQ || p == p::HighMidQ || p == p::HighQ; }

}  // namespace

// A 68 x 20 box centred on r, moved down 100 before zoom is applied: a centre of (200, 150) at
// zoom 2 gives x 332, y 480, 136 wide and 40 high.
Rect Editor::EntryBox(const Rect& r) const {
    const float x = r.x + r.w / 2.0f - 34.0f, y = r.y + r.h / 2.0f - 10.0f;
    return Rect{x * zoom, (y + 100.0f) * zoom, 68.0f * zoom, 20.0f * zoom};
}

bool Editor::StartTextEntry(const Hit& hit) {
    const int p = hit.kind == kHFader ? p::Fader : hit.param;
    if (p < 0) return false;
    // Returns true as an opened box does, though none opens: make-up gain is not typed while its
    // automatic mode is on.
    if (p == p::CompMakeUp && P(p::CompAutoMakeUp) > 0.5f) return true;
    // Relies on the parameters from CompRatio to CompRelease being contiguous in the enum.
    if (!expert && p >= p::CompRatio && p <= p::CompRelease) return false;
    std::string value, unit;
    if (p == p::Fader) {
        value = text::Fixed(FaderShownDb(), 1);
        unit = "dB";
    } else {
        KnobText(p, value, unit);
    }
    // The unit shown at opening is captured, so the typed number is read in that unit even if the
    // display changes meanwhile.
    const bool khz = unit == "kHz", seconds = unit == "s";
    // The value lands on the instance that was on screen when the box opened, or nowhere.
    Instance* target = &Target();
    host->TextEntry(EntryBox(hit.r), value, [this, p, khz, seconds, target](const std::string& t) {
        TypedValue(target, p, khz, seconds, t);
    });
    return true;
}

void Editor::TypedValue(Instance* target, int p, bool khz, bool seconds, const std::string& t) {
    float v = 0.0f;
    if (!typed::ControlValue(t, khz, seconds, v)) return;
    // Held from the target check through SetValue. The target is compared by address only, never
    // dereferenced.
    std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
    CheckShown();
    if (&Target() != target) return;
    // Q has limits that depend on the mode: 15 stays 15 in expert mode and becomes 10 otherwise.
    // The parameter's own range still applies afterwards.
    if (IsBandQ(p))
        v = expert ? (v < 0.1f ? 0.1f : v > 18.0f ? 18.0f : v) : (v < 0.3f ? 0.3f : v > 10.0f ? 10.0f : v);
    else if (p == p::DeEsser1Range || p == p::DeEsser2Range)
        v = std::fabs(v);
    const ParamInfo& info = Info(p);
    v = v < info.min ? info.min : v > info.max ? info.max : v;
    SetValue(p, v);
}

void Editor::StartDbEntry(int graph) {
    // graph indexes rangeBoxes and later the settings keys, so it is bounded first.
    if (graph < kModComp || graph > kModEq) return;
    const Rect& box = graphState.rangeBoxes[graph];
    if (!(box.w > 0.0f && box.h > 0.0f)) return;
    // Compressor and gate ranges are offered negated; RangeValue takes the magnitude, so accepting
    // "-40" stores "40".
    const std::string initial = text::Fixed(graph == kModEq ? DbRange(kModEq) : -DbRange(graph), 0);
    host->TextEntry(EntryBox(box), initial, [this, graph](const std::string& t) {
        float v = 0.0f;
        if (!typed::RangeValue(t, graph, v)) return;
        static const char* const keys[4] = {"", "ui.dbr.comp", "ui.dbr.gate", "ui.dbr.eq"};
        host->SetUiValue(keys[graph], text::Fixed(v, 0));
    });
}

}  // namespace ui
}  // namespace chstrip
