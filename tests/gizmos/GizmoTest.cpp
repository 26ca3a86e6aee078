// The gizmo and gadget bases: showing and sizing by the selection and the
// preferences, following the pivot, which gadget a ray picks (the filled parts
// only, the nearest first), the highlight frame, and the shapes and colours of the
// three gizmos. Without a display the screen-scaling transform keeps scale 1, so
// one gizmo unit is gizmoSize world units here.
#include "GizmoTestSupport.h"
#include "SelectionTestSupport.h"

#include <framework/base/Preferences.h>

#include <osg/Depth>
#include <osg/LineWidth>
#include <osg/io_utils>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using namespace gizmotest;

namespace {

/// Restores the gizmo preferences a test changes.
struct PreferencesGuard
{
    PreferencesGuard() : saved(*Preferences::instance()) {}
    ~PreferencesGuard()
    {
        Preferences::instance()->showGizmos = saved.showGizmos;
        Preferences::instance()->gizmoSize = saved.gizmoSize;
        Preferences::instance()->uniformScale = saved.uniformScale;
    }
    struct Values
    {
        explicit Values(const Preferences& p) : showGizmos(p.showGizmos), gizmoSize(p.gizmoSize), uniformScale(p.uniformScale) {}
        bool showGizmos;
        double gizmoSize;
        bool uniformScale;
    } saved;
};

/// A selection set with the face f1 selected and the gizmo of `tool` following it.
struct Scene
{
    explicit Scene(Gizmo* g)
    {
        tool.setGizmo(g);
        tree.selectOnly(tree.f[0]);
        g->setSelectionList(&tree.set());
        g->update();
    }
    Gizmo* gizmo() const { return tool.getGizmo(); }
    /// The index of the gadget a ray between two points in gizmo units picks, -1 for none.
    int pick(const osg::Vec3& from, const osg::Vec3& to)
    {
        const osg::Vec3 pivot(gizmo()->getMatrix().getTrans());
        const float size = static_cast<float>(Preferences::instance()->gizmoSize);
        Gadget* hit = gizmo()->pickGadget(pivot + from * size, pivot + to * size, osg::Vec2(1, 2));
        for (unsigned i = 0; i < gizmo()->getNumGadgets(); ++i)
            if (gizmo()->getGadget(i) == hit) return static_cast<int>(i);
        return -1;
    }

    PreferencesGuard preferences;
    seltest::Tree tree;
    RecordingTool tool;
};

} // namespace

TEST(GizmoBase, ShownOnlyWithASelectionAndTheGizmosOn)
{
    PreferencesGuard preferences;
    RecordingTool tool;
    tool.setGizmo(new MoveGizmo(&tool));
    Gizmo* gizmo = tool.getGizmo();
    EXPECT_EQ(gizmo->getNodeMask(), 0u) << "no selection set";
    EXPECT_TRUE(tool.hasGizmo());

    seltest::Tree tree;
    gizmo->setSelectionList(&tree.set());
    gizmo->update();
    EXPECT_EQ(gizmo->getNodeMask(), 0u) << "an empty selection";
    tree.selectOnly(tree.f[0]);
    gizmo->update();
    EXPECT_EQ(gizmo->getNodeMask(), 0xffffffu);
    const float size = 75.0f;
    const osg::Vec3 tip = osg::Vec3(gizmo->getMatrix().getTrans()) + osg::Vec3(1.1f, 0.0f, 0.0f) * size;
    EXPECT_NE(gizmo->pickGadget(tip + osg::Vec3(0, 0, 500), tip - osg::Vec3(0, 0, 500), osg::Vec2()), nullptr);
    // Through the tool, as the viewports ask.
    EXPECT_NE(tool.pickGadget(osg::Vec3d(tip + osg::Vec3(0, 0, 500)), osg::Vec3d(tip - osg::Vec3(0, 0, 500)),
                              osg::Vec2f()),
              nullptr);

    Preferences::instance()->showGizmos = false;
    gizmo->update();
    EXPECT_EQ(gizmo->getNodeMask(), 0u);
    EXPECT_EQ(gizmo->pickGadget(tip + osg::Vec3(0, 0, 500), tip - osg::Vec3(0, 0, 500), osg::Vec2()), nullptr);
    Preferences::instance()->showGizmos = true;
    tree.set().clear(false, false);
    gizmo->update();
    EXPECT_EQ(gizmo->getNodeMask(), 0u);
    gizmo->setSelectionList(nullptr);
}

TEST(GizmoBase, TheSizeFollowsThePreferenceAtTheNextUpdate)
{
    PreferencesGuard preferences;
    RecordingTool tool;
    tool.setGizmo(new ScaleGizmo(&tool));
    EXPECT_EQ(tool.getGizmo()->getSizeTransform()->getScale(), osg::Vec3d(75, 75, 75));
    Preferences::instance()->gizmoSize = 0.1;
    EXPECT_EQ(tool.getGizmo()->getSizeTransform()->getScale(), osg::Vec3d(75, 75, 75));
    tool.getGizmo()->update();
    // Rounded to single precision.
    EXPECT_EQ(tool.getGizmo()->getSizeTransform()->getScale().x(), static_cast<double>(0.1f));
    EXPECT_TRUE(tool.getGizmo()->getScreenTransform()->getAutoScaleToScreen());
}

TEST(GizmoBase, FollowsThePivotOfItsSelectionSet)
{
    seltest::Tree first, second;
    first.set().setPivot(osg::Vec3d(1, 2, 3), 0, true);
    second.set().setPivot(osg::Vec3d(-4, 5, 6), 0, true);
    RecordingTool tool;
    tool.setGizmo(new RotateGizmo(&tool));
    Gizmo* gizmo = tool.getGizmo();
    gizmo->setSelectionList(&first.set());
    EXPECT_EQ(gizmo->getMatrix().getTrans(), osg::Vec3d(1, 2, 3));
    // The same set again does not move it.
    gizmo->setMatrix(osg::Matrixd::translate(9, 9, 9));
    gizmo->setSelectionList(&first.set());
    EXPECT_EQ(gizmo->getMatrix().getTrans(), osg::Vec3d(9, 9, 9));
    // Another set: it jumps to that set's pivot at once, and follows that set only.
    gizmo->setSelectionList(&second.set());
    EXPECT_EQ(gizmo->getMatrix().getTrans(), osg::Vec3d(-4, 5, 6));
    first.set().setPivot(osg::Vec3d(7, 7, 7), 0, true);
    EXPECT_EQ(gizmo->getMatrix().getTrans(), osg::Vec3d(-4, 5, 6));
    second.set().setPivot(osg::Vec3d(0.5, -1, 2), 0, true);
    EXPECT_EQ(gizmo->getMatrix().getTrans(), osg::Vec3d(0.5, -1, 2));
    for (unsigned i = 0; i < gizmo->getNumGadgets(); ++i)
        EXPECT_EQ(gizmo->getGadget(i)->getPivot(), osg::Vec3d(0.5, -1, 2)) << i;
    // Gone with its tool, it is no longer told.
    tool.setGizmo(nullptr);
    second.set().setPivot(osg::Vec3d(1, 1, 1), 0, true);
}

TEST(GizmoBase, ThroughASetWithAPivotTheToolAttachesItsGizmo)
{
    seltest::Tree tree;
    tree.set().setPivot(osg::Vec3d(3, 0, 1), 0, true);
    tree.selectOnly(tree.f[1]);
    RecordingTool tool;
    tool.setGizmo(new MoveGizmo(&tool));
    tool.setModel(tree.model.get());
    EXPECT_EQ(tool.getGizmo()->getSelectionSet(), &tree.set());
    EXPECT_EQ(tool.getGizmo()->getMatrix().getTrans(), tree.set().getPivot());
    tool.selectionChanged();
    EXPECT_EQ(tool.getGizmo()->getNodeMask(), 0xffffffu);
    osg::ref_ptr<osg::Group> decorations = new osg::Group;
    tool.setDecorationGroup(decorations.get());
    EXPECT_EQ(decorations->getNumChildren(), 1u);
    tool.setModel(nullptr);
}

// Grab areas are the filled parts; lines are drawn but cannot be grabbed; the
// nearer of two gadgets on the ray wins. Rays in gizmo units around the pivot.
TEST(GizmoBase, HitAreasOfTheMoveAndScaleGizmos)
{
    struct Case
    {
        const char* what;
        osg::Vec3 from, to;
        int gadget;
    };
    const Case cases[] = {
        {"X arrow tip from above", {1.1f, 0, 5}, {1.1f, 0, -5}, 0},
        {"X arrow shaft", {0.5f, 0, 5}, {0.5f, 0, -5}, -1},
        {"beyond the X tip", {1.25f, 0, 5}, {1.25f, 0, -5}, -1},
        {"Y arrow tip from above", {0, 1.1f, 5}, {0, 1.1f, -5}, 1},
        {"Z arrow tip from the front", {0, -5, 1.1f}, {0, 5, 1.1f}, 2},
        {"Z arrow shaft", {0, -5, 0.5f}, {0, 5, 0.5f}, -1},
        {"Y arrow tip end on", {0.02f, 5, 0.02f}, {0.02f, -5, 0.02f}, 1},
        {"nothing", {3, 3, 5}, {3, 3, -5}, -1},
    };
    for (int kind = 0; kind < 2; ++kind)
    {
        Scene scene(kind == 0 ? static_cast<Gizmo*>(new MoveGizmo(&scene.tool))
                              : static_cast<Gizmo*>(new ScaleGizmo(&scene.tool)));
        for (const Case& c : cases) EXPECT_EQ(scene.pick(c.from, c.to), c.gadget) << c.what << " gizmo " << kind;
    }
}

TEST(GizmoBase, HitAreasOfThePlaneHandles)
{
    struct Case
    {
        const char* what;
        osg::Vec3 from, to;
        int move, scale;
    };
    // Squares reach 0.3 along both axes, triangles 0.4 along each and no farther than their diagonal.
    const Case cases[] = {
        {"XY inside both", {0.15f, 0.15f, 5}, {0.15f, 0.15f, -5}, 3, 3},
        {"XY square corner", {0.28f, 0.28f, 5}, {0.28f, 0.28f, -5}, 3, -1},
        {"XY triangle tip", {0.37f, 0.01f, 5}, {0.37f, 0.01f, -5}, -1, 3},
        {"XZ from the front", {0.12f, -5, 0.12f}, {0.12f, 5, 0.12f}, 4, 4},
        {"YZ from the side", {-5, 0.12f, 0.12f}, {5, 0.12f, 0.12f}, 5, 5},
        // Through XZ at (0.1, 0, 0.1) and XY at (0.1, 0.1, 0): the first met wins.
        {"XZ before XY", {0.1f, -5, 5.1f}, {0.1f, 5, -4.9f}, 4, 4},
        {"XY before XZ", {0.1f, 5, -4.9f}, {0.1f, -5, 5.1f}, 3, 3},
    };
    for (int kind = 0; kind < 2; ++kind)
    {
        Scene scene(kind == 0 ? static_cast<Gizmo*>(new MoveGizmo(&scene.tool))
                              : static_cast<Gizmo*>(new ScaleGizmo(&scene.tool)));
        for (const Case& c : cases)
            EXPECT_EQ(scene.pick(c.from, c.to), kind == 0 ? c.move : c.scale) << c.what << " gizmo " << kind;
    }
}

TEST(GizmoBase, HitAreasOfTheRotateGizmo)
{
    struct Case
    {
        const char* what;
        osg::Vec3 from, to;
        int gadget;
    };
    const Case cases[] = {
        {"X ring's cube at +Z, from above", {0, 0, 5}, {0, 0, -5}, 0},
        {"X ring's cube from the side", {-5, 0, 1.05f}, {5, 0, 1.05f}, 0},
        {"Y ring's cube at +X", {1.05f, 0, 5}, {1.05f, 0, -5}, 1},
        {"Z ring's cube at +Y", {0.05f, 1, 5}, {0.05f, 1, -5}, 2},
        {"X ring's circle at -Z", {-5, 0, -1}, {5, 0, -1}, -1},
        {"Z ring's circle at -X", {-1, 0, 5}, {-1, 0, -5}, -1},
        {"through the centre", {-5, -5, -5}, {5, 5, 5}, -1},
    };
    Scene scene(new RotateGizmo(&scene.tool));
    for (const Case& c : cases) EXPECT_EQ(scene.pick(c.from, c.to), c.gadget) << c.what;
}

TEST(GizmoBase, APickGivesTheHitPointAndWindowAndResetsTheGadget)
{
    Scene scene(new MoveGizmo(&scene.tool));
    Gizmo* gizmo = scene.gizmo();
    auto* arrow = static_cast<MoveGadget*>(gizmo->getGadget(0));
    const osg::Vec3 pivot(gizmo->getMatrix().getTrans());
    const osg::Vec3 target = pivot + osg::Vec3(82.5f, 0, 0);
    // A drag in progress is forgotten by a pick, hover included.
    arrow->setHit(target, osg::Vec2());
    arrow->press(target + osg::Vec3(0, 0, 10), target - osg::Vec3(0, 0, 10), osg::Vec2());
    ASSERT_TRUE(arrow->isDragging());
    EXPECT_EQ(gizmo->pickGadget(target + osg::Vec3(0, 0, 10), target - osg::Vec3(0, 0, 10), osg::Vec2(4, 5)), arrow);
    EXPECT_FALSE(arrow->isDragging());
    EXPECT_EQ(arrow->getPickMouse(), osg::Vec2(4, 5));
    // On the pyramid's upper face, above the axis point.
    EXPECT_NEAR(arrow->getHitPoint().x(), target.x(), 1e-3);
    EXPECT_GT(arrow->getHitPoint().z(), pivot.z());
    EXPECT_LT(arrow->getHitPoint().z(), pivot.z() + 7.5f);
    // A miss, a ray of no length and one of no number touch nothing.
    arrow->press(target + osg::Vec3(0, 0, 10), target - osg::Vec3(0, 0, 10), osg::Vec2());
    const float nan = std::nanf("");
    EXPECT_EQ(gizmo->pickGadget(pivot + osg::Vec3(300, 300, 10), pivot + osg::Vec3(300, 300, -10), osg::Vec2()), nullptr);
    EXPECT_EQ(gizmo->pickGadget(target, target, osg::Vec2()), nullptr);
    EXPECT_EQ(gizmo->pickGadget(osg::Vec3(nan, 0, 0), target, osg::Vec2()), nullptr);
    EXPECT_TRUE(arrow->isDragging());
}

TEST(GizmoBase, TheHighlightFrameIsBuiltOnceFromTheGadgetsOwnBox)
{
    Scene scene(new MoveGizmo(&scene.tool));
    Gadget* arrow = scene.gizmo()->getGadget(0);
    ASSERT_EQ(arrow->getNumDrawables(), 1u);
    const osg::BoundingBox box = arrow->getDrawable(0)->getBoundingBox();
    arrow->setHighlighted(true);
    osg::ref_ptr<osg::Geometry> frame = arrow->getHighlightGeometry();
    ASSERT_TRUE(frame.valid());
    EXPECT_EQ(arrow->getNumDrawables(), 2u);
    auto* vertices = static_cast<osg::Vec3Array*>(frame->getVertexArray());
    ASSERT_EQ(vertices->size(), 48u);
    ASSERT_EQ(frame->getNumPrimitiveSets(), 1u);
    EXPECT_EQ(frame->getPrimitiveSet(0)->getMode(), static_cast<GLenum>(GL_LINES));
    auto* colours = static_cast<osg::Vec4Array*>(frame->getColorArray());
    ASSERT_EQ(colours->size(), 1u);
    EXPECT_EQ((*colours)[0], osg::Vec4(1, 0, 0, 0.3f));
    // Every stroke starts at a corner of the box and runs 0.3 of an edge along it.
    const osg::Vec3 size(box.xMax() - box.xMin(), box.yMax() - box.yMin(), box.zMax() - box.zMin());
    for (size_t i = 0; i < vertices->size(); i += 2)
    {
        const osg::Vec3 from = (*vertices)[i], step = (*vertices)[i + 1] - from;
        bool atCorner = false;
        for (int c = 0; c < 8; ++c) atCorner = atCorner || (from - box.corner(c)).length() < 1e-6f;
        EXPECT_TRUE(atCorner) << from;
        const float along = std::abs(step.x()) / size.x() + std::abs(step.y()) / size.y() + std::abs(step.z()) / size.z();
        EXPECT_NEAR(along, 0.3f, 1e-5f) << step;
        osg::Vec3 inside = from + step * 0.5f;
        EXPECT_TRUE(box.contains(inside)) << inside;
    }
    arrow->setHighlighted(true);
    EXPECT_EQ(arrow->getHighlightGeometry(), frame.get()) << "rebuilt";
    arrow->setHighlighted(false);
    EXPECT_EQ(arrow->getHighlightGeometry(), nullptr);
    EXPECT_EQ(arrow->getNumDrawables(), 1u);
    arrow->setHighlighted(true);
    auto* again = static_cast<osg::Vec3Array*>(arrow->getHighlightGeometry()->getVertexArray());
    EXPECT_EQ((*again)[0], (*vertices)[0]) << "the new frame measured the old one";
    // Through the tool, as a viewport's hover does.
    scene.tool.setGadgetHighlighted(arrow, false);
    EXPECT_FALSE(arrow->isHighlighted());
}

TEST(GizmoBase, OneStateSetDrawsEveryGadgetOverTheModelUnlitAndUntextured)
{
    for (int kind = 0; kind < 3; ++kind)
    {
        RecordingTool tool;
        tool.setGizmo(kind == 0 ? static_cast<Gizmo*>(new MoveGizmo(&tool))
                                : kind == 1 ? static_cast<Gizmo*>(new RotateGizmo(&tool))
                                            : static_cast<Gizmo*>(new ScaleGizmo(&tool)));
        Gizmo* gizmo = tool.getGizmo();
        ASSERT_EQ(gizmo->getNumGadgets(), kind == 1 ? 3u : 6u);
        osg::StateSet* state = gizmo->getGadget(0)->getStateSet();
        ASSERT_NE(state, nullptr);
        for (unsigned i = 0; i < gizmo->getNumGadgets(); ++i) EXPECT_EQ(gizmo->getGadget(i)->getStateSet(), state);
        EXPECT_EQ(state->getBinNumber(), 60);
        EXPECT_EQ(state->getBinName(), "RenderBin");
        EXPECT_EQ(state->getRenderBinMode(), osg::StateSet::USE_RENDERBIN_DETAILS);
        const auto offProtected = osg::StateAttribute::OFF | osg::StateAttribute::PROTECTED;
        for (GLenum mode : {GL_LIGHTING, GL_CULL_FACE, GL_DEPTH_TEST, GL_BLEND, GL_ALPHA_TEST})
            EXPECT_EQ(state->getMode(mode), static_cast<osg::StateAttribute::GLModeValue>(offProtected)) << mode;
        for (unsigned unit = 0; unit < 8; ++unit)
            EXPECT_EQ(state->getTextureMode(unit, GL_TEXTURE_2D),
                      static_cast<osg::StateAttribute::GLModeValue>(offProtected));
        auto* width = dynamic_cast<const osg::LineWidth*>(state->getAttribute(osg::StateAttribute::LINEWIDTH));
        ASSERT_NE(width, nullptr);
        EXPECT_EQ(width->getWidth(), 2.0f);
        auto* depth = dynamic_cast<const osg::Depth*>(state->getAttribute(osg::StateAttribute::DEPTH));
        ASSERT_NE(depth, nullptr);
        EXPECT_EQ(depth->getFunction(), osg::Depth::LESS);
        EXPECT_EQ(depth->getZFar(), 0.0);
        EXPECT_NE(state->getAttribute(osg::StateAttribute::PROGRAM), nullptr);
    }
}

namespace {

osg::Geometry* shape(Gadget* gadget) { return gadget->getDrawable(0)->asGeometry(); }
osg::Vec3 vertex(Gadget* gadget, unsigned i) { return (*static_cast<osg::Vec3Array*>(shape(gadget)->getVertexArray()))[i]; }
osg::Vec4 colour(Gadget* gadget, unsigned i) { return (*static_cast<osg::Vec4Array*>(shape(gadget)->getColorArray()))[i]; }

} // namespace

TEST(GizmoBase, AxisHandlesAreColouredXBlueYRedZGreen)
{
    RecordingTool tool;
    tool.setGizmo(new MoveGizmo(&tool));
    Gizmo* gizmo = tool.getGizmo();
    const osg::Vec4 colours[3] = {{0, 0, 1, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
    for (int a = 0; a < 3; ++a)
    {
        Gadget* arrow = gizmo->getGadget(a);
        EXPECT_EQ(static_cast<MoveGadget*>(arrow)->getAxis()[a], 1.0f);
        EXPECT_EQ(colour(arrow, 2), colours[a]) << a;
        EXPECT_EQ(colour(arrow, 3), colours[a] * 0.5f) << a;
        EXPECT_EQ(colour(arrow, 4), colours[a] * 0.7f) << a;
        EXPECT_EQ(colour(arrow, 0), osg::Vec4(0.85f, 0.85f, 0.85f, 1));
    }
    // The Y arrow: its pyramid's base corners vary x and z.
    Gadget* y = gizmo->getGadget(1);
    const osg::Vec3 expected[8] = {{0, 0, 0},     {0, 1, 0},       {0, 1.2f, 0},     {0.1f, 1, 0.1f},
                                   {-0.1f, 1, 0.1f}, {-0.1f, 1, -0.1f}, {0.1f, 1, -0.1f}, {0.1f, 1, 0.1f}};
    for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(vertex(y, i), expected[i]) << i;
    ASSERT_EQ(shape(y)->getNumPrimitiveSets(), 2u);
    EXPECT_EQ(shape(y)->getPrimitiveSet(0)->getMode(), static_cast<GLenum>(GL_LINES));
    EXPECT_EQ(shape(y)->getPrimitiveSet(1)->getMode(), static_cast<GLenum>(GL_TRIANGLE_FAN));
    // The XZ square and the XZ triangle.
    Gadget* square = gizmo->getGadget(4);
    EXPECT_EQ(vertex(square, 2), osg::Vec3(0.3f, 0, 0.3f));
    EXPECT_EQ(shape(square)->getColorBinding(), osg::Geometry::BIND_PER_PRIMITIVE_SET);
    EXPECT_EQ(colour(square, 0), osg::Vec4(0.85f, 0.85f, 0.85f, 0.4f));
    EXPECT_EQ(colour(square, 1), osg::Vec4(0.5f, 0.5f, 0.5f, 0.4f));
    RecordingTool scaleTool;
    scaleTool.setGizmo(new ScaleGizmo(&scaleTool));
    Gadget* triangle = scaleTool.getGizmo()->getGadget(4);
    EXPECT_EQ(vertex(triangle, 1), osg::Vec3(0.4f, 0, 0));
    EXPECT_EQ(vertex(triangle, 2), osg::Vec3(0, 0, 0.4f));
    EXPECT_EQ(shape(triangle)->getPrimitiveSet(0)->getMode(), static_cast<GLenum>(GL_TRIANGLES));
}

TEST(GizmoBase, RingsStartWhereTheirCubesSitInTheirAxisColours)
{
    RecordingTool tool;
    tool.setGizmo(new RotateGizmo(&tool));
    struct Ring
    {
        osg::Vec3 axis, start;
        osg::Vec4 colour, pale;
    };
    const Ring rings[3] = {{{1, 0, 0}, {0, 0, 1}, {0, 0, 1, 1}, {0.5525f, 0.5525f, 0.85f, 0.85f}},
                           {{0, 1, 0}, {1, 0, 0}, {1, 0, 0, 1}, {0.85f, 0.5525f, 0.5525f, 0.85f}},
                           {{0, 0, 1}, {0, 1, 0}, {0, 1, 0, 1}, {0.5525f, 0.85f, 0.5525f, 0.85f}}};
    for (unsigned r = 0; r < 3; ++r)
    {
        auto* ring = static_cast<RotateGadget*>(tool.getGizmo()->getGadget(r));
        EXPECT_EQ(ring->getAxis(), rings[r].axis);
        EXPECT_EQ(ring->getStart(), rings[r].start);
        EXPECT_NEAR((vertex(ring, 0) - rings[r].start).length(), 0.0f, 1e-6f);
        // A quarter turn on (vertex 5), right-handed about the axis.
        EXPECT_NEAR((vertex(ring, 5) - (rings[r].axis ^ rings[r].start)).length(), 0.0f, 1e-6f) << r;
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(colour(ring, 3)[k], rings[r].pale[k], 1e-6f) << r;
        EXPECT_EQ(colour(ring, 20), rings[r].colour);
        EXPECT_EQ(vertex(ring, 20), rings[r].start - osg::Vec3(0.1f, 0.1f, 0.1f));
        EXPECT_EQ(vertex(ring, 28), rings[r].start + osg::Vec3(0.1f, 0.1f, 0.1f));
        const osg::Vec4 half = colour(ring, 21);
        EXPECT_EQ(half, osg::Vec4(rings[r].colour.r() * 0.5f, rings[r].colour.g() * 0.5f, rings[r].colour.b() * 0.5f, 1));
        ASSERT_EQ(shape(ring)->getNumPrimitiveSets(), 3u);
        EXPECT_EQ(shape(ring)->getPrimitiveSet(0)->getMode(), static_cast<GLenum>(GL_LINE_LOOP));
    }
}
