#include <fltapi/TextureRecords.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/FltFile.h>
#include <fltapi/Input.h>
#include <fltapi/MeshRecords.h>
#include <fltapi/Output.h>
#include <fltapi/PrimaryRecords.h>

#include <framework/base/Messenger.h>
#include <framework/base/Preferences.h>

#include <cmath>
#include <cstring>

namespace fltapi {

namespace {

double mappingTolerance() { return Preferences::instance()->getTolerance(); }

bool isFinite(const osg::Matrixd& m)
{
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(m.ptr()[i])) return false;
    return true;
}

bool isFinite(const osg::Vec3d& v) { return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z()); }

int32_t hostWord(const Record& record, uint64_t offset, bool fileOrder)
{
    int32_t value = record.getField<int32_t>(offset, 0);
    if (fileOrder) swapBytes(&value, 4, &value);
    return value;
}

// The revision from which a put type carries its two repetitions, and their offset.
int repetitionRevision(int type) { return type == 1 ? 1600 : 1580; }
uint64_t repetitionAt(int type) { return type == 1 ? 392 : 576; }

// s and t of the projective put construction for the quadrilateral with edges a and
// b and diagonal c from its origin; both 0 when the points give no solution.
void putCoefficients(const osg::Vec3d& a, const osg::Vec3d& b, const osg::Vec3d& c, double& s, double& t)
{
    const double A = a * a, B = a * b, C = a * c, D = b * c, E = c * c;
    const double k1 = E * B - D * C, k2 = D * A - C * B, k3 = E * A - C * C;
    const double den = k1 + k2 - k3;
    s = den != 0.0 ? (k3 - k2) / den : 0.0;
    t = den != 0.0 ? (k3 - k1) / den : 0.0;
    if (!std::isfinite(s) || !std::isfinite(t)) s = t = 0.0;
}

} // namespace

TextureMappingPaletteRecord::TextureMappingPaletteRecord(unsigned char* buffer) : _axisLength(0.0), _swapped(false)
{
    if (buffer)
        _data = buffer;
    else
    {
        _data = allocateRecordData(OPCODE, COMMON_SIZE);
        setDefaults(_data);
    }
    updateMatrices();
}

void TextureMappingPaletteRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

Record* TextureMappingPaletteRecord::clone(FltFile* file) const
{
    Record* copy = AncillaryRecord::clone(file);
    if (TextureMappingPaletteRecord* mapping = dynamic_cast<TextureMappingPaletteRecord*>(copy))
    {
        mapping->_putMatrix = _putMatrix;
        mapping->_radialFrame = _radialFrame;
        mapping->_axisLength = _axisLength;
    }
    return copy;
}

uint32_t TextureMappingPaletteRecord::parameterSize(int type, int revision)
{
    switch (type)
    {
    case 1: return revision < 1600 ? 224 : 232;
    case 2: return revision < 1580 ? 408 : 416;
    case 4: return 40;
    case 5: return 192;
    default: return 0;
    }
}

uint64_t TextureMappingPaletteRecord::getSize(int formatRevision) const
{
    const int32_t type = hostWord(*this, 32, _fileOrder);
    const bool warped = hostWord(*this, 36, _fileOrder) != 0;
    return COMMON_SIZE + parameterSize(type, formatRevision) + (warped ? WARP_SIZE : 0);
}

std::string TextureMappingPaletteRecord::getName() const { return getTextField(12, 20); }

bool TextureMappingPaletteRecord::setName(const std::string& name, const bool&)
{
    setTextField(12, 20, name);
    setField<char>(12 + std::min<uint64_t>(name.size(), 19), 0);
    return true;
}

void TextureMappingPaletteRecord::setDefaults(unsigned char* buffer) { zeroRawFields(buffer, COMMON_SIZE); }

void TextureMappingPaletteRecord::initParameters(unsigned char* buffer)
{
    if (!buffer || getRecordLength(buffer) < COMMON_SIZE) return;
    int32_t type;
    std::memcpy(&type, buffer + 32, 4);
    const uint64_t end = COMMON_SIZE + parameterSize(type, 1620);
    const uint64_t length = std::min<uint64_t>(getRecordLength(buffer), end);
    if (length > COMMON_SIZE) std::memset(buffer + COMMON_SIZE, 0, length - COMMON_SIZE);
    switch (type)
    {
    case 1:
        putRawField<int32_t>(buffer, 172, 1);
        putRawField<int32_t>(buffer, 384, 1);
        putRawField<int32_t>(buffer, 388, 2);
        putRawField<float>(buffer, 392, 1.0f);
        putRawField<float>(buffer, 396, 1.0f);
        break;
    case 2:
        putRawField<int32_t>(buffer, 172, 1);
        putRawField<int32_t>(buffer, 432, 1);
        putRawField<int32_t>(buffer, 436, 2);
        putRawField<float>(buffer, 440, 1.0f);
        putRawField<float>(buffer, 576, 1.0f);
        putRawField<float>(buffer, 580, 1.0f);
        break;
    case 4:
        putRawField<float>(buffer, 168, 1.0f);
        putRawField<float>(buffer, 200, 1.0f);
        putRawField<float>(buffer, 204, 1.0f);
        break;
    case 5:
        putRawField<int32_t>(buffer, 168, 1);
        putRawField<float>(buffer, 176, 1.0f);
        putRawField<float>(buffer, 180, 1.0f);
        break;
    default: break;
    }
}

void TextureMappingPaletteRecord::setType(const int32_t& type)
{
    const int32_t old = getType();
    if (type == old || !_data) return;
    const int32_t index = getIndex();
    const std::string name = getName();
    const bool warped = isWarped();
    const osg::Matrixd matrix = getMatrix();
    // A warp block is carried to the new type; a flag without its block is dropped.
    const uint64_t warpAt = COMMON_SIZE + parameterSize(old, 1620);
    const bool hasWarp = warped && fits(warpAt, WARP_SIZE);

    const uint64_t size = COMMON_SIZE + parameterSize(type, 1620);
    unsigned char* buffer = allocateRecordData(OPCODE, size + (hasWarp ? WARP_SIZE : 0));
    setDefaults(buffer);
    std::memcpy(buffer + 32, &type, 4);
    initParameters(buffer);
    if (hasWarp) std::memcpy(buffer + size, _data + warpAt, WARP_SIZE);
    setData(buffer);

    setIndex(index);
    setName(name, true);
    setWarped(hasWarp);
    if (type == 1 || type == 2) setMatrix(matrix);
}

// ---------------------------------------------------------------------------
// Field access

osg::Matrixd TextureMappingPaletteRecord::matrixAt(uint64_t offset) const
{
    osg::Matrixd m(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    if (!offset || !fits(offset, 128)) return m;
    double values[16];
    std::memcpy(values, _data + offset, 128);
    m.set(values);
    return m;
}

void TextureMappingPaletteRecord::setMatrixAt(uint64_t offset, const osg::Matrixd& matrix)
{
    if (offset && fits(offset, 128)) std::memcpy(_data + offset, matrix.ptr(), 128);
}

osg::Vec3d TextureMappingPaletteRecord::vecAt(uint64_t offset) const
{
    return offset && fits(offset, 24) ? getVec3dField(offset) : osg::Vec3d();
}

void TextureMappingPaletteRecord::setVecAt(uint64_t offset, const osg::Vec3d& value)
{
    if (offset && fits(offset, 24)) setVec3dField(offset, value);
}

int TextureMappingPaletteRecord::numPoints() const
{
    const int32_t type = getType();
    return type == 1 ? 3 : type == 2 ? 4 : 0;
}

uint64_t TextureMappingPaletteRecord::texturePointOffset(int p) const
{
    return p >= 1 && p <= numPoints() ? 240 + 24 * static_cast<uint64_t>(p - 1) : 0;
}

uint64_t TextureMappingPaletteRecord::geometryPointOffset(int p) const
{
    if (p < 1 || p > numPoints()) return 0;
    return (getType() == 1 ? 312 : 336) + 24 * static_cast<uint64_t>(p - 1);
}

uint64_t TextureMappingPaletteRecord::repetitionOffset() const
{
    const int32_t type = getType();
    return type == 1 || type == 2 ? repetitionAt(type) : 0;
}

namespace {
// A field of the types in `types` (bit per type), read with a fallback elsewhere.
bool isType(int32_t type, std::initializer_list<int> types)
{
    for (int t : types)
        if (t == type) return true;
    return false;
}
} // namespace

#define FLTAPI_MAPPING_FIELD(Get, Set, T, Types, Offset, Fallback, Valid)                 \
    T TextureMappingPaletteRecord::Get() const                                            \
    {                                                                                     \
        return isType(getType(), Types) ? getField<T>(Offset, Fallback) : Fallback;       \
    }                                                                                     \
    void TextureMappingPaletteRecord::Set(const T& value)                                 \
    {                                                                                     \
        if (isType(getType(), Types) && (Valid)) setField<T>(Offset, value);              \
    }

#define TYPES(...) std::initializer_list<int>{__VA_ARGS__}
FLTAPI_MAPPING_FIELD(getPutState, setPutState, int32_t, TYPES(1, 2), 168, 0, value >= 0 && value <= numPoints())
FLTAPI_MAPPING_FIELD(getUvDisplayType, setUvDisplayType, int32_t, TYPES(1, 2), getType() == 1 ? 388 : 436, 2, true)
FLTAPI_MAPPING_FIELD(getURepetition, setURepetition, float, TYPES(1, 2), repetitionOffset(), 1.0f, true)
FLTAPI_MAPPING_FIELD(getVRepetition, setVRepetition, float, TYPES(1, 2), repetitionOffset() + 4, 1.0f, true)
FLTAPI_MAPPING_FIELD(getDepthScale, setDepthScale, float, TYPES(2), 440, 1.0f, true)
FLTAPI_MAPPING_FIELD(getSphericalScale, setSphericalScale, float, TYPES(4), 168, 1.0f, true)
FLTAPI_MAPPING_FIELD(getSphericalFactor1, setSphericalFactor1, float, TYPES(4), 200, 1.0f, true)
FLTAPI_MAPPING_FIELD(getSphericalFactor2, setSphericalFactor2, float, TYPES(4), 204, 1.0f, true)
FLTAPI_MAPPING_FIELD(getRadialScale, setRadialScale, float, TYPES(5), 176, 1.0f, true)
FLTAPI_MAPPING_FIELD(getRadialZScale, setRadialZScale, float, TYPES(5), 180, 1.0f, true)
#undef FLTAPI_MAPPING_FIELD

int32_t TextureMappingPaletteRecord::getActiveGeometryPoint() const
{
    const int32_t type = getType();
    if (type == 5) return getField<int32_t>(168, 0);
    return isType(type, TYPES(1, 2)) ? getField<int32_t>(172, 0) : 0;
}

void TextureMappingPaletteRecord::setActiveGeometryPoint(const int32_t& point)
{
    const int32_t type = getType();
    if (type == 5 && point >= 1 && point <= 2) setField<int32_t>(168, point);
    else if (point >= 1 && point <= numPoints()) setField<int32_t>(172, point);
}

int32_t TextureMappingPaletteRecord::getActiveTexturePoint() const
{
    return numPoints() ? getField<int32_t>(getType() == 1 ? 384 : 432, 0) : 0;
}

void TextureMappingPaletteRecord::setActiveTexturePoint(const int32_t& point)
{
    if (point >= 1 && point <= numPoints()) setField<int32_t>(getType() == 1 ? 384 : 432, point);
}

osg::Matrixd TextureMappingPaletteRecord::getMatrix() const { return matrixAt(numPoints() ? 40 : 0); }
void TextureMappingPaletteRecord::setMatrix(const osg::Matrixd& m) { setMatrixAt(numPoints() ? 40 : 0, m); }
osg::Matrixd TextureMappingPaletteRecord::getProjectionMatrix() const { return matrixAt(getType() == 2 ? 448 : 0); }
void TextureMappingPaletteRecord::setProjectionMatrix(const osg::Matrixd& m) { setMatrixAt(getType() == 2 ? 448 : 0, m); }
osg::Matrixd TextureMappingPaletteRecord::getTrackplaneMatrix() const { return matrixAt(getType() == 5 ? 184 : 0); }
void TextureMappingPaletteRecord::setTrackplaneMatrix(const osg::Matrixd& m) { setMatrixAt(getType() == 5 ? 184 : 0, m); }

osg::Vec3d TextureMappingPaletteRecord::getLowerLeftCorner() const { return vecAt(numPoints() ? 176 : 0); }
void TextureMappingPaletteRecord::setLowerLeftCorner(const osg::Vec3d& v) { setVecAt(numPoints() ? 176 : 0, v); }
osg::Vec3d TextureMappingPaletteRecord::getUpperRightCorner() const { return vecAt(numPoints() ? 200 : 0); }
void TextureMappingPaletteRecord::setUpperRightCorner(const osg::Vec3d& v) { setVecAt(numPoints() ? 200 : 0, v); }
osg::Vec3d TextureMappingPaletteRecord::getTexturePoint(const int& p) const { return vecAt(texturePointOffset(p)); }
void TextureMappingPaletteRecord::setTexturePoint(const int& p, const osg::Vec3d& v) { setVecAt(texturePointOffset(p), v); }
osg::Vec3d TextureMappingPaletteRecord::getGeometryPoint(const int& p) const { return vecAt(geometryPointOffset(p)); }
void TextureMappingPaletteRecord::setGeometryPoint(const int& p, const osg::Vec3d& v) { setVecAt(geometryPointOffset(p), v); }
osg::Vec3d TextureMappingPaletteRecord::getSphericalCenter() const { return vecAt(getType() == 4 ? 176 : 0); }
void TextureMappingPaletteRecord::setSphericalCenter(const osg::Vec3d& v) { setVecAt(getType() == 4 ? 176 : 0, v); }
osg::Vec3d TextureMappingPaletteRecord::getEndPoint1() const { return vecAt(getType() == 5 ? 312 : 0); }
void TextureMappingPaletteRecord::setEndPoint1(const osg::Vec3d& v) { setVecAt(getType() == 5 ? 312 : 0, v); }
osg::Vec3d TextureMappingPaletteRecord::getEndPoint2() const { return vecAt(getType() == 5 ? 336 : 0); }
void TextureMappingPaletteRecord::setEndPoint2(const osg::Vec3d& v) { setVecAt(getType() == 5 ? 336 : 0, v); }

bool TextureMappingPaletteRecord::getUseRealWorldSize(const int& p) const
{
    return p >= 1 && p <= numPoints() && getField<int32_t>(220 + 4 * static_cast<uint64_t>(p), 0) != 0;
}

void TextureMappingPaletteRecord::setUseRealWorldSize(const int& p, const bool& on)
{
    if (p >= 1 && p <= numPoints()) setField<int32_t>(220 + 4 * static_cast<uint64_t>(p), on ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Comparison

bool TextureMappingPaletteRecord::isEqual(const Record& other) const
{
    const TextureMappingPaletteRecord* o = dynamic_cast<const TextureMappingPaletteRecord*>(&other);
    if (!o || !_data || !o->_data) return false;
    const double tol = mappingTolerance();
    for (uint64_t i = 0; i < 16; ++i)
        if (std::fabs(getField<double>(40 + 8 * i) - o->getField<double>(40 + 8 * i)) > tol) return false;
    return getOpcode() == o->getOpcode() && getDataLength() == o->getDataLength() && getIndex() == o->getIndex() &&
           getName() == o->getName() && getType() == o->getType() &&
           getField<int32_t>(36) == o->getField<int32_t>(36);
}

bool TextureMappingPaletteRecord::isEquivalent(const TextureMappingPaletteRecord& o) const
{
    if (getName() != o.getName() || getType() != o.getType() || isWarped() != o.isWarped() ||
        getPutMatrix() != o.getPutMatrix() || getPutState() != o.getPutState() ||
        getLowerLeftCorner() != o.getLowerLeftCorner() || getUpperRightCorner() != o.getUpperRightCorner() ||
        getUvDisplayType() != o.getUvDisplayType() || getURepetition() != o.getURepetition() ||
        getVRepetition() != o.getVRepetition() || getDepthScale() != o.getDepthScale() ||
        getSphericalScale() != o.getSphericalScale() || getSphericalCenter() != o.getSphericalCenter() ||
        getSphericalFactor1() != o.getSphericalFactor1() || getSphericalFactor2() != o.getSphericalFactor2() ||
        getRadialScale() != o.getRadialScale() || getRadialZScale() != o.getRadialZScale() ||
        getEndPoint1() != o.getEndPoint1() || getEndPoint2() != o.getEndPoint2() ||
        getActiveGeometryPoint() != o.getActiveGeometryPoint() || getActiveTexturePoint() != o.getActiveTexturePoint())
        return false;
    const int32_t type = getType();
    if (type == 5 && getTrackplaneMatrix() != o.getTrackplaneMatrix()) return false;
    if (type == 2 && getProjectionMatrix() != o.getProjectionMatrix()) return false;
    for (int p = 1; p <= numPoints(); ++p)
        if (getUseRealWorldSize(p) != o.getUseRealWorldSize(p) || getGeometryPoint(p) != o.getGeometryPoint(p) ||
            getTexturePoint(p) != o.getTexturePoint(p))
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// Byte order, reading and writing

bool TextureMappingPaletteRecord::byteSwap()
{
    const bool fromFile = _fileOrder;
    const bool reading = fromFile && !_swapped;
    _swapped = true;
    const int32_t type = hostWord(*this, 32, fromFile);
    const bool warped = hostWord(*this, 36, fromFile) != 0;
    const int revision = getFormatRevision();

    swapField(8, 4);
    swapField(32, 4);
    swapField(36, 4);
    for (uint64_t i = 0; i < 16; ++i) swapField(40 + 8 * i, 8);
    auto words = [this](std::initializer_list<uint64_t> offsets) {
        for (uint64_t at : offsets) swapField(at, 4);
    };
    auto vectors = [this](uint64_t from, int count) {
        for (int i = 0; i < 3 * count; ++i) swapField(from + 8 * static_cast<uint64_t>(i), 8);
    };
    switch (type)
    {
    case 1:
        words({168, 172, 224, 228, 232, 384, 388});
        vectors(176, 2);
        vectors(240, 6);
        if (revision >= 1600) words({392, 396});
        break;
    case 2:
        words({168, 172, 224, 228, 232, 236, 432, 436, 440});
        vectors(176, 2);
        vectors(240, 8);
        for (uint64_t i = 0; i < 16; ++i) swapField(448 + 8 * i, 8);
        if (revision >= 1580) words({576, 580});
        break;
    case 4:
        words({168, 200, 204});
        vectors(176, 1);
        break;
    case 5:
        words({168, 176, 180});
        for (uint64_t i = 0; i < 16; ++i) swapField(184 + 8 * i, 8);
        vectors(312, 2);
        break;
    default: break;
    }
    const uint64_t w = COMMON_SIZE + parameterSize(type, revision);
    if (warped && fits(w, WARP_SIZE))
    {
        words({w, w + 4});
        for (uint64_t i = 0; i < 16; ++i) swapField(w + 16 + 8 * i, 8);
        for (uint64_t i = 0; i < 32; ++i) swapField(w + 144 + 8 * i, 8);
    }
    AncillaryRecord::byteSwap();

    // A put mapping of a revision without the repetitions gets them (1.0) on reading,
    // so that its bytes follow the current layout once the database is 16.2.
    if (reading && (type == 1 || type == 2) && revision < repetitionRevision(type) &&
        getDataLength() >= repetitionAt(type))
    {
        const uint64_t at = repetitionAt(type), length = getDataLength();
        unsigned char* buffer = new unsigned char[length + 8];
        std::memcpy(buffer, _data, at);
        const float one = 1.0f;
        std::memcpy(buffer + at, &one, 4);
        std::memcpy(buffer + at + 4, &one, 4);
        std::memcpy(buffer + at + 8, _data + at, length - at);
        setRecordLength(buffer, length + 8);
        setData(buffer);
    }
    return _fileOrder;
}

bool TextureMappingPaletteRecord::write(Output& stream)
{
    const int32_t type = getType();
    if ((type != 1 && type != 2) || getFormatRevision() >= repetitionRevision(type) ||
        getDataLength() < repetitionAt(type) + 8)
        return AncillaryRecord::write(stream);
    // The revision has no repetitions: write a copy without them, so that a warp block
    // lands where that revision has it.
    const uint64_t at = repetitionAt(type), length = getDataLength();
    unsigned char* buffer = new unsigned char[length - 8];
    std::memcpy(buffer, _data, at);
    std::memcpy(buffer + at, _data + at + 8, length - at - 8);
    setRecordLength(buffer, length - 8);
    osg::ref_ptr<TextureMappingPaletteRecord> old = new TextureMappingPaletteRecord;
    old->setData(buffer);
    old->setFltFile(_file);
    return stream.writeRecord(*old);
}

bool TextureMappingPaletteRecord::read(Input&)
{
    const int32_t type = getType();
    const uint64_t needed = COMMON_SIZE + parameterSize(type, 1620) + (isWarped() ? WARP_SIZE : 0);
    if (getDataLength() < needed)
    {
        const FltFile* file = getFltFile();
        Messenger::instance()->warning(
            "Texture mapping palette record " + std::to_string(getIndex()) + " (\"" + getName() + "\")" +
            (file && !file->getFileName().empty() ? " in " + file->getFileName() : std::string()) +
            " is damaged: its " + std::to_string(getDataLength()) + " bytes do not hold the " +
            std::to_string(needed) + " of its mapping type " + std::to_string(type) +
            (isWarped() ? " with its warp block" : "") + ". The missing values read as defaults and are saved as zeros.");
    }
    updateMatrices();
    return true;
}

// ---------------------------------------------------------------------------
// Projections

void TextureMappingPaletteRecord::updateMatrices()
{
    const int32_t type = getType();
    if (type == 1 || type == 2)
    {
        osg::Vec3d t[4], g[4];
        for (int p = 0; p < 3; ++p)
        {
            t[p] = getTexturePoint(p + 1);
            g[p] = getGeometryPoint(p + 1);
        }
        if (type == 1)
        {
            t[3] = t[2] - (t[1] - t[0]);
            g[3] = g[2] - (g[1] - g[0]);
        }
        else
        {
            t[3] = getTexturePoint(4);
            g[3] = getGeometryPoint(4);
        }
        _putMatrix = calculatePutMatrix(g[0], g[1], g[2], g[3], t[0], t[1], t[2], t[3], type == 2);
        setMatrix(_putMatrix);
    }
    else if (type == 5)
    {
        const osg::Vec3d e1 = getEndPoint1(), e2 = getEndPoint2();
        osg::Vec3d d = e2 - e1;
        const double length = d.length();
        if (length == 0.0 || !std::isfinite(length) || !isFinite(e1)) return;
        d /= length;
        osg::Vec3d u = osg::Vec3d(1, 0, 0) - d * d.x();
        // A centre line along the model X axis takes its seam from the Y axis instead.
        if (u.length() < 1e-6) u = osg::Vec3d(0, 1, 0) - d * d.y();
        u.normalize();
        osg::Vec3d w = d ^ u;
        w.normalize();
        _radialFrame.set(u.x(), u.y(), u.z(), 0, w.x(), w.y(), w.z(), 0, d.x(), d.y(), d.z(), 0, 0, 0, 0, 1);
        setTrackplaneMatrix(osg::Matrixd::inverse(_radialFrame * osg::Matrixd::translate(e1)));
        _axisLength = length;
    }
    else
        _putMatrix.makeIdentity();
}

osg::Matrixd TextureMappingPaletteRecord::calculatePutMatrix(osg::Vec3d& g1, osg::Vec3d& g2, osg::Vec3d& g3,
                                                             osg::Vec3d& g4, osg::Vec3d& t1, osg::Vec3d& t2,
                                                             osg::Vec3d& t3, osg::Vec3d& t4, const bool& project)
{
    osg::Vec3d p = g4;
    osg::Vec3d e1 = g2 - g1, e2 = g3 - g2;
    e1.normalize();
    e2.normalize();
    const osg::Vec3d n = e1 ^ e2;
    if (project && n.length() > 0.0)
    {
        const osg::Vec3d m = n / n.length();
        p = p - m * (m * (p - g1));
    }
    double s, t;
    putCoefficients(g2 - g1, g3 - g1, p - g1, s, t);
    const osg::Vec3d r1 = g2 * (1 + s) - g1, r2 = p * (1 + t) - g1;
    const osg::Matrixd m1(r1.x(), r1.y(), r1.z(), s, r2.x(), r2.y(), r2.z(), t, n.x(), n.y(), n.z(), 0, g1.x(),
                          g1.y(), g1.z(), 1);

    double s2, t2c;
    putCoefficients(t2 - t1, t3 - t1, t4 - t1, s2, t2c);
    const osg::Vec3d q1 = t2 * (1 + s2) - t1, q2 = t4 * (1 + t2c) - t1;
    const osg::Matrixd m2(q1.x(), q1.y(), q1.z(), s2, q2.x(), q2.y(), q2.z(), t2c, 0, 0, 1, 0, t1.x(), t1.y(),
                          t1.z(), 1);

    // Coincident or collinear geometry points have no projection: identity rather
    // than a matrix of infinities.
    osg::Matrixd inverse;
    if (!isFinite(m1) || !inverse.invert(m1) || !isFinite(inverse)) return osg::Matrixd::identity();
    const osg::Matrixd result = inverse * m2;
    return isFinite(result) ? result : osg::Matrixd::identity();
}

osg::Vec3d TextureMappingPaletteRecord::calculateSphericalUv(const osg::Vec3d& p, const bool& wrap, bool& onAxis) const
{
    onAxis = false;
    const osg::Vec3d d = p - getSphericalCenter();
    double lambda = std::atan2(d.y(), d.x()) + M_PI;
    const double theta = std::atan2(std::sqrt(d.x() * d.x() + d.y() * d.y()), d.z());
    if (wrap && lambda < M_PI) lambda += 2 * M_PI;
    const double tol = mappingTolerance();
    if (std::fabs(d.x()) < tol && std::fabs(d.y()) < tol) onAxis = true;
    const double scale = getSphericalScale();
    if (scale == 0.0) return osg::Vec3d();
    return osg::Vec3d(scale * lambda / (2 * M_PI), -scale * theta / M_PI, 0);
}

osg::Vec3d TextureMappingPaletteRecord::calculateRadialUv(const osg::Vec3d& p, const bool& wrap) const
{
    const osg::Vec3d x = p - getEndPoint1();
    const osg::Vec3d u(_radialFrame(0, 0), _radialFrame(0, 1), _radialFrame(0, 2));
    const osg::Vec3d w(_radialFrame(1, 0), _radialFrame(1, 1), _radialFrame(1, 2));
    const osg::Vec3d d(_radialFrame(2, 0), _radialFrame(2, 1), _radialFrame(2, 2));
    const osg::Vec3d q(u * x, w * x, d * x);
    double alpha = std::atan2(q.y(), q.x()) + M_PI / 2;
    if (alpha < -mappingTolerance()) alpha += 2 * M_PI;
    if (wrap && alpha < M_PI) alpha += 2 * M_PI;
    if (_axisLength == 0.0) return osg::Vec3d();
    return osg::Vec3d(getRadialScale() * alpha / (2 * M_PI), q.z() / _axisLength, 0);
}

bool TextureMappingPaletteRecord::calculateSphericalAngles(const std::vector<osg::Vec3d>& polygon,
                                                           const osg::Vec3d& centre, const osg::Vec3d& a,
                                                           const osg::Vec3d& b, const osg::Vec3d& c,
                                                           std::vector<double>& longitudes,
                                                           std::vector<double>& latitudes,
                                                           const bool& seamOnSecondAxis, const bool& flipSeam)
{
    osg::Vec3d n = seamOnSecondAxis ? b : a;
    if (flipSeam) n = -n;
    const double tol = mappingTolerance();
    auto frame = [&](const osg::Vec3d& v) { return osg::Vec3d(a * v, b * v, c * v); };
    bool crossing = false, back = false;
    for (size_t i = 0; i < polygon.size(); ++i)
    {
        const osg::Vec3d& v = polygon[i];
        const osg::Vec3d& prev = polygon[i == 0 ? polygon.size() - 1 : i - 1];
        const osg::Vec3d q = frame(v - centre);
        double longitude = osg::RadiansToDegrees(std::atan2(q.y(), q.x()));
        if (longitude < -tol) longitude += 360.0;
        if (std::fabs(q.x()) < tol && std::fabs(q.y()) < tol) longitude = -999.0;
        longitudes.push_back(longitude);
        if (longitude >= 180.0) back = true;
        const double length = q.length();
        latitudes.push_back(length == 0.0 ? 0.0
                                          : osg::RadiansToDegrees(std::acos(std::max(-1.0, std::min(1.0, q.z() / length)))));

        const osg::Vec3d e = prev - v;
        const double den = e * n;
        if (den == 0.0) continue;
        const double k = ((centre - v) * n) / den;
        if (k > -tol && k < 1 + tol)
        {
            const osg::Vec3d x = frame(v + e * k - centre);
            const double s = seamOnSecondAxis ? x.x() : x.y();
            if (flipSeam ? s < -tol : s > tol) crossing = true;
        }
    }
    return crossing && back;
}

bool TextureMappingPaletteRecord::calculateUvs(const std::vector<osg::Vec3d>& positions,
                                               std::vector<osg::Vec2f>& uvs) const
{
    uvs.clear();
    const int type = getType();
    bool wrap = false;
    osg::Matrixd put;
    if (type == 1 || type == 2)
        put = getPutMatrix();
    else if (type == 4 || type == 5)
    {
        osg::Vec3d centre(0, 0, 0), a(1, 0, 0), b(0, 1, 0), c(0, 0, 1);
        if (type == 4)
            centre = getSphericalCenter();
        else
        {
            centre = getEndPoint1();
            const osg::Matrixd t = getTrackplaneMatrix();
            a.set(t(0, 0), t(1, 0), t(2, 0));
            b.set(t(0, 1), t(1, 1), t(2, 1));
            c.set(t(0, 2), t(1, 2), t(2, 2));
        }
        std::vector<double> longitudes, latitudes;
        wrap = calculateSphericalAngles(positions, centre, a, b, c, longitudes, latitudes, type == 4, true);
    }
    else
        return false;

    const size_t n = positions.size();
    uvs.resize(n);
    // Only a spherical mapping marks positions (and a mapping of every face pays for
    // an allocation here).
    std::vector<bool> marked(type == 4 ? n : 0, false);
    for (size_t i = 0; i < n; ++i)
    {
        const osg::Vec3d& p = positions[i];
        osg::Vec2f& uv = uvs[i];
        if (type == 1 || type == 2)
            uv = putUv(put, p);
        else if (type == 4)
        {
            bool onAxis = false;
            const osg::Vec3d r = calculateSphericalUv(p, wrap, onAxis);
            uv.set(static_cast<float>(r.x()), static_cast<float>(r.y()));
            // Of two successive positions on the axis, the second keeps its own u.
            if (onAxis && !(i > 0 && marked[i - 1])) marked[i] = true;
        }
        else
        {
            const osg::Vec3d r = calculateRadialUv(p, wrap);
            uv.set(static_cast<float>(r.x()), static_cast<float>(r.y()));
        }
    }

    // A position on the sphere's axis has no longitude of its own: it takes the mean u of
    // its nearest neighbours that are not on the axis, wrapping at both ends, so a first
    // and a last position both on it never take each other's marker. Only unmarked
    // values are read, so the order of the replacements does not matter.
    auto nearestUnmarked = [&](size_t i, bool forward) {
        for (size_t k = 1; k < n; ++k)
        {
            const size_t j = forward ? (i + k) % n : (i + n - k) % n;
            if (!marked[j]) return uvs[j].x();
        }
        return 0.0f;
    };
    for (size_t i = 0; i < marked.size(); ++i)
        if (marked[i]) uvs[i].x() = (nearestUnmarked(i, false) + nearestUnmarked(i, true)) / 2.0f;
    return true;
}

// ---------------------------------------------------------------------------
// Recomputing the texture coordinates that use a mapping

UpdateTextureCoordinatesVisitor::UpdateTextureCoordinatesVisitor(TextureMappingPaletteRecord* mapping)
    : RecordVisitor(TRAVERSE_LOCAL), _mapping(mapping)
{
}

void UpdateTextureCoordinatesVisitor::apply(FaceRecord& face)
{
    if (_mapping)
    {
        for (int layer = 0; layer < 8; ++layer)
            if (face.getTextureMappingIndex(layer) == _mapping->getIndex() && _mapping->getIndex() >= 0)
                face.mapTextureCoordinates(_mapping, layer);
    }
    else if (face.getFltFile())
        face.applyTextureMapping(8);
    traverse(face);
}

void UpdateTextureCoordinatesVisitor::apply(MeshRecord& mesh)
{
    if (_mapping)
    {
        for (int layer = 0; layer < 8; ++layer)
            if (mesh.getTextureMappingIndex(layer) == _mapping->getIndex() && _mapping->getIndex() >= 0)
                mesh.mapTextureCoordinates(_mapping, layer);
    }
    else
        mesh.applyTextureMapping(); // does nothing for a mesh outside a database
    traverse(mesh);
}

void TextureMappingPaletteRecord::updateTextureCoordinates()
{
    if (!_file || !_file->getHeader()) return;
    UpdateTextureCoordinatesVisitor visitor(this);
    _file->getHeader()->accept(visitor);
}

void TextureMappingPaletteRecord::updateAllTextureCoordinates(Record* tree)
{
    if (!tree) return;
    UpdateTextureCoordinatesVisitor visitor;
    tree->accept(visitor);
}

} // namespace fltapi
