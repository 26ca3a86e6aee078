#include <fltapi/BoundingVolumeRecords.h>
#include <fltapi/RecordVisitor.h>

#include <algorithm>
#include <string>

namespace fltapi {

namespace {
const uint64_t TRIANGLE_SIZE = 72;

} // namespace

BoundingBoxRecord::BoundingBoxRecord(unsigned char* buffer) { _data = takeOrMakeRecordData<BoundingBoxRecord>(buffer, 56); }
void BoundingBoxRecord::setDefaults(unsigned char* buffer) { zeroRawFields(buffer, 56); }
void BoundingBoxRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }
bool BoundingBoxRecord::byteSwap()
{
    for (uint64_t offset : {8, 16, 24, 32, 40, 48}) swapField(offset, 8);
    return Record::byteSwap();
}

BoundingSphereRecord::BoundingSphereRecord(unsigned char* buffer)
{
    _data = takeOrMakeRecordData<BoundingSphereRecord>(buffer, 16);
}
void BoundingSphereRecord::setDefaults(unsigned char* buffer) { zeroRawFields(buffer, 16); }
void BoundingSphereRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }
bool BoundingSphereRecord::byteSwap()
{
    swapField(8, 8);
    return Record::byteSwap();
}

BoundingCylinderRecord::BoundingCylinderRecord(unsigned char* buffer)
{
    _data = takeOrMakeRecordData<BoundingCylinderRecord>(buffer, 24);
}
void BoundingCylinderRecord::setDefaults(unsigned char* buffer) { zeroRawFields(buffer, 24); }
void BoundingCylinderRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }
bool BoundingCylinderRecord::byteSwap()
{
    swapField(8, 8);
    swapField(16, 8);
    return Record::byteSwap();
}

BoundingVolumeCenterRecord::BoundingVolumeCenterRecord(unsigned char* buffer)
{
    _data = takeOrMakeRecordData<BoundingVolumeCenterRecord>(buffer, 32);
}
void BoundingVolumeCenterRecord::setDefaults(unsigned char* buffer) { zeroRawFields(buffer, 32); }
void BoundingVolumeCenterRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }
bool BoundingVolumeCenterRecord::byteSwap()
{
    for (uint64_t offset : {8, 16, 24}) swapField(offset, 8);
    return Record::byteSwap();
}

BoundingVolumeOrientationRecord::BoundingVolumeOrientationRecord(unsigned char* buffer)
{
    _data = takeOrMakeRecordData<BoundingVolumeOrientationRecord>(buffer, 32);
}
void BoundingVolumeOrientationRecord::setDefaults(unsigned char* buffer) { zeroRawFields(buffer, 32); }
void BoundingVolumeOrientationRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }
bool BoundingVolumeOrientationRecord::byteSwap()
{
    for (uint64_t offset : {8, 16, 24}) swapField(offset, 8);
    return Record::byteSwap();
}

BoundingHistogramRecord::BoundingHistogramRecord(unsigned char* buffer)
{
    _data = takeOrMakeRecordData<BoundingHistogramRecord>(buffer, 8);
}
void BoundingHistogramRecord::setDefaults(unsigned char* buffer) { zeroRawFields(buffer, 8); }
void BoundingHistogramRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

// ---------------------------------------------------------------------------
// Convex hull

BoundingConvexHullRecord::BoundingConvexHullRecord(unsigned char* buffer)
{
    _data = takeOrMakeRecordData<BoundingConvexHullRecord>(buffer, 8 + TRIANGLE_SIZE);
}

void BoundingConvexHullRecord::setDefaults(unsigned char* buffer) { zeroRawFields(buffer, 8 + TRIANGLE_SIZE); }

void BoundingConvexHullRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

uint64_t BoundingConvexHullRecord::getTriangleCapacity() const
{
    const uint64_t length = getDataLength();
    return length > 8 ? (length - 8) / TRIANGLE_SIZE : 0;
}

void BoundingConvexHullRecord::swapTriangle(uint64_t index)
{
    if (index >= getTriangleCapacity()) return;
    for (uint64_t d = 0; d < 9; ++d) swapField(8 + index * TRIANGLE_SIZE + 8 * d, 8);
}

bool BoundingConvexHullRecord::byteSwap()
{
    int32_t count = getField<int32_t>(4);
    if (isFileOrder()) swapBytes(&count, 4, &count);
    swapField(4, 4);
    // The count comes from the file: only the triangles that are there.
    if (count > 0)
    {
        const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), getTriangleCapacity());
        for (uint64_t i = 0; i < n; ++i) swapTriangle(i);
    }
    return Record::byteSwap();
}

bool BoundingConvexHullRecord::read(Input& stream)
{
    const int32_t count = getField<int32_t>(4);
    if (count < 0 || static_cast<uint64_t>(count) > getTriangleCapacity())
        warnRecordKeptAsRead(*this, stream,
                             "its count of " + std::to_string(count) + " triangles does not fit in its " +
                                 std::to_string(getDataLength()) + " bytes.");
    return true;
}

} // namespace fltapi
