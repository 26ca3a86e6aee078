// Shifting selected siblings: the orders the moves give, the limits (ends,
// vertex lists, mixed parents) and the undo that puts every record back.
#include "ClipboardTestSupport.h"

#include <tree/Shift.h>

#include <framework/CommandHistory.h>

using namespace treetest;

namespace {

class ShiftTest : public TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        Scene scene;
        fltapi::PrimNodeRecord* g = scene.group(scene.header, "g");
        for (const char* name : {"A", "B", "C", "D"}) scene.group(g, name);
        fltapi::PrimNodeRecord* o = scene.object(scene.header, "o");
        fltapi::FaceRecord* f = scene.face(o, "f");
        scene.face(f, "s1");
        scene.face(f, "s2", 2.0);
        fltapi::PrimNodeRecord* o2 = scene.object(scene.header, "o2");
        scene.face(o2, "x");
        scene.face(o, "y", 4.0);
        model = open(*scene.builder.file, "shift.flt");
        ASSERT_NE(model, nullptr);
    }
    Model* model = nullptr;
};

} // namespace

TEST_F(ShiftTest, MovesAndRefusals)
{
    using namespace ShiftRecords;
    struct Case
    {
        std::vector<std::string> selected;
        int delta;
        bool moved;
        std::string parent;
        std::string order;
    } cases[] = {
        {{"B", "C"}, RIGHT, true, "g", "A,D,B,C"},
        {{"C", "D"}, FAR_LEFT, true, "g", "C,D,A,B"},
        {{"A", "B"}, FAR_RIGHT, true, "g", "C,D,A,B"},
        {{"B", "C"}, LEFT, true, "g", "B,C,A,D"},
        {{"A"}, LEFT, false, "g", "A,B,C,D"},
        {{"D"}, RIGHT, false, "g", "A,B,C,D"},
        {{"B"}, 2, true, "g", "A,C,D,B"},
        // The vertex list stays first among the face's children.
        {{"s2"}, FAR_LEFT, true, "f", "s2,s1"},
        {{"s1"}, LEFT, false, "f", "s1,s2"},
        // Faces of different objects at the same position do not shift together.
        {{"f", "x"}, RIGHT, false, "o", "f,y"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.order);
        fltapi::PrimNodeRecord* parent = find(model, c.parent);
        const std::string bytes = treeBytes(model->getFltFile()->getHeader());
        const std::string display = graph(model);
        const size_t commands = model->getCommandHistory().getUndoList().size();
        std::vector<fltapi::Record*> records;
        for (const std::string& name : c.selected) records.push_back(find(model, name));
        select(model, records);
        model->setModified(false);
        EXPECT_EQ(shift(model, c.delta), c.moved);
        EXPECT_EQ(childNames(parent), c.order);
        EXPECT_EQ(model->isModified(), c.moved);
        EXPECT_EQ(model->getCommandHistory().getUndoList().size(), commands + (c.moved ? 1 : 0));
        if (!c.moved) continue;
        EXPECT_EQ(model->getCommandHistory().getUndoList().back()->getName(), labelFor(c.delta));
        model->getCommandHistory().undo();
        EXPECT_EQ(treeBytes(model->getFltFile()->getHeader()), bytes);
        EXPECT_EQ(graph(model), display);
        model->getCommandHistory().redo();
        EXPECT_EQ(childNames(parent), c.order);
        model->getCommandHistory().undo();
        EXPECT_EQ(treeBytes(model->getFltFile()->getHeader()), bytes);
    }
    EXPECT_NE(log().find("Only records with the same parent can be shifted simultaneously."), std::string::npos);
}

TEST_F(ShiftTest, ScriptTexts)
{
    ShiftCommand left(model, ShiftRecords::LEFT, "Shift Left");
    EXPECT_EQ(left.getScriptText(), "zelk.shiftLeft()");
    EXPECT_EQ(left.getDescriptionText(), "--\n-- zelk.shiftLeft()\n-- Shift selected nodes one step to the left.\n"
                                         "-- returns: true if any nodes were shifted.\n");
    ShiftCommand other(model, 3, "");
    EXPECT_EQ(other.getScriptText(), "");
}
