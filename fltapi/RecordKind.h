// -*- c++ -*-
#ifndef FLTAPI_RECORDKIND
#define FLTAPI_RECORDKIND 1

#include <fltapi/Record.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

/// The members every record class repeats: its opcode, a default record of the
/// class, its name and opcode, and its visitor overload.
#define FLTAPI_RECORD_KIND(Name, opcode)                                  \
    static constexpr int OPCODE = opcode;                                 \
    fltapi::Record* cloneType() const override { return new Name; }       \
    const char* className() const override { return #Name; }              \
    int classOpcode() const override { return OPCODE; }                   \
    void accept(fltapi::RecordVisitor& visitor) override;

namespace fltapi {

class PrimNodeRecord;

/// How the nodes of a kind are named by default: `prefix`, a number, `suffix`
/// ("bsp1", "R3.0"). Naming a node so also moves the kind's numbers on, in the file's
/// counter `counter` (see `FltFile::getNextNumber`) and in the header's u16 at
/// `headerOffset`, which keeps the last number given.
struct DefaultNaming
{
    /// Null for kinds without default names.
    const char* prefix = nullptr;
    int counter = -1;
    uint16_t headerOffset = 0;
    /// Where a new default name starts counting: after the number stored in the
    /// header (so that numbering continues from what the file's writer gave), or
    /// else at the file's counter, which only the names met in this session move on.
    bool continuesHeader = false;
    const char* suffix = "";
};

/// One kind of record that the factory makes: the class and what is known of the kind
/// without a record at hand. `recordKinds()` lists them all; `FltFile`'s factory
/// functions (`createRecord`, `getDefaultSize`, `fillDefaults`, `createsPrimaryRecord`,
/// `createRecordCopy`, `checkName`) and the default names read only this table.
struct RecordKind
{
    int opcode = 0;
    /// Bytes of a new record in the current revision.
    uint32_t size = 4;
    /// Whether the kind starts a node (its class is a `PrimNodeRecord`).
    bool primary = false;
    /// A record of the class holding `buffer`, or a default record when it is null.
    Record* (*make)(unsigned char* buffer) = nullptr;
    /// Writes the kind's default field values behind opcode and length, within the
    /// buffer's length; null when they are all zero.
    void (*setDefaults)(unsigned char* buffer) = nullptr;
    /// A record holding a copy of the bytes in its own allocation, for the kinds read
    /// and copied by the million; null for the others.
    Record* (*makeInlineCopy)(const unsigned char* bytes, uint64_t length) = nullptr;
    DefaultNaming naming;

    // The optional parts of a row of the table.
    /// Default names continuing the file's counter `counter`.
    constexpr RecordKind named(const char* prefix, int counter, uint16_t headerOffset, const char* suffix = "") const
    {
        RecordKind kind = *this;
        kind.naming = DefaultNaming{prefix, counter, headerOffset, false, suffix};
        return kind;
    }
    /// Default names continuing the number stored in the header.
    constexpr RecordKind namedAfterHeader(const char* prefix, int counter, uint16_t headerOffset,
                                          const char* suffix = "") const
    {
        RecordKind kind = named(prefix, counter, headerOffset, suffix);
        kind.naming.continuesHeader = true;
        return kind;
    }
};

/// Every kind the factory makes, by opcode.
const std::vector<RecordKind>& recordKinds();
/// The kind of `opcode`, or null for opcodes without a class (read and kept as
/// `UnknownRecord`s of 4 bytes and more).
const RecordKind* findRecordKind(int opcode);

namespace detail {
template <class T, class = void>
struct KindDefaults
{
    static constexpr void (*value)(unsigned char*) = nullptr;
};
template <class T>
struct KindDefaults<T, std::void_t<decltype(&T::setDefaults)>>
{
    static constexpr void (*value)(unsigned char*) = &T::setDefaults;
};
template <class T>
Record* makeKind(unsigned char* buffer)
{
    return buffer ? new T(buffer) : new T;
}
template <class T>
Record* copyKindInline(const unsigned char* bytes, uint64_t length)
{
    return Record::withInlineCopy<T>(bytes, length);
}
} // namespace detail

/// The row of class T, whose records are `size` bytes: its opcode, its constructor,
/// its `setDefaults` when it has one, and whether it is a node.
template <class T>
constexpr RecordKind kindOf(uint32_t size)
{
    RecordKind kind;
    kind.opcode = T::OPCODE;
    kind.size = size;
    kind.primary = std::is_base_of<PrimNodeRecord, T>::value;
    kind.make = &detail::makeKind<T>;
    kind.setDefaults = detail::KindDefaults<T>::value;
    return kind;
}

/// As `kindOf`, for classes whose records hold their bytes in their own allocation
/// (see `Record::withInlineCopy`).
template <class T>
constexpr RecordKind kindOfInline(uint32_t size)
{
    RecordKind kind = kindOf<T>(size);
    kind.makeInlineCopy = &detail::copyKindInline<T>;
    return kind;
}

/// Reports a record whose counts do not fit its bytes, naming the record, the data
/// it was read from and where; the record stays as read.
void warnRecordKeptAsRead(const Record& record, Input& stream, const std::string& problem);

/// Reverses the fields of `size` bytes at `offsets` (those inside the record).
inline void swapFields(Record& record, uint32_t size, std::initializer_list<uint64_t> offsets)
{
    for (uint64_t offset : offsets) record.swapField(offset, size);
}

/// Reverses the fields of `size` bytes that follow one another from `from` up to `end`.
inline void swapFieldRun(Record& record, uint32_t size, uint64_t from, uint64_t end)
{
    for (uint64_t offset = from; offset + size <= end; offset += size) record.swapField(offset, size);
}

/// The buffer a constructor of class T is given, or else T's default record of `size` bytes.
template <class T>
unsigned char* takeOrMakeRecordData(unsigned char* buffer, uint64_t size)
{
    if (buffer) return buffer;
    buffer = allocateRecordData(T::OPCODE, size);
    T::setDefaults(buffer);
    return buffer;
}

} // namespace fltapi

#endif
