// The CLAP deliverable's editor in a host that runs with a comma-decimal locale, as a Qt or GTK
// host does after setlocale(LC_ALL, ""): the size buttons still step the zoom.
#include <clocale>
#include <cmath>
#include <memory>
#include <string>

#include "XvfbEditor.h"
#include "tests/CommaLocale.h"

namespace {

using zvh::EditorRig;

class CommaLocaleEditor : public zvh::XvfbEditorTest {
  protected:
    // The locale is in force before the plug-in is loaded and until it is gone.
    void SetUp() override {
        locale_ = std::make_unique<zvtest::CommaLocale>(LC_ALL);
        if (!locale_->active) GTEST_SKIP() << "no comma-decimal locale installed";
        XvfbEditorTest::SetUp();
    }
    void TearDown() override {
        plugin.reset();
        locale_.reset();
    }
    std::unique_ptr<zvtest::CommaLocale> locale_;
};

const chstrip::ui::Editor::Hit* SizeStep(chstrip::ui::Editor& ed, int step) {
    for (const auto& h : ed.hits)
        if (h.kind == chstrip::ui::Editor::kSizeStep && h.index == step) return &h;
    return nullptr;
}

TEST_F(CommaLocaleEditor, SizePlusStepsTheZoomUp) {
    if (Stopped()) return;
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.2f", 0.9);
    ASSERT_STREQ(probe, "0,90");  // the locale really is in force

    SetState("ui.look modern\nui.zoom 0.8\n");
    EditorRig rig(*plugin);
    ASSERT_NO_FATAL_FAILURE(zvh::OpenEditor(rig));
    ASSERT_TRUE(zvh::PointerAway(rig)) << "the editor did not settle with the pointer away";
    const int w0 = (int)std::lround(model.ed.width * 0.8f);
    ASSERT_EQ(zvh::WaitForWidth(rig, w0), w0);

    for (float zoom : {0.8f, 0.9f}) {
        SCOPED_TRACE(zoom);
        model.ed.zoom = zoom;
        const auto* plus = SizeStep(model.ed, 1);
        ASSERT_NE(plus, nullptr);
        ASSERT_TRUE(zvh::ClickContent(rig, plus->r, zoom))
            << "the editor did not settle after the click on +";
        ASSERT_TRUE(zvh::PointerAway(rig)) << "the editor did not settle with the pointer away";
        const float next = std::round((zoom + 0.1f) * 10.0f) / 10.0f;
        const int want = (int)std::lround(model.ed.width * next);
        int h = 0;
        EXPECT_EQ(zvh::WaitForWidth(rig, want, &h), want);
        EXPECT_NEAR(h, (model.ed.contentHeight + 100) * next, 1.5f);
    }
    rig.Close();
    EXPECT_EQ(zvh::LineValue(zvh::StripText(*plugin), "ui.zoom"), "1.00");
}

}  // namespace
