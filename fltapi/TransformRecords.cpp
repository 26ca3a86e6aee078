#include <fltapi/TransformRecords.h>
#include <fltapi/FltFile.h>
#include <fltapi/PrimNodeRecord.h>
#include <fltapi/RecordVisitor.h>

#include <framework/base/Messenger.h>
#include <framework/base/Preferences.h>

#include <algorithm>
#include <cmath>

namespace fltapi {

namespace {

const double NOT_APPLICABLE = -100000000.0;
double radians(double degrees) { return degrees * 3.141592653589793 / 180.0; }

osg::Vec3f vec3fAt(const Record& record, uint64_t offset)
{
    return osg::Vec3f(record.getField<float>(offset), record.getField<float>(offset + 4),
                      record.getField<float>(offset + 8));
}

void setVec3fAt(Record& record, uint64_t offset, const osg::Vec3f& v)
{
    for (int i = 0; i < 3; ++i) record.setField<float>(offset + 4 * i, v[i]);
}

/// The 16 floats from offset 4, row by row; the identity where the record is short.
osg::Matrixd matrixAt(const Record& record)
{
    const osg::Matrixd identity;
    osg::Matrixd m;
    for (int k = 0; k < 16; ++k)
        m(k / 4, k % 4) = record.getField<float>(4 + 4 * k, static_cast<float>(identity(k / 4, k % 4)));
    return m;
}

void swapFields(Record& record, std::initializer_list<uint64_t> offsets, uint32_t size)
{
    for (uint64_t offset : offsets) record.swapField(offset, size);
}

void swapVec3dFields(Record& record, std::initializer_list<uint64_t> offsets)
{
    for (uint64_t offset : offsets) swapFields(record, {offset, offset + 8, offset + 16}, 8);
}

void swapMatrix(Record& record)
{
    for (uint64_t k = 0; k < 16; ++k) record.swapField(4 + 4 * k, 4);
}

void setIdentityMatrix(unsigned char* buffer)
{
    for (int k = 0; k < 16; ++k) putRawField<float>(buffer, 4 + 4 * k, k % 5 == 0 ? 1.0f : 0.0f);
}

osg::Matrixd aboutPoint(const osg::Matrixd& transform, const osg::Vec3d& point)
{
    return osg::Matrixd::translate(-point) * transform * osg::Matrixd::translate(point);
}

/// The transformation of one describing record; false for other records.
bool describedTransformation(const Record& r, osg::Matrixd& x)
{
    switch (r.getOpcode())
    {
    case 76:
    {
        const osg::Vec3d p1 = r.getVec3dField(8), p2 = r.getVec3dField(32);
        x = aboutPoint(osg::Matrixd::rotate(radians(r.getField<float>(56)), p2 - p1), p1);
        return true;
    }
    case 78: x = osg::Matrixd::translate(r.getVec3dField(32)); return true;
    case 79:
    {
        const osg::Vec3f s = vec3fAt(r, 32);
        x = aboutPoint(osg::Matrixd::scale(s.x(), s.y(), s.z()), r.getVec3dField(8));
        return true;
    }
    case 80:
        x = aboutPoint(osg::Matrixd::rotate(radians(r.getField<float>(44)), osg::Vec3d(vec3fAt(r, 32))),
                       r.getVec3dField(8));
        return true;
    case 81:
    {
        const double s = r.getField<float>(80);
        const osg::Vec3f from(r.getVec3dField(32)), to(r.getVec3dField(56));
        x = osg::Matrixd::rotate(from, to) * aboutPoint(osg::Matrixd::scale(s, s, s), r.getVec3dField(8));
        return true;
    }
    case 82: x.makeIdentity(); return true;
    case 94: x = matrixAt(r); return true;
    default: return false;
    }
}

bool agree(const osg::Matrixd& a, const osg::Matrixd& b, double tolerance)
{
    for (int k = 0; k < 16; ++k)
        if (!(std::fabs(a(k / 4, k % 4) - b(k / 4, k % 4)) <= tolerance)) return false;
    return true;
}

bool holdsOpcode(const std::vector<osg::ref_ptr<Record>>& records, int opcode)
{
    return std::any_of(records.begin(), records.end(),
                       [opcode](const osg::ref_ptr<Record>& r) { return r.valid() && r->getOpcode() == opcode; });
}

} // namespace

// ---------------------------------------------------------------------------
// Free operations

void getTransformMatrix(const Record* record, float destination[16])
{
    if (!destination) return;
    const osg::Matrixd identity;
    for (int k = 0; k < 16; ++k)
    {
        const float fallback = static_cast<float>(identity(k / 4, k % 4));
        destination[k] = record ? record->getField<float>(4 + 4 * k, fallback) : fallback;
    }
}

void setMatrixElement(Record* record, const int& row, const int& column, float value)
{
    if (!record || row < 0 || row > 3 || column < 0 || column > 3) return;
    record->setField<float>(4 + 4 * (4 * row + column), value);
}

osg::Matrixd composeTransformations(const std::vector<osg::ref_ptr<Record>>& records)
{
    osg::Matrixd m;
    for (const auto& record : records)
    {
        if (!record.valid()) break;
        osg::Matrixd x;
        if (describedTransformation(*record, x)) m = x * m;
    }
    return m;
}

bool replaceNotApplicableByZero(Record& record, uint64_t offset, int count)
{
    bool changed = false;
    for (int i = 0; i < count; ++i)
    {
        const uint64_t at = offset + 8 * static_cast<uint64_t>(i);
        if (record.getField<double>(at, 0.0) == NOT_APPLICABLE)
            changed = record.setField<double>(at, 0.0) || changed;
    }
    return changed;
}

void reportReadCorrection(Record& record, const std::string& message, int messageId)
{
    if (FltFile* file = record.getFltFile()) file->setModifiedByReading(true);
    Messenger::instance()->info(message, true, messageId);
}

// ---------------------------------------------------------------------------
// Constructors: without bytes, the default record of the class. Buffers come zeroed
// from `allocateRecordData`; `setDefaults` writes the rest.

#define FLTAPI_TRANSFORM_CONSTRUCTOR(Name)                                  \
    Name::Name(unsigned char* buffer)                                       \
    {                                                                       \
        _data = buffer ? buffer : allocateRecordData(OPCODE, SIZE);         \
        if (!buffer) setDefaults(_data);                                    \
    }                                                                       \
    void Name::accept(RecordVisitor& visitor) { visitor.apply(*this); }

FLTAPI_TRANSFORM_CONSTRUCTOR(MatrixRecord)
FLTAPI_TRANSFORM_CONSTRUCTOR(GeneralMatrixRecord)
FLTAPI_TRANSFORM_CONSTRUCTOR(TranslateRecord)
FLTAPI_TRANSFORM_CONSTRUCTOR(ScaleRecord)
FLTAPI_TRANSFORM_CONSTRUCTOR(RotateAboutPointRecord)
FLTAPI_TRANSFORM_CONSTRUCTOR(RotateAboutEdgeRecord)
FLTAPI_TRANSFORM_CONSTRUCTOR(RotateScaleToPointRecord)
FLTAPI_TRANSFORM_CONSTRUCTOR(PutTransformRecord)

#undef FLTAPI_TRANSFORM_CONSTRUCTOR

// ---------------------------------------------------------------------------
// Matrix and general matrix

#define FLTAPI_MATRIX_RECORD(Name)                                                    \
    void Name::setDefaults(unsigned char* buffer) { setIdentityMatrix(buffer); }      \
    bool Name::byteSwap()                                                             \
    {                                                                                 \
        swapMatrix(*this);                                                            \
        return AncillaryRecord::byteSwap();                                           \
    }                                                                                 \
    osg::Matrixd Name::getMatrix() const { return matrixAt(*this); }

FLTAPI_MATRIX_RECORD(MatrixRecord)
FLTAPI_MATRIX_RECORD(GeneralMatrixRecord)

#undef FLTAPI_MATRIX_RECORD

void MatrixRecord::setMatrix(const osg::Matrixd& matrix)
{
    for (int k = 0; k < 16; ++k) setField<float>(4 + 4 * k, static_cast<float>(matrix(k / 4, k % 4)));
}

bool MatrixRecord::read(Input&)
{
    PrimNodeRecord* parent = getParent();
    if (!parent) return true;
    // The node's records are attached one by one while they are read: these are the
    // describing records stored before this one.
    const std::vector<osg::ref_ptr<Record>> list = parent->getChildRefsWithOpcodes({76, 78, 79, 80, 81, 82, 94});
    if (list.empty()) return true;
    const double tolerance = Preferences::instance()->getTolerance();
    const osg::Matrixd stored = getMatrix();
    if (agree(composeTransformations(list), stored, tolerance)) return true;

    const std::vector<osg::ref_ptr<Record>> reversed(list.rbegin(), list.rend());
    const osg::Matrixd composed = composeTransformations(reversed);
    if (!agree(composed, stored, tolerance))
    {
        // Some writers stored rotations about an edge composed the other way round.
        if (!holdsOpcode(list, 76) || holdsOpcode(list, 81) || holdsOpcode(list, 82)) return true;
        setMatrix(composed);
    }
    // The describing records go after the matrix, in their order, where the writer puts them.
    osg::ref_ptr<Record> self = this;
    parent->removeChildren(list);
    for (const auto& record : reversed) parent->insertChildAfter(record.get(), this);
    reportReadCorrection(*this, "At least one transformation was corrected.", 5);
    return true;
}

void GeneralMatrixRecord::setMatrixElement(const int& row, const int& column, float value)
{
    fltapi::setMatrixElement(this, row, column, value);
}

// ---------------------------------------------------------------------------
// Translate

void TranslateRecord::setDefaults(unsigned char* buffer)
{
    zeroRawFields(buffer, SIZE);
}

bool TranslateRecord::byteSwap()
{
    swapVec3dFields(*this, {8, 32});
    return AncillaryRecord::byteSwap();
}

bool TranslateRecord::read(Input&)
{
    if (!Preferences::instance()->getConvertNaToZero()) return true;
    if (replaceNotApplicableByZero(*this, 8, 3))
        reportReadCorrection(*this, "At least one N/A value was changed to zero.", 2);
    return true;
}

osg::Vec3d TranslateRecord::getFromPoint() const { return getVec3dField(8); }
void TranslateRecord::setFromPoint(const osg::Vec3d& point) { setVec3dField(8, point); }
osg::Vec3d TranslateRecord::getDelta() const { return getVec3dField(32); }
void TranslateRecord::setDelta(const osg::Vec3d& delta) { setVec3dField(32, delta); }

// Scale

void ScaleRecord::setDefaults(unsigned char* buffer)
{
    zeroRawFields(buffer, SIZE);
    for (uint64_t offset : {32, 36, 40}) putRawField<float>(buffer, offset, 1.0f);
}

bool ScaleRecord::byteSwap()
{
    swapVec3dFields(*this, {8});
    swapFields(*this, {32, 36, 40}, 4);
    return AncillaryRecord::byteSwap();
}

osg::Vec3d ScaleRecord::getScaleCenter() const { return getVec3dField(8); }
void ScaleRecord::setScaleCenter(const osg::Vec3d& center) { setVec3dField(8, center); }
osg::Vec3f ScaleRecord::getScale() const { return vec3fAt(*this, 32); }
void ScaleRecord::setScale(const osg::Vec3f& scale) { setVec3fAt(*this, 32, scale); }

// Rotate about point

void RotateAboutPointRecord::setDefaults(unsigned char* buffer)
{
    zeroRawFields(buffer, SIZE);
}

bool RotateAboutPointRecord::byteSwap()
{
    swapVec3dFields(*this, {8});
    swapFields(*this, {32, 36, 40, 44}, 4);
    return AncillaryRecord::byteSwap();
}

osg::Vec3d RotateAboutPointRecord::getRotationCenter() const { return getVec3dField(8); }
void RotateAboutPointRecord::setRotationCenter(const osg::Vec3d& center) { setVec3dField(8, center); }
osg::Vec3f RotateAboutPointRecord::getAxis() const { return vec3fAt(*this, 32); }
void RotateAboutPointRecord::setAxis(const osg::Vec3f& axis) { setVec3fAt(*this, 32, axis); }
float RotateAboutPointRecord::getAngle() const { return getField<float>(44); }
void RotateAboutPointRecord::setAngle(float angle) { setField<float>(44, angle); }

// Rotate about edge

void RotateAboutEdgeRecord::setDefaults(unsigned char* buffer)
{
    zeroRawFields(buffer, SIZE);
}

bool RotateAboutEdgeRecord::byteSwap()
{
    swapVec3dFields(*this, {8, 32});
    swapFields(*this, {56}, 4);
    return AncillaryRecord::byteSwap();
}

osg::Vec3d RotateAboutEdgeRecord::getFirstPoint() const { return getVec3dField(8); }
void RotateAboutEdgeRecord::setFirstPoint(const osg::Vec3d& point) { setVec3dField(8, point); }
osg::Vec3d RotateAboutEdgeRecord::getSecondPoint() const { return getVec3dField(32); }
void RotateAboutEdgeRecord::setSecondPoint(const osg::Vec3d& point) { setVec3dField(32, point); }
float RotateAboutEdgeRecord::getAngle() const { return getField<float>(56); }
void RotateAboutEdgeRecord::setAngle(float angle) { setField<float>(56, angle); }

// Rotate and scale to point

void RotateScaleToPointRecord::setDefaults(unsigned char* buffer)
{
    zeroRawFields(buffer, SIZE);
    putRawField<float>(buffer, 80, 1.0f);
    putRawField<float>(buffer, 84, 1.0f);
}

bool RotateScaleToPointRecord::byteSwap()
{
    swapVec3dFields(*this, {8, 32, 56});
    swapFields(*this, {80, 84, 88}, 4);
    return AncillaryRecord::byteSwap();
}

osg::Vec3d RotateScaleToPointRecord::getScaleCenter() const { return getVec3dField(8); }
void RotateScaleToPointRecord::setScaleCenter(const osg::Vec3d& center) { setVec3dField(8, center); }
osg::Vec3d RotateScaleToPointRecord::getReferencePoint() const { return getVec3dField(32); }
void RotateScaleToPointRecord::setReferencePoint(const osg::Vec3d& point) { setVec3dField(32, point); }
osg::Vec3d RotateScaleToPointRecord::getToPoint() const { return getVec3dField(56); }
void RotateScaleToPointRecord::setToPoint(const osg::Vec3d& point) { setVec3dField(56, point); }
float RotateScaleToPointRecord::getOverallScale() const { return getField<float>(80); }
void RotateScaleToPointRecord::setOverallScale(float scale) { setField<float>(80, scale); }
float RotateScaleToPointRecord::getScaleInDirection() const { return getField<float>(84); }
void RotateScaleToPointRecord::setScaleInDirection(float scale) { setField<float>(84, scale); }
float RotateScaleToPointRecord::getAngle() const { return getField<float>(88); }
void RotateScaleToPointRecord::setAngle(float angle) { setField<float>(88, angle); }

// Put transform

void PutTransformRecord::setDefaults(unsigned char* buffer)
{
    zeroRawFields(buffer, SIZE);
}

bool PutTransformRecord::byteSwap()
{
    swapVec3dFields(*this, {8, 32, 56, 80, 104, 128});
    return AncillaryRecord::byteSwap();
}

osg::Vec3d PutTransformRecord::getFromOrigin() const { return getVec3dField(8); }
void PutTransformRecord::setFromOrigin(const osg::Vec3d& point) { setVec3dField(8, point); }
osg::Vec3d PutTransformRecord::getFromAlign() const { return getVec3dField(32); }
void PutTransformRecord::setFromAlign(const osg::Vec3d& point) { setVec3dField(32, point); }
osg::Vec3d PutTransformRecord::getFromTrack() const { return getVec3dField(56); }
void PutTransformRecord::setFromTrack(const osg::Vec3d& point) { setVec3dField(56, point); }
osg::Vec3d PutTransformRecord::getToOrigin() const { return getVec3dField(80); }
void PutTransformRecord::setToOrigin(const osg::Vec3d& point) { setVec3dField(80, point); }
osg::Vec3d PutTransformRecord::getToAlign() const { return getVec3dField(104); }
void PutTransformRecord::setToAlign(const osg::Vec3d& point) { setVec3dField(104, point); }
osg::Vec3d PutTransformRecord::getToTrack() const { return getVec3dField(128); }
void PutTransformRecord::setToTrack(const osg::Vec3d& point) { setVec3dField(128, point); }

} // namespace fltapi
