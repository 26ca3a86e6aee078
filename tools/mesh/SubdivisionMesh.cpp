// The Catmull–Clark mesh of the subdivide tool: collecting the selected faces into
// one welded mesh in the model's frame, the iterations, and writing the mesh back
// as face and vertex records.
#include <tools/mesh/SubdivideTool.h>
#include <tools/TransformSupport.h>
#include <tools/mesh/MeshSupport.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <display/ModUserData.h>

#include <framework/base/Messenger.h>

#include <fltapi/FltFile.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/TransformRecords.h>
#include <fltapi/VertexRecords.h>

#include <cmath>
#include <typeinfo>

// Named: the unity build joins this file with the other tools' files.
namespace subdivision {

const char* const TOO_MANY =
    "Subdividing would make more than 2000000 polygons: use fewer iterations or fewer polygons.";

bool isFinite(const osg::Vec3d& p) { return std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z()); }

/// The values of one vertex record as the mesh takes them.
struct Corner
{
    int opcode = 0;
    osg::Vec3d position;
    osg::Vec3d normal;
    osg::Vec2d uv;
};

using meshtools::localMatrix;

} // namespace subdivision

// ------------------------------------------------------------ vertices

bool SubdivideTool::Vertex::isBorder() const
{
    for (const Edge* edge : edges)
        if (edge->faces.size() < 2) return true;
    return false;
}

void SubdivideTool::Vertex::average(const std::vector<const Vertex*>& list)
{
    clear();
    for (const Vertex* v : list) add(*v);
    if (!list.empty()) divide(static_cast<unsigned>(list.size()));
}

void SubdivideTool::Vertex::computeNewPosition(bool subdivideBorders)
{
    const bool border = isBorder();
    if ((border && !subdivideBorders) || faces.empty() || edges.empty()) return;
    const osg::Vec3d p = position;
    if (border)
    {
        osg::Vec3d r;
        unsigned count = 0;
        for (const Edge* edge : edges)
            if (edge->faces.size() < 2)
            {
                r += edge->midpoint;
                ++count;
            }
        r /= static_cast<double>(count);
        position = (p * 2.0 + r) / 3.0;
        return;
    }
    osg::Vec3d f;
    for (const Face* face : faces) f += face->facePoint->position;
    f /= static_cast<double>(faces.size());
    osg::Vec3d r;
    for (const Edge* edge : edges) r += edge->midpoint;
    const int n = static_cast<int>(edges.size());
    r /= static_cast<double>(n);
    position = (f + r * 2.0 + p * static_cast<double>(n - 3)) / static_cast<double>(n);
}

osg::ref_ptr<fltapi::Record> SubdivideTool::Vertex::createRecord(fltapi::FltFile* file,
                                                                 const osg::Matrixd& matrix) const
{
    osg::ref_ptr<fltapi::Record> made = file->createRecord(68);
    if (auto* v = dynamic_cast<fltapi::VertexRecord*>(made.get())) v->setCoordinates(position * matrix);
    return made;
}

void SubdivideTool::NormalVertex::clear()
{
    Vertex::clear();
    normal.set(0, 0, 0);
}

void SubdivideTool::NormalVertex::add(const Vertex& other)
{
    Vertex::add(other);
    if (typeid(other) == typeid(*this)) normal += static_cast<const NormalVertex&>(other).normal;
}

void SubdivideTool::NormalVertex::divide(unsigned n)
{
    Vertex::divide(n);
    normal /= static_cast<double>(n);
}

osg::ref_ptr<fltapi::Record> SubdivideTool::NormalVertex::createRecord(fltapi::FltFile* file,
                                                                       const osg::Matrixd& matrix) const
{
    osg::ref_ptr<fltapi::Record> made = file->createRecord(69);
    if (auto* v = dynamic_cast<fltapi::NormalVertexRecord*>(made.get()))
    {
        v->setCoordinates(position * matrix);
        v->setNormal(osg::Vec3f(normal));
    }
    return made;
}

void SubdivideTool::TextureVertex::clear()
{
    Vertex::clear();
    uv.set(0, 0);
}

void SubdivideTool::TextureVertex::add(const Vertex& other)
{
    Vertex::add(other);
    if (typeid(other) == typeid(*this)) uv += static_cast<const TextureVertex&>(other).uv;
}

void SubdivideTool::TextureVertex::divide(unsigned n)
{
    Vertex::divide(n);
    uv /= static_cast<double>(n);
}

osg::ref_ptr<fltapi::Record> SubdivideTool::TextureVertex::createRecord(fltapi::FltFile* file,
                                                                        const osg::Matrixd& matrix) const
{
    osg::ref_ptr<fltapi::Record> made = file->createRecord(71);
    if (auto* v = dynamic_cast<fltapi::TextureVertexRecord*>(made.get()))
    {
        v->setCoordinates(position * matrix);
        v->setUv(osg::Vec2f(uv));
    }
    return made;
}

void SubdivideTool::NormalTextureVertex::clear()
{
    Vertex::clear();
    normal.set(0, 0, 0);
    uv.set(0, 0);
}

void SubdivideTool::NormalTextureVertex::add(const Vertex& other)
{
    Vertex::add(other);
    if (typeid(other) != typeid(*this)) return;
    const auto& same = static_cast<const NormalTextureVertex&>(other);
    normal += same.normal;
    uv += same.uv;
}

void SubdivideTool::NormalTextureVertex::divide(unsigned n)
{
    Vertex::divide(n);
    normal /= static_cast<double>(n);
    uv /= static_cast<double>(n);
}

osg::ref_ptr<fltapi::Record> SubdivideTool::NormalTextureVertex::createRecord(fltapi::FltFile* file,
                                                                              const osg::Matrixd& matrix) const
{
    osg::ref_ptr<fltapi::Record> made = file->createRecord(70);
    if (auto* v = dynamic_cast<fltapi::NormalTextureVertexRecord*>(made.get()))
    {
        v->setCoordinates(position * matrix);
        v->setNormal(osg::Vec3f(normal));
        v->setUv(osg::Vec2f(uv));
    }
    return made;
}

// ------------------------------------------------------------ edges and faces

void SubdivideTool::Edge::computeEdgePoint()
{
    std::vector<const Vertex*> contributors = {a, b};
    if (faces.size() >= 2)
        for (const Face* face : faces) contributors.push_back(face->facePoint);
    edgePoint->average(contributors);
    midpoint = (a->position + b->position) * 0.5;
}

void SubdivideTool::Face::computeFacePoint(Vertex* point)
{
    facePoint = point;
    point->average(std::vector<const Vertex*>(corners.begin(), corners.end()));
}

osg::ref_ptr<fltapi::FaceRecord> SubdivideTool::Face::createRecord(const osg::Matrixd& matrix) const
{
    fltapi::FltFile* file = record ? record->getFltFile() : nullptr;
    if (!file) return nullptr;
    osg::ref_ptr<fltapi::Record> copy = record->clone(file);
    osg::ref_ptr<fltapi::FaceRecord> face = dynamic_cast<fltapi::FaceRecord*>(copy.get());
    if (!face) return nullptr;
    // The copy holds the source's name in its ID field: naming the copy must not give
    // the source's name back to the file.
    face->setTextField(4, 8, std::string());
    osg::ref_ptr<fltapi::Record> made = file->createRecord(fltapi::VertexListRecord::OPCODE);
    auto* list = dynamic_cast<fltapi::VertexListRecord*>(made.get());
    if (!list) return nullptr;
    face->setDefaultName();
    if (ModUserData* state = ModUserData::get(face.get())) state->setExpanded(true);
    face->addChild(list, true);
    if (file->getHeader() && file->getHeader()->isTexWhite()) face->setTextureWhite(true);
    for (const Vertex* corner : corners)
    {
        osg::ref_ptr<fltapi::Record> vertex = corner->createRecord(file, matrix);
        if (vertex.valid()) list->addVertex(vertex.get());
    }
    return face;
}

// ------------------------------------------------------------ the mesh

SubdivideTool::SubdivideVisitor::SubdivideVisitor() : RecordVisitor(TRAVERSE_LOCAL) {}

SubdivideTool::SubdivideVisitor::~SubdivideVisitor() { release(); }

void SubdivideTool::SubdivideVisitor::apply(fltapi::FaceRecord& record)
{
    fltapi::PrimNodeRecord* parent = record.getParent();
    // A face met twice (selected itself and below a selected node) is one face.
    if (parent && collected.insert(&record).second && addFace(&record)) faceMap[parent].emplace_back(&record);
    traverse(record);
}

void SubdivideTool::SubdivideVisitor::apply(fltapi::DofRecord& record)
{
    const osg::Matrixd saved = matrix;
    matrix = subdivision::localMatrix(record) * matrix;
    traverse(record);
    matrix = saved;
}

void SubdivideTool::SubdivideVisitor::apply(fltapi::PrimNodeRecord& record)
{
    // A vertex list holds no faces.
    if (record.getOpcode() == fltapi::VertexListRecord::OPCODE) return;
    const osg::Matrixd saved = matrix;
    matrix = subdivision::localMatrix(record) * matrix;
    traverse(record);
    matrix = saved;
}

void SubdivideTool::SubdivideVisitor::collect(SelectionSet* selection)
{
    auto visit = [this](fltapi::PrimNodeRecord* record) {
        matrix = record->getParentMatrix(0xFFFFFFFFu);
        record->accept(*this);
    };
    if (const auto* faces = transform::selectionOf<FaceSelection>(selection))
        for (fltapi::FaceRecord* face : faces->getRecords()) visit(face);
    transform::eachNodeSelection(selection, [&](const auto* kind) {
        if (kind)
            for (auto* record : kind->getRecords()) visit(record);
    });
    matrix.makeIdentity();
}

bool SubdivideTool::SubdivideVisitor::addFace(fltapi::FaceRecord* record)
{
    fltapi::PrimNodeRecord* owner = record->getParent();
    while (owner && owner->getOpcode() == fltapi::FaceRecord::OPCODE) owner = owner->getParent();
    fltapi::VertexListRecord* list = record->getVertexList();
    const int32_t n = list ? list->getNumVertices() : 0;
    if (!owner || n <= 0) return false;
    // Read every corner first: a face with a corner that is not a vertex, or lies
    // nowhere, stays out of the mesh (and keeps its place in the model).
    std::vector<subdivision::Corner> read(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
    {
        osg::ref_ptr<fltapi::Record> vertex = list->readVertex(i);
        subdivision::Corner& c = read[static_cast<size_t>(i)];
        if (auto* v = dynamic_cast<fltapi::VertexRecord*>(vertex.get()))
            c.position = v->getCoordinates();
        else if (auto* nv = dynamic_cast<fltapi::NormalVertexRecord*>(vertex.get()))
        {
            c.position = nv->getCoordinates();
            c.normal = osg::Vec3d(nv->getNormal());
        }
        else if (auto* ntv = dynamic_cast<fltapi::NormalTextureVertexRecord*>(vertex.get()))
        {
            c.position = ntv->getCoordinates();
            c.normal = osg::Vec3d(ntv->getNormal());
            c.uv = osg::Vec2d(ntv->getUv());
        }
        else if (auto* tv = dynamic_cast<fltapi::TextureVertexRecord*>(vertex.get()))
        {
            c.position = tv->getCoordinates();
            c.uv = osg::Vec2d(tv->getUv());
        }
        else
            return false;
        c.opcode = vertex->getOpcode();
        c.position = c.position * matrix;
        if (!subdivision::isFinite(c.position)) return false;
    }
    osg::ref_ptr<Face> face = new Face(nextFaceSerial++);
    face->record = record;
    face->owner = owner;
    for (const subdivision::Corner& c : read)
    {
        auto found = vertices.find(c.position);
        if (found != vertices.end())
        {
            face->corners.push_back(found->second);
            continue;
        }
        Vertex* v = nullptr;
        switch (c.opcode)
        {
        case 69: v = new NormalVertex(c.position, c.normal); break;
        case 70: v = new NormalTextureVertex(c.position, c.normal, c.uv); break;
        case 71: v = new TextureVertex(c.position, c.uv); break;
        default: v = new Vertex(c.position); break;
        }
        held.emplace_back(v);
        vertices.emplace(c.position, v);
        face->corners.push_back(v);
    }
    connect(face.get());
    faces.push_back(face);
    return true;
}

void SubdivideTool::SubdivideVisitor::connect(Face* face)
{
    const size_t n = face->corners.size();
    PositionLess less;
    for (size_t i = 0; i < n; ++i)
    {
        Vertex* a = face->corners[i];
        Vertex* b = face->corners[(i + 1) % n];
        const bool ordered = !less(b->position, a->position);
        std::pair<osg::Vec3d, osg::Vec3d> key =
            ordered ? std::make_pair(a->position, b->position) : std::make_pair(b->position, a->position);
        auto found = edges.find(key);
        Edge* edge = nullptr;
        if (found != edges.end())
            edge = found->second.get();
        else
        {
            edge = new Edge(a, b, nextEdgeSerial++);
            edges.emplace(key, edge);
        }
        edge->faces.insert(face);
        a->edges.insert(edge);
        b->edges.insert(edge);
        a->faces.insert(face);
        b->faces.insert(face);
        face->edges.insert(edge);
    }
}

size_t SubdivideTool::SubdivideVisitor::nextPolygonCount() const
{
    size_t count = 0;
    for (const auto& face : faces) count += face->edges.size();
    return count;
}

bool SubdivideTool::SubdivideVisitor::subdivide(unsigned iterations, bool borders)
{
    if (iterations < iterationsDone || borders != subdivideBorders)
    {
        subdivideBorders = borders;
        rebuildMesh();
    }
    if (iterationsDone >= iterations) return true;
    // Every iteration after the next makes four quadrilaterals of each.
    double count = static_cast<double>(nextPolygonCount());
    for (unsigned k = iterationsDone + 1; k < iterations && count <= MAX_POLYGONS; ++k) count *= 4.0;
    if (count > MAX_POLYGONS)
    {
        Messenger::instance()->warning(subdivision::TOO_MANY, false, 0);
        return false;
    }
    if (faces.empty())
    {
        iterationsDone = iterations;
        return true;
    }
    while (iterationsDone < iterations) iterate();
    return true;
}

void SubdivideTool::SubdivideVisitor::iterate()
{
    // Face points, then edge points and midpoints, from the old positions.
    for (const auto& face : faces)
    {
        osg::ref_ptr<Vertex> point = face->corners.front()->clone();
        held.push_back(point);
        face->computeFacePoint(point.get());
    }
    for (const auto& entry : edges)
    {
        Edge* edge = entry.second.get();
        osg::ref_ptr<Vertex> point = edge->a->clone();
        held.push_back(point);
        edge->edgePoint = point.get();
        edge->computeEdgePoint();
    }
    for (const auto& entry : vertices) entry.second->computeNewPosition(subdivideBorders);

    // Each face becomes one face per edge, its winding kept.
    std::vector<osg::ref_ptr<Face>> made;
    made.reserve(nextPolygonCount());
    for (const auto& face : faces)
    {
        const std::vector<Vertex*>& corners = face->corners;
        const size_t n = corners.size();
        for (Edge* edge : face->edges)
        {
            Vertex* start = edge->b;
            for (size_t i = 0; i < n; ++i)
                if (corners[i] == edge->a)
                {
                    if (corners[(i + 1) % n] == edge->b) start = edge->a;
                    break;
                }
            Vertex* before = nullptr;
            for (Edge* other : start->edges)
                if (other != edge && face->edges.count(other))
                {
                    before = other->edgePoint;
                    break;
                }
            osg::ref_ptr<Face> part = new Face(nextFaceSerial++);
            part->owner = face->owner;
            part->record = face->record;
            if (before)
                part->corners = {face->facePoint, before, start, edge->edgePoint};
            else
                part->corners = {face->facePoint, start, edge->edgePoint};
            made.push_back(part);
        }
    }

    // Reconnect: the links of every vertex go (also of one whose place another took),
    // then the new faces link their corners and edges.
    for (const auto& v : held)
    {
        v->edges.clear();
        v->faces.clear();
    }
    vertices.clear();
    edges.clear();
    faces.swap(made);
    made.clear();
    // A mesh of quadrilaterals has about as many vertices as faces, and twice the edges.
    vertices.reserve(faces.size() + 64);
    edges.reserve(2 * faces.size() + 64);
    for (const auto& face : faces)
    {
        connect(face.get());
        for (Vertex* corner : face->corners) vertices.emplace(corner->position, corner);
    }
    ++iterationsDone;
}

void SubdivideTool::SubdivideVisitor::release()
{
    for (const auto& v : held)
    {
        v->edges.clear();
        v->faces.clear();
    }
    faces.clear();
    edges.clear();
    vertices.clear();
    held.clear();
}

void SubdivideTool::SubdivideVisitor::rebuildMesh()
{
    release();
    collected.clear();
    for (const auto& entry : faceMap)
    {
        matrix = entry.first->getWorldMatrix();
        for (const auto& face : entry.second)
            if (collected.insert(face.get()).second) addFace(face.get());
    }
    matrix.makeIdentity();
    iterationsDone = 0;
}

void SubdivideTool::SubdivideVisitor::clearMesh()
{
    release();
    faceMap.clear();
    collected.clear();
    iterationsDone = 0;
}

void SubdivideTool::SubdivideVisitor::detachCollectedFaces(std::map<fltapi::Record*, int32_t>& places)
{
    for (const auto& entry : faceMap)
    {
        fltapi::PrimNodeRecord* parent = entry.first.get();
        const auto& children = parent->getChildren();
        std::vector<fltapi::Record*> leaving;
        for (const auto& face : entry.second)
        {
            int32_t place = -1;
            for (size_t i = 0; i < children.size(); ++i)
                if (children[i].get() == face.get()) place = static_cast<int32_t>(i);
            if (place < 0) continue;
            places[face.get()] = place;
            leaving.push_back(face.get());
        }
        parent->removeChildRefs(leaving);
    }
}

SubdivideTool::FaceMap SubdivideTool::SubdivideVisitor::createRecords()
{
    FaceMap made;
    std::map<fltapi::PrimNodeRecord*, osg::Matrixd> inverses;
    for (const auto& face : faces)
    {
        fltapi::PrimNodeRecord* owner = face->owner.get();
        auto inverse = inverses.find(owner);
        if (inverse == inverses.end())
        {
            osg::Matrixd toLocal;
            toLocal.invert(owner->getWorldMatrix());
            inverse = inverses.emplace(owner, toLocal).first;
        }
        osg::ref_ptr<fltapi::FaceRecord> record = face->createRecord(inverse->second);
        if (!record.valid()) continue;
        owner->addChild(record.get(), true);
        made[owner].push_back(record);
    }
    faceMap = made;
    collected.clear();
    for (const auto& entry : faceMap)
        for (const auto& face : entry.second) collected.insert(face.get());
    return made;
}

bool SubdivideTool::SubdivideVisitor::canWriteBack() const
{
    std::set<fltapi::PrimNodeRecord*> owners;
    for (const auto& face : faces) owners.insert(face->owner.get());
    for (fltapi::PrimNodeRecord* owner : owners)
    {
        osg::Matrixd toLocal;
        if (!toLocal.invert(owner->getWorldMatrix())) return false;
    }
    return true;
}
