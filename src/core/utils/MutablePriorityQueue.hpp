#pragma once
// A binary min-heap that tells each element where it stands (through an index
// setter), so an element can be removed or re-keyed in place.

#include <cassert>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace Kerfa {

template<typename T, typename IndexSetter, typename LessPredicate>
class MutablePriorityQueue
{
public:
    static constexpr size_t invalid_id = std::numeric_limits<size_t>::max();

    MutablePriorityQueue(IndexSetter index_setter, LessPredicate less)
        : m_index_setter(std::move(index_setter)), m_less(std::move(less)) {}

    void reserve(size_t n) { m_heap.reserve(n); }
    void clear() { m_heap.clear(); }
    bool empty() const { return m_heap.empty(); }
    size_t size() const { return m_heap.size(); }
    const T &top() const { return m_heap.front(); }
    T &operator[](size_t idx) { return m_heap[idx]; }

    void push(const T &item)
    {
        m_heap.push_back(item);
        set_index(m_heap.size() - 1);
        sift_up(m_heap.size() - 1);
    }

    void pop()
    {
        assert(!m_heap.empty());
        m_index_setter(m_heap.front(), invalid_id);
        if (m_heap.size() > 1) {
            m_heap.front() = m_heap.back();
            m_heap.pop_back();
            set_index(0);
            sift_down(0);
        } else
            m_heap.pop_back();
    }

    void remove(size_t idx)
    {
        assert(idx < m_heap.size());
        m_index_setter(m_heap[idx], invalid_id);
        if (idx + 1 == m_heap.size()) {
            m_heap.pop_back();
            return;
        }
        m_heap[idx] = m_heap.back();
        m_heap.pop_back();
        set_index(idx);
        sift_down(idx);
        sift_up(idx);
    }

    // After the key of the element at idx changed.
    void update(size_t idx)
    {
        T item = m_heap[idx];
        remove(idx);
        push(item);
    }

private:
    void set_index(size_t idx) { m_index_setter(m_heap[idx], idx); }

    void sift_up(size_t idx)
    {
        // Rises above parents that are not strictly smaller.
        while (idx > 0) {
            const size_t parent = (idx - 1) / 2;
            if (m_less(m_heap[parent], m_heap[idx]))
                break;
            std::swap(m_heap[parent], m_heap[idx]);
            set_index(parent);
            set_index(idx);
            idx = parent;
        }
    }

    void sift_down(size_t idx)
    {
        const size_t n = m_heap.size();
        for (;;) {
            const size_t left = idx * 2 + 1;
            if (left >= n)
                return;
            size_t child = left;
            const size_t right = left + 1;
            // The right child on equal keys.
            if (right < n && !m_less(m_heap[left], m_heap[right]))
                child = right;
            if (m_less(m_heap[idx], m_heap[child]))
                return;
            std::swap(m_heap[idx], m_heap[child]);
            set_index(idx);
            set_index(child);
            idx = child;
        }
    }

    std::vector<T> m_heap;
    IndexSetter m_index_setter;
    LessPredicate m_less;
};

template<typename T, typename IndexSetter, typename LessPredicate>
MutablePriorityQueue<T, IndexSetter, LessPredicate> make_mutable_priority_queue(IndexSetter index_setter,
                                                                                  LessPredicate less)
{
    return MutablePriorityQueue<T, IndexSetter, LessPredicate>(std::move(index_setter), std::move(less));
}

} // namespace Kerfa
