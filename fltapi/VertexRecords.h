// -*- c++ -*-
#ifndef FLTAPI_VERTEXRECORDS
#define FLTAPI_VERTEXRECORDS 1

#include <fltapi/PrimNodeRecord.h>
#include <fltapi/RecordKind.h>
#include <fltapi/VertexStore.h>
#include <fltapi/Record.h>

#include <osg/Matrixd>
#include <osg/Vec2f>
#include <osg/Vec3d>
#include <osg/Vec3f>
#include <osg/ref_ptr>

#include <atomic>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace fltapi {

class VertexListRecord;

// ---------------------------------------------------------------------------
// The four vertex kinds. They share the first 32 bytes (colour name index,
// flags, x, y, z) and differ in where normal, texture coordinate, packed colour
// and colour index lie. Each derives from the VertexKindRecord of its layout; code
// that handles any kind uses the free functions below, which dispatch on the opcode.

/// Vertex flags (u16 at offset 6).
enum VertexFlags : uint16_t
{
    VERTEX_HARD_EDGE = 0x8000,
    VERTEX_NORMAL_FROZEN = 0x4000,
    VERTEX_NO_COLOR = 0x2000,
    VERTEX_PACKED_COLOR = 0x1000
};

/// Colour indices at or above this name no palette colour.
const uint32_t VERTEX_COLOR_INDEX_LIMIT = 0x20000;

/// True when every component pair differs by strictly less than `tolerance`.
bool isEquivalent(const osg::Vec3d& a, const osg::Vec3d& b, double tolerance);
/// As `isEquivalent`, the differences taken in single precision.
bool isEquivalentNormal(const osg::Vec3f& a, const osg::Vec3f& b, double tolerance);
bool isEquivalentUv(const osg::Vec2f& a, const osg::Vec2f& b, double tolerance);

/// What the four vertex kinds share, each reading the layout of its opcode.
template <int Opcode, int Length>
class VertexKindRecord : public AncillaryRecord
{
public:
    static constexpr int LENGTH = Length;
    uint64_t getSize(int) const override { return LENGTH; }
    bool byteSwap() override;
    /// Equality within the user's tolerance.
    bool isEqual(const Record& other) const override;
    virtual unsigned char* getData() const { return _data; }
    /// Writes the defaults behind opcode and length (never past the buffer's length).
    static void setDefaults(unsigned char* buffer);
    /// Exact equality.
    bool operator==(const VertexKindRecord& other) const;
    bool operator!=(const VertexKindRecord& other) const { return !(*this == other); }
    /// The strict ordering that decides which vertices merge in the palette.
    bool operator<(const VertexKindRecord& other) const;

    bool isPackedColor() const;
    bool hasColor() const;
    void setColorIndex(const uint32_t& index);
    void setPackedColor(const PackedColor& color);
    int32_t getColorIndex() const;
    PackedColor getPackedColor() const;
    void setCoordinates(const double& x, const double& y, const double& z);
    void setCoordinates(const osg::Vec3d& c);
    void getCoordinates(double& x, double& y, double& z) const;
    osg::Vec3d getCoordinates() const;
    void setHardEdge(const bool& on);
    bool isHardEdge() const;

protected:
    /// Holds `buffer`, or else a default record of the kind.
    explicit VertexKindRecord(unsigned char* buffer);
};

extern template class VertexKindRecord<68, 40>;
extern template class VertexKindRecord<69, 56>;
extern template class VertexKindRecord<70, 64>;
extern template class VertexKindRecord<71, 48>;

/// The normal of the kinds that have one.
#define FLTAPI_VERTEX_NORMAL_MEMBERS                                  \
    void setNormal(const float& i, const float& j, const float& k);   \
    void setNormal(const osg::Vec3f& n);                              \
    void getNormal(float& i, float& j, float& k) const;               \
    osg::Vec3f getNormal() const;                                     \
    void setNormalFrozen(const bool& on);                             \
    bool isNormalFrozen() const;

/// The texture coordinate of the kinds that have one.
#define FLTAPI_VERTEX_UV_MEMBERS                                      \
    void setUv(const float& u, const float& v);                       \
    void setUv(const osg::Vec2f& uv);                                 \
    void getUv(float& u, float& v) const;                             \
    osg::Vec2f getUv() const;

/// Vertex with colour (68).
class VertexRecord : public VertexKindRecord<68, 40>
{
public:
    FLTAPI_RECORD_KIND(VertexRecord, 68)
    explicit VertexRecord(unsigned char* buffer = nullptr) : VertexKindRecord(buffer) {}
};

/// Vertex with colour and normal (69).
class NormalVertexRecord : public VertexKindRecord<69, 56>
{
public:
    FLTAPI_RECORD_KIND(NormalVertexRecord, 69)
    explicit NormalVertexRecord(unsigned char* buffer = nullptr) : VertexKindRecord(buffer) {}
    FLTAPI_VERTEX_NORMAL_MEMBERS
};

/// Vertex with colour, normal and texture coordinate (70).
class NormalTextureVertexRecord : public VertexKindRecord<70, 64>
{
public:
    FLTAPI_RECORD_KIND(NormalTextureVertexRecord, 70)
    explicit NormalTextureVertexRecord(unsigned char* buffer = nullptr) : VertexKindRecord(buffer) {}
    FLTAPI_VERTEX_NORMAL_MEMBERS
    FLTAPI_VERTEX_UV_MEMBERS
};

/// Vertex with colour and texture coordinate (71).
class TextureVertexRecord : public VertexKindRecord<71, 48>
{
public:
    FLTAPI_RECORD_KIND(TextureVertexRecord, 71)
    explicit TextureVertexRecord(unsigned char* buffer = nullptr) : VertexKindRecord(buffer) {}
    FLTAPI_VERTEX_UV_MEMBERS
};

#undef FLTAPI_VERTEX_NORMAL_MEMBERS
#undef FLTAPI_VERTEX_UV_MEMBERS

// ---------------------------------------------------------------------------
// Free functions over any record, dispatching on the opcode (68 to 71); other
// records, and null where allowed, get the neutral result.

/// Reverses the multi-byte fields of the raw bytes of a vertex record (opcode 68 to
/// 71, other opcodes are left alone) as the record's byte swap does for a file of
/// `revision`, each field only when it lies inside the `length` bytes.
void swapVertexFields(unsigned char* data, uint64_t length, int revision);

/// True for the opcodes of the four vertex kinds (68 to 71).
inline bool isVertexOpcode(int opcode) { return opcode >= 68 && opcode <= 71; }
/// Where the vertex kinds with a texture coordinate (70, 71) keep it, as two floats;
/// 0 for the other kinds.
inline uint64_t vertexUvOffset(int opcode) { return opcode == 70 ? 44 : opcode == 71 ? 32 : 0; }

/// The size a vertex record of `opcode` (68 to 71) is written with; 0 for other opcodes.
uint64_t getVertexRecordSize(int opcode);

/// An object whose exact class is one of the four vertex classes.
bool isVertexRecord(const Record* record);

/// What drawing a vertex reads of it, as the accessors below give it.
struct VertexValues
{
    osg::Vec3d coordinates;
    osg::Vec3f normal; ///< zero for the kinds without one
    osg::Vec2f uv;     ///< zero for the kinds without one
    bool packedColor = false;
    PackedColor packed; ///< `getVertexPackedColor`
    int32_t colorIndex = -1; ///< `getVertexColorIndex`
};
/// The values of the record whose bytes (host order, its length field set) are at
/// `bytes`, in a file of format `revision`, read in place without making a record:
/// those of a record of any other opcode are the neutral ones.
void readVertexValues(const unsigned char* bytes, int revision, VertexValues& values);

namespace detail {
osg::Vec3d getVertexCoordinatesChecked(const Record* record);
void setVertexCoordinatesChecked(Record* record, const osg::Vec3d& c);
/// The bytes of a vertex record whose coordinates (bytes 8 to 32) lie inside it, or null.
inline unsigned char* vertexCoordinateBytes(const Record* record)
{
    unsigned char* data = record ? record->getData() : nullptr;
    if (!data) return nullptr;
    uint16_t head[2];
    std::memcpy(head, data, sizeof head);
    return isVertexOpcode(head[0]) && head[1] >= 32 ? data + 8 : nullptr;
}
} // namespace detail

/// The coordinates of a vertex record (zeros for any other record). Inline where the
/// three lie inside the record: walks read and write them for millions of vertices.
inline osg::Vec3d getVertexCoordinates(const Record* record)
{
    if (const unsigned char* at = detail::vertexCoordinateBytes(record))
    {
        // Into registers, not through an array on the stack.
        double x, y, z;
        std::memcpy(&x, at, sizeof x);
        std::memcpy(&y, at + 8, sizeof y);
        std::memcpy(&z, at + 16, sizeof z);
        return osg::Vec3d(x, y, z);
    }
    return detail::getVertexCoordinatesChecked(record);
}
/// Writes the coordinates of a vertex record (each only where it lies inside it).
inline void setVertexCoordinates(Record* record, const osg::Vec3d& c)
{
    if (unsigned char* at = detail::vertexCoordinateBytes(record))
    {
        double x = c.x(), y = c.y(), z = c.z();
#if defined(__SSE2__)
        // Read one by one and written from registers: callers mostly have just
        // stored `c` one number at a time, and a wider load of two of them would have
        // to wait until every store before it reached the cache (a walk over a
        // million vertices would then wait once a vertex). x and y go in one store,
        // as the reader above loads them, so that a read soon after is served from
        // the store.
        __asm__("" : "+x"(x), "+x"(y), "+x"(z));
        _mm_storeu_pd(reinterpret_cast<double*>(at), _mm_set_pd(y, x));
#else
        std::memcpy(at, &x, sizeof x);
        std::memcpy(at + 8, &y, sizeof y);
#endif
        std::memcpy(at + 16, &z, sizeof z);
        return;
    }
    detail::setVertexCoordinatesChecked(record, c);
}
/// The same on the raw bytes of a vertex record (host order, its length field set),
/// such as one just added to a `VertexStore`: each field only where it lies inside.
void setVertexBytesCoordinates(unsigned char* bytes, const osg::Vec3d& c);
/// Writes the normal of the kinds that have one (69 and 70); false for the others.
bool setVertexBytesNormal(unsigned char* bytes, const osg::Vec3f& n);
bool isVertexHardEdge(const Record* record);
void setVertexHardEdge(Record* record, const bool& on);
bool isVertexPackedColor(const Record* record);
/// All four bytes 255 for records that are not vertices.
PackedColor getVertexPackedColor(const Record* record);
void setVertexPackedColor(Record* record, const PackedColor& color);
int32_t getVertexColorIndex(const Record* record);
void setVertexColorIndex(Record* record, const uint32_t& index);

/// Strict ordering over all vertex kinds: by opcode, then by the kind's ordering.
/// NaN keys come after every number and are ordered by their bit patterns, so
/// vertices that differ in any field never count as the same vertex.
bool compareVertexRecords(const Record* a, const Record* b);

/// Replace `vertex` in `list` by a new record of the target kind carrying what
/// that kind can hold; the new record (null without a vertex or a database).
Record* convertToVertex(Record* vertex, VertexListRecord* list);
Record* convertToNormalVertex(Record* vertex, VertexListRecord* list);
Record* convertToTextureVertex(Record* vertex, VertexListRecord* list);
Record* convertToNormalTextureVertex(Record* vertex, VertexListRecord* list);
/// The bytes of the record `convertToNormalVertex` (`opcode` 69) or
/// `convertToNormalTextureVertex` (70) makes of the vertex record at `from` (host order,
/// its length field set, all of it readable), written to `to`, which has room for the
/// kind's length: a vertex left in a store converted without making records. The
/// length written; 0, and nothing written, for another opcode or a source that is no
/// vertex record.
uint32_t convertVertexBytes(const unsigned char* from, int opcode, unsigned char* to);

/// A new vertex (a clone of `a`, added nowhere) at parameter t from a to b; null
/// when `a` is null or belongs to no database.
Record* interpolateVertices(const Record* a, const Record* b, double t);

// ---------------------------------------------------------------------------

/// A vertex of a rebuilt palette, in offset order: a record (held), or the bytes of a
/// vertex still in a vertex store (written from them). Neither: a vertex that could
/// not be placed. One word, as a large database has millions: a record's address,
/// which is even, is kept with its lowest bit set.
class PaletteVertex
{
public:
    PaletteVertex() = default;
    explicit PaletteVertex(Record* record) : _word(record ? reinterpret_cast<uintptr_t>(record) | 1 : 0)
    {
        if (record) record->ref();
    }
    static PaletteVertex fromBytes(const unsigned char* stored)
    {
        PaletteVertex vertex;
        vertex._word = reinterpret_cast<uintptr_t>(stored);
        return vertex;
    }
    PaletteVertex(const PaletteVertex&) = delete;
    PaletteVertex& operator=(const PaletteVertex&) = delete;
    PaletteVertex(PaletteVertex&& other) noexcept : _word(other._word) { other._word = 0; }
    PaletteVertex& operator=(PaletteVertex&& other) noexcept
    {
        std::swap(_word, other._word);
        return *this;
    }
    ~PaletteVertex()
    {
        if (Record* held = record()) held->unref();
    }

    Record* record() const { return _word & 1 ? reinterpret_cast<Record*>(_word & ~uintptr_t(1)) : nullptr; }
    const unsigned char* stored() const
    {
        return _word & 1 ? nullptr : reinterpret_cast<const unsigned char*>(_word);
    }

private:
    uintptr_t _word = 0;
};

/// Vertex palette (67): in a file it precedes the vertex records, which vertex
/// lists name by byte offset from the palette's first byte. In memory it indexes
/// offsets and vertex records while a database is read and written, and is
/// otherwise empty (total length 8).
class VertexPaletteRecord : public AncillaryRecord
{
public:
    FLTAPI_RECORD_KIND(VertexPaletteRecord, 67)
    explicit VertexPaletteRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override { return getDataLength(); }
    bool byteSwap() override;
    virtual unsigned char* getData() const { return _data; }

    /// Registers `vertex` at the next free offset (placing it among the header's
    /// children when `addAsChild`); the offset, or 0xFFFFFFFF without a database
    /// or header, or when the palette would outgrow 32-bit signed offsets.
    uint32_t addVertex(Record* vertex, const bool& addAsChild);
    /// Unregisters every vertex and takes them out of the header.
    void clear();
    /// Registers the header's vertex records, back to back from offset 8.
    void buildOffsetMaps();
    /// The vertex registered at exactly `offset`; null otherwise.
    Record* getVertex(int32_t offset) const;
    void setVertexOffset(int32_t offset, Record* vertex);
    /// The offset `vertex` is registered at; -1 when it is not.
    int64_t getVertexOffset(const Record* vertex) const;
    size_t getNumVertices() const { return _vertices.size(); }
    /// The total length field: 8 plus the lengths of the registered vertices.
    uint32_t getTotalLength() const { return getField<uint32_t>(4, 0); }
    static void setDefaults(unsigned char* buffer);
    /// Once a rebuild handed it vertices still held in a vertex store (see
    /// `takeVerticesInOrder`), the palette writes every placed vertex right behind
    /// itself, in offset order, and the header leaves its vertex children out.
    bool write(Output& stream) override;
    bool writesItsVertices() const { return !_inOrder.empty(); }

protected:
    friend class BreakVertexPaletteVisitor;   // takes registered vertices over while resolving
    friend class RestoreVertexPaletteVisitor; // registers the distinct vertices of a rebuild

    using Entry = std::pair<int32_t, MovableRef<Record>>;
    /// The entry of `offset` in `_vertices`, or the end.
    std::vector<Entry>::const_iterator findEntry(int32_t offset) const;
    /// Registers a vertex that is not registered yet at an offset past every registered one.
    void appendVertex(int32_t offset, Record* vertex);
    /// Takes the vertices of a rebuild, in offset order from the first, some of them
    /// bytes in `stores` (no record is made for those; they are written from the
    /// bytes); the records among them are registered with `appendVertex` as well.
    void takeVerticesInOrder(std::vector<PaletteVertex>&& vertices,
                             const std::vector<osg::ref_ptr<const VertexStore>>& stores)
    {
        _inOrder = std::move(vertices);
        _storesHeld = stores;
    }
    /// Brings the offsets by vertex up to date with `_vertices`.
    void updateOffsets() const;

    // The palette keeps its vertices alive, so that a vertex taken out of the
    // header by other code never leaves a dangling entry. Offsets only grow while a
    // database is read or written: a vector in offset order, with the look-up by
    // vertex made when it is first needed.
    std::vector<Entry> _vertices;
    std::vector<PaletteVertex> _inOrder;                      ///< see `takeVerticesInOrder`
    std::vector<osg::ref_ptr<const VertexStore>> _storesHeld; ///< keep `_inOrder` valid
    mutable std::unordered_map<const Record*, uint32_t> _offsets;
    mutable bool _offsetsStale = false;
    /// Guards the look-up by vertex, which a const query may build.
    mutable std::mutex _offsetsMutex;
};

// ---------------------------------------------------------------------------

/// Vertex list (72): the vertices of the face or light point above it. In a file
/// a list of palette offsets; in memory a list of references to vertex records,
/// which are the truth while the raw offsets are stale until the next write.
class VertexListRecord : public PrimNodeRecord
{
public:
    /// Handed each vertex of a list in turn by `applyFunctor`.
    class VertexListRecordFunctor
    {
    public:
        virtual ~VertexListRecordFunctor();
        /// True to go on, false to stop.
        virtual bool operator()(Record* vertex) = 0;
    };

    FLTAPI_RECORD_KIND(VertexListRecord, 72)
    explicit VertexListRecord(unsigned char* buffer = nullptr);
    /// Deep: the vertices are cloned too.
    Record* clone(FltFile* file) const override;
    uint64_t getSize(int) const override { return getDataLength(); }
    bool byteSwap() override;
    virtual unsigned char* getData() const { return _data; }

    int32_t getNumVertices() const
    {
        return isDeferred() ? getNumVertexOffsets() : static_cast<int32_t>(_vertices.size());
    }
    /// Null out of range or while the list belongs to no database. Inline for a list
    /// that holds its records: walks ask it of millions of vertices.
    Record* getVertex(int32_t i) const
    {
        if (!getFltFile() || i < 0) return nullptr;
        if (isDeferred()) return makeAndGetVertex(i);
        return i < static_cast<int32_t>(_vertices.size()) ? _vertices[static_cast<size_t>(i)].get() : nullptr;
    }
    /// The vertex at i to read: the list's own record, or while its vertices are
    /// left in the store a copy of the stored one that the list does not keep, so
    /// that reading a large database's vertices (to display them) makes no records
    /// the database would hold. Null where `getVertex` gives null.
    osg::ref_ptr<Record> readVertex(int32_t i) const;
    /// The values of the vertex `readVertex` gives, read in place (from the store
    /// while the vertices are left there) without making or holding a record; false
    /// where that gives null.
    bool readVertexValues(int32_t i, VertexValues& values) const;
    osg::Vec3d getVertexCoordinates(int32_t i) const;
    /// `getVertexCoordinates` of up to `count` vertices from `first` on, into `out`;
    /// how many were written (none from outside the list). Measuring a large
    /// selection reads millions: this asks where the list's vertices are once a call.
    int32_t readCoordinates(int32_t first, osg::Vec3d* out, int32_t count) const;
    int32_t indexOf(const Record* vertex) const;
    bool addVertex(Record* vertex);
    /// Inserts before the first entry that refers to the same object as entry i.
    bool insertVertex(int32_t i, Record* vertex);
    bool removeVertex(Record* vertex);
    bool setVertex(int32_t i, Record* vertex);
    /// Releases every reference at once.
    void removeAllVertices();
    /// Makes room for `n` references (reading knows the count of each list).
    void reserveVertices(size_t n)
    {
        ensureVertices();
        _vertices.reserve(n);
    }
    void reverseVertices();
    /// Every reference moves two places later, the last two coming first.
    void rotateVertices();
    void applyFunctor(VertexListRecordFunctor& functor);
    void transform(const osg::Matrixd& matrix);
    /// Mean texture coordinate over all references; NaN for an empty list.
    osg::Vec2f getAverageUv() const;
    /// Element-wise exact comparison.
    bool hasEqualVertices(const VertexListRecord* other) const;

    // The raw offsets, while offsets and references are converted.
    int32_t getNumVertexOffsets() const;
    /// 0xFFFFFFFF out of range.
    uint32_t getVertexOffset(int32_t i) const;
    void setVertexOffset(int32_t i, uint32_t offset);

    static void setDefaults(unsigned char* buffer);

    /// A list read from a file can leave its vertices in the database's vertex store:
    /// its offsets (every one naming a stored vertex) are then the truth, and its
    /// vertex records are made the first time anything asks for them. Counting the
    /// vertices, their coordinates, copying the list and rebuilding the palette for
    /// writing work on the store without making them.
    bool isDeferred() const { return _store.load(std::memory_order_acquire) != nullptr; }
    /// Leaves the vertices in `store` (the list holds no vertex records yet, and
    /// every offset names a vertex of the store).
    void deferTo(VertexStore* store);
    /// Leaves the vertices in `store` at `offsets` (as many as the list names, each a
    /// whole vertex record of the store); records the list held go. False, and nothing
    /// changed, for another count.
    bool deferTo(VertexStore* store, const uint32_t* offsets, int32_t n);
    /// `deferTo` for a pass that moves many lists on several threads at once, which
    /// would otherwise all count references of the same store: the list takes over a
    /// reference to `store` that the caller took for it, and the one it held to its
    /// store before passes to the caller (`previous`; null when it had none). False,
    /// and nothing changed, for another count (the caller keeps its reference).
    bool deferToHeld(VertexStore* store, const uint32_t* offsets, int32_t n, VertexStore*& previous);
    /// Whether every vertex is left in the store as a whole record of a kind with a
    /// texture coordinate (70, 71) of at least its kind's length: their coordinates
    /// can then be given without making vertex records.
    bool holdsStoredTextureVertices() const;
    /// Gives the vertices of such a list the texture coordinates `uvs` (the i-th for
    /// vertex i; one that is not finite, or missing, leaves the vertex's own) by
    /// appending copies of the stored vertices to `edits`, which the list then names.
    /// Nothing changes when no coordinate differs. False, and nothing changed, when
    /// the list holds no such vertices or `edits` is full.
    bool setStoredUvs(const std::vector<osg::Vec2f>& uvs, VertexStore& edits);
    VertexStore* getVertexStore() const { return _store.load(std::memory_order_acquire); }
    /// A new list of `file` deferred to `store`, naming the `n` stored vertices at
    /// `offsets` (as `VertexStore::add` gave them); null when `n` does not fit a record.
    static osg::ref_ptr<VertexListRecord> makeDeferred(FltFile* file, VertexStore* store, const uint32_t* offsets,
                                                       int32_t n);
    /// `makeDeferred` for lists made on several threads at once, which would otherwise
    /// all count references of the same store: the list takes over a reference to
    /// `store` that the caller took for it (and that the caller keeps on null).
    static osg::ref_ptr<VertexListRecord> makeDeferredHeld(FltFile* file, VertexStore* store,
                                                           const uint32_t* offsets, int32_t n);
    /// `getVertex` of a list whose vertices are still in the store: makes them first.
    Record* makeAndGetVertex(int32_t i) const;
    /// Makes the vertex records of a deferred list.
    void ensureVertices() const
    {
        if (isDeferred()) makeVertices();
    }
    /// `ensureVertices` of each of the `n` lists (null ones passed over) under one lock:
    /// a walk over hundreds of thousands of lists read from a file asks a batch at a
    /// time rather than locking once a list.
    static void ensureVerticesOf(const VertexListRecord* const* lists, size_t n);
    /// Hints to the processor for a pass over many lists that reads their vertex
    /// records: `prefetchList` asks for the list itself, `prefetchVertexReferences` (the
    /// list by then at hand) for its references, a later
    /// `prefetchVertices` (the references by then at hand) for the records they name.
    /// Nothing is made or changed; a deferred list is passed over.
    void prefetchList() const
    {
        __builtin_prefetch(&_vertices);
        __builtin_prefetch(&_store);
    }
    void prefetchVertexReferences() const
    {
        // A deferred list's references are its offsets.
        if (isDeferred()) __builtin_prefetch(_data);
        else if (!_vertices.empty()) __builtin_prefetch(_vertices.begin());
    }
    void prefetchVertices() const
    {
        if (const VertexStore* store = getVertexStore())
        {
            // The stored records its offsets name.
            const int32_t n = getNumVertexOffsetsInline();
            for (int32_t i = 0; i < n; ++i)
            {
                uint32_t offset;
                std::memcpy(&offset, _data + 4 + 4 * static_cast<size_t>(i), sizeof offset);
                if (const unsigned char* bytes = store->at(offset)) __builtin_prefetch(bytes);
            }
            return;
        }
        for (const auto& vertex : _vertices)
        {
            const char* record = reinterpret_cast<const char*>(vertex.get());
            __builtin_prefetch(record);
            __builtin_prefetch(record + 64);
        }
    }

protected:
    ~VertexListRecord() override;
    /// `getNumVertexOffsets` for the hints above.
    int32_t getNumVertexOffsetsInline() const
    {
        uint16_t length = 0;
        if (_data) std::memcpy(&length, _data + 2, sizeof length);
        return length >= 4 ? (length - 4) / 4 : 0;
    }

    void makeVertices() const;
    /// `makeVertices` with its lock held.
    void makeVerticesLocked() const;
    void dropStore();
    /// `deferTo` with the reference to `store` already taken for the list.
    void deferToTaken(VertexStore* store);
    /// `makeDeferred`, the list taking a reference of its own or one the caller took.
    static osg::ref_ptr<VertexListRecord> makeDeferredIn(FltFile* file, VertexStore* store,
                                                         const uint32_t* offsets, int32_t n, bool taken);

    // Made from the store on first use, which may come through a const accessor. Not
    // inline: the lists of a database read from a file mostly leave their vertices in
    // the store, and an inline block would sit empty in each.
    mutable ChildVector<Record> _vertices;
    mutable std::atomic<VertexStore*> _store{nullptr}; ///< holds a reference while set
};

/// Morph vertex list (89): pairs of palette offsets, the vertex at 0 % and at
/// 100 % of the morph. Like a vertex list it holds vertex records of its own in
/// memory, so that its pairs still name the right vertices once the palette is
/// rebuilt on writing.
class MorphVertexListRecord : public PrimNodeRecord
{
public:
    FLTAPI_RECORD_KIND(MorphVertexListRecord, 89)
    explicit MorphVertexListRecord(unsigned char* buffer = nullptr);
    static void setDefaults(unsigned char* buffer);
    /// Deep: the vertex pairs are cloned too.
    Record* clone(FltFile* file) const override;
    uint64_t getSize(int) const override { return getDataLength(); }
    bool byteSwap() override;
    virtual unsigned char* getData() const { return _data; }

    /// Number of raw entries: (length - 4) / 8.
    int32_t getNumVertices() const;
    /// The raw offsets of entry i; 0xFFFFFFFF out of range.
    uint32_t getVertexOffset0(int32_t i) const;
    uint32_t getVertexOffset100(int32_t i) const;
    void setVertexOffsets(int32_t i, uint32_t offset0, uint32_t offset100);

    // The vertex pairs held in memory.
    int32_t getNumVertexPairs() const { return static_cast<int32_t>(_pairs.size()); }
    Record* getVertex0(int32_t i) const;
    Record* getVertex100(int32_t i) const;
    /// False (nothing changed) unless both are vertex records.
    bool addVertexPair(Record* vertex0, Record* vertex100);
    void removeAllVertexPairs() { _pairs.clear(); }

protected:
    std::vector<std::pair<osg::ref_ptr<Record>, osg::ref_ptr<Record>>> _pairs;
};

/// Vector (50): one direction vector of a face, three floats from offset 4.
class VectorRecord : public AncillaryRecord
{
public:
    FLTAPI_RECORD_KIND(VectorRecord, 50)
    explicit VectorRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override { return 16; }
    bool byteSwap() override;
    virtual unsigned char* getData() const { return _data; }
    static void setDefaults(unsigned char* buffer);
};

} // namespace fltapi

#endif
