#include <fltapi/VertexRecords.h>
#include <fltapi/FltFile.h>
#include <fltapi/RecordVisitor.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace fltapi {

namespace {

// Every u32 from offset 4 to the end of the record.
void swapWords(Record& record)
{
    const uint64_t length = record.getDataLength();
    for (uint64_t at = 4; at + 4 <= length; at += 4) record.swapField(at, 4);
}

uint32_t wordAt(const Record& record, int64_t index)
{
    if (index < 0) return 0xFFFFFFFFu;
    return record.getField<uint32_t>(4 + 4 * static_cast<uint64_t>(index), 0xFFFFFFFFu);
}

// The coordinates of the stored vertex at palette offset `offset`; the origin when the
// store holds no vertex there.
osg::Vec3d storedCoordinates(const VertexStore& store, uint32_t offset)
{
    const unsigned char* vertex = store.at(offset, 32);
    if (!vertex) return osg::Vec3d();
    double c[3];
    std::memcpy(c, vertex + 8, sizeof c);
    return osg::Vec3d(c[0], c[1], c[2]);
}

// Guards the change of a list from deferred to holding its vertex records.
std::mutex s_deferredMutex;

} // namespace

// ---------------------------------------------------------------------------
// Vertex list

VertexListRecord::VertexListRecordFunctor::~VertexListRecordFunctor() = default;

VertexListRecord::VertexListRecord(unsigned char* buffer)
{
    if (buffer) _data = buffer;
    else
    {
        _data = allocateRecordData(OPCODE, 8);
        setDefaults(_data);
    }
}

VertexListRecord::~VertexListRecord()
{
    if (ReleasedCounts* sums = _file ? ReleasedCounts::current() : nullptr)
        sums->removeVertexList(_file);
    else if (_file && _file->getVertexListCount() > 0)
        _file->setVertexListCount(static_cast<int32_t>(_file->getVertexListCount() - 1));
    _vertices.clear();
    dropStore();
}

osg::ref_ptr<VertexListRecord> VertexListRecord::makeDeferred(FltFile* file, VertexStore* store,
                                                               const uint32_t* offsets, int32_t n)
{
    return makeDeferredIn(file, store, offsets, n, false);
}

osg::ref_ptr<VertexListRecord> VertexListRecord::makeDeferredHeld(FltFile* file, VertexStore* store,
                                                                   const uint32_t* offsets, int32_t n)
{
    return makeDeferredIn(file, store, offsets, n, true);
}

osg::ref_ptr<VertexListRecord> VertexListRecord::makeDeferredIn(FltFile* file, VertexStore* store,
                                                                 const uint32_t* offsets, int32_t n, bool taken)
{
    const uint64_t length = 4 + 4 * static_cast<uint64_t>(std::max<int32_t>(n, 0));
    if (!file || !store || length > UINT16_MAX) return nullptr;
    // The record's bytes: opcode, length, then the offsets (on the stack for short lists).
    unsigned char small[4 + 4 * 32];
    std::vector<unsigned char> large(length > sizeof small ? length : 0);
    unsigned char* bytes = large.empty() ? small : large.data();
    const uint16_t head[2] = {OPCODE, static_cast<uint16_t>(length)};
    std::memcpy(bytes, head, 4);
    if (n > 0) std::memcpy(bytes + 4, offsets, 4 * static_cast<size_t>(n));
    osg::ref_ptr<Record> made = FltFile::createRecordCopy(OPCODE, bytes, length);
    osg::ref_ptr<VertexListRecord> list = dynamic_cast<VertexListRecord*>(made.get());
    if (!list.valid()) return nullptr;
    list->setFltFile(file);
    if (taken)
        list->deferToTaken(store);
    else
        list->deferTo(store);
    return list;
}

void VertexListRecord::deferTo(VertexStore* store)
{
    if (!store) return;
    store->ref();
    deferToTaken(store);
}

void VertexListRecord::deferToTaken(VertexStore* store)
{
    // A list of a copy of the database that names the store counts with the copy.
    if (!(_file && _file->getVertexStore() == store && _file->copiesVertexStore()))
        store->noteNamed(_data + 4, getNumVertexOffsets());
    _vertices.clear();
    if (VertexStore* previous = _store.exchange(store, std::memory_order_acq_rel)) previous->unref();
}

bool VertexListRecord::deferTo(VertexStore* store, const uint32_t* offsets, int32_t n)
{
    if (!store || n != getNumVertexOffsets()) return false;
    // Written as the raw offsets, which name the vertices of a deferred list.
    for (int32_t i = 0; i < n; ++i) setField<uint32_t>(4 + 4 * static_cast<uint64_t>(i), offsets[i]);
    deferTo(store);
    return true;
}

bool VertexListRecord::deferToHeld(VertexStore* store, const uint32_t* offsets, int32_t n, VertexStore*& previous)
{
    if (!store || n != getNumVertexOffsets()) return false;
    for (int32_t i = 0; i < n; ++i) setField<uint32_t>(4 + 4 * static_cast<uint64_t>(i), offsets[i]);
    _vertices.clear();
    previous = _store.exchange(store, std::memory_order_acq_rel);
    return true;
}

bool VertexListRecord::holdsStoredTextureVertices() const
{
    const VertexStore* store = getVertexStore();
    if (!store || !_file) return false;
    const int32_t n = getNumVertexOffsets();
    for (int32_t i = 0; i < n; ++i)
    {
        const unsigned char* bytes = store->recordAt(wordAt(*this, i));
        if (!bytes) return false;
        uint16_t opcode = 0;
        std::memcpy(&opcode, bytes, 2);
        const uint64_t length = getRecordLength(bytes);
        if ((opcode != 70 || length < 64) && (opcode != 71 || length < 48)) return false;
    }
    return true;
}

bool VertexListRecord::setStoredUvs(const std::vector<osg::Vec2f>& uvs, VertexStore& edits)
{
    if (!holdsStoredTextureVertices()) return false;
    const VertexStore* store = getVertexStore();
    const int32_t n = getNumVertexOffsets();
    const auto given = [&uvs](int32_t i) {
        const size_t at = static_cast<size_t>(i);
        return at < uvs.size() && std::isfinite(uvs[at].x()) && std::isfinite(uvs[at].y());
    };
    const auto uvPlace = [](const unsigned char* bytes) {
        uint16_t opcode = 0;
        std::memcpy(&opcode, bytes, 2);
        return vertexUvOffset(opcode);
    };
    bool differs = false;
    for (int32_t i = 0; i < n && !differs; ++i)
    {
        if (!given(i)) continue;
        const unsigned char* bytes = store->recordAt(wordAt(*this, i));
        differs = std::memcmp(bytes + uvPlace(bytes), uvs[static_cast<size_t>(i)].ptr(), 8) != 0;
    }
    if (!differs) return true;
    // Every vertex is copied, so that the list names one store; the copies are the
    // list's own, as records made for it would be. The store's bytes move as it grows:
    // each vertex is copied out before it is added.
    // Kept from list to list: a mapping gives hundreds of thousands of lists theirs.
    thread_local std::vector<uint32_t> made;
    thread_local std::vector<unsigned char> copy;
    made.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
    {
        const unsigned char* bytes = store->recordAt(wordAt(*this, i));
        copy.assign(bytes, bytes + getRecordLength(bytes));
        if (given(i)) std::memcpy(copy.data() + uvPlace(bytes), uvs[static_cast<size_t>(i)].ptr(), 8);
        made[static_cast<size_t>(i)] = edits.add(copy.data());
        if (made[static_cast<size_t>(i)] == 0) return false;
    }
    return deferTo(&edits, made.data(), n);
}

void VertexListRecord::dropStore()
{
    if (VertexStore* store = _store.exchange(nullptr, std::memory_order_acq_rel))
    {
        if (ReleasedCounts* sums = ReleasedCounts::current())
            sums->dropStoreReference(store);
        else
            store->unref();
    }
}

void VertexListRecord::makeVertices() const
{
    std::lock_guard<std::mutex> lock(s_deferredMutex);
    makeVerticesLocked();
}

void VertexListRecord::ensureVerticesOf(const VertexListRecord* const* lists, size_t n)
{
    size_t i = 0;
    while (i < n && !(lists[i] && lists[i]->isDeferred())) ++i;
    if (i == n) return;
    std::lock_guard<std::mutex> lock(s_deferredMutex);
    for (; i < n; ++i)
        if (lists[i]) lists[i]->makeVerticesLocked();
}

void VertexListRecord::makeVerticesLocked() const
{
    VertexStore* store = _store.load(std::memory_order_acquire);
    if (!store) return; // made by another thread meanwhile
    const int32_t n = getNumVertexOffsets();
    // A list deferred since it was read holds no heap block yet: it takes the one made
    // ahead, when there is one.
    MovableRef<Record>* references =
        n > 1 && _vertices.empty() && _vertices.capacity() == 1 ? store->takePreparedReferences(static_cast<size_t>(n)) : nullptr;
    if (references) _vertices.adopt(references, VertexStore::PREPARED_REFERENCES);
    else _vertices.reserve(static_cast<size_t>(n));
    // Lists are mostly made in the order their vertices are stored.
    thread_local size_t hint = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        const uint32_t offset = wordAt(*this, i);
        if (Record* made = store->takePrepared(offset, hint))
        {
            made->setFltFile(_file);
            _vertices.emplace_back(made);
            continue;
        }
        osg::ref_ptr<Record> vertex = store->makeVertex(offset, _file);
        if (vertex.valid()) _vertices.emplace_back(vertex.get());
    }
    _store.store(nullptr, std::memory_order_release);
    store->unref();
}

void VertexListRecord::removeAllVertices()
{
    dropStore();
    _vertices.clear();
}

void VertexListRecord::setDefaults(unsigned char* buffer)
{
    if (!buffer) return;
    uint64_t length = getRecordLength(buffer);
    if (length < 4) length = 8;
    const uint32_t none = 0xFFFFFFFFu;
    if (length >= 8) std::memcpy(buffer + 4, &none, 4);
}

Record* VertexListRecord::clone(FltFile* file) const
{
    if (!_file) return nullptr;
    osg::ref_ptr<Record> made = PrimNodeRecord::clone(file);
    VertexListRecord* copy = dynamic_cast<VertexListRecord*>(made.get());
    if (!copy) return made.release();
    if (isDeferred())
    {
        // The copy names the same stored vertices.
        std::lock_guard<std::mutex> lock(s_deferredMutex);
        if (VertexStore* store = _store.load(std::memory_order_acquire))
        {
            copy->deferTo(store);
            return made.release();
        }
    }
    ChildVector<Record> vertices;
    vertices.reserve(_vertices.size());
    for (const auto& vertex : _vertices)
    {
        osg::ref_ptr<Record> cloned = vertex->clone(file);
        if (cloned.valid()) vertices.emplace_back(cloned.get());
    }
    copy->_vertices.swap(vertices);
    return made.release();
}

void VertexListRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

bool VertexListRecord::byteSwap()
{
    swapWords(*this);
    return PrimNodeRecord::byteSwap();
}

Record* VertexListRecord::makeAndGetVertex(int32_t i) const
{
    if (!_file || i < 0 || i >= getNumVertices()) return nullptr;
    ensureVertices();
    return i < static_cast<int32_t>(_vertices.size()) ? _vertices[static_cast<size_t>(i)].get() : nullptr;
}

osg::ref_ptr<Record> VertexListRecord::readVertex(int32_t i) const
{
    // The store outlives the list's use of it: its databases keep it too.
    if (const VertexStore* store = getVertexStore())
    {
        if (!_file || i < 0 || i >= getNumVertexOffsets()) return nullptr;
        return store->makeVertex(wordAt(*this, i), _file);
    }
    return getVertex(i);
}

bool VertexListRecord::readVertexValues(int32_t i, VertexValues& values) const
{
    // As `readVertex`, whose copy of a stored vertex belongs to the list's database.
    if (const VertexStore* store = getVertexStore())
    {
        if (!_file || i < 0 || i >= getNumVertexOffsets()) return false;
        const unsigned char* bytes = store->recordAt(wordAt(*this, i));
        uint16_t opcode = 0;
        if (bytes) std::memcpy(&opcode, bytes, 2);
        const uint64_t length = getRecordLength(bytes);
        if (!bytes || !isVertexOpcode(opcode) || length < 4 || length >= 65536) return false;
        fltapi::readVertexValues(bytes, _file->getHeader() ? _file->getHeaderFormatRevision() : 0, values);
        return true;
    }
    const Record* vertex = getVertex(i);
    if (!vertex) return false;
    fltapi::readVertexValues(vertex->getData(), vertex->getFormatRevision(), values);
    return true;
}

osg::Vec3d VertexListRecord::getVertexCoordinates(int32_t i) const
{
    // The store outlives the list's use of it: its databases keep it too.
    if (const VertexStore* store = getVertexStore())
    {
        if (!_file || i < 0 || i >= getNumVertexOffsets()) return osg::Vec3d();
        return storedCoordinates(*store, wordAt(*this, i));
    }
    return fltapi::getVertexCoordinates(getVertex(i));
}

int32_t VertexListRecord::readCoordinates(int32_t first, osg::Vec3d* out, int32_t count) const
{
    // The store outlives the list's use of it: its databases keep it too.
    if (const VertexStore* store = getVertexStore())
    {
        const int32_t n = getNumVertexOffsets();
        if (first < 0 || first >= n || count <= 0) return 0;
        const int32_t end = first + std::min(count, n - first);
        if (!_file)
        {
            std::fill(out, out + (end - first), osg::Vec3d());
            return end - first;
        }
        // Every offset below n lies inside the record: read in place, not field by field.
        const unsigned char* words = _data + 4;
        for (int32_t i = first; i < end; ++i, ++out)
        {
            uint32_t offset;
            std::memcpy(&offset, words + 4 * static_cast<size_t>(i), sizeof offset);
            *out = storedCoordinates(*store, offset);
        }
        return end - first;
    }
    const int32_t n = static_cast<int32_t>(_vertices.size());
    if (first < 0 || first >= n || count <= 0) return 0;
    const int32_t end = first + std::min(count, n - first);
    for (int32_t i = first; i < end; ++i, ++out)
        *out = fltapi::getVertexCoordinates(_file ? _vertices[static_cast<size_t>(i)].get() : nullptr);
    return end - first;
}

int32_t VertexListRecord::indexOf(const Record* vertex) const
{
    if (!vertex) return -1;
    ensureVertices();
    for (size_t i = 0; i < _vertices.size(); ++i)
        if (_vertices[i].get() == vertex) return static_cast<int32_t>(i);
    return -1;
}

bool VertexListRecord::addVertex(Record* vertex)
{
    if (!_file || !isVertexRecord(vertex)) return false;
    ensureVertices();
    _vertices.emplace_back(vertex);
    return true;
}

bool VertexListRecord::insertVertex(int32_t i, Record* vertex)
{
    if (i < 0 || i >= getNumVertices() || !isVertexRecord(vertex)) return false;
    const int32_t at = indexOf(getVertex(i));
    if (at < 0) return false;
    _vertices.emplace(_vertices.begin() + at, vertex);
    return true;
}

bool VertexListRecord::removeVertex(Record* vertex)
{
    if (!isVertexRecord(vertex)) return false;
    const int32_t at = indexOf(vertex);
    if (at < 0) return false;
    _vertices.erase(_vertices.begin() + at);
    return true;
}

bool VertexListRecord::setVertex(int32_t i, Record* vertex)
{
    if (i < 0 || i >= getNumVertices() || !isVertexRecord(vertex)) return false;
    ensureVertices();
    if (i >= static_cast<int32_t>(_vertices.size())) return false;
    _vertices[static_cast<size_t>(i)] = vertex;
    return true;
}

void VertexListRecord::reverseVertices()
{
    ensureVertices();
    std::reverse(_vertices.begin(), _vertices.end());
}

void VertexListRecord::rotateVertices()
{
    ensureVertices();
    const size_t n = _vertices.size();
    if (n == 0) return;
    const size_t k = 2 % n;
    std::rotate(_vertices.begin(), _vertices.begin() + (n - k) % n, _vertices.end());
}

void VertexListRecord::applyFunctor(VertexListRecordFunctor& functor)
{
    // The functor may not change the list; walk a snapshot all the same.
    ensureVertices();
    const HeldRecords vertices(_vertices);
    for (const auto& vertex : vertices)
        if (!functor(vertex.get())) break;
}

void VertexListRecord::transform(const osg::Matrixd& matrix)
{
    for (int32_t i = 0; i < getNumVertices(); ++i)
    {
        Record* vertex = getVertex(i);
        if (vertex) setVertexCoordinates(vertex, matrix.preMult(fltapi::getVertexCoordinates(vertex)));
    }
}

osg::Vec2f VertexListRecord::getAverageUv() const
{
    const int32_t n = getNumVertices();
    if (n == 0) return osg::Vec2f(std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN());
    osg::Vec2f sum(0.0f, 0.0f);
    for (int32_t i = 0; i < n; ++i)
    {
        const Record* vertex = getVertex(i);
        if (const TextureVertexRecord* t = dynamic_cast<const TextureVertexRecord*>(vertex)) sum += t->getUv();
        else if (const NormalTextureVertexRecord* nt = dynamic_cast<const NormalTextureVertexRecord*>(vertex))
            sum += nt->getUv();
    }
    return osg::Vec2f(sum.x() / static_cast<float>(n), sum.y() / static_cast<float>(n));
}

bool VertexListRecord::hasEqualVertices(const VertexListRecord* other) const
{
    if (!other || getNumVertices() != other->getNumVertices()) return false;
    for (int32_t i = 0; i < getNumVertices(); ++i)
    {
        const Record* a = getVertex(i);
        const Record* b = other->getVertex(i);
        if (!a || !b || a->getOpcode() != b->getOpcode()) return false;
        bool equal = false;
        if (auto va = dynamic_cast<const VertexRecord*>(a))
            equal = dynamic_cast<const VertexRecord*>(b) && *va == *static_cast<const VertexRecord*>(b);
        else if (auto na = dynamic_cast<const NormalVertexRecord*>(a))
            equal = dynamic_cast<const NormalVertexRecord*>(b) && *na == *static_cast<const NormalVertexRecord*>(b);
        else if (auto nta = dynamic_cast<const NormalTextureVertexRecord*>(a))
            equal = dynamic_cast<const NormalTextureVertexRecord*>(b) &&
                    *nta == *static_cast<const NormalTextureVertexRecord*>(b);
        else if (auto ta = dynamic_cast<const TextureVertexRecord*>(a))
            equal = dynamic_cast<const TextureVertexRecord*>(b) && *ta == *static_cast<const TextureVertexRecord*>(b);
        if (!equal) return false;
    }
    return true;
}

int32_t VertexListRecord::getNumVertexOffsets() const
{
    const uint64_t length = getDataLength();
    return length < 4 ? 0 : static_cast<int32_t>(std::min<uint64_t>((length - 4) / 4, INT32_MAX));
}

uint32_t VertexListRecord::getVertexOffset(int32_t i) const
{
    return i < getNumVertexOffsets() ? wordAt(*this, i) : 0xFFFFFFFFu;
}

void VertexListRecord::setVertexOffset(int32_t i, uint32_t offset)
{
    // The offsets of a deferred list name its vertices: they become stale offsets first.
    ensureVertices();
    if (i >= 0 && i < getNumVertexOffsets()) setField<uint32_t>(4 + 4 * static_cast<uint64_t>(i), offset);
}

// ---------------------------------------------------------------------------
// Morph vertex list

MorphVertexListRecord::MorphVertexListRecord(unsigned char* buffer)
{
    _data = buffer ? buffer : allocateRecordData(OPCODE, 12);
}

void MorphVertexListRecord::setDefaults(unsigned char* buffer) { zeroRawFields(buffer, 12); }

Record* MorphVertexListRecord::clone(FltFile* file) const
{
    if (!_file) return nullptr;
    osg::ref_ptr<Record> made = PrimNodeRecord::clone(file);
    MorphVertexListRecord* copy = dynamic_cast<MorphVertexListRecord*>(made.get());
    if (!copy) return made.release();
    copy->_pairs.clear();
    for (const auto& pair : _pairs)
    {
        osg::ref_ptr<Record> first = pair.first->clone(file);
        osg::ref_ptr<Record> second = pair.second->clone(file);
        if (first.valid() && second.valid()) copy->_pairs.emplace_back(first, second);
    }
    return made.release();
}

void MorphVertexListRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

bool MorphVertexListRecord::byteSwap()
{
    swapWords(*this);
    return PrimNodeRecord::byteSwap();
}

int32_t MorphVertexListRecord::getNumVertices() const
{
    const uint64_t length = getDataLength();
    return length < 4 ? 0 : static_cast<int32_t>(std::min<uint64_t>((length - 4) / 8, INT32_MAX));
}

uint32_t MorphVertexListRecord::getVertexOffset0(int32_t i) const
{
    return i < getNumVertices() ? wordAt(*this, 2 * static_cast<int64_t>(i)) : 0xFFFFFFFFu;
}

uint32_t MorphVertexListRecord::getVertexOffset100(int32_t i) const
{
    return i >= 0 && i < getNumVertices() ? wordAt(*this, 2 * static_cast<int64_t>(i) + 1) : 0xFFFFFFFFu;
}

void MorphVertexListRecord::setVertexOffsets(int32_t i, uint32_t offset0, uint32_t offset100)
{
    if (i < 0 || i >= getNumVertices()) return;
    setField<uint32_t>(4 + 8 * static_cast<uint64_t>(i), offset0);
    setField<uint32_t>(8 + 8 * static_cast<uint64_t>(i), offset100);
}

Record* MorphVertexListRecord::getVertex0(int32_t i) const
{
    return i >= 0 && i < getNumVertexPairs() ? _pairs[static_cast<size_t>(i)].first.get() : nullptr;
}

Record* MorphVertexListRecord::getVertex100(int32_t i) const
{
    return i >= 0 && i < getNumVertexPairs() ? _pairs[static_cast<size_t>(i)].second.get() : nullptr;
}

bool MorphVertexListRecord::addVertexPair(Record* vertex0, Record* vertex100)
{
    if (!isVertexRecord(vertex0) || !isVertexRecord(vertex100)) return false;
    _pairs.emplace_back(vertex0, vertex100);
    return true;
}

// ---------------------------------------------------------------------------
// Vector

VectorRecord::VectorRecord(unsigned char* buffer) { _data = buffer ? buffer : allocateRecordData(OPCODE, 16); }

void VectorRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

void VectorRecord::setDefaults(unsigned char* buffer) { zeroRawFields(buffer, 16); }

bool VectorRecord::byteSwap()
{
    for (int i = 0; i < 3; ++i) swapField(4 + 4 * i, 4);
    return AncillaryRecord::byteSwap();
}

} // namespace fltapi
