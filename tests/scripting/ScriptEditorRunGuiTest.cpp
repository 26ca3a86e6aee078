// A script run from within the editor (not batch) with the main window shown: the
// documents it makes and opens get their tabs, its selection changes are undoable
// commands, its messages go to the Script Editor's output instead of dialogs, and
// the main window follows the run's current document at its end.
#include <support/GuiTestSupport.h>

#include "../display/DisplayTestSupport.h"

#include <app/Gui.h>
#include <app/MainWindowUi.h>
#include <app/Model.h>

#include <scripting/ScriptEditorWindow.h>
#include <scripting/ScriptRunner.h>

#include <framework/CommandHistory.h>

#include <framework/base/Preferences.h>

#include <support/TestSupport.h>

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Tabs.H>

#include <fstream>

// The font libraries' leak suppressions are the editor tests' (same executable).

namespace {

TEST(ScriptEditorRun, DocumentsGetTabsAndMessagesGoToTheEditorOutput)
{
    REQUIRE_DISPLAY();
    zelktest::TempDir dir;
    setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    Preferences::instance()->resetValues();
    displaytest::Builder b;
    fltapi::PrimNodeRecord* object = b.node(b.node(b.header, 2), 4);
    b.face(object, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})->setName("f1", true);
    ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("tree.flt")));

    Gui* gui = Gui::instance();
    gui->buildMainWindow();
    gui->getMainWindow()->window->show();
    Fl::check();
    ScriptEditorWindow editor;
    gui->getScriptSession().setScriptEditor(&editor);
    std::ofstream(dir.file("run.lua")) << "local dir = '" << dir.path() << R"('
print(zelk.newModel(dir .. '/n.flt'), zelk.openModel(dir .. '/tree.flt'))
print(zelk.openModel(dir .. '/missing.flt'))
print(zelk.setCurrentModel(dir .. '/n.flt'), zelk.getCurrentModelFilename() == dir .. '/n.flt')
zelk.closeModel()
print(zelk.getCurrentModelFilename() == dir .. '/tree.flt', zelk.selectByName('f1'))
print(zelk.saveModelAs(dir .. '/t2.flt'))
)";
    std::string error;
    bool succeeded = false;
    {
        ScriptRunner runner(false);
        ScriptRunner::setScriptRunner(&runner);
        succeeded = runner.runScriptFile(dir.file("run.lua"), error, {}, {}, std::string());
        ScriptRunner::setScriptRunner(nullptr);
    }
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(editor.getOutput(), "true true\nWARNING: Failed opening file " + dir.file("missing.flt") +
                                      " for reading.\nNo such file or directory\nWARNING: Couldn't open file " +
                                      dir.file("missing.flt") +
                                      "\nfalse\ntrue true\ntrue true\ntrue\n");
    EXPECT_FALSE(gui->isScriptMode());
    Fl_Tabs* tabs = gui->getMainWindow()->modelTabs;
    ASSERT_EQ(tabs->children(), 1);
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(tabs->value(), model);
    EXPECT_EQ(model->getFileName(), dir.file("t2.flt"));
    EXPECT_STREQ(model->label(), "t2.flt");
    EXPECT_EQ(std::string(gui->getMainWindow()->window->label()), "Zelkon - " + dir.file("t2.flt"));
    // The selection by name is an undoable step of the document.
    ASSERT_FALSE(model->getCommandHistory().getUndoList().empty());
    EXPECT_EQ(model->getSelectionSet()->getNumPrimitives(), 1u);
    model->getCommandHistory().undo();
    EXPECT_EQ(model->getSelectionSet()->getNumPrimitives(), 0u);

    gui->getScriptSession().setScriptEditor(nullptr);
    Gui::destroy();
    Preferences::destroy();
}

} // namespace
