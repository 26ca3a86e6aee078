// Texture coordinates of one layer per vertex list: reading and writing one vertex,
// collecting those of the selection, and the command that swaps two such states.
#include <tools/TexCoordMap.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <display/Sync.h>

#include <framework/ModelBase.h>

#include <fltapi/FltVertex.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

namespace texcoordmap {

const fltapi::FaceRecord* faceOf(const fltapi::VertexListRecord* list)
{
    return list ? dynamic_cast<const fltapi::FaceRecord*>(list->getParent()) : nullptr;
}

/// Stores the coordinate of (list, index) when it has one, and the owner's mapping.
void collect(TexCoordMap& map, fltapi::VertexListRecord* list, int index, int layer)
{
    if (!list) return;
    osg::Vec2f uv;
    const bool has = getVertexTexCoord(list, index, layer, uv);
    auto found = map.find(list);
    if (found == map.end()) found = map.emplace(list, TexCoordEntry()).first;
    if (has) found->second.uvs[index] = uv;
    found->second.textureMappingIndex = textureMappingIndexOf(list, layer);
}

} // namespace texcoordmap

bool getVertexTexCoord(const fltapi::VertexListRecord* list, int i, int layer, osg::Vec2f& uv)
{
    if (!list || i < 0) return false;
    if (layer == 0)
    {
        const fltapi::Record* vertex = list->getVertex(i);
        if (const auto* t = dynamic_cast<const fltapi::TextureVertexRecord*>(vertex)) uv = t->getUv();
        else if (const auto* nt = dynamic_cast<const fltapi::NormalTextureVertexRecord*>(vertex)) uv = nt->getUv();
        else return false;
        return true;
    }
    const fltapi::FaceRecord* face = texcoordmap::faceOf(list);
    if (!face) return false;
    const std::vector<osg::Vec2f> uvs = face->getLayerUvs(layer);
    if (static_cast<size_t>(i) >= uvs.size()) return false;
    uv = uvs[static_cast<size_t>(i)];
    return true;
}

void setVertexTexCoord(fltapi::VertexListRecord* list, int i, int layer, const osg::Vec2f& uv)
{
    if (!list || i < 0) return;
    FltVertex* vertex = new FltVertex;
    osg::ref_ptr<FltVertex> held = vertex;
    vertex->set(list, i);
    vertex->setTextureCoordinate(uv, static_cast<unsigned>(layer));
}

int textureMappingIndexOf(const fltapi::VertexListRecord* list, int layer)
{
    const fltapi::FaceRecord* face = texcoordmap::faceOf(list);
    return face ? face->getTextureMappingIndex(layer) : -1;
}

FindTexCoordsVisitor::FindTexCoordsVisitor(int layer_) : fltapi::RecordVisitor(TRAVERSE_LOCAL), layer(layer_) {}

void FindTexCoordsVisitor::apply(fltapi::VertexListRecord& list)
{
    TexCoordEntry& entry = coords[&list];
    osg::Vec2f uv;
    for (int32_t i = 0; i < list.getNumVertices(); ++i)
        if (getVertexTexCoord(&list, i, layer, uv)) entry.uvs[i] = uv;
    entry.textureMappingIndex = textureMappingIndexOf(&list, layer);
}

TexCoordMap collectTexCoords(const SelectionSet& selection, int layer)
{
    TexCoordMap result;
    if (const auto* vertices = dynamic_cast<const VertexSelection*>(selection.getSelection(typeid(VertexSelection))))
        for (const SelectedVertex& v : vertices->getVertices())
            texcoordmap::collect(result, v.getRecord(), v.getIndex(), layer);
    if (const auto* edges = dynamic_cast<const EdgeSelection*>(selection.getSelection(typeid(EdgeSelection))))
        for (const auto& edge : edges->getEdges())
            for (FltVertex* end : {edge->getFirst(), edge->getSecond()})
                if (end) texcoordmap::collect(result, end->getRecord(), end->getIndex(), layer);
    FindTexCoordsVisitor visitor(layer);
    auto visit = [&](const auto* kind) {
        if (kind)
            for (const auto& record : kind->getRecords()) record->accept(visitor);
    };
    visit(dynamic_cast<const FaceSelection*>(selection.getSelection(typeid(FaceSelection))));
    visit(dynamic_cast<const ObjectSelection*>(selection.getSelection(typeid(ObjectSelection))));
    visit(dynamic_cast<const GroupSelection*>(selection.getSelection(typeid(GroupSelection))));
    visit(dynamic_cast<const HeaderSelection*>(selection.getSelection(typeid(HeaderSelection))));
    visit(dynamic_cast<const LodSelection*>(selection.getSelection(typeid(LodSelection))));
    visit(dynamic_cast<const DofSelection*>(selection.getSelection(typeid(DofSelection))));
    visit(dynamic_cast<const SwitchSelection*>(selection.getSelection(typeid(SwitchSelection))));
    // A list met through a selected vertex keeps that entry.
    result.insert(visitor.coords.begin(), visitor.coords.end());
    return result;
}

TransformTexmapCommand::TransformTexmapCommand(ModelBase* model_) : model(model_) { name = "Unknown Command"; }

void TransformTexmapCommand::write(const TexCoordMap& coords, bool undoing)
{
    Sync::RecordSet faces;
    for (const auto& entry : coords)
    {
        fltapi::VertexListRecord* list = entry.first;
        for (const auto& uv : entry.second.uvs) setVertexTexCoord(list, uv.first, layer, uv.second);
        auto* face = dynamic_cast<fltapi::FaceRecord*>(list->getParent());
        if (!face) continue;
        if (!undoing) face->setTextureMappingIndex(layer, -1);
        else if (entry.second.textureMappingIndex > -1)
            face->setTextureMappingIndex(layer, entry.second.textureMappingIndex);
        faces.insert(face);
    }
    if (!model) return;
    if (Sync* sync = model->getSync())
        if (!faces.empty()) sync->updateRecords(faces, true, false, true);
    model->setModified(true);
    if (SelectionSet* selection = model->getSelectionSet()) selection->update(true);
}

void TransformTexmapCommand::undo() { write(oldCoords, true); }

void TransformTexmapCommand::redo() { write(newCoords, false); }

void TransformTexmapCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    auto* newList = dynamic_cast<fltapi::VertexListRecord*>(newRecord);
    if (!newList) return;
    for (TexCoordMap* map : {&oldCoords, &newCoords})
    {
        auto found = map->begin();
        while (found != map->end() && static_cast<fltapi::Record*>(found->first) != oldRecord) ++found;
        if (found == map->end()) continue;
        TexCoordEntry entry = found->second;
        map->erase(found);
        (*map)[newList] = entry;
    }
}
