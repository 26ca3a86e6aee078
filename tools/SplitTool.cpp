// The split tool: edges into halves, polygons into triangles (through OpenGL's
// polygon tessellator, which OpenSceneGraph carries and which needs no context), and
// polygons between selected vertices.
#include <tools/SplitTool.h>
#include <tools/StoredVertices.h>
#include <tools/TransformSupport.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <display/ModUserData.h>
#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>

#include <fltapi/FltFile.h>
#include <fltapi/FltVertex.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <osg/GL>
#include <osg/GLU>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>

// Named: the unity build joins this file with the other tools' files.
namespace splitting {

const char* const EXTERNAL_REFUSAL = "Can't modify externally referenced geometry.";
const int FACE_OPCODE = 5;

bool isAttached(const fltapi::Record* record) { return record && record->getPosition() != -1 && record->getParent(); }

int32_t placeOf(const fltapi::Record* record)
{
    if (!isAttached(record)) return -1;
    const auto& children = record->getParent()->getChildren();
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i].get() == record) return static_cast<int32_t>(i);
    return -1;
}

bool getVertexUv(const fltapi::Record* vertex, osg::Vec2f& uv)
{
    if (const auto* t = dynamic_cast<const fltapi::TextureVertexRecord*>(vertex)) uv = t->getUv();
    else if (const auto* n = dynamic_cast<const fltapi::NormalTextureVertexRecord*>(vertex)) uv = n->getUv();
    else return false;
    return true;
}

void setVertexUv(fltapi::Record* vertex, const osg::Vec2f& uv)
{
    if (auto* t = dynamic_cast<fltapi::TextureVertexRecord*>(vertex)) t->setUv(uv);
    else if (auto* n = dynamic_cast<fltapi::NormalTextureVertexRecord*>(vertex)) n->setUv(uv);
}

osg::Vec2f uvAt(const std::vector<osg::Vec2f>& uvs, int32_t index)
{
    return index >= 0 && static_cast<size_t>(index) < uvs.size() ? uvs[static_cast<size_t>(index)] : osg::Vec2f();
}

/// Writes the layers' coordinates into a polygon of the tree one layer at a time,
/// so that its layer records keep their places among its children.
void writeLayerUvs(fltapi::FaceRecord* face, const std::vector<fltapi::FaceRecord::TextureLayer>& layers)
{
    for (const fltapi::FaceRecord::TextureLayer& layer : layers) face->setLayerUvs(layer.layer, layer.uvs);
}

/// The Newell normal of the vertices in single precision, unnormalised.
osg::Vec3f newellNormal(const fltapi::FaceRecord* face)
{
    const std::vector<osg::Vec3d> c = face->getAllVertexCoordinates();
    osg::Vec3d n;
    for (size_t i = 0; i < c.size(); ++i)
    {
        const osg::Vec3d& a = c[i];
        const osg::Vec3d& b = c[(i + 1) % c.size()];
        n += osg::Vec3d((a.y() - b.y()) * (a.z() + b.z()), (a.z() - b.z()) * (a.x() + b.x()),
                        (a.x() - b.x()) * (a.y() + b.y()));
    }
    return osg::Vec3f(n);
}

} // namespace splitting



// ------------------------------------------------------------ operation

SplitOperation::SplitOperation()
{
    tessellator = osg::gluNewTess();
    if (!tessellator) return;
    // No normal and no winding rule are set: the tessellator finds the plane itself
    // and fills by the odd rule.
    osg::gluTessCallback(tessellator, GLU_TESS_BEGIN_DATA, reinterpret_cast<osg::_GLUfuncptr>(&SplitOperation::tessBegin));
    osg::gluTessCallback(tessellator, GLU_TESS_END_DATA, reinterpret_cast<osg::_GLUfuncptr>(&SplitOperation::tessEnd));
    osg::gluTessCallback(tessellator, GLU_TESS_VERTEX_DATA, reinterpret_cast<osg::_GLUfuncptr>(&SplitOperation::tessVertex));
    osg::gluTessCallback(tessellator, GLU_TESS_COMBINE_DATA,
                         reinterpret_cast<osg::_GLUfuncptr>(&SplitOperation::tessCombine));
    osg::gluTessCallback(tessellator, GLU_TESS_ERROR_DATA, reinterpret_cast<osg::_GLUfuncptr>(&SplitOperation::tessError));
}

SplitOperation::~SplitOperation()
{
    if (tessellator) osg::gluDeleteTess(tessellator);
}

bool SplitOperation::run(ModelBase& target)
{
    model = &target;
    sync = target.getSync();
    selection = target.getSelectionSet();
    if (selection && selection->containsExternalGeometry())
    {
        Messenger::instance()->warning(splitting::EXTERNAL_REFUSAL, false, 0);
        return false;
    }
    if (!sync || !selection || !selection->hasSelection()) return false;
    splitSelection();
    return split;
}

void SplitOperation::splitSelection()
{
    file = model->getFltFile();
    command = std::make_unique<SplitCommand>(*model);
    command->storeSelection();
    command->storeFaceCounter(file, false);

    // Vertices: each polygon between its own selected vertices, polygons in the order
    // they were made (the same in every run on the file, so a replay names alike).
    if (auto* vertices = const_cast<VertexSelection*>(transform::selectionOf<VertexSelection>(selection)))
    {
        if (vertices->getNumPrimitives() > 1)
        {
            std::map<osg::ref_ptr<fltapi::FaceRecord>, std::vector<fltapi::Record*>, RecordIdLess> byFace;
            for (const SelectedVertex& v : vertices->getVertices())
            {
                fltapi::VertexListRecord* list = v.getRecord();
                auto* face = splitting::isAttached(list) ? dynamic_cast<fltapi::FaceRecord*>(list->getParent())
                                                         : nullptr;
                fltapi::Record* vertex = v.getVertexRecord();
                if (face && vertex) byFace[face].push_back(vertex);
            }
            selection->deselect(vertices, false);
            for (auto& entry : byFace) splitBetweenVertices(entry.first.get(), entry.second);
        }
    }

    // Nodes: every polygon below them. Their selections give way to the result at the end.
    auto nodes = [this](const auto* kind) {
        if (kind)
            for (auto* record : kind->getRecords()) triangulateNode(record);
    };
    nodes(transform::selectionOf<ObjectSelection>(selection));
    nodes(transform::selectionOf<GroupSelection>(selection));
    nodes(transform::selectionOf<HeaderSelection>(selection));
    nodes(transform::selectionOf<LodSelection>(selection));
    nodes(transform::selectionOf<DofSelection>(selection));
    nodes(transform::selectionOf<SwitchSelection>(selection));

    if (auto* faces = const_cast<FaceSelection*>(transform::selectionOf<FaceSelection>(selection)))
    {
        const std::vector<fltapi::FaceRecord*> records(faces->getRecords().begin(), faces->getRecords().end());
        std::vector<osg::ref_ptr<fltapi::FaceRecord>> held(records.begin(), records.end());
        selection->deselect(faces, false);
        for (fltapi::FaceRecord* face : records) triangulateFace(face);
    }

    if (auto* edges = const_cast<EdgeSelection*>(transform::selectionOf<EdgeSelection>(selection)))
    {
        const std::vector<osg::ref_ptr<FltEdge>> copied(edges->getEdges().begin(), edges->getEdges().end());
        selection->deselect(edges, false);
        splitEdges(copied);
    }

    // The tree changes at once per parent: a parent of many polygons is walked once.
    for (const auto& entry : removeFaces)
    {
        if (sync) sync->removeLargeVertices(entry.second);
        entry.first->removeChildRefs(entry.second);
    }
    for (const auto& entry : addFaces)
        for (const auto& record : entry.second) entry.first->addChild(record.get(), true);
    if (sync)
        for (const auto& entry : refreshFaces) sync->removeRecords(entry.first.get(), entry.second, true, false);

    selectResults();
    if (split) model->setModified(true);
    selection->update(true);
    command->storeFaceCounter(file, true);
    // Every run is one step of the history, also one that split nothing; a batch run records none.
    if (record)
    {
        recorded = true;
        model->getCommandHistory().add(std::move(command));
    }
    command.reset();
}

void SplitOperation::keep(fltapi::FaceRecord* face)
{
    if (face && keptSet.insert(face).second) keptFaces.emplace_back(face);
}

fltapi::PrimNodeRecord* SplitOperation::finalParent(fltapi::FaceRecord* face) const
{
    auto moved = movedTo.find(face);
    if (moved != movedTo.end()) return moved->second;
    return splitting::isAttached(face) ? face->getParent() : nullptr;
}

osg::ref_ptr<fltapi::FaceRecord> SplitOperation::makeFace(fltapi::FaceRecord* source) const
{
    osg::ref_ptr<fltapi::Record> copy = source->clone(file);
    osg::ref_ptr<fltapi::FaceRecord> face = dynamic_cast<fltapi::FaceRecord*>(copy.get());
    if (!face) return nullptr;
    // The copy holds the source's name in its ID field: naming the copy must not give
    // the source's name back to the file.
    face->setTextField(4, 8, std::string());
    osg::ref_ptr<fltapi::Record> list = file->createRecord(fltapi::VertexListRecord::OPCODE);
    face->addChild(list.get(), true);
    if (file->getHeader() && file->getHeader()->isTexWhite()) face->setTextureWhite(true);
    return face;
}

void SplitOperation::addMadeFace(fltapi::PrimNodeRecord* parent, fltapi::FaceRecord* face)
{
    face->setDefaultName();
    if (ModUserData* state = ModUserData::get(face)) state->setExpanded(true);
    addFaces[parent].emplace_back(face);
    command->addCreatedRecord(parent, face);
    command->addMadeFace(face);
    split = true;
}

void SplitOperation::selectResults()
{
    FaceSelection::Records faces;
    for (const auto& entry : addFaces)
        for (const auto& record : entry.second)
            if (auto* face = dynamic_cast<fltapi::FaceRecord*>(record.get())) faces.insert(face);
    for (const auto& face : keptFaces)
        if (splitting::isAttached(face.get()))
        {
            faces.insert(face.get());
            command->addKeptFace(face.get());
        }
    if (faces.empty() || !sync)
        selection->setSelection(nullptr, false);
    else
    {
        FaceSelection result(sync, faces);
        selection->setSelection(&result, false);
    }
}

// ------------------------------------------------------------ between vertices

std::vector<std::pair<int32_t, int32_t>> SplitOperation::chooseDiagonals(const std::vector<int32_t>& indices, int32_t count)
{
    std::vector<std::pair<int32_t, int32_t>> pairs;
    if (indices.size() < 2) return pairs;
    std::deque<int32_t> rest(indices.begin() + 1, indices.end());
    std::deque<int32_t> chain{indices.front()};
    std::set<int32_t> reached;
    // Each pass takes one vertex out of the work list or shortens the chain; the
    // bound only guards against lists that are not ascending.
    size_t steps = indices.size() * indices.size() + 4;
    while (!rest.empty() && !chain.empty() && steps-- > 0)
    {
        const int32_t a = chain.front(), b = rest.front();
        if (std::abs(a - b) < 2 || (a == 0 && b == count - 1))
            chain.push_back(b);
        else
        {
            const size_t held = chain.size();
            if (a < b) pairs.emplace_back(a, b);
            if (held >= 2 && b - chain.back() < 2) chain.pop_back();
            if (reached.count(b) && !chain.empty()) chain.pop_front();
            reached.insert(b);
            chain.push_back(b);
        }
        rest.pop_front();
        if (rest.empty() && chain.size() > 1)
        {
            chain.pop_front();
            rest = chain;
            chain = {rest.front()};
            rest.pop_front();
        }
    }
    return pairs;
}

void SplitOperation::splitBetweenVertices(fltapi::FaceRecord* face, std::vector<fltapi::Record*> vertices)
{
    if (!file || vertices.size() < 2 || !splitting::isAttached(face)) return;
    fltapi::VertexListRecord* list = face->getVertexList();
    if (!list) return;
    std::stable_sort(vertices.begin(), vertices.end(), PolygonVertexOrderLess(face));
    std::vector<int32_t> indices;
    for (fltapi::Record* vertex : vertices)
    {
        const int32_t index = face->indexOfVertex(vertex);
        if (index >= 0 && (indices.empty() || indices.back() != index)) indices.push_back(index);
    }
    const int32_t n = list->getNumVertices();
    const std::vector<std::pair<int32_t, int32_t>> pairs = chooseDiagonals(indices, n);
    if (pairs.empty()) return;

    const Layers layers = face->getTextureLayers();
    fltapi::PrimNodeRecord* parent = face->getParent();
    std::set<int32_t> taken;
    for (size_t p = 0; p < pairs.size(); ++p)
    {
        const int32_t a = pairs[p].first, b = pairs[p].second;
        auto startsLaterPair = [&](int32_t i) {
            for (size_t later = p + 1; later < pairs.size(); ++later)
                if (pairs[later].first == i) return true;
            return false;
        };
        std::vector<int32_t> walk, takenHere;
        bool copying = true;
        for (int32_t i = a; i <= b; ++i)
        {
            if (taken.count(i) && i != a) continue;
            if (!copying && i != b) continue;
            walk.push_back(i);
            if (i != a && startsLaterPair(i)) copying = false;
            if (i != a && i != b) takenHere.push_back(i);
        }
        // A stretch that leaves fewer than three corners cuts nothing off.
        if (walk.size() < 3) continue;
        osg::ref_ptr<fltapi::FaceRecord> piece = makeFace(face);
        if (!piece) continue;
        Layers pieceLayers = layers;
        for (auto& layer : pieceLayers) layer.uvs.clear();
        bool complete = true;
        for (int32_t i : walk)
        {
            fltapi::Record* vertex = list->getVertex(i);
            osg::ref_ptr<fltapi::Record> copy = vertex ? vertex->clone(nullptr) : nullptr;
            if (!copy || !piece->getVertexList()->addVertex(copy.get())) complete = false;
            for (size_t k = 0; k < layers.size(); ++k) pieceLayers[k].uvs.push_back(splitting::uvAt(layers[k].uvs, i));
        }
        if (!complete) continue;
        piece->setTextureLayers(pieceLayers);
        taken.insert(takenHere.begin(), takenHere.end());
        addMadeFace(parent, piece.get());
        refreshFaces[parent].emplace_back(piece.get());
    }
    if (taken.empty()) return;

    // The source keeps what is left; its list changes only now, so every index
    // above named the list as it was.
    Layers trimmed = layers;
    for (auto r = taken.rbegin(); r != taken.rend(); ++r)
    {
        fltapi::Record* vertex = list->getVertex(*r);
        command->addRemovedVertex(face, vertex, *r);
        face->removeVertex(*r);
        for (size_t k = 0; k < trimmed.size(); ++k)
        {
            std::vector<osg::Vec2f>& uvs = trimmed[k].uvs;
            if (static_cast<size_t>(*r) >= uvs.size()) continue;
            command->addRemovedUv(face, uvs[static_cast<size_t>(*r)], static_cast<int32_t>(k), *r);
            uvs.erase(uvs.begin() + *r);
        }
    }
    splitting::writeLayerUvs(face, trimmed);
    keep(face);
    touched.insert(face);
    refreshFaces[parent].emplace_back(face);
}

// ------------------------------------------------------------ triangulation

void SplitOperation::triangulateNode(fltapi::Record* record)
{
    fltapi::PrimNodeRecord* node = record ? record->asPrimNode() : nullptr;
    if (!node) return;
    // Instance definitions are not followed; externally referenced polygons are
    // never changed, as the selection of them is refused.
    for (fltapi::Record* found : node->findDescendants(splitting::FACE_OPCODE, false))
    {
        auto* face = dynamic_cast<fltapi::FaceRecord*>(found);
        if (face && !face->isExternallyReferenced()) triangulateFace(face);
    }
}

void SplitOperation::triangulateFace(fltapi::FaceRecord* face)
{
    if (!face || !triangulated.insert(face).second) return;
    fltapi::PrimNodeRecord* parent = finalParent(face);
    std::vector<Output> triangles;
    if (parent && face->getNumVertices() > 3) triangles = triangulate(face);
    if (triangles.empty())
    {
        // Three corners or fewer, no parent, or nothing the tessellator could fill: left as it is.
        keep(face);
        return;
    }
    const bool moved = movedTo.count(face) != 0;
    if (moved)
    {
        // A subface that moved to its polygon's last triangle in this run: it never
        // gets there, its triangles do. Its removal from its polygon is recorded.
        auto& pending = addFaces[parent];
        pending.erase(std::remove(pending.begin(), pending.end(), osg::ref_ptr<fltapi::Record>(face)), pending.end());
        command->dropCreatedRecord(parent, face);
    }
    else
    {
        command->addRemovedRecord(face, splitting::placeOf(face));
        removeFaces[parent].push_back(face);
        removing.insert(face);
        if (sync) refreshFaces[parent].emplace_back(face);
    }
    for (Output& out : triangles)
    {
        addMadeFace(parent, out.face.get());
        out.face->setTextureLayers(out.layers);
        refreshFaces[parent].emplace_back(out.face.get());
    }
    // The subfaces go below the last triangle, with the polygons this run meant to
    // add below the polygon (pieces of a subface split between its vertices).
    fltapi::FaceRecord* last = triangles.back().face.get();
    for (fltapi::Record* child : face->getChildrenWithOpcode(splitting::FACE_OPCODE))
    {
        if (removing.count(child)) continue;
        command->addRemovedRecord(child, splitting::placeOf(child));
        removeFaces[face].push_back(child);
        removing.insert(child);
        addFaces[last].emplace_back(child);
        command->addCreatedRecord(last, child);
        movedTo[child] = last;
    }
    auto pending = addFaces.find(face);
    if (pending != addFaces.end())
    {
        const std::vector<osg::ref_ptr<fltapi::Record>> records = pending->second;
        addFaces.erase(pending);
        for (const auto& record : records)
        {
            command->dropCreatedRecord(face, record.get());
            command->addCreatedRecord(last, record.get());
            addFaces[last].push_back(record);
            movedTo[record.get()] = last;
        }
    }
    touched.insert(face);
    split = true;
}

std::vector<SplitOperation::Output> SplitOperation::triangulate(fltapi::FaceRecord* face)
{
    std::vector<Output> made;
    fltapi::VertexListRecord* list = face->getVertexList();
    if (!tessellator || !list || !file) return made;
    const int32_t n = list->getNumVertices();
    std::vector<osg::Vec3d> coordinates;
    std::vector<fltapi::Record*> vertices;
    coordinates.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
    {
        fltapi::Record* vertex = list->getVertex(i);
        const osg::Vec3d c = vertex ? fltapi::getVertexCoordinates(vertex) : osg::Vec3d();
        // The tessellator has no answer for corners that are not numbers.
        if (!vertex || !transform::isFinite(c))
        {
            Messenger::instance()->warning("Polygon " + face->getName() +
                                               " has corners that are not finite numbers and was not triangulated.",
                                           false, 0);
            return made;
        }
        coordinates.push_back(c);
        vertices.push_back(vertex);
    }

    sourceFace = face;
    sourceLayers = face->getTextureLayers();
    sourceNormal = osg::Vec3f(face->getNormal());
    sourceIndex.clear();
    for (int32_t i = n; i-- > 0;) sourceIndex[vertices[static_cast<size_t>(i)]] = i;
    primitiveType = GL_TRIANGLES;
    vertexCount = 0;
    firstVertex = lastVertex = nullptr;
    outputs.clear();
    combinedUvs.clear();
    tessFailed = false;

    osg::gluTessBeginPolygon(tessellator, this);
    osg::gluTessBeginContour(tessellator);
    for (int32_t i = 0; i < n; ++i)
        osg::gluTessVertex(tessellator, coordinates[static_cast<size_t>(i)].ptr(), vertices[static_cast<size_t>(i)]);
    osg::gluTessEndContour(tessellator);
    osg::gluTessEndPolygon(tessellator);
    if (!outputs.empty()) finishFace();

    // After an error the polygon stays as it was rather than half covered.
    if (!tessFailed) made.swap(outputs);
    outputs.clear();
    combinedUvs.clear();
    combinedVertices.clear();
    sourceIndex.clear();
    sourceFace = nullptr;
    return made;
}

void SplitOperation::tessBegin(unsigned type, void* operation)
{
    auto* self = static_cast<SplitOperation*>(operation);
    self->primitiveType = type;
    self->vertexCount = 0;
}

void SplitOperation::tessEnd(void*) {}

void SplitOperation::tessVertex(void* vertexData, void* operation)
{
    auto* self = static_cast<SplitOperation*>(operation);
    auto* v = static_cast<fltapi::Record*>(vertexData);
    const uint32_t n = self->vertexCount;
    switch (self->primitiveType)
    {
    case GL_TRIANGLES:
        if (n % 3 == 0) self->startNewFace();
        break;
    case GL_TRIANGLE_STRIP:
        if (n >= 3)
        {
            self->startNewFace();
            // Every other triangle of a strip turns the other way round.
            if (n % 2 == 1)
            {
                self->appendVertex(self->lastVertex);
                self->appendVertex(self->firstVertex);
            }
            else
            {
                self->appendVertex(self->firstVertex);
                self->appendVertex(self->lastVertex);
            }
        }
        else if (n == 0)
            self->startNewFace();
        self->firstVertex = self->lastVertex;
        self->lastVertex = v;
        break;
    case GL_TRIANGLE_FAN:
        if (n == 0)
        {
            self->firstVertex = v;
            self->startNewFace();
        }
        else if (n >= 3)
        {
            self->startNewFace();
            self->appendVertex(self->firstVertex);
            self->appendVertex(self->lastVertex);
        }
        self->lastVertex = v;
        break;
    default: break;
    }
    self->appendVertex(v);
    ++self->vertexCount;
}

void SplitOperation::tessCombine(double coordinates[3], void* vertexData[4], float weights[4], void** out, void* operation)
{
    auto* self = static_cast<SplitOperation*>(operation);
    const fltapi::Record* first = nullptr;
    for (int i = 0; i < 4 && !first; ++i) first = static_cast<const fltapi::Record*>(vertexData[i]);
    const int opcode = first && fltapi::isVertexOpcode(first->getOpcode()) ? first->getOpcode() : 68;
    osg::ref_ptr<fltapi::Record> made = self->file->createRecord(opcode);
    fltapi::setVertexCoordinates(made.get(), osg::Vec3d(coordinates[0], coordinates[1], coordinates[2]));
    osg::Vec3f normal, madeNormal;
    osg::Vec2f uv, madeUv;
    std::vector<osg::Vec2f> layerUvs;
    bool hasLayerUvs = false;
    for (int i = 0; i < 4; ++i)
    {
        auto* vertex = static_cast<fltapi::Record*>(vertexData[i]);
        const float w = weights[i];
        if (!vertex || !(w > 0.0f)) continue;
        if (vertex->getOpcode() == opcode)
        {
            if (transform::getVertexNormal(vertex, normal)) madeNormal += normal * w;
            if (splitting::getVertexUv(vertex, uv)) madeUv += uv * w;
        }
        const std::vector<osg::Vec2f> uvs = self->getLayerUvs(vertex);
        if (!hasLayerUvs)
        {
            layerUvs.assign(uvs.size(), osg::Vec2f());
            hasLayerUvs = true;
        }
        for (size_t k = 0; k < uvs.size() && k < layerUvs.size(); ++k) layerUvs[k] += uvs[k] * w;
    }
    // The sums are not normalised: they are the weighted means of the crossing edges' ends.
    transform::setVertexNormal(made.get(), madeNormal);
    splitting::setVertexUv(made.get(), madeUv);
    self->combinedUvs[made.get()] = layerUvs;
    self->combinedVertices.push_back(made);
    *out = made.get();
}

void SplitOperation::tessError(unsigned code, void* operation)
{
    auto* self = static_cast<SplitOperation*>(operation);
    if (self->tessFailed) return;
    self->tessFailed = true;
    const GLubyte* text = osg::gluErrorString(code);
    Messenger::instance()->warning(
        std::string("Tesselation error: ") + (text ? reinterpret_cast<const char*>(text) : std::to_string(code)), false,
        0);
}

void SplitOperation::startNewFace()
{
    if (!outputs.empty()) finishFace();
    Output next;
    next.face = makeFace(sourceFace);
    if (!next.face)
    {
        tessFailed = true;
        return;
    }
    next.layers = sourceLayers;
    for (auto& layer : next.layers) layer.uvs.clear();
    outputs.push_back(std::move(next));
}

void SplitOperation::finishFace()
{
    Output& current = outputs.back();
    if (!current.face) return;
    // Each triangle faces the way its polygon did; its coordinates turn with it.
    if (splitting::newellNormal(current.face.get()) * sourceNormal < 0.0f)
    {
        current.face->getVertexList()->reverseVertices();
        for (auto& layer : current.layers) std::reverse(layer.uvs.begin(), layer.uvs.end());
    }
}

void SplitOperation::appendVertex(fltapi::Record* vertex)
{
    if (outputs.empty() || !outputs.back().face || !vertex) return;
    Output& current = outputs.back();
    const std::vector<osg::Vec2f> uvs = getLayerUvs(vertex);
    for (size_t k = 0; k < current.layers.size(); ++k)
        current.layers[k].uvs.push_back(k < uvs.size() ? uvs[k] : osg::Vec2f());
    // Triangles share no vertex records with their polygon or with each other.
    osg::ref_ptr<fltapi::Record> copy = vertex->clone(nullptr);
    if (copy) current.face->getVertexList()->addVertex(copy.get());
}

std::vector<osg::Vec2f> SplitOperation::getLayerUvs(fltapi::Record* vertex) const
{
    std::vector<osg::Vec2f> uvs;
    auto at = sourceIndex.find(vertex);
    if (at != sourceIndex.end())
    {
        for (const auto& layer : sourceLayers) uvs.push_back(splitting::uvAt(layer.uvs, at->second));
        return uvs;
    }
    // Made by the combine callback: kept for the whole polygon, as a later triangle may reuse it.
    auto combined = combinedUvs.find(vertex);
    if (combined != combinedUvs.end()) uvs = combined->second;
    return uvs;
}

// ------------------------------------------------------------ edges

void SplitOperation::splitEdges(const std::vector<osg::ref_ptr<FltEdge>>& edges)
{
    std::map<osg::ref_ptr<fltapi::VertexListRecord>, std::map<int32_t, osg::ref_ptr<fltapi::Record>>, RecordIdLess>
        insertions;
    std::map<osg::ref_ptr<fltapi::FaceRecord>, std::map<int32_t, std::vector<osg::Vec2f>>, RecordIdLess> uvInsertions;
    for (const osg::ref_ptr<FltEdge>& edge : edges)
    {
        FltVertex* from = edge->getFirst();
        FltVertex* to = edge->getSecond();
        fltapi::VertexListRecord* list = from ? from->getRecord() : nullptr;
        if (!list || !to || to->getRecord() != list || !splitting::isAttached(list)) continue;
        auto* face = dynamic_cast<fltapi::FaceRecord*>(list->getParent());
        if (!face || touched.count(face)) continue;
        const int32_t n = list->getNumVertices();
        int32_t ia = from->getIndex(), ib = to->getIndex();
        if (ia < 0 || ib < 0 || ia >= n || ib >= n) continue;
        // The midpoint goes between the side's ends: before the later one along the
        // list (before the first for the closing side), whichever way the edge runs.
        if (ia == (ib + 1) % n) std::swap(ia, ib);
        if (ib != (ia + 1) % n) continue;
        auto& listInsertions = insertions[list];
        if (listInsertions.count(ib)) continue;
        fltapi::Record* a = list->getVertex(ia);
        fltapi::Record* b = list->getVertex(ib);
        osg::ref_ptr<fltapi::Record> midpoint = a && b ? fltapi::interpolateVertices(a, b, 0.5) : nullptr;
        if (!midpoint) continue;
        listInsertions[ib] = midpoint;
        std::vector<osg::Vec2f>& uvs = uvInsertions[face][ib];
        for (const auto& layer : face->getTextureLayers())
        {
            const osg::Vec2f uvA = splitting::uvAt(layer.uvs, ia), uvB = splitting::uvAt(layer.uvs, ib);
            uvs.push_back((uvB - uvA) * 0.5f + uvA);
        }
    }

    Sync::RecordSet polygons;
    for (const auto& entry : insertions)
    {
        fltapi::VertexListRecord* list = entry.first.get();
        // Highest first, so that every index still names the list as it was.
        for (auto at = entry.second.rbegin(); at != entry.second.rend(); ++at)
        {
            command->addInsertedVertex(list, at->second.get(), at->first);
            list->insertVertex(at->first, at->second.get());
        }
        polygons.insert(list->getParent());
        split = true;
    }
    for (const auto& entry : uvInsertions)
    {
        fltapi::FaceRecord* face = entry.first.get();
        Layers layers = face->getTextureLayers();
        if (layers.empty()) continue;
        for (auto at = entry.second.rbegin(); at != entry.second.rend(); ++at)
            for (size_t k = 0; k < layers.size() && k < at->second.size(); ++k)
            {
                std::vector<osg::Vec2f>& uvs = layers[k].uvs;
                const size_t index = static_cast<size_t>(at->first);
                uvs.insert(index < uvs.size() ? uvs.begin() + static_cast<std::ptrdiff_t>(index) : uvs.end(),
                           at->second[k]);
                command->addInsertedUv(face, at->second[k], static_cast<int32_t>(k), at->first);
            }
        splitting::writeLayerUvs(face, layers);
    }
    if (sync && !polygons.empty()) sync->updateRecords(polygons, true, false, true);
}

// ------------------------------------------------------------ tool

SplitTool::SplitTool() { modifiesGeometry = true; }

bool SplitTool::canApply() { return sync && selection && selection->hasSelection(); }

bool SplitTool::execute()
{
    // The operation checks the selection itself; the tool adds the guard against a
    // second run while one is in progress.
    run();
    return split;
}

void SplitTool::apply()
{
    if (!model) return;
    SplitOperation operation;
    operation.record = recordOnNextApply;
    split = operation.run(*model);
    if (operation.isRecorded()) recordOnNextApply = false;
}
