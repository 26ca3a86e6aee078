// The Create Disk and Create Sphere tools from the tool column of the running program:
// their windows in the tool panel, points picked with the middle button in a viewport
// looking down on the grid, the preview, Done, and undo and redo of what Done made.
#include "ToolWindowFixture.h"
#include "../display/DisplayTestSupport.h"

#include <tools/CreateDiskTool.h>
#include <tools/CreateSphereTool.h>

#include <support/SquarePaneModel.h>

#include <app/Model.h>
#include <app/ModelPanes.h>

#include <viewport/ModManipulator.h>
#include <viewport/Viewport.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimNodeRecord.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Value_Input.H>

#include <osgUtil/SceneView>

#include <cmath>

namespace shapeguitest {

class ShapeToolsGuiTest : public ToolWindowFixture
{
protected:
    /// An empty database (a group for the viewport to frame) opened in the main window.
    void SetUp() override
    {
        ToolWindowFixture::SetUp();
        if (!gui) return;
        displaytest::Builder b;
        b.node(b.header, 2)->setName("g1", true);
        ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("empty.flt")));
        script("zelk.openModel('" + dir.file("empty.flt") + "')\n");
        ASSERT_NE(gui->getCurrentModel(), nullptr);
    }

    /// The document's viewport, made the active pane, looking straight down on the XY
    /// grid from +z without perspective.
    Viewport* topView()
    {
        Model* model = gui->getCurrentModel();
        Viewport* pane = model->getPanes().getCurrentViewport();
        if (!pane && !model->getPanes().getViewports().empty()) pane = model->getPanes().getViewports().front();
        if (!pane) return nullptr;
        model->getPanes().setActivePane(pane);
        pane->setProjectionMode(0);
        osg::Vec3f down(0, 0, -1);
        pane->setViewDirection(down, osg::Vec3f(0, 1, 0));
        pane->getManipulator()->setView(osg::Vec3f(0, 0, 0), 12.0, pane->getManipulator()->getRotation());
        settle();
        return pane;
    }

    /// The pane's window position (y downward) of a world point.
    osg::Vec2 windowOf(Viewport* pane, const osg::Vec3d& world) const
    {
        osgUtil::SceneView* view = pane->getSceneView();
        view->setViewMatrix(pane->getManipulator()->getInverseMatrix());
        osg::Vec3f w;
        view->projectObjectIntoWindow(osg::Vec3f(world), w);
        return osg::Vec2(w.x(), static_cast<float>(pane->h()) - w.y());
    }

    /// A middle-button click at the place of a world point.
    void pick(Viewport* pane, const osg::Vec3d& world)
    {
        const osg::Vec2 at = windowOf(pane, world);
        zelktest::middleMouse(pane, FL_MOVE, 0, at);
        zelktest::middleMouse(pane, FL_PUSH, FL_BUTTON2, at);
        zelktest::middleMouse(pane, FL_RELEASE, 0, at);
        settle();
    }


    template <class T>
    T* startTool(const char* name)
    {
        ZelkButton* button = gui->getMainWindow()->toolButton(name);
        EXPECT_NE(button, nullptr) << name;
        if (!button) return nullptr;
        EXPECT_TRUE(button->active()) << name;
        // As a click does: the toggle goes down, then its callback runs.
        button->value(1);
        button->do_callback();
        settle();
        return dynamic_cast<T*>(gui->getCurrentModel()->getTool());
    }

    size_t commands(const std::string& name) const
    {
        size_t n = 0;
        for (const auto& command : gui->getCurrentModel()->getCommandHistory().getUndoList())
            n += command->getName() == name;
        return n;
    }
};

TEST_F(ShapeToolsGuiTest, DiskFromPickedPointsFacesTheCameraAndRedoRebuildsItsVertexOrder)
{
    Viewport* pane = topView();
    ASSERT_NE(pane, nullptr);
    auto* tool = startTool<CreateDiskTool>("CreateDiskTool");
    ASSERT_NE(tool, nullptr);
    CreateDiskWindow* ui = tool->getWindow();
    ASSERT_NE(ui, nullptr);
    EXPECT_TRUE(ui->window->visible());
    EXPECT_TRUE(ui->alignToGrid->value());
    EXPECT_FALSE(ui->span->active());
    EXPECT_EQ(ui->segments->value(), 12.0);

    // Aligned to the grid: a centre and a border point make the disk.
    pick(pane, {0, 0, 0});
    EXPECT_TRUE(ui->border->value()) << "the border is picked next";
    pick(pane, {2, 0, 0});
    ASSERT_NE(tool->getPreview(), nullptr);
    EXPECT_EQ(tool->getPreview()->markerCount(), 2u);
    ASSERT_EQ(tool->getOutline()->size(), 12u);
    zelktest::screenshot(gui->getMainWindow()->window, "create-disk-preview");
    ui->done->do_callback();
    settle();
    zelktest::screenshot(gui->getMainWindow()->window, "create-disk-done");
    EXPECT_EQ(commands("Create Disk"), 1u);
    EXPECT_EQ(tool->getPreview(), nullptr);
    EXPECT_TRUE(ui->centre->value());
    fltapi::FaceRecord* disk = dynamic_cast<fltapi::FaceRecord*>(node("p1"));
    ASSERT_NE(disk, nullptr);
    ASSERT_EQ(disk->getNumVertices(), 12);
    for (const osg::Vec3d& v : disk->getAllVertexCoordinates())
    {
        EXPECT_NEAR(v.length(), 2.0, 0.05);
        EXPECT_NEAR(v.z(), 0.0, 1e-9);
    }
    // The grid's axis sets the first vertex: from the centre away from the axis point.
    EXPECT_LT(disk->getVertexCoordinates(0).x(), -1.9);
    EXPECT_GT(disk->getNormal().z(), 0.99) << "faces the camera above";

    // Without the grid: a span point on the other side turns the disk to the camera.
    ui->alignToGrid->value(0);
    ui->alignToGrid->do_callback();
    EXPECT_TRUE(ui->span->active());
    pick(pane, {0, 0, 0});
    pick(pane, {3, 0, 0});
    EXPECT_TRUE(ui->span->value()) << "the span is picked next";
    pick(pane, {0, -3, 0});
    EXPECT_TRUE(tool->isNormalValid());
    ui->segments->value(6);
    ui->segments->do_callback();
    ASSERT_EQ(tool->getOutline()->size(), 6u);
    ui->done->do_callback();
    settle();
    fltapi::FaceRecord* turned = dynamic_cast<fltapi::FaceRecord*>(node("p2"));
    ASSERT_NE(turned, nullptr);
    ASSERT_EQ(turned->getNumVertices(), 6);
    EXPECT_GT(turned->getNormal().z(), 0.99) << "turned to the camera";
    const std::vector<osg::Vec3d> made = turned->getAllVertexCoordinates();
    EXPECT_NEAR(made[0].x(), -3.0, 0.05) << "starts at the mirrored border point";

    CommandHistory& history = gui->getCurrentModel()->getCommandHistory();
    history.undo();
    EXPECT_EQ(node("p2"), nullptr);
    history.redo();
    fltapi::FaceRecord* again = dynamic_cast<fltapi::FaceRecord*>(node("p2"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getAllVertexCoordinates(), made) << "the same vertices in the same order";

    // Done with nothing picked makes nothing.
    ui->done->do_callback();
    EXPECT_EQ(commands("Create Disk"), 2u);
}

TEST_F(ShapeToolsGuiTest, SphereFromPickedCentreAndBorderIsOneObjectOfOutwardPolygons)
{
    Viewport* pane = topView();
    ASSERT_NE(pane, nullptr);
    auto* tool = startTool<CreateSphereTool>("CreateSphereTool");
    ASSERT_NE(tool, nullptr);
    CreateSphereWindow* ui = tool->getWindow();
    ASSERT_NE(ui, nullptr);
    EXPECT_TRUE(ui->window->visible());
    pick(pane, {1, 1, 0});
    EXPECT_TRUE(ui->border->value()) << "the border is picked next";
    pick(pane, {1, 3, 0});
    ASSERT_EQ(tool->getOutline()->size(), CreateSphereOperation::vertexCount(12, 12));
    ui->rows->value(6);
    ui->rows->do_callback();
    ASSERT_EQ(tool->getOutline()->size(), CreateSphereOperation::vertexCount(6, 12));
    zelktest::screenshot(gui->getMainWindow()->window, "create-sphere-preview");
    ui->done->do_callback();
    settle();
    zelktest::screenshot(gui->getMainWindow()->window, "create-sphere-done");
    EXPECT_EQ(commands("Create Sphere"), 1u);
    fltapi::PrimNodeRecord* object = node("o1");
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->getNumChildren(), 72u);
    const osg::Vec3d centre(1, 1, 0);
    for (unsigned i = 0; i < object->getNumChildren(); ++i)
    {
        auto* face = dynamic_cast<fltapi::FaceRecord*>(object->getChild(static_cast<int>(i)));
        ASSERT_NE(face, nullptr);
        osg::Vec3d middle;
        for (const osg::Vec3d& v : face->getAllVertexCoordinates())
        {
            EXPECT_NEAR((v - centre).length(), 2.0, 0.05);
            middle += v;
        }
        middle /= face->getNumVertices();
        EXPECT_GT(face->getNormal() * (middle - centre), 0.0) << "polygon " << i;
    }
    gui->getCurrentModel()->getCommandHistory().undo();
    EXPECT_EQ(node("o1"), nullptr);
    gui->getCurrentModel()->getCommandHistory().redo();
    ASSERT_NE(node("o1"), nullptr);
    EXPECT_EQ(node("o1")->getNumChildren(), 72u);
}

} // namespace shapeguitest
