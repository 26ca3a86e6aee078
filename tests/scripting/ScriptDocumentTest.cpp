// Scripts on documents: the model-file functions, selecting, traversing and
// saving, with what was saved read back by OpenSceneGraph's OpenFlight reader.
#include "ScriptTestSupport.h"
#include "../display/DisplayTestSupport.h"

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <framework/base/Util.h>

using scripttest::ScriptTest;

// An export to OpenFlight ends in OpenSceneGraph 3.6's OpenFlight writer, which loses a
// few objects of its own on every export.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:flt::FltExportVisitor::FltExportVisitor\nleak:flt::VertexPaletteManager::add\n";
}

namespace {

class ScriptDocumentTest : public ScriptTest
{
protected:
    /// tree.flt: group g1 holding object o1 (face f1, three corners) and object o2
    /// (face f2, four corners); a light point system s1 beside the objects.
    void SetUp() override
    {
        ScriptTest::SetUp();
        displaytest::Builder b;
        fltapi::PrimNodeRecord* group = b.node(b.header, 2);
        group->setName("g1", true);
        fltapi::PrimNodeRecord* o1 = b.node(group, 4);
        o1->setName("o1", true);
        b.face(o1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})->setName("f1", true);
        fltapi::PrimNodeRecord* o2 = b.node(group, 4);
        o2->setName("o2", true);
        b.face(o2, {{2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {2, 1, 1}})->setName("f2", true);
        b.node(group, 131)->setName("s1", true);
        tree = dir.file("tree.flt");
        ASSERT_TRUE(displaytest::writeCopy(*b.file, tree));
    }
    std::string tree;
};

TEST_F(ScriptDocumentTest, ModelFilesKeepTheRunsDocumentsByName)
{
    const std::string log = run("local dir = '" + dir.path() + R"('
print(zelk.newModel(dir .. '\\new.flt'), zelk.getCurrentModelFilename() == dir .. '/new.flt')
print(zelk.newModel(dir .. '/new.flt'))
print(zelk.openModel(dir .. '/tree.flt'), zelk.getCurrentModelFilename() == dir .. '/tree.flt')
print(zelk.openModel(dir .. '/missing.flt'), zelk.getCurrentModelFilename() == dir .. '/tree.flt')
print(zelk.setCurrentModel(dir .. '/nothing.flt'), zelk.getCurrentModelFilename() == dir .. '/tree.flt')
print(zelk.setCurrentModel(dir .. '/new.flt'), zelk.getCurrentModelFilename() == dir .. '/new.flt')
zelk.closeModel()
print(zelk.getCurrentModelFilename() == dir .. '/tree.flt', zelk.setCurrentModel(dir .. '/new.flt'))
)");
    ASSERT_TRUE(succeeded) << error;
    const std::string d = dir.path();
    EXPECT_EQ(log, "true true\nWARNING: Can't create multiple models with the same filename " + d +
                       "/new.flt.\nfalse\ntrue true\nWARNING: Failed opening file " + d +
                       "/missing.flt for reading.\nNo such file or directory\nWARNING: Couldn't open file " + d +
                       "/missing.flt\nfalse true\nfalse true\ntrue true\ntrue false\n")
        << log;
    // An editor run leaves its documents open.
    ASSERT_EQ(gui->getModels().size(), 1u);
    EXPECT_EQ(gui->getModels().front()->getFileName(), tree);
}

TEST_F(ScriptDocumentTest, RevertImportExportAndCloseRunInline)
{
    std::ofstream(dir.file("bad.obj")) << "not a model";
    const std::string log = run("local dir = '" + dir.path() + "'\nzelk.openModel('" + tree + "')\n" + R"(
print(zelk.openModel(''), zelk.saveModelAs(''), zelk.exportModel(''))
print(zelk.exportModel(dir .. '/copy.flt'), zelk.exportModel(dir .. '/copy.osgt'), zelk.exportModel(dir .. '/x.nothing'))
print(zelk.revertModel(), zelk.getCurrentModelFilename() == dir .. '/tree.flt')
print(zelk.importModel(dir .. '/bad.obj', dir .. '/imported.flt'), zelk.getCurrentModelFilename() == dir .. '/tree.flt')
print(zelk.importModel(dir .. '/copy.osgt', dir .. '/imported.flt'), zelk.getCurrentModelFilename() == dir .. '/imported.flt')
print(zelk.importModel(dir .. '/copy.osgt', dir .. '/imported.flt'))
print(zelk.newModel(dir .. '/gone.flt'), zelk.revertModel())
zelk.closeModel() print(zelk.getCurrentModelFilename() ~= '')
zelk.closeAllModels() print(zelk.getCurrentModelFilename() == '')
)");
    ASSERT_TRUE(succeeded) << error;
    const auto has = [&](const std::string& text) { return log.find(text) != std::string::npos; };
    EXPECT_TRUE(has("WARNING: Empty filename.\nWARNING: Empty filename.\nWARNING: Empty filename.\n"
                    "false false false\n")) << log;
    EXPECT_TRUE(has("WARNING: Failed exporting " + dir.file("x.nothing") + "\ntrue true false\n")) << log;
    EXPECT_TRUE(has("\ntrue true\n")) << log;
    EXPECT_TRUE(has("false true\n")) << log;
    EXPECT_TRUE(has("Can't create multiple models with the same filename " + dir.file("imported.flt"))) << log;
    // A document never read from a file is not reverted: failure, without a question.
    EXPECT_TRUE(has("\nfalse\ntrue false\n")) << log;
    EXPECT_TRUE(has("true\ntrue\n")) << log;
    EXPECT_TRUE(gui->getModels().empty());
    osg::ref_ptr<osg::Node> copy = displaytest::readWithOsg(dir.file("copy.flt"));
    ASSERT_TRUE(copy.valid());
    EXPECT_EQ(displaytest::collectCorners(*copy).triangles,
              displaytest::collectCorners(*displaytest::readWithOsg(tree)).triangles);
}

TEST_F(ScriptDocumentTest, BatchRunsCloseTheirDocumentsUnsaved)
{
    run("zelk.openModel('" + tree + "')\nzelk.selectAll('POLYGON')\nzelk.newModel('" + dir.file("n.flt") + "')\n",
        true);
    ASSERT_TRUE(succeeded) << error;
    EXPECT_TRUE(gui->getModels().empty());
    EXPECT_FALSE(std::ifstream(dir.file("n.flt")).good());
}

TEST_F(ScriptDocumentTest, SaveModelAsAcceptsOnlyTheWritableRevisionsAndRenamesAfterASave)
{
    const std::string log = run("zelk.openModel('" + tree + "')\n" + R"(
local name = zelk.getCurrentModelFilename()
print(zelk.saveModelAs(')" + dir.file("odd.flt") + R"(', 1590), zelk.getCurrentModelFilename() == name)
print(zelk.saveModelAs(')" + dir.file("no/such/folder/x.flt") + R"('), zelk.getCurrentModelFilename() == name)
print(zelk.saveModelAs(')" + dir.file("b.flt") + R"(', 1570), zelk.getCurrentModelFilename())
print(zelk.setCurrentModel(name), zelk.isModelUnsaved())
print(zelk.saveModel(1500), zelk.saveModel(1600, 1))
)");
    ASSERT_TRUE(succeeded) << error;
    const std::string b = dir.file("b.flt");
    EXPECT_EQ(log, "WARNING: Invalid OpenFlight version 1590: 1570, 1580, 1600, 1610 or 1620 expected.\nfalse true\n"
                   "WARNING: Failed opening file " + dir.file("no/such/folder/x.flt") + " for writing.\n" +
                   "Cannot create a file in the folder of " + dir.file("no/such/folder/x.flt") +
                   ": No such file or directory\n"
                   "WARNING: Couldn't save file " + dir.file("no/such/folder/x.flt") + "\nfalse true\n"
                   "INFO: b.flt will be saved with OpenFlight version 15.7.\ntrue " + b + "\n"
                   // The old name is no longer a document of the run; the saved one is not modified.
                   "false false\n"
                   "INFO: b.flt will be saved with OpenFlight version 15.7.\ntrue true\n");
    EXPECT_FALSE(std::ifstream(dir.file("odd.flt")).good());
    // 1500 is saved as 15.7, and two arguments save in 16.2, under the new name.
    osg::ref_ptr<fltapi::FltFile> saved = new fltapi::FltFile;
    ASSERT_TRUE(saved->read(dir.file("b.flt")));
    EXPECT_EQ(saved->getFormatRevision(), 1620u);
}

TEST_F(ScriptDocumentTest, SelectsByNameAndTheSavedRevisionsReadTheSameInOpenSceneGraph)
{
    std::vector<std::string> sources = {tree};
    const std::string shared = zelktest::sharedFltDir();
    if (!shared.empty()) sources.push_back(shared + "/osg/robot.flt");
    for (const std::string& source : sources)
    {
        // Names of their own: the reader may keep what it read under a name.
        const std::string base = dir.file(Util::getFileName(source));
        const std::string log = run("print(zelk.openModel('" + source + "'))\n" + R"(
zelk.selectAll('POLYGON')
local names = zelk.getSelectionNames()
zelk.selectNone()
print(zelk.selectByName(names[1]), zelk.getTotalNumSelectedPrimitives() >= 1)
print(zelk.selectByName({names[2] or names[1]}, true, true))
print(zelk.saveModelAs(')" + base + R"(.157.flt', 1570), zelk.saveModelAs(')" +
                                    base + ".162.flt', 1620))\n",
                                    true);
        ASSERT_TRUE(succeeded) << error;
        EXPECT_NE(log.find("true\ntrue true\n"), std::string::npos) << source << ": " << log;
        EXPECT_NE(log.find("true true\n", log.size() - 10), std::string::npos) << log;
        osg::ref_ptr<osg::Node> original = displaytest::readWithOsg(source);
        ASSERT_TRUE(original.valid()) << source;
        const displaytest::Corners expected = displaytest::collectCorners(*original);
        EXPECT_FALSE(expected.triangles.empty());
        for (const std::string& copy : {base + ".157.flt", base + ".162.flt"})
        {
            osg::ref_ptr<osg::Node> read = displaytest::readWithOsg(copy);
            ASSERT_TRUE(read.valid()) << copy;
            const displaytest::Corners corners = displaytest::collectCorners(*read);
            EXPECT_EQ(corners.triangles, expected.triangles) << source << " as " << copy;
            EXPECT_EQ(corners.lines, expected.lines) << source << " as " << copy;
        }
    }
}

TEST_F(ScriptDocumentTest, SelectionFunctionsActOnTheCurrentDocument)
{
    const std::string log = run("zelk.openModel('" + tree + "')\n" + R"(
print(zelk.selectAll('object'), zelk.getNumSelectedPrimitives('OBJECT'), table.concat(zelk.getSelectionNames(), ','))
print(zelk.convertSelection('POLYGON'), zelk.getNumSelectedPrimitives('POLYGON'), zelk.getNumSelectedPrimitives('OBJECT'))
zelk.selectParents() print(table.concat(zelk.getSelectionNames(), ','))
zelk.selectPrevious() print(table.concat(zelk.getSelectionNames(), ','))
zelk.selectByNumberOfVertices(4) print(table.concat(zelk.getSelectionNames(), ','))
zelk.invertSelection('POLYGON') print(table.concat(zelk.getSelectionNames(), ','))
print(zelk.selectByName('F1'), zelk.selectByName('F1', false), zelk.selectByName('f1', 'f2', true, true))
print(zelk.selectByName('f1', true, true), zelk.getTotalNumSelectedPrimitives())
zelk.selectVerticesByLocation(3, 1) print(zelk.getNumSelectedPrimitives('VERTEX'))
zelk.selectNone() print(zelk.getTotalNumSelectedPrimitives())
)");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "true 2 o1,o2\ntrue 2 0\no1,o2\nf1,f2\nf2\nf1\ntrue true true\nfalse 2\n1\n0\n") << log;
}

TEST_F(ScriptDocumentTest, IntegerArgumentsAreTruncatedAndNeverWrapRound)
{
    // 2^32 + 3 would wrap round to 3 and select the triangle: it is refused.
    const std::string log = run("zelk.openModel('" + tree + "')\n" + R"(
print(pcall(zelk.selectByNumberOfVertices, 4294967299)) print(zelk.getTotalNumSelectedPrimitives())
zelk.selectByNumberOfVertices(3.7) print(table.concat(zelk.getSelectionNames(), ','))
zelk.selectByNumberOfVertices('4') print(table.concat(zelk.getSelectionNames(), ','))
)");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "false bad argument #1 to 'zelk.selectByNumberOfVertices' (number has no integer representation)\n0\nf1\nf2\n") << log;
}

TEST_F(ScriptDocumentTest, TraverseCallsBackInTreeOrderAndEndsWithNothingSelected)
{
    const std::string log = run("zelk.openModel('" + tree + "')\n" + R"(
local calls = {}
local function pre(kind) calls[#calls + 1] = 'pre ' .. kind return true end
local function post(kind) calls[#calls + 1] = 'post ' .. kind end
zelk.selectByName('o1')
zelk.traverse(pre, post) print(table.concat(calls, ',')) calls = {}
print(zelk.getTotalNumSelectedPrimitives())
zelk.selectByName('g1')
zelk.traverse(function(kind) calls[#calls + 1] = kind end, post) print(table.concat(calls, ',')) calls = {}
zelk.selectByName('o2')
zelk.traverse(nil, post) print(table.concat(calls, ',')) calls = {}
zelk.selectByName('f2')
print(zelk.getNumVertices(), zelk.getNumChildren())
zelk.selectByName('g1')
print(zelk.getNumChildren(), zelk.getNumVertices())
zelk.selectByName('f1', 'f2')
print(zelk.getNumVertices())
zelk.selectByName('o1')
print(pcall(zelk.traverse, function() error('boom') end, nil))
print(zelk.getTotalNumSelectedPrimitives())
)");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log,
              "pre OBJECT,pre POLYGON,pre VERTEX,post VERTEX,pre VERTEX,post VERTEX,pre VERTEX,post VERTEX,"
              "post POLYGON,post OBJECT\n"
              "0\n"
              "GROUP,post GROUP\n"
              "post VERTEX,post VERTEX,post VERTEX,post VERTEX,post POLYGON,post OBJECT\n"
              "4 0\n"
              "WARNING: Invalid node type for getNumVertices.\n"
              "2 0\n"
              "WARNING: Can only get number of vertices from one single polygon or light point node.\n"
              "0\n"
              "false Failed executing traverse function:\n" +
                  dir.file("script.lua") + ":20: boom\n1\n")
        << log;
}

} // namespace
