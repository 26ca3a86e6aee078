// zelk.move, zelk.rotate and zelk.scale with finite arguments whose result is not: the
// whole change is refused with a message. And what a script may ask that the windows
// do not: a factor of 0 flattens, a zero axis turns nothing.
#include "DocumentScriptTest.h"

#include <app/Model.h>

#include <selection/SelectionSet.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scripttest {
namespace {

class TransformRangeScriptTest : public DocumentScriptTest
{
protected:
    /// tree.flt: object o1 with the triangle f1 and the square f2.
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        displaytest::Builder b;
        fltapi::PrimNodeRecord* o1 = b.node(b.header, 4);
        o1->setName("o1", true);
        b.face(o1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})->setName("f1", true);
        b.face(o1, {{2, 0, 0}, {3, 0, 0}, {3, 1, 1}, {2, 1, 1}})->setName("f2", true);
        writeTree(b);
    }

    size_t commands(Model* model) { return model->getCommandHistory().getUndoList().size(); }
    /// Puts the selection's pivot at `point` without a command.
    void pivot(Model* model, const osg::Vec3d& point) { model->getSelectionSet()->setPivot(point, 2, true); }
};

} // namespace

TEST_F(TransformRangeScriptTest, ResultsBeyondTheNumbersAModelHoldsAreRefusedWhole)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    // Far out, but still within the numbers.
    run("zelk.selectByName('o1')\nzelk.move(1.7e308, 0, 0)\n");
    ASSERT_TRUE(succeeded) << error;
    ASSERT_EQ(face(model, "f2")->getAllVertexCoordinates()[1], osg::Vec3d(1.7e308, 0, 0));
    pivot(model, {0, 0, 0});
    const std::vector<unsigned char> original = bytes(model);
    const size_t before = commands(model);
    const std::string beyond = ": it would lie beyond the coordinates a model can hold.";
    const std::pair<const char*, const char*> cases[] = {
        {"zelk.move(1e308, 0, 0)", "moved"},
        {"zelk.move(1.7e308, 0, 0, false, false, false, 10, 'LINEAR', 'WEIGHT_PER_VERTEX', false, false, false, true)",
         "moved"},
        {"zelk.move(1.79e308, 0, 0, true)", "moved"},
        {"zelk.move(0, 0, 1e308, false, false, true, 1.7e308)", "moved"},
        {"zelk.scale(2, 1, 1)", "scaled"},
        {"zelk.scale(-2, 1, 1)", "scaled"},
        {"zelk.scale(2, 2, 2, false, 10, 'LINEAR', 'WEIGHT_PER_VERTEX', true)", "scaled"},
    };
    for (const auto& c : cases)
    {
        const std::string out = run(std::string(c.first) + "\n");
        EXPECT_TRUE(succeeded) << c.first << ": " << error;
        EXPECT_EQ(out, "WARNING: The selection was not " + std::string(c.second) + beyond + "\n") << c.first;
        EXPECT_EQ(bytes(model), original) << c.first;
        EXPECT_EQ(commands(model), before) << c.first;
    }

    // About a pivot far the other way, a turn takes the selection past the largest number.
    pivot(model, {-1.7e308, 0, 0});
    const std::string out = run("zelk.rotate(90, 0, 0, 1)\n");
    EXPECT_EQ(out, "WARNING: The selection was not rotated" + beyond + "\n");
    EXPECT_EQ(bytes(model), original);
    EXPECT_EQ(commands(model), before);
}

// The modelling tools whose arithmetic overflows from finite arguments refuse as well.
TEST_F(TransformRangeScriptTest, ModellingResultsBeyondTheNumbersAreRefusedWhole)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName('o1')\nzelk.move(1.7e308, 0, 0)\nzelk.selectByName('f2')\n");
    ASSERT_TRUE(succeeded) << error;
    pivot(model, {-1.7e308, 0, 0});
    const std::vector<unsigned char> original = bytes(model);
    const size_t before = commands(model);
    const std::string beyond = ": it would lie beyond the coordinates a model can hold.";
    const std::pair<const char*, std::string> cases[] = {
        {"print(zelk.extrude(false, -1.7e308, 0, 0, false))", "The selection was not extruded" + beyond},
        {"print(zelk.revolve(0, 0, 1, 90, 4, false))", "The selection was not revolved" + beyond},
        {"print(zelk.revolve(0, 0, 1, 1e308, 4, false))", "Revolving requires a finite angle and axis."},
        {"print(zelk.quantify(1e-300))", "The selection was not quantified" + beyond},
    };
    for (const auto& c : cases)
    {
        const std::string out = run(std::string(c.first) + "\n");
        EXPECT_TRUE(succeeded) << c.first << ": " << error;
        EXPECT_EQ(out, "WARNING: " + c.second + "\nfalse\n") << c.first;
        EXPECT_EQ(bytes(model), original) << c.first;
        EXPECT_EQ(commands(model), before) << c.first;
    }
}

// Huge but finite angles and axes turn as their direction and revolution say.
TEST_F(TransformRangeScriptTest, HugeAnglesAndAxesTurnByTheirDirectionAndRevolution)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName('o1')\n");
    pivot(model, {0, 0, 0});
    run("zelk.rotate(1e308, 0, 0, 1e308)\nzelk.rotate(-1e308, 0, 0, 1e308)\n"
        "zelk.rotate(90, 0, 0, 1e-300)\n");
    ASSERT_TRUE(succeeded) << error;
    const std::vector<osg::Vec3d> square = face(model, "f2")->getAllVertexCoordinates();
    // A quarter turn about z, clockwise seen from its tip.
    const std::vector<osg::Vec3d> expected = {{0, -2, 0}, {0, -3, 0}, {1, -3, 1}, {1, -2, 1}};
    ASSERT_EQ(square.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_NEAR((square[k] - expected[k]).length(), 0.0, 1e-9) << k << ": " << square[k].x() << " " << square[k].y();
}

TEST_F(TransformRangeScriptTest, AZeroFactorFlattensAndItsUndoPutsTheVerticesBack)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName('o1')\n");
    ASSERT_TRUE(succeeded) << error;
    pivot(model, {0, 0, 0.5});
    const std::vector<unsigned char> original = bytes(model);
    const std::string out = run("zelk.scale(1, 1, 0)\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(out, "");
    for (const char* name : {"f1", "f2"})
        for (const osg::Vec3d& v : face(model, name)->getAllVertexCoordinates()) EXPECT_EQ(v.z(), 0.5) << name;
    const std::vector<unsigned char> flat = bytes(model);
    ASSERT_NE(lastCommand(model, "Scale"), nullptr);
    EXPECT_EQ(lastCommand(model, "Scale")->getScriptText(),
              "zelk.scale(1, 1, 0, false, 10, \"LINEAR\", \"WEIGHT_PER_VERTEX\", false)\n");
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
    model->getCommandHistory().redo();
    EXPECT_EQ(bytes(model), flat);
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
}

TEST_F(TransformRangeScriptTest, AZeroAxisTurnsNothing)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName('o1')\n");
    const std::vector<unsigned char> original = bytes(model);
    const std::string out = run("zelk.rotate(45, 0, 0, 0, true)\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(out, "");
    EXPECT_EQ(bytes(model), original);
}

} // namespace scripttest
