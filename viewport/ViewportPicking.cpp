// Turning a window point or rectangle into a selection of the viewport's mode.

#include <viewport/Viewport.h>
#include <viewport/ViewportHooks.h>

#include <display/DisplaySync.h>

#include <framework/base/Messenger.h>
#include <framework/base/Preferences.h>

#include <osg/Polytope>
#include <osgUtil/IntersectVisitor>

#include <algorithm>
#include <map>
#include <typeinfo>
#include <vector>

namespace {

const char* const PICK_PROJECTION_FAILED = "Couldn't project window coordinates into object coordinates";

/// Modes whose elements are points or lines: always picked by a volume.
bool picksByVolume(int mode) { return mode == 1 || mode == 2 || mode == 10 || mode == 12; }

osg::Plane plane(const osg::Vec3d& a, const osg::Vec3d& b, const osg::Vec3d& c)
{
    osg::Plane p;
    p.set(a, b, c);
    return p;
}

} // namespace

Selection* Viewport::pick(int x1, int y1, int x2, int y2, bool firstOnly, bool restrictToPoints,
                          const std::set<osg::Vec3f>& points)
{
    if (!modelNode.valid() || !selectionSet) return nullptr;
    ViewportSelectionHooks& selection = viewportSelectionHooks();
    if (!picksByVolume(selectionMode) && x1 == x2 && y1 == y2)
    {
        PickHits hits;
        pickLine(x1, y1, hits);
        if (!hits.hit) return nullptr;
        return selection.makeSelection(hits, sync);
    }

    const int tol = Preferences::instance()->pickTolerance;
    const double left = std::min(x1, x2) - tol, right = std::max(x1, x2) + tol;
    const double bottom = std::min(y1, y2) - tol, top = std::max(y1, y2) + tol;
    const double corners[4][2] = {{left, bottom}, {right, bottom}, {right, top}, {left, top}};
    const double window[3][2] = {{0, 0}, {double(w()), 0}, {double(w()), double(h())}};
    osg::Vec3d nearPoints[4], farPoints[4], wnear[3], wfar[3];
    for (int i = 0; i < 4; ++i)
        if (!projectWindowPoint(corners[i][0], corners[i][1], nearPoints[i], farPoints[i]))
        {
            Messenger::instance()->warning(PICK_PROJECTION_FAILED);
            return nullptr;
        }
    for (int i = 0; i < 3; ++i)
        if (!projectWindowPoint(window[i][0], window[i][1], wnear[i], wfar[i]))
        {
            Messenger::instance()->warning(PICK_PROJECTION_FAILED);
            return nullptr;
        }
    const osg::Vec3d* n = nearPoints;
    const osg::Vec3d* f = farPoints;
    auto* polytope = new osg::Polytope;
    if (!camera.isOrthographic())
    {
        polytope->add(plane(n[0], f[0], f[3]));
        polytope->add(plane(n[3], f[3], f[2]));
        polytope->add(plane(n[2], f[2], f[1]));
        polytope->add(plane(n[1], f[1], f[0]));
    }
    else
    {
        polytope->add(plane(n[3], n[0], f[0]));
        polytope->add(plane(n[2], n[3], f[3]));
        polytope->add(plane(n[1], n[2], f[2]));
        polytope->add(plane(n[0], n[1], f[1]));
    }
    polytope->add(plane(wnear[2], wnear[1], wnear[0]));
    polytope->add(plane(wfar[0], wfar[1], wfar[2]));

    PickParameters parameters;
    parameters.shape = std::make_unique<PickShape>();
    parameters.shape->setPolytope(polytope);
    for (int i = 0; i < 4; ++i) parameters.shape->addLineSegment(osg::Vec3f(n[i]), osg::Vec3f(f[i]));
    for (int i = 0; i < 4; ++i) parameters.shape->addLineSegment(osg::Vec3f(n[i]), osg::Vec3f(n[(i + 1) % 4]));
    for (int i = 0; i < 4; ++i) parameters.shape->addLineSegment(osg::Vec3f(f[i]), osg::Vec3f(f[(i + 1) % 4]));
    parameters.sync = sync;
    parameters.root = modelNode.get();
    parameters.mode = selectionMode;
    parameters.traversalMask = nodeMask;
    parameters.sceneView = sceneView.get();
    parameters.firstOnly = firstOnly;
    parameters.restrictToPoints = restrictToPoints;
    parameters.points = &points;

    Selection* result = selection.pickByBox(parameters);
    if (!picksByVolume(selectionMode))
    {
        Selection* byRay = selection.pickByRay(parameters);
        if (!result) result = byRay;
        else if (byRay)
        {
            selection.merge(result, byRay);
            selection.destroy(byRay);
        }
    }
    redraw();
    return result;
}

bool Viewport::pickLine(int x, int y, PickHits& hits)
{
    hits = PickHits();
    hits.mode = selectionMode;
    if (!modelNode.valid()) return false;
    osg::Vec3d nearPoint, farPoint;
    if (!projectWindowPoint(x, y, nearPoint, farPoint)) Messenger::instance()->warning(PICK_PROJECTION_FAILED);
    osg::ref_ptr<osg::LineSegment> segment = new osg::LineSegment(nearPoint, farPoint);
    osgUtil::IntersectVisitor visitor;
    visitor.setTraversalMask(nodeMask);
    visitor.addLineSegment(segment.get());
    modelNode->accept(visitor);

    struct Found
    {
        osg::NodePath path;
        osg::Vec3d point;
    };
    std::map<float, Found> nodesAt;
    std::map<float, std::vector<osg::ref_ptr<ZelkPolygon>>> polygonsAt;
    for (osgUtil::Hit& hit : visitor.getHitList(segment.get()))
    {
        const osg::Vec3d world = hit.getWorldIntersectPoint();
        const float distance = osg::Vec3f(world - nearPoint).length();
        nodesAt[distance] = Found{hit.getNodePath(), world};
        osg::Geometry* geometry = hit.getDrawable() ? hit.getDrawable()->asGeometry() : nullptr;
        if (!geometry) continue;
        const ZelkPolygonList* list = ZelkPolygonList::of(geometry);
        ZelkPolygon* polygon = list ? list->polygonAtTriangle(hit.getPrimitiveIndex()) : nullptr;
        if (polygon && (polygon->getMask() & nodeMask)) polygonsAt[distance].push_back(polygon);
    }

    const int mode = selectionMode;
    if (mode == 3)
    {
        if (!sync) return false;
        osg::Vec3f view(0, 0, -1);
        if (manipulator.valid()) manipulator->getViewDirection(view);
        for (const auto& entry : polygonsAt)
        {
            ZelkPolygon* chosen = nullptr;
            for (const osg::ref_ptr<ZelkPolygon>& polygon : entry.second)
            {
                fltapi::FaceRecord* face = sync->getFaceRecord(polygon.get());
                if (!face) continue;
                // Of coplanar faces at one distance, the last that faces the camera.
                if (!chosen || face->getNormal() * osg::Vec3d(-view) >= 0.0) chosen = polygon.get();
            }
            if (!chosen) continue;
            hits.polygons.push_back(chosen);
            auto found = nodesAt.find(entry.first);
            hits.point = found != nodesAt.end() ? found->second.point : osg::Vec3d();
            hits.hit = true;
            return true;
        }
        return false;
    }
    if (mode == 11)
    {
        if (nodesAt.empty() || !sync || !sync->getRootNode()) return false;
        hits.nodes.push_back(sync->getRootNode());
        hits.point = nodesAt.begin()->second.point;
        hits.hit = true;
        return true;
    }
    if (mode < 4 || mode > 9 || !sync) return false;
    for (const auto& entry : nodesAt)
    {
        const osg::NodePath& path = entry.second.path;
        for (auto node = path.rbegin(); node != path.rend(); ++node)
        {
            osg::Node* candidate = *node;
            bool answers = false;
            if (mode == 7)
            {
                auto* transform = dynamic_cast<osg::MatrixTransform*>(candidate);
                answers = transform && typeid(*candidate) == typeid(osg::MatrixTransform) &&
                          sync->getDofRecord(transform);
            }
            else if (candidate->asGroup())
            {
                switch (mode)
                {
                case 4: answers = sync->getObjectRecord(candidate) != nullptr; break;
                case 5: answers = sync->getGroupRecord(candidate) != nullptr; break;
                case 6: answers = sync->getLodRecord(candidate) != nullptr; break;
                case 8: answers = sync->getExternalRecord(candidate) != nullptr; break;
                case 9: answers = sync->getSwitchRecord(candidate) != nullptr; break;
                default: break;
                }
            }
            if (answers)
            {
                hits.nodes.push_back(candidate);
                hits.point = entry.second.point;
                hits.hit = true;
                return true;
            }
        }
    }
    return false;
}
