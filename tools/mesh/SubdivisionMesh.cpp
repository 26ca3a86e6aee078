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
#include <fltapi/RecordArena.h>
#include <fltapi/VertexRecords.h>
#include <fltapi/VertexStore.h>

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

// ------------------------------------------------------------ points

void SubdivideTool::Point::add(const Point& other)
{
    position += other.position;
    if (other.opcode != opcode) return;
    if (hasNormal()) normal += other.normal;
    if (hasUv()) uv += other.uv;
}

void SubdivideTool::Point::divide(unsigned n)
{
    position /= static_cast<double>(n);
    if (hasNormal()) normal /= static_cast<double>(n);
    if (hasUv()) uv /= static_cast<double>(n);
}

osg::ref_ptr<fltapi::Record> SubdivideTool::Point::createRecord(fltapi::FltFile* file, const osg::Matrixd& matrix) const
{
    osg::ref_ptr<fltapi::Record> made = file->createRecord(opcode);
    writeTo(made.get(), matrix);
    return made;
}

void SubdivideTool::Point::writeTo(fltapi::Record* record, const osg::Matrixd& matrix) const
{
    switch (opcode)
    {
    case 69:
        if (auto* v = dynamic_cast<fltapi::NormalVertexRecord*>(record))
        {
            v->setCoordinates(position * matrix);
            v->setNormal(osg::Vec3f(normal));
        }
        break;
    case 70:
        if (auto* v = dynamic_cast<fltapi::NormalTextureVertexRecord*>(record))
        {
            v->setCoordinates(position * matrix);
            v->setNormal(osg::Vec3f(normal));
            v->setUv(osg::Vec2f(uv));
        }
        break;
    case 71:
        if (auto* v = dynamic_cast<fltapi::TextureVertexRecord*>(record))
        {
            v->setCoordinates(position * matrix);
            v->setUv(osg::Vec2f(uv));
        }
        break;
    default:
        if (auto* v = dynamic_cast<fltapi::VertexRecord*>(record)) v->setCoordinates(position * matrix);
        break;
    }
}

namespace subdivision {

bool cornersInStore = true;

/// What the faces of one write-back share: the vertex store their corners go to, and
/// a vertex record of each kind whose bytes are filled for a corner and copied there.
struct FaceMaker
{
    osg::ref_ptr<fltapi::VertexStore> store;
    osg::ref_ptr<fltapi::Record> scratch[4];

    /// The corners as a list deferred to the store; null when the store cannot take them.
    osg::ref_ptr<fltapi::VertexListRecord> storedList(fltapi::FltFile* file, const SubdivideTool::Point* const* corners,
                                                      size_t n, const osg::Matrixd& matrix)
    {
        if (!store.valid() || n > 64) return nullptr;
        uint32_t offsets[64];
        for (size_t i = 0; i < n; ++i)
        {
            const int opcode = corners[i]->opcode;
            if (!fltapi::isVertexOpcode(opcode)) return nullptr;
            osg::ref_ptr<fltapi::Record>& record = scratch[opcode - 68];
            if (!record.valid()) record = file->createRecord(opcode);
            corners[i]->writeTo(record.get(), matrix);
            offsets[i] = store->add(record->getData());
            // (A store that cannot take them leaves a few stray bytes: nothing names them.)
            if (offsets[i] == 0) return nullptr;
        }
        return fltapi::VertexListRecord::makeDeferred(file, store.get(), offsets, static_cast<int32_t>(n));
    }
};

/// The record of a face of the mesh for `matrix` (from the common frame to its owner's):
/// a copy of the face record it descends from with these corners; null without one.
osg::ref_ptr<fltapi::FaceRecord> createFaceRecord(fltapi::FaceRecord* record, const SubdivideTool::Point* const* corners,
                                                  size_t n, const osg::Matrixd& matrix, FaceMaker& maker)
{
    fltapi::FltFile* file = record ? record->getFltFile() : nullptr;
    if (!file) return nullptr;
    osg::ref_ptr<fltapi::Record> copy = record->clone(file);
    osg::ref_ptr<fltapi::FaceRecord> face = dynamic_cast<fltapi::FaceRecord*>(copy.get());
    if (!face) return nullptr;
    // The copy holds the source's name in its ID field: naming the copy must not give
    // the source's name back to the file.
    face->setTextField(4, 8, std::string());
    // Most faces keep their corners in the write-back's own vertex store: no record to
    // make and free for each corner, and their values lie together.
    osg::ref_ptr<fltapi::VertexListRecord> stored = maker.storedList(file, corners, n, matrix);
    osg::ref_ptr<fltapi::Record> made = stored.get();
    if (!made.valid()) made = file->createRecord(fltapi::VertexListRecord::OPCODE);
    auto* list = dynamic_cast<fltapi::VertexListRecord*>(made.get());
    if (!list) return nullptr;
    face->setDefaultName();
    if (ModUserData* state = ModUserData::get(face.get())) state->setExpanded(true);
    face->addChild(list, true);
    if (file->getHeader() && file->getHeader()->isTexWhite()) face->setTextureWhite(true);
    if (stored.valid()) return face;
    for (size_t i = 0; i < n; ++i)
    {
        osg::ref_ptr<fltapi::Record> vertex = corners[i]->createRecord(file, matrix);
        if (vertex.valid()) list->addVertex(vertex.get());
    }
    return face;
}

const uint32_t NONE = 0xFFFFFFFFu;

/// Sorts a short range and drops repeats; the new end.
uint32_t* sortUnique(uint32_t* begin, uint32_t* end)
{
    for (uint32_t* i = begin + 1; i < end; ++i)
        for (uint32_t* j = i; j > begin && j[-1] > j[0]; --j) std::swap(j[-1], j[0]);
    return std::unique(begin, end);
}

} // namespace subdivision

void subdivision::keepCornersInStore(bool on) { cornersInStore = on; }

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
        // Read in place: a stored corner needs no record made for it.
        int opcode = 0;
        if (const fltapi::VertexStore* store = list->getVertexStore())
        {
            const unsigned char* bytes = store->recordAt(list->getVertexOffset(i));
            uint16_t stored = 0;
            if (bytes) std::memcpy(&stored, bytes, 2);
            opcode = stored;
        }
        else if (const fltapi::Record* vertex = list->getVertex(i))
            opcode = fltapi::isVertexRecord(vertex) ? vertex->getOpcode() : 0;
        fltapi::VertexValues values;
        if (!fltapi::isVertexOpcode(opcode) || !list->readVertexValues(i, values)) return false;
        subdivision::Corner& c = read[static_cast<size_t>(i)];
        c.position = values.coordinates;
        if (opcode == 69 || opcode == 70) c.normal = osg::Vec3d(values.normal);
        if (opcode == 70 || opcode == 71) c.uv = osg::Vec2d(values.uv);
        c.opcode = opcode;
        c.position = c.position * matrix;
        if (!subdivision::isFinite(c.position)) return false;
    }
    origins.push_back({owner, record});
    faceOrigin.push_back(static_cast<uint32_t>(origins.size() - 1));
    for (const subdivision::Corner& c : read)
    {
        auto found = welded.find(c.position);
        if (found != welded.end())
        {
            cornerList.push_back(found->second);
            continue;
        }
        Point v;
        v.position = c.position;
        if (c.opcode == 69 || c.opcode == 70 || c.opcode == 71) v.opcode = c.opcode;
        if (v.hasNormal()) v.normal = c.normal;
        if (v.hasUv()) v.uv = c.uv;
        const auto index = static_cast<uint32_t>(points.size());
        points.push_back(v);
        welded.emplace(c.position, index);
        cornerList.push_back(index);
    }
    faceStart.push_back(static_cast<uint32_t>(cornerList.size()));
    linked = false;
    return true;
}

void SubdivideTool::SubdivideVisitor::link() const
{
    using subdivision::NONE;
    if (linked) return;
    const auto pointCount = static_cast<uint32_t>(points.size());
    const auto faceCount = static_cast<uint32_t>(getFaceCount());
    const auto cornerCount = static_cast<uint32_t>(cornerList.size());

    // One point stands for every point of its position: the first met in the corners.
    representative.assign(pointCount, NONE);
    {
        size_t capacity = 16;
        while (capacity < 2 * static_cast<size_t>(pointCount)) capacity *= 2;
        std::vector<uint32_t> table(capacity, NONE);
        const PositionHash hash;
        const PositionEqual equal;
        for (uint32_t v : cornerList)
        {
            if (representative[v] != NONE) continue;
            size_t slot = hash(points[v].position) & (capacity - 1);
            while (table[slot] != NONE && !equal(points[table[slot]].position, points[v].position))
                slot = (slot + 1) & (capacity - 1);
            if (table[slot] == NONE) table[slot] = v;
            representative[v] = table[slot];
        }
    }

    // Edges: one per unordered pair of representatives, numbered in the order met. The
    // pairs are found through the smaller end's list of the other ends met with it.
    std::vector<uint32_t> halfEdge(cornerCount);
    {
        std::vector<uint32_t> lowStart(pointCount + 1, 0);
        auto ends = [&](uint32_t f, uint32_t k, uint32_t& a, uint32_t& b) {
            const uint32_t first = faceStart[f], n = faceStart[f + 1] - first;
            a = cornerList[first + k];
            b = cornerList[first + (k + 1) % n];
        };
        for (uint32_t f = 0; f < faceCount; ++f)
            for (uint32_t k = 0; k < faceStart[f + 1] - faceStart[f]; ++k)
            {
                uint32_t a, b;
                ends(f, k, a, b);
                ++lowStart[std::min(representative[a], representative[b]) + 1];
            }
        for (uint32_t v = 0; v < pointCount; ++v) lowStart[v + 1] += lowStart[v];
        std::vector<uint32_t> lowFill(pointCount, 0);
        std::vector<std::pair<uint32_t, uint32_t>> highs(cornerCount); // other end, edge
        edgeA.clear();
        edgeB.clear();
        edgeA.reserve(cornerCount / 2 + 16);
        edgeB.reserve(cornerCount / 2 + 16);
        for (uint32_t f = 0; f < faceCount; ++f)
            for (uint32_t k = 0; k < faceStart[f + 1] - faceStart[f]; ++k)
            {
                uint32_t a, b;
                ends(f, k, a, b);
                const uint32_t ra = representative[a], rb = representative[b];
                const uint32_t low = std::min(ra, rb), high = std::max(ra, rb);
                auto* at = highs.data() + lowStart[low];
                auto* end = at + lowFill[low];
                while (at != end && at->first != high) ++at;
                if (at == end)
                {
                    *at = {high, static_cast<uint32_t>(edgeA.size())};
                    ++lowFill[low];
                    edgeA.push_back(a);
                    edgeB.push_back(b);
                }
                halfEdge[faceStart[f] + k] = at->second;
            }
    }
    const auto edgeCount = static_cast<uint32_t>(edgeA.size());

    // The faces of each edge and of each point, in face order without repeats; the
    // edges of each face and of each point, sorted without repeats.
    auto startFrom = [](Links& links, size_t items) {
        links.start.assign(items + 1, 0);
        links.count.assign(items, 0);
    };
    auto finishStart = [](Links& links) {
        for (size_t i = 0; i + 1 < links.start.size(); ++i) links.start[i + 1] += links.start[i];
        links.list.resize(links.start.back());
    };
    startFrom(edgeFaces, edgeCount);
    startFrom(pointEdges, pointCount);
    startFrom(pointFaces, pointCount);
    for (uint32_t f = 0; f < faceCount; ++f)
    {
        const uint32_t first = faceStart[f], n = faceStart[f + 1] - first;
        for (uint32_t k = 0; k < n; ++k)
        {
            ++edgeFaces.start[halfEdge[first + k] + 1];
            ++pointEdges.start[cornerList[first + k] + 1];
            ++pointEdges.start[cornerList[first + (k + 1) % n] + 1];
            ++pointFaces.start[cornerList[first + k] + 1];
        }
    }
    finishStart(edgeFaces);
    finishStart(pointEdges);
    finishStart(pointFaces);
    faceEdges.start.assign(faceStart.begin(), faceStart.end());
    faceEdges.count.assign(faceCount, 0);
    faceEdges.list = halfEdge;
    for (uint32_t f = 0; f < faceCount; ++f)
    {
        const uint32_t first = faceStart[f], n = faceStart[f + 1] - first;
        uint32_t* begin = faceEdges.list.data() + first;
        faceEdges.count[f] = static_cast<uint32_t>(subdivision::sortUnique(begin, begin + n) - begin);
        auto addFace = [f](Links& links, uint32_t item) {
            uint32_t& count = links.count[item];
            uint32_t* list = links.list.data() + links.start[item];
            if (count == 0 || list[count - 1] != f) list[count++] = f;
        };
        for (uint32_t k = 0; k < n; ++k)
        {
            const uint32_t a = cornerList[first + k], b = cornerList[first + (k + 1) % n], e = halfEdge[first + k];
            addFace(edgeFaces, e);
            addFace(pointFaces, a);
            pointEdges.list[pointEdges.start[a] + pointEdges.count[a]++] = e;
            pointEdges.list[pointEdges.start[b] + pointEdges.count[b]++] = e;
        }
    }
    for (uint32_t v = 0; v < pointCount; ++v)
    {
        uint32_t* begin = pointEdges.list.data() + pointEdges.start[v];
        pointEdges.count[v] = static_cast<uint32_t>(subdivision::sortUnique(begin, begin + pointEdges.count[v]) - begin);
    }
    linked = true;
}

size_t SubdivideTool::SubdivideVisitor::nextPolygonCount() const
{
    link();
    size_t count = 0;
    for (uint32_t n : faceEdges.count) count += n;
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
    if (getFaceCount() == 0)
    {
        iterationsDone = iterations;
        return true;
    }
    while (iterationsDone < iterations) iterate();
    return true;
}

void SubdivideTool::SubdivideVisitor::iterate()
{
    using subdivision::NONE;
    link();
    const auto pointCount = static_cast<uint32_t>(points.size());
    const auto faceCount = static_cast<uint32_t>(getFaceCount());
    const auto edgeCount = static_cast<uint32_t>(edgeA.size());

    // Face points, then edge points and midpoints, from the old positions. The face
    // points follow the old points, the edge points the face points.
    // Positions move: the points found by position while collecting are out of date.
    welded.clear();
    const uint32_t firstFacePoint = pointCount, firstEdgePoint = pointCount + faceCount;
    points.reserve(static_cast<size_t>(pointCount) + faceCount + edgeCount);
    for (uint32_t f = 0; f < faceCount; ++f)
    {
        const uint32_t first = faceStart[f], n = faceStart[f + 1] - first;
        Point point = points[cornerList[first]].zero();
        for (uint32_t k = 0; k < n; ++k) point.add(points[cornerList[first + k]]);
        point.divide(n);
        points.push_back(point);
    }
    std::vector<osg::Vec3d> midpoints(edgeCount);
    for (uint32_t e = 0; e < edgeCount; ++e)
    {
        const Point& a = points[edgeA[e]];
        const Point& b = points[edgeB[e]];
        Point point = a.zero();
        point.add(a);
        point.add(b);
        unsigned n = 2;
        if (edgeFaces.count[e] >= 2)
            for (const uint32_t* f = edgeFaces.begin(e); f != edgeFaces.end(e); ++f, ++n)
                point.add(points[firstFacePoint + *f]);
        point.divide(n);
        midpoints[e] = (a.position + b.position) * 0.5;
        points.push_back(point);
    }

    // The vertex rule, on the point that stands for each position: the new position
    // from the face points and edge midpoints around the old one.
    for (uint32_t v = 0; v < pointCount; ++v)
    {
        if (representative[v] != v) continue;
        const uint32_t* edgesBegin = pointEdges.begin(v);
        const uint32_t* edgesEnd = pointEdges.end(v);
        bool border = false;
        for (const uint32_t* e = edgesBegin; e != edgesEnd && !border; ++e) border = edgeFaces.count[*e] < 2;
        if ((border && !subdivideBorders) || pointFaces.count[v] == 0 || edgesBegin == edgesEnd) continue;
        const osg::Vec3d p = points[v].position;
        if (border)
        {
            osg::Vec3d r;
            unsigned count = 0;
            for (const uint32_t* e = edgesBegin; e != edgesEnd; ++e)
                if (edgeFaces.count[*e] < 2)
                {
                    r += midpoints[*e];
                    ++count;
                }
            r /= static_cast<double>(count);
            points[v].position = (p * 2.0 + r) / 3.0;
            continue;
        }
        osg::Vec3d f;
        for (const uint32_t* face = pointFaces.begin(v); face != pointFaces.end(v); ++face)
            f += points[firstFacePoint + *face].position;
        f /= static_cast<double>(pointFaces.count[v]);
        osg::Vec3d r;
        for (const uint32_t* e = edgesBegin; e != edgesEnd; ++e) r += midpoints[*e];
        const int n = static_cast<int>(edgesEnd - edgesBegin);
        r /= static_cast<double>(n);
        points[v].position = (f + r * 2.0 + p * static_cast<double>(n - 3)) / static_cast<double>(n);
    }

    // Each face becomes one face per edge, its winding kept.
    std::vector<uint32_t> madeStart{0};
    std::vector<uint32_t> madeCorners;
    std::vector<uint32_t> madeOrigin;
    const size_t madeCount = nextPolygonCount();
    madeStart.reserve(madeCount + 1);
    madeCorners.reserve(4 * madeCount);
    madeOrigin.reserve(madeCount);
    for (uint32_t f = 0; f < faceCount; ++f)
    {
        const uint32_t first = faceStart[f], n = faceStart[f + 1] - first;
        const uint32_t* corners = cornerList.data() + first;
        const uint32_t* ownBegin = faceEdges.begin(f);
        const uint32_t* ownEnd = faceEdges.end(f);
        for (const uint32_t* edge = ownBegin; edge != ownEnd; ++edge)
        {
            const uint32_t e = *edge;
            uint32_t start = edgeB[e];
            for (uint32_t i = 0; i < n; ++i)
                if (corners[i] == edgeA[e])
                {
                    if (corners[(i + 1) % n] == edgeB[e]) start = edgeA[e];
                    break;
                }
            uint32_t before = NONE;
            for (const uint32_t* other = pointEdges.begin(start); other != pointEdges.end(start); ++other)
                if (*other != e && std::binary_search(ownBegin, ownEnd, *other))
                {
                    before = firstEdgePoint + *other;
                    break;
                }
            madeCorners.push_back(firstFacePoint + f);
            if (before != NONE) madeCorners.push_back(before);
            madeCorners.push_back(start);
            madeCorners.push_back(firstEdgePoint + e);
            madeStart.push_back(static_cast<uint32_t>(madeCorners.size()));
            madeOrigin.push_back(faceOrigin[f]);
        }
    }

    // The points the new faces use, renumbered in the order their corners meet them.
    std::vector<uint32_t> renumbered(points.size(), NONE);
    std::vector<Point> kept;
    kept.reserve(points.size() - pointCount / 4);
    for (uint32_t& corner : madeCorners)
    {
        uint32_t& to = renumbered[corner];
        if (to == NONE)
        {
            to = static_cast<uint32_t>(kept.size());
            kept.push_back(points[corner]);
        }
        corner = to;
    }
    points.swap(kept);
    faceStart.swap(madeStart);
    cornerList.swap(madeCorners);
    faceOrigin.swap(madeOrigin);
    linked = false;
    link();
    ++iterationsDone;
}

void SubdivideTool::SubdivideVisitor::release()
{
    points.clear();
    faceStart.assign(1, 0);
    cornerList.clear();
    origins.clear();
    faceOrigin.clear();
    welded.clear();
    linked = false;
    representative.clear();
    edgeA.clear();
    edgeB.clear();
    for (Links* links : {&edgeFaces, &faceEdges, &pointEdges, &pointFaces})
    {
        links->start.clear();
        links->count.clear();
        links->list.clear();
    }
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
            // The face's own position when it is its index (a parent holds a record once);
            // otherwise a search.
            int32_t place = face->getPosition();
            if (place < 0 || static_cast<size_t>(place) >= children.size() || children[place].get() != face.get())
            {
                place = -1;
                for (size_t i = 0; i < children.size(); ++i)
                    if (children[i].get() == face.get()) place = static_cast<int32_t>(i);
            }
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
    std::vector<const Point*> corners;
    // A million faces and more are made here in one go: the arena maps their pages
    // in batches, and their corners go to one store reserved for all of them.
    fltapi::RecordArena::Bulk bulk;
    subdivision::FaceMaker maker;
    if (subdivision::cornersInStore)
    {
        maker.store = new fltapi::VertexStore(0, 0);
        // Bytes of the largest vertex kind (70) for every corner.
        maker.store->reserve(uint64_t(64) * cornerList.size());
    }
    // Every new face is named: the registry makes room for them all at once.
    if (getFaceCount() > 0)
        if (const fltapi::FaceRecord* first = origins[faceOrigin[0]].record.get())
            if (fltapi::FltFile* file = first->getFltFile()) file->reserveNames(getFaceCount());
    fltapi::PrimNodeRecord* lastOwner = nullptr;
    std::vector<osg::ref_ptr<fltapi::FaceRecord>>* ownerFaces = nullptr;
    for (size_t f = 0; f < getFaceCount(); ++f)
    {
        const Origin& origin = origins[faceOrigin[f]];
        fltapi::PrimNodeRecord* owner = origin.owner.get();
        auto inverse = inverses.find(owner);
        if (inverse == inverses.end())
        {
            osg::Matrixd toLocal;
            toLocal.invert(owner->getWorldMatrix());
            inverse = inverses.emplace(owner, toLocal).first;
        }
        corners.clear();
        for (uint32_t k = faceStart[f]; k < faceStart[f + 1]; ++k) corners.push_back(&points[cornerList[k]]);
        osg::ref_ptr<fltapi::FaceRecord> record = subdivision::createFaceRecord(
            origin.record.get(), corners.data(), corners.size(), inverse->second, maker);
        if (!record.valid()) continue;
        owner->addChild(record.get(), true);
        // Faces of one owner mostly follow one another.
        if (owner != lastOwner)
        {
            ownerFaces = &made[owner];
            lastOwner = owner;
        }
        ownerFaces->push_back(record);
    }
    if (maker.store.valid()) maker.store->finish();
    faceMap = made;
    collected.clear();
    collected.reserve(getFaceCount());
    for (const auto& entry : faceMap)
        for (const auto& face : entry.second) collected.insert(face.get());
    return made;
}

bool SubdivideTool::SubdivideVisitor::canWriteBack() const
{
    std::set<fltapi::PrimNodeRecord*> owners;
    for (uint32_t origin : faceOrigin) owners.insert(origins[origin].owner.get());
    for (fltapi::PrimNodeRecord* owner : owners)
    {
        osg::Matrixd toLocal;
        if (!toLocal.invert(owner->getWorldMatrix())) return false;
    }
    return true;
}
