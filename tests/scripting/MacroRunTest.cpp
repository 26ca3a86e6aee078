// Macro runs on a document: one undoable step, undone at once when the script
// fails, not undoable when the script changed documents, recorded as one line.
#include "ScriptTestSupport.h"
#include "../display/DisplayTestSupport.h"

#include <scripting/MacroEditor.h>
#include <scripting/ScriptEditorWindow.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>

#include <selection/SelectionSet.h>

#include <set>

using scripttest::ScriptTest;

namespace {

class MacroRunTest : public ScriptTest
{
protected:
    /// tree.flt (group g1, objects o1 and o2 with a face each) open and current.
    void SetUp() override
    {
        ScriptTest::SetUp();
        displaytest::Builder b;
        fltapi::PrimNodeRecord* group = b.node(b.header, 2);
        group->setName("g1", true);
        fltapi::PrimNodeRecord* o1 = b.node(group, 4);
        o1->setName("o1", true);
        b.face(o1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})->setName("f1", true);
        fltapi::PrimNodeRecord* o2 = b.node(group, 4);
        o2->setName("o2", true);
        b.face(o2, {{2, 0, 0}, {3, 0, 0}, {3, 1, 0}})->setName("f2", true);
        tree = dir.file("tree.flt");
        ASSERT_TRUE(displaytest::writeCopy(*b.file, tree));
        run("zelk.openModel('" + tree + "')\nzelk.selectByName('o1')\n");
        ASSERT_TRUE(succeeded) << error;
        model = gui->getCurrentModel();
        ASSERT_NE(model, nullptr);
        // The run's messages land in an editor's output, where the test reads them.
        gui->getScriptSession().setScriptEditor(&editor);
    }
    void TearDown() override
    {
        gui->getScriptSession().setRecording(false);
        gui->getScriptSession().setScriptEditor(nullptr);
        ScriptTest::TearDown();
    }

    /// Runs `text` as the macro "M" (script m.lua) from the menu's road.
    bool runMacro(const std::string& text, const std::vector<MacroParameter>& parameters = {})
    {
        std::ofstream(dir.file("m.lua")) << text;
        return MacroEditor::instance()->runMacro(Macro{"M", dir.file("m.lua"), parameters}, false);
    }
    std::set<std::string> selectedNames() const
    {
        std::set<std::string> names = model->getSelectionSet()->getNames();
        names.insert(std::to_string(model->getSelectionSet()->getNumPrimitives()));
        return names;
    }
    size_t undoCount() const { return model->getCommandHistory().getUndoList().size(); }
    /// The document's records as the writer puts them out.
    std::vector<unsigned char> records(const std::string& name)
    {
        EXPECT_TRUE(displaytest::writeCopy(*model->getFltFile(), dir.file(name)));
        return zelktest::readBytes(dir.file(name));
    }

    std::string tree;
    Model* model = nullptr;
    ScriptEditorWindow editor;
};

} // namespace

TEST_F(MacroRunTest, OneUndoUndoesAMacroAndEachRunIsItsOwnStep)
{
    const std::set<std::string> before = selectedNames();
    const size_t commands = undoCount();
    ASSERT_TRUE(runMacro("zelk.selectAll('POLYGON')\nzelk.selectByName('o2', true)\nzelk.selectByName('g1', true)\n"));
    ASSERT_EQ(undoCount(), commands + 1);
    EXPECT_EQ(model->getCommandHistory().getUndoList().back()->getName(), "MacroCommand: M");
    const std::set<std::string> after = selectedNames();
    EXPECT_NE(after, before);

    model->getCommandHistory().undo();
    EXPECT_EQ(selectedNames(), before);
    model->getCommandHistory().redo();
    EXPECT_EQ(selectedNames(), after);

    // A script's zelk.executeMacro is one step of the script's own run as well.
    ASSERT_TRUE(runMacro("zelk.selectNone()\n"));
    EXPECT_EQ(undoCount(), commands + 2);
    run("zelk.selectAll('OBJECT')\nzelk.executeMacro('" + dir.file("m.lua") + "')\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(undoCount(), commands + 4);
    EXPECT_EQ(model->getCommandHistory().getUndoList().back()->getName(), "MacroCommand: m.lua");
}

TEST_F(MacroRunTest, AFailingMacroLeavesTheDocumentAsItWas)
{
    const std::set<std::string> before = selectedNames();
    const size_t commands = undoCount();
    const std::vector<unsigned char> recordsBefore = records("before.flt");
    struct Case
    {
        const char* what;
        const char* failure;
    };
    // Whatever the error text, the empty one and a table's included.
    const Case cases[] = {{"a message", "error('boom')"},
                          {"an empty message", "error('', 0)"},
                          {"a table", "error({})"},
                          {"a syntax error", "this is not lua"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        editor.clearOutput();
        EXPECT_FALSE(runMacro(std::string("zelk.selectAll('POLYGON')\nzelk.selectByName('o2', true)\n") + c.failure +
                              "\n"));
        EXPECT_EQ(selectedNames(), before);
        EXPECT_EQ(undoCount(), commands);
        EXPECT_TRUE(model->getCommandHistory().getRedoList().empty());
        EXPECT_EQ(records("after.flt"), recordsBefore);
        const std::string output = editor.getOutput();
        EXPECT_EQ(output.rfind("WARNING: Failed to execute " + dir.file("m.lua") + ".\n", 0), 0u) << output;
        EXPECT_NE(output.find("\n\nUndoing command..."), std::string::npos) << output;
    }
    EXPECT_EQ(gui->getCurrentModel(), model);
}

TEST_F(MacroRunTest, AMacroThatChangesDocumentsIsNotUndoable)
{
    ASSERT_TRUE(runMacro("zelk.selectAll('POLYGON')\n"));
    ASSERT_GT(undoCount(), 0u);

    // Noticed when the document changes, whatever the script's text says.
    ASSERT_TRUE(runMacro("local open = zelk['open' .. 'Model']\nopen('" + tree + "')\n" +
                         "zelk.selectAll('POLYGON')\n"));
    Model* opened = gui->getCurrentModel();
    ASSERT_NE(opened, model);
    EXPECT_TRUE(model->getCommandHistory().getUndoList().empty());
    EXPECT_TRUE(opened->getCommandHistory().getUndoList().empty());

    // A failure after the change is reported and nothing is undone.
    run("zelk.setCurrentModel('" + tree + "')\nzelk.selectAll('OBJECT')\n");
    editor.clearOutput();
    EXPECT_FALSE(runMacro("zelk.newModel('" + dir.file("n.flt") + "')\nerror('late')\n"));
    EXPECT_NE(editor.getOutput().find("late\n\nCan't be undone since the macro switched models."), std::string::npos)
        << editor.getOutput();
    EXPECT_EQ(editor.getOutput().find("Undoing command"), std::string::npos);
}

TEST_F(MacroRunTest, ARecordedMacroIsOneLineWithThisRunsValues)
{
    gui->getScriptSession().setRecording(true);
    MacroParameter count;
    count.name = "n";
    count.kind = MacroParameter::NUMBER;
    count.numberValue = 2;
    MacroParameter label;
    label.name = "label";
    label.stringValue = "a \"b\"";
    ASSERT_TRUE(runMacro("zelk.selectAll('POLYGON')\nassert(n == 2 and label == 'a \"b\"')\n", {count, label}));
    const std::string script = editor.getScript();
    EXPECT_EQ(script.find("zelk.selectAll"), std::string::npos) << script;
    const std::string line = "zelk.executeMacro(\"" + dir.file("m.lua") + "\", \"n\", 2, \"label\", \"a \\\"b\\\"\")\n";
    EXPECT_NE(script.find("-- paramValueX: The value for the parameter number X.\n" + line + "\n"), std::string::npos)
        << script;

    // Its undo takes the line out again.
    model->getCommandHistory().undo();
    EXPECT_EQ(editor.getScript().find("executeMacro"), std::string::npos);
}
