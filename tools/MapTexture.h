// -*- c++ -*-
#ifndef ZELK_TOOLS_MAPTEXTURE
#define ZELK_TOOLS_MAPTEXTURE 1

#include <tools/SurfaceTool.h>

#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/TextureRecords.h>
#include <fltapi/VertexRecords.h>

#include <osg/Matrixd>
#include <osg/Vec2d>
#include <osg/Vec2f>
#include <osg/Vec3d>
#include <osg/ref_ptr>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class ModelBase;

/// The four ways of mapping a texture by picked points; their names are those of the
/// script line.
enum MappingType
{
    THREEPOINT = 0,
    FOURPOINT = 1,
    CYLINDRICAL = 2,
    SPHERICAL = 3,
    /// Not a mapping: an unknown name, or a command that has none yet.
    NO_MAPPING = 4
};

/// "THREEPOINT", "FOURPOINT", "CYLINDRICAL" or "SPHERICAL"; empty for other values.
std::string mappingTypeName(int type);
/// The type of an exact (case-sensitive) name; NO_MAPPING for any other text.
int mappingTypeFromName(const std::string& name);

/// What layer 0 of a face held before a mapping: its texture pattern index, its
/// layer-0 mapping index and, for a mapping without palette, its vertex records with
/// their texture coordinates in vertex order.
struct BaseLayerState
{
    int32_t textureIndex = -1;
    int32_t mappingIndex = -1;
    std::vector<osg::ref_ptr<fltapi::Record>> vertices;
    std::vector<osg::Vec2f> uvs;
};

/// One vertex of a vertex list given texture coordinates: the record replaced by the
/// record that holds its coordinate (or changed in place: both are one record), with
/// the coordinate it had before. Undo and redo swap them.
struct VertexChange
{
    osg::ref_ptr<fltapi::Record> oldVertex;
    osg::ref_ptr<fltapi::Record> newVertex;
    osg::ref_ptr<fltapi::VertexListRecord> vertexList;
    osg::Vec2f uv;
};

/// Per face, a description of one of its texture layers to restore.
using FaceLayers = std::map<osg::ref_ptr<fltapi::FaceRecord>, fltapi::FaceRecord::TextureLayer>;
using FaceBaseLayers = std::map<osg::ref_ptr<fltapi::FaceRecord>, BaseLayerState, HeldByAddress<fltapi::FaceRecord>>;
using FaceIndices = std::map<osg::ref_ptr<fltapi::FaceRecord>, int32_t, HeldByAddress<fltapi::FaceRecord>>;

/// A vertex record's texture coordinate (opcodes 70 and 71); false for the others.
bool vertexTextureCoordinate(const fltapi::Record* vertex, osg::Vec2f& uv);
/// Writes it; false (nothing written) for records without one.
bool setVertexTextureCoordinate(fltapi::Record* vertex, const osg::Vec2f& uv);

/// Writes the current texture, and the coordinates of one of its layers, into every
/// face below the visited node (not into subfaces of a face: those only when they are
/// visited themselves; external references are not entered). Without a palette
/// mapping (mapping index -1) the visitor computes every coordinate itself, from the
/// put matrix for the planar types or by projection for the others; with one, the
/// faces take its index and the record core computes the coordinates.
class MapTextureVisitor : public fltapi::RecordVisitor
{
public:
    MapTextureVisitor(const std::array<osg::Vec3d, 4>& points, const std::array<osg::Vec2d, 4>& uvs,
                      double degreesPerHorizontalRepetition, double degreesPerVerticalRepetition,
                      const osg::Vec3d& axis, int textureIndex, int mappingIndex, int mappingType, int layer,
                      int previousLayer, const osg::Matrixd& putMatrix);

    void apply(fltapi::FaceRecord& face) override;
    void apply(fltapi::DofRecord& dof) override;
    void apply(fltapi::PrimNodeRecord& node) override;
    using fltapi::RecordVisitor::apply;

    /// The cylindrical or spherical coordinate of vertex `i` of a face, at world
    /// position `p` relative to nothing (P1 is the visitor's), given the face's
    /// longitudes and latitudes (degrees; -999: on the axis) and seam flag.
    osg::Vec2f projectedUv(const osg::Vec3d& p, const std::vector<double>& longitudes,
                           const std::vector<double>& latitudes, size_t i, bool seam) const;

    /// The local-to-world matrix of the node the visitor is given next.
    osg::Matrixd matrix;
    bool applied = false;
    /// Set for a run that only works the coordinates out, writing nothing;
    /// `unrepresentable` then tells whether one of them is beyond a float.
    bool computeOnly = false;
    bool unrepresentable = false;
    /// What the mapping sequence kept from before its first apply, for putting a
    /// previous layer back.
    FaceLayers savedLayers;
    FaceBaseLayers savedBaseLayers;

    FaceIndices getOldTextureIndices() const { return oldTextureIndices; }
    FaceIndices getOldMappingIndices() const { return oldMappingIndices; }
    std::vector<VertexChange> getVertexChanges() const { return vertexChanges; }
    FaceLayers getFoundLayers() const { return foundLayers; }
    FaceBaseLayers getFoundBaseLayers() const { return foundBaseLayers; }

private:
    /// The texture coordinate of a world position: put matrix or projection.
    osg::Vec2f coordinate(const osg::Vec3d& world, const std::vector<double>& longitudes,
                          const std::vector<double>& latitudes, size_t i, bool seam) const;
    void restorePreviousLayer(fltapi::FaceRecord& face);
    void addVertexChange(fltapi::Record* kept, fltapi::Record* textured, fltapi::VertexListRecord* list,
                         const osg::Vec2f& uv);
    void mapWithoutPalette(fltapi::FaceRecord& face);
    void mapWithPalette(fltapi::FaceRecord& face);
    /// Converts the vertex at `i` to a kind with a texture coordinate when it has none;
    /// the record that holds the coordinate afterwards.
    fltapi::Record* texturedVertex(fltapi::VertexListRecord& list, int32_t i, fltapi::Record* vertex);
    osg::Vec3d world(const osg::Vec3d& local) const;

    std::array<osg::Vec3d, 4> points;
    std::array<osg::Vec2d, 4> uvs;
    double degreesPerHorizontalRepetition;
    double degreesPerVerticalRepetition;
    osg::Vec3d xAxis, yAxis, zAxis;
    int textureIndex;
    int mappingIndex;
    int mappingType;
    int layer;
    int previousLayer;
    osg::Matrixd putMatrix;

    FaceIndices oldTextureIndices;
    FaceIndices oldMappingIndices;
    std::vector<VertexChange> vertexChanges;
    FaceLayers foundLayers;
    FaceBaseLayers foundBaseLayers;
};

/// The parameters of a mapping, as the tool collects them.
struct MapTextureParameters
{
    int mappingType = THREEPOINT;
    bool addToPalette = false;
    /// P1-P4 in world coordinates; their roles depend on the type and the mode.
    std::array<osg::Vec3d, 4> points;
    /// T1-T4, the texture coordinates of P1-P4 (the planar types), or the corners of
    /// the patch the projections spread over.
    std::array<osg::Vec2d, 4> uvs = {{osg::Vec2d(0, 0), osg::Vec2d(1, 0), osg::Vec2d(1, 1), osg::Vec2d(0, 1)}};
    /// 360 / horizontal repetitions, -180 / vertical repetitions.
    double degreesPerHorizontalRepetition = 360.0;
    double degreesPerVerticalRepetition = -180.0;
    /// The repetition count of a mapping with palette.
    double paletteRepetitions = 1.0;
    int layer = 0;
};

/// Why no mapping can be made with `p`: its points or texture coordinates coincide or
/// lie on one line, a repetition count is zero, not a number or (kept in a palette)
/// beyond a float, or a point or coordinate is not a finite number; empty when the
/// mapping can be made. Only what the type and mode use is looked at.
std::string mappingProblem(const MapTextureParameters& p);

/// One mapping sequence on one document: the mapping with the current parameters,
/// applied again after each change, and what the sequence kept from before its first
/// apply to put a previous layer back. The map-texture tool holds one, and
/// `zelk.mapTexture` reaches it through a tool of its own.
class MapTextureMapping
{
public:
    /// What one apply did.
    struct Result
    {
        /// The selected nodes below which a face changed.
        SurfaceOperation::Records records;
        FaceIndices oldTextureIndices;
        FaceIndices oldMappingIndices;
        FaceLayers foundLayers;
        std::vector<VertexChange> vertexChanges;
    };

    MapTextureParameters parameters;
    /// The layer of the previous apply of the sequence.
    int appliedLayer = 0;
    /// The palette record of the sequence, made by its first apply with palette.
    osg::ref_ptr<fltapi::TextureMappingPaletteRecord> paletteRecord;
    FaceLayers savedLayers;
    FaceBaseLayers savedBaseLayers;

    /// A new sequence: the saved state forgotten, the palette record let go (it stays
    /// in the file).
    void startSequence();
    /// Maps the current texture of `model` onto its selection with the parameters
    /// (for THREEPOINT, P4 and T4 are derived first). Re-synchronises what changed;
    /// the caller records the command, marks the document and refreshes the selection.
    Result apply(ModelBase& model);

private:
    /// The sequence's palette record, made and inserted into the header on first use
    /// (`apply` makes it the current mapping once it mapped a polygon); its index, or
    /// -1 without a file.
    int preparePaletteRecord(ModelBase& model);
    void writePaletteRecord();
    /// Takes the sequence's palette record out of the file again (an apply that mapped nothing).
    void dropPaletteRecord(ModelBase& model);
};

#endif
