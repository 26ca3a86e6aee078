// -*- c++ -*-
#ifndef FLTAPI_OLDVERTEXRECORDS
#define FLTAPI_OLDVERTEXRECORDS 1

#include <fltapi/PrimNodeRecord.h>
#include <fltapi/RecordKind.h>

namespace fltapi {

// The vertices of the earliest format revisions, stored as records of their own
// among a face's children. They are kept where the file put them and written back
// unchanged; nothing converts them into palette vertices.

/// Shared by the three old vertex kinds: the coordinates at 4, 8 and 12, and two
/// optional trailing words swapped only when the record holds its full size.
class OldVertexBaseRecord : public PrimNodeRecord
{
public:
    /// The full size in every revision.
    uint64_t getSize(int) const override { return fullSize(); }
    /// Old vertices have no ancillary records and no subtree of their own.
    bool read(Input&) override { return true; }
    bool byteSwap() override;
    virtual unsigned char* getData() const { return _data; }

protected:
    virtual uint64_t fullSize() const = 0;
    /// Offset of the first of the two optional trailing words.
    virtual uint64_t trailingWords() const = 0;
    /// The kind's fields between the coordinates and the trailing words.
    virtual void swapKindFields() {}
};

/// Old vertex (7): coordinates; 24 bytes.
class OldVertexRecord : public OldVertexBaseRecord
{
public:
    FLTAPI_RECORD_KIND(OldVertexRecord, 7)
    explicit OldVertexRecord(unsigned char* buffer = nullptr);

protected:
    uint64_t fullSize() const override { return 24; }
    uint64_t trailingWords() const override { return 16; }
};

/// Old vertex with colour (8): coordinates, two bytes carried as read at 16, the
/// colour at 18; 28 bytes.
class OldVertexColorRecord : public OldVertexBaseRecord
{
public:
    FLTAPI_RECORD_KIND(OldVertexColorRecord, 8)
    explicit OldVertexColorRecord(unsigned char* buffer = nullptr);

protected:
    uint64_t fullSize() const override { return 28; }
    uint64_t trailingWords() const override { return 20; }
    void swapKindFields() override;
};

/// Old vertex with colour and normal (9): as with colour, then the normal at 20;
/// 40 bytes.
class OldVertexColorNormalRecord : public OldVertexBaseRecord
{
public:
    FLTAPI_RECORD_KIND(OldVertexColorNormalRecord, 9)
    explicit OldVertexColorNormalRecord(unsigned char* buffer = nullptr);

protected:
    uint64_t fullSize() const override { return 40; }
    uint64_t trailingWords() const override { return 32; }
    void swapKindFields() override;
};

} // namespace fltapi

#endif
