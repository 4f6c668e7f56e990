// Shared set-up of the mix benchmarks: a private block whose strips have each ticked once and
// published one chunk of a quiet sine.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "plugin/mix/MixBlock.h"
#include "plugin/mix/StripMix.h"
#include "tests/mix/mix_support.h"

namespace mixbench {

struct PublishedStrips {
    chstrip::mix::Block* block = chstrip::mix::detail::OpenPrivate();
    std::vector<mixtest::FakeInstance> insts;
    std::vector<std::unique_ptr<chstrip::mix::StripMix>> strips;
    float L[256], R[256];

    // `n` strips; with `groups` > 0, strip i joins group "G<i % groups>".
    explicit PublishedStrips(int n, int groups = 0) : insts((size_t)n) {
        for (int i = 0; i < 256; ++i) L[i] = R[i] = 0.1f * (float)std::sin(0.1 * i);
        for (int i = 0; i < n; ++i) {
            strips.push_back(std::make_unique<chstrip::mix::StripMix>(block));
            if (groups > 0) insts[(size_t)i].values["ui.mix.group"] = "G" + std::to_string(i % groups);
            strips.back()->Tick(0.05f, insts[(size_t)i], "", 0);
            strips.back()->PublishStrip(L, R, 256, 0);
        }
    }
    ~PublishedStrips() {
        strips.clear();
        chstrip::mix::detail::Unmap(block);
    }
    PublishedStrips(const PublishedStrips&) = delete;
    PublishedStrips& operator=(const PublishedStrips&) = delete;
};

}  // namespace mixbench
