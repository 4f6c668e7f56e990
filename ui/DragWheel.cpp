// What a drag, a wheel notch and a double click do once a press has chosen a hit.
#include "ui/DragWheel.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "common/Params.h"
#include "common/TextNumbers.h"
#include "plugin/Session.h"
#include "plugin/mix/MixBlock.h"
#include "ui/Editor.h"

namespace chstrip {
namespace ui {

namespace {

float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

bool IsValueKind(int kind) {
    return kind == Editor::kKnob || kind == Editor::kFader || kind == Editor::kHFader ||
           kind == Editor::kMiniSlider;
}

}  // namespace

// 0 means the knob turns continuously, which in expert mode is so for every knob.
int Editor::SteppedKnob(int p) const { return expert ? 0 : law::SimpleSteps(p); }

void Editor::MixDrag(float y) { mixer.Drag(y / zoom); }

// The press has left behind state that says what is held; the checks run in a fixed order and the
// first that matches takes the movement. The order also matters for the coordinates: window
// resizing needs the raw pointer position, so it comes before zoom and the 100 unit offset are
// taken out.
void Editor::OnMouseDrag(float x, float y, const MouseMods& m) {
    std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
    if (!InputCheck()) return;
    if (mixerView) {
        MixDrag(y);
        return;
    }
    if (menuState.aboutOpen) return;
    // The new size is the size at the press plus the pointer's travel since: 624 wide, pressed at
    // x 620 and now at 650, asks for 654.
    if (resizing) {
        if (popped >= 0)
            DragPopGrip(x, y);
        else
            ApplyWindowSize(std::fmax(1.0f, x + resizeFrom[1] - pressRaw[0]),
                            std::fmax(1.0f, y + resizeFrom[2] - pressRaw[1]), m.shift);
        return;
    }
    // From here y is in layout units counted from 100 below the top: at zoom 1.5, a raw y of 300
    // becomes 100. x stays raw until further down, as the drags in between use only y.
    y = y / zoom - 100.0f;
    if (menuState.pbBarDrag != 0) {
        PbBarTo(menuState.pbBarDrag, y);
        return;
    }
    if (gripModule >= 0) {
        // Outside the graph view a module can grow by at most a third of its natural height. With
        // 240 that is 80, so an extra of 10 dragged down by 90 stops at 80, not 100.
        const float limit = graphView ? 600.0f : std::round(NaturalHeight(gripModule) / 3.0f);
        const float extra = Clamp(y + gripFromExtra - gripFromY, 0.0f, std::fmax(limit, 0.0f));
        host->SetUiValue(ModExtraKey(gripModule).c_str(), text::Fixed(extra, 0));
        Layout();
        return;
    }
    if (graphState.dbRangeDrag >= 0) {
        if (std::fabs(y - graphState.dbRangeFromY) > 2.0f) graphState.dbRangeMoved = true;
        // Four units of travel make one step: from 18, dragging up by 24 gives 24. For a graph
        // other than the EQ the value is passed on negated.
        float v = std::round((graphState.dbRangeFromY - y) * 0.25f + graphState.dbRangeFrom);
        SetDbRange(graphState.dbRangeDrag, graphState.dbRangeDrag == kModEq ? v : -v);
        return;
    }
    if (stripState.vuRefDragging) {
        // Six units of travel make one step, so dragging up by 24 from -18 gives -14.
        const float v =
            Clamp(std::round((stripState.vuRefFromY - y) / 6.0f + stripState.vuRefFrom), -30.0f, -6.0f);
        host->SetUiValue("ui.vuref", text::Fixed(v, 0));
        return;
    }
    x /= zoom;
    if (menuState.varDragging || menuState.tintDragging) {
        const int want = menuState.varDragging ? cmd::kVarianceAmount : cmd::kTintAmount;
        // The row is found again by its command on each movement, which gives its present
        // rectangle. If it is not in the list, the movement is still used up and changes nothing.
        for (const Hit& h : hits) {
            if (!h.layer || h.kind != kMenuRow || h.index != want) continue;
            if (menuState.varDragging)
                SetVarFromX(h.r, x);
            else
                SetTintFromX(h.r, x);
        }
        return;
    }
    if (std::fabs(x - pressAt[0]) + std::fabs(y - pressAt[1]) > 2.0f) moved = true;
    if (graphState.graphDrag >= 0) {
        GraphDrag(x, y, m);
        return;
    }
    // hits may have been rebuilt since the press, so the index is checked against its present
    // length.
    if (dragParam >= 0 && pressedHit >= 0 && pressedHit < (int)hits.size()) {
        const Hit& h = hits[pressedHit];
        // The drag is incremental: each event adds the travel since the last one to the position
        // reached so far, then moves pressAt along. Pressing or releasing Shift midway therefore
        // affects only the travel that follows, without a jump.
        const float b = dragNorm[0];
        int target = dragParam;
        float u;
        if (h.kind == kHFader) {
            const Rect t = HFaderTrack(h);
            u = law::Drag(b, x - pressAt[0], t.w, m.shift);
            pressAt[0] = x;
            target = p::Fader;
        } else if (h.kind == kMiniSlider) {
            // The sign decides which way raises the value: up for the upright and threshold
            // sliders, down for the range slider, right for the others.
            const float step = (h.index == kSliderUpright || h.index == kSliderThreshold) ? pressAt[1] - y
                               : h.index == kSliderRange                                  ? y - pressAt[1]
                                                                                          : x - pressAt[0];
            pressAt[0] = x;
            pressAt[1] = y;
            u = law::Drag(b, step, MiniSliderLen(h), m.shift);
        } else if (h.kind == kKnob && SteppedKnob(dragParam) > 0) {
            u = law::SteppedDrag(b, pressAt[1] - y, SteppedKnob(dragParam), m.shift);
            pressAt[1] = y;
        } else {
            const float len = h.kind == kFader ? stripState.faderTrack.h : law::kKnobPixels;
            u = law::Drag(b, pressAt[1] - y, len, m.shift, law::Reversed(dragParam));
            pressAt[1] = y;
        }
        // The next event goes on from u itself, whatever SetNorm makes of it, so small movements
        // add up.
        dragNorm[0] = dragNorm[1] = u;
        SetNorm(target, u);
    }
    if (dragChip >= 0) {
        // The order is y, then x, the reverse of pressAt.
        dragAt[0] = y;
        dragAt[1] = x;
    }
}

void Editor::OnWheel(float x, float y, float delta, const MouseMods& m) {
    std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
    // A NaN would pass through Clamp unchanged, since both its comparisons fail, and so reach
    // scroll offsets and parameters.
    if (!InputCheck() || !std::isfinite(delta) || delta == 0.0f) return;
    if (mixerView) {
        mixer.Wheel(x / zoom, delta);
        return;
    }
    if (menuState.aboutOpen) return;
    x /= zoom;
    y = y / zoom - 100.0f;
    const bool popup = PopupOpen();
    if (menuState.pbOpen) {
        const bool inFolders = menuState.pbFolderRect.Contains(x, y);
        if (menuState.pbPanel.Contains(x, y)) {
            // Only the sign of delta counts: each event moves the list under the pointer by three
            // entries, and not above the first.
            const int step = delta > 0.0f ? -3 : 3;
            int& first = inFolders ? menuState.pbFolderFirst : menuState.pbFirst;
            first = first + step < 0 ? 0 : first + step;
            Layout();
            return;
        }
    }
    // Wheeling up lowers the offset by 40 per unit of delta: from 100, a delta of 1 gives 60.
    if (y >= 7.0f && y < 37.0f && stripState.instScrollMax > 0.0f) {
        stripState.instScroll = Clamp(stripState.instScroll - delta * 40.0f, 0.0f, stripState.instScrollMax);
        Layout();
        return;
    }
    // A popup lies over the controls beneath it: those must not move unseen.
    if (popup && HitAt(x, y, true) >= 0) return;
    const int i = HitAt(x, y, false);
    if (i < 0) return;
    // A copy, so it stays valid should hits be rebuilt during the calls below.
    const Hit h = hits[i];
    if (h.kind == kGraph && h.index == kModEq) {
        const graph::Axis axis = EqAxis();
        const float range = DbRange(kModEq);
        int best = -1;
        // The wheel goes to the nearest band handle less than 30 units away. Handles sit at the
        // band's frequency and gain, with 0 gain at mid-height: for a range of 18 and a graph 200
        // high, a gain of 9 lies 50 above the middle.
        float bestDist = 30.0f;
        for (int b = 0; b < 4; ++b) {
            const float hx = axis.X(P(kBandParams[b].freq));
            const float hy =
                axis.y + axis.h / 2.0f - axis.h / 2.0f * P(kBandParams[b].gain) / (range > 0 ? range : 18.0f);
            const float dist = std::hypot(x - hx, y - hy);
            if (dist < bestDist) {
                best = b;
                bestDist = dist;
            }
        }
        if (best < 0 || EqQFixed(best)) return;
        const int q = kBandParams[best].q;
        const float pos = Norm(q, P(q)) + delta * (m.shift ? 0.01f : 0.03f);
        // Begin and end enclose the change, so each wheel event is a complete edit of its own.
        BeginE(q);
        SetNorm(q, Clamp(pos, 0.0f, 1.0f));
        EndE(q);
        return;
    }
    if (!IsValueKind(h.kind)) return;
    const int p = h.kind == kHFader ? p::Fader : h.param;
    if (p < 0) return;
    const int steps = h.kind == kKnob ? SteppedKnob(p) : 0;
    const float pos = Norm(p, P(p));
    const float to =
        steps > 0 ? law::SteppedWheel(pos, delta, steps) : law::Wheel(pos, delta, m.shift, law::Reversed(p));
    BeginE(p);
    SetNorm(p, to);
    EndE(p);
}

// Mostly puts back defaults. The press belonging to the double click may already have started a
// drag, so the cases clear that state first; otherwise the next movement would change the value
// just reset.
void Editor::OnDoubleClick(float x, float y, const MouseMods& m) {
    (void)m;
    std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
    if (!InputCheck()) return;
    if (mixerView) {
        mixer.DoubleClick(x / zoom, y / zoom);
        return;
    }
    if (menuState.aboutOpen) return;
    const float lx = x / zoom, cy = y / zoom - 100.0f;
    const int i = HitAt(lx, cy, PopupOpen());
    if (i < 0) return;
    const Hit h = hits[i];
    switch (h.kind) {
        case kMenuRow:
            if (h.index == cmd::kTintAmount) {
                menuState.tintDragging = false;
                host->SetUiValue("ui.tint", "50");
            } else if (h.index == cmd::kVarianceAmount) {
                menuState.varDragging = false;
                Options o = Target().GetOptions();
                o.varPct = 4.0f;
                Target().SetOptions(o);
            }
            return;
        case kGraph: {
            const int code = GraphHandleAt(h.index, lx, cy);
            if (code == 1 || code == 20)
                ResetParam(p::HpfFreq);
            else if (code == 2 || code == 21)
                ResetParam(p::LpfFreq);
            else if (code == 3 || code == 4)
                ResetParam(p::CompThreshold);
            else if (code == 5)
                ResetParam(p::CompRatio);
            else if (code == 6)
                ResetParam(p::GateThreshold);
            else if (code >= 10 && code <= 13) {
                // Relies on the parameter numbering: codes 10 to 13 give 30, 36, 42 and 48, the
                // band gains lying six apart.
                const int gain = 6 * code - 30;
                BeginE(gain);
                SetP(gain, 0.0f);
                EndE(gain);
            } else if (code < 0 && h.index == kModEq) {
                graphState.spectrum.ClearHold();
            }
            return;
        }
        case kWindowGrip:
            resizing = false;
            if (popped >= 0) {
                host->SetUiValue(("ui.pop." + std::to_string(popped)).c_str(), "");
            } else {
                // The zoom is shared by both views, while width and height have a key for each, so
                // the view not on show keeps its own.
                host->SetUiValue("ui.zoom", "");
                host->SetUiValue(graphView ? "ui.h.graph" : "ui.h.strip", "0");
                host->SetUiValue(graphView ? "ui.w.graph" : "ui.w.strip", "0");
                if (!graphView) host->SetUiValue("ui.cols.strip", "0");
            }
            Layout();
            return;
        case kHeightGrip:
            gripModule = -1;
            if (h.index >= 0 && h.index < (int)splits.size())
                host->SetUiValue(ModExtraKey(splits[h.index].module).c_str(), "0");
            Layout();
            return;
        case kVuRef:
            stripState.vuRefDragging = false;
            host->SetUiValue("ui.vuref", "-18");
            return;
        case kSizeStep:
            host->SetUiValue("ui.zoom", "");
            Layout();
            return;
        case kDbRange:
            graphState.dbRangeDrag = -1;
            StartDbEntry(h.index);
            return;
        case kKnob:
        case kFader:
        case kHFader:
        case kMiniSlider: {
            // The edit begun by the press is closed before the text box or the reset starts, so
            // that begins and ends stay paired.
            if (dragParam >= 0) {
                const int p = dragParam;
                dragParam = -1;
                EndE(p);
            }
            const int p = h.kind == kHFader ? p::Fader : h.param;
            // Typing a value comes first; the reset is for controls where no text box was started.
            if (!StartTextEntry(h) && p >= 0) ResetParam(p);
            return;
        }
        default:
            return;
    }
}

}  // namespace ui
}  // namespace chstrip
