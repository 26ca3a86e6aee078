// -*- c++ -*-
#ifndef FLTAPI_MESHRECORDS
#define FLTAPI_MESHRECORDS 1

#include <fltapi/PrimNodeRecord.h>
#include <fltapi/RecordKind.h>

#include <osg/Vec2f>
#include <osg/Vec3d>
#include <osg/Vec3f>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fltapi {

class ColorPaletteRecord;
class MeshPrimitiveRecord;
class TextureMappingPaletteRecord;

/// Local vertex pool (85): the vertices of a mesh, each made of the blocks that the
/// attribute mask names, in the order of the mask bits.
///
/// A pool whose vertex count does not fit its bytes is kept as read; only the
/// vertices that lie inside the record are read, written or swapped.
class LocalVertexPoolRecord : public PrimNodeRecord
{
public:
    FLTAPI_RECORD_KIND(LocalVertexPoolRecord, 85)
    static constexpr uint64_t VERTICES = 12; ///< offset of the first vertex

    static constexpr uint32_t POSITION = 0x80000000u;    ///< 3 doubles
    static constexpr uint32_t COLOR_INDEX = 0x40000000u; ///< index in the low 24 bits, alpha above
    static constexpr uint32_t RGBA_COLOR = 0x20000000u;  ///< packed a, b, g, r; shares the colour block
    static constexpr uint32_t NORMAL = 0x10000000u;      ///< 3 floats
    static constexpr uint32_t BASE_UV = 0x08000000u;     ///< 2 floats, layer 0
    /// The texture coordinate bit of layer 0 to 7 (0 for other layers).
    static uint32_t uvBit(int layer) { return layer >= 0 && layer <= 7 ? BASE_UV >> layer : 0u; }

    explicit LocalVertexPoolRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override { return getDataLength(); }
    bool byteSwap() override;

    /// The vertices that lie inside the record (the stored count for a sound pool).
    uint32_t getNumVertices() const;
    uint32_t getStoredNumVertices() const { return getField<uint32_t>(4); }
    uint32_t getAttributeMask() const { return getField<uint32_t>(8); }
    bool hasAttributes(uint32_t bits) const { return (getAttributeMask() & bits) != 0; }
    /// Bytes per vertex for the mask.
    static uint32_t strideOf(uint32_t mask);
    /// False (with the reason) when the stored vertices do not fit the record.
    bool isSound(std::string* problem = nullptr) const;

    /// One value per vertex of the attribute named by `bit` (either colour bit gives the
    /// colour block); empty when the attribute is absent or T is not its block's size
    /// (osg::Vec3d positions, uint32_t colours, osg::Vec3f normals, osg::Vec2f coordinates).
    template <typename T>
    std::vector<T> getAttributeValues(uint32_t bit) const;
    /// The values of the vertices named by `indices`, in their order; empty when the
    /// attribute is absent or an index names no vertex of the pool.
    template <typename T>
    std::vector<T> getAttributeValues(uint32_t bit, const std::vector<uint32_t>& indices) const;
    /// Writes values[v] into vertex v's attribute while both remain; nothing when absent.
    template <typename T>
    void setAttributeValues(uint32_t bit, const std::vector<T>& values);

    static void setDefaults(unsigned char* buffer);

private:
    /// Where the attribute's block lies in a vertex of `mask`; false when absent.
    static bool blockOf(uint32_t mask, uint32_t bit, uint32_t& offset, uint32_t& size);
};

/// Mesh primitive (86): a strip, fan or polygon as indices into the mesh's pool.
class MeshPrimitiveRecord : public PrimNodeRecord
{
public:
    FLTAPI_RECORD_KIND(MeshPrimitiveRecord, 86)
    static constexpr uint64_t INDICES = 12; ///< offset of the first index

    static constexpr int TRIANGLE_STRIP = 1;
    static constexpr int TRIANGLE_FAN = 2;
    static constexpr int QUADRILATERAL_STRIP = 3;
    static constexpr int INDEXED_POLYGON = 4;

    explicit MeshPrimitiveRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override { return getDataLength(); }
    bool byteSwap() override;

    int getPrimitiveType() const { return getField<uint16_t>(4); }
    int getIndexSize() const { return getField<uint16_t>(6); }
    uint32_t getStoredNumIndices() const { return getField<uint32_t>(8); }
    /// The indices that lie inside the record; none for an index size other than 1, 2 or 4.
    std::vector<uint32_t> getIndices() const;
    /// False (with the reason) for an index size other than 1, 2 or 4 or indices
    /// that do not fit the record.
    bool isSound(std::string* problem = nullptr) const;

    static void setDefaults(unsigned char* buffer);

private:
    /// Indices of the stored count that lie inside the record.
    uint32_t indicesInside() const;
};

/// Mesh (84): geometry as a local vertex pool and primitives that index it, with the
/// drawing attributes of a face. The pool and the primitives are its primary
/// children; its multitexture record and long ID its ancillary ones.
class MeshRecord : public PrimNodeRecord
{
public:
    FLTAPI_RECORD_KIND(MeshRecord, 84)
    static constexpr uint64_t SIZE = 84;
    static constexpr uint32_t NO_COLOR = 0x40000000u;
    static constexpr uint32_t PACKED_COLOR = 0x10000000u;
    static constexpr uint32_t HIDDEN = 0x04000000u;

    /// One multitexture layer of the mesh, the words zero-extended.
    struct TextureLayer
    {
        uint32_t layer;
        uint32_t texture;
        uint32_t mapping;
        uint32_t effect;
        uint32_t data;
    };

    explicit MeshRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override { return SIZE; }
    FLTAPI_ID_NAMING_MEMBERS
    bool byteSwap() override;
    /// Reads the records that belong to the mesh: its ancillary records, its pool and,
    /// inside its Push Level, its primitives.
    bool read(Input& stream) override;
    /// Resets a draw type outside 0-4 and 8-10 to 0, then the node's write.
    bool write(Output& stream) override;

    int getDrawType() const { return getField<uint8_t>(22); }
    void resetDrawType() { setField<uint8_t>(22, 0); }
    bool isTextureWhite() const { return getField<uint8_t>(23) == 1; }
    int getBillboardMode() const { return getField<uint8_t>(29); }
    int getMaterialIndex() const { return getField<int16_t>(34, -1); }
    float getTransparency() const { return getField<uint16_t>(44); }
    bool isHidden() const { return hasFlags(48, HIDDEN); }
    bool hasPackedColor() const { return hasFlags(48, PACKED_COLOR); }
    int getLightMode() const { return getField<uint8_t>(52); }
    PackedColor getPrimaryPackedColor() const;
    int getShaderIndex() const { return getField<int16_t>(82, -1); }
    /// -1 without colour, without a database header, or before 14.2.
    int32_t getPrimaryColorIndex() const;
    /// Layer 0 from the mesh, layers 1 to 7 from its multitexture record; -1 when
    /// absent, before 14.2 or without a database header.
    int getTextureMappingIndex(int layer) const;
    /// The layers of the multitexture record, in layer order; empty without it.
    std::vector<TextureLayer> getTextureLayers() const;

    /// The first pool child, or null.
    LocalVertexPoolRecord* getLocalVertexPool() const;
    uint32_t getNumVertices() const;
    std::vector<MeshPrimitiveRecord*> getPrimitives() const;

    // One value per index of the primitive; empty without a pool or the attribute, and
    // for a primitive that names a vertex beyond the pool.
    std::vector<osg::Vec3d> getPrimitivePositions(const MeshPrimitiveRecord& primitive) const;
    std::vector<osg::Vec3f> getPrimitiveNormals(const MeshPrimitiveRecord& primitive) const;
    std::vector<PackedColor> getPrimitiveColors(const MeshPrimitiveRecord& primitive,
                                                const ColorPaletteRecord* palette) const;
    std::vector<osg::Vec2f> getPrimitiveUvs(const MeshPrimitiveRecord& primitive, int layer) const;
    /// Writes uvs[k] to the pool vertex of index k; nothing when the pool lacks the layer.
    void setPrimitiveUvs(const MeshPrimitiveRecord& primitive, const std::vector<osg::Vec2f>& uvs, int layer);
    bool hasLayerUvs(int layer) const;

    /// Recomputes every layer 0 to 7 whose mapping index names a texture mapping of
    /// the database; nothing for a mesh outside a database.
    void applyTextureMapping();
    /// Recomputes the coordinates of `layer` in the pool from `mapping`, primitive by
    /// primitive, as a face with the primitive's corners gets them. A pool without the
    /// layer's coordinates receives nothing; a pool vertex whose coordinate cannot be
    /// computed keeps its own.
    void mapTextureCoordinates(TextureMappingPaletteRecord* mapping, int layer);

    static void setDefaults(unsigned char* buffer);

protected:
    ~MeshRecord() override;

private:
    template <typename T>
    std::vector<T> pick(const MeshPrimitiveRecord& primitive, uint32_t bit) const;
    /// Warns about a pool or primitive that does not fit its bytes or its pool.
    void checkChildren() const;
};

// ---------------------------------------------------------------------------

template <typename T>
std::vector<T> LocalVertexPoolRecord::getAttributeValues(uint32_t bit) const
{
    std::vector<T> values;
    const uint32_t mask = getAttributeMask();
    uint32_t offset = 0, size = 0;
    if (!blockOf(mask, bit, offset, size) || size != sizeof(T)) return values;
    const uint32_t n = getNumVertices();
    const uint32_t stride = strideOf(mask);
    values.resize(n);
    for (uint32_t v = 0; v < n; ++v) std::memcpy(&values[v], _data + VERTICES + uint64_t(v) * stride + offset, size);
    return values;
}

template <typename T>
std::vector<T> LocalVertexPoolRecord::getAttributeValues(uint32_t bit, const std::vector<uint32_t>& indices) const
{
    std::vector<T> values;
    const uint32_t mask = getAttributeMask();
    uint32_t offset = 0, size = 0;
    if (!blockOf(mask, bit, offset, size) || size != sizeof(T)) return values;
    const uint32_t n = getNumVertices();
    const uint32_t stride = strideOf(mask);
    values.resize(indices.size());
    for (size_t i = 0; i < indices.size(); ++i)
    {
        if (indices[i] >= n) return std::vector<T>();
        std::memcpy(&values[i], _data + VERTICES + uint64_t(indices[i]) * stride + offset, size);
    }
    return values;
}

template <typename T>
void LocalVertexPoolRecord::setAttributeValues(uint32_t bit, const std::vector<T>& values)
{
    const uint32_t mask = getAttributeMask();
    uint32_t offset = 0, size = 0;
    if (!blockOf(mask, bit, offset, size) || size != sizeof(T)) return;
    const uint64_t n = std::min<uint64_t>(getNumVertices(), values.size());
    const uint32_t stride = strideOf(mask);
    for (uint64_t v = 0; v < n; ++v) std::memcpy(_data + VERTICES + v * stride + offset, &values[v], size);
}

} // namespace fltapi

#endif
