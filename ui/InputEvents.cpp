/*
 * Turns the window's input records into calls on the Editor and changes to its hover, drag and
 * search state. Positions are divided by the window's scale on arrival, and by the editor's zoom
 * where hits are looked up. OnButton keeps the mask of held buttons that OnMotion and OnLeave
 * consult to tell a drag from a hover; a release runs through Release and EndPress before PointAt
 * restores the hover. An open entry box comes first for keys and text; otherwise they go to the
 * undo shortcuts or the browser's search. Editor fields written directly here are changed under
 * the Session mutex, which the private helpers expect or take.
 */
#include "ui/InputEvents.h"

#include <cmath>
#include <mutex>

#include "dsp/Strip.h"
#include "plugin/Session.h"
#include "ui/Editor.h"
#include "ui/TypedEntry.h"

namespace chstrip {
namespace ui {

namespace {

constexpr double kDoubleClickSeconds = 0.35;
constexpr float kDoubleClickPixels = 4.0f;
constexpr size_t kSearchMax = 60;

// Only Shift and Ctrl reach the editor; Alt and Super bits are dropped here.
MouseMods Mods(bool left, bool right, unsigned mods) {
    return MouseMods{left, right, (mods & kModShift) != 0, (mods & kModCtrl) != 0};
}

// Code points that are never typed text: controls, the window's private-use keys,
// surrogates and anything beyond Unicode.
bool IsText(uint32_t c) {
    if (c < 32 || c == kKeyDelete || (c >= 0x80 && c < 0xA0)) return false;
    if (c >= kKeyPrivate && c <= kKeyPrivateEnd) return false;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    return c <= 0x10FFFF;
}

// One to three bytes; false for code points above U+FFFF.
bool Utf8(uint32_t c, std::string& out) {
    // Cleared first, so a refused code point leaves an empty string and not the bytes of an
    // earlier call.
    out.clear();
    if (c < 0x80) {
        out.push_back((char)c);
    } else if (c < 0x800) {
        // Five bits go in the lead byte and six in the trailing one: U+00E9 gives C3 A9.
        out.push_back((char)(0xC0 | (c >> 6)));
        out.push_back((char)(0x80 | (c & 0x3F)));
    } else if (c <= 0xFFFF) {
        // Four, six and six bits: U+20AC gives E2 82 AC.
        out.push_back((char)(0xE0 | (c >> 12)));
        out.push_back((char)(0x80 | ((c >> 6) & 0x3F)));
        out.push_back((char)(0x80 | (c & 0x3F)));
    } else {
        return false;
    }
    return true;
}

// Drops the last UTF-8 character: trailing bytes 10xxxxxx and their lead byte.
void PopUtf8(std::string& s) {
    while (!s.empty() && ((unsigned char)s.back() & 0xC0) == 0x80) s.pop_back();
    // What is left at the end is a lead byte or a plain ASCII character. For C3 A9 the loop drops
    // A9 and this drops C3; an empty string stays empty.
    if (!s.empty()) s.pop_back();
}

}  // namespace

WindowInput::WindowInput(Editor& e) : editor(e) {}

void WindowInput::Repaint() {
    if (repaint) repaint();
}

int WindowInput::CursorForHit(int kind, int index) {
    if (kind == Editor::kHeightGrip || kind == Editor::kCardMove) return 1;
    if (kind == Editor::kChainChip && index < kOutChip) return 1;
    if (kind == Editor::kWindowGrip) return 3;
    return 0;
}

void WindowInput::OpenEntry(const Rect& r, const std::string& initial,
                            std::function<void(const std::string&)> done) {
    entryRect = r;
    entryText = initial;
    entryDone = std::move(done);
    entryOpen = true;
    Repaint();
}

void WindowInput::FinishEntry(bool commit) {
    // The box is closed and its completion moved out before the call, so a completion that opens
    // another box keeps the new state. The explicit nullptr is needed because a moved-from
    // std::function has no specified content.
    entryOpen = false;
    std::function<void(const std::string&)> done = std::move(entryDone);
    entryDone = nullptr;
    if (commit && done) done(entryText);
    Repaint();
}

bool WindowInput::OnButton(const ButtonEvent& e) {
    const float x = e.x / scale, y = e.y / scale;
    // Button 1 sets bit 1, the bit OnMotion tests for a left drag. Numbers outside 0 to 31 get an
    // empty mask, as shifting by them would be undefined; they are then not tracked.
    const uint32_t bit = (e.button >= 0 && e.button < 32) ? 1u << e.button : 0u;
    const bool acting = e.button == 1 || e.button == 3;
    if (e.press) {
        // An ignored press returns before it enters buttonsDown or the double-click record, so it
        // neither starts a drag nor counts as a first click.
        if (acting && freshFrames > 0) {
            ignoredButtons |= bit;
            return false;
        }
        // A new press clears a leftover ignored mark whose release did not arrive; otherwise this
        // press's own release would be dropped.
        ignoredButtons &= ~bit;
        buttonsDown |= bit;
        // The press that commits the box is used up by it, but its bit is already set, so its
        // release still counts as seen.
        if (entryOpen) {
            FinishEntry(true);
            return true;
        }
    } else {
        // The release of a press the editor did not act on, or never saw (it began in another
        // window before this one was shown), ends nothing and acts on nothing.
        const bool seen = (buttonsDown & bit) != 0;
        // Both flags must be read before the masks are cleared below, since the test after that
        // depends on them.
        const bool ignored = (ignoredButtons & bit) != 0;
        ignoredButtons &= ~bit;
        buttonsDown &= ~bit;
        if (acting && (!seen || ignored)) return false;
    }
    // Other buttons are tracked in the mask only, which is enough to hold off OnLeave while one is
    // down.
    if (!acting) return false;
    if (!e.press) {
        Release(x, y);
        // After a drag the pointer is where the release is: hover, readouts and cursor follow it
        // as after a move, also where no motion comes (outside the window: nothing hovered).
        if (buttonsDown == 0) {
            std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
            PointAt(x, y);
        }
        Repaint();
        return true;
    }
    const double t = e.timeMs / 1000.0;
    // With a first press at 1000 ms, one at 1349 ms is a double click and one at 1350 ms is not;
    // the 1e-9 keeps rounding from admitting the exact limit. A time lower than the last, as when
    // the 32-bit milliseconds wrap, counts as a single press. Distances are in logical pixels,
    // each axis on its own.
    const bool twice = e.button == 1 && lastPressTime >= 0.0 &&
                       t - lastPressTime < kDoubleClickSeconds - 1e-9 && t >= lastPressTime &&
                       std::fabs(x - lastPressX) < kDoubleClickPixels &&
                       std::fabs(y - lastPressY) < kDoubleClickPixels;
    lastPressTime = t;
    lastPressX = x;
    lastPressY = y;
    const MouseMods m = Mods(e.button == 1, e.button == 3, e.mods);
    if (twice)
        editor.OnDoubleClick(x, y, m);
    else
        editor.OnMouseDown(x, y, m);
    Repaint();
    return true;
}

void WindowInput::Release(float x, float y) {
    // Held across both calls so no other holder of the mutex sees the drag ended but its edits
    // still open. EndPress has several early returns, which is why closing the edits is left to
    // this caller.
    std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
    EndPress(x, y);
    // The release ends every gesture the press opened, whatever ended its drag.
    editor.CloseAllEdits();
}

// Ends whichever drag is under way. The caller holds the Session mutex. The checks run in order,
// and the mixer, range, resize and grip cases return at once, so the parameter and chip steps
// below run only when none of those applied.
void WindowInput::EndPress(float x, float y) {
    Editor& ed = editor;
    if (!ed.InputCheck()) {
        ed.gestureActive = false;
        return;
    }
    if (ed.mixerView) {
        ed.MixRelease();
        ed.gestureActive = false;
        return;
    }
    ed.stripState.vuRefDragging = ed.menuState.tintDragging = ed.menuState.varDragging = false;
    ed.menuState.pbBarDrag = 0;
    if (ed.graphState.dbRangeDrag >= 0) {
        ed.graphState.dbRangeDrag = -1;
        ed.gestureActive = false;
        ed.pressedHit = -1;
        return;
    }
    ed.gestureActive = false;
    // Copied and reset before the resize check, so that a resize, which returns first, leaves no
    // module grip behind.
    const int grip = ed.gripModule;
    ed.gripModule = -1;
    ed.sinceEdit = 0.0f;
    if (ed.resizing) {
        ed.resizing = false;
        ed.pressedHit = -1;
        ed.Layout();
        return;
    }
    if (grip >= 0) {
        ed.pressedHit = -1;
        ed.Layout();
        return;
    }
    if (ed.graphState.graphDrag >= 0) {
        // Negative slots are unused. Each used parameter has its edit ended once and its slot
        // emptied for the next drag.
        for (int& p : ed.graphState.graphDragParams) {
            if (p >= 0) ed.EndE(p);
            p = -1;
        }
        ed.graphState.graphDrag = -1;
        if (ed.graphState.graphDragBand >= 0) ed.ShownStrip().eqSelectedBand.store(-1);
        ed.graphState.graphDragBand = -1;
        ed.Layout();
    }
    if (ed.dragParam >= 0) {
        // The field is cleared before EndE, so the call already finds no drag in progress; the
        // copy keeps the index for it.
        const int p = ed.dragParam;
        ed.dragParam = -1;
        ed.EndE(p);
    }
    if (ed.dragChip >= 0) {
        // The same conversion OnMouseDown uses for its hit test: at zoom 2, a y of 400 becomes
        // 100.
        const float cx = x / ed.zoom, cy = y / ed.zoom - 100.0f;
        if (ed.dragChipGraph) {
            // In the graph view the chip takes the chain slot of the module it is dropped on.
            // Modules with an empty rectangle are skipped, and a drop on itself or on no module
            // moves nothing.
            for (int i = 0; i < kNumModules; ++i) {
                const Rect& r = ed.modRect[i];
                if (r.w > 0 && r.h > 0 && r.Contains(cx, cy)) {
                    if (i != ed.dragChip) ed.MoveChip(ed.chainSlot[i]);
                    break;
                }
            }
        } else if (ed.stripState.chipRowHeight > 0.0f) {
            // The nearest row wins: with a list top of 50, rows 20 high and cy 103, (103 - 12 -
            // 50) / 20 = 2.05 gives row 2.
            float t = std::round((cy - 12.0f - ed.stripState.chipListTop) / ed.stripState.chipRowHeight);
            // Written as a negated test so that NaN becomes 0 too. The cap at 1000 then comes
            // before the cast, because converting an out-of-range float to int is undefined.
            if (!(t >= 0.0f)) t = 0.0f;
            int target = (int)std::fmin(t, 1000.0f);
            if (target > ed.moduleCount - 1) target = ed.moduleCount - 1;
            // Comes after the upper limit on purpose: with no modules that limit is -1, and this
            // brings it back to 0.
            if (target < 0) target = 0;
            ed.MoveChip(target);
        }
        ed.dragChip = -1;
        ed.dragChipGraph = false;
    }
    ed.pressedHit = -1;
}

bool WindowInput::OnMotion(const MotionEvent& e) {
    const float x = e.x / scale, y = e.y / scale;
    if (buttonsDown & (1u << 1)) {
        editor.OnMouseDrag(x, y, Mods(true, false, e.mods));
        Repaint();
        return true;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
        editor.CheckShown();
        PointAt(x, y);
    }
    Repaint();
    return true;
}

void WindowInput::PointAt(float x, float y) {
    Editor& ed = editor;
    // Both sides are logical pixels, x and y having been divided by scale already. The right and
    // bottom edges count as outside.
    if (x >= 0 && x < windowWidth && y >= 0 && y < windowHeight) {
        const float lx = x / ed.zoom, ly = y / ed.zoom;
        if (ed.mixerView) {
            ed.mixer.hoverX = lx;
            ed.mixer.hoverY = ly;
        } else if (ed.menuState.aboutOpen) {
            const float cy = ly - 100.0f;
            ed.menuState.aboutHover = ed.AboutLinkAt(lx, cy);
            ed.hover = -1;
        } else {
            const float cy = ly - 100.0f;
            const int n = ed.HitAt(lx, cy, ed.PopupOpen());
            // The hover time restarts only when the hit changes, so small moves within one control
            // do not reset it.
            if (n != ed.hover) {
                ed.hover = n;
                ed.hoverTime = 0.0f;
            }
            ed.mouseX = lx;
            ed.mouseY = cy;
            // A negative n means nothing was hit and must not index hits. The host is told only
            // when the cursor kind differs from the stored one.
            const int kind = n >= 0 ? CursorForHit(ed.hits[n].kind, ed.hits[n].index) : 0;
            if (kind != ed.cursor) {
                ed.cursor = kind;
                ed.host->SetCursor(kind);
            }
        }
    } else {
        EndHover();
    }
}

void WindowInput::EndHover() {
    Editor& ed = editor;
    if (ed.cursor != 0) {
        ed.cursor = 0;
        ed.host->SetCursor(0);
    }
    ed.hover = -1;
    ed.hoverTime = -1.0f;
    ed.mouseX = ed.mouseY = -1000.0f;
    ed.mixer.hoverX = ed.mixer.hoverY = -1.0f;
}

void WindowInput::OnLeave() {
    if (buttonsDown != 0) return;
    {
        std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
        EndHover();
    }
    Repaint();
}

bool WindowInput::OnScroll(const ScrollEvent& e) {
    // The larger axis drives the wheel, vertical on a tie, with the horizontal sign turned: dx 3
    // and dy 1 give -3. Zero, NaN and infinite results are refused below.
    const float d = std::fabs(e.dy) >= std::fabs(e.dx) ? e.dy : -e.dx;
    if (d == 0.0f || !std::isfinite(d)) return false;
    editor.OnWheel(e.x / scale, e.y / scale, d, Mods(false, false, e.mods));
    Repaint();
    return true;
}

bool WindowInput::OnKey(const KeyEvent& e) {
    if (!e.press) return false;
    // Each key press is taken while the box is open, even those without effect, so Ctrl+Z does not
    // undo in the editor during typing.
    if (entryOpen) {
        // The typed characters arrive as text events; here only the keys that act.
        if (e.key == kKeyEnter)
            FinishEntry(true);
        else if (e.key == kKeyEscape)
            FinishEntry(false);
        else if (e.key == kKeyBackspace)
            typed::BoxBackspace(entryText);
        Repaint();
        return true;
    }
    if (e.mods & (kModCtrl | kModSuper)) {
        std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
        editor.CheckShown();
        if (editor.menuState.aboutOpen) return false;
        // Keys beyond ASCII become 0 and match no shortcut. Small letters are folded to capitals,
        // 'z' 122 to 'Z' 90, so Shift is read from the modifiers and not from the letter's case.
        uint32_t k = e.key > 127 ? 0 : e.key;
        if (k >= 'a' && k <= 'z') k -= 'a' - 'A';
        const bool shift = (e.mods & kModShift) != 0;
        if (k == 'Z' && !shift)
            editor.HistGo(false);
        else if ((k == 'Z' && shift) || k == 'Y')
            editor.HistGo(true);
        else
            return false;
        Repaint();
        return true;
    }
    return BrowserKey(e.key);
}

bool WindowInput::BrowserKey(uint32_t key) {
    Editor& ed = editor;
    std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
    ed.CheckShown();
    if (!ed.menuState.pbOpen || ed.menuState.aboutOpen) return false;
    if (key == kKeyBackspace || key == kKeyDelete) {
        PopUtf8(ed.menuState.pbSearch);
    } else if (key == kKeyEscape) {
        // Escape works in two steps: the first clears a filled search, the next closes the
        // browser. The test has to come before the clear, or the first would already close it.
        if (ed.menuState.pbSearch.empty()) ed.menuState.pbOpen = false;
        ed.menuState.pbSearch.clear();
    } else if (key == kKeyEnter) {
        // Returns before the resets below, since the search text has not changed and the lists may
        // keep their scroll place.
        if (!ed.PbFiltered().empty()) ed.PlugBrowserPress(cmd::kPbRows.first);
        Repaint();
        return true;
    } else {
        // Printable keys are taken (their text comes as a text event); function,
        // arrow and modifier keys and other controls are left to the host.
        return key > 31 && IsText(key);
    }
    // The search changed, so both lists start again from their first entry before the layout is
    // redone.
    ed.menuState.pbCaretTime = 0.0f;
    ed.menuState.pbFirst = 0;
    ed.menuState.pbFolderFirst = 0;
    ed.Layout();
    Repaint();
    return true;
}

bool WindowInput::OnText(const TextEvent& e) {
    // Characters typed with Ctrl or Super are refused, so a shortcut does not also leave its
    // letter in the box or the search.
    if (!IsText(e.character) || (e.mods & (kModCtrl | kModSuper))) return false;
    if (entryOpen) {
        typed::BoxAppend(entryText, e.character);
        Repaint();
        return true;
    }
    return BrowserText(e.character);
}

bool WindowInput::BrowserText(uint32_t ch) {
    Editor& ed = editor;
    std::lock_guard<std::recursive_mutex> lock(Session::Get().mutex);
    ed.CheckShown();
    if (!ed.menuState.pbOpen || ed.menuState.aboutOpen) return false;
    std::string bytes;
    if (!Utf8(ch, bytes)) return false;
    // The limit counts bytes and is tested before the append, so a character is added whole: 59
    // bytes plus a three-byte one gives 62. Once full, further text is dropped but still reported
    // as handled.
    if (ed.menuState.pbSearch.size() < kSearchMax) ed.menuState.pbSearch += bytes;
    ed.menuState.pbCaretTime = 0.0f;
    ed.menuState.pbFirst = 0;
    ed.menuState.pbFolderFirst = 0;
    ed.Layout();
    Repaint();
    return true;
}

}  // namespace ui
}  // namespace chstrip
