#include <fltapi/VertexRecords.h>
#include <fltapi/FltFile.h>
#include <fltapi/Output.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/RecordVisitor.h>

#include <framework/base/Preferences.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <typeinfo>

namespace fltapi {

namespace {

// Where the fields of one vertex kind lie; -1 for a field the kind lacks.
struct VertexLayout
{
    uint16_t opcode;
    uint16_t length;
    int normal;
    int uv;
    int packedColor;
    int colorIndex;
    int reserved;
};

const VertexLayout s_layouts[4] = {
    {68, 40, -1, -1, 32, 36, -1},
    {69, 56, 32, -1, 44, 48, 52},
    {70, 64, 32, 44, 52, 56, 60},
    {71, 48, -1, 32, 40, 44, -1},
};

const VertexLayout* layoutOf(int opcode)
{
    return isVertexOpcode(opcode) ? &s_layouts[opcode - 68] : nullptr;
}

const VertexLayout* layoutOf(const Record* record) { return record ? layoutOf(record->getOpcode()) : nullptr; }

const int COLOR_NAME_INDEX = 4;
const int FLAGS = 6;
const int COORDINATES = 8;

// The colour index field counts from this revision on.
const int COLOR_INDEX_REVISION = 1421;

} // namespace

uint64_t getVertexRecordSize(int opcode)
{
    const VertexLayout* layout = layoutOf(opcode);
    return layout ? layout->length : 0;
}

void swapVertexFields(unsigned char* data, uint64_t length, int revision)
{
    uint16_t opcode = 0;
    if (data && length >= 2) std::memcpy(&opcode, data, 2);
    const VertexLayout* layout = layoutOf(opcode);
    if (!layout) return;
    auto swap = [&](int offset, uint32_t size) {
        if (offset >= 0 && static_cast<uint64_t>(offset) + size <= length) swapBytes(data + offset, size, data + offset);
    };
    swap(COLOR_NAME_INDEX, 2);
    swap(FLAGS, 2);
    for (int i = 0; i < 3; ++i) swap(COORDINATES + 8 * i, 8);
    if (layout->normal >= 0)
        for (int i = 0; i < 3; ++i) swap(layout->normal + 4 * i, 4);
    if (layout->uv >= 0)
        for (int i = 0; i < 2; ++i) swap(layout->uv + 4 * i, 4);
    if (revision >= COLOR_INDEX_REVISION)
    {
        swap(layout->colorIndex, 4);
        swap(layout->reserved, 4);
    }
}

namespace {

PackedColor opaqueWhite()
{
    PackedColor white;
    white.a = white.b = white.g = white.r = 255;
    return white;
}

bool colorIndexCounts(const Record& r) { return r.getFormatRevision() >= COLOR_INDEX_REVISION; }

uint16_t flagsOf(const Record& r) { return r.getField<uint16_t>(FLAGS, 0); }

void setFlag(Record& r, uint16_t mask, bool on)
{
    const uint16_t flags = flagsOf(r);
    r.setField<uint16_t>(FLAGS, on ? flags | mask : flags & ~mask);
}

osg::Vec3d coordinatesOf(const Record& r)
{
    return osg::Vec3d(r.getField<double>(COORDINATES, 0.0), r.getField<double>(COORDINATES + 8, 0.0),
                      r.getField<double>(COORDINATES + 16, 0.0));
}

void setCoordinatesOf(Record& r, const osg::Vec3d& c)
{
    r.setField<double>(COORDINATES, c.x());
    r.setField<double>(COORDINATES + 8, c.y());
    r.setField<double>(COORDINATES + 16, c.z());
}

osg::Vec3f normalOf(const Record& r, const VertexLayout& l)
{
    if (l.normal < 0) return osg::Vec3f();
    return osg::Vec3f(r.getField<float>(l.normal, 0.0f), r.getField<float>(l.normal + 4, 0.0f),
                      r.getField<float>(l.normal + 8, 0.0f));
}

void setNormalOf(Record& r, const VertexLayout& l, const osg::Vec3f& n)
{
    if (l.normal < 0) return;
    r.setField<float>(l.normal, n.x());
    r.setField<float>(l.normal + 4, n.y());
    r.setField<float>(l.normal + 8, n.z());
}

osg::Vec2f uvOf(const Record& r, const VertexLayout& l)
{
    if (l.uv < 0) return osg::Vec2f();
    return osg::Vec2f(r.getField<float>(l.uv, 0.0f), r.getField<float>(l.uv + 4, 0.0f));
}

void setUvOf(Record& r, const VertexLayout& l, const osg::Vec2f& uv)
{
    if (l.uv < 0) return;
    r.setField<float>(l.uv, uv.x());
    r.setField<float>(l.uv + 4, uv.y());
}

PackedColor packedColorOf(const Record& r, const VertexLayout& l)
{
    return r.getField<PackedColor>(l.packedColor, opaqueWhite());
}

void setPackedColorOf(Record& r, const VertexLayout& l, const PackedColor& c)
{
    r.setField<PackedColor>(l.packedColor, c);
    const uint16_t flags = flagsOf(r);
    r.setField<uint16_t>(FLAGS, static_cast<uint16_t>((flags | VERTEX_PACKED_COLOR) & ~VERTEX_NO_COLOR));
}

int32_t colorIndexOf(const Record& r, const VertexLayout& l)
{
    if (flagsOf(r) & VERTEX_NO_COLOR) return -1;
    if (!colorIndexCounts(r)) return -1;
    return static_cast<int32_t>(r.getField<uint32_t>(l.colorIndex, 0));
}

void setColorIndexOf(Record& r, const VertexLayout& l, uint32_t index)
{
    if (colorIndexCounts(r)) r.setField<uint32_t>(l.colorIndex, index);
    const uint16_t flags = flagsOf(r);
    if (index >= VERTEX_COLOR_INDEX_LIMIT)
    {
        r.setField<uint16_t>(FLAGS, flags | VERTEX_NO_COLOR);
        if (l.opcode == VertexRecord::OPCODE) r.setField<PackedColor>(l.packedColor, opaqueWhite());
        return;
    }
    r.setField<uint16_t>(FLAGS, static_cast<uint16_t>(flags & ~(VERTEX_NO_COLOR | VERTEX_PACKED_COLOR)));
    FltFile* file = r.getFltFile();
    if (l.opcode != VertexRecord::OPCODE || !file) return;
    if (const ColorPaletteRecord* palette = file->getColorPalette())
        r.setField<PackedColor>(l.packedColor, palette->getIndexedColor(static_cast<int>(index)));
}

void setDefaultsOf(unsigned char* buffer, const VertexLayout& l)
{
    if (!buffer) return;
    uint64_t length = getRecordLength(buffer);
    if (length < 4) length = l.length;
    auto put = [&](int offset, const void* value, size_t n) {
        if (offset + n <= length) std::memcpy(buffer + offset, value, n);
    };
    if (length > 4) std::memset(buffer + 4, 0, std::min<uint64_t>(length, l.length) - 4);
    const uint16_t flags = VERTEX_NO_COLOR;
    put(FLAGS, &flags, 2);
    const uint32_t white = 0xFFFFFFFFu;
    put(l.packedColor, &white, 4);
}

bool isEqualOf(const Record& a, const Record& b, const VertexLayout& l)
{
    if (a.getOpcode() != b.getOpcode()) return false;
    if (a.getDataLength() != b.getDataLength()) return false;
    if (a.getField<uint16_t>(COLOR_NAME_INDEX, 0) != b.getField<uint16_t>(COLOR_NAME_INDEX, 0)) return false;
    if (flagsOf(a) != flagsOf(b)) return false;
    const double tolerance = Preferences::instance()->tolerance;
    if (!isEquivalent(coordinatesOf(a), coordinatesOf(b), tolerance)) return false;
    if (l.normal >= 0 && !isEquivalentNormal(normalOf(a, l), normalOf(b, l), tolerance)) return false;
    if (l.uv >= 0 && !isEquivalentUv(uvOf(a, l), uvOf(b, l), tolerance)) return false;
    const PackedColor ca = packedColorOf(a, l), cb = packedColorOf(b, l);
    if (std::memcmp(&ca, &cb, sizeof ca) != 0) return false;
    if (!(flagsOf(a) & VERTEX_NO_COLOR) &&
        a.getField<uint32_t>(l.colorIndex, 0) != b.getField<uint32_t>(l.colorIndex, 0))
        return false;
    return true;
}

bool exactlyEqualOf(const Record& a, const Record& b, const VertexLayout& l)
{
    const osg::Vec3d pa = coordinatesOf(a), pb = coordinatesOf(b);
    if (pa.x() != pb.x() || pa.y() != pb.y() || pa.z() != pb.z()) return false;
    if (a.getField<uint16_t>(COLOR_NAME_INDEX, 0) != b.getField<uint16_t>(COLOR_NAME_INDEX, 0)) return false;
    if (flagsOf(a) != flagsOf(b)) return false;
    const PackedColor ca = packedColorOf(a, l), cb = packedColorOf(b, l);
    if (std::memcmp(&ca, &cb, sizeof ca) != 0) return false;
    if (colorIndexCounts(a) && a.getField<uint32_t>(l.colorIndex, 0) != b.getField<uint32_t>(l.colorIndex, 0))
        return false;
    if (l.normal >= 0)
    {
        const osg::Vec3f na = normalOf(a, l), nb = normalOf(b, l);
        if (na.x() != nb.x() || na.y() != nb.y() || na.z() != nb.z()) return false;
    }
    if (l.uv >= 0)
    {
        const osg::Vec2f ua = uvOf(a, l), ub = uvOf(b, l);
        if (ua.x() != ub.x() || ua.y() != ub.y()) return false;
    }
    return true;
}

// A total order on one key: numbers as usual (+0 and -0 equal), NaN after every
// number, NaNs among themselves by their bit patterns.
template <typename F, typename Bits>
int compareKey(F a, F b)
{
    if (a < b) return -1;
    if (b < a) return 1;
    if (a == b) return 0;
    const bool nanA = std::isnan(a), nanB = std::isnan(b);
    if (nanA != nanB) return nanA ? 1 : -1;
    Bits ba, bb;
    std::memcpy(&ba, &a, sizeof ba);
    std::memcpy(&bb, &b, sizeof bb);
    return ba < bb ? -1 : (bb < ba ? 1 : 0);
}

int compareDouble(double a, double b) { return compareKey<double, uint64_t>(a, b); }
int compareFloat(float a, float b) { return compareKey<float, uint32_t>(a, b); }

template <typename T>
int compareUnsigned(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The ordering of two records of one kind, as -1, 0 or 1.
int compareOf(const Record& a, const Record& b, const VertexLayout& l)
{
    const osg::Vec3d pa = coordinatesOf(a), pb = coordinatesOf(b);
    for (int i = 0; i < 3; ++i)
        if (int c = compareDouble(pa[i], pb[i])) return c;
    if (int c = compareUnsigned(a.getField<uint16_t>(COLOR_NAME_INDEX, 0), b.getField<uint16_t>(COLOR_NAME_INDEX, 0)))
        return c;
    if (int c = compareUnsigned(flagsOf(a), flagsOf(b))) return c;
    const PackedColor ca = packedColorOf(a, l), cb = packedColorOf(b, l);
    if (ca < cb) return -1;
    if (cb < ca) return 1;
    if (colorIndexCounts(a))
        if (int c = compareUnsigned(a.getField<uint32_t>(l.colorIndex, 0), b.getField<uint32_t>(l.colorIndex, 0)))
            return c;
    if (l.normal >= 0)
    {
        const osg::Vec3f na = normalOf(a, l), nb = normalOf(b, l);
        for (int i = 0; i < 3; ++i)
            if (int c = compareFloat(na[i], nb[i])) return c;
    }
    if (l.uv >= 0)
    {
        const osg::Vec2f ua = uvOf(a, l), ub = uvOf(b, l);
        for (int i = 0; i < 2; ++i)
            if (int c = compareFloat(ua[i], ub[i])) return c;
    }
    return 0;
}

Record* convertTo(Record* vertex, VertexListRecord* list, int opcode)
{
    const VertexLayout* from = layoutOf(vertex);
    if (!vertex || !vertex->getFltFile()) return nullptr;
    const VertexLayout& to = s_layouts[opcode - 68];
    osg::ref_ptr<Record> made = vertex->getFltFile()->createRecord(opcode);
    setCoordinatesOf(*made, getVertexCoordinates(vertex));
    if (isVertexPackedColor(vertex))
        setPackedColorOf(*made, to, getVertexPackedColor(vertex));
    else if (from)
    {
        made->setField<uint32_t>(to.colorIndex, vertex->getField<uint32_t>(from->colorIndex, 0));
        made->setField<uint16_t>(FLAGS, flagsOf(*vertex));
    }
    setFlag(*made, VERTEX_HARD_EDGE, isVertexHardEdge(vertex));
    if (from && to.uv >= 0 && from->uv >= 0) setUvOf(*made, to, uvOf(*vertex, *from));
    if (from && to.normal >= 0 && from->normal >= 0)
    {
        setNormalOf(*made, to, normalOf(*vertex, *from));
        setFlag(*made, VERTEX_NORMAL_FROZEN, (flagsOf(*vertex) & VERTEX_NORMAL_FROZEN) != 0);
    }
    if (list)
    {
        const int32_t at = list->indexOf(vertex);
        if (at >= 0) list->setVertex(at, made.get());
    }
    return made.release();
}

} // namespace

// ---------------------------------------------------------------------------

bool isEquivalent(const osg::Vec3d& a, const osg::Vec3d& b, double tolerance)
{
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(a[i] - b[i]) < tolerance)) return false;
    return true;
}

bool isEquivalentNormal(const osg::Vec3f& a, const osg::Vec3f& b, double tolerance)
{
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(a[i] - b[i]) < tolerance)) return false;
    return true;
}

bool isEquivalentUv(const osg::Vec2f& a, const osg::Vec2f& b, double tolerance)
{
    for (int i = 0; i < 2; ++i)
        if (!(std::fabs(a[i] - b[i]) < tolerance)) return false;
    return true;
}

// ---------------------------------------------------------------------------
// The four classes: every member forwards to the layout helpers above.

template <int Opcode, int Length>
VertexKindRecord<Opcode, Length>::VertexKindRecord(unsigned char* buffer)
{
    if (buffer) _data = buffer;
    else
    {
        _data = allocateRecordData(Opcode, Length);
        setDefaults(_data);
    }
}

namespace {
template <int Opcode>
const VertexLayout& layoutOfKind()
{
    return s_layouts[Opcode - 68];
}
} // namespace

template <int Opcode, int Length>
bool VertexKindRecord<Opcode, Length>::byteSwap()
{
    swapVertexFields(_data, getDataLength(), getFormatRevision());
    return AncillaryRecord::byteSwap();
}
template <int Opcode, int Length>
bool VertexKindRecord<Opcode, Length>::isEqual(const Record& other) const
{
    return isEqualOf(*this, other, layoutOfKind<Opcode>());
}
template <int Opcode, int Length>
void VertexKindRecord<Opcode, Length>::setDefaults(unsigned char* buffer)
{
    setDefaultsOf(buffer, layoutOfKind<Opcode>());
}
template <int Opcode, int Length>
bool VertexKindRecord<Opcode, Length>::operator==(const VertexKindRecord& other) const
{
    return exactlyEqualOf(*this, other, layoutOfKind<Opcode>());
}
template <int Opcode, int Length>
bool VertexKindRecord<Opcode, Length>::operator<(const VertexKindRecord& other) const
{
    return compareOf(*this, other, layoutOfKind<Opcode>()) < 0;
}
template <int Opcode, int Length>
bool VertexKindRecord<Opcode, Length>::isPackedColor() const
{
    return (flagsOf(*this) & VERTEX_PACKED_COLOR) != 0;
}
template <int Opcode, int Length>
bool VertexKindRecord<Opcode, Length>::hasColor() const
{
    return (flagsOf(*this) & VERTEX_NO_COLOR) == 0;
}
template <int Opcode, int Length>
void VertexKindRecord<Opcode, Length>::setColorIndex(const uint32_t& index)
{
    setColorIndexOf(*this, layoutOfKind<Opcode>(), index);
}
template <int Opcode, int Length>
void VertexKindRecord<Opcode, Length>::setPackedColor(const PackedColor& c)
{
    setPackedColorOf(*this, layoutOfKind<Opcode>(), c);
}
template <int Opcode, int Length>
int32_t VertexKindRecord<Opcode, Length>::getColorIndex() const
{
    return colorIndexOf(*this, layoutOfKind<Opcode>());
}
template <int Opcode, int Length>
PackedColor VertexKindRecord<Opcode, Length>::getPackedColor() const
{
    return packedColorOf(*this, layoutOfKind<Opcode>());
}
template <int Opcode, int Length>
void VertexKindRecord<Opcode, Length>::setCoordinates(const double& x, const double& y, const double& z)
{
    setCoordinatesOf(*this, osg::Vec3d(x, y, z));
}
template <int Opcode, int Length>
void VertexKindRecord<Opcode, Length>::setCoordinates(const osg::Vec3d& c)
{
    setCoordinatesOf(*this, c);
}
template <int Opcode, int Length>
void VertexKindRecord<Opcode, Length>::getCoordinates(double& x, double& y, double& z) const
{
    const osg::Vec3d c = coordinatesOf(*this);
    x = c.x();
    y = c.y();
    z = c.z();
}
template <int Opcode, int Length>
osg::Vec3d VertexKindRecord<Opcode, Length>::getCoordinates() const
{
    return coordinatesOf(*this);
}
template <int Opcode, int Length>
void VertexKindRecord<Opcode, Length>::setHardEdge(const bool& on)
{
    setFlag(*this, VERTEX_HARD_EDGE, on);
}
template <int Opcode, int Length>
bool VertexKindRecord<Opcode, Length>::isHardEdge() const
{
    return (flagsOf(*this) & VERTEX_HARD_EDGE) != 0;
}

template class VertexKindRecord<68, 40>;
template class VertexKindRecord<69, 56>;
template class VertexKindRecord<70, 64>;
template class VertexKindRecord<71, 48>;

void VertexRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }
void NormalVertexRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }
void NormalTextureVertexRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }
void TextureVertexRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

#define FLTAPI_VERTEX_RECORD_DEFINE_NORMAL(Name)                                                        \
    void Name::setNormal(const float& i, const float& j, const float& k)                                \
    {                                                                                                   \
        setNormalOf(*this, s_layouts[OPCODE - 68], osg::Vec3f(i, j, k));                                \
    }                                                                                                   \
    void Name::setNormal(const osg::Vec3f& n) { setNormalOf(*this, s_layouts[OPCODE - 68], n); }        \
    void Name::getNormal(float& i, float& j, float& k) const                                            \
    {                                                                                                   \
        const osg::Vec3f n = normalOf(*this, s_layouts[OPCODE - 68]);                                   \
        i = n.x();                                                                                      \
        j = n.y();                                                                                      \
        k = n.z();                                                                                      \
    }                                                                                                   \
    osg::Vec3f Name::getNormal() const { return normalOf(*this, s_layouts[OPCODE - 68]); }              \
    void Name::setNormalFrozen(const bool& on) { setFlag(*this, VERTEX_NORMAL_FROZEN, on); }           \
    bool Name::isNormalFrozen() const { return (flagsOf(*this) & VERTEX_NORMAL_FROZEN) != 0; }

#define FLTAPI_VERTEX_RECORD_DEFINE_UV(Name)                                                            \
    void Name::setUv(const float& u, const float& v) { setUvOf(*this, s_layouts[OPCODE - 68], osg::Vec2f(u, v)); } \
    void Name::setUv(const osg::Vec2f& uv) { setUvOf(*this, s_layouts[OPCODE - 68], uv); }              \
    void Name::getUv(float& u, float& v) const                                                          \
    {                                                                                                   \
        const osg::Vec2f uv = uvOf(*this, s_layouts[OPCODE - 68]);                                      \
        u = uv.x();                                                                                     \
        v = uv.y();                                                                                     \
    }                                                                                                   \
    osg::Vec2f Name::getUv() const { return uvOf(*this, s_layouts[OPCODE - 68]); }

FLTAPI_VERTEX_RECORD_DEFINE_NORMAL(NormalVertexRecord)
FLTAPI_VERTEX_RECORD_DEFINE_NORMAL(NormalTextureVertexRecord)
FLTAPI_VERTEX_RECORD_DEFINE_UV(NormalTextureVertexRecord)
FLTAPI_VERTEX_RECORD_DEFINE_UV(TextureVertexRecord)

#undef FLTAPI_VERTEX_RECORD_DEFINE_NORMAL
#undef FLTAPI_VERTEX_RECORD_DEFINE_UV

// ---------------------------------------------------------------------------
// Free functions

bool isVertexRecord(const Record* record)
{
    if (!record) return false;
    const std::type_info& type = typeid(*record);
    return type == typeid(VertexRecord) || type == typeid(NormalVertexRecord) ||
           type == typeid(NormalTextureVertexRecord) || type == typeid(TextureVertexRecord);
}

void readVertexValues(const unsigned char* bytes, int revision, VertexValues& values)
{
    values = VertexValues();
    values.packed = opaqueWhite();
    uint16_t opcode = 0;
    if (bytes) std::memcpy(&opcode, bytes, 2);
    const VertexLayout* l = layoutOf(opcode);
    if (!l) return;
    // Each field as `Record::getField` reads it: only inside the record's length.
    const uint64_t length = getRecordLength(bytes);
    auto field = [&](int offset, auto fallback) {
        decltype(fallback) value = fallback;
        if (offset >= 0 && static_cast<uint64_t>(offset) + sizeof value <= length)
            std::memcpy(&value, bytes + offset, sizeof value);
        return value;
    };
    values.coordinates = osg::Vec3d(field(COORDINATES, 0.0), field(COORDINATES + 8, 0.0), field(COORDINATES + 16, 0.0));
    if (l->normal >= 0)
        values.normal = osg::Vec3f(field(l->normal, 0.0f), field(l->normal + 4, 0.0f), field(l->normal + 8, 0.0f));
    if (l->uv >= 0) values.uv = osg::Vec2f(field(l->uv, 0.0f), field(l->uv + 4, 0.0f));
    const uint16_t flags = field(FLAGS, uint16_t(0));
    values.packedColor = (flags & VERTEX_PACKED_COLOR) != 0;
    values.packed = field(l->packedColor, opaqueWhite());
    values.colorIndex = (flags & VERTEX_NO_COLOR) || revision < COLOR_INDEX_REVISION
                            ? -1
                            : static_cast<int32_t>(field(l->colorIndex, uint32_t(0)));
}

namespace detail {

osg::Vec3d getVertexCoordinatesChecked(const Record* record)
{
    return layoutOf(record) ? coordinatesOf(*record) : osg::Vec3d();
}

void setVertexCoordinatesChecked(Record* record, const osg::Vec3d& c)
{
    if (layoutOf(record)) setCoordinatesOf(*record, c);
}

} // namespace detail

void setVertexBytesCoordinates(unsigned char* bytes, const osg::Vec3d& c)
{
    for (int i = 0; i < 3; ++i) putRawField<double>(bytes, COORDINATES + 8 * i, c[i]);
}

bool setVertexBytesNormal(unsigned char* bytes, const osg::Vec3f& n)
{
    uint16_t opcode;
    std::memcpy(&opcode, bytes, 2);
    const VertexLayout* l = layoutOf(opcode);
    if (!l || l->normal < 0) return false;
    for (int i = 0; i < 3; ++i) putRawField<float>(bytes, static_cast<uint64_t>(l->normal + 4 * i), n[i]);
    return true;
}

bool isVertexHardEdge(const Record* record)
{
    return layoutOf(record) && (flagsOf(*record) & VERTEX_HARD_EDGE) != 0;
}

void setVertexHardEdge(Record* record, const bool& on)
{
    if (layoutOf(record)) setFlag(*record, VERTEX_HARD_EDGE, on);
}

bool isVertexPackedColor(const Record* record)
{
    return layoutOf(record) && (flagsOf(*record) & VERTEX_PACKED_COLOR) != 0;
}

PackedColor getVertexPackedColor(const Record* record)
{
    const VertexLayout* l = layoutOf(record);
    return l ? packedColorOf(*record, *l) : opaqueWhite();
}

void setVertexPackedColor(Record* record, const PackedColor& color)
{
    if (const VertexLayout* l = layoutOf(record)) setPackedColorOf(*record, *l, color);
}

int32_t getVertexColorIndex(const Record* record)
{
    const VertexLayout* l = layoutOf(record);
    return l ? colorIndexOf(*record, *l) : -1;
}

void setVertexColorIndex(Record* record, const uint32_t& index)
{
    if (const VertexLayout* l = layoutOf(record)) setColorIndexOf(*record, *l, index);
}

bool compareVertexRecords(const Record* a, const Record* b)
{
    if (!a || !b) return false;
    const int opA = a->getOpcode(), opB = b->getOpcode();
    if (opA != opB) return opA < opB;
    const VertexLayout* l = layoutOf(opA);
    return l && compareOf(*a, *b, *l) < 0;
}

Record* convertToVertex(Record* vertex, VertexListRecord* list) { return convertTo(vertex, list, 68); }
Record* convertToNormalVertex(Record* vertex, VertexListRecord* list) { return convertTo(vertex, list, 69); }

uint32_t convertVertexBytes(const unsigned char* from, int opcode, unsigned char* to)
{
    uint16_t source = 0;
    if (from) std::memcpy(&source, from, 2);
    const VertexLayout* f = layoutOf(source);
    if (!f || (opcode != NormalVertexRecord::OPCODE && opcode != NormalTextureVertexRecord::OPCODE)) return 0;
    const VertexLayout& t = s_layouts[opcode - 68];
    // As `convertTo` reads the source through its fields (their defaults outside it)
    // and writes them into a new record of the kind's defaults.
    const uint64_t length = getRecordLength(from);
    auto read = [&](int offset, auto fallback) {
        if (offset >= 0 && static_cast<uint64_t>(offset) + sizeof fallback <= length)
            std::memcpy(&fallback, from + offset, sizeof fallback);
        return fallback;
    };
    auto put = [&](int offset, const auto& value) { std::memcpy(to + offset, &value, sizeof value); };
    std::memset(to, 0, t.length);
    put(0, t.opcode);
    put(2, t.length);
    for (int k = 0; k < 3; ++k) put(COORDINATES + 8 * k, read(COORDINATES + 8 * k, 0.0));
    const uint16_t flags = read(FLAGS, uint16_t(0));
    uint16_t made = VERTEX_NO_COLOR;
    uint32_t packed = 0xFFFFFFFFu;
    if (flags & VERTEX_PACKED_COLOR)
    {
        packed = read(f->packedColor, 0xFFFFFFFFu);
        made = static_cast<uint16_t>((made | VERTEX_PACKED_COLOR) & ~VERTEX_NO_COLOR);
    }
    else
    {
        put(t.colorIndex, read(f->colorIndex, uint32_t(0)));
        made = flags;
    }
    put(t.packedColor, packed);
    made = static_cast<uint16_t>((flags & VERTEX_HARD_EDGE) ? made | VERTEX_HARD_EDGE : made & ~VERTEX_HARD_EDGE);
    if (f->uv >= 0 && t.uv >= 0)
        for (int k = 0; k < 2; ++k) put(t.uv + 4 * k, read(f->uv + 4 * k, 0.0f));
    if (f->normal >= 0)
    {
        for (int k = 0; k < 3; ++k) put(t.normal + 4 * k, read(f->normal + 4 * k, 0.0f));
        made = static_cast<uint16_t>((flags & VERTEX_NORMAL_FROZEN) ? made | VERTEX_NORMAL_FROZEN
                                                                    : made & ~VERTEX_NORMAL_FROZEN);
    }
    put(FLAGS, made);
    return t.length;
}
Record* convertToTextureVertex(Record* vertex, VertexListRecord* list) { return convertTo(vertex, list, 71); }
Record* convertToNormalTextureVertex(Record* vertex, VertexListRecord* list) { return convertTo(vertex, list, 70); }

Record* interpolateVertices(const Record* a, const Record* b, double t)
{
    if (!a || !a->getFltFile()) return nullptr;
    osg::ref_ptr<Record> made = a->clone(a->getFltFile());
    if (!made) return nullptr;
    const osg::Vec3d pa = getVertexCoordinates(a), pb = getVertexCoordinates(b);
    setVertexCoordinates(made.get(), pa + (pb - pa) * t);
    const VertexLayout* l = layoutOf(a);
    if (l && b && b->getOpcode() == a->getOpcode())
    {
        // Differences in single precision, product and sum in double.
        auto mix = [t](float x, float y) { return static_cast<float>(x + static_cast<double>(y - x) * t); };
        if (l->normal >= 0)
        {
            const osg::Vec3f na = normalOf(*a, *l), nb = normalOf(*b, *l);
            setNormalOf(*made, *l, osg::Vec3f(mix(na.x(), nb.x()), mix(na.y(), nb.y()), mix(na.z(), nb.z())));
        }
        if (l->uv >= 0)
        {
            const osg::Vec2f ua = uvOf(*a, *l), ub = uvOf(*b, *l);
            setUvOf(*made, *l, osg::Vec2f(mix(ua.x(), ub.x()), mix(ua.y(), ub.y())));
        }
    }
    return made.release();
}

// ---------------------------------------------------------------------------
// Vertex palette

VertexPaletteRecord::VertexPaletteRecord(unsigned char* buffer)
{
    if (buffer) _data = buffer;
    else
    {
        _data = allocateRecordData(OPCODE, 8);
        setDefaults(_data);
    }
}

void VertexPaletteRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

bool VertexPaletteRecord::byteSwap()
{
    swapField(4, 4);
    return AncillaryRecord::byteSwap();
}

void VertexPaletteRecord::setDefaults(unsigned char* buffer)
{
    if (!buffer) return;
    uint64_t length = getRecordLength(buffer);
    if (length < 4) length = 8;
    const uint32_t total = 8;
    if (length >= 8) std::memcpy(buffer + 4, &total, 4);
}

uint32_t VertexPaletteRecord::addVertex(Record* vertex, const bool& addAsChild)
{
    PrimNodeRecord* header = _file ? _file->getHeader() : nullptr;
    if (!header || !vertex) return 0xFFFFFFFFu;
    const uint32_t offset = getTotalLength();
    const uint64_t next = static_cast<uint64_t>(offset) + vertex->getSize(getFormatRevision());
    // Offsets are looked up as signed 32-bit values.
    if (offset > static_cast<uint32_t>(INT32_MAX) || next > static_cast<uint64_t>(INT32_MAX)) return 0xFFFFFFFFu;
    if (addAsChild)
    {
        Record* after = _vertices.empty() ? static_cast<Record*>(this) : _vertices.back().second.get();
        header->insertChildAfter(vertex, after);
    }
    setVertexOffset(static_cast<int32_t>(offset), vertex);
    setField<uint32_t>(4, static_cast<uint32_t>(next));
    return offset;
}

bool VertexPaletteRecord::write(Output& stream)
{
    if (!Record::write(stream)) return false;
    // Without vertices in order, the vertex records follow as the header's children.
    for (const PaletteVertex& vertex : _inOrder)
        if (vertex.stored() ? !stream.writeVertexBytes(vertex.stored())
                            : vertex.record() && !vertex.record()->write(stream))
            return false;
    return true;
}

void VertexPaletteRecord::clear()
{
    std::vector<PaletteVertex>().swap(_inOrder);
    _storesHeld.clear();
    PrimNodeRecord* header = _file ? _file->getHeader() : nullptr;
    if (!header) return;
    // The entries' references keep the records valid while the header lets them go.
    std::vector<Record*> list;
    list.reserve(_vertices.size());
    for (const auto& entry : _vertices) list.push_back(entry.second.get());
    header->removeChildRefs(list);
    std::vector<Entry>().swap(_vertices);
    _offsets.clear();
    _offsetsStale = false;
    setField<uint32_t>(4, 8);
}

void VertexPaletteRecord::buildOffsetMaps()
{
    PrimNodeRecord* header = _file ? _file->getHeader() : nullptr;
    if (!header) return;
    const bool empty = _vertices.empty();
    if (empty)
    {
        size_t count = 0;
        for (const auto& child : header->getChildren())
            if (isVertexOpcode(child->getOpcode())) ++count;
        _vertices.reserve(count);
    }
    uint64_t offset = 8;
    for (const auto& child : header->getChildren())
    {
        Record* vertex = child.get();
        const uint16_t opcode = vertex->getOpcode();
        if (!isVertexOpcode(opcode)) continue;
        const uint64_t next = offset + vertex->getDataLength();
        // Vertices past 32-bit signed offsets cannot be named; they stay unregistered.
        if (next > static_cast<uint64_t>(INT32_MAX)) break;
        // A header holds each record once: into an empty palette they go in order.
        if (empty) appendVertex(static_cast<int32_t>(offset), vertex);
        else setVertexOffset(static_cast<int32_t>(offset), vertex);
        offset = next;
    }
    setField<uint32_t>(4, static_cast<uint32_t>(offset));
}

std::vector<VertexPaletteRecord::Entry>::const_iterator VertexPaletteRecord::findEntry(int32_t offset) const
{
    auto it = std::lower_bound(_vertices.begin(), _vertices.end(), offset,
                               [](const Entry& e, int32_t o) { return e.first < o; });
    return it != _vertices.end() && it->first == offset ? it : _vertices.end();
}

void VertexPaletteRecord::appendVertex(int32_t offset, Record* vertex)
{
    _vertices.emplace_back(offset, vertex);
    _offsetsStale = true;
}

void VertexPaletteRecord::updateOffsets() const
{
    if (!_offsetsStale) return;
    _offsets.clear();
    _offsets.reserve(_vertices.size());
    for (const auto& entry : _vertices) _offsets[entry.second.get()] = static_cast<uint32_t>(entry.first);
    _offsetsStale = false;
}

Record* VertexPaletteRecord::getVertex(int32_t offset) const
{
    auto it = findEntry(offset);
    return it == _vertices.end() ? nullptr : it->second.get();
}

void VertexPaletteRecord::setVertexOffset(int32_t offset, Record* vertex)
{
    if (!vertex) return;
    std::lock_guard<std::mutex> lock(_offsetsMutex);
    updateOffsets();
    // Keep the two indexes in step: drop what either held for the new pair.
    auto old = findEntry(offset);
    if (old != _vertices.end() && old->second.get() != vertex) _offsets.erase(old->second.get());
    auto previous = _offsets.find(vertex);
    if (previous != _offsets.end() && previous->second != static_cast<uint32_t>(offset))
    {
        auto stale = findEntry(static_cast<int32_t>(previous->second));
        if (stale != _vertices.end()) _vertices.erase(stale);
    }
    auto at = std::lower_bound(_vertices.begin(), _vertices.end(), offset,
                               [](const Entry& e, int32_t o) { return e.first < o; });
    if (at != _vertices.end() && at->first == offset) at->second = vertex;
    else _vertices.emplace(at, offset, vertex);
    _offsets[vertex] = static_cast<uint32_t>(offset);
}

int64_t VertexPaletteRecord::getVertexOffset(const Record* vertex) const
{
    std::lock_guard<std::mutex> lock(_offsetsMutex);
    updateOffsets();
    auto it = _offsets.find(vertex);
    return it == _offsets.end() ? -1 : static_cast<int64_t>(it->second);
}

} // namespace fltapi
