// -*- c++ -*-
#ifndef FLTAPI_ANCILLARYRECORDS
#define FLTAPI_ANCILLARYRECORDS 1

#include <fltapi/Record.h>
#include <fltapi/RecordKind.h>

#include <string>

namespace fltapi {

/// Comment (31): the free comment text of a node.
class CommentRecord : public AncillaryRecord
{
public:
    FLTAPI_RECORD_KIND(CommentRecord, 31)
    explicit CommentRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override { return getDataLength(); }

    /// Bytes 4 to the end of the record, trailing NULs included.
    std::string getText() const;
    void setText(const std::string& text);
    static void setDefaults(unsigned char* buffer);
};

/// Long ID (33): the full name of a node.
class LongIDRecord : public AncillaryRecord
{
public:
    FLTAPI_RECORD_KIND(LongIDRecord, 33)
    /// The longest name one record holds with its NUL: other readers take a long ID
    /// from one record and never join continuation records to it.
    static constexpr size_t MAX_NAME_LENGTH = 65535 - 4 - 1;
    explicit LongIDRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override { return getDataLength(); }
    std::string getName() const override;
    virtual unsigned char* getData() const { return _data; }

    void setText(const std::string& name);
    static void setDefaults(unsigned char* buffer);
};

/// Continuation (23): joined and split by the streams themselves.
class ContinuationRecord : public AncillaryRecord
{
public:
    FLTAPI_RECORD_KIND(ContinuationRecord, 23)
    explicit ContinuationRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override { return getDataLength(); }
    static void setDefaults(unsigned char* buffer);
};

/// Indexed string (132): carried as read; written only to 15.8 and later.
class IndexedStringRecord : public AncillaryRecord
{
public:
    FLTAPI_RECORD_KIND(IndexedStringRecord, 132)
    explicit IndexedStringRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int formatRevision) const override { return formatRevision < 1580 ? 0 : getDataLength(); }
    virtual unsigned char* getData() const { return _data; }
    static void setDefaults(unsigned char* buffer);
};

/// Name table (114): a table of names, carried as read; count and next index swapped.
class NameTableRecord : public AncillaryRecord
{
public:
    FLTAPI_RECORD_KIND(NameTableRecord, 114)
    explicit NameTableRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override { return getDataLength(); }
    bool byteSwap() override;
    static void setDefaults(unsigned char* buffer);
};

/// Replicate (60): how many times its group is replicated (the group's Matrix child
/// is then the step between copies).
class ReplicateRecord : public AncillaryRecord
{
public:
    FLTAPI_RECORD_KIND(ReplicateRecord, 60)
    explicit ReplicateRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override { return 8; }
    bool byteSwap() override;

    uint16_t getReplicationCount() const { return getField<uint16_t>(4); }
    void setReplicationCount(uint16_t count) { setField<uint16_t>(4, count); }

    static void setDefaults(unsigned char* buffer);
};

} // namespace fltapi

#endif
