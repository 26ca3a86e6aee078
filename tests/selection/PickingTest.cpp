// Picking with a fixed camera, and the highlight that draws a selection.

#include "SelectionTestSupport.h"

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/Picking.h>

#include <osg/Depth>
#include <osg/MatrixTransform>
#include <osg/Viewport>

#include <gtest/gtest.h>

#include <memory>

using namespace seltest;

namespace {

/// header > g1 > o1 > a (8 x 8 at z 0); header > o2 > b (2 x 2 behind it at z -1).
/// The camera looks down -z from z 10 into a 100 x 100 window: a spans x 2 to 98.
struct Scene
{
    Scene()
    {
        auto* g1 = b.node(b.header, 2);
        g1->setName("g1", true);
        auto* o1 = b.node(g1, 4);
        o1->setName("o1", true);
        a = b.face(o1, {{-4, -4, 0}, {4, -4, 0}, {4, 4, 0}, {-4, 4, 0}});
        a->setName("a", true);
        auto* o2 = b.node(b.header, 4);
        o2->setName("o2", true);
        back = b.face(o2, {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}});
        back->setName("b", true);
        model = std::make_unique<SelectionModel>(b.file.get());
        model->build();
        const osg::Matrixd view = osg::Matrixd::lookAt(osg::Vec3d(0, 0, 10), osg::Vec3d(), osg::Vec3d(0, 1, 0));
        const osg::Matrixd projection = osg::Matrixd::perspective(45.0, 1.0, 1.0, 100.0);
        osg::ref_ptr<osg::Viewport> viewport = new osg::Viewport(0, 0, 100, 100);
        windowMatrix = view * projection * viewport->computeWindowMatrix();
    }
    std::unique_ptr<Selection> pick(int mode, double x0, double y0, double x1, double y1, unsigned mask = ~0u)
    {
        PickParameters request;
        request.sync = &model->sync;
        request.root = model->sync.getRootNode();
        request.mode = mode;
        request.traversalMask = mask;
        request.windowMatrix = windowMatrix;
        request.shape = makeRectanglePickShape(x0, y0, x1, y1, windowMatrix, 0.0);
        return std::unique_ptr<Selection>(pickSelection(request));
    }
    static std::set<std::string> names(const std::unique_ptr<Selection>& s)
    {
        return s ? s->getNames() : std::set<std::string>{"<none>"};
    }

    displaytest::Builder b;
    fltapi::FaceRecord* a;
    fltapi::FaceRecord* back;
    std::unique_ptr<SelectionModel> model;
    osg::Matrixd windowMatrix;
};

} // namespace

TEST(Picking, RubberBandsInEveryMode)
{
    Scene s;
    using Names = std::set<std::string>;
    // Inside a only, touching none of its corners or sides.
    EXPECT_EQ(Scene::names(s.pick(POLYGON_MODE, 80, 80, 85, 85)), Names({"a"}));
    EXPECT_EQ(Scene::names(s.pick(VERTEX_MODE, 80, 80, 85, 85)), Names({"<none>"}));
    EXPECT_EQ(Scene::names(s.pick(EDGE_MODE, 80, 80, 85, 85)), Names({"<none>"}));
    // Over both, the hidden one included.
    EXPECT_EQ(Scene::names(s.pick(POLYGON_MODE, 45, 45, 55, 55)), Names({"a", "b"}));
    EXPECT_EQ(Scene::names(s.pick(OBJECT_MODE, 80, 80, 85, 85)), Names({"o1"}));
    EXPECT_EQ(Scene::names(s.pick(GROUP_MODE, 80, 80, 85, 85)), Names({"g1"}));
    EXPECT_EQ(Scene::names(s.pick(GROUP_MODE, 45, 45, 55, 55)), Names({"g1"}));
    // Over empty space: nothing, but the header in header mode.
    EXPECT_EQ(Scene::names(s.pick(POLYGON_MODE, 0, 0, 1, 1)), Names({"<none>"}));
    std::unique_ptr<Selection> header = s.pick(HEADER_MODE, 0, 0, 1, 1);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->getNumPrimitives(), 1);
    // A corner, and the sides that run through a band across a's right side.
    EXPECT_EQ(Scene::names(s.pick(VERTEX_MODE, 95, 95, 99, 99)), Names({"a/V2"}));
    EXPECT_EQ(Scene::names(s.pick(EDGE_MODE, 95, 40, 99, 60)), Names({"a/E1"}));
}

TEST(Picking, HiddenPolygonsAreNotPicked)
{
    Scene s;
    ZelkPolygon* polygon = s.model->sync.getFaceNode(s.a);
    ASSERT_TRUE(polygon);
    polygon->setMask(0x1);
    EXPECT_EQ(Scene::names(s.pick(POLYGON_MODE, 45, 45, 55, 55, 0x2)), std::set<std::string>({"b"}));
}

TEST(Picking, ScriptLineOfAPick)
{
    EXPECT_EQ(pickScriptLine({}), "zelk.selectNone()");
    EXPECT_EQ(pickScriptLine({"a\"b", "c\\d"}), "zelk.selectByName(\"a\\\"b\", \"c\\\\d\", true, false)");
}

TEST(Highlight, SelectedPolygonIsDrawnAgainOverTheScene)
{
    Scene s;
    std::unique_ptr<Selection> picked = s.pick(POLYGON_MODE, 45, 45, 55, 55);
    ASSERT_TRUE(picked);
    s.model->selection.select(picked.get(), false);
    Selection* faces = s.model->selection.getSelectionForMode(POLYGON_MODE);
    ASSERT_TRUE(faces);
    faces->getNode();
    for (osg::Group* group : {faces->getFirstGroup(), faces->getSecondGroup()})
    {
        // One highlight geode per display geode, each sharing the polygon itself.
        std::set<ZelkPolygon*> drawn;
        for (unsigned i = 0; i < group->getNumChildren(); ++i)
        {
            osg::Geode* geode = group->getChild(i)->asGeode();
            ASSERT_TRUE(geode);
            for (unsigned d = 0; d < geode->getNumDrawables(); ++d)
            {
                const ZelkPolygonList* list = ZelkPolygonList::of(geode->getDrawable(d)->asGeometry());
                ASSERT_TRUE(list);
                for (const auto& polygon : list->polygons()) drawn.insert(polygon.get());
            }
        }
        EXPECT_EQ(drawn, std::set<ZelkPolygon*>(
                             {s.model->sync.getFaceNode(s.a), s.model->sync.getFaceNode(s.back)}));
        // The back face shows through: no depth test, no culling, whatever lies below.
        const osg::StateSet* state = group->getStateSet();
        EXPECT_EQ(state->getMode(GL_DEPTH_TEST), osg::StateAttribute::OFF | osg::StateAttribute::OVERRIDE);
        EXPECT_EQ(state->getMode(GL_CULL_FACE), osg::StateAttribute::OFF | osg::StateAttribute::OVERRIDE);
    }
    // Rebuilt twice, still one copy of each.
    const unsigned children = faces->getFirstGroup()->getNumChildren();
    s.model->selection.update(false);
    s.model->selection.update(false);
    EXPECT_EQ(faces->getNode(), s.model->selection.getHighlightGroup()->getChild(0));
    EXPECT_EQ(faces->getFirstGroup()->getNumChildren(), children);
}

TEST(Highlight, WorldMatrixAndSharedStates)
{
    osg::ref_ptr<osg::Group> root = new osg::Group;
    osg::ref_ptr<osg::MatrixTransform> outer = new osg::MatrixTransform(osg::Matrixd::translate(1, 0, 0));
    osg::ref_ptr<osg::MatrixTransform> skipped = new osg::MatrixTransform(osg::Matrixd::translate(50, 0, 0));
    skipped->setName("SelectionTransform");
    osg::ref_ptr<osg::MatrixTransform> inner = new osg::MatrixTransform(osg::Matrixd::scale(2, 2, 2));
    osg::ref_ptr<osg::Node> leaf = new osg::Group;
    root->addChild(outer.get());
    outer->addChild(skipped.get());
    skipped->addChild(inner.get());
    inner->addChild(leaf.get());
    EXPECT_EQ(Selection::getWorldMatrix(leaf.get()), inner->getMatrix() * outer->getMatrix());
    osg::ref_ptr<osg::Node> top = new osg::Group;
    root->addChild(top.get());
    EXPECT_TRUE(Selection::getWorldMatrix(top.get()).isIdentity());

    // Built once, shared, and built again after a release.
    std::unique_ptr<Selection> one(new UnsupportedSelection({}));
    osg::StateSet* first = Selection::getFirstHighlightState();
    std::unique_ptr<Selection> two(new UnsupportedSelection({}));
    EXPECT_EQ(Selection::getFirstHighlightState(), first);
    EXPECT_EQ(one->getFirstGroup()->getStateSet(), two->getFirstGroup()->getStateSet());
    Selection::releaseHighlightStates();
    EXPECT_EQ(Selection::getFirstHighlightState(), nullptr);
    std::unique_ptr<Selection> three(new UnsupportedSelection({}));
    EXPECT_TRUE(Selection::getSecondHighlightState());

    // A deleted selection leaves no highlight behind.
    osg::ref_ptr<osg::Group> a = new osg::Group, b = new osg::Group;
    a->addChild(three->getNode());
    b->addChild(three->getNode());
    three.reset();
    EXPECT_EQ(a->getNumChildren() + b->getNumChildren(), 0u);
}
