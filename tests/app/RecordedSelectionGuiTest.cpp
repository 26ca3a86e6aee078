// Selections made by pointing, recorded in the Script Editor, replay to the same
// file: clicks and rubber bands in a viewport where every face has one name, rows of
// meshes picked in the hierarchy, a drag of a row onto another, surface buttons pressed
// on a picked node, and selections in a database whose external references hold
// records of the same names, and texture mapping and UV editing on polygons that share
// one name. Each session is saved from the window, then its script is run by the
// program on a fresh open of the same file and saves the same bytes.
#include <support/GuiTestSupport.h>
#include <support/TestSupport.h>

#include "MainWindowFixture.h"
#include "DisplayTestSupport.h"

#include <app/Gui.h>
#include <app/MainWindowUi.h>
#include <app/Model.h>
#include <app/NativeFileChooser.h>
#include <app/SelectByAttributesDialog.h>

#include <scripting/ScriptRunner.h>
#include <selection/SelectionKinds.h>

#include <palettes/MaterialPalette.h>
#include <palettes/MaterialPaletteUi.h>
#include <palettes/TextureMappingPalette.h>
#include <palettes/TextureMappingPaletteUi.h>
#include <scripting/ScriptEditorWindow.h>
#include <selection/SelectionSet.h>
#include <tree/AddTreeButtonVisitor.h>
#include <tools/MapTextureTool.h>
#include <tools/ModifyUvTool.h>
#include <tools/ModifyUvViewport.h>
#include <tree/TreeView.h>
#include <viewport/Viewport.h>

#include <framework/ZelkButton.h>
#include <framework/base/Util.h>

#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <app/CurrentEntries.h>
#include <palettes/TexturePalette.h>
#include <palettes/TexturePaletteWindow.h>
#include <palettes/TextureMappingSurface.h>
#include <palettes/ZelkImageWidgets.h>

#include <osg/Image>
#include <osgDB/WriteFile>

#include <FL/Fl_Button.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Multiline_Output.H>
#include <FL/Fl_Tabs.H>

#include <osgUtil/SceneView>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>

// The toolkit's fonts and Mesa's software renderer keep memory until the process ends.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:swrast_dri.so\nleak:osgdb_openflight.so\n";
}

namespace {

using TreeButton = AddTreeButtonVisitor::TreeButton;

std::string readText(const std::string& path)
{
    const std::vector<unsigned char> bytes = zelktest::readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<unsigned char> withoutRevisionDate(std::vector<unsigned char> bytes)
{
    // The header's date and time of last revision.
    for (size_t i = 20; i < 52 && i < bytes.size(); ++i) bytes[i] = 0;
    return bytes;
}

Fl_Widget* findWidget(Fl_Group* group, const std::function<bool(Fl_Widget*)>& match)
{
    for (int i = 0; i < group->children(); ++i)
    {
        Fl_Widget* child = group->child(i);
        if (match(child)) return child;
        if (Fl_Group* inner = child->as_group())
            if (Fl_Widget* found = findWidget(inner, match)) return found;
    }
    return nullptr;
}

/// The texts of the messages `answerDialogs` confirmed, in order.
std::vector<std::string> answered;

/// Confirms every message and question of the run (OK, else "&Yes").
void answerDialogs(void*)
{
    std::vector<Fl_Window*> windows;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) windows.push_back(w);
    for (Fl_Window* w : windows)
    {
        if (!w->shown() || !w->visible() || w == Gui::instance()->getMainWindow()->window) continue;
        auto* text = static_cast<Fl_Multiline_Output*>(
            findWidget(w, [](Fl_Widget* c) { return dynamic_cast<Fl_Multiline_Output*>(c) != nullptr; }));
        if (!text) continue;
        for (const char* label : {"OK", "&Yes"})
            if (Fl_Widget* button = findWidget(w, [label](Fl_Widget* c) {
                    return c->label() && std::strcmp(c->label(), label) == 0 && dynamic_cast<Fl_Button*>(c);
                }))
            {
                answered.push_back(text->value());
                button->do_callback();
                break;
            }
    }
    Fl::repeat_timeout(0.05, answerDialogs);
}

/// Fills in the Save As dialog once it is up.
struct SaveAsAnswer
{
    std::string fileName;
    static void run(void* data)
    {
        Fl_File_Chooser* chooser = NativeFileChooser::shownChooser();
        if (!chooser)
        {
            Fl::repeat_timeout(0.05, run, data);
            return;
        }
        chooser->value(static_cast<SaveAsAnswer*>(data)->fileName.c_str());
        chooser->hide();
    }
};

class RecordedSelectionTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        if (gui) Fl::add_timeout(0.05, answerDialogs);
    }
    void TearDown() override
    {
        Fl::remove_timeout(answerDialogs);
        MainWindowFixture::TearDown();
    }

    /// Opens `path` with the Script Editor recording.
    Model* recordOn(const std::string& path)
    {
        gui->getWindowController().showScriptEditor();
        editor = gui->getScriptSession().getScriptEditor();
        if (!editor) return nullptr;
        Fl::check();
        zelktest::click(editor->window, editor->record->x() + 10, editor->record->y() + 10);
        if (!gui->getScriptSession().isRecording()) return nullptr;
        gui->getDocuments().openCB(path, false);
        runFor(30, [&] { return !gui->getDocuments().isOpening(); });
        return gui->getCurrentModel();
    }

    /// Saves the document as `saved`, stops recording, and runs the recorded script in
    /// script mode on a fresh open of the file: it must save the same bytes.
    void saveAndReplay()
    {
        const std::string saved = dir.file("gui.flt");
        SaveAsAnswer answer{saved};
        Fl::add_timeout(0.1, SaveAsAnswer::run, &answer);
        gui->getDocuments().saveModelAs();
        gui->getDocuments().waitForWrite();
        ASSERT_TRUE(gui->getDocuments().hasWriteSucceeded());
        zelktest::click(editor->window, editor->record->x() + 10, editor->record->y() + 10);
        ASSERT_FALSE(gui->getScriptSession().isRecording());
        script = editor->getScript();
        editor->fileName = dir.file("recorded.lua");
        editor->save();
        ASSERT_TRUE(editor->saved);

        const std::vector<unsigned char> guiBytes = zelktest::readBytes(saved);
        ASSERT_FALSE(guiBytes.empty());
        ASSERT_EQ(std::remove(saved.c_str()), 0);
        const std::string command = "cd " + dir.file("") + " && env -u DISPLAY " ZELKON_PROGRAM " " +
                                    dir.file("recorded.lua") + " > " + dir.file("out") + " 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << readText(dir.file("out"));
        EXPECT_EQ(withoutRevisionDate(zelktest::readBytes(saved)), withoutRevisionDate(guiBytes))
            << script << readText(dir.file("out"));
    }

    /// The toolkit's events at (x, y) of `window`, with the modifier keys `keys`.
    static void event(Fl_Window* window, int type, int x, int y, int state)
    {
        Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
        Fl::e_state = state;
        zelktest::deliverMouse(window, type, x, y);
    }
    static void press(Fl_Widget* widget, int x, int y, int keys, int toX, int toY)
    {
        // A viewport is a window of its own; a row takes the coordinates of its window.
        Fl_Window* window = widget->as_window() ? widget->as_window() : widget->window();
        event(window, FL_PUSH, x, y, keys | FL_BUTTON1);
        for (int i = 1; i <= 4; ++i)
            event(window, FL_DRAG, x + (toX - x) * i / 4, y + (toY - y) * i / 4, keys | FL_BUTTON1);
        event(window, FL_RELEASE, toX, toY, keys);
        Fl::e_state = 0;
        for (int i = 0; i < 5; ++i) Fl::wait(0.02);
    }

    /// The hierarchy row of `record` (drawn first).
    TreeButton* row(Model* model, const fltapi::Record* record)
    {
        TreeView* tree = model->getTreeView();
        TreeButton* found = nullptr;
        runFor(30, [&] {
            const auto& entries = tree->getRowBuilder().entries();
            for (size_t i = 0; i < entries.size() && !found; ++i)
                if (entries[i].record == record && !entries[i].isRun())
                    found = tree->rowWidget({static_cast<int>(i), -1});
            return found != nullptr;
        });
        return found;
    }
    void clickRow(Model* model, const fltapi::Record* record, int keys = 0)
    {
        TreeButton* r = row(model, record);
        ASSERT_NE(r, nullptr);
        const int x = r->x() + r->w() / 2, y = r->y() + r->h() / 2;
        press(r, x, y, keys, x, y);
    }
    void dragRow(Model* model, const fltapi::Record* from, const fltapi::Record* onto)
    {
        TreeButton* a = row(model, from);
        TreeButton* b = row(model, onto);
        ASSERT_TRUE(a && b);
        press(a, a->x() + a->w() / 2, a->y() + a->h() / 2, 0, b->x() + b->w() / 2, b->y() + b->h() / 2);
    }

    void pressMode(int mode)
    {
        const auto& modes = MainWindowUi::kModeNumbers;
        const auto buttons = gui->getMainWindow()->modeButtonList();
        const size_t at = static_cast<size_t>(std::find(modes.begin(), modes.end(), mode) - modes.begin());
        ASSERT_LT(at, buttons.size());
        buttons[at]->setonly();
        buttons[at]->do_callback();
    }

    /// A press and release of `button` at `at` of the viewport `pane`, with the modifier
    /// keys `keys`, handed to the viewport itself.
    static void click(Viewport* pane, int button, const osg::Vec2i& at, int keys)
    {
        zelktest::mouseEvent(pane, FL_PUSH, button, keys | FL_BUTTON(button), at.x(), at.y());
        zelktest::mouseEvent(pane, FL_RELEASE, button, keys, at.x(), at.y());
        for (int i = 0; i < 5; ++i) Fl::wait(0.02);
    }
    /// A left-button event at `at` of the UV editor's view.
    static void uvEvent(ModifyUvViewport* view, int type, int state, const osg::Vec2f& at)
    {
        zelktest::mouseEvent(view, type, FL_LEFT_MOUSE, state, static_cast<int>(std::lround(at.x())),
                             static_cast<int>(std::lround(at.y())));
    }

    ScriptEditorWindow* editor = nullptr;
    std::string script;
};

} // namespace

// Every face of the robot has one name: a click, a Shift-rubber band and a Ctrl-click
// in a viewport each record the faces they left selected, and the delete that follows
// takes those faces only, in the window and on replay.
TEST_F(RecordedSelectionTest, ViewportPicksAmongFacesOfOneNameReplayToTheSameFile)
{
    const std::string shared = zelktest::sharedFltDir() + "/osg/robot.flt";
    if (!std::ifstream(shared).good()) GTEST_SKIP() << "no shared data";
    Model* model = recordOn(shared);
    ASSERT_NE(model, nullptr);
    pressMode(3);
    Viewport* pane = model->getPanes().getViewports().front();
    pane->fitInView();
    for (int i = 0; i < 10; ++i) Fl::wait(0.02);
    // The pane's centre falls between the robot's legs: the clicks go to the nearest
    // point above it where the pane's own line pick meets a face.
    const int cx = pane->w() / 2;
    int cy = pane->h() / 2;
    for (PickHits hits; cy > 0 && !pane->pickLine(cx, pane->h() - cy, hits); hits = PickHits()) cy -= 2;
    SelectionSet* set = model->getSelectionSet();
    press(pane, cx, cy, 0, cx, cy);
    ASSERT_EQ(set->getNumPrimitives(), 1u) << "the click hit no face";
    press(pane, cx - 30, cy - 30, FL_SHIFT, cx - 10, cy - 5);
    const unsigned afterBand = set->getNumPrimitives();
    EXPECT_GT(afterBand, 1u);
    press(pane, cx, cy, FL_CTRL, cx, cy);
    EXPECT_EQ(set->getNumPrimitives(), afterBand - 1);
    gui->getEditActions().deleteSelection();
    saveAndReplay();
    EXPECT_NE(script.find("zelk.selectByPath("), std::string::npos) << script;
}

// The glider's meshes share one name and have no selection mode of their own: a mesh
// row picked in the hierarchy is recorded, so the delete after it takes that mesh.
TEST_F(RecordedSelectionTest, AMeshPickedInTheHierarchyIsRecordedAndReplays)
{
    const std::string shared = zelktest::sharedFltDir() + "/osg/glider.flt";
    if (!std::ifstream(shared).good()) GTEST_SKIP() << "no shared data";
    Model* model = recordOn(shared);
    ASSERT_NE(model, nullptr);
    fltapi::HeaderRecord* header = model->getFltFile()->getHeader();
    ASSERT_GE(header->getNumPrimaryChildren(), 4u);
    clickRow(model, header->getPrimaryChild(2));
    clickRow(model, header->getPrimaryChild(3), FL_SHIFT);
    ASSERT_EQ(model->getSelectionSet()->getNumPrimitives(), 2u);
    gui->getEditActions().deleteSelection();
    ASSERT_EQ(header->getNumPrimaryChildren(), 4u);
    saveAndReplay();
}

// In the master database g1, g2 and o1 are also the names of records inside its
// external references. Picks of them select the master's own records only; a drag of
// o1 onto g1 moves it there and keeps g2 the current parent, under which the paste
// that follows puts its copy.
TEST_F(RecordedSelectionTest, PicksAndADragInADatabaseWithExternalReferencesReplay)
{
    const std::string shared = zelktest::sharedFltDir() + "/nested/master/master.flt";
    if (!std::ifstream(shared).good()) GTEST_SKIP() << "no shared data";
    Model* model = recordOn(shared);
    ASSERT_NE(model, nullptr);
    fltapi::HeaderRecord* header = model->getFltFile()->getHeader();
    fltapi::PrimNodeRecord* g1 = header->getPrimaryChild(0);
    fltapi::PrimNodeRecord* g2 = g1 ? g1->getPrimaryChild(0) : nullptr;
    fltapi::PrimNodeRecord* o1 = g2 ? g2->getPrimaryChild(0) : nullptr;
    ASSERT_TRUE(o1 && o1->getName() == "o1");
    clickRow(model, g2);
    model->setParent();
    ASSERT_EQ(model->getCurrentParent(), g2);
    clickRow(model, o1);
    dragRow(model, o1, g1);
    ASSERT_EQ(o1->getParent(), g1);
    EXPECT_EQ(model->getCurrentParent(), g2);
    gui->getEditActions().copy();
    gui->getEditActions().paste();
    EXPECT_EQ(g2->getNumPrimaryChildren(), 2u);
    saveAndReplay();
}

// The surface buttons pressed on a selection picked in the hierarchy: textures taken
// off (their vertices replaced by ones without coordinates), the first texture, the
// material and the texture mapping the open gave as current put on, materials taken
// off. Each press records its line, and the lines replay to the same file.
TEST_F(RecordedSelectionTest, SurfaceButtonsPressedOnAPickedNodeReplayToTheSameFile)
{
    const std::string shared = zelktest::sharedFltDir() + "/osg/lz.flt";
    if (!std::ifstream(shared).good()) GTEST_SKIP() << "no shared data";
    Model* model = recordOn(shared);
    ASSERT_NE(model, nullptr);
    fltapi::HeaderRecord* header = model->getFltFile()->getHeader();
    ASSERT_GE(header->getNumPrimaryChildren(), 1u);
    clickRow(model, header->getPrimaryChild(0));
    ASSERT_EQ(model->getSelectionSet()->getNumPrimitives(), 1u);
    MainWindowUi* ui = gui->getMainWindow();
    for (const char* tool : {"DetextureTool", "TexturizeTool", "MaterializeTool", "ApplyTextureMappingTool",
                             "RemoveTextureMappingTool", "DematerializeTool"})
    {
        ZelkButton* button = ui->toolButton(tool);
        ASSERT_NE(button, nullptr) << tool;
        ASSERT_TRUE(button->active()) << tool;
        button->do_callback();
        for (int i = 0; i < 3; ++i) Fl::wait(0.02);
        EXPECT_FALSE(button->value()) << tool;
        EXPECT_EQ(model->getTool(), nullptr) << tool;
    }
    saveAndReplay();
    for (const char* line : {"zelk.removeTexture()", "zelk.applyTexture()", "zelk.applyMaterial()",
                             "zelk.applyTextureMapping()", "zelk.removeMaterial()"})
        EXPECT_NE(script.find(line), std::string::npos) << line << "\n" << script;
}

// The Material Palette window opened from the Palettes menu: a swatch taken, its
// shininess typed, a new material and OK, all recorded; the script saves the same file.
TEST_F(RecordedSelectionTest, MaterialPaletteEditsAndThePickReplayToTheSameFile)
{
    const std::string path = dir.file("materials.flt");
    {
        osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
        db->createDefaultRecords();
        fltapi::HeaderRecord* header = db->getHeader();
        fltapi::Record* after = header->getLastChildWithOpcode(fltapi::MaterialPaletteRecord::OPCODE);
        if (!after) after = header->getFirstChildWithOpcode(fltapi::ColorPaletteRecord::OPCODE);
        for (int index : {1, 2})
        {
            osg::ref_ptr<fltapi::MaterialPaletteRecord> material = static_cast<fltapi::MaterialPaletteRecord*>(
                db->createRecord(fltapi::MaterialPaletteRecord::OPCODE));
            material->setIndex(index);
            material->setDiffuse(osg::Vec3f(0.2f * index, 0.5f, 0.1f));
            header->insertChildAfter(material.get(), after);
            after = material.get();
        }
        ASSERT_TRUE(db->write(path, 1620));
    }
    Model* model = recordOn(path);
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->getMaterialPalette(), nullptr);
    static MaterialPaletteUi* mp;
    static bool seen;
    mp = model->getMaterialPalette()->getUi();
    seen = false;
    zelktest::whenShown([] {
        seen = mp->window->shown();
        if (!seen) return;
        mp->swatches.at(2)->do_callback();
        mp->shininessInput->value(77);
        mp->shininessInput->do_callback();
        const Fl_Menu_Item* item = mp->menuBar->find_item("&Edit/&New");
        if (item) mp->menuBar->picked(item);
        mp->alphaInput->value(0.25);
        mp->alphaInput->do_callback();
        zelktest::click(mp->window, mp->okButton->x() + 10, mp->okButton->y() + 10);
    });
    MainWindowUi* ui = gui->getMainWindow();
    ui->menuBar->picked(ui->findMenuItem("&Material Palette..."));
    ASSERT_TRUE(seen);
    EXPECT_EQ(model->getCurrentEntries().getCurrentMaterial(), 3);
    EXPECT_FLOAT_EQ(model->getMaterialPalette()->getShininess(2), 77.0f);
    saveAndReplay();
    for (const char* line : {"zelk.setMaterialShininess(2, 77)", "zelk.newMaterial()", "zelk.setMaterialAlpha(3, 0.25)",
                             "zelk.setCurrentMaterialIndex(3)"})
        EXPECT_NE(script.find(line), std::string::npos) << line << "\n" << script;
}

// File > New and File > Open are recorded without a switch to their document before
// them, which would name a document that is not there yet on replay.
TEST_F(RecordedSelectionTest, NewAndOpenAreRecordedWithoutASwitchToTheirDocumentBeforeThem)
{
    const std::string shared = zelktest::sharedFltDir() + "/switch.flt";
    if (!std::ifstream(shared).good()) GTEST_SKIP() << "no shared data";
    ASSERT_NE(recordOn(shared), nullptr);
    gui->getDocuments().newModel();
    const std::string recorded = editor->getScript();
    EXPECT_NE(recorded.find("zelk.openModel(" + Util::quoteLuaString(shared) + ")"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("zelk.newModel(\"untitled.flt\")"), std::string::npos) << recorded;
    EXPECT_EQ(recorded.find("zelk.setCurrentModel("), std::string::npos) << recorded;
    saveAndReplay();
}

// With Record on, the editor's File menu is greyed: a click on it opens nothing and
// leaves every window taking input.
TEST_F(RecordedSelectionTest, AClickOnTheGreyedFileMenuWhileRecordingLeavesInputToTheWindows)
{
    gui->getWindowController().showScriptEditor();
    editor = gui->getScriptSession().getScriptEditor();
    ASSERT_NE(editor, nullptr);
    Fl::check();
    zelktest::click(editor->window, editor->record->x() + 10, editor->record->y() + 10);
    ASSERT_TRUE(gui->getScriptSession().isRecording());
    // Should the menu take the input, Escape after a second lets the test go on to fail.
    static bool stuck;
    stuck = false;
    Fl::add_timeout(1.0, [](void*) {
        if (!Fl::grab()) return;
        stuck = true;
        Fl::e_keysym = FL_Escape;
        Fl::handle(FL_KEYBOARD, Fl::grab());
        Fl::grab(nullptr);
    });
    zelktest::click(editor->window, editor->menuBar->x() + 12, editor->menuBar->y() + 10);
    runFor(1.5, [] { return stuck; });
    EXPECT_FALSE(stuck);
    EXPECT_EQ(Fl::grab(), nullptr);
    // The editor's Record switch and the main window still answer clicks.
    zelktest::click(editor->window, editor->record->x() + 10, editor->record->y() + 10);
    EXPECT_FALSE(gui->getScriptSession().isRecording());
}

namespace {

std::set<const fltapi::Record*> selectedRecords(Model* model)
{
    std::set<const fltapi::Record*> records;
    for (Selection* selection : model->getSelectionSet()->getSelections())
        if (const SelectionKind* kind = findSelectionKind(selection->getMode()))
            if (kind->records)
                for (fltapi::Record* r : kind->records(*selection)) records.insert(r);
    return records;
}

/// Chooses the line `label` of the dialog's attribute list, as a click does.
void chooseLine(SelectByAttributesUi& ui, const std::string& label)
{
    for (int line = 1; line <= ui.attributeList->size(); ++line)
        if (label == ui.attributeList->text(line))
        {
            ui.attributeList->select(line);
            ui.attributeList->do_callback();
            return;
        }
    ADD_FAILURE() << "no line " << label;
}

void pressButton(Fl_Button* button)
{
    if (button->type() == FL_RADIO_BUTTON) button->setonly();
    button->do_callback();
    Fl::check();
}

/// Presses "Close" on the dialog once the menu command has shown it.
void closeDialog(void*)
{
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
        if (w->label() && std::string(w->label()) == "Select By Attributes" && w->shown())
        {
            static_cast<SelectByAttributesUi*>(w->user_data())->closeButton->do_callback();
            return;
        }
    Fl::repeat_timeout(0.05, closeDialog);
}

} // namespace

// A number field that holds no finite number, too large or empty, makes no term: AND
// refuses it at once with the message the condition's reading gives, and the field
// stays to be mended.
TEST_F(RecordedSelectionTest, ANumberThatIsNoNumberIsRefusedAsItsTermIsAdded)
{
    writeGroupDatabase(dir.file("group.flt"));
    gui->getDocuments().openCB(dir.file("group.flt"), false);
    ASSERT_NE(gui->getCurrentModel(), nullptr);
    AttributeSelector selector(*gui);
    ASSERT_TRUE(selector.open());
    SelectByAttributesUi& ui = *selector.getUi();
    pressButton(ui.modeButtons[3]); // Group Mode
    chooseLine(ui, "Animation Loop Duration");
    auto* number = dynamic_cast<Fl_Value_Input*>(selector.getTermWidget());
    ASSERT_NE(number, nullptr);
    for (const char* refused : {"1e999", "", "-1e400"})
    {
        SCOPED_TRACE(refused);
        // As typed: the inner text field tells the number field.
        number->input.value(refused);
        number->input.do_callback();
        EXPECT_STREQ(ui.expressionOutput->value(), "");
        answered.clear();
        pressButton(ui.andButton);
        runFor(10, [] { return !answered.empty(); });
        EXPECT_EQ(answered, std::vector<std::string>{std::string("Invalid value ") + refused +
                                                     " for attribute Animation Loop Duration"});
        EXPECT_EQ(selector.getConditionString(), "");
        EXPECT_EQ(selector.getTermWidget(), number);
        EXPECT_FALSE(ui.applyButton->active());
    }
    number->input.value("2.5");
    number->input.do_callback();
    EXPECT_STREQ(ui.expressionOutput->value(), "Animation Loop Duration = 2.5");
    answered.clear();
    pressButton(ui.andButton);
    EXPECT_EQ(selector.getConditionString(), "Animation Loop Duration = 2.5");
    EXPECT_TRUE(ui.applyButton->active());
    EXPECT_TRUE(answered.empty());
}

// The dialog builds "Name > g3 AND Name < g5" from its widgets, and Apply selects
// what zelk.selectByAttributes selects with that text; one undo gives the selection
// before back. The recording, with a delete of the groups selected, replays to the
// same file; the menu item opens the dialog, and the condition closed with is offered
// again at the next opening.
TEST_F(RecordedSelectionTest, TheSelectByAttributesDialogSelectsAsTheScriptFunctionAndReplays)
{
    const std::string shared = zelktest::sharedFltDir() + "/switch.flt";
    if (!std::ifstream(shared).good()) GTEST_SKIP() << "no shared data";
    Model* model = recordOn(shared);
    ASSERT_NE(model, nullptr);
    const std::string condition = "Name > g3 AND Name < g5";

    // The script function's selection, in a script run of its own (which leaves the
    // document open).
    {
        std::ofstream(dir.file("query.lua")) << "zelk.selectByAttributes('GROUP', '" << condition << "')\n";
        ScriptRunner runner(false);
        ScriptRunner* previous = ScriptRunner::getScriptRunner();
        ScriptRunner::setScriptRunner(&runner);
        std::string error;
        ASSERT_TRUE(runner.runScriptFile(dir.file("query.lua"), error, {}, {}, std::string())) << error;
        ScriptRunner::setScriptRunner(previous);
    }
    const std::set<const fltapi::Record*> byScript = selectedRecords(model);
    ASSERT_GE(byScript.size(), 2u);
    for (const fltapi::Record* r : byScript) EXPECT_TRUE(r->getName() > "g3" && r->getName() < "g5") << r->getName();
    pressMode(POLYGON_MODE);
    model->getSelectionSet()->selectAll(GROUP_MODE, true, true);
    const std::set<const fltapi::Record*> all = selectedRecords(model);
    ASSERT_NE(all, byScript);

    {
        AttributeSelector selector(*gui);
        ASSERT_TRUE(selector.open());
        SelectByAttributesUi& ui = *selector.getUi();
        pressButton(ui.modeButtons[3]); // Group Mode
        EXPECT_EQ(gui->getWindowController().getDisplaySwitches().selectionMode, GROUP_MODE);
        const std::pair<const char*, Fl_Round_Button*> terms[] = {{"g3", ui.greaterButton}, {"g5", ui.lessButton}};
        for (const auto& [value, comparison] : terms)
        {
            chooseLine(ui, "Name");
            auto* input = dynamic_cast<Fl_Input*>(selector.getTermWidget());
            ASSERT_NE(input, nullptr);
            input->value(value);
            input->do_callback();
            pressButton(comparison);
            EXPECT_EQ(std::string(ui.expressionOutput->value()),
                      std::string("Name ") + (comparison == ui.greaterButton ? ">" : "<") + " " + value);
            pressButton(ui.andButton);
        }
        EXPECT_EQ(std::string(ui.conditionOutput->value()), condition);
        EXPECT_TRUE(ui.applyButton->active());
        // A third term begun but not added with AND or OR is no part of the condition.
        chooseLine(ui, "Name");
        for (int i = 0; i < 5; ++i) Fl::wait(0.02);
        zelktest::screenshot(ui.window, "select-by-attributes");
        pressButton(ui.applyButton);
        EXPECT_EQ(selector.getTermWidget(), nullptr);
        EXPECT_EQ(selectedRecords(model), byScript);
        model->getCommandHistory().undo();
        EXPECT_EQ(selectedRecords(model), all);
        model->getCommandHistory().redo();
        EXPECT_EQ(selectedRecords(model), byScript);
        pressButton(ui.closeButton);
        EXPECT_FALSE(selector.isShown());
    }
    {
        // Reopened: the last mode and condition come back.
        AttributeSelector selector(*gui);
        ASSERT_TRUE(selector.open());
        EXPECT_EQ(selector.getConditionString(), condition);
        EXPECT_EQ(selector.getMode(), GROUP_MODE);
    }
    // The menu item runs the dialog until it is closed.
    Fl_Menu_Bar* bar = gui->getMainWindow()->menuBar;
    const Fl_Menu_Item* item = bar->find_item("&Selection/Select &By Attributes...");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->active());
    Fl::add_timeout(0.1, closeDialog);
    bar->picked(item);
    Fl::remove_timeout(closeDialog);
    EXPECT_EQ(selectedRecords(model), byScript);

    gui->getEditActions().deleteSelection();
    saveAndReplay();
    EXPECT_NE(script.find("zelk.selectByAttributes(\"GROUP\", \"" + condition + "\", false, false)"),
              std::string::npos)
        << script;
}

namespace {

/// Groups named "rock AND roll", "rock" and "roll" under the header.
void writeRockDatabase(const std::string& path)
{
    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    db->createDefaultRecords();
    for (const char* name : {"rock AND roll", "rock", "roll"})
    {
        osg::ref_ptr<fltapi::Record> group = db->createRecord(fltapi::GroupRecord::OPCODE);
        db->getHeader()->addChild(group.get(), true);
        group->setName(name, true);
    }
    ASSERT_TRUE(db->write(path, 1620));
}

void expectPlace(const Fl_Widget* widget, int x, int y, int w, int h)
{
    ASSERT_NE(widget, nullptr);
    const std::string label = widget->label() ? widget->label() : widget->tooltip() ? widget->tooltip() : "";
    EXPECT_EQ(widget->x(), x) << label;
    EXPECT_EQ(widget->y(), y) << label;
    EXPECT_EQ(widget->w(), w) << label;
    EXPECT_EQ(widget->h(), h) << label;
    if (widget->label() && *widget->label()) EXPECT_EQ(widget->labelsize(), 11) << label;
}

} // namespace

// The dialog as laid out: the bold "Mode:" label over its line, the mode buttons in a
// row below with Shift and a letter as their shortcuts, the framed comparisons, the
// light point type group and labels of size 11.
TEST_F(RecordedSelectionTest, TheSelectByAttributesDialogIsLaidOutWithItsModeRowAndFrames)
{
    writeRockDatabase(dir.file("rock.flt"));
    gui->getDocuments().openCB(dir.file("rock.flt"), false);
    ASSERT_NE(gui->getCurrentModel(), nullptr);
    AttributeSelector selector(*gui);
    ASSERT_TRUE(selector.open());
    SelectByAttributesUi& ui = *selector.getUi();
    const int shortcuts[10] = {'V', 'F', 'O', 'G', 'L', 'D', 'S', 'P', FL_SHIFT | 't', 'R'};
    for (int i = 0; i < 10; ++i)
    {
        expectPlace(ui.modeButtons[static_cast<size_t>(i)], 5 + 30 * i, 20, 30, 30);
        EXPECT_EQ(ui.modeButtons[static_cast<size_t>(i)]->shortcut(), shortcuts[i]) << i;
    }
    Fl_Group* modes = ui.modeButtons[0]->parent();
    ASSERT_NE(modes, nullptr);
    ASSERT_GE(modes->children(), 2);
    const Fl_Widget* label = modes->child(0);
    EXPECT_STREQ(label->label(), "Mode:");
    EXPECT_EQ(label->labelfont(), FL_BOLD);
    expectPlace(label, 5, 5, 40, 15);
    EXPECT_EQ(modes->child(1)->box(), FL_PLASTIC_DOWN_FRAME);
    EXPECT_EQ(modes->child(1)->y(), 18);
    EXPECT_EQ(modes->child(1)->h(), 2);
    Fl_Group* comparisons = ui.equalButton->parent();
    EXPECT_EQ(comparisons->box(), FL_PLASTIC_DOWN_FRAME);
    EXPECT_EQ(comparisons->x(), 5);
    EXPECT_EQ(comparisons->y(), 60);
    EXPECT_EQ(comparisons->w(), 125);
    EXPECT_EQ(comparisons->h(), 85);
    const std::pair<Fl_Widget*, int> rows[] = {
        {ui.equalButton, 65}, {ui.notEqualButton, 85}, {ui.greaterButton, 105}, {ui.lessButton, 125}};
    for (const auto& [button, y] : rows) expectPlace(button, 5, y, 80, 15);
    expectPlace(ui.lightPointTypeBox, 140, 60, 105, 40);
    EXPECT_EQ(ui.lightPointTypeBox->labelfont(), FL_BOLD);
    expectPlace(ui.indexedButton, 185, 80, 55, 20);
    expectPlace(ui.inlineButton, 140, 80, 40, 20);
    expectPlace(ui.expressionOutput, 5, 210, 340, 20);
    expectPlace(ui.andButton, 5, 242, 75, 23);
    expectPlace(ui.orButton, 85, 242, 75, 23);
    expectPlace(ui.removeLastButton, 165, 242, 75, 23);
    expectPlace(ui.conditionOutput, 5, 285, 555, 115);
    expectPlace(ui.addToSelectionButton, 5, 405, 100, 20);
    expectPlace(ui.clearButton, 325, 407, 75, 23);
    expectPlace(ui.applyButton, 405, 407, 75, 23);
    expectPlace(ui.closeButton, 485, 407, 75, 23);
    EXPECT_EQ(ui.attributeList->textsize(), 11);

    // A shortcut, as the toolkit delivers it to the modal dialog, switches the mode.
    EXPECT_FALSE(ui.lightPointTypeBox->visible());
    Fl::e_keysym = 'p';
    Fl::e_text = const_cast<char*>("P");
    Fl::e_length = 1;
    Fl::e_state = FL_SHIFT;
    Fl::handle(FL_SHORTCUT, ui.window);
    Fl::e_state = 0;
    EXPECT_EQ(selector.getMode(), LIGHTPOINT_MODE);
    EXPECT_TRUE(ui.lightPointTypeBox->visible());
    EXPECT_TRUE(ui.inlineButton->value());
    for (int i = 0; i < 10; ++i) Fl::wait(0.02);
    zelktest::screenshot(ui.window, "select-by-attributes-light-points");
    Fl::e_keysym = 'g';
    Fl::e_text = const_cast<char*>("G");
    Fl::e_state = FL_SHIFT;
    Fl::handle(FL_SHORTCUT, ui.window);
    Fl::e_state = 0;
    EXPECT_EQ(selector.getMode(), GROUP_MODE);
    EXPECT_FALSE(ui.lightPointTypeBox->visible());
}

// A name holding " AND " is one value of the term the dialog builds: Apply selects the
// group of that name alone, and the recorded line, which cannot carry it in a
// condition's text, replays to the same selection (a delete of it, then the save).
TEST_F(RecordedSelectionTest, ANameHoldingAndIsOneValueOfTheDialogsTermAndItsRecordingReplays)
{
    writeRockDatabase(dir.file("rock.flt"));
    Model* model = recordOn(dir.file("rock.flt"));
    ASSERT_NE(model, nullptr);
    {
        AttributeSelector selector(*gui);
        ASSERT_TRUE(selector.open());
        SelectByAttributesUi& ui = *selector.getUi();
        pressButton(ui.modeButtons[3]); // Group Mode
        chooseLine(ui, "Name");
        auto* input = dynamic_cast<Fl_Input*>(selector.getTermWidget());
        ASSERT_NE(input, nullptr);
        input->value("rock AND roll");
        input->do_callback();
        pressButton(ui.andButton);
        EXPECT_EQ(selector.getConditionString(), "Name = rock AND roll");
        ASSERT_EQ(selector.getTerms().size(), 1u);
        for (int i = 0; i < 5; ++i) Fl::wait(0.02);
        zelktest::screenshot(ui.window, "select-by-attributes");
        pressButton(ui.applyButton);
        const std::set<const fltapi::Record*> selected = selectedRecords(model);
        ASSERT_EQ(selected.size(), 1u);
        EXPECT_EQ((*selected.begin())->getName(), "rock AND roll");
        const std::string line = model->getCommandHistory().getUndoList().back()->getScriptText();
        EXPECT_EQ(line.find("zelk.selectByAttributes"), std::string::npos) << line;
        pressButton(ui.closeButton);
    }
    gui->getEditActions().deleteSelection();
    ASSERT_EQ(model->getFltFile()->getHeader()->getNumPrimaryChildren(), 2);
    saveAndReplay();
}

// The Texture Palette window opened from the Palettes menu and from the texture
// swatch: it shows the textures' thumbnails, its edits are one undo step each, OK makes
// the picked texture current, and the recorded session replays to the same file.
TEST_F(RecordedSelectionTest, TexturePaletteWindowEditsAndPicksReplayToTheSameFile)
{
    const std::string path = dir.file("textured.flt");
    {
        osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
        db->createDefaultRecords();
        fltapi::HeaderRecord* header = db->getHeader();
        fltapi::Record* after = nullptr;
        for (int i = 0; i < 3; ++i)
        {
            osg::ref_ptr<osg::Image> image = new osg::Image;
            image->allocateImage(32 + 32 * i, 32, 1, GL_RGB, GL_UNSIGNED_BYTE);
            std::fill(image->data(), image->data() + image->getTotalSizeInBytes(), static_cast<unsigned char>(60 + 80 * i));
            const std::string name = dir.file("t" + std::to_string(i) + ".png");
            ASSERT_TRUE(osgDB::writeImageFile(*image, name));
            osg::ref_ptr<fltapi::TexturePaletteRecord> texture =
                static_cast<fltapi::TexturePaletteRecord*>(db->createRecord(fltapi::TexturePaletteRecord::OPCODE));
            texture->setFilename(name);
            texture->setPatternIndex(i);
            if (after)
                header->insertChildAfter(texture.get(), after);
            else
                header->insertChildBefore(texture.get(), header->getChild(0));
            after = texture.get();
        }
        ASSERT_TRUE(db->write(path, 1620));
    }
    Model* model = recordOn(path);
    ASSERT_NE(model, nullptr);
    TexturePalette* palette = model->getTexturePalette();
    ASSERT_NE(palette, nullptr);
    TexturePaletteUi* tp = palette->getPaletteUi();
    CurrentEntries& entries = model->getCurrentEntries();
    ASSERT_EQ(entries.getCurrentTexture(), 0);
    MainWindowUi* ui = gui->getMainWindow();
    ASSERT_NE(ui->textureSwatch->image(), nullptr); // the current texture's preview
    const size_t commands = model->getCommandHistory().getUndoList().size();

    // Palettes > Texture Palette...: texture 2 loses its folder, texture 1 goes with
    // Delete and comes back with undo, then texture 2 is picked with OK.
    static size_t shownButtons;
    static bool seen;
    static TexturePalette* shownPalette;
    shownPalette = palette;
    seen = false;
    shownButtons = 0;
    zelktest::whenShown([] {
        TexturePaletteUi* w = shownPalette->getPaletteUi();
        seen = w->window->shown() && std::string(w->window->label()) == "Pick Current Texture";
        if (!seen) return;
        shownPalette->finishButtonImages();
        shownButtons = shownPalette->thumbnailButtons().size();
        zelktest::screenshot(w->window, "texture-palette-picker");
        std::vector<ZelkImageButton*> buttons = shownPalette->thumbnailButtons();
        zelktest::click(w->window, buttons[2]->x() + 10, buttons[2]->y() + 10);
        w->menuBar->picked(w->menuBar->find_item("&Edit/Remove &Path"));
        buttons = shownPalette->thumbnailButtons();
        zelktest::click(w->window, buttons[1]->x() + 10, buttons[1]->y() + 10);
        Fl::e_keysym = FL_Delete;
        Fl::e_state = 0;
        Fl::handle(FL_SHORTCUT, w->window);
        shownPalette->getModel()->getCommandHistory().undo();
        buttons = shownPalette->thumbnailButtons();
        zelktest::click(w->window, buttons[2]->x() + 10, buttons[2]->y() + 10);
        zelktest::click(w->window, w->okButton->x() + 10, w->okButton->y() + 10);
    });
    ui->menuBar->picked(ui->findMenuItem("&Texture Palette..."));
    EXPECT_TRUE(seen);
    EXPECT_EQ(shownButtons, 3u);
    EXPECT_FALSE(tp->window->shown());
    EXPECT_EQ(entries.getCurrentTexture(), 2);
    EXPECT_EQ(palette->getTextureFileName(2).fileName, "t2.png");
    const auto& undo = model->getCommandHistory().getUndoList();
    ASSERT_EQ(undo.size(), commands + 2);
    EXPECT_EQ(undo[commands]->getScriptText(), "zelk.removeTexturePath(2)");
    EXPECT_EQ(undo[commands + 1]->getScriptText(), "zelk.setCurrentTextureIndex(2)");

    // From the swatch, closed without a choice: nothing changes.
    seen = false;
    zelktest::whenShown([] {
        TexturePaletteUi* w = shownPalette->getPaletteUi();
        seen = w->window->shown();
        if (seen) zelktest::click(w->window, w->closeButton->x() + 10, w->closeButton->y() + 10);
    });
    zelktest::click(ui->window, ui->textureSwatch->x() + 10, ui->textureSwatch->y() + 10);
    EXPECT_TRUE(seen);
    EXPECT_EQ(entries.getCurrentTexture(), 2);
    EXPECT_EQ(model->getCommandHistory().getUndoList().size(), commands + 2);
    saveAndReplay();
}

// The Texture Mapping Palette window opened from the Palettes menu: a point typed, a
// name, a cylinder's repetitions and OK on a swatch, all recorded; the script saves the same file.
TEST_F(RecordedSelectionTest, TextureMappingPaletteEditsAndThePickReplayToTheSameFile)
{
    const std::string path = dir.file("mappings.flt");
    {
        osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
        db->createDefaultRecords();
        fltapi::HeaderRecord* header = db->getHeader();
        fltapi::Record* after = header->getFirstChildWithOpcode(fltapi::ColorPaletteRecord::OPCODE);
        for (const auto& [index, type] : {std::pair<int, int>{1, 1}, {2, 5}})
        {
            osg::ref_ptr<fltapi::TextureMappingPaletteRecord> mapping =
                static_cast<fltapi::TextureMappingPaletteRecord*>(
                    db->createRecord(fltapi::TextureMappingPaletteRecord::OPCODE));
            mapping->setType(type);
            mapping->setIndex(index);
            const osg::Vec3d corners[3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
            for (int p = 1; p <= 3 && type == 1; ++p) mapping->setTexturePoint(p, corners[p - 1]);
            mapping->updateMatrices();
            header->insertChildAfter(mapping.get(), after);
            after = mapping.get();
        }
        ASSERT_TRUE(db->write(path, 1620));
    }
    Model* model = recordOn(path);
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->getTextureMappingPalette(), nullptr);
    static TextureMappingPaletteUi* mp;
    static bool seen;
    mp = model->getTextureMappingPalette()->getUi();
    seen = false;
    zelktest::whenShown([] {
        seen = mp->window && mp->window->shown();
        if (!seen) return;
        mp->swatches.at(1)->do_callback();
        mp->pointV[2]->value(0.75);
        mp->pointV[2]->do_callback();
        mp->name->value("floor \"a\"");
        mp->name->do_callback();
        mp->swatches.at(2)->do_callback();
        mp->repetitions->value(2.5);
        mp->repetitions->do_callback();
        zelktest::click(mp->window, mp->ok->x() + 10, mp->ok->y() + 10);
    });
    MainWindowUi* ui = gui->getMainWindow();
    ui->menuBar->picked(ui->findMenuItem("T&exture Mapping Palette..."));
    ASSERT_TRUE(seen);
    EXPECT_EQ(model->getCurrentEntries().getCurrentTextureMapping(), 2);
    EXPECT_EQ(model->getTextureMappingPalette()->getName(1), "floor \"a\"");
    saveAndReplay();
    for (const char* line : {"zelk.setTextureMappingUV(1, 3, 1,0.75)", "zelk.setTextureMappingName(1, \"floor \\\"a\\\"\")",
                             "zelk.setTextureMappingRepetitions(2, 2.5)", "zelk.setCurrentTextureMappingIndex(2)"})
        EXPECT_NE(script.find(line), std::string::npos) << line << "\n" << script;
}

// A point of a mapping dragged past the edge of the texture on the editor's swatch
// is recorded where it stays, on the edge, and the replay gives the same file.
TEST_F(RecordedSelectionTest, ATextureMappingPointDraggedPastTheTextureReplaysToTheSameFile)
{
    const std::string path = dir.file("dragged.flt");
    {
        osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
        db->createDefaultRecords();
        fltapi::HeaderRecord* header = db->getHeader();
        osg::ref_ptr<osg::Image> image = new osg::Image;
        image->allocateImage(128, 32, 1, GL_RGB, GL_UNSIGNED_BYTE);
        std::fill(image->data(), image->data() + image->getTotalSizeInBytes(), static_cast<unsigned char>(140));
        ASSERT_TRUE(osgDB::writeImageFile(*image, dir.file("wide.png")));
        osg::ref_ptr<fltapi::TexturePaletteRecord> texture =
            static_cast<fltapi::TexturePaletteRecord*>(db->createRecord(fltapi::TexturePaletteRecord::OPCODE));
        texture->setFilename(dir.file("wide.png"));
        texture->setPatternIndex(0);
        header->insertChildBefore(texture.get(), header->getChild(0));
        osg::ref_ptr<fltapi::TextureMappingPaletteRecord> mapping = static_cast<fltapi::TextureMappingPaletteRecord*>(
            db->createRecord(fltapi::TextureMappingPaletteRecord::OPCODE));
        mapping->setType(1);
        mapping->setIndex(1);
        const osg::Vec3d corners[3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
        for (int p = 1; p <= 3; ++p) mapping->setTexturePoint(p, corners[p - 1]);
        mapping->updateMatrices();
        header->insertChildAfter(mapping.get(), header->getFirstChildWithOpcode(fltapi::ColorPaletteRecord::OPCODE));
        ASSERT_TRUE(db->write(path, 1620));
    }
    Model* model = recordOn(path);
    ASSERT_NE(model, nullptr);
    model->getCurrentEntries().setCurrentTexture(0, false);
    static TextureMappingPaletteUi* mp;
    static bool dragged;
    mp = model->getTextureMappingPalette()->getUi();
    dragged = false;
    zelktest::whenShown([] {
        if (!mp->window || !mp->window->shown()) return;
        mp->swatches.at(1)->do_callback();
        TextureMappingSurface* surface = mp->surface;
        if (!surface->getImage()) return;
        // Point 3, the image's top right corner, to the right of the image half way down.
        int sx = 0, sy = 0, tx = 0, ty = 0;
        surface->toScreen(osg::Vec2d(1, 1), sx, sy);
        surface->toScreen(osg::Vec2d(1.4, 0.5), tx, ty);
        Fl_Window* window = mp->window;
        const std::pair<int, std::pair<int, int>> events[] = {
            {FL_PUSH, {sx, sy}}, {FL_DRAG, {tx, ty}}, {FL_RELEASE, {tx, ty}}};
        for (const auto& [event, at] : events)
        {
            Fl::e_x = at.first;
            Fl::e_y = at.second;
            Fl::e_x_root = window->x() + at.first;
            Fl::e_y_root = window->y() + at.second;
            Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
            Fl::e_state = event == FL_RELEASE ? 0 : FL_BUTTON1;
            Fl::handle(event, window);
        }
        dragged = true;
        zelktest::click(mp->window, mp->ok->x() + 10, mp->ok->y() + 10);
    });
    MainWindowUi* ui = gui->getMainWindow();
    ui->menuBar->picked(ui->findMenuItem("T&exture Mapping Palette..."));
    ASSERT_TRUE(dragged);
    const osg::Vec3d point = model->getTextureMappingPalette()->getEntry(1).record->getTexturePoint(3);
    EXPECT_EQ(1.0, point.x());
    EXPECT_EQ(0.5, point.y());
    saveAndReplay();
    EXPECT_NE(script.find("zelk.setTextureMappingUV(1, 3, 1,0.5)"), std::string::npos) << script;
}

// OpenSceneGraph's writer names every polygon of a geode after it. Eight of them picked
// in the viewport, mapped with Map Texture (Add To Palette, three middle clicks on the
// grid), then their coordinates dragged in the UV editor: the script replays it all to
// the same file.
TEST_F(RecordedSelectionTest, MappingAndUvEditsAmongPolygonsOfOneNameReplayToTheSameFile)
{
    ASSERT_TRUE(displaytest::writeCheckerImage(dir.file("tex.png")));
    ASSERT_TRUE(displaytest::writeOsgQuadGrid(dir.file("grid.flt"), "t0_0", 16, "tex.png"));
    Model* model = recordOn(dir.file("grid.flt"));
    ASSERT_NE(model, nullptr);
    pressMode(POLYGON_MODE);
    Viewport* pane = model->getPanes().getViewports().front();
    osg::Vec3f down(0, 0, -1);
    pane->setViewDirection(down, osg::Vec3f(0, 1, 0));
    pane->fitInView();
    pane->setGridSnap(true);
    // Points are placed by the projection of a frame drawn with the view framed.
    const unsigned frames = pane->getFramesShown();
    pane->redraw();
    runFor(10, [&] { return pane->getFramesShown() > frames; });
    // The window position (toolkit pixels, y down) of a point of the grid plane.
    const auto at = [pane](double x, double y) {
        osg::Vec3 window;
        const osg::Vec3 point(static_cast<float>(x), static_cast<float>(y), 0);
        pane->getSceneView()->projectObjectIntoWindow(point, window);
        return osg::Vec2i(static_cast<int>(std::lround(window.x())),
                          pane->h() - static_cast<int>(std::lround(window.y())));
    };
    for (int f = 0; f < 8; ++f)
    {
        const osg::Vec2i centre = at(4.5 + f % 4, 4.5 + f / 4);
        click(pane, FL_LEFT_MOUSE, centre, f == 0 ? 0 : FL_SHIFT);
    }
    ASSERT_EQ(model->getSelectionSet()->getNumPrimitives(), 8u);

    // The tool of a button of the tool column, as a press starts it.
    MainWindowUi* ui = gui->getMainWindow();
    const auto startTool = [&](const char* name) {
        ZelkButton* button = ui->toolButton(name);
        EXPECT_NE(button, nullptr) << name;
        if (!button) return static_cast<Tool*>(nullptr);
        button->value(1);
        button->do_callback();
        Fl::check();
        return model->getTool();
    };
    auto* mapper = dynamic_cast<MapTextureTool*>(startTool("MapTextureTool"));
    ASSERT_NE(mapper, nullptr);
    mapper->getWindow()->addToPaletteButton->value(1);
    mapper->getWindow()->addToPaletteButton->do_callback();
    for (const osg::Vec2i& p : {at(4, 4), at(8, 4), at(8, 6)}) click(pane, FL_MIDDLE_MOUSE, p, 0);
    ASSERT_TRUE(mapper->isApplied());
    ASSERT_EQ(model->getFltFile()->getTextureMappingPalettes().size(), 1u);
    // The points picked lie on the polygons' corners: (4, 4) is u, v = 0, 0 and (8, 6) 1, 1.
    const std::vector<fltapi::Record*> faces =
        model->getFltFile()->getHeader()->findDescendants(fltapi::FaceRecord::OPCODE, false);
    ASSERT_EQ(faces.size(), 256u);
    osg::Vec2f low, high;
    ASSERT_TRUE(vertexTextureCoordinate(static_cast<fltapi::FaceRecord*>(faces[4 * 16 + 4])->getVertex(0), low));
    ASSERT_TRUE(vertexTextureCoordinate(static_cast<fltapi::FaceRecord*>(faces[5 * 16 + 7])->getVertex(2), high));
    EXPECT_NEAR((low - osg::Vec2f(0, 0)).length(), 0, 1e-5);
    EXPECT_NEAR((high - osg::Vec2f(1, 1)).length(), 0, 1e-5);

    auto* editorTool = dynamic_cast<ModifyUvTool*>(startTool("ModifyUvTool"));
    ASSERT_NE(editorTool, nullptr);
    editorTool->getPanel()->modifyButton->do_callback();
    for (int i = 0; i < 5; ++i) Fl::wait(0.02);
    ModifyUvViewport* view = editorTool->getView();
    ASSERT_NE(view, nullptr);
    // The texture fitted and the view zoomed out a little with the wheel, so that the
    // points at its edges lie inside; a band over the whole view, then a drag of what
    // it took from one of the points.
    editorTool->getWindowGui().fitTexture->do_callback();
    Fl::e_dy = -5;
    view->handle(FL_MOUSEWHEEL);
    Fl::e_dy = 0;
    Fl::check();
    uvEvent(view, FL_PUSH, FL_BUTTON1, osg::Vec2f(2, 2));
    const osg::Vec2f corner(static_cast<float>(view->w() - 2), static_cast<float>(view->h() - 2));
    uvEvent(view, FL_DRAG, FL_BUTTON1, corner);
    uvEvent(view, FL_RELEASE, 0, corner);
    ASSERT_EQ(view->getSelection().size(), 32u);
    const osg::Vec2f from = view->toWindow(osg::Vec2f(0.25f, 0.25f));
    uvEvent(view, FL_PUSH, FL_BUTTON1, from);
    for (int i = 1; i <= 4; ++i) uvEvent(view, FL_DRAG, FL_BUTTON1, from + osg::Vec2f(5.0f * i, -3.0f * i));
    uvEvent(view, FL_RELEASE, 0, from + osg::Vec2f(20, -12));
    for (int i = 0; i < 5; ++i) Fl::wait(0.02);
    zelktest::screenshot(editorTool->getWindow(), "recorded-uv-edit");
    editorTool->getWindowGui().close->do_callback();
    gui->setTool(nullptr);
    Fl::check();

    // Texture Palette > Edit > Use Relative Paths, unchecked: the texture is named by
    // its absolute path, which other readers find from any folder.
    TexturePaletteUi* paletteUi = model->getTexturePalette()->getPaletteUi();
    ASSERT_NE(paletteUi, nullptr);
    auto* relative = const_cast<Fl_Menu_Item*>(paletteUi->menuBar->find_item("&Edit/U&se Relative Paths"));
    ASSERT_NE(relative, nullptr);
    ASSERT_NE(relative->value(), 0);
    paletteUi->menuBar->picked(relative);
    Fl::check();
    ASSERT_FALSE(model->getTexturePalette()->isRelativePaths());
    saveAndReplay();
    for (const char* line : {"zelk.selectByPath(", "zelk.mapTexture(\"THREEPOINT\", 0, true,",
                             "zelk.modifyUVByPath(0, ", "zelk.makeTexturePathsAbsolute()"})
        EXPECT_NE(script.find(line), std::string::npos) << line << "\n" << script;
    const std::string said = zelktest::osgconvSays(dir.file("gui.flt"), dir.file("gui.osgt"));
    EXPECT_EQ(said.find("Can't find texture"), std::string::npos) << said;
}
