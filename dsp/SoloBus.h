// The process-wide count of soloed strips.
#pragma once

#include <atomic>

namespace chstrip {

struct SoloBus {
    std::atomic<int> count{0};
    // Created on first use, never destroyed.
    static SoloBus& Get();
};

}  // namespace chstrip
