// Drawing the display graph in a graphics context: a polygon is drawn only where its
// viewport bits meet those of the context, and vertex labels draw over it.
// Needs an X display (run under xvfb-run); skipped without one.

#include "DisplayTestSupport.h"
#include "OffscreenView.h"

#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <osg/LineStipple>
#include <osg/Geometry>
#include <osg/Material>
#include <osg/NodeVisitor>
#include <osg/PolygonMode>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

using namespace displaytest;

// The GL driver is unloaded at exit leaving allocations whose stacks can no longer be
// named, so no suppression can single them out; the headless display suite checks the
// display's own memory.
extern "C" int __lsan_is_turned_off() { return 1; }

namespace {

/// The unit square and a margin of one around it, 64 pixels wide, on blue.
struct SquareView : OffscreenView
{
    explicit SquareView(osg::Node* scene) : OffscreenView(scene, 64, osg::Vec4(0, 0, 1, 1), -1, 2, -1, 2) {}
    /// The colour at the middle of the drawn unit square.
    osg::Vec4 centre()
    {
        viewer.frame();
        return image->getColor(32, 32);
    }
};

/// The pane's outline pass: polygons as black lines over everything, none culled.
osg::ref_ptr<osg::Group> outlined(osg::Node* model)
{
    const auto overriding = osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE;
    const auto off = osg::StateAttribute::OFF | osg::StateAttribute::OVERRIDE;
    osg::ref_ptr<osg::Group> group = new osg::Group;
    group->addChild(model);
    osg::StateSet* state = group->getOrCreateStateSet();
    osg::ref_ptr<osg::Material> black = new osg::Material;
    black->setDiffuse(osg::Material::FRONT_AND_BACK, osg::Vec4(0, 0, 0, 1));
    black->setAmbient(osg::Material::FRONT_AND_BACK, osg::Vec4(0, 0, 0, 1));
    state->setAttributeAndModes(black.get(), overriding);
    state->setAttributeAndModes(new osg::PolygonMode(osg::PolygonMode::FRONT_AND_BACK, osg::PolygonMode::LINE),
                                overriding);
    state->setMode(GL_LIGHTING, overriding);
    state->setMode(GL_CULL_FACE, off);
    state->setMode(GL_DEPTH_TEST, off);
    state->setMode(GL_BLEND, off);
    return group;
}

/// A red face, drawn unlit on both sides, over the whole view.
fltapi::FaceRecord* redFace(Builder& db)
{
    auto* group = db.node(db.header, 2);
    fltapi::FaceRecord* face = db.face(group, {{-1, -1, 0}, {2, -1, 0}, {2, 2, 0}, {-1, 2, 0}});
    face->setDrawType(1);
    face->setLightMode(0);
    fltapi::PackedColor red;
    red.r = 255;
    red.a = 255;
    face->setPrimaryPackedColor(red);
    face->setFlags(44, 0x10000000u, true); // packed colour
    return face;
}

/// The red face's database, its display graph and a view of it.
struct RedFaceScene
{
    Builder db;
    fltapi::FaceRecord* face = redFace(db);
    std::unique_ptr<Document> document;
    std::unique_ptr<SquareView> view;

    RedFaceScene() : document(new Document(db.file.get()))
    {
        document->build();
        view.reset(new SquareView(document->root.get()));
    }
};

/// Tests of the red face in a view; skipped without a display or a context.
class DrawingGlFace : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run)";
        scene.reset(new RedFaceScene);
        if (!scene->view->context) GTEST_SKIP() << "no graphics context";
    }

    std::unique_ptr<RedFaceScene> scene;
};

bool isRed(const osg::Vec4& c) { return c.r() > 0.9f && c.b() < 0.1f; }
bool isBackground(const osg::Vec4& c) { return c.b() > 0.9f && c.r() < 0.1f; }

bool isDark(const osg::Image& image, int x, int y) { return image.getColor(x, y).r() < 0.5f; }

/// The pixels of a 128 x 128 view that are dark in one picture and not in the other.
int differingPixels(const osg::Image& a, const osg::Image& b)
{
    int differing = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) differing += isDark(a, x, y) != isDark(b, x, y);
    return differing;
}

} // namespace

TEST_F(DrawingGlFace, PolygonsFollowTheirContextsViewportBits)
{
    fltapi::FaceRecord* face = scene->face;
    Document& document = *scene->document;
    SquareView& view = *scene->view;

    // No context registered: no polygon is drawn.
    EXPECT_TRUE(isBackground(view.centre()));
    document.sync.setContextMask(view.contextId(), 0b01);
    EXPECT_TRUE(isRed(view.centre()));
    document.sync.setNodeMask(face, 0b10);
    EXPECT_TRUE(isBackground(view.centre()));
    document.sync.setContextMask(view.contextId(), 0b10);
    EXPECT_TRUE(isRed(view.centre()));

    // Vertex labels: drawn over the face, black.
    document.sync.setTranslateFlag(true);
    document.sync.setNodeMask(face, -1);
    document.build();
    document.sync.setContextMask(view.contextId(), 0b01);
    view.viewer.frame();
    bool dark = false;
    for (int y = 0; y < 64 && !dark; ++y)
        for (int x = 0; x < 64 && !dark; ++x)
        {
            const osg::Vec4 c = view.image->getColor(x, y);
            dark = c.r() < 0.5f && c.g() < 0.5f && c.b() < 0.5f;
        }
    EXPECT_TRUE(dark) << "no label drawn";
}

TEST(DrawingGl, OutlinesDrawnAsLinesLookLikeOutlinedPolygons)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run)";
    // A grid of faces, each with vertices of its own, and a pentagon beside them.
    Builder db;
    auto* group = db.node(db.header, 2);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            db.face(group, {{x + 0.0, y + 0.0, 0}, {x + 1.0, y + 0.1, 0}, {x + 1.0, y + 1.0, 0}, {x + 0.0, y + 1.0, 0}});
    db.face(group, {{4, 0, 0}, {4.8, 0.3, 0}, {5.2, 1.5, 0}, {4.6, 2.6, 0}, {4, 1.8, 0}});
    Document document(db.file.get());
    document.build();
    osg::ref_ptr<osg::Group> scene = outlined(document.root.get());
    OffscreenView view(scene.get(), 128, osg::Vec4(1, 1, 1, 1), -0.5, 5.5, -1.0, 5.0);
    if (!view.context) GTEST_SKIP() << "no graphics context";
    document.sync.setContextMask(view.contextId(), 0b01);

    // Each picture drawn twice: with shared edges drawn once, as one list of lines,
    // and then with a stipple of every pixel, which changes no pixel but makes every
    // polygon outline itself.
    osg::StateSet* state = scene->getOrCreateStateSet();
    auto compare = [&](int& dark, int& differing) {
        state->removeAttribute(osg::StateAttribute::LINESTIPPLE);
        state->removeMode(GL_LINE_STIPPLE);
        view.viewer.frame();
        osg::ref_ptr<osg::Image> asLines = new osg::Image(*view.image, osg::CopyOp::DEEP_COPY_ALL);
        state->setAttributeAndModes(new osg::LineStipple(1, 0xFFFF),
                                    osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE);
        view.viewer.frame();
        dark = 0;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) dark += isDark(*view.image, x, y);
        differing = differingPixels(*asLines, *view.image);
        return asLines;
    };
    int dark = 0, differing = 0;
    osg::ref_ptr<osg::Image> before = compare(dark, differing);
    EXPECT_GT(dark, 5 * 128) << "the outlines were not drawn";
    // The two differ at most in a few line ends (a shared edge is drawn in one direction).
    EXPECT_LE(differing, dark / 50) << dark << " dark pixels";

    // One face's copy of a corner four faces share moved in the vertex array, as an
    // interactive move does: the lines follow it, and the other faces keep theirs.
    struct MoveCorner : osg::NodeVisitor
    {
        MoveCorner() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        int moved = 0;
        void apply(osg::Geometry& geometry) override
        {
            auto* vertices = dynamic_cast<osg::Vec3Array*>(geometry.getVertexArray());
            if (!vertices) return;
            for (osg::Vec3f& v : *vertices)
                if (moved == 0 && (v - osg::Vec3f(2.0f, 2.0f, 0.0f)).length() < 1e-4f)
                {
                    v.set(2.4f, 2.5f, 0.0f);
                    ++moved;
                }
            vertices->dirty();
        }
    } move;
    document.root->accept(move);
    ASSERT_EQ(move.moved, 1);
    osg::ref_ptr<osg::Image> after = compare(dark, differing);
    EXPECT_LE(differing, dark / 50) << dark << " dark pixels after the move";
    EXPECT_GT(differingPixels(*before, *after), 20) << "the outline did not follow the corner";
}

// A face geometry keeps the ranges it drew from frame to frame: every change of what
// it draws shows in the next frame.
TEST_F(DrawingGlFace, KeptRangesFollowEveryChangeOfWhatIsDrawn)
{
    fltapi::FaceRecord* face = scene->face;
    Document& document = *scene->document;
    SquareView& view = *scene->view;
    document.sync.setContextMask(view.contextId(), 0b01);
    ZelkPolygon* polygon = document.sync.getFaceNode(face);
    ASSERT_NE(polygon, nullptr);
    ZelkPolygonList* list = ZelkPolygonList::of(polygon->getGeometry());
    ASSERT_NE(list, nullptr);
    osg::ref_ptr<ZelkPolygon> held = polygon;
    ASSERT_TRUE(isRed(view.centre()));

    struct Change
    {
        const char* what;
        /// Hides the face; puts it back.
        std::function<void()> hide, restore;
    };
    const GLsizei count = polygon->getCount();
    const GLenum mode = polygon->getMode();
    Sync* sync = polygon->getSync();
    const Change changes[] = {
        {"count", [&] { polygon->setCount(0); }, [&] { polygon->setCount(count); }},
        {"mode", [&] { polygon->setMode(GL_POINTS); }, [&] { polygon->setMode(mode); }},
        {"mask", [&] { polygon->setMask(0b10); }, [&] { polygon->setMask(0b01); }},
        {"synchroniser", [&] { polygon->setSync(nullptr); }, [&] { polygon->setSync(sync); }},
        {"list", [&] { list->erase(list->indexOf(polygon)); }, [&] { list->add(polygon); }},
        {"context bits", [&] { document.sync.setContextMask(view.contextId(), 0b10); },
         [&] { document.sync.setContextMask(view.contextId(), 0b01); }},
    };
    for (const Change& change : changes)
    {
        SCOPED_TRACE(change.what);
        change.hide();
        EXPECT_TRUE(isBackground(view.centre()));
        change.restore();
        EXPECT_TRUE(isRed(view.centre()));
    }
}

// A face drawn on both sides is lit on both: seen from behind (wound clockwise, its
// normals pointing away from the eye and the light) it is as bright as from the
// front, not dark.
TEST(DrawingGl, AFaceDrawnOnBothSidesIsLitOnBoth)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run)";
    float brightness[2] = {0.0f, 0.0f};
    for (int side = 0; side < 2; ++side)
    {
        SCOPED_TRACE(side == 0 ? "front" : "back");
        Builder db;
        std::vector<osg::Vec3d> corners = {{-1, -1, 0}, {2, -1, 0}, {2, 2, 0}, {-1, 2, 0}};
        if (side == 1) std::reverse(corners.begin(), corners.end());
        fltapi::FaceRecord* face = db.face(db.node(db.header, 2), corners);
        face->setDrawType(1);
        Builder::setColour(face, 255, 255, 255, 2);
        auto* list = static_cast<fltapi::VertexListRecord*>(face->getFirstChildWithOpcode(72));
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < 4; ++i)
            static_cast<fltapi::NormalVertexRecord*>(list->getVertex(i))->setNormal(0, 0, side == 0 ? 1.0f : -1.0f);
        Document document(db.file.get());
        document.build();
        SquareView view(document.root.get());
        if (!view.context) GTEST_SKIP() << "no graphics context";
        document.sync.setContextMask(view.contextId(), 0b01);
        brightness[side] = view.centre().g();
    }
    EXPECT_GT(brightness[0], 0.6f);
    EXPECT_NEAR(brightness[1], brightness[0], 0.1f) << "the back is dark";
}

// Outlines worked out before the first frame (as the loading thread does) draw what
// the frame would have worked out itself, and give way to the frame's own where the
// pane shows other polygons than all, or the vertices changed since.
TEST(DrawingGl, PreparedOutlinesDrawWhatTheFrameWouldHaveMade)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run)";
    struct Grid
    {
        Builder db;
        std::vector<fltapi::FaceRecord*> faces;
        std::unique_ptr<Document> document;
        osg::ref_ptr<osg::Group> scene;
        std::unique_ptr<OffscreenView> view;
        Grid()
        {
            auto* group = db.node(db.header, 2);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    faces.push_back(db.face(group, {{x + 0.0, y + 0.0, 0},
                                                    {x + 1.0, y + 0.1, 0},
                                                    {x + 1.0, y + 1.0, 0},
                                                    {x + 0.0, y + 1.0, 0}}));
            faces.push_back(db.face(group, {{4, 0, 0}, {4.8, 0.3, 0}, {5.2, 1.5, 0}, {4.6, 2.6, 0}, {4, 1.8, 0}}));
            document.reset(new Document(db.file.get()));
            document->build();
            scene = outlined(document->root.get());
            view.reset(new OffscreenView(scene.get(), 128, osg::Vec4(1, 1, 1, 1), -0.5, 5.5, -1.0, 5.0));
            if (view->context) document->sync.setContextMask(view->contextId(), 0b01);
        }
    };
    struct MoveVertex : osg::NodeVisitor
    {
        MoveVertex() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        void apply(osg::Geometry& geometry) override
        {
            auto* vertices = dynamic_cast<osg::Vec3Array*>(geometry.getVertexArray());
            if (!vertices || vertices->empty()) return;
            (*vertices)[0].set(0.6f, 0.7f, 0.0f);
            vertices->dirty();
        }
    };
    auto nothing = [](Grid&) {};
    auto pentagonInOtherBits = [](Grid& grid) { grid.document->sync.setNodeMask(grid.faces.back(), 0b10); };
    // The ranges are prepared with the outlines: the pane's bits, set before or after,
    // decide whether they hold.
    const struct
    {
        const char* what;
        std::function<void(Grid&)> before, change;
    } cases[] = {
        {"as built", nothing, nothing},
        {"the pentagon hidden from the pane", nothing, pentagonInOtherBits},
        {"a vertex moved", nothing,
         [](Grid& grid) {
             MoveVertex move;
             grid.document->root->accept(move);
         }},
        {"the pentagon in bits the pane lacks", pentagonInOtherBits, nothing},
        {"the pane's bits widened to the pentagon's", pentagonInOtherBits,
         [](Grid& grid) { grid.document->sync.setContextMask(grid.view->contextId(), 0b11); }},
    };
    auto compare = [](Grid& drawnAlone, Grid& prepared, int& dark) {
        drawnAlone.view->viewer.frame();
        prepared.view->viewer.frame();
        int differing = 0;
        dark = 0;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
            {
                dark += isDark(*drawnAlone.view->image, x, y);
                differing += drawnAlone.view->image->getColor(x, y) != prepared.view->image->getColor(x, y);
            }
        return differing;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Grid drawnAlone, prepared;
        if (!drawnAlone.view->context || !prepared.view->context) GTEST_SKIP() << "no graphics context";
        c.before(drawnAlone);
        c.before(prepared);
        ZelkGeometryDrawCallback::prepareOutlines(*prepared.document->root);
        c.change(drawnAlone);
        c.change(prepared);
        int dark = 0;
        EXPECT_EQ(compare(drawnAlone, prepared, dark), 0);
        EXPECT_GT(dark, 5 * 128) << "the outlines were not drawn";
        // A later frame after a face left the pane draws without it on both.
        const int darkBefore = dark;
        for (Grid* grid : {&drawnAlone, &prepared}) grid->document->sync.setNodeMask(grid->faces.front(), 0b100);
        EXPECT_EQ(compare(drawnAlone, prepared, dark), 0);
        EXPECT_LT(dark, darkBefore) << "the face's outline stayed";
    }
}
