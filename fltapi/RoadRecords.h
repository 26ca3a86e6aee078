// -*- c++ -*-
#ifndef FLTAPI_ROADRECORDS
#define FLTAPI_ROADRECORDS 1

#include <fltapi/OtherNodeRecords.h>

namespace fltapi {

// The road records, kept as read and written back; the library does not edit them.

/// Road segment (87): an ID at 4 that the library does not treat as a name; 12 bytes.
class RoadSegmentRecord : public PrimNodeRecord
{
public:
    FLTAPI_RECORD_KIND(RoadSegmentRecord, 87)
    explicit RoadSegmentRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override { return 12; }
    static void setDefaults(unsigned char* buffer);
};

/// Road zone (88): a zone file name and a grid of posts; 176 bytes.
class RoadZoneRecord : public AncillaryRecord
{
public:
    FLTAPI_RECORD_KIND(RoadZoneRecord, 88)
    explicit RoadZoneRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override { return 176; }
    bool byteSwap() override;
    static void setDefaults(unsigned char* buffer);
};

/// Road path (92): a path name, speed limit and flags; 632 bytes.
class RoadPathRecord : public PrimNodeRecord
{
public:
    FLTAPI_KEPT_NAMED_NODE(RoadPathRecord, 92)
    uint64_t getSize(int) const override { return 632; }

protected:
    ~RoadPathRecord() override;
};

/// Road construction (127): the geometry of a road piece; 168 bytes. Default names
/// are R<n>.0.
class RoadConstructionRecord : public PrimNodeRecord
{
public:
    FLTAPI_KEPT_NAMED_NODE(RoadConstructionRecord, 127)
    uint64_t getSize(int) const override { return 168; }

protected:
    ~RoadConstructionRecord() override;
};

} // namespace fltapi

#endif
