// -*- c++ -*-
#ifndef FLTAPI_RECORD
#define FLTAPI_RECORD 1

#include <osg/Referenced>
#include <osg/Vec3d>
#include <osg/ref_ptr>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Every byte swap of the library is an unconditional reversal: OpenFlight files
// are big-endian and the library holds records in host order on a little-endian host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "fltapi assumes a little-endian host (OpenFlight fields are byte-reversed unconditionally)");

namespace fltapi {

class FltFile;
class Record;
class PrimNodeRecord;
class UnknownRecord;
class RecordVisitor;
class Input;
class Output;

// ---------------------------------------------------------------------------
// Byte order helpers

/// Writes the `size` bytes of `source` reversed to `destination` for sizes 2, 4 and 8;
/// other sizes leave `destination` untouched. Source and destination may be the same.
inline void swapBytes(const void* source, uint32_t size, void* destination)
{
    switch (size)
    {
    case 2:
    {
        uint16_t v;
        std::memcpy(&v, source, 2);
        v = __builtin_bswap16(v);
        std::memcpy(destination, &v, 2);
        break;
    }
    case 4:
    {
        uint32_t v;
        std::memcpy(&v, source, 4);
        v = __builtin_bswap32(v);
        std::memcpy(destination, &v, 4);
        break;
    }
    case 8:
    {
        uint64_t v;
        std::memcpy(&v, source, 8);
        v = __builtin_bswap64(v);
        std::memcpy(destination, &v, 8);
        break;
    }
    default: break;
    }
}
void swapVec3f(void* address);
void swapVec3d(void* address);
void swapBytesVec2d(void* address);
void swapVec4d(void* address);

// ---------------------------------------------------------------------------
// Record lengths, with the process-wide registry of lengths of 65536 and more.
// The registry is guarded by a mutex: files are read and written on worker threads.

/// The registered length of a buffer whose length field is 0, or 0.
uint64_t getRegisteredRecordLength(const unsigned char* buffer);
/// The u16 length field, or the registered length when the field is 0, or 0.
inline uint64_t getRecordLength(const unsigned char* buffer)
{
    if (!buffer) return 0;
    uint16_t field;
    std::memcpy(&field, buffer + 2, 2);
    return field != 0 ? field : getRegisteredRecordLength(buffer);
}
/// Lengths below 65536 go to the field (and drop any registry entry of the buffer);
/// larger ones set the field to 0 and register the length.
void setRecordLength(unsigned char* buffer, uint64_t length);
/// Forgets the registry entry of the buffer, if any; called before a buffer is freed or replaced.
void releaseRecordLength(const unsigned char* buffer);
/// Copies `count` bytes (the whole source when 0) and gives `destination` the source's length.
void copyRecordData(unsigned char* destination, const unsigned char* source, uint64_t count);
/// Number of buffers in the long-length registry (for tests).
size_t getRegisteredLengthCount();

/// Allocates a zeroed raw record buffer of `length` bytes with opcode and length set.
unsigned char* allocateRecordData(uint16_t opcode, uint64_t length);
/// Frees a raw record buffer (releases its registry entry first).
void freeRecordData(unsigned char* buffer);
/// Writes `value` at `offset` of a raw record buffer when it lies inside the buffer's
/// recorded length (the default-field routines write through it); returns whether it did.
template <typename T>
bool putRawField(unsigned char* buffer, uint64_t offset, const T& value)
{
    if (!buffer || offset + sizeof(T) > getRecordLength(buffer)) return false;
    std::memcpy(buffer + offset, &value, sizeof(T));
    return true;
}
/// Zeroes the fields (bytes 4 up to `end`) of a raw record buffer, within its recorded length.
inline void zeroRawFields(unsigned char* buffer, uint64_t end)
{
    end = std::min<uint64_t>(getRecordLength(buffer), end);
    if (end > 4) std::memset(buffer + 4, 0, end - 4);
}

// ---------------------------------------------------------------------------

/// The per-node user data slot of a primary record; the display
/// layer derives its `ModUserData` from it.
class UserData
{
public:
    explicit UserData(Record* record) : _record(record) {}
    virtual ~UserData();
    Record* getRecord() const { return _record; }

    /// From the record arena, as the records are: selecting a million faces makes a
    /// million of them, which then cost a pointer bump each in memory already mapped
    /// in large pages instead of an allocation each.
    static void* operator new(size_t size);
    static void operator delete(void* memory);

protected:
    Record* _record;
};

/// The four bytes of a packed colour as OpenFlight stores them: alpha, blue, green, red.
struct PackedColor
{
    unsigned char a = 0, b = 0, g = 0, r = 0;

    float getRed() const { return r / 255.0f; }
    float getGreen() const { return g / 255.0f; }
    float getBlue() const { return b / 255.0f; }
    float getAlpha() const { return a / 255.0f; }
    bool operator<(const PackedColor& other) const;

    /// The colour of one word with red in the high byte and alpha in the low one, the
    /// form in which the document keeps its current packed colour.
    static PackedColor fromWord(uint32_t rgba)
    {
        PackedColor c;
        c.r = static_cast<unsigned char>(rgba >> 24);
        c.g = static_cast<unsigned char>(rgba >> 16);
        c.b = static_cast<unsigned char>(rgba >> 8);
        c.a = static_cast<unsigned char>(rgba);
        return c;
    }
    uint32_t toWord() const { return (uint32_t(r) << 24) | (uint32_t(g) << 16) | (uint32_t(b) << 8) | uint32_t(a); }
};

/// One multi-byte field of a record layout, reversed by the byte swap from format
/// revision `fromRevision` on (use `ALWAYS` for fields of every revision).
struct SwappedField
{
    static constexpr int32_t ALWAYS = INT32_MIN;
    uint16_t offset;
    uint8_t size;
    int32_t fromRevision;
};

/// An `osg::ref_ptr` that containers can move without touching the reference count
/// (`osg::ref_ptr` has no move operations): the child vectors of large nodes grow
/// and shift without an atomic operation per element.
template <class T>
class MovableRef : public osg::ref_ptr<T>
{
public:
    MovableRef() = default;
    MovableRef(T* pointer) : osg::ref_ptr<T>(pointer) {}
    MovableRef(const osg::ref_ptr<T>& other) : osg::ref_ptr<T>(other) {}
    MovableRef(const MovableRef& other) = default;
    MovableRef(MovableRef&& other) noexcept { this->swap(other); }
    MovableRef& operator=(const MovableRef& other) = default;
    MovableRef& operator=(MovableRef&& other) noexcept
    {
        this->swap(other);
        return *this;
    }
};

/// The records that reference a record (External Reference records that show a
/// loaded file's nodes, instance references): nearly always none, so a record holds
/// only a flag, and the lists that exist are kept in a table of their own (guarded
/// by a mutex: records are made and freed on worker threads), keyed by the flag's
/// address.
class ReferencingRecordList
{
public:
    ReferencingRecordList() = default;
    ReferencingRecordList(const ReferencingRecordList&) = delete;
    ReferencingRecordList& operator=(const ReferencingRecordList&) = delete;
    ~ReferencingRecordList() { clear(); }

    bool empty() const { return !_used || get().empty(); }
    Record* front() const { return get().front(); }
    Record* back() const { return get().back(); }
    void clear()
    {
        if (_used) forget();
    }
    const std::vector<Record*>& get() const;
    std::vector<Record*>& modify();

private:
    void forget();

    bool _used = false;
};

/// Base of every OpenFlight record: owns the raw record bytes.
class Record : public osg::Referenced
{
public:
    Record();

    virtual Record* cloneType() const = 0;
    virtual Record* clone(FltFile* file) const;
    virtual const char* className() const { return "Record"; }
    virtual int classOpcode() const { return 0; }
    virtual uint64_t getSize(int formatRevision) const = 0;
    virtual void accept(RecordVisitor& visitor);
    virtual void traverse(RecordVisitor& visitor) {}
    virtual std::string getName() const { return "?"; }
    virtual bool setName(const std::string& name, const bool& allowDuplicate) { return true; }
    virtual bool isPrimary() const { return false; }
    /// This record as a node of the hierarchy, or null: `dynamic_cast` to
    /// `PrimNodeRecord` without the cost of a type search (copies and walks of large
    /// databases ask it for every record).
    virtual PrimNodeRecord* asPrimNode() { return nullptr; }
    const PrimNodeRecord* asPrimNode() const { return const_cast<Record*>(this)->asPrimNode(); }
    /// This record as a record of an opcode the library has no class for, or null
    /// (the reader and writer ask it of every record).
    virtual UnknownRecord* asUnknown() { return nullptr; }
    const UnknownRecord* asUnknown() const { return const_cast<Record*>(this)->asUnknown(); }
    virtual bool isControl() const { return false; }
    virtual bool isAncillary() const { return false; }
    virtual bool byteSwap();
    virtual bool write(Output& stream);
    virtual void setDefaultName() {}
    virtual bool isEqual(const Record& other) const;
    virtual bool read(Input& stream) { return false; }

    /// Whether one holder alone keeps this record. `referenceCount` reads the count
    /// behind a full memory barrier, which, asked of every record of a large walk,
    /// stops the processor from reading the records ahead; this reads it plainly.
    /// Another thread may be taking or letting go of a hold meanwhile only where
    /// `referenceCount` could not tell either.
    bool isHeldOnce() const
    {
#if defined(_OPENTHREADS_ATOMIC_USE_GCC_BUILTINS)
        static_assert(sizeof(_refCount) == sizeof(unsigned), "a reference count is one number");
        return __atomic_load_n(reinterpret_cast<const volatile unsigned*>(&_refCount), __ATOMIC_RELAXED) == 1u;
#else
        return referenceCount() == 1;
#endif
    }

    unsigned char* getData() const { return _data; }
    uint16_t getOpcode() const
    {
        if (!_data) return 0;
        uint16_t op;
        std::memcpy(&op, _data, 2);
        return op;
    }
    bool isOpcode(uint32_t opcode) const;
    uint64_t getDataLength() const { return _data ? getRecordLength(_data) : 0; }
    uint64_t getDataSize() const;
    /// Takes ownership of `buffer`; the previous buffer is released and freed.
    void setData(unsigned char* buffer);

    PrimNodeRecord* getParent() const { return _parent; }
    FltFile* getFltFile() const { return _file; }
    void setFltFile(FltFile* file) { _file = file; }
    int getPosition() const { return _position; }
    void setFileOrder(const bool& flag) { _fileOrder = flag; }
    bool isFileOrder() const { return _fileOrder; }
    /// The i32 at offset 12 of the owning file's header; -1 without a file, 0 without a header.
    int getFormatRevision() const;
    uint32_t getId() const { return _id; }

    std::vector<Record*> getReferencingRecords() const { return _referencingRecords.get(); }
    void addReferencingRecord(Record* record);
    void removeReferencingRecord(Record* record);
    bool hasReferencingRecords() const { return !_referencingRecords.empty(); }
    /// The records above this one, nearest first, across the External Reference
    /// records that show a loaded external file.
    std::vector<Record*> getAncestors() const;

    /// Reads a field of `sizeof(T)` bytes at `offset` in host order; `fallback` when the
    /// field does not lie inside the record.
    template <typename T>
    T getField(uint64_t offset, T fallback = T()) const;
    /// Writes a field when it lies inside the record; returns whether it did.
    template <typename T>
    bool setField(uint64_t offset, const T& value);
    /// Reverses the field of `size` bytes at `offset` when it lies inside the record.
    void swapField(uint64_t offset, uint32_t size);
    /// Three doubles from `offset`, each read or written only inside the record.
    osg::Vec3d getVec3dField(uint64_t offset) const;
    void setVec3dField(uint64_t offset, const osg::Vec3d& value);
    /// Reverses the listed fields that `revision` has (those inside the record).
    template <size_t N>
    void swapLayoutFields(const SwappedField (&fields)[N], int revision)
    {
        // (No field lies in the record's length: it is read once.)
        const uint64_t length = getDataLength();
        for (const SwappedField& field : fields)
            if (revision >= field.fromRevision && field.offset + field.size <= length)
                swapBytes(_data + field.offset, field.size, _data + field.offset);
    }
    /// The text of the fixed-width field at `offset` up to its first NUL; empty when
    /// the field does not lie inside the record.
    std::string getTextField(uint64_t offset, uint64_t width) const;
    /// Copies at most `width` characters of `text` into the field and NUL-fills the
    /// rest; returns whether the field lies inside the record.
    bool setTextField(uint64_t offset, uint64_t width, const std::string& text);
    /// Whether any bit of `mask` is set in the u32 at `offset` (false outside the record).
    bool hasFlags(uint64_t offset, uint32_t mask) const { return (getField<uint32_t>(offset) & mask) != 0; }
    /// Sets or clears the bits of `mask` in the u32 at `offset`.
    void setFlags(uint64_t offset, uint32_t mask, bool on)
    {
        const uint32_t flags = getField<uint32_t>(offset);
        setField<uint32_t>(offset, on ? flags | mask : flags & ~mask);
    }

    /// Records are allocated through these, so that a record can hold its raw bytes
    /// in the same allocation (`withInlineCopy`); outside sanitizer builds they come
    /// from the `RecordArena`.
    static void* operator new(size_t size);
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void* memory);
    static void operator delete(void*, void*) noexcept {}

    /// A new record of class T (whose constructor takes raw bytes) holding a copy of
    /// the `length` bytes at `bytes` right behind itself, in one allocation: records
    /// read or copied in large numbers cost one allocation instead of two. Replacing
    /// the bytes later (`setData`) works as for any record. Lengths of 65536 and more
    /// are not held inline.
    template <class T>
    static T* withInlineCopy(const unsigned char* bytes, uint64_t length)
    {
        static_assert(alignof(T) <= 8, "the block of a record with its bytes is aligned to 8 only");
        void* memory = Record::operator new(sizeof(T) + static_cast<size_t>(length));
        unsigned char* data = static_cast<unsigned char*>(memory) + sizeof(T);
        std::memcpy(data, bytes, static_cast<size_t>(length));
        T* record = new (memory) T(data);
        record->_inlineData = true;
        return record;
    }

    /// Next running id, for tests.
    static uint32_t peekNextId();
    /// Hands out the next running id.
    static uint32_t takeNextId();

protected:
    virtual ~Record();

    friend class PrimNodeRecord;
    friend class RestoreVertexPaletteVisitor; // places the rebuilt palette's vertices by position
    friend class BreakVertexPaletteVisitor;   // hands the palette's own vertices to the lists

    // Ordered so that the small members fill the base's tail padding: records are
    // made in millions.
    int32_t _position;
    unsigned char* _data;
    PrimNodeRecord* _parent;
    FltFile* _file;
    uint32_t _id;
    bool _fileOrder;
    bool _inlineData = false; ///< `_data` lies in the record's own allocation
    ReferencingRecordList _referencingRecords;
};

/// Orders record pointers by ascending id.
struct RecordPtrIdCompare
{
    bool operator()(const Record* a, const Record* b) const { return a->getId() < b->getId(); }
};

/// Records that qualify a primary record.
class AncillaryRecord : public Record
{
public:
    void accept(RecordVisitor& visitor) override;
    bool isAncillary() const override { return true; }
    bool read(Input& stream) override { return true; }
};

/// The Push and Pop records.
class ControlRecord : public Record
{
public:
    uint64_t getSize(int formatRevision) const override { return getDataLength(); }
    void accept(RecordVisitor& visitor) override;
    bool isControl() const override { return true; }
    bool read(Input& stream) override { return true; }
};

/// A record of any opcode that the library has no class for; its bytes are kept
/// and written back exactly as read (never swapped).
///
/// Beyond it can carry records that follow it in the file and belong
/// with it, kept as raw unknown records and written right after it: the body and
/// closing record of an extension or attribute block (the record itself is then the
/// Push Extension or Push Attribute record), or the ancillary records and subtree of
/// an unknown node met inside a child list. A record read inside a child list is
/// marked so that it is written back inside the child list.
class UnknownRecord : public AncillaryRecord
{
public:
    explicit UnknownRecord(unsigned char* buffer = nullptr);

    Record* cloneType() const override { return new UnknownRecord; }
    Record* clone(FltFile* file) const override;
    const char* className() const override { return "UnknownRecord"; }
    UnknownRecord* asUnknown() override { return this; }
    using Record::asUnknown;
    int classOpcode() const override { return 0; }
    uint64_t getSize(int formatRevision) const override { return getDataLength(); }
    bool write(Output& stream) override;
    bool isEqual(const Record& other) const override;

    const std::vector<osg::ref_ptr<UnknownRecord>>& getKeptRecords() const { return _kept; }
    void addKeptRecord(UnknownRecord* record) { _kept.push_back(record); }
    /// Total bytes of the record and the records kept with it.
    uint64_t getKeptLength() const;
    bool isInChildList() const { return _inChildList; }
    void setInChildList(bool flag) { _inChildList = flag; }

protected:
    std::vector<osg::ref_ptr<UnknownRecord>> _kept;
    bool _inChildList = false;
};

// ---------------------------------------------------------------------------

template <typename T>
T Record::getField(uint64_t offset, T fallback) const
{
    if (!_data || offset + sizeof(T) > getDataLength()) return fallback;
    T value;
    std::memcpy(&value, _data + offset, sizeof(T));
    return value;
}

template <typename T>
bool Record::setField(uint64_t offset, const T& value)
{
    if (!_data || offset + sizeof(T) > getDataLength()) return false;
    std::memcpy(_data + offset, &value, sizeof(T));
    return true;
}

} // namespace fltapi

#endif
