// -*- c++ -*-
#ifndef FLTAPI_OTHERNODERECORDS
#define FLTAPI_OTHERNODERECORDS 1

#include <fltapi/PrimNodeRecord.h>
#include <fltapi/RecordKind.h>

namespace fltapi {

// Node kinds that the editor reads, keeps and writes back without editing their
// fields. The named ones carry their name in the 8-byte ID at offset 4 and take
// their default names from the header's counter of their kind.

/// The members of a node kept as read and named by its ID field.
#define FLTAPI_KEPT_NAMED_NODE(Name, opcode)                                    \
    FLTAPI_RECORD_KIND(Name, opcode)                                            \
    explicit Name(unsigned char* buffer = nullptr);                             \
    bool byteSwap() override;                                                   \
    FLTAPI_ID_NAMING_MEMBERS                                                    \
    virtual unsigned char* getData() const { return _data; }                    \
    static void setDefaults(unsigned char* buffer);

/// BSP (55): a separating plane; 48 bytes.
class BspRecord : public PrimNodeRecord
{
public:
    FLTAPI_KEPT_NAMED_NODE(BspRecord, 55)
    uint64_t getSize(int) const override { return 48; }

protected:
    ~BspRecord() override;
};

/// CAT (115); 80 bytes whose fields the library only knows by width.
class CatRecord : public PrimNodeRecord
{
public:
    FLTAPI_KEPT_NAMED_NODE(CatRecord, 115)
    uint64_t getSize(int) const override { return 80; }

protected:
    ~CatRecord() override;
};

/// Clip region (98): four corners and five clipping planes; 280 bytes.
class ClipRegionRecord : public PrimNodeRecord
{
public:
    FLTAPI_KEPT_NAMED_NODE(ClipRegionRecord, 98)
    uint64_t getSize(int) const override { return 280; }

protected:
    ~ClipRegionRecord() override;
};

/// Curve (126): type at 16, number of control points at 20, the points from 32
/// (24 bytes each, carried in file order). Written with its whole length; a count
/// that the record's bytes do not hold is reported on reading and kept.
class CurveRecord : public PrimNodeRecord
{
public:
    FLTAPI_KEPT_NAMED_NODE(CurveRecord, 126)
    uint64_t getSize(int) const override { return getDataLength(); }
    bool read(Input& stream) override;

protected:
    ~CurveRecord() override;
};

/// Sound (91): a sound of the sound palette placed in the scene; 88 bytes.
class SoundRecord : public PrimNodeRecord
{
public:
    FLTAPI_KEPT_NAMED_NODE(SoundRecord, 91)
    uint64_t getSize(int) const override { return 88; }

protected:
    ~SoundRecord() override;
};

/// Text (95): a text or number display; 320 bytes.
class TextRecord : public PrimNodeRecord
{
public:
    FLTAPI_KEPT_NAMED_NODE(TextRecord, 95)
    uint64_t getSize(int) const override { return 320; }

protected:
    ~TextRecord() override;
};

/// CAT data (116): a 32-byte header and data carried as read. Written back with
/// its CAT node.
class CatDataRecord : public AncillaryRecord
{
public:
    FLTAPI_RECORD_KIND(CatDataRecord, 116)
    explicit CatDataRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override { return getDataLength(); }
    bool byteSwap() override;
    virtual unsigned char* getData() const { return _data; }
    static void setDefaults(unsigned char* buffer);
};

} // namespace fltapi

#endif
