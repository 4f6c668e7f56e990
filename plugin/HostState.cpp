#include "plugin/HostState.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/TextNumbers.h"

namespace chstrip {

namespace {

constexpr char kEnd = '\xfe';
const char kStateBegin[] = "__dpf_state_begin__";
const char kStateEnd[] = "__dpf_state_end__";
const char kParamsBegin[] = "__dpf_parameters_begin__";
const char kParamsEnd[] = "__dpf_parameters_end__";
const char kProgram[] = "__dpf_program__";

// The parameter of a symbol exactly as the plug-in names it ("p" and the decimal index), or -1.
int SymbolIndex(const char* s, size_t n) {
    if (n < 2 || n > 4 || s[0] != 'p' || (s[1] == '0' && n > 2)) return -1;
    int index = 0;
    for (size_t i = 1; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        index = index * 10 + (s[i] - '0');
    }
    return index < kNumParams ? index : -1;
}

bool Same(const char* s, size_t n, const char* word) {
    return n == std::strlen(word) && std::memcmp(s, word, n) == 0;
}

void Put(std::string& out, const char* s) {
    out += s;
    out += '\0';
}

}  // namespace

HostBytes::~HostBytes() { std::free(data_); }

void HostBytes::Clear() {
    std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
}

bool ReadHostStream(StreamRead read, void* stream, HostBytes& out, size_t limit) {
    out.Clear();
    constexpr size_t kPiece = size_t{1} << 16;
    for (;;) {
        if (out.capacity_ - out.size_ < kPiece) {
            const size_t grown = std::max(out.capacity_ * 2, kPiece * 4);
            void* moved = std::realloc(out.data_, grown);
            if (moved == nullptr) {
                out.Clear();
                return false;
            }
            out.data_ = static_cast<char*>(moved);
            out.capacity_ = grown;
        }
        // One byte beyond the bound tells a blob that is too long.
        const size_t want = std::min(kPiece, limit + 1 - out.size_);
        char* at = out.data_ + out.size_;
        const int64_t got = read(stream, at, (int64_t)want);
        if (got < 0 || (uint64_t)got > want) {
            out.Clear();
            return false;
        }
        out.size_ += (size_t)got;
        if (got == 0 || std::memchr(at, kEnd, (size_t)got) != nullptr) return true;
        if (out.size_ > limit) {
            out.Clear();
            return false;
        }
    }
}

bool ParseHostState(const char* data, size_t size, HostState* out) {
    HostState got;
    const bool check = out == nullptr;
    const char* end = data != nullptr ? static_cast<const char*>(std::memchr(data, kEnd, size)) : nullptr;
    if (end == nullptr) return false;
    // Where the reader stands: before any section, between them, inside one, or after the
    // parameters (the framework's own order; it takes nothing after those).
    enum { kStart, kBetween, kInStates, kInParams, kDone } where = kStart;
    bool sections = false;
    const char* at = data;
    // The next NUL-ended text; false when the blob's end comes first.
    auto next = [&](const char** s, size_t* n) {
        if (at >= end) return false;
        const char* nul = static_cast<const char*>(std::memchr(at, '\0', (size_t)(end - at)));
        if (nul == nullptr) return false;
        *s = at;
        *n = (size_t)(nul - at);
        at = nul + 1;
        return true;
    };
    while (at < end) {
        const char* key;
        size_t keyLen;
        if (!next(&key, &keyLen)) return false;
        if (Same(key, keyLen, kStateBegin)) {
            if (where != kStart && where != kBetween) return false;
            where = kInStates;
            sections = true;
            continue;
        }
        if (Same(key, keyLen, kStateEnd)) {
            if (where != kInStates) return false;
            where = kBetween;
            continue;
        }
        if (Same(key, keyLen, kParamsBegin)) {
            if (where != kStart && where != kBetween) return false;
            where = kInParams;
            got.hasParams = sections = true;
            continue;
        }
        if (Same(key, keyLen, kParamsEnd)) {
            if (where != kInParams) return false;
            where = kDone;
            continue;
        }
        const char* value;
        size_t valueLen;
        if (!next(&value, &valueLen)) return false;
        if (Same(key, keyLen, kProgram)) {
            // The strip has no programs; the framework takes the entry only first.
            if (where != kStart) return false;
            where = kBetween;
        } else if (where == kInStates) {
            if (!Same(key, keyLen, kStateKey)) continue;
            // A text that the strip takes begins so; reading it is left to the load itself.
            if (check ? valueLen < 3 || std::memcmp(value, "cs ", 3) != 0
                      : !got.strip.Load(std::string_view(value, valueLen)))
                return false;
            got.hasStrip = true;
        } else if (where == kInParams) {
            const int index = SymbolIndex(key, keyLen);
            if (index < 0 || check) continue;
            // Values end at their NUL; a text that starts no number is none.
            const char* numberEnd = value;
            const double v = text::ToDouble(value, &numberEnd);
            if (numberEnd == value || !std::isfinite(v)) continue;
            got.params[(size_t)index] = BoundValue(index, v, 0.0f);
            got.given[(size_t)index] = true;
        } else {
            return false;
        }
    }
    if (!sections || (where != kBetween && where != kDone)) return false;
    if (out != nullptr) *out = std::move(got);
    return true;
}

std::string FrameworkBlob(const HostState& state) {
    std::string out;
    if (state.hasStrip) {
        Put(out, kStateBegin);
        Put(out, kStateKey);
        Put(out, kStagedStrip);
        Put(out, kStateEnd);
    }
    if (state.hasParams) {
        Put(out, kParamsBegin);
        for (int i = 0; i < kNumParams; ++i) {
            if (!state.given[(size_t)i]) continue;
            Put(out, ("p" + std::to_string(i)).c_str());
            // The framework reads a stepped parameter as an integer and any other one with atof.
            const float v = state.params[(size_t)i];
            Put(out, Info(i).kind == kCont ? text::G9(v).c_str() : std::to_string((int)v).c_str());
        }
        Put(out, kParamsEnd);
    }
    out += kEnd;
    out += '\0';
    return out;
}

}  // namespace chstrip
