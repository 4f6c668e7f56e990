// The framework's state blob as hosts carry it in both formats: NUL-ended texts, a state section
// of key and value pairs and a parameter section of symbol and value pairs, ended by the byte
// 0xFE. A format layer reads a host's blob whole and checks it here before anything of it is
// applied; the framework then gets a blob of our own with every value bounded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/Params.h"
#include "plugin/SavedState.h"

namespace chstrip {

// A longer blob is refused. Hosted plug-ins' states travel inside it as hexadecimal text, and
// some of those are tens of megabytes.
inline constexpr size_t kMaxStateBytes = size_t{256} << 20;

struct HostState {
    bool hasStrip = false;  // the blob holds a "strip" text (then `strip` is its record)
    SavedState strip;
    bool hasParams = false;  // the blob holds a parameter section
    // The bounded value of each parameter the blob gives a number for; the others keep theirs.
    std::array<bool, kNumParams> given{};
    ParamArray params{};
};

// Fills at most `size` bytes at `to` and returns how many, 0 at the stream's end, < 0 on an error.
using StreamRead = int64_t (*)(void* stream, void* to, int64_t size);

// The bytes of a host's blob as read. A growing block is moved by realloc, which hands a large
// one's pages on rather than copying them into fresh ones.
class HostBytes {
  public:
    HostBytes() = default;
    ~HostBytes();
    HostBytes(const HostBytes&) = delete;
    HostBytes& operator=(const HostBytes&) = delete;
    const char* data() const { return data_; }
    size_t size() const { return size_; }
    void Clear();

  private:
    friend bool ReadHostStream(StreamRead, void*, HostBytes&, size_t);
    char* data_ = nullptr;
    size_t size_ = 0, capacity_ = 0;
};

// Reads a host's stream into `out` up to the blob's end byte (nothing after it is ours) or the
// stream's end. False (and `out` empty) on a read error, beyond `limit` bytes or without memory.
bool ReadHostStream(StreamRead read, void* stream, HostBytes& out, size_t limit = kMaxStateBytes);

// False (and `out` untouched) when the blob is not the framework's layout (a text or section not
// ended, a pair outside a section, no section at all), is cut before its end byte, or holds a
// "strip" text that is no state. Unknown state keys and parameter symbols are skipped, as is a
// parameter value that is no finite number: that parameter keeps its value.
bool ParseHostState(const char* data, size_t size, HostState& out);

// The verdict of ReadHostStream and ParseHostState on a host's stream, reached through a small
// window of its bytes without keeping them.
bool CheckHostStream(StreamRead read, void* stream, size_t limit = kMaxStateBytes);

// The blob the framework applies: the strip as kStagedStrip (the caller stages `state.strip`),
// then the given parameters, each as the framework reads it back exactly.
std::string FrameworkBlob(const HostState& state);

}  // namespace chstrip
