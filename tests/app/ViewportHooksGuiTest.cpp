// What a viewport asks of the program, through the program's own answers: hiding
// in one viewport, the screen capture's file dialog, the grid dialogs and their
// refusals, the sensitivity window, the script's refusal of a zero grid spacing, and
// the attribute tool of a double click.
#include "MainWindowFixture.h"

#include "../display/DisplayTestSupport.h"

#include <attributes/AttributeTool.h>
#include <attributes/ObjectAttributeGui.h>

#include <app/EventHandler.h>
#include <app/Gui.h>
#include <app/MainWindowUi.h>
#include <app/Model.h>
#include <app/NativeFileChooser.h>

#include <tools/RotateTool.h>

#include <tree/TreeView.h>

#include <viewport/Grid.h>
#include <viewport/ModManipulator.h>
#include <viewport/Mouse3D.h>
#include <viewport/ViewportHooks.h>
#include <viewport/SensitivityGui.h>
#include <viewport/Viewport.h>

#include <selection/SelectionSet.h>

#include <scripting/ScriptEditorWindow.h>
#include <scripting/ScriptRun.h>
#include <scripting/ScriptRunner.h>

#include <app/MainWindowController.h>
#include <app/ScriptSession.h>

#include <framework/CommandHistory.h>

#include <display/ModUserData.h>

#include <framework/Dialogs.h>
#include <framework/Settings.h>
#include <framework/PreferencesWindow.h>

#include <framework/base/Preferences.h>
#include <framework/base/Util.h>

#include <fltapi/PrimaryRecords.h>

#include <support/GuiTestSupport.h>
#include <support/TestInputDevice.h>
#include <support/TestSupport.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multiline_Output.H>
#include <FL/Fl_Slider.H>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/NodeVisitor>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <sys/stat.h>

namespace {


bool exists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

class ViewportHooksTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        if (!gui) return;
        // One pane: a document opened from now on gets this layout.
        Preferences::instance()->viewportLayout = 1;
        // Messages come as modal dialogs: each is read and confirmed.
        Fl::add_timeout(0.05, confirmMessages, this);
    }
    void TearDown() override
    {
        if (gui) Fl::remove_timeout(confirmMessages, this);
        MainWindowFixture::TearDown();
    }
    static void confirmMessages(void* data)
    {
        auto* test = static_cast<ViewportHooksTest*>(data);
        for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
        {
            if (!w->shown() || w->children() == 0) continue;
            Fl_Multiline_Output* text = nullptr;
            Fl_Button* ok = nullptr;
            std::function<void(Fl_Group*)> find = [&](Fl_Group* group) {
                for (int i = 0; i < group->children(); ++i)
                {
                    Fl_Widget* child = group->child(i);
                    if (auto* t = dynamic_cast<Fl_Multiline_Output*>(child)) text = t;
                    auto* b = dynamic_cast<Fl_Button*>(child);
                    if (b && b->label() && std::string(b->label()) == "OK") ok = b;
                    if (Fl_Group* inner = child->as_group()) find(inner);
                }
            };
            find(w);
            if (text && ok)
            {
                test->messages.push_back(text->value());
                ok->do_callback();
                break;
            }
        }
        Fl::repeat_timeout(0.05, confirmMessages, data);
    }
    /// A document of one square face (facing the default view) open in the window.
    Model* openSquare()
    {
        displaytest::Builder builder;
        fltapi::PrimNodeRecord* object = builder.node(builder.node(builder.header, 2), 4);
        face = builder.face(object, {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}});
        displaytest::Builder::setColour(face, 255, 0, 0, 0);
        EXPECT_TRUE(builder.file->write(dir.file("square.flt"), 1620));
        gui->getDocuments().openCB(dir.file("square.flt"), false);
        Model* model = gui->getCurrentModel();
        if (!model) return nullptr;
        const std::vector<Viewport*>& panes = model->getPanes().getViewports();
        runFor(30, [&] { return !panes.empty() && panes[0]->visible_r(); });
        viewport = panes.empty() ? nullptr : panes[0];
        face = static_cast<fltapi::FaceRecord*>(
            model->getFltFile()->getHeader()->getPrimaryChild(0)->getPrimaryChild(0)->getPrimaryChild(0));
        if (viewport) model->getPanes().setActivePane(viewport);
        return model;
    }
    /// A key typed into the viewport that has the keyboard focus.
    void type(int key, int state = 0)
    {
        Fl::focus(viewport);
        Fl::e_keysym = key;
        Fl::e_state = state;
        static char text[2];
        text[0] = static_cast<char>(key);
        Fl::e_text = text;
        Fl::e_length = 1;
        Fl::handle(FL_KEYBOARD, gui->getMainWindow()->window);
        Fl::e_state = 0;
    }
    Viewport* viewport = nullptr;
    fltapi::FaceRecord* face = nullptr;
    std::vector<std::string> messages;
};

} // namespace

TEST_F(ViewportHooksTest, HideSelectedTakesTheFaceOutOfThatViewportOnly)
{
    Model* model = openSquare();
    ASSERT_NE(viewport, nullptr);
    model->getSelectionSet()->selectAll(POLYGON_MODE, true, false);
    type('h');
    // The viewport culls with its bit: a face whose display lacks it is not drawn there.
    const ModUserData* data = ModUserData::find(face);
    ASSERT_NE(data, nullptr);
    EXPECT_NE(viewport->getNodeMask(), 0u);
    EXPECT_EQ(data->getNodeMask() & viewport->getNodeMask(), 0u);
    type('U');
    EXPECT_EQ(ModUserData::find(face)->getNodeMask() & viewport->getNodeMask(), viewport->getNodeMask());
}

TEST_F(ViewportHooksTest, CaptureScreenAsksForAFileAndWritesTheImage)
{
    openSquare();
    ASSERT_NE(viewport, nullptr);
    struct Answer
    {
        std::string name;
        bool asked = false;
        static void run(void* data)
        {
            auto* answer = static_cast<Answer*>(data);
            Fl_File_Chooser* chooser = NativeFileChooser::shownChooser();
            if (!chooser)
            {
                Fl::repeat_timeout(0.05, run, data);
                return;
            }
            answer->asked = true;
            chooser->value(answer->name.c_str());
            chooser->hide();
        }
    } answer{dir.file("shot")};
    Fl::add_timeout(0.1, Answer::run, &answer);
    type('b');
    Fl::remove_timeout(Answer::run, &answer);
    EXPECT_TRUE(answer.asked);
    // The first filter is JPEG: its extension is added, and the next frame writes the file.
    runFor(30, [&] { return exists(dir.file("shot.jpg")); });
    EXPECT_TRUE(exists(dir.file("shot.jpg")));
    EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(ViewportHooksTest, GridDialogsOpenFromTheKeysApplyAndRefuseWithAMessage)
{
    openSquare();
    ASSERT_NE(viewport, nullptr);
    Grid& grid = viewport->getGrid();

    type('e');
    NonModalInputDialog* spacing = gui->getViewDialogs().getGridSpacingDialog();
    ASSERT_NE(spacing, nullptr);
    EXPECT_TRUE(spacing->window->shown());
    EXPECT_STREQ(spacing->window->label(), "Grid Spacing");
    std::ostringstream shown;
    shown << grid.getSpacing();
    EXPECT_EQ(std::string(spacing->input->value()), shown.str());
    // Each text refused with the message, the grid as it was and the text left.
    const auto expectRefused = [&](NonModalInputDialog* dialog, std::initializer_list<const char*> texts,
                                   const char* message, const std::function<void()>& unchanged) {
        for (const char* refused : texts)
        {
            SCOPED_TRACE(refused);
            messages.clear();
            dialog->input->value(refused);
            dialog->applyButton->do_callback();
            runFor(10, [&] { return !messages.empty(); });
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], message);
            unchanged();
            EXPECT_STREQ(dialog->input->value(), refused);
        }
    };
    const double before = grid.getSpacing();
    // Too large a number is none either, as is one followed by more.
    expectRefused(spacing, {"0", "-1", "abc", "1e400", "1-2"}, "Invalid grid spacing.",
                  [&] { EXPECT_EQ(grid.getSpacing(), before); });
    spacing->input->value("0.25");
    spacing->applyButton->do_callback();
    EXPECT_EQ(grid.getSpacing(), 0.25);
    EXPECT_EQ(viewport->preferences.getGridSpacing(), 0.25);
    EXPECT_STREQ(spacing->input->value(), "0.25");
    spacing->closeButton->do_callback();
    EXPECT_FALSE(spacing->window->shown());

    type('d');
    NonModalInputDialog* offset = gui->getViewDialogs().getGridOffsetDialog();
    ASSERT_NE(offset, nullptr);
    EXPECT_TRUE(offset->window->shown());
    EXPECT_STREQ(offset->input->value(), "0");
    const osg::Vec3d origin = grid.getOrigin();
    offset->input->value("2.5");
    offset->input->do_callback(); // Enter
    EXPECT_NEAR((grid.getOrigin() - origin).length(), 2.5, 1e-9);
    EXPECT_STREQ(offset->input->value(), "0");
    expectRefused(offset, {"x2", "1e400", "-1e999", "2-1"}, "Invalid grid offset.",
                  [&] { EXPECT_NEAR((grid.getOrigin() - origin).length(), 2.5, 1e-9); });
    offset->closeButton->do_callback();
    EXPECT_FALSE(offset->window->shown());
}

TEST_F(ViewportHooksTest, SensitivityWindowSetsThePreferencesAndThePreferencesWindow)
{
    // Without a document the window changes nothing.
    Fl::e_keysym = 't';
    Fl::e_state = FL_CTRL;
    Fl::handle(FL_SHORTCUT, gui->getMainWindow()->window);
    Fl::e_state = 0;
    SensitivityGui* sensitivity = gui->getViewDialogs().getSensitivityDialog();
    ASSERT_NE(sensitivity, nullptr);
    EXPECT_TRUE(sensitivity->window->shown());
    EXPECT_FALSE(sensitivity->pan->active()) << "automatic pan at start";
    sensitivity->rotate->value(10);
    sensitivity->rotate->do_callback();
    EXPECT_EQ(Preferences::instance()->rotateSensitivity, 50);

    openSquare();
    ASSERT_NE(viewport, nullptr);
    sensitivity->autoPan->value(0);
    sensitivity->autoPan->do_callback();
    EXPECT_TRUE(sensitivity->pan->active());
    sensitivity->pan->value(37.9);
    sensitivity->pan->do_callback();
    const Preferences& p = *Preferences::instance();
    EXPECT_FALSE(p.autoPanSensitivity);
    EXPECT_EQ(p.panSensitivity, 37);
    EXPECT_EQ(p.rotateSensitivity, 10);
    auto* preferences = dynamic_cast<PreferencesWindow*>(p.window);
    ASSERT_NE(preferences, nullptr);
    EXPECT_EQ(preferences->panSlider->value(), 37);
    EXPECT_TRUE(preferences->panSlider->active());
    EXPECT_EQ(preferences->autoPan->value(), 0);
    sensitivity->window->do_callback();
    EXPECT_FALSE(sensitivity->window->shown());
}

TEST_F(ViewportHooksTest, ScriptGridSpacingOfZeroStopsTheScriptWithTheReason)
{
    // The program itself, in script mode.
    std::ofstream(dir.file("zero.lua")) << "zelk.setGridSpacing(0)\n";
    const std::string command = "env -u DISPLAY ZELKON_LOG= " ZELKON_PROGRAM " " + dir.file("zero.lua") + " > " +
                                dir.file("out") + " 2>&1";
    EXPECT_NE(std::system(command.c_str()), 0);
    std::ifstream in(dir.file("out"));
    const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(out.find("Invalid grid spacing."), std::string::npos) << out;
}

// A script run in the editor sets the grid of the document's pane as the dialogs do.
TEST_F(ViewportHooksTest, ScriptSetsTheGridOfTheDocumentsPane)
{
    openSquare();
    ASSERT_NE(viewport, nullptr);
    Grid& grid = viewport->getGrid();
    const osg::Vec3d origin = grid.getOrigin();
    std::ofstream(dir.file("grid.lua")) << "zelk.setGridSpacing(0.5)\nzelk.addGridOffset(2)\n";
    std::string error;
    ASSERT_TRUE(zelk::runScriptInEditor(dir.file("grid.lua"), {}, error)) << error;
    EXPECT_EQ(grid.getSpacing(), 0.5);
    EXPECT_EQ(viewport->preferences.getGridSpacing(), 0.5);
    EXPECT_NEAR((grid.getOrigin() - origin).length(), 2.0, 1e-9);
}

// The line "Align To Polygon" records replays: the grid goes into the plane of the one
// selected polygon, with its origin at the polygon's first vertex.
TEST_F(ViewportHooksTest, ScriptAlignsTheGridToTheSelectedPolygon)
{
    openSquare();
    ASSERT_NE(viewport, nullptr);
    const osg::Vec3d origin = viewport->getGrid().getOrigin();
    // Nothing selected: the grid stays where it was.
    std::ofstream(dir.file("none.lua")) << "assert(zelk.alignGridToPolygon() == false)\n";
    std::string error;
    ASSERT_TRUE(zelk::runScriptInEditor(dir.file("none.lua"), {}, error)) << error;
    EXPECT_EQ(viewport->getGrid().getOrigin(), origin);
    std::ofstream(dir.file("align.lua")) << "zelk.selectAll('POLYGON')\n"
                                            "assert(zelk.alignGridToPolygon() == true)\n";
    ASSERT_TRUE(zelk::runScriptInEditor(dir.file("align.lua"), {}, error)) << error;
    EXPECT_NEAR((viewport->getGrid().getOrigin() - osg::Vec3d(-1, 0, -1)).length(), 0.0, 1e-6);
}

namespace {

void expectPoint(const osg::Vec3d& actual, const osg::Vec3d& expected, const char* what)
{
    EXPECT_NEAR((actual - expected).length(), 0.0, 1e-9)
        << what << ": " << actual.x() << ", " << actual.y() << ", " << actual.z();
}

/// The grid's three points and the pivot, to compare whole states.
struct GridAndPivot
{
    osg::Vec3d origin, pointOnAxis, thirdPoint, pivot;
    double spacing = 0.0;
    GridAndPivot(Viewport* viewport, Model* model)
        : origin(viewport->getGrid().getOrigin()), pointOnAxis(viewport->getGrid().getPointOnAxis()),
          thirdPoint(viewport->getGrid().getThirdPoint()), pivot(model->getSelectionSet()->getPivot()),
          spacing(viewport->getGrid().getSpacing())
    {
    }
    void expectSame(const GridAndPivot& other) const
    {
        expectPoint(origin, other.origin, "origin");
        expectPoint(pointOnAxis, other.pointOnAxis, "point on axis");
        expectPoint(thirdPoint, other.thirdPoint, "third point");
        expectPoint(pivot, other.pivot, "pivot");
        EXPECT_EQ(spacing, other.spacing);
    }
};

} // namespace

// The pivot and grid functions of a script run in the editor: each change read back
// through the script's getters and through the viewport's grid.
TEST_F(ViewportHooksTest, ScriptMovesThePivotAndSetsAndReadsTheGrid)
{
    Model* model = openSquare();
    ASSERT_NE(viewport, nullptr);
    model->getSelectionSet()->selectAll(POLYGON_MODE, true, false);
    const Grid& grid = viewport->getGrid();
    const auto& undo = model->getCommandHistory().getUndoList();
    auto run = [&](const std::string& text) {
        std::ofstream(dir.file("grid.lua")) << text;
        std::string error;
        EXPECT_TRUE(zelk::runScriptInEditor(dir.file("grid.lua"), {}, error)) << text << "\n" << error;
    };

    // In the editor the pivot becomes the user's, one undoable step.
    const size_t before = undo.size();
    run("zelk.changePivot(1, 2, 3)\n"
        "local x, y, z = zelk.getPivot()\n"
        "assert(x == 1 and y == 2 and z == 3, 'pivot read back')\n");
    expectPoint(model->getSelectionSet()->getPivot(), osg::Vec3d(1, 2, 3), "pivot");
    ASSERT_EQ(undo.size(), before + 1);
    EXPECT_EQ(undo.back()->getScriptText(), "zelk.changePivot(1, 2, 3)");
    model->getCommandHistory().undo();
    EXPECT_NE(model->getSelectionSet()->getPivot(), osg::Vec3d(1, 2, 3));

    struct Case
    {
        const char* script;
        osg::Vec3d origin, pointOnAxis, thirdPoint;
    };
    const Case cases[] = {
        {"zelk.setXZGrid()", {0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
        {"zelk.setYZGrid()", {0, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        // The whole grid moves with its origin.
        {"zelk.setXYGrid() zelk.setGridOrigin(10, 0, 0)", {10, 0, 0}, {11, 0, 0}, {10, 1, 0}},
        // Along the grid's normal, the z axis of an XY grid.
        {"zelk.setXYGrid() zelk.addGridOffset(2)", {0, 0, 2}, {1, 0, 2}, {0, 1, 2}},
        // The grid turns (here a quarter about x) until the point lies on its axis.
        {"zelk.setYZGrid() zelk.setGridPointOnAxis(0, 0, 2)", {0, 0, 0}, {0, 0, 2}, {0, -1, 0}},
        {"zelk.setXYGrid() zelk.setGridThirdPoint(0, 3, 3)", {0, 0, 0}, {1, 0, 0}, {0, 3, 3}},
    };
    for (const Case& c : cases)
    {
        // The getters give what the grid holds.
        std::ostringstream check;
        check.precision(17);
        check << c.script << "\nlocal function near(p, x, y, z) return math.abs(x - p[1]) + math.abs(y - p[2]) + "
                             "math.abs(z - p[3]) < 1e-9 end\n";
        const std::pair<const char*, osg::Vec3d> getters[] = {
            {"getGridOrigin", c.origin}, {"getGridPointOnAxis", c.pointOnAxis}, {"getGridThirdPoint", c.thirdPoint}};
        for (const auto& g : getters)
            check << "assert(near({" << g.second.x() << ", " << g.second.y() << ", " << g.second.z() << "}, zelk."
                  << g.first << "()), '" << g.first << "')\n";
        run(check.str());
        SCOPED_TRACE(c.script);
        expectPoint(grid.getOrigin(), c.origin, "origin");
        expectPoint(grid.getPointOnAxis(), c.pointOnAxis, "point on axis");
        expectPoint(grid.getThirdPoint(), c.thirdPoint, "third point");
    }
    // Grid changes are no document changes: nothing was added to the history.
    EXPECT_EQ(undo.size(), before);

    // A batch run (its own document, closed when it ends) moves the pivot without a command.
    std::ofstream(dir.file("batch.lua")) << "zelk.openModel(" << Util::quoteLuaString(dir.file("square.flt"))
                                         << ")\nzelk.selectAll('POLYGON')\nzelk.changePivot(-4, 5, 0.5)\n";
    ScriptRunner batch(true);
    ScriptRunner::setScriptRunner(&batch);
    std::string error;
    EXPECT_TRUE(batch.runScriptFile(dir.file("batch.lua"), error, {}, {}, std::string())) << error;
    ScriptRunner::setScriptRunner(nullptr);
    ModelBase* batchModel = batch.getCurrentModel();
    ASSERT_NE(batchModel, nullptr);
    expectPoint(batchModel->getSelectionSet()->getPivot(), osg::Vec3d(-4, 5, 0.5), "batch pivot");
    for (const auto& command : batchModel->getCommandHistory().getUndoList())
        EXPECT_EQ(command->getScriptText().find("changePivot"), std::string::npos);
}

// Values that are not finite, and points that would leave the grid without a plane,
// stop the script with the reason; the grid and the pivot stay as they were.
TEST_F(ViewportHooksTest, ScriptPivotAndGridRefuseNonFiniteValuesAndPointsWithoutAPlane)
{
    Model* model = openSquare();
    ASSERT_NE(viewport, nullptr);
    model->getSelectionSet()->selectAll(POLYGON_MODE, true, false);
    std::ofstream(dir.file("start.lua")) << "zelk.setXYGrid() zelk.setGridOrigin(1, 2, 3) zelk.changePivot(0.5, 0, 0)\n";
    std::string error;
    ASSERT_TRUE(zelk::runScriptInEditor(dir.file("start.lua"), {}, error)) << error;
    const GridAndPivot start(viewport, model);
    const size_t commands = model->getCommandHistory().getUndoList().size();
    const std::pair<const char*, const char*> refused[] = {
        {"zelk.changePivot(0/0, 0, 0)", "Invalid pivot point."},
        {"zelk.changePivot(0, math.huge, 0)", "Invalid pivot point."},
        {"zelk.setGridOrigin(math.huge, 0, 0)", "Invalid grid origin."},
        {"zelk.setGridPointOnAxis(0, -math.huge, 0)", "Invalid grid point on axis."},
        {"zelk.setGridThirdPoint(0, 0, 0/0)", "Invalid grid third point."},
        // So far out that the origin and its neighbours round to one point.
        {"zelk.setGridOrigin(1e300, 0, 0)", "Grid origin doesn't define a valid plane."},
        {"zelk.setGridPointOnAxis(1, 2, 3)", "Grid point on axis doesn't define a valid plane."},
        // On the line through the origin and the point on axis.
        {"zelk.setGridThirdPoint(5, 2, 3)", "Grid third point doesn't define a valid plane."},
        {"zelk.setGridThirdPoint(1, 2, 3)", "Grid third point doesn't define a valid plane."},
    };
    for (const auto& row : refused)
    {
        std::ofstream(dir.file("refused.lua")) << row.first << "\n";
        error.clear();
        EXPECT_FALSE(zelk::runScriptInEditor(dir.file("refused.lua"), {}, error)) << row.first;
        EXPECT_NE(error.find(row.second), std::string::npos) << row.first << ": " << error;
        GridAndPivot(viewport, model).expectSame(start);
        EXPECT_EQ(model->getCommandHistory().getUndoList().size(), commands) << row.first;
    }
}

// Pivot and grid work done in the window while the Script Editor records replays,
// from the recorded lines, to the same grid and pivot.
TEST_F(ViewportHooksTest, PivotAndGridWorkRecordedInTheScriptEditorReplaysToTheSameState)
{
    Model* model = openSquare();
    ASSERT_NE(viewport, nullptr);
    model->getSelectionSet()->selectAll(POLYGON_MODE, true, false);
    Grid& grid = viewport->getGrid();
    grid.setXY();
    model->getSelectionSet()->setPivot(osg::Vec3d(), 0, true);
    const GridAndPivot start(viewport, model);

    gui->getWindowController().showScriptEditor();
    ScriptEditorWindow* editor = gui->getScriptSession().getScriptEditor();
    ASSERT_NE(editor, nullptr);
    gui->getScriptSession().setRecording(true);
    // The viewport menu's XZ preset, the Grid Spacing and Grid Offset dialogs, three
    // points picked to align the grid, a picked new origin and a Ctrl-picked pivot.
    viewport->alignGridFromMenu(2);
    type('e');
    NonModalInputDialog* spacing = gui->getViewDialogs().getGridSpacingDialog();
    ASSERT_NE(spacing, nullptr);
    spacing->input->value("0.5");
    spacing->applyButton->do_callback();
    spacing->closeButton->do_callback();
    type('d');
    NonModalInputDialog* offset = gui->getViewDialogs().getGridOffsetDialog();
    ASSERT_NE(offset, nullptr);
    offset->input->value("2.5");
    offset->applyButton->do_callback();
    offset->closeButton->do_callback();
    viewport->alignGridFromMenu(4);
    viewport->alignGridStep(osg::Vec3f(1, 0.5f, 0));
    viewport->alignGridStep(osg::Vec3f(3, 0.5f, 1));
    viewport->alignGridStep(osg::Vec3f(1, 2.5f, 0.25f));
    viewport->alignGridFromMenu(6);
    viewport->translateGridOrigin(osg::Vec3f(0.5f, -1.5f, 2));
    viewportSelectionHooks().setPivot(model->getSelectionSet(), osg::Vec3d(0.25, -1.5, 2), 1);
    gui->getScriptSession().setRecording(false);
    const GridAndPivot done(viewport, model);
    ASSERT_NE(done.origin, start.origin);

    const std::string recorded = editor->getScript();
    for (const char* line : {"zelk.setXZGrid()", "zelk.setGridSpacing(0.5)", "zelk.addGridOffset(2.5)",
                             "zelk.setGridOrigin(1, 0.5, 0)", "zelk.setGridPointOnAxis(3, 0.5, 1)",
                             "zelk.setGridThirdPoint(1, 2.5, 0.25)", "zelk.setGridOrigin(0.5, -1.5, 2)",
                             "zelk.changePivot(0.25, -1.5, 2)"})
        EXPECT_NE(recorded.find(line), std::string::npos) << line << " in\n" << recorded;

    // Back to the start, then the recording.
    grid.setXY();
    grid.setSpacing(start.spacing, false);
    model->getSelectionSet()->setPivot(osg::Vec3d(), 0, true);
    GridAndPivot(viewport, model).expectSame(start);
    std::ofstream(dir.file("recorded.lua")) << recorded;
    std::string error;
    ASSERT_TRUE(zelk::runScriptInEditor(dir.file("recorded.lua"), {}, error)) << error << "\n" << recorded;
    GridAndPivot(viewport, model).expectSame(done);
}

TEST_F(ViewportHooksTest, DoubleClickOnAnObjectRowStartsTheAttributeToolWithItsPanel)
{
    Model* model = openSquare();
    ASSERT_NE(model, nullptr);
    const fltapi::Record* object = model->getFltFile()->getHeader()->getPrimaryChild(0)->getPrimaryChild(0);
    TreeView* tree = model->getTreeView();
    ASSERT_NE(tree, nullptr);
    // The rows are laid out when the pane is drawn.
    AddTreeButtonVisitor::TreeButton* row = nullptr;
    runFor(30, [&] {
        const auto& entries = tree->getRowBuilder().entries();
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].record == object && !entries[i].isRun()) row = tree->rowWidget({static_cast<int>(i), -1});
        return row != nullptr;
    });
    ASSERT_NE(row, nullptr);

    // A double click on the object's row: the first click selects it, the second asks for the attribute tool.
    Fl_Window* window = row->window();
    const int x = row->x() + row->w() / 2, y = row->y() + row->h() / 2;
    for (int clicks = 0; clicks < 2; ++clicks)
    {
        Fl::e_clicks = clicks;
        zelktest::click(window, x, y);
    }
    Fl::e_clicks = 0;
    EXPECT_TRUE(model->getSelectionSet()->isRecordSelected(object));
    // The attribute tool is the model's tool, its button is on, and the object panel shows the object.
    auto* tool = dynamic_cast<AttributeTool*>(model->getTool());
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(gui->getMainWindow()->toolButton("AttributeTool")->value(), 1);
    auto* panel = dynamic_cast<ObjectAttributeGui*>(tool->getPanel());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->name->value(), object->getName());
    EXPECT_TRUE(model->getSelectionSet()->isRecordSelected(object));
    // The viewport's double click reaches the same answer of the program: a new tool, the same panel kind.
    gui->setTool(nullptr);
    viewportHooks().startAttributeTool(model);
    tool = dynamic_cast<AttributeTool*>(model->getTool());
    ASSERT_NE(tool, nullptr);
    EXPECT_NE(dynamic_cast<ObjectAttributeGui*>(tool->getPanel()), nullptr);
    gui->setTool(nullptr);
}

namespace {

/// The program's own 60 Hz poll running with a test device; both go at the end.
struct PolledTestDevice
{
    PolledTestDevice() : state(zelktest::TestInputDevice::install()) { EventHandler::instance(); }
    ~PolledTestDevice()
    {
        EventHandler::destroy();
        Mouse3D::destroy();
    }
    std::shared_ptr<zelktest::TestInputDevice::State> state;
};

float panOrZoomFor(int slider) { return static_cast<float>(std::pow(slider / 100.0, 21) * 20000000.0 + 0.1); }
float rotateFor(int slider)
{
    return static_cast<float>(std::pow(slider / 100.0, 4) * 127.0 * osg::PI / 16.0 + osg::PI / 16.0);
}

} // namespace

TEST_F(ViewportHooksTest, SensitivityWindowRangesReachTheCameraAndRotateMovesWithBothAuto)
{
    openSquare();
    ASSERT_NE(viewport, nullptr);
    gui->getViewDialogs().showSensitivity();
    SensitivityGui* s = gui->getViewDialogs().getSensitivityDialog();
    ASSERT_NE(s, nullptr);
    ModManipulator& camera = *viewport->getManipulator();

    // Both Auto on: Pan and Zoom cannot be moved, Rotate still sets the camera.
    EXPECT_FALSE(s->pan->active());
    EXPECT_FALSE(s->zoom->active());
    const float autoPan = camera.getPanSensitivity(), autoZoom = camera.getZoomSensitivity();
    for (int value : {0, 100, 35})
    {
        s->rotate->value(value);
        s->rotate->do_callback();
        EXPECT_FLOAT_EQ(camera.getRotateSensitivity(), rotateFor(value)) << value;
        EXPECT_EQ(Preferences::instance()->rotateSensitivity, value);
    }
    EXPECT_FLOAT_EQ(camera.getRotateSensitivity(), rotateFor(35));
    EXPECT_NEAR(rotateFor(0), osg::PI / 16, 1e-6);
    EXPECT_NEAR(rotateFor(100), 8 * osg::PI, 1e-5);
    EXPECT_EQ(camera.getPanSensitivity(), autoPan) << "automatic pan follows the model, not the slider";
    EXPECT_EQ(camera.getZoomSensitivity(), autoZoom);

    // Auto off: 0 gives the smallest pan and zoom, 100 the largest.
    for (Fl_Check_Button* check : {s->autoPan, s->autoZoom})
    {
        check->value(0);
        check->do_callback();
    }
    const struct
    {
        int value;
        float expected;
    } ends[] = {{0, 0.1f}, {100, 20000000.0f}, {50, panOrZoomFor(50)}};
    for (const auto& end : ends)
    {
        for (Fl_Slider* slider : {s->pan, s->zoom})
        {
            slider->value(end.value);
            slider->do_callback();
        }
        EXPECT_FLOAT_EQ(camera.getPanSensitivity(), end.expected) << end.value;
        EXPECT_FLOAT_EQ(camera.getZoomSensitivity(), end.expected) << end.value;
    }
    EXPECT_NEAR(camera.getPanSensitivity(), 9.637, 1e-3);
}

TEST_F(ViewportHooksTest, InputDeviceMovesTheCurrentViewportsCameraByTheSensitivityWindow)
{
    openSquare();
    ASSERT_NE(viewport, nullptr);
    PolledTestDevice device;
    ASSERT_TRUE(Mouse3D::instance()->isConnected());

    gui->getViewDialogs().showSensitivity();
    SensitivityGui* s = gui->getViewDialogs().getSensitivityDialog();
    ASSERT_NE(s, nullptr);
    for (Fl_Check_Button* check : {s->autoPan, s->autoZoom})
    {
        check->value(0);
        check->do_callback();
    }
    const struct
    {
        Fl_Slider* slider;
        int value;
    } sliders[] = {{s->pan, 60}, {s->zoom, 40}, {s->rotate, 70}};
    for (const auto& each : sliders)
    {
        each.slider->value(each.value);
        each.slider->do_callback();
    }
    const double pan = panOrZoomFor(60), zoom = panOrZoomFor(40), rotate = rotateFor(70);
    ModManipulator& camera = *viewport->getManipulator();

    // The fit key frames the square (about the origin) again after the camera left it.
    camera.setView(osg::Vec3f(5, 5, 5), 3.0, camera.getRotation());
    device.state->keysDown = {31};
    runFor(10, [&] { return camera.getCentre().length() < 1e-4; });
    device.state->keysDown.clear();
    EXPECT_LT(camera.getCentre().length(), 1e-4);
    Fl::wait(0.05);

    // One reading: pan, zoom and a turn about the camera's up axis.
    const osg::Vec3d centre0(camera.getCentre());
    const double distance0 = camera.getDistance();
    osg::Vec3f view0, up0;
    camera.getViewDirection(view0);
    camera.getUpVector(up0);
    const osg::Vec3d right0 = osg::Vec3d(view0) ^ osg::Vec3d(up0);
    const double tx = 10, ty = -4, tz = 1000, angle = 300;
    const int reads = device.state->motionReads;
    device.state->motions.push_back({tx, ty, tz, 0, 1, 0, angle});
    runFor(10, [&] { return device.state->motions.empty() && device.state->motionReads > reads; });
    ASSERT_TRUE(device.state->motions.empty()) << "the application polls the device";

    const double p = pan / 5000.0, turn = rotate * angle / 7000.0;
    const osg::Vec3d centre = centre0 - right0 * (tx * p) - osg::Vec3d(up0) * (ty * p);
    const double distance = distance0 - tz * (zoom / 5000.0);
    const osg::Vec3d view = osg::Quat(-turn, osg::Vec3d(up0)) * osg::Vec3d(view0);
    const osg::Matrixd expected = osg::Matrixd::lookAt(centre - view * distance, centre, osg::Vec3d(up0));
    const osg::Matrixd actual = camera.getInverseMatrix();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual(r, c), expected(r, c), 1e-4) << r << ", " << c;
    EXPECT_GT(turn, 0.2) << "a turn big enough to see";
    EXPECT_GT((centre - centre0).length(), 0.5);

    // Nothing more is read as motion: the camera stays.
    Fl::wait(0.1);
    const osg::Matrixd later = camera.getInverseMatrix();
    EXPECT_EQ(later, actual);
}

TEST_F(ViewportHooksTest, PickRotationEdgeTurnsEdgePickingOnInTheViewportsUntilAnEdgeIsPicked)
{
    Model* model = openSquare();
    ASSERT_NE(viewport, nullptr);
    auto* tool = new RotateTool;
    gui->setTool(tool);
    ASSERT_EQ(model->getTool(), tool);
    RotateToolUi* ui = tool->getUi();
    ASSERT_NE(ui->window->parent(), nullptr) << "the window sits in the main window's tool panel";
    ui->pickEdge->value(1);
    ui->pickEdge->do_callback();
    EXPECT_TRUE(viewport->getEdgeVectorMode());
    tool->setPickedEdgeVector(osg::Vec3f(2, 0, 0));
    EXPECT_FALSE(viewport->getEdgeVectorMode());
    EXPECT_EQ(tool->getAxis(), osg::Vec3d(2, 0, 0));
    // Ending the tool while picking ends the picking.
    ui->pickEdge->value(1);
    ui->pickEdge->do_callback();
    gui->setTool(nullptr);
    EXPECT_FALSE(viewport->getEdgeVectorMode());
}
