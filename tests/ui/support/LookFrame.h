// One frame recorded in the plain look (accent theme 0, the modern look unless asked), the look
// reset again when the frame goes: the drawing kit's tests draw into it.
#pragma once

#include <vector>

#include "support/RecordingNvg.h"
#include "ui/Look.h"

namespace zvtest {

struct LookFrame {
    RecordingNvg rec;
    explicit LookFrame(float width = 800, float height = 600, bool vintage = false) {
        chstrip::ui::ResetLook();
        chstrip::ui::CurrentTheme() = 0;
        chstrip::ui::CurrentLook().vintage = vintage;
        rec.BeginFrame(width, height);
    }
    ~LookFrame() {
        rec.EndFrame();
        chstrip::ui::ResetLook();
    }
    LookFrame(const LookFrame&) = delete;
    LookFrame& operator=(const LookFrame&) = delete;
    NVGcontext* vg() { return rec.Ctx(); }
    // The calls of one kind, in drawing order.
    std::vector<const DrawCall*> Calls(DrawCall::Kind kind) const {
        std::vector<const DrawCall*> out;
        for (const DrawCall& c : rec.calls)
            if (c.kind == kind) out.push_back(&c);
        return out;
    }
};

}  // namespace zvtest
