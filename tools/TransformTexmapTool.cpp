// What the move, rotate and scale texture map tools share: reading and writing a
// layer's coordinates, the texture frame of a face, the preview series, the visitors
// and the command.
#include <tools/TransformTexmapTool.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/ostringstream.h>

#include <fltapi/FltVertex.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/TextureRecords.h>
#include <fltapi/TransformRecords.h>
#include <fltapi/VertexRecords.h>

#include <algorithm>
#include <cmath>
#include <set>

// Named: the unity build joins this file with the other tools' files.
namespace transformtexmap {

const int MATRIX_OPCODE = 49;
const int FACE_OPCODE = 5;
const char* const EXTERNAL_REFUSAL = "Can't modify externally referenced geometry.";
const char* const INVALID_LAYER = "Invalid texture layer: give a layer from 0 to 7.";

template <class S>
const S* selectionOf(SelectionSet& set)
{
    return dynamic_cast<const S*>(set.getSelection(typeid(S)));
}

/// Calls `each` with every selected record of the kinds that hold faces below them,
/// in the order the tools take them.
template <class F>
void eachSelectedRecord(SelectionSet& set, F&& each)
{
    if (const auto* faces = selectionOf<FaceSelection>(set))
        for (fltapi::FaceRecord* face : faces->getRecords()) each(face);
    auto nodes = [&each](const auto* selection) {
        if (selection)
            for (auto* record : selection->getRecords()) each(record);
    };
    nodes(selectionOf<ObjectSelection>(set));
    nodes(selectionOf<GroupSelection>(set));
    nodes(selectionOf<HeaderSelection>(set));
    nodes(selectionOf<LodSelection>(set));
    nodes(selectionOf<DofSelection>(set));
    nodes(selectionOf<SwitchSelection>(set));
    if (const auto* lights = selectionOf<LightPointSelection>(set))
    {
        for (fltapi::LightPointRecord* light : lights->getLightPoints()) each(light);
        for (fltapi::IndexedLightPointRecord* light : lights->getIndexedLightPoints()) each(light);
    }
    nodes(selectionOf<LightPointSystemSelection>(set));
}

int mappingIndexOf(const fltapi::VertexListRecord& list, int layer)
{
    const fltapi::FaceRecord* face = texmap::faceOf(list);
    return face ? face->getTextureMappingIndex(layer) : -1;
}

/// The re-synchronised records: a node of which at least nine tenths of the primary
/// children changed stands for them.
struct ChangedRecords
{
    void add(fltapi::Record* node)
    {
        if (!node) return;
        const osg::ref_ptr<fltapi::Record> held(node);
        if (fltapi::Record* parent = node->getParent())
        {
            const auto counted = childCounts.find(parent);
            if (counted == childCounts.end()) childCounts[parent] = 1;
            else if (!records.count(held)) ++counted->second;
        }
        records.insert(held);
    }

    SurfaceOperation::Records records;
    std::map<fltapi::Record*, int> childCounts;
};

} // namespace transformtexmap


// ------------------------------------------------------------ coordinates

namespace texmap {

bool isTextureLayer(int layer) { return layer >= 0 && layer <= 7; }

fltapi::FaceRecord* faceOf(const fltapi::VertexListRecord& list)
{
    fltapi::Record* parent = list.getParent();
    return parent && parent->getOpcode() == transformtexmap::FACE_OPCODE ? static_cast<fltapi::FaceRecord*>(parent) : nullptr;
}

bool getVertexTexCoord(const fltapi::VertexListRecord& list, int index, int layer, osg::Vec2f& uv)
{
    if (layer == 0)
    {
        const fltapi::Record* vertex = list.getVertex(index);
        if (const auto* t = dynamic_cast<const fltapi::TextureVertexRecord*>(vertex)) uv = t->getUv();
        else if (const auto* nt = dynamic_cast<const fltapi::NormalTextureVertexRecord*>(vertex)) uv = nt->getUv();
        else return false;
        return true;
    }
    if (!isTextureLayer(layer) || index < 0) return false;
    const fltapi::FaceRecord* face = faceOf(list);
    if (!face) return false;
    const std::vector<osg::Vec2f> uvs = face->getLayerUvs(layer);
    if (static_cast<size_t>(index) >= uvs.size()) return false;
    uv = uvs[static_cast<size_t>(index)];
    return true;
}

void setVertexTexCoord(fltapi::VertexListRecord& list, int index, int layer, const osg::Vec2f& uv)
{
    if (layer == 0)
    {
        fltapi::Record* vertex = list.getVertex(index);
        if (auto* t = dynamic_cast<fltapi::TextureVertexRecord*>(vertex)) t->setUv(uv);
        else if (auto* nt = dynamic_cast<fltapi::NormalTextureVertexRecord*>(vertex)) nt->setUv(uv);
        return;
    }
    fltapi::FaceRecord* face = faceOf(list);
    if (!isTextureLayer(layer) || !face || index < 0 || index >= list.getNumVertices()) return;
    std::vector<osg::Vec2f> uvs = face->getLayerUvs(layer);
    uvs.resize(static_cast<size_t>(list.getNumVertices()), osg::Vec2f(0.0f, 0.0f));
    uvs[static_cast<size_t>(index)] = uv;
    face->setLayerUvs(layer, uvs);
}

bool transformVertexTexCoord(fltapi::VertexListRecord& list, int index, int layer, const osg::Matrixd& matrix,
                             const osg::Vec2f& uv)
{
    const osg::Vec3d q = list.getVertexCoordinates(index) * matrix;
    if (q.x() == uv.x() && q.y() == uv.y() && q.z() == 0.0) return false;
    const osg::Vec2f written(static_cast<float>(q.x()), static_cast<float>(q.y()));
    if (!std::isfinite(written.x()) || !std::isfinite(written.y())) return false;
    if (written == uv) return false;
    setVertexTexCoord(list, index, layer, written);
    return true;
}

bool calculateFaceTextureMatrix(const fltapi::VertexListRecord& list, int layer, const osg::Matrixd& transform,
                                const osg::Matrixd& world, const osg::Matrixd& inverseWorld, const TexCoordMap* stored,
                                osg::Matrixd& result)
{
    const int n = list.getNumVertices();
    if (n < 3) return false;
    const TexCoordEntry* entry = nullptr;
    if (stored)
    {
        const auto found = stored->find(&list);
        if (found != stored->end()) entry = &found->second;
    }
    const osg::Matrixd moved = world * transform * inverseWorld;
    osg::Vec3d g[4], t[4];
    for (int i = 0; i < std::min(n, 4); ++i)
    {
        g[i] = list.getVertexCoordinates(i) * moved;
        osg::Vec2f uv;
        const auto kept = entry ? entry->uvs.find(i) : std::map<int, osg::Vec2f>::const_iterator();
        if (entry && kept != entry->uvs.end()) uv = kept->second;
        else if (!getVertexTexCoord(list, i, layer, uv)) return false;
        t[i].set(uv.x(), uv.y(), 0.0);
    }
    if (n == 3)
    {
        g[3] = g[0] + g[2] - g[1];
        t[3] = t[0] + t[2] - t[1];
    }
    result = fltapi::TextureMappingPaletteRecord::calculatePutMatrix(g[0], g[1], g[2], g[3], t[0], t[1], t[2], t[3],
                                                                     n >= 4);
    // Frame points on a line have no frame: the matrix would then throw the face's
    // coordinates away instead of moving them.
    for (int i = 0; i < 3; ++i)
    {
        const osg::Vec3d mapped = g[i] * result;
        if (!((mapped - t[i]).length() <= 1e-5 * (1.0 + t[i].length()))) return false;
    }
    return true;
}

TexCoordMap collectListCoords(const TexCoordMap& lists, int layer)
{
    FindTexCoordsVisitor find(layer);
    for (const auto& entry : lists) find.apply(*entry.first);
    return find.coords;
}

TexCoordMap currentCoords(const TexCoordMap& before, int layer)
{
    TexCoordMap now;
    for (const auto& entry : before)
    {
        TexCoordEntry& current = now[entry.first];
        current.textureMappingIndex = transformtexmap::mappingIndexOf(*entry.first, layer);
        for (const auto& uv : entry.second.uvs)
        {
            osg::Vec2f value = uv.second;
            getVertexTexCoord(*entry.first, uv.first, layer, value);
            current.uvs[uv.first] = value;
        }
    }
    return now;
}

TexCoordMap collectTexCoords(SelectionSet& selection, int layer)
{
    TexCoordMap result;
    auto store = [&result, layer](fltapi::VertexListRecord* list, int index) {
        if (!list) return;
        TexCoordEntry& entry = result[list];
        osg::Vec2f uv;
        if (getVertexTexCoord(*list, index, layer, uv)) entry.uvs[index] = uv;
        entry.textureMappingIndex = transformtexmap::mappingIndexOf(*list, layer);
    };
    if (const auto* vertices = transformtexmap::selectionOf<VertexSelection>(selection))
        for (const SelectedVertex& vertex : vertices->getVertices()) store(vertex.getRecord(), vertex.getIndex());
    if (const auto* edges = transformtexmap::selectionOf<EdgeSelection>(selection))
        for (const osg::ref_ptr<FltEdge>& edge : edges->getEdges())
        {
            const FltVertex* first = edge->getFirst();
            const FltVertex* second = edge->getSecond();
            if (!first || !second || !first->getRecord() || !second->getRecord()) continue;
            store(first->getRecord(), first->getIndex());
            store(second->getRecord(), second->getIndex());
        }
    FindTexCoordsVisitor find(layer);
    transformtexmap::eachSelectedRecord(selection, [&find](fltapi::Record* record) { record->accept(find); });
    // A list that the vertex or edge selection already holds keeps their entry.
    result.insert(find.coords.begin(), find.coords.end());
    return result;
}

} // namespace texmap

// ------------------------------------------------------------ visitors

TransformTexmapVisitor::TransformTexmapVisitor(const osg::Matrixd& transform_, const osg::Matrixd& world, int layer_,
                                               const TexCoordMap* stored)
    : RecordVisitor(TRAVERSE_LOCAL),
      transform(transform_),
      worldMatrix(world),
      inverseWorldMatrix(osg::Matrixd::inverse(world)),
      layer(layer_),
      storedCoords(stored)
{
}

void TransformTexmapVisitor::apply(fltapi::PrimNodeRecord& node)
{
    const osg::Matrixd savedWorld = worldMatrix, savedInverse = inverseWorldMatrix;
    const std::vector<fltapi::Record*> matrices = node.getChildrenWithOpcode(transformtexmap::MATRIX_OPCODE);
    if (!matrices.empty())
    {
        osg::Matrixd product;
        for (fltapi::Record* record : matrices)
            if (auto* matrix = dynamic_cast<fltapi::MatrixRecord*>(record)) product = matrix->getMatrix() * product;
        worldMatrix = product * worldMatrix;
        inverseWorldMatrix = osg::Matrixd::inverse(worldMatrix);
    }
    traverse(node);
    worldMatrix = savedWorld;
    inverseWorldMatrix = savedInverse;
}

void TransformTexmapVisitor::apply(fltapi::FaceRecord& face)
{
    // Coordinates moved by hand no longer follow a palette mapping; a series taken
    // back follows the one it had.
    int index = -1;
    const TexCoordEntry* stored = nullptr;
    if (storedCoords)
    {
        const auto found = storedCoords->find(face.getVertexList());
        if (found != storedCoords->end()) stored = &found->second;
    }
    if (transform.isIdentity() && stored) index = stored->textureMappingIndex;
    // A face without coordinates on the layer is left as it is, mapping and all.
    const bool hasCoordinates = !storedCoords || (stored && !stored->uvs.empty());
    if (hasCoordinates && face.getTextureMappingIndex(layer) != index) face.storeTextureMappingIndex(layer, index);
    apply(static_cast<fltapi::PrimNodeRecord&>(face));
}

void TransformTexmapVisitor::apply(fltapi::VertexListRecord& list)
{
    osg::Matrixd frame;
    if (!texmap::calculateFaceTextureMatrix(list, layer, transform, worldMatrix, inverseWorldMatrix, storedCoords,
                                            frame))
        return;
    const bool identity = transform.isIdentity();
    const TexCoordEntry* kept = nullptr;
    if (storedCoords)
    {
        const auto found = storedCoords->find(&list);
        if (found != storedCoords->end()) kept = &found->second;
    }
    for (int i = 0; i < list.getNumVertices(); ++i)
    {
        osg::Vec2f uv;
        if (!texmap::getVertexTexCoord(list, i, layer, uv)) continue;
        // No transform (a series taken back): the coordinates of before, to the bit.
        if (identity && kept)
        {
            const auto before = kept->uvs.find(i);
            if (before != kept->uvs.end() && !(before->second == uv))
            {
                texmap::setVertexTexCoord(list, i, layer, before->second);
                changed = true;
            }
            continue;
        }
        if (texmap::transformVertexTexCoord(list, i, layer, frame, uv)) changed = true;
    }
}

FindTexCoordsVisitor::FindTexCoordsVisitor(int layer_) : RecordVisitor(TRAVERSE_LOCAL), layer(layer_) {}

void FindTexCoordsVisitor::apply(fltapi::VertexListRecord& list)
{
    TexCoordEntry& entry = coords[&list];
    for (int i = 0; i < list.getNumVertices(); ++i)
    {
        osg::Vec2f uv;
        if (texmap::getVertexTexCoord(list, i, layer, uv)) entry.uvs[i] = uv;
    }
    entry.textureMappingIndex = transformtexmap::mappingIndexOf(list, layer);
}

// ------------------------------------------------------------ command

TransformTexmapCommand::TransformTexmapCommand(ModelBase* model) : document(model) { name = "Unknown Command"; }

TransformTexmapCommand::~TransformTexmapCommand() = default;

void TransformTexmapCommand::write(const TexCoordMap& coords, bool undoing)
{
    SurfaceOperation::Records records;
    for (const auto& entry : coords)
    {
        fltapi::VertexListRecord& list = *entry.first;
        fltapi::FaceRecord* face = texmap::faceOf(list);
        if (face)
        {
            const int index = undoing ? entry.second.textureMappingIndex : -1;
            if (face->getTextureMappingIndex(layer) != index && (undoing ? index > -1 : true))
                face->storeTextureMappingIndex(layer, index);
        }
        if (face && entry.second.layerAbsent && layer > 0)
            face->setLayerUvs(layer, {});
        else
            for (const auto& uv : entry.second.uvs) texmap::setVertexTexCoord(list, uv.first, layer, uv.second);
        if (fltapi::Record* parent = list.getParent()) records.insert(parent);
    }
    if (!document) return;
    if (Sync* sync = document->getSync()) sync->updateRecords(records, true, false, true);
    if (SelectionSet* selection = document->getSelectionSet()) selection->update(true);
    document->setModified(true);
}

void TransformTexmapCommand::undo() { write(oldCoords, true); }

void TransformTexmapCommand::redo() { write(newCoords, false); }

void TransformTexmapCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    auto* list = dynamic_cast<fltapi::VertexListRecord*>(newRecord);
    if (!list || !oldRecord) return;
    for (TexCoordMap* coords : {&oldCoords, &newCoords})
    {
        const auto found = coords->find(static_cast<const fltapi::VertexListRecord*>(
            dynamic_cast<fltapi::VertexListRecord*>(oldRecord)));
        if (found == coords->end()) continue;
        const TexCoordEntry entry = found->second;
        coords->erase(found);
        (*coords)[list] = entry;
    }
}

// ------------------------------------------------------------ tool

TransformTexmapTool::TransformTexmapTool() { modifiesGeometry = true; }

TransformTexmapTool::~TransformTexmapTool() = default;

void TransformTexmapTool::setLayer(int value)
{
    if (value == layer) return;
    closeSeries();
    layer = value;
    warnedLayer = false;
}

void TransformTexmapTool::selectionChanged()
{
    // The series belongs to the records selected when it began.
    closeSeries();
    Tool::selectionChanged();
}

void TransformTexmapTool::beforeUndoRedo() { closeSeries(); }

void TransformTexmapTool::pressGadget(osg::Referenced* gadget, const osg::Vec3d& nearPoint,
                                      const osg::Vec3d& farPoint, const osg::Vec2f& window)
{
    closeSeries();
    Tool::pressGadget(gadget, nearPoint, farPoint, window);
}

void TransformTexmapTool::releaseGadget(osg::Referenced* gadget, const osg::Vec3d& nearPoint,
                                        const osg::Vec3d& farPoint, const osg::Vec2f& window)
{
    releasingGadget = true;
    Tool::releaseGadget(gadget, nearPoint, farPoint, window);
    releasingGadget = false;
    pointerDown = false;
    recordOnNextApply = false;
}

bool TransformTexmapTool::endsViewportGesture()
{
    // A flag left set by a window button ("Scale" with nothing to scale) is no release.
    if (recordOnNextApply && pointerDown && !releasingGadget)
    {
        pointerDown = false;
        recordOnNextApply = false;
        return true;
    }
    pointerDown = !releasingGadget;
    return false;
}

bool TransformTexmapTool::finish()
{
    if (!seriesOpen) return false;
    closeSeries();
    return true;
}

void TransformTexmapTool::apply()
{
    updateTransform();
    if (!model || !selection || !sync) return;
    if (!texmap::isTextureLayer(layer))
    {
        if (!warnedLayer) Messenger::instance()->warning(transformtexmap::INVALID_LAYER);
        warnedLayer = true;
        return;
    }
    if (selection->containsExternalGeometry())
    {
        if (!warnedExternal) Messenger::instance()->warning(transformtexmap::EXTERNAL_REFUSAL);
        warnedExternal = true;
        return;
    }
    if (!seriesOpen)
    {
        oldCoords = texmap::collectTexCoords(*selection, layer);
        frameCoords = texmap::collectListCoords(oldCoords, layer);
        seriesOpen = true;
        bool missing = false;
        for (const auto& entry : frameCoords)
            if (entry.second.uvs.empty() && texmap::faceOf(*entry.first)) missing = true;
        if (missing && !warnedMissing)
        {
            zelk::ostringstream text;
            text << "Some selected polygons have no texture coordinates on texture layer " << layer
                 << ": they are left as they are.";
            Messenger::instance()->warning(text.str());
            warnedMissing = true;
        }
    }

    transformtexmap::ChangedRecords changed;
    bool anyChanged = false;
    std::set<const fltapi::VertexListRecord*> touched;
    std::map<const fltapi::Record*, std::pair<osg::Matrixd, bool>> frames;
    // One vertex of a list: its coordinate from the list's frame.
    auto moveVertex = [&](fltapi::VertexListRecord* list, int index, fltapi::VertexListRecord* frameList) {
        auto found = frames.find(frameList);
        if (found == frames.end())
        {
            const osg::Matrixd world = frameList->getParentMatrix(0xFFFFFFFFu);
            osg::Matrixd matrix;
            const bool ok = texmap::calculateFaceTextureMatrix(*frameList, layer, transform, world,
                                                               osg::Matrixd::inverse(world), &frameCoords, matrix);
            found = frames.emplace(frameList, std::make_pair(matrix, ok)).first;
        }
        osg::Vec2f uv;
        if (!texmap::getVertexTexCoord(*list, index, layer, uv)) return;
        bool written = false;
        const auto before = oldCoords.find(list);
        const bool identity = transform.isIdentity();
        if (identity && before != oldCoords.end() && before->second.uvs.count(index))
        {
            const osg::Vec2f old = before->second.uvs.at(index);
            if (!(old == uv))
            {
                texmap::setVertexTexCoord(*list, index, layer, old);
                written = true;
            }
        }
        else if (!identity && found->second.second)
            written = texmap::transformVertexTexCoord(*list, index, layer, found->second.first, uv);
        anyChanged |= written;
        if (touched.insert(list).second)
            if (fltapi::FaceRecord* face = texmap::faceOf(*list))
            {
                // As the record path: off the palette mapping, or back on it when taken back.
                const auto start = frameCoords.find(list);
                const int mapping = identity && start != frameCoords.end() ? start->second.textureMappingIndex : -1;
                if (face->getTextureMappingIndex(layer) != mapping) face->storeTextureMappingIndex(layer, mapping);
            }
        changed.add(list->getParent());
    };

    if (const auto* vertices = transformtexmap::selectionOf<VertexSelection>(*selection))
        for (const SelectedVertex& vertex : vertices->getVertices())
            if (fltapi::VertexListRecord* list = vertex.getRecord()) moveVertex(list, vertex.getIndex(), list);
    if (const auto* edges = transformtexmap::selectionOf<EdgeSelection>(*selection))
    {
        std::set<std::pair<const fltapi::VertexListRecord*, int>> handled;
        for (const osg::ref_ptr<FltEdge>& edge : edges->getEdges())
        {
            const FltVertex* first = edge->getFirst();
            const FltVertex* second = edge->getSecond();
            if (!first || !second || !first->getRecord() || !second->getRecord()) continue;
            for (const FltVertex* end : {first, second})
                if (handled.emplace(end->getRecord(), end->getIndex()).second)
                    moveVertex(end->getRecord(), end->getIndex(), first->getRecord());
        }
    }
    transformtexmap::eachSelectedRecord(*selection, [&](fltapi::Record* record) {
        auto* node = dynamic_cast<fltapi::PrimNodeRecord*>(record);
        if (!node) return;
        TransformTexmapVisitor visitor(transform, node->getParentMatrix(0xFFFFFFFFu), layer, &frameCoords);
        node->accept(visitor);
        anyChanged |= visitor.changedAny();
        changed.add(node);
    });

    if (anyChanged) model->setModified(true);
    // The layers above 0 live in UV lists, whose display is built with the face's.
    SurfaceOperation::rollUp(changed.childCounts, changed.records);
    sync->updateRecords(changed.records, layer != 0, false, layer != 0);
    selection->update(false);
}

bool TransformTexmapTool::commitSeries()
{
    const bool record = recordOnNextApply;
    recordOnNextApply = false;
    if (!record) return false;
    if (seriesOpen && model)
    {
        const TexCoordMap now = texmap::currentCoords(oldCoords, layer);
        if (now != oldCoords)
        {
            std::unique_ptr<TransformTexmapCommand> command = makeCommand();
            command->layer = layer;
            command->setOldCoords(oldCoords);
            command->setNewCoords(now);
            model->getCommandHistory().add(std::move(command));
        }
    }
    endSeries();
    return true;
}

void TransformTexmapTool::closeSeries()
{
    if (seriesOpen)
    {
        const bool keep = recordOnNextApply;
        if (recordsOnClose)
        {
            recordOnNextApply = true;
            commitSeries();
        }
        else
        {
            endSeries();
        }
        recordOnNextApply = keep;
    }
    transform.makeIdentity();
    warnedLayer = warnedExternal = false;
    seriesClosed();
}

void TransformTexmapTool::endSeries()
{
    transform.makeIdentity();
    oldCoords.clear();
    frameCoords.clear();
    seriesOpen = false;
    warnedMissing = warnedExternal = false;
}
