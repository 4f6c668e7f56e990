/*
 * Maps an existing shared-memory object and finds the records in use. UsedStrips and UsedBuses
 * read through the view unchecked, so ok() must be true first.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "HarnessSupport.h"

namespace zvh {

std::string BlockName(long pid) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "/zvmixv6.%ld", pid);
    return buf;
}

ShmView::ShmView(const std::string& name) {
    const int fd = shm_open(name.c_str(), O_RDWR, 0);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
        void* mem = mmap(nullptr, (size_t)st.st_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mem != MAP_FAILED) {
            base_ = static_cast<uint8_t*>(mem);
            size_ = (size_t)st.st_size;
        }
    }
    // The mapping stays valid after its descriptor is closed.
    close(fd);
}

ShmView::~ShmView() {
    if (base_) munmap(base_, size_);
}

std::vector<int> UsedStrips(const ShmView& block) {
    std::vector<int> out;
    // A nonzero 32-bit value at a record's start marks it used; strip 2 is read at 1696 + 2 * 512
    // = 2720.
    for (int i = 0; i < kStripRecords; ++i)
        if (block.Get<int32_t>(kStripBase + i * kStripSize) != 0) out.push_back(i);
    return out;
}

std::vector<int> UsedBuses(const ShmView& block) {
    std::vector<int> out;
    for (int i = 0; i < kBusRecords; ++i)
        if (block.Get<int32_t>(kBusBase + i * kBusSize) != 0) out.push_back(i);
    return out;
}

}  // namespace zvh
