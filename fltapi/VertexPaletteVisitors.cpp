#include <fltapi/VertexPaletteVisitors>
#include <fltapi/FltFile>

#include <framework/base/AppHooks>
#include <framework/base/Messenger>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace fltapi {

namespace {
const uint32_t NO_OFFSET = 0xFFFFFFFFu;

std::string nameOfOwner(const Record& list)
{
    const PrimNodeRecord* owner = list.getParent();
    return owner ? owner->getName() : std::string("?");
}

uint64_t offsetWords(const Record& list)
{
    const uint64_t length = list.getDataLength();
    return length < 4 ? 0 : (length - 4) / 4;
}
} // namespace

// ---------------------------------------------------------------------------
// Resolution

BreakVertexPaletteVisitor::BreakVertexPaletteVisitor(VertexPaletteRecord* palette)
    : RecordVisitor(TRAVERSE_LOCAL), _palette(palette), _unresolved(0), _firstUnresolvedOffset(NO_OFFSET)
{
}

Record* BreakVertexPaletteVisitor::resolve(uint32_t offset, const Record& list)
{
    // An offset is only ever a key here: nothing reads the palette's bytes through it.
    Record* vertex = offset <= static_cast<uint32_t>(INT32_MAX) ? _palette->getVertex(static_cast<int32_t>(offset))
                                                                 : nullptr;
    if (vertex) return vertex->clone(nullptr);
    if (_unresolved++ == 0)
    {
        _firstUnresolvedOffset = offset;
        _firstUnresolvedOwner = nameOfOwner(list);
    }
    return nullptr;
}

void BreakVertexPaletteVisitor::apply(VertexListRecord& list)
{
    if (!_palette) return;
    const int32_t n = list.getNumVertexOffsets();
    for (int32_t i = 0; i < n; ++i)
    {
        const uint32_t offset = list.getVertexOffset(i);
        if (offset == NO_OFFSET) continue;
        osg::ref_ptr<Record> vertex = resolve(offset, list);
        if (vertex.valid()) list.addVertex(vertex.get());
    }
}

void BreakVertexPaletteVisitor::apply(MorphVertexListRecord& list)
{
    if (!_palette) return;
    const int32_t n = list.getNumVertices();
    for (int32_t i = 0; i < n; ++i)
    {
        const uint32_t offset0 = list.getVertexOffset0(i), offset100 = list.getVertexOffset100(i);
        if (offset0 == NO_OFFSET || offset100 == NO_OFFSET) continue;
        osg::ref_ptr<Record> vertex0 = resolve(offset0, list);
        osg::ref_ptr<Record> vertex100 = resolve(offset100, list);
        if (vertex0.valid() && vertex100.valid()) list.addVertexPair(vertex0.get(), vertex100.get());
    }
}

void BreakVertexPaletteVisitor::reportUnresolved() const
{
    if (_unresolved == 0) return;
    const FltFile* file = _palette ? _palette->getFltFile() : nullptr;
    Messenger::instance()->warning(
        "Can't resolve " + std::to_string(_unresolved) + " vertex reference" + (_unresolved == 1 ? "" : "s") +
            (file ? " of " + file->getFileName() : std::string()) +
            ": they name no vertex in the vertex palette (the first names offset " +
            std::to_string(_firstUnresolvedOffset) + ", in the vertex list of " + _firstUnresolvedOwner +
            "). They were left out.",
        false, 0);
}

// ---------------------------------------------------------------------------
// Rebuilding

RestoreVertexPaletteVisitor::RestoreVertexPaletteVisitor(VertexPaletteRecord* palette, double hashScale)
    : RecordVisitor(TRAVERSE_LOCAL), _palette(palette),
      // A scale that is not a positive number would put every vertex in one bucket.
      _hashScale(std::isfinite(hashScale) && hashScale > 0.0 ? hashScale : 1.0), _buckets(8),
      _currentList(nullptr), _position(0), _visitedLists(0), _failed(false), _warned(false)
{
}

RestoreVertexPaletteVisitor::~RestoreVertexPaletteVisitor() = default;

void RestoreVertexPaletteVisitor::warnOnce(const std::string& text)
{
    _failed = true;
    if (_warned) return;
    _warned = true;
    Messenger::instance()->warning(text, false, 0);
}

bool RestoreVertexPaletteVisitor::fitOffsets(Record& list, uint64_t words)
{
    if (offsetWords(list) == words) return true;
    const uint64_t length = 4 + 4 * words;
    unsigned char* buffer = new (std::nothrow) unsigned char[length];
    if (!buffer)
    {
        warnOnce("Changing number of vertices failed.");
        return false;
    }
    std::memset(buffer + 4, 0xFF, length - 4);
    const uint16_t opcode = list.getOpcode();
    std::memcpy(buffer, &opcode, 2);
    setRecordLength(buffer, length);
    list.setData(buffer);
    return true;
}

uint64_t RestoreVertexPaletteVisitor::hashOf(const Record* vertex) const
{
    const osg::Vec3d c = getVertexCoordinates(vertex);
    const double h = (c.x() + c.y() + c.z()) * _hashScale;
    // NaN, infinities and products outside 64 bits all share one value.
    if (!(h >= -9223372036854775808.0 && h < 18446744073709551616.0)) return 0;
    if (h < 9223372036854775808.0) return static_cast<uint64_t>(static_cast<int64_t>(h));
    return static_cast<uint64_t>(h);
}

void RestoreVertexPaletteVisitor::grow()
{
    // With a doubled power of two each new bucket takes from exactly one old
    // bucket, in its order, so every bucket stays sorted.
    std::vector<std::vector<uint32_t>> buckets(_buckets.size() * 2);
    const uint64_t mask = buckets.size() - 1;
    for (const auto& bucket : _buckets)
        for (uint32_t index : bucket) buckets[_entries[index].hash & mask].push_back(index);
    _buckets.swap(buckets);
}

void RestoreVertexPaletteVisitor::gather(Record* vertex)
{
    const uint64_t hash = hashOf(vertex);
    std::vector<uint32_t>& bucket = _buckets[hash & (_buckets.size() - 1)];
    auto it = std::lower_bound(bucket.begin(), bucket.end(), vertex, [this](uint32_t index, const Record* v) {
        return compareVertexRecords(_entries[index].vertex.get(), v);
    });
    if (it != bucket.end() && !compareVertexRecords(vertex, _entries[*it].vertex.get()))
        _entries[*it].uses.emplace_back(_currentList, _position);
    else
    {
        const uint32_t index = static_cast<uint32_t>(_entries.size());
        _entries.push_back(Entry{vertex, hash, {{_currentList, _position}}});
        bucket.insert(it, index);
        if (_entries.size() > 4 * _buckets.size()) grow();
    }
    ++_position;
}

bool RestoreVertexPaletteVisitor::operator()(Record* vertex)
{
    if (vertex) gather(vertex);
    else ++_position;
    return true;
}

void RestoreVertexPaletteVisitor::apply(VertexListRecord& list)
{
    if (!_palette) return;
    if (!fitOffsets(list, static_cast<uint64_t>(list.getNumVertices()))) return;
    _currentList = &list;
    _position = 0;
    list.applyFunctor(*this);
    list.removeAllVertices();
    _currentList = nullptr;

    FltFile* file = list.getFltFile();
    if (!file) return;
    ++_visitedLists;
    const uint32_t lists = file->getVertexListCount();
    if (lists > 0) zelk::appHooks().setProgress(static_cast<float>(20.0 + 70.0 * _visitedLists / lists));
}

void RestoreVertexPaletteVisitor::apply(MorphVertexListRecord& list)
{
    if (!_palette) return;
    const int32_t pairs = list.getNumVertexPairs();
    if (!fitOffsets(list, 2 * static_cast<uint64_t>(pairs))) return;
    _currentList = &list;
    _position = 0;
    for (int32_t i = 0; i < pairs; ++i)
    {
        gather(list.getVertex0(i));
        gather(list.getVertex100(i));
    }
    list.removeAllVertexPairs();
    _currentList = nullptr;
}

bool RestoreVertexPaletteVisitor::restorePalette()
{
    PrimNodeRecord* header = _palette ? _palette->getParent() : nullptr;
    if (!header)
    {
        _failed = true;
        return false;
    }
    if (_palette->getNumVertices() != 0) _palette->clear();
    // Vertex records that hang under the header but are registered nowhere would
    // be written among the palette's and shift every offset behind them.
    header->removeChildRefs(header->getChildrenWithOpcodes({68, 69, 70, 71}));

    // The header's children up to and including the palette, and those behind it.
    std::vector<osg::ref_ptr<Record>> leading, trailing;
    bool behind = false;
    for (const auto& child : header->getChildren())
    {
        (behind ? trailing : leading).push_back(child);
        if (!behind && child->getOpcode() == VertexPaletteRecord::OPCODE) behind = true;
    }

    std::vector<Record*> placed;
    placed.reserve(_entries.size());
    for (Entry& entry : _entries)
    {
        const uint32_t offset = _palette->addVertex(entry.vertex.get(), false);
        if (offset == NO_OFFSET)
        {
            warnOnce("The vertex palette is too large to be written.");
            continue;
        }
        placed.push_back(entry.vertex.get());
        for (const auto& use : entry.uses)
            if (use.second >= 0 && static_cast<uint64_t>(use.second) < offsetWords(*use.first))
                use.first->setField<uint32_t>(4 + 4 * static_cast<uint64_t>(use.second), offset);
    }

    // Leading group, the placed vertices, trailing group: each gets its index in
    // that sequence as its position. The header's ordered sets are rebuilt from the
    // new positions rather than re-keyed in place.
    int32_t position = 0;
    for (const auto& child : leading) child->_position = position++;
    for (Record* vertex : placed) vertex->_position = position++;
    for (const auto& child : trailing) child->_position = position++;
    header->_children.clear();
    header->_primaryChildren.clear();
    for (const auto* group : {&leading, &trailing})
        for (const auto& child : *group)
        {
            header->_children.insert(child);
            if (child->isPrimary())
                if (PrimNodeRecord* node = dynamic_cast<PrimNodeRecord*>(child.get()))
                    header->_primaryChildren.insert(node);
        }
    header->_childrenByOpcode.clear();
    for (Record* vertex : placed) header->addChild(vertex, false);
    return !_failed;
}

// ---------------------------------------------------------------------------

double computeVertexHashScale(double vertexReferences, const osg::Vec3d& boxMin, const osg::Vec3d& boxMax)
{
    const osg::Vec3d half = (boxMax - boxMin) * 0.5;
    return vertexReferences / half.length();
}

void resolveVertexPalette(VertexPaletteRecord& palette, PrimNodeRecord& root)
{
    palette.buildOffsetMaps();
    BreakVertexPaletteVisitor visitor(&palette);
    root.accept(visitor);
    visitor.reportUnresolved();
    palette.clear();
}

bool rebuildVertexPalette(VertexPaletteRecord& palette, PrimNodeRecord& root, double hashScale)
{
    palette.clear();
    RestoreVertexPaletteVisitor visitor(&palette, hashScale);
    root.accept(visitor);
    return visitor.restorePalette();
}

} // namespace fltapi
