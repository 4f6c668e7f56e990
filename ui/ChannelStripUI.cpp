#include "ui/ChannelStripUI.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "DistrhoPluginUtils.hpp"
#include "host/RunLoop.h"
#include "nanovg.h"
#include "plugin/ChannelStripPlugin.h"
#include "plugin/Session.h"
#include "resources/Fonts.h"
#include "ui/GlResizeFollower.h"
#include "ui/Look.h"
#include "ui/Text.h"
#include "ui/OpenUrl.h"
#include "ui/WindowClock.h"

START_NAMESPACE_DISTRHO

namespace {

static_assert((unsigned)chstrip::ui::kModShift == (unsigned)kModifierShift &&
                  (unsigned)chstrip::ui::kModCtrl == (unsigned)kModifierControl &&
                  (unsigned)chstrip::ui::kModAlt == (unsigned)kModifierAlt &&
                  (unsigned)chstrip::ui::kModSuper == (unsigned)kModifierSuper,
              "the input adapter takes the framework's modifier bits as they are");

std::recursive_mutex& SessionMutex() { return chstrip::Session::Get().mutex; }

}  // namespace

ChannelStripUI::ChannelStripUI()
    : UI(kInitialWidth, kInitialHeight, false),
      plugin(static_cast<ChannelStripPlugin*>(getPluginInstancePointer())),
      editor(this),
      input(editor) {
    input.repaint = [this] { RequestFrame(); };
    input.freshFrames = chstrip::ui::WindowInput::kFreshFrames;
    // The data stay ours (embedded); NanoVG only reads them.
    createFontFromMemory("Michroma", chstrip::fonts::michroma, (uint)chstrip::fonts::michromaSize, false);
    createFontFromMemory("Saira", chstrip::fonts::saira, (uint)chstrip::fonts::sairaSize, false);
    createFontFromMemory("Rajdhani", chstrip::fonts::rajdhani, (uint)chstrip::fonts::rajdhaniSize, false);
    scale = (float)getScaleFactor();
    if (!(scale > 0.0f)) scale = 1.0f;
    presenter.Attach(getContext());
    presenter.needContextUser = this;
    presenter.needContext = [](void* user) {
        ChannelStripUI* self = static_cast<ChannelStripUI*>(user);
        self->probeContext.emplace(self->getWindow());
    };
    if (presenter.Attached()) {
        offscreen = chstrip::ui::MakeOffscreenPicture(getContext());
        presenter.target = offscreen.get();
    }
    mapState = std::make_unique<chstrip::ui::WindowMapState>(getWindow().getNativeWindowHandle());
    SyncInput();
    editor.Layout();
    TakeFirstSize();
    pacing.SizeAsked();
    {
        std::lock_guard<std::recursive_mutex> lock(SessionMutex());
        plugin->editor = static_cast<chstrip::Instance*>(this);
    }
    if (!pc::RunLoop().Installed()) pc::PolledRunLoop::Install();
    plugin->editorWindow = getWindow().getNativeWindowHandle();
}

ChannelStripUI::~ChannelStripUI() {
    // A host may close the editor while a control is held: its gestures end here, while the
    // framework can still pass them on. The VST3 framework has already cut the view's link to
    // the controller by now, so there the ends could not reach the host.
    if (std::strcmp(getPluginFormatName(), "VST3") != 0) editor.CloseAllEdits();
    plugin->editorWindow = 0;
    // The framework made the window's GL context current for the deletion.
    presenter.target = nullptr;
    offscreen.reset();
    glBuffers.Release();
    {
        std::lock_guard<std::recursive_mutex> lock(SessionMutex());
        plugin->editor = nullptr;
    }
    input.entryDone = nullptr;
    input.entryText.clear();
}

void ChannelStripUI::ApplySize() {
    pacing.SizePassedOn();
    SyncInput();
    setSize((uint)std::lround(scale * windowWidth), (uint)std::lround(scale * windowHeight));
}

// The window takes the size the first layout asked for before it is shown or drawn, so that no
// frame is ever drawn at the framework's initial size. While the framework builds the editor the
// size goes to the window alone (the host then learns it as the editor's size) and the window's
// GL context is current. Until a configure event comes, the framework would still begin frames
// at the old size and the viewport would be the old one; the GL buffers, made when the context
// first became current, follow a new size only after a buffer swap (else the first frame goes
// into the old buffers: shifted by the difference, black above). All three follow here, the
// buffers by one swap of the window nobody sees yet.
void ChannelStripUI::TakeFirstSize() {
    ApplySize();
    const uint w = getWindow().getWidth(), h = getWindow().getHeight();
    Widget::setSize(w, h);
    UI::uiReshape(w, h);
    chstrip::ui::GlResizeFollower::SwapToWindowSize(getWindow().getNativeWindowHandle());
}

// A new size from a layout is passed on outside any frame (after input, a host change, in the
// idle), never while one is drawn; no frame is drawn between the layout and the window taking its
// size. A host that resizes at once (both formats' usual way) has done so when setSize returns:
// the framework's frame size, the viewport and the GL buffers then follow here, before the next
// frame, instead of at the configure event, so that frame is drawn at the new size whole. With
// the window still at its old size, its old picture stays until the host resizes it.
void ChannelStripUI::ApplyPendingSize() {
    if (!pacing.SizePending()) return;
    ApplySize();
    Window& window = getWindow();
    const uint w = window.getWidth(), h = window.getHeight();
    const bool taken =
        w == (uint)std::lround(scale * windowWidth) && h == (uint)std::lround(scale * windowHeight);
    pacing.SizeTaken(taken);
    if (!taken) return;
    if (getWidth() != w || getHeight() != h) {
        const Window::ScopedGraphicsContext context(window);
        Widget::setSize(w, h);
        UI::uiReshape(w, h);
        glBuffers.Rebind(window.getNativeWindowHandle());
    }
    RequestFrame();
}

// The window and the framework's frames have the size the last layout asked for.
bool ChannelStripUI::SizeThrough() {
    const uint w = (uint)std::lround(scale * windowWidth), h = (uint)std::lround(scale * windowHeight);
    return getWindow().getWidth() == w && getWindow().getHeight() == h && getWidth() == w && getHeight() == h;
}

void ChannelStripUI::SyncInput() {
    input.scale = scale;
    input.windowWidth = windowWidth;
    input.windowHeight = windowHeight;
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
    pacing.SizeAsked();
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

void ChannelStripUI::ScreenSize(float& w, float& h) {
    w = h = 0;
    const uintptr_t window = getWindow().getNativeWindowHandle();
    const auto ask = [&](chstrip::ui::ScreenRect& r) { return screen.Area(window, r); };
    chstrip::ui::ScreenRect area;
    if (!screenCache.Get(chstrip::ui::SteadyNanos(), ask, area)) return;
    // The server counts device pixels; the editor's sizes are logical ones.
    w = (float)area.w / scale;
    h = (float)area.h / scale;
}

bool ChannelStripUI::WindowRoom(float& right, float& below) {
    right = below = 0;
    const uintptr_t window = getWindow().getNativeWindowHandle();
    const auto ask = [&](chstrip::ui::ScreenRect& r) { return screen.Area(window, r); };
    chstrip::ui::ScreenRect area, place;
    int r = 0, b = 0;
    if (!screenCache.Get(chstrip::ui::SteadyNanos(), ask, area) || !screen.Place(window, place) ||
        !chstrip::ui::RoomFrom(area, place, r, b))
        return false;
    right = (float)r / scale;
    below = (float)b / scale;
    return true;
}

void ChannelStripUI::OpenUrl(const std::string& url) { chstrip::ui::StartUrlOpener(url); }

std::string ChannelStripUI::FormatName() { return getPluginFormatName(); }

void ChannelStripUI::TextEntry(const chstrip::ui::Rect& r, const std::string& initial,
                               std::function<void(const std::string&)> done) {
    input.OpenEntry(r, initial, std::move(done));
}

void ChannelStripUI::FinishEntry(bool commit) { input.FinishEntry(commit); }

// ---------------------------------------------------------------------------------------------
// Framework callbacks

// A host change of a parameter the layout follows (the console with its desk's surface, the
// chain, the modes) is laid out at once.
void ChannelStripUI::parameterChanged(uint32_t, float) {
    editor.LayoutIfStale();
    ApplyPendingSize();
    RequestFrame();
}

void ChannelStripUI::stateChanged(const char*, const char*) {
    ApplyPendingSize();
    RequestFrame();
}

void ChannelStripUI::RequestFrame() {
    if (pacing.FrameRequested()) repaint();
}

// The frame drawn outside the framework's paint: recorded, and only what changed is drawn and put
// on the screen; a frame that changed nothing costs no GL work.
bool ChannelStripUI::PresentOwnFrame() {
    NVGcontext* vg = getContext();
    presenter.BeginOwnFrame();
    nvgBeginFrame(vg, (float)(int)getWidth(), (float)(int)getHeight(), 1.0f);
    DrawWindow();
    nvgEndFrame(vg);
    const chstrip::ui::FramePresenter::Own result = presenter.EndOwnFrame();
    probeContext.reset();
    if (result == chstrip::ui::FramePresenter::Own::kNeedsWindowFrame) repaint();
    if (result == chstrip::ui::FramePresenter::Own::kShown) input.FrameShown();
    return result != chstrip::ui::FramePresenter::Own::kUnchanged;
}

// Every tick may change the picture (meters, timers, other instances), but most leave it as it
// is: the frame is first drawn into the presenter's signature alone, and rasterised only when it differs
// from the one on screen. A window nobody can see draws nothing; it draws at once when it is
// mapped again.
void ChannelStripUI::PresentIfChanged() {
    // A layout the tick asked for goes first, and its size with it.
    editor.LayoutIfStale();
    ApplyPendingSize();
    const chstrip::ui::FramePacing::Plan plan = pacing.Tick();
    if (plan.hidden) presenter.Invalidate();
    // One whole frame on showing: the known state to go on from.
    if (plan.shown) presenter.InvalidatePicture();
    switch (plan.draw) {
        case chstrip::ui::FramePacing::Draw::kNothing:
            return;
        case chstrip::ui::FramePacing::Draw::kWindowFrame:
            repaint();
            return;
        case chstrip::ui::FramePacing::Draw::kOwnFrame:
            pacing.Probed(PresentOwnFrame());
            return;
        case chstrip::ui::FramePacing::Draw::kProbe:
            break;
    }
    NVGcontext* vg = getContext();
    presenter.BeginProbe();
    nvgBeginFrame(vg, (float)(int)getWidth(), (float)(int)getHeight(), 1.0f);
    DrawWindow();
    nvgCancelFrame(vg);
    const uint64_t probe = presenter.EndProbe();
    // Made current only if fonts or images created or updated a texture meanwhile.
    probeContext.reset();
    const bool differs = presenter.Differs(probe);
    if (differs) repaint();
    pacing.Probed(differs);
}

void ChannelStripUI::uiIdle() {
    plugin->IdleHosted();
    chstrip::ui::ReapLaunched();
    // The framework passes the pointer's leaving to no widget; our own connection sees it.
    if (mapState->PointerLeft()) input.OnLeave();
    pacing.Idle();
    ApplyPendingSize();
    if (pacing.FirstIdle()) RequestFrame();
    const float dt = pacing.Step(chstrip::ui::WindowClock()());
    if (dt < 0.0f) {
        // Input and host changes between ticks show at this idle.
        switch (pacing.BetweenTicks()) {
            case chstrip::ui::FramePacing::Draw::kOwnFrame:
                PresentOwnFrame();
                break;
            case chstrip::ui::FramePacing::Draw::kWindowFrame:
                repaint();
                break;
            default:
                break;
        }
        return;
    }
    editor.Tick(dt);
    PresentIfChanged();
    pacing.TickDone(chstrip::ui::WindowClock()());
}

void ChannelStripUI::uiScaleFactorChanged(double scaleFactor) {
    if (scaleFactor > 0.0 && (float)scaleFactor != scale) {
        scale = (float)scaleFactor;
        pacing.Rescaled(true);
    } else {
        pacing.Rescaled(false);
    }
    RequestFrame();
}

// The configure event of a size the host gave (at once or later): the GL buffers follow it too
// (the framework's context is current here).
void ChannelStripUI::uiReshape(uint width, uint height) {
    UI::uiReshape(width, height);
    glBuffers.Rebind(getWindow().getNativeWindowHandle());
    pacing.Reshaped(width == (uint)std::lround(scale * windowWidth) &&
                    height == (uint)std::lround(scale * windowHeight));
    RequestFrame();
}

void ChannelStripUI::onNanoDisplay() {
    DrawWindow();
    input.FrameShown();
}

void ChannelStripUI::DrawWindow() {
    // The host may have changed a parameter the layout follows since the last layout (its value
    // is read live, the layout waits for the tick or the framework's report): a frame never
    // draws the new value over the old layout.
    editor.LayoutIfStale();
    NVGcontext* vg = getContext();
    nvgSave(vg);
    nvgScale(vg, scale, scale);
    {
        std::lock_guard<std::recursive_mutex> lock(SessionMutex());
        editor.CheckShown();
        nvgSave(vg);
        nvgScale(vg, editor.zoom, editor.zoom);
        if (editor.mixerView) {
            editor.mixer.DrawFrame(vg);
        } else {
            editor.DrawUnzoomed(vg);
        }
        nvgRestore(vg);
    }
    if (input.entryOpen) DrawEntry();
    nvgRestore(vg);
}

void ChannelStripUI::DrawEntry() {
    NVGcontext* vg = getContext();
    const chstrip::ui::Rect& r = input.entryRect;
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 4);
    nvgFillColor(vg, nvgRGB(22, 23, 26));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x + 0.5f, r.y + 0.5f, r.w - 1, r.h - 1, 4);
    nvgStrokeColor(vg, chstrip::ui::col::Orange());
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    entryShown.assign(input.entryText).push_back('|');
    const std::string& t = entryShown;
    chstrip::ui::Font(vg, "Rajdhani", 13);
    const float w = chstrip::ui::TrackedWidth(vg, t.c_str(), 0);
    const float y = r.y + r.h / 2 + 0.5f;
    if (w < r.w - 16 && r.w < 120) {
        chstrip::ui::Text(vg, r.x + r.w / 2, y, t.c_str(), 13, chstrip::ui::col::Title(), 0, 1, "Rajdhani");
        return;
    }
    nvgSave(vg);
    nvgIntersectScissor(vg, r.x + 4, r.y, r.w - 8, r.h);
    chstrip::ui::Text(vg, w < r.w - 16 ? r.x + 8 : r.x + r.w - 8 - w, y, t.c_str(), 13,
                      chstrip::ui::col::Title(), 0, 0, "Rajdhani");
    nvgRestore(vg);
}

// ---------------------------------------------------------------------------------------------
// Input: the framework's events as plain records (window pixels; modifier bits as DGL's)

// Presses, the wheel and keys pass on the size a layout of theirs asked for at once.

bool ChannelStripUI::onMouse(const MouseEvent& ev) {
    // The framework's 2 is the right button and its 3 the middle one; the editor counts as X does.
    const bool used = input.OnButton({chstrip::ui::ButtonFromFramework((int)ev.button), ev.press,
                                      (float)ev.pos.getX(), (float)ev.pos.getY(), ev.mod, ev.time});
    ApplyPendingSize();
    return used;
}

// A drag of the resize grip resizes at the next idle, once for all its motions till then.
bool ChannelStripUI::onMotion(const MotionEvent& ev) {
    return input.OnMotion({(float)ev.pos.getX(), (float)ev.pos.getY(), ev.mod});
}

bool ChannelStripUI::onScroll(const ScrollEvent& ev) {
    const bool used = input.OnScroll(
        {(float)ev.pos.getX(), (float)ev.pos.getY(), (float)ev.delta.getX(), (float)ev.delta.getY(), ev.mod});
    ApplyPendingSize();
    return used;
}

bool ChannelStripUI::onKeyboard(const KeyboardEvent& ev) {
    const bool used = input.OnKey({ev.press, ev.key, ev.mod});
    ApplyPendingSize();
    return used;
}

bool ChannelStripUI::onCharacterInput(const CharacterInputEvent& ev) {
    const bool used = input.OnText({ev.character, ev.string, ev.mod});
    ApplyPendingSize();
    return used;
}

// ---------------------------------------------------------------------------------------------

UI* createUI() { return new ChannelStripUI(); }

END_NAMESPACE_DISTRHO
