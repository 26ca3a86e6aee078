// The Map Texture tool in the running program: its button and menu item, its window in
// the tool panel, the prompts and point buttons that follow the middle-button picks,
// the texture preview, the palette mode's repetition input, the full view, and middle
// clicks in a viewport, one point each, a click that finds none saying why.
#include "ToolWindowFixture.h"
#include "../display/DisplayTestSupport.h"
#include "../support/GuiTestSupport.h"

#include <tools/MapTextureCommand.h>
#include <tools/MapTextureTool.h>

#include <app/CurrentEntries.h>
#include <app/MainWindowUi.h>
#include <app/Model.h>

#include <viewport/Viewport.h>
#include <viewport/ViewportHooks.h>

#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>

#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Multiline_Output.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Value_Input.H>

#include <cmath>
#include <set>

namespace maptextureguitest {

class MapTextureGuiTest : public ToolWindowFixture
{
protected:
    /// Texture 0 (an 8 x 8 checker) and o1 holding the quad f1 in z = 0.
    void SetUp() override
    {
        ToolWindowFixture::SetUp();
        if (!gui) return;
        ASSERT_TRUE(displaytest::writeCheckerImage(dir.file("tex.png")));
        displaytest::Builder b;
        b.texture(0, dir.file("tex.png"));
        fltapi::PrimNodeRecord* o1 = b.node(b.header, 4);
        o1->setName("o1", true);
        b.face(o1, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}})->setName("f1", true);
        ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("tree.flt")));
        script("zelk.openModel('" + dir.file("tree.flt") + "')\n");
        ASSERT_NE(gui->getCurrentModel(), nullptr);
        gui->getCurrentModel()->getSelectionSet()->selectByName(std::set<std::string>{"o1"}, true, false, false);
        Fl::check();
    }
    MapTextureTool* tool() const { return dynamic_cast<MapTextureTool*>(gui->getCurrentModel()->getTool()); }
    /// A middle-button pick as the viewport hands it to the tool.
    void pick(const osg::Vec3d& point)
    {
        tool()->recordOnNextApply = true;
        tool()->pickPoint(point);
        settle();
    }
};

void expectPlace(const Fl_Widget* widget, int x, int y, int w, int h, const char* label)
{
    ASSERT_NE(widget, nullptr) << label;
    EXPECT_EQ(widget->x(), x) << label;
    EXPECT_EQ(widget->y(), y) << label;
    EXPECT_EQ(widget->w(), w) << label;
    EXPECT_EQ(widget->h(), h) << label;
    EXPECT_STREQ(widget->label() ? widget->label() : "", label);
}

TEST_F(MapTextureGuiTest, ButtonOpensTheWindowAndPicksMapThroughThePrompts)
{
    MainWindowUi* ui = gui->getMainWindow();
    Model* model = gui->getCurrentModel();
    ZelkButton* button = ui->toolButton("MapTextureTool");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->active());
    EXPECT_STREQ(button->tooltip(), "Map Texture");
    button->value(1);
    button->do_callback();
    settle();
    ASSERT_NE(tool(), nullptr);
    MapTextureWindow* w = tool()->getWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->window->parent(), ui->toolPanelArea);
    EXPECT_TRUE(w->window->visible());
    EXPECT_STREQ(w->window->label(), "Map Texture");
    expectPlace(w->layerChoice, 10, 38, 75, 20, "Texture Layer:");
    EXPECT_EQ(w->layerChoice->size(), 9); // eight layers and the end
    EXPECT_STREQ(w->layerChoice->text(7), "Layer 7");
    expectPlace(w->newLayerButton, 90, 36, 115, 23, "Texture New Layer");
    expectPlace(w->addToPaletteButton, 10, 63, 150, 20, "Add To Palette");
    expectPlace(w->typeButtons[3], 110, 128, 85, 20, "Spherical");
    expectPlace(w->pointButtons[3], 12, 262, 75, 20, "Fourth");
    expectPlace(w->uvInputs[7], 145, 262, 50, 20, "");
    expectPlace(w->surface, 36, 316, 138, 138, "");
    expectPlace(w->fullViewButton, 67, 459, 75, 23, "Full View");
    expectPlace(w->horizontalInput, 15, 523, 100, 20, "Horizontal Repetions:");
    expectPlace(w->verticalInput, 15, 563, 100, 20, "Vertical Repetitions:");
    EXPECT_TRUE(w->typeButtons[0]->value());
    EXPECT_TRUE(w->freezeButton->value());
    EXPECT_FALSE(w->repetitionsInput->visible());
    EXPECT_FALSE(w->horizontalInput->active());
    EXPECT_TRUE(w->pointButtons[0]->active());
    EXPECT_FALSE(w->pointButtons[1]->active());
    EXPECT_FALSE(w->uvInputs[2]->active());
    EXPECT_EQ(w->pointButtons[1]->selection_color(), FL_GREEN);
    ASSERT_NE(w->surface->getImage(), nullptr) << "the current texture's preview";
    EXPECT_EQ(w->surface->getImage()->w(), 128) << "a small texture enlarged to fill the preview";
    EXPECT_EQ(viewportHooks().statusText(), "Pick planar texture mapping origin point with middle mouse button.");

    pick(osg::Vec3d(0, 0, 0));
    ASSERT_NE(tool()->getMarkers(), nullptr);
    EXPECT_EQ(tool()->getMarkers()->getName(), "MapTexture");
    EXPECT_TRUE(w->pointButtons[1]->active());
    EXPECT_TRUE(w->pointButtons[1]->value());
    EXPECT_EQ(viewportHooks().statusText(), "Pick planar texture mapping alignment point with middle mouse button.");
    pick(osg::Vec3d(2, 0, 0));
    EXPECT_EQ(viewportHooks().statusText(), "Pick planar texture mapping shear point with middle mouse button.");
    const size_t before = model->getCommandHistory().getUndoList().size();
    pick(osg::Vec3d(2, 2, 0));
    EXPECT_EQ(viewportHooks().statusText(), "");
    EXPECT_TRUE(tool()->isApplied());
    ASSERT_EQ(model->getCommandHistory().getUndoList().size(), before + 1);
    EXPECT_EQ(model->getCommandHistory().getUndoList().back()->getName(), "Map Texture");
    auto* f1 = dynamic_cast<fltapi::FaceRecord*>(node("o1")->getPrimaryChild(0));
    ASSERT_NE(f1, nullptr);
    EXPECT_EQ(f1->getTextureIndex(0), 0);
    osg::Vec2f uv;
    ASSERT_TRUE(vertexTextureCoordinate(f1->getVertex(2), uv));
    EXPECT_EQ(uv, osg::Vec2f(1, 1));
    zelktest::screenshot(ui->window, "map-texture-mapped");

    // Cylindrical with palette: two points, and one repetition input in place of two.
    w->typeButtons[2]->setonly();
    w->typeButtons[2]->do_callback();
    w->addToPaletteButton->value(1);
    w->addToPaletteButton->do_callback();
    settle();
    EXPECT_TRUE(w->repetitionsInput->visible());
    EXPECT_TRUE(w->repetitionsInput->active());
    EXPECT_FALSE(w->horizontalInput->visible());
    EXPECT_EQ(viewportHooks().statusText(), "Pick end point 1 of cylinder center line with middle mouse button.");
    zelktest::screenshot(ui->window, "map-texture-cylindrical");

    // The palette mode's mapping made the new entry the current mapping after the
    // mapping command. Undo starts a new sequence: markers gone, points to pick again;
    // the entry the sequence made leaves the file with it.
    ASSERT_EQ(model->getFltFile()->getTextureMappingPalettes().size(), 1u);
    EXPECT_EQ(model->getCommandHistory().getUndoList().back()->getName(), "Set Current Texture Mapping");
    model->getCommandHistory().undo();
    ASSERT_EQ(model->getCommandHistory().getUndoList().back()->getName(), "Map Texture");
    model->getCommandHistory().undo();
    settle();
    EXPECT_EQ(tool()->getMarkers(), nullptr);
    EXPECT_FALSE(tool()->isPicked(1));
    EXPECT_EQ(f1->getTextureIndex(0), -1);
    EXPECT_TRUE(model->getFltFile()->getTextureMappingPalettes().empty());

    // The menu item starts the tool as well.
    gui->setTool(nullptr);
    settle();
    Fl_Menu_Item* item = ui->findMenuItem("&Map Texture...");
    ASSERT_NE(item, nullptr);
    ui->menuBar->picked(item);
    settle();
    EXPECT_NE(tool(), nullptr);
}

TEST_F(MapTextureGuiTest, FullViewShowsTheTextureAtItsSizeAndDraggingMapsAgain)
{
    gui->setTool(new MapTextureTool);
    settle();
    ASSERT_NE(tool(), nullptr);
    MapTextureWindow* w = tool()->getWindow();
    for (const osg::Vec3d& p : {osg::Vec3d(0, 0, 0), osg::Vec3d(2, 0, 0), osg::Vec3d(2, 2, 0)}) pick(p);
    ASSERT_TRUE(tool()->isApplied());
    w->fullViewButton->do_callback();
    settle();
    Fl_Window* pickWindow = tool()->getPickWindow();
    ASSERT_NE(pickWindow, nullptr);
    EXPECT_STREQ(pickWindow->label(), "Pick Texture Mapping Points");
    EXPECT_EQ(pickWindow->w(), 81) << "never narrower than its Close button needs";
    EXPECT_EQ(pickWindow->h(), 8 + 45);
    EXPECT_TRUE(pickWindow->visible());
    TextureMappingSurface* surface = tool()->getPickSurface();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->w(), 8 + 16);

    // A drag of point 2 to u = 0.5 writes the inputs and maps with the new coordinates.
    std::array<osg::Vec2d, 4> points = surface->getPoints();
    points[1] = osg::Vec2d(0.5, 0);
    points[3] = points[2] - points[1] + points[0];
    w->surfacePointsDragged(points, 2);
    settle();
    EXPECT_DOUBLE_EQ(w->uvInputs[2]->value(), 0.5);
    auto* f1 = dynamic_cast<fltapi::FaceRecord*>(node("o1")->getPrimaryChild(0));
    osg::Vec2f uv;
    ASSERT_TRUE(vertexTextureCoordinate(f1->getVertex(1), uv));
    EXPECT_FLOAT_EQ(uv.x(), 0.5f);
    size_t maps = 0;
    for (const auto& command : gui->getCurrentModel()->getCommandHistory().getUndoList())
        maps += command->getName() == "Map Texture";
    EXPECT_EQ(maps, 1u) << "the same sequence, the same command";
    zelktest::screenshot(pickWindow, "map-texture-full-view");

    // A new selection starts a new sequence: with "Freeze" on the typed coordinates
    // stay, with it off they go back to the corners.
    Model* model = gui->getCurrentModel();
    model->getSelectionSet()->selectByName(std::set<std::string>{"f1"}, true, false, false);
    settle();
    EXPECT_EQ(tool()->getMarkers(), nullptr);
    EXPECT_FALSE(tool()->isPicked(1));
    EXPECT_DOUBLE_EQ(w->uvInputs[2]->value(), 0.5);
    w->freezeButton->value(0);
    model->getSelectionSet()->selectByName(std::set<std::string>{"o1"}, true, false, false);
    settle();
    EXPECT_DOUBLE_EQ(w->uvInputs[2]->value(), 1.0);

    // So does another current texture.
    pick(osg::Vec3d(0, 0, 0));
    ASSERT_TRUE(tool()->isPicked(1));
    static_cast<CurrentEntries&>(model->getCurrentEntries()).setCurrentTexture(-1, false);
    settle();
    EXPECT_FALSE(tool()->isPicked(1));
    EXPECT_EQ(tool()->getMarkers(), nullptr);
    gui->setTool(nullptr);
    settle();
}

// While a point is dragged on the pick window, the eight coordinate fields follow it,
// held on the texture; the selection is mapped again when the button is let go.
TEST_F(MapTextureGuiTest, TheCoordinateFieldsFollowAPointDraggedPastTheTexture)
{
    gui->setTool(new MapTextureTool);
    settle();
    ASSERT_NE(tool(), nullptr);
    MapTextureWindow* w = tool()->getWindow();
    for (const osg::Vec3d& p : {osg::Vec3d(0, 0, 0), osg::Vec3d(2, 0, 0), osg::Vec3d(2, 2, 0)}) pick(p);
    ASSERT_TRUE(tool()->isApplied());
    w->fullViewButton->do_callback();
    settle();
    Fl_Window* pickWindow = tool()->getPickWindow();
    TextureMappingSurface* surface = tool()->getPickSurface();
    ASSERT_TRUE(pickWindow && surface);
    // Pressed where the user would see it: on the window once it is mapped and drawn.
    // Until its first drawing the scroll area shows its scroll bars, which would take
    // the press (with a window manager the window maps later than without one).
    pickWindow->wait_for_expose();
    Fl::flush();
    auto* f1 = dynamic_cast<fltapi::FaceRecord*>(node("o1")->getPrimaryChild(0));
    osg::Vec2f before;
    ASSERT_TRUE(vertexTextureCoordinate(f1->getVertex(2), before));

    // Point 3 from the top right corner to the right of the texture, half way down.
    int sx = 0, sy = 0, tx = 0, ty = 0;
    surface->toScreen(osg::Vec2d(1, 1), sx, sy);
    surface->toScreen(osg::Vec2d(1.5, 0.5), tx, ty);
    const auto send = [pickWindow](int event, int x, int y) {
        Fl::e_x = x;
        Fl::e_y = y;
        Fl::e_x_root = pickWindow->x_root() + x;
        Fl::e_y_root = pickWindow->y_root() + y;
        Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
        Fl::e_state = event == FL_RELEASE ? 0 : FL_BUTTON1;
        Fl::handle(event, pickWindow);
    };
    send(FL_PUSH, sx, sy);
    send(FL_DRAG, tx, ty);
    EXPECT_EQ(w->uvInputs[4]->value(), 1.0);
    EXPECT_EQ(w->uvInputs[5]->value(), 0.5);
    EXPECT_EQ(w->uvInputs[6]->value(), 0.0) << "point 4, the parallelogram's corner";
    EXPECT_EQ(w->uvInputs[7]->value(), 0.5);
    osg::Vec2f during;
    ASSERT_TRUE(vertexTextureCoordinate(f1->getVertex(2), during));
    EXPECT_EQ(during, before) << "nothing is mapped while the button is down";
    send(FL_RELEASE, tx, ty);
    settle();
    osg::Vec2f after;
    ASSERT_TRUE(vertexTextureCoordinate(f1->getVertex(2), after));
    EXPECT_FLOAT_EQ(after.y(), 0.5f);
    gui->setTool(nullptr);
    settle();
}

namespace {

/// A middle-button press and release at `at` (pixels) of `pane`, as the toolkit hands them.
void middleClick(Viewport* pane, const osg::Vec2f& at)
{
    const int x = static_cast<int>(std::lround(at.x())), y = static_cast<int>(std::lround(at.y()));
    for (const int event : {FL_MOVE, FL_PUSH, FL_RELEASE})
        zelktest::mouseEvent(pane, event, FL_MIDDLE_MOUSE, event == FL_PUSH ? FL_BUTTON2 : 0, x, y);
}

/// The texts of the message boxes the next step shows, closed as their OK button would.
void collectMessages(std::vector<std::string>& texts)
{
    zelktest::whenShown([&texts] {
        std::vector<Fl_Window*> windows;
        for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) windows.push_back(w);
        for (Fl_Window* w : windows)
        {
            if (!w->modal() || !w->shown()) continue;
            for (int i = 0; i < w->children(); ++i)
                if (Fl_Group* group = w->child(i)->as_group())
                    for (int j = 0; j < group->children(); ++j)
                        if (auto* text = dynamic_cast<Fl_Multiline_Output*>(group->child(j)))
                            texts.push_back(text->value());
            zelktest::screenshot(w, "map-texture-message");
            w->hide();
        }
    });
}

} // namespace

// One middle click accepts one point. With the grid hidden a click finds none: it
// says why and leaves the next click to set the first point, and only that one.
TEST_F(MapTextureGuiTest, AMiddleClickThatFindsNoPointSaysWhyAndTheNextSetsOnePoint)
{
    gui->setTool(new MapTextureTool);
    settle();
    ASSERT_NE(tool(), nullptr);
    MapTextureWindow* w = tool()->getWindow();
    Viewport* pane = gui->getCurrentModel()->getPanes().getViewports().front();
    pane->fitInView();
    settle();
    const osg::Vec2f centre(static_cast<float>(pane->w()) / 2, static_cast<float>(pane->h()) / 2);

    pane->setGridShown(false);
    std::vector<std::string> messages;
    collectMessages(messages);
    middleClick(pane, centre);
    settle();
    const std::vector<std::string> why = {"No point was picked: points are picked on the grid, which is hidden."};
    EXPECT_EQ(messages, why);
    EXPECT_FALSE(tool()->isPicked(1));
    EXPECT_FALSE(tool()->recordOnNextApply);
    EXPECT_TRUE(w->pointButtons[0]->value());
    EXPECT_EQ(viewportHooks().statusText(), "Pick planar texture mapping origin point with middle mouse button.");

    pane->setGridShown(true);
    settle();
    middleClick(pane, centre);
    settle();
    EXPECT_EQ(messages, why) << "a click on the grid says nothing";
    EXPECT_TRUE(tool()->isPicked(1));
    EXPECT_FALSE(tool()->isPicked(2));
    EXPECT_TRUE(w->pointButtons[1]->value());
    ASSERT_NE(tool()->getMarkerVertices(), nullptr);
    EXPECT_EQ(tool()->getMarkerVertices()->size(), 1u);
    EXPECT_EQ(viewportHooks().statusText(), "Pick planar texture mapping alignment point with middle mouse button.");
    zelktest::screenshot(gui->getMainWindow()->window, "map-texture-one-point");
    gui->setTool(nullptr);
    settle();
}

} // namespace maptextureguitest
