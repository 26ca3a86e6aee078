// zelk.reportStatistics and zelk.reportDifferences: counts, box and areas of small
// selections and of real models against a walk of their records; the first
// difference between a database and edited copies of it; refusals.
#include "DocumentScriptTest.h"
#include "../display/DisplayTestSupport.h"
#include "../support/TestSupport.h"

#include <tools/mesh/StatisticsTool.h>
#include <tree/Clipboard.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <map>
#include <sstream>

using scripttest::DocumentScriptTest;

namespace reportscripttest {

class ReportScriptTest : public DocumentScriptTest
{
protected:
    /// The numbers a script call prints, one line of them separated by blanks.
    std::vector<double> values(const std::string& call)
    {
        const std::string log = run("print(table.concat({" + call + "}, ' '))\n");
        EXPECT_TRUE(succeeded) << call << ": " << error;
        std::istringstream in(log);
        std::vector<double> found;
        double v;
        while (in >> v) found.push_back(v);
        return found;
    }
    /// Group g (moved by 10 along x) above object o holding the triangle t of area 2.
    Model* openTriangle()
    {
        displaytest::Builder b;
        fltapi::PrimNodeRecord* g = b.node(b.header, 2);
        g->setName("g", true);
        b.translate(g, {10, 0, 0});
        fltapi::PrimNodeRecord* o = b.node(g, 4);
        o->setName("o", true);
        b.face(o, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}})->setName("t", true);
        writeTree(b);
        return open();
    }
};

TEST_F(ReportScriptTest, StatisticsOfATriangleItsVerticesAndATransformedGroup)
{
    openTriangle();
    const std::string names = "'Vertices', 'Polygons', 'Objects', 'Groups', 'Min X', 'Max X', 'Center X', "
                              "'Size Y', 'Polygon Area', 'Min Area', 'Max Area'";
    struct Case
    {
        const char* select;
        std::vector<double> expected;
    };
    const std::vector<Case> cases = {
        {"zelk.selectByName('t')", {3, 1, 0, 0, 0, 2, 1, 2, 2, 2, 2}},
        // The group's matrix moves what is below it; the records keep their coordinates.
        {"zelk.selectByName('g')", {3, 1, 1, 1, 10, 12, 11, 2, 2, 2, 2}},
        // Vertices alone: no polygon, the box of the untransformed positions.
        {"zelk.selectAll('vertex')", {3, 0, 0, 0, 0, 2, 1, 2, 0, 0, 0}},
        // The triangle's edges: each corner once, though two edges end there.
        {"zelk.selectAll('edge')", {3, 0, 0, 0, 0, 2, 1, 2, 0, 0, 0}},
        // Nothing selected: zeros.
        {"zelk.selectNone()", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        run(std::string(c.select) + "\n");
        EXPECT_EQ(values("zelk.reportStatistics(" + names + ")"), c.expected) << c.select;
    }
}

TEST_F(ReportScriptTest, StatisticNamesAreFoundInAnyCaseOnceEach)
{
    openTriangle();
    run("zelk.selectByName('t')\n");
    const std::string log = run("print(table.concat({zelk.reportStatistics('vertices', 'Size Z', 'nothing', "
                                "'Vertices', 'Vertices:')}, ' '))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_NE(log.find("3 0 0 0 0"), std::string::npos) << log;
    EXPECT_NE(log.find("Invalid statistic value name for retrieving: NOTHING"), std::string::npos) << log;
    EXPECT_NE(log.find("Invalid statistic value name for retrieving: VERTICES\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Invalid statistic value name for retrieving: VERTICES:"), std::string::npos) << log;
    run("zelk.reportStatistics()\n");
    EXPECT_FALSE(succeeded);
    EXPECT_NE(error.find("Invalid number of reportStatistics parameters."), std::string::npos) << error;
}

/// Counts of the record tree by opcode, walked through the children (no instances,
/// no external files).
struct Counts
{
    std::map<int, long> nodes;
    long vertices = 0;
    void walk(const fltapi::Record* record)
    {
        ++nodes[record->getOpcode()];
        if (const auto* list = dynamic_cast<const fltapi::VertexListRecord*>(record))
        {
            vertices += list->getNumVertices();
            return;
        }
        if (const fltapi::PrimNodeRecord* node = record->asPrimNode())
            for (const auto& child : node->getChildren()) walk(child.get());
    }
};

TEST_F(ReportScriptTest, StatisticsOfRealModelsCountWhatTheirRecordsHold)
{
    const std::string folder = zelktest::sharedFltDir();
    if (folder.empty()) GTEST_SKIP() << "no shared data";
    size_t compared = 0;
    for (const std::string& path : zelktest::findFiles(folder + "/osg", ".flt"))
    {
        tree = path;
        Model* model = open();
        ASSERT_NE(model, nullptr) << path;
        Counts counts;
        counts.walk(model->getFltFile()->getHeader());
        // Instances and external files are entered by the statistics, not by this walk.
        if (counts.nodes[61] || counts.nodes[63]) continue;
        run("zelk.selectAll('header')\n");
        const std::vector<double> got = values("zelk.reportStatistics('Vertices', 'Polygons', 'Objects', 'Groups', "
                                               "'LODs', 'Switches', 'DOFs', 'Light Points', 'Externals')");
        const std::vector<double> expected = {double(counts.vertices),
                                              double(counts.nodes[5]),
                                              double(counts.nodes[4]),
                                              double(counts.nodes[2]),
                                              double(counts.nodes[73]),
                                              double(counts.nodes[96]),
                                              double(counts.nodes[14]),
                                              double(counts.nodes[111] + counts.nodes[130]),
                                              0.0};
        EXPECT_EQ(got, expected) << path;
        ++compared;
        run("zelk.closeAllModels()\n");
    }
    EXPECT_GT(compared, 0u);
}

TEST_F(ReportScriptTest, DifferencesWithAFileListTheFirstEdit)
{
    auto build = [&](const std::string& path, int edit) {
        displaytest::Builder b;
        fltapi::PrimNodeRecord* o = b.node(b.header, 4);
        o->setName("o1", true);
        b.face(o, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})->setName("pa", true);
        // Names without digits: numbered names would move the header's name counters.
        b.face(o, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 1}})->setName(edit == 1 ? "pz" : "pb", true);
        if (edit == 2) b.face(o, {{5, 0, 0}, {6, 0, 0}, {5, 1, 0}})->setName("pc", true);
        if (edit == 3)
        {
            auto* moved = static_cast<fltapi::FaceRecord*>(o->getChild(1));
            fltapi::setVertexCoordinates(moved->getVertex(2), osg::Vec3d(1, 1.5, 0));
        }
        ASSERT_TRUE(displaytest::writeCopy(*b.file, path));
    };
    tree = dir.file("tree.flt");
    build(tree, 0);
    struct Case
    {
        int edit;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {0, ""},
        {1, "Polygon (pb) and polygon (pz) have different names."},
        {2, "Object (o1) and object (o1) have different number of children.\nFirst missing child is polygon (pc)."},
        {3, "Normal vertex (pb/V2) and normal vertex (pb/V2) have different attributes."},
    };
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectAll('header')\n");
    const std::vector<unsigned char> before = bytes(model);
    for (const Case& c : cases)
    {
        const std::string other = dir.file("other" + std::to_string(c.edit) + ".flt");
        build(other, c.edit);
        const std::string log = run("print('[' .. zelk.reportDifferences('file', true, true, '" + other + "') .. ']')\n");
        ASSERT_TRUE(succeeded) << error;
        EXPECT_NE(log.find("[" + std::string(c.expected) + "]"), std::string::npos) << c.edit << ": " << log;
    }
    EXPECT_EQ(bytes(model), before);
}

TEST_F(ReportScriptTest, DifferencesWithTheClipboardAndRefusals)
{
    displaytest::Builder b;
    fltapi::PrimNodeRecord* o = b.node(b.header, 4);
    o->setName("o1", true);
    b.face(o, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})->setName("p1", true);
    b.node(b.header, 2)->setName("g1", true);
    writeTree(b);
    Model* model = open();
    ASSERT_NE(model, nullptr);
    Clipboard::instance()->clear();
    struct Case
    {
        const char* script;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"zelk.selectNone()", "No selected geometry to compare with."},
        {"zelk.selectByName('o1')", "No geometry in clipboard to compare with."},
        {"zelk.selectByName('o1')\nzelk.copy()", ""},
        {"zelk.selectByName('g1')", "Group (g1) and object (o1) are of different types."},
        {"zelk.selectByName({'g1', 'o1'})", "There must be exactly one node selected."},
    };
    for (const Case& c : cases)
    {
        const std::string log =
            run(std::string(c.script) + "\nprint('[' .. zelk.reportDifferences('CLIPBOARD') .. ']')\n");
        ASSERT_TRUE(succeeded) << c.script << ": " << error;
        EXPECT_NE(log.find("[" + std::string(c.expected) + "]"), std::string::npos) << c.script << ": " << log;
    }
    // A file that cannot be read, a script without a file name, a source that is none.
    std::string log = run("zelk.selectByName('o1')\nprint('[' .. zelk.reportDifferences('FILE', 1, 0, '" +
                          dir.file("missing.flt") + "') .. ']')\n");
    EXPECT_NE(log.find("[Couldn't open " + dir.file("missing.flt") + ".]"), std::string::npos) << log;
    log = run("print('[' .. zelk.reportDifferences('FILE') .. ']')\n");
    EXPECT_NE(log.find("[No file was named to compare with.]"), std::string::npos) << log;
    run("zelk.reportDifferences('SCREEN')\n");
    EXPECT_FALSE(succeeded);
    EXPECT_NE(error.find("Invalid differences source type."), std::string::npos) << error;
}

} // namespace reportscripttest
