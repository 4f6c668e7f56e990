// Memory for pictures of the window's size, on large pages where the system gives them when
// asked: a frame copies, draws and converts rows scattered over megabytes of it, and on small
// pages every row of every region costs address translations of its own.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace chstrip {
namespace ui {

template <typename T>
struct LargePages {
    using value_type = T;
    static constexpr size_t kPage = size_t{2} << 20;

    LargePages() = default;
    template <typename U>
    explicit LargePages(const LargePages<U>&) {}

    T* allocate(size_t n) {
        const size_t bytes = n * sizeof(T);
        // Below a few pages' worth the rounding would waste more than it saves.
        if (bytes >= 4 * kPage) {
            const size_t rounded = (bytes + kPage - 1) / kPage * kPage;
            if (void* p = std::aligned_alloc(kPage, rounded)) {
#ifdef MADV_HUGEPAGE
                madvise(p, rounded, MADV_HUGEPAGE);  // a request: small pages where refused
#endif
                return static_cast<T*>(p);
            }
        }
        void* p = std::malloc(bytes > 0 ? bytes : 1);
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { std::free(p); }

    template <typename U>
    bool operator==(const LargePages<U>&) const {
        return true;
    }
    template <typename U>
    bool operator!=(const LargePages<U>&) const {
        return false;
    }
};

}  // namespace ui
}  // namespace chstrip
