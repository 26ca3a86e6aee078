// Names, comments and paths given by scripts reach their records whole or are refused
// with a message, changing nothing: a string with a NUL in it never gets past the
// argument check; a node name of every kind up to what one long ID record holds is
// saved and read back whole, by this program and by OpenSceneGraph's reader, and a
// longer one is refused; renaming a long-named node leaves no stray record behind.
#include "DocumentScriptTest.h"

#include <fltapi/AncillaryRecords.h>
#include <fltapi/ExternalReferences.h>

#include <osg/NodeVisitor>
#include <osgDB/ReadFile>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>

using scripttest::DocumentScriptTest;

namespace namesandcommentsscripttest {

constexpr size_t MOST = fltapi::LongIDRecord::MAX_NAME_LENGTH;

/// A Lua expression for a name of `n` characters that starts with `prefix`.
std::string luaName(const std::string& prefix, size_t n)
{
    return "'" + prefix + "' .. string.rep('n', " + std::to_string(n - prefix.size()) + ")";
}
std::string longName(const std::string& prefix, size_t n) { return prefix + std::string(n - prefix.size(), 'n'); }

/// Every node name OpenSceneGraph's reader gives the graph of a file.
std::set<std::string> osgNames(const std::string& path)
{
    struct Names : osg::NodeVisitor
    {
        Names() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        void apply(osg::Node& node) override
        {
            names.insert(node.getName());
            traverse(node);
        }
        std::set<std::string> names;
    } visitor;
    // Objects kept as nodes of their own, with their names.
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options("noUnitsConversion preserveObject");
    osg::ref_ptr<osg::Node> root = osgDB::readRefNodeFile(path, options.get());
    if (root.valid()) root->accept(visitor);
    return visitor.names;
}

/// The opcodes of a file's records, continuation records not joined.
std::vector<int> fileOpcodes(const std::string& path)
{
    const std::vector<unsigned char> b = zelktest::readBytes(path);
    std::vector<int> ops;
    for (size_t at = 0; at + 4 <= b.size();)
    {
        ops.push_back((b[at] << 8) | b[at + 1]);
        const size_t length = static_cast<size_t>((b[at + 2] << 8) | b[at + 3]);
        if (length < 4) break;
        at += length;
    }
    return ops;
}
size_t countOf(const std::vector<int>& ops, int opcode) { return size_t(std::count(ops.begin(), ops.end(), opcode)); }

class NamesAndCommentsScriptTest : public DocumentScriptTest
{
protected:
    /// tree.flt: g1 (group) with o1 (object) and its polygon p1; l1 (LOD), sw1 (switch),
    /// d1 (DOF), each holding an object; an external reference to x1.flt (named by it).
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        displaytest::Builder b;
        fltapi::PrimNodeRecord* g1 = b.node(b.header, 2);
        g1->setName("g1", true);
        fltapi::PrimNodeRecord* o1 = b.node(g1, 4);
        o1->setName("o1", true);
        b.face(o1, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}})->setName("p1", true);
        int z = 1;
        for (const auto& kind : std::vector<std::pair<int, const char*>>{{73, "l1"}, {96, "sw1"}, {14, "d1"}})
        {
            fltapi::PrimNodeRecord* node = b.node(b.header, kind.first);
            node->setName(kind.second, true);
            fltapi::PrimNodeRecord* o = b.node(node, 4);
            o->setName(std::string("o") + kind.second, true);
            b.face(o, {{0, 0, double(z)}, {1, 0, double(z)}, {1, 1, double(z)}});
            ++z;
        }
        auto* x1 = dynamic_cast<fltapi::ExternalRecord*>(b.node(b.header, 63));
        ASSERT_NE(x1, nullptr);
        x1->setFilename("x1.flt");
        writeTree(b);
    }

    /// The node of that name (its long ID record answers to the name too).
    fltapi::PrimNodeRecord* node(Model* model, const std::string& name)
    {
        fltapi::SearchByNameVisitor search(name, true);
        model->getFltFile()->getHeader()->accept(search);
        for (fltapi::Record* found : search.getFoundRecords())
            if (found->isPrimary()) return static_cast<fltapi::PrimNodeRecord*>(found);
        return nullptr;
    }

    /// The steps of the document's history that change it (selecting changes nothing).
    size_t commands(Model* model)
    {
        size_t n = 0;
        for (const auto& command : model->getCommandHistory().getUndoList()) n += command->getName() != "Select";
        return n;
    }
};

TEST_F(NamesAndCommentsScriptTest, StringsWithANulAreRefusedBeforeAnythingChanges)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> before = bytes(model);
    const std::string target = dir.file("nul");
    // Every function that takes a name, a comment, a path or a label.
    const std::string lines[] = {
        "zelk.selectByName('g1')\nzelk.applyAttributes('Name', 'ab\\0cd')",
        "zelk.selectByName('p1')\nzelk.applyAttributes('Name', 'p\\0')",
        "zelk.selectByName('g1')\nzelk.applyAttributes('Na\\0me', 'abcd')",
        "zelk.selectByName('x1.flt')\nzelk.applyAttributes('Filename', 'ext\\0.flt')",
        "zelk.selectByName('o1')\nzelk.applyComment('a comment\\0 and more')",
        "zelk.selectByName('o1')\nzelk.applyComment('\\0')",
        "zelk.createExternals('" + target + "\\0.flt')",
        "zelk.saveModelAs('" + target + "\\0.flt')",
        "zelk.newModel('" + target + "\\0.flt')",
        "zelk.openModel('" + tree + "\\0')",
        "zelk.saveLightPointPalette('" + target + "\\0.lpt')",
        "zelk.openLightPointPalette('" + target + "\\0.lpt')",
        "zelk.applyLightPointAppearanceAttributes(0, 'Name', 'a\\0b')",
        "zelk.executeMacro('" + target + "\\0.lua')",
        "zelk.selectByName({'g1', 'o\\0'})\nzelk.applyComment('x')",
    };
    for (const std::string& line : lines)
    {
        const std::string log = run(line + "\nprint('went on')\n");
        EXPECT_FALSE(succeeded) << line;
        EXPECT_NE(log.find("string contains a NUL character"), std::string::npos) << line << "\n" << log;
        EXPECT_EQ(log.find("went on"), std::string::npos) << line;
        ASSERT_EQ(gui->getModels().size(), 1u) << line;
        EXPECT_EQ(gui->getCurrentModel(), model) << line;
        EXPECT_EQ(bytes(model), before) << line;
        EXPECT_FALSE(model->isModified()) << line;
        EXPECT_EQ(commands(model), 0u) << line;
    }
    // Nothing was written under the name up to the NUL.
    for (const char* made : {"nul", "nul.flt"}) EXPECT_NE(access(dir.file(made).c_str(), F_OK), 0) << made;
}

TEST_F(NamesAndCommentsScriptTest, NodeNamesOverOneLongIdRecordAreRefusedAndNothingChanges)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> before = bytes(model);
    for (const char* node : {"g1", "o1", "p1", "l1", "sw1", "d1"})
        for (const size_t n : {MOST + 1, size_t(70000)})
        {
            const std::string log = run(std::string("zelk.selectByName('") + node + "')\nprint(zelk.applyAttributes('Name', " +
                                        luaName(node, n) + "))\n");
            EXPECT_TRUE(succeeded) << node << " " << n << ": " << error;
            EXPECT_NE(log.find("Name too long: at most 65530 characters"), std::string::npos) << node << " " << n << log;
            EXPECT_EQ(bytes(model), before) << node << " " << n;
            EXPECT_EQ(commands(model), 0u) << node << " " << n;
            EXPECT_NE(this->node(model, node), nullptr) << node << " keeps its name";
        }
}

TEST_F(NamesAndCommentsScriptTest, NodeNamesUpToOneLongIdRecordAreSavedAndReadBackWhole)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    // Eight characters (just past the ID field) and the most a long ID record holds.
    const std::vector<std::pair<std::string, size_t>> named = {{"g1", MOST}, {"o1", 8},   {"p1", MOST}, {"l1", MOST},
                                                               {"sw1", 8},   {"d1", MOST}};
    for (const auto& entry : named)
    {
        EXPECT_EQ(run("zelk.selectByName('" + entry.first + "')\nprint(zelk.applyAttributes('Name', " +
                      luaName(entry.first + "_", entry.second) + "))\n"),
                  "true\n")
            << entry.first;
        ASSERT_TRUE(succeeded) << error;
    }
    const std::string saved = dir.file("named.flt");
    run("zelk.saveModelAs('" + saved + "')\n");
    ASSERT_TRUE(succeeded) << error;

    const std::vector<int> ops = fileOpcodes(saved);
    EXPECT_EQ(countOf(ops, 33), named.size());
    EXPECT_EQ(countOf(ops, 23), 0u) << "no long ID continues in a continuation record";

    // This program: the file opened again.
    for (Model* m : std::vector<Model*>(gui->getModels())) delete m;
    run("zelk.openModel('" + saved + "')\n");
    ASSERT_TRUE(succeeded) << error;
    Model* reopened = gui->getCurrentModel();
    ASSERT_NE(reopened, nullptr);
    for (const auto& entry : named)
        EXPECT_NE(node(reopened, longName(entry.first + "_", entry.second)), nullptr) << entry.first;

    // OpenSceneGraph's reader: every node but the polygon (drawn merged) keeps its name there.
    const std::set<std::string> theirs = osgNames(saved);
    for (const auto& entry : named)
        if (entry.first != "p1")
            EXPECT_EQ(theirs.count(longName(entry.first + "_", entry.second)), 1u) << entry.first;
    const std::string said = zelktest::osgconvSays(saved, dir.file("named.osgt"));
    EXPECT_EQ(said.find("Unknown record"), std::string::npos) << said;

    // An empty name is a name too: an ID field of zeros and no long ID.
    run("zelk.selectByName('" + longName("sw1_", 8) + "')\nprint(zelk.applyAttributes('Name', ''))\n"
        "zelk.saveModelAs('" + saved + "')\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(countOf(fileOpcodes(saved), 33), named.size() - 1);
    osg::ref_ptr<fltapi::FltFile> read = new fltapi::FltFile;
    ASSERT_TRUE(read->read(saved));
    fltapi::Record* sw = read->getHeader()->getFirstChildWithOpcode(96);
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(sw->getName(), "");
}

TEST_F(NamesAndCommentsScriptTest, RenamingALongNamedNodeShortAndBackLeavesNoStrayRecord)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::string saved = dir.file("renamed.flt");
    const std::string name = longName("g1_", MOST);
    const struct
    {
        std::string value;
        size_t longIds;
    } steps[] = {{luaName("g1_", MOST), 1}, {"'g1s'", 0}, {luaName("g1_", MOST), 1}, {"'g1_short'", 1}, {"'g1'", 0}};
    for (const auto& step : steps)
    {
        run("zelk.selectByName('g1', 'g1s', 'g1_short', '" + name + "')\nzelk.applyAttributes('Name', " + step.value +
            ")\nzelk.saveModelAs('" + saved + "')\n");
        ASSERT_TRUE(succeeded) << error;
        const std::vector<int> ops = fileOpcodes(saved);
        EXPECT_EQ(countOf(ops, 33), step.longIds) << step.value;
        EXPECT_EQ(countOf(ops, 23), 0u) << step.value;
        const std::string said = zelktest::osgconvSays(saved, dir.file("renamed.osgt"));
        EXPECT_EQ(said.find("Unknown record"), std::string::npos) << step.value << "\n" << said;
    }
    EXPECT_EQ(osgNames(saved).count("g1"), 1u);
    EXPECT_EQ(osgNames(saved).count(name), 0u);
}

} // namespace namesandcommentsscripttest

namespace namesandcommentsscripttest {

TEST_F(NamesAndCommentsScriptTest, LightPointPaletteNamesBeyondTheirFieldAreRefusedAndNothingChanges)
{
    run("zelk.newModel('" + dir.file("palette.flt") + "')\nzelk.newLightPointAnimation()\n");
    ASSERT_TRUE(succeeded) << error;
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> before = bytes(model);
    const size_t done = commands(model);
    const struct
    {
        std::string call, refusal;
    } refused[] = {
        {"zelk.applyLightPointAppearanceAttributes(0, 'Name', string.rep('a', 256))", "Name too long: at most 255"},
        {"zelk.applyLightPointAnimationAttributes(0, 'Name', string.rep('b', 70000))", "Name too long: at most 255"},
        {"zelk.applyLightPointAnimationAttributes(0, 'Period', 2, 'Morse Code', string.rep('.', 1024))",
         "Morse code too long: at most 1023"},
    };
    for (const auto& c : refused)
    {
        const std::string log = run("print(" + c.call + ")\n");
        EXPECT_TRUE(succeeded) << error;
        EXPECT_NE(log.find(c.refusal), std::string::npos) << c.call << "\n" << log;
        EXPECT_NE(log.find("false"), std::string::npos) << c.call << "\n" << log;
        EXPECT_EQ(bytes(model), before) << c.call;
        EXPECT_EQ(commands(model), done) << c.call;
    }

    // The longest names fit with their NUL and come back whole from the saved file.
    const std::string saved = dir.file("palette-saved.flt");
    EXPECT_EQ(run("print(zelk.applyLightPointAppearanceAttributes(0, 'Name', string.rep('a', 255)))\n"
                  "print(zelk.applyLightPointAnimationAttributes(0, 'Name', string.rep('b', 255)))\n"
                  "zelk.saveModelAs('" + saved + "')\n"),
              "true\ntrue\n");
    osg::ref_ptr<fltapi::FltFile> read = new fltapi::FltFile;
    ASSERT_TRUE(read->read(saved));
    std::set<std::string> names;
    for (fltapi::Record* r : read->getHeader()->getChildrenWithOpcodes({128, 129})) names.insert(r->getName());
    EXPECT_EQ(names, (std::set<std::string>{std::string(255, 'a'), std::string(255, 'b')}));
}

} // namespace namesandcommentsscripttest
