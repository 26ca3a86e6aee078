// -*- c++ -*-
#ifndef FLTAPI_PRIMARYRECORDS
#define FLTAPI_PRIMARYRECORDS 1

#include <fltapi/PrimNodeRecord.h>
#include <fltapi/RecordKind.h>

#include <osg/Matrixd>
#include <osg/Vec2d>
#include <osg/Vec2f>
#include <osg/Vec3d>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace fltapi {

class VertexListRecord;
class VertexStore;
class MultiTextureRecord;
class UVListRecord;
class TextureMappingPaletteRecord;

/// Extension (100): a primary record carrying a site-defined extension.
/// Written with its whole length (at least 24 bytes): the site data that a record read
/// from a file carries behind its 24th byte is written back, not dropped.
class ExtensionRecord : public PrimNodeRecord
{
public:
    FLTAPI_RECORD_KIND(ExtensionRecord, 100)
    explicit ExtensionRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override;
    bool byteSwap() override;
    static void setDefaults(unsigned char* buffer);
};

/// Header (1): the root of a database. Its format version decides how every other
/// record of the database is swapped and sized.
///
/// The next-ID fields hold one less than the next free number: the getters add 1,
/// the setters subtract 1 (0 is stored as 0xFFFF).
class HeaderRecord : public PrimNodeRecord
{
public:
    FLTAPI_RECORD_KIND(HeaderRecord, 1)
    explicit HeaderRecord(unsigned char* buffer = nullptr);
    /// 304 bytes before 15.8, 324 from then on.
    uint64_t getSize(int formatRevision) const override { return formatRevision < 1580 ? 304 : 324; }
    std::string getName() const override;
    bool setName(const std::string& name, const bool& allowDuplicate) override;
    /// Swaps the fields that the format version has; announces versions outside 15.7 to 16.2.
    bool byteSwap() override;

    int32_t getFormatVersion() const { return getField<int32_t>(12); }
    void setFormatVersion(int32_t version) { setField<int32_t>(12, version); }
    int32_t getDatabaseVersion() const { return getField<int32_t>(16); }
    void setDatabaseVersion(int32_t version) { setField<int32_t>(16, version); }
    std::string getRevisionDate() const;
    void setRevisionDate(const std::string& date);
    /// The current local time as `asctime` writes it (line feed included).
    void setRevisionDateToNow();

    int getNextGroupId() const { return nextId(52); }
    void setNextGroupId(const uint16_t& id) { setNextId(52, id); }
    int getNextLodId() const { return nextId(54); }
    void setNextLodId(const uint16_t& id) { setNextId(54, id); }
    int getNextObjectId() const { return nextId(56); }
    void setNextObjectId(const uint16_t& id) { setNextId(56, id); }
    int getNextFaceId() const { return nextId(58); }
    void setNextFaceId(const uint16_t& id) { setNextId(58, id); }
    int getNextDofId() const { return nextId(124); }
    void setNextDofId(const uint16_t& id) { setNextId(124, id); }
    int getNextSoundId() const { return nextId(164); }
    void setNextSoundId(const uint16_t& id) { setNextId(164, id); }
    int getNextPathId() const { return nextId(166); }
    void setNextPathId(const uint16_t& id) { setNextId(166, id); }
    int getNextClipId() const { return nextId(176); }
    void setNextClipId(const uint16_t& id) { setNextId(176, id); }
    int getNextTextId() const { return nextId(178); }
    void setNextTextId(const uint16_t& id) { setNextId(178, id); }
    int getNextBspId() const { return nextId(180); }
    void setNextBspId(const uint16_t& id) { setNextId(180, id); }
    int getNextSwitchId() const { return nextId(182); }
    void setNextSwitchId(const uint16_t& id) { setNextId(182, id); }
    int getNextLightSourceId() const { return nextId(252); }
    void setNextLightSourceId(const uint16_t& id) { setNextId(252, id); }
    int getNextLightPointId() const { return nextId(254); }
    void setNextLightPointId(const uint16_t& id) { setNextId(254, id); }
    int getNextRoadId() const { return nextId(256); }
    void setNextRoadId(const uint16_t& id) { setNextId(256, id); }
    int getNextCatId() const { return nextId(258); }
    void setNextCatId(const uint16_t& id) { setNextId(258, id); }
    int getNextCurveId() const { return nextId(274); }
    void setNextCurveId(const uint16_t& id) { setNextId(274, id); }
    void setNextMeshId(const uint16_t& id) { setNextId(300, id); }
    /// Unlike the other next-ID fields this one is unsigned: 0xFFFF reads as 65536.
    int getNextLightPointSystemId() const { return getField<uint16_t>(302) + 1; }
    void setNextLightPointSystemId(const uint16_t& id) { setNextId(302, id); }

    uint8_t getUnits() const { return getField<uint8_t>(62); }
    void setUnits(uint8_t units) { setField<uint8_t>(62, units); }
    bool isTexWhite() const { return getField<uint8_t>(63) != 0; }
    void setTexWhite(const bool& on) { setField<uint8_t>(63, on ? 1 : 0); }
    bool isSaveVertexNormals() const { return hasFlags(64, SAVE_VERTEX_NORMALS); }
    void setSaveVertexNormals(const bool& on) { setFlags(64, SAVE_VERTEX_NORMALS, on); }
    bool isPackedColorMode() const { return hasFlags(64, PACKED_COLOR_MODE); }
    /// Sets the flag only: the database's colours are not converted to the new mode.
    void setPackedColorMode(const bool& on);
    int32_t getProjection() const { return getField<int32_t>(92); }
    void setProjection(int32_t projection) { setField<int32_t>(92, projection); }
    int32_t getEarthEllipsoidModel() const { return getField<int32_t>(268); }
    void setEarthEllipsoidModel(int32_t model) { setField<int32_t>(268, model); }
    int getUtmZone() const { return getField<int16_t>(276); }
    void setUtmZone(const uint16_t& zone) { setField<uint16_t>(276, zone); }

    osg::Vec2d getSouthwestDatabaseCoordinate() const { return vec2d(132); }
    void setSouthwestDatabaseCoordinate(const osg::Vec2d& v) { setVec2d(132, v); }
    osg::Vec2d getDeltaXY() const { return vec2d(148); }
    void setDeltaXY(const osg::Vec2d& v) { setVec2d(148, v); }
    /// Latitude first.
    osg::Vec2d getSouthwestCornerLatLong() const { return vec2d(188); }
    void setSouthwestCornerLatLong(const osg::Vec2d& v) { setVec2d(188, v); }
    osg::Vec2d getNortheastCornerLatLong() const { return vec2d(204); }
    void setNortheastCornerLatLong(const osg::Vec2d& v) { setVec2d(204, v); }
    osg::Vec2d getOriginLatLong() const { return vec2d(220); }
    void setOriginLatLong(const osg::Vec2d& v) { setVec2d(220, v); }

    /// Field-by-field comparison; the fields compared depend on this header's format version.
    bool equals(const HeaderRecord& other, const bool& ignoreRevisionDate, const bool& ignoreDatabaseVersion) const;

    /// Writes the default fields into bytes 4 to 323 (as far as the buffer's length goes).
    static void setDefaults(unsigned char* buffer);

    static constexpr uint32_t SAVE_VERTEX_NORMALS = 0x80000000u;
    static constexpr uint32_t PACKED_COLOR_MODE = 0x40000000u;

protected:
    ~HeaderRecord() override;

private:
    int nextId(uint64_t offset) const { return getField<int16_t>(offset) + 1; }
    void setNextId(uint64_t offset, uint16_t id) { setField<uint16_t>(offset, static_cast<uint16_t>(id - 1)); }
    osg::Vec2d vec2d(uint64_t offset) const { return osg::Vec2d(getField<double>(offset), getField<double>(offset + 8)); }
    void setVec2d(uint64_t offset, const osg::Vec2d& v)
    {
        setField<double>(offset, v.x());
        setField<double>(offset + 8, v.y());
    }
};

/// Group (2): a named grouping node with animation flags and loop timing.
class GroupRecord : public PrimNodeRecord
{
public:
    FLTAPI_RECORD_KIND(GroupRecord, 2)
    explicit GroupRecord(unsigned char* buffer = nullptr);
    /// The loop fields are new in 15.8.
    uint64_t getSize(int formatRevision) const override { return formatRevision < 1580 ? 32 : 44; }
    FLTAPI_ID_NAMING_MEMBERS
    bool byteSwap() override;

    uint32_t getLoopCount() const { return getField<uint32_t>(32); }
    void setLoopCount(const uint32_t& count) { setField<uint32_t>(32, count); }
    float getLoopDuration() const { return getField<float>(36); }
    void setLoopDuration(const float& seconds) { setField<float>(36, seconds); }
    float getLastFrameDuration() const { return getField<float>(40); }
    void setLastFrameDuration(const float& seconds) { setField<float>(40, seconds); }
    bool isForwardAnimation() const { return hasFlags(16, FORWARD_ANIMATION); }
    /// Forward and backward animation exclude each other: setting one clears the other.
    void setForwardAnimation(bool on);
    bool isBackwardAnimation() const { return hasFlags(16, BACKWARD_ANIMATION); }
    void setBackwardAnimation(bool on);
    bool isSwingAnimation() const { return hasFlags(16, SWING_ANIMATION); }
    void setSwingAnimation(bool on) { setFlags(16, SWING_ANIMATION, on); }

    static void setDefaults(unsigned char* buffer);

    static constexpr uint32_t FORWARD_ANIMATION = 0x40000000u;
    static constexpr uint32_t SWING_ANIMATION = 0x20000000u;
    static constexpr uint32_t BACKWARD_ANIMATION = 0x02000000u;

protected:
    ~GroupRecord() override;
};

/// Object (4): a named node that holds faces, with display-time flags and a transparency.
class ObjectRecord : public PrimNodeRecord
{
public:
    FLTAPI_RECORD_KIND(ObjectRecord, 4)
    explicit ObjectRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override { return 28; }
    FLTAPI_ID_NAMING_MEMBERS
    bool byteSwap() override;

    /// 0 opaque, 65535 fully clear.
    uint16_t getTransparency() const { return getField<uint16_t>(18); }
    /// Values above 65535 are ignored.
    void setTransparency(unsigned int transparency);
    bool isShadow() const { return hasFlags(12, SHADOW); }
    void setShadow(bool on) { setFlags(12, SHADOW, on); }
    bool isFlatShaded() const { return hasFlags(12, FLAT_SHADED); }
    void setFlatShaded(bool on) { setFlags(12, FLAT_SHADED, on); }
    // The file stores the negations ("not illuminated", "not shown at night" ...).
    bool isIlluminated() const { return !hasFlags(12, NOT_ILLUMINATED); }
    void setIlluminated(bool on) { setFlags(12, NOT_ILLUMINATED, !on); }
    bool isDisplayAtNight() const { return !hasFlags(12, NOT_AT_NIGHT); }
    void setDisplayAtNight(bool on) { setFlags(12, NOT_AT_NIGHT, !on); }
    bool isDisplayAtDusk() const { return !hasFlags(12, NOT_AT_DUSK); }
    void setDisplayAtDusk(bool on) { setFlags(12, NOT_AT_DUSK, !on); }
    bool isDisplayInDaylight() const { return !hasFlags(12, NOT_IN_DAYLIGHT); }
    void setDisplayInDaylight(bool on) { setFlags(12, NOT_IN_DAYLIGHT, !on); }

    static void setDefaults(unsigned char* buffer);

    static constexpr uint32_t NOT_IN_DAYLIGHT = 0x80000000u;
    static constexpr uint32_t NOT_AT_DUSK = 0x40000000u;
    static constexpr uint32_t NOT_AT_NIGHT = 0x20000000u;
    static constexpr uint32_t NOT_ILLUMINATED = 0x10000000u;
    static constexpr uint32_t FLAT_SHADED = 0x08000000u;
    static constexpr uint32_t SHADOW = 0x04000000u;

protected:
    ~ObjectRecord() override;
};

/// Instance definition (62): the root of a subtree that instance references show.
/// Held by the database under its number, not as a child.
class InstanceDefinitionRecord : public PrimNodeRecord
{
public:
    FLTAPI_RECORD_KIND(InstanceDefinitionRecord, 62)
    explicit InstanceDefinitionRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override { return 8; }
    bool byteSwap() override;

    int getInstanceDefinitionNumber() const { return getField<int16_t>(6); }
    void setInstanceDefinitionNumber(const uint16_t& number) { setField<uint16_t>(6, number); }

    static void setDefaults(unsigned char* buffer);
};

/// Instance reference (61): shows the subtree of the instance definition of its number.
class InstanceReferenceRecord : public PrimNodeRecord
{
public:
    FLTAPI_RECORD_KIND(InstanceReferenceRecord, 61)
    explicit InstanceReferenceRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override { return 8; }
    bool byteSwap() override;
    /// Writes the definition in front of its first reference, both renumbered in the
    /// order of first use; a reference to a missing or empty definition writes nothing.
    bool write(Output& stream) override;

    int getInstanceDefinitionNumber() const { return getField<int16_t>(6); }

    static void setDefaults(unsigned char* buffer);
};

/// Face (5): one polygon, light face or line with its drawing attributes. Its
/// children are its vertex list, its ancillary records and its subfaces.
class FaceRecord : public PrimNodeRecord
{
public:
    /// One texture layer: layer 0 is the face's own texture with the coordinates in its
    /// vertices, layers 1 to 7 live in the multitexture child and the UV list.
    struct TextureLayer
    {
        int32_t layer = 0;
        int32_t texture = -1;
        std::vector<osg::Vec2f> uvs;
        int32_t mapping = -1;
        int32_t effect = 0;
        int32_t data = 0;
    };
    /// Faces ordered by identity.
    using FaceSet = std::set<osg::ref_ptr<FaceRecord>>;

    FLTAPI_RECORD_KIND(FaceRecord, 5)
    explicit FaceRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override { return 80; }
    FLTAPI_ID_NAMING_MEMBERS
    bool byteSwap() override;
    /// Replaces a draw type that the format does not define by 0, then writes the
    /// face with its subtree and its subfaces.
    bool write(Output& stream) override;
    /// Reads the face's subtree, then its subfaces when a Push Subface follows.
    bool read(Input& stream) override;

    int32_t getIrColorCode() const { return getField<int32_t>(12); }
    void setIrColorCode(int32_t code) { setField<int32_t>(12, code); }
    int getDrawType() const { return getField<uint8_t>(18); }
    void setDrawType(int type) { setField<uint8_t>(18, static_cast<uint8_t>(type)); }
    bool isTextureWhite() const { return getField<uint8_t>(19) == 1; }
    void setTextureWhite(bool on) { setField<uint8_t>(19, on ? 1 : 0); }
    int getBillboardMode() const { return getField<uint8_t>(25); }
    void setBillboardMode(int mode) { setField<uint8_t>(25, static_cast<uint8_t>(mode)); }
    int getDetailTextureIndex() const { return getField<int16_t>(26); }
    void setDetailTextureIndex(int index) { setField<int16_t>(26, static_cast<int16_t>(index)); }
    int getMaterialIndex() const { return getField<int16_t>(30); }
    void setMaterialIndex(int index) { setField<int16_t>(30, static_cast<int16_t>(index)); }
    int getSurfaceMaterialCode() const { return getField<int16_t>(32); }
    void setSurfaceMaterialCode(int code) { setField<int16_t>(32, static_cast<int16_t>(code)); }
    int getFeatureId() const { return getField<int16_t>(34); }
    void setFeatureId(int id) { setField<int16_t>(34, static_cast<int16_t>(id)); }
    int32_t getIrMaterialCode() const { return getField<int32_t>(36); }
    void setIrMaterialCode(int32_t code) { setField<int32_t>(36, code); }
    float getTransparency() const { return getField<uint16_t>(40); }
    void setTransparency(unsigned int transparency) { setField<uint16_t>(40, static_cast<uint16_t>(transparency)); }
    int getLineStyleIndex() const { return getField<uint8_t>(43); }
    void setLineStyleIndex(int index) { setField<uint8_t>(43, static_cast<uint8_t>(index)); }
    int getLightMode() const { return getField<uint8_t>(48); }
    void setLightMode(int mode) { setField<uint8_t>(48, static_cast<uint8_t>(mode)); }
    int getShaderIndex() const { return getField<int16_t>(78); }
    void setShaderIndex(int index) { setField<int16_t>(78, static_cast<int16_t>(index)); }

    bool isTerrain() const { return hasFlags(44, TERRAIN); }
    void setTerrain(bool on) { setFlags(44, TERRAIN, on); }
    bool isFootprint() const { return hasFlags(44, FOOTPRINT); }
    void setFootprint(bool on) { setFlags(44, FOOTPRINT, on); }
    bool isHidden() const { return hasFlags(44, HIDDEN); }
    void setHidden(bool on) { setFlags(44, HIDDEN, on); }
    bool hasColor() const { return !hasFlags(44, NO_COLOR); }
    /// The packed colours are used rather than the colour indices (both colours).
    bool hasPackedColor() const { return hasFlags(44, PACKED_COLOR); }

    /// -1 when the face has no colour or its database is older than 14.2.
    int32_t getPrimaryColorIndex() const { return colorIndex(68, NO_COLOR); }
    int32_t getAlternateColorIndex() const { return colorIndex(72, NO_ALTERNATE_COLOR); }
    /// Indices of the palette's 1024 entries of 128 intensities select the colour (the
    /// packed colour becomes the palette's colour of the index); 0xFFFFFFFF removes
    /// it; any other value is only stored.
    void setPrimaryColorIndex(uint32_t index) { setColorIndex(68, 56, NO_COLOR, index); }
    void setAlternateColorIndex(uint32_t index) { setColorIndex(72, 60, NO_ALTERNATE_COLOR, index); }
    PackedColor getPrimaryPackedColor() const { return packedColor(56); }
    PackedColor getAlternatePackedColor() const { return packedColor(60); }
    void setPrimaryPackedColor(const PackedColor& color) { setPackedColor(56, NO_COLOR, color); }
    void setAlternatePackedColor(const PackedColor& color) { setPackedColor(60, NO_ALTERNATE_COLOR, color); }

    /// Equal drawing attributes: every field but the ID, the reserved bytes and the children.
    bool hasEqualAttributes(const FaceRecord& other) const;
    /// Equal vertices (element by element) and equal attributes; false when either face
    /// has no vertex list. The raw comparison of records stays `isEqual(const Record&)`.
    bool isEqual(const FaceRecord& other) const;
    using PrimNodeRecord::isEqual;

    // The vertices, through the face's vertex list; without a list the getters give
    // nothing and the changes fail or do nothing.
    /// The first child of opcode 72, or null.
    VertexListRecord* getVertexList() const;
    int32_t getNumVertices() const;
    /// Null out of range or while the list belongs to no database.
    Record* getVertex(int32_t i) const;
    /// (0, 0, 0) when there is no such vertex.
    osg::Vec3d getVertexCoordinates(int32_t i) const;
    std::vector<osg::Vec3d> getAllVertexCoordinates() const;
    bool addVertex(Record* vertex);
    bool insertVertex(int32_t i, Record* vertex);
    bool removeVertex(int32_t i);
    bool removeVertexRecord(Record* vertex);
    /// Position of the first reference to `vertex`; -1 when absent.
    int32_t indexOfVertex(const Record* vertex) const;
    void reverseVertexOrder();
    void rotateVertices();
    void transform(const osg::Matrixd& matrix);

    // Texture layers. Creating the multitexture child or a UV list needs a face that
    // belongs to a database; layers outside 1 to 7 read as absent unless layer 0 is named.
    /// The first multitexture child, or null.
    MultiTextureRecord* getMultiTexture() const;
    /// The first UV list child of the vertex list, or null.
    UVListRecord* getUvList() const;
    /// Layer 0: the texture pattern index at 28; other layers: `getLayerTextureIndex`.
    int getTextureIndex(int layer) const;
    void setTextureIndex(int layer, int index);
    /// -1 without the layer.
    int getLayerTextureIndex(int layer) const;
    /// A negative texture removes the layer with its coordinates; otherwise the layer
    /// is set, with default coordinates when it has none.
    void setLayerTextureIndex(int layer, int texture);
    int getLayerTextureEffect(int layer) const;
    int getLayerTextureData(int layer) const;
    /// Only 16-bit values, only on present layers 1 to 7.
    void setLayerEffect(int layer, uint32_t value);
    void setLayerData(int layer, uint32_t value);
    /// -1 without a mapping, or for databases older than 14.2.
    int getTextureMappingIndex(int layer) const;
    /// Stores the index, then recomputes the mapped layers of a face of a database.
    void setTextureMappingIndex(int layer, int index);
    /// Stores the index alone, leaving every coordinate as it is: putting back a hand
    /// edit must not recompute the face's mapped layers.
    void storeTextureMappingIndex(int layer, int index);
    /// The coordinates of layer 1 to 7, as many as the UV list holds.
    std::vector<osg::Vec2f> getLayerUvs(int layer) const;
    /// One coordinate per vertex; empty removes the layer's coordinates.
    void setLayerUvs(int layer, const std::vector<osg::Vec2f>& uvs);
    /// Fills everything but `description.layer`.
    void getTextureLayer(int layer, TextureLayer& description) const;
    void setTextureLayer(int layer, const TextureLayer& description);
    /// The layers of the multitexture child in layer order, the k-th taking the k-th
    /// layer of the UV list.
    std::vector<TextureLayer> getTextureLayers() const;
    void setTextureLayers(const std::vector<TextureLayer>& descriptions);
    /// Removes layers 1 to 7 (layer 0 stays).
    void removeTextureLayers();
    /// Drops a multitexture child without layers and UV lists without coordinates.
    void removeUnusedLayerRecords();
    /// Recomputes layer `layer` (0 to 7), or every layer for 8 and above, from the
    /// database's texture mappings. With `edits`, a vertex list whose vertices are
    /// left in the store, all with coordinates of their own, makes no vertex records:
    /// layer 0's coordinates go into copies of its vertices appended to `edits`
    /// (`VertexListRecord::setStoredUvs`).
    void applyTextureMapping(uint32_t layer, VertexStore* edits = nullptr);
    /// Computes the layer's coordinates from `mapping`; plain vertices become texture
    /// vertices. Coordinates that cannot be computed keep their previous value.
    void mapTextureCoordinates(TextureMappingPaletteRecord* mapping, int layer, VertexStore* edits = nullptr);

    // Geometry (the face is not changed)
    osg::Vec3d getCenter() const;
    /// Unit length, or zero for a degenerate face.
    osg::Vec3d getNormal() const;
    double getArea() const;
    bool isSliver() const;
    /// Cuts the face by the plane a·x + b·y + c·z + d = 0 into new faces (attached to no
    /// parent) on its positive and negative side; both sets stay empty unless the
    /// plane divides the face.
    void slice(double a, double b, double c, double d, FaceSet& front, FaceSet& back) const;

    static void setDefaults(unsigned char* buffer);

    static constexpr uint32_t TERRAIN = 0x80000000u;
    static constexpr uint32_t NO_COLOR = 0x40000000u;
    static constexpr uint32_t NO_ALTERNATE_COLOR = 0x20000000u;
    static constexpr uint32_t PACKED_COLOR = 0x10000000u;
    static constexpr uint32_t FOOTPRINT = 0x08000000u;
    static constexpr uint32_t HIDDEN = 0x04000000u;
    /// Colour indices below this name a palette entry (1024 entries of 128 intensities).
    static constexpr uint32_t COLOR_INDEX_LIMIT = 0x20000u;

protected:
    ~FaceRecord() override;

private:
    int32_t colorIndex(uint64_t offset, uint32_t noColorFlag) const;
    void setColorIndex(uint64_t offset, uint64_t packedOffset, uint32_t noColorFlag, uint32_t index);
    PackedColor packedColor(uint64_t offset) const;
    void setPackedColor(uint64_t offset, uint32_t noColorFlag, const PackedColor& color);
    /// The four bytes only, flags unchanged.
    void storePackedColor(uint64_t offset, const PackedColor& color);
};

} // namespace fltapi

#endif
