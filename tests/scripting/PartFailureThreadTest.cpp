// A part of a subdivision that runs out of memory: the run goes on, the operation is
// refused with a message, and the document is left as it was (its saved bytes, no
// command); the next operation then gives what it gives in a fresh document.
#include "DocumentScriptTest.h"

#include <selection/SelectionSet.h>

#include <tools/mesh/SubdivideTool.h>

#include <display/ModUserData.h>

#include <framework/CommandHistory.h>
#include <framework/base/Parallel.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>

#include <string>
#include <vector>

using scripttest::DocumentScriptTest;

namespace partfailurethreadtest {

class PartFailureThreadTest : public DocumentScriptTest
{
protected:
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        tree = zelktest::sharedFltDir() + "/osg/robot.flt";
    }
    void TearDown() override
    {
        subdivision::failPartForTest(0);
        subdivision::useParts(0);
        DocumentScriptTest::TearDown();
    }

    /// Runs `script` on the whole of a fresh robot.flt with the `nth` part from now (0:
    /// none) made to fail; the log, and whether the document changed. `refused` and
    /// `after` (the saved bytes) are then set.
    void runFailing(const std::string& script, long nth, bool& refused,
                    std::vector<unsigned char>& after, const std::string& message, const std::string& command)
    {
        Model* model = open();
        ASSERT_NE(model, nullptr);
        model->getSelectionSet()->selectAll(POLYGON_MODE, true, false);
        const std::vector<unsigned char> before = bytes(model);
        subdivision::failPartForTest(nth);
        const std::string log = run(script);
        subdivision::failPartForTest(0);
        ASSERT_TRUE(succeeded) << error;
        after = bytes(model);
        refused = log.find(message) != std::string::npos;
        if (refused)
        {
            EXPECT_EQ(after, before) << "part " << nth;
            EXPECT_EQ(lastCommand(model, command), nullptr) << "part " << nth;
            // The document takes the operation once there is memory again.
            EXPECT_EQ(run(script).find(message), std::string::npos) << "part " << nth;
            after = bytes(model);
            EXPECT_NE(after, before) << "part " << nth;
            EXPECT_NE(lastCommand(model, command), nullptr) << "part " << nth;
            model->getCommandHistory().undo();
            EXPECT_EQ(bytes(model), before) << "part " << nth;
            model->getCommandHistory().redo();
            after = bytes(model);
        }
        run("zelk.closeModel()\n");
    }
};

TEST_F(PartFailureThreadTest, ASubdivisionWhosePartRunsOutOfMemoryIsRefusedAndChangesNothing)
{
    ZELK_REQUIRE_SHARED_DATA();
    subdivision::useParts(3);
    const std::string script = "print(zelk.subdivide(2))\n";
    const std::string message = "Not enough memory to subdivide the selected polygons.";
    bool refused = false;
    std::vector<unsigned char> fresh, after;
    runFailing(script, 0, refused, fresh, message, "Subdivide");
    ASSERT_FALSE(refused);
    // Parts early and late: the collection's, the iterations', the faces' making.
    size_t refusals = 0;
    for (long nth = 1;; nth += nth / 2 + 1)
    {
        SCOPED_TRACE("part " + std::to_string(nth));
        runFailing(script, nth, refused, after, message, "Subdivide");
        if (HasFatalFailure()) return;
        // Taken again, or taken at once when there were fewer parts: as in a fresh document.
        EXPECT_EQ(after, fresh);
        if (!refused) break;
        ++refusals;
    }
    EXPECT_GT(refusals, 5u);
}

} // namespace partfailurethreadtest

namespace partfailurethreadtest {

namespace {

/// Whether each face of a database is marked selected for the display, in tree order.
struct SelectedMarks : fltapi::RecordVisitor
{
    SelectedMarks() : fltapi::RecordVisitor(TRAVERSE_ALL) {}
    void apply(fltapi::FaceRecord& face) override
    {
        const ModUserData* data = ModUserData::find(&face);
        marks.push_back(data && data->isSelected());
        traverse(face);
    }
    using fltapi::RecordVisitor::apply;
    std::vector<bool> marks;
};

} // namespace

TEST_F(PartFailureThreadTest, ASelectionWhosePartRunsOutOfMemoryIsRefusedAndPutBack)
{
    // Each part of the selection's parallel calls in turn made to fail while it toggles
    // every polygon: refused with a message, the members, the display's marks and the
    // pivot as they were, no command; or, where the part's work has a fallback, the
    // selection made without a failure.
    ZELK_REQUIRE_SHARED_DATA();
    struct Defaults
    {
        ~Defaults() { zelk::failPartForTests(0); }
    } defaults;
    zelk::GrainForTests small(true);
    const std::string line = "zelk.invertSelection('POLYGON')\nprint('selected', zelk.getTotalNumSelectedPrimitives())\n";
    const std::string message = "Not enough memory to change the selection.";
    std::string toggled;
    std::vector<bool> toggledMarks;
    size_t refusals = 0;
    for (long nth = 0; nth <= 40; ++nth)
    {
        SCOPED_TRACE("part " + std::to_string(nth));
        Model* model = open();
        ASSERT_NE(model, nullptr);
        run("zelk.selectByNumberOfVertices(4, false)\n");
        SelectionSet* set = model->getSelectionSet();
        const unsigned selected = set->getNumPrimitives();
        ASSERT_GT(selected, 0u);
        const osg::Vec3d pivot = set->getPivot();
        SelectedMarks before;
        model->getFltFile()->getHeader()->accept(before);
        const size_t commands = model->getCommandHistory().getUndoList().size();
        zelk::failPartForTests(nth);
        const std::string log = run(line);
        zelk::failPartForTests(0);
        ASSERT_TRUE(succeeded) << error;
        SelectedMarks after;
        model->getFltFile()->getHeader()->accept(after);
        if (nth == 0)
        {
            toggled = log;
            toggledMarks = after.marks;
            ASSERT_NE(toggledMarks, before.marks);
        }
        else if (log.find(message) != std::string::npos)
        {
            ++refusals;
            EXPECT_EQ(set->getNumPrimitives(), selected);
            EXPECT_EQ(after.marks, before.marks);
            EXPECT_EQ(set->getPivot(), pivot);
            EXPECT_EQ(model->getCommandHistory().getUndoList().size(), commands);
        }
        else
        {
            EXPECT_EQ(log, toggled);
            EXPECT_EQ(after.marks, toggledMarks);
        }
        run("zelk.closeModel()\n");
    }
    EXPECT_GT(refusals, 0u);
}

} // namespace partfailurethreadtest
