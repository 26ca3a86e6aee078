#include <fltapi/RoadRecords.h>
#include <fltapi/FltFile.h>
#include <fltapi/RecordVisitor.h>

#include <string>

namespace fltapi {

RoadSegmentRecord::RoadSegmentRecord(unsigned char* buffer)
{
    _data = buffer ? buffer : allocateRecordData(OPCODE, 12);
}
void RoadSegmentRecord::setDefaults(unsigned char* buffer) { zeroRawFields(buffer, 12); }
void RoadSegmentRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

RoadZoneRecord::RoadZoneRecord(unsigned char* buffer) { _data = takeOrMakeRecordData<RoadZoneRecord>(buffer, 176); }
void RoadZoneRecord::setDefaults(unsigned char* buffer) { zeroRawFields(buffer, 176); }
void RoadZoneRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }
bool RoadZoneRecord::byteSwap()
{
    // The zone file name stays as read.
    swapFieldRun(*this, 8, 128, 168);
    swapFields(*this, 4, {168, 172});
    return Record::byteSwap();
}

RoadPathRecord::RoadPathRecord(unsigned char* buffer) { _data = takeOrMakeRecordData<RoadPathRecord>(buffer, 632); }
void RoadPathRecord::setDefaults(unsigned char* buffer) { zeroRawFields(buffer, 632); }
void RoadPathRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }
bool RoadPathRecord::byteSwap()
{
    // The path name and the reserved tail stay as read.
    swapField(136, 8);
    swapFields(*this, 4, {144, 148});
    return PrimNodeRecord::byteSwap();
}
FLTAPI_ID_NAMED_NODE(RoadPathRecord)

RoadConstructionRecord::RoadConstructionRecord(unsigned char* buffer)
{
    _data = takeOrMakeRecordData<RoadConstructionRecord>(buffer, 168);
}
void RoadConstructionRecord::setDefaults(unsigned char* buffer)
{
    zeroRawFields(buffer, 168);
    putRawField<int32_t>(buffer, 20, 3); // road tools version
}
void RoadConstructionRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }
bool RoadConstructionRecord::byteSwap()
{
    swapFields(*this, 4, {16, 20, 128, 132});
    swapFieldRun(*this, 8, 24, 128); // the three control points, arc radius, spirals, superelevation
    swapFieldRun(*this, 8, 136, 168);
    return PrimNodeRecord::byteSwap();
}
FLTAPI_ID_NAMED_NODE(RoadConstructionRecord)

} // namespace fltapi
