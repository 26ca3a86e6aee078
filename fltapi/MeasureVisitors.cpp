#include <fltapi/MeasureVisitors.h>
#include <fltapi/AncillaryRecords.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/PrimNodeRecord.h>
#include <fltapi/TransformRecords.h>
#include <fltapi/VertexRecords.h>

#include <framework/base/Preferences.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace fltapi;

namespace {

const double LARGEST = std::numeric_limits<double>::max();

/// The node's Matrix records combined in child order, each later one applied
/// before the earlier ones.
osg::Matrixd matrixRecordsOf(PrimNodeRecord& node)
{
    osg::Matrixd product;
    for (Record* child : node.getChildrenWithOpcode(+MatrixRecord::OPCODE))
        if (const MatrixRecord* matrix = dynamic_cast<const MatrixRecord*>(child)) product.preMult(matrix->getMatrix());
    return product;
}

inline void grow(osg::Vec3d& min, osg::Vec3d& max, const osg::Vec3d& p)
{
    for (int i = 0; i < 3; ++i)
    {
        min[i] = std::min(min[i], p[i]);
        max[i] = std::max(max[i], p[i]);
    }
}

/// Every vertex of the list transformed by `matrix` (an empty entry is the origin).
void growByList(osg::Vec3d& min, osg::Vec3d& max, const VertexListRecord& list, const osg::Matrixd& matrix)
{
    const bool identity = isExactIdentity(matrix);
    // Read a batch at a time: a large selection's lists are mostly quads. The batch is
    // left unset (readCoordinates writes what is read): setting 16 points for each
    // quad's list cost more than reading its corners.
    constexpr int32_t BATCH = 16;
    union Batch
    {
        Batch() {}
        osg::Vec3d points[BATCH];
    } batch;
    osg::Vec3d low = min, high = max;
    for (int32_t first = 0;;)
    {
        const int32_t read = list.readCoordinates(first, batch.points, BATCH);
        if (read <= 0) break;
        first += read;
        for (int32_t i = 0; i < read; ++i)
        {
            const osg::Vec3d& p = batch.points[i];
            // What the identity's product gives, without its twelve products and division
            // per vertex: a finite point plus zero (a negative zero comes out positive),
            // and nothing for a point with an infinite or undefined coordinate (its
            // product has no number in it, which never grows a box).
            if (!identity) grow(low, high, matrix.preMult(p));
            else if (std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z()))
                grow(low, high, osg::Vec3d(p.x() + 0.0, p.y() + 0.0, p.z() + 0.0));
        }
    }
    min = low;
    max = high;
}

/// `FaceRecord::getArea` of the face with its corners moved by `matrix`, without
/// copying the face: the same sums over the moved positions.
double transformedArea(const FaceRecord& face, const osg::Matrixd& matrix)
{
    const int32_t n = face.getNumVertices();
    if (n < 3) return 0.0;
    std::vector<osg::Vec3d> p(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
    {
        if (!face.getVertex(i)) return 0.0;
        p[static_cast<size_t>(i)] = matrix.preMult(face.getVertexCoordinates(i));
    }
    const double tol = Preferences::instance()->getTolerance();
    osg::Vec3d normal, sum;
    for (size_t i = 0; i < p.size(); ++i)
    {
        const osg::Vec3d& a = p[i];
        const osg::Vec3d& b = p[(i + 1) % p.size()];
        const bool coincident =
            std::fabs(a.x() - b.x()) < tol && std::fabs(a.y() - b.y()) < tol && std::fabs(a.z() - b.z()) < tol;
        if (!coincident) normal += a ^ b;
        sum += a ^ b;
    }
    normal.normalize();
    return std::fabs(normal * sum) / 2.0;
}

/// Restores the current matrix when the node's handling is done.
struct KeepMatrix
{
    osg::Matrixd& current;
    const osg::Matrixd saved;
    explicit KeepMatrix(osg::Matrixd& m) : current(m), saved(m) {}
    ~KeepMatrix() { current = saved; }
};

} // namespace

bool fltapi::isExactIdentity(const osg::Matrixd& matrix)
{
    static const osg::Matrixd identity;
    return std::memcmp(matrix.ptr(), identity.ptr(), sizeof(double) * 16) == 0;
}

// ---------------------------------------------------------------------------

FltBoundingSphereVisitor::FltBoundingSphereVisitor()
    : RecordVisitor(TRAVERSE_ALL, true), min(LARGEST, LARGEST, LARGEST), max(-LARGEST, -LARGEST, -LARGEST)
{
}

FltBoundingSphereVisitor::FltBoundingSphereVisitor(const osg::Matrixd& start)
    : RecordVisitor(TRAVERSE_ALL, false), min(LARGEST, LARGEST, LARGEST), max(-LARGEST, -LARGEST, -LARGEST),
      _matrix(start)
{
}

FltBoundingSphereVisitor::BoundingSphere FltBoundingSphereVisitor::getBoundingSphere() const
{
    const osg::Vec3d half = (max - min) / 2.0;
    const osg::Vec3d centre = min + half;
    return BoundingSphere{half.length(), centre.x(), centre.y(), centre.z()};
}

void FltBoundingSphereVisitor::applyNode(PrimNodeRecord& record)
{
    KeepMatrix keep(_matrix);
    const int op = record.getOpcode();
    // A replicating group's matrix is its step, and faces and light points carry no placement.
    const bool placed = !(op == 5 || op == 111 || op == 130 ||
                          (op == 2 && record.getFirstChildWithOpcode(ReplicateRecord::OPCODE)));
    if (placed) _matrix.preMult(matrixRecordsOf(record));
    traverse(record);
}

void FltBoundingSphereVisitor::apply(PrimNodeRecord& record) { applyNode(record); }

void FltBoundingSphereVisitor::apply(LodRecord& record) { applyNode(record); }

void FltBoundingSphereVisitor::apply(DofRecord& record)
{
    KeepMatrix keep(_matrix);
    _matrix.preMult(record.getMatrix());
    traverse(record);
}

void FltBoundingSphereVisitor::apply(SwitchRecord& record)
{
    KeepMatrix keep(_matrix);
    _matrix.preMult(matrixRecordsOf(record));
    const int mask = record.getCurrentMask();
    int position = 0;
    for (const auto& child : record.getChildren())
    {
        if (!child->isPrimary()) continue;
        PrimNodeRecord* node = child->asPrimNode();
        if (node && record.getMaskBit(mask, position)) applyNode(*node);
        ++position;
    }
}

void FltBoundingSphereVisitor::apply(VertexListRecord& record) { growByList(min, max, record, _matrix); }

// ---------------------------------------------------------------------------

GatherStatisticsVisitor::GatherStatisticsVisitor(const bool& countOnly)
    : RecordVisitor(TRAVERSE_ALL), _countOnly(countOnly), _min(LARGEST, LARGEST, LARGEST),
      _max(-LARGEST, -LARGEST, -LARGEST), _minArea(LARGEST), _maxArea(-LARGEST)
{
}

void GatherStatisticsVisitor::applyNode(PrimNodeRecord& record)
{
    switch (record.getOpcode())
    {
    case 4: ++objects; break;
    case 2: ++groups; break;
    case 73: ++lods; break;
    case 96: ++switches; break;
    case 111: case 130: ++lightPoints; break;
    case 131: ++lightPointSystems; break;
    case 63: ++externals; break;
    default: break;
    }
    KeepMatrix keep(_matrix);
    if (!_countOnly) _matrix.preMult(matrixRecordsOf(record));
    traverse(record);
}

void GatherStatisticsVisitor::apply(PrimNodeRecord& record) { applyNode(record); }

void GatherStatisticsVisitor::apply(VertexListRecord& record)
{
    vertices += record.getNumVertices();
    if (!_countOnly) growByList(_min, _max, record, _matrix);
}

void GatherStatisticsVisitor::apply(FaceRecord& record)
{
    ++polygons;
    if (!_countOnly)
    {
        const double area = isExactIdentity(_matrix) ? record.getArea() : transformedArea(record, _matrix);
        _totalArea += area;
        _minArea = std::min(_minArea, area);
        _maxArea = std::max(_maxArea, area);
    }
    applyNode(record);
}

void GatherStatisticsVisitor::apply(DofRecord& record)
{
    ++dofs;
    KeepMatrix keep(_matrix);
    if (!_countOnly) _matrix.preMult(record.getMatrix());
    applyNode(record);
}
