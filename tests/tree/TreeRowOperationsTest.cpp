// What the pane does with its rows as a whole: rectangle selection, contracting and
// expanding, focus cycling and expanding to the selection.

#include "TreeTestSupport.h"

#include <display/ModUserData.h>

#include <FL/Fl.H>

using treetest::Pane;

namespace {
bool contracted(const fltapi::Record* record)
{
    const ModUserData* data = ModUserData::find(record);
    return data && data->isContracted();
}
} // namespace

TEST(TreeRowOperations, RectangleSelectsEachKindAsOneRecordedStepInKindOrder)
{
    fltapi::PrimNodeRecord* g3 = nullptr;
    seltest::CatchingHooks hooks;
    hooks.implicit = true;
    Pane pane([&g3](seltest::Tree& t) {
        g3 = t.b.node(t.b.header, 2);
        g3->setName("g3", true);
    });
    ASSERT_EQ(pane.entry(g3).x, 865);
    // Over g3 (level 1) and the faces f2 to f4 (level 4), not their vertices.
    pane.rows().selectInRectangle(300, 45, 900, 205);
    ASSERT_EQ(pane.tree.commands(), 2u);
    const auto& undo = pane.tree.model->history.getUndoList();
    EXPECT_EQ(undo[0]->getScriptText(), "zelk.selectByName(\"g3\", true, false)");
    EXPECT_EQ(undo[1]->getScriptText(), "zelk.selectByName(\"f2\", \"f3\", \"f4\", \"g3\", true, false)");
    EXPECT_EQ(pane.tree.count(POLYGON_MODE), 3);

    // With Alt the rectangle takes away.
    Fl::e_state = FL_ALT;
    pane.rows().selectInRectangle(300, 165, 480, 205);
    Fl::e_state = 0;
    EXPECT_EQ(pane.tree.count(POLYGON_MODE), 2);
    EXPECT_EQ(pane.tree.lastScript(), "zelk.selectByName(\"f3\", \"f4\", \"g3\", true, false)");
}

TEST(TreeRowOperations, RectangleOverVertexRowsSelectsVertices)
{
    Pane pane;
    const int run = pane.key(pane.tree.f[0]).entry + 1;
    pane.rows().selectInRectangle(10, 205, 100, 245);
    EXPECT_EQ(pane.tree.count(VERTEX_MODE), 2);
    EXPECT_TRUE(pane.rows().isRowSelected({run, 1}));
    EXPECT_FALSE(pane.rows().isRowSelected({run, 2}));
}

TEST(TreeRowOperations, ContractClosesTheDeepestShownLevelAndExpandOpensTheNext)
{
    Pane pane;
    seltest::Tree& t = pane.tree;
    t.selectOnly(t.o1);
    // s1's vertex rows are the deepest level below o1: s1 closes first, then the faces, then o1.
    pane.rows().contractSelected();
    EXPECT_TRUE(contracted(t.s1));
    EXPECT_FALSE(contracted(t.f[0]));
    pane.rows().contractSelected();
    for (fltapi::FaceRecord* face : t.f) EXPECT_TRUE(contracted(face));
    EXPECT_FALSE(contracted(t.o1));
    pane.rows().contractSelected();
    EXPECT_TRUE(contracted(t.o1));
    pane.layout();
    EXPECT_EQ(pane.rows().rowCount(), 4u);

    pane.rows().expandSelected();
    EXPECT_FALSE(contracted(t.o1));
    EXPECT_TRUE(contracted(t.f[0]));
    pane.rows().expandSelected();
    EXPECT_FALSE(contracted(t.f[0]));
    EXPECT_TRUE(contracted(t.s1));
    // An unselected node is left alone.
    t.selectOnly(t.g2);
    ModUserData::get(t.o1)->setContracted(true);
    AddTreeButtonVisitor::expandNode(t.o1, false);
    EXPECT_TRUE(contracted(t.o1));
}

TEST(TreeRowOperations, FocusCyclesThroughTheSelectedRowsAndExpandsToThem)
{
    Pane pane;
    seltest::Tree& t = pane.tree;
    int x = 0, y = 0;
    EXPECT_FALSE(pane.rows().focusNextSelected(x, y, true));

    std::unique_ptr<Selection> faces(t.faces({t.f[1], t.f[3]}));
    t.set().setSelection(faces.get(), false);
    const std::pair<int, int> expected[] = {{325, 170}, {685, 170}, {325, 170}};
    for (const auto& place : expected)
    {
        ASSERT_TRUE(pane.rows().focusNextSelected(x, y, true));
        EXPECT_EQ(std::make_pair(x, y), place);
    }
    ASSERT_TRUE(pane.rows().focusNextSelected(x, y, false));
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(685, 170));

    // Expanding to the selection opens the contracted rows above it and focuses it.
    ModUserData::get(t.g1)->setContracted(true);
    ModUserData::get(t.o1)->setContracted(true);
    pane.layout();
    EXPECT_EQ(pane.rows().rowCount(), 2u);
    pane.view.expandToSelection();
    EXPECT_FALSE(contracted(t.g1));
    EXPECT_FALSE(contracted(t.o1));
    EXPECT_EQ(pane.rows().getFocusedRow(), pane.key(t.f[1]));
}
