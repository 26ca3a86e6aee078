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

} // namespace

void FaceRecord::slice(double a, double b, double c, double d0, FaceSet& front, FaceSet& back) const
{
    const VertexListRecord* list = getVertexList();
    const int32_t n = getNumVertices();
    if (!list || n < 2) return;
    const double tol = tolerance();
    const std::vector<TextureLayer> layers = getTextureLayers();
    auto planeValue = [&](const osg::Vec3d& p) { return a * p.x() + b * p.y() + c * p.z() + d0; };

    // Classification: the first vertex clearly off the plane decides which side is positive.
    std::vector<SlicePoint> corners;
    double sign = 1.0;
    bool decided = false;
    for (int32_t i = 0; i < n; ++i)
    {
        SlicePoint point;
        const Record* vertex = list->getVertex(i);
        point.vertex = vertex ? vertex->clone(nullptr) : nullptr;
        point.position = list->getVertexCoordinates(i);
        for (const TextureLayer& layer : layers)
            point.uvs.push_back(static_cast<size_t>(i) < layer.uvs.size() ? layer.uvs[static_cast<size_t>(i)]
                                                                          : osg::Vec2f());
        const double value = sign * planeValue(point.position);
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

    // Intersections, each placed after the first point of its edge.
    std::vector<SlicePoint> ring;
    std::vector<int> intersections;
    for (size_t i = 0; i < corners.size(); ++i)
    {
        const SlicePoint& A = corners[i];
        const SlicePoint& B = corners[(i + 1) % corners.size()];
        ring.push_back(A);
        if (A.side == B.side) continue;
        const osg::Vec3d D = B.position - A.position;
        const double denominator = a * D.x() + b * D.y() + c * D.z();
        if (denominator == 0.0) continue;
        const double t = std::max(0.0, std::min(1.0, -planeValue(A.position) / denominator));
        if (!std::isfinite(t)) continue;
        SlicePoint cut;
        cut.vertex = interpolateVertices(A.vertex.get(), B.vertex.get(), t);
        if (!cut.vertex) continue;
        cut.position = fltapi::getVertexCoordinates(cut.vertex.get());
        for (size_t l = 0; l < layers.size(); ++l)
        {
            const osg::Vec2d ua(A.uvs[l].x(), A.uvs[l].y()), ub(B.uvs[l].x(), B.uvs[l].y());
            const osg::Vec2d uv = ua + (ub - ua) * t;
            cut.uvs.emplace_back(static_cast<float>(uv.x()), static_cast<float>(uv.y()));
        }
        intersections.push_back(static_cast<int>(ring.size()));
        ring.push_back(cut);
    }
    if (intersections.empty()) return;

    // Pairing along the cut line.
    const osg::Vec3d origin = ring[static_cast<size_t>(intersections[0])].position;
    const osg::Vec3d along = osg::Vec3d(a, b, c) ^ getNormal();
    for (int at : intersections) ring[static_cast<size_t>(at)].key = (ring[static_cast<size_t>(at)].position - origin) * along;
    std::vector<int> sorted = intersections;
    std::stable_sort(sorted.begin(), sorted.end(), [&](int x, int y) {
        return ring[static_cast<size_t>(x)].key < ring[static_cast<size_t>(y)].key;
    });
    for (size_t k = 0; k + 1 < sorted.size(); k += 2)
    {
        ring[static_cast<size_t>(sorted[k])].partner = sorted[k + 1];
        ring[static_cast<size_t>(sorted[k + 1])].partner = sorted[k];
    }

    // Output faces: walk the ring, crossing the cut at each paired intersection.
    std::vector<osg::ref_ptr<FaceRecord>> made;
    const size_t size = ring.size();
    for (;;)
    {
        size_t start = size;
        for (size_t i = 0; i < size; ++i)
            if (!ring[i].visited)
            {
                start = i;
                break;
            }
        if (start == size) break;

        osg::ref_ptr<Record> faceCopy = clone(nullptr);
        osg::ref_ptr<FaceRecord> face = dynamic_cast<FaceRecord*>(faceCopy.get());
        osg::ref_ptr<Record> listCopy = list->clone(nullptr);
        osg::ref_ptr<VertexListRecord> newList = dynamic_cast<VertexListRecord*>(listCopy.get());
        if (!face || !newList) break;
        newList->removeAllVertices();
        newList->removeAllChildren();
        face->addChild(newList.get(), true);
        std::vector<TextureLayer> newLayers = layers;
        for (TextureLayer& layer : newLayers) layer.uvs.clear();

        auto append = [&](SlicePoint& point) {
            point.visited = true;
            const int32_t count = newList->getNumVertices();
            if (count > 0 && isCoincident(newList->getVertexCoordinates(count - 1), point.position, tol)) return;
            osg::ref_ptr<Record> vertex = point.vertex.valid() ? point.vertex->clone(nullptr) : nullptr;
            if (!vertex || !newList->addVertex(vertex.get())) return;
            for (size_t l = 0; l < newLayers.size(); ++l) newLayers[l].uvs.push_back(point.uvs[l]);
        };

        // Each step visits at least one new point, so the walk ends within the ring's size.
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
        made.push_back(face);
    }

    // Tidying and sorting.
    for (const osg::ref_ptr<FaceRecord>& face : made)
    {
        VertexListRecord* newList = face->getVertexList();
        int32_t count = newList->getNumVertices();
        if (count > 1 && isCoincident(newList->getVertexCoordinates(0), newList->getVertexCoordinates(count - 1), tol))
        {
            newList->removeVertex(newList->getVertex(count - 1));
            // The layers keep one coordinate per vertex.
            for (const TextureLayer& layer : face->getTextureLayers())
                if (layer.uvs.size() > static_cast<size_t>(newList->getNumVertices()))
                    face->setLayerUvs(layer.layer, std::vector<osg::Vec2f>(layer.uvs.begin(), layer.uvs.end() - 1));
            count = newList->getNumVertices();
        }
        if (count == 0 || (count < 3 && n > 2)) continue;
        (planeValue(face->getCenter()) < 0 ? back : front).insert(face);
    }
    if (front.empty() || back.empty())
    {
        front.clear();
        back.clear();
    }
}

} // namespace fltapi
