#include <selection/Picking.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionKinds.h>
#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <osg/MatrixTransform>
#include <osgSim/LightPointNode>
#include <osgUtil/IntersectionVisitor>
#include <osgUtil/LineSegmentIntersector>
#include <osgUtil/SceneView>

namespace {

osg::Vec3d project(const osg::Vec3d& point, const osg::Matrixd& matrix)
{
    const osg::Vec4d h = osg::Vec4d(point, 1.0) * matrix;
    return h.w() != 0.0 ? osg::Vec3d(h.x(), h.y(), h.z()) / h.w() : osg::Vec3d(h.x(), h.y(), h.z());
}

osg::BoundingBox transformBox(const osg::BoundingBox& box, const osg::Matrixd& matrix)
{
    osg::BoundingBox result;
    for (unsigned i = 0; i < 8; ++i) result.expandBy(box.corner(i) * matrix);
    return result;
}

const osg::Vec3Array* positionsOf(osg::Geometry& geometry)
{
    return dynamic_cast<const osg::Vec3Array*>(geometry.getVertexArray());
}

/// The deepest node of the path that `accepts` (a record of the mode), or null.
template <class Accept>
osg::Node* deepestNode(const osg::NodePath& path, Accept accepts)
{
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        if (accepts(*it)) return *it;
    return nullptr;
}

/// The display node of each path that draws a record of `mode`.
std::set<osg::ref_ptr<osg::Node>> nodesOfMode(Sync* sync, int mode, const std::vector<const osg::NodePath*>& paths)
{
    auto accepts = [sync, mode](osg::Node* node) -> bool {
        switch (mode)
        {
        case OBJECT_MODE: return sync->getObjectRecord(node);
        case GROUP_MODE: return sync->getGroupRecord(node);
        case LOD_MODE: return sync->getLodRecord(node);
        case EXTERNAL_MODE: return sync->getExternalRecord(node);
        case SWITCH_MODE: return sync->getSwitchRecord(node);
        case DOF_MODE:
            return typeid(*node) == typeid(osg::MatrixTransform) &&
                   sync->getDofRecord(static_cast<osg::MatrixTransform*>(node));
        case LIGHTPOINT_MODE: return sync->getLightPointRecord(node) || sync->getIndexedLightPointRecord(node);
        case LIGHTPOINTSYSTEM_MODE: return sync->getLightPointSystemRecord(node);
        default: return false;
        }
    };
    std::set<osg::ref_ptr<osg::Node>> nodes;
    if (!sync) return nodes;
    for (const osg::NodePath* path : paths)
        if (osg::Node* node = deepestNode(*path, accepts)) nodes.insert(node);
    return nodes;
}

/// The node selection of `mode` from picked paths; null when none maps to a record.
Selection* nodeSelection(Sync* sync, int mode, const std::vector<const osg::NodePath*>& paths)
{
    if (mode == HEADER_MODE)
    {
        std::set<osg::ref_ptr<osg::Node>> root;
        if (sync && sync->getRootNode()) root.insert(sync->getRootNode());
        return new HeaderSelection(sync, root);
    }
    return makeNodeSelection(sync, mode, nodesOfMode(sync, mode, paths));
}

bool isNodeMode(int mode) { return mode >= OBJECT_MODE && mode <= SWITCH_MODE; }

/// World to window coordinates of the pick: from the viewport's scene view when
/// there is one.
osg::Matrixd windowMatrixOf(const PickParameters& pick)
{
    if (!pick.sceneView || !pick.sceneView->getCamera() || !pick.sceneView->getCamera()->getViewport())
        return pick.windowMatrix;
    return pick.sceneView->getViewMatrix() * pick.sceneView->getProjectionMatrix() *
           pick.sceneView->getCamera()->getViewport()->computeWindowMatrix();
}

} // namespace

std::unique_ptr<PickShape> makeRectanglePickShape(double x0, double y0, double x1, double y1,
                                                  const osg::Matrixd& windowMatrix, double tolerance)
{
    const double left = std::min(x0, x1) - tolerance, right = std::max(x0, x1) + tolerance;
    const double bottom = std::min(y0, y1) - tolerance, top = std::max(y0, y1) + tolerance;
    auto shape = std::make_unique<PickShape>();
    auto* polytope = new osg::Polytope;
    polytope->add(osg::Plane(1.0, 0.0, 0.0, -left));
    polytope->add(osg::Plane(-1.0, 0.0, 0.0, right));
    polytope->add(osg::Plane(0.0, 1.0, 0.0, -bottom));
    polytope->add(osg::Plane(0.0, -1.0, 0.0, top));
    polytope->add(osg::Plane(0.0, 0.0, 1.0, 0.0));
    polytope->add(osg::Plane(0.0, 0.0, -1.0, 1.0));
    // A plane of window space carried to the world: the transposed window matrix.
    polytope->transformProvidingInverse(windowMatrix);
    shape->setPolytope(polytope);

    const osg::Matrixd inverse = osg::Matrixd::inverse(windowMatrix);
    osg::Vec3f corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = osg::Vec3f(project(osg::Vec3d(i & 1 ? right : left, i & 2 ? top : bottom, i & 4 ? 1.0 : 0.0),
                                        inverse));
    const int edges[12][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}, {4, 5}, {6, 7}, {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& edge : edges) shape->addLineSegment(corners[edge[0]], corners[edge[1]]);
    return shape;
}

// ---------------------------------------------------------------------------
// BoxSelectionVisitor

BoxSelectionVisitor::BoxSelectionVisitor(int mode, PickShape* pickShape, const osg::Matrixd& windowMatrix, bool single,
                                         bool exclude, const std::set<osg::Vec3f>& excludedPoints)
    : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), _mode(mode), _pickShape(pickShape), _windowMatrix(windowMatrix),
      _measures(!windowMatrix.isIdentity() && _inverseWindowMatrix.invert(windowMatrix)), _single(single),
      _exclude(exclude), _excludedPoints(excludedPoints)
{
}

bool BoxSelectionVisitor::inside(const osg::Vec3d& point) const
{
    return _pickShape->getPolytope()->contains(osg::Vec3(point));
}

bool BoxSelectionVisitor::boxReaches(const osg::BoundingBox& box) const
{
    if (!box.valid()) return false;
    for (const osg::Plane& plane : _pickShape->getPolytope()->getPlaneList())
        if (plane.intersect(box) < 0) return false;
    return true;
}

double BoxSelectionVisitor::pixelSize(const osg::Vec3d& point) const
{
    if (!_measures) return 0.0;
    osg::Vec3d window = project(point, _windowMatrix);
    window.x() += 1.0;
    return (project(window, _inverseWindowMatrix) - point).length();
}

bool BoxSelectionVisitor::segmentHits(const osg::Vec3d& a, const osg::Vec3d& b, bool& endInside) const
{
    endInside = false;
    if (inside(a) || inside(b))
    {
        endInside = true;
        return true;
    }
    const osg::Polytope::PlaneList& planes = _pickShape->getPolytope()->getPlaneList();
    const osg::Vec3d d = b - a;
    for (const osg::Plane& plane : planes)
    {
        const osg::Vec3d n(plane.getNormal());
        const double along = n * d;
        if (along == 0.0) continue;
        const double t = -(n * a + plane[3]) / along;
        if (t < 0.0 || t > 1.0) continue;
        const osg::Vec3d q = a + d * t;
        const osg::BoundingSphere sphere(osg::Vec3(q), static_cast<float>(2.0 * pixelSize(q)));
        bool outside = false;
        for (const osg::Plane& other : planes)
            if (other.intersect(sphere) < 0) outside = true;
        if (!outside) return true;
    }
    return false;
}

void BoxSelectionVisitor::apply(osg::MatrixTransform& transform)
{
    const osg::Matrixd saved = _matrix;
    _matrix = transform.getMatrix() * _matrix;
    traverse(transform);
    _matrix = saved;
}

void BoxSelectionVisitor::apply(osg::Node& node)
{
    auto* lights = dynamic_cast<osgSim::LightPointNode*>(&node);
    if (!lights)
    {
        traverse(node);
        return;
    }
    const osg::BoundingSphere& bound = lights->getBound();
    if (bound.valid() && _pickShape && _pickShape->getPolytope())
    {
        osg::BoundingBox box;
        box.expandBy(bound);
        if (!_matrix.isIdentity()) box = transformBox(box, _matrix);
        if (!boxReaches(box)) return;
    }
    if (!_pickShape || !_pickShape->getPolytope()) return;
    for (unsigned i = 0; i < lights->getNumLightPoints(); ++i)
    {
        if (!inside(osg::Vec3d(lights->getLightPoint(i)._position) * _matrix)) continue;
        osg::ref_ptr<OsgVertex> vertex = new OsgVertex;
        vertex->setLightPointNode(lights);
        vertex->setIndex(i);
        vertexPaths[vertex] = getNodePath();
    }
}

void BoxSelectionVisitor::apply(osg::Geode& geode)
{
    if (!_pickShape || !_pickShape->getPolytope()) return;
    for (unsigned d = 0; d < geode.getNumDrawables(); ++d)
    {
        osg::Geometry* geometry = geode.getDrawable(d)->asGeometry();
        if (!geometry) continue;
        osg::BoundingBox box = geometry->getBoundingBox();
        if (!_matrix.isIdentity()) box = transformBox(box, _matrix);
        if (!boxReaches(box)) continue;
        const osg::Vec3Array* vertices = positionsOf(*geometry);
        const ZelkPolygonList* list = ZelkPolygonList::of(geometry);
        for (size_t p = 0; list && p < list->size(); ++p)
        {
            ZelkPolygon* polygon = list->at(p);
            if (!(polygon->getMask() & getTraversalMask()) || !vertices) continue;
            switch (polygon->getMode())
            {
            case GL_POINTS:
                if (_mode == VERTEX_MODE) vertexTest(polygon, *vertices);
                break;
            case GL_LINE_LOOP: case GL_LINE_STRIP: case GL_TRIANGLES: case GL_QUADS: case GL_POLYGON:
                if (_mode == VERTEX_MODE) vertexTest(polygon, *vertices);
                else if (_mode == EDGE_MODE) edgeTest(polygon, *geometry, *vertices);
                else if (_mode == POLYGON_MODE)
                {
                    if (polygonTest(polygon, *geometry, *vertices)) polygons.insert(polygon);
                }
                else if (isNodeMode(_mode) || _mode == HEADER_MODE)
                    polygonTest(polygon, *geometry, *vertices);
                break;
            default: break;
            }
        }
    }
}

void BoxSelectionVisitor::vertexTest(ZelkPolygon* polygon, const osg::Vec3Array& vertices)
{
    const int64_t end = static_cast<int64_t>(polygon->getFirst()) + polygon->getCount();
    for (int64_t i = polygon->getFirst(); i < end; ++i)
    {
        if (i < 0 || i >= static_cast<int64_t>(vertices.size())) break;
        if (!inside(osg::Vec3d(vertices[static_cast<size_t>(i)]) * _matrix)) continue;
        if (_single && !vertexPaths.empty()) return;
        osg::ref_ptr<OsgVertex> vertex = new OsgVertex;
        vertex->setPolygon(polygon);
        vertex->setIndex(static_cast<unsigned>(i));
        vertexPaths[vertex] = getNodePath();
    }
}

bool BoxSelectionVisitor::polygonTest(ZelkPolygon* polygon, osg::Geometry& geometry, const osg::Vec3Array& vertices)
{
    if (_single && !geodePaths.empty()) return false;
    if (geometry.getNumParents() == 0) return false;
    osg::Node* geode = geometry.getParent(0);
    const int64_t first = polygon->getFirst();
    const int64_t end = first + polygon->getCount();
    bool hit = false;
    for (int64_t i = first; i < end && !hit; ++i)
    {
        if (i < 0 || i >= static_cast<int64_t>(vertices.size())) return false;
        const osg::Vec3d p = osg::Vec3d(vertices[static_cast<size_t>(i)]) * _matrix;
        if (inside(p))
        {
            hit = true;
            break;
        }
        const int64_t next = i + 1 < end ? i + 1 : first;
        if (next >= static_cast<int64_t>(vertices.size())) return false;
        bool endInside = false;
        hit = segmentHits(p, osg::Vec3d(vertices[static_cast<size_t>(next)]) * _matrix, endInside);
    }
    if (!hit) return false;
    geodePaths[geode].push_back(getNodePath());
    return true;
}

void BoxSelectionVisitor::edgeTest(ZelkPolygon* polygon, osg::Geometry& geometry, const osg::Vec3Array& vertices)
{
    if (_single && !crossingEdges.empty()) return;
    const ZelkPolygon* firstPolygon = ZelkPolygonList::polygonOf(&geometry, 0);
    const bool strip = firstPolygon && firstPolygon->getMode() == GL_LINE_STRIP;
    const int64_t first = polygon->getFirst();
    const int64_t end = first + polygon->getCount();
    for (int64_t i = first; i < end; ++i)
    {
        if (i < 0 || i >= static_cast<int64_t>(vertices.size())) break;
        int64_t j = i + 1;
        if (j >= end)
        {
            if (strip) break;
            j = first;
        }
        if (j >= static_cast<int64_t>(vertices.size())) break;
        const osg::Vec3d a = osg::Vec3d(vertices[static_cast<size_t>(i)]) * _matrix;
        const osg::Vec3d b = osg::Vec3d(vertices[static_cast<size_t>(j)]) * _matrix;
        if (_exclude && (_excludedPoints.count(osg::Vec3f(a)) || _excludedPoints.count(osg::Vec3f(b)))) continue;
        bool endInside = false;
        if (!segmentHits(a, b, endInside)) continue;
        osg::ref_ptr<OsgVertex> from = new OsgVertex;
        from->setPolygon(polygon);
        from->setIndex(static_cast<unsigned>(i));
        osg::ref_ptr<OsgVertex> to = new OsgVertex;
        to->setPolygon(polygon);
        to->setIndex(static_cast<unsigned>(j));
        osg::ref_ptr<OsgEdge> edge = new OsgEdge(from.get(), to.get());
        if (!_single || !endInside) crossingEdges.insert(edge);
        else if (endpointEdges.empty()) endpointEdges.insert(edge);
    }
}

// ---------------------------------------------------------------------------

Selection* makeNodeSelection(Sync* sync, int mode, const std::set<osg::ref_ptr<osg::Node>>& nodes)
{
    if (mode == HEADER_MODE) return nodeSelection(sync, mode, {});
    if (nodes.empty()) return nullptr;
    const SelectionKind* kind = findSelectionKind(mode);
    return kind && kind->fromNodes ? kind->fromNodes(sync, nodes) : nullptr;
}

Selection* pickSelectionByBox(const PickParameters& request)
{
    if (!request.root || !request.shape) return nullptr;
    const std::set<osg::Vec3f> noPoints;
    BoxSelectionVisitor visitor(request.mode, request.shape.get(), windowMatrixOf(request), request.firstOnly,
                                request.restrictToPoints, request.points ? *request.points : noPoints);
    visitor.setTraversalMask(request.traversalMask);
    request.root->accept(visitor);

    Sync* sync = request.sync;
    switch (request.mode)
    {
    case VERTEX_MODE:
    {
        if (visitor.vertexPaths.empty()) return nullptr;
        OsgVertexSet vertices;
        for (const auto& entry : visitor.vertexPaths) vertices.insert(entry.first);
        return new VertexSelection(sync, vertices);
    }
    case EDGE_MODE:
    {
        const OsgEdgeSet& edges =
            request.firstOnly && visitor.crossingEdges.empty() ? visitor.endpointEdges : visitor.crossingEdges;
        return edges.empty() ? nullptr : new EdgeSelection(sync, edges);
    }
    case POLYGON_MODE: return visitor.polygons.empty() ? nullptr : new FaceSelection(sync, visitor.polygons);
    default: break;
    }
    std::vector<const osg::NodePath*> paths;
    if (request.mode != LIGHTPOINT_MODE && request.mode != LIGHTPOINTSYSTEM_MODE)
        for (const auto& entry : visitor.geodePaths)
            for (const osg::NodePath& path : entry.second) paths.push_back(&path);
    for (const auto& entry : visitor.vertexPaths)
        if (entry.first->getLightPointNode()) paths.push_back(&entry.second);
    return nodeSelection(sync, request.mode, paths);
}

Selection* pickSelectionByRay(const PickParameters& request)
{
    const int mode = request.mode;
    if (!request.root || !request.shape || !(mode == POLYGON_MODE || isNodeMode(mode) || mode == HEADER_MODE))
        return nullptr;
    std::vector<osg::NodePath> paths;
    std::set<osg::ref_ptr<ZelkPolygon>> polygons;
    for (const auto& segment : request.shape->getLineSegments())
    {
        osg::ref_ptr<osgUtil::LineSegmentIntersector> intersector =
            new osgUtil::LineSegmentIntersector(segment->start(), segment->end());
        osgUtil::IntersectionVisitor visitor(intersector.get());
        visitor.setTraversalMask(request.traversalMask);
        request.root->accept(visitor);
        for (const auto& hit : intersector->getIntersections())
        {
            if (!hit.nodePath.empty()) paths.push_back(hit.nodePath);
            osg::Geometry* geometry = hit.drawable ? hit.drawable->asGeometry() : nullptr;
            if (!geometry || hit.indexList.empty()) continue;
            // The polygon whose vertex range holds the hit triangle.
            const unsigned index = hit.indexList.front();
            const ZelkPolygonList* list = ZelkPolygonList::of(geometry);
            for (size_t p = 0; list && p < list->size(); ++p)
            {
                ZelkPolygon* polygon = list->at(p);
                if (index < static_cast<unsigned>(polygon->getFirst()) ||
                    index >= static_cast<unsigned>(polygon->getFirst() + polygon->getCount()))
                    continue;
                if (polygon->getMask() & request.traversalMask) polygons.insert(polygon);
                break;
            }
        }
    }
    if (paths.empty()) return nullptr;
    if (mode == POLYGON_MODE) return polygons.empty() ? nullptr : new FaceSelection(request.sync, polygons);
    std::vector<const osg::NodePath*> pointers;
    for (const osg::NodePath& path : paths) pointers.push_back(&path);
    return nodeSelection(request.sync, mode, pointers);
}

Selection* pickSelection(const PickParameters& request)
{
    std::unique_ptr<Selection> box(pickSelectionByBox(request));
    const int mode = request.mode;
    if (mode == VERTEX_MODE || mode == EDGE_MODE || mode == LIGHTPOINT_MODE || mode == LIGHTPOINTSYSTEM_MODE)
        return box.release();
    std::unique_ptr<Selection> ray(pickSelectionByRay(request));
    if (box && ray)
    {
        box->add(*ray);
        return box.release();
    }
    return box ? box.release() : ray.release();
}

std::string pickScriptLine(const std::set<std::string>& names)
{
    return names.empty() ? std::string(SELECT_NONE_LINE) : selectByNameLine(names);
}
