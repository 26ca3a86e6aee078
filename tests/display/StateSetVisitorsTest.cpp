// State sets pushed down onto drawables, and display lists marked for compiling again.

#include <display/DirtyDisplayListVisitor.h>
#include <display/PushStateSetsDownVisitor.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/PolygonMode>

#include <gtest/gtest.h>

namespace {

osg::ref_ptr<osg::StateSet> stateWith(GLenum mode, osg::StateAttribute::GLModeValue value)
{
    osg::ref_ptr<osg::StateSet> state = new osg::StateSet;
    state->setMode(mode, value);
    return state;
}

osg::ref_ptr<osg::Geode> geodeWithDrawable(osg::Group* parent, osg::StateSet* state = nullptr)
{
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->setStateSet(state);
    geode->addDrawable(new osg::Geometry);
    if (parent) parent->addChild(geode.get());
    return geode;
}

} // namespace

TEST(PushStateSetsDown, PathStatesEndOnTheDrawables)
{
    osg::ref_ptr<osg::StateSet> s = stateWith(GL_LIGHTING, osg::StateAttribute::OFF);
    osg::ref_ptr<osg::StateSet> g = stateWith(GL_BLEND, osg::StateAttribute::ON);
    osg::ref_ptr<osg::StateSet> own = stateWith(GL_CULL_FACE, osg::StateAttribute::ON);
    osg::ref_ptr<osg::Group> root = new osg::Group;
    root->setStateSet(s.get());
    osg::ref_ptr<osg::Geode> plain = geodeWithDrawable(root.get());
    osg::ref_ptr<osg::Geode> withState = geodeWithDrawable(root.get(), g.get());
    osg::ref_ptr<osg::Geode> after = geodeWithDrawable(root.get());
    withState->getDrawable(0)->setStateSet(nullptr);
    plain->addDrawable(new osg::Geometry);
    plain->getDrawable(1)->setStateSet(own.get());
    // A hidden branch is not visited.
    osg::ref_ptr<osg::StateSet> hiddenState = stateWith(GL_FOG, osg::StateAttribute::ON);
    osg::ref_ptr<osg::Geode> hidden = geodeWithDrawable(root.get(), hiddenState.get());
    hidden->setNodeMask(0);

    PushStateSetsDownVisitor visitor;
    root->accept(visitor);

    EXPECT_EQ(root->getStateSet(), nullptr);
    EXPECT_EQ(plain->getStateSet(), nullptr);
    EXPECT_EQ(withState->getStateSet(), nullptr);
    // The path's own state set, the same object.
    EXPECT_EQ(plain->getDrawable(0)->getStateSet(), s.get());
    // A drawable's own state is left as it was.
    EXPECT_EQ(plain->getDrawable(1)->getStateSet(), own.get());
    EXPECT_EQ(own->getModeList().size(), 1u);
    // Below a geode with a state: a new merge of both; neither changes.
    osg::StateSet* merged = withState->getDrawable(0)->getStateSet();
    ASSERT_TRUE(merged);
    EXPECT_NE(merged, s.get());
    EXPECT_NE(merged, g.get());
    EXPECT_EQ(merged->getMode(GL_LIGHTING), osg::StateAttribute::OFF);
    EXPECT_EQ(merged->getMode(GL_BLEND), osg::StateAttribute::ON);
    EXPECT_EQ(s->getModeList().size(), 1u);
    EXPECT_EQ(g->getModeList().size(), 1u);
    // A later sibling gets the parent's path only.
    EXPECT_EQ(after->getDrawable(0)->getStateSet(), s.get());
    EXPECT_EQ(hidden->getStateSet(), hiddenState.get());
    EXPECT_EQ(hidden->getDrawable(0)->getStateSet(), nullptr);
}

TEST(PushStateSetsDown, SceneWithoutStateStaysWithout)
{
    osg::ref_ptr<osg::Group> root = new osg::Group;
    osg::ref_ptr<osg::Group> inner = new osg::Group;
    root->addChild(inner.get());
    osg::ref_ptr<osg::Geode> geode = geodeWithDrawable(inner.get());
    PushStateSetsDownVisitor visitor;
    root->accept(visitor);
    EXPECT_EQ(geode->getDrawable(0)->getStateSet(), nullptr);
    EXPECT_EQ(visitor.stateSet, nullptr);
}

TEST(DirtyDisplayList, MarksEveryDrawableOfEveryGeode)
{
    osg::ref_ptr<osg::Group> root = new osg::Group;
    std::vector<osg::ref_ptr<osg::Geometry>> geometries;
    for (int g = 0; g < 2; ++g)
    {
        osg::ref_ptr<osg::Geode> geode = geodeWithDrawable(root.get());
        geode->addDrawable(new osg::Geometry);
        for (unsigned i = 0; i < geode->getNumDrawables(); ++i)
        {
            osg::Geometry* geometry = geode->getDrawable(i)->asGeometry();
            // A compiled list for context 0 stands for one drawn before.
            geometry->setUseDisplayList(true);
            geometry->getDisplayList(0) = 7;
            geometries.push_back(geometry);
        }
    }
    DirtyDisplayListVisitor visitor;
    root->accept(visitor);
    for (const auto& geometry : geometries) EXPECT_EQ(geometry->getDisplayList(0), 0u);
}
