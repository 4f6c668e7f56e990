// The mixer's group menu, colour button and menu, and the master's settings menu, with the
// group operations behind them.
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "plugin/mix/MixOps.h"
#include "plugin/mix/MixText.h"
#include "plugin/mix/StripMix.h"
#include "ui/Knob.h"
#include "ui/Look.h"
#include "ui/Text.h"
#include "ui/TextRead.h"
#include "ui/mixer/MixPanels.h"

namespace chstrip {
namespace ui {
namespace mixview {

// Draws the mixer's popups and carries out the choices made in them. Each drawing method records
// its clickable areas through AddHit, tagged with the popup layer, and a later press brings back
// the id stored there. MenuPress then picks a group directly or asks for text, which passes
// through GroupNameRule before a group is made or renamed. Group names and colours live in the
// shared block, while SetOwnGroup stores this instance's own choice through the host.
std::string GroupNameRule(const std::string& typed) {
    std::string s;
    s.reserve(typed.size());
    for (char c : typed) {
        // Control bytes and every byte of a multi-byte character go.
        if (static_cast<signed char>(c) <= 31) continue;
        // Only plain ASCII letters are raised, so the result does not depend on the locale.
        s.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    // Trims both ends after the filtering, so blanks around a dropped character go too. A name of
    // blanks alone becomes empty, which the callers take as no name.
    size_t end = s.size();
    while (end > 0 && s[end - 1] == ' ') --end;
    size_t start = 0;
    while (start < end && s[start] == ' ') ++start;
    s = s.substr(start, end - start);
    // Keeps the name one byte shorter than the record's name size.
    if (s.size() > static_cast<size_t>(mix::kNameBytes - 1)) s.resize(mix::kNameBytes - 1);
    return s;
}

uint32_t GroupColour(const mix::Block& b, int index) {
    // Grey stands for an index that has no record.
    if (index < 0 || index >= mix::kGroups) return 0x808080u;
    return b.groups[index].colour.load();
}

// An existing name keeps the colour of its group. A new name takes the palette entry at the number
// of groups in use, wrapping at ten: with 12 groups it gets entry 2.
uint32_t NewGroupColour(const mix::Block& b, const std::string& name) {
    const int k = b.FindGroup(name);
    if (k >= 0) return GroupColour(b, k);
    return mix::PaletteColour(static_cast<int>(b.Groups().size()) % 10);
}

// Returns false, leaving the record as it was, for a bad index, an empty name, a name already
// taken or a record no longer in use.
bool RenameGroupLocked(mix::Block& b, int index, const std::string& name) {
    if (index < 0 || index >= mix::kGroups || name.empty()) return false;
    bool done = false;
    b.Lock();
    // Checked again inside the lock: two instances typing one name make one group.
    if (b.FindGroup(name) < 0 && b.groups[index].used.load() != 0) {
        mix::GroupSlot& g = b.groups[index];
        // The new name goes in before either counter moves, so code that reloads on a changed
        // count does not do so ahead of the rename.
        g.name.Store(name);
        g.generation.fetch_add(1);
        b.groupGeneration.fetch_add(1);
        done = true;
    }
    // The lock is released by hand, so the locked part must not return early.
    b.Unlock();
    return done;
}

bool IsExpert(const mix::StripSlot& s) { return s.expert.load() >= 0.5f; }

// Model 0 applies outside expert mode and for a value that is not finite. Otherwise the number is
// rounded and held to 0 to 4, so 2.6 gives 3 and 7 gives 4.
int StripModel(const mix::StripSlot& s) {
    if (!(s.expert.load() > 0.5f)) return 0;
    const float c = s.console.load();
    if (!std::isfinite(c)) return 0;
    const long m = std::lround(c);
    return m < 0 ? 0 : m > 4 ? 4 : static_cast<int>(m);
}

// Negative, NaN and infinite values give -1. The cap at 1000 only keeps the conversion in range;
// it does not make the result a valid console index.
int HomeConsole(const mix::StripSlot& s) {
    const float h = s.homeConsole.load();
    if (!(h >= 0.0f) || !std::isfinite(h)) return -1;
    return static_cast<int>(std::lround(std::fmin(h, 1000.0f)));
}

std::string TrackName(const mix::StripSlot& s) {
    std::string n;
    TrackNameInto(s, n);
    return n;
}

// Fills a string owned by the caller, which can be reused from strip to strip. An unnamed strip
// shows its id instead, such as TRACK 7.
void TrackNameInto(const mix::StripSlot& s, std::string& out) {
    s.name.LoadInto(out);
    if (!out.empty()) return;
    char buf[32];
    std::snprintf(buf, sizeof buf, "TRACK %d", static_cast<int>(s.id.load()));
    out.assign(buf);
}

// Takes a zero-based group index. A bad index or an unused record clears the string, so no text
// from an earlier call is left behind.
void GroupNameInto(const mix::Block& b, int group, std::string& out) {
    if (group < 0 || group >= mix::kGroups || b.groups[group].used.load() == 0)
        out.clear();
    else
        b.groups[group].name.LoadInto(out);
}

// The layer is taken from the view at the time of the call, so popup records must be added while a
// PopupScope is alive. Order matters too: a record added later wins where two overlap.
void AddHit(MixEditor& v, int kind, const Rect& r, int a, int b) {
    MixEditor::HitRec h;
    h.kind = kind;
    h.x = r.x;
    h.y = r.y;
    h.w = r.w;
    h.h = r.h;
    h.a = a;
    h.b = b;
    h.popup = v.popupLayer;
    v.hits.push_back(h);
}

bool Hovered(const MixEditor& v, const Rect& r) { return r.Contains(v.hoverX, v.hoverY); }

Rect Inset(const Rect& r, float d) { return Rect{r.x + d, r.y + d, r.w - 2.0f * d, r.h - 2.0f * d}; }

// Each pass takes two characters off and puts a full stop on, a net loss of one: DRUMS becomes
// DRU. and then DR. with a single stop. minLen must be at least 1 for the subtraction to hold.
// Text already at minLen is returned even if it is still too wide.
std::string FitText(NVGcontext* vg, std::string text, size_t minLen, float size, float tracking,
                    float maxWidth) {
    Font(vg, "Saira", size);
    while (text.size() > minLen && TrackedWidth(vg, text.c_str(), size * tracking) > maxWidth) {
        text.resize(text.size() - 2);
        text += ".";
    }
    return text;
}

// Shrinks the text first and cuts it only if that is not enough. The size is also an output: the
// caller must draw with the value left in it, because the cut was measured at that size.
std::string FitLine(NVGcontext* vg, std::string text, size_t minLen, float& size, float tracking,
                    float maxWidth) {
    // The quarter-unit steps do not go below 70 percent of the requested size, so a size of 10
    // stops at 7.
    const float least = 0.7f * size;
    float s = FitSize(vg, text.c_str(), size, tracking, maxWidth);
    // Glyph sizes are quantised, so the fitted size can still measure a little wide.
    for (;;) {
        Font(vg, "Saira", s);
        if (TrackedWidth(vg, text.c_str(), s * tracking) <= maxWidth || s - 0.25f < least) break;
        s -= 0.25f;
    }
    size = s;
    return FitText(vg, std::move(text), minLen, s, tracking, maxWidth);
}

}  // namespace mixview

namespace {

using mixview::Hovered;
using mixview::Inset;

// Rows are 264 wide, which leaves a margin of 8 on either side.
constexpr float kMenuW = 280.0f;

// Shadow, body and outline shared by the mixer's popups.
void PopupBox(NVGcontext* vg, const Rect& r, NVGcolor body) {
    // Drawn first and 6 units lower, so only its lower edge shows beneath the body.
    FillRound(vg, Rect{r.x, r.y + 6.0f, r.w, r.h}, 9.0f, nvgRGBA(0, 0, 0, 120));
    FillRound(vg, r, 8.0f, body);
    // The half-unit inset keeps the one-unit outline inside the body's edge.
    StrokeRound(vg, Rect{r.x + 0.5f, r.y + 0.5f, r.w - 1.0f, r.h - 1.0f}, 8.0f, nvgRGB(64, 67, 72), 1.0f);
}

// The popup layer and the dark-well inks for as long as a popup draws.
struct PopupScope {
    MixEditor& v;
    DarkGround ground;
    // While this object lives, AddHit marks records as popup ones. Scopes must not be nested on
    // one view, because the inner destructor would clear the flag for the outer one.
    explicit PopupScope(MixEditor& view) : v(view) { v.popupLayer = true; }
    ~PopupScope() { v.popupLayer = false; }
    // Copying is barred because a copy's destructor would end the popup layer early.
    PopupScope(const PopupScope&) = delete;
    PopupScope& operator=(const PopupScope&) = delete;
};

}  // namespace

// An empty name means no group and stores the colour as 0. Otherwise the low 24 bits are written
// as six hex digits.
void MixEditor::SetOwnGroup(const std::string& name, uint32_t colour) {
    host->SetValue("grp.name", name);
    host->SetValue("grp.col", name.empty() ? std::string("0") : mix::FormatHex6(colour & 0xFFFFFFu));
    // ShownGroup treats a negative selection as none, so the panel goes back to following the
    // instance's link.
    selGroup = -2;
}

void MixEditor::MenuPress(int id) {
    mix::Block* b = Blk();
    const Rect& c = chooserRect;
    const Rect entry{c.x + 2.0f, c.y + 2.0f, c.w - 4.0f, c.h - 4.0f};
    // Ids inside the group range are record indexes, so the action ids have to lie outside it.
    if (id >= 0 && id < mix::kGroups) {
        if (b) SetOwnGroup(b->GroupName(id), b->groups[id].colour.load());
    } else if (id == mixcmd::kNoGroup) {
        SetOwnGroup("", 0);
    } else if (id == mixcmd::kNewGroup) {
        // The text arrives through a callback, possibly frames later, so this view must still
        // exist when it runs.
        host->TextEntry(entry, "", [this](const std::string& t) { NewGroupTyped(t); });
    } else if (id == mixcmd::kRenameGroup) {
        const std::string cur = host->Value("grp.name", "");
        if (cur.empty()) return;
        // The current name is captured by value, so the rename applies to the group that was shown
        // when the entry opened.
        host->TextEntry(entry, cur, [this, cur](const std::string& t) { RenameTyped(t, cur); });
    }
}

void MixEditor::NewGroupTyped(const std::string& typed) {
    const std::string name = mixview::GroupNameRule(typed);
    if (name.empty()) return;
    mix::Block* b = Blk();
    // Without a block the choice is still stored for this instance, using the first palette
    // colour.
    const uint32_t c = b ? mixview::NewGroupColour(*b, name) : mix::PaletteColour(0);
    // Takes the lock and looks for the name again: a name typed twice at once makes one record.
    if (b) mix::CreateGroup(b, name, true, c);
    SetOwnGroup(name, c);
}

void MixEditor::RenameTyped(const std::string& typed, const std::string& old) {
    const std::string name = mixview::GroupNameRule(typed);
    mix::Block* b = Blk();
    if (name.empty() || !b) return;
    // The group is looked up again by its old name because its index may have changed while the
    // text was being typed.
    const int k = b->FindGroup(old);
    // A name already in use is refused, not merged, and typing the old name again also ends here.
    if (k < 0 || b->FindGroup(name) >= 0) return;
    mixview::RenameGroupLocked(*b, k, name);
    SetOwnGroup(name, b->groups[k].colour.load());
}

// Zero means no colour, which the button draws as an empty outline. A master has its own stored
// colour, other modes take the linked group's, and a link that cannot be looked up gives grey.
uint32_t MixEditor::OwnColour(mix::Block* b) {
    if (host->Mode() == kModeMaster) return mix::ParseHex(host->Value("mst.col", "0")) & 0xFFFFFFu;
    const int g = host->Link().groupIndex;
    if (g < 0) return 0;
    if (g >= mix::kGroups || !b) return 0x808080u;
    return b->groups[g].colour.load();
}

void MixEditor::PickColour(uint32_t c) {
    c &= 0xFFFFFFu;
    if (host->Mode() == kModeMaster) {
        host->SetValue("mst.col", mix::FormatHex6(c));
        return;
    }
    const int g = host->Link().groupIndex;
    if (g < 0) return;
    mix::Block* b = Blk();
    std::string name;
    if (b && g < mix::kGroups) {
        // The colour belongs to the shared record, so it changes for the whole group, and the
        // block's generation moves with it.
        b->groups[g].colour.exchange(c);
        b->groupGeneration.fetch_add(1);
        name = b->GroupName(g);
    }
    // A link to a record no longer in use leaves the group.
    SetOwnGroup(name, c);
}

void MixEditor::DrawMenu(NVGcontext* vg, mix::Block* b) {
    const std::vector<int> groups = b ? b->Groups() : std::vector<int>();
    const mix::BusLink& link = host->Link();
    const int linked = link.groupIndex;
    const int ownBus = link.busSlot.load();
    const int n = static_cast<int>(groups.size());
    // The box is drawn before its rows, so its height is worked out first. No groups takes as much
    // room as one, for the hint line. Three groups and a link give 132 + 84 + 8 = 224.
    const float h1 = n >= 2 ? 28.0f * static_cast<float>(n) + 48.0f : 76.0f;
    const float h2 = linked >= 0 ? 84.0f : 28.0f;
    const float h = h1 + h2 + 8.0f;
    const float x = chooserRect.x, y = chooserRect.y + chooserRect.h + 6.0f;
    groupMenuRect = Rect{x, y, kMenuW, h};

    PopupScope scope(*this);
    PopupBox(vg, groupMenuRect, nvgRGBA(28, 30, 34, 250));
    Text(vg, x + 12.0f, y + 18.0f, "THIS BUS IS THE GROUP", 9.0f, col::Dim(), 0.18f, 0);

    const std::string cur = host->Value("grp.name", "");
    float ry = y + 32.0f;
    for (int j : groups) {
        const Rect row{x + 8.0f, ry, 264.0f, 24.0f};
        const std::string name = b->GroupName(j);
        // The current group is matched by its stored name, not by its index.
        const bool isCur = name == cur;
        FillRound(vg, row, 5.0f, Hovered(*this, row) ? nvgRGB(40, 42, 46) : nvgRGB(26, 28, 31));
        StrokeRound(vg, Rect{x + 8.5f, ry + 0.5f, 263.0f, 23.0f}, 5.0f,
                    isCur ? col::Cyan() : nvgRGB(64, 67, 72), 1.0f);
        Dot(vg, x + 20.0f, ry + 12.0f, 4.0f, col::Hex(mixview::GroupColour(*b, j)), false);
        Text(vg, x + 32.0f, ry + 12.5f, name.c_str(), 10.5f, isCur ? col::Cyan() : nvgRGB(214, 216, 220),
             0.08f, 0);
        // Group numbers in these block queries start at 1, while record indexes start at 0.
        const int bus = b->GroupBus(j + 1);
        const bool elsewhere = bus >= 0 && bus != ownBus;
        std::string count = std::to_string(b->Strips(j + 1).size());
        if (elsewhere) count += "  ON ANOTHER BUS";
        Text(vg, x + 264.0f, ry + 12.5f, count.c_str(), 8.0f, elsewhere ? mixview::PanelAmber() : col::Dim(),
             0.1f, 2);
        mixview::AddHit(*this, MenuRow, row, j);
        ry += 28.0f;
    }
    if (groups.empty()) {
        Text(vg, x + 12.0f, ry + 12.0f, "none yet: + NEW GROUP makes one", 9.0f, col::Faint(), 0.04f, 0);
        ry += 28.0f;
    }
    ry += 12.0f;
    // Each call moves the row position down, so the order of calls is the order on screen. The id
    // is what MenuPress receives.
    auto action = [&](const char* label, NVGcolor ink, int id) {
        const Rect row{x + 8.0f, ry, 264.0f, 24.0f};
        FillRound(vg, row, 5.0f, Hovered(*this, row) ? nvgRGB(40, 42, 46) : nvgRGB(26, 28, 31));
        StrokeRound(vg, Rect{x + 8.5f, ry + 0.5f, 263.0f, 23.0f}, 5.0f, nvgRGB(64, 67, 72), 1.0f);
        Text(vg, x + 18.0f, ry + 12.5f, label, 10.0f, ink, 0.1f, 0);
        mixview::AddHit(*this, MenuRow, row, id);
        ry += 28.0f;
    };
    action("+ NEW GROUP ...", col::Orange(), mixcmd::kNewGroup);
    // These two extra rows must agree with the height chosen for a linked group above.
    if (linked >= 0) {
        action("RENAME GROUP ...", col::Label(), mixcmd::kRenameGroup);
        action("NO GROUP", col::Label(), mixcmd::kNoGroup);
    }
}

void MixEditor::DrawColourButton(NVGcontext* vg, mix::Block* b, const Rect& r) {
    const uint32_t c = OwnColour(b);
    // Kept for DrawColourMenu, which places itself under this rectangle.
    colourButtonRect = r;
    const bool hot = Hovered(*this, r) || colourMenuOpen;
    FillRound(vg, r, 5.0f, hot ? nvgRGB(30, 32, 36) : nvgRGB(13, 14, 16));
    StrokeRound(vg, Inset(r, 0.5f), 5.0f, colourMenuOpen ? col::Cyan() : nvgRGB(58, 61, 66), 1.0f);
    const float mid = r.y + r.h / 2.0f;
    if (c != 0)
        FillRound(vg, Rect{r.x + 7.0f, mid - 6.0f, 12.0f, 12.0f}, 3.0f, col::Hex(c));
    else
        StrokeRound(vg, Rect{r.x + 7.5f, mid - 5.5f, 11.0f, 11.0f}, 3.0f, col::Faint(), 1.0f);
    Text(vg, r.x + 26.0f, mid + 0.5f, "COLOUR", 10.0f, col::Label(), 0.14f, 0);
    Text(vg, r.x + r.w - 9.0f, mid + 0.5f, colourMenuOpen ? "^" : "v", 9.0f, col::Dim(), 0.0f, 1);
    mixview::AddHit(*this, ColourButton, r, 0);
}

void MixEditor::DrawColourMenu(NVGcontext* vg, mix::Block* b) {
    const uint32_t cur = OwnColour(b);
    float x0 = colourButtonRect.x;
    // Keeps the right edge at 1232 or less: a button at 1100 would end the menu at 1306, so it
    // starts at 1026 instead.
    if (x0 + 206.0f > 1232.0f) x0 = 1026.0f;
    const float y0 = colourButtonRect.y + colourButtonRect.h + 6.0f;

    PopupScope scope(*this);
    PopupBox(vg, Rect{x0, y0, 206.0f, 110.0f}, nvgRGBA(28, 30, 34, 250));
    Text(vg, x0 + 12.0f, y0 + 18.0f,
         host->Mode() == kModeMaster ? "COLOUR OF THE MASTER" : "COLOUR OF THE GROUP", 9.0f, col::Dim(),
         0.18f, 0);
    for (int i = 0; i < 10; ++i) {
        // Five columns and two rows with a pitch of 38. Swatch 7 falls in column 2, row 1, at
        // offsets 88 and 68. The click area adds 3 units around each swatch, leaving a gap of 2
        // between neighbours.
        const float sx = x0 + 12.0f + 38.0f * static_cast<float>(i % 5);
        const float sy = y0 + 30.0f + 38.0f * static_cast<float>(i / 5);
        const uint32_t pc = mix::PaletteColour(i);
        const Rect area{sx - 3.0f, sy - 3.0f, 36.0f, 36.0f};
        FillRound(vg, Rect{sx, sy, 30.0f, 30.0f}, 4.0f, col::Hex(pc));
        if (pc == cur)
            StrokeRound(vg, Rect{sx - 2.5f, sy - 2.5f, 35.0f, 35.0f}, 5.0f, nvgRGBA(235, 238, 242, 255),
                        2.0f);
        else if (Hovered(*this, area))
            StrokeRound(vg, Rect{sx - 2.0f, sy - 2.0f, 34.0f, 34.0f}, 5.0f, nvgRGBA(235, 238, 242, 120),
                        1.0f);
        mixview::AddHit(*this, Swatch, area, i);
    }
}

void MixEditor::DrawSetMenu(NVGcontext* vg) {
    if (host->Mode() != kModeMaster) return;
    const float y0 = setButtonRect.y + setButtonRect.h + 8.0f;
    setMenuRect = Rect{922.0f, y0, 300.0f, 168.0f};

    PopupScope scope(*this);
    PopupBox(vg, setMenuRect, nvgRGB(28, 30, 34));
    // Added before the controls so that they win where they overlap it. It catches presses on the
    // empty part of the panel, which would otherwise count as outside and close the menu.
    mixview::AddHit(*this, PopupPanel, setMenuRect, 0);
    Text(vg, 936.0f, y0 + 22.0f, "SUMMING", 12.0f, col::Title(), 0.22f, 0);
    Text(vg, 936.0f, y0 + 40.0f, "WHOLE CONSOLE", 8.0f, col::Dim(), 0.18f, 0);

    const bool on = host->Param(0) > 0.5f;
    const Rect sw{1164.0f, y0 + 12.0f, 44.0f, 22.0f};
    {
        DarkGround ground;
        DrawSmallButton(vg, sw, on ? "ON" : "OFF", on, Hovered(*this, sw), col::Orange(), 10.0f);
    }
    // The last argument is the host parameter number: 0 for the switch, 1 and 2 for the knobs.
    mixview::AddHit(*this, HostSwitch, sw, 0);

    const float nl = host->Param(1);
    KnobLook nk;
    nk.value = nl / 100.0f;
    nk.colour = col::Orange();
    nk.text = Fixed(nl, 0);
    nk.unit = "%";
    // This affects only the drawing; the knob's hit is still added, so it can be turned while
    // summing is off.
    nk.inactive = !on;
    nk.hover = Rect{978.0f, y0 + 72.0f, 52.0f, 52.0f}.Contains(hoverX, hoverY);
    DrawKnob(vg, 1004.0f, y0 + 98.0f, 22.0f, nk);
    Text(vg, 1004.0f, y0 + 134.0f, "NONLINEAR", 8.5f, col::Dim(), 0.18f, 1);
    mixview::AddHit(*this, HostKnob, Rect{976.0f, y0 + 70.0f, 56.0f, 56.0f}, 1);

    const float xt = host->Param(2);
    KnobLook xk;
    // Maps -100 to -40 onto 0 to 1, so -70 sits at the middle and reads 50%.
    xk.value = (100.0f + xt) / 60.0f;
    xk.colour = col::Orange();
    // Within half a unit of the bottom the knob reads OFF.
    if (xt <= -99.5f) {
        xk.text = "OFF";
    } else {
        xk.text = Fixed(100.0f * xk.value, 0);
        xk.unit = "%";
    }
    xk.inactive = !on;
    xk.hover = Rect{1114.0f, y0 + 72.0f, 52.0f, 52.0f}.Contains(hoverX, hoverY);
    DrawKnob(vg, 1140.0f, y0 + 98.0f, 22.0f, xk);
    Text(vg, 1140.0f, y0 + 134.0f, "CROSSTALK", 8.5f, col::Dim(), 0.18f, 1);
    mixview::AddHit(*this, HostKnob, Rect{1112.0f, y0 + 70.0f, 56.0f, 56.0f}, 2);
}

}  // namespace ui
}  // namespace chstrip
