// The Merge Polygons tool: polygons into their outlines, edge loops into polygons and
// points into triangles.
#include <tools/MergeCommand.h>
#include <tools/MergeTool.h>
#include <tools/CreationSupport.h>
#include <tools/TransformSupport.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <display/ModUserData.h>
#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/Preferences.h>

#include <fltapi/FltFile.h>
#include <fltapi/FltVertex.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <osgUtil/DelaunayTriangulator>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

// Named: the unity build joins this file with the other tools' files.
namespace merging {

const char* const EXTERNAL_REFUSAL = "Can't modify externally referenced geometry.";
const char* const MIXED_REFUSAL = "Select either vertices, edges or polygons/nodes.";
const char* const EDGE_PARENT_REFUSAL = "Invalid parent for merging edges to polygon.";
const char* const POINT_PARENT_REFUSAL = "Invalid parent for point triangulation.";
const char* const NOTHING_TRIANGULATED = "No vertices were merged/triangulated.";
const char* const SINGULAR_PARENT =
    "The transformation of the current parent cannot be inverted: nothing was merged.";

/// An open wireframe: no side from its last vertex back to its first.
constexpr int OPEN_WIREFRAME = 3;
/// A vertex with a colour: what new corners are made of.
constexpr int NEW_VERTEX = 68;

double tolerance() { return Preferences::instance()->getTolerance(); }

bool isOneOf(int opcode, std::initializer_list<int> opcodes)
{
    return std::find(opcodes.begin(), opcodes.end(), opcode) != opcodes.end();
}

bool isOpenWireframe(const fltapi::FaceRecord* face) { return face && face->getDrawType() == OPEN_WIREFRAME; }

/// Byte order of the fields that decide whether two faces look alike (those that
/// `FaceRecord::hasEqualAttributes` compares): a strict order over faces.
int compareAttributes(const fltapi::FaceRecord& f, const fltapi::FaceRecord& g)
{
    static const std::pair<uint64_t, uint64_t> ranges[] = {{12, 24}, {25, 49}, {56, 66}, {68, 76}, {78, 80}};
    const unsigned char* a = f.getData();
    const unsigned char* b = g.getData();
    const uint64_t la = f.getDataLength(), lb = g.getDataLength();
    if (la < 80 || lb < 80) return la < lb ? -1 : (la > lb ? 1 : 0);
    for (const auto& range : ranges)
        if (int c = std::memcmp(a + range.first, b + range.first, range.second - range.first)) return c;
    return 0;
}

/// Points closer than the tolerance on an axis count as equal on that axis.
bool pointLess(osg::Vec3d p, const osg::Vec3d& q, double tol)
{
    for (int i = 0; i < 3; ++i)
        if (std::fabs(p[i] - q[i]) < tol) p[i] = q[i];
    return p < q;
}

bool differs(const osg::Vec3d& p, const osg::Vec3d& q, double tol)
{
    return std::fabs(p.x() - q.x()) >= tol || std::fabs(p.y() - q.y()) >= tol || std::fabs(p.z() - q.z()) >= tol;
}

bool within(const osg::Vec3d& p, const osg::Vec3d& q, double tol)
{
    return std::fabs(p.x() - q.x()) <= tol && std::fabs(p.y() - q.y()) <= tol && std::fabs(p.z() - q.z()) <= tol;
}

/// Whether the next side `c` of an outline may follow `current`: alike polygons in one plane.
bool fits(const MergeOperation::Edge& current, const MergeOperation::Edge& c, bool loose, double tol)
{
    const fltapi::FaceRecord* f = current.firstPolygon();
    const fltapi::FaceRecord* g = c.firstPolygon();
    if (!f || !g || !current.hasVertex || !c.hasVertex) return false;
    if (!f->hasEqualAttributes(*g) || current.comment != c.comment) return false;
    if (loose || (isOpenWireframe(f) && isOpenWireframe(g))) return true;
    return within(current.normal, c.normal, tol) && std::fabs(current.offset - c.offset) <= tol;
}

/// A fresh display state for a new record, shown expanded in the hierarchy view.
void giveUserData(fltapi::PrimNodeRecord* record)
{
    auto* data = new ModUserData(record);
    data->setExpanded(true);
    record->setUserData(data);
}

void applyHeaderTextureWhite(fltapi::FaceRecord* face, const fltapi::FltFile* file)
{
    const fltapi::HeaderRecord* header = file ? file->getHeader() : nullptr;
    if (header && header->isTexWhite()) face->setTextureWhite(true);
}

/// A new corner at `c`.
osg::ref_ptr<fltapi::Record> makeVertex(fltapi::FltFile* file, const osg::Vec3d& c)
{
    osg::ref_ptr<fltapi::Record> vertex = file->createRecord(NEW_VERTEX);
    fltapi::setVertexCoordinates(vertex.get(), c);
    return vertex;
}

/// One selected edge with its ends in world coordinates.
struct WorldEdge
{
    osg::Vec3d first, second;
};

bool sameEdge(const WorldEdge& a, const WorldEdge& b, double tol)
{
    return (coincide(a.first, b.first, tol) && coincide(a.second, b.second, tol)) ||
           (coincide(a.second, b.first, tol) && coincide(a.first, b.second, tol));
}

} // namespace merging

using merging::isOpenWireframe;
using merging::tolerance;

// ------------------------------------------------------------ edge ordering

bool MergeOperation::Edge::operator<(const Edge& y) const
{
    const Edge& x = *this;
    const double tol = y.tolerance;
    if (merging::differs(x.a, y.a, tol)) return merging::pointLess(x.a, y.a, tol);
    if (merging::differs(x.b, y.b, tol)) return merging::pointLess(x.b, y.b, tol);
    const fltapi::FaceRecord* f = x.firstPolygon();
    const fltapi::FaceRecord* g = y.firstPolygon();
    if (!f || !g) return false;
    bool samePlane = false;
    if (!y.loose && merging::within(x.normal, y.normal, tol) && x.hasVertex && y.hasVertex)
        samePlane = std::fabs(x.offset - y.offset) <= tol;
    if (!y.loose && !samePlane)
    {
        if (x.normal != y.normal) return x.normal < y.normal;
        if (x.offset != y.offset) return x.offset < y.offset;
    }
    if (const int c = merging::compareAttributes(*f, *g)) return c < 0;
    return x.comment < y.comment;
}

// ------------------------------------------------------------ tool

MergeTool::MergeTool(const bool& looseMerge) : loose(looseMerge) { modifiesGeometry = true; }

bool MergeTool::canApply() { return selection && sync && selection->hasSelection(); }

bool MergeTool::execute()
{
    // The operation checks the selection itself; the tool adds the guard against a
    // second run while one is in progress.
    run();
    return merged;
}

void MergeTool::apply()
{
    if (!model) return;
    MergeOperation operation(loose);
    operation.record = recordOnNextApply;
    merged = operation.run(*model);
    if (operation.isRecorded()) recordOnNextApply = false;
}

// ------------------------------------------------------------ operation

MergeOperation::MergeOperation(bool looseMerge) : loose(looseMerge) {}

MergeOperation::~MergeOperation() = default;

bool MergeOperation::run(ModelBase& target)
{
    model = &target;
    sync = target.getSync();
    selection = target.getSelectionSet();
    if (selection && selection->containsExternalGeometry())
    {
        Messenger::instance()->warning(merging::EXTERNAL_REFUSAL, false, 0);
        return false;
    }
    if (!selection || !sync || !(pointsGiven || selection->hasSelection()) || !model->getFltFile()) return false;
    Selected selected;
    if (!pointsGiven && !collect(selected)) return false;

    auto command = std::make_unique<MergeCommand>(model, sync);
    command->snapshotSelection();
    bool deselected = false;
    std::vector<fltapi::FaceRecord*> created;
    if (merge(selected, *command, created, deselected))
    {
        if (record)
        {
            recorded = true;
            command->setLoose(loose);
            command->setObject(createdObject, triangulated);
            command->captureNumbersAfter();
            model->getCommandHistory().add(std::move(command));
        }
        model->setModified(true);
        merged = true;
    }
    else
    {
        // Nothing merged records nothing: the counters and the selection as before the run.
        command->restoreNumbersBefore();
        if (deselected) command->restoreSelection();
    }
    selectResult(created);
    return merged;
}

void MergeOperation::setTriangulation(const std::vector<osg::Vec3f>& points, fltapi::PrimNodeRecord* parent)
{
    pointsGiven = true;
    givenPoints = points;
    givenParent = parent;
}

fltapi::PrimNodeRecord* MergeOperation::currentParent() const
{
    if (!model) return nullptr;
    if (fltapi::PrimNodeRecord* parent = model->getCurrentParent()) return parent;
    fltapi::FltFile* file = model->getFltFile();
    return file ? file->getHeader() : nullptr;
}

bool MergeOperation::collect(Selected& selected) const
{
    auto& [polygons, edges, vertices] = selected;
    for (Selection* s : selection->getSelections())
    {
        if (auto* e = dynamic_cast<EdgeSelection*>(s))
        {
            if ((polygons && polygons->getNumPrimitives() > 0) || vertices)
            {
                Messenger::instance()->warning(merging::MIXED_REFUSAL, false, 0);
                return false;
            }
            edges.reset(static_cast<EdgeSelection*>(e->clone(nullptr)));
            continue;
        }
        if (auto* v = dynamic_cast<VertexSelection*>(s))
        {
            if ((polygons && polygons->getNumPrimitives() > 0) || edges)
            {
                Messenger::instance()->warning(merging::MIXED_REFUSAL, false, 0);
                return false;
            }
            vertices.reset(static_cast<VertexSelection*>(v->clone(nullptr)));
            continue;
        }
        std::unique_ptr<Selection> converted(s->convert(POLYGON_MODE, sync));
        auto* faces = dynamic_cast<FaceSelection*>(converted.get());
        if (!faces || faces->getNumPrimitives() == 0) continue;
        if (edges || vertices)
        {
            Messenger::instance()->warning(merging::MIXED_REFUSAL, false, 0);
            return false;
        }
        if (polygons) polygons->add(*faces);
        else polygons.reset(static_cast<FaceSelection*>(converted.release()));
    }
    const bool enoughPolygons = polygons && polygons->getNumPrimitives() >= 2;
    const bool enoughEdges = edges && edges->getNumPrimitives() >= 2;
    const bool enoughVertices = vertices && vertices->getNumPrimitives() >= 3;
    return enoughPolygons || enoughEdges || enoughVertices;
}

bool MergeOperation::merge(Selected& selected, MergeCommand& command, std::vector<fltapi::FaceRecord*>& created,
                           bool& deselected)
{
    auto& [polygons, edges, vertices] = selected;
    if (pointsGiven) return triangulate(givenPoints, givenParent.get());
    if (edges && edges->getNumPrimitives() >= 2) return mergeEdges(*edges, command, created);
    if (vertices && vertices->getNumPrimitives() >= 3)
    {
        // The points in the world, so that the triangles lie where the vertices are shown.
        transform::WorldFrames frames;
        std::vector<osg::Vec3f> points;
        for (const SelectedVertex& v : vertices->getVertices())
        {
            fltapi::Record* record = v.getVertexRecord();
            if (!record) continue;
            const osg::Vec3d local = fltapi::getVertexCoordinates(record);
            points.push_back(osg::Vec3f(frames.frameOf(v.getRecord()).toWorld.preMult(local)));
        }
        return triangulate(points, currentParent());
    }
    if (!polygons) return false;
    // The polygons leave the selection before they leave the tree.
    if (Selection* faces = selection->getSelection(typeid(FaceSelection)))
    {
        std::unique_ptr<Selection> copy(faces->clone(nullptr));
        selection->deselect(copy.get(), false, true, true);
        deselected = true;
    }
    return mergePolygons(*polygons, command, created);
}

void MergeOperation::selectResult(const std::vector<fltapi::FaceRecord*>& created)
{
    selection->update(true);
    if (createdObject)
    {
        ObjectSelection made(sync, ObjectSelection::Records{createdObject});
        selection->setSelection(&made, false);
    }
    else if (!created.empty())
    {
        FaceSelection made(sync, FaceSelection::Records(created));
        selection->setSelection(&made, false);
    }
}

// ------------------------------------------------------------ new polygons

fltapi::FaceRecord* MergeOperation::createPolygon(fltapi::PrimNodeRecord* parent)
{
    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    if (!file || !parent) return nullptr;
    osg::ref_ptr<fltapi::FaceRecord> face = dynamic_cast<fltapi::FaceRecord*>(file->createRecord(fltapi::FaceRecord::OPCODE));
    if (!face) return nullptr;
    face->addChild(file->createRecord(fltapi::VertexListRecord::OPCODE), true);
    bool named = false;
    if (!polygonNames.empty())
    {
        named = face->setName(polygonNames.front(), false);
        // Taken either way, so that the names stay with the polygons in their order.
        polygonNames.pop_front();
    }
    if (!named) face->setDefaultName();
    merging::giveUserData(face.get());
    const fltapi::HeaderRecord* header = file->getHeader();
    CurrentEntriesBase& entries = model->getCurrentEntries();
    if (header && header->isPackedColorMode())
    {
        const fltapi::PackedColor color = fltapi::PackedColor::fromWord(entries.getCurrentPackedColor());
        face->setFlags(44, fltapi::FaceRecord::PACKED_COLOR, true);
        face->setFlags(44, fltapi::FaceRecord::NO_COLOR, false);
        face->setPrimaryPackedColor(color);
    }
    else
    {
        const int index = std::max(0, entries.getCurrentColorIndex());
        const int intensity = std::min(127, std::max(0, entries.getCurrentColorIntensity()));
        face->setPrimaryColorIndex(static_cast<uint32_t>(index * 128 + intensity));
    }
    merging::applyHeaderTextureWhite(face.get(), file);
    parent->addChild(face.get(), true);
    return face.get();
}

fltapi::FaceRecord* MergeOperation::createMergedPolygon(const Edge& edge, fltapi::PrimNodeRecord* parent,
                                                   fltapi::FltFile* file)
{
    fltapi::FaceRecord* first = edge.firstPolygon();
    if (!first || !parent || !file) return nullptr;
    osg::ref_ptr<fltapi::Record> copy = first->clone(file);
    osg::ref_ptr<fltapi::FaceRecord> face = dynamic_cast<fltapi::FaceRecord*>(copy.get());
    if (!face) return nullptr;
    // The copy carries the first polygon's name: clear it first, or renaming would
    // take that name out of the registry under the first polygon.
    face->setTextField(4, 8, std::string());
    face->setDefaultName();
    merging::giveUserData(face.get());
    face->addChild(file->createRecord(fltapi::VertexListRecord::OPCODE), true);
    if (!edge.comment.empty()) face->setComment(edge.comment);
    merging::applyHeaderTextureWhite(face.get(), file);
    parent->addChild(face.get(), true);
    return face.get();
}

// ------------------------------------------------------------ edge mode

bool MergeOperation::mergeEdges(const EdgeSelection& selected, MergeCommand& command,
                           std::vector<fltapi::FaceRecord*>& created)
{
    fltapi::FltFile* file = model->getFltFile();
    fltapi::PrimNodeRecord* parent = currentParent();
    if (!parent) return false;
    if (!merging::isOneOf(parent->getOpcode(), {5, 111, 130, 4, 2, 14, 1, 73, 96}))
    {
        Messenger::instance()->warning(merging::EDGE_PARENT_REFUSAL, false, 0);
        return false;
    }
    transform::WorldFrames frames;
    const transform::WorldFrames::Frame parentFrame = frames.frameOf(parent);
    if (!parentFrame.invertible)
    {
        Messenger::instance()->warning(merging::SINGULAR_PARENT, false, 0);
        return false;
    }
    const double tol = tolerance();
    // In the selection's order; the ends in the world, where they are shown.
    std::vector<merging::WorldEdge> w;
    for (const osg::ref_ptr<FltEdge>& edge : selected.getEdges())
    {
        const FltVertex* a = edge->getFirst();
        const FltVertex* b = edge->getSecond();
        if (!a || !b) continue;
        w.push_back({frames.frameOf(a->getRecord()).toWorld.preMult(a->getCoordinate()),
                     frames.frameOf(b->getRecord()).toWorld.preMult(b->getCoordinate())});
    }

    std::vector<osg::ref_ptr<fltapi::Record>> made;
    bool firstChain = true;
    merging::WorldEdge previous{};
    while (!w.empty())
    {
        const merging::WorldEdge f = w.front();
        w.erase(w.begin());
        const osg::Vec3d start = f.second;
        std::vector<osg::Vec3d> chain{f.second, f.first};
        merging::WorldEdge current = f;
        size_t count = 2;
        if (firstChain) previous = f;
        firstChain = false;
        while (!chain.empty())
        {
            if (w.empty())
            {
                w.clear();
                break;
            }
            auto next = std::find_if(w.begin(), w.end(), [&](const merging::WorldEdge& c) {
                return merging::coincide(c.second, current.first, tol) && !merging::sameEdge(c, current, tol);
            });
            if (next != w.end() && merging::coincide(next->first, start, tol))
            {
                fltapi::FaceRecord* face = createPolygon(parent);
                if (face)
                {
                    created.push_back(face);
                    made.push_back(face);
                    command.addNewPolygon(face);
                    for (const osg::Vec3d& c : chain)
                        face->addVertex(merging::makeVertex(file, parentFrame.toLocal.preMult(c)).get());
                }
                w.erase(next);
                chain.clear();
                break;
            }
            if (next != w.end())
            {
                chain.push_back(next->first);
                count = 1;
                previous = current;
                current = *next;
                w.erase(next);
                continue;
            }
            // A dead end: back to the edge before it.
            chain.resize(chain.size() > count ? chain.size() - count : 0);
            current = previous;
        }
    }
    if (made.empty()) return false;
    sync->removeRecords(parent, made, true, false);
    return true;
}

// ------------------------------------------------------------ vertex mode

bool MergeOperation::triangulate(std::vector<osg::Vec3f> input, fltapi::PrimNodeRecord* parent)
{
    fltapi::FltFile* file = model->getFltFile();
    if (!parent) return false;
    if (!merging::isOneOf(parent->getOpcode(), {2, 14, 1, 73, 96}))
    {
        Messenger::instance()->warning(merging::POINT_PARENT_REFUSAL, false, 0);
        return false;
    }
    transform::WorldFrames frames;
    const transform::WorldFrames::Frame parentFrame = frames.frameOf(parent);
    if (!parentFrame.invertible)
    {
        Messenger::instance()->warning(merging::SINGULAR_PARENT, false, 0);
        return false;
    }
    for (const osg::Vec3f& p : input)
        if (!p.valid())
        {
            Messenger::instance()->info(merging::NOTHING_TRIANGULATED, false, 0);
            return false;
        }
    // The triangulator keeps one point of those that share x and y, and reads past its
    // points when fewer than three stay (corners stacked above one another).
    std::vector<std::pair<float, float>> plan;
    for (const osg::Vec3f& p : input) plan.emplace_back(p.x(), p.y());
    std::sort(plan.begin(), plan.end());
    const bool enough = std::unique(plan.begin(), plan.end()) - plan.begin() >= 3;
    triangulated = input;
    // The triangulator sorts the points and drops doubles: the indices name its array.
    osg::ref_ptr<osg::Vec3Array> points = new osg::Vec3Array(input.begin(), input.end());
    osg::ref_ptr<osgUtil::DelaunayTriangulator> triangulator = new osgUtil::DelaunayTriangulator(points.get());
    const bool made = enough && triangulator->triangulate();
    const osg::DrawElementsUInt* triangles = made ? triangulator->getTriangles() : nullptr;
    if (!triangles || triangles->empty())
    {
        Messenger::instance()->info(merging::NOTHING_TRIANGULATED, false, 0);
        return false;
    }
    osg::ref_ptr<fltapi::ObjectRecord> object =
        dynamic_cast<fltapi::ObjectRecord*>(file->createRecord(fltapi::ObjectRecord::OPCODE));
    if (!object) return false;
    if (objectName.empty() || !object->setName(objectName, false)) object->setDefaultName();
    merging::giveUserData(object.get());
    parent->addChild(object.get(), true);
    const osg::Vec3Array& at = *triangulator->getInputPointArray();
    for (size_t i = 0; i + 2 < triangles->size(); i += 3)
    {
        const unsigned corners[3] = {(*triangles)[i], (*triangles)[i + 1], (*triangles)[i + 2]};
        if (corners[0] >= at.size() || corners[1] >= at.size() || corners[2] >= at.size()) continue;
        fltapi::FaceRecord* face = createPolygon(object.get());
        if (!face) continue;
        for (unsigned c : corners)
            face->addVertex(
                merging::makeVertex(file, parentFrame.toLocal.preMult(osg::Vec3d(at[c]))).get());
    }
    createdObject = object.get();
    sync->addRecords(parent, object.get(), true, false);
    return true;
}

// ------------------------------------------------------------ polygon mode

void MergeOperation::collectEdges(const FaceSelection& faces, double tol, EdgeUses& edgeUse,
                                  PolygonEdges& polygonEdges, Parents& parentOf) const
{
    for (fltapi::FaceRecord* q : faces.getRecords())
    {
        const int32_t total = q->getNumVertices();
        const int32_t n = isOpenWireframe(q) ? total - 1 : total;
        parentOf[q] = q->getParent();
        const std::vector<fltapi::FaceRecord::TextureLayer> layers = q->getTextureLayers();
        Edge shape;
        shape.polygons.insert(q);
        shape.loose = loose;
        shape.tolerance = tol;
        shape.hasVertex = total > 0;
        shape.normal = q->getNormal();
        shape.offset = shape.hasVertex ? -(shape.normal * q->getVertexCoordinates(0)) : 0.0;
        shape.comment = q->getComment();
        std::vector<Edge> own;
        for (int32_t i = 0; i < n; ++i)
        {
            const int32_t j = (i + 1) % total;
            Edge e = shape;
            e.a = q->getVertexCoordinates(i);
            e.b = q->getVertexCoordinates(j);
            e.vertexA = q->getVertex(i);
            e.vertexB = q->getVertex(j);
            for (const auto& layer : layers)
            {
                if (static_cast<size_t>(i) < layer.uvs.size()) e.uvA[layer.layer] = layer.uvs[static_cast<size_t>(i)];
                if (static_cast<size_t>(j) < layer.uvs.size()) e.uvB[layer.layer] = layer.uvs[static_cast<size_t>(j)];
            }
            own.push_back(e);
            auto found = edgeUse.find(e);
            if (found == edgeUse.end())
            {
                Edge reverse = shape;
                reverse.a = e.b;
                reverse.b = e.a;
                reverse.vertexA = e.vertexB;
                reverse.vertexB = e.vertexA;
                found = edgeUse.find(reverse);
            }
            if (found == edgeUse.end())
                edgeUse.emplace(e, 1);
            else if (!found->first.polygons.count(q))
            {
                Edge joined = found->first;
                const int uses = found->second + 1;
                joined.polygons.insert(q);
                edgeUse.erase(found);
                edgeUse.emplace(joined, uses);
            }
        }
        polygonEdges.emplace_back(q, std::move(own));
    }
}

fltapi::FaceRecord* MergeOperation::traceOutline(std::set<Edge>& boundary, const Parents& parentOf, double tol,
                                                 fltapi::PrimNodeRecord*& parent)
{
    fltapi::FltFile* file = model->getFltFile();
    auto startAt = boundary.begin();
    if (isOpenWireframe(startAt->firstPolygon()))
    {
        // An open line starts at an end that no side leads to.
        for (auto s = boundary.begin(); s != boundary.end(); ++s)
        {
            const bool reached = std::any_of(boundary.begin(), boundary.end(), [&](const Edge& t) {
                return !merging::differs(t.b, s->a, tol);
            });
            if (!reached)
            {
                startAt = s;
                break;
            }
        }
    }
    const Edge start = *startAt;
    boundary.erase(startAt);
    fltapi::FaceRecord* first = start.firstPolygon();
    const auto known = first ? parentOf.find(first) : parentOf.end();
    parent = known != parentOf.end() ? known->second : nullptr;
    if (!parent) return nullptr;
    fltapi::FaceRecord* made = createMergedPolygon(start, parent, file);
    if (!made) return nullptr;
    std::vector<fltapi::FaceRecord::TextureLayer> layers = first->getTextureLayers();
    for (auto& layer : layers) layer.uvs.clear();
    auto appendUv = [&layers](const std::map<int, osg::Vec2f>& uvs) {
        for (auto& layer : layers)
        {
            auto found = uvs.find(layer.layer);
            layer.uvs.push_back(found == uvs.end() ? osg::Vec2f() : found->second);
        }
    };
    auto appendCopy = [&](fltapi::Record* vertex) {
        if (!vertex) return;
        osg::ref_ptr<fltapi::Record> copy = vertex->clone(file);
        if (copy) made->addVertex(copy.get());
    };
    appendCopy(start.vertexA);
    appendCopy(start.vertexB);
    appendUv(start.uvA);
    appendUv(start.uvB);
    Edge current = start;
    for (;;)
    {
        auto next = std::find_if(boundary.begin(), boundary.end(), [&](const Edge& c) {
            return !merging::differs(c.a, current.b, tol) && merging::fits(current, c, loose, tol);
        });
        if (next == boundary.end()) break;
        appendCopy(next->vertexB);
        appendUv(next->uvB);
        current = *next;
        boundary.erase(next);
    }
    if (!isOpenWireframe(current.firstPolygon()))
    {
        if (merging::differs(current.b, start.a, tol))
        {
            // The outline does not come back to its start: no polygon for it.
            osg::ref_ptr<fltapi::FaceRecord> dropped = made;
            parent->removeChild(made);
            creation::releaseOneName(file, dropped->getName());
            return nullptr;
        }
        made->removeVertex(made->getNumVertices() - 1);
        for (auto& layer : layers)
            if (!layer.uvs.empty()) layer.uvs.pop_back();
    }
    if (!layers.empty()) made->setTextureLayers(layers);
    return made;
}

bool MergeOperation::mergePolygons(const FaceSelection& faces, MergeCommand& command,
                                   std::vector<fltapi::FaceRecord*>& created)
{
    const double tol = tolerance();
    EdgeUses edgeUse;
    // By record id, as the selection holds them.
    PolygonEdges polygonEdges;
    Parents parentOf;
    std::set<fltapi::FaceRecord*> removed;
    collectEdges(faces, tol, edgeUse, polygonEdges, parentOf);

    // Polygons that share no side with another one stay as they are.
    auto shared = [&edgeUse](const Edge& e) {
        auto found = edgeUse.find(e);
        if (found == edgeUse.end())
        {
            Edge reverse = e;
            std::swap(reverse.a, reverse.b);
            found = edgeUse.find(reverse);
        }
        return found != edgeUse.end() && found->second > 1;
    };
    for (auto it = polygonEdges.begin(); it != polygonEdges.end();)
    {
        const bool isolated = !isOpenWireframe(it->first) && std::none_of(it->second.begin(), it->second.end(), shared);
        if (!isolated)
        {
            ++it;
            continue;
        }
        for (const Edge& e : it->second) edgeUse.erase(e);
        it = polygonEdges.erase(it);
    }

    std::set<Edge> boundary;
    for (const auto& entry : edgeUse)
        if (entry.second == 1) boundary.insert(entry.first);

    std::map<fltapi::PrimNodeRecord*, std::vector<osg::ref_ptr<fltapi::Record>>> changes;
    bool any = false;
    while (!boundary.empty())
    {
        fltapi::PrimNodeRecord* parent = nullptr;
        fltapi::FaceRecord* made = traceOutline(boundary, parentOf, tol, parent);
        if (!made) continue;
        created.push_back(made);
        command.addNewPolygon(made);
        changes[parent].push_back(made);
        any = true;
        // Every polygon that shares a side goes, not only those along this outline.
        for (const auto& entry : polygonEdges)
        {
            fltapi::FaceRecord* q = entry.first;
            fltapi::PrimNodeRecord* from = parentOf[q];
            if (!from || removed.count(q) || q->getPosition() < 0 || q->getParent() != from) continue;
            command.addOldPolygon(q);
            from->removeChild(q);
            removed.insert(q);
            changes[from].push_back(q);
        }
    }
    for (const auto& change : changes) sync->removeRecords(change.first, change.second, true, false);
    return any;
}
