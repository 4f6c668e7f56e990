// The EQ graph's plot arithmetic, shared by its curves, its dynamic overlay and its readouts.
#pragma once

#include <string>

#include "ui/graph/Spectrum.h"

namespace chstrip {
namespace ui {
namespace graph {

// Columns across the plot: about one per two pixels, n + 1 points with both ends; 0 when too narrow.
int EqColumns(const Axis& a);
float EqColumnX(const Axis& a, int j, int n);
// 20 Hz .. 20 kHz across the plot, clamped at its ends.
double EqColumnHz(const Axis& a, float x);
// Height of an EQ gain in a plot showing -range..+range with 0 dB in the middle.
float EqGainY(const Axis& a, float range, double db);
// 20 log10, with silence and garbage far below any plot.
double MagnitudeDb(double mag);
// The gain labels' spacing for a range, and the first (highest) label.
void GainLabelSteps(float range, float& step, float& start);

// What the crosshair reads at a frequency: "A4 +0" and its MIDI note.
struct NoteReading {
    int note = 0;
    int cents = 0;
    std::string text;
};
NoteReading ReadNote(double hz);

}  // namespace graph
}  // namespace ui
}  // namespace chstrip
