// Setting and clearing one index field of the selected polygons: the visitor, the
// command and the operation that the material, shader, texture and texture mapping
// tools share.
#include <tools/FaceIndexTool.h>

#include <selection/SelectionKinds.h>
#include <selection/SelectionSet.h>

#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <algorithm>

// Named: the unity build joins this file with the other tools' files.
namespace faceindex {

// Where the two vertex kinds with texture coordinates keep them (OpenFlight layouts).
uint64_t uvOffset(const fltapi::Record& vertex)
{
    switch (vertex.getOpcode())
    {
    case 70: return 44;
    case 71: return 32;
    default: return 0;
    }
}

} // namespace faceindex

// ------------------------------------------------------------ field

int32_t FaceIndexField::read(const fltapi::FaceRecord& face) const { return face.getField<int16_t>(offset, -1); }

void FaceIndexField::write(fltapi::FaceRecord& face, int32_t value) const
{
    face.setField<int16_t>(offset, static_cast<int16_t>(value));
}

int32_t FaceIndexField::inUse(const fltapi::FaceRecord& face) const
{
    return mapsTexture ? face.getTextureMappingIndex(0) : read(face);
}

// ------------------------------------------------------------ coordinates

FaceUvs FaceUvs::of(const fltapi::FaceRecord& face)
{
    FaceUvs state;
    state.list = face.getVertexList();
    if (state.list)
    {
        const int32_t n = state.list->getNumVertices();
        for (int32_t i = 0; i < n; ++i)
        {
            fltapi::Record* vertex = state.list->getVertex(i);
            const uint64_t at = vertex ? faceindex::uvOffset(*vertex) : 0;
            state.vertices.emplace_back(vertex);
            state.uvs.push_back(at ? vertex->getField<uint64_t>(at) : 0);
        }
    }
    for (int layer = 1; layer <= 7; ++layer)
    {
        std::vector<osg::Vec2f> uvs = face.getLayerUvs(layer);
        if (!uvs.empty()) state.layers[layer] = std::move(uvs);
    }
    return state;
}

void FaceUvs::restore(fltapi::FaceRecord& face) const
{
    if (list)
    {
        const int32_t n = std::min(list->getNumVertices(), static_cast<int32_t>(vertices.size()));
        for (int32_t i = 0; i < n; ++i)
        {
            fltapi::Record* vertex = vertices[static_cast<size_t>(i)].get();
            if (!vertex) continue;
            if (list->getVertex(i) != vertex) list->setVertex(i, vertex);
            if (const uint64_t at = faceindex::uvOffset(*vertex))
                vertex->setField<uint64_t>(at, uvs[static_cast<size_t>(i)]);
        }
    }
    for (int layer = 1; layer <= 7; ++layer)
    {
        const auto kept = layers.find(layer);
        const std::vector<osg::Vec2f> wanted = kept == layers.end() ? std::vector<osg::Vec2f>() : kept->second;
        if (face.getLayerUvs(layer) != wanted) face.setLayerUvs(layer, wanted);
    }
}

void FaceUvs::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    if (list.get() == oldRecord)
        if (auto* newList = dynamic_cast<fltapi::VertexListRecord*>(newRecord)) list = newList;
    for (osg::ref_ptr<fltapi::Record>& vertex : vertices)
        if (vertex.get() == oldRecord) vertex = newRecord;
}

// ------------------------------------------------------------ visitor

FaceIndexVisitor::FaceIndexVisitor(const FaceIndexField& f, Mode m, int32_t index)
    : RecordVisitor(TRAVERSE_LOCAL), field(f), mode(m), newIndex(mode == CLEAR ? -1 : index)
{
}

void FaceIndexVisitor::apply(fltapi::FaceRecord& face)
{
    if (mode == SET || field.inUse(face) != -1)
    {
        // The stored value, whatever the database's revision, so that undo gives the
        // face exactly what it had.
        oldIndices.emplace(&face, field.read(face));
        if (field.mapsTexture) oldUvs.emplace(&face, FaceUvs::of(face));
        field.write(face, newIndex);
        // Every layer with a mapping is computed again, not only layer 0.
        if (field.mapsTexture && face.getFltFile()) face.applyTextureMapping(8);
        applied = true;
    }
    traverse(face);
}

// ------------------------------------------------------------ command

FaceIndexCommand::FaceIndexCommand(ModelBase& model, const FaceIndexField& f) : SurfaceCommand(model), field(f)
{
    name = field.commandName;
}

void FaceIndexCommand::setApplied(int32_t index, const FaceIndices& old, const FaceUvMap& uvsBefore,
                                  const FaceUvMap& uvsAfter)
{
    newIndex = index;
    oldIndices = old;
    oldUvs = uvsBefore;
    newUvs = uvsAfter;
}

void FaceIndexCommand::undo()
{
    for (const auto& entry : oldIndices) field.write(*entry.first, entry.second);
    for (const auto& entry : oldUvs) entry.second.restore(*entry.first);
    finishUndoRedo(false);
}

void FaceIndexCommand::redo()
{
    for (const auto& entry : oldIndices) field.write(*entry.first, newIndex);
    for (const auto& entry : newUvs) entry.second.restore(*entry.first);
    finishUndoRedo(true);
}

void FaceIndexCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    SurfaceCommand::replaceRecord(oldRecord, newRecord);
    if (!oldRecord || !newRecord) return;
    if (auto* face = dynamic_cast<fltapi::FaceRecord*>(newRecord))
    {
        const auto* oldFace = dynamic_cast<const fltapi::FaceRecord*>(oldRecord);
        const auto index = oldIndices.find(oldFace);
        if (index != oldIndices.end())
        {
            const int32_t value = index->second;
            oldIndices.erase(index);
            oldIndices.emplace(face, value);
        }
        for (FaceUvMap* uvs : {&oldUvs, &newUvs})
        {
            const auto found = uvs->find(oldFace);
            if (found == uvs->end()) continue;
            FaceUvs state = found->second;
            uvs->erase(found);
            uvs->emplace(face, std::move(state));
        }
    }
    if (fltapi::isVertexOpcode(newRecord->getOpcode()) || dynamic_cast<fltapi::VertexListRecord*>(newRecord))
        for (FaceUvMap* uvs : {&oldUvs, &newUvs})
            for (auto& entry : *uvs) entry.second.replaceRecord(oldRecord, newRecord);
}

std::string FaceIndexCommand::getScriptText() const { return field.scriptLine; }

std::string FaceIndexCommand::getDescriptionText() const { return field.description; }

// ------------------------------------------------------------ operation

FaceIndexOperation::FaceIndexOperation(const FaceIndexField& f, FaceIndexVisitor::Mode m, int32_t i)
    : field(f), mode(m), index(m == FaceIndexVisitor::CLEAR ? -1 : i)
{
    if (mode == FaceIndexVisitor::CLEAR)
    {
        rollsUp = false;
        replacesDisplay = true;
    }
}

void FaceIndexOperation::applyTo(ModelBase&, SelectionSet& selection)
{
    static const int modes[] = {POLYGON_MODE, OBJECT_MODE, GROUP_MODE, LOD_MODE, DOF_MODE, SWITCH_MODE, HEADER_MODE};
    for (const int selectionMode : modes)
    {
        Selection* picked = selection.getSelectionForMode(selectionMode);
        const SelectionKind* kind = picked ? findSelectionKind(selectionMode) : nullptr;
        if (!kind || !kind->records) continue;
        for (fltapi::Record* node : kind->records(*picked))
        {
            if (!node) continue;
            FaceIndexVisitor visitor(field, mode, index);
            node->accept(visitor);
            if (!visitor.isApplied()) continue;
            changed(node);
            // A face met before keeps its value from before the run.
            for (const auto& entry : visitor.getOldIndices()) oldIndices.insert(entry);
            for (const auto& entry : visitor.getOldUvs()) oldUvs.insert(entry);
        }
    }
    if (field.mapsTexture)
        for (const auto& entry : oldIndices) newUvs.emplace(entry.first, FaceUvs::of(*entry.first));
}

std::unique_ptr<SurfaceCommand> FaceIndexOperation::makeCommand(ModelBase& model) const
{
    std::unique_ptr<FaceIndexCommand> command = newCommand(model);
    command->setApplied(index, oldIndices, oldUvs, newUvs);
    return command;
}
