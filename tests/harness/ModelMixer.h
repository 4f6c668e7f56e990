// The master's mixer as the view model draws it over a block: tells the tests where the window
// draws a strip's controls, and drives the model's own gestures.
#pragma once

#include "plugin/mix/MixBlock.h"
#include "support/RecordingNvg.h"
#include "tests/ui/FakeMixHost.h"
#include "ui/mixer/MixEditor.h"

namespace zvh {

// While it lives, this process's mix clock stands at the moment it was made: a model drawn under
// it sees the block as of that moment, however long the drawing takes (the first draw decodes
// images, which takes a loaded machine seconds, while no audio keeps the strips alive).
class StillMixClock {
  public:
    StillMixClock() {
        at_ = chstrip::mix::NowMs();
        chstrip::mix::SetClock(&Now);
    }
    ~StillMixClock() { chstrip::mix::SetClock(nullptr); }
    StillMixClock(const StillMixClock&) = delete;
    StillMixClock& operator=(const StillMixClock&) = delete;

  private:
    static int64_t Now() { return at_; }
    static inline int64_t at_ = 0;
};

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
        const StillMixClock still;
        rec.BeginFrame(1240, 720);
        view.DrawFrame(rec.Ctx());
        rec.EndFrame();
    }
};

}  // namespace zvh
