// A tap on the texts the drawing kit draws. NanoVG hands text to its renderer as textured
// triangles only, so tests that need to know what was written, where and how, install an
// observer here; the product never does, and the text routine then pays one pointer test.
#pragma once

#include "nanovg.h"

namespace chstrip::ui {

struct TextSeen {
    NVGcontext* ctx = nullptr;  // the context drawn into (its transform is the text's)
    const char* text = "";
    float x = 0, y = 0;  // as given to the text routine, in the current transform
    const char* face = "";
    float size = 0;  // nominal size, before the face's factor
    NVGcolor colour{};
    float tracking = 0;
    int align = 0;    // 0 left, 1 centre, 2 right; y is the line's middle
    float width = 0;  // tracked width as drawn
};

struct TextObserver {
    void (*seen)(void* user, const TextSeen& text) = nullptr;
    void* user = nullptr;
};

// The process-wide observer (empty unless a test set one).
TextObserver& CurrentTextObserver();

inline void ObserveText(const TextSeen& text) {
    const TextObserver& o = CurrentTextObserver();
    if (o.seen != nullptr) o.seen(o.user, text);
}

}  // namespace chstrip::ui
