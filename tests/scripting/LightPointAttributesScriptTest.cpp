// The inline light point panel through zelk.getAttributes and zelk.applyAttributes
// without a window: values by label, what one applied field changes in the records,
// undo, redo and the replayed line, the back colour word, refusals, and what
// OpenSceneGraph's reader makes of the saved light points.
#include "DocumentScriptTest.h"
#include "RecordDump.h"
#include "../display/DisplayTestSupport.h"

#include <framework/CommandHistory.h>

#include <fltapi/AncillaryRecords.h>
#include <fltapi/FltFile.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/VertexRecords.h>

#include <osg/NodeVisitor>
#include <osgSim/LightPointNode>

#include <map>
#include <string>
#include <vector>

using scripttest::DocumentScriptTest;

namespace lpattrscripttest {

using scripttest::changedBytes;
using scripttest::Dump;
using scripttest::dump;
using scripttest::SHOW;

class LightPointAttributesScriptTest : public DocumentScriptTest
{
protected:
    /// tree.flt: lp1 (back colour entry 1 intensity 2 in use, flashing, front intensity
    /// 0.75, not fading, axis (0.5, 0.25, 1), medium quality, not at night, randomize
    /// bit 0x04000000 set) and lp2 (defaults: no back colour, word -1), both
    /// bidirectional with two points of normal (0, 0, 1); an indexed light point ilp.
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        displaytest::Builder b;
        int x = 0;
        for (const char* name : {"lp1", "lp2"})
        {
            auto* light = b.add<fltapi::LightPointRecord>(b.header, fltapi::LightPointRecord::OPCODE);
            light->setName(name, true);
            light->setDirectionality(2);
            auto* list = b.add<fltapi::VertexListRecord>(light, 72);
            for (int k = 0; k < 2; ++k)
            {
                osg::ref_ptr<fltapi::Record> v = b.file->createRecord(69);
                fltapi::setVertexCoordinates(v.get(), osg::Vec3d(x + k, 0, 0));
                static_cast<fltapi::NormalVertexRecord*>(v.get())->setNormal(osg::Vec3f(0, 0, 1));
                list->addVertex(v.get());
            }
            x += 5;
        }
        auto* lp1 = dynamic_cast<fltapi::LightPointRecord*>(b.header->getPrimaryChild(0));
        auto* lp2 = dynamic_cast<fltapi::LightPointRecord*>(b.header->getPrimaryChild(1));
        lp1->setBackColor(130);
        lp1->setUseBackColor(true);
        lp1->setFlashing(true);
        lp1->setIntensity(0.75f);
        lp1->setFading(false);
        lp1->setRotationAxis(osg::Vec3f(0.5f, 0.25f, 1.0f));
        lp1->setQuality(1);
        lp1->setDisplayAtNight(false);
        lp1->setFlags(140, 0x04000000u, true);
        lp2->setBackColor(-1);
        lp2->setFading(false);
        auto* indexed = b.add<fltapi::IndexedLightPointRecord>(b.header, fltapi::IndexedLightPointRecord::OPCODE);
        indexed->setName("ilp", true);
        writeTree(b);
    }

    fltapi::LightPointRecord* light(Model* model, const std::string& name)
    {
        return dynamic_cast<fltapi::LightPointRecord*>(find(model, name));
    }
    std::string lastLine(Model* model)
    {
        const auto& undo = model->getCommandHistory().getUndoList();
        return undo.empty() ? std::string() : undo.back()->getScriptText();
    }
    /// Applies `call` to the selection, expects it to change only `offsets` of the
    /// selected light points and to record `line`, then undo, redo and the line again.
    void expectOnlyBytes(Model* model, const std::string& call, const std::vector<std::string>& names, size_t from,
                         size_t to, const std::string& line)
    {
        const Dump before = dump(model);
        const std::vector<unsigned char> original = bytes(model);
        const std::string log = run("print(zelk.applyAttributes(" + call + "))\n");
        ASSERT_TRUE(succeeded) << error;
        EXPECT_EQ(log, "true\n") << call;
        const auto changed = changedBytes(before, dump(model));
        EXPECT_EQ(changed.size(), names.size()) << call;
        for (const std::string& name : names)
        {
            auto found = changed.find(light(model, name));
            ASSERT_NE(found, changed.end()) << call << ": " << name << " unchanged";
            for (size_t offset : found->second)
                EXPECT_TRUE(offset >= from && offset < to) << call << ": " << name << " byte " << offset;
        }
        EXPECT_EQ(lastLine(model), line);
        expectUndoRedoAndReplay(model, "Apply Attributes", original, bytes(model), line);
        model->getCommandHistory().undo();
        EXPECT_EQ(bytes(model), original) << call;
    }
};

TEST_F(LightPointAttributesScriptTest, LabelsInAnyCaseReadTheFirstLightPointAndNilWhereTheyDiffer)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::string labels =
        "'Name', 'display mode', 'FRONT INTENSITY', 'Back Color Enabled', 'back color index', "
        "'Back Color Intensity', 'Flashing', 'Fading', 'Rotation Axis i', 'Rotation Axis j', 'rotation axis K', "
        "'Directional Type', 'Quality', 'Randomize Intensity', 'Display At Night', 'Replications', 'Period', "
        "'Perspective Mode'";
    std::string log = run(SHOW + "zelk.selectByName('lp1')\nshow(zelk.getAttributes(" + labels + "))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "lp1|Raster|0.75|true|1|2|true|false|0.5|0.25|1|Bidirectional|Medium|Medium|false|0|5|false\n");

    log = run(SHOW + "zelk.selectByName({'lp1', 'lp2'})\nshow(zelk.getAttributes(" + labels + "))\n" +
              "show(zelk.getAttributes('Intensity'))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "nil|Raster|nil|nil|nil|nil|nil|false|nil|nil|1|Bidirectional|nil|Medium|nil|0|5|false\n"
                   "WARNING: Invalid attribute for retrieving: INTENSITY\nnil\n");
}

TEST_F(LightPointAttributesScriptTest, OneFieldAppliedToTwoLightPointsChangesOnlyThatField)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName({'lp1', 'lp2'})\n");
    ASSERT_TRUE(succeeded) << error;
    expectOnlyBytes(model, "'front intensity', 0.5", {"lp1", "lp2"}, 24, 28,
                    "zelk.applyAttributes(\"Front Intensity\", 0.5)");
    // Flags by their bits: Quality "High" is 0x00040000 alone; Randomize "Low" is
    // 0x01000000 alone, which also clears 0x04000000.
    expectOnlyBytes(model, "'Quality', 'HIGH', 'randomize intensity', 'low', 'Fading', true", {"lp1", "lp2"}, 40, 144,
                    "zelk.applyAttributes(\"Quality\", \"High\", \"Randomize Intensity\", \"Low\", \"Fading\", true)");
    run("zelk.applyAttributes('Quality', 'HIGH', 'randomize intensity', 'low', 'Fading', true)\n");
    for (const char* name : {"lp1", "lp2"})
    {
        fltapi::LightPointRecord* lp = light(model, name);
        const uint32_t flags = lp->getField<uint32_t>(140);
        EXPECT_EQ(flags & 0x00060000u, 0x00040000u) << name;
        EXPECT_EQ(flags & 0x07000000u, 0x01000000u) << name;
        EXPECT_EQ(lp->getField<int32_t>(40), 0) << name << ": fading mode 0 when checked";
    }
    EXPECT_TRUE(light(model, "lp1")->getFlashing()) << "not edited";
    // Editing only k keeps each light point's own i and j.
    expectOnlyBytes(model, "'Rotation Axis k', 2", {"lp1", "lp2"}, 152, 156,
                    "zelk.applyAttributes(\"Rotation Axis k\", 2)");
    run("zelk.applyAttributes('Rotation Axis k', 2)\n");
    EXPECT_EQ(light(model, "lp1")->getRotationAxis(), osg::Vec3f(0.5f, 0.25f, 2.0f));
    EXPECT_EQ(light(model, "lp2")->getRotationAxis(), osg::Vec3f(0.0f, 0.0f, 2.0f));
}

TEST_F(LightPointAttributesScriptTest, TheBackColourWordKeepsThePartThatWasNotEdited)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    struct Case
    {
        const char* lightPoint;
        const char* call;
        int32_t word;
        const char* line;
    };
    const Case cases[] = {
        {"lp1", "'Back Color Index', 5", 642, "zelk.applyAttributes(\"Back Color Index\", 5)"},
        {"lp1", "'Back Color Intensity', 100", 228, "zelk.applyAttributes(\"Back Color Intensity\", 100)"},
        // No entry: the word is -1, and the intensity goes with it.
        {"lp1", "'Back Color Index', -1", -1,
         "zelk.applyAttributes(\"Back Color Index\", -1, \"Back Color Intensity\", 127)"},
        // An intensity without an entry is kept as such.
        {"lp2", "'Back Color Intensity', 50", -78, "zelk.applyAttributes(\"Back Color Intensity\", 50)"},
        {"lp1", "'Back Color Index', 3, 'Back Color Intensity', 64", 3 * 128 + 64,
         "zelk.applyAttributes(\"Back Color Index\", 3, \"Back Color Intensity\", 64)"},
    };
    for (const Case& c : cases)
    {
        run(std::string("zelk.selectByName('") + c.lightPoint + "')\n");
        expectOnlyBytes(model, c.call, {c.lightPoint}, 16, 20, c.line);
        run(std::string("zelk.applyAttributes(") + c.call + ")\n");
        EXPECT_EQ(light(model, c.lightPoint)->getBackColor(), c.word) << c.call;
        model->getCommandHistory().undo();
    }
    run("zelk.selectByName('lp2')\nzelk.applyAttributes('Back Color Intensity', 50)\n");
    const std::string log = run(SHOW + "show(zelk.getAttributes('Back Color Index', 'Back Color Intensity'))\n");
    EXPECT_EQ(log, "-1|50\n");
}

TEST_F(LightPointAttributesScriptTest, SwitchingTheBackColourOffKeepsEachLightPointsOwnColour)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName({'lp1', 'lp2'})\n");
    // The words differ (130 and -1): the mixed Index and Intensity are no values.
    expectOnlyBytes(model, "'Back Color Enabled', false", {"lp1"}, 140, 144,
                    "zelk.applyAttributes(\"Back Color Enabled\", false)");
    run("zelk.applyAttributes('Back Color Enabled', true)\n");
    for (const char* name : {"lp1", "lp2"}) EXPECT_TRUE(light(model, name)->getUseBackColor()) << name;
    EXPECT_EQ(light(model, "lp1")->getBackColor(), 130);
    EXPECT_EQ(light(model, "lp2")->getBackColor(), -1);
}

TEST_F(LightPointAttributesScriptTest, TheCheckBoxWritesTheWordFromBothPartsAndItsLineNamesThem)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    // One light point: the parts it has are named with the check box.
    run("zelk.selectByName('lp1')\n");
    expectOnlyBytes(model, "'Back Color Enabled', false", {"lp1"}, 140, 144,
                    "zelk.applyAttributes(\"Back Color Index\", 1, \"Back Color Intensity\", 2, "
                    "\"Back Color Enabled\", false)");
    // An intensity without an entry goes when the check box writes the word.
    run("zelk.selectByName('lp2')\nzelk.applyAttributes('Back Color Intensity', 50)\n");
    ASSERT_EQ(light(model, "lp2")->getBackColor(), -78);
    expectOnlyBytes(model, "'Back Color Enabled', true", {"lp2"}, 16, 144,
                    "zelk.applyAttributes(\"Back Color Index\", -1, \"Back Color Intensity\", 50, "
                    "\"Back Color Enabled\", true)");
    run("zelk.applyAttributes('Back Color Enabled', true)\n");
    EXPECT_EQ(light(model, "lp2")->getBackColor(), -1);
    // A part the word cannot hold refuses the word; the check box is still written.
    run("zelk.applyAttributes('Back Color Enabled', false)\nzelk.applyAttributes('Back Color Intensity', 50)\n");
    const std::string log = run("zelk.applyAttributes('Back Color Intensity', 128, 'Back Color Enabled', true)\n");
    EXPECT_EQ(log, "WARNING: Invalid value 128 for attribute Back Color Intensity\n");
    EXPECT_EQ(light(model, "lp2")->getBackColor(), -78);
    EXPECT_TRUE(light(model, "lp2")->getUseBackColor());
}

TEST_F(LightPointAttributesScriptTest, ACodeWithoutAnItemReadsAsTheFirstItemAndItsUndoGivesItBack)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    light(model, "lp2")->setQuality(3);
    light(model, "lp2")->setDisplayMode(7);
    run("zelk.selectByName('lp2')\n");
    const std::vector<unsigned char> original = bytes(model);
    const size_t steps = model->getCommandHistory().getUndoList().size();
    const std::string log = run(SHOW + "show(zelk.getAttributes('Quality', 'Display Mode'))\n"
                                       "print(zelk.applyAttributes('Quality', 'Low', 'Display Mode', 'Raster'))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "Low|Raster\ntrue\n");
    EXPECT_EQ(bytes(model), original);
    EXPECT_EQ(model->getCommandHistory().getUndoList().size(), steps);
    expectOnlyBytes(model, "'Quality', 'High', 'Display Mode', 'Either'", {"lp2"}, 20, 144,
                    "zelk.applyAttributes(\"Display Mode\", \"Either\", \"Quality\", \"High\")");
}

TEST_F(LightPointAttributesScriptTest, ReplicationsAddAndRemoveAReplicateRecordExactly)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName('lp2')\n");
    std::vector<unsigned char> original = bytes(model);
    run("zelk.applyAttributes('Replications', 2)\n");
    ASSERT_TRUE(succeeded) << error;
    auto* replicate = dynamic_cast<fltapi::ReplicateRecord*>(light(model, "lp2")->getFirstChildWithOpcode(60));
    ASSERT_NE(replicate, nullptr);
    EXPECT_EQ(replicate->getReplicationCount(), 2);
    expectUndoRedoAndReplay(model, "Apply Attributes", original, bytes(model),
                            "zelk.applyAttributes(\"Replications\", 2)");
    original = bytes(model);
    run("zelk.applyAttributes('Replications', 0)\n");
    EXPECT_EQ(light(model, "lp2")->getFirstChildWithOpcode(60), nullptr);
    expectUndoRedoAndReplay(model, "Apply Attributes", original, bytes(model),
                            "zelk.applyAttributes(\"Replications\", 0)");
}

TEST_F(LightPointAttributesScriptTest, ValuesTheRecordCannotHoldAndMixedKindsAreRefused)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName({'lp1', 'lp2'})\n");
    const std::vector<unsigned char> original = bytes(model);
    std::string log = run("zelk.applyAttributes('Feature ID', 70000)\n"
                          "zelk.applyAttributes('Back Color Intensity', 200)\n"
                          "zelk.applyAttributes('Replications', 40000)\n"
                          "zelk.applyAttributes('Period', 1e300)\n"
                          "print(zelk.applyAttributes('Quality', 'Ultra'))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "WARNING: Invalid value 70000 for attribute Feature ID\n"
                   "WARNING: Invalid value 200 for attribute Back Color Intensity\n"
                   "WARNING: Invalid value 40000 for attribute Replications\n"
                   "WARNING: Invalid value 1e+300 for attribute Period\n"
                   "WARNING: Invalid value ULTRA for attribute QUALITY\n"
                   "WARNING: Invalid attribute for applying: QUALITY (or invalid attribute type)\nfalse\n");
    EXPECT_EQ(bytes(model), original);

    // Inline and indexed light points together: no panel shows both.
    run("zelk.selectByName({'lp1', 'ilp'})\n");
    const size_t steps = model->getCommandHistory().getUndoList().size();
    log = run(SHOW + "show(zelk.getAttributes('Name'))\nprint(zelk.applyAttributes('Name', 'x'))\n");
    ASSERT_TRUE(succeeded) << error;
    const std::string refusal =
        "WARNING: Can't handle attributes for inline and indexed light points at the same time.\n";
    EXPECT_EQ(log, refusal + "\n" + refusal + "false\n");
    EXPECT_EQ(bytes(model), original);
    EXPECT_EQ(model->getCommandHistory().getUndoList().size(), steps);
}

/// The light point nodes OpenSceneGraph's reader made, by name.
struct LightPointNodes : osg::NodeVisitor
{
    LightPointNodes() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Node& node) override
    {
        if (auto* lights = dynamic_cast<osgSim::LightPointNode*>(&node)) found[lights->getName()] = lights;
        traverse(node);
    }
    std::map<std::string, osgSim::LightPointNode*> found;
};

TEST_F(LightPointAttributesScriptTest, OpenSceneGraphReadsTheAppliedValuesFromTheSavedFile)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName({'lp1', 'lp2'})\n"
        "zelk.applyAttributes('Front Intensity', 0.5, 'Maximum Pixel Size', 12, 'Back Color Enabled', true, "
        "'Back Color Index', 3, 'Back Color Intensity', 127)\n");
    ASSERT_TRUE(succeeded) << error;
    const std::string path = dir.file("lights.flt");
    ASSERT_TRUE(displaytest::writeCopy(*model->getFltFile(), path));
    osg::ref_ptr<osg::Node> read = displaytest::readWithOsg(path);
    ASSERT_TRUE(read.valid());
    LightPointNodes nodes;
    read->accept(nodes);
    const fltapi::PackedColor back = model->getFltFile()->getColorPalette()->getIndexedColor(3 * 128 + 127);
    for (const char* name : {"lp1", "lp2"})
    {
        ASSERT_EQ(nodes.found.count(name), 1u) << name;
        const osgSim::LightPointNode& node = *nodes.found[name];
        EXPECT_EQ(node.getMaxPixelSize(), 12.0f) << name;
        // Bidirectional: a front and a back light per point.
        ASSERT_EQ(node.getNumLightPoints(), 4u) << name;
        for (unsigned int i = 0; i < 4; ++i)
        {
            const osgSim::LightPoint& lp = node.getLightPoint(i);
            if (i % 2 == 0)
            {
                EXPECT_FLOAT_EQ(lp._intensity, 0.5f) << name << " " << i;
                continue;
            }
            EXPECT_NEAR(lp._color.r(), back.r / 255.0, 0.01) << name << " " << i;
            EXPECT_NEAR(lp._color.g(), back.g / 255.0, 0.01) << name << " " << i;
            EXPECT_NEAR(lp._color.b(), back.b / 255.0, 0.01) << name << " " << i;
        }
    }
}

} // namespace lpattrscripttest
