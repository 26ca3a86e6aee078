// -*- c++ -*-
#ifndef ZELK_DISPLAY_VERTEXREFERENCES
#define ZELK_DISPLAY_VERTEXREFERENCES 1

#include <osg/Node>
#include <osg/Referenced>
#include <osg/Vec3d>
#include <osg/Vec3f>
#include <osg/ref_ptr>

#include <set>

class FltEdge;
class FltVertex;
class ZelkPolygon;
namespace osgSim {
class LightPointNode;
}

/// A displayed vertex: a vertex of a polygon's geometry, or a light point of a
/// light point node (never both), by index.
class OsgVertex : public osg::Referenced
{
public:
    OsgVertex();

    /// Refused (with a line on the error stream) while a light point node is set.
    void setPolygon(ZelkPolygon* polygon);
    /// Refused (with a line on the error stream) while a polygon is set.
    void setLightPointNode(osgSim::LightPointNode* node);
    ZelkPolygon* getPolygon() const { return _polygon.get(); }
    osgSim::LightPointNode* getLightPointNode() const { return _lightPointNode.get(); }
    int getIndex() const { return _index; }
    void setIndex(const unsigned int& index) { _index = static_cast<int>(index); }

    /// The index names an element of the polygon's vertex array or a light point of the node.
    bool isValid() const;
    /// (0, 0, 0) when not valid.
    osg::Vec3d getPosition() const;
    /// The polygon geometry's normal, or a directional light point's direction; else (0, 0, 0).
    osg::Vec3f getNormal() const;
    /// The geode that draws the polygon, else the light point node (null without either).
    osg::Node* getParentNode() const;

    /// The same for a polygon or light point node and an index held elsewhere (a
    /// vertex selection keeps them as plain values).
    static bool isValid(const ZelkPolygon* polygon, const osgSim::LightPointNode* node, int index);
    static osg::Vec3d getPosition(const ZelkPolygon* polygon, const osgSim::LightPointNode* node, int index);
    static osg::Vec3f getNormal(const ZelkPolygon* polygon, const osgSim::LightPointNode* node, int index);
    static osg::Node* getParentNode(const ZelkPolygon* polygon, osgSim::LightPointNode* node);

    /// The polygon, or without one the light point node: the vertex's ordering key.
    const void* getKey() const;
    bool operator==(const OsgVertex& other) const;
    /// By key (address order), then index.
    bool operator<(const OsgVertex& other) const;

protected:
    ~OsgVertex() override;

    osg::ref_ptr<ZelkPolygon> _polygon;
    osg::ref_ptr<osgSim::LightPointNode> _lightPointNode;
    int _index;
};

/// A directed pair of displayed vertices.
class OsgEdge : public osg::Referenced
{
public:
    OsgEdge(OsgVertex* first, OsgVertex* second);

    OsgVertex* getFirst() const { return _first.get(); }
    OsgVertex* getSecond() const { return _second.get(); }

    /// First vertices by key and index, then (when the first vertices are the same
    /// vertex) the second ones; an edge that lacks a vertex is before none.
    bool operator<(const OsgEdge& other) const;

protected:
    ~OsgEdge() override;

    osg::ref_ptr<OsgVertex> _first;
    osg::ref_ptr<OsgVertex> _second;
};

/// Orders references to vertex and edge values (of both sides) by their values, for
/// the maps and sets keyed by them.
struct RefValueLess
{
    template <class T>
    bool operator()(const osg::ref_ptr<T>& a, const osg::ref_ptr<T>& b) const
    {
        if (!a || !b) return !a && b;
        return *a < *b;
    }
};

using FltVertexSet = std::set<osg::ref_ptr<FltVertex>, RefValueLess>;
using FltEdgeSet = std::set<osg::ref_ptr<FltEdge>, RefValueLess>;
using OsgVertexSet = std::set<osg::ref_ptr<OsgVertex>, RefValueLess>;
using OsgEdgeSet = std::set<osg::ref_ptr<OsgEdge>, RefValueLess>;

#endif
