#include "FakeHooks.h"

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>
#include <framework/Tool.h>

#include <support/TestDocument.h>

#include <gtest/gtest.h>

#include <osg/MatrixTransform>
#include <osg/observer_ptr>

#include <stdexcept>

namespace {

struct Document : zelktest::TestDocument
{
    CommandHistory& getCommandHistory() override { return history; }
    Tool* getTool() const override { return nullptr; }
    CurrentEntriesBase& getCurrentEntries() override { return entries; }
    SelectionSet* getSelectionSet() const override { return selection; }
    void redrawViewports() override { ++redraws; }
    CommandHistory history;
    zelktest::TestCurrentEntries entries;
    SelectionSet* selection = reinterpret_cast<SelectionSet*>(0x10);
    int redraws = 0;
};

struct Handle : osg::MatrixTransform, zelktest::TestToolGizmo
{
    void update() override { ++updates; }
    void setSelectionList(SelectionSet* s) override { selection = s; }
    int updates = 0;
    SelectionSet* selection = nullptr;
};

// A tool whose apply runs the tool again, as a command's redo inside an apply would.
struct ReentrantTool : Tool
{
    ReentrantTool() { gizmo = handle = new Handle; }
    void apply() override
    {
        ++applies;
        run();
    }
    void modelChanged() override { ++modelChanges; }
    Handle* handle;
    int applies = 0;
    int modelChanges = 0;
};

} // namespace

TEST(Tool, NestedRunAppliesOnceAndBracketsTheBusyCursorOnce)
{
    FakeHooks hooks;
    ReentrantTool tool;
    tool.run();
    EXPECT_EQ(tool.applies, 1);
    EXPECT_EQ(hooks.busyBegun, 1);
    EXPECT_EQ(hooks.busyEnded, 1);
    EXPECT_FALSE(tool.isRunning());
    tool.run();
    EXPECT_EQ(tool.applies, 2);
}

TEST(Tool, RunRecoversWhenTheApplyUnwinds)
{
    struct Throwing : Tool
    {
        void apply() override { throw std::runtime_error("script error"); }
    } tool;
    FakeHooks hooks;
    EXPECT_THROW(tool.run(), std::runtime_error);
    EXPECT_FALSE(tool.isRunning());
    EXPECT_EQ(hooks.busyEnded, 1);
}

TEST(Tool, SetModelCopiesTheDocumentAndAlwaysTellsTheTool)
{
    Document doc;
    ReentrantTool tool;
    tool.setModel(&doc);
    EXPECT_EQ(tool.getModel(), &doc);
    EXPECT_EQ(tool.handle->selection, doc.selection);
    tool.redrawViewports();
    EXPECT_EQ(doc.redraws, 1);
    tool.setModel(nullptr);
    EXPECT_EQ(tool.modelChanges, 2);
    tool.selectionChanged();
    EXPECT_EQ(tool.handle->updates, 1);
}

TEST(Tool, DestroyingEmptiesTheDecorationGroup)
{
    osg::ref_ptr<osg::Group> decorations = new osg::Group;
    osg::observer_ptr<osg::Node> handle;
    {
        ReentrantTool tool;
        handle = tool.handle;
        tool.setDecorationGroup(decorations.get());
        decorations->addChild(new osg::Group); // a marker of the subclass
        EXPECT_EQ(decorations->getNumChildren(), 2u);
    }
    EXPECT_EQ(decorations->getNumChildren(), 0u);
    EXPECT_FALSE(handle.valid());
}
