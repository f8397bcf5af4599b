#pragma once
// A min-priority queue whose binary heap is laid out in blocks of `Blocking`
// slots, so that most parent/child steps stay inside one block (cache line
// friendly). Like MutablePriorityQueue, it reports every element's position to
// its owner through an index setter, so any element can be removed or
// replaced in place.
//
// Layout: slot 0 of every block is a filler (a default element) and never part
// of the heap; the root is position 1. Inside a block, slots 1 .. Blocking-1
// form a complete binary tree; each leaf slot (local index >= Blocking/2) has
// its two children at slot 1 of two child blocks.

#include <cstddef>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Kerfa {

template<typename T, typename LessPredicate, typename IndexSetter, size_t Blocking = 32, bool ResetIndexWhenRemoved = false>
class MutableSkipHeapPriorityQueue
{
    static_assert(Blocking >= 4 && (Blocking & (Blocking - 1)) == 0, "block size must be a power of two, at least 4");

public:
    // The position reported for an element leaving the queue when
    // ResetIndexWhenRemoved is on.
    static constexpr size_t invalid_id = std::numeric_limits<size_t>::max();

    MutableSkipHeapPriorityQueue(LessPredicate less, IndexSetter index_setter)
        : m_less(std::move(less)), m_index_setter(std::move(index_setter)) {}

    // Reserves room for `n` slots (elements plus one filler per block).
    void reserve(size_t n) { m_heap.reserve(n); }
    void clear() { m_heap.clear(); }
    bool empty() const { return m_heap.empty(); }
    // Number of elements in the queue (fillers not counted).
    size_t size() const { return m_heap.size() - (m_heap.size() + Blocking - 1) / Blocking; }
    // Number of stored slots, fillers included.
    size_t slots() const { return m_heap.size(); }

    const T &top() const { return m_heap[1]; }
    // Direct access by position; the owner may overwrite an element before
    // removing it.
    T &operator[](size_t idx) { return m_heap[idx]; }
    const T &operator[](size_t idx) const { return m_heap[idx]; }

    void push(const T &item)
    {
        if (m_heap.size() % Blocking == 0)
            m_heap.push_back(T());
        m_heap.push_back(item);
        const size_t pos = m_heap.size() - 1;
        m_index_setter(m_heap[pos], pos);
        sift_up(pos);
    }

    void pop()
    {
        if (m_heap.size() < 2)
            throw std::out_of_range("MutableSkipHeapPriorityQueue::pop on an empty queue");
        if constexpr (ResetIndexWhenRemoved)
            m_index_setter(m_heap[1], invalid_id);
        if (m_heap.size() <= 2) {
            m_heap.clear();
            return;
        }
        m_heap[1] = m_heap.back();
        drop_last();
        m_index_setter(m_heap[1], 1);
        sift_down(1);
    }

    void remove(size_t idx)
    {
        if (idx == 0 || idx >= m_heap.size() || idx % Blocking == 0)
            throw std::out_of_range("MutableSkipHeapPriorityQueue::remove: no element at this position");
        if constexpr (ResetIndexWhenRemoved)
            m_index_setter(m_heap[idx], invalid_id);
        if (idx == m_heap.size() - 1) {
            drop_last();
            return;
        }
        m_heap[idx] = m_heap.back();
        m_index_setter(m_heap[idx], idx);
        drop_last();
        sift_down(idx);
        sift_up(idx);
    }

    // Position arithmetic, public for the owner's checks and for tests.
    static size_t first_child(size_t i)
    {
        const size_t local = i % Blocking;
        if (local >= Blocking / 2)
            return (i / Blocking) * Blocking * Blocking + (local - Blocking / 2) * 2 * Blocking + Blocking + 1;
        return i + local;
    }
    static size_t second_child(size_t i) { return i % Blocking >= Blocking / 2 ? first_child(i) + Blocking : first_child(i) + 1; }
    static size_t parent(size_t c)
    {
        if (c % Blocking == 1) {
            const size_t block = c / Blocking;
            if (block == 0)
                return 0;
            const size_t p = ((block - 1) / Blocking) * Blocking;
            return p + (block - 1 - p) / 2 + Blocking / 2;
        }
        return (c & ~(Blocking - 1)) + (c % Blocking) / 2;
    }

private:
    // Drops the last slot, and the filler that would then end the list.
    void drop_last()
    {
        m_heap.pop_back();
        if (!m_heap.empty() && (m_heap.size() - 1) % Blocking == 0)
            m_heap.pop_back();
    }

    void swap_slots(size_t a, size_t b)
    {
        std::swap(m_heap[a], m_heap[b]);
        m_index_setter(m_heap[a], a);
        m_index_setter(m_heap[b], b);
    }

    // Walks all the way to the root: an equal parent is swapped too.
    void sift_up(size_t c)
    {
        while (c != 1) {
            const size_t p = parent(c);
            if (p == 0)
                break;
            if (!m_less(m_heap[p], m_heap[c]))
                swap_slots(p, c);
            c = p;
        }
    }

    void sift_down(size_t i)
    {
        const size_t last = m_heap.size() - 1;
        for (;;) {
            size_t child = first_child(i);
            if (child > last)
                break;
            const size_t second = second_child(i);
            if (second <= last && !m_less(m_heap[child], m_heap[second]))
                child = second;
            if (m_less(m_heap[i], m_heap[child]))
                break;
            swap_slots(i, child);
            i = child;
        }
    }

    std::vector<T> m_heap;
    LessPredicate m_less;
    IndexSetter m_index_setter;
};

// Deduces the functor types.
template<typename T, size_t Blocking = 32, bool ResetIndexWhenRemoved = false, typename LessPredicate, typename IndexSetter>
MutableSkipHeapPriorityQueue<T, LessPredicate, IndexSetter, Blocking, ResetIndexWhenRemoved>
make_mutable_skip_heap_priority_queue(LessPredicate less, IndexSetter index_setter)
{
    return MutableSkipHeapPriorityQueue<T, LessPredicate, IndexSetter, Blocking, ResetIndexWhenRemoved>(std::move(less), std::move(index_setter));
}

} // namespace Kerfa
