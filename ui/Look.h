// The process-wide look every drawer reads, and the inks and accents derived from it.
#pragma once

#include "nanovg.h"

namespace chstrip::ui {

// What the current frame is drawn as. Set by the draw pass before anything is drawn.
struct Look {
    bool vintage = false;  // plates and film-strip knobs
    int contrast = 0;      // modern panel contrast 0..2
    int knobStyle = 3;     // vintage knob style, 2 or 3
    int plate = 6;         // 0 dark, 2 brushed, 3..6 console plates (skin + 2)
    int depth = 0;         // dark wells around what is drawn; above 0 the light inks apply
    int skin = 0;          // console skin on the plates, 0 none, else 1..4
    int consoleTint = 0;   // console model tinting the modern panels, 0 none, else 1..4
};

Look& CurrentLook();
int& CurrentTheme();  // accent palette 0..3
float& TextScale();   // 1.3, applied to "Rajdhani" and "Saira"

// The start of a strip or graph frame: the stored look values as read from the settings
// (unclamped integers) and the editor's members, turned into the look record and theme.
struct LookInputs {
    int theme = 0;  // "ui.theme"
    bool vintage = false;
    int contrast = 0;     // "ui.contrast"
    int vknobs = 3;       // "ui.vknobs"
    int vpanel = 6;       // "ui.vpanel"
    int skin = 0;         // console model whose surfaces are shown, 0 none
    int consoleTint = 0;  // console model of the shown channel in the modern look, 0 none
};
void ApplyLook(const LookInputs& in);

// The mixer view's look; the theme keeps its value.
void ResetLook();

// Raises the look's depth for the drawing on a dark well; lowered again at scope end.
struct DarkGround {
    DarkGround() { ++CurrentLook().depth; }
    ~DarkGround() { --CurrentLook().depth; }
    DarkGround(const DarkGround&) = delete;
    DarkGround& operator=(const DarkGround&) = delete;
};

// Colour from bytes given as ints or floats; out-of-range and NaN values are clamped.
unsigned char ToByte(float v);

namespace col {
NVGcolor Title();
NVGcolor Label();
NVGcolor Dim();
NVGcolor Faint();
NVGcolor Text(int alpha);
NVGcolor Orange(int alpha = 255);
NVGcolor Cyan(int alpha = 255);
NVGcolor CyanDeep();
NVGcolor CyanDark();
NVGcolor OnPlate(NVGcolor colour);
NVGcolor Band(int index, int alpha = 255);
NVGcolor Hex(unsigned rgb, int alpha = 255);
// The colour at a fraction of its alpha.
NVGcolor Fade(NVGcolor colour, float factor);
}  // namespace col

}  // namespace chstrip::ui
