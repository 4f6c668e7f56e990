// Edits an instance made on another instance's word (the mixer's commands, another instance's
// editor), marked until the host is told of them. Marked from any thread, taken on one thread
// (the audio thread after a block, or the main thread); nothing waits or allocates.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/Params.h"
#include "plugin/HostLink.h"

namespace chstrip {

class OutsideEdits {
  public:
    // `edit` is one of HostLink's kBegin, kValue, kEnd.
    void Mark(int index, int edit) {
        if (index < 0 || index >= kNumParams || edit < 0 || edit >= kEdits) return;
        bits_[edit][index / 64].fetch_or(uint64_t{1} << (index % 64));
        // After the bit: a taker that finds no flag has nothing to miss.
        any_.store(true);
    }

    // Whether a mark waits to be taken.
    bool Any() const { return any_.load(std::memory_order_relaxed); }

    // Calls take(index, edit) for every mark and clears them: parameters in index order, each
    // one's begin before its value before its end.
    template <class Take>
    void TakeAll(Take&& take) {
        if (!any_.load(std::memory_order_relaxed)) return;
        any_.store(false);
        for (int w = 0; w < kWords; ++w) {
            uint64_t marks[kEdits], all = 0;
            for (int e = 0; e < kEdits; ++e) all |= marks[e] = bits_[e][w].exchange(0);
            while (all != 0) {
                const int bit = __builtin_ctzll(all);
                all &= all - 1;
                for (int e = 0; e < kEdits; ++e)
                    if ((marks[e] >> bit) & 1u) take(w * 64 + bit, e);
            }
        }
    }

  private:
    static constexpr int kEdits = 3;
    static constexpr int kWords = (kNumParams + 63) / 64;
    static_assert(HostLink::kEnd + 1 == kEdits, "one mark word per kind of edit");
    std::atomic<uint64_t> bits_[kEdits][kWords] = {};
    std::atomic<bool> any_{false};
};

}  // namespace chstrip
