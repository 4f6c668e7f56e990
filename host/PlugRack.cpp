#include "host/PlugRack.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <system_error>
#include <utility>

#include "host/PluginFormats.h"

namespace fs = std::filesystem;

namespace pc {

namespace {

constexpr uint32_t kMagic = 0x5A565052;  // "RPVZ" as little-endian bytes
constexpr uint32_t kVersion = 1;
const char* const kNotInFolders = "Plugin is not in a plug-in folder";
const char* const kNotFound = "Plugin not found";

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Every read checks what remains first, in 64-bit arithmetic, so a declared
// length near 2^32 cannot wrap an offset.
struct Reader {
    const std::vector<uint8_t>& data;
    std::size_t pos;

    uint64_t Remaining() const { return uint64_t(data.size()) - uint64_t(pos); }

    bool U32(uint32_t& v) {
        if (Remaining() < 4) return false;
        v = uint32_t(data[pos]) | uint32_t(data[pos + 1]) << 8 | uint32_t(data[pos + 2]) << 16 |
            uint32_t(data[pos + 3]) << 24;
        pos += 4;
        return true;
    }
    bool Bytes(uint32_t n, const uint8_t*& p) {
        if (uint64_t(n) > Remaining()) return false;
        p = data.data() + pos;
        pos += n;
        return true;
    }
    bool Str(std::string& s) {
        uint32_t n;
        const uint8_t* p;
        if (!U32(n) || !Bytes(n, p)) return false;
        s.assign(reinterpret_cast<const char*>(p), n);
        return true;
    }
};

int SlotDelay(const std::shared_ptr<HostedPlugin>& plugin) {
    if (!plugin) return 0;
    const int64_t l = plugin->Latency();
    return l > 0 ? int(std::min<int64_t>(l + PlugRack::kBlock, PlugRack::kMaxDelay)) : PlugRack::kBlock;
}

}  // namespace

PlugRack::~PlugRack() {
    // An open editor window may keep a plug-in alive after the rack is gone;
    // its latency callback must not reach back into this object.
    for (auto& s : slots)
        if (s.plugin) {
            s.plugin->onLatencyChanged = nullptr;
            s.plugin->onIdleWanted = nullptr;
            s.plugin->onEdited = nullptr;
        }
}

void PlugRack::WantIdle() {
    if (onIdleWanted) onIdleWanted();
}

bool PlugRack::Occupied(int slot) const {
    if (slot < 0 || slot >= kNumSlots) return false;
    const Slot& s = slots[slot];
    return s.plugin || !s.ref.path.empty() || !s.ref.id.empty();
}

std::string PlugRack::Load(int slot, const PluginRef& ref, const std::vector<uint8_t>* state, bool bypass) {
    // A copy first: the state may be this slot's own.
    return LoadInto(slot, ref, state ? *state : std::vector<uint8_t>(), bypass, nullptr);
}

std::string PlugRack::LoadInto(int slot, const PluginRef& ref, std::vector<uint8_t> given, bool bypass,
                               const char* refusal) {
    if (slot < 0 || slot >= kNumSlots) return "No such slot";
    // Copies first: ref may be this slot's own field.
    const PluginRef wanted = ref;

    if (onSlotChange) onSlotChange(slot);

    LoadResult r;
    if (refusal)
        r.error = refusal;
    else if (loader)
        r = loader(wanted, sampleRate, kBlock, 2);
    else
        r.error = "Plug-ins cannot be loaded here";

    Slot& s = slots[slot];
    std::shared_ptr<HostedPlugin> old;
    if (r.plugin) {
        const std::shared_ptr<HostedPlugin> p = r.plugin;
        if (!given.empty()) p->SetState(given);
        p->onLatencyChanged = [this] {
            latencyChanged.store(true);
            WantIdle();
        };
        p->onIdleWanted = [this] { WantIdle(); };
        s.bypass.store(bypass);
        p->Prepare(sampleRate, kBlock, 2);
        // What the plug-in says while it takes its state and settles is no edit of the user's.
        p->onEdited = [this] {
            if (onEdited) onEdited();
        };
        {
            // The delay follows the plug-in in the same lock, so the audio
            // thread never sees a slot delay without its plug-in.
            std::lock_guard<std::mutex> lock(mutex);
            old = std::move(s.plugin);
            s.plugin = p;
            UpdateLatency();
        }
        old.reset();
        s.ref = p->info;
        s.error.clear();
        s.state.clear();
        s.lastState = std::move(given);
        // What the plug-in asked for while it was being set up waits for an idle too.
        WantIdle();
        return {};
    }

    {
        std::lock_guard<std::mutex> lock(mutex);
        old = std::move(s.plugin);
        UpdateLatency();
    }
    old.reset();
    s.ref = wanted;
    s.error = r.error.empty() ? "Plugin could not be loaded" : r.error;
    s.state = std::move(given);
    s.lastState.clear();
    s.bypass.store(bypass);
    return s.error;
}

void PlugRack::Clear(int slot) { ClearSlot(slot, true); }

void PlugRack::ClearSlot(int slot, bool moveUp) {
    if (slot < 0 || slot >= kNumSlots) return;
    if (onSlotChange) onSlotChange(slot);
    Slot& s = slots[slot];
    std::shared_ptr<HostedPlugin> old;
    {
        std::lock_guard<std::mutex> lock(mutex);
        old = std::move(s.plugin);
        UpdateLatency();
    }
    old.reset();
    s.ref = PluginRef{};
    s.error.clear();
    s.state.clear();
    s.lastState.clear();
    s.bypass.store(false);

    if (moveUp && slot == 0 && Occupied(1)) {
        if (onSlotChange) onSlotChange(1);
        Slot& a = slots[0];
        Slot& b = slots[1];
        std::lock_guard<std::mutex> lock(mutex);
        std::swap(a.plugin, b.plugin);
        std::swap(a.ref, b.ref);
        std::swap(a.error, b.error);
        std::swap(a.state, b.state);
        std::swap(a.lastState, b.lastState);
        const bool bb = b.bypass.load();
        b.bypass.store(a.bypass.load());
        a.bypass.store(bb);
        // The moved plug-in must not continue in the other slot's half-filled block.
        buffersDirty.store(true);
        UpdateLatency();
    }

    std::lock_guard<std::mutex> lock(mutex);
    UpdateLatency();
}

PlugRack::SlotInfo PlugRack::Info(int slot) const {
    SlotInfo info;
    if (slot < 0 || slot >= kNumSlots) return info;
    const Slot& s = slots[slot];
    info.format = s.ref.format;
    info.path = s.ref.path;
    info.id = s.ref.id;
    info.name = s.ref.name;
    info.vendor = s.ref.vendor;
    info.category = s.ref.category;
    info.loaded = bool(s.plugin);
    info.bypassed = s.bypass.load();
    info.error = s.error;
    return info;
}

void PlugRack::PutStr(std::vector<uint8_t>& out, const std::string& s) {
    PutU32(out, uint32_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

std::string PlugRack::Save() const {
    std::vector<uint8_t> bytes;
    PutU32(bytes, kMagic);
    PutU32(bytes, kVersion);
    for (int i = 0; i < kNumSlots; ++i) {
        const bool occupied = Occupied(i);
        PutU32(bytes, occupied ? 1 : 0);
        if (!occupied) continue;
        const Slot& s = slots[i];
        PutU32(bytes, uint32_t(s.ref.format));
        PutStr(bytes, s.ref.path);
        PutStr(bytes, s.ref.id);
        PutStr(bytes, s.ref.name);
        PutStr(bytes, s.ref.vendor);
        PutU32(bytes, s.bypass.load() ? 1 : 0);
        const std::shared_ptr<HostedPlugin> p = s.plugin;
        const std::vector<uint8_t>* state = &s.state;
        std::vector<uint8_t> fresh;
        if (p) {
            // A plug-in that cannot report its state now keeps the last good one
            // rather than saving the project with an empty state.
            if (p->GetState(fresh)) s.lastState = fresh;
            state = &s.lastState;
        }
        PutU32(bytes, uint32_t(state->size()));
        bytes.insert(bytes.end(), state->begin(), state->end());
    }
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

void PlugRack::Restore(const std::string& text) {
    std::vector<uint8_t> data;
    data.reserve(text.size() / 2);
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) break;
        data.push_back(uint8_t(hi << 4 | lo));
    }

    // Clearing here never moves slot 1 up: the record says what each slot holds.
    auto clearFrom = [this](int first) {
        for (int i = first; i < kNumSlots; ++i) ClearSlot(i, false);
    };

    Reader rd{data, 0};
    uint32_t magic = 0, version = 0;
    if (!rd.U32(magic) || magic != kMagic || !rd.U32(version)) {
        clearFrom(0);
        return;
    }

    for (int slot = 0; slot < kNumSlots; ++slot) {
        uint32_t occupied;
        if (!rd.U32(occupied)) {
            clearFrom(slot);
            return;
        }
        if (occupied == 0) {
            ClearSlot(slot, false);
            continue;
        }
        uint32_t format, bypass, count;
        PluginRef ref;
        const uint8_t* stateBytes = nullptr;
        if (!rd.U32(format) || !rd.Str(ref.path) || !rd.Str(ref.id) || !rd.Str(ref.name) ||
            !rd.Str(ref.vendor) || !rd.U32(bypass) || !rd.U32(count) || !rd.Bytes(count, stateBytes)) {
            clearFrom(slot);
            return;
        }
        ref.format = int(format);
        // A project file may name any library; load code only from where the
        // user installs plug-ins. Anything else stays a failed slot that saves
        // back unchanged.
        const char* refusal = nullptr;
        if ((ref.format == 0 || ref.format == 1) && !IsInPluginFolders(ref.format, ref.path)) {
            std::error_code ec;
            const bool missing = !ref.path.empty() && fs::path(ref.path).is_absolute() &&
                                 !fs::exists(fs::symlink_status(ref.path, ec));
            refusal = missing ? kNotFound : kNotInFolders;
        }
        // The state goes into the slot as it is read: a hosted plug-in's state can be many megabytes.
        LoadInto(slot, ref, std::vector<uint8_t>(stateBytes, stateBytes + count), bypass != 0, refusal);
    }
}

void PlugRack::ResetBuffers() {
    for (int i = 0; i < kNumSlots; ++i) {
        SlotBuffers& b = buffers[i];
        b.inL.assign(kBlock, 0.0f);
        b.inR.assign(kBlock, 0.0f);
        b.outL.assign(kBlock, 0.0f);
        b.outR.assign(kBlock, 0.0f);
        std::size_t dry = 1;
        while (dry <= std::size_t(std::max(b.delay, 0))) dry <<= 1;
        b.dryL.assign(dry, 0.0f);
        b.dryR.assign(dry, 0.0f);
        b.dryMask = int(dry - 1);
        std::size_t byp = 1;
        if (const auto& p = slots[i].plugin) {
            const int64_t l = std::max<int64_t>(p->Latency(), 0);
            byp = std::size_t(std::clamp<int64_t>(l + 1, 1, kMaxBypassRing));
        }
        b.bypL.assign(byp, 0.0f);
        b.bypR.assign(byp, 0.0f);
        b.fifoPos = 0;
        b.dryPos = 0;
        b.bypPos = 0;
    }
    buffersDirty.store(false);
}

void PlugRack::UpdateLatency() {
    int total = 0;
    bool changed = false;
    for (int i = 0; i < kNumSlots; ++i) {
        const int d = SlotDelay(slots[i].plugin);
        if (d != buffers[i].delay) {
            buffers[i].delay = d;
            changed = true;
        }
        total += d;
    }
    if (changed || buffersDirty.load()) ResetBuffers();
    totalLatency.exchange(total);
}

void PlugRack::Prepare(double rate) {
    std::lock_guard<std::mutex> lock(mutex);
    sampleRate = rate > 0 ? rate : 48000.0;
    for (auto& s : slots)
        if (s.plugin) s.plugin->Prepare(sampleRate, kBlock, 2);
    ResetBuffers();
    UpdateLatency();
}

}  // namespace pc
