// The editor window the framework creates when the host opens the editor: it owns the editor,
// is its host (the way to the plug-in object, settings, size, cursor, URLs and the typed-text
// box), and turns the framework's window events into the editor's calls. Kept thin: everything
// that can run without a window lives in the editor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "DistrhoUI.hpp"
#include "ui/Editor.h"
#include "ui/FramePacing.h"
#include "ui/FramePresenter.h"
#include "ui/GlResizeFollower.h"
#include "ui/InputEvents.h"
#include "ui/OffscreenPicture.h"
#include "ui/ScreenArea.h"
#include "ui/WindowMapState.h"

START_NAMESPACE_DISTRHO

class ChannelStripPlugin;

class ChannelStripUI : public UI, public chstrip::ui::Editor::Host {
  public:
    static constexpr uint kInitialWidth = 624;
    static constexpr uint kInitialHeight = 1183;

    ChannelStripUI();
    ~ChannelStripUI() override;

    // chstrip::Instance, forwarded to the plug-in object
    float Param(int index) override;
    void BeginEdit(int index) override;
    void SetParam(int index, float value) override;
    void EndEdit(int index) override;
    chstrip::Strip& GetStrip() override;
    chstrip::Options GetOptions() override;
    void SetOptions(const chstrip::Options& options) override;
    std::string TrackName() override;
    uint32_t TrackColour() override;
    std::vector<pc::PluginRef> PluginList(bool rescan) override;
    std::string LoadPluginInto(int slot, const pc::PluginRef& ref) override;
    void OpenPluginWindow(int slot) override;
    void PluginsChanged() override;
    int MixSlot() override;
    chstrip::mix::StripMix& Mix() override;

    // chstrip::ui::Editor::Host
    chstrip::Instance* Self() override;
    std::string UiValue(const char* key, const char* def) override;
    void SetUiValue(const char* key, const std::string& value) override;
    void RequestResize(float w, float h) override;
    void SetCursor(int kind) override;
    // The work area of the monitor the window is on, in logical pixels.
    void ScreenSize(float& w, float& h) override;
    bool WindowRoom(float& right, float& below) override;
    void OpenUrl(const std::string& url) override;
    void TextEntry(const chstrip::ui::Rect& r, const std::string& initial,
                   std::function<void(const std::string&)> done) override;
    std::string FormatName() override;

    void FinishEntry(bool commit);

  protected:
    bool onKeyboard(const KeyboardEvent& ev) override;
    bool onMouse(const MouseEvent& ev) override;
    bool onMotion(const MotionEvent& ev) override;
    bool onScroll(const ScrollEvent& ev) override;
    bool onCharacterInput(const CharacterInputEvent& ev) override;
    void onNanoDisplay() override;
    void parameterChanged(uint32_t index, float value) override;
    void stateChanged(const char* key, const char* value) override;
    void uiIdle() override;
    void uiScaleFactorChanged(double scaleFactor) override;
    void uiReshape(uint width, uint height) override;

  private:
    void ApplySize();
    void TakeFirstSize();
    void ApplyPendingSize();
    bool SizeThrough();
    void DrawWindow();
    void DrawEntry();
    void SyncInput();
    void RequestFrame();
    void PresentIfChanged();
    bool PresentOwnFrame();

    ChannelStripPlugin* plugin;
    chstrip::ui::Editor editor;
    float scale = 1.0f;
    float windowWidth = (float)kInitialWidth;
    float windowHeight = (float)kInitialHeight;
    chstrip::ui::GlResizeFollower glBuffers;
    // Buttons held, the last press (double clicks) and the typed-text box live in the
    // framework-free input adapter.
    chstrip::ui::WindowInput input;
    // The screen, asked of the X server at most every few seconds.
    chstrip::ui::X11Screen screen;
    chstrip::ui::ScreenCache screenCache;
    // What reaches the screen of each frame, and whether the window can be seen at all.
    chstrip::ui::FramePresenter presenter;
    std::unique_ptr<chstrip::ui::WindowMapState> mapState;
    std::optional<Window::ScopedGraphicsContext> probeContext;
    // The picture kept offscreen, so that a presented frame rasterises only what changed.
    std::unique_ptr<chstrip::ui::FrameTarget> offscreen;
    // When to draw: what the pacing asks of the window.
    struct PacingWindow : chstrip::ui::FramePacing::Window {
        explicit PacingWindow(ChannelStripUI& owner) : ui(owner) {}
        bool SizeThrough() override { return ui.SizeThrough(); }
        bool Viewable() override { return ui.mapState->Viewable(); }
        bool Probes() override { return ui.presenter.Attached(); }
        bool OwnFrames() override { return ui.presenter.OwnFrames(); }
        ChannelStripUI& ui;
    };
    PacingWindow pacingWindow{*this};
    chstrip::ui::FramePacing pacing{pacingWindow};
    std::string entryShown;  // the typed-text box's text with its caret, reused

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ChannelStripUI)
};

END_NAMESPACE_DISTRHO
