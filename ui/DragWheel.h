// The laws by which drags and wheel notches move a control's normalised position.
// Plain functions: the editor's handlers apply them to its hits and parameters.
#pragma once

namespace chstrip {
namespace ui {
namespace law {

// Pixels of vertical travel for a knob's full range; Shift makes the travel ten times longer.
constexpr float kKnobPixels = 200.0f;
constexpr float kFineFactor = 0.1f;
// Pixels per position of the stepped knobs of simple mode.
constexpr float kStepPixels = 12.0f;
// Wheel notch as a fraction of the range, and with Shift.
constexpr float kWheelStep = 0.02f;
constexpr float kWheelFine = 0.005f;

// Incremental drag: position b moved by `travel` pixels (positive = towards the
// maximum) on a control whose full range spans `pixels`; reversed controls move the
// other way. The result is clamped to 0..1.
float Drag(float b, float travel, float pixels, bool fine, bool reversed = false);

// The stepped knobs of simple mode: `steps` positions, 12 pixels each.
float SteppedDrag(float b, float travel, int steps, bool fine);

// One wheel turn of `notches` on a continuous control, clamped to 0..1.
float Wheel(float pos, float notches, bool fine, bool reversed = false);

// One wheel turn on a stepped knob: exactly one position up or down.
float SteppedWheel(float pos, float notches, int steps);

// Positions of the stepped knobs of simple mode (Comp Ratio, Attack, Release), 0 for others.
int SimpleSteps(int param);

// Controls whose value grows downward (the De-Esser ranges, shown as reductions).
bool Reversed(int param);

}  // namespace law
}  // namespace ui
}  // namespace chstrip
