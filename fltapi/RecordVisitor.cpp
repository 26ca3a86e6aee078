#include <fltapi/RecordVisitor.h>
#include <fltapi/AncillaryRecords.h>
#include <fltapi/FltFile.h>
#include <fltapi/Input.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/MorePaletteRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/TransformRecords.h>
#include <fltapi/TextureRecords.h>
#include <fltapi/BoundingVolumeRecords.h>
#include <fltapi/OldVertexRecords.h>
#include <fltapi/OtherNodeRecords.h>
#include <fltapi/RoadRecords.h>
#include <fltapi/MeshRecords.h>
#include <fltapi/LightPointRecords.h>

namespace fltapi {

RecordVisitor::RecordVisitor(int traversalMode, const bool& revisitInstances)
    : _delegate(nullptr), _traversalMode(traversalMode), _revisitInstances(revisitInstances)
{
}

RecordVisitor::~RecordVisitor() = default;

// The primary and ancillary records
void RecordVisitor::apply(HeaderRecord& record) { apply(static_cast<PrimNodeRecord&>(record)); }
void RecordVisitor::apply(GroupRecord& record) { apply(static_cast<PrimNodeRecord&>(record)); }
void RecordVisitor::apply(ObjectRecord& record) { apply(static_cast<PrimNodeRecord&>(record)); }
void RecordVisitor::apply(FaceRecord& record) { apply(static_cast<PrimNodeRecord&>(record)); }
void RecordVisitor::apply(InstanceReferenceRecord& record) { applyInstanceReference(record); }
void RecordVisitor::apply(InstanceDefinitionRecord&) {}
void RecordVisitor::apply(ExtensionRecord& record) { apply(static_cast<PrimNodeRecord&>(record)); }
void RecordVisitor::apply(CommentRecord& record) { apply(static_cast<Record&>(record)); }
void RecordVisitor::apply(LongIDRecord& record) { apply(static_cast<Record&>(record)); }
void RecordVisitor::apply(ReplicateRecord& record) { apply(static_cast<Record&>(record)); }
void RecordVisitor::apply(NameTableRecord& record) { apply(static_cast<Record&>(record)); }
void RecordVisitor::apply(IndexedStringRecord& record) { apply(static_cast<Record&>(record)); }

// Palettes
void RecordVisitor::apply(ColorPaletteRecord& record) { apply(static_cast<Record&>(record)); }
void RecordVisitor::apply(TexturePaletteRecord& record) { apply(static_cast<Record&>(record)); }
void RecordVisitor::apply(MaterialPaletteRecord& record) { apply(static_cast<Record&>(record)); }
void RecordVisitor::apply(LinkagePaletteRecord& record) { apply(static_cast<Record&>(record)); }
void RecordVisitor::apply(SoundPaletteRecord& record) { apply(static_cast<Record&>(record)); }
void RecordVisitor::apply(LineStylePaletteRecord& record) { apply(static_cast<Record&>(record)); }
void RecordVisitor::apply(LightSourcePaletteRecord& record) { apply(static_cast<Record&>(record)); }
void RecordVisitor::apply(LightPointAppearancePaletteRecord& record) { apply(static_cast<Record&>(record)); }
void RecordVisitor::apply(LightPointAnimationPaletteRecord& record) { apply(static_cast<Record&>(record)); }
void RecordVisitor::apply(ShaderPaletteRecord& record) { apply(static_cast<Record&>(record)); }

// Vertices
void RecordVisitor::apply(VertexPaletteRecord& record) { apply(static_cast<Record&>(record)); }
void RecordVisitor::apply(VertexRecord& record) { apply(static_cast<Record&>(record)); }
void RecordVisitor::apply(NormalVertexRecord& record) { apply(static_cast<Record&>(record)); }
void RecordVisitor::apply(NormalTextureVertexRecord& record) { apply(static_cast<Record&>(record)); }
void RecordVisitor::apply(TextureVertexRecord& record) { apply(static_cast<Record&>(record)); }
void RecordVisitor::apply(VertexListRecord& record) { apply(static_cast<PrimNodeRecord&>(record)); }
void RecordVisitor::apply(MorphVertexListRecord& record) { apply(static_cast<PrimNodeRecord&>(record)); }
void RecordVisitor::apply(VectorRecord& record) { apply(static_cast<Record&>(record)); }
void RecordVisitor::apply(OldVertexRecord& record) { apply(static_cast<Record&>(record)); }
void RecordVisitor::apply(OldVertexColorRecord& record) { apply(static_cast<Record&>(record)); }
void RecordVisitor::apply(OldVertexColorNormalRecord& record) { apply(static_cast<Record&>(record)); }

// LOD, switch and DOF nodes
void RecordVisitor::apply(OldLodRecord& record) { apply(static_cast<PrimNodeRecord&>(record)); }
void RecordVisitor::apply(LodRecord& record) { apply(static_cast<PrimNodeRecord&>(record)); }
void RecordVisitor::apply(DofRecord& record) { apply(static_cast<PrimNodeRecord&>(record)); }
void RecordVisitor::apply(SwitchRecord& record) { apply(static_cast<PrimNodeRecord&>(record)); }

// Transformations
void RecordVisitor::apply(MatrixRecord& record) { apply(static_cast<Record&>(record)); }
void RecordVisitor::apply(GeneralMatrixRecord& record) { apply(static_cast<Record&>(record)); }

// Texture layers
void RecordVisitor::apply(MultiTextureRecord& record) { apply(static_cast<Record&>(record)); }
void RecordVisitor::apply(UVListRecord& record) { apply(static_cast<Record&>(record)); }

// Nodes kept as read
void RecordVisitor::apply(BspRecord& record) { apply(static_cast<PrimNodeRecord&>(record)); }
void RecordVisitor::apply(SoundRecord& record) { apply(static_cast<PrimNodeRecord&>(record)); }
void RecordVisitor::apply(ClipRegionRecord& record) { apply(static_cast<PrimNodeRecord&>(record)); }
void RecordVisitor::apply(TextRecord& record) { apply(static_cast<PrimNodeRecord&>(record)); }
void RecordVisitor::apply(CatRecord& record) { apply(static_cast<PrimNodeRecord&>(record)); }
void RecordVisitor::apply(CatDataRecord& record) { apply(static_cast<Record&>(record)); }
void RecordVisitor::apply(CurveRecord& record) { apply(static_cast<PrimNodeRecord&>(record)); }

// Roads
void RecordVisitor::apply(RoadSegmentRecord& record) { apply(static_cast<PrimNodeRecord&>(record)); }
void RecordVisitor::apply(RoadZoneRecord& record) { apply(static_cast<Record&>(record)); }
void RecordVisitor::apply(RoadPathRecord& record) { apply(static_cast<PrimNodeRecord&>(record)); }
void RecordVisitor::apply(RoadConstructionRecord& record) { apply(static_cast<PrimNodeRecord&>(record)); }

// Bounding volumes
void RecordVisitor::apply(BoundingBoxRecord& record) { apply(static_cast<Record&>(record)); }
void RecordVisitor::apply(BoundingSphereRecord& record) { apply(static_cast<Record&>(record)); }
void RecordVisitor::apply(BoundingCylinderRecord& record) { apply(static_cast<Record&>(record)); }
void RecordVisitor::apply(BoundingConvexHullRecord& record) { apply(static_cast<Record&>(record)); }
void RecordVisitor::apply(BoundingVolumeCenterRecord& record) { apply(static_cast<Record&>(record)); }
void RecordVisitor::apply(BoundingVolumeOrientationRecord& record) { apply(static_cast<Record&>(record)); }
void RecordVisitor::apply(BoundingHistogramRecord& record) { apply(static_cast<Record&>(record)); }

// Meshes
void RecordVisitor::apply(MeshRecord& record) { apply(static_cast<PrimNodeRecord&>(record)); }
void RecordVisitor::apply(LocalVertexPoolRecord& record) { apply(static_cast<PrimNodeRecord&>(record)); }
void RecordVisitor::apply(MeshPrimitiveRecord& record) { apply(static_cast<PrimNodeRecord&>(record)); }

// Lights
void RecordVisitor::apply(LightSourceRecord& record) { apply(static_cast<PrimNodeRecord&>(record)); }
void RecordVisitor::apply(LightPointRecord& record) { apply(static_cast<PrimNodeRecord&>(record)); }
void RecordVisitor::apply(IndexedLightPointRecord& record) { apply(static_cast<PrimNodeRecord&>(record)); }
void RecordVisitor::apply(LightPointSystemRecord& record) { apply(static_cast<PrimNodeRecord&>(record)); }

// External references
void RecordVisitor::apply(ExternalRecord& record) { applyExternalReference(record); }

void RecordVisitor::apply(PrimNodeRecord& record) { apply(static_cast<Record&>(record)); }
void RecordVisitor::apply(Record& record) { traverse(record); }

void RecordVisitor::traverse(Record& record)
{
    if (_delegate) record.accept(*_delegate);
    else if (_traversalMode != TRAVERSE_NONE) record.traverse(*this);
}

void RecordVisitor::applyExternalReference(PrimNodeRecord& record)
{
    if (_traversalMode == TRAVERSE_LOCAL) return;
    apply(record);
}

void RecordVisitor::applyInstanceReference(PrimNodeRecord& record)
{
    FltFile* file = record.getFltFile();
    if (!file || file->getInstanceDefinitions().empty()) return;
    PrimNodeRecord* definition = file->getInstanceDefinition(record.getField<int16_t>(6, 0));
    if (!definition) return;
    if (!_revisitInstances && _visitedInstanceDefinitions.count(definition)) return;
    Record* first = definition->getChild(0);
    // Not into a definition already being visited, nor deeper than files may nest.
    if (!first || _activeInstanceDefinitions.size() >= static_cast<size_t>(Input::maxNestingDepth)) return;
    if (!_activeInstanceDefinitions.insert(definition).second) return;
    first->accept(*this);
    _activeInstanceDefinitions.erase(definition);
    if (!_revisitInstances) _visitedInstanceDefinitions.insert(definition);
}

} // namespace fltapi
