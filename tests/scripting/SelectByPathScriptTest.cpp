// zelk.selectByPath names records, vertices and edges by where they sit, so that the
// selections made by pointing replay exactly where names repeat; and the line a
// selection set records for its current selection: by name where the names select
// just that, else by path.
#include "DocumentScriptTest.h"
#include "../display/DisplayTestSupport.h"

#include <framework/CommandHistory.h>
#include <framework/base/Util.h>

#include <selection/SelectionSet.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <support/TestSupport.h>

#include <fstream>

using scripttest::DocumentScriptTest;

namespace selectbypathtest {

class SelectByPathScriptTest : public DocumentScriptTest
{
protected:
    /// tree.flt: g1 over o1 (f, f, f); g2 over o1 (f): names repeat as an exporter writes them.
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        displaytest::Builder b;
        int x = 0;
        for (const char* group : {"g1", "g2"})
        {
            fltapi::PrimNodeRecord* g = b.node(b.header, 2);
            g->setName(group, true);
            fltapi::PrimNodeRecord* o = b.node(g, 4);
            o->setName("o1", true);
            const int faces = x == 0 ? 3 : 1;
            for (int i = 0; i < faces; ++i, ++x)
                b.face(o, {{x + 0.0, 0, 0}, {x + 1.0, 0, 0}, {x + 1.0, 1, 0}, {x + 0.0, 1, 0}})->setName("f", true);
        }
        writeTree(b);
    }

    fltapi::PrimNodeRecord* at(Model* model, std::vector<int> positions)
    {
        fltapi::PrimNodeRecord* node = model->getFltFile()->getHeader();
        for (int p : positions) node = node ? node->getPrimaryChild(p) : nullptr;
        return node;
    }

    std::string lastScript(Model* model)
    {
        const auto& undo = model->getCommandHistory().getUndoList();
        return undo.empty() ? std::string() : undo.back()->getScriptText();
    }
};

TEST_F(SelectByPathScriptTest, PathsSelectOneRecordVertexOrEdgeWhereNamesRepeat)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    SelectionSet* set = model->getSelectionSet();
    struct Case
    {
        std::string call;
        std::string counts; // polygons vertices edges objects groups header
    };
    const Case cases[] = {
        {"zelk.selectByPath('0/0/1')", "1 0 0 0 0 0"},
        {"zelk.selectByPath({'0/0/0', '1/0/0'})", "2 0 0 0 0 0"},
        {"zelk.selectByPath('1/0')", "0 0 0 1 0 0"},
        {"zelk.selectByPath('0/0/2/V3')", "0 1 0 0 0 0"},
        {"zelk.selectByPath('0/0/2/E3', '1')", "0 0 1 0 1 0"},
        {"zelk.selectByPath('')", "0 0 0 0 0 1"},
    };
    for (const Case& c : cases)
    {
        const std::string log =
            run("print(" + c.call + ")\nlocal n = {}\nfor _, m in ipairs({'POLYGON', 'VERTEX', 'EDGE', 'OBJECT', "
                "'GROUP', 'HEADER'}) do n[#n + 1] = zelk.getNumSelectedPrimitives(m) end\n"
                "print(table.concat(n, ' '))\n");
        ASSERT_TRUE(succeeded) << c.call << ": " << error;
        EXPECT_EQ(log, "true\n" + c.counts + "\n") << c.call;
    }
    // The one face, not its namesakes; the line records the call as made.
    run("zelk.selectByPath('0/0/1')\n");
    EXPECT_TRUE(set->isRecordSelected(at(model, {0, 0, 1})));
    EXPECT_FALSE(set->isRecordSelected(at(model, {0, 0, 0})));
    EXPECT_EQ(lastScript(model), "zelk.selectByPath(\"0/0/1\", false)");
    // Added to the selection with a trailing true.
    EXPECT_EQ(run("print(zelk.selectByPath('1/0/0', true), zelk.getNumSelectedPrimitives('POLYGON'))\n"),
              "true 2\n");
    EXPECT_EQ(lastScript(model), "zelk.selectByPath(\"1/0/0\", true)");
}

TEST_F(SelectByPathScriptTest, PathsThatNameNothingStopTheScriptAndChangeNothing)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    SelectionSet* set = model->getSelectionSet();
    run("zelk.selectByPath('0/0/1')\n");
    const size_t commands = model->getCommandHistory().getUndoList().size();
    for (const char* path : {"2", "0/9", "x", "0//0", "0/", "/0", "-1", "01", "0/0/1/V4", "0/0/1/V", "0/0/1/E-1",
                             "0/0/1/0", "0/V0", "0 "})
    {
        run(std::string("zelk.selectByPath('0/0/0', ") + Util::quoteLuaString(path) + ")\nprint('on')\n");
        EXPECT_FALSE(succeeded) << path;
        EXPECT_NE(error.find("No item at the path " + Util::quoteLuaString(path) + " in selectByPath."),
                  std::string::npos)
            << path << ": " << error;
        EXPECT_EQ(set->getNumPrimitives(), 1u) << path;
        EXPECT_TRUE(set->isRecordSelected(at(model, {0, 0, 1}))) << path;
    }
    for (const char* call : {"zelk.selectByPath()", "zelk.selectByPath(true)", "zelk.selectByPath('0', true, true)",
                             "zelk.selectByPath(0)", "zelk.selectByPath({})"})
    {
        run(std::string(call) + "\n");
        EXPECT_FALSE(succeeded) << call;
        EXPECT_NE(error.find("Invalid parameters to selectByPath."), std::string::npos) << call << ": " << error;
    }
    EXPECT_EQ(model->getCommandHistory().getUndoList().size(), commands);
}

TEST_F(SelectByPathScriptTest, TheLineOfASelectionNamesItWhereNamesAreUniqueElseGivesPaths)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    SelectionSet* set = model->getSelectionSet();
    struct Case
    {
        std::string select;
        std::string line;
    };
    const Case cases[] = {
        {"zelk.selectByName('g2', true)", "zelk.selectByName(\"g2\", true, false)"},
        {"zelk.selectByPath('0', '1')", "zelk.selectByName(\"g1\", \"g2\", true, false)"},
        {"zelk.selectByName('f', true)", "zelk.selectByName(\"f\", true, false)"},
        {"zelk.selectByPath('0/0/1')", "zelk.selectByPath(\"0/0/1\", false)"},
        {"zelk.selectByPath('1/0')", "zelk.selectByPath(\"1/0\", false)"},
        {"zelk.selectByPath('1/0/0/V2', '0/0/0/E1')", "zelk.selectByPath(\"1/0/0/V2\", \"0/0/0/E1\", false)"},
        {"zelk.selectByPath('')", "zelk.selectByName(\"db\", true, false)"},
        {"zelk.selectNone()", "zelk.selectNone()"},
    };
    for (const Case& c : cases)
    {
        run(c.select + "\n");
        ASSERT_TRUE(succeeded) << c.select << ": " << error;
        std::string help;
        EXPECT_EQ(set->selectionScriptLine(help), c.line) << c.select;
        // The line gives the same selection again.
        const std::vector<Selection*> before = set->getSelections();
        std::vector<std::unique_ptr<Selection>> copies = set->cloneSelections(model->getSync());
        run(c.line + "\n");
        ASSERT_TRUE(succeeded) << c.line << ": " << error;
        const std::vector<Selection*> after = set->getSelections();
        ASSERT_EQ(after.size(), copies.size()) << c.line;
        for (size_t i = 0; i < after.size(); ++i) EXPECT_TRUE(*after[i] == *copies[i]) << c.line;
    }
}

} // namespace selectbypathtest

namespace selectbypathtest {

// In the master database o1 is also the name of objects inside its external
// references: a path reaches one of those only when it goes through the reference,
// and the line of that selection is that path again.
TEST_F(SelectByPathScriptTest, APathEntersAnExternalReferenceOnlyWhenItGoesThroughIt)
{
    const std::string master = zelktest::sharedFltDir() + "/nested/master/master.flt";
    if (!std::ifstream(master).good()) GTEST_SKIP() << "no shared data";
    run("zelk.openModel(" + Util::quoteLuaString(master) + ")\n");
    ASSERT_TRUE(succeeded) << error;
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    SelectionSet* set = model->getSelectionSet();
    for (const char* path : {"0/0/0", "0/0/1/0/0/0", "0/0/1/0/0/1/0/0/0"})
    {
        run(std::string("print(zelk.selectByPath('") + path + "'), zelk.getNumSelectedPrimitives('OBJECT'))\n");
        ASSERT_TRUE(succeeded) << path << ": " << error;
        const std::vector<Selection*> members = set->getSelections();
        ASSERT_EQ(members.size(), 1u) << path;
        EXPECT_EQ(set->getNumPrimitives(), 1u) << path;
        // Only the first lies in the master's own file.
        EXPECT_EQ(set->containsExternalGeometry(), std::string(path) != "0/0/0") << path;
        std::string help;
        EXPECT_EQ(set->selectionScriptLine(help), "zelk.selectByPath(\"" + std::string(path) + "\", false)") << path;
    }
}

} // namespace selectbypathtest
