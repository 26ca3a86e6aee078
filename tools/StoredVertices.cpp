#include <tools/StoredVertices.h>

#include <fltapi/VertexRecords.h>

#include <algorithm>

namespace transform {

bool getVertexNormal(const fltapi::Record* vertex, osg::Vec3f& normal)
{
    if (const auto* v = dynamic_cast<const fltapi::NormalVertexRecord*>(vertex)) normal = v->getNormal();
    else if (const auto* t = dynamic_cast<const fltapi::NormalTextureVertexRecord*>(vertex)) normal = t->getNormal();
    else return false;
    return true;
}

bool setVertexNormal(fltapi::Record* vertex, const osg::Vec3f& normal)
{
    if (auto* v = dynamic_cast<fltapi::NormalVertexRecord*>(vertex)) v->setNormal(normal);
    else if (auto* t = dynamic_cast<fltapi::NormalTextureVertexRecord*>(vertex)) t->setNormal(normal);
    else return false;
    return true;
}

size_t StoredVertices::homeOf(const fltapi::Record* vertex) const
{
    // Fibonacci hashing of the address; the table's size is a power of two.
    const uint64_t hash = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(vertex)) >> 3) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(hash >> 20) & (slots.size() - 1);
}

size_t StoredVertices::slotOf(const fltapi::Record* vertex) const
{
    const size_t mask = slots.size() - 1;
    for (size_t at = homeOf(vertex);; at = (at + 1) & mask)
        if (slots[at] == NONE || entries[slots[at]].record.get() == vertex) return at;
}

void StoredVertices::grow(size_t count)
{
    // At most half full, so that a search stays short.
    size_t size = 16;
    while (size < 2 * count) size *= 2;
    if (size <= slots.size()) return;
    slots.assign(size, NONE);
    for (size_t i = 0; i < entries.size(); ++i) slots[slotOf(entries[i].record.get())] = static_cast<uint32_t>(i);
}

void StoredVertices::reserve(size_t count)
{
    // Growing by at least half: callers reserve batch by batch.
    if (count > entries.capacity()) entries.reserve(std::max(count, entries.capacity() + entries.capacity() / 2));
    grow(count);
}

bool StoredVertices::keep(fltapi::Record* vertex)
{
    if (!vertex) return false;
    if (slots.empty() || 2 * (entries.size() + 1) > slots.size()) grow(entries.size() + 1 + entries.size() / 2);
    const size_t at = slotOf(vertex);
    if (slots[at] != NONE) return false;
    slots[at] = static_cast<uint32_t>(entries.size());
    entries.emplace_back();
    Entry& entry = entries.back();
    entry.record = vertex;
    entry.coordinate = fltapi::getVertexCoordinates(vertex);
    entry.hasNormal = getVertexNormal(vertex, entry.normal);
    return true;
}

bool StoredVertices::contains(const fltapi::Record* vertex) const
{
    return vertex && !slots.empty() && slots[slotOf(vertex)] != NONE;
}

bool StoredVertices::coordinateOf(const fltapi::Record* vertex, osg::Vec3d& coordinate) const
{
    if (!vertex || slots.empty()) return false;
    const uint32_t index = slots[slotOf(vertex)];
    if (index == NONE) return false;
    coordinate = entries[index].coordinate;
    return true;
}

void StoredVertices::restore() const
{
    for (const Entry& entry : entries)
    {
        fltapi::setVertexCoordinates(entry.record.get(), entry.coordinate);
        if (entry.hasNormal) setVertexNormal(entry.record.get(), entry.normal);
    }
}

void StoredVertices::unslot(size_t at)
{
    slots[at] = NONE;
    // Later entries of the run move back into the gap when their home allows it, so
    // that every entry stays reachable from its home.
    const size_t mask = slots.size() - 1;
    for (size_t later = (at + 1) & mask; slots[later] != NONE; later = (later + 1) & mask)
    {
        const size_t home = homeOf(entries[slots[later]].record.get());
        if (((later - home) & mask) >= ((later - at) & mask))
        {
            slots[at] = slots[later];
            slots[later] = NONE;
            at = later;
        }
    }
}

void StoredVertices::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    if (!oldRecord || slots.empty()) return;
    const size_t at = slotOf(oldRecord);
    const uint32_t index = slots[at];
    if (index == NONE) return;
    unslot(at);
    // The new record takes the old one's entry, unless it is kept already or is no
    // vertex record: the entry then goes, the last one taking its place.
    if (newRecord && fltapi::isVertexRecord(newRecord) && !contains(newRecord))
    {
        entries[index].record = newRecord;
        slots[slotOf(newRecord)] = index;
        return;
    }
    const uint32_t last = static_cast<uint32_t>(entries.size() - 1);
    if (index != last)
    {
        slots[slotOf(entries[last].record.get())] = index;
        entries[index] = std::move(entries[last]);
    }
    entries.pop_back();
}

} // namespace transform
