#include "FakeHooks.h"
#include "TestCommands.h"

#include <fltapi/VertexRecords.h>
#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/MacroCommand.h>
#include <framework/ModelBase.h>
#include <framework/ScriptCommand.h>
#include <framework/Tool.h>

#include <framework/base/Preferences.h>

#include <support/TestDocument.h>

#include <gtest/gtest.h>
#include <memory>

namespace {

std::vector<std::string> names(const CommandHistory::CommandList& list)
{
    std::vector<std::string> r;
    for (const auto& c : list) r.push_back(c->getName());
    return r;
}

class CommandHistoryTest : public ::testing::Test
{
protected:
    void SetUp() override { Preferences::instance()->resetValues(); }
    void TearDown() override { Preferences::instance()->resetValues(); }

    std::unique_ptr<LogCommand> command(const std::string& name) { return std::make_unique<LogCommand>(name, log); }

    FakeHooks hooks;
    std::vector<std::string> log;
};

using Strings = std::vector<std::string>;

} // namespace

TEST_F(CommandHistoryTest, UndoAndRedoRunInOrder)
{
    CommandHistory history;
    history.add(command("a"));
    history.add(command("b"));
    history.undo();
    history.undo();
    history.undo(); // empty: nothing
    history.redo();
    EXPECT_EQ(log, (Strings{"undo b", "undo a", "redo a"}));
    EXPECT_EQ(names(history.getUndoList()), Strings{"a"});
    EXPECT_EQ(names(history.getRedoList()), Strings{"b"});
    // A new command drops what could be redone.
    history.add(command("c"));
    EXPECT_EQ(log.back(), "delete b");
    EXPECT_EQ(names(history.getUndoList()), (Strings{"a", "c"}));
    EXPECT_TRUE(history.getRedoList().empty());
}

TEST_F(CommandHistoryTest, MaxCommandsOneKeepsOnlyTheNewest)
{
    Preferences::instance()->maxCommands = 1;
    CommandHistory history;
    history.add(command("a"));
    history.add(command("b"));
    EXPECT_EQ(log, Strings{"delete a"});
    history.undo();
    history.redo();
    EXPECT_EQ(names(history.getUndoList()), Strings{"b"});
    history.undo();
    history.add(command("c"));
    EXPECT_EQ(log.back(), "delete b");
    EXPECT_EQ(names(history.getUndoList()), Strings{"c"});
    EXPECT_TRUE(history.getRedoList().empty());
}

TEST_F(CommandHistoryTest, AddDropsRedoBeforeTrimming)
{
    Preferences::instance()->maxCommands = 3;
    CommandHistory history;
    for (const char* n : {"1", "2", "3"}) history.add(command(n));
    history.undo();
    history.undo();
    log.clear();
    history.add(command("4"));
    // The two undone commands go; "1" stays because the bound is met again.
    EXPECT_EQ(log, (Strings{"delete 3", "delete 2"}));
    EXPECT_EQ(names(history.getUndoList()), (Strings{"1", "4"}));
}

TEST_F(CommandHistoryTest, LoweringMaxCommandsTrimsEveryOpenHistory)
{
    CommandHistory first, second;
    hooks.histories = {&first, &second};
    for (const char* n : {"a1", "a2", "a3"}) first.add(command(n));
    first.undo();
    first.undo();
    for (const char* n : {"b1", "b2"}) second.add(command(n));
    second.undo();
    second.undo();

    Preferences::instance()->setMaxCommands(1);
    // Oldest undo commands first; redo commands only once no undo command is left.
    EXPECT_TRUE(first.getUndoList().empty());
    EXPECT_EQ(names(first.getRedoList()), Strings{"a2"});
    EXPECT_EQ(names(second.getRedoList()), Strings{"b1"});

    Preferences::instance()->setMaxCommands(0);
    EXPECT_EQ(Preferences::instance()->maxCommands, 1);
    Preferences::instance()->setMaxCommands(-5);
    EXPECT_EQ(Preferences::instance()->maxCommands, 1);
}

TEST_F(CommandHistoryTest, ScriptOnlyCommandIsKeptOnlyWhileRecording)
{
    CommandHistory history;
    ScriptCommand* quiet = new ScriptCommand("grid");
    quiet->scriptText = "zelk.setGridSpacing(2)";
    history.add(std::unique_ptr<Command>(quiet)); // deleted at once
    EXPECT_TRUE(history.getUndoList().empty());

    hooks.recording = true;
    history.add(command("a"));
    ScriptCommand* recorded = new ScriptCommand("grid");
    recorded->scriptText = "zelk.setGridSpacing(2)";
    recorded->descriptionText = "-- grid spacing";
    history.add(std::unique_ptr<Command>(recorded));
    EXPECT_EQ(names(history.getUndoList()), (Strings{"a", "Script Command: grid"}));
    EXPECT_EQ(hooks.script(), "--\n-- test a\nzelk.test(\"a\")\n-- grid spacing\nzelk.setGridSpacing(2)\n");
    history.undo();
    EXPECT_EQ(hooks.script(), "--\n-- test a\nzelk.test(\"a\")\n");
}

TEST_F(CommandHistoryTest, UndoWhileRecordingCutsTheScriptBackAndRedoRecordsAgain)
{
    CommandHistory history;
    hooks.recording = true;
    hooks.lines.assign(4, "-- earlier");
    history.add(command("a")); // lines 4 to 6
    history.add(command("b")); // recorded at line 7
    EXPECT_EQ(history.getUndoList().back()->getRecordedLineIndex(), 7);
    history.undo();
    EXPECT_EQ(hooks.truncatedTo, std::vector<int>{7});
    EXPECT_EQ(hooks.lines.size(), 7u);
    history.undo();
    EXPECT_EQ(hooks.lines.size(), 4u);
    history.redo();
    EXPECT_EQ(history.getUndoList().back()->getRecordedLineIndex(), 4);
    EXPECT_EQ(hooks.lines.size(), 7u);

    // Without a Script Editor a recorded command keeps -1 and undo cuts nothing.
    hooks.editor = false;
    history.add(command("c"));
    EXPECT_EQ(history.getUndoList().back()->getRecordedLineIndex(), -1);
    history.undo();
    EXPECT_EQ(hooks.truncatedTo.size(), 2u);
}

TEST_F(CommandHistoryTest, OpenMacroSwallowsCommandsWithoutRefreshingTheMenus)
{
    CommandHistory history;
    hooks.recording = true;
    MacroCommand* macro = new MacroCommand("m");
    hooks.macros.push_back(macro);
    const int updates = hooks.undoRedoUpdates;
    history.add(command("a"));
    history.add(command("b"));
    EXPECT_TRUE(history.getUndoList().empty());
    EXPECT_EQ(macro->getChildren().size(), 2u);
    EXPECT_EQ(hooks.undoRedoUpdates, updates);
    EXPECT_TRUE(hooks.lines.empty()); // inner commands are not recorded
    hooks.macros.clear();
    history.add(std::unique_ptr<Command>(macro));
    EXPECT_EQ(names(history.getUndoList()), Strings{"MacroCommand: m"});
    EXPECT_EQ(hooks.lines.back().substr(0, 18), "zelk.executeMacro(");
    EXPECT_GT(hooks.undoRedoUpdates, updates);
}

TEST_F(CommandHistoryTest, EmptyUndoLeavesTheBusyCursorAlone)
{
    CommandHistory history;
    history.undo();
    history.redo();
    EXPECT_EQ(hooks.busyBegun, 0);
    history.add(command("a"));
    history.undo();
    EXPECT_EQ(hooks.busyBegun, 1);
    EXPECT_EQ(hooks.busyEnded, 1);
}

TEST_F(CommandHistoryTest, DefaultTextsNameTheCommand)
{
    struct Plain : Command
    {
        Plain() { name = "Set Current Texture"; }
        void undo() override {}
        void redo() override {}
        void replaceRecord(fltapi::Record*, fltapi::Record*) override {}
    } plain;
    EXPECT_EQ(plain.getDescriptionText(), "-- No description added for this command: Set Current Texture");
    EXPECT_EQ(plain.getScriptText(), "-- Script export not implemented for this command: Set Current Texture");
    EXPECT_FALSE(plain.isDiscardedWhenNotRecording());
}

TEST_F(CommandHistoryTest, ReplaceRecordReachesEveryCommandOldestFirst)
{
    CommandHistory history;
    std::unique_ptr<LogCommand> owned = command("a");
    LogCommand* a = owned.get();
    // Records of their own: the history holds both for the length of the call.
    const osg::ref_ptr<fltapi::Record> oldHeld = new fltapi::VertexRecord;
    const osg::ref_ptr<fltapi::Record> newHeld = new fltapi::VertexRecord;
    fltapi::Record* oldRecord = oldHeld.get();
    fltapi::Record* newRecord = newHeld.get();
    a->record = oldRecord;
    history.add(std::move(owned));
    history.add(command("b"));
    history.add(command("c"));
    history.undo();
    log.clear();
    history.replaceRecord(oldRecord, newRecord);
    EXPECT_EQ(log, (Strings{"replace a", "replace b", "replace c"}));
    EXPECT_EQ(a->record, newRecord);
}

namespace {
struct CountingTool : Tool
{
    void apply() override {}
    void afterUndoRedo() override { ++afterUndoRedoCalls; }
    int afterUndoRedoCalls = 0;
};

struct Document : zelktest::TestDocument
{
    CommandHistory& getCommandHistory() override { return history; }
    Tool* getTool() const override { return tool; }
    CurrentEntriesBase& getCurrentEntries() override { return entries; }
    void applyCurrentLodState() override { ++lodStates; }
    CommandHistory history;
    zelktest::TestCurrentEntries entries;
    Tool* tool = nullptr;
    int lodStates = 0;
};
} // namespace

TEST_F(CommandHistoryTest, UndoAndRedoTellTheOwnersToolAndLodStates)
{
    Document doc;
    CountingTool tool;
    doc.tool = &tool;
    doc.history.setOwner(&doc);
    doc.history.add(command("a"));
    doc.history.undo();
    doc.history.redo();
    EXPECT_EQ(tool.afterUndoRedoCalls, 2);
    EXPECT_EQ(doc.lodStates, 2);
    doc.history.clear();
    EXPECT_TRUE(doc.history.getUndoList().empty());
    EXPECT_EQ(log.back(), "delete a");
}
