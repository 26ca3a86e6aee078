// zelk.delete() and Edit > Delete's command without a window: nodes of several
// parents selected in any order, vertices of one polygon, nodes below an instance
// definition with the references that show them, and the selections that delete
// nothing. Undo gives the saved bytes of before, redo and a replay of the recorded
// line those of the first deletion.
#include "DocumentScriptTest.h"
#include "../display/DisplayTestSupport.h"

#include <tree/DeleteCommand.h>

#include <selection/SelectionKinds.h>
#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

using scripttest::DocumentScriptTest;

namespace deletescripttest {

class DeleteScriptTest : public DocumentScriptTest
{
protected:
    /// tree.flt:
    /// - g1 over o1 (quads f1 to f4) and o2 (f5, f6);
    /// - g2 over o3 (f7) and the instance reference r1 of definition 1;
    /// - the instance reference r2 of definition 1 below the header;
    /// - definition 1: oi (fi).
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        displaytest::Builder b;
        auto named = [](fltapi::PrimNodeRecord* node, const char* name) {
            node->setName(name, true);
            return node;
        };
        auto quad = [&](fltapi::PrimNodeRecord* parent, double x, const char* name) {
            b.face(parent, {{x, 0, 0}, {x + 1, 0, 0}, {x + 1, 1, 0}, {x, 1, 0}})->setName(name, true);
        };
        fltapi::PrimNodeRecord* g1 = named(b.node(b.header, 2), "g1");
        fltapi::PrimNodeRecord* o1 = named(b.node(g1, 4), "o1");
        quad(o1, 0, "f1");
        quad(o1, 1, "f2");
        quad(o1, 2, "f3");
        quad(o1, 3, "f4");
        fltapi::PrimNodeRecord* o2 = named(b.node(g1, 4), "o2");
        quad(o2, 4, "f5");
        quad(o2, 5, "f6");
        fltapi::PrimNodeRecord* g2 = named(b.node(b.header, 2), "g2");
        fltapi::PrimNodeRecord* o3 = named(b.node(g2, 4), "o3");
        quad(o3, 6, "f7");
        fltapi::InstanceDefinitionRecord* definition = b.definition(1);
        quad(named(b.node(definition, 4), "oi"), 8, "fi");
        b.node(g2, 61)->setField<int16_t>(6, 1);
        b.node(b.header, 61)->setField<int16_t>(6, 1);
        writeTree(b);
    }

    std::vector<fltapi::Record*> instanceReferences(Model* model)
    {
        std::vector<fltapi::Record*> found;
        std::vector<fltapi::PrimNodeRecord*> open{model->getFltFile()->getHeader()};
        while (!open.empty())
        {
            fltapi::PrimNodeRecord* node = open.back();
            open.pop_back();
            for (const auto& child : node->getChildren())
                if (fltapi::PrimNodeRecord* primary = child->asPrimNode())
                {
                    if (primary->getOpcode() == 61) found.push_back(primary);
                    else open.push_back(primary);
                }
        }
        return found;
    }

    const DeleteCommand* lastDelete(Model* model)
    {
        const auto& undo = model->getCommandHistory().getUndoList();
        return undo.empty() ? nullptr : dynamic_cast<const DeleteCommand*>(undo.back().get());
    }

    /// Undo gives `before`, redo `after`, undo `before` again (the selection of before
    /// comes back with it); the recorded line run on it gives `after` once more.
    void expectUndoRedoAndReplay(Model* model, const std::vector<unsigned char>& before,
                                 const std::vector<unsigned char>& after, const char* what)
    {
        model->getCommandHistory().undo();
        EXPECT_EQ(bytes(model), before) << what << ": undo";
        model->getCommandHistory().redo();
        EXPECT_EQ(bytes(model), after) << what << ": redo";
        model->getCommandHistory().undo();
        EXPECT_EQ(bytes(model), before) << what << ": undo after redo";
        run("zelk.delete()\n");
        ASSERT_TRUE(succeeded) << error;
        EXPECT_EQ(bytes(model), after) << what << ": replay";
    }
};

TEST_F(DeleteScriptTest, NodesOfSeveralParentsInAnyOrderComeBackAtTheirPlacesWithTheirNames)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    // Siblings apart from each other, the last one of a parent, and a whole object elsewhere.
    const std::string log = run("zelk.selectByName({'f4', 'f2', 'f6', 'o3'})\nzelk.delete()\n"
                                "print(zelk.getTotalNumSelectedPrimitives())\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "0\n");
    for (const char* gone : {"f2", "f4", "f6", "o3", "f7"}) EXPECT_EQ(find(model, gone), nullptr) << gone;
    for (const char* kept : {"f1", "f3", "f5", "g2"}) EXPECT_NE(find(model, kept), nullptr) << kept;
    EXPECT_EQ(find(model, "o1")->getNumPrimaryChildren(), 2u);
    EXPECT_EQ(model->getFltFile()->countName("f2"), 0u);
    const DeleteCommand* command = lastDelete(model);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->getName(), "Delete");
    EXPECT_EQ(command->getScriptText(), "zelk.delete()");
    EXPECT_EQ(command->getDescriptionText(), "--\n-- zelk.delete()\n-- Deletes the currently selected nodes.\n");
    EXPECT_TRUE(model->isModified());
    const std::vector<unsigned char> deleted = bytes(model);
    EXPECT_NE(deleted, original);

    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
    // The names are taken again, and the selection of before is back.
    EXPECT_EQ(model->getFltFile()->countName("f2"), 1u);
    EXPECT_EQ(model->getFltFile()->countName("f7"), 1u);
    EXPECT_EQ(model->getSelectionSet()->getNumPrimitives(), 4u);
    model->getCommandHistory().redo();
    expectUndoRedoAndReplay(model, original, deleted, "nodes");
    // OpenSceneGraph's reader sees f1, f3, f5 and the two instances of fi: two triangles each.
    osg::ref_ptr<osg::Node> read = displaytest::readWithOsg(dir.file("saved.flt"));
    ASSERT_TRUE(read.valid());
    EXPECT_EQ(displaytest::collectCorners(*read).triangles.size(), 5u * 6u);
}

TEST_F(DeleteScriptTest, VerticesOfOnePolygonGoBackAtTheirIndexesAndAPolygonWithOneLeftStays)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    fltapi::FaceRecord* f1 = face(model, "f1");
    fltapi::VertexListRecord* list = f1->getVertexList();
    std::vector<osg::ref_ptr<fltapi::Record>> corners;
    for (int i = 0; i < 4; ++i) corners.push_back(list->getVertex(i));
    FltVertexSet picked;
    for (int i : {3, 0, 2})
    {
        osg::ref_ptr<FltVertex> vertex = new FltVertex;
        vertex->set(list, i);
        picked.insert(vertex);
    }
    VertexSelection vertices(model->getSync(), picked);
    model->getSelectionSet()->setSelection(&vertices, false);
    run("zelk.delete()\n");
    ASSERT_TRUE(succeeded) << error;
    ASSERT_EQ(list->getNumVertices(), 1);
    EXPECT_EQ(list->getVertex(0), corners[1].get());
    const DeleteCommand* command = lastDelete(model);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->getVertexEntries().size(), 3u);
    EXPECT_TRUE(command->getEntries().empty());
    const std::vector<unsigned char> deleted = bytes(model);

    model->getCommandHistory().undo();
    ASSERT_EQ(list->getNumVertices(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(list->getVertex(i), corners[static_cast<size_t>(i)].get()) << i;
    model->getCommandHistory().redo();
    expectUndoRedoAndReplay(model, original, deleted, "vertices");
}

TEST_F(DeleteScriptTest, ANodeOfAnInstanceDefinitionTakesEveryReferenceOnceEachFromItsOwnParent)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    ASSERT_EQ(instanceReferences(model).size(), 2u);
    // Writing numbered the definition afresh.
    ASSERT_EQ(model->getFltFile()->getInstanceDefinitions().size(), 1u);
    fltapi::InstanceDefinitionRecord* definition = model->getFltFile()->getInstanceDefinitions().begin()->second.get();
    ASSERT_NE(definition, nullptr);
    ASSERT_EQ(definition->getNumPrimaryChildren(), 1u);
    // Two nodes of the definition: its object and the face below it.
    fltapi::PrimNodeRecord* oi = definition->getPrimaryChild(0);
    fltapi::Record* fi = oi->getPrimaryChild(0);
    std::unique_ptr<Selection> objects(findSelectionKind(OBJECT_MODE)->fromRecords({oi}, model->getSync()));
    std::unique_ptr<Selection> faces(findSelectionKind(POLYGON_MODE)->fromRecords({fi}, model->getSync()));
    model->getSelectionSet()->select(objects.get(), false);
    model->getSelectionSet()->select(faces.get(), false);
    run("zelk.delete()\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_TRUE(instanceReferences(model).empty());
    EXPECT_EQ(definition->getNumPrimaryChildren(), 0u);
    const DeleteCommand* command = lastDelete(model);
    ASSERT_NE(command, nullptr);
    size_t references = 0;
    for (const auto& entry : command->getEntries()) references += entry.record->getOpcode() == 61;
    EXPECT_EQ(references, 2u);
    const std::vector<unsigned char> deleted = bytes(model);

    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
    EXPECT_EQ(instanceReferences(model).size(), 2u);
    EXPECT_EQ(model->getSync()->getInstanceReferences(definition).size(), 2u);
    model->getCommandHistory().redo();
    EXPECT_EQ(bytes(model), deleted);
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
}

TEST_F(DeleteScriptTest, EdgesAndTheHeaderAreNotDeletedButTheCommandIsRecorded)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    const size_t before = model->getCommandHistory().getUndoList().size();
    std::string log = run("zelk.selectByName('f1')\nzelk.convertSelection('EDGE')\nzelk.delete()\n"
                          "print(zelk.getNumSelectedPrimitives('EDGE'))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "WARNING: Can't delete edges.\n4\n");
    EXPECT_EQ(bytes(model), original);
    ASSERT_NE(lastDelete(model), nullptr);
    EXPECT_GT(model->getCommandHistory().getUndoList().size(), before);

    log = run("zelk.selectAll('HEADER')\nzelk.delete()\nprint(zelk.getNumSelectedPrimitives('HEADER'))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "1\n");
    EXPECT_EQ(bytes(model), original);
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
}

TEST_F(DeleteScriptTest, DeletingTheCurrentParentMakesTheHeaderTheParentAndUndoKeepsIt)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::string log = run(
        "zelk.selectByName('o2')\nzelk.setParent()\nprint(zelk.getParent())\nzelk.delete()\nprint(zelk.getParent())\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "o2\n" + model->getFltFile()->getHeader()->getName() + "\n");
    EXPECT_EQ(model->getCurrentParent(), model->getFltFile()->getHeader());
    EXPECT_EQ(find(model, "o2"), nullptr);
    model->getCommandHistory().undo();
    EXPECT_NE(find(model, "o2"), nullptr);
}

TEST_F(DeleteScriptTest, ThousandsOfFacesAtOnceLeaveWhatTwoSmallerDeletionsLeave)
{
    // Enough faces that the deletion sorts them the way it sorts large selections;
    // the same faces deleted in two halves, each sorted the way of small ones, are the
    // reference.
    displaytest::Builder b;
    int named = 0;
    for (int object = 0; object < 3; ++object)
    {
        fltapi::PrimNodeRecord* parent = b.node(b.header, 4);
        for (int k = 0; k < 1500; ++k)
        {
            const double x = k % 50, y = k / 50 + 40.0 * object;
            b.face(parent, {{x, y, 0}, {x + 1, y, 0}, {x + 1, y + 1, 0}, {x, y + 1, 0}})
                ->setName("f" + std::to_string(named++), true);
        }
    }
    writeTree(b);
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    const std::string log = run("zelk.selectAll('POLYGON')\nprint(zelk.getTotalNumSelectedPrimitives())\n"
                                "zelk.delete()\nprint(zelk.getTotalNumSelectedPrimitives())\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "4500\n0\n");
    const std::vector<unsigned char> atOnce = bytes(model);
    EXPECT_EQ(find(model, "f0"), nullptr);
    expectUndoRedoAndReplay(model, original, atOnce, "every face");
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
    EXPECT_EQ(model->getFltFile()->countName("f4499"), 1u);

    CommandHistory& history = model->getCommandHistory();
    const size_t steps = history.getUndoList().size();
    run("local half = {}\nfor k = 0, 2249 do half[#half + 1] = 'f' .. k end\nzelk.selectByName(half)\n"
        "zelk.delete()\nhalf = {}\nfor k = 2250, 4499 do half[#half + 1] = 'f' .. k end\n"
        "zelk.selectByName(half)\nzelk.delete()\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(bytes(model), atOnce);
    // Back over both deletions and the selections before them.
    while (history.getUndoList().size() > steps) history.undo();
    EXPECT_EQ(bytes(model), original);
}

} // namespace deletescripttest
