#include <fltapi/RecordKind.h>
#include <fltapi/AncillaryRecords.h>
#include <fltapi/BoundingVolumeRecords.h>
#include <fltapi/ControlRecords.h>
#include <fltapi/ExternalReferences.h>
#include <fltapi/FltFile.h>
#include <fltapi/Input.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/MeshRecords.h>
#include <fltapi/MorePaletteRecords.h>
#include <fltapi/OldVertexRecords.h>
#include <fltapi/OtherNodeRecords.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RoadRecords.h>
#include <fltapi/TextureRecords.h>
#include <fltapi/TransformRecords.h>
#include <fltapi/VertexRecords.h>

#include <framework/base/Messenger.h>

#include <array>

namespace fltapi {

namespace {

/// A kind without a class of its own that is still padded to its current size when
/// read short: its records are kept as read.
RecordKind keptAsRead(int opcode, uint32_t size)
{
    RecordKind kind;
    kind.opcode = opcode;
    kind.size = size;
    kind.make = &detail::makeKind<UnknownRecord>;
    return kind;
}

} // namespace

const std::vector<RecordKind>& recordKinds()
{
    // One row per kind, by family. The named node kinds give their default-name prefix,
    // their number's index among the file's counters and the header field that keeps
    // their last number.
    static const std::vector<RecordKind> kinds = {
        // Primary and ancillary records
        kindOf<HeaderRecord>(324),
        kindOf<GroupRecord>(44).namedAfterHeader("g", 3, 52),
        kindOf<ObjectRecord>(28).named("o", 4, 56),
        kindOfInline<FaceRecord>(80).named("p", 5, 58),
        kindOf<InstanceReferenceRecord>(8),
        kindOf<InstanceDefinitionRecord>(8),
        kindOf<ExtensionRecord>(24),
        kindOf<ContinuationRecord>(4),
        kindOf<CommentRecord>(8),
        kindOf<LongIDRecord>(8),
        kindOf<ReplicateRecord>(8),
        kindOf<NameTableRecord>(20),
        kindOf<IndexedStringRecord>(12),
        // Control records
        kindOf<PushLevelRecord>(4),
        kindOf<PopLevelRecord>(4),
        kindOf<PushSubfaceRecord>(4),
        kindOf<PopSubfaceRecord>(4),
        kindOf<PushExtensionRecord>(24),
        kindOf<PopExtensionRecord>(24),
        kindOf<PushAttributeRecord>(8),
        kindOf<PopAttributeRecord>(4),
        // Palettes
        kindOf<ColorPaletteRecord>(4228),
        kindOf<TexturePaletteRecord>(216),
        kindOf<OldMaterialPaletteRecord>(11780),
        kindOf<MaterialPaletteRecord>(84),
        kindOf<LinkagePaletteRecord>(32),
        kindOf<SoundPaletteRecord>(32),
        kindOf<LineStylePaletteRecord>(12),
        kindOf<LightSourcePaletteRecord>(240),
        kindOf<LightPointAppearancePaletteRecord>(412),
        kindOf<LightPointAnimationPaletteRecord>(1352),
        kindOf<ShaderPaletteRecord>(1036),
        // The eyepoint and trackplane palette is carried in file order.
        keptAsRead(EyepointTrackplanePaletteRecord::OPCODE, 4008),
        // Vertices
        kindOf<VertexPaletteRecord>(8),
        kindOfInline<VertexRecord>(40),
        kindOfInline<NormalVertexRecord>(56),
        kindOfInline<NormalTextureVertexRecord>(64),
        kindOfInline<TextureVertexRecord>(48),
        kindOfInline<VertexListRecord>(8),
        kindOf<MorphVertexListRecord>(12),
        kindOf<VectorRecord>(16),
        kindOf<OldVertexRecord>(24),
        kindOf<OldVertexColorRecord>(28),
        kindOf<OldVertexColorNormalRecord>(40),
        // LOD, switch and DOF nodes
        kindOf<OldLodRecord>(40),
        kindOf<LodRecord>(80).named("l", 0, 54),
        kindOf<DofRecord>(384).named("dof", 1, 124),
        kindOf<SwitchRecord>(32).named("sw", 2, 182),
        // Transformations
        kindOf<MatrixRecord>(68),
        kindOf<GeneralMatrixRecord>(68),
        kindOf<RotateAboutEdgeRecord>(64),
        kindOf<TranslateRecord>(56),
        kindOf<ScaleRecord>(48),
        kindOf<RotateAboutPointRecord>(48),
        kindOf<RotateScaleToPointRecord>(96),
        kindOf<PutTransformRecord>(152),
        // Texture layers and mappings
        kindOf<MultiTextureRecord>(16),
        kindOf<UVListRecord>(24),
        kindOf<TextureMappingPaletteRecord>(168),
        // Nodes kept as read
        kindOf<BspRecord>(48).namedAfterHeader("bsp", 9, 180),
        kindOf<SoundRecord>(88).namedAfterHeader("s", 10, 164),
        kindOf<ClipRegionRecord>(280).namedAfterHeader("c", 13, 176),
        kindOf<TextRecord>(320).namedAfterHeader("t", 14, 178),
        kindOf<CatRecord>(80).namedAfterHeader("cat", 16, 258),
        kindOf<CatDataRecord>(32),
        kindOf<CurveRecord>(32).namedAfterHeader("cv", 17, 274),
        // Roads
        kindOf<RoadSegmentRecord>(12),
        kindOf<RoadZoneRecord>(176),
        kindOf<RoadPathRecord>(632).namedAfterHeader("pth", 12, 166),
        kindOf<RoadConstructionRecord>(168).namedAfterHeader("R", 11, 256, ".0"),
        // Bounding volumes
        kindOf<BoundingBoxRecord>(56),
        kindOf<BoundingSphereRecord>(16),
        kindOf<BoundingCylinderRecord>(24),
        kindOf<BoundingConvexHullRecord>(80),
        kindOf<BoundingVolumeCenterRecord>(32),
        kindOf<BoundingVolumeOrientationRecord>(32),
        kindOf<BoundingHistogramRecord>(8),
        // Meshes
        kindOf<MeshRecord>(84).named("m", 8, 300),
        kindOf<LocalVertexPoolRecord>(12),
        kindOf<MeshPrimitiveRecord>(16),
        // Lights
        kindOf<LightSourceRecord>(64).namedAfterHeader("ls", 6, 252),
        kindOf<LightPointRecord>(156).named("lp", 7, 254),
        kindOf<IndexedLightPointRecord>(28).named("lp", 7, 254),
        kindOf<LightPointSystemRecord>(24).namedAfterHeader("lps", 15, 302),
        // External references
        kindOf<ExternalRecord>(216),
    };
    return kinds;
}

const RecordKind* findRecordKind(int opcode)
{
    // Records are made by the million while a file is read: the lookup is one index.
    static const std::array<const RecordKind*, 134> byOpcode = [] {
        std::array<const RecordKind*, 134> index{};
        for (const RecordKind& kind : recordKinds()) index.at(static_cast<size_t>(kind.opcode)) = &kind;
        return index;
    }();
    return opcode >= 0 && static_cast<size_t>(opcode) < byOpcode.size() ? byOpcode[static_cast<size_t>(opcode)]
                                                                        : nullptr;
}

void warnRecordKeptAsRead(const Record& record, Input& stream, const std::string& problem)
{
    std::string source = stream.getSourceName();
    if (source.empty() && record.getFltFile()) source = record.getFltFile()->getFileName();
    std::string where = std::string(record.className());
    if (!source.empty()) where += " in " + source;
    where += " at byte offset " + std::to_string(stream.getRecordOffset());
    // Each bad record of a file is reported.
    Messenger::instance()->warning(where + ": " + problem + " The record is kept as read.", true, 0);
}

} // namespace fltapi
