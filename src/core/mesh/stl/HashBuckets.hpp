#pragma once
// Places 0..n-1 of a large mesh (edges, corners) sorted by a 32-bit hash of
// their key, then by place: each record is the hash's top half above the
// place. Records go straight into buckets by the hash's top bits (a few
// thousand per bucket, so that each sorts in cache): counted per block of
// places, then placed, then each bucket sorted, all in parallel. Records are
// unique, so the result does not depend on the blocks or the threads.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/utils/Parallel.hpp"

namespace Kerfa::stl_detail {

inline uint32_t record_hash(uint64_t record)
{
    return uint32_t(record >> 32);
}

inline uint32_t record_place(uint64_t record)
{
    return uint32_t(record);
}

// n must stay below 2^32; hash_of(place) is called twice per place.
template<class HashOf> void sort_places_by_hash(size_t n, const HashOf &hash_of, uint64_t *out)
{
    constexpr size_t BLOCK = 0x10000;
    int bits = 0;
    while (bits < 16 && (n >> (bits + 1)) >= 4096)
        ++bits;
    const size_t n_buckets = size_t(1) << bits;
    const size_t blocks = std::max<size_t>(1, std::min((n + BLOCK - 1) / BLOCK, (size_t(1) << 18) / n_buckets));
    const size_t block_size = (n + blocks - 1) / blocks;
    auto bucket_of = [bits](uint64_t hash) { return bits == 0 ? size_t(0) : size_t(hash >> (64 - bits)); };
    std::vector<uint32_t> slots(blocks * n_buckets, 0);
    parallel_for(size_t(0), blocks, [&](size_t b) {
        uint32_t *count = slots.data() + b * n_buckets;
        for (size_t p = b * block_size; p < std::min(n, (b + 1) * block_size); ++p)
            ++count[bucket_of(hash_of(p))];
    });
    // Counts become each block's first slot in each bucket.
    std::vector<size_t> bucket_begin(n_buckets + 1, 0);
    uint32_t next = 0;
    for (size_t k = 0; k < n_buckets; ++k) {
        bucket_begin[k] = next;
        for (size_t b = 0; b < blocks; ++b) {
            const uint32_t c = slots[b * n_buckets + k];
            slots[b * n_buckets + k] = next;
            next += c;
        }
    }
    bucket_begin[n_buckets] = next;
    parallel_for(size_t(0), blocks, [&](size_t b) {
        uint32_t *slot = slots.data() + b * n_buckets;
        for (size_t p = b * block_size; p < std::min(n, (b + 1) * block_size); ++p) {
            const uint64_t h = hash_of(p);
            out[slot[bucket_of(h)]++] = (h & 0xffffffff00000000ULL) | uint64_t(p);
        }
    });
    parallel_for_chunks(size_t(0), n_buckets, [&](size_t lo, size_t hi) {
        for (size_t k = lo; k < hi; ++k)
            std::sort(out + bucket_begin[k], out + bucket_begin[k + 1]);
    }, ParallelOptions().with_grain(16));
}

// Starts of ranges of about `step` sorted records that never split a run of
// equal hashes, then n.
inline std::vector<size_t> hash_group_bounds(const uint64_t *sorted, size_t n, size_t step)
{
    std::vector<size_t> bounds;
    for (size_t b = 0; b < n;) {
        bounds.push_back(b);
        size_t e = std::min(n, b + step);
        while (e < n && record_hash(sorted[e]) == record_hash(sorted[e - 1]))
            ++e;
        b = e;
    }
    bounds.push_back(n);
    return bounds;
}

} // namespace Kerfa::stl_detail
