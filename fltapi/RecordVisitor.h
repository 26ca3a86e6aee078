// -*- c++ -*-
#ifndef FLTAPI_RECORDVISITOR
#define FLTAPI_RECORDVISITOR 1

#include <set>

namespace fltapi {

class Record;
class PrimNodeRecord;
class HeaderRecord;
class GroupRecord;
class ObjectRecord;
class FaceRecord;
class InstanceReferenceRecord;
class InstanceDefinitionRecord;
class ExtensionRecord;
class CommentRecord;
class LongIDRecord;
class ReplicateRecord;
class NameTableRecord;
class IndexedStringRecord;
class ColorPaletteRecord;
class TexturePaletteRecord;
class MaterialPaletteRecord;
class LinkagePaletteRecord;
class SoundPaletteRecord;
class LineStylePaletteRecord;
class LightSourcePaletteRecord;
class LightPointAppearancePaletteRecord;
class LightPointAnimationPaletteRecord;
class ShaderPaletteRecord;
class VertexPaletteRecord;
class VertexRecord;
class NormalVertexRecord;
class NormalTextureVertexRecord;
class TextureVertexRecord;
class VertexListRecord;
class MorphVertexListRecord;
class VectorRecord;
class OldVertexRecord;
class OldVertexColorRecord;
class OldVertexColorNormalRecord;
class OldLodRecord;
class LodRecord;
class DofRecord;
class SwitchRecord;
class MatrixRecord;
class GeneralMatrixRecord;
class MultiTextureRecord;
class UVListRecord;
class BspRecord;
class SoundRecord;
class ClipRegionRecord;
class TextRecord;
class CatRecord;
class CatDataRecord;
class CurveRecord;
class RoadSegmentRecord;
class RoadZoneRecord;
class RoadPathRecord;
class RoadConstructionRecord;
class BoundingBoxRecord;
class BoundingSphereRecord;
class BoundingCylinderRecord;
class BoundingConvexHullRecord;
class BoundingVolumeCenterRecord;
class BoundingVolumeOrientationRecord;
class BoundingHistogramRecord;
class MeshRecord;
class LocalVertexPoolRecord;
class MeshPrimitiveRecord;
class LightSourceRecord;
class LightPointRecord;
class IndexedLightPointRecord;
class LightPointSystemRecord;
class ExternalRecord;

/// Double-dispatch visitor over record trees. One `apply` per record class, listed
/// by record family (as in `recordKinds()`); the defaults forward
/// ancillary records to `apply(Record&)` and primary records to
/// `apply(PrimNodeRecord&)`, except that old vertices go to `apply(Record&)`. The
/// classes without an overload of their own (the Push and Pop records, the
/// transformations other than the matrices, the texture mapping and old material
/// palettes) reach `apply(Record&)` directly.
class RecordVisitor
{
public:
    enum TraversalMode
    {
        TRAVERSE_NONE = 0,
        TRAVERSE_ALL = 1,
        TRAVERSE_LOCAL = 4
    };

    explicit RecordVisitor(int traversalMode = TRAVERSE_NONE, const bool& revisitInstances = false);
    virtual ~RecordVisitor();

    // The primary and ancillary records
    virtual void apply(HeaderRecord& record);
    virtual void apply(GroupRecord& record);
    virtual void apply(ObjectRecord& record);
    virtual void apply(FaceRecord& record);
    virtual void apply(InstanceReferenceRecord& record);
    /// Nothing: definitions are reached only through their references.
    virtual void apply(InstanceDefinitionRecord& record);
    virtual void apply(ExtensionRecord& record);
    virtual void apply(CommentRecord& record);
    virtual void apply(LongIDRecord& record);
    virtual void apply(ReplicateRecord& record);
    virtual void apply(NameTableRecord& record);
    virtual void apply(IndexedStringRecord& record);

    // Palettes
    virtual void apply(ColorPaletteRecord& record);
    virtual void apply(TexturePaletteRecord& record);
    virtual void apply(MaterialPaletteRecord& record);
    virtual void apply(LinkagePaletteRecord& record);
    virtual void apply(SoundPaletteRecord& record);
    virtual void apply(LineStylePaletteRecord& record);
    virtual void apply(LightSourcePaletteRecord& record);
    virtual void apply(LightPointAppearancePaletteRecord& record);
    virtual void apply(LightPointAnimationPaletteRecord& record);
    virtual void apply(ShaderPaletteRecord& record);

    // Vertices
    virtual void apply(VertexPaletteRecord& record);
    virtual void apply(VertexRecord& record);
    virtual void apply(NormalVertexRecord& record);
    virtual void apply(NormalTextureVertexRecord& record);
    virtual void apply(TextureVertexRecord& record);
    virtual void apply(VertexListRecord& record);
    virtual void apply(MorphVertexListRecord& record);
    virtual void apply(VectorRecord& record);
    virtual void apply(OldVertexRecord& record);
    virtual void apply(OldVertexColorRecord& record);
    virtual void apply(OldVertexColorNormalRecord& record);

    // LOD, switch and DOF nodes
    virtual void apply(OldLodRecord& record);
    virtual void apply(LodRecord& record);
    virtual void apply(DofRecord& record);
    virtual void apply(SwitchRecord& record);

    // Transformations
    virtual void apply(MatrixRecord& record);
    virtual void apply(GeneralMatrixRecord& record);

    // Texture layers
    virtual void apply(MultiTextureRecord& record);
    virtual void apply(UVListRecord& record);

    // Nodes kept as read
    virtual void apply(BspRecord& record);
    virtual void apply(SoundRecord& record);
    virtual void apply(ClipRegionRecord& record);
    virtual void apply(TextRecord& record);
    virtual void apply(CatRecord& record);
    virtual void apply(CatDataRecord& record);
    virtual void apply(CurveRecord& record);

    // Roads
    virtual void apply(RoadSegmentRecord& record);
    virtual void apply(RoadZoneRecord& record);
    virtual void apply(RoadPathRecord& record);
    virtual void apply(RoadConstructionRecord& record);

    // Bounding volumes
    virtual void apply(BoundingBoxRecord& record);
    virtual void apply(BoundingSphereRecord& record);
    virtual void apply(BoundingCylinderRecord& record);
    virtual void apply(BoundingConvexHullRecord& record);
    virtual void apply(BoundingVolumeCenterRecord& record);
    virtual void apply(BoundingVolumeOrientationRecord& record);
    virtual void apply(BoundingHistogramRecord& record);

    // Meshes
    virtual void apply(MeshRecord& record);
    virtual void apply(LocalVertexPoolRecord& record);
    virtual void apply(MeshPrimitiveRecord& record);

    // Lights
    virtual void apply(LightSourceRecord& record);
    virtual void apply(LightPointRecord& record);
    virtual void apply(IndexedLightPointRecord& record);
    virtual void apply(LightPointSystemRecord& record);

    // External references
    /// Nothing in mode 4; otherwise the primary-record overload.
    virtual void apply(ExternalRecord& record);

    // Every node, then every record
    virtual void apply(PrimNodeRecord& record);
    virtual void apply(Record& record);

    /// The default continuation: the delegate when set, else (unless the mode is 0)
    /// the record's own `traverse`.
    void traverse(Record& record);

    /// The default of the External Reference overload: nothing in mode 4, otherwise
    /// `apply(PrimNodeRecord&)`; the default of the `ExternalRecord` overload.
    void applyExternalReference(PrimNodeRecord& record);
    /// The default of the Instance Reference overload: visits the child at position 0
    /// of the referenced instance definition (instance number: i16 at raw offset 6),
    /// once per visitor unless `revisitInstances` is set.
    void applyInstanceReference(PrimNodeRecord& record);

    int getTraversalMode() const { return _traversalMode; }
    void setTraversalMode(int mode) { _traversalMode = mode; }
    RecordVisitor* getDelegate() const { return _delegate; }
    void setDelegate(RecordVisitor* delegate) { _delegate = delegate; }
    bool getRevisitInstances() const { return _revisitInstances; }
    /// Set by a visitor that never adds, removes or moves a child of any node it
    /// meets: nodes then walk their children as they stand instead of a held copy
    /// (holding and letting go of each child is a locked operation, which a large
    /// walk pays for at every node).
    bool keepsChildren() const { return _keepsChildren; }
    void setKeepsChildren(bool keeps) { _keepsChildren = keeps; }

protected:
    RecordVisitor* _delegate;
    int _traversalMode;
    std::set<PrimNodeRecord*> _visitedInstanceDefinitions;
    /// The definitions being visited: a definition that refers to itself, directly
    /// or through others, is not entered again, and chains of references stop at the
    /// nesting depth that files may have.
    std::set<PrimNodeRecord*> _activeInstanceDefinitions;
    bool _revisitInstances;
    bool _keepsChildren = false;
};

} // namespace fltapi

#endif
