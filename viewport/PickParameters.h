// -*- c++ -*-
#ifndef ZELK_VIEWPORT_PICKPARAMETERS
#define ZELK_VIEWPORT_PICKPARAMETERS 1

#include <display/FaceDisplayClasses.h>
#include <display/PickShape.h>

#include <osg/Matrixd>
#include <osg/Node>
#include <osg/Vec3d>
#include <osg/Vec3f>
#include <osg/ref_ptr>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class Sync;
namespace osgUtil {
class SceneView;
}

/// The recorded line that selects `names` by name: "zelk.selectByName(" with the
/// quoted names; empty when there is nothing to name, since a call without names
/// would select nothing when replayed.
std::string selectByNameLine(const std::set<std::string>& names);
/// The help comment recorded with a selection by name.
extern const char* const SELECT_BY_NAME_HELP;
/// Given as the script line of a selection change made by pointing (viewports, the
/// hierarchy): the selection set then records the line that gives exactly the
/// selection the change left, since names alone may name other records too.
extern const char* const RESULTING_SELECTION_LINE;

/// One pick on its way from a viewport to the selection pickers. Owns its shape.
struct PickParameters
{
    Sync* sync = nullptr;
    /// The model's display root.
    osg::Node* root = nullptr;
    /// The selection mode (0 unsupported, 1 vertex, 2 edge, 3 polygon, ... 12 light point system).
    int32_t mode = 0;
    std::unique_ptr<PickShape> shape;
    /// The viewport's node mask.
    uint32_t traversalMask = ~0u;
    /// Measures one pixel in world units; without it `windowMatrix` does.
    osgUtil::SceneView* sceneView = nullptr;
    /// World to window coordinates (view × projection × window) when there is no
    /// scene view; the identity measures nothing.
    osg::Matrixd windowMatrix;
    /// Stop at the first element found.
    bool firstOnly = false;
    /// Skip edges with an end at a position of `points` (the vertices being dragged).
    bool restrictToPoints = false;
    const std::set<osg::Vec3f>* points = nullptr;
};

/// What a line pick found, nearest first, for the selection of its mode: at most
/// one display node (or the polygon of a polygon pick) and the hit point.
struct PickHits
{
    int32_t mode = 0;
    /// The node whose record answers the mode's lookup; the model's root for a header pick.
    std::vector<osg::ref_ptr<osg::Node>> nodes;
    std::vector<osg::ref_ptr<ZelkPolygon>> polygons;
    /// Where the line met the element, in world coordinates.
    osg::Vec3d point;
    bool hit = false;
};

#endif
