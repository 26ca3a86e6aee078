// -*- c++ -*-
#ifndef ZELK_DISPLAY_COLLECTNORMALVISITOR
#define ZELK_DISPLAY_COLLECTNORMALVISITOR 1

#include <osg/Array>
#include <osg/Geode>
#include <osg/Matrixd>
#include <osg/NodeVisitor>
#include <osg/Vec4>
#include <osg/ref_ptr>

#include <vector>

/// Collects a short line along every displayed vertex normal and every directional
/// light point's direction, in the coordinates of the display graph's root, and
/// draws them as one geode of lines.
///
/// Set the traversal mask to a viewport's bit first: polygons hidden in that viewport
/// get no lines either.
class CollectNormalVisitor : public osg::NodeVisitor
{
public:
    /// `allInstances`: a node reached through several parents gets its lines once per
    /// parent path; else only under its first path.
    CollectNormalVisitor(const osg::Vec4& color, double length, osg::Node* root, bool allInstances);

    void apply(osg::Node& node) override;
    void apply(osg::Geode& geode) override;

    /// A new geode drawing the collected lines.
    osg::Geode* createGeode();
    /// Points the geometries of a geode made by `createGeode` at the collected lines.
    void updateGeode(osg::Geode* geode);

    osg::ref_ptr<osg::Vec3Array> vertices;
    osg::Vec4 color;
    double length;
    osg::ref_ptr<osg::Node> root;
    bool allInstances;

private:
    /// The matrices a node's lines are made under.
    std::vector<osg::Matrixd> matricesOf(osg::Node& node) const;
    void addLine(const osg::Vec3d& base, const osg::Vec3d& direction, const osg::Matrixd& matrix);
};

#endif
