#include <fltapi/MeshRecords.h>
#include <fltapi/FltFile.h>
#include <fltapi/Input.h>
#include <fltapi/Output.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/TextureRecords.h>

#include <framework/base/Messenger.h>

#include <cmath>
#include <cstring>

namespace fltapi {

namespace {

// The blocks of a pool vertex in their order: the bits that make each present, and its size.
struct Block
{
    uint32_t bits;
    uint32_t size;
};
const Block poolBlocks[] = {
    {LocalVertexPoolRecord::POSITION, 24},
    {LocalVertexPoolRecord::COLOR_INDEX | LocalVertexPoolRecord::RGBA_COLOR, 4},
    {LocalVertexPoolRecord::NORMAL, 12},
    {0x08000000u, 8}, {0x04000000u, 8}, {0x02000000u, 8}, {0x01000000u, 8},
    {0x00800000u, 8}, {0x00400000u, 8}, {0x00200000u, 8}, {0x00100000u, 8},
};

// The u32 count at 8 of a pool or primitive, or the u32 at 4/8 before or after a swap:
// whichever of the two is in host order.
uint32_t hostOrderWord(const Record& record, uint64_t offset, bool fromFile)
{
    uint32_t word = record.getField<uint32_t>(offset);
    if (fromFile) swapBytes(&word, 4, &word);
    return word;
}

std::string meshLabel(const Record& mesh)
{
    std::string where = "Mesh " + mesh.getName();
    const FltFile* file = mesh.getFltFile();
    if (file && !file->getFileName().empty()) where += " in " + file->getFileName();
    return where;
}

} // namespace

// ---------------------------------------------------------------------------
// Local vertex pool

LocalVertexPoolRecord::LocalVertexPoolRecord(unsigned char* buffer)
{
    _data = buffer ? buffer : allocateRecordData(OPCODE, 12);
    if (!buffer) setDefaults(_data);
}

void LocalVertexPoolRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

void LocalVertexPoolRecord::setDefaults(unsigned char* buffer)
{
    putRawField<uint32_t>(buffer, 4, 1);
    putRawField<uint32_t>(buffer, 8, 0);
}

uint32_t LocalVertexPoolRecord::strideOf(uint32_t mask)
{
    uint32_t stride = 0;
    for (const Block& block : poolBlocks)
        if (mask & block.bits) stride += block.size;
    return stride;
}

bool LocalVertexPoolRecord::blockOf(uint32_t mask, uint32_t bit, uint32_t& offset, uint32_t& size)
{
    if (!bit) return false;
    offset = 0;
    for (const Block& block : poolBlocks)
    {
        if (!(mask & block.bits)) continue;
        if (bit & block.bits)
        {
            size = block.size;
            return true;
        }
        offset += block.size;
    }
    return false;
}

uint32_t LocalVertexPoolRecord::getNumVertices() const
{
    const uint32_t stored = getStoredNumVertices();
    const uint32_t stride = strideOf(getAttributeMask());
    const uint64_t length = getDataLength();
    if (stride == 0) return stored;
    const uint64_t room = length > VERTICES ? (length - VERTICES) / stride : 0;
    return static_cast<uint32_t>(std::min<uint64_t>(stored, room));
}

bool LocalVertexPoolRecord::isSound(std::string* problem) const
{
    const uint32_t stored = getStoredNumVertices();
    if (getDataLength() >= VERTICES && getNumVertices() == stored) return true;
    if (problem)
        *problem = "its local vertex pool holds " + std::to_string(stored) + " vertices of " +
                   std::to_string(strideOf(getAttributeMask())) + " bytes, but its " +
                   std::to_string(getDataLength()) + " bytes have room for " + std::to_string(getNumVertices()) +
                   ". Only those are used.";
    return false;
}

bool LocalVertexPoolRecord::byteSwap()
{
    const bool fromFile = isFileOrder();
    const uint32_t count = hostOrderWord(*this, 4, fromFile);
    const uint32_t mask = hostOrderWord(*this, 8, fromFile);
    swapField(4, 4);
    swapField(8, 4);
    const uint32_t stride = strideOf(mask);
    const uint64_t length = getDataLength();
    const uint64_t room = stride && length > VERTICES ? (length - VERTICES) / stride : 0;
    const uint64_t n = std::min<uint64_t>(count, room);
    for (uint64_t v = 0; v < n; ++v)
    {
        uint64_t at = VERTICES + v * stride;
        for (const Block& block : poolBlocks)
        {
            if (!(mask & block.bits)) continue;
            // Doubles and floats swap one by one; the colour is one u32.
            const uint32_t word = block.size == 24 ? 8 : 4;
            for (uint32_t k = 0; k < block.size; k += word) swapField(at + k, word);
            at += block.size;
        }
    }
    return PrimNodeRecord::byteSwap();
}

// ---------------------------------------------------------------------------
// Mesh primitive

MeshPrimitiveRecord::MeshPrimitiveRecord(unsigned char* buffer)
{
    _data = buffer ? buffer : allocateRecordData(OPCODE, 16);
    if (!buffer) setDefaults(_data);
}

void MeshPrimitiveRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

void MeshPrimitiveRecord::setDefaults(unsigned char* buffer)
{
    zeroRawFields(buffer, 16);
    putRawField<uint16_t>(buffer, 4, TRIANGLE_STRIP);
    putRawField<uint16_t>(buffer, 6, 1);
    putRawField<uint32_t>(buffer, 8, 1);
}

uint32_t MeshPrimitiveRecord::indicesInside() const
{
    const int size = getIndexSize();
    if (size != 1 && size != 2 && size != 4) return 0;
    const uint64_t length = getDataLength();
    const uint64_t room = length > INDICES ? (length - INDICES) / static_cast<uint64_t>(size) : 0;
    return static_cast<uint32_t>(std::min<uint64_t>(getStoredNumIndices(), room));
}

std::vector<uint32_t> MeshPrimitiveRecord::getIndices() const
{
    const uint32_t n = indicesInside();
    const int size = getIndexSize();
    std::vector<uint32_t> indices(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        const uint64_t at = INDICES + uint64_t(i) * size;
        indices[i] = size == 1 ? getField<uint8_t>(at) : size == 2 ? getField<uint16_t>(at) : getField<uint32_t>(at);
    }
    return indices;
}

bool MeshPrimitiveRecord::isSound(std::string* problem) const
{
    const int size = getIndexSize();
    if (size != 1 && size != 2 && size != 4)
    {
        if (problem) *problem = "has indices of " + std::to_string(size) + " bytes; it is kept as read but not drawn.";
        return false;
    }
    if (getDataLength() >= INDICES && indicesInside() == getStoredNumIndices()) return true;
    if (problem)
        *problem = "holds " + std::to_string(getStoredNumIndices()) + " indices of " + std::to_string(size) +
                   " bytes, but its " + std::to_string(getDataLength()) + " bytes have room for " +
                   std::to_string(indicesInside()) + ". Only those are used.";
    return false;
}

bool MeshPrimitiveRecord::byteSwap()
{
    const bool fromFile = isFileOrder();
    uint16_t size = getField<uint16_t>(6);
    if (fromFile) swapBytes(&size, 2, &size);
    const uint32_t count = hostOrderWord(*this, 8, fromFile);
    swapField(4, 2);
    swapField(6, 2);
    swapField(8, 4);
    if (size == 2 || size == 4)
    {
        const uint64_t length = getDataLength();
        const uint64_t n = std::min<uint64_t>(count, length > INDICES ? (length - INDICES) / size : 0);
        for (uint64_t i = 0; i < n; ++i) swapField(INDICES + i * size, size);
    }
    return PrimNodeRecord::byteSwap();
}

// ---------------------------------------------------------------------------
// Mesh

MeshRecord::MeshRecord(unsigned char* buffer)
{
    _data = buffer ? buffer : allocateRecordData(OPCODE, SIZE);
    if (!buffer) setDefaults(_data);
}

FLTAPI_ID_NAMED_NODE(MeshRecord)

void MeshRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

void MeshRecord::setDefaults(unsigned char* buffer)
{
    zeroRawFields(buffer, SIZE);
    for (uint64_t offset : {30, 32, 34, 68, 82}) putRawField<int16_t>(buffer, offset, -1);
    putRawField<uint32_t>(buffer, 48, 0x60000000u); // no primary and no alternate colour
    putRawField<uint32_t>(buffer, 60, 0xFFFFFFFFu);
    putRawField<uint32_t>(buffer, 64, 0xFFFFFFFFu);
}


bool MeshRecord::byteSwap()
{
    static const SwappedField fields[] = {
        {16, 4, SwappedField::ALWAYS}, {20, 2, SwappedField::ALWAYS}, {24, 2, SwappedField::ALWAYS},
        {26, 2, SwappedField::ALWAYS}, {30, 2, SwappedField::ALWAYS}, {32, 2, SwappedField::ALWAYS},
        {34, 2, SwappedField::ALWAYS}, {36, 2, SwappedField::ALWAYS}, {38, 2, SwappedField::ALWAYS},
        {40, 4, SwappedField::ALWAYS}, {44, 2, SwappedField::ALWAYS}, {48, 4, SwappedField::ALWAYS},
        {68, 2, SwappedField::ALWAYS}, {72, 4, SwappedField::ALWAYS}, {76, 4, SwappedField::ALWAYS},
        {82, 2, 1600},
    };
    swapLayoutFields(fields, getFormatRevision());
    return PrimNodeRecord::byteSwap();
}

bool MeshRecord::read(Input& stream)
{
    if (!_file) return true;
    bool inList = false;
    for (;;)
    {
        osg::ref_ptr<Record> record = readNextRecord(stream);
        if (!record.valid()) return !stream.hasError();
        if (!record->getData()) return false;
        const int op = record->getOpcode();
        if (op == 11 && record->isControl() && inList) break;
        if (op == 10 && record->isControl())
        {
            inList = true;
            continue;
        }
        if (op == LocalVertexPoolRecord::OPCODE || op == MeshPrimitiveRecord::OPCODE)
        {
            addChild(record.get(), true);
            continue;
        }
        if (record->isAncillary())
        {
            // Files carry matrices, comments and other ancillary records on meshes too
            // (not only the multitexture record and long ID): kept, as on any node.
            addChild(record.get(), true);
            record->read(stream);
            continue;
        }
        if (!inList)
        {
            // A mesh without a child list: the record (a sibling, or the Pop Level that
            // closes the parent's list) is its caller's.
            if (stream.rewindRecord()) break;
            stream.setError("Can't read " + stream.getSourceName() + ": rewinding to byte offset " +
                            std::to_string(stream.getRecordOffset()) + " failed.");
            return false;
        }
        stream.setError("Can't read " + stream.getSourceName() + ": a " + record->className() +
                        " inside the mesh " + getName() + " at byte offset " +
                        std::to_string(stream.getRecordOffset()) + ".");
        return false;
    }
    const std::string name = getName();
    if (name != "?") _file->checkName(name, OPCODE, true);
    checkChildren();
    return true;
}

void MeshRecord::checkChildren() const
{
    std::string problem;
    const LocalVertexPoolRecord* pool = getLocalVertexPool();
    if (pool && !pool->isSound(&problem))
        Messenger::instance()->warning(meshLabel(*this) + ": " + problem, true, 0);
    const uint32_t vertices = pool ? pool->getNumVertices() : 0;
    int i = 0;
    for (const MeshPrimitiveRecord* primitive : getPrimitives())
    {
        ++i;
        if (!primitive->isSound(&problem))
        {
            Messenger::instance()->warning(meshLabel(*this) + ": primitive " + std::to_string(i) + " " + problem,
                                           true, 0);
            continue;
        }
        for (uint32_t index : primitive->getIndices())
            if (index >= vertices)
            {
                Messenger::instance()->warning(meshLabel(*this) + ": primitive " + std::to_string(i) +
                                                   " names vertex " + std::to_string(index) + " of a pool of " +
                                                   std::to_string(vertices) +
                                                   " vertices; it is kept as read but not drawn.",
                                               true, 0);
                break;
            }
    }
}

bool MeshRecord::write(Output& stream)
{
    const int type = getDrawType();
    if (type > 10 || (type > 4 && type < 8)) resetDrawType();
    return PrimNodeRecord::write(stream);
}

PackedColor MeshRecord::getPrimaryPackedColor() const
{
    PackedColor color;
    if (_data && getDataLength() >= 64)
    {
        color.a = _data[60];
        color.b = _data[61];
        color.g = _data[62];
        color.r = _data[63];
    }
    return color;
}

int32_t MeshRecord::getPrimaryColorIndex() const
{
    if (hasFlags(48, NO_COLOR) || getFormatRevision() < 1421) return -1;
    return static_cast<int32_t>(getField<uint32_t>(72));
}

int MeshRecord::getTextureMappingIndex(int layer) const
{
    if (getFormatRevision() < 1421) return -1;
    if (layer == 0) return getField<int16_t>(68, -1);
    const MultiTextureRecord* multiTexture = dynamic_cast<const MultiTextureRecord*>(getFirstChildWithOpcode(52));
    return multiTexture && layer >= 1 && layer <= 7 ? multiTexture->getLayerTextureMapping(layer) : -1;
}

std::vector<MeshRecord::TextureLayer> MeshRecord::getTextureLayers() const
{
    std::vector<TextureLayer> layers;
    const MultiTextureRecord* multiTexture = dynamic_cast<const MultiTextureRecord*>(getFirstChildWithOpcode(52));
    if (!multiTexture) return layers;
    for (int layer : multiTexture->getLayers())
    {
        // The mapping word as stored: an unset mapping reads 0xFFFF here.
        const int mapping = multiTexture->getLayerTextureMapping(layer);
        layers.push_back(TextureLayer{static_cast<uint32_t>(layer),
                                      static_cast<uint32_t>(multiTexture->getLayerTexture(layer)),
                                      mapping < 0 ? 0xFFFFu : static_cast<uint32_t>(mapping),
                                      static_cast<uint32_t>(multiTexture->getLayerEffect(layer)),
                                      static_cast<uint32_t>(multiTexture->getLayerData(layer))});
    }
    return layers;
}

LocalVertexPoolRecord* MeshRecord::getLocalVertexPool() const
{
    return dynamic_cast<LocalVertexPoolRecord*>(getFirstChildWithOpcode(LocalVertexPoolRecord::OPCODE));
}

uint32_t MeshRecord::getNumVertices() const
{
    const LocalVertexPoolRecord* pool = getLocalVertexPool();
    return pool ? pool->getNumVertices() : 0;
}

std::vector<MeshPrimitiveRecord*> MeshRecord::getPrimitives() const
{
    std::vector<MeshPrimitiveRecord*> primitives;
    for (Record* child : getChildrenWithOpcodes({MeshPrimitiveRecord::OPCODE}))
        if (MeshPrimitiveRecord* primitive = dynamic_cast<MeshPrimitiveRecord*>(child))
            primitives.push_back(primitive);
    return primitives;
}

template <typename T>
std::vector<T> MeshRecord::pick(const MeshPrimitiveRecord& primitive, uint32_t bit) const
{
    // A primitive that names vertices the pool does not have draws nothing.
    const LocalVertexPoolRecord* pool = getLocalVertexPool();
    return pool ? pool->getAttributeValues<T>(bit, primitive.getIndices()) : std::vector<T>();
}

std::vector<osg::Vec3d> MeshRecord::getPrimitivePositions(const MeshPrimitiveRecord& primitive) const
{
    return pick<osg::Vec3d>(primitive, LocalVertexPoolRecord::POSITION);
}

std::vector<osg::Vec3f> MeshRecord::getPrimitiveNormals(const MeshPrimitiveRecord& primitive) const
{
    return pick<osg::Vec3f>(primitive, LocalVertexPoolRecord::NORMAL);
}

std::vector<osg::Vec2f> MeshRecord::getPrimitiveUvs(const MeshPrimitiveRecord& primitive, int layer) const
{
    return pick<osg::Vec2f>(primitive, LocalVertexPoolRecord::uvBit(layer));
}

std::vector<PackedColor> MeshRecord::getPrimitiveColors(const MeshPrimitiveRecord& primitive,
                                                        const ColorPaletteRecord* palette) const
{
    std::vector<PackedColor> colors;
    const LocalVertexPoolRecord* pool = getLocalVertexPool();
    if (!pool) return colors;
    const bool indexed = pool->hasAttributes(LocalVertexPoolRecord::COLOR_INDEX);
    if (indexed && !palette) return colors;
    for (uint32_t value : pick<uint32_t>(primitive, LocalVertexPoolRecord::COLOR_INDEX))
    {
        PackedColor color;
        if (indexed)
            color = palette->getIndexedColor(static_cast<int>(value & 0xFFFFFFu));
        else
        {
            color.b = static_cast<unsigned char>(value >> 16);
            color.g = static_cast<unsigned char>(value >> 8);
            color.r = static_cast<unsigned char>(value);
        }
        color.a = static_cast<unsigned char>(value >> 24);
        colors.push_back(color);
    }
    return colors;
}

void MeshRecord::setPrimitiveUvs(const MeshPrimitiveRecord& primitive, const std::vector<osg::Vec2f>& uvs, int layer)
{
    LocalVertexPoolRecord* pool = getLocalVertexPool();
    const uint32_t bit = LocalVertexPoolRecord::uvBit(layer);
    if (!pool) return;
    std::vector<osg::Vec2f> values = pool->getAttributeValues<osg::Vec2f>(bit);
    if (values.empty()) return;
    const std::vector<uint32_t> indices = primitive.getIndices();
    for (uint32_t index : indices)
        if (index >= values.size()) return;
    for (size_t k = 0; k < indices.size() && k < uvs.size(); ++k) values[indices[k]] = uvs[k];
    pool->setAttributeValues(bit, values);
}

bool MeshRecord::hasLayerUvs(int layer) const
{
    const LocalVertexPoolRecord* pool = getLocalVertexPool();
    const uint32_t bit = LocalVertexPoolRecord::uvBit(layer);
    return pool && bit && pool->hasAttributes(bit);
}

void MeshRecord::applyTextureMapping()
{
    if (!_file) return;
    for (int layer = 0; layer < 8; ++layer)
    {
        const int index = getTextureMappingIndex(layer);
        TextureMappingPaletteRecord* mapping = index >= 0 ? _file->findTextureMappingPalette(index) : nullptr;
        if (mapping) mapTextureCoordinates(mapping, layer);
    }
}

void MeshRecord::mapTextureCoordinates(TextureMappingPaletteRecord* mapping, int layer)
{
    if (!mapping || layer < 0 || layer > 7)
    {
        Messenger::instance()->warning(meshLabel(*this) + ": no texture coordinates computed for " +
                                           (mapping ? "layer " + std::to_string(layer) + ", which is not 0 to 7"
                                                    : std::string("a missing texture mapping")),
                                       true, 0);
        return;
    }
    if (!hasLayerUvs(layer)) return;
    for (const MeshPrimitiveRecord* primitive : getPrimitives())
    {
        // Empty for a primitive that names vertices the pool does not have.
        const std::vector<osg::Vec3d> positions = getPrimitivePositions(*primitive);
        if (positions.empty()) continue;
        std::vector<osg::Vec2f> uvs;
        if (!mapping->calculateUvs(positions, uvs)) return;
        const std::vector<osg::Vec2f> current = getPrimitiveUvs(*primitive, layer);
        for (size_t k = 0; k < uvs.size() && k < current.size(); ++k)
            if (!std::isfinite(uvs[k].x()) || !std::isfinite(uvs[k].y())) uvs[k] = current[k];
        setPrimitiveUvs(*primitive, uvs, layer);
    }
}

} // namespace fltapi
