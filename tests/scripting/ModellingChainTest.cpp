// A long chain of modelling commands run as one script on one document: a polygon
// created, its vertices moved, extruded, split, sliced, merged and partly deleted.
// Undoing every step gives the bytes the document had before the chain; redoing
// every step gives back the record tree and the bytes the chain ended with.
#include "DocumentScriptTest.h"

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/VertexRecords.h>

#include <sstream>

using scripttest::DocumentScriptTest;

namespace modellingchaintest {

/// Every record below the header, one line each: its depth, opcode and name, and
/// for a vertex list the coordinates of its vertices.
class TreeDump : public fltapi::RecordVisitor
{
public:
    TreeDump() : RecordVisitor(TRAVERSE_ALL) {}
    void apply(fltapi::PrimNodeRecord& node) override
    {
        out << std::string(static_cast<size_t>(depth) * 2, ' ') << node.getOpcode() << " " << node.getName();
        if (auto* list = dynamic_cast<fltapi::VertexListRecord*>(&node))
            for (int32_t i = 0; i < list->getNumVertices(); ++i)
            {
                const osg::Vec3d c = list->getVertexCoordinates(i);
                out << " (" << c.x() << " " << c.y() << " " << c.z() << ")";
            }
        out << "\n";
        ++depth;
        traverse(node);
        --depth;
    }
    using fltapi::RecordVisitor::apply;

    std::ostringstream out;
    int depth = 0;
};

std::string dump(Model* model)
{
    TreeDump visitor;
    model->getFltFile()->getHeader()->accept(visitor);
    return visitor.out.str();
}

class ModellingChainTest : public DocumentScriptTest
{
protected:
    /// tree.flt: the header over group g1 over object o1, holding one quad f1 away
    /// from where the chain works.
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        displaytest::Builder b;
        fltapi::PrimNodeRecord* group = b.node(b.header, 2);
        group->setName("g1", true);
        fltapi::PrimNodeRecord* object = b.node(group, 4);
        object->setName("o1", true);
        b.face(object, {{10, 0, 0}, {11, 0, 0}, {11, 1, 0}, {10, 1, 0}})->setName("f1", true);
        writeTree(b);
    }
};

TEST_F(ModellingChainTest, UndoingEveryStepGivesTheOriginalAndRedoingThemTheChainsEnd)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    const std::string originalTree = dump(model);
    CommandHistory& history = model->getCommandHistory();
    const size_t before = history.getUndoList().size();

    // New geometry goes under o1; the square lies below the grid plane until its
    // vertices move up through it, so that the slice has walls to cut.
    const std::string log = run("zelk.selectByName('o1')\n"
                                "zelk.setParent()\n"
                                "local square = zelk.createPolygon(-1, -1, -2, 1, -1, -2, 1, 1, -2, -1, 1, -2)\n"
                                "print(square ~= '')\n"
                                "zelk.convertSelection('VERTEX')\n"
                                "zelk.move(0, 0, 0.5)\n"
                                "zelk.selectByName(square)\n"
                                "print(zelk.extrude(0, 3))\n"
                                "zelk.selectAll('POLYGON')\n"
                                "zelk.split()\n"
                                "zelk.selectAll('POLYGON')\n"
                                "print(zelk.slice(true))\n"
                                "zelk.selectAll('POLYGON')\n"
                                "print(zelk.merge())\n"
                                "zelk.selectByName('f1')\n"
                                "zelk.delete()\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "true\ntrue\ntrue\ntrue\n");
    const std::vector<unsigned char> end = bytes(model);
    const std::string endTree = dump(model);
    ASSERT_NE(end, original);
    EXPECT_EQ(find(model, "f1"), nullptr);

    // Every step of the chain is a step of the history, the selections' included.
    const size_t steps = history.getUndoList().size() - before;
    EXPECT_GE(steps, 9u);
    for (size_t i = 0; i < steps; ++i) history.undo();
    EXPECT_EQ(dump(model), originalTree);
    EXPECT_EQ(bytes(model), original);
    for (size_t i = 0; i < steps; ++i) history.redo();
    EXPECT_EQ(dump(model), endTree);
    EXPECT_EQ(bytes(model), end);
    // And back once more: the redone commands undo as the first ones did.
    for (size_t i = 0; i < steps; ++i) history.undo();
    EXPECT_EQ(bytes(model), original);
}

} // namespace modellingchaintest
