#include <fltapi/NameRegistry.h>

#include <cstring>
#include <limits>

namespace fltapi {

namespace {
// Multiplies and folds the 128-bit product: a cheap mix whose every output bit
// depends on every input bit.
inline uint64_t fold(uint64_t a, uint64_t b)
{
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

constexpr uint64_t kSeed0 = 0xa0761d6478bd642fULL;
constexpr uint64_t kSeed1 = 0xe7037ed1a0b428dbULL;
constexpr uint64_t kSeed2 = 0x8ebc6af09c88c6e3ULL;
} // namespace

uint64_t NameRegistry::hashOf(std::string_view name)
{
    const char* p = name.data();
    size_t n = name.size();
    uint64_t h = kSeed0 ^ fold(n ^ kSeed1, kSeed2);
    for (; n > 8; n -= 8, p += 8)
    {
        uint64_t word;
        std::memcpy(&word, p, 8);
        h = fold(h ^ word, kSeed1);
    }
    uint64_t last = 0;
    std::memcpy(&last, p, n);
    return fold(h ^ last ^ kSeed2, kSeed1 ^ kSeed0);
}

uint32_t NameRegistry::tagOf(uint64_t hash, size_t length)
{
    const uint32_t high = static_cast<uint32_t>(hash >> 32) & ~uint32_t(15);
    return high | (length != 0 && length <= kInline ? static_cast<uint32_t>(length) : 0u);
}

std::string_view NameRegistry::nameIn(const Slot& slot) const
{
    const uint32_t length = slot.tag & 15u;
    if (length) return std::string_view(reinterpret_cast<const char*>(&slot.data), length);
    uint64_t size;
    std::memcpy(&size, _pool.data() + slot.data, 8);
    return std::string_view(_pool.data() + slot.data + 8, size);
}

bool NameRegistry::holds(const Slot& slot, uint32_t tag, std::string_view name) const
{
    if (slot.tag != tag) return false;
    if (tag & 15u) return std::memcmp(&slot.data, name.data(), name.size()) == 0;
    return nameIn(slot) == name;
}

size_t NameRegistry::find(std::string_view name, uint32_t tag, uint64_t hash) const
{
    const size_t mask = _slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask)
    {
        const Slot& slot = _slots[i];
        if (slot.count == 0 || holds(slot, tag, name)) return i;
    }
}

size_t NameRegistry::capacityFor(size_t names)
{
    size_t capacity = 16;
    while (capacity / 2 < names) capacity *= 2;
    return capacity;
}

uint64_t NameRegistry::store(std::string_view name)
{
    if (name.size() != 0 && name.size() <= kInline)
    {
        uint64_t data = 0;
        std::memcpy(&data, name.data(), name.size());
        return data;
    }
    const uint64_t offset = _pool.size();
    const uint64_t size = name.size();
    _pool.resize(_pool.size() + 8 + name.size());
    std::memcpy(_pool.data() + offset, &size, 8);
    std::memcpy(_pool.data() + offset + 8, name.data(), name.size());
    return offset;
}

void NameRegistry::rebuild(size_t capacity)
{
    std::vector<Slot, HugePageAllocator<Slot>> old(capacity, Slot{0, 0, 0});
    old.swap(_slots);
    std::vector<char> oldPool;
    oldPool.swap(_pool);
    _poolGarbage = 0;
    const size_t mask = capacity - 1;
    for (const Slot& slot : old)
    {
        if (slot.count == 0) continue;
        Slot moved = slot;
        uint64_t hash;
        if (slot.tag & 15u)
            hash = hashOf(std::string_view(reinterpret_cast<const char*>(&slot.data), slot.tag & 15u));
        else
        {
            uint64_t size;
            std::memcpy(&size, oldPool.data() + slot.data, 8);
            const std::string_view name(oldPool.data() + slot.data + 8, size);
            hash = hashOf(name);
            moved.data = store(name);
        }
        size_t i = hash & mask;
        while (_slots[i].count != 0) i = (i + 1) & mask;
        _slots[i] = moved;
    }
}

void NameRegistry::reserve(size_t more)
{
    const size_t capacity = capacityFor(_size + more);
    if (capacity > _slots.size()) rebuild(capacity);
}

bool NameRegistry::add(std::string_view name, bool onlyNew, uint64_t hash)
{
    if (_slots.empty()) rebuild(capacityFor(1));
    const uint32_t tag = tagOf(hash, name.size());
    size_t i = find(name, tag, hash);
    Slot& found = _slots[i];
    if (found.count != 0)
    {
        if (onlyNew) return false;
        // No database holds four thousand million records: the count stops there.
        if (found.count != std::numeric_limits<uint32_t>::max()) ++found.count;
        return true;
    }
    if (capacityFor(_size + 1) > _slots.size())
    {
        rebuild(_slots.size() * 2);
        i = find(name, tag, hash);
    }
    _slots[i] = Slot{tag, 1, store(name)};
    ++_size;
    return true;
}

size_t NameRegistry::count(std::string_view name, uint64_t hash) const
{
    if (_slots.empty()) return 0;
    return _slots[find(name, tagOf(hash, name.size()), hash)].count;
}

void NameRegistry::removeAt(size_t index)
{
    const size_t mask = _slots.size() - 1;
    if ((_slots[index].tag & 15u) == 0)
    {
        uint64_t size;
        std::memcpy(&size, _pool.data() + _slots[index].data, 8);
        _poolGarbage += 8 + size;
    }
    // Backward shift: each later slot of the run moves into the hole unless its own
    // home lies cyclically after the hole (it would then be found no more).
    size_t hole = index;
    for (size_t i = (index + 1) & mask; _slots[i].count != 0; i = (i + 1) & mask)
    {
        const size_t home = hashOf(nameIn(_slots[i])) & mask;
        const bool stays = hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
        if (stays) continue;
        _slots[hole] = _slots[i];
        hole = i;
    }
    _slots[hole] = Slot{0, 0, 0};
    --_size;
    // The pool is laid out anew once most of it is names taken out.
    if (_poolGarbage > (size_t(1) << 16) && _poolGarbage * 2 > _pool.size()) rebuild(_slots.size());
}

void NameRegistry::erase(std::string_view name)
{
    if (_slots.empty()) return;
    const uint64_t hash = hashOf(name);
    const size_t i = find(name, tagOf(hash, name.size()), hash);
    if (_slots[i].count != 0) removeAt(i);
}

void NameRegistry::release(std::string_view name)
{
    if (_slots.empty()) return;
    const uint64_t hash = hashOf(name);
    const size_t i = find(name, tagOf(hash, name.size()), hash);
    Slot& slot = _slots[i];
    if (slot.count == 0) return;
    if (slot.count > 1) --slot.count;
    else removeAt(i);
}

} // namespace fltapi
