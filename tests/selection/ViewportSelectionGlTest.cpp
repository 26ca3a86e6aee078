// Clicks and rubber bands fed as FLTK events to a real viewport pane with a fixed
// camera, picking through the selection layer into the document's selection set:
// every kind of pick, adding with Shift, removing with Alt or Ctrl, each an undoable
// command. Needs an X display (run under xvfb-run); skipped without one.

#include <support/TestHooks.h>
#include "SelectionTestSupport.h"

#include <selection/Picking.h>
#include <selection/ViewportSelection.h>

#include <viewport/Viewport.h>

#include <display/DisplayHooks.h>

#include <framework/Command.h>
#include <framework/CurrentEntriesBase.h>

#include <osg/io_utils>

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Window.H>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace seltest;

namespace {

using Names = std::set<std::string>;

/// The document as the viewport sees it: the group that holds the pane.
class PaneDocument : public Fl_Group, public zelktest::TestDocument
{
public:
    PaneDocument(int w, int h, fltapi::FltFile* db) : Fl_Group(0, 0, w, h), file(db), root(new osg::Group), selection(this)
    {
        end();
        history.setOwner(this);
        sync.setModel(this);
        sync.setRootNode(root.get());
        sync.setRootRecord(file->getHeader());
        sync.updateRecord(file->getHeader(), true, true);
    }
    ~PaneDocument() override
    {
        // The panes go before the synchroniser they are registered with.
        clear();
        history.clear();
        selection.clear(false, false);
        sync.setRootNode(nullptr);
    }
    CommandHistory& getCommandHistory() override { return history; }
    Tool* getTool() const override { return nullptr; }
    CurrentEntriesBase& getCurrentEntries() override { return entries; }
    Sync* getSync() const override { return const_cast<Sync*>(&sync); }
    SelectionSet* getSelectionSet() const override { return const_cast<SelectionSet*>(&selection); }
    fltapi::FltFile* getFltFile() const override { return file.get(); }
    void redrawViewports() override
    {
        for (int i = 0; i < children(); ++i) child(i)->redraw();
    }

    osg::ref_ptr<fltapi::FltFile> file;
    CommandHistory history;
    zelktest::TestCurrentEntries entries;
    Sync sync;
    osg::ref_ptr<osg::Group> root;
    SelectionSet selection;
};

/// Seen from above: group "g1" holds object "o1" with face "front" at z = 1 over
/// object "o2" with face "back" at z = -1 (both -2..2 square); group "g2" holds
/// object "o3" with face "side" from x 3 to 5.
struct Scene
{
    Scene()
    {
        auto* g1 = db.node(db.header, 2);
        g1->setName("g1", true);
        auto* o1 = db.node(g1, 4);
        o1->setName("o1", true);
        db.face(o1, {{-2, -2, 1}, {2, -2, 1}, {2, 2, 1}, {-2, 2, 1}})->setName("front", true);
        auto* o2 = db.node(g1, 4);
        o2->setName("o2", true);
        db.face(o2, {{-2, -2, -1}, {2, -2, -1}, {2, 2, -1}, {-2, 2, -1}})->setName("back", true);
        auto* g2 = db.node(db.header, 2);
        g2->setName("g2", true);
        auto* o3 = db.node(g2, 4);
        o3->setName("o3", true);
        db.face(o3, {{3, -1, 0}, {5, -1, 0}, {5, 1, 0}, {3, 1, 0}})->setName("side", true);
    }
    displaytest::Builder db;
};

/// One pane over the scene, looking straight down at (1, 0, 0).
struct Pane
{
    Pane() : window(320, 240, "selection")
    {
        window.begin();
        document = new PaneDocument(window.w(), window.h(), scene.db.file.get());
        document->begin();
        viewport = new Viewport(0, 0, window.w(), window.h());
        document->end();
        window.end();
        viewport->setSceneData(sceneRoot.get());
        viewport->setModelNode(document->root.get());
        viewport->setSync(&document->sync);
        viewport->setSelectionSet(&document->selection);
        window.show();
        viewport->getManipulator()->setView(osg::Vec3f(1, 0, 0), 20.0, osg::Quat());
        settle();
    }
    ~Pane()
    {
        viewport->setSelectionSet(nullptr);
        window.hide();
    }
    void settle()
    {
        for (int i = 0; i < 100 && !window.visible_r(); ++i) Fl::wait(0.02);
        for (int i = 0; i < 10; ++i) Fl::wait(0.02);
        viewport->redraw();
        Fl::flush();
        for (int i = 0; i < 3; ++i) Fl::wait(0.02);
    }
    /// FLTK's pane coordinates (y down) of a world point.
    osg::Vec2i at(const osg::Vec3d& world) const
    {
        osgUtil::SceneView* view = viewport->getSceneView();
        // The pane picks with the camera as it is now, drawn or not.
        const osg::Vec3d p = world * viewport->getManipulator()->getInverseMatrix() * view->getProjectionMatrix() *
                             view->getCamera()->getViewport()->computeWindowMatrix();
        return osg::Vec2i(static_cast<int>(p.x() + 0.5), viewport->h() - static_cast<int>(p.y() + 0.5));
    }
    void event(int type, int state, const osg::Vec2i& p)
    {
        Fl::e_x = p.x();
        Fl::e_y = p.y();
        Fl::e_keysym = FL_Button + 1;
        Fl::e_state = state;
        Fl::e_clicks = 0;
        viewport->handle(type);
    }
    /// A left-button band between two world points, with `keys` held.
    void band(const osg::Vec3d& from, const osg::Vec3d& to, int keys = 0)
    {
        event(FL_PUSH, keys | FL_BUTTON1, at(from));
        event(FL_DRAG, keys | FL_BUTTON1, at(to));
        event(FL_RELEASE, keys, at(to));
    }
    void click(const osg::Vec3d& point, int keys = 0) { band(point, point, keys); }
    Names selected() const { return document->selection.getNames(); }

    Scene scene;
    osg::ref_ptr<osg::Group> sceneRoot = new osg::Group;
    Fl_Window window;
    PaneDocument* document;
    Viewport* viewport;
};

bool hasDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

class ViewportSelectionGl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!hasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
        installViewportSelection();
    }
    void TearDown() override { zelktest::installTestViewportSelectionHooks(); }
    CatchingHooks hooks;
};

} // namespace

TEST_F(ViewportSelectionGl, BandsSelectWhatTheyTouchInEveryMode)
{
    Pane pane;
    // A band inside the two overlapping squares touches none of their corners or sides.
    const osg::Vec3d a(-0.5, -0.5, 1), b(0.5, 0.5, 1);
    struct Case
    {
        int mode;
        osg::Vec3d from, to;
        Names expected;
    };
    const Case cases[] = {
        {POLYGON_MODE, a, b, {"front", "back"}},
        {VERTEX_MODE, a, b, {}},
        {EDGE_MODE, a, b, {}},
        {OBJECT_MODE, a, b, {"o1", "o2"}},
        {GROUP_MODE, a, b, {"g1"}},
        // Over the side face only.
        {OBJECT_MODE, {3.5, -0.5, 0}, {4.5, 0.5, 0}, {"o3"}},
        {GROUP_MODE, {3.5, -0.5, 0}, {4.5, 0.5, 0}, {"g2"}},
        // Over a corner of the squares: its vertices, once per face.
        {VERTEX_MODE, {1.8, 1.8, 1}, {2.2, 2.2, 1}, {"front", "back"}},
        // Empty space picks nothing but the header.
        {POLYGON_MODE, {-5, 3, 0}, {-4, 4, 0}, {}},
        {HEADER_MODE, {-5, 3, 0}, {-4, 4, 0}, {"db"}},
    };
    for (const Case& c : cases)
    {
        pane.document->selection.clear(false, false);
        pane.viewport->setSelectionMode(c.mode);
        pane.band(c.from, c.to);
        const Names names = pane.selected();
        if (c.mode == HEADER_MODE)
        {
            EXPECT_EQ(pane.document->selection.getNumPrimitives(), 1u) << "header";
            continue;
        }
        if (c.mode == VERTEX_MODE && !c.expected.empty())
        {
            EXPECT_EQ(pane.document->selection.getNumPrimitives(), 2u) << "two corners";
            continue;
        }
        EXPECT_EQ(names, c.expected) << "mode " << c.mode << " band " << c.from << " " << c.to;
    }
}

TEST_F(ViewportSelectionGl, ClicksPickTheNearestAndKeysAddOrRemove)
{
    Pane pane;
    pane.viewport->setSelectionMode(POLYGON_MODE);
    pane.click({0, 0, 1});
    EXPECT_EQ(pane.selected(), Names{"front"}) << "the nearest of two overlapping faces";
    pane.click({4, 0, 0}, FL_SHIFT);
    EXPECT_EQ(pane.selected(), (Names{"front", "side"})) << "Shift adds";
    pane.click({0, 0, 1}, FL_ALT);
    EXPECT_EQ(pane.selected(), Names{"side"}) << "Alt removes";
    pane.click({0, 0, 1}, FL_SHIFT);
    pane.click({4, 0, 0}, FL_CTRL);
    EXPECT_EQ(pane.selected(), Names{"front"}) << "Ctrl removes too";
    pane.click({-5, 3, 0});
    EXPECT_TRUE(pane.selected().empty()) << "a plain click on nothing clears";

    pane.viewport->setSelectionMode(OBJECT_MODE);
    pane.click({0, 0, 1});
    EXPECT_EQ(pane.selected(), Names{"o1"});
    pane.viewport->setSelectionMode(GROUP_MODE);
    pane.click({4, 0, 0}, FL_SHIFT);
    EXPECT_EQ(pane.selected(), (Names{"o1", "g2"})) << "kinds add up";

    // Every change above was one command; undoing all of them leaves nothing selected.
    CommandHistory& history = pane.document->history;
    ASSERT_EQ(history.getUndoList().size(), 8u);
    history.undo();
    EXPECT_EQ(pane.selected(), Names{"o1"});
    while (!history.getUndoList().empty()) history.undo();
    EXPECT_TRUE(pane.selected().empty());
    history.redo();
    history.redo();
    EXPECT_EQ(pane.selected(), (Names{"front", "side"}));
}

TEST_F(ViewportSelectionGl, HiddenSelectedFacesAreNoLongerPickedInThatPane)
{
    // The application gives every pane a bit of the display nodes' masks.
    struct OneBit : zelktest::TestDisplayHooks
    {
        OneBit() { installDisplayHooks(this); }
        ~OneBit() override { zelktest::installTestDisplayHooks(); }
        unsigned viewportBit(const Viewport*) const override { return 1u; }
    } bits;
    Pane pane;
    pane.viewport->setNodeMask(1u);
    pane.viewport->setSelectionMode(POLYGON_MODE);
    pane.click({0, 0, 1});
    ASSERT_EQ(pane.selected(), Names{"front"});
    pane.viewport->hideSelected();
    pane.click({0, 0, 1});
    EXPECT_EQ(pane.selected(), Names{"back"});
}

TEST_F(ViewportSelectionGl, RecordedPicksReplayAsSelectionsByName)
{
    hooks.implicit = true;
    Pane pane;
    pane.viewport->setSelectionMode(POLYGON_MODE);
    pane.click({0, 0, 1});
    pane.click({4, 0, 0}, FL_SHIFT);
    pane.click({-5, 3, 0});
    const auto& commands = pane.document->history.getUndoList();
    ASSERT_EQ(commands.size(), 3u);
    auto it = commands.begin();
    EXPECT_EQ((*it++)->getScriptText(), pickScriptLine({"front"}));
    EXPECT_EQ((*it++)->getScriptText(), pickScriptLine({"front", "side"}));
    EXPECT_EQ((*it++)->getScriptText(), "zelk.selectNone()") << "a click on nothing";
}
