// The apply-colour tool, its visitor and its command.
#include <tools/ColorizeTool.h>

#include <selection/SelectionKinds.h>
#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>

#include <fltapi/FltFile.h>
#include <fltapi/FltVertex.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <algorithm>

// Named: the unity build joins this file with the other tools' files.
namespace colorizing {

// The colour fields of a face (OpenFlight layout): flags, packed primary colour,
// primary colour index.
const uint64_t FACE_FLAGS = 44;
const uint64_t FACE_PACKED_COLOR = 56;
const uint64_t FACE_COLOR_INDEX = 68;

// The colour fields of the four vertex kinds (OpenFlight layouts, opcodes 68 to 71).
const uint64_t VERTEX_FLAGS = 6;
struct VertexColorFields
{
    uint64_t packedColor, colorIndex;
};
const VertexColorFields VERTEX_FIELDS[4] = {{32, 36}, {44, 48}, {52, 56}, {40, 44}};

const VertexColorFields* fieldsOf(const fltapi::Record& vertex)
{
    return fltapi::isVertexOpcode(vertex.getOpcode()) ? &VERTEX_FIELDS[vertex.getOpcode() - 68] : nullptr;
}

} // namespace colorizing

// ------------------------------------------------------------ colours

ColorState ColorState::ofFace(const fltapi::FaceRecord& face)
{
    ColorState state;
    state.flags = face.getField<uint32_t>(colorizing::FACE_FLAGS);
    state.packedColor = face.getField<uint32_t>(colorizing::FACE_PACKED_COLOR);
    state.colorIndex = face.getField<uint32_t>(colorizing::FACE_COLOR_INDEX);
    return state;
}

void ColorState::restoreFace(fltapi::FaceRecord& face) const
{
    face.setField<uint32_t>(colorizing::FACE_FLAGS, flags);
    face.setField<uint32_t>(colorizing::FACE_PACKED_COLOR, packedColor);
    face.setField<uint32_t>(colorizing::FACE_COLOR_INDEX, colorIndex);
}

ColorState ColorState::ofVertex(const fltapi::Record& vertex)
{
    ColorState state;
    const colorizing::VertexColorFields* fields = colorizing::fieldsOf(vertex);
    if (!fields) return state;
    state.flags = vertex.getField<uint16_t>(colorizing::VERTEX_FLAGS);
    state.packedColor = vertex.getField<uint32_t>(fields->packedColor);
    state.colorIndex = vertex.getField<uint32_t>(fields->colorIndex);
    return state;
}

void ColorState::restoreVertex(fltapi::Record& vertex) const
{
    const colorizing::VertexColorFields* fields = colorizing::fieldsOf(vertex);
    if (!fields) return;
    vertex.setField<uint16_t>(colorizing::VERTEX_FLAGS, static_cast<uint16_t>(flags));
    vertex.setField<uint32_t>(fields->packedColor, packedColor);
    vertex.setField<uint32_t>(fields->colorIndex, colorIndex);
}

void AppliedColor::applyToFace(fltapi::FaceRecord& face) const
{
    if (packed) face.setPrimaryPackedColor(fltapi::PackedColor::fromWord(packedColor));
    else face.setPrimaryColorIndex(colorIndex);
}

void AppliedColor::applyToVertex(fltapi::Record& vertex) const
{
    if (packed) fltapi::setVertexPackedColor(&vertex, fltapi::PackedColor::fromWord(packedColor));
    else fltapi::setVertexColorIndex(&vertex, colorIndex);
}

// ------------------------------------------------------------ visitor

ColorizeVisitor::ColorizeVisitor(const AppliedColor& c) : RecordVisitor(TRAVERSE_LOCAL), color(c) {}

void ColorizeVisitor::apply(fltapi::FaceRecord& face)
{
    oldColors.emplace(&face, ColorState::ofFace(face));
    color.applyToFace(face);
    applied = true;
    traverse(face);
}

// ------------------------------------------------------------ command

ColorizeCommand::ColorizeCommand(ModelBase& model) : SurfaceCommand(model) { name = "Apply Color"; }

void ColorizeCommand::setOldColors(const FaceColors& faces, const VertexColors& vertices)
{
    oldFaceColors = faces;
    oldVertexColors = vertices;
}

void ColorizeCommand::undo()
{
    for (const auto& entry : oldFaceColors) entry.second.restoreFace(*entry.first);
    for (const auto& entry : oldVertexColors) entry.second.restoreVertex(*entry.first);
    finishUndoRedo(false);
}

void ColorizeCommand::redo()
{
    for (const auto& entry : oldFaceColors) color.applyToFace(*entry.first);
    for (const auto& entry : oldVertexColors) color.applyToVertex(*entry.first);
    finishUndoRedo(true);
}

void ColorizeCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    SurfaceCommand::replaceRecord(oldRecord, newRecord);
    if (!oldRecord || !newRecord) return;
    if (auto* face = dynamic_cast<fltapi::FaceRecord*>(newRecord))
    {
        const auto found = oldFaceColors.find(static_cast<const fltapi::FaceRecord*>(
            dynamic_cast<fltapi::FaceRecord*>(oldRecord)));
        if (found != oldFaceColors.end())
        {
            const ColorState state = found->second;
            oldFaceColors.erase(found);
            oldFaceColors.emplace(face, state);
        }
    }
    if (fltapi::isVertexOpcode(newRecord->getOpcode()))
    {
        const auto found = oldVertexColors.find(static_cast<const fltapi::Record*>(oldRecord));
        if (found != oldVertexColors.end())
        {
            const ColorState state = found->second;
            oldVertexColors.erase(found);
            oldVertexColors.emplace(newRecord, state);
        }
    }
}

std::string ColorizeCommand::getScriptText() const { return "zelk.applyColor()"; }

std::string ColorizeCommand::getDescriptionText() const
{
    return "--\n"
           "-- zelk.applyColor()\n"
           "-- Applies the current color to the currently selected nodes.\n"
           "-- returns: true if any color was applied.\n";
}

// ------------------------------------------------------------ operation

AppliedColor ColorizeOperation::currentColor(ModelBase& model)
{
    AppliedColor color;
    fltapi::FltFile* file = model.getFltFile();
    color.packed = file && file->getHeader() && file->getHeader()->isPackedColorMode();
    const CurrentEntriesBase& entries = model.getCurrentEntries();
    if (color.packed) color.packedColor = entries.getCurrentPackedColor();
    else
    {
        // An index outside the palette would be stored as "no colour": the nearest entry is used.
        const int index = std::clamp(entries.getCurrentColorIndex(), 0, 1023);
        const int intensity = std::clamp(entries.getCurrentColorIntensity(), 0, 127);
        color.colorIndex = static_cast<uint32_t>(index * 128 + intensity);
    }
    return color;
}

bool ColorizeOperation::applyToRecord(fltapi::Record* node)
{
    if (!node) return false;
    ColorizeVisitor visitor(color);
    node->accept(visitor);
    if (!visitor.isApplied()) return false;
    // A face met before keeps the colour it had before the run.
    for (const auto& entry : visitor.getOldColors()) oldFaceColors.insert(entry);
    return true;
}

void ColorizeOperation::applyToVertex(fltapi::Record* vertex, fltapi::Record* polygon)
{
    if (!vertex) return;
    oldVertexColors.emplace(vertex, ColorState::ofVertex(*vertex));
    color.applyToVertex(*vertex);
    if (polygon) changed(polygon);
}

void ColorizeOperation::applyTo(ModelBase&, SelectionSet& selection)
{
    static const int modes[] = {VERTEX_MODE, EDGE_MODE, POLYGON_MODE, OBJECT_MODE, GROUP_MODE,
                                LOD_MODE,    DOF_MODE,  SWITCH_MODE,  HEADER_MODE};
    for (const int mode : modes)
    {
        Selection* picked = selection.getSelectionForMode(mode);
        if (!picked) continue;
        if (const auto* vertices = dynamic_cast<const VertexSelection*>(picked))
        {
            for (const SelectedVertex& vertex : vertices->getVertices())
                applyToVertex(vertex.getVertexRecord(), vertex.getRecord() ? vertex.getRecord()->getParent() : nullptr);
            continue;
        }
        if (const auto* edges = dynamic_cast<const EdgeSelection*>(picked))
        {
            for (const osg::ref_ptr<FltEdge>& edge : edges->getEdges())
                for (const FltVertex* end : {edge->getFirst(), edge->getSecond()})
                    if (end) applyToVertex(end->getVertexRecord(), end->getRecord() ? end->getRecord()->getParent() : nullptr);
            continue;
        }
        const SelectionKind* kind = findSelectionKind(mode);
        if (!kind || !kind->records) continue;
        for (fltapi::Record* node : kind->records(*picked))
            if (applyToRecord(node)) changed(node);
    }
}

std::unique_ptr<SurfaceCommand> ColorizeOperation::makeCommand(ModelBase& model) const
{
    auto command = std::make_unique<ColorizeCommand>(model);
    command->setColor(color);
    command->setOldColors(oldFaceColors, oldVertexColors);
    return command;
}

// ------------------------------------------------------------ tool

void ColorizeTool::apply()
{
    if (!model) return;
    ColorizeOperation operation(ColorizeOperation::currentColor(*model));
    runOperation(operation);
}
