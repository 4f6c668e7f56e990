// The compressor and de-esser histories as the graphs draw them: every two ring
// points merged into one by maxima, 8 to 12 seconds kept.
#pragma once

#include <vector>

#include "dsp/Meters.h"

namespace chstrip {
namespace ui {
namespace graph {

constexpr size_t kHistoryTrimAbove = 1200;
constexpr size_t kHistoryKeep = 800;
// What the merged vectors may reach before a trim (a full ring merged on top of
// 1200 points), reserved up front so no drain allocates.
constexpr size_t kHistoryCapacity = kHistoryTrimAbove + CompHistory::kSize / 2;
static_assert(DsHistory::kSize == CompHistory::kSize, "one capacity for both histories");

CompPoint MaxOf(const CompPoint& a, const CompPoint& b);
DsPoint MaxOf(const DsPoint& a, const DsPoint& b);

// Empties the ring, pairs its points into `points` (a lone first half waits in
// `pending` for the next call) and trims to the newest 800 past 1200.
void DrainHistory(CompHistory& ring, std::vector<CompPoint>& points, CompPoint& pending, int& pairCount);
void DrainHistory(DsHistory& ring, std::vector<DsPoint>& points, DsPoint& pending, int& pairCount);

// Drops what the ring holds.
template <class Ring>
void DropPending(Ring& ring) {
    ring.read.store(ring.write.load(std::memory_order_acquire), std::memory_order_release);
}

}  // namespace graph
}  // namespace ui
}  // namespace chstrip
