// The remove-texture tool, its visitor and its command.
#include <tools/DetextureTool.h>

#include <selection/SelectionKinds.h>
#include <selection/SelectionSet.h>

#include <fltapi/PrimaryRecords.h>
#include <fltapi/TextureRecords.h>
#include <fltapi/VertexRecords.h>

#include <algorithm>

// Named: the unity build joins this file with the other tools' files.
namespace detexturing {

// The texture fields of a face (OpenFlight layout), -1 for none.
const uint64_t DETAIL_TEXTURE = 26;
const uint64_t TEXTURE = 28;
const uint64_t TEXTURE_MAPPING = 64;

int32_t field(const fltapi::FaceRecord& face, uint64_t offset) { return face.getField<int16_t>(offset, -1); }

void setField(fltapi::FaceRecord& face, uint64_t offset, int32_t value)
{
    face.setField<int16_t>(offset, static_cast<int16_t>(value));
}

/// Puts `wanted` in place of the first reference to `present` in `list`; nothing when
/// the list holds none.
void exchange(fltapi::VertexListRecord* list, fltapi::Record* present, fltapi::Record* wanted)
{
    if (!list || present == wanted) return;
    const int32_t at = list->indexOf(present);
    if (at >= 0) list->setVertex(at, wanted);
}

bool holds(const fltapi::PrimNodeRecord& parent, const fltapi::Record* child)
{
    for (const auto& held : parent.getChildren())
        if (held.get() == child) return true;
    return false;
}

void rekey(FaceIndices& indices, const fltapi::FaceRecord* oldFace, fltapi::FaceRecord* newFace)
{
    const auto found = indices.find(oldFace);
    if (found == indices.end()) return;
    const int32_t value = found->second;
    indices.erase(found);
    indices.emplace(newFace, value);
}

} // namespace detexturing

// ------------------------------------------------------------ layers

LayerBackup LayerBackup::of(fltapi::FaceRecord& face)
{
    LayerBackup backup;
    auto hold = [&backup](fltapi::PrimNodeRecord* parent, int opcode) {
        if (!parent) return;
        for (fltapi::Record* child : parent->getChildrenWithOpcode(opcode))
            backup.records.push_back({parent, child, child->getPosition()});
    };
    hold(&face, fltapi::MultiTextureRecord::OPCODE);
    hold(face.getVertexList(), fltapi::UVListRecord::OPCODE);
    return backup;
}

void LayerBackup::takeOut() const
{
    for (const Held& held : records)
        if (held.parent) held.parent->removeChild(held.record.get());
}

void LayerBackup::putBack() const
{
    // Each record goes back before the one that took its place, in the order of the
    // places, so that every node has its children in the order they were.
    std::vector<const Held*> ordered;
    for (const Held& held : records) ordered.push_back(&held);
    std::stable_sort(ordered.begin(), ordered.end(), [](const Held* a, const Held* b) {
        return a->parent != b->parent ? a->parent.get() < b->parent.get() : a->position < b->position;
    });
    for (const Held* held : ordered)
    {
        fltapi::PrimNodeRecord* parent = held->parent.get();
        if (!parent || detexturing::holds(*parent, held->record.get())) continue;
        if (fltapi::Record* at = parent->getChild(held->position)) parent->insertChildBefore(held->record.get(), at);
        else parent->addChild(held->record.get(), true);
    }
}

void LayerBackup::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    auto* newParent = dynamic_cast<fltapi::PrimNodeRecord*>(newRecord);
    for (Held& held : records)
    {
        if (newParent && held.parent.get() == oldRecord) held.parent = newParent;
        if (held.record.get() == oldRecord) held.record = newRecord;
    }
}

// ------------------------------------------------------------ visitor

DetextureVisitor::DetextureVisitor() : RecordVisitor(TRAVERSE_LOCAL) {}

void DetextureVisitor::apply(fltapi::FaceRecord& face)
{
    using namespace detexturing;
    if (const int32_t texture = field(face, TEXTURE); texture != -1)
    {
        removed.oldTextureIndices.emplace(&face, texture);
        setField(face, TEXTURE, -1);
        applied = true;
    }
    if (!face.getTextureLayers().empty())
    {
        LayerBackup layers = LayerBackup::of(face);
        layers.takeOut();
        removed.oldLayers.emplace(&face, std::move(layers));
        applied = true;
    }
    if (const int32_t detail = field(face, DETAIL_TEXTURE); detail != -1)
    {
        removed.oldDetailTextureIndices.emplace(&face, detail);
        setField(face, DETAIL_TEXTURE, -1);
        applied = true;
    }
    // A database older than the field has no mapping to take off. With the layers
    // gone and layer 0 without mapping there are no coordinates left to compute.
    if (face.getTextureMappingIndex(0) != -1)
    {
        removed.oldMappingIndices.emplace(&face, field(face, TEXTURE_MAPPING));
        setField(face, TEXTURE_MAPPING, -1);
        applied = true;
    }
    if (fltapi::VertexListRecord* list = face.getVertexList())
    {
        const int32_t n = list->getNumVertices();
        for (int32_t i = 0; i < n; ++i)
        {
            // Held: the list lets go of it when its replacement takes its place.
            const osg::ref_ptr<fltapi::Record> vertex = list->getVertex(i);
            if (!vertex) continue;
            fltapi::Record* plain = nullptr;
            if (vertex->getOpcode() == fltapi::TextureVertexRecord::OPCODE)
                plain = fltapi::convertToVertex(vertex.get(), list);
            else if (vertex->getOpcode() == fltapi::NormalTextureVertexRecord::OPCODE)
                plain = fltapi::convertToNormalVertex(vertex.get(), list);
            if (!plain) continue;
            removed.replacements.push_back({vertex, plain, list});
            // Coordinates taken off are a change like any index: they come back on undo.
            applied = true;
        }
    }
    traverse(face);
}

// ------------------------------------------------------------ command

DetextureCommand::DetextureCommand(ModelBase& model) : SurfaceCommand(model) { name = "Remove Texture"; }

void DetextureCommand::undo()
{
    for (const VertexReplacement& r : removed.replacements)
        detexturing::exchange(r.vertexList.get(), r.newVertex.get(), r.oldVertex.get());
    for (const auto& entry : removed.oldLayers) entry.second.putBack();
    for (const auto& entry : removed.oldTextureIndices)
        detexturing::setField(*entry.first, detexturing::TEXTURE, entry.second);
    for (const auto& entry : removed.oldDetailTextureIndices)
        detexturing::setField(*entry.first, detexturing::DETAIL_TEXTURE, entry.second);
    for (const auto& entry : removed.oldMappingIndices)
        detexturing::setField(*entry.first, detexturing::TEXTURE_MAPPING, entry.second);
    finishUndoRedo(false);
}

void DetextureCommand::redo()
{
    for (const auto& entry : removed.oldLayers) entry.second.takeOut();
    for (const auto& entry : removed.oldTextureIndices) detexturing::setField(*entry.first, detexturing::TEXTURE, -1);
    for (const auto& entry : removed.oldDetailTextureIndices)
        detexturing::setField(*entry.first, detexturing::DETAIL_TEXTURE, -1);
    for (const auto& entry : removed.oldMappingIndices)
        detexturing::setField(*entry.first, detexturing::TEXTURE_MAPPING, -1);
    for (const VertexReplacement& r : removed.replacements)
        detexturing::exchange(r.vertexList.get(), r.oldVertex.get(), r.newVertex.get());
    finishUndoRedo(true);
}

void DetextureCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    SurfaceCommand::replaceRecord(oldRecord, newRecord);
    if (!oldRecord || !newRecord) return;
    if (auto* face = dynamic_cast<fltapi::FaceRecord*>(newRecord))
    {
        const auto* oldFace = dynamic_cast<const fltapi::FaceRecord*>(oldRecord);
        for (FaceIndices* indices :
             {&removed.oldTextureIndices, &removed.oldDetailTextureIndices, &removed.oldMappingIndices})
            detexturing::rekey(*indices, oldFace, face);
        const auto found = removed.oldLayers.find(oldFace);
        if (found != removed.oldLayers.end())
        {
            LayerBackup layers = found->second;
            removed.oldLayers.erase(found);
            removed.oldLayers.emplace(face, std::move(layers));
        }
    }
    auto* newList = dynamic_cast<fltapi::VertexListRecord*>(newRecord);
    if (fltapi::isVertexOpcode(newRecord->getOpcode()) || newList)
        for (VertexReplacement& r : removed.replacements)
        {
            if (r.oldVertex.get() == oldRecord) r.oldVertex = newRecord;
            if (r.newVertex.get() == oldRecord) r.newVertex = newRecord;
            if (newList && r.vertexList.get() == oldRecord) r.vertexList = newList;
        }
    for (auto& entry : removed.oldLayers) entry.second.replaceRecord(oldRecord, newRecord);
}

std::string DetextureCommand::getScriptText() const { return "zelk.removeTexture()"; }

std::string DetextureCommand::getDescriptionText() const
{
    return "--\n"
           "-- zelk.removeTexture()\n"
           "-- Removes all texture and texture mapping indices from the currently selected nodes.\n"
           "-- returns: true if any texture or texture mapping was removed.\n";
}

// ------------------------------------------------------------ operation

DetextureOperation::DetextureOperation()
{
    rollsUp = false;
    replacesDisplay = true;
}

void DetextureOperation::applyTo(ModelBase&, SelectionSet& selection)
{
    static const int modes[] = {POLYGON_MODE, OBJECT_MODE, GROUP_MODE, LOD_MODE, DOF_MODE, SWITCH_MODE, HEADER_MODE};
    DetextureVisitor visitor;
    for (const int mode : modes)
    {
        Selection* picked = selection.getSelectionForMode(mode);
        const SelectionKind* kind = picked ? findSelectionKind(mode) : nullptr;
        if (!kind || !kind->records) continue;
        for (fltapi::Record* node : kind->records(*picked))
        {
            if (!node) continue;
            visitor.clearApplied();
            node->accept(visitor);
            if (visitor.isApplied()) changed(node);
        }
    }
    removed = std::move(visitor.getRemoved());
}

std::unique_ptr<SurfaceCommand> DetextureOperation::makeCommand(ModelBase& model) const
{
    auto command = std::make_unique<DetextureCommand>(model);
    command->setRemoved(removed);
    return command;
}

// ------------------------------------------------------------ tool

void DetextureTool::apply()
{
    if (!model) return;
    DetextureOperation operation;
    runOperation(operation);
}
