// Editor input: the editor model behind the window's input adapter, on a fake host, driven by
// a byte stream of window events (presses of every button with any modifiers, drags, wheel,
// double clicks, keys and typed text), window resizes and scale changes, stored settings
// switched under it (view, mode, look, zoom), popups opened, instances created and destroyed,
// host automation, ticks and draws. It fails on a crash or sanitizer report, on a host
// gesture left open once the buttons are up (or ended without a begin, or a write outside
// one), on a parameter outside its range or not finite, and on a saved state that does not
// load back to itself.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/Params.h"
#include "dsp/Strip.h"
#include "plugin/SavedState.h"
#include "plugin/Session.h"
#include "plugin/mix/StripMix.h"
#include "tests/ui/support/RecordingNvg.h"
#include "ui/Editor.h"
#include "ui/InputEvents.h"
#include "ui/Look.h"
#include "ui/Vintage.h"

namespace {

using chstrip::Instance;
using chstrip::kNumParams;
using chstrip::ui::Editor;
using chstrip::ui::Rect;
using chstrip::ui::WindowInput;

[[noreturn]] void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "editor fuzz: %s: %s\n", what, detail.c_str());
    std::abort();
}

// One plug-in instance as the editor reaches it. Values are kept as the plug-in keeps them
// (the saved-state record with its storing rules), so the state check sees what a host saves.
class FuzzInstance : public Instance {
  public:
    explicit FuzzInstance(bool reg) : registered(reg) {
        strip.Prepare(48000.0, 2);
        if (registered) chstrip::Session::Get().Register(this);
    }
    ~FuzzInstance() override {
        if (registered) chstrip::Session::Get().Unregister(this);
    }
    FuzzInstance(const FuzzInstance&) = delete;
    FuzzInstance& operator=(const FuzzInstance&) = delete;

    float Param(int i) override { return params[(size_t)Index(i, "read")]; }
    void BeginEdit(int i) override { ++open[(size_t)Index(i, "begin")]; }
    void SetParam(int i, float v) override {
        const int k = Index(i, "write");
        if (open[(size_t)k] <= 0) Fail("write outside a gesture", Name(k));
        params[(size_t)k] = v;
        CheckValue(k);
    }
    void EndEdit(int i) override {
        const int k = Index(i, "end");
        if (open[(size_t)k] <= 0) Fail("gesture ended without a begin", Name(k));
        --open[(size_t)k];
    }
    chstrip::Strip& GetStrip() override { return strip; }
    chstrip::Options GetOptions() override { return saved.options; }
    void SetOptions(const chstrip::Options& o) override { saved.options = o; }
    std::string TrackName() override { return trackName; }
    uint32_t TrackColour() override { return trackColour; }
    std::string InstValue(const char* key, const char* def) override {
        return chstrip::LookUpValue(saved, key, def);
    }
    void SetInstValue(const char* key, const std::string& v) override { chstrip::StoreValue(saved, key, v); }
    std::vector<pc::PluginRef> PluginList(bool) override { return {}; }
    std::string LoadPluginInto(int, const pc::PluginRef&) override { return "not here"; }
    void OpenPluginWindow(int) override {}
    int MixSlot() override { return mixSlot; }
    chstrip::mix::StripMix& Mix() override { return mix; }

    void CheckValue(int k) const {
        const float v = params[(size_t)k];
        const chstrip::ParamInfo& in = chstrip::Info(k);
        if (!std::isfinite(v) || v < in.min || v > in.max)
            Fail("parameter out of range", Name(k) + " = " + std::to_string(v));
    }
    void CheckClosed() const {
        for (int k = 0; k < kNumParams; ++k)
            if (open[(size_t)k] != 0) Fail("gesture left open", Name(k));
    }
    // What a host stores must read back to the same record, and write the same text again.
    void CheckState() const {
        const std::string once = saved.Save();
        chstrip::SavedState back;
        if (!back.Load(once)) Fail("saved state does not load", once.substr(0, 200));
        // A restored project gets back the editor's values, the settings slots and the preset
        // name; other prefixes are not the editor's.
        decltype(chstrip::SavedState::values) kept;
        for (const auto& kv : saved.values)
            if (kv.first.compare(0, 3, "ui.") == 0 || kv.first.compare(0, 3, "ab.") == 0 ||
                kv.first.compare(0, 7, "preset.") == 0)
                kept.insert(kv);
        if (back.values != kept) {
            std::string diff;
            for (const auto& kv : kept) {
                auto it = back.values.find(kv.first);
                if (it == back.values.end() || it->second != kv.second)
                    diff += "[" + kv.first + "] = [" + kv.second + "] reads back as [" +
                            (it == back.values.end() ? std::string("<absent>") : it->second) + "] ";
            }
            for (const auto& kv : back.values)
                if (!kept.count(kv.first)) diff += "[" + kv.first + "] appears ";
            Fail("saved values do not load back", diff);
        }
        chstrip::SavedState expected = saved;
        expected.values = kept;
        if (back.Save() != expected.Save()) Fail("saved state changes on reload", once.substr(0, 200));
    }

    chstrip::ParamArray params = chstrip::DefaultParams();
    std::vector<int> open = std::vector<int>((size_t)kNumParams, 0);
    chstrip::SavedState saved;
    std::string trackName;
    uint32_t trackColour = 0;
    int mixSlot = -1;
    chstrip::Strip strip;
    chstrip::mix::StripMix mix{nullptr};
    bool registered;

  private:
    static std::string Name(int k) { return std::to_string(k) + " (" + chstrip::Info(k).name + ")"; }
    static int Index(int i, const char* what) {
        if (i < 0 || i >= kNumParams) Fail("parameter index out of range", std::string(what) + " " + std::to_string(i));
        return i;
    }
};

// The window's host part: the own instance plus window services, none of which leaves the
// process (no URL is opened, no file but the temporary home folder is written).
class FuzzHost : public Editor::Host {
  public:
    FuzzHost() : self(true) {}

    float Param(int i) override { return self.Param(i); }
    void BeginEdit(int i) override { self.BeginEdit(i); }
    void SetParam(int i, float v) override { self.SetParam(i, v); }
    void EndEdit(int i) override { self.EndEdit(i); }
    chstrip::Strip& GetStrip() override { return self.GetStrip(); }
    chstrip::Options GetOptions() override { return self.GetOptions(); }
    void SetOptions(const chstrip::Options& o) override { self.SetOptions(o); }
    std::string TrackName() override { return self.trackName; }
    uint32_t TrackColour() override { return 0; }
    std::vector<pc::PluginRef> PluginList(bool) override { return {}; }
    std::string LoadPluginInto(int, const pc::PluginRef&) override { return "not here"; }
    void OpenPluginWindow(int) override {}
    int MixSlot() override { return self.mixSlot; }
    chstrip::mix::StripMix& Mix() override { return self.mix; }

    Instance* Self() override { return &self; }
    std::string UiValue(const char* key, const char* def) override { return self.InstValue(key, def); }
    void SetUiValue(const char* key, const std::string& v) override { self.SetInstValue(key, v); }
    std::string GlobalValue(const char* key, const char* def) override {
        auto it = globals.find(key);
        return it == globals.end() ? std::string(def) : it->second;
    }
    bool SetGlobalValue(const char* key, const std::string& v) override {
        globals[key] = v;
        return true;
    }
    void RequestResize(float w, float h) override {
        if (!(w >= 1.0f && h >= 1.0f && w <= 16384.0f && h <= 16384.0f))
            Fail("size request", std::to_string(w) + " x " + std::to_string(h));
        if (input) {
            input->windowWidth = w;
            input->windowHeight = h;
        }
    }
    void SetCursor(int kind) override {
        if (kind < 0 || kind > 3) Fail("cursor kind", std::to_string(kind));
    }
    void OpenUrl(const std::string&) override {}
    void TextEntry(const Rect& r, const std::string& initial,
                   std::function<void(const std::string&)> done) override {
        if (input) input->OpenEntry(r, initial, std::move(done));
    }

    FuzzInstance self;
    std::map<std::string, std::string> globals;
    WindowInput* input = nullptr;
};

class Bytes {
  public:
    Bytes(const uint8_t* d, size_t n) : d_(d), n_(n) {}
    bool More() const { return at_ < n_; }
    uint8_t U8() { return at_ < n_ ? d_[at_++] : 0; }
    uint16_t U16() { return (uint16_t)(U8() | (U8() << 8)); }
    float Unit() { return (float)U16() / 65535.0f; }
    template <class T, size_t N>
    const T& Pick(const T (&list)[N]) {
        return list[U8() % N];
    }

  private:
    const uint8_t* d_;
    size_t n_;
    size_t at_ = 0;
};

const char* const kKeys[] = {
    "ui.view",      "ui.zoom",     "ui.look",     "ui.theme",     "ui.mix.mode",  "ui.w.strip", "ui.h.strip",
    "ui.w.graph",   "ui.h.graph",  "ui.cols.strip", "ui.contrast", "ui.tint",     "ui.tinton",  "ui.tintmode",
    "ui.vintage",   "ui.vknobs",   "ui.vpanel",   "ui.desk.skin", "ui.compmeter", "ui.inmeter", "ui.vuref",
    "ui.values",    "ui.help",     "ui.ana.avg",  "ui.ana.kb",    "ui.ana.hold",  "ui.ana.hide", "ui.ana.tilt",
    "ui.ana.ch",    "ui.mix.group", "ui.mix.bus", "ui.mix.bcol",  "ui.mix.mcol",  "ui.mix.nl",  "ui.mix.xt",
    "ui.mix.sum",   "ui.pop.3",    "ui.pop.1",    "ui.sx.3",      "ui.gx.1",      "ui.dbr.eq",  "ui.dbr.comp",
    "ui.eq.midtypes", "ab.cur",    "ab.0",        "ab.1",         "ab.clip",      "preset.name", "ui.pbmode",
};
const char* const kValues[] = {
    "",      "0",     "1",        "2",   "3",   "-1",  "7",        "strip", "graph", "vintage", "modern",
    "abc",   "1e9",   "nan",      "inf", "-inf", "0.5", "ff8800",  "-0",    "1.75",  "0.2",     "9999",
    "0,9",   "1.5",   "0 0 0 0",  "60",  "4200", "100", "-18",     "zz",    "12345678901234567890",
};
const char* const kGlobals[] = {"size.default"};
const uint32_t kKeyCodes[] = {
    8,      13,     27,     127,    9,      0,      1,      31,     32,     'a',    'z',    'Z', 'Y', 'y',
    '1',    '.',    ',',    '-',    '+',    ' ',    0x7F,   0x80,   0x9F,   0xA0,   0xE9,   0x20AC,
    0xE000, 0xE001, 0xE010, 0xE05F, 0xF8FF, 0xD800, 0xDFFF, 0xFFFF, 0x10000, 0x10FFFF, 0x110000, 0xFFFFFFFF,
};
const float kScales[] = {1.0f, 1.25f, 1.5f, 2.0f, 0.5f, 3.0f, 1.0f / 3.0f};
const int kButtons[] = {1, 1, 1, 3, 3, 2, 0, 4, 5, 8, 31, 32, -1};

struct Rig {
    FuzzHost host;
    std::unique_ptr<Editor> ed;
    std::unique_ptr<WindowInput> in;
    std::vector<std::unique_ptr<FuzzInstance>> others;
    zvtest::RecordingNvg* nvg = nullptr;
    uint32_t clock = 100000;
    float px = 0, py = 0;  // last pointer position, window pixels

    Rig() {
        chstrip::ui::ResetLook();
        Open();
    }
    ~Rig() {
        Close();
        others.clear();
    }

    // One drawing context for the run, with the vintage pictures decoded once: a window
    // decodes them for itself, which would take most of each run here. Whatever a window
    // creates beyond them goes with the window.
    static zvtest::RecordingNvg& Context() {
        static zvtest::RecordingNvg* shared = [] {
            auto* r = new zvtest::RecordingNvg(true, false);
            r->keepPaths = false;
            return r;
        }();
        return *shared;
    }
    static const chstrip::ui::vintage::Images& Pictures() {
        static chstrip::ui::vintage::Images* set = [] {
            auto* s = new chstrip::ui::vintage::Images();
            s->Ensure(Context().Ctx());
            return s;
        }();
        return *set;
    }
    static int& PictureTextures() {
        static int last = 0;
        return last;
    }

    void Open() {
        nvg = &Context();
        if (PictureTextures() == 0) {
            Pictures();
            for (const auto& t : nvg->textures) PictureTextures() = std::max(PictureTextures(), t.first);
        }
        ed = std::make_unique<Editor>(&host);
        ed->images = Pictures();
        ed->mixer.images = Pictures();
        in = std::make_unique<WindowInput>(*ed);
        host.input = in.get();
        ed->Layout();
        in->windowWidth = ed->width * ed->zoom;
        in->windowHeight = (100.0f + ed->contentHeight) * ed->zoom;
    }
    void Close() {
        host.input = nullptr;
        in.reset();
        ed.reset();
        std::vector<int> gone;
        for (const auto& t : nvg->textures)
            if (t.first > PictureTextures()) gone.push_back(t.first);
        for (int id : gone) nvgDeleteImage(nvg->Ctx(), id);
    }

    std::vector<FuzzInstance*> All() {
        std::vector<FuzzInstance*> v{&host.self};
        for (auto& o : others) v.push_back(o.get());
        return v;
    }
    bool ButtonsUp() const { return (in->buttonsDown & ((1u << 1) | (1u << 3))) == 0; }

    // A point inside a hit of the current layout (or of the mixer), in window pixels.
    bool OnHit(Bytes& b, float& x, float& y) {
        const float k = ed->zoom * in->scale;
        const float fx = b.Unit(), fy = b.Unit();
        const uint8_t pick = b.U8();
        if (ed->mixerView) {
            if (ed->mixer.hits.empty()) return false;
            const auto& h = ed->mixer.hits[pick % ed->mixer.hits.size()];
            x = (h.x + h.w * fx) * k;
            y = (h.y + h.h * fy) * k;
            return true;
        }
        if (ed->hits.empty()) return false;
        const Editor::Hit& h = ed->hits[pick % ed->hits.size()];
        x = (h.r.x + h.r.w * fx) * k;
        y = (h.r.y + 100.0f + h.r.h * fy) * k;
        return true;
    }
    void RawPoint(Bytes& b, float& x, float& y) {
        x = (b.Unit() * 1.2f - 0.1f) * in->windowWidth * in->scale;
        y = (b.Unit() * 1.2f - 0.1f) * in->windowHeight * in->scale;
    }
    void Press(int button, float x, float y, unsigned mods, uint32_t dt) {
        clock += dt;
        px = x;
        py = y;
        in->OnButton({button, true, x, y, mods, clock});
    }
    void Release(int button, float x, float y) { in->OnButton({button, false, x, y, 0, clock}); }

    void Draw() {
        std::lock_guard<std::recursive_mutex> lock(chstrip::Session::Get().mutex);
        ed->CheckShown();
        nvg->BeginFrame(in->windowWidth * in->scale, in->windowHeight * in->scale);
        NVGcontext* vg = nvg->Ctx();
        nvgSave(vg);
        nvgScale(vg, in->scale * ed->zoom, in->scale * ed->zoom);
        if (ed->mixerView)
            ed->mixer.DrawFrame(vg);
        else
            ed->DrawUnzoomed(vg);
        nvgRestore(vg);
        nvg->EndFrame();
    }

    void Step(Bytes& b) {
        const uint8_t op = b.U8();
        const unsigned mods = b.U8() & 0x0F;
        switch (op % 24) {
            case 0: {  // a press anywhere (or outside)
                float x, y;
                RawPoint(b, x, y);
                Press(b.Pick(kButtons), x, y, mods, b.U8() * 4u);
                break;
            }
            case 1:
            case 2: {  // a press on something, and maybe a drag and the release
                float x, y;
                if (!OnHit(b, x, y)) break;
                const int button = b.Pick(kButtons);
                Press(button, x, y, mods, 400 + b.U8());
                const int moves = b.U8() % 6;
                for (int i = 0; i < moves; ++i) {
                    px += ((float)b.U8() - 128.0f) * 0.5f;
                    py += ((float)b.U8() - 128.0f) * 0.5f;
                    in->OnMotion({px, py, mods});
                }
                if (op % 24 == 1) Release(button, px, py);
                break;
            }
            case 3:
                Release(b.Pick(kButtons), px, py);
                break;
            case 4:  // motion, with or without a button held
                RawPoint(b, px, py);
                in->OnMotion({px, py, mods});
                break;
            case 5: {
                const float deltas[] = {1, -1, 3, -3, 0.5f, -0.25f, 0, 1e-6f, 120, NAN, INFINITY};
                float x, y;
                if (!OnHit(b, x, y)) RawPoint(b, x, y);
                in->OnScroll({x, y, b.Pick(deltas), b.Pick(deltas), mods});
                break;
            }
            case 6: {  // a double click, quick or just too slow
                float x, y;
                if (!OnHit(b, x, y)) break;
                const uint32_t gap = b.U8() % 2 ? 100 : 349 + b.U8() % 3;
                Press(1, x, y, mods, 400);
                Release(1, x, y);
                Press(1, x + (float)(b.U8() % 5), y, mods, gap);
                Release(1, x, y);
                break;
            }
            case 7:
                in->OnKey({b.U8() % 8 != 0, b.Pick(kKeyCodes), mods});
                break;
            case 8: {  // typed text: a character with its bytes, which may be invalid UTF-8
                char bytes[5] = {(char)b.U8(), (char)b.U8(), (char)b.U8(), (char)b.U8(), 0};
                const uint32_t c = b.U8() % 2 ? b.Pick(kKeyCodes) : (uint32_t)b.U16() | ((uint32_t)(b.U8() % 4) << 16);
                in->OnText({c, bytes, mods});
                break;
            }
            case 9:  // the host resizes the window
                in->windowWidth = 1.0f + b.U16() % 5000;
                in->windowHeight = 1.0f + b.U16() % 3000;
                break;
            case 10:
                in->scale = b.Pick(kScales);
                break;
            case 11: {
                const float steps[] = {0.0f, 0.016f, 0.033f, 0.2f, 0.35f, 1.0f, 5.0f};
                ed->Tick(std::fmin(b.Pick(steps), 0.2f));
                break;
            }
            case 12:
                Draw();
                break;
            case 13:
            case 14: {  // a stored setting of some instance changes under the editor
                std::vector<FuzzInstance*> all = All();
                FuzzInstance* t = all[b.U8() % all.size()];
                t->SetInstValue(b.Pick(kKeys), b.Pick(kValues));
                if (b.U8() % 2) ed->Layout();
                break;
            }
            case 15: {  // popups opened and closed as the editor's own presses would
                bool* flags[] = {&ed->menuState.gearOpen,        &ed->menuState.compSettingsOpen,
                                 &ed->menuState.presetMenuOpen,  &ed->menuState.analyzerMenuOpen,
                                 &ed->menuState.dsSettingsOpen,  &ed->menuState.pbOpen,
                                 &ed->menuState.routeMenuOpen,   &ed->menuState.modeMenuOpen,
                                 &ed->menuState.consoleMenuOpen, &ed->menuState.keyPanelOpen,
                                 &ed->menuState.eqSettingsOpen,  &ed->menuState.aboutOpen};
                std::lock_guard<std::recursive_mutex> lock(chstrip::Session::Get().mutex);
                bool* f = b.Pick(flags);
                *f = !*f;
                ed->menuState.keyPanelTarget = b.U8() % 2;
                ed->Layout();
                break;
            }
            case 16: {  // another instance appears
                if (others.size() >= 40) break;
                auto o = std::make_unique<FuzzInstance>(true);
                const char* names[] = {"", "vox", "Drums", "x", "\xc3\xa9t\xc3\xa9", "a very long track name here"};
                o->trackName = b.Pick(names);
                o->trackColour = b.U8() % 2 ? 0 : (uint32_t)b.U16() * 255u;
                const char* modes[] = {"0", "0", "1", "2", "5", "x"};
                o->SetInstValue("ui.mix.mode", b.Pick(modes));
                o->mixSlot = (int)(b.U8() % 8) - 1;
                others.push_back(std::move(o));
                break;
            }
            case 17:  // and one goes, shown or not
                if (!others.empty()) others.erase(others.begin() + (long)(b.U8() % others.size()));
                break;
            case 18: {  // host automation, within the range as hosts send it
                std::vector<FuzzInstance*> all = All();
                FuzzInstance* t = all[b.U8() % all.size()];
                const int k = b.U16() % kNumParams;
                const chstrip::ParamInfo& info = chstrip::Info(k);
                t->params[(size_t)k] = info.min + (info.max - info.min) * b.Unit();
                break;
            }
            case 19: {  // the editor shows another instance or bus, as chips and menus do
                std::vector<FuzzInstance*> all = All();
                FuzzInstance* t = all[b.U8() % all.size()];
                if (b.U8() % 2)
                    ed->ShowInstance(t);
                else
                    ed->ShowBus(t);
                break;
            }
            case 20:
                clock += b.U8() % 2 ? 0xFFFFFF00u : 1u;  // the event clock wraps or stalls
                break;
            case 21:
                if (b.U8() % 2)
                    host.SetGlobalValue(b.Pick(kGlobals), b.Pick(kValues));
                else
                    host.self.params[(size_t)chstrip::p::ExpertMode] = b.U8() % 2;
                break;
            case 22:  // the window is closed and opened again (never mid-press)
                if (ButtonsUp() && b.U8() % 4 == 0) {
                    Close();
                    for (FuzzInstance* t : All()) t->CheckClosed();
                    Open();
                }
                break;
            case 23:
                for (FuzzInstance* t : All()) t->CheckState();
                break;
        }
    }

    void Check() {
        for (FuzzInstance* t : All()) {
            for (int k = 0; k < kNumParams; ++k) t->CheckValue(k);
            if (ButtonsUp() && !in->entryOpen) t->CheckClosed();
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Presets and settings files go to a home folder of the run's own.
    static char home[] = "/tmp/zv-editor-fuzz-XXXXXX";
    if (mkdtemp(home) == nullptr) std::abort();
    setenv("HOME", home, 1);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes b(data, size);
    Rig rig;
    int steps = 0;
    while (b.More() && steps++ < 400) {
        rig.Step(b);
        rig.Check();
    }
    // Let go of every button, as a user finally does; then nothing may be left open.
    rig.Release(1, rig.px, rig.py);
    rig.Release(3, rig.px, rig.py);
    if (rig.in->entryOpen) rig.in->FinishEntry(false);
    rig.Check();
    rig.ed->Tick(0.2f);
    rig.Draw();
    for (FuzzInstance* t : rig.All()) {
        t->CheckClosed();
        t->CheckState();
    }
    return 0;
}
