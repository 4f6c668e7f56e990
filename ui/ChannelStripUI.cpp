#include "ui/ChannelStripUI.h"

#include <cmath>
#include <mutex>

#include "host/RunLoop.h"
#include "nanovg.h"
#include "plugin/ChannelStripPlugin.h"
#include "plugin/Session.h"
#include "resources/Fonts.h"
#include "ui/OpenUrl.h"
#include "ui/WindowClock.h"

START_NAMESPACE_DISTRHO

namespace {

chstrip::ui::MouseMods Mods(uint mod, bool left, bool right) {
    return chstrip::ui::MouseMods{left, right, (mod & kModifierShift) != 0, (mod & kModifierControl) != 0};
}

std::recursive_mutex& SessionMutex() { return chstrip::Session::Get().mutex; }

}  // namespace

ChannelStripUI::ChannelStripUI()
    : UI(kInitialWidth, kInitialHeight, false),
      plugin(static_cast<ChannelStripPlugin*>(getPluginInstancePointer())),
      editor(this) {
    // The data stay ours (embedded); NanoVG only reads them.
    createFontFromMemory("Michroma", chstrip::fonts::michroma, (uint)chstrip::fonts::michromaSize, false);
    createFontFromMemory("Saira", chstrip::fonts::saira, (uint)chstrip::fonts::sairaSize, false);
    createFontFromMemory("Rajdhani", chstrip::fonts::rajdhani, (uint)chstrip::fonts::rajdhaniSize, false);
    scale = (float)getScaleFactor();
    if (!(scale > 0.0f)) scale = 1.0f;
    editor.Layout();
    resizePending = true;
    {
        std::lock_guard<std::recursive_mutex> lock(SessionMutex());
        plugin->editor = static_cast<chstrip::Instance*>(this);
    }
    if (!pc::RunLoop().Installed()) pc::PolledRunLoop::Install();
    plugin->editorWindow = getWindow().getNativeWindowHandle();
}

ChannelStripUI::~ChannelStripUI() {
    plugin->editorWindow = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(SessionMutex());
        plugin->editor = nullptr;
    }
    entryDone = nullptr;
    entryText.clear();
}

// ---------------------------------------------------------------------------------------------
// The plug-in object

float ChannelStripUI::Param(int index) { return plugin->Param(index); }

void ChannelStripUI::BeginEdit(int index) {
    if (index >= 0 && index < chstrip::kNumParams) editParameter((uint32_t)index, true);
}

void ChannelStripUI::SetParam(int index, float value) {
    if (index < 0 || index >= chstrip::kNumParams) return;
    plugin->StoreParam(index, value);
    setParameterValue((uint32_t)index, value);
}

void ChannelStripUI::EndEdit(int index) {
    if (index >= 0 && index < chstrip::kNumParams) editParameter((uint32_t)index, false);
}

chstrip::Strip& ChannelStripUI::GetStrip() { return plugin->GetStrip(); }
chstrip::Options ChannelStripUI::GetOptions() { return plugin->GetOptions(); }
void ChannelStripUI::SetOptions(const chstrip::Options& options) { plugin->SetOptions(options); }
std::string ChannelStripUI::TrackName() { return plugin->TrackName(); }
uint32_t ChannelStripUI::TrackColour() { return plugin->TrackColour(); }
std::vector<pc::PluginRef> ChannelStripUI::PluginList(bool rescan) { return plugin->PluginList(rescan); }
std::string ChannelStripUI::LoadPluginInto(int slot, const pc::PluginRef& ref) {
    return plugin->LoadPluginInto(slot, ref);
}
void ChannelStripUI::OpenPluginWindow(int slot) { plugin->OpenPluginWindow(slot); }
void ChannelStripUI::PluginsChanged() { plugin->PluginsChanged(); }
int ChannelStripUI::MixSlot() { return plugin->MixSlot(); }
chstrip::mix::StripMix& ChannelStripUI::Mix() { return plugin->Mix(); }

// ---------------------------------------------------------------------------------------------
// Editor host services

chstrip::Instance* ChannelStripUI::Self() { return plugin; }

std::string ChannelStripUI::UiValue(const char* key, const char* def) { return plugin->InstValue(key, def); }

void ChannelStripUI::SetUiValue(const char* key, const std::string& value) {
    plugin->SetInstValue(key, value);
}

void ChannelStripUI::RequestResize(float w, float h) {
    windowWidth = w;
    windowHeight = h;
    resizePending = true;
}

void ChannelStripUI::SetCursor(int kind) {
    switch (kind) {
        case 1:
            setCursor(kMouseCursorHand);
            break;
        case 2:
            setCursor(kMouseCursorUpDown);
            break;
        case 3:
            setCursor(kMouseCursorDiagonal);
            break;
        default:
            setCursor(kMouseCursorArrow);
            break;
    }
}

void ChannelStripUI::OpenUrl(const std::string& url) { chstrip::ui::StartUrlOpener(url); }

void ChannelStripUI::TextEntry(const chstrip::ui::Rect& r, const std::string& initial,
                               std::function<void(const std::string&)> done) {
    entryRect = r;
    entryText = initial;
    entryDone = std::move(done);
    entryOpen = true;
    repaint();
}

void ChannelStripUI::FinishEntry(bool commit) {
    entryOpen = false;
    std::function<void(const std::string&)> done = std::move(entryDone);
    entryDone = nullptr;
    if (commit && done) done(entryText);
    repaint();
}

// ---------------------------------------------------------------------------------------------
// Framework callbacks

void ChannelStripUI::parameterChanged(uint32_t, float) { repaint(); }

void ChannelStripUI::stateChanged(const char*, const char*) { repaint(); }

void ChannelStripUI::uiIdle() {
    plugin->IdleHosted();
    chstrip::ui::ReapLaunched();
    if (resizePending) {
        resizePending = false;
        setSize((uint)std::lround(scale * windowWidth), (uint)std::lround(scale * windowHeight));
        repaint();
    }
    if (!idledOnce) {
        idledOnce = true;
        repaint();
    }
    const float dt = chstrip::ui::TickStep(lastTick, chstrip::ui::WindowClock()());
    if (dt < 0.0f) return;
    editor.Tick(dt);
    repaint();
}

void ChannelStripUI::uiScaleFactorChanged(double scaleFactor) {
    if (scaleFactor > 0.0 && (float)scaleFactor != scale) {
        scale = (float)scaleFactor;
        resizePending = true;
    }
    repaint();
}

void ChannelStripUI::uiReshape(uint width, uint height) {
    UI::uiReshape(width, height);
    repaint();
}

void ChannelStripUI::onNanoDisplay() {
    NVGcontext* vg = getContext();
    nvgSave(vg);
    nvgScale(vg, scale, scale);
    {
        std::lock_guard<std::recursive_mutex> lock(SessionMutex());
        editor.CheckShown();
        nvgSave(vg);
        nvgScale(vg, editor.zoom, editor.zoom);
        if (editor.mixerView) {
            editor.mixer.hits.clear();
            nvgBeginPath(vg);
            nvgRect(vg, 0, 0, 1240, 720);
            nvgFillColor(vg, nvgRGB(22, 24, 28));
            nvgFill(vg);
        } else {
            editor.DrawUnzoomed(vg);
        }
        nvgRestore(vg);
    }
    if (entryOpen) DrawEntry();
    nvgRestore(vg);
}

void ChannelStripUI::DrawEntry() {
    NVGcontext* vg = getContext();
    const chstrip::ui::Rect& r = entryRect;
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 4);
    nvgFillColor(vg, nvgRGB(22, 23, 26));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x + 0.5f, r.y + 0.5f, r.w - 1, r.h - 1, 4);
    nvgStrokeColor(vg, nvgRGB(255, 150, 60));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    const std::string t = entryText + "|";
    nvgFontFace(vg, "Rajdhani");
    nvgFontSize(vg, 13 * 1.276f * 1.3f);
    const float w = nvgTextBounds(vg, 0, 0, t.c_str(), nullptr, nullptr);
    nvgFillColor(vg, nvgRGB(235, 237, 240));
    const float y = r.y + r.h / 2 + 0.5f;
    if (w < r.w - 16 && r.w < 120) {
        nvgTextAlign(vg, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
        nvgText(vg, r.x + r.w / 2, y, t.c_str(), nullptr);
        return;
    }
    nvgSave(vg);
    nvgIntersectScissor(vg, r.x + 4, r.y, r.w - 8, r.h);
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
    nvgText(vg, w < r.w - 16 ? r.x + 8 : r.x + r.w - 8 - w, y, t.c_str(), nullptr);
    nvgRestore(vg);
}

// ---------------------------------------------------------------------------------------------
// Input: positions in logical window pixels (window pixels / scale)

bool ChannelStripUI::onMouse(const MouseEvent& ev) {
    const uint b = ev.button;
    if (b < 32) {
        if (ev.press)
            buttonsDown |= 1u << b;
        else
            buttonsDown &= ~(1u << b);
    }
    if (ev.press && entryOpen) {
        FinishEntry(true);
        return true;
    }
    if (b != 1 && b != 3) return false;
    const float x = (float)ev.pos.getX() / scale, y = (float)ev.pos.getY() / scale;
    const chstrip::ui::MouseMods m = Mods(ev.mod, b == 1, b == 3);
    if (ev.press) {
        const double t = ev.time / 1000.0;
        const bool dbl = b == 1 && t - lastPressTime < 0.35 && std::fabs(x - lastPressX) < 4 &&
                         std::fabs(y - lastPressY) < 4;
        lastPressTime = t;
        lastPressX = x;
        lastPressY = y;
        if (dbl)
            editor.OnDoubleClick(x, y, m);
        else
            editor.OnMouseDown(x, y, m);
    } else {
        std::lock_guard<std::recursive_mutex> lock(SessionMutex());
        editor.CheckShown();
        editor.gestureActive = false;
        editor.sinceEdit = 0.0f;
        if (editor.dragParam >= 0) {
            const int p = editor.dragParam;
            editor.dragParam = -1;
            editor.EndE(p);
        }
        editor.pressedHit = -1;
    }
    repaint();
    return true;
}

bool ChannelStripUI::onMotion(const MotionEvent& ev) {
    const float x = (float)ev.pos.getX() / scale, y = (float)ev.pos.getY() / scale;
    if (buttonsDown & (1u << 1)) {
        editor.OnMouseDrag(x, y, Mods(ev.mod, true, false));
    } else {
        std::lock_guard<std::recursive_mutex> lock(SessionMutex());
        editor.CheckShown();
        const float cx = x / editor.zoom, cy = y / editor.zoom - 100.0f;
        const int n = editor.HitAt(cx, cy, false);
        if (n != editor.hover) {
            editor.hover = n;
            editor.hoverTime = 0.0f;
        }
        editor.mouseX = cx;
        editor.mouseY = cy;
    }
    repaint();
    return true;
}

bool ChannelStripUI::onScroll(const ScrollEvent& ev) {
    const double dx = ev.delta.getX(), dy = ev.delta.getY();
    const float d = (float)(std::fabs(dy) >= std::fabs(dx) ? dy : -dx);
    if (d == 0.0f) return false;
    editor.OnWheel((float)ev.pos.getX() / scale, (float)ev.pos.getY() / scale, d, Mods(ev.mod, false, false));
    repaint();
    return true;
}

bool ChannelStripUI::onKeyboard(const KeyboardEvent& ev) {
    if (!ev.press) return false;
    if (entryOpen) {
        const uint k = ev.key;
        if (k == 13) {
            FinishEntry(true);
        } else if (k == 27) {
            FinishEntry(false);
        } else if (k == 8) {
            if (!entryText.empty()) entryText.pop_back();
        } else if (k < 128 && entryText.size() < 64) {
            const char c = (char)k;
            const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            c == ' ' || c == '+' || c == '-' || c == '.' || c == ',';
            if (ok) entryText += c == ',' ? '.' : c;
        }
        repaint();
        return true;
    }
    if (ev.mod & (kModifierControl | kModifierSuper)) {
        std::lock_guard<std::recursive_mutex> lock(SessionMutex());
        editor.CheckShown();
        if (editor.aboutOpen) return false;
        const uint k = ev.key >= 'a' && ev.key <= 'z' ? ev.key - 'a' + 'A' : ev.key;
        const bool shift = (ev.mod & kModifierShift) != 0;
        if (k == 'Z' && !shift)
            editor.HistGo(false);
        else if (k == 'Z' || k == 'Y')
            editor.HistGo(true);
        else
            return false;
        repaint();
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------

UI* createUI() { return new ChannelStripUI(); }

END_NAMESPACE_DISTRHO
