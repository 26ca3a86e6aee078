#include <display/DirtyDisplayListVisitor.h>
#include <display/PushStateSetsDownVisitor.h>

#include <osg/CopyOp>
#include <osg/Drawable>

PushStateSetsDownVisitor::PushStateSetsDownVisitor() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}

void PushStateSetsDownVisitor::pushStateSet(osg::Node& node)
{
    osg::StateSet* own = node.getStateSet();
    if (!own) return;
    if (!stateSet)
        stateSet = own;
    else
    {
        // A copy, so that the state sets of the path stay as they were.
        osg::ref_ptr<osg::StateSet> merged = new osg::StateSet(*stateSet, osg::CopyOp::DEEP_COPY_ALL);
        merged->merge(*own);
        stateSet = merged;
    }
    node.setStateSet(nullptr);
}

void PushStateSetsDownVisitor::apply(osg::Node& node)
{
    const osg::ref_ptr<osg::StateSet> kept = stateSet;
    pushStateSet(node);
    traverse(node);
    stateSet = kept;
}

void PushStateSetsDownVisitor::apply(osg::Geode& geode)
{
    const osg::ref_ptr<osg::StateSet> kept = stateSet;
    pushStateSet(geode);
    for (unsigned i = 0; i < geode.getNumDrawables(); ++i)
    {
        osg::Drawable* drawable = geode.getDrawable(i);
        if (drawable && !drawable->getStateSet()) drawable->setStateSet(stateSet.get());
    }
    stateSet = kept;
}

DirtyDisplayListVisitor::DirtyDisplayListVisitor() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}

void DirtyDisplayListVisitor::apply(osg::Geode& geode)
{
    for (unsigned i = 0; i < geode.getNumDrawables(); ++i)
        if (osg::Drawable* drawable = geode.getDrawable(i)) drawable->dirtyDisplayList();
}
