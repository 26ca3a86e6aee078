// The hierarchy pane on a display, driven by toolkit events: clicks, Shift- and
// Alt-clicks, double-clicks, middle clicks, dragging rows onto rows, the selection
// rectangle, scrolling, and only the rows in view being widgets.

#include "TreeTestSupport.h"

#include "support/GuiTestSupport.h"

#include <display/ModUserData.h>

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Scroll.H>

// The system's font libraries keep their caches until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libXft.so\n"; }

using treetest::Pane;
using TreeButton = AddTreeButtonVisitor::TreeButton;

namespace {

struct Drop
{
    fltapi::PrimNodeRecord* target = nullptr;
    std::string label;
    int count = 0;
};
Drop lastDrop;

void recordDrop(fltapi::PrimNodeRecord* target, const char* label)
{
    lastDrop.target = target;
    lastDrop.label = label;
    ++lastDrop.count;
}

/// A GUI run: the selection set refreshes the pane as the application has it do.
struct GuiHooks : seltest::CatchingHooks, zelktest::TestDisplayHooks
{
    GuiHooks() { installDisplayHooks(this); }
    ~GuiHooks() override { zelktest::installTestDisplayHooks(); }
    bool isScriptMode() const override { return false; }
    void refreshHierarchyViewStates(ModelBase*) override
    {
        if (view) view->updateButtonStates();
    }
    void rebuildHierarchyView(ModelBase*) override
    {
        if (view) view->rebuild();
    }
    TreeView* view = nullptr;
};

/// A pane in a shown window, drawn; placed at the screen's lower left edge, out of the
/// way of the centred windows of other tests that read their pixels.
struct ShownPane
{
    explicit ShownPane(const std::function<void(seltest::Tree&)>& more = nullptr)
        : window(new Fl_Double_Window(0, 780, 900, 300, "Hierarchy"))
    {
        window->begin();
        pane.reset(new Pane(more, 900, 300));
        window->end();
        // The pane was made outside the window's group: place it inside.
        window->add(pane->view);
        pane->view.rebuild();
        window->show();
        // On a loaded machine the window may take a while to map and draw its rows.
        for (int i = 0; i < 500 && pane->view.rowWidgets().empty(); ++i) Fl::wait(0.02);
        draw();
        lastDrop = Drop();
        hooks.implicit = true;
        hooks.view = &pane->view;
        AddTreeButtonVisitor::dropHandler = recordDrop;
    }
    ~ShownPane()
    {
        hooks.view = nullptr;
        AddTreeButtonVisitor::dropHandler = nullptr;
        window->hide();
        window->remove(pane->view);
        pane.reset();
        delete window;
        Fl::flush();
    }
    void draw()
    {
        for (int i = 0; i < 5; ++i) Fl::wait(0.02);
        Fl::flush();
    }
    TreeButton* row(const fltapi::Record* record) { return pane->view.rowWidget(pane->key(record)); }
    void event(int type, int x, int y, int state, int button = FL_LEFT_MOUSE)
    {
        Fl::e_x = x;
        Fl::e_y = y;
        Fl::e_x_root = window->x() + x;
        Fl::e_y_root = window->y() + y;
        Fl::e_keysym = FL_Button + button;
        Fl::e_state = state;
        Fl::handle(type, window);
    }
    /// A click in the middle of `record`'s row with the modifier keys `keys`.
    void click(const fltapi::Record* record, int keys = 0, int button = FL_LEFT_MOUSE)
    {
        TreeButton* r = row(record);
        ASSERT_NE(r, nullptr);
        const int x = r->x() + r->w() / 2, y = r->y() + r->h() / 2;
        const int held = button == FL_LEFT_MOUSE ? FL_BUTTON1 : button == FL_MIDDLE_MOUSE ? FL_BUTTON2 : FL_BUTTON3;
        event(FL_PUSH, x, y, keys | held, button);
        event(FL_RELEASE, x, y, keys, button);
        Fl::e_state = 0;
        draw();
    }
    /// Presses on `from`'s row, drags in steps and lets go at (x, y).
    void drag(const fltapi::Record* from, int x, int y)
    {
        TreeButton* r = row(from);
        ASSERT_NE(r, nullptr);
        const int x0 = r->x() + r->w() / 2, y0 = r->y() + r->h() / 2;
        event(FL_PUSH, x0, y0, FL_BUTTON1);
        for (int i = 1; i <= 4; ++i) event(FL_DRAG, x0 + (x - x0) * i / 4, y0 + (y - y0) * i / 4, FL_BUTTON1);
        event(FL_RELEASE, x, y, 0);
        draw();
    }
    seltest::Tree& tree() { return pane->tree; }

    GuiHooks hooks;
    Fl_Double_Window* window;
    std::unique_ptr<Pane> pane;
};

bool selected(const fltapi::Record* record)
{
    const ModUserData* data = ModUserData::find(record);
    return data && data->isSelected();
}

} // namespace

TEST(TreeViewGui, ClicksSelectAndRecordOneLineEach)
{
    REQUIRE_DISPLAY();
    ShownPane shown;
    seltest::Tree& t = shown.tree();
    shown.click(t.f[1]);
    EXPECT_TRUE(selected(t.f[1]));
    ASSERT_EQ(t.commands(), 1u);
    EXPECT_EQ(t.lastScript(), "zelk.selectByName(\"f2\", true, false)");
    EXPECT_TRUE(shown.row(t.f[1])->value());
    shown.click(t.f[1]);
    EXPECT_EQ(t.commands(), 1u);

    shown.click(t.f[2], FL_SHIFT);
    EXPECT_EQ(t.lastScript(), "zelk.selectByName(\"f2\", \"f3\", true, false)");
    shown.click(t.f[1], FL_ALT);
    EXPECT_EQ(t.lastScript(), "zelk.selectByName(\"f3\", true, false)");
    EXPECT_FALSE(selected(t.f[1]));
    // Already in the wanted state: nothing recorded.
    const size_t before = t.commands();
    shown.click(t.f[2], FL_SHIFT);
    shown.click(t.f[1], FL_ALT);
    EXPECT_EQ(t.commands(), before);

    // With three selected, a press keeps them all (a drag would carry them); the plain
    // release makes the clicked one the only one.
    shown.click(t.f[1], FL_SHIFT);
    shown.click(t.f[3], FL_SHIFT);
    TreeButton* r = shown.row(t.f[1]);
    shown.event(FL_PUSH, r->x() + 5, r->y() + 5, FL_BUTTON1);
    EXPECT_EQ(t.count(POLYGON_MODE), 3);
    shown.event(FL_RELEASE, r->x() + 5, r->y() + 5, 0);
    EXPECT_EQ(t.count(POLYGON_MODE), 1);
    EXPECT_EQ(t.lastScript(), "zelk.selectByName(\"f2\", true, false)");
    zelktest::screenshot(shown.window, "tree-selected");
}

TEST(TreeViewGui, EmptySpaceClearsAndTheRectangleSelects)
{
    REQUIRE_DISPLAY();
    ShownPane shown;
    seltest::Tree& t = shown.tree();
    shown.click(t.o1);
    TreeView& view = shown.pane->view;
    // From empty space left of the faces' row to past f3, across f2 and f3.
    const int y0 = view.windowY(160), y1 = view.windowY(205);
    shown.event(FL_PUSH, view.windowX(300), y0, FL_BUTTON1);
    EXPECT_FALSE(selected(t.o1));
    EXPECT_EQ(t.lastScript(), "zelk.selectNone()");
    shown.event(FL_DRAG, view.windowX(560), y1, FL_BUTTON1);
    int ax, ay, cx, cy;
    view.getRectangle(ax, ay, cx, cy);
    EXPECT_NE(ax, cx);
    shown.draw();
    zelktest::screenshot(shown.window, "tree-rectangle");
    shown.event(FL_RELEASE, view.windowX(560), y1, 0);
    EXPECT_TRUE(selected(t.f[1]));
    EXPECT_TRUE(selected(t.f[2]));
    EXPECT_FALSE(selected(t.f[3]));
    view.getRectangle(ax, ay, cx, cy);
    EXPECT_EQ(ax, cx);
}

TEST(TreeViewGui, DraggingRowsDropsTheSelectionOntoTheRowUnderThePointer)
{
    REQUIRE_DISPLAY();
    ShownPane shown;
    seltest::Tree& t = shown.tree();
    TreeButton* target = shown.row(t.g2);
    ASSERT_NE(target, nullptr);
    shown.drag(t.f[1], target->x() + 10, target->y() + 10);
    EXPECT_TRUE(selected(t.f[1]));
    EXPECT_EQ(lastDrop.count, 1);
    EXPECT_EQ(lastDrop.target, t.g2);
    EXPECT_EQ(lastDrop.label, "Drag And Drop");

    // Onto a selected row, onto a vertex row or into empty space: nothing is dropped.
    shown.drag(t.f[1], shown.row(t.f[1])->x() + 10, shown.row(t.f[1])->y() + 10);
    TreeButton* vertex = shown.pane->view.rowWidget({shown.pane->key(t.f[2]).entry + 1, 0});
    ASSERT_NE(vertex, nullptr);
    shown.drag(t.f[1], vertex->x() + 10, vertex->y() + 10);
    shown.drag(t.f[1], shown.pane->view.windowX(300), shown.pane->view.windowY(20));
    EXPECT_EQ(lastDrop.count, 1);
}

TEST(TreeViewGui, MiddleClickContractsAndOnlyRowsInViewAreWidgets)
{
    REQUIRE_DISPLAY();
    ShownPane shown([](seltest::Tree& t) {
        fltapi::PrimNodeRecord* wide = t.b.node(t.b.header, 2);
        for (int i = 0; i < 400; ++i) t.b.face(wide, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    });
    seltest::Tree& t = shown.tree();
    TreeView& view = shown.pane->view;
    const size_t all = view.getRowBuilder().rowCount();
    EXPECT_GT(all, 2000u);
    EXPECT_LT(view.rowWidgets().size(), 200u);

    shown.click(t.o1, 0, FL_MIDDLE_MOUSE);
    EXPECT_TRUE(ModUserData::find(t.o1)->isContracted());
    EXPECT_EQ(shown.row(t.f[0]), nullptr);
    EXPECT_EQ(view.getRowBuilder().rowCount(), all - 24);
    shown.click(t.o1, 0, FL_MIDDLE_MOUSE);
    EXPECT_NE(shown.row(t.f[0]), nullptr);

    // Scrolled to the end, the last rows are widgets and the first are not.
    view.scrollTo(view.maxScrollX(), 0);
    shown.draw();
    EXPECT_EQ(shown.row(t.b.header), nullptr);
    const auto& entries = view.getRowBuilder().entries();
    EXPECT_NE(view.rowWidget({static_cast<int>(entries.size()) - 1, 3}), nullptr);
    EXPECT_LT(view.rowWidgets().size(), 200u);
    zelktest::screenshot(shown.window, "tree-scrolled");
}
