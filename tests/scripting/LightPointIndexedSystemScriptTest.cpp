// The indexed light point and light point system panels through zelk.getAttributes
// and zelk.applyAttributes without a window: values by label, what one applied field
// changes in the records, undo, redo and the replayed line, refusals, the palette
// names beside the indexes, and what OpenSceneGraph's reader makes of a saved change.
#include "DocumentScriptTest.h"
#include "RecordDump.h"
#include "../display/DisplayTestSupport.h"

#include <attributes/AttributeTool.h>
#include <attributes/IndexedLightPointAttributeGui.h>
#include <attributes/LightPointSystemAttributeGui.h>

#include <framework/CommandHistory.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <fltapi/AncillaryRecords.h>
#include <fltapi/ExternalReferences.h>
#include <fltapi/FltFile.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/MorePaletteRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/VertexRecords.h>

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Value_Input.H>

#include <osg/NodeVisitor>
#include <osgSim/LightPointNode>
#include <osgSim/LightPointSystem>
#include <osgSim/MultiSwitch>

#include <map>

using scripttest::DocumentScriptTest;

namespace lpidxscripttest {

using scripttest::changedBytes;
using scripttest::Dump;
using scripttest::dump;
using scripttest::SHOW;

class LightPointIndexedSystemScriptTest : public DocumentScriptTest
{
protected:
    /// tree.flt: appearance entries "bright" (index 5, first) and "appearance0" (index
    /// 0, second), animation entry "blink" (index 2); light point system s1 (intensity
    /// 0.5, enabled, state 1) over indexed light points i1 (appearance 0, animation 2,
    /// draw order 3) and i2 (appearance 1, animation 2, draw order 3, a Replicate
    /// record of 2 before its comment); s2 (intensity 0.8, disabled, state 0) over i3
    /// (as i1); an inline light point l1.
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        displaytest::Builder b;
        auto* bright = b.add<fltapi::LightPointAppearancePaletteRecord>(b.header, 128);
        bright->setName("bright");
        bright->setIndex(5);
        bright->setIntensity(0.25f);
        auto* zero = b.add<fltapi::LightPointAppearancePaletteRecord>(b.header, 128);
        zero->setName("appearance0");
        zero->setIndex(0);
        zero->setIntensity(0.75f);
        auto* blink = b.add<fltapi::LightPointAnimationPaletteRecord>(b.header, 129);
        blink->setName("blink");
        blink->setIndex(2);
        b.file->resetLightPointPalettes();

        auto* s1 = system(b, "s1", 0.5f, true, 1);
        auto* s2 = system(b, "s2", 0.8f, false, 0);
        indexed(b, s1, "i1", 0);
        fltapi::IndexedLightPointRecord* i2 = indexed(b, s1, "i2", 1);
        b.add<fltapi::ReplicateRecord>(i2, 60)->setReplicationCount(2);
        i2->setComment("replicated");
        indexed(b, s2, "i3", 0);
        auto* l1 = b.add<fltapi::LightPointRecord>(b.header, 111);
        l1->setName("l1", true);
        vertices(b, l1, 9);
        writeTree(b);
    }

    static fltapi::LightPointSystemRecord* system(displaytest::Builder& b, const char* name, float intensity,
                                                  bool enabled, int state)
    {
        auto* s = b.add<fltapi::LightPointSystemRecord>(b.header, 131);
        s->setName(name, true);
        s->setIntensity(intensity);
        s->setEnabled(enabled);
        s->setAnimationState(state);
        return s;
    }
    static fltapi::IndexedLightPointRecord* indexed(displaytest::Builder& b, fltapi::PrimNodeRecord* parent,
                                                    const char* name, int appearance)
    {
        auto* lp = b.add<fltapi::IndexedLightPointRecord>(parent, 130);
        lp->setName(name, true);
        lp->setAppearanceIndex(appearance);
        lp->setAnimationIndex(2);
        lp->setDrawOrder(3);
        vertices(b, lp, name[1] - '0');
        return lp;
    }
    static void vertices(displaytest::Builder& b, fltapi::PrimNodeRecord* owner, int x)
    {
        auto* list = b.add<fltapi::VertexListRecord>(owner, 72);
        for (int z = 0; z < 2; ++z)
        {
            fltapi::Record* v = b.file->createRecord(69);
            fltapi::setVertexCoordinates(v, osg::Vec3d(x, 0, z));
            list->addVertex(v);
        }
    }

    fltapi::IndexedLightPointRecord* light(Model* model, const std::string& name)
    {
        return dynamic_cast<fltapi::IndexedLightPointRecord*>(find(model, name));
    }
    fltapi::LightPointSystemRecord* lps(Model* model, const std::string& name)
    {
        return dynamic_cast<fltapi::LightPointSystemRecord*>(find(model, name));
    }
    std::string lastLine(Model* model)
    {
        const auto& undo = model->getCommandHistory().getUndoList();
        return undo.empty() ? std::string() : undo.back()->getScriptText();
    }
    /// Only bytes from `from` up to `to` (exclusive) of `records` differ between the dumps.
    void expectOnlyBytes(const Dump& before, const Dump& after, std::set<fltapi::Record*> records, size_t from,
                         size_t to)
    {
        const auto changed = changedBytes(before, after);
        EXPECT_EQ(changed.size(), records.size());
        for (const auto& entry : changed)
        {
            EXPECT_TRUE(records.count(entry.first)) << entry.first->getName();
            for (size_t offset : entry.second) EXPECT_TRUE(offset >= from && offset < to) << offset;
        }
    }
};

TEST_F(LightPointIndexedSystemScriptTest, IndexedLabelsReadTheLightPointAndNilWhereTheyDiffer)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::string labels =
        "'Name', 'APPEARANCE INDEX', 'animation index', 'Calligraphic Draw Order', 'replications'";
    const std::string log = run(SHOW + "zelk.selectByName('i2')\nshow(zelk.getAttributes(" + labels + "))\n"
                                "zelk.selectByName({'i1', 'i2'})\nshow(zelk.getAttributes(" + labels + "))\n"
                                "zelk.selectByName({'i1', 'i3'})\nshow(zelk.getAttributes(" + labels + "))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "i2|1|2|3|2\nnil|nil|2|3|nil\nnil|0|2|3|0\n");
}

TEST_F(LightPointIndexedSystemScriptTest, ThePanelNamesThePaletteEntriesByTheirStoredIndexes)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    struct Case
    {
        std::vector<std::string> names;
        const char* appearance;
        const char* animation;
    };
    // "appearance0" is the second entry, found by its index 0; i2's index 1 names none;
    // i1 and i2 differ in the appearance index.
    const Case cases[] = {{{"i1"}, "appearance0", "blink"}, {{"i2"}, "", "blink"}, {{"i1", "i2"}, "", "blink"}};
    for (const Case& c : cases)
    {
        std::set<fltapi::IndexedLightPointRecord*> lights;
        for (const std::string& name : c.names) lights.insert(light(model, name));
        LightPointSelection selection(model->getSync(), LightPointSelection::LightPoints{}, lights);
        model->getSelectionSet()->setSelection(&selection, false);
        AttributeTool tool(true); // quiet: no window without a display
        tool.setModel(model);
        tool.selectionChanged();
        auto* panel = dynamic_cast<IndexedLightPointAttributeGui*>(tool.getPanel());
        ASSERT_NE(panel, nullptr);
        EXPECT_STREQ(panel->appearanceName->value(), c.appearance) << c.names.size();
        EXPECT_STREQ(panel->animationName->value(), c.animation) << c.names.size();

        // The names follow a typed index at once, before any apply.
        const std::vector<std::pair<double, const char*>> typedIndexes{
            {5, "bright"}, {7, ""}, {0, "appearance0"}, {-1, ""}};
        for (const auto& typed : typedIndexes)
        {
            panel->appearanceIndex->value(typed.first);
            panel->appearanceIndex->do_callback();
            EXPECT_STREQ(panel->appearanceName->value(), typed.second) << typed.first;
        }
        panel->animationIndex->value(7);
        panel->animationIndex->do_callback();
        EXPECT_STREQ(panel->animationName->value(), "");
        EXPECT_TRUE(tool.isChanged(panel->animationIndex));
    }
}

TEST_F(LightPointIndexedSystemScriptTest, AnAnimationIndexAppliedToTwoLightPointsChangesOnlyThatField)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName({'i1', 'i2'})\n");
    const Dump before = dump(model);
    const std::vector<unsigned char> original = bytes(model);
    // An index no entry has is stored as it is.
    const std::string log = run("print(zelk.applyAttributes('Animation Index', 7.8))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "true\n");
    EXPECT_EQ(light(model, "i1")->getAnimationIndex(), 7);
    EXPECT_EQ(light(model, "i2")->getAnimationIndex(), 7);
    EXPECT_EQ(light(model, "i2")->getAppearanceIndex(), 1);
    expectOnlyBytes(before, dump(model), {light(model, "i1"), light(model, "i2")}, 16, 20);
    const std::string line = "zelk.applyAttributes(\"Animation Index\", 7.8)";
    EXPECT_EQ(lastLine(model), line);
    expectUndoRedoAndReplay(model, "Apply Attributes", original, bytes(model), line);
}

TEST_F(LightPointIndexedSystemScriptTest, ReplicationsAreAddedAndRemovedAndUndoneExactly)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    // Replications 0 takes i2's Replicate record away; undo puts it back before the comment.
    run("zelk.selectByName('i2')\n");
    std::vector<unsigned char> original = bytes(model);
    std::string log = run("print(zelk.applyAttributes('Replications', 0))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "true\n");
    EXPECT_EQ(light(model, "i2")->getFirstChildWithOpcode(60), nullptr);
    EXPECT_STREQ(light(model, "i2")->getComment().c_str(), "replicated");
    expectUndoRedoAndReplay(model, "Apply Attributes", original, bytes(model),
                            "zelk.applyAttributes(\"Replications\", 0)");

    // A count on a light point without one makes a Replicate record; the rest stays.
    run("zelk.selectByName('i1')\n");
    original = bytes(model);
    log = run("print(zelk.applyAttributes('Replications', 4, 'Calligraphic Draw Order', 12))\n");
    ASSERT_TRUE(succeeded) << error;
    auto* replicate = dynamic_cast<fltapi::ReplicateRecord*>(light(model, "i1")->getFirstChildWithOpcode(60));
    ASSERT_NE(replicate, nullptr);
    EXPECT_EQ(replicate->getReplicationCount(), 4);
    EXPECT_EQ(light(model, "i1")->getDrawOrder(), 12);
    EXPECT_EQ(light(model, "i1")->getAppearanceIndex(), 0);
    expectUndoRedoAndReplay(model, "Apply Attributes", original, bytes(model),
                            "zelk.applyAttributes(\"Calligraphic Draw Order\", 12, \"Replications\", 4)");
}

TEST_F(LightPointIndexedSystemScriptTest, ValuesTheFieldsCannotHoldMixedKindsAndTakenNamesAreRefused)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName({'i1', 'i3'})\n");
    const std::vector<unsigned char> original = bytes(model);
    std::string log = run("zelk.applyAttributes('Appearance Index', -2)\n"
                          "zelk.applyAttributes('Animation Index', 3e9)\n"
                          "zelk.applyAttributes('Replications', 40000)\n"
                          "zelk.applyAttributes('Calligraphic Draw Order', -1e10)\n"
                          "zelk.applyAttributes('Name', 's1')\n"
                          "print('on')\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "WARNING: Invalid value -2 for attribute Appearance Index\n"
                   "WARNING: Invalid value 3000000000 for attribute Animation Index\n"
                   "WARNING: Invalid value 40000 for attribute Replications\n"
                   "WARNING: Invalid value -10000000000 for attribute Calligraphic Draw Order\n"
                   "WARNING: Node name already occupied: s1\non\n");
    EXPECT_EQ(bytes(model), original);

    // An index beyond the field's shown range names an entry a palette may hold.
    log = run("print(zelk.applyAttributes('Appearance Index', 2000))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "true\n");
    EXPECT_EQ(light(model, "i3")->getAppearanceIndex(), 2000);
    model->getCommandHistory().undo();

    // Inline and indexed light points together: no panel shows both, and nothing changes.
    auto* inlined = dynamic_cast<fltapi::LightPointRecord*>(find(model, "l1"));
    LightPointSelection both(model->getSync(), LightPointSelection::LightPoints{inlined}, {light(model, "i1")});
    model->getSelectionSet()->setSelection(&both, false);
    AttributeTool tool(true); // quiet: no window without a display
    tool.setModel(model);
    tool.selectionChanged();
    EXPECT_EQ(dynamic_cast<IndexedLightPointAttributeGui*>(tool.getPanel()), nullptr);
    EXPECT_EQ(bytes(model), original);
}

TEST_F(LightPointIndexedSystemScriptTest, SystemLabelsReadTheSystemAndAMixedIntensityIsNil)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::string labels = "'name', 'INTENSITY', 'Enabled', 'Animation State'";
    const std::string log = run(SHOW + "zelk.selectByName('s1')\nshow(zelk.getAttributes(" + labels + "))\n"
                                "zelk.selectByName('s2')\nshow(zelk.getAttributes(" + labels + "))\n"
                                "zelk.selectByName({'s1', 's2'})\nshow(zelk.getAttributes(" + labels + "))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "s1|0.5|true|On\ns2|0.80000001192093|false|Off\nnil|nil|nil|nil\n");

    // The mixed look of the intensity shows full intensity; the check button is set, grey.
    LightPointSystemSelection both(model->getSync(),
                                   LightPointSystemSelection::Records{lps(model, "s1"), lps(model, "s2")});
    model->getSelectionSet()->setSelection(&both, false);
    AttributeTool tool(true); // quiet: no window without a display
    tool.setModel(model);
    tool.selectionChanged();
    auto* panel = dynamic_cast<LightPointSystemAttributeGui*>(tool.getPanel());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->intensity->value(), 1);
    EXPECT_EQ(panel->intensity->color(), 39u);
    EXPECT_EQ(panel->enabled->value(), 1);
    EXPECT_EQ(panel->enabled->selection_color(), fl_rgb_color(192, 192, 192));
    EXPECT_EQ(panel->animationState->value(), 0);
}

TEST_F(LightPointIndexedSystemScriptTest, SystemFieldsAppliedToTwoSystemsChangeOnlyThemAndUndoExactly)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName({'s1', 's2'})\n");
    struct Case
    {
        std::string call;
        std::string line;
        size_t from, to;
        bool both; // false: s2 holds the value already
    };
    const Case cases[] = {
        {"'Enabled', false", "\"Enabled\", false", 20, 24, false},
        {"'animation state', 'random'", "\"Animation State\", \"Random\"", 16, 20, true},
        {"'Intensity', 0.25", "\"Intensity\", 0.25", 12, 16, true},
    };
    for (const Case& c : cases)
    {
        const Dump before = dump(model);
        const std::vector<unsigned char> original = bytes(model);
        const std::string log = run("print(zelk.applyAttributes(" + c.call + "))\n");
        ASSERT_TRUE(succeeded) << error;
        EXPECT_EQ(log, "true\n") << c.call;
        std::set<fltapi::Record*> changing{lps(model, "s1")};
        if (c.both) changing.insert(lps(model, "s2"));
        expectOnlyBytes(before, dump(model), changing, c.from, c.to);
        const std::string line = "zelk.applyAttributes(" + c.line + ")";
        EXPECT_EQ(lastLine(model), line);
        expectUndoRedoAndReplay(model, "Apply Attributes", original, bytes(model), line);
    }
    for (const char* name : {"s1", "s2"})
    {
        fltapi::LightPointSystemRecord* s = lps(model, name);
        EXPECT_FALSE(s->isEnabled()) << name;
        EXPECT_EQ(s->getAnimationState(), 2) << name;
        EXPECT_EQ(s->getIntensity(), 0.25f) << name;
    }
    // The rest of the flags word is left as it was.
    EXPECT_EQ(lps(model, "s1")->getField<uint32_t>(20), 0u);
}

TEST_F(LightPointIndexedSystemScriptTest, AStateWithoutAnItemReadsAsNoValueAndItsUndoGivesTheCodeBack)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    lps(model, "s2")->setAnimationState(7);
    run("zelk.selectByName('s2')\n");
    const std::vector<unsigned char> original = bytes(model);
    const std::string log = run(SHOW + "show(zelk.getAttributes('Animation State'))\n"
                                       "print(zelk.applyAttributes('Animation State', 'On'))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "WARNING: Invalid attribute for retrieving: ANIMATION STATE\nnil\ntrue\n");
    EXPECT_EQ(lps(model, "s2")->getAnimationState(), 1);
    expectUndoRedoAndReplay(model, "Apply Attributes", original, bytes(model),
                            "zelk.applyAttributes(\"Animation State\", \"On\")");
    model->getCommandHistory().undo();
    EXPECT_EQ(lps(model, "s2")->getAnimationState(), 7);
}

TEST_F(LightPointIndexedSystemScriptTest, RecordsOfAReferencedFileAreLeftAsTheyAreWithTheRefusal)
{
    // ext.flt: a light point system "inner" over an indexed light point "d1".
    displaytest::Builder e;
    fltapi::LightPointSystemRecord* inner = system(e, "inner", 0.5f, true, 1);
    indexed(e, inner, "d1", 0);
    ASSERT_TRUE(displaytest::writeCopy(*e.file, dir.file("ext.flt")));
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.createExternals('ext.flt')\n");
    ASSERT_TRUE(succeeded) << error;
    auto* external = dynamic_cast<fltapi::ExternalRecord*>(
        model->getFltFile()->getHeader()->getLastChildWithOpcode(fltapi::ExternalRecord::OPCODE));
    ASSERT_TRUE(external && external->getExternalFile());
    auto* referenced = dynamic_cast<fltapi::LightPointSystemRecord*>(
        external->getExternalFile()->getHeader()->getFirstChildWithOpcode(131));
    ASSERT_TRUE(referenced && referenced->isExternallyReferenced());
    auto* deep = dynamic_cast<fltapi::IndexedLightPointRecord*>(referenced->getFirstChildWithOpcode(130));
    ASSERT_NE(deep, nullptr);

    LightPointSystemSelection systems(model->getSync(),
                                      LightPointSystemSelection::Records{lps(model, "s2"), referenced});
    model->getSelectionSet()->setSelection(&systems, false);
    std::string log = run("print(zelk.applyAttributes('Intensity', 0.125))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "WARNING: Can't apply attributes to externally referenced geometry.\ntrue\n");
    EXPECT_EQ(lps(model, "s2")->getIntensity(), 0.125f);
    EXPECT_EQ(referenced->getIntensity(), 0.5f);

    LightPointSelection lights(model->getSync(), LightPointSelection::LightPoints{}, {light(model, "i3"), deep});
    model->getSelectionSet()->setSelection(&lights, false);
    log = run("print(zelk.applyAttributes('Calligraphic Draw Order', 9))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "WARNING: Can't apply attributes to externally referenced geometry.\ntrue\n");
    EXPECT_EQ(light(model, "i3")->getDrawOrder(), 9);
    EXPECT_EQ(deep->getDrawOrder(), 3);
}

/// The light point nodes of OpenSceneGraph's reading by name, and the multi-switches.
struct LpCollector : osg::NodeVisitor
{
    LpCollector() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Node& node) override
    {
        if (auto* lights = dynamic_cast<osgSim::LightPointNode*>(&node)) nodes[lights->getName()] = lights;
        if (auto* multi = dynamic_cast<osgSim::MultiSwitch*>(&node)) switches[multi->getName()] = multi;
        traverse(node);
    }
    std::map<std::string, osgSim::LightPointNode*> nodes;
    std::map<std::string, osgSim::MultiSwitch*> switches;
};

TEST_F(LightPointIndexedSystemScriptTest, OpenSceneGraphReadsTheSavedIndexesAndSystemFields)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::string log = run("zelk.selectByName('i3')\nprint(zelk.applyAttributes('Appearance Index', 5))\n"
                                "zelk.selectByName('s1')\n"
                                "print(zelk.applyAttributes('Intensity', 0.25, 'Animation State', 'Random', "
                                "'Enabled', false))\n"
                                "zelk.selectByName('s2')\n"
                                "print(zelk.applyAttributes('Animation State', 'On', 'Enabled', true))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "true\ntrue\ntrue\n");
    const std::string path = dir.file("lights.flt");
    ASSERT_TRUE(displaytest::writeCopy(*model->getFltFile(), path));

    osg::ref_ptr<osg::Node> read = displaytest::readWithOsg(path);
    ASSERT_TRUE(read.valid());
    LpCollector found;
    read->accept(found);
    ASSERT_TRUE(found.nodes.count("i1") && found.nodes.count("i3"));
    // i3 now takes the "bright" entry, i1 keeps "appearance0".
    ASSERT_GT(found.nodes["i3"]->getNumLightPoints(), 0u);
    EXPECT_FLOAT_EQ(found.nodes["i3"]->getLightPoint(0)._intensity, 0.25f);
    EXPECT_FLOAT_EQ(found.nodes["i1"]->getLightPoint(0)._intensity, 0.75f);

    osgSim::LightPointSystem* s1 = found.nodes["i1"]->getLightPointSystem();
    osgSim::LightPointSystem* s2 = found.nodes["i3"]->getLightPointSystem();
    ASSERT_TRUE(s1 && s2);
    EXPECT_FLOAT_EQ(s1->getIntensity(), 0.25f);
    EXPECT_EQ(s1->getAnimationState(), osgSim::LightPointSystem::ANIMATION_RANDOM);
    EXPECT_EQ(s2->getAnimationState(), osgSim::LightPointSystem::ANIMATION_ON);
    ASSERT_TRUE(found.switches.count("s1") && found.switches.count("s2"));
    // Disabled: the set with every light off is active; enabled: the set with all on.
    EXPECT_EQ(found.switches["s1"]->getActiveSwitchSet(), 0u);
    EXPECT_EQ(found.switches["s2"]->getActiveSwitchSet(), 1u);
}

} // namespace lpidxscripttest
