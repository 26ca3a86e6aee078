#include <fltapi/PrimaryRecords.h>
#include <fltapi/ControlRecords.h>
#include <fltapi/FltFile.h>
#include <fltapi/Input.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/VertexRecords.h>

#include <cstring>

namespace fltapi {

FaceRecord::FaceRecord(unsigned char* buffer)
{
    if (buffer)
    {
        _data = buffer;
        return;
    }
    _data = allocateRecordData(OPCODE, 80);
    setDefaults(_data);
}

FLTAPI_ID_NAMED_NODE(FaceRecord)

void FaceRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }


bool FaceRecord::byteSwap()
{
    // The flags word has been swapped since 14.0, the colour indices and the mapping
    // index of layer 0 since 14.2, the shader index since 16.0.
    static const SwappedField fields[] = {
        {12, 4, SwappedField::ALWAYS}, {16, 2, SwappedField::ALWAYS}, {20, 2, SwappedField::ALWAYS},
        {22, 2, SwappedField::ALWAYS}, {26, 2, SwappedField::ALWAYS}, {28, 2, SwappedField::ALWAYS},
        {30, 2, SwappedField::ALWAYS}, {32, 2, SwappedField::ALWAYS}, {34, 2, SwappedField::ALWAYS},
        {36, 4, SwappedField::ALWAYS}, {40, 2, SwappedField::ALWAYS}, {44, 4, 14},
        {64, 2, 1421},                 {68, 4, 1421},                 {72, 4, 1421},
        {78, 2, 1600},
    };
    swapLayoutFields(fields, getFormatRevision());
    return PrimNodeRecord::byteSwap();
}

bool FaceRecord::write(Output& stream)
{
    const int type = getDrawType();
    if (type > 10 || (type > 4 && type < 8)) setDrawType(0);
    return PrimNodeRecord::write(stream);
}

bool FaceRecord::read(Input& stream)
{
    if (!PrimNodeRecord::read(stream)) return false;
    return readSubfaceBlock(stream);
}

void FaceRecord::setDefaults(unsigned char* buffer)
{
    zeroRawFields(buffer, 80);
    for (uint64_t offset : {26, 28, 30, 64, 78}) putRawField<int16_t>(buffer, offset, -1);
    putRawField<uint32_t>(buffer, 44, NO_COLOR | NO_ALTERNATE_COLOR);
    putRawField<uint32_t>(buffer, 56, 0xFFFFFFFFu); // both packed colours opaque white
    putRawField<uint32_t>(buffer, 60, 0xFFFFFFFFu);
}

int32_t FaceRecord::colorIndex(uint64_t offset, uint32_t noColorFlag) const
{
    // Files older than 14.2 have no colour indices at these offsets.
    if (hasFlags(44, noColorFlag) || getFormatRevision() < 1421) return -1;
    return static_cast<int32_t>(getField<uint32_t>(offset));
}

void FaceRecord::setColorIndex(uint64_t offset, uint64_t packedOffset, uint32_t noColorFlag, uint32_t index)
{
    setField<uint32_t>(offset, index);
    if (index < COLOR_INDEX_LIMIT)
    {
        setFlags(44, PACKED_COLOR | noColorFlag, false);
        // The packed colour follows the index, so that switching to packed colours
        // later shows the same colour.
        if (ColorPaletteRecord* palette = _file ? _file->getColorPalette() : nullptr)
            storePackedColor(packedOffset, palette->getIndexedColor(static_cast<int>(index)));
    }
    else if (index == 0xFFFFFFFFu)
    {
        setFlags(44, noColorFlag, true);
        storePackedColor(packedOffset, PackedColor{255, 255, 255, 255});
    }
}

PackedColor FaceRecord::packedColor(uint64_t offset) const
{
    PackedColor color;
    if (_data && offset + 4 <= getDataLength())
    {
        color.a = _data[offset];
        color.b = _data[offset + 1];
        color.g = _data[offset + 2];
        color.r = _data[offset + 3];
    }
    return color;
}

void FaceRecord::setPackedColor(uint64_t offset, uint32_t noColorFlag, const PackedColor& color)
{
    if (!_data || offset + 4 > getDataLength()) return;
    setFlags(44, PACKED_COLOR, true);
    setFlags(44, noColorFlag, false);
    storePackedColor(offset, color);
}

void FaceRecord::storePackedColor(uint64_t offset, const PackedColor& color)
{
    if (!_data || offset + 4 > getDataLength()) return;
    _data[offset] = color.a;
    _data[offset + 1] = color.b;
    _data[offset + 2] = color.g;
    _data[offset + 3] = color.r;
}

bool FaceRecord::hasEqualAttributes(const FaceRecord& other) const
{
    // Every field from the IR colour code on, but the reserved bytes at 24, 49 to 55,
    // 66 and 76.
    static const std::pair<uint64_t, uint64_t> ranges[] = {{12, 24}, {25, 49}, {56, 66}, {68, 76}, {78, 80}};
    const unsigned char* a = getData();
    const unsigned char* b = other.getData();
    if (!a || !b || getDataLength() < 80 || other.getDataLength() < 80) return false;
    for (const auto& range : ranges)
        if (std::memcmp(a + range.first, b + range.first, range.second - range.first) != 0) return false;
    return true;
}

bool FaceRecord::isEqual(const FaceRecord& other) const
{
    const VertexListRecord* mine = getVertexList();
    const VertexListRecord* theirs = other.getVertexList();
    if (!mine || !theirs) return false;
    return mine->hasEqualVertices(theirs) && hasEqualAttributes(other);
}

// ---------------------------------------------------------------------------
// Vertices

VertexListRecord* FaceRecord::getVertexList() const
{
    const int opcode = VertexListRecord::OPCODE; // taken by reference below
    // The class's own opcode tells a list from an unknown record that carries the
    // opcode, without the search of a cast (displays ask this of every face).
    // A face's list is mostly its first child: the first of its kind, found without
    // the search's look-up of the kind.
    const ChildSet& children = getChildren();
    Record* child = !children.empty() && children.front() && children.front()->getOpcode() == opcode
                        ? children.front().get()
                        : getFirstChildWithOpcode(opcode);
    return child && child->classOpcode() == VertexListRecord::OPCODE ? static_cast<VertexListRecord*>(child) : nullptr;
}

int32_t FaceRecord::getNumVertices() const
{
    const VertexListRecord* list = getVertexList();
    return list ? list->getNumVertices() : 0;
}

Record* FaceRecord::getVertex(int32_t i) const
{
    const VertexListRecord* list = getVertexList();
    return list ? list->getVertex(i) : nullptr;
}

osg::Vec3d FaceRecord::getVertexCoordinates(int32_t i) const { return fltapi::getVertexCoordinates(getVertex(i)); }

std::vector<osg::Vec3d> FaceRecord::getAllVertexCoordinates() const
{
    std::vector<osg::Vec3d> coordinates;
    const VertexListRecord* list = getVertexList();
    if (!list) return coordinates;
    coordinates.reserve(static_cast<size_t>(list->getNumVertices()));
    for (int32_t i = 0; i < list->getNumVertices(); ++i) coordinates.push_back(list->getVertexCoordinates(i));
    return coordinates;
}

bool FaceRecord::addVertex(Record* vertex)
{
    VertexListRecord* list = getVertexList();
    return list && list->addVertex(vertex);
}

bool FaceRecord::insertVertex(int32_t i, Record* vertex)
{
    VertexListRecord* list = getVertexList();
    return list && list->insertVertex(i, vertex);
}

bool FaceRecord::removeVertex(int32_t i)
{
    VertexListRecord* list = getVertexList();
    Record* vertex = list ? list->getVertex(i) : nullptr;
    return vertex && list->removeVertex(vertex);
}

bool FaceRecord::removeVertexRecord(Record* vertex)
{
    VertexListRecord* list = getVertexList();
    return list && list->removeVertex(vertex);
}

int32_t FaceRecord::indexOfVertex(const Record* vertex) const
{
    const VertexListRecord* list = getVertexList();
    return list && vertex ? list->indexOf(vertex) : -1;
}

void FaceRecord::reverseVertexOrder()
{
    if (VertexListRecord* list = getVertexList()) list->reverseVertices();
}

void FaceRecord::rotateVertices()
{
    if (VertexListRecord* list = getVertexList()) list->rotateVertices();
}

void FaceRecord::transform(const osg::Matrixd& matrix)
{
    if (VertexListRecord* list = getVertexList()) list->transform(matrix);
}

} // namespace fltapi
