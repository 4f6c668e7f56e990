// The master's mixer as the view model draws it over a block: tells the tests where the window
// draws a strip's controls, and drives the model's own gestures.
#pragma once

#include "plugin/mix/MixBlock.h"
#include "support/RecordingNvg.h"
#include "tests/ui/FakeMixHost.h"
#include "ui/mixer/MixEditor.h"

namespace zvh {

struct ModelMixer {
    chstrip::ui::test::QuietMixHost host;
    chstrip::ui::MixEditor view{&host};
    zvtest::RecordingNvg rec;

    explicit ModelMixer(chstrip::mix::Block* block) {
        view.block = block;
        Draw();
    }
    // One frame at the mixer's own size, which lays out the hits.
    void Draw() {
        rec.BeginFrame(1240, 720);
        view.DrawFrame(rec.Ctx());
        rec.EndFrame();
    }
};

}  // namespace zvh
