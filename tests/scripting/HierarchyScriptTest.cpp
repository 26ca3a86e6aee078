// zelk.cut ... zelk.shiftFarRight without a window, answered by the application's Edit
// menu entry points: the clipboard across one script, the current parent, moving the
// selection under it and shifting siblings, with the refusals as warnings after which
// the script goes on.
#include "DocumentScriptTest.h"
#include "../display/DisplayTestSupport.h"

#include <app/EditActions.h>

#include <framework/CommandHistory.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

using scripttest::DocumentScriptTest;

namespace hierarchyscripttest {

class HierarchyScriptTest : public DocumentScriptTest
{
protected:
    /// tree.flt: g1 over o1 (f1, f2, f3); g2 over o2 (f4).
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        gui->getEditActions().clearClipboard();
        displaytest::Builder b;
        auto named = [](fltapi::PrimNodeRecord* node, const char* name) {
            node->setName(name, true);
            return node;
        };
        fltapi::PrimNodeRecord* o1 = named(b.node(named(b.node(b.header, 2), "g1"), 4), "o1");
        fltapi::PrimNodeRecord* o2 = named(b.node(named(b.node(b.header, 2), "g2"), 4), "o2");
        int x = 0;
        for (auto place : std::vector<std::pair<fltapi::PrimNodeRecord*, const char*>>{
                 {o1, "f1"}, {o1, "f2"}, {o1, "f3"}, {o2, "f4"}})
        {
            b.face(place.first, {{x + 0.0, 0, 0}, {x + 1.0, 0, 0}, {x + 1.0, 1, 0}})->setName(place.second, true);
            ++x;
        }
        writeTree(b);
    }

    /// The names of the node's primary children in order.
    std::string children(Model* model, const std::string& name)
    {
        std::string names;
        fltapi::PrimNodeRecord* node = find(model, name);
        for (unsigned i = 0; node && i < node->getNumPrimaryChildren(); ++i)
            names += (names.empty() ? "" : " ") + node->getPrimaryChild(static_cast<int>(i))->getName();
        return names;
    }

    std::string lastScript(Model* model)
    {
        const auto& undo = model->getCommandHistory().getUndoList();
        return undo.empty() ? std::string() : undo.back()->getScriptText();
    }
};

TEST_F(HierarchyScriptTest, PasteAfterCopyGoesUnderTheParentAndAnEmptyClipboardOnlyWarns)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    std::string log = run("zelk.paste()\nprint('on')\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "WARNING: Clipboard empty, nothing to paste.\non\n");

    log = run("zelk.selectByName('o2')\nzelk.setParent()\nzelk.selectByName('f1')\nzelk.copy()\nzelk.paste()\n"
              "print(zelk.getParent())\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "o2\n");
    EXPECT_EQ(find(model, "o2")->getNumPrimaryChildren(), 2u);
    EXPECT_EQ(children(model, "o1"), "f1 f2 f3");
    EXPECT_EQ(lastScript(model), "zelk.paste()");

    // A cut takes the node out as one step; paste puts it under the parent.
    log = run("zelk.selectByName('f2')\nzelk.cut()\nprint(zelk.getNumSelectedPrimitives('POLYGON'))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "0\n");
    EXPECT_EQ(children(model, "o1"), "f1 f3");
    EXPECT_EQ(lastScript(model), "zelk.cut()");
    model->getCommandHistory().undo();
    EXPECT_EQ(children(model, "o1"), "f1 f2 f3");

    log = run("zelk.selectAll('VERTEX')\nzelk.copy()\nzelk.selectNone()\nzelk.cut()\nprint('end')\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "WARNING: Can't copy vertices.\nWARNING: No selection made, nothing to cut.\nend\n");
}

// a.flt references b.flt. Copies of the reference that the clipboard lets go (the
// next copy) leave the file the reference shows as it was, after edits that took the
// nodes above the reference out and put them back: its records are still shown, and
// a paste that reads its palettes finds them.
TEST_F(HierarchyScriptTest, CopiesOfAReferenceGoWithoutTakingTheFileItShows)
{
    ZELK_REQUIRE_SHARED_DATA();
    run("zelk.openModel('" + zelktest::sharedFltDir() + "/nested/shared/a.flt')\n"
        "zelk.invertSelection('GROUP') zelk.copy()\n"
        "zelk.selectByNumberOfVertices(4, false) zelk.convertSelection('OBJECT') zelk.applyAttributes('Illuminated', true)\n"
        "zelk.invertSelection('OBJECT') zelk.shade(true, false, true, 60)\n"
        "zelk.selectChildren() zelk.copy() zelk.paste()\n");
    ASSERT_TRUE(succeeded) << error;
    Model* model = gui->getCurrentModel();
    const std::vector<fltapi::Record*> references = model->getFltFile()->getHeader()->findDescendants(63, false);
    ASSERT_FALSE(references.empty());
    for (fltapi::Record* record : references)
    {
        auto* reference = dynamic_cast<fltapi::ExternalRecord*>(record);
        ASSERT_NE(reference, nullptr);
        if (reference->getPosition() < 0) continue;
        ASSERT_NE(reference->getExternalFile(), nullptr);
        EXPECT_GT(reference->getExternalFile()->getHeader()->getNumPrimaryChildren(), 0u) << reference->getFilename();
    }
}

TEST_F(HierarchyScriptTest, TheParentIsTheHeaderUntilSetAndAMultipleSelectionKeepsIt)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    // A document opens with its header as the parent for new geometry.
    std::string log = run("print(zelk.getParent())\nzelk.selectByName('o1')\nzelk.setParent()\n"
                          "print(zelk.getParent())\nzelk.selectByName({'o2', 'g2'})\nzelk.setParent()\n"
                          "print(zelk.getParent())\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, model->getFltFile()->getHeader()->getName() +
                       "\no1\nWARNING: Can't set parent based on multiple selection.\no1\n");
    size_t setParents = 0;
    for (const auto& command : model->getCommandHistory().getUndoList())
        setParents += command->getScriptText() == "zelk.setParent()";
    EXPECT_EQ(setParents, 1u);
}

TEST_F(HierarchyScriptTest, ChangeParentMovesTheSelectionUnderTheParentAsOneStep)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    const std::string log = run("zelk.selectByName('o1')\nzelk.setParent()\nzelk.selectByName('f4')\nzelk.changeParent()\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "");
    EXPECT_EQ(children(model, "o1"), "f1 f2 f3 f4");
    EXPECT_EQ(children(model, "o2"), "");
    EXPECT_EQ(model->getCommandHistory().getUndoList().back()->getName(), "Change Parent");
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
}

TEST_F(HierarchyScriptTest, ShiftsMoveSiblingsAndRefuseNodesOfTwoParents)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    std::string log = run("zelk.selectByName({'f1', 'f4'})\nprint(zelk.shiftLeft())\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "WARNING: Only records with the same parent can be shifted simultaneously.\nfalse\n");
    EXPECT_EQ(children(model, "o1"), "f1 f2 f3");

    log = run("zelk.selectByName('f1')\nprint(zelk.shiftRight())\nprint(zelk.shiftFarRight())\n"
              "print(zelk.shiftFarRight())\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "true\ntrue\nfalse\n");
    EXPECT_EQ(children(model, "o1"), "f2 f3 f1");
    EXPECT_EQ(lastScript(model), "zelk.shiftFarRight()");

    log = run("zelk.selectByName('f3')\nprint(zelk.shiftLeft())\nprint(zelk.shiftFarLeft())\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "true\nfalse\n");
    EXPECT_EQ(children(model, "o1"), "f3 f2 f1");
}

} // namespace hierarchyscripttest
