// The DOF panel and the Preview DOF window in the running program: a field edited in
// the panel and applied to two DOFs, undone; a frame picked with the middle button
// in a viewport at three corners of a face, and the preview's display transform at the saved limits against what
// OpenSceneGraph's reader makes of the saved file.
#include "AttributePanelFixture.h"
#include "../display/DisplayTestSupport.h"
#include "../display/OffscreenView.h"

#include <attributes/AttributeTool.h>
#include <attributes/DofAttributeGui.h>
#include <attributes/DofPreviewWindow.h>

#include <app/Model.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <display/DisplaySync.h>

#include <viewport/ModManipulator.h>
#include <viewport/Viewport.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/LodSwitchDofRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Value_Input.H>

#include <osg/MatrixTransform>
#include <osg/NodeVisitor>
#include <osgSim/DOFTransform>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The GL driver and OpenSceneGraph's buffer object sets keep memory of the off-screen
// context until the process ends: what is allocated while the reader's scene is drawn
// is left out of the leak check.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define ZELK_NO_LEAK_CHECK_HERE __lsan::ScopedDisabler noLeakCheck
#else
#define ZELK_NO_LEAK_CHECK_HERE
#endif

namespace dofguitest {

/// The DOF transform OpenSceneGraph's reader made of the DOF `name`.
struct ReaderDofFinder : osg::NodeVisitor
{
    explicit ReaderDofFinder(const std::string& name) : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), name(name) {}
    void apply(osg::Transform& transform) override
    {
        if (!found && transform.getName() == name) found = dynamic_cast<osgSim::DOFTransform*>(&transform);
        traverse(transform);
    }
    std::string name;
    osgSim::DOFTransform* found = nullptr;
};

/// The offscreen image as a PPM file in ZELKON_SCREENSHOT_DIR (when set), top row first.
void writeImage(const osg::Image& image, const char* name)
{
    const char* folder = std::getenv("ZELKON_SCREENSHOT_DIR");
    if (!folder || !*folder) return;
    const std::string path = std::string(folder) + "/" + name + ".ppm";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", image.s(), image.t());
    for (int row = image.t() - 1; row >= 0; --row)
        for (int column = 0; column < image.s(); ++column) std::fwrite(image.data(column, row), 1, 3, f);
    std::fclose(f);
}

void expectNear(const osg::Matrixd& a, const osg::Matrixd& b, const std::string& what)
{
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.ptr()[i], b.ptr()[i], 1e-4) << what << " element " << i;
}

class DofPanelGuiTest : public AttributePanelFixture
{
protected:
    /// d1 over a 4 by 4 square in the XY plane at the origin; d2 over a triangle beside it.
    void SetUp() override
    {
        ToolWindowFixture::SetUp();
        if (!gui) return;
        displaytest::Builder b;
        auto* d1 = b.add<fltapi::DofRecord>(b.header, 14);
        d1->setName("d1", true);
        b.face(b.node(d1, 4), {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}});
        auto* d2 = b.add<fltapi::DofRecord>(b.header, 14);
        d2->setName("d2", true);
        b.face(b.node(d2, 4), {{6, 0, 0}, {8, 0, 0}, {8, 2, 0}});
        ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("tree.flt")));
        script("zelk.openModel('" + dir.file("tree.flt") + "')\n");
        ASSERT_NE(gui->getCurrentModel(), nullptr);
    }
    fltapi::DofRecord* dof(const char* name) { return dynamic_cast<fltapi::DofRecord*>(node(name)); }
    /// The point of the XY plane that the mouse line through window point (x, yUp) of
    /// `viewport` meets.
    static osg::Vec2d onGround(Viewport* viewport, double x, double yUp)
    {
        osg::Vec3d nearPoint, farPoint;
        viewport->projectWindowPoint(x, yUp, nearPoint, farPoint);
        const double t = nearPoint.z() / (nearPoint.z() - farPoint.z());
        const osg::Vec3d hit = nearPoint + (farPoint - nearPoint) * t;
        return osg::Vec2d(hit.x(), hit.y());
    }
    /// A click of the middle button on `viewport` where it shows the world point (x, y, 0).
    static void clickViewport(Viewport* viewport, double x, double y)
    {
        // Seen from straight above, the XY plane maps linearly to the window.
        const osg::Vec2d o = onGround(viewport, 0, 0), u = onGround(viewport, 100, 0), v = onGround(viewport, 0, 100);
        const osg::Vec2d du = (u - o) / 100.0, dv = (v - o) / 100.0, d = osg::Vec2d(x, y) - o;
        const double det = du.x() * dv.y() - du.y() * dv.x();
        const double a = (d.x() * dv.y() - d.y() * dv.x()) / det, b = (du.x() * d.y() - du.y() * d.x()) / det;
        Fl::e_x = static_cast<int>(std::lround(a));
        Fl::e_y = viewport->h() - static_cast<int>(std::lround(b));
        Fl::e_x_root = viewport->x_root() + Fl::e_x;
        Fl::e_y_root = viewport->y_root() + Fl::e_y;
        Fl::e_clicks = 0;
        Fl::e_is_click = 0;
        Fl::e_keysym = FL_Button + FL_MIDDLE_MOUSE;
        Fl::e_state = FL_BUTTON2;
        viewport->handle(FL_PUSH);
        Fl::e_state = 0;
        viewport->handle(FL_RELEASE);
    }
    static void edit(Fl_Value_Input* field, double value)
    {
        field->value(value);
        field->do_callback();
    }
};

TEST_F(DofPanelGuiTest, AFieldAppliedToTwoDofsChangesOnlyItAndUndoGivesTheFileBack)
{
    script("zelk.selectByName({'d1', 'd2'})\n");
    const std::vector<unsigned char> before = saved();
    std::vector<unsigned char> d1Before(dof("d1")->getData(), dof("d1")->getData() + fltapi::DofRecord::SIZE);
    DofAttributeGui* panel = openPanel<DofAttributeGui>();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->apply->active());
    // The two DOFs have the same values: the normal look.
    EXPECT_EQ(panel->values[DofAttributeGui::TRANSLATE][DofAttributeGui::MAXIMUM][0]->color(), FL_BACKGROUND2_COLOR);
    panel->tabs->value(panel->tabs->child(1));
    edit(panel->values[DofAttributeGui::TRANSLATE][DofAttributeGui::MAXIMUM][0], 5);
    EXPECT_TRUE(panel->apply->active());
    settle();
    zelktest::screenshot(gui->getMainWindow()->window, "dof-panel-translate-changed");
    panel->apply->do_callback();
    settle();

    Model* model = gui->getCurrentModel();
    for (const char* name : {"d1", "d2"}) EXPECT_EQ(dof(name)->getMaxX(), 5) << name;
    // Bytes 160 to 167 of d1 (the maximum X), nothing else.
    const unsigned char* d1After = dof("d1")->getData();
    for (int offset = 4; offset < fltapi::DofRecord::SIZE; ++offset)
        if (offset < 160 || offset >= 168) EXPECT_EQ(d1After[offset], d1Before[offset]) << offset;
    EXPECT_EQ(model->getCommandHistory().getUndoList().back()->getScriptText(),
              "zelk.applyAttributes(\"Maximum X\", 5)");
    auto* refilled = dynamic_cast<DofAttributeGui*>(tool()->getPanel());
    ASSERT_NE(refilled, nullptr);
    EXPECT_EQ(refilled->tabs->value(), refilled->tabs->child(1)) << "the page shown before";
    EXPECT_EQ(refilled->values[DofAttributeGui::TRANSLATE][DofAttributeGui::MAXIMUM][0]->value(), 5);
    zelktest::screenshot(gui->getMainWindow()->window, "dof-panel-applied");
    model->getCommandHistory().undo();
    settle();
    EXPECT_EQ(saved(), before);
}

TEST_F(DofPanelGuiTest, AFramePickedOnAFaceMovesInThePreviewAsOpenSceneGraphReadsTheSavedLimits)
{
    script("zelk.selectByName('d1')\n");
    DofAttributeGui* panel = openPanel<DofAttributeGui>();
    ASSERT_NE(panel, nullptr);
    Model* model = gui->getCurrentModel();

    // The frame from three corners of the square: origin at (0, 0, 0), the x axis
    // along the diagonal towards (4, 4, 0) and the xy plane through (0, 4, 0).
    panel->picks[DofAttributeGui::ORIGIN]->value(1);
    panel->picks[DofAttributeGui::ORIGIN]->do_callback();
    // Clicked with the middle button in the viewport seen from above, on the snapping grid.
    Viewport* viewport = model->getPanes().getViewports().front();
    viewport->setGridSnap(true);
    viewport->getManipulator()->setView(osg::Vec3f(2, 2, 0), 24.0, osg::Quat());
    viewport->redraw();
    settle();
    clickViewport(viewport, 0, 0);
    EXPECT_EQ(panel->pressedPick(), DofAttributeGui::X_AXIS_POINT);
    clickViewport(viewport, 4, 4);
    clickViewport(viewport, 0, 4);
    settle();
    EXPECT_EQ(panel->pressedPick(), DofAttributeGui::POINT_COUNT);
    EXPECT_EQ(panel->pointValue(DofAttributeGui::ORIGIN), osg::Vec3d(0, 0, 0));
    EXPECT_EQ(panel->pointValue(DofAttributeGui::X_AXIS_POINT), osg::Vec3d(4, 4, 0));
    EXPECT_EQ(panel->pointValue(DofAttributeGui::XY_PLANE_POINT), osg::Vec3d(0, 4, 0));
    panel->showCoordinateSystem->value(1);
    panel->showCoordinateSystem->do_callback();
    EXPECT_TRUE(dof("d1")->isShowCoordinateSystem());
    EXPECT_TRUE(panel->useCurrentRotation->active());
    settle();
    zelktest::screenshot(gui->getMainWindow()->window, "dof-panel-general-picked");
    panel->tabs->value(panel->tabs->child(1));
    edit(panel->values[DofAttributeGui::TRANSLATE][DofAttributeGui::MINIMUM][0], -2);
    edit(panel->values[DofAttributeGui::TRANSLATE][DofAttributeGui::MAXIMUM][0], 3);
    edit(panel->values[DofAttributeGui::TRANSLATE][DofAttributeGui::INCREMENT][0], 1);
    panel->apply->do_callback();
    settle();
    fltapi::DofRecord* d1 = dof("d1");
    ASSERT_EQ(d1->getPointOnXAxis(), osg::Vec3d(4, 4, 0));
    ASSERT_EQ(d1->getPointInXYPlane(), osg::Vec3d(0, 4, 0));
    ASSERT_EQ(d1->getMaxX(), 3);

    const std::string path = dir.file("dof.flt");
    ASSERT_TRUE(displaytest::writeCopy(*model->getFltFile(), path));
    osg::ref_ptr<osg::Node> read = displaytest::readWithOsg(path);
    ASSERT_TRUE(read.valid());
    ReaderDofFinder finder("d1");
    read->accept(finder);
    ASSERT_NE(finder.found, nullptr);
    osgSim::DOFTransform& reader = *finder.found;
    EXPECT_FLOAT_EQ(reader.getMinTranslate().x(), -2);
    EXPECT_FLOAT_EQ(reader.getMaxTranslate().x(), 3);

    gui->showPreviewDof();
    settle();
    DofPreviewWindow* preview = gui->getDofPreview();
    ASSERT_NE(preview, nullptr);
    PreviewDofWindow* window = preview->getWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->window->visible());
    EXPECT_STREQ(window->window->label(), "Preview DOF");
    EXPECT_TRUE(window->degrees[0]->value()) << "Translation X, the first usable degree";
    for (int i = 1; i < PreviewDofWindow::DEGREE_COUNT; ++i) EXPECT_FALSE(window->degrees[i]->active()) << i;
    EXPECT_EQ(window->slider->minimum(), -2);
    EXPECT_EQ(window->slider->maximum(), 3);
    // The viewports look from above at the square.
    for (Viewport* viewport : model->getPanes().getViewports())
    {
        viewport->getManipulator()->setView(osg::Vec3f(2, 2, 0), 24.0, osg::Quat());
        viewport->redraw();
    }
    osg::MatrixTransform* node = model->getSync()->getDofNode(d1);
    ASSERT_NE(node, nullptr);
    const osg::Matrixd rest = node->getMatrix();

    const int size = 256;
    for (double x : {-2.0, 3.0})
    {
        window->slider->value(x);
        window->slider->do_callback();
        settle();
        // The slider moves the display only.
        EXPECT_EQ(d1->getCurrentX(), 0);
        EXPECT_TRUE(model->getSelectionSet()->isHighlightHidden());
        reader.setCurrentTranslate(osg::Vec3(static_cast<float>(x), 0, 0));
        osg::Matrixd readerMatrix;
        reader.computeLocalToWorldMatrix(readerMatrix, nullptr);
        expectNear(node->getMatrix(), readerMatrix, "translation " + std::to_string(x));
        // The moved square: x of the frame is the diagonal of the world's x and y.
        const osg::Vec3d corner = osg::Vec3d(4, 4, 0) * node->getMatrix();
        EXPECT_NEAR(corner.x(), 4 + x / std::sqrt(2.0), 1e-5);
        EXPECT_NEAR(corner.y(), 4 + x / std::sqrt(2.0), 1e-5);
        const std::string name = x < 0 ? "min" : "max";
        zelktest::screenshot(gui->getMainWindow()->window, ("dof-preview-main-" + name).c_str());
        zelktest::screenshot(window->window, ("dof-preview-window-" + name).c_str());
    }
    // The release puts the slider and the square back.
    EXPECT_EQ(window->slider->handle(FL_RELEASE), 1);
    EXPECT_EQ(window->slider->value(), 0);
    EXPECT_EQ(node->getMatrix(), rest);
    EXPECT_FALSE(model->getSelectionSet()->isHighlightHidden());

    // Another tool in the middle of a preview: the square back where it was.
    window->slider->value(1);
    window->slider->do_callback();
    EXPECT_NE(node->getMatrix(), rest);
    gui->setTool(nullptr);
    EXPECT_EQ(node->getMatrix(), rest);
    EXPECT_FALSE(model->getSelectionSet()->isHighlightHidden());

    // Closed by its close box in the middle of a preview: everything as it was.
    window->slider->value(2);
    window->slider->do_callback();
    EXPECT_NE(node->getMatrix(), rest);
    window->window->do_callback();
    settle();
    EXPECT_FALSE(window->window->visible());
    EXPECT_EQ(node->getMatrix(), rest);
    EXPECT_FALSE(model->getSelectionSet()->isHighlightHidden());
    EXPECT_EQ(window->slider->value(), 0);

    // The document closed in the middle of a preview: nothing of it is touched again.
    gui->showPreviewDof();
    window->slider->value(1);
    window->slider->do_callback();
    EXPECT_TRUE(preview->isPreviewing());
    script("zelk.closeModel()\n");
    settle();
    EXPECT_FALSE(preview->isPreviewing());
    gui->showPreviewDof();
    EXPECT_FALSE(window->slider->active());
    window->slider->handle(FL_RELEASE);
    window->window->do_callback();
    script("zelk.openModel('" + dir.file("tree.flt") + "')\n");
    ASSERT_NE(gui->getCurrentModel(), nullptr);

    // Shown again with two DOFs selected: nothing usable.
    script("zelk.selectByName({'d1', 'd2'})\n");
    gui->showPreviewDof();
    settle();
    for (Fl_Round_Button* degree : window->degrees) EXPECT_FALSE(degree->active());
    EXPECT_FALSE(window->slider->active());

    // What OpenSceneGraph's viewer shows of the read file at the same values, from above
    // (last: the program's own windows draw nothing after it).
    for (double x : {-2.0, 3.0})
    {
        // A scene of its own, drawn and let go while the leak check looks away.
        ZELK_NO_LEAK_CHECK_HERE;
        osg::ref_ptr<osg::Node> drawn = displaytest::readWithOsg(path);
        ASSERT_TRUE(drawn.valid());
        ReaderDofFinder drawnFinder("d1");
        drawn->accept(drawnFinder);
        ASSERT_NE(drawnFinder.found, nullptr);
        drawnFinder.found->setCurrentTranslate(osg::Vec3(static_cast<float>(x), 0, 0));
        displaytest::OffscreenView view(drawn.get(), size, osg::Vec4(0.2f, 0.2f, 0.3f, 1), -8, 8, -8, 8);
        if (!view.context) continue;
        view.viewer.frame();
        writeImage(*view.image, x < 0 ? "dof-reader-min" : "dof-reader-max");
    }
}

} // namespace dofguitest
