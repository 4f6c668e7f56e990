// Shared pieces of the harness tests: loading a deliverable, running audio through it, and
// looking at this process's mix block from the outside.
#pragma once

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PluginUnderTest.h"

namespace zvh {

// A new instance of "clap" or "vst3"; null (with a test failure) when it cannot be loaded.
std::unique_ptr<PluginUnderTest> LoadFormat(const std::string& format);

// The strip text of a plug-in, or a test failure and an empty text.
std::string StripText(PluginUnderTest& plugin);
// The value of `key` in a "cs 1" text; `found` tells whether the line exists.
std::string LineValue(const std::string& text, const std::string& key, bool* found = nullptr);

// Runs `frames` frames in blocks of `block` frames; `fill` makes the input of each block
// (main L, R, sidechain L, R, starting at frame `start`), `take` sees the output.
using FillFn = std::function<void(std::vector<float> (&in)[4], uint64_t start)>;
using TakeFn = std::function<void(const std::vector<float> (&out)[2], uint64_t start)>;
bool Run(PluginUnderTest& plugin, uint64_t frames, uint32_t block, const FillFn& fill = {},
         const TakeFn& take = {}, const std::vector<ParamChange>& firstChanges = {});

// Mix block of a process as the deliverables name it.
std::string BlockName(long pid);  // "/zvmixv6.<pid>"
constexpr size_t kBlockBytes = 19558368;
constexpr uint32_t kBlockMagic = 0x5A564D58u;

// A read-write view of a shared-memory object, unmapped on destruction.
class ShmView {
  public:
    explicit ShmView(const std::string& name);
    ~ShmView();
    ShmView(const ShmView&) = delete;
    ShmView& operator=(const ShmView&) = delete;
    bool ok() const { return base_ != nullptr; }
    size_t size() const { return size_; }
    template <class T>
    T Get(size_t offset) const {
        T v;
        std::memcpy(&v, base_ + offset, sizeof v);
        return v;
    }
    template <class T>
    void Put(size_t offset, T v) {
        std::memcpy(base_ + offset, &v, sizeof v);
    }
    uint8_t* bytes() { return base_; }

  private:
    uint8_t* base_ = nullptr;
    size_t size_ = 0;
};

// Byte offsets of the block's records.
constexpr size_t kGroupBase = 32, kGroupSize = 52;
constexpr size_t kStripBase = 1696, kStripSize = 512;
constexpr size_t kBusBase = 132768, kBusSize = 496;
constexpr int kStripRecords = 256, kBusRecords = 40;

// Strip / bus records that are in use, in index order.
std::vector<int> UsedStrips(const ShmView& block);
std::vector<int> UsedBuses(const ShmView& block);

}  // namespace zvh
