// The graph view's column laws and card data, shared by the layout, the drawing and the tests.
#pragma once

#include <vector>

namespace chstrip {
namespace ui {
namespace graph {

// Base height of a module card before the column width and extra height count.
float BaseCardHeight(int id);
// How far a card may grow to fill its column.
float GrowthCap(int id);
// Columns before tall stacks ask for more.
int InitialColumns(float width, int cards);
// The narrowest width that starts with this many columns (0 for two).
float WidthForColumns(int columns);
// Min-max split of the cards (order kept) into columns; the tallest column's height.
float Partition(const std::vector<float>& heights, int columns, std::vector<int>& columnOf);
// Card heights that depend on the column width: one row of knobs or two.
float CompCardHeight(float columnWidth, bool expert);
float GateCardHeight(float columnWidth, int gateMode, bool expert);
int GateKnobCount(int gateMode, bool expert);
// The fader card before its column's spare height: taller in a column too narrow for the panel's
// wide form.
float FaderCardHeight(float columnWidth, bool expert);

struct CardInfo {
    const char* title;
    int onParam;
    float handle, handleVintage;  // move-handle width
    float openLarge;              // open-large button offset
};
const CardInfo& Card(int id);

// The large view's default height per id and its limits.
float PopDefaultHeight(int id);
// Width and height from stored text; anything unusable gives the default size.
void ParsePopSize(const char* text, int id, float& w, float& h);

}  // namespace graph
}  // namespace ui
}  // namespace chstrip
