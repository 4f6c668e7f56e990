// The drag and wheel laws on their own.
#include <gtest/gtest.h>

#include "ui/DragWheel.h"

using namespace chstrip::ui;

namespace {

TEST(InputLaws, DragTravelForTheFullRange) {
    EXPECT_FLOAT_EQ(law::Drag(0.0f, 200.0f, law::kKnobPixels, false), 1.0f);
    EXPECT_FLOAT_EQ(law::Drag(0.0f, 100.0f, law::kKnobPixels, false), 0.5f);
    EXPECT_FLOAT_EQ(law::Drag(0.0f, 200.0f, law::kKnobPixels, true), 0.1f);
    EXPECT_FLOAT_EQ(law::Drag(0.0f, 2000.0f, law::kKnobPixels, true), 1.0f);
    // Reversed controls move the other way; every result stays in 0..1.
    EXPECT_FLOAT_EQ(law::Drag(0.5f, 50.0f, law::kKnobPixels, false, true), 0.25f);
    EXPECT_FLOAT_EQ(law::Drag(0.9f, 500.0f, law::kKnobPixels, false), 1.0f);
    EXPECT_FLOAT_EQ(law::Drag(0.1f, -500.0f, law::kKnobPixels, false), 0.0f);
    // A track without length moves nothing.
    EXPECT_FLOAT_EQ(law::Drag(0.3f, 50.0f, 0.0f, false), 0.3f);
}

TEST(InputLaws, SteppedKnobsMoveTwelvePixelsPerStep) {
    EXPECT_EQ(law::SimpleSteps(9), 6);
    EXPECT_EQ(law::SimpleSteps(10), 7);
    EXPECT_EQ(law::SimpleSteps(11), 7);
    EXPECT_EQ(law::SimpleSteps(8), 0);
    // Ratio: 6 positions, 5 gaps of 12 px.
    EXPECT_FLOAT_EQ(law::SteppedDrag(0.0f, 12.0f, 6, false), 0.2f);
    EXPECT_FLOAT_EQ(law::SteppedDrag(0.0f, 60.0f, 6, false), 1.0f);
    EXPECT_FLOAT_EQ(law::SteppedDrag(0.0f, 120.0f, 6, true), 0.2f);
}

TEST(InputLaws, WheelNotches) {
    EXPECT_FLOAT_EQ(law::Wheel(0.5f, 1.0f, false), 0.52f);
    EXPECT_FLOAT_EQ(law::Wheel(0.5f, -2.0f, true), 0.49f);
    EXPECT_FLOAT_EQ(law::Wheel(0.5f, 1.0f, false, true), 0.48f);
    EXPECT_FLOAT_EQ(law::Wheel(0.99f, 3.0f, false), 1.0f);
    // Stepped knobs move exactly one position whatever the notch size.
    EXPECT_FLOAT_EQ(law::SteppedWheel(2.0f / 6.0f, 0.25f, 7), 3.0f / 6.0f);
    EXPECT_FLOAT_EQ(law::SteppedWheel(2.0f / 6.0f, -3.0f, 7), 1.0f / 6.0f);
    EXPECT_FLOAT_EQ(law::SteppedWheel(1.0f, 1.0f, 7), 1.0f);
    EXPECT_FLOAT_EQ(law::SteppedWheel(0.0f, -1.0f, 6), 0.0f);
}

}  // namespace
