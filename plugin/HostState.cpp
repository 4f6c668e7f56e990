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

namespace {

// Texts of the layout, one NUL-ended text at a time: what reading a blob whole and checking a
// stream share. A text is seen through at least its first kSeen bytes (all of them when shorter),
// which hold every marker and key the layout names and the start of a strip text.
constexpr size_t kSeen = 32;

class Layout {
  public:
    enum Took { kRefused, kMarker, kKey, kValue };
    // What a value belongs to.
    enum Pair { kOther, kStrip, kParam };

    Took Text(const char* text, size_t length) {
        if (value_) {
            value_ = false;
            // A text that the strip takes begins so; reading it is left to the load itself.
            if (pair_ == kStrip && (length < 3 || std::memcmp(text, "cs ", 3) != 0)) return kRefused;
            return kValue;
        }
        if (Same(text, length, kStateBegin)) return Enter(where_ == kStart || where_ == kBetween, kInStates);
        if (Same(text, length, kStateEnd)) return Enter(where_ == kInStates, kBetween);
        if (Same(text, length, kParamsBegin)) return Enter(where_ == kStart || where_ == kBetween, kInParams);
        if (Same(text, length, kParamsEnd)) return Enter(where_ == kInParams, kDone);
        pair_ = kOther;
        if (Same(text, length, kProgram)) {
            // The strip has no programs; the framework takes the entry only first.
            if (where_ != kStart) return kRefused;
            where_ = kBetween;
        } else if (where_ == kInStates) {
            if (Same(text, length, kStateKey)) pair_ = kStrip;
        } else if (where_ == kInParams) {
            index_ = SymbolIndex(text, length);
            if (index_ >= 0) pair_ = kParam;
        } else {
            return kRefused;  // a pair outside a section
        }
        value_ = true;
        return kKey;
    }
    // At the end byte, after the last text: at least one section, every one ended, no key
    // without its value.
    bool Whole() const { return sections_ && !value_ && (where_ == kBetween || where_ == kDone); }
    Pair pair() const { return pair_; }
    int index() const { return index_; }
    bool HadParams() const { return hadParams_; }

  private:
    // Where the reader stands: before any section, between them, inside one, or after the
    // parameters (the framework's own order; it takes nothing after those).
    enum Where { kStart, kBetween, kInStates, kInParams, kDone };
    Took Enter(bool allowed, Where to) {
        if (!allowed) return kRefused;
        where_ = to;
        sections_ = true;
        hadParams_ = hadParams_ || to == kInParams;
        return kMarker;
    }
    Where where_ = kStart;
    bool sections_ = false, value_ = false, hadParams_ = false;
    Pair pair_ = kOther;
    int index_ = -1;
};

}  // namespace

bool ParseHostState(const char* data, size_t size, HostState& out) {
    const char* end = data != nullptr ? static_cast<const char*>(std::memchr(data, kEnd, size)) : nullptr;
    if (end == nullptr) return false;
    HostState got;
    Layout layout;
    for (const char* at = data; at < end;) {
        const char* nul = static_cast<const char*>(std::memchr(at, '\0', (size_t)(end - at)));
        if (nul == nullptr) return false;  // a text not ended before the end byte
        const char* text = at;
        const size_t length = (size_t)(nul - at);
        at = nul + 1;
        const Layout::Took took = layout.Text(text, length);
        if (took == Layout::kRefused) return false;
        if (took != Layout::kValue) continue;
        if (layout.pair() == Layout::kStrip) {
            if (!got.strip.Load(std::string_view(text, length))) return false;
            got.hasStrip = true;
        } else if (layout.pair() == Layout::kParam) {
            // Values end at their NUL; a text that starts no number is none.
            const char* numberEnd = text;
            const double v = text::ToDouble(text, &numberEnd);
            if (numberEnd == text || !std::isfinite(v)) continue;
            const int index = layout.index();
            got.params[(size_t)index] = BoundValue(index, v, 0.0f);
            got.given[(size_t)index] = true;
        }
    }
    if (!layout.Whole()) return false;
    got.hasParams = layout.HadParams();
    out = std::move(got);
    return true;
}

bool CheckHostStream(StreamRead read, void* stream, size_t limit) {
    Layout layout;
    char seen[kSeen];
    size_t length = 0, total = 0;  // of the text being read, of the stream so far
    char piece[1 << 16];
    for (;;) {
        const size_t want = std::min(sizeof piece, limit + 1 - total);
        const int64_t got = read(stream, piece, (int64_t)want);
        if (got <= 0 || (uint64_t)got > want) return false;  // an error, or the end before the end byte
        total += (size_t)got;
        const char* at = piece;
        const char* stop = piece + got;
        const char* end = static_cast<const char*>(std::memchr(at, kEnd, (size_t)got));
        if (end != nullptr) stop = end;
        while (at < stop) {
            const char* nul = static_cast<const char*>(std::memchr(at, '\0', (size_t)(stop - at)));
            const char* upTo = nul != nullptr ? nul : stop;
            const size_t n = (size_t)(upTo - at);
            if (length < kSeen) std::memcpy(seen + length, at, std::min(n, kSeen - length));
            length += n;
            at = upTo;
            if (nul == nullptr) break;
            if (layout.Text(seen, length) == Layout::kRefused) return false;
            length = 0;
            ++at;
        }
        if (end != nullptr) return length == 0 && layout.Whole();
        if (total > limit) return false;
    }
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
