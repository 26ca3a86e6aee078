// -*- c++ -*-
#ifndef ZELK_DISPLAY_DIRTYDISPLAYLISTVISITOR
#define ZELK_DISPLAY_DIRTYDISPLAYLISTVISITOR 1

#include <osg/Geode>
#include <osg/NodeVisitor>

/// Marks the display list of every drawable below a node as dirty, so that the
/// next draw compiles it again.
class DirtyDisplayListVisitor : public osg::NodeVisitor
{
public:
    DirtyDisplayListVisitor();

    using osg::NodeVisitor::apply;
    void apply(osg::Geode& geode) override;
};

#endif
