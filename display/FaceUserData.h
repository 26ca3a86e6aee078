// -*- c++ -*-
#ifndef ZELK_DISPLAY_FACE_USER_DATA
#define ZELK_DISPLAY_FACE_USER_DATA 1

#include <display/FaceDisplayClasses.h>

#include <osg/Drawable>
#include <osg/Geometry>
#include <osg/Node>
#include <osg/observer_ptr>
#include <osg/ref_ptr>

#include <cstdint>
#include <map>
#include <vector>

class Sync;

/// The bookkeeping of a polygon, a mesh geometry or a vertex label. The links to
/// the geometry and to the face below which a subface lies only observe: the
/// geometry holds the polygon and the face holds its subfaces, and holding back
/// would keep both alive for ever.
class FaceUserData : public osg::Referenced
{
public:
    FaceUserData();
    osg::observer_ptr<osg::Geometry> geometry;
    /// The parent face's polygon of a subface or light point; the parent clears
    /// it when it goes.
    ZelkPolygon* parentPolygon = nullptr;
    std::vector<osg::ref_ptr<ZelkPolygon>> subPolygons;
    std::vector<osg::ref_ptr<osg::Node>> attachedNodes;
    std::vector<osg::ref_ptr<osg::Drawable>> labels;
    /// The copies of a replicated face, on its first polygon.
    std::vector<osg::ref_ptr<ZelkPolygon>> replicas;
    /// The synchroniser of a polygon that is not linked to its geometry.
    Sync* sync;
    /// Viewport bits that show the face or mesh; 0 marks a drawable for removal.
    uint32_t mask;
    bool shrunk;

protected:
    ~FaceUserData() override;
};

/// User data of a display node that has a face geode.
class FaceGeodeParentUserData : public osg::Referenced
{
public:
    explicit FaceGeodeParentUserData(ZelkGeode* g = nullptr) : geode(g) {}
    osg::ref_ptr<ZelkGeode> geode;

protected:
    ~FaceGeodeParentUserData() override;
};

/// Culls meshes and labels in the viewports that do not show them.
class FaceCullCallback : public osg::DrawableCullCallback
{
public:
    /// Context id -> the viewport bit of the viewport drawing in it.
    using ContextMasks = std::map<unsigned, unsigned>;

    FaceCullCallback();
    bool cull(osg::NodeVisitor* visitor, osg::Drawable* drawable, osg::RenderInfo* renderInfo) const override;
    void setContextMasks(const ContextMasks& masks) { contextMasks = masks; }
    ContextMasks contextMasks;

protected:
    ~FaceCullCallback() override;
};

#endif
