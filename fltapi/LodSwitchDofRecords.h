// -*- c++ -*-
#ifndef FLTAPI_LODSWITCHDOFRECORDS
#define FLTAPI_LODSWITCHDOFRECORDS 1

#include <fltapi/PrimNodeRecord.h>
#include <fltapi/RecordKind.h>

#include <osg/Matrixd>
#include <osg/Vec3d>

#include <map>
#include <string>
#include <vector>

namespace fltapi {

/// Old LOD (3): the level of detail of early format revisions, carried as read.
class OldLodRecord : public PrimNodeRecord
{
public:
    FLTAPI_RECORD_KIND(OldLodRecord, 3)
    explicit OldLodRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override { return 40; }
    bool byteSwap() override;
};

/// LOD (73): children shown between a switch-in and a switch-out distance from a centre.
class LodRecord : public PrimNodeRecord
{
public:
    FLTAPI_RECORD_KIND(LodRecord, 73)
    explicit LodRecord(unsigned char* buffer = nullptr);
    /// 72 bytes before 15.8 (no significant size), 80 from then on.
    uint64_t getSize(int formatRevision) const override { return formatRevision < 1580 ? 72 : 80; }
    bool byteSwap() override;
    FLTAPI_ID_NAMING_MEMBERS
    virtual unsigned char* getData() const { return _data; }

    double getSwitchInDistance() const;
    void setSwitchInDistance(const double& distance);
    double getSwitchOutDistance() const;
    void setSwitchOutDistance(const double& distance);
    double getTransitionRange() const;
    void setTransitionRange(const double& range);
    osg::Vec3d getCenter() const;
    void setCenter(const osg::Vec3d& center);
    bool isFreezeCenter() const;
    void setFreezeCenter(bool on);
    bool isAdditiveLodsBelow() const;
    void setAdditiveLodsBelow(const bool& on);
    bool isUsePreviousSlantRange() const;
    void setUsePreviousSlantRange(const bool& on);

    /// Writes the default fields into a raw buffer of at least 80 bytes.
    static void setDefaults(unsigned char* buffer);

protected:
    ~LodRecord() override;
};

/// Switch (96): a set of masks, each with one bit per primary child in position
/// order; the current mask selects the children shown. The masks follow the
/// children: every attaching and detaching operation keeps each child's bits, a child
/// that leaves and comes back (an undo puts it back) gets its own bits again, and the
/// bits beyond the children stay as they were, so that taking children out and
/// putting them back gives the record's bytes back.
///
/// The record's counts come from files: every mask word is reached only inside the
/// record's bytes, and a record whose masks do not fit it is kept as read with a message.
class SwitchRecord : public PrimNodeRecord
{
public:
    FLTAPI_RECORD_KIND(SwitchRecord, 96)
    /// One map per mask: child record to its bit.
    using ChildMask = std::map<Record*, bool>;
    using ChildMasks = std::vector<ChildMask>;

    explicit SwitchRecord(unsigned char* buffer = nullptr);
    /// The record's own length in every revision.
    uint64_t getSize(int) const override { return getDataLength(); }
    bool byteSwap() override;
    FLTAPI_ID_NAMING_MEMBERS
    /// Reads the subtree keeping the masks of the file, then fits them to the children.
    bool read(Input& stream) override;
    virtual unsigned char* getData() const { return _data; }

    using PrimNodeRecord::cloneTree;
    PrimNodeRecord* cloneTree(FltFile* targetFile, bool rename, bool makeUnique) override;
    void addChild(Record* child, bool afterLast) override;
    void appendChildren(Record* const* children, size_t count) override;
    void insertChildBefore(Record* child, Record* sibling) override;
    void insertChildAfter(Record* child, Record* sibling) override;
    void removeChild(Record* child) override;
    void removeChildren(const std::vector<osg::ref_ptr<Record>>& list) override;
    void removeChildRefs(const std::vector<Record*>& list) override;
    void removeAllChildren() override;
    void removeAllPrimaryChildren() override;
    /// The moved child keeps its bits.
    bool moveChild(int from, int to) override;
    /// The new child takes the bits of the one it replaces.
    void replaceChild(Record* oldChild, Record* newChild) override;

    int getCurrentMask() const;
    /// Only a mask index (0 to number of masks - 1) is taken.
    void setCurrentMask(const uint32_t& mask);
    int getNumberOfMasks() const;
    int getWordsPerMask() const;
    /// Rebuilds the record with `count` masks showing every child.
    void setNumberOfMasks(const uint32_t& count);
    /// False when the bit lies outside the record's masks.
    bool getMaskBit(int mask, int child) const;
    void setMaskBit(int mask, int child);
    void clearMaskBit(int mask, int child);
    ChildMasks getChildMasks() const;
    /// Fits the record to the current primary children and applies `masks`; children
    /// missing from a map are shown. The words of a mask are not narrowed, and the bits
    /// beyond the children keep their values.
    void setChildMasks(const ChildMasks& masks);
    /// Replaces the whole mask set; nothing unless every map holds one entry per primary child.
    void replaceChildMasks(const ChildMasks& masks);
    /// After reading: makes the mask words wide enough for the children.
    void fitMasksToChildren();

    /// Writes the default fields (bytes 4 to 31) into a raw buffer of at least 32 bytes.
    static void setDefaults(unsigned char* buffer);

protected:
    ~SwitchRecord() override;

private:
    bool maintainsMasks() const;
    /// Runs a child operation with the masks kept per child (the bits of `from`
    /// going to `to`, when given).
    template <class Operation>
    void keepingMasks(Operation operation, Record* from = nullptr, Record* to = nullptr);
    /// Whether the record holds every mask word its counts claim.
    bool masksFit() const;
    /// The masks whose words lie wholly inside the record.
    int64_t usableMaskCount() const;
    /// Byte offset of a mask word; 0 when it is not inside the record.
    uint64_t maskWordOffset(int mask, int child) const;
    void setBit(int mask, int child, bool on);
    bool isShown(int mask, int child) const;
    /// Replaces the buffer with one of `masks` masks of `words` words, every word set
    /// when `allSet`; the ID and, with `keepCurrent`, the current mask are kept.
    void rebuild(int64_t masks, int64_t words, bool allSet, bool keepCurrent);
    /// Gives each mask (of a record whose masks fit it) `needed` words: its own, then set ones.
    void widenMasks(int64_t needed);
    void warnBadMasks(const std::string& problem) const;

    bool _masksSuspended = false;
    /// The bits, mask by mask, of the children that left, by record id.
    std::map<uint32_t, std::vector<bool>> _leftBits;
};

/// DOF (14): a node whose subtree moves within limits about a local coordinate frame
/// defined by three points.
class DofRecord : public PrimNodeRecord
{
public:
    FLTAPI_RECORD_KIND(DofRecord, 14)
    static const int SIZE = 384;
    explicit DofRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override { return SIZE; }
    bool byteSwap() override;
    FLTAPI_ID_NAMING_MEMBERS
    /// Reads the subtree, then replaces N/A frame coordinates by 0 while the
    /// "Convert N/A To Zero" preference is on.
    bool read(Input& stream) override;
    unsigned char* getData() const { return _data; }

    /// The transformation that the current values apply to the subtree.
    osg::Matrixd getMatrix() const;
    /// The local frame: maps local coordinates to those of the DOF's parent.
    osg::Matrixd getLocalCoordinateSystem() const;

    osg::Vec3d getOrigin() const;
    void setOrigin(const osg::Vec3d& point);
    osg::Vec3d getPointOnXAxis() const;
    void setPointOnXAxis(const osg::Vec3d& point);
    osg::Vec3d getPointInXYPlane() const;
    void setPointInXYPlane(const osg::Vec3d& point);

#define FLTAPI_DOF_VALUE(Name, Offset)                              \
    double get##Name() const { return getField<double>(Offset); }   \
    void set##Name(double value) { setField<double>(Offset, value); }
#define FLTAPI_DOF_BLOCK(Min, Max, Current, Increment, Offset)      \
    FLTAPI_DOF_VALUE(Min, Offset)                                   \
    FLTAPI_DOF_VALUE(Max, Offset + 8)                               \
    FLTAPI_DOF_VALUE(Current, Offset + 16)                          \
    FLTAPI_DOF_VALUE(Increment, Offset + 24)
    FLTAPI_DOF_BLOCK(MinZ, MaxZ, CurrentZ, ZIncrement, 88)
    FLTAPI_DOF_BLOCK(MinY, MaxY, CurrentY, YIncrement, 120)
    FLTAPI_DOF_BLOCK(MinX, MaxX, CurrentX, XIncrement, 152)
    FLTAPI_DOF_BLOCK(MinPitch, MaxPitch, CurrentPitch, PitchIncrement, 184)
    FLTAPI_DOF_BLOCK(MinRoll, MaxRoll, CurrentRoll, RollIncrement, 216)
    FLTAPI_DOF_BLOCK(MinYaw, MaxYaw, CurrentYaw, YawIncrement, 248)
    FLTAPI_DOF_BLOCK(MinZScale, MaxZScale, CurrentZScale, ZScaleIncrement, 280)
    FLTAPI_DOF_BLOCK(MinYScale, MaxYScale, CurrentYScale, YScaleIncrement, 312)
    FLTAPI_DOF_BLOCK(MinXScale, MaxXScale, CurrentXScale, XScaleIncrement, 344)
#undef FLTAPI_DOF_BLOCK
#undef FLTAPI_DOF_VALUE

    /// Limit flags of the flags word at 376.
#define FLTAPI_DOF_FLAG(Name, Mask)                                         \
    bool is##Name() const { return (getFlags() & Mask) != 0; }              \
    void set##Name(bool on) { setFlags(on ? getFlags() | Mask : getFlags() & ~uint32_t(Mask)); }
    FLTAPI_DOF_FLAG(XTranslationLimited, 0x80000000u)
    FLTAPI_DOF_FLAG(YTranslationLimited, 0x40000000u)
    FLTAPI_DOF_FLAG(ZTranslationLimited, 0x20000000u)
    FLTAPI_DOF_FLAG(PitchLimited, 0x10000000u)
    FLTAPI_DOF_FLAG(RollLimited, 0x08000000u)
    FLTAPI_DOF_FLAG(YawLimited, 0x04000000u)
    FLTAPI_DOF_FLAG(XScaleLimited, 0x02000000u)
    FLTAPI_DOF_FLAG(YScaleLimited, 0x01000000u)
    FLTAPI_DOF_FLAG(ZScaleLimited, 0x00800000u)
#undef FLTAPI_DOF_FLAG
    uint32_t getFlags() const { return getField<uint32_t>(376); }
    void setFlags(uint32_t flags) { setField<uint32_t>(376, flags); }

    /// Preview switches of the attribute editor and the display; not stored in the
    /// file and not copied.
    bool isShowCoordinateSystem() const { return _showCoordinateSystem; }
    void setShowCoordinateSystem(bool on) { _showCoordinateSystem = on; }
    bool isUseCurrentTranslation() const { return _useCurrentTranslation; }
    void setUseCurrentTranslation(bool on) { _useCurrentTranslation = on; }
    bool isUseCurrentRotation() const { return _useCurrentRotation; }
    void setUseCurrentRotation(bool on) { _useCurrentRotation = on; }

    /// Writes the default fields into bytes 4 to 383 of a raw DOF buffer.
    static void setDefaults(unsigned char* buffer);

protected:
    ~DofRecord() override;

    bool _showCoordinateSystem = false;
    bool _useCurrentTranslation = true;
    bool _useCurrentRotation = false;
};

} // namespace fltapi

#endif
