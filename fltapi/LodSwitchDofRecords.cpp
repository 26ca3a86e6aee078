#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/FltFile.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/TransformRecords.h>

#include <framework/base/Messenger.h>
#include <framework/base/Preferences.h>

#include <osg/Vec3f>

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>

namespace fltapi {

namespace {

double asFloat(double value) { return static_cast<float>(value); }

int32_t hostInt(int32_t value, bool fileOrder)
{
    if (fileOrder) swapBytes(&value, 4, &value);
    return value;
}

int64_t wordsFor(size_t children) { return static_cast<int64_t>((children + 31) / 32); }

} // namespace

// ---------------------------------------------------------------------------
// Old LOD

OldLodRecord::OldLodRecord(unsigned char* buffer) { _data = buffer ? buffer : allocateRecordData(OPCODE, 40); }

void OldLodRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

bool OldLodRecord::byteSwap()
{
    for (uint64_t offset : {12, 16, 24, 28, 32, 36}) swapField(offset, 4);
    for (uint64_t offset : {20, 22}) swapField(offset, 2);
    return PrimNodeRecord::byteSwap();
}

// ---------------------------------------------------------------------------
// LOD

namespace {
const uint32_t USE_PREVIOUS_SLANT_RANGE = 0x80000000u;
const uint32_t ADDITIVE_LODS_BELOW = 0x40000000u;
const uint32_t FREEZE_CENTER = 0x20000000u;
} // namespace

LodRecord::LodRecord(unsigned char* buffer)
{
    _data = buffer ? buffer : allocateRecordData(OPCODE, 80);
    if (!buffer) setDefaults(_data);
}

void LodRecord::setDefaults(unsigned char* buffer)
{
    zeroRawFields(buffer, 80);
    putRawField<double>(buffer, 16, 10000000.0);
}

void LodRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

bool LodRecord::byteSwap()
{
    for (uint64_t offset : {16, 24, 64, 72}) swapField(offset, 8);
    for (uint64_t offset : {40, 48, 56}) swapField(offset, 8);
    for (uint64_t offset : {32, 34}) swapField(offset, 2);
    swapField(36, 4);
    return PrimNodeRecord::byteSwap();
}

FLTAPI_ID_NAMED_NODE(LodRecord)

double LodRecord::getSwitchInDistance() const { return getField<double>(16); }
void LodRecord::setSwitchInDistance(const double& distance) { setField<double>(16, distance); }
double LodRecord::getSwitchOutDistance() const { return getField<double>(24); }
void LodRecord::setSwitchOutDistance(const double& distance) { setField<double>(24, distance); }
double LodRecord::getTransitionRange() const { return getField<double>(64); }
void LodRecord::setTransitionRange(const double& range) { setField<double>(64, range); }

osg::Vec3d LodRecord::getCenter() const { return getVec3dField(40); }
void LodRecord::setCenter(const osg::Vec3d& center) { setVec3dField(40, center); }

namespace {
bool hasFlag(const Record& record, uint32_t mask) { return (record.getField<uint32_t>(36) & mask) != 0; }
void setFlag(Record& record, uint32_t mask, bool on)
{
    const uint32_t flags = record.getField<uint32_t>(36);
    record.setField<uint32_t>(36, on ? flags | mask : flags & ~mask);
}
} // namespace

bool LodRecord::isFreezeCenter() const { return hasFlag(*this, FREEZE_CENTER); }
void LodRecord::setFreezeCenter(bool on) { setFlag(*this, FREEZE_CENTER, on); }
bool LodRecord::isAdditiveLodsBelow() const { return hasFlag(*this, ADDITIVE_LODS_BELOW); }
void LodRecord::setAdditiveLodsBelow(const bool& on) { setFlag(*this, ADDITIVE_LODS_BELOW, on); }
bool LodRecord::isUsePreviousSlantRange() const { return hasFlag(*this, USE_PREVIOUS_SLANT_RANGE); }
void LodRecord::setUsePreviousSlantRange(const bool& on) { setFlag(*this, USE_PREVIOUS_SLANT_RANGE, on); }

// ---------------------------------------------------------------------------
// Switch
//
// Layout: ID at 4, current mask at 16, number of masks at 20, words per mask at 24,
// then the mask words, mask after mask; the bit of primary child i in mask m is bit
// i mod 32 of word m * words + i / 32.

SwitchRecord::SwitchRecord(unsigned char* buffer)
{
    _data = buffer ? buffer : allocateRecordData(OPCODE, 32);
    if (!buffer) setDefaults(_data);
}

void SwitchRecord::setDefaults(unsigned char* buffer)
{
    zeroRawFields(buffer, 20);
    putRawField<int32_t>(buffer, 20, 1);
    putRawField<int32_t>(buffer, 24, 1);
    putRawField<uint32_t>(buffer, 28, 0xFFFFFFFFu);
}

void SwitchRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

bool SwitchRecord::byteSwap()
{
    const int64_t masks = hostInt(getField<int32_t>(20), isFileOrder());
    const int64_t words = hostInt(getField<int32_t>(24), isFileOrder());
    for (uint64_t offset : {16, 20, 24}) swapField(offset, 4);
    if (masks > 0 && words > 0)
    {
        // Only the words that are there: the counts come from the file.
        const uint64_t length = getDataLength();
        const uint64_t present = length > 28 ? (length - 28) / 4 : 0;
        const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(masks * words), present);
        for (uint64_t i = 0; i < count; ++i) swapField(28 + 4 * i, 4);
    }
    return PrimNodeRecord::byteSwap();
}

FLTAPI_ID_NAMED_NODE(SwitchRecord)

int SwitchRecord::getCurrentMask() const { return getField<int32_t>(16); }

void SwitchRecord::setCurrentMask(const uint32_t& mask)
{
    if (static_cast<int64_t>(mask) < getNumberOfMasks()) setField<int32_t>(16, static_cast<int32_t>(mask));
}

int SwitchRecord::getNumberOfMasks() const { return getField<int32_t>(20); }
int SwitchRecord::getWordsPerMask() const { return getField<int32_t>(24); }

int64_t SwitchRecord::usableMaskCount() const
{
    const int64_t masks = getNumberOfMasks(), words = getWordsPerMask();
    const uint64_t length = getDataLength();
    if (masks <= 0 || words < 0 || length < 28) return 0;
    // A mask of no words still counts as one: its count must not outgrow the record.
    const int64_t fit = static_cast<int64_t>((length - 28) / (4 * static_cast<uint64_t>(std::max<int64_t>(words, 1))));
    return std::min(masks, fit);
}

bool SwitchRecord::masksFit() const
{
    return getNumberOfMasks() >= 0 && getWordsPerMask() >= 0 && usableMaskCount() == getNumberOfMasks();
}

uint64_t SwitchRecord::maskWordOffset(int mask, int child) const
{
    const int64_t words = getWordsPerMask();
    if (mask < 0 || mask >= getNumberOfMasks() || child < 0 || child / 32 >= words) return 0;
    const uint64_t offset = 28 + 4 * (static_cast<uint64_t>(mask) * static_cast<uint64_t>(words) + child / 32);
    return offset + 4 <= getDataLength() ? offset : 0;
}

bool SwitchRecord::getMaskBit(int mask, int child) const
{
    const uint64_t offset = maskWordOffset(mask, child);
    return offset != 0 && (getField<uint32_t>(offset) & (1u << (child % 32))) != 0;
}

void SwitchRecord::setBit(int mask, int child, bool on)
{
    const uint64_t offset = maskWordOffset(mask, child);
    if (offset == 0) return;
    const uint32_t word = getField<uint32_t>(offset), bit = 1u << (child % 32);
    setField<uint32_t>(offset, on ? word | bit : word & ~bit);
}

bool SwitchRecord::isShown(int mask, int child) const
{
    // A child whose bit is not stored (in a record kept as read) counts as shown.
    return maskWordOffset(mask, child) == 0 || getMaskBit(mask, child);
}

void SwitchRecord::setMaskBit(int mask, int child) { setBit(mask, child, true); }
void SwitchRecord::clearMaskBit(int mask, int child) { setBit(mask, child, false); }

SwitchRecord::ChildMasks SwitchRecord::getChildMasks() const
{
    ChildMasks result;
    const int64_t masks = usableMaskCount();
    for (int m = 0; m < masks; ++m)
    {
        ChildMask mask;
        int i = 0;
        for (const auto& child : primaries()) mask[child.get()] = isShown(m, i++);
        result.push_back(mask);
    }
    return result;
}

void SwitchRecord::rebuild(int64_t masks, int64_t words, bool allSet, bool keepCurrent)
{
    const uint64_t size = std::max<uint64_t>(28 + 4 * static_cast<uint64_t>(masks * words), 32);
    unsigned char* buffer = allocateRecordData(OPCODE, size);
    if (_data && getDataLength() >= 12) std::memcpy(buffer + 4, _data + 4, 8);
    putRawField<int32_t>(buffer, 16, keepCurrent ? getCurrentMask() : 0);
    putRawField<int32_t>(buffer, 20, static_cast<int32_t>(masks));
    putRawField<int32_t>(buffer, 24, static_cast<int32_t>(words));
    if (allSet) std::memset(buffer + 28, 0xFF, static_cast<size_t>(4 * masks * words));
    setData(buffer);
}

void SwitchRecord::setChildMasks(const ChildMasks& masks)
{
    const int64_t count = usableMaskCount();
    const int64_t needed = std::max<int64_t>(1, wordsFor(primaries().size()));
    const int64_t words = getWordsPerMask();
    if (count == 0 || !masksFit())
    {
        rebuild(count, needed, true, true);
        putRawField<uint32_t>(_data, 28, 0xFFFFFFFFu); // at least the first word, also without masks
    }
    else if (words < needed)
        widenMasks(needed);
    for (int m = 0; m < count && m < static_cast<int>(masks.size()); ++m)
    {
        int i = 0;
        for (const auto& child : primaries())
        {
            auto it = masks[m].find(child.get());
            setBit(m, i, it == masks[m].end() || it->second);
            ++i;
        }
    }
}

void SwitchRecord::setNumberOfMasks(const uint32_t& count)
{
    // A record whose counts do not fit it has no width to keep: take the children's.
    // Masks narrower than the children (attached while the masks were left as read)
    // grow to hold a bit for every child.
    const int64_t needed = wordsFor(primaries().size());
    const int64_t words = std::max<int64_t>({1, needed, masksFit() ? getWordsPerMask() : needed});
    const uint32_t current = std::min(static_cast<uint32_t>(getCurrentMask()), count - 1);
    rebuild(count, words, true, false);
    setField<int32_t>(16, static_cast<int32_t>(current));
}

void SwitchRecord::replaceChildMasks(const ChildMasks& masks)
{
    if (masks.empty()) return;
    for (const ChildMask& mask : masks)
        if (mask.size() != primaries().size()) return;
    setNumberOfMasks(static_cast<uint32_t>(masks.size()));
    for (size_t m = 0; m < masks.size(); ++m)
        for (const auto& entry : masks[m])
        {
            const int index = indexOfPrimaryChild(entry.first);
            if (index >= 0) setBit(static_cast<int>(m), index, entry.second);
        }
}

void SwitchRecord::warnBadMasks(const std::string& problem) const
{
    std::string where = "Switch record " + getName();
    if (_file && !_file->getFileName().empty()) where += " in " + _file->getFileName();
    Messenger::instance()->warning(where + ": " + problem, true, 0);
}

void SwitchRecord::fitMasksToChildren()
{
    const int64_t masks = getNumberOfMasks(), words = getWordsPerMask();
    if (!masksFit())
    {
        warnBadMasks(std::to_string(masks) + " masks of " + std::to_string(words) +
                     " words do not fit in its " + std::to_string(getDataLength()) +
                     " bytes. The record is kept as read.");
        return;
    }
    const size_t n = primaries().size();
    const int64_t needed = wordsFor(n);
    if (words >= needed || masks == 0)
    {
        // Wide enough; a record shorter than the smallest switch record grows to it.
        if (getDataLength() >= 32) return;
        unsigned char* buffer = allocateRecordData(OPCODE, 32);
        std::memset(buffer + 28, 0xFF, 4);
        std::memcpy(buffer + 4, _data + 4, getDataLength() - 4);
        setData(buffer);
        return;
    }
    // Masks narrower than the children would make each mask read its neighbour's
    // bits: widen them.
    widenMasks(needed);
    warnBadMasks("its masks have " + std::to_string(words) + " words for " + std::to_string(n) +
                 " children; they were widened to " + std::to_string(needed) +
                 " words, the children beyond the stored words shown in every mask.");
}

void SwitchRecord::widenMasks(int64_t needed)
{
    const int64_t masks = getNumberOfMasks(), words = getWordsPerMask();
    const uint64_t oldLength = getDataLength();
    unsigned char* buffer = allocateRecordData(OPCODE, std::max<uint64_t>(28 + 4 * masks * needed, 32));
    std::memcpy(buffer + 4, _data + 4, 24);
    putRawField<int32_t>(buffer, 24, static_cast<int32_t>(needed));
    for (int64_t m = 0; m < masks; ++m)
    {
        unsigned char* to = buffer + 28 + 4 * m * needed;
        std::memset(to, 0xFF, static_cast<size_t>(4 * needed));
        const uint64_t from = 28 + 4 * m * words;
        if (words > 0 && from + 4 * words <= oldLength) std::memcpy(to, _data + from, static_cast<size_t>(4 * words));
    }
    setData(buffer);
}

bool SwitchRecord::maintainsMasks() const { return !_masksSuspended && !(_file && _file->isLoading()); }

namespace {
/// Sets a flag for the lifetime of the guard and restores it afterwards.
struct FlagGuard
{
    bool& flag;
    bool previous;
    explicit FlagGuard(bool& f) : flag(f), previous(f) { flag = true; }
    ~FlagGuard() { flag = previous; }
};
} // namespace

template <class Operation>
void SwitchRecord::keepingMasks(Operation operation, Record* from, Record* to)
{
    if (!maintainsMasks())
    {
        operation();
        return;
    }
    ChildMasks masks = getChildMasks();
    if (from && to)
        for (ChildMask& mask : masks)
        {
            auto it = mask.find(from);
            if (it != mask.end() && !mask.count(to)) mask[to] = it->second;
        }
    // By id: a child that leaves may be freed by the operation.
    std::vector<std::pair<Record*, uint32_t>> before;
    for (const auto& child : primaries()) before.emplace_back(child.get(), child->getId());
    {
        // The base operations call the other child operations: one rebuild at the end.
        FlagGuard suspend(_masksSuspended);
        operation();
    }
    std::set<uint32_t> now;
    for (const auto& child : primaries()) now.insert(child->getId());
    for (const auto& [child, id] : before)
        if (!now.count(id))
        {
            std::vector<bool>& bits = _leftBits[id];
            bits.clear();
            for (const ChildMask& mask : masks)
            {
                auto it = mask.find(child);
                bits.push_back(it == mask.end() || it->second);
            }
        }
    for (const auto& child : primaries())
    {
        auto left = _leftBits.find(child->getId());
        if (left == _leftBits.end()) continue;
        for (size_t m = 0; m < masks.size() && m < left->second.size(); ++m)
            if (!masks[m].count(child.get())) masks[m][child.get()] = left->second[m];
        _leftBits.erase(left);
    }
    setChildMasks(masks);
}

void SwitchRecord::addChild(Record* child, bool afterLast)
{
    keepingMasks([&] { PrimNodeRecord::addChild(child, afterLast); });
}

void SwitchRecord::appendChildren(Record* const* children, size_t count)
{
    // One by one: the masks are kept for each child as it comes.
    for (size_t i = 0; i < count; ++i) addChild(children[i], true);
}

void SwitchRecord::insertChildBefore(Record* child, Record* sibling)
{
    keepingMasks([&] { PrimNodeRecord::insertChildBefore(child, sibling); });
}

void SwitchRecord::insertChildAfter(Record* child, Record* sibling)
{
    keepingMasks([&] { PrimNodeRecord::insertChildAfter(child, sibling); });
}

void SwitchRecord::removeChild(Record* child)
{
    keepingMasks([&] { PrimNodeRecord::removeChild(child); });
}

void SwitchRecord::removeChildren(const std::vector<osg::ref_ptr<Record>>& list)
{
    keepingMasks([&] { PrimNodeRecord::removeChildren(list); });
}

void SwitchRecord::removeChildRefs(const std::vector<Record*>& list)
{
    keepingMasks([&] { PrimNodeRecord::removeChildRefs(list); });
}

bool SwitchRecord::moveChild(int from, int to)
{
    bool moved = false;
    keepingMasks([&] { moved = PrimNodeRecord::moveChild(from, to); });
    return moved;
}

void SwitchRecord::replaceChild(Record* oldChild, Record* newChild)
{
    keepingMasks([&] { PrimNodeRecord::replaceChild(oldChild, newChild); }, oldChild, newChild);
}

void SwitchRecord::removeAllChildren()
{
    PrimNodeRecord::removeAllChildren();
    if (maintainsMasks()) rebuild(1, 1, true, false);
}

void SwitchRecord::removeAllPrimaryChildren()
{
    PrimNodeRecord::removeAllPrimaryChildren();
    if (maintainsMasks()) rebuild(1, 1, true, false);
}

bool SwitchRecord::read(Input& stream)
{
    bool ok;
    {
        // The masks read from the file already belong to the children being read.
        FlagGuard suspend(_masksSuspended);
        ok = PrimNodeRecord::read(stream);
    }
    fitMasksToChildren();
    return ok;
}

PrimNodeRecord* SwitchRecord::cloneTree(FltFile* targetFile, bool rename, bool makeUnique)
{
    PrimNodeRecord* copy = PrimNodeRecord::cloneTree(targetFile, rename, makeUnique);
    // Attaching the copied children showed them in every mask: give them the bits here.
    if (SwitchRecord* switchCopy = dynamic_cast<SwitchRecord*>(copy))
    {
        const int n = static_cast<int>(switchCopy->getNumPrimaryChildren());
        for (int m = 0; m < switchCopy->getNumberOfMasks(); ++m)
            for (int i = 0; i < n; ++i) switchCopy->setBit(m, i, isShown(m, i));
    }
    return copy;
}

// ---------------------------------------------------------------------------
// DOF

DofRecord::DofRecord(unsigned char* buffer)
{
    _data = buffer ? buffer : allocateRecordData(OPCODE, SIZE);
    if (!buffer) setDefaults(_data);
}

void DofRecord::setDefaults(unsigned char* buffer)
{
    zeroRawFields(buffer, SIZE);
    // Point on the x axis (1, 0, 0), point in the xy plane (1, 1, 0), scales at most and now 1.
    for (uint64_t offset : {40, 64, 72, 288, 296, 320, 328, 352, 360}) putRawField<double>(buffer, offset, 1.0);
}

void DofRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

bool DofRecord::byteSwap()
{
    swapField(12, 4);
    // The three frame points and the nine blocks of four: 45 doubles from 16.
    for (uint64_t offset = 16; offset < 376; offset += 8) swapField(offset, 8);
    swapField(376, 4);
    return PrimNodeRecord::byteSwap();
}

FLTAPI_ID_NAMED_NODE(DofRecord)

osg::Vec3d DofRecord::getOrigin() const { return getVec3dField(16); }
void DofRecord::setOrigin(const osg::Vec3d& point) { setVec3dField(16, point); }
osg::Vec3d DofRecord::getPointOnXAxis() const { return getVec3dField(40); }
void DofRecord::setPointOnXAxis(const osg::Vec3d& point) { setVec3dField(40, point); }
osg::Vec3d DofRecord::getPointInXYPlane() const { return getVec3dField(64); }
void DofRecord::setPointInXYPlane(const osg::Vec3d& point) { setVec3dField(64, point); }

bool DofRecord::read(Input& stream)
{
    if (!PrimNodeRecord::read(stream)) return false;
    if (!Preferences::instance()->getConvertNaToZero()) return true;
    // The origin, the point on the x axis and the point in the xy plane: 9 doubles from 16.
    if (replaceNotApplicableByZero(*this, 16, 9))
        reportReadCorrection(*this, "At least one N/A value was changed to zero.", 2);
    return true;
}

osg::Matrixd DofRecord::getLocalCoordinateSystem() const
{
    // In single precision, as the frame has always been computed.
    const osg::Vec3f zero(0.0f, 0.0f, 0.0f);
    const auto unit = [](const osg::Vec3f& v) {
        const float length = v.length();
        return length > 0.0f ? v / length : v;
    };
    const osg::Vec3f o = getOrigin();
    const osg::Vec3f a = osg::Vec3f(getPointOnXAxis()) - o;
    const osg::Vec3f b = osg::Vec3f(getPointInXYPlane()) - o;
    osg::Vec3f x = unit(a);
    const osg::Vec3f v = unit(b);
    osg::Vec3f z = unit(x ^ v);
    if (z == zero) z.set(0.0f, 0.0f, 1.0f);
    if (x == zero) x.set(1.0f, 0.0f, 0.0f);
    osg::Vec3f y = z ^ x;
    // An x axis along z with no plane point off it would leave no y axis and a frame
    // that cannot be inverted; take the z axis across it instead.
    if (y == zero)
    {
        z.set(1.0f, 0.0f, 0.0f);
        y = z ^ x;
    }
    return osg::Matrixd(x.x(), x.y(), x.z(), 0.0, y.x(), y.y(), y.z(), 0.0, z.x(), z.y(), z.z(), 0.0, o.x(), o.y(),
                        o.z(), 1.0);
}

osg::Matrixd DofRecord::getMatrix() const
{
    const osg::Matrixd local = getLocalCoordinateSystem();
    const auto radians = [](double degrees) { return asFloat(degrees * 3.141592653589793 / 180.0); };
    const osg::Matrixd t = osg::Matrixd::translate(asFloat(getCurrentX()), asFloat(getCurrentY()), asFloat(getCurrentZ()));
    const osg::Matrixd rx = osg::Matrixd::rotate(radians(getCurrentPitch()), 1.0, 0.0, 0.0);
    const osg::Matrixd ry = osg::Matrixd::rotate(radians(getCurrentRoll()), 0.0, 1.0, 0.0);
    const osg::Matrixd rz = osg::Matrixd::rotate(radians(getCurrentYaw()), 0.0, 0.0, 1.0);
    const osg::Matrixd s =
        osg::Matrixd::scale(asFloat(getCurrentXScale()), asFloat(getCurrentYScale()), asFloat(getCurrentZScale()));
    return osg::Matrixd::inverse(local) * s * rz * ry * rx * t * local;
}

} // namespace fltapi
