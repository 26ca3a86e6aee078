#include <fltapi/VertexPaletteVisitors.h>
#include <fltapi/FltFile.h>
#include <fltapi/RecordArena.h>

#include <framework/base/AppHooks.h>
#include <framework/base/Messenger.h>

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
    if (_store)
    {
        if (_store->find(offset))
            if (Record* vertex = _store->makeVertex(offset, _palette->getFltFile())) return vertex;
    }
    else
    // An offset is only ever a key here: nothing reads the palette's bytes through it.
    if (offset <= static_cast<uint32_t>(INT32_MAX))
    {
        auto it = _palette->findEntry(static_cast<int32_t>(offset));
        if (it != _palette->_vertices.end())
        {
            Record* vertex = it->second.get();
            if (!_takeOver) return vertex->clone(nullptr);
            if (_taken.empty()) _taken.assign(_palette->_vertices.size(), 0);
            char& taken = _taken[static_cast<size_t>(it - _palette->_vertices.cbegin())];
            // Held by anyone beyond the palette, a vertex stays theirs.
            if (taken || vertex->referenceCount() != 1) return vertex->clone(nullptr);
            // Untouched until the palette lets it go; the first reference keeps it
            // as a clone of it would be: a new id and, once detached, no parent.
            taken = 1;
            vertex->_id = Record::takeNextId();
            _takenRecords.push_back(vertex);
            return vertex;
        }
    }
    if (_unresolved++ == 0)
    {
        _firstUnresolvedOffset = offset;
        _firstUnresolvedOwner = nameOfOwner(list);
    }
    return nullptr;
}

void BreakVertexPaletteVisitor::setTakeOver(bool on)
{
    _takeOver = on;
    if (!on || !_palette) return;
    PrimNodeRecord* header = _palette->getFltFile() ? _palette->getFltFile()->getHeader() : nullptr;
    if (!header) return;
    std::vector<Record*> list;
    list.reserve(_palette->_vertices.size());
    for (const auto& entry : _palette->_vertices) list.push_back(entry.second.get());
    header->removeChildRefs(list);
}

void BreakVertexPaletteVisitor::detachTakenVertices()
{
    for (Record* vertex : _takenRecords)
    {
        vertex->_parent = nullptr;
        vertex->_position = -1;
    }
    _takenRecords.clear();
    _taken.clear();
}

void BreakVertexPaletteVisitor::apply(VertexListRecord& list)
{
    if (!_palette || list.isDeferred()) return;
    const int32_t n = list.getNumVertexOffsets();
    if (_store && n > 0 && list.getNumVertices() == 0)
    {
        int32_t named = 0;
        while (named < n && _store->find(list.getVertexOffset(named))) ++named;
        if (named == n)
        {
            list.deferTo(_store);
            return;
        }
    }
    if (n > 0 && list.getNumVertices() == 0) list.reserveVertices(static_cast<size_t>(n));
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
      _hashScale(std::isfinite(hashScale) && hashScale > 0.0 ? hashScale : 1.0), _slots(64, 0),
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

namespace {
// Every field is mixed in fully: coordinates of a modelled database are often small
// whole numbers, whose doubles differ only in a few high bits.
uint64_t mix(uint64_t h, uint64_t v)
{
    h = (h ^ v) * 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 31);
}
uint64_t finish(uint64_t h)
{
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}
// Keys that compare equal hash equally: both zeros are one key.
uint64_t bitsOf(double d)
{
    if (d == 0.0) d = 0.0;
    uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}
uint64_t bitsOf(float f)
{
    if (f == 0.0f) f = 0.0f;
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}
} // namespace

namespace {
// A field of the raw bytes; zero when it does not lie inside them (as Record::getField).
template <typename T>
T fieldOf(const unsigned char* data, uint64_t length, uint64_t offset)
{
    T value = T();
    if (data && offset + sizeof(T) <= length) std::memcpy(&value, data + offset, sizeof(T));
    return value;
}
} // namespace

struct RestoreVertexPaletteVisitor::Candidate
{
    const unsigned char* data;
    uint64_t length;
    Record* record;              // null until made
    const VertexStore* store;    // where it is made from
    uint32_t offset;
    FltFile* file;
    osg::ref_ptr<Record> made;
    bool stored;                 // the bytes lie in a store (and are written from there)

    explicit Candidate(Record* vertex)
        : data(vertex->getData()), length(vertex->getDataLength()), record(vertex), store(nullptr), offset(0),
          file(nullptr), stored(false)
    {
    }
    Candidate(const VertexStore& from, uint32_t at, const unsigned char* bytes, FltFile* owner)
        : data(bytes), length(getRecordLength(bytes)), record(nullptr), store(&from), offset(at), file(owner),
          stored(true)
    {
    }
    Record* get()
    {
        if (!record && store)
        {
            made = store->makeVertex(offset, file);
            record = made.get();
            store = nullptr;
        }
        return record;
    }
};

uint64_t RestoreVertexPaletteVisitor::hashOf(const unsigned char* data, uint64_t length) const
{
    // Over the coordinates and, where the kind has one, the texture coordinate: the
    // fields in which the vertices of a database mostly differ. Equal vertices (as
    // compareVertexRecords orders them) always hash equally.
    const uint16_t opcode = fieldOf<uint16_t>(data, length, 0);
    uint64_t h = opcode;
    for (int i = 0; i < 3; ++i) h = mix(h, bitsOf(fieldOf<double>(data, length, 8 + 8 * i)));
    const int uv = opcode == 70 ? 44 : opcode == 71 ? 32 : -1;
    if (uv >= 0)
        for (int i = 0; i < 2; ++i)
            h = mix(h, bitsOf(fieldOf<float>(data, length, static_cast<uint64_t>(uv + 4 * i))));
    return finish(h);
}

size_t RestoreVertexPaletteVisitor::slotOf(uint64_t hash, size_t tableSize)
{
    // From the hash's high half; the tag comes from the low half.
    const unsigned bits = static_cast<unsigned>(__builtin_ctzll(tableSize));
    return static_cast<size_t>((hash >> 32) >> (32 - bits));
}

uint32_t RestoreVertexPaletteVisitor::tagOf(uint64_t hash, unsigned indexBits)
{
    return indexBits >= 32 ? 0 : static_cast<uint32_t>(hash) >> indexBits << indexBits;
}

namespace {
// A vector of `n` copies of `value`, in huge pages brought in ahead when it is large
// (the merge's buffers take tens of megabytes for a large database, filled at once).
template <class T>
std::vector<T> filledBuffer(size_t n, T value)
{
    std::vector<T> buffer;
    buffer.reserve(n);
    adviseHugePages(buffer.data(), n * sizeof(T));
    prefaultPages(buffer.data(), n * sizeof(T));
    buffer.assign(n, value);
    return buffer;
}
} // namespace

void RestoreVertexPaletteVisitor::grow()
{
    size_t size = std::max<size_t>(_slots.size() * 2, 64);
    while (size < 2 * _entries.size() + 2 && size < MAX_SLOTS) size *= 2;
    std::vector<uint32_t>().swap(_slots);
    _slots = filledBuffer<uint32_t>(size, 0);
    const unsigned bits = indexBits();
    const size_t mask = size - 1;
    // The slots keep too little of the hashes to be moved: the entries are placed anew.
    // (Once restorePalette let the table go, the entries went to the palette too.)
    for (size_t index = 0; index < _entries.size(); ++index)
    {
        const Entry& entry = _entries[index];
        const unsigned char* stored = entry.stored();
        const Record* record = entry.record();
        if (!stored && !record) continue;
        const uint64_t hash = stored ? hashOf(stored, getRecordLength(stored))
                                     : hashOf(record->getData(), record->getDataLength());
        size_t at = slotOf(hash, size);
        while (_slots[at] != 0) at = (at + 1) & mask;
        _slots[at] = tagOf(hash, bits) | static_cast<uint32_t>(index + 1);
    }
}

namespace {
// Equal as compareVertexRecords orders vertices; equal bytes (the usual case of a
// merge) are equal without comparing field by field (nor making a stored vertex's record).
template <class C, class R>
bool sameVertex(C& a, const unsigned char* data, uint64_t length, R recordOfB)
{
    if (a.length == length && std::memcmp(a.data, data, static_cast<size_t>(length)) == 0) return true;
    const Record* record = a.get();
    const Record* b = record ? recordOfB() : nullptr;
    return b && !compareVertexRecords(record, b) && !compareVertexRecords(b, record);
}
} // namespace

Record* RestoreVertexPaletteVisitor::recordOf(uint32_t index)
{
    const Entry& entry = _entries[index];
    if (!entry.stored()) return entry.record();
    osg::ref_ptr<Record>& made = _made[index];
    if (!made.valid()) made = VertexStore::makeVertexFrom(entry.stored(), _palette->getFltFile());
    return made.get();
}

void RestoreVertexPaletteVisitor::gather(Record* vertex)
{
    Candidate candidate(vertex);
    gather(candidate);
}

void RestoreVertexPaletteVisitor::reserve(size_t n)
{
    if (_entries.empty() && n > _entries.capacity())
    {
        _entries.reserve(n);
        adviseHugePages(_entries.data(), n * sizeof(Entry));
        prefaultPages(_entries.data(), n * sizeof(Entry));
    }
    // The table keeps at most half its slots taken.
    size_t slots = _slots.size();
    while (slots < 2 * n + 2 && slots < MAX_SLOTS) slots *= 2;
    if (slots > _slots.size() && _entries.empty()) _slots = filledBuffer<uint32_t>(slots, 0);
}

void RestoreVertexPaletteVisitor::gather(Candidate& vertex) { gather(vertex, hashOf(vertex.data, vertex.length)); }

void RestoreVertexPaletteVisitor::gather(Candidate& vertex, uint64_t hash)
{
    if (_slots.empty()) grow();
    const size_t mask = _slots.size() - 1;
    size_t at = slotOf(hash, _slots.size());
    const unsigned bits = indexBits();
    const uint32_t tag = tagOf(hash, bits), indexMask = static_cast<uint32_t>(mask);
    for (; _slots[at] != 0; at = (at + 1) & mask)
    {
        if ((_slots[at] & ~indexMask) != tag) continue;
        const uint32_t index = (_slots[at] & indexMask) - 1;
        Entry& entry = _entries[index];
        const unsigned char* stored = entry.stored();
        const bool same = stored ? sameVertex(vertex, stored, getRecordLength(stored), [&] { return recordOf(index); })
                                 : sameVertex(vertex, entry.record()->getData(), entry.record()->getDataLength(),
                                              [&] { return entry.record(); });
        if (same)
        {
            noteUse(index);
            return;
        }
    }
    const uint32_t index = static_cast<uint32_t>(_entries.size());
    if (vertex.stored)
    {
        // Written from its bytes: the record made for a comparison, if any, only answers comparisons.
        _entries.push_back(Entry::fromBytes(vertex.data));
        if (vertex.made.valid()) _made[index] = vertex.made;
    }
    else if (vertex.record)
        _entries.push_back(Entry(vertex.record));
    else
    {
        ++_position; // no vertex there: as an empty entry
        return;
    }
    ++_distinct;
    noteUse(index);
    _slots[at] = tag | (index + 1);
    if (_entries.size() * 2 > _slots.size()) grow();
}

void RestoreVertexPaletteVisitor::noteUse(uint32_t index)
{
    // The list's offset word keeps the entry's index until its offset is known.
    if (_currentList && _position >= 0 && static_cast<uint64_t>(_position) < offsetWords(*_currentList))
        _currentList->setField<uint32_t>(4 + 4 * static_cast<uint64_t>(_position), index);
    ++_position;
}

bool RestoreVertexPaletteVisitor::operator()(Record* vertex)
{
    if (vertex) gather(vertex);
    else ++_position;
    return true;
}

void RestoreVertexPaletteVisitor::gatherOldestPending()
{
    const Pending& item = _pending[_pendingFirst];
    _pendingFirst = (_pendingFirst + 1) % PIPELINE;
    --_pendingCount;
    Candidate candidate(*item.store, item.offset, item.bytes, item.list->getFltFile());
    _currentList = item.list;
    _position = item.position;
    gather(candidate, item.hash);
    _currentList = nullptr;
}

void RestoreVertexPaletteVisitor::gatherPending()
{
    while (_pendingCount > 0) gatherOldestPending();
}

void RestoreVertexPaletteVisitor::apply(VertexListRecord& list)
{
    if (!_palette) return;
    // A list without a store gathers its records at once (and may get new raw bytes).
    if (!list.getVertexStore()) gatherPending();
    if (!fitOffsets(list, static_cast<uint64_t>(list.getNumVertices()))) return;
    _currentList = &list;
    _lists.push_back(&list);
    _position = 0;
    if (const VertexStore* store = list.getVertexStore())
    {
        if (_stores.empty() || _stores.back() != store) _stores.emplace_back(store);
        // The distinct vertices stay bytes in the store, for the palette to write.
        const int32_t n = list.getNumVertexOffsets();
        for (int32_t k = 0; k < n; ++k)
        {
            const uint32_t offset = list.getVertexOffset(k);
            const unsigned char* at = store->recordAt(offset);
            if (!at)
            {
                // Nothing whole there (the offsets were changed by hand): no vertex.
                list.setField<uint32_t>(4 + 4 * static_cast<uint64_t>(k), NO_OFFSET);
                continue;
            }
            const uint64_t hash = hashOf(at, getRecordLength(at));
            if (!_slots.empty()) __builtin_prefetch(_slots.data() + slotOf(hash, _slots.size()));
            if (_pendingCount == PIPELINE) gatherOldestPending();
            _pending[(_pendingFirst + _pendingCount++) % PIPELINE] = Pending{&list, k, offset, store, at, hash};
        }
    }
    else list.applyFunctor(*this);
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
    gatherPending();
    const int32_t pairs = list.getNumVertexPairs();
    if (!fitOffsets(list, 2 * static_cast<uint64_t>(pairs))) return;
    _currentList = &list;
    _lists.push_back(&list);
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
    gatherPending();
    PrimNodeRecord* header = _palette ? _palette->getParent() : nullptr;
    if (!header)
    {
        _failed = true;
        return false;
    }
    if (_palette->getNumVertices() != 0 || _palette->writesItsVertices()) _palette->clear();
    // Vertex records that hang under the header but are registered nowhere would
    // be written among the palette's and shift every offset behind them.
    header->removeChildRefs(header->getChildrenWithOpcodes({68, 69, 70, 71}));

    // The header's children up to and including the palette, and those behind it.
    PrimNodeRecord::ChildSet children;
    children.swap(header->_children);
    size_t leading = children.size();
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i]->getOpcode() == VertexPaletteRecord::OPCODE)
        {
            leading = i + 1;
            break;
        }

    // No look-up follows: the table goes before the palette's room is taken.
    std::vector<uint32_t>().swap(_slots);

    // The palette is empty: its distinct vertices go in, in the order first met, each
    // at the offset behind the previous one.
    std::vector<uint32_t> offsets = filledBuffer<uint32_t>(_entries.size(), NO_OFFSET);
    std::vector<Record*> placed;
    size_t records = 0;
    for (const Entry& entry : _entries) records += entry.stored() ? 0 : 1;
    // A stored vertex is written from its bytes: the records made to compare them go.
    std::unordered_map<uint32_t, osg::ref_ptr<Record>>().swap(_made);
    placed.reserve(records);
    _palette->_vertices.reserve(_palette->_vertices.size() + records);
    const int revision = _palette->getFormatRevision();
    PrimNodeRecord* paletteHeader = _palette->getFltFile() ? _palette->getFltFile()->getHeader() : nullptr;
    for (size_t i = 0; i < _entries.size(); ++i)
    {
        Entry& entry = _entries[i];
        Record* vertex = entry.record();
        // As addVertex: offsets stay signed 32-bit values, and need the file's header.
        const uint32_t offset = _palette->getTotalLength();
        const uint64_t size =
            vertex ? vertex->getSize(revision) : getVertexRecordSize(fieldOf<uint16_t>(entry.stored(), 2, 0));
        const uint64_t next = static_cast<uint64_t>(offset) + size;
        if (!paletteHeader || offset > static_cast<uint32_t>(INT32_MAX) || next > static_cast<uint64_t>(INT32_MAX))
        {
            warnOnce("The vertex palette is too large to be written.");
            entry = Entry();
            continue;
        }
        if (vertex)
        {
            _palette->appendVertex(static_cast<int32_t>(offset), vertex);
            placed.push_back(vertex);
        }
        _palette->setField<uint32_t>(4, static_cast<uint32_t>(next));
        offsets[i] = offset;
    }
    // With stored vertices among them, the palette writes them all in order; else the
    // placed records are written as the header's children.
    if (records < _entries.size()) _palette->takeVerticesInOrder(std::move(_entries), _stores);
    std::vector<Entry>().swap(_entries);
    // Entry indices become offsets. A list met twice was emptied at its first visit.
    for (Record* list : _lists)
    {
        const uint64_t words = offsetWords(*list);
        for (uint64_t i = 0; i < words; ++i)
        {
            const uint64_t at = 4 + 4 * i;
            const uint32_t index = list->getField<uint32_t>(at, NO_OFFSET);
            list->setField<uint32_t>(at, index < offsets.size() ? offsets[index] : NO_OFFSET);
        }
    }

    // Leading group, the placed vertices, trailing group: each gets its index in
    // that sequence as its position, and the header's child vectors are laid out anew.
    header->_children.reserve(children.size() + placed.size());
    int32_t position = 0;
    auto place = [&](Record* child) {
        child->_position = position++;
        header->_children.emplace_back(child);
    };
    for (size_t i = 0; i < leading; ++i) place(children[i].get());
    // (A header outside any database takes no children.)
    if (header->getFltFile())
        for (Record* vertex : placed)
        {
            place(vertex);
            vertex->_parent = header;
        }
    for (size_t i = leading; i < children.size(); ++i) place(children[i].get());
    header->resetPrimaries();
    if (!placed.empty()) header->_referencingRecords.clear();
    return !_failed;
}

// ---------------------------------------------------------------------------

double computeVertexHashScale(double vertexReferences, const osg::Vec3d& boxMin, const osg::Vec3d& boxMax)
{
    const osg::Vec3d half = (boxMax - boxMin) * 0.5;
    return vertexReferences / half.length();
}

void resolveVertexPalette(VertexPaletteRecord& palette, PrimNodeRecord& root, VertexStore* store)
{
    palette.buildOffsetMaps();
    BreakVertexPaletteVisitor visitor(&palette);
    visitor.setTakeOver(true);
    visitor.setStore(store);
    // Lists take their vertices as their own, never as children: no node's children change.
    visitor.setKeepsChildren(true);
    root.accept(visitor);
    visitor.reportUnresolved();
    palette.clear();
    visitor.detachTakenVertices();
    if (store) store->releaseIndex();
}

bool rebuildVertexPalette(VertexPaletteRecord& palette, PrimNodeRecord& root, double hashScale,
                          size_t expectedVertices)
{
    palette.clear();
    RestoreVertexPaletteVisitor visitor(&palette, hashScale);
    visitor.reserve(expectedVertices);
    root.accept(visitor);
    return visitor.restorePalette();
}

} // namespace fltapi
