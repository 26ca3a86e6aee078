// -*- c++ -*-
#ifndef FLTAPI_NAMEREGISTRY
#define FLTAPI_NAMEREGISTRY 1

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <fltapi/HugePageAllocator.h>

namespace fltapi {

/// The names of a database's records, each with the number of records that hold it
/// (`FltFile::checkName` and its kin keep it). Tools that name a new record by the
/// hundred thousand look a name up for every number they try, so the set is one block
/// of 16-byte slots, open-addressed with linear probing, each slot holding a 28-bit
/// part of the name's hash, its count and either the name itself (1 to 8 bytes, as
/// default names such as "p123456" are) or where its bytes lie in a pool. A name is
/// taken out by shifting the slots after it back, so the table keeps no tombstones;
/// the pool space of long names taken out is reclaimed when the table is laid out anew.
class NameRegistry
{
public:
    NameRegistry() = default;

    /// Counts one more holder of `name`. With `onlyNew`, a name already held is
    /// refused: false, nothing changed.
    bool add(std::string_view name, bool onlyNew) { return add(name, onlyNew, hashName(name)); }
    /// The number of holders of `name`, 0 when it is not registered.
    size_t count(std::string_view name) const { return count(name, hashName(name)); }

    /// For a run of lookups or additions, each a cache miss in a large table: the
    /// caller hashes a name some names ahead of its turn and fetches its slot
    /// (`fetch`), then passes the hash to `add` or `count`, which do what they do
    /// without it (the same table afterwards, the same answers).
    static uint64_t hashName(std::string_view name) { return hashOf(name); }
    void fetch(uint64_t hash) const
    {
        // Unconditional: GCC 12 drops a prefetch under a test of the table's size (and
        // a prefetch never faults, so the empty table's wild address does no harm).
        __builtin_prefetch(_slots.data() + (hash & (_slots.size() - 1)), 1);
    }
    bool add(std::string_view name, bool onlyNew, uint64_t hash);
    size_t count(std::string_view name, uint64_t hash) const;

    /// Takes `name` out whatever its count.
    void erase(std::string_view name);
    /// Takes one holder of `name` away; the name goes when it had one.
    void release(std::string_view name);
    /// Makes room for `more` names beyond those held, so that adding them lays the
    /// table out at most once, now.
    void reserve(size_t more);
    /// The number of distinct names held.
    size_t size() const { return _size; }

private:
    struct Slot
    {
        /// The hash's upper 28 bits, then the length of a name kept inline (1 to 8)
        /// or 0 for one in the pool.
        uint32_t tag;
        /// Holders of the name; 0 marks an empty slot.
        uint32_t count;
        /// The bytes of an inline name, or the pool offset of a long name's entry
        /// (its length as 8 bytes, then its bytes).
        uint64_t data;
    };
    static constexpr size_t kInline = 8;

    static uint64_t hashOf(std::string_view name);
    static uint32_t tagOf(uint64_t hash, size_t length);
    bool holds(const Slot& slot, uint32_t tag, std::string_view name) const;
    /// The slot of `name`, or the empty slot where it would go.
    size_t find(std::string_view name, uint32_t tag, uint64_t hash) const;
    std::string_view nameIn(const Slot& slot) const;
    void removeAt(size_t index);
    /// Lays the names out in a table of `capacity` slots (a power of two) and a fresh pool.
    void rebuild(size_t capacity);
    /// The capacity that holds `names` at a load of at most a half.
    static size_t capacityFor(size_t names);
    uint64_t store(std::string_view name);

    /// In huge pages once large: the names of a large database are looked up at
    /// random across a table of tens of megabytes.
    std::vector<Slot, HugePageAllocator<Slot>> _slots;
    std::vector<char> _pool;
    size_t _size = 0;
    /// Pool bytes of long names taken out.
    size_t _poolGarbage = 0;
};

} // namespace fltapi

#endif
