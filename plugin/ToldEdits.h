// The edits a block took on another instance's word, as a host that hears gestures is told them
// after the block: a value inside the gesture that is open for its parameter (whoever began it),
// else inside one of its own; a begin or an end only where it opens or closes one. Audio thread
// only; nothing allocates.
#pragma once

#include <cstdint>

#include "common/Params.h"
#include "plugin/HostLink.h"

namespace chstrip {

class ToldEdits {
  public:
    // The block took an edit (HostLink's kBegin, kValue with the value it plays, kEnd).
    void Take(int index, int edit, float value) {
        if (index < 0 || index >= kNumParams || edit < HostLink::kBegin || edit > HostLink::kEnd) return;
        if (want_[index] == 0) order_[count_++] = (uint16_t)index;
        want_[index] |= (uint8_t)(1u << edit);
        if (edit == HostLink::kValue) value_[index] = value;
    }

    // A gesture the host was told of by someone else (the framework, for the editor).
    void Seen(int index, bool begin) {
        if (index >= 0 && index < kNumParams) open_[index] = begin;
    }

    bool Open(int index) const { return index >= 0 && index < kNumParams && open_[index]; }

    // Hands every edit to push(edit, index, value), which is false when the host takes no more;
    // what is left then is told at the next call, in the same order.
    template <class Push>
    void Tell(Push&& push) {
        uint32_t kept = 0;
        bool full = false;
        for (uint32_t k = 0; k < count_; ++k) {
            const int i = order_[k];
            if (!full) full = !TellOne(i, push);
            if (want_[i] != 0) order_[kept++] = (uint16_t)i;
        }
        count_ = kept;
    }

  private:
    static constexpr uint8_t kBeginBit = 1u << HostLink::kBegin, kValueBit = 1u << HostLink::kValue,
                             kEndBit = 1u << HostLink::kEnd, kCloseBit = 8;  // ends a gesture of its own

    template <class Push>
    bool TellOne(int i, Push& push) {
        uint8_t& w = want_[i];
        if ((w & kBeginBit) != 0 && !open_[i]) {
            if (!push(HostLink::kBegin, i, 0.0f)) return false;
            open_[i] = true;
        }
        w &= (uint8_t)~kBeginBit;
        if ((w & kValueBit) != 0) {
            if (!open_[i]) {
                if (!push(HostLink::kBegin, i, 0.0f)) return false;
                open_[i] = true;
                w |= kCloseBit;
            }
            if (!push(HostLink::kValue, i, value_[i])) return false;
            w &= (uint8_t)~kValueBit;
        }
        if ((w & (kEndBit | kCloseBit)) != 0 && open_[i]) {
            if (!push(HostLink::kEnd, i, 0.0f)) return false;
            open_[i] = false;
        }
        w = 0;
        return true;
    }

    uint8_t want_[kNumParams] = {};
    float value_[kNumParams] = {};
    bool open_[kNumParams] = {};
    // The parameters with a want, in the order they came.
    uint16_t order_[kNumParams] = {};
    uint32_t count_ = 0;
};

}  // namespace chstrip
