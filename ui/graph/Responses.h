// The filter and EQ magnitudes the graphs draw, from the engine's own section functions,
// so the picture is the sound.
#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

#include "common/Params.h"
#include "common/Settings.h"

namespace chstrip {
namespace ui {
namespace graph {

// The filter module as the display sees it: simple-mode values, console factors on the
// section Qs (hpfQScale / lpfQScale) and the resonance on the last one.
FilterSettings FilterDisplaySettings(const ParamArray& values, bool expert);
// Linear magnitude of the high-pass (high true) or low-pass alone, as if it were on.
double FilterStageResponse(const FilterSettings& s, bool high, double f, double rate);
// High-pass times low-pass, each when on; at least 1e-9.
double FilterResponse(const FilterSettings& s, double f, double rate);

// One EQ band (resonant shelf, shelf or bell) and the bands that are on, multiplied.
double BandResponse(const EqBandSettings& b, const BandInfoRec& info, double f, double rate);
double EqResponse(const EqSettings& s, double f, double rate);

// A response at the columns of a plot, kept while every number it is computed from stays the
// same to the bit: the graphs are drawn every frame, their settings change with an edit.
class ColumnMemo {
  public:
    // The numbers the values follow from, in a fixed order.
    struct Key {
        static constexpr size_t kMax = 24;
        double v[kMax] = {};
        size_t n = 0;
        bool full = false;  // a number did not fit: nothing is kept
        Key& operator<<(double x) {
            if (n < kMax)
                v[n++] = x;
            else
                full = true;
            return *this;
        }
    };
    // value(j) for j in [0, count), computed again unless key and count are those of the last call.
    template <typename F>
    const std::vector<double>& Values(const Key& key, int count, F value) {
        const bool same = have_ && !key.full && count == count_ && key.n == key_.n &&
                          std::memcmp(key.v, key_.v, key.n * sizeof(double)) == 0;
        if (!same) {
            key_ = key;
            have_ = !key.full;
            count_ = count;
            values_.resize(count > 0 ? (size_t)count : 0);
            for (int j = 0; j < count; ++j) values_[(size_t)j] = value(j);
        }
        return values_;
    }

  private:
    Key key_;
    bool have_ = false;
    int count_ = -1;
    std::vector<double> values_;
};

// What the filter's responses are computed from, onto a memo's key.
ColumnMemo::Key& operator<<(ColumnMemo::Key& k, const FilterSettings& s);

}  // namespace graph
}  // namespace ui
}  // namespace chstrip
