// Drag and drop and Change Parent: which nodes may move where, the one command
// of a move and its exact undo.
#include "ClipboardTestSupport.h"

#include <tree/DragReparent.h>

#include <display/ModUserData.h>

#include <framework/CommandHistory.h>

#include <fltapi/PrimaryRecords.h>

using namespace treetest;

namespace {

class ReparentTest : public TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        Scene scene;
        fltapi::PrimNodeRecord* p = scene.group(scene.header, "p");
        scene.group(p, "c0");
        scene.group(p, "A");
        scene.group(p, "c1");
        scene.group(p, "B");
        fltapi::PrimNodeRecord* q = scene.group(scene.header, "q");
        fltapi::PrimNodeRecord* o = scene.object(q, "o");
        scene.face(o, "f1");
        scene.face(o, "f2", 2.0);
        scene.object(scene.header, "o2");
        fltapi::PrimNodeRecord* anim = scene.group(scene.header, "anim");
        static_cast<fltapi::GroupRecord*>(anim)->setFlags(16, fltapi::GroupRecord::FORWARD_ANIMATION, true);
        scene.group(anim, "frame");
        fltapi::PrimNodeRecord* gi = scene.group(scene.header, "gi");
        scene.group(scene.builder.definition(3), "inside");
        scene.builder.node(gi, 61)->setField<int16_t>(6, 3);
        model = open(*scene.builder.file, "move.flt");
        ASSERT_NE(model, nullptr);
    }
    Model* model = nullptr;
};

} // namespace

TEST_F(ReparentTest, Targets)
{
    struct Case
    {
        std::string record, target, refusal;
    } cases[] = {
        {"A", "q", ""},
        {"A", "p", "same parent"},
        {"p", "p", "itself"},
        {"q", "o", "own descendant"},
        {"q", "f1", "own descendant"},
        {"A", "gi", "instance reference"},
        {"A", "o2", "placement"},      // groups only under header, group, DOF, LOD, switch
        {"f1", "o2", ""},
        {"f1", "f2", ""},              // a face under a face: a subface
        {"o", "f1", "own descendant"},
        {"o2", "f1", "placement"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HierarchyManipulators::reparentRefusal(find(model, c.record), find(model, c.target)), c.refusal)
            << c.record << " onto " << c.target;
}

TEST_F(ReparentTest, MoveIsOneCommandUndoneExactly)
{
    fltapi::PrimNodeRecord* p = find(model, "p");
    fltapi::PrimNodeRecord* q = find(model, "q");
    const std::string bytes = treeBytes(model->getFltFile()->getHeader());
    const std::string display = graph(model);
    // Faces and a group dropped on an object: the faces go, the group stays.
    select(model, {find(model, "f1"), find(model, "B")});
    const size_t commands = model->getCommandHistory().getUndoList().size();
    HierarchyManipulators::dragAndDrop(find(model, "o2"), "Drag And Drop");
    EXPECT_EQ(childNames(find(model, "o2")), "f1");
    EXPECT_EQ(childNames(p), "c0,A,c1,B");
    ASSERT_EQ(model->getCommandHistory().getUndoList().size(), commands + 1);
    model->getCommandHistory().undo();
    EXPECT_EQ(treeBytes(model->getFltFile()->getHeader()), bytes);
    EXPECT_EQ(graph(model), display);

    // B examined before A: undo still gives c0, A, c1, B.
    select(model, {find(model, "B"), find(model, "A")});
    HierarchyManipulators::dragAndDrop(q, "Drag And Drop");
    EXPECT_EQ(childNames(p), "c0,c1");
    EXPECT_EQ(childNames(q), "o,A,B");
    const Command& move = *model->getCommandHistory().getUndoList().back();
    EXPECT_NE(move.getScriptText().find("zelk.selectByName(\"q\", true, false)\nzelk.setParent()\n"),
              std::string::npos);
    model->getCommandHistory().undo();
    EXPECT_EQ(childNames(p), "c0,A,c1,B");
    EXPECT_EQ(treeBytes(model->getFltFile()->getHeader()), bytes);
    EXPECT_EQ(graph(model), display);
    model->getCommandHistory().redo();
    EXPECT_EQ(childNames(q), "o,A,B");
    model->getCommandHistory().undo();

    // Nothing may move: no command.
    select(model, {q});
    HierarchyManipulators::dragAndDrop(find(model, "o"), "Drag And Drop");
    EXPECT_EQ(model->getCommandHistory().getUndoList().size(), commands);
}

TEST_F(ReparentTest, DropOnOwnDescendantIsRefusedWithAMessage)
{
    fltapi::PrimNodeRecord* q = find(model, "q");
    select(model, {q});
    const size_t commands = model->getCommandHistory().getUndoList().size();
    HierarchyManipulators::dropOnRecord({q}, find(model, "o"));
    EXPECT_EQ(model->getCommandHistory().getUndoList().size(), commands);
    EXPECT_NE(log().find("Can't move a node below itself."), std::string::npos);
}

TEST_F(ReparentTest, ChangeParentMovesUnderTheCurrentParentAndAnimatedGroupsHideNewFrames)
{
    fltapi::PrimNodeRecord* anim = find(model, "anim");
    model->setCurrentParent(anim, false);
    fltapi::PrimNodeRecord* a = find(model, "A");
    select(model, {a});
    gui->getEditActions().changeParent();
    EXPECT_EQ(childNames(anim), "frame,A");
    EXPECT_EQ(model->getCommandHistory().getUndoList().back()->getScriptText(), "zelk.changeParent()");
    ASSERT_NE(ModUserData::find(a), nullptr);
    EXPECT_FALSE(ModUserData::find(a)->isShown());
    model->setCurrentParent(find(model, "q"), false);
    gui->getEditActions().changeParent();
    EXPECT_TRUE(ModUserData::find(a)->isShown());
}
