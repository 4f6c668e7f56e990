// The one clamp every layer uses.
#pragma once

namespace chstrip {

template <class T>
struct NoDeduce {
    using type = T;
};

// Limits v to [lo, hi] in v's type. NaN gives lo, so a bad value never gets through.
template <class T>
constexpr T Clamp(T v, typename NoDeduce<T>::type lo, typename NoDeduce<T>::type hi) {
    return !(v >= lo) ? lo : (v > hi ? hi : v);
}

}  // namespace chstrip
