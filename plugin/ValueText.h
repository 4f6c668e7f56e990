// Host-facing value texts: the labels of choices and the parsing of typed values.
#pragma once

namespace chstrip {

// Label of choice value `value` of parameter `index` as hosts list it; returns the full length.
int ChoiceLabel(int index, int value, char* buf, int size);
// Display text of a plain value for the host (raw values, as automation sees them).
int ValueText(int index, double value, char* buf, int size);
// Reads a typed text back into a plain value clamped to the parameter's range.
// Accepts the display texts and bare numbers with or without unit; false when nothing fits.
bool ParseValueText(int index, const char* text, double* value);

}  // namespace chstrip
