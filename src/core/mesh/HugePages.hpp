#pragma once
// Arrays of tens of megabytes filled by the mesh loader ask the kernel for
// huge pages: fresh memory is paid for page by page at its first touch, and
// with 4 KiB pages that cost rivals the work done on the data.

#include <cstddef>
#include <cstdint>

#include <sys/mman.h>

namespace Kerfa {

// Advice only: nothing changes when the kernel cannot follow it.
inline void advise_huge_pages(const void *data, size_t bytes)
{
    constexpr size_t HUGE_PAGE = size_t(2) << 20;
    constexpr uintptr_t PAGE = 4096;
    if (data == nullptr || bytes < 2 * HUGE_PAGE)
        return;
    const uintptr_t begin = (uintptr_t(data) + PAGE - 1) & ~(PAGE - 1);
    const uintptr_t end = (uintptr_t(data) + bytes) & ~(PAGE - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

// The whole capacity of a vector (call after reserve, before filling).
template<class Vector> void advise_huge_pages(const Vector &v)
{
    advise_huge_pages(v.data(), v.capacity() * sizeof(typename Vector::value_type));
}

} // namespace Kerfa
