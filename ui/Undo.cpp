// Undo/redo per shown instance and the four settings slots with the copy buffer.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "common/Params.h"
#include "common/TextNumbers.h"
#include "plugin/Session.h"
#include "ui/Editor.h"
#include "ui/TextRead.h"

namespace chstrip {
namespace ui {

namespace {

ParamArray Current(Instance& t) {
    ParamArray a;
    for (int i = 0; i < kNumParams; ++i) a[(size_t)i] = t.Param(i);
    return a;
}

bool Same(float a, float b) { return a == b; }  // a NaN is never the same

int SlotNow(Instance& t) { return std::clamp(ReadInt(t.InstValue("ab.cur", "0")), 0, 3); }

}  // namespace

// The map is keyed by address, which a later instance may reuse, so the serial has to match too;
// on a mismatch the entry starts over empty.
Editor::History& Editor::HistoryOf(Instance& t) {
    const uint64_t serial = Session::Get().Serial(&t);
    History& h = histories[&t];
    if (h.serial != serial) {
        h = History{};
        h.serial = serial;
    }
    return h;
}

const Editor::History* Editor::FindHistory(Instance& t) {
    auto it = histories.find(&t);
    if (it == histories.end() || it->second.serial != Session::Get().Serial(&t)) return nullptr;
    return &it->second;
}

// Compares the live values with h.last, the last accepted state. Differences become an undo step
// only if editedHere is set and the edit has settled, so a drag from 0 through 3 to 5 is recorded
// as one step from 0 to 5.
void Editor::HistTick(bool force) {
    Instance& t = Target();
    History& h = HistoryOf(t);
    const ParamArray cur = Current(t);
    if (!h.valid) {
        h.last = cur;
        h.valid = true;
        editedHere = false;
        return;
    }
    bool differs = false;
    for (int i = 0; i < kNumParams && !differs; ++i) differs = !Same(cur[(size_t)i], h.last[(size_t)i]);
    if (!differs) {
        // Back at the old values with no gesture running, the edit is over; a left-over flag would
        // make a later outside change look like an edit made here.
        if (!gestureActive) editedHere = false;
        return;
    }
    if (!editedHere) {
        h.last = cur;  // a change from elsewhere is taken over silently
        return;
    }
    const bool due =
        force || (!gestureActive && dragParam < 0 && graphState.graphDrag < 0 && sinceEdit >= kCommitDelay);
    if (!due) return;
    h.undo.push_back(Step{h.last, cur});
    if ((int)h.undo.size() > kMaxUndo) h.undo.erase(h.undo.begin());
    h.redo.clear();
    h.last = cur;
    editedHere = false;
}

// Pending edits are committed first, so undo reverts them before older steps; that commit also
// clears the redo list, which leaves a redo with nothing to do.
void Editor::HistGo(bool redo) {
    std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
    HistTick(true);
    Instance& t = Target();
    History& h = HistoryOf(t);
    std::vector<Step>& from = redo ? h.redo : h.undo;
    std::vector<Step>& to = redo ? h.undo : h.redo;
    if (from.empty()) return;
    to.push_back(from.back());
    from.pop_back();
    const Step& s = to.back();
    for (int k = 0; k < kNumParams; ++k) {
        const size_t i = (size_t)k;
        // Only parameters the step changed are written, so the others keep values they got
        // elsewhere since.
        if (Same(s.before[i], s.after[i])) continue;
        const float v = redo ? s.after[i] : s.before[i];
        if (!std::isfinite(v)) continue;
        if (Same(t.Param(k), v)) continue;
        t.BeginEdit(k);
        editedHere = true;
        sinceEdit = 0.0f;
        t.SetParam(k, v);
        t.EndEdit(k);
    }
    expert = t.Param(p::ExpertMode) > 0.5f;
    Layout();
    // The new baseline keeps these writes from being recorded as another step.
    h.last = Current(t);
    editedHere = false;
}

std::string Editor::AbKey(int n) { return "ab." + std::to_string(n); }

std::string Editor::Snap() {
    Instance& t = Target();
    std::string s;
    s.reserve(kNumParams * 12);
    for (int i = 0; i < kNumParams; ++i) {
        if (i) s += ' ';
        s += text::G9(t.Param(i));
    }
    return s;
}

// Expects numbers in the order Snap writes them. The caller must fill out beforehand, because a
// non-finite entry leaves its element alone; when too few numbers make this return false, out may
// be half overwritten.
bool Editor::ParseSlot(const std::string& text, ParamArray& out) {
    const char* p = text.c_str();
    for (int i = 0; i < kNumParams; ++i) {
        const char* end = p;
        const float v = ReadFloat(p, &end);
        if (end == p) return false;
        p = end;
        const ParamInfo& in = Info(i);
        // Not-a-number and infinities never reach a parameter: that value keeps its setting.
        if (std::isfinite(v)) out[(size_t)i] = std::clamp(v, in.min, in.max);
    }
    return true;
}

ParamArray Editor::ViewValues() {
    Instance& t = Target();
    ParamArray v = Current(t);
    if (sideShown && expert && v[p::MidSide] > 0.5f) {
        const auto& src = SideSources();
        for (int k = 0; k < kNumSide; ++k) v[(size_t)src[(size_t)k]] = v[(size_t)(kFirstSide + k)];
    }
    return v;
}

// ExpertMode is left out, so loading values does not switch the mode. editedHere is set with each
// write so that the caller's closing HistTick records the whole set as one step.
void Editor::ApplyValues(const ParamArray& values) {
    std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
    Instance& t = Target();
    for (int i = 0; i < kNumParams; ++i) {
        if (i == p::ExpertMode) continue;
        const float v = values[(size_t)i];
        if (!std::isfinite(v) || Same(t.Param(i), v)) continue;
        t.BeginEdit(i);
        editedHere = true;
        sinceEdit = 0.0f;
        t.SetParam(i, v);
        t.EndEdit(i);
    }
    expert = P(p::ExpertMode) > 0.5f;
    Layout();
}

void Editor::AbSelect(int n) {
    std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
    if (n < 0 || n > 3) return;
    Instance& t = Target();
    const int cur = SlotNow(t);
    if (n == cur) return;
    // Commits earlier edits now, so that the slot change becomes a step of its own.
    HistTick(true);
    t.SetInstValue(AbKey(cur).c_str(), Snap());
    const std::string text = t.InstValue(AbKey(n).c_str(), "");
    // An empty slot changes nothing here and so ends up as a copy of the current settings.
    if (!text.empty()) {
        ParamArray values = Current(t);
        if (ParseSlot(text, values)) ApplyValues(values);
    }
    t.SetInstValue("ab.cur", std::to_string(n));
    t.SetInstValue(AbKey(n).c_str(), Snap());
    HistTick(true);
}

void Editor::AbPaste() {
    std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
    Instance& t = Target();
    const std::string text = t.InstValue("ab.clip", "");
    if (text.empty()) return;
    ParamArray values = Current(t);
    // Parsed before anything is committed or written, so unreadable text changes nothing.
    if (!ParseSlot(text, values)) return;
    HistTick(true);
    ApplyValues(values);
    t.SetInstValue(AbKey(SlotNow(t)).c_str(), Snap());
    HistTick(true);
}

}  // namespace ui
}  // namespace chstrip
