// -*- c++ -*-
#ifndef ZELK_DISPLAY_CREATEWIREFRAMELARGEVERTICESVISITOR
#define ZELK_DISPLAY_CREATEWIREFRAMELARGEVERTICESVISITOR 1

#include <osg/Geode>
#include <osg/Group>
#include <osg/NodeVisitor>
#include <osg/ref_ptr>

#include <atomic>
#include <map>
#include <set>

/// Adds (or only removes) the point primitives that show the vertices of wireframe
/// polygons and of light points as large points. Everything it adds is named
/// "largevertices", which is how it is found again.
///
/// Point sets go into the geometries in place; the geodes of light points' points are
/// only listed, keyed by the parent that is to receive or lose them, for the caller to
/// insert and take out after the traversal.
class CreateWireframeLargeVerticesVisitor : public osg::NodeVisitor
{
public:
    using GeodeTable = std::map<osg::ref_ptr<osg::Group>, osg::ref_ptr<osg::Geode>>;

    static const char* const NAME;

    /// False: only remove the point primitives that are there.
    explicit CreateWireframeLargeVerticesVisitor(const bool& addLargeVertices);

    void apply(osg::Geode& geode) override;
    void apply(osg::Node& node) override;

    GeodeTable getGeodesToAdd() const { return _geodesToAdd; }
    GeodeTable getGeodesToRemove() const { return _geodesToRemove; }

    /// Inserts the geodes to add, then takes out the geodes to remove.
    static void applyTables(const GeodeTable& toAdd, const GeodeTable& toRemove);

    /// Whether a point set or geode of large vertices was ever made in this process:
    /// until then no display holds one, and there is none to look for and remove.
    static bool anyMade() { return _made.load(std::memory_order_relaxed); }
    /// Notes that large-vertex points were made (by this visitor, or by hand as it makes them).
    static void noteMade() { _made.store(true, std::memory_order_relaxed); }

private:
    void processGeometry(osg::Geometry& geometry);

    static std::atomic<bool> _made;

    bool _addLargeVertices;
    std::set<osg::Node*> _visited;
    GeodeTable _geodesToAdd;
    GeodeTable _geodesToRemove;
};

#endif
