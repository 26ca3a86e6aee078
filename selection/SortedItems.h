// -*- c++ -*-
#ifndef ZELK_SELECTION_SORTEDITEMS
#define ZELK_SELECTION_SORTEDITEMS 1

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

/// An ordered set of small values kept in one sorted vector: a million selected
/// corners are one block instead of a million tree nodes, and union, difference and
/// symmetric difference are single merges. Items are equal when neither orders
/// before the other; an item already held is kept when an equal one is added.
template <class T>
class SortedItems
{
public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;

    SortedItems() = default;
    /// Sorts the items and keeps the first of each run of equal ones.
    explicit SortedItems(std::vector<T> items) : _items(std::move(items))
    {
        if (!std::is_sorted(_items.begin(), _items.end())) std::stable_sort(_items.begin(), _items.end());
        _items.erase(std::unique(_items.begin(), _items.end(), equal), _items.end());
    }

    const_iterator begin() const { return _items.begin(); }
    const_iterator end() const { return _items.end(); }
    size_t size() const { return _items.size(); }
    bool empty() const { return _items.empty(); }
    const T& front() const { return _items.front(); }
    const T& operator[](size_t i) const { return _items[i]; }
    /// The items' block (its room included), for advice on its pages.
    const T* data() const { return _items.data(); }
    void clear() { _items.clear(); }
    void reserve(size_t n) { _items.reserve(n); }

    bool contains(const T& item) const { return std::binary_search(_items.begin(), _items.end(), item); }
    /// The first item not before `item`.
    const_iterator lowerBound(const T& item) const { return std::lower_bound(_items.begin(), _items.end(), item); }

    /// Adds an item that orders after every item held (builders that make items in order).
    void append(T item) { _items.push_back(std::move(item)); }
    /// Adds one item in its place; false when an equal one is held.
    bool insert(T item)
    {
        auto at = std::lower_bound(_items.begin(), _items.end(), item);
        if (at != _items.end() && !(item < *at)) return false;
        _items.insert(at, std::move(item));
        return true;
    }
    /// Takes one item away; false when it was not held.
    bool erase(const T& item)
    {
        auto at = std::lower_bound(_items.begin(), _items.end(), item);
        if (at == _items.end() || item < *at) return false;
        _items.erase(at);
        return true;
    }

    /// Union.
    void add(const SortedItems& other)
    {
        if (other.empty() || &other == this) return;
        if (_items.empty() || _items.back() < other._items.front())
        {
            _items.insert(_items.end(), other._items.begin(), other._items.end());
            return;
        }
        merge(other, [](auto first1, auto last1, auto first2, auto last2, auto out) {
            return std::set_union(first1, last1, first2, last2, out);
        });
    }
    /// Difference; true when anything went.
    bool remove(const SortedItems& other)
    {
        if (&other == this)
        {
            const bool any = !_items.empty();
            _items.clear();
            return any;
        }
        const size_t before = _items.size();
        if (before == 0 || other.empty()) return false;
        merge(other, [](auto first1, auto last1, auto first2, auto last2, auto out) {
            return std::set_difference(first1, last1, first2, last2, out);
        });
        return _items.size() != before;
    }
    /// Symmetric difference.
    void toggle(const SortedItems& other)
    {
        if (&other == this)
        {
            _items.clear();
            return;
        }
        if (other.empty()) return;
        merge(other, [](auto first1, auto last1, auto first2, auto last2, auto out) {
            return std::set_symmetric_difference(first1, last1, first2, last2, out);
        });
    }
    /// The symmetric difference as a new set, this one left as it is.
    SortedItems toggled(const SortedItems& other) const
    {
        if (&other == this) return SortedItems();
        if (other.empty()) return *this;
        SortedItems result;
        result._items.reserve(_items.size() + other._items.size());
        std::set_symmetric_difference(_items.begin(), _items.end(), other._items.begin(), other._items.end(),
                                      std::back_inserter(result._items));
        return result;
    }

private:
    static bool equal(const T& a, const T& b) { return !(a < b) && !(b < a); }

    template <class Operation>
    void merge(const SortedItems& other, Operation operation)
    {
        std::vector<T> result;
        result.reserve(_items.size() + other._items.size());
        operation(std::make_move_iterator(_items.begin()), std::make_move_iterator(_items.end()), other._items.begin(),
                  other._items.end(), std::back_inserter(result));
        _items.swap(result);
    }

    std::vector<T> _items;
};

#endif
