// The transformation-matrix functions of the zelk table on a document: the records
// they write, the lines their commands record and what those lines replay to, undo
// back to the bytes of the file, and where OpenSceneGraph's reader places the result.
#include "ScriptTestSupport.h"
#include "../display/DisplayTestSupport.h"

#include <tools/ApplyMatrixCommand.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimNodeRecord.h>
#include <fltapi/TransformRecords.h>

#include <algorithm>
#include <cmath>
#include <sstream>

using scripttest::ScriptTest;

namespace {

fltapi::PrimNodeRecord* findNode(fltapi::PrimNodeRecord* node, const std::string& name)
{
    if (!node) return nullptr;
    if (node->getName() == name) return node;
    for (int i = 0; i < static_cast<int>(node->getNumPrimaryChildren()); ++i)
        if (fltapi::PrimNodeRecord* found = findNode(node->getPrimaryChild(i), name)) return found;
    return nullptr;
}

class TransformationMatrixTest : public ScriptTest
{
protected:
    /// tree.flt: group g1 holding object o1 (face f1) and group g2 holding object o2 (face f2).
    void SetUp() override
    {
        ScriptTest::SetUp();
        displaytest::Builder b;
        fltapi::PrimNodeRecord* g1 = b.node(b.header, 2);
        g1->setName("g1", true);
        fltapi::PrimNodeRecord* o1 = b.node(g1, 4);
        o1->setName("o1", true);
        b.face(o1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})->setName("f1", true);
        fltapi::PrimNodeRecord* g2 = b.node(b.header, 2);
        g2->setName("g2", true);
        fltapi::PrimNodeRecord* o2 = b.node(g2, 4);
        o2->setName("o2", true);
        b.face(o2, {{2, 0, 0}, {3, 0, 0}, {3, 1, 0}})->setName("f2", true);
        tree = dir.file("tree.flt");
        ASSERT_TRUE(displaytest::writeCopy(*b.file, tree));
    }
    std::string open() const { return "zelk.openModel('" + tree + "')\n"; }
    std::string saveAs(const std::string& name) const
    {
        return "assert(zelk.saveModelAs('" + dir.file(name) + "', 1620))\n";
    }
    /// The saved file without the header's save stamp: saves in different seconds differ there.
    std::vector<unsigned char> bytes(const std::string& name) const { return zelktest::readSavedFlt(dir.file(name)); }
    Model* model() const { return gui->getCurrentModel(); }
    fltapi::PrimNodeRecord* node(const std::string& name) const
    {
        return findNode(model()->getFltFile()->getHeader(), name);
    }
    /// The apply commands of the history, oldest first (selections record theirs between them).
    std::vector<const ApplyMatrixCommand*> commands() const
    {
        std::vector<const ApplyMatrixCommand*> list;
        for (const auto& command : model()->getCommandHistory().getUndoList())
            if (auto* apply = dynamic_cast<const ApplyMatrixCommand*>(command.get())) list.push_back(apply);
        return list;
    }
    const ApplyMatrixCommand* command(size_t i) const
    {
        const std::vector<const ApplyMatrixCommand*> list = commands();
        return i < list.size() ? list[i] : nullptr;
    }
    /// Undoes (or redoes) the newest commands until `count` apply commands went.
    void step(size_t count, bool undo)
    {
        CommandHistory& history = model()->getCommandHistory();
        while (count > 0)
        {
            const auto& list = undo ? history.getUndoList() : history.getRedoList();
            ASSERT_FALSE(list.empty());
            const bool apply = dynamic_cast<const ApplyMatrixCommand*>(list.back().get()) != nullptr;
            undo ? history.undo() : history.redo();
            count -= apply ? 1 : 0;
        }
    }
    std::string tree;
};

TEST_F(TransformationMatrixTest, RecordedLinesReplayToTheSameBytesAndUndoRestoresThem)
{
    const std::string log = run(open() + saveAs("before.flt") + R"(
zelk.selectByName('g1')
print(zelk.addTransformationMatrix('translate', 0, 0, 0, 1, 0, 0))
print(zelk.addTransformationMatrix('SCALE', 0, 0, 0, 2, 2, 2))
print(zelk.getNumTransformationMatrices())
print(zelk.getTransformationMatrix(1))
zelk.selectByName('o1')
print(zelk.addTransformationMatrix('ROTATE_ABOUT_POINT', 1, 0, 0, 0, 0, 1, 0.1))
print(zelk.addTransformationMatrix('GENERAL_MATRIX', 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.1, 2, 3, 1, 0))
print(zelk.getTransformationMatrix(0))
)" + saveAs("after.flt"));
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "true\ntrue\n2\nSCALE 0 0 0 2 2 2\ntrue\ntrue\n"
                   "GENERAL_MATRIX 1 0 0 0 0 1 0 0 0 0 1 0 0.10000000149012 2 3 1\n");

    // The scale acts first, then the translation.
    auto* matrix = dynamic_cast<fltapi::MatrixRecord*>(node("g1")->getFirstChildWithOpcode(49));
    ASSERT_NE(matrix, nullptr);
    const osg::Vec3d moved = osg::Vec3d(1, 0, 0) * matrix->getMatrix();
    EXPECT_NEAR((moved - osg::Vec3d(3, 0, 0)).length(), 0.0, 1e-6);
    // The Matrix record comes first, then the list, before the first primary child.
    const fltapi::PrimNodeRecord* g1 = node("g1");
    const int object = g1->getFirstPrimaryChild()->getPosition();
    EXPECT_EQ(g1->getChild(object - 3)->getOpcode(), 49);
    EXPECT_EQ(g1->getChild(object - 2)->getOpcode(), 78);
    EXPECT_EQ(g1->getChild(object - 1)->getOpcode(), 79);

    ASSERT_EQ(commands().size(), 4u);
    EXPECT_EQ(command(0)->getName(), "Apply Transformation Matrix");
    EXPECT_EQ(command(1)->getScriptText(), "zelk.clearTransformationMatrices()\n"
                                           "zelk.addTransformationMatrix(\"TRANSLATE\", 0, 0, 0, 1, 0, 0)\n"
                                           "zelk.addTransformationMatrix(\"SCALE\", 0, 0, 0, 2, 2, 2)\n");
    // The record keeps the angle and the matrix in single precision.
    EXPECT_EQ(command(3)->getScriptText(),
              "zelk.clearTransformationMatrices()\n"
              "zelk.addTransformationMatrix(\"GENERAL_MATRIX\", 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.10000000149, 2, "
              "3, 1)\n"
              "zelk.addTransformationMatrix(\"ROTATE_ABOUT_POINT\", 1, 0, 0, 0, 0, 1, 0.10000000149)\n");
    const std::string help = command(0)->getDescriptionText();
    EXPECT_EQ(help.rfind("-- NOTE: Apply Transformation Matrix records multiple script functions below,\n"
                         "--       hence the multiple descriptions:\n--\n",
                         0),
              0u);
    EXPECT_NE(help.find("\n-- TRANSLATE:                   fromX, fromY, fromZ,\n"), std::string::npos);
    EXPECT_EQ(std::string("-- TRANSLATE:                   fromX").find("fromX"), 32u);
    EXPECT_NE(help.find("\n--   \"GENERAL_MATRIX\"\n"), std::string::npos);
    const std::string last = "\n-- returns: true if a transformation matrix was added.\n";
    EXPECT_EQ(help.substr(help.size() - last.size()), last);

    // The recorded lines, replayed on the same selections, write the same bytes.
    std::string replay = open() + "zelk.selectByName('g1')\n";
    for (size_t i = 0; i < 2; ++i) replay += command(i)->getScriptText();
    replay += "zelk.selectByName('o1')\n";
    for (size_t i = 2; i < 4; ++i) replay += command(i)->getScriptText();
    const Model* edited = model();
    run(replay + saveAs("replayed.flt") + "zelk.closeModel()\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(bytes("replayed.flt"), bytes("after.flt"));
    ASSERT_EQ(model(), edited);

    // The first undo puts back the very records the apply took off.
    const fltapi::Record* rotate = command(3)->getRemovedRecords().at(0).get();
    step(1, true);
    EXPECT_EQ(node("o1")->getFirstChildWithOpcode(80), rotate);
    EXPECT_EQ(node("o1")->getFirstChildWithOpcode(94), nullptr);
    step(3, true);
    run(saveAs("undone.flt"));
    EXPECT_EQ(bytes("undone.flt"), bytes("before.flt"));
    step(4, false);
    run(saveAs("redone.flt"));
    EXPECT_EQ(bytes("redone.flt"), bytes("after.flt"));
}

// OpenSceneGraph writes a node's placement as a Matrix record without transformation
// records. A list written over it makes its own Matrix record; undo gives the node the
// very one it had. A move, rotation or scaling with Apply Matrix keeps the placement
// under its record.
TEST_F(TransformationMatrixTest, UndoGivesANodePlacedByAMatrixRecordAloneItsMatrixBack)
{
    displaytest::Builder b;
    fltapi::PrimNodeRecord* g1 = b.node(b.header, 2);
    g1->setName("g1", true);
    b.matrix(g1, osg::Matrixd::translate(5, 0, 0));
    fltapi::PrimNodeRecord* o1 = b.node(g1, 4);
    o1->setName("o1", true);
    b.face(o1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})->setName("f1", true);
    const std::string placed = dir.file("placed.flt");
    ASSERT_TRUE(displaytest::writeCopy(*b.file, placed));
    const struct
    {
        const char* line;
        osg::Vec3d origin; ///< where g1 then places (0, 0, 0); NAN: not asked
    } cases[] = {
        {"zelk.addTransformationMatrix('SCALE', 0, 0, 0, 2, 2, 2)", {NAN, 0, 0}},
        {"zelk.addTransformationMatrix('TRANSLATE', 0, 0, 0, 1, 0, 0) zelk.removeTransformationMatrix(0)", {NAN, 0, 0}},
        {"zelk.move(0, 1, 0, false, false, false, 1, 'LINEAR', 'WEIGHT_PER_VERTEX', false, false, false, true)", {5, 1, 0}},
        {"zelk.move(0, 1, 0, false, false, false, 1, 'LINEAR', 'WEIGHT_PER_VERTEX', false, false, false, true) "
         "zelk.move(0, 1, 0, false, false, false, 1, 'LINEAR', 'WEIGHT_PER_VERTEX', false, false, false, true)",
         {5, 2, 0}},
        {"zelk.rotate(90, 0, 0, 1, false, false, 1, 'LINEAR', 'WEIGHT_PER_VERTEX', true)", {NAN, 0, 0}},
        {"zelk.scale(2, 2, 2, false, 1, 'LINEAR', 'WEIGHT_PER_VERTEX', true)", {NAN, 0, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        run("zelk.openModel('" + placed + "')\n" + saveAs("before.flt") + "zelk.selectByName('g1') " + c.line + "\n" +
            saveAs("after.flt"));
        ASSERT_TRUE(succeeded) << error;
        if (!std::isnan(c.origin.x()))
        {
            auto* matrix = dynamic_cast<fltapi::MatrixRecord*>(node("g1")->getFirstChildWithOpcode(49));
            ASSERT_NE(matrix, nullptr);
            EXPECT_NEAR((osg::Vec3d() * matrix->getMatrix() - c.origin).length(), 0.0, 1e-6);
        }
        CommandHistory& history = model()->getCommandHistory();
        const size_t count = history.getUndoList().size();
        for (size_t i = 0; i < count; ++i) history.undo();
        run(saveAs("undone.flt"));
        EXPECT_EQ(bytes("undone.flt"), bytes("before.flt"));
        for (size_t i = 0; i < count; ++i) history.redo();
        run(saveAs("redone.flt"));
        EXPECT_EQ(bytes("redone.flt"), bytes("after.flt"));
        run("zelk.closeModel()\n");
    }
}

TEST_F(TransformationMatrixTest, IndexesSelectionsAndValuesAreCheckedBeforeAnythingChanges)
{
    const std::string log = run(open() + R"(
zelk.selectByName('g1')
print(zelk.addTransformationMatrix('TRANSLATE', 0, 0, 0, 1, 0, 0))
print(zelk.addTransformationMatrix('SCALE', 0, 0, 0, 2, 2, 2))
print(zelk.addTransformationMatrix('ROTATE_ABOUT_EDGE', 0, 0, 0, 0, 0, 1, 45, 0))
print(zelk.getTransformationMatrixType(0), zelk.getTransformationMatrixType(2))
print(zelk.getTransformationMatrixType(3) == '', zelk.getTransformationMatrixType(-1) == '')
print(zelk.addTransformationMatrix('TRANSLATE', 0, 0, 0, 1, 0, 0, 3))
print(zelk.addTransformationMatrix('TRANSLATE', 0, 0, 0, 1, 0, 0, -1))
print(zelk.moveTransformationMatrix(0, 2))
print(zelk.getTransformationMatrixType(0), zelk.getTransformationMatrixType(2))
print(zelk.moveTransformationMatrix(1, 1))
print(zelk.removeTransformationMatrix(3))
print(zelk.removeTransformationMatrix(0), zelk.getNumTransformationMatrices())
print(pcall(zelk.addTransformationMatrix, 'PUT_TRANSFORM', 0, 0, 0))
print(pcall(zelk.addTransformationMatrix, 'TRANSLATE', 0, 0, 0, 1/0, 0, 0))
print(pcall(zelk.addTransformationMatrix, 'SCALE', 0, 0, 0, 1e300, 1, 1))
print(zelk.getNumTransformationMatrices())
print(zelk.clearTransformationMatrices(), zelk.getNumTransformationMatrices(), zelk.clearTransformationMatrices())
zelk.selectByName({'g1', 'g2'})
print(zelk.getTransformationMatrix(0))
print(zelk.clearTransformationMatrices())
zelk.selectNone()
print(zelk.getAccumulatedTransformationMatrix())
zelk.selectByName('f1')
print(zelk.addTransformationMatrix('GENERAL_MATRIX', 3e38, 0, 0, 0, 0, 3e38, 0, 0, 0, 0, 3e38, 0, 0, 0, 0, 1))
print(zelk.addTransformationMatrix('SCALE', 0, 0, 0, 3e38, 1, 1), zelk.getNumTransformationMatrices())
zelk.selectByName('f2')
print(zelk.addTransformationMatrix('TRANSLATE', 0, 0, 0, 0, 5, 0))
zelk.selectByName('o2')
print(zelk.getAccumulatedTransformationMatrix())
)");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "true\ntrue\ntrue\n"
                   "ROTATE_ABOUT_EDGE SCALE\n"
                   "true true\n"
                   "WARNING: Invalid index for adding translate matrix.\nfalse\n"
                   "WARNING: Invalid index for adding translate matrix.\nfalse\n"
                   "true\n"
                   "TRANSLATE ROTATE_ABOUT_EDGE\n"
                   "WARNING: Invalid index for moving transformation matrix.\nfalse\n"
                   "WARNING: Invalid index for removing transformation matrix.\nfalse\n"
                   "true 2\n"
                   "false Unsupported transformation type.\n"
                   "false Invalid transformation value.\n"
                   "false Invalid transformation value.\n"
                   "2\n"
                   "true 0 false\n"
                   "WARNING: Can only retrieve number of transformation matrices from one single node, returning 0.\n"
                   "WARNING: Invalid index for retrieving transformation matrix.\n\n"
                   "WARNING: Can only clear transformation matrices from one single node.\nfalse\n"
                   "WARNING: Can only retrieve accumulated transformation matrix from one single node.\n"
                   "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n"
                   "true\n"
                   "WARNING: Can't apply transformation matrix: the combined matrix does not hold finite numbers.\n"
                   "false 1\n"
                   "true\n"
                   "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n");
    // Emptying the list took the Matrix record too.
    EXPECT_EQ(node("g1")->getFirstChildWithOpcode(49), nullptr);
    // A polygon is a node of its own: its records do not move its parent.
    EXPECT_EQ(node("f2")->getChildrenWithOpcodes({78}).size(), 1u);
}

TEST_F(TransformationMatrixTest, OpenSceneGraphPlacesWhatWeSaveWhereTheDisplayDrawsIt)
{
    const std::string log = run(open() + R"(
zelk.selectByName('g1')
zelk.addTransformationMatrix('TRANSLATE', 0, 0, 0, 10, 0, 0)
zelk.selectByName('o1')
zelk.addTransformationMatrix('ROTATE_ABOUT_POINT', 1, 0, 0, 0, 0, 1, 90)
zelk.addTransformationMatrix('SCALE', 0, 0, 0, 2, 1, 1)
zelk.addTransformationMatrix('ROTATE_ABOUT_EDGE', 0, 0, 0, 1, 0, 0, 30)
zelk.selectByName('g2')
zelk.addTransformationMatrix('GENERAL_MATRIX', 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 4, 1)
zelk.selectByName('o1')
print(zelk.getAccumulatedTransformationMatrix())
)" + saveAs("placed.flt"));
    ASSERT_TRUE(succeeded) << error;
    // The world matrix of the object, row by row, in single precision.
    std::istringstream values(log);
    const osg::Matrixd expected = node("o1")->getWorldMatrix();
    for (int k = 0; k < 16; ++k)
    {
        double value = 0.0;
        ASSERT_TRUE(values >> value) << log;
        const double single = static_cast<float>(expected(k / 4, k % 4));
        EXPECT_NEAR(value, single, 1e-12 * std::max(1.0, std::fabs(single))) << k;
    }

    const displaytest::Corners ours = displaytest::collectCorners(*model()->getModelNode());
    osg::ref_ptr<osg::Node> read = displaytest::readWithOsg(dir.file("placed.flt"));
    ASSERT_TRUE(read.valid());
    const displaytest::Corners theirs = displaytest::collectCorners(*read);
    const std::set<displaytest::Corner> a = displaytest::distinct(ours.triangles);
    const std::set<displaytest::Corner> b = displaytest::distinct(theirs.triangles);
    ASSERT_EQ(a.size(), 6u);
    ASSERT_EQ(a.size(), b.size());
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        for (int k = 0; k < 3; ++k) EXPECT_LE(std::llabs((*i)[k] - (*j)[k]), 1) << k;
    // The object's corner at its origin: rotated about (1, 0, 0) and moved by the group.
    const osg::Matrixd world = node("o1")->getWorldMatrix();
    EXPECT_NEAR(((osg::Vec3d(0, 0, 0) * world) - osg::Vec3d(11, -1, 0)).length(), 0.0, 1e-5);
}

} // namespace

namespace {

TEST_F(TransformationMatrixTest, UndoRefusedOnExternalGeometryKeepsBothSidesForTheNextTry)
{
    run(open() + "zelk.selectByName('g1')\nzelk.addTransformationMatrix('TRANSLATE', 0, 0, 0, 1, 0, 0)\n");
    ASSERT_TRUE(succeeded) << error;
    const ApplyMatrixCommand* apply = command(0);
    ASSERT_NE(apply, nullptr);
    fltapi::PrimNodeRecord* g1 = node("g1");
    const fltapi::Record* placed = apply->getPlacedRecords().at(0).get();

    // The node became part of an external reference: nothing changes, nothing swaps.
    g1->setExternalOwner(model()->getFltFile());
    step(1, true);
    EXPECT_EQ(g1->getChildrenWithOpcodes({78}).size(), 1u);
    EXPECT_NE(g1->getFirstChildWithOpcode(49), nullptr);
    EXPECT_TRUE(apply->getRemovedRecords().empty());
    EXPECT_EQ(apply->getPlacedRecords().at(0).get(), placed);

    // Undo and redo are one swap: the next step, whichever the history calls, makes
    // the change that was refused.
    g1->setExternalOwner(nullptr);
    step(1, false);
    EXPECT_TRUE(g1->getChildrenWithOpcodes({78}).empty());
    EXPECT_EQ(g1->getFirstChildWithOpcode(49), nullptr);
    step(1, true);
    EXPECT_EQ(g1->getChildrenWithOpcodes({78}).size(), 1u);
}

} // namespace
