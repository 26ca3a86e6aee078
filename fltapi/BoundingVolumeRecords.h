// -*- c++ -*-
#ifndef FLTAPI_BOUNDINGVOLUMERECORDS
#define FLTAPI_BOUNDINGVOLUMERECORDS 1

#include <fltapi/RecordKind.h>

namespace fltapi {

// The bounding volumes a node may carry. The library keeps them and writes them
// back; it computes its own bounds and never reads these. The reserved word at
// offset 4 is carried as read.

/// Bounding box (74): lowest corner at 8, highest at 32.
class BoundingBoxRecord : public AncillaryRecord
{
public:
    FLTAPI_RECORD_KIND(BoundingBoxRecord, 74)
    explicit BoundingBoxRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override { return 56; }
    bool byteSwap() override;
    static void setDefaults(unsigned char* buffer);
};

/// Bounding sphere (105): radius at 8.
class BoundingSphereRecord : public AncillaryRecord
{
public:
    FLTAPI_RECORD_KIND(BoundingSphereRecord, 105)
    explicit BoundingSphereRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override { return 16; }
    bool byteSwap() override;
    static void setDefaults(unsigned char* buffer);
};

/// Bounding cylinder (106): radius at 8, height at 16.
class BoundingCylinderRecord : public AncillaryRecord
{
public:
    FLTAPI_RECORD_KIND(BoundingCylinderRecord, 106)
    explicit BoundingCylinderRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override { return 24; }
    bool byteSwap() override;
    static void setDefaults(unsigned char* buffer);
};

/// Bounding convex hull (107): the number of triangles at 4, then the triangles,
/// 72 bytes each (three vertices of three doubles). Only the triangles that lie
/// inside the record are swapped; a record whose count claims more is reported on
/// reading and kept as read.
class BoundingConvexHullRecord : public AncillaryRecord
{
public:
    FLTAPI_RECORD_KIND(BoundingConvexHullRecord, 107)
    explicit BoundingConvexHullRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override { return getDataLength(); }
    bool byteSwap() override;
    /// Reports a triangle count that the record's bytes do not hold.
    bool read(Input& stream) override;
    /// The number of whole triangles the record's bytes hold.
    uint64_t getTriangleCapacity() const;
    /// Reverses the nine doubles of triangle `index` when it lies inside the record.
    void swapTriangle(uint64_t index);
    static void setDefaults(unsigned char* buffer);
};

/// Bounding volume centre (108): x, y, z at 8.
class BoundingVolumeCenterRecord : public AncillaryRecord
{
public:
    FLTAPI_RECORD_KIND(BoundingVolumeCenterRecord, 108)
    explicit BoundingVolumeCenterRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override { return 32; }
    bool byteSwap() override;
    static void setDefaults(unsigned char* buffer);
};

/// Bounding volume orientation (109): yaw, pitch, roll at 8.
class BoundingVolumeOrientationRecord : public AncillaryRecord
{
public:
    FLTAPI_RECORD_KIND(BoundingVolumeOrientationRecord, 109)
    explicit BoundingVolumeOrientationRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override { return 32; }
    bool byteSwap() override;
    static void setDefaults(unsigned char* buffer);
};

/// Bounding histogram (119): carried byte for byte, never swapped.
class BoundingHistogramRecord : public AncillaryRecord
{
public:
    FLTAPI_RECORD_KIND(BoundingHistogramRecord, 119)
    explicit BoundingHistogramRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override { return getDataLength(); }
    static void setDefaults(unsigned char* buffer);
};

} // namespace fltapi

#endif
