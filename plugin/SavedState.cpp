/*
 * Turns a strip's state into line-based text and back, and exchanges that state with a running
 * strip. Save writes a header and then one "key value" line per field; Load parses into a fresh
 * object and replaces its target only at the end. GetStripState and SetStripState wrap these two:
 * they work on the shared state under stateMutex, pass learned data through LearnHandOff's own
 * spin flag and reach the rack through callbacks. SpareValues prepares map nodes ahead of time so
 * that storing a listed key need not allocate.
 */
#include "plugin/SavedState.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <thread>

#include "common/Params.h"
#include "common/TextNumbers.h"
#include "plugin/Session.h"

namespace chstrip {

namespace {

// A weight or a bin beyond this is no measurement; the bound also keeps the
// total finite over all 209 bins.
constexpr double kMaxWeight = 1e300;

// Takes an unsigned char so that bytes from 0x80 up, as in UTF-8 text, compare as large values and
// do not count as control characters.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Load ends a key at the first space and a line at the newline, so a key holding either would come
// back as something else.
bool ValidKey(std::string_view key) {
    if (key.empty()) return false;
    for (unsigned char c : key)
        if (c == ' ' || IsControl(c)) return false;
    return true;
}

// Keys of the text's own fields: a map entry under one of them would be read
// back as that field.
bool IsOwnKey(const std::string& key) {
    // A new field written by Save needs its key in this list too.
    static const char* const own[] = {"cs",      "mk.mode",  "mk.learn",  "ag.time",     "var.on",
                                      "var.pct", "var.slot", "mk.window", "mk.response", "mk.range",
                                      "mk.hist", "mk.dyn",   "plug.rack"};
    for (const char* k : own)
        if (key == k) return true;
    return false;
}

// Map entries that a restored project gets back: the editor's values, the settings slots with
// their copy buffer, and the loaded preset's name. Other prefixes are not ours to keep.
bool IsRestoredKey(std::string_view key) {
    // Save also writes valid keys with other prefixes, but Load drops them. A key shorter than a
    // prefix simply compares unequal.
    return key.compare(0, 3, "ui.") == 0 || key.compare(0, 3, "ab.") == 0 ||
           key.compare(0, 7, "preset.") == 0;
}

// The value must already be free of newlines; Save replaces them before calling.
void AppendLine(std::string& out, const char* key, const std::string& value) {
    out += key;
    out += ' ';
    out += value;
    out += '\n';
}

// to_chars adds no terminator, so the end comes from r.ptr.
std::string Int(int v) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Replaces a value only when the number is usable; NaN keeps the default.
void ClampInto(float& field, float v, float lo, float hi) {
    // NaN fails both comparisons below and would otherwise be stored as it is. Infinities pass on
    // and land on a limit.
    if (std::isnan(v)) return;
    field = v < lo ? lo : (v > hi ? hi : v);
}

// A map entry of a state being read, within the bounds on what a state keeps; `bytes` counts
// the keys and values kept so far.
void KeepValue(std::map<std::string, std::string, std::less<>>& values, size_t& bytes, std::string_view key,
               std::string_view value) {
    const auto it = values.find(key);
    if (it == values.end()) {
        // An entry that breaks either bound is skipped without ending the load, so a smaller one
        // later may still fit.
        if (values.size() >= kMaxValueEntries || bytes + key.size() + value.size() > kMaxValueBytes) return;
        values.emplace(std::string(key), std::string(value));
        bytes += key.size() + value.size();
        return;
    }
    // Only the difference counts: with 100 bytes kept, replacing a 30-byte value by a 50-byte one
    // gives 120. The old size is part of the total, so subtracting it first cannot wrap. If the
    // new value does not fit, the earlier one stays.
    if (bytes - it->second.size() + value.size() > kMaxValueBytes) return;
    bytes = bytes - it->second.size() + value.size();
    it->second = value;
}

// One pointer per thread: SetStripState finds a staged state only on the thread that created the
// StagedStrip.
thread_local SavedState* gStaged = nullptr;

// Reads "bin:weight" tokens and skips malformed ones. "3:0.5 7:2 3:1" puts 1.5 in bin 3 and 2 in
// bin 7, with a total of 3.5. The total is rebuilt here because Save does not write it.
void ReadHist(LearnData& learn, const std::string& value) {
    size_t i = 0, n = value.size();
    while (i < n) {
        while (i < n && IsSpace(value[i])) ++i;
        size_t start = i;
        while (i < n && !IsSpace(value[i])) ++i;
        if (start == i) break;
        std::string token = value.substr(start, i - start);
        size_t colon = token.find(':');
        if (colon == std::string::npos) continue;
        int bin = -1;
        auto r = std::from_chars(token.data(), token.data() + colon, bin);
        // The number must reach right up to the colon, so "3x:1" is dropped instead of being read
        // as bin 3.
        if (r.ec != std::errc() || r.ptr != token.data() + colon) continue;
        if (bin < 0 || bin >= kLearnBins) continue;
        double w = text::ToDouble(token.c_str() + colon + 1);
        // Written as a negation so that NaN is rejected along with zero and negative weights.
        if (!(w > 0.0) || !std::isfinite(w)) continue;
        // Tests the sum, not the token, so repeated tokens for one bin cannot climb past the
        // bound.
        if (learn.hist[bin] + w > kMaxWeight) continue;
        learn.hist[bin] += w;
        learn.total += w;
    }
}

}  // namespace

std::string SavedState::Save() const {
    const Options& o = options;
    std::string out;
    out.reserve(256 + values.size() * 32 + rackText.size());
    out += "cs 1\n";
    AppendLine(out, "mk.mode", Int(o.mkMode));
    AppendLine(out, "mk.learn", text::G9(o.mkLearn));
    AppendLine(out, "ag.time", text::G9(o.agTime));
    AppendLine(out, "var.on", o.varOn ? "1" : "0");
    AppendLine(out, "var.pct", text::G9(o.varPct));
    AppendLine(out, "var.slot", Int(o.varSlot));
    AppendLine(out, "mk.window", Int(o.mkWindow));
    AppendLine(out, "mk.response", text::G9(o.mkResponse));
    AppendLine(out, "mk.range", text::G9(o.mkRange));
    // With no usable bin the line is just the key without a space, which Load reads as an empty
    // value and so an empty histogram.
    out += "mk.hist";
    for (int i = 0; i < kLearnBins; ++i) {
        double w = learn.hist[i];
        if (!(w > 0.0) || !std::isfinite(w)) continue;
        out += ' ';
        out += Int(i);
        out += ':';
        out += text::G9(w);
    }
    out += '\n';
    AppendLine(out, "mk.dyn", text::G9(learn.dyn));
    for (const auto& kv : values) {
        // The format has no escapes: a key it cannot carry is not written.
        if (!ValidKey(kv.first) || IsOwnKey(kv.first)) continue;
        std::string v = kv.second;
        for (char& c : v)
            if (c == '\n') c = ' ';
        AppendLine(out, kv.first.c_str(), v);
    }
    if (!rackText.empty()) {
        std::string v = rackText;
        for (char& c : v)
            if (c == '\n') c = ' ';
        AppendLine(out, "plug.rack", v);
    }
    return out;
}

// Fails only on a wrong header, and then leaves the object untouched. On success, fields absent
// from the text take their defaults, not their earlier values. Unknown keys are ignored, and a
// repeated option takes the last usable number.
bool SavedState::Load(std::string_view text) {
    const size_t end = text.find('\n');
    if (text.substr(0, end).compare(0, 3, "cs ") != 0) return false;

    SavedState fresh;
    Options& o = fresh.options;
    size_t valueBytes = 0;
    size_t pos = end == std::string_view::npos ? text.size() : end + 1;
    while (pos < text.size()) {
        const size_t nl = text.find('\n', pos);
        const std::string_view line =
            text.substr(pos, nl == std::string_view::npos ? text.size() - pos : nl - pos);
        // After a last line without a newline this steps one past the end, which the loop
        // condition absorbs.
        pos += line.size() + 1;
        // Only the first space separates, so "ui.note a b" gives the value "a b".
        const size_t sp = line.find(' ');
        const std::string_view key = line.substr(0, sp);
        const std::string_view value =
            sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);

        // Only the option keys hold numbers; a value of megabytes is never copied to be read as one.
        const auto number = [value] {
            return text::NarrowToFloat(text::ToDouble(std::string(value).c_str()));
        };
        if (key == "mk.mode") {
            o.mkMode = number() >= 0.5f ? 1 : 0;
        } else if (key == "mk.learn") {
            ClampInto(o.mkLearn, number(), 0.5f, 10.0f);
        } else if (key == "ag.time") {
            ClampInto(o.agTime, number(), 1.0f, 30.0f);
        } else if (key == "var.on") {
            o.varOn = number() > 0.5f;
        } else if (key == "var.pct") {
            ClampInto(o.varPct, number(), 1.0f, 8.0f);
        } else if (key == "var.slot") {
            // Non-finite values never reach the integer conversion.
            const float v = number();
            // Limits come before rounding, since converting an out-of-range float to int is
            // undefined. 12.5 becomes 13, -0.4 becomes 0 and 90 becomes 47.
            if (std::isfinite(v)) o.varSlot = v <= -0.5f ? -1 : (v >= 47.5f ? 47 : RoundHalfAway(v));
        } else if (key == "mk.window") {
            const float v = number();
            // Truncates where var.slot rounds: 1.9 gives 1.
            if (std::isfinite(v)) o.mkWindow = v <= 0.0f ? 0 : (v >= 2.0f ? 2 : (int)v);
        } else if (key == "mk.response") {
            ClampInto(o.mkResponse, number(), 0.1f, 30.0f);
        } else if (key == "mk.range") {
            ClampInto(o.mkRange, number(), 0.0f, 48.0f);
        } else if (key == "mk.hist") {
            ReadHist(fresh.learn, std::string(value));
        } else if (key == "mk.dyn") {
            const float v = number();
            if (std::isfinite(v)) fresh.learn.dyn = v < 0.3f ? 0.3f : (v > 1.2f ? 1.2f : v);
        } else if (IsRestoredKey(key)) {
            if (ValidKey(key)) KeepValue(fresh.values, valueBytes, key, value);
        } else if (key == "plug.rack") {
            fresh.rackText.assign(value);
        }
    }
    // The text has no line for this option, so it is on after every successful load.
    fresh.options.expert = true;
    *this = std::move(fresh);
    return true;
}

std::string LookUpValue(const SavedState& state, const char* key, const char* def) {
    if (key != nullptr) {
        auto it = state.values.find(key);
        if (it != state.values.end()) return it->second;
    }
    return def != nullptr ? def : "";
}

// All checks come before the first change, so a false return leaves the state as it was. Line
// breaks are accepted and become spaces; other control characters, tabs included, refuse the
// value. A full map still accepts new values for keys it holds.
bool StoreValue(SavedState& state, const char* key, const std::string& value) {
    if (key == nullptr || !ValidKey(key)) return false;
    for (char c : value)
        if (c != '\n' && c != '\r' && IsControl((unsigned char)c)) return false;
    // Copied in place: the mix exchange calls this on the audio thread, and an existing
    // value's storage is reused.
    auto it = state.values.find(key);
    if (it == state.values.end() && state.values.size() >= kMaxValueEntries) return false;
    std::string& slot = it != state.values.end() ? it->second : state.values[key];
    slot.assign(value);
    for (char& c : slot)
        if (c == '\n' || c == '\r') c = ' ';
    return true;
}

// Keeps the pointer to the key list, so the list must outlive this object. The nodes start empty;
// nothing is prepared before Refill.
SpareValues::SpareValues(const char* const* keys, size_t count, size_t room)
    : keys_(keys), count_(count), room_(room), nodes_(count) {}

// Allocates, so it belongs off the audio thread. For each listed key it makes sure that either the
// map's value or a spare node has the reserved room.
void SpareValues::Refill(SavedState& state) {
    for (size_t i = 0; i < count_; ++i) {
        auto it = state.values.find(keys_[i]);
        if (it != state.values.end()) {
            it->second.reserve(room_);
            continue;
        }
        if (!nodes_[i].empty()) continue;
        // A node is made by inserting into a map of its own and taking it out.
        std::map<std::string, std::string, std::less<>> one;
        one.emplace(keys_[i], std::string()).first->second.reserve(room_);
        nodes_[i] = one.extract(one.begin());
    }
}

// Moves the prepared node into the map first, so that StoreValue finds the key present and only
// copies into reserved storage. A value longer than the reserved room can still allocate.
bool SpareValues::Store(SavedState& state, const char* key, const std::string& value) {
    if (key != nullptr && state.values.find(key) == state.values.end() &&
        state.values.size() < kMaxValueEntries) {
        for (size_t i = 0; i < count_; ++i) {
            if (nodes_[i].empty() || std::strcmp(keys_[i], key) != 0) continue;
            // Inserting empties the handle, which marks this spare as used until the next Refill.
            state.values.insert(std::move(nodes_[i]));
            break;
        }
    }
    return StoreValue(state, key, value);
}

LearnData LearnHandOff::Read() const {
    LearnData copy;
    if (!busy) return copy;
    while (busy->exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    // While pending is set, the data handed in is newer than *out, so a save straight after a load
    // still returns the loaded histogram.
    copy = pending->load(std::memory_order_relaxed) ? *in : *out;
    busy->store(false, std::memory_order_release);
    return copy;
}

void LearnHandOff::HandIn(const LearnData& data) const {
    if (!busy) return;
    while (busy->exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    *in = data;
    // Raised after the copy and inside the flag's hold, so pending never announces half-written
    // data.
    pending->exchange(true, std::memory_order_acq_rel);
    busy->store(false, std::memory_order_release);
}

std::string GetStripState(const StateAccess& a, const char* key) {
    if (key == nullptr || std::strcmp(key, kStateKey) != 0) return std::string();
    // Held to the end, rackSave included, so that callback must not lock stateMutex itself.
    std::lock_guard<std::mutex> lock(*a.stateMutex);
    SavedState copy = *a.saved;
    if (a.learn.busy) copy.learn = a.learn.Read();
    copy.rackText = a.rackSave ? a.rackSave() : std::string();
    return copy.Save();
}

// Keeps the previous pointer and puts it back on destruction, so stagings can nest. The state is
// referenced, not copied, and must outlive this object.
StagedStrip::StagedStrip(SavedState& state) : before_(gStaged) { gStaged = &state; }
StagedStrip::~StagedStrip() { gStaged = before_; }

bool SetStripState(const StateAccess& a, const char* key, const char* value) {
    if (key == nullptr || value == nullptr || std::strcmp(key, kStateKey) != 0) return false;
    SavedState loaded;
    if (std::strcmp(value, kStagedStrip) == 0) {
        if (gStaged == nullptr) return false;
        // Takes the contents without going through text. Clearing the pointer makes a staging good
        // for one use: a second call with the same marker returns false.
        loaded = std::move(*gStaged);
        gStaged = nullptr;
    } else if (!loaded.Load(value)) {
        return false;
    }
    // The rack is restored before the state lock; a text without a rack clears both slots.
    if (a.rackRestore) a.rackRestore(loaded.rackText);

    std::lock_guard<std::mutex> lock(*a.stateMutex);
    SavedState& s = *a.saved;
    s.options = loaded.options;
    s.learn = loaded.learn;
    s.values = std::move(loaded.values);
    // GetStripState asks the rack for its text at each save, so no copy is kept here.
    s.rackText.clear();
    // The map was just replaced, and with it the storage reserved in its old values.
    if (a.spares) a.spares->Refill(s);

    VarSlots& slots = a.slots ? *a.slots : VarSlots::Get();
    int held = a.varSlot ? *a.varSlot : -1;
    // The slot granted may differ from the one requested, so the result is written back to both
    // the options and the caller's held slot.
    int slot = slots.Replace(held, loaded.options.varSlot);
    s.options.varSlot = slot;
    if (a.varSlot) *a.varSlot = slot;

    a.learn.HandIn(loaded.learn);
    // Raised last, once options, values, slot and learned data are all in place.
    if (a.optionsVersion) a.optionsVersion->fetch_add(1);
    return true;
}

}  // namespace chstrip
