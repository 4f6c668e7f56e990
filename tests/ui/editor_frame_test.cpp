#include <gtest/gtest.h>

#include "tests/ui/FakeHost.h"

using namespace chstrip;
using namespace chstrip::ui;
using chstrip::ui::test::FakeHost;

TEST(EditorFrame, FreshEditorLaysOutTheStripView) {
    FakeHost host;
    Editor ed(&host);
    ed.Layout();
    EXPECT_FALSE(ed.mixerView);
    EXPECT_FALSE(ed.graphView);
    EXPECT_FLOAT_EQ(ed.zoom, 0.8f);
    ASSERT_FALSE(host.resizes.empty());
}
