// Setting and clearing one index field of the selected polygons: the visitor, the
// command and the operation that the material, shader, texture and texture mapping
// tools share.
#include <tools/FaceIndexTool.h>

#include <selection/SelectionKinds.h>
#include <selection/SelectionSet.h>

#include <display/Sync.h>

#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <algorithm>
#include <functional>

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

// ------------------------------------------------------------ changes

std::vector<fltapi::FaceRecord*> FaceIndexChanges::distinctFaces() const
{
    std::vector<fltapi::FaceRecord*> listed;
    listed.reserve(faces.size());
    for (const auto& face : faces) listed.push_back(face.get());
    if (!mayRepeat) return listed;
    std::vector<size_t> order(listed.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return std::less<fltapi::FaceRecord*>()(listed[a], listed[b]);
    });
    std::vector<bool> first(listed.size(), false);
    for (size_t k = 0; k < order.size(); ++k)
        first[order[k]] = k == 0 || listed[order[k]] != listed[order[k - 1]];
    std::vector<fltapi::FaceRecord*> distinct;
    distinct.reserve(listed.size());
    for (size_t i = 0; i < listed.size(); ++i)
        if (first[i]) distinct.push_back(listed[i]);
    return distinct;
}

// ------------------------------------------------------------ coordinates

void FaceUvChanges::keepBefore(const fltapi::FaceRecord& face)
{
    keptRecords.clear();
    keptUvs.clear();
    if (fltapi::VertexListRecord* list = face.getVertexList())
    {
        const int32_t n = list->getNumVertices();
        for (int32_t i = 0; i < n; ++i)
        {
            fltapi::Record* vertex = list->getVertex(i);
            const uint64_t at = vertex ? faceindex::uvOffset(*vertex) : 0;
            keptRecords.emplace_back(vertex);
            keptUvs.push_back(at ? vertex->getField<uint64_t>(at) : 0);
        }
    }
    const bool layered = face.getUvList() != nullptr;
    for (int layer = 1; layer <= 7; ++layer)
        if (layered)
            keptLayers[layer - 1] = face.getLayerUvs(layer);
        else
            keptLayers[layer - 1].clear();
}

void FaceUvChanges::keepChanges(uint32_t entry, const fltapi::FaceRecord& face)
{
    if (fltapi::VertexListRecord* list = face.getVertexList())
    {
        const int32_t n = std::min(list->getNumVertices(), static_cast<int32_t>(keptRecords.size()));
        for (int32_t i = 0; i < n; ++i)
        {
            fltapi::Record* vertex = list->getVertex(i);
            const uint64_t at = vertex ? faceindex::uvOffset(*vertex) : 0;
            const uint64_t uv = at ? vertex->getField<uint64_t>(at) : 0;
            const osg::ref_ptr<fltapi::Record>& kept = keptRecords[static_cast<size_t>(i)];
            if (vertex == kept.get() && uv == keptUvs[static_cast<size_t>(i)]) continue;
            if (vertex != kept.get()) replaced.push_back({vertices.size(), kept, vertex});
            vertices.push_back({entry, i, keptUvs[static_cast<size_t>(i)], uv});
        }
    }
    const bool layered = face.getUvList() != nullptr;
    for (int layer = 1; layer <= 7; ++layer)
    {
        const std::vector<osg::Vec2f>& before = keptLayers[layer - 1];
        const std::vector<osg::Vec2f> after = layered ? face.getLayerUvs(layer) : std::vector<osg::Vec2f>();
        if (after == before) continue;
        layers.push_back({entry, layer, layerUvs.size(), before.size(), layerUvs.size() + before.size(), after.size()});
        layerUvs.insert(layerUvs.end(), before.begin(), before.end());
        layerUvs.insert(layerUvs.end(), after.begin(), after.end());
    }
}

void FaceUvChanges::restore(const FaceIndexChanges& changed, bool before) const
{
    auto put = [&](size_t k, const Replaced* swapped) {
        const Vertex& change = vertices[k];
        fltapi::FaceRecord* face = change.entry < changed.faces.size() ? changed.faces[change.entry].get() : nullptr;
        fltapi::VertexListRecord* list = face ? face->getVertexList() : nullptr;
        if (!list || change.index >= list->getNumVertices()) return;
        fltapi::Record* vertex = list->getVertex(change.index);
        if (swapped)
        {
            fltapi::Record* wanted = before ? swapped->before.get() : swapped->after.get();
            if (!wanted) return;
            if (vertex != wanted) list->setVertex(change.index, wanted);
            vertex = wanted;
        }
        if (!vertex) return;
        if (const uint64_t at = faceindex::uvOffset(*vertex)) vertex->setField<uint64_t>(at, before ? change.before : change.after);
    };
    // A face met twice has its second meeting's changes after its first's: undo takes
    // them back last to first.
    if (before)
    {
        size_t r = replaced.size();
        for (size_t k = vertices.size(); k-- > 0;)
        {
            const bool swapped = r > 0 && replaced[r - 1].vertex == k;
            put(k, swapped ? &replaced[--r] : nullptr);
        }
    }
    else
    {
        size_t r = 0;
        for (size_t k = 0; k < vertices.size(); ++k)
        {
            const bool swapped = r < replaced.size() && replaced[r].vertex == k;
            put(k, swapped ? &replaced[r++] : nullptr);
        }
    }
    auto putLayer = [&](const Layer& layer) {
        fltapi::FaceRecord* face = layer.entry < changed.faces.size() ? changed.faces[layer.entry].get() : nullptr;
        if (!face) return;
        const size_t from = before ? layer.before : layer.after;
        const size_t count = before ? layer.beforeCount : layer.afterCount;
        const std::vector<osg::Vec2f> wanted(layerUvs.begin() + static_cast<std::ptrdiff_t>(from),
                                             layerUvs.begin() + static_cast<std::ptrdiff_t>(from + count));
        if (face->getLayerUvs(layer.layer) != wanted) face->setLayerUvs(layer.layer, wanted);
    };
    if (before)
        for (size_t k = layers.size(); k-- > 0;) putLayer(layers[k]);
    else
        for (const Layer& layer : layers) putLayer(layer);
}

void FaceUvChanges::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    for (Replaced& swapped : replaced)
    {
        if (swapped.before.get() == oldRecord) swapped.before = newRecord;
        if (swapped.after.get() == oldRecord) swapped.after = newRecord;
    }
}

// ------------------------------------------------------------ visitor

FaceIndexVisitor::FaceIndexVisitor(const FaceIndexField& f, Mode m, int32_t index, FaceIndexChanges& out,
                                   FaceUvChanges* uvChanges)
    : RecordVisitor(TRAVERSE_LOCAL), field(f), mode(m), newIndex(mode == CLEAR ? -1 : index), changes(out),
      uvs(uvChanges)
{
}

void FaceIndexVisitor::apply(fltapi::FaceRecord& face)
{
    if (mode == SET || field.inUse(face) != -1)
    {
        // The stored value, whatever the database's revision, so that undo gives the
        // face exactly what it had.
        const int32_t old = field.read(face);
        const uint32_t entry = static_cast<uint32_t>(changes.faces.size());
        changes.faces.emplace_back(&face);
        changes.oldValues.push_back(old);
        const bool mapping = field.mapsTexture && uvs;
        if (mapping) uvs->keepBefore(face);
        field.write(face, newIndex);
        // A face that had the value the run stores may have been met before.
        if (old == field.read(face)) changes.mayRepeat = true;
        // Every layer with a mapping is computed again, not only layer 0.
        if (field.mapsTexture && face.getFltFile()) face.applyTextureMapping(8);
        if (mapping) uvs->keepChanges(entry, face);
        applied = true;
    }
    traverse(face);
}

// ------------------------------------------------------------ command

FaceIndexCommand::FaceIndexCommand(ModelBase& model, const FaceIndexField& f) : SurfaceCommand(model), field(f)
{
    name = field.commandName;
}

void FaceIndexCommand::setApplied(int32_t index, FaceIndexChanges&& changed, FaceUvChanges&& uvs)
{
    newIndex = index;
    oldIndices = std::move(changed);
    uvChanges = std::move(uvs);
}

void FaceIndexCommand::undo()
{
    for (size_t k = oldIndices.faces.size(); k-- > 0;) field.write(*oldIndices.faces[k], oldIndices.oldValues[k]);
    uvChanges.restore(oldIndices, true);
    finishUndoRedo(false);
}

void FaceIndexCommand::redo()
{
    for (const auto& face : oldIndices.faces) field.write(*face, newIndex);
    uvChanges.restore(oldIndices, false);
    finishUndoRedo(true);
}

bool FaceIndexCommand::updateSurfaces(Sync& sync)
{
    return !replacesDisplay && sync.updateFaceSurfaces(oldIndices.distinctFaces(), field.mapsTexture, true);
}

void FaceIndexCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    SurfaceCommand::replaceRecord(oldRecord, newRecord);
    if (!oldRecord || !newRecord) return;
    if (auto* face = dynamic_cast<fltapi::FaceRecord*>(newRecord))
        for (auto& kept : oldIndices.faces)
            if (kept.get() == oldRecord) kept = face;
    if (fltapi::isVertexOpcode(newRecord->getOpcode())) uvChanges.replaceRecord(oldRecord, newRecord);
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
            FaceIndexVisitor visitor(field, mode, index, changes, field.mapsTexture ? &uvChanges : nullptr);
            node->accept(visitor);
            if (visitor.isApplied()) changed(node);
        }
    }
}

bool FaceIndexOperation::updateSurfaces(Sync& sync)
{
    return !replacesDisplay && sync.updateFaceSurfaces(changes.distinctFaces(), field.mapsTexture, true);
}

std::unique_ptr<SurfaceCommand> FaceIndexOperation::makeCommand(ModelBase& model) const
{
    std::unique_ptr<FaceIndexCommand> command = newCommand(model);
    command->setApplied(index, std::move(changes), std::move(uvChanges));
    return command;
}
