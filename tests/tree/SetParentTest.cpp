// The current parent: which selections may become it, its command, and its
// fall-back to the header when its node leaves the tree.
#include "ClipboardTestSupport.h"

#include <tree/SetParent.h>

#include <framework/CommandHistory.h>

using namespace treetest;

namespace {

class SetParentTest : public TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        Scene scene;
        fltapi::PrimNodeRecord* g = scene.group(scene.header, "g");
        scene.group(g, "g2");
        fltapi::PrimNodeRecord* o = scene.object(g, "o");
        scene.face(o, "f1");
        scene.face(o, "f2", 2.0);
        fltapi::PrimNodeRecord* gi = scene.group(scene.header, "gi");
        scene.group(scene.builder.definition(7), "inside");
        scene.group(scene.header, "h");
        scene.builder.node(gi, 61)->setField<int16_t>(6, 7);
        model = open(*scene.builder.file, "parent.flt");
        ASSERT_NE(model, nullptr);
    }
    Model* model = nullptr;
};

} // namespace

TEST_F(SetParentTest, SelectionsTakenOrRefused)
{
    const std::string multiple = "Can't set parent based on multiple selection.";
    struct Case
    {
        std::vector<std::string> names;
        std::string parent;
        std::string refusal;
    } cases[] = {
        {{}, "", "Nothing is selected, can't set parent."},
        {{"g"}, "g", ""},
        {{"o"}, "o", ""},
        {{"f1"}, "f1", ""},
        {{"g", "h"}, "", multiple},
        {{"g2", "f1"}, "", multiple}, // two kinds
        {{"f1", "f2"}, "", multiple},
        {{"gi"}, "", "Can't set parent based on an instance reference selection."},
    };
    for (const Case& c : cases)
    {
        std::vector<fltapi::Record*> records;
        for (const std::string& name : c.names) records.push_back(find(model, name));
        select(model, records);
        std::string refusal;
        fltapi::PrimNodeRecord* candidate = parentCandidate(*model->getSelectionSet(), refusal);
        EXPECT_EQ(refusal, c.refusal) << c.parent;
        EXPECT_EQ(candidate, c.parent.empty() ? nullptr : find(model, c.parent)) << c.parent;
    }
    // The header is a parent like any other node.
    select(model, {model->getFltFile()->getHeader()});
    std::string refusal;
    EXPECT_EQ(parentCandidate(*model->getSelectionSet(), refusal), model->getFltFile()->getHeader());
}

TEST_F(SetParentTest, OneUndoableCommandAndFallBackWhenCut)
{
    fltapi::PrimNodeRecord* header = model->getFltFile()->getHeader();
    EXPECT_EQ(model->getCurrentParent(), header);
    fltapi::PrimNodeRecord* g = find(model, "g");
    select(model, {g});
    const size_t before = model->getCommandHistory().getUndoList().size();
    model->setParent();
    EXPECT_EQ(model->getCurrentParent(), g);
    ASSERT_EQ(model->getCommandHistory().getUndoList().size(), before + 1);
    const Command& command = *model->getCommandHistory().getUndoList().back();
    EXPECT_EQ(command.getName(), "Set Parent");
    EXPECT_EQ(command.getScriptText(), "zelk.setParent()");
    model->getCommandHistory().undo();
    EXPECT_EQ(model->getCurrentParent(), header);
    model->getCommandHistory().redo();
    EXPECT_EQ(model->getCurrentParent(), g);

    // A refusal warns and changes nothing.
    select(model, {find(model, "g2"), find(model, "o")});
    model->setParent();
    EXPECT_EQ(model->getCurrentParent(), g);
    EXPECT_NE(log().find("Can't set parent based on multiple selection."), std::string::npos);

    // Cutting the current parent gives the header back, without a command.
    gui->setCurrentModel(model);
    select(model, {g});
    const size_t commands = model->getCommandHistory().getUndoList().size();
    gui->getEditActions().cut();
    EXPECT_EQ(model->getCurrentParent(), header);
    EXPECT_EQ(model->getCommandHistory().getUndoList().size(), commands + 1); // the cut alone
}
