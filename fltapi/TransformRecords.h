// -*- c++ -*-
#ifndef FLTAPI_TRANSFORMRECORDS
#define FLTAPI_TRANSFORMRECORDS 1

#include <fltapi/Record.h>
#include <fltapi/RecordKind.h>

#include <osg/Matrixd>
#include <osg/Vec3d>
#include <osg/Vec3f>
#include <osg/ref_ptr>

#include <string>
#include <vector>

namespace fltapi {

/// The ancillary records that carry a node's transformation: the Matrix record holds
/// the resulting matrix, the others describe how it was made. Every size holds for
/// every format revision; matrices are 16 floats, row by row, in the row-vector
/// convention of `osg::Matrixd`.

#define FLTAPI_TRANSFORM_RECORD(Name, Opcode, Size)                                 \
public:                                                                             \
    FLTAPI_RECORD_KIND(Name, Opcode)                                                \
    static const int SIZE = Size;                                                   \
    explicit Name(unsigned char* buffer = nullptr);                                 \
    uint64_t getSize(int) const override { return SIZE; }                           \
    bool byteSwap() override;                                                       \
    virtual unsigned char* getData() const { return _data; }                        \
    static void setDefaults(unsigned char* buffer);

/// Matrix (49): the node's transformation matrix.
class MatrixRecord : public AncillaryRecord
{
    FLTAPI_TRANSFORM_RECORD(MatrixRecord, 49, 68)
    /// Compares the matrix with the describing records read before it and, when they
    /// were stored in the reverse order, puts them after it (see the .cpp).
    bool read(Input& stream) override;

    osg::Matrixd getMatrix() const;
    void setMatrix(const osg::Matrixd& matrix);
};

/// General matrix (94): a describing record holding any 4 x 4 matrix.
class GeneralMatrixRecord : public AncillaryRecord
{
    FLTAPI_TRANSFORM_RECORD(GeneralMatrixRecord, 94, 68)

    osg::Matrixd getMatrix() const;
    /// Writes one element; nothing when the row or the column is outside 0 to 3.
    void setMatrixElement(const int& row, const int& column, float value);
};

/// Translate (78).
class TranslateRecord : public AncillaryRecord
{
    FLTAPI_TRANSFORM_RECORD(TranslateRecord, 78, 56)
    /// Replaces N/A coordinates (-100000000.0) of the from point by 0 while the
    /// "Convert N/A To Zero" preference is on.
    bool read(Input& stream) override;

    osg::Vec3d getFromPoint() const;
    void setFromPoint(const osg::Vec3d& point);
    osg::Vec3d getDelta() const;
    void setDelta(const osg::Vec3d& delta);
};

/// Scale (79): a scaling about a centre.
class ScaleRecord : public AncillaryRecord
{
    FLTAPI_TRANSFORM_RECORD(ScaleRecord, 79, 48)
    osg::Vec3d getScaleCenter() const;
    void setScaleCenter(const osg::Vec3d& center);
    /// The x, y and z scale.
    osg::Vec3f getScale() const;
    void setScale(const osg::Vec3f& scale);
};

/// Rotate about point (80).
class RotateAboutPointRecord : public AncillaryRecord
{
    FLTAPI_TRANSFORM_RECORD(RotateAboutPointRecord, 80, 48)
    osg::Vec3d getRotationCenter() const;
    void setRotationCenter(const osg::Vec3d& center);
    osg::Vec3f getAxis() const;
    void setAxis(const osg::Vec3f& axis);
    /// Degrees.
    float getAngle() const;
    void setAngle(float angle);
};

/// Rotate about edge (76): a rotation about the line through two points.
class RotateAboutEdgeRecord : public AncillaryRecord
{
    FLTAPI_TRANSFORM_RECORD(RotateAboutEdgeRecord, 76, 64)
    osg::Vec3d getFirstPoint() const;
    void setFirstPoint(const osg::Vec3d& point);
    osg::Vec3d getSecondPoint() const;
    void setSecondPoint(const osg::Vec3d& point);
    /// Degrees.
    float getAngle() const;
    void setAngle(float angle);
};

/// Rotate and scale to point (81).
class RotateScaleToPointRecord : public AncillaryRecord
{
    FLTAPI_TRANSFORM_RECORD(RotateScaleToPointRecord, 81, 96)
    osg::Vec3d getScaleCenter() const;
    void setScaleCenter(const osg::Vec3d& center);
    osg::Vec3d getReferencePoint() const;
    void setReferencePoint(const osg::Vec3d& point);
    osg::Vec3d getToPoint() const;
    void setToPoint(const osg::Vec3d& point);
    float getOverallScale() const;
    void setOverallScale(float scale);
    float getScaleInDirection() const;
    void setScaleInDirection(float scale);
    float getAngle() const;
    void setAngle(float angle);
};

/// Put transform (82): three points mapped onto three others.
class PutTransformRecord : public AncillaryRecord
{
    FLTAPI_TRANSFORM_RECORD(PutTransformRecord, 82, 152)
    osg::Vec3d getFromOrigin() const;
    void setFromOrigin(const osg::Vec3d& point);
    osg::Vec3d getFromAlign() const;
    void setFromAlign(const osg::Vec3d& point);
    osg::Vec3d getFromTrack() const;
    void setFromTrack(const osg::Vec3d& point);
    osg::Vec3d getToOrigin() const;
    void setToOrigin(const osg::Vec3d& point);
    osg::Vec3d getToAlign() const;
    void setToAlign(const osg::Vec3d& point);
    osg::Vec3d getToTrack() const;
    void setToTrack(const osg::Vec3d& point);
};

#undef FLTAPI_TRANSFORM_RECORD

/// Copies the 16 floats of a Matrix or General Matrix record into `destination`
/// (the identity for a record too short to hold them).
void getTransformMatrix(const Record* record, float destination[16]);
/// Writes one float of a Matrix or General Matrix record; nothing when the row or
/// the column is outside 0 to 3.
void setMatrixElement(Record* record, const int& row, const int& column, float value);
/// The matrix that the listed describing records produce: each multiplies on the
/// left, so the last one acts first. A null entry ends the list; records other than
/// the describing ones (76, 78, 79, 80, 81, 82, 94) are skipped.
osg::Matrixd composeTransformations(const std::vector<osg::ref_ptr<Record>>& records);

/// Sets each of `count` doubles from `offset` of the record that equals the N/A
/// value -100000000.0 to 0; returns whether one changed.
bool replaceNotApplicableByZero(Record& record, uint64_t offset, int count);
/// Tells the user that reading changed a record (`messageId` lets the user suppress
/// it) and flags the record's database as modified by reading.
void reportReadCorrection(Record& record, const std::string& message, int messageId);

} // namespace fltapi

#endif
