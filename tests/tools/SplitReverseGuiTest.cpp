// The Split/Triangulate and Reverse Polygon tools from the tool column and the Tools
// menu of the running program.
#include "ToolWindowFixture.h"
#include "../display/DisplayTestSupport.h"

#include <app/Model.h>

#include <selection/FaceSelection.h>
#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Menu_Bar.H>

namespace splitguitest {

class SplitReverseGuiTest : public ToolWindowFixture
{
protected:
    /// o1 holding the quad q1, tilted towards the viewer.
    void SetUp() override
    {
        ToolWindowFixture::SetUp();
        if (!gui) return;
        displaytest::Builder b;
        fltapi::PrimNodeRecord* o1 = b.node(b.header, 4);
        o1->setName("o1", true);
        b.face(o1, {{0, 0, 0}, {4, 0, 1}, {4, 3, 2}, {0, 3, 1}})->setName("q1", true);
        ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("tree.flt")));
        script("zelk.openModel('" + dir.file("tree.flt") + "')\n");
        ASSERT_NE(gui->getCurrentModel(), nullptr);
    }
    std::vector<fltapi::FaceRecord*> faces() const
    {
        std::vector<fltapi::FaceRecord*> found;
        for (fltapi::Record* child : node("o1")->getChildrenWithOpcode(5))
            found.push_back(static_cast<fltapi::FaceRecord*>(child));
        return found;
    }
    size_t commands(const std::string& name) const
    {
        size_t n = 0;
        for (const auto& command : gui->getCurrentModel()->getCommandHistory().getUndoList())
            n += command->getName() == name;
        return n;
    }
};

TEST_F(SplitReverseGuiTest, SplitAndReverseButtonsRunOnceEachAsOneUndoStep)
{
    MainWindowUi* ui = gui->getMainWindow();
    ZelkButton* split = ui->toolButton("SplitTool");
    ZelkButton* reverse = ui->toolButton("ReverseFaceTool");
    ASSERT_NE(split, nullptr);
    ASSERT_NE(reverse, nullptr);
    EXPECT_TRUE(split->active());
    EXPECT_TRUE(reverse->active());
    script("zelk.selectByName('q1')\n");
    settle();
    zelktest::screenshot(ui->window, "split-before");

    split->do_callback();
    settle();
    zelktest::screenshot(ui->window, "split-after");
    Model* model = gui->getCurrentModel();
    const std::vector<fltapi::FaceRecord*> triangles = faces();
    ASSERT_EQ(triangles.size(), 2u);
    for (fltapi::FaceRecord* triangle : triangles) EXPECT_EQ(triangle->getNumVertices(), 3);
    EXPECT_EQ(commands("Split"), 1u);
    EXPECT_FALSE(split->value());
    EXPECT_EQ(model->getTool(), nullptr);
    EXPECT_TRUE(model->isModified());
    // The triangles are selected, and the display draws them.
    auto* selected = dynamic_cast<FaceSelection*>(model->getSelectionSet()->getSelection(typeid(FaceSelection)));
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->getRecords().size(), 2u);
    for (fltapi::FaceRecord* triangle : triangles) EXPECT_NE(model->getSync()->getFaceNode(triangle), nullptr);

    // Reverse Polygon turns both triangles over; Tools > MODIFY > Reverse Polygon turns them back.
    const osg::Vec3d first = triangles[0]->getVertexCoordinates(0);
    reverse->do_callback();
    settle();
    EXPECT_EQ(triangles[0]->getVertexCoordinates(2), first);
    EXPECT_EQ(commands("Reverse Polygon"), 1u);
    EXPECT_EQ(model->getTool(), nullptr);
    Fl_Menu_Item* item = ui->findMenuItem("&Reverse Polygon");
    ASSERT_NE(item, nullptr);
    ui->menuBar->picked(item);
    settle();
    EXPECT_EQ(triangles[0]->getVertexCoordinates(0), first);
    EXPECT_EQ(commands("Reverse Polygon"), 2u);

    // Tools > MODIFY > Split/Triangulate on the triangles changes nothing; undo of all gives the quad.
    ui->menuBar->picked(ui->findMenuItem("Split/&Triangulate"));
    settle();
    EXPECT_EQ(faces().size(), 2u);
    EXPECT_EQ(commands("Split"), 2u);
    for (int i = 0; i < 4; ++i) model->getCommandHistory().undo();
    ASSERT_EQ(faces().size(), 1u);
    EXPECT_EQ(faces()[0]->getName(), "q1");
    EXPECT_NE(model->getSync()->getFaceNode(faces()[0]), nullptr);
}

} // namespace splitguitest
