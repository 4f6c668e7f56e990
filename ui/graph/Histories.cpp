/*
 * Turns the points waiting in a ring into graph points, two into one, each field taking its own
 * maximum so that a short peak in either half survives. Both drains run the same template. The
 * caller keeps the half-made pair and its count between calls, so a pair may span two drains.
 */
#include "ui/graph/Histories.h"

#include <algorithm>

namespace chstrip {
namespace ui {
namespace graph {

CompPoint MaxOf(const CompPoint& a, const CompPoint& b) {
    CompPoint m;
    m.inDb = std::max(a.inDb, b.inDb);
    m.outDb = std::max(a.outDb, b.outDb);
    m.gr = std::max(a.gr, b.gr);
    return m;
}

DsPoint MaxOf(const DsPoint& a, const DsPoint& b) {
    DsPoint m;
    for (int i = 0; i < 4; ++i) m.levelDb[i] = std::max(a.levelDb[i], b.levelDb[i]);
    for (int i = 0; i < 2; ++i) m.gr[i] = std::max(a.gr[i], b.gr[i]);
    return m;
}

namespace {

template <class Ring, class Point>
void Drain(Ring& ring, std::vector<Point>& points, Point& pending, int& pairCount) {
    constexpr int64_t kRing = Ring::kSize;
    constexpr int64_t kBatch = 256;
    Point batch[kBatch];
    const int64_t end = ring.write.load(std::memory_order_acquire);
    int64_t read = ring.read.load(std::memory_order_relaxed);
    // Counters out of step must not send the copy outside the ring.
    if (read > end) read = end;
    // A reader more than one ring behind skips to the newest kRing points, since the older slots
    // have been written over.
    if (end - read > kRing) read = end - kRing;
    if (pairCount < 0 || pairCount > 1) pairCount = 0;
    while (read < end) {
        const int64_t n = std::min(kBatch, end - read);
        for (int64_t j = 0; j < n; ++j) batch[j] = ring.ring[(read + j) & (kRing - 1)];
        read += n;
        // The slots are given back as soon as the batch is copied, before the slower merging.
        ring.read.store(read, std::memory_order_release);
        for (int64_t j = 0; j < n; ++j) {
            if (pairCount == 0) {
                pending = batch[j];
                pairCount = 1;
            } else {
                pending = MaxOf(pending, batch[j]);
                points.push_back(pending);
                pairCount = 0;
            }
        }
    }
    // The loop stores read itself when it runs; this covers a read pulled back to end, where
    // nothing was left to copy.
    if (ring.read.load(std::memory_order_relaxed) != read) ring.read.store(read, std::memory_order_release);
    // Cutting 1201 points to 800 at once spares shifting the vector on every drain.
    if (points.size() > kHistoryTrimAbove) points.erase(points.begin(), points.end() - (long)kHistoryKeep);
}

}  // namespace

void DrainHistory(CompHistory& ring, std::vector<CompPoint>& points, CompPoint& pending, int& pairCount) {
    Drain(ring, points, pending, pairCount);
}

void DrainHistory(DsHistory& ring, std::vector<DsPoint>& points, DsPoint& pending, int& pairCount) {
    Drain(ring, points, pending, pairCount);
}

}  // namespace graph
}  // namespace ui
}  // namespace chstrip
