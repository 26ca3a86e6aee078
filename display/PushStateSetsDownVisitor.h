// -*- c++ -*-
#ifndef ZELK_DISPLAY_PUSHSTATESETSDOWNVISITOR
#define ZELK_DISPLAY_PUSHSTATESETSDOWNVISITOR 1

#include <osg/Geode>
#include <osg/NodeVisitor>
#include <osg/StateSet>
#include <osg/ref_ptr>

/// Moves the state sets of groups and geodes down onto the drawables, so that a
/// writer that only looks at drawables sees the whole state of each one. The state
/// of a path is merged from the top down; a drawable that has a state set of its
/// own keeps it. Nodes with node mask 0 are not visited and keep theirs.
class PushStateSetsDownVisitor : public osg::NodeVisitor
{
public:
    PushStateSetsDownVisitor();

    using osg::NodeVisitor::apply;
    void apply(osg::Node& node) override;
    void apply(osg::Geode& geode) override;
    /// Takes the node's state set into the accumulated state and off the node.
    void pushStateSet(osg::Node& node);

    /// The state accumulated on the path from the start node to the visited node.
    osg::ref_ptr<osg::StateSet> stateSet;
};

#endif
