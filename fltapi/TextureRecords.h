// -*- c++ -*-
#ifndef FLTAPI_TEXTURERECORDS
#define FLTAPI_TEXTURERECORDS 1

#include <fltapi/Record.h>
#include <fltapi/RecordKind.h>
#include <fltapi/RecordVisitor.h>

#include <osg/Matrixd>
#include <osg/Vec2f>
#include <osg/Vec3d>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace fltapi {

class Input;
class Output;

/// Host mask bit of multitexture layer L (1 to 7): 0x80000000 for layer 1 down to
/// 0x02000000 for layer 7; 0 for any other layer.
uint32_t layerBit(int layer);
/// The layers 1 to 7 whose bits are set, ascending.
std::vector<int> layersOfMask(uint32_t mask);

/// Multitexture (52), a child of a face or mesh: the texture, effect, mapping and data
/// words of layers 1 to 7, one 8-byte entry per present layer in layer order.
///
/// A read record whose mask names more layers than its bytes hold is reported once
/// and read as far as its bytes go: layers without an entry read as absent.
class MultiTextureRecord : public AncillaryRecord
{
public:
    FLTAPI_RECORD_KIND(MultiTextureRecord, 52)
    explicit MultiTextureRecord(unsigned char* buffer = nullptr);
    static void setDefaults(unsigned char* buffer);
    uint64_t getSize(int) const override { return getDataLength(); }
    bool byteSwap() override;
    unsigned char* getData() const { return _data; }

    uint32_t getMask() const { return getField<uint32_t>(4); }
    /// The present layers whose entries lie inside the record, ascending.
    std::vector<int> getLayers() const;
    /// The 8-byte entries of `getLayers`, in layer order.
    std::vector<uint64_t> getEntries() const;

    int getLayerTexture(int layer) const;
    /// Negative removes the layer; otherwise adds it or changes its texture.
    void setLayerTexture(int layer, int texture);
    int getLayerEffect(int layer) const;
    void setLayerEffect(int layer, int value);
    /// -1 when absent or unset (0xFFFF).
    int getLayerTextureMapping(int layer) const;
    void setLayerTextureMapping(int layer, int value);
    int getLayerData(int layer) const;
    void setLayerData(int layer, int value);

    /// The raw offset of layer L's entry; 0 when absent or beyond the record's bytes.
    uint64_t entryOffset(int layer) const;

private:
    int word(int layer, uint64_t at, int absent) const;
    void setWord(int layer, uint64_t at, int value);

    /// Set by the first swap: a record is checked when it is read, not at each write.
    bool _swapped = false;
};

/// UV list (53), a child of a vertex list: per vertex, the (u, v) of each present
/// layer 1 to 7, vertex by vertex, the layers of one vertex together.
///
/// Only whole vertices count: trailing bytes that do not make one are carried but
/// never read as coordinates.
class UVListRecord : public AncillaryRecord
{
public:
    FLTAPI_RECORD_KIND(UVListRecord, 53)
    explicit UVListRecord(unsigned char* buffer = nullptr);
    static void setDefaults(unsigned char* buffer);
    uint64_t getSize(int) const override { return getDataLength(); }
    bool byteSwap() override;
    unsigned char* getData() const { return _data; }
    /// Reports a list with fewer coordinates than the vertex list above it has vertices.
    bool read(Input& stream) override;

    uint32_t getMask() const { return getField<uint32_t>(4); }
    int getNumLayers() const { return static_cast<int>(layersOfMask(getMask()).size()); }
    /// (length - 8) / (8 × layers); 0 without layers.
    int getNumVertices() const;
    /// Every coordinate of the whole vertices, in storage order; empty without layers.
    std::vector<osg::Vec2f> getAllUvs() const;
    std::vector<osg::Vec2f> getLayerUvs(int layer) const;
    /// Empty removes the layer; otherwise replaces or adds it. The given coordinates
    /// set the vertex count: other layers of another count are cut or padded with (0, 0).
    /// False (nothing changed) for a layer outside 1 to 7.
    bool setLayerUvs(int layer, const std::vector<osg::Vec2f>& uvs);

private:
    bool _swapped = false;
};

class TextureMappingPaletteRecord;

/// Recomputes texture coordinates from texture mappings: with a mapping, the face and
/// mesh layers that use it; without, every mapped layer of each face and mesh.
class UpdateTextureCoordinatesVisitor : public RecordVisitor
{
public:
    explicit UpdateTextureCoordinatesVisitor(TextureMappingPaletteRecord* mapping = nullptr);
    void apply(FaceRecord& face) override;
    void apply(MeshRecord& mesh) override;
    using RecordVisitor::apply;

protected:
    TextureMappingPaletteRecord* _mapping;
};

/// Texture mapping palette (112): one texture mapping of the database, a child of the
/// header. The parameters after the common 168 bytes depend on the mapping type:
/// 1 three-point put, 2 four-point put, 4 spherical, 5 radial (cylindrical).
///
/// Accessors of another type's parameters (or of fields beyond the record's bytes)
/// read a neutral value and their setters do nothing.
class TextureMappingPaletteRecord : public AncillaryRecord
{
public:
    FLTAPI_RECORD_KIND(TextureMappingPaletteRecord, 112)
    static constexpr uint32_t COMMON_SIZE = 168;
    static constexpr uint32_t WARP_SIZE = 400;

    explicit TextureMappingPaletteRecord(unsigned char* buffer = nullptr);
    Record* clone(FltFile* file) const override;
    uint64_t getSize(int formatRevision) const override;
    std::string getName() const override;
    bool setName(const std::string& name, const bool& allowDuplicate) override;
    bool isEqual(const Record& other) const override;
    bool byteSwap() override;
    /// Put mappings of revisions without the repetitions are written in that layout.
    bool write(Output& stream) override;
    /// Reports a record too short for its type once it is read.
    bool read(Input& stream) override;

    /// Size of the type's parameters in `revision` (0 for types without any).
    static uint32_t parameterSize(int type, int revision);

    int32_t getIndex() const { return getField<int32_t>(8); }
    void setIndex(const int32_t& index) { setField<int32_t>(8, index); }
    int32_t getType() const { return getField<int32_t>(32); }
    void setType(const int32_t& type);
    bool isWarped() const { return getField<int32_t>(36) != 0; }
    void setWarped(const bool& on) { setField<int32_t>(36, on ? 1 : 0); }

    osg::Matrixd getMatrix() const;
    void setMatrix(const osg::Matrixd& matrix);
    int32_t getPutState() const;
    void setPutState(const int32_t& state);
    int32_t getActiveGeometryPoint() const;
    void setActiveGeometryPoint(const int32_t& point);
    int32_t getActiveTexturePoint() const;
    void setActiveTexturePoint(const int32_t& point);
    osg::Vec3d getLowerLeftCorner() const;
    void setLowerLeftCorner(const osg::Vec3d& corner);
    osg::Vec3d getUpperRightCorner() const;
    void setUpperRightCorner(const osg::Vec3d& corner);
    bool getUseRealWorldSize(const int& point) const;
    void setUseRealWorldSize(const int& point, const bool& on);
    osg::Vec3d getTexturePoint(const int& point) const;
    void setTexturePoint(const int& point, const osg::Vec3d& value);
    osg::Vec3d getGeometryPoint(const int& point) const;
    void setGeometryPoint(const int& point, const osg::Vec3d& value);
    int32_t getUvDisplayType() const;
    void setUvDisplayType(const int32_t& type);
    float getURepetition() const;
    void setURepetition(const float& value);
    float getVRepetition() const;
    void setVRepetition(const float& value);
    float getDepthScale() const;
    void setDepthScale(const float& value);
    osg::Matrixd getProjectionMatrix() const;
    void setProjectionMatrix(const osg::Matrixd& matrix);
    float getSphericalScale() const;
    void setSphericalScale(const float& value);
    osg::Vec3d getSphericalCenter() const;
    void setSphericalCenter(const osg::Vec3d& center);
    float getSphericalFactor1() const;
    void setSphericalFactor1(const float& value);
    float getSphericalFactor2() const;
    void setSphericalFactor2(const float& value);
    float getRadialScale() const;
    void setRadialScale(const float& value);
    float getRadialZScale() const;
    void setRadialZScale(const float& value);
    osg::Matrixd getTrackplaneMatrix() const;
    void setTrackplaneMatrix(const osg::Matrixd& matrix);
    osg::Vec3d getEndPoint1() const;
    void setEndPoint1(const osg::Vec3d& point);
    osg::Vec3d getEndPoint2() const;
    void setEndPoint2(const osg::Vec3d& point);

    /// Clears bytes 4 to 167 (within the buffer's length).
    static void setDefaults(unsigned char* buffer);
    /// Writes the default parameters of the buffer's type (within its length).
    static void initParameters(unsigned char* buffer);
    /// Equal content, the index aside (palette merging).
    bool isEquivalent(const TextureMappingPaletteRecord& other) const;

    // Projections
    osg::Matrixd getPutMatrix() const { return _putMatrix; }
    osg::Matrixd getRadialFrame() const { return _radialFrame; }
    double getAxisLength() const { return _axisLength; }
    /// Recomputes the put matrix or the radial frame from the parameters.
    void updateMatrices();
    /// The projective mapping of the geometry quadrilateral g1..g4 onto the texture
    /// quadrilateral t1..t4. Degenerate points give a finite matrix (identity where
    /// no mapping exists), never NaN or infinity.
    static osg::Matrixd calculatePutMatrix(osg::Vec3d& g1, osg::Vec3d& g2, osg::Vec3d& g3, osg::Vec3d& g4,
                                           osg::Vec3d& t1, osg::Vec3d& t2, osg::Vec3d& t3, osg::Vec3d& t4,
                                           const bool& project);
    osg::Vec3d calculateSphericalUv(const osg::Vec3d& p, const bool& wrap, bool& onAxis) const;
    osg::Vec3d calculateRadialUv(const osg::Vec3d& p, const bool& wrap) const;
    static bool calculateSphericalAngles(const std::vector<osg::Vec3d>& polygon, const osg::Vec3d& centre,
                                         const osg::Vec3d& a, const osg::Vec3d& b, const osg::Vec3d& c,
                                         std::vector<double>& longitudes, std::vector<double>& latitudes,
                                         const bool& seamOnSecondAxis, const bool& flipSeam);
    /// One texture coordinate per position (the corners of a face or of a mesh
    /// primitive, in order) for a put, spherical or radial mapping; the positions also
    /// decide whether a spherical or radial seam is crossed. A position on the sphere's
    /// axis takes the mean u of its nearest neighbours that are not on it (0 when all
    /// are). A coordinate that cannot be computed is not finite: the caller keeps the
    /// previous one there. False, with `uvs` empty, for other mapping types.
    bool calculateUvs(const std::vector<osg::Vec3d>& positions, std::vector<osg::Vec2f>& uvs) const;

    /// A put or projection mapping's coordinate of one position under its put matrix:
    /// the row (x, y, z, 1) times the matrix, divided by w; not finite where w is 0.
    static osg::Vec2f putUv(const osg::Matrixd& put, const osg::Vec3d& p)
    {
        const double w = p.x() * put(0, 3) + p.y() * put(1, 3) + p.z() * put(2, 3) + put(3, 3);
        if (w == 0.0) return osg::Vec2f(NAN, NAN);
        const osg::Vec3d q = p * put;
        return osg::Vec2f(static_cast<float>(q.x()), static_cast<float>(q.y()));
    }

    /// Recomputes the layers of the database's faces (and meshes) that use this mapping.
    void updateTextureCoordinates();
    /// Recomputes every mapped layer below `tree`.
    static void updateAllTextureCoordinates(Record* tree);

private:
    bool fits(uint64_t offset, uint64_t size) const { return _data && offset + size <= getDataLength(); }
    osg::Matrixd matrixAt(uint64_t offset) const;
    void setMatrixAt(uint64_t offset, const osg::Matrixd& matrix);
    osg::Vec3d vecAt(uint64_t offset) const;
    void setVecAt(uint64_t offset, const osg::Vec3d& value);
    /// Offset of point p (from 1) for the types that have it; 0 otherwise.
    uint64_t texturePointOffset(int p) const;
    uint64_t geometryPointOffset(int p) const;
    uint64_t repetitionOffset() const;
    int numPoints() const;

    osg::Matrixd _putMatrix;
    osg::Matrixd _radialFrame;
    double _axisLength;
    /// Set by the first swap: only the swap of reading brings old layouts up to date.
    bool _swapped;
};

} // namespace fltapi

#endif
