// What an instance keeps besides its parameters: options, learned make-up
// data, per-instance values and the rack, as the "cs 1" text under the
// state key "strip".
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/LearnData.h"
#include "common/Options.h"

namespace chstrip {

class VarSlots;

// What a state keeps of the per-instance values it reads (the editor's own are some dozens of
// short texts); entries beyond either bound are dropped.
inline constexpr size_t kMaxValueEntries = 4096;
inline constexpr size_t kMaxValueBytes = size_t{4} << 20;

struct SavedState {
    Options options;
    LearnData learn;
    // Looked up by the editor's plain key texts on every frame: no key string is built for it.
    std::map<std::string, std::string, std::less<>> values;
    std::string rackText;

    std::string Save() const;
    // Replaces the whole record on success; a text that is not a "cs " state changes nothing.
    bool Load(std::string_view text);
};

// Per-instance values. The caller holds the state mutex.
std::string LookUpValue(const SavedState& state, const char* key, const char* def);
// False (and nothing stored) for a key that the text format cannot carry
// (empty, with a space or a control character) or a value with a control
// character other than a line break; line breaks become spaces.
bool StoreValue(SavedState& state, const char* key, const std::string& value);

// Map nodes made ahead for the per-instance values another thread writes where it must not
// allocate (the mix exchange, on the audio thread): the first write of such a key takes a node
// made here, and every such value has room for the short texts written there.
class SpareValues {
  public:
    // The keys, and the room kept in each of their values.
    SpareValues(const char* const* keys, size_t count, size_t room);
    // Off the audio thread, under the state mutex (after the values were replaced): a node for
    // every key the map lacks, room in every value it has.
    void Refill(SavedState& state);
    // StoreValue, taking the spare node of a key the map lacks; no allocation for a listed key
    // and a value within the room.
    bool Store(SavedState& state, const char* key, const std::string& value);

  private:
    using Node = std::map<std::string, std::string, std::less<>>::node_type;
    const char* const* keys_;
    size_t count_;
    size_t room_;
    std::vector<Node> nodes_;
};

// The strip's learned-data hand-off members, reached from the state code.
struct LearnHandOff {
    LearnData* out = nullptr;
    LearnData* in = nullptr;
    std::atomic<bool>* pending = nullptr;
    std::atomic<bool>* busy = nullptr;

    // What a state written now must carry: data handed in but not yet installed, else the published one.
    LearnData Read() const;
    void HandIn(const LearnData& data) const;
};

inline constexpr const char* kStateKey = "strip";

// Everything getState/setState touch in the plug-in object.
struct StateAccess {
    std::mutex* stateMutex = nullptr;
    SavedState* saved = nullptr;
    int32_t* varSlot = nullptr;  // the variance slot the plug-in holds
    std::atomic<int32_t>* optionsVersion = nullptr;
    LearnHandOff learn;
    std::function<std::string()> rackSave;                // the rack's saved text
    std::function<void(const std::string&)> rackRestore;  // restores (or clears) the rack
    VarSlots* slots = nullptr;                            // null: the process-wide slots
    SpareValues* spares = nullptr;                        // refilled once a state is taken
};

// A text that no state reader takes: the value a format layer hands the framework for a strip
// record it has read and checked itself (the framework reads a long text at quadratic cost).
inline constexpr const char kStagedStrip[] = "\x01staged";

// While it lives, SetStripState on this thread takes `state` (moved out, once) for the text
// kStagedStrip.
class StagedStrip {
  public:
    explicit StagedStrip(SavedState& state);
    ~StagedStrip();
    StagedStrip(const StagedStrip&) = delete;
    StagedStrip& operator=(const StagedStrip&) = delete;

  private:
    SavedState* before_;
};

// getState: the state text for "strip", empty for any other key.
std::string GetStripState(const StateAccess& access, const char* key);
// setState: true when the text (or the staged record) was taken; other keys, null and rejected
// texts change nothing.
bool SetStripState(const StateAccess& access, const char* key, const char* value);

}  // namespace chstrip
