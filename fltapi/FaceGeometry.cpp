#include <fltapi/PrimaryRecords.h>
#include <fltapi/FltFile.h>
#include <fltapi/VertexRecords.h>

#include <framework/base/Preferences.h>

#include <algorithm>
#include <cmath>

namespace fltapi {

namespace {

double tolerance() { return Preferences::instance()->getTolerance(); }

// Every axis differs by less than the tolerance.
bool isCoincident(const osg::Vec3d& a, const osg::Vec3d& b, double tol)
{
    return std::fabs(a.x() - b.x()) < tol && std::fabs(a.y() - b.y()) < tol && std::fabs(a.z() - b.z()) < tol;
}

} // namespace

osg::Vec3d FaceRecord::getCenter() const
{
    const int32_t n = getNumVertices();
    if (n < 1) return osg::Vec3d();
    osg::Vec3d sum;
    for (int32_t i = 0; i < n; ++i) sum += getVertexCoordinates(i);
    return sum / n;
}

osg::Vec3d FaceRecord::getNormal() const
{
    const int32_t n = getNumVertices();
    if (n < 3) return osg::Vec3d();
    const double tol = tolerance();
    osg::Vec3d sum;
    for (int32_t i = 0; i < n; ++i)
    {
        const osg::Vec3d p = getVertexCoordinates(i), q = getVertexCoordinates((i + 1) % n);
        if (!isCoincident(p, q, tol)) sum += p ^ q;
    }
    sum.normalize();
    return sum;
}

double FaceRecord::getArea() const
{
    const int32_t n = getNumVertices();
    if (n < 3) return 0.0;
    osg::Vec3d sum;
    for (int32_t i = 0; i < n; ++i)
    {
        if (!getVertex(i)) return 0.0;
        sum += getVertexCoordinates(i) ^ getVertexCoordinates((i + 1) % n);
    }
    return std::fabs(getNormal() * sum) / 2.0;
}

bool FaceRecord::isSliver() const
{
    const int32_t n = getNumVertices();
    if (n < 3) return true;
    const double area = getArea();
    const double tol = tolerance();
    for (int32_t i = 0; i < n; ++i)
    {
        const Record *p = getVertex(i), *q = getVertex((i + 1) % n), *r = getVertex((i + 2) % n);
        if (!p || !q || !r) continue;
        const osg::Vec3d pq = getVertexCoordinates(i), qq = getVertexCoordinates((i + 1) % n),
                         rq = getVertexCoordinates((i + 2) % n);
        osg::Vec3d u = rq - qq, w = pq - qq;
        u.normalize();
        w.normalize();
        const double d = u * w;
        if (!(d > -1.0)) continue;
        const double angle = std::acos(d) * 180.0 / M_PI;
        if ((angle < tol || std::isnan(angle)) && tol > area) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Slicing

namespace {

struct SlicePoint
{
    osg::ref_ptr<Record> vertex;
    osg::Vec3d position;
    bool side = true;
    double key = 0.0;
    int partner = -1;
    bool visited = false;
    std::vector<osg::Vec2f> uvs;
};

// The cutting plane a·x + b·y + c·z + d = 0.
struct SlicePlane
{
    double a, b, c, d;
    double valueAt(const osg::Vec3d& p) const { return a * p.x() + b * p.y() + c * p.z() + d; }
};

// The face's outline with the points where it crosses the plane, and where those points are in it.
struct SliceRing
{
    std::vector<SlicePoint> points;
    std::vector<int> cuts;
};

// Copies of the face's vertices, each on one side of the plane: the first vertex clearly off the
// plane decides which side is positive.
std::vector<SlicePoint> classifyCorners(const VertexListRecord& list, int32_t n,
                                        const std::vector<FaceRecord::TextureLayer>& layers,
                                        const SlicePlane& plane, double tol)
{
    std::vector<SlicePoint> corners;
    double sign = 1.0;
    bool decided = false;
    for (int32_t i = 0; i < n; ++i)
    {
        SlicePoint point;
        const Record* vertex = list.getVertex(i);
        point.vertex = vertex ? vertex->clone(nullptr) : nullptr;
        point.position = list.getVertexCoordinates(i);
        for (const FaceRecord::TextureLayer& layer : layers)
            point.uvs.push_back(static_cast<size_t>(i) < layer.uvs.size() ? layer.uvs[static_cast<size_t>(i)]
                                                                          : osg::Vec2f());
        const double value = sign * plane.valueAt(point.position);
        if (!decided)
        {
            point.side = true;
            if (std::fabs(value) > tol)
            {
                decided = true;
                if (value < -tol) sign = -1.0;
            }
        }
        else
            point.side = value >= -tol;
        corners.push_back(point);
    }
    return corners;
}

// The corners with an intersection placed after the first point of each edge that crosses.
SliceRing insertIntersections(const std::vector<SlicePoint>& corners, size_t layerCount, const SlicePlane& plane)
{
    SliceRing ring;
    for (size_t i = 0; i < corners.size(); ++i)
    {
        const SlicePoint& A = corners[i];
        const SlicePoint& B = corners[(i + 1) % corners.size()];
        ring.points.push_back(A);
        if (A.side == B.side) continue;
        const osg::Vec3d D = B.position - A.position;
        const double denominator = plane.a * D.x() + plane.b * D.y() + plane.c * D.z();
        if (denominator == 0.0) continue;
        const double t = std::max(0.0, std::min(1.0, -plane.valueAt(A.position) / denominator));
        if (!std::isfinite(t)) continue;
        SlicePoint cut;
        cut.vertex = interpolateVertices(A.vertex.get(), B.vertex.get(), t);
        if (!cut.vertex) continue;
        cut.position = fltapi::getVertexCoordinates(cut.vertex.get());
        for (size_t l = 0; l < layerCount; ++l)
        {
            const osg::Vec2d ua(A.uvs[l].x(), A.uvs[l].y()), ub(B.uvs[l].x(), B.uvs[l].y());
            const osg::Vec2d uv = ua + (ub - ua) * t;
            cut.uvs.emplace_back(static_cast<float>(uv.x()), static_cast<float>(uv.y()));
        }
        ring.cuts.push_back(static_cast<int>(ring.points.size()));
        ring.points.push_back(cut);
    }
    return ring;
}

// Pairs the intersections in their order along the cut line.
void pairIntersections(SliceRing& ring, const SlicePlane& plane, const osg::Vec3d& faceNormal)
{
    std::vector<SlicePoint>& points = ring.points;
    const osg::Vec3d origin = points[static_cast<size_t>(ring.cuts[0])].position;
    const osg::Vec3d along = osg::Vec3d(plane.a, plane.b, plane.c) ^ faceNormal;
    for (int at : ring.cuts) points[static_cast<size_t>(at)].key = (points[static_cast<size_t>(at)].position - origin) * along;
    std::vector<int> sorted = ring.cuts;
    std::stable_sort(sorted.begin(), sorted.end(), [&](int x, int y) {
        return points[static_cast<size_t>(x)].key < points[static_cast<size_t>(y)].key;
    });
    for (size_t k = 0; k + 1 < sorted.size(); k += 2)
    {
        points[static_cast<size_t>(sorted[k])].partner = sorted[k + 1];
        points[static_cast<size_t>(sorted[k + 1])].partner = sorted[k];
    }
}

// One piece: a copy of the face walking the ring from start, crossing the cut at each paired
// intersection. Null when the face or its vertex list cannot be copied.
osg::ref_ptr<FaceRecord> tracePiece(const FaceRecord& original, const VertexListRecord& list,
                                    const std::vector<FaceRecord::TextureLayer>& layers,
                                    std::vector<SlicePoint>& ring, size_t start, double tol)
{
    osg::ref_ptr<Record> faceCopy = original.clone(nullptr);
    osg::ref_ptr<FaceRecord> face = dynamic_cast<FaceRecord*>(faceCopy.get());
    osg::ref_ptr<Record> listCopy = list.clone(nullptr);
    osg::ref_ptr<VertexListRecord> newList = dynamic_cast<VertexListRecord*>(listCopy.get());
    if (!face || !newList) return nullptr;
    newList->removeAllVertices();
    newList->removeAllChildren();
    face->addChild(newList.get(), true);
    std::vector<FaceRecord::TextureLayer> newLayers = layers;
    for (FaceRecord::TextureLayer& layer : newLayers) layer.uvs.clear();

    auto append = [&](SlicePoint& point) {
        point.visited = true;
        const int32_t count = newList->getNumVertices();
        if (count > 0 && isCoincident(newList->getVertexCoordinates(count - 1), point.position, tol)) return;
        osg::ref_ptr<Record> vertex = point.vertex.valid() ? point.vertex->clone(nullptr) : nullptr;
        if (!vertex || !newList->addVertex(vertex.get())) return;
        for (size_t l = 0; l < newLayers.size(); ++l) newLayers[l].uvs.push_back(point.uvs[l]);
    };

    // Each step visits at least one new point, so the walk ends within the ring's size.
    const size_t size = ring.size();
    size_t current = start;
    for (size_t steps = 0; steps <= size; ++steps)
    {
        append(ring[current]);
        if (ring[current].partner >= 0)
        {
            current = static_cast<size_t>(ring[current].partner);
            append(ring[current]);
        }
        current = (current + 1) % size;
        if (current == start) break;
    }
    face->setTextureLayers(newLayers);
    return face;
}

// Pieces from each point of the ring not yet walked, until every point is in one.
std::vector<osg::ref_ptr<FaceRecord>> tracePieces(const FaceRecord& original, const VertexListRecord& list,
                                                  const std::vector<FaceRecord::TextureLayer>& layers,
                                                  std::vector<SlicePoint>& ring, double tol)
{
    std::vector<osg::ref_ptr<FaceRecord>> made;
    for (;;)
    {
        const auto start = std::find_if(ring.begin(), ring.end(), [](const SlicePoint& p) { return !p.visited; });
        if (start == ring.end()) break;
        osg::ref_ptr<FaceRecord> face =
            tracePiece(original, list, layers, ring, static_cast<size_t>(start - ring.begin()), tol);
        if (!face) break;
        made.push_back(face);
    }
    return made;
}

// Drops a last vertex that repeats the first, then puts each piece that is still a face on its side.
void sortPieces(const std::vector<osg::ref_ptr<FaceRecord>>& made, int32_t originalCount, const SlicePlane& plane,
                double tol, FaceRecord::FaceSet& front, FaceRecord::FaceSet& back)
{
    for (const osg::ref_ptr<FaceRecord>& face : made)
    {
        VertexListRecord* newList = face->getVertexList();
        int32_t count = newList->getNumVertices();
        if (count > 1 && isCoincident(newList->getVertexCoordinates(0), newList->getVertexCoordinates(count - 1), tol))
        {
            newList->removeVertex(newList->getVertex(count - 1));
            // The layers keep one coordinate per vertex.
            for (const FaceRecord::TextureLayer& layer : face->getTextureLayers())
                if (layer.uvs.size() > static_cast<size_t>(newList->getNumVertices()))
                    face->setLayerUvs(layer.layer, std::vector<osg::Vec2f>(layer.uvs.begin(), layer.uvs.end() - 1));
            count = newList->getNumVertices();
        }
        if (count == 0 || (count < 3 && originalCount > 2)) continue;
        (plane.valueAt(face->getCenter()) < 0 ? back : front).insert(face);
    }
}

} // namespace

void FaceRecord::slice(double a, double b, double c, double d0, FaceSet& front, FaceSet& back) const
{
    const VertexListRecord* list = getVertexList();
    const int32_t n = getNumVertices();
    if (!list || n < 2) return;
    const double tol = tolerance();
    const std::vector<TextureLayer> layers = getTextureLayers();
    const SlicePlane plane{a, b, c, d0};

    SliceRing ring = insertIntersections(classifyCorners(*list, n, layers, plane, tol), layers.size(), plane);
    if (ring.cuts.empty()) return;
    pairIntersections(ring, plane, getNormal());
    sortPieces(tracePieces(*this, *list, layers, ring.points, tol), n, plane, tol, front, back);
    if (front.empty() || back.empty())
    {
        front.clear();
        back.clear();
    }
}

} // namespace fltapi
