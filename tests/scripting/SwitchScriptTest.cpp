// The masks of a switch through the eight switch functions and through the switch
// panel's labels without a window: what each reads, what each change writes into the
// switch record (and nowhere else), its refusals, and the undo, redo and replayed
// line of every change; a real file's switch read back by OpenSceneGraph's reader.
#include "DocumentScriptTest.h"
#include "RecordDump.h"
#include "../display/DisplayTestSupport.h"

#include <framework/CommandHistory.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/FltFile.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>

#include <osg/NodeVisitor>
#include <osgSim/MultiSwitch>

#include <map>
#include <string>
#include <vector>

using scripttest::DocumentScriptTest;

namespace switchscripttest {

using scripttest::changedBytes;
using scripttest::Dump;
using scripttest::dump;
using scripttest::SHOW;

/// The records whose bytes differ between two dumps of the same tree.
std::vector<fltapi::Record*> changedRecords(const Dump& before, const Dump& after)
{
    std::vector<fltapi::Record*> changed;
    EXPECT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size() && i < after.size(); ++i)
    {
        EXPECT_EQ(before[i].first, after[i].first);
        if (before[i].second != after[i].second) changed.push_back(before[i].first);
    }
    return changed;
}

class SwitchScriptTest : public DocumentScriptTest
{
protected:
    /// tree.flt: switch s1 over groups c0, c1, c2 with mask 0 "101" and mask 1 "011",
    /// current mask 0; switch s2 over d0 and d1 with one mask; switch s3 without children.
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        displaytest::Builder b;
        auto* s1 = b.add<fltapi::SwitchRecord>(b.header, 96);
        s1->setName("s1", true);
        for (const char* name : {"c0", "c1", "c2"}) b.node(s1, 2)->setName(name, true);
        s1->setNumberOfMasks(2);
        s1->clearMaskBit(0, 1);
        s1->clearMaskBit(1, 0);
        s1->setCurrentMask(0);
        auto* s2 = b.add<fltapi::SwitchRecord>(b.header, 96);
        s2->setName("s2", true);
        for (const char* name : {"d0", "d1"}) b.node(s2, 2)->setName(name, true);
        b.add<fltapi::SwitchRecord>(b.header, 96)->setName("s3", true);
        writeTree(b);
    }

    fltapi::SwitchRecord* switchNamed(Model* model, const std::string& name)
    {
        return dynamic_cast<fltapi::SwitchRecord*>(find(model, name));
    }
    /// The masks of `sw` as text, "101 011", and its current mask after a '@'.
    std::string masksOf(fltapi::SwitchRecord* sw)
    {
        std::string text;
        for (int m = 0; m < sw->getNumberOfMasks(); ++m)
        {
            if (m) text += ' ';
            for (unsigned c = 0; c < sw->getNumPrimaryChildren(); ++c) text += sw->getMaskBit(m, c) ? '1' : '0';
        }
        return text + "@" + std::to_string(sw->getCurrentMask());
    }
    size_t steps(Model* model) { return model->getCommandHistory().getUndoList().size(); }
    std::string lastLine(Model* model)
    {
        const auto& undo = model->getCommandHistory().getUndoList();
        return undo.empty() ? std::string() : undo.back()->getScriptText();
    }
    /// Runs `line` on the selected s1: it changes s1 alone to `masks`, records one
    /// command whose line is `recorded`, which undoes to the same bytes and replays.
    void expectChange(Model* model, const std::string& line, const std::string& masks, const std::string& recorded)
    {
        fltapi::SwitchRecord* s1 = switchNamed(model, "s1");
        const Dump before = dump(model);
        const std::vector<unsigned char> original = bytes(model);
        const size_t count = steps(model);
        const std::string log = run(line + "\n");
        ASSERT_TRUE(succeeded) << error;
        EXPECT_EQ(log, "") << line;
        EXPECT_EQ(masksOf(s1), masks) << line;
        EXPECT_EQ(changedRecords(before, dump(model)), std::vector<fltapi::Record*>{s1}) << line;
        ASSERT_EQ(steps(model), count + 1) << line;
        EXPECT_EQ(lastLine(model), recorded) << line;
        expectUndoRedoAndReplay(model, "Apply Attributes", original, bytes(model), recorded);
        EXPECT_EQ(masksOf(s1), masks) << line << ": replayed";
    }
};

TEST_F(SwitchScriptTest, MasksReadAsTextFlagsAndLabels)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    std::string log = run(SHOW + "zelk.selectByName('s1')\n"
                                 "show(zelk.getNumSwitchMasks(), zelk.getCurrentSwitchMaskIndex(), zelk.getSwitchMask(0), "
                                 "zelk.getSwitchMask(1), zelk.getSwitchState(0, 1), zelk.getSwitchState(1, 2))\n"
                                 "show(zelk.getAttributes('Name', 'Mask Count', 'active mask', "
                                 "'Child Enabled (mask 0, child 1)', 'CHILD ENABLED (MASK 1, CHILD 2)'))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "2|0|101|011|false|true\ns1|2|0|false|true\n");

    // Indexes outside the masks or the children: a warning and the neutral result.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"zelk.getSwitchState(0, 5)", "Invalid switch child number.\nfalse"},
        {"zelk.getSwitchState(0, -1)", "Invalid switch child number.\nfalse"},
        {"zelk.getSwitchState(2, 0)", "Invalid switch mask index.\nfalse"},
        {"zelk.getSwitchMask(-1)", "Invalid switch mask index.\n"},
        {"zelk.getSwitchMask(2)", "Invalid switch mask index.\n"},
        {"tostring(zelk.getAttributes('Child Enabled (mask 2, child 0)'))",
         "Invalid attribute for retrieving: CHILD ENABLED (MASK 2, CHILD 0)\nnil"},
    };
    for (const auto& entry : refused)
    {
        log = run("zelk.selectByName('s1')\nprint(" + entry.first + ")\n");
        ASSERT_TRUE(succeeded) << error;
        EXPECT_EQ(log, "WARNING: " + entry.second + "\n") << entry.first;
    }

    // A switch without children has empty masks, without a message.
    log = run(SHOW + "zelk.selectByName('s3')\nshow(zelk.getNumSwitchMasks(), '[' .. zelk.getSwitchMask(0) .. ']')\n");
    EXPECT_EQ(log, "1|[]\n");
}

TEST_F(SwitchScriptTest, WithoutOneSelectedSwitchEveryFunctionWarnsAndChangesNothing)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    const std::string calls = "print(zelk.getSwitchState(0, 0))\nprint(zelk.getSwitchMask(0))\n"
                              "print(zelk.getNumSwitchMasks())\nprint(zelk.getCurrentSwitchMaskIndex())\n"
                              "zelk.setActiveSwitchMaskIndex(0)\nzelk.setSwitchMask(0, '111')\n"
                              "zelk.deleteSwitchMask(0)\nzelk.addSwitchMask('111')\n";
    const std::string warnings =
        "WARNING: No switch node selected for which to get switch state.\ntrue\n"
        "WARNING: No switch node selected for which to get switch mask.\n\n"
        "WARNING: No switch node selected for which to get number of switch masks.\n0\n"
        "WARNING: No switch node selected for which to get currently active switch mask index.\n-1\n"
        "WARNING: No switch node selected for which to set currently active switch mask index.\n"
        "WARNING: No switch node selected for which to set switch mask.\n"
        "WARNING: No switch node selected for which to delete switch mask.\n"
        "WARNING: No switch node selected for which to add switch mask.\n";
    std::string log = run("zelk.selectByName('c0')\n" + calls);
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, warnings);
    // Two switches: the panel refuses them first.
    log = run("zelk.selectByName({'s1', 's2'})\n" + calls);
    ASSERT_TRUE(succeeded) << error;
    std::string twice;
    for (size_t at = 0, next; at < warnings.size(); at = next)
    {
        next = warnings.find("WARNING: No switch", at + 1);
        if (next == std::string::npos) next = warnings.size();
        twice += "WARNING: Can't handle attributes for more than one switch node at a time.\n" +
                 warnings.substr(at, next - at);
    }
    EXPECT_EQ(log, twice);
    EXPECT_EQ(bytes(model), original);
    for (const auto& command : model->getCommandHistory().getUndoList())
        EXPECT_NE(command->getName(), "Apply Attributes");
}

TEST_F(SwitchScriptTest, SettingAMaskWritesItsBitsAndRefusesBadText)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName('s1')\n");
    expectChange(model, "zelk.setSwitchMask(0, '110')", "110 011@0",
                 "zelk.applyAttributes(\"Child Enabled (mask 0, child 1)\", true, "
                 "\"Child Enabled (mask 0, child 2)\", false)");

    const std::vector<unsigned char> original = bytes(model);
    const size_t count = steps(model);
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"zelk.setSwitchMask(0, '10')", "Invalid switch mask length."},
        {"zelk.setSwitchMask(0, '1011')", "Invalid switch mask length."},
        {"zelk.setSwitchMask(0, '1x1')", "Invalid switch mask."},
        {"zelk.setSwitchMask(2, '101')", "Invalid switch mask index."},
        {"zelk.setSwitchMask(-1, '101')", "Invalid switch mask index."},
        {"zelk.setActiveSwitchMaskIndex(2)", "Invalid switch mask index."},
        {"zelk.deleteSwitchMask(5)", "Invalid switch mask index."},
        {"zelk.addSwitchMask('101', 2)", "Invalid switch mask index."},
        {"zelk.addSwitchMask('101', -2)", "Invalid switch mask index."},
    };
    for (const auto& entry : refused)
    {
        const std::string log = run(entry.first + "\n");
        ASSERT_TRUE(succeeded) << error;
        EXPECT_EQ(log, "WARNING: " + entry.second + "\n") << entry.first;
    }
    EXPECT_EQ(bytes(model), original);
    EXPECT_EQ(steps(model), count);
}

TEST_F(SwitchScriptTest, AddingDeletingAndChoosingMasksKeepTheCurrentMaskWhereItBelongs)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName('s1')\n");
    const std::string all = "\"Child Enabled (mask 0, child 0)\", true, \"Child Enabled (mask 0, child 1)\", false, "
                            "\"Child Enabled (mask 0, child 2)\", true, \"Child Enabled (mask 1, child 0)\", false, "
                            "\"Child Enabled (mask 1, child 1)\", true, \"Child Enabled (mask 1, child 2)\", true, ";
    // Appended after the last mask; the current mask stays.
    expectChange(model, "zelk.addSwitchMask('100')", "101 011 100@0",
                 "zelk.applyAttributes(\"Mask Count\", 3, \"Active Mask\", 0, " + all +
                     "\"Child Enabled (mask 2, child 0)\", true, \"Child Enabled (mask 2, child 1)\", false, "
                     "\"Child Enabled (mask 2, child 2)\", false)");
    // Before mask 0: the current mask moves on with its mask.
    run("zelk.setActiveSwitchMaskIndex(1)\n");
    ASSERT_EQ(masksOf(switchNamed(model, "s1")), "101 011 100@1");
    const std::string log = run("zelk.addSwitchMask('001', 0)\nzelk.addSwitchMask('10')\n");
    ASSERT_TRUE(succeeded) << error;
    // A text of the wrong length still adds a mask, every child on.
    EXPECT_EQ(log, "WARNING: Invalid switch mask length.\n");
    EXPECT_EQ(masksOf(switchNamed(model, "s1")), "001 101 011 100 111@2");

    // Deleting the current mask makes the one after it current; an earlier one moves it back.
    expectChange(model, "zelk.deleteSwitchMask(2)", "001 101 100 111@2",
                 "zelk.applyAttributes(\"Mask Count\", 4, \"Active Mask\", 2, \"Child Enabled (mask 0, child 0)\", "
                 "false, \"Child Enabled (mask 0, child 1)\", false, \"Child Enabled (mask 0, child 2)\", true, "
                 "\"Child Enabled (mask 1, child 0)\", true, \"Child Enabled (mask 1, child 1)\", false, "
                 "\"Child Enabled (mask 1, child 2)\", true, \"Child Enabled (mask 2, child 0)\", true, "
                 "\"Child Enabled (mask 2, child 1)\", false, \"Child Enabled (mask 2, child 2)\", false, "
                 "\"Child Enabled (mask 3, child 0)\", true, \"Child Enabled (mask 3, child 1)\", true, "
                 "\"Child Enabled (mask 3, child 2)\", true)");
    run("zelk.deleteSwitchMask(0)\nzelk.deleteSwitchMask(2)\n");
    EXPECT_EQ(masksOf(switchNamed(model, "s1")), "101 100@1");
    expectChange(model, "zelk.setActiveSwitchMaskIndex(0)", "101 100@0", "zelk.applyAttributes(\"Active Mask\", 0)");

    // The only mask of a switch is never deleted.
    run("zelk.selectByName('s2')\n");
    const std::vector<unsigned char> original = bytes(model);
    const size_t count = steps(model);
    EXPECT_EQ(run("zelk.deleteSwitchMask(0)\n"), "WARNING: A switch must have at least one mask.\n");
    EXPECT_EQ(bytes(model), original);
    EXPECT_EQ(steps(model), count);
}

TEST_F(SwitchScriptTest, MaskCountActiveMaskAndSingleBitsByLabel)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName('s1')\n");
    expectChange(model, "zelk.applyAttributes('Child Enabled (mask 1, child 2)', false)", "101 010@0",
                 "zelk.applyAttributes(\"Child Enabled (mask 1, child 2)\", false)");
    // A mask count keeps the masks there and adds masks with every child on; the
    // active mask stays.
    expectChange(model, "zelk.applyAttributes('mask count', 4, 'Child Enabled (mask 3, child 0)', false)",
                 "101 010 111 011@0",
                 "zelk.applyAttributes(\"Mask Count\", 4, \"Active Mask\", 0, \"Child Enabled (mask 0, child 0)\", "
                 "true, \"Child Enabled (mask 0, child 1)\", false, \"Child Enabled (mask 0, child 2)\", true, "
                 "\"Child Enabled (mask 1, child 0)\", false, \"Child Enabled (mask 1, child 1)\", true, "
                 "\"Child Enabled (mask 1, child 2)\", false, \"Child Enabled (mask 2, child 0)\", true, "
                 "\"Child Enabled (mask 2, child 1)\", true, \"Child Enabled (mask 2, child 2)\", true, "
                 "\"Child Enabled (mask 3, child 0)\", false, \"Child Enabled (mask 3, child 1)\", true, "
                 "\"Child Enabled (mask 3, child 2)\", true)");
    expectChange(model, "zelk.applyAttributes('Active Mask', 1)", "101 010 111 011@1",
                 "zelk.applyAttributes(\"Active Mask\", 1)");

    const std::vector<unsigned char> original = bytes(model);
    const size_t count = steps(model);
    const std::string log = run("print(zelk.applyAttributes('Mask Count', 0))\n"
                                "print(zelk.applyAttributes('Mask Count', 1e9))\n"
                                "print(zelk.applyAttributes('Active Mask', 4))\n"
                                "print(zelk.applyAttributes('Active Mask', 1))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "WARNING: Invalid number of switch masks specified.\n"
                   "WARNING: Invalid attribute for applying: MASK COUNT (or invalid attribute type)\nfalse\n"
                   "WARNING: Invalid number of switch masks specified.\n"
                   "WARNING: Invalid attribute for applying: MASK COUNT (or invalid attribute type)\nfalse\n"
                   "WARNING: Invalid attribute for applying: ACTIVE MASK (or invalid attribute type)\nfalse\n"
                   "false\n");
    EXPECT_EQ(bytes(model), original);
    EXPECT_EQ(steps(model), count);
}

TEST_F(SwitchScriptTest, ARefusedNameLeavesTheMasksAppliedAndAReferencedSwitchIsLeftAlone)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName('s1')\n");
    std::vector<unsigned char> original = bytes(model);
    std::string log = run("print(zelk.applyAttributes('Name', 's2', 'Child Enabled (mask 0, child 1)', true))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "WARNING: Node name already occupied: s2\ntrue\n");
    fltapi::SwitchRecord* s1 = switchNamed(model, "s1");
    ASSERT_NE(s1, nullptr);
    EXPECT_EQ(masksOf(s1), "111 011@0");
    // A new name and a mask bit in one command: undo gives both back.
    log = run("zelk.applyAttributes('Name', 'renamed', 'Child Enabled (mask 1, child 1)', false)\n");
    EXPECT_EQ(log, "");
    EXPECT_EQ(s1->getName(), "renamed");
    EXPECT_EQ(masksOf(s1), "111 001@0");
    model->getCommandHistory().undo();
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
    EXPECT_EQ(s1->getName(), "s1");

    // ext.flt: a switch "inner" over two groups, referenced from the tree.
    displaytest::Builder e;
    auto* inner = e.add<fltapi::SwitchRecord>(e.header, 96);
    inner->setName("inner", true);
    e.node(inner, 2);
    e.node(inner, 2);
    ASSERT_TRUE(displaytest::writeCopy(*e.file, dir.file("ext.flt")));
    run("zelk.createExternals('ext.flt')\n");
    ASSERT_TRUE(succeeded) << error;
    auto* external = dynamic_cast<fltapi::ExternalRecord*>(
        model->getFltFile()->getHeader()->getLastChildWithOpcode(fltapi::ExternalRecord::OPCODE));
    ASSERT_TRUE(external && external->getExternalFile());
    auto* referenced =
        dynamic_cast<fltapi::SwitchRecord*>(external->getExternalFile()->getHeader()->getFirstPrimaryChild());
    ASSERT_NE(referenced, nullptr);
    ASSERT_TRUE(referenced->isExternallyReferenced());
    SwitchSelection only(model->getSync(), SwitchSelection::Records{referenced});
    model->getSelectionSet()->setSelection(&only, false);
    log = run("print(zelk.getSwitchMask(0))\nzelk.setSwitchMask(0, '01')\nzelk.addSwitchMask('10')\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "11\nWARNING: Can't apply attributes to externally referenced geometry.\n"
                   "WARNING: Can't apply attributes to externally referenced geometry.\n");
    EXPECT_EQ(masksOf(referenced), "11@0");
}

TEST_F(SwitchScriptTest, TwoSwitchesAreReadAndAppliedByNoLabelAndANewNameGoesInTheMasksLine)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName({'s1', 's2'})\n");
    const std::vector<unsigned char> original = bytes(model);
    const size_t count = steps(model);
    std::string log = run("print(select('#', zelk.getAttributes('Name')))\n"
                          "print(zelk.applyAttributes('Name', 'x', 'Active Mask', 1))\n");
    ASSERT_TRUE(succeeded) << error;
    const std::string refused = "WARNING: Can't handle attributes for more than one switch node at a time.\n";
    EXPECT_EQ(log, refused + "0\n" + refused + "false\n");
    EXPECT_EQ(bytes(model), original);
    EXPECT_EQ(steps(model), count);

    run("zelk.selectByName('s1')\n");
    expectChange(model, "zelk.applyAttributes('Active Mask', 1, 'Name', 'renamed')", "101 011@1",
                 "zelk.applyAttributes(\"Name\", \"renamed\", \"Active Mask\", 1)");
    EXPECT_NE(switchNamed(model, "renamed"), nullptr);
}

/// The switch sets and the active set of every MultiSwitch that OpenSceneGraph's reader made.
struct MultiSwitchCollector : osg::NodeVisitor
{
    MultiSwitchCollector() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Group& group) override
    {
        if (auto* multi = dynamic_cast<osgSim::MultiSwitch*>(&group))
            found[multi->getName()] = {multi->getSwitchSetList(), multi->getActiveSwitchSet()};
        traverse(group);
    }
    std::map<std::string, std::pair<osgSim::MultiSwitch::SwitchSetList, unsigned>> found;
};

TEST_F(SwitchScriptTest, ARealFilesMaskChangedHereReadsTheSameInOpenSceneGraph)
{
    ZELK_REQUIRE_SHARED_DATA();
    tree = zelktest::sharedFltDir() + "/switch.flt";
    Model* model = open();
    ASSERT_NE(model, nullptr);
    fltapi::SwitchRecord* sw1 = switchNamed(model, "sw1");
    ASSERT_NE(sw1, nullptr);
    ASSERT_EQ(sw1->getNumPrimaryChildren(), 45u);
    // Mask 1 shows children 12 to 24: child 40, in the second word, goes on, child 13 off.
    std::string log = run("zelk.selectByName('sw1')\nprint(zelk.getSwitchMask(1))\n");
    ASSERT_TRUE(succeeded) << error;
    std::string bits = std::string(12, '0') + std::string(13, '1') + std::string(20, '0');
    EXPECT_EQ(log, bits + "\n");
    bits[13] = '0';
    bits[40] = '1';
    const std::vector<unsigned char> original = bytes(model);
    log = run("zelk.setSwitchMask(1, '" + bits + "')\nzelk.setActiveSwitchMaskIndex(2)\n"
              "print(zelk.getSwitchMask(1), zelk.getCurrentSwitchMaskIndex())\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, bits + " 2\n");
    EXPECT_EQ(sw1->getWordsPerMask(), 2);

    const std::string path = dir.file("changed.flt");
    ASSERT_TRUE(displaytest::writeCopy(*model->getFltFile(), path));
    osg::ref_ptr<osg::Node> read = displaytest::readWithOsg(path);
    ASSERT_TRUE(read.valid());
    MultiSwitchCollector collector;
    read->accept(collector);
    ASSERT_EQ(collector.found.count("sw1"), 1u);
    const auto& sets = collector.found["sw1"].first;
    EXPECT_EQ(collector.found["sw1"].second, 2u);
    ASSERT_EQ(sets.size(), 3u);
    for (int m = 0; m < 3; ++m)
    {
        ASSERT_EQ(sets[m].size(), 45u) << m;
        for (int c = 0; c < 45; ++c) EXPECT_EQ(static_cast<bool>(sets[m][c]), sw1->getMaskBit(m, c)) << m << "," << c;
    }
    EXPECT_FALSE(sets[1][13]);
    EXPECT_TRUE(sets[1][40]);

    // Both changes undo to the file as it was read.
    model->getCommandHistory().undo();
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
}

} // namespace switchscripttest
