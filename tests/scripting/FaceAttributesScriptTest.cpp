// Face attributes by label without a window: zelk.getAttributes and
// zelk.applyAttributes on selected polygons, the script line of the apply, undo to
// the same bytes, redo and replay; values outside a field's range; colours restored
// exactly; texture layers addressed with " (LAYER n)".
#include "DocumentScriptTest.h"
#include "../display/DisplayTestSupport.h"

#include <attributes/AttributeFields.h>
#include <attributes/AttributeTool.h>
#include <attributes/FaceAttributeGui.h>

#include <app/GuiFrameworkHooks.h>

#include <selection/FaceSelection.h>
#include <selection/SelectionSet.h>

#include <display/SyncParts.h>

#include <framework/CommandHistory.h>
#include <framework/FrameworkHooks.h>

#include <fltapi/AncillaryRecords.h>
#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Choice.H>
#include <FL/Fl_Value_Input.H>

#include <functional>

using scripttest::DocumentScriptTest;

namespace faceattributesscripttest {

/// The program's hooks with the warnings kept rather than shown.
class KeptWarningsHooks : public GuiFrameworkHooks
{
public:
    using GuiFrameworkHooks::GuiFrameworkHooks;
    void warning(const std::string& text, bool, int) override { warnings.push_back(text); }
    std::vector<std::string> warnings;
};

struct HooksScope
{
    explicit HooksScope(zelk::FrameworkHooks& hooks) { zelk::installFrameworkHooks(&hooks); }
    ~HooksScope() { zelk::installFrameworkHooks(previous); }
    zelk::FrameworkHooks* previous = &zelk::frameworkHooks();
};

class FaceAttributesScriptTest : public DocumentScriptTest
{
protected:
    /// tree.flt, o1 holding:
    /// - f1: colour index 130 (entry 1, intensity 2), opaque, texture 3 on layer 0;
    /// - f2: colour index 740 (entry 5, intensity 100), transparency 32768, layer 1 texture 7;
    /// - f3: no colour, its packed colour bytes 10, 20, 30, 40 (not the white a new index would leave);
    /// - f4: packed colour 200, 100, 50, with a Replicate record of 3.
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        displaytest::Builder b;
        fltapi::PrimNodeRecord* o1 = b.node(b.header, 4);
        o1->setName("o1", true);
        auto quad = [&](const char* name, double x) {
            fltapi::FaceRecord* f = b.face(o1, {{x, 0, 0}, {x + 1, 0, 0}, {x + 1, 1, 0}, {x, 1, 0}});
            f->setName(name, true);
            return f;
        };
        fltapi::FaceRecord* f1 = quad("f1", 0);
        f1->setPrimaryColorIndex(130);
        f1->setTextureIndex(0, 3);
        fltapi::FaceRecord* f2 = quad("f2", 2);
        f2->setPrimaryColorIndex(740);
        f2->setTransparency(32768);
        f2->setLayerTextureIndex(1, 7);
        fltapi::FaceRecord* f3 = quad("f3", 4);
        fltapi::PackedColor odd;
        odd.r = 10;
        odd.g = 20;
        odd.b = 30;
        odd.a = 40;
        f3->setPrimaryPackedColor(odd);
        f3->setFlags(44, fltapi::FaceRecord::PACKED_COLOR, false);
        f3->setFlags(44, fltapi::FaceRecord::NO_COLOR, true);
        fltapi::FaceRecord* f4 = quad("f4", 6);
        displaytest::Builder::setColour(f4, 200, 100, 50, 0);
        b.add<fltapi::ReplicateRecord>(f4, 60)->setReplicationCount(3);
        writeTree(b);
    }

    /// The newest command's script line; empty when the newest is no attribute apply.
    std::string lastLine(Model* model)
    {
        const Command* command = lastCommand(model, "Apply Attributes");
        return command ? command->getScriptText() : std::string();
    }
    size_t commands(Model* model) { return model->getCommandHistory().getUndoList().size(); }

    /// Makes `change` on the document's records directly, saves, and takes the change
    /// back by undoing nothing: the bytes that an apply changing only that must give.
    std::vector<unsigned char> bytesWith(Model* model, const std::function<void()>& change,
                                         const std::function<void()>& back)
    {
        change();
        const std::vector<unsigned char> result = bytes(model);
        back();
        return result;
    }
};

/// Prints its arguments joined by '|', nil as "nil".
const char* const SHOW = "local function show(...)\n"
                         "  local t = {}\n"
                         "  for i = 1, select('#', ...) do t[i] = tostring((select(i, ...))) end\n"
                         "  print(table.concat(t, '|'))\n"
                         "end\n";

TEST_F(FaceAttributesScriptTest, ReadsEveryFaceLabelAndNilWhereTheSelectedFacesDiffer)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    // One face: values of every page, labels in any case; layer 0 with and without suffix.
    EXPECT_EQ(run(std::string(SHOW) +
                  "zelk.selectByName('f1')\n"
                  "show(zelk.getAttributes('name', 'TRANSPARENCY', 'Primary Color Index', 'primary color intensity',\n"
                  "  'Draw Mode', 'Billboard/Alpha', 'Texture Index', 'texture index (layer 1)', 'Shader Index'))\n"
                  "show(zelk.getAttributes('Texture Index (LAYER 0)', 'Seondary Color Index', 'Terrain',\n"
                  "  'Replications', 'Light Mode', 'Multi-texture Effect (layer 3)'))\n"),
              "f1|1|1|2|Solid One Side|Fixed / No Alpha|3|-1|-1\n3|-1|false|0|Polygon Color (Flat)|0\n");
    EXPECT_TRUE(succeeded) << error;

    // Two faces: what differs reads nil, what agrees reads its value.
    EXPECT_EQ(run(std::string(SHOW) +
                  "zelk.selectByName({'f1', 'f2'})\n"
                  "show(zelk.getAttributes('Transparency', 'Primary Color Index', 'Primary Color Intensity',\n"
                  "  'Draw Mode', 'Texture Index (layer 1)', 'Name', 'Hidden'))\n"),
              "nil|nil|nil|Solid One Side|nil|nil|false\n");

    // A packed face and an indexed face: every colour field is mixed.
    EXPECT_EQ(run(std::string(SHOW) +
                  "zelk.selectByName({'f1', 'f4'})\n"
                  "show(zelk.getAttributes('Primary Color Red', 'Primary Color Index', 'Seondary Color Blue'))\n"
                  "zelk.selectByName('f4')\n"
                  "show(zelk.getAttributes('Primary Color Red', 'Primary Color Green', 'Primary Color Blue',\n"
                  "  'Primary Color Index', 'Primary Color Intensity', 'Replications'))\n"),
              "nil|nil|nil\n200|100|50|-1|127|3\n");
}

TEST_F(FaceAttributesScriptTest, RowsReadTogetherEachStopAtTheirOwnFirstDifference)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    // Replications differ only at the last face, Transparency and the layer-1 texture at
    // the second: each reads nil while the rows around them still agree to the end.
    EXPECT_EQ(run(std::string(SHOW) +
                  "zelk.selectByName({'f1', 'f2', 'f3', 'f4'})\n"
                  "show(zelk.getAttributes('Replications', 'Draw Mode', 'Transparency', 'Hidden',\n"
                  "  'Shader Index', 'Texture Index (layer 1)'))\n"
                  "zelk.selectByName({'f1', 'f3'})\n"
                  "show(zelk.getAttributes('Transparency', 'Replications', 'Texture Index (layer 1)'))\n"),
              "nil|Solid One Side|nil|false|-1|nil\n1|0|-1\n");
    EXPECT_TRUE(succeeded) << error;
}

TEST_F(FaceAttributesScriptTest, OneFieldOnSeveralFacesChangesOnlyThatFieldAndUndoesToTheSameBytes)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName({'f1', 'f2', 'f3'})\n");
    const std::vector<unsigned char> before = bytes(model);
    fltapi::FaceRecord* faces[3] = {face(model, "f1"), face(model, "f2"), face(model, "f3")};
    const std::vector<unsigned char> expected = bytesWith(
        model, [&] { for (auto* f : faces) f->setHidden(true); }, [&] { for (auto* f : faces) f->setHidden(false); });
    ASSERT_EQ(bytes(model), before);

    EXPECT_EQ(run("print(zelk.applyAttributes('hidden', true))\n"), "true\n");
    EXPECT_TRUE(succeeded) << error;
    const std::vector<unsigned char> after = bytes(model);
    EXPECT_EQ(after, expected);
    EXPECT_EQ(lastLine(model), "zelk.applyAttributes(\"Hidden\", true)");
    {
        // OpenSceneGraph's reader leaves the hidden quads out: f4's two triangles stay.
        const std::string path = dir.file("hidden.flt");
        ASSERT_TRUE(displaytest::writeCopy(*model->getFltFile(), path));
        osg::ref_ptr<osg::Node> read = displaytest::readWithOsg(path);
        ASSERT_TRUE(read.valid());
        EXPECT_EQ(displaytest::collectCorners(*read).triangles.size(), 6u);
    }
    expectUndoRedoAndReplay(model, "Apply Attributes", before, after, "zelk.applyAttributes(\"Hidden\", true)");

    // A name and a transparency together: the name goes to the first face only.
    model->getCommandHistory().undo();
    ASSERT_EQ(bytes(model), before);
    KeptWarningsHooks hooks(*gui, gui->getWindowController(), gui->getScriptSession());
    HooksScope scope(hooks);
    EXPECT_EQ(run("print(zelk.setAttributes('Name', 'quad', 'Transparency', 0.25))\n"), "true\n");
    EXPECT_EQ(faces[0]->getName(), "quad");
    EXPECT_EQ(faces[1]->getName(), "f2");
    EXPECT_EQ(faces[2]->getName(), "f3");
    for (auto* f : faces) EXPECT_EQ(f->getTransparency(), 65535u - 16384u);
    EXPECT_EQ(hooks.warnings, std::vector<std::string>{"Node name already occupied: quad"});
    const std::vector<unsigned char> renamed = bytes(model);
    // Each face gets its own old name back.
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), before);
    model->getCommandHistory().redo();
    EXPECT_EQ(bytes(model), renamed);

    // OpenSceneGraph's reader takes the saved file with the quads.
    const std::string path = dir.file("applied.flt");
    ASSERT_TRUE(displaytest::writeCopy(*model->getFltFile(), path));
    osg::ref_ptr<osg::Node> read = displaytest::readWithOsg(path);
    ASSERT_TRUE(read.valid());
    EXPECT_FALSE(displaytest::collectCorners(*read).triangles.empty());
}

TEST_F(FaceAttributesScriptTest, UndoAppliesEachDistinctOldValueOnceWhateverIsSelected)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    fltapi::FaceRecord* faces[4] = {face(model, "f1"), face(model, "f2"), face(model, "f3"), face(model, "f4")};
    faces[0]->setHidden(true);
    faces[2]->setHidden(true);
    run("zelk.selectByName({'f1', 'f2', 'f3', 'f4'})\n");
    SelectionSet* set = model->getSelectionSet();
    ASSERT_EQ(set->getNumPrimitives(), 4u);
    const std::vector<unsigned char> before = bytes(model);
    EXPECT_EQ(run("print(zelk.applyAttributes('Hidden', true))\n"), "true\n");
    const std::vector<unsigned char> after = bytes(model);
    auto* command = dynamic_cast<AttributeFieldCommand*>(model->getCommandHistory().getUndoList().back().get());
    ASSERT_NE(command, nullptr);
    // Two distinct old values, kept once each, for four faces in the order applied.
    EXPECT_EQ(command->getNumOldValueLists(), 2u);
    const auto old = command->getOldValues();
    ASSERT_EQ(old.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(old[i].first, faces[i]);
        ASSERT_EQ(old[i].second.size(), 1u);
        EXPECT_EQ(old[i].second.front().flag, i % 2 == 0) << i;
    }

    // Undone and redone with the faces applied to still selected, and with another
    // selection, which stays.
    for (bool other : {false, true})
    {
        if (other)
            set->setSelection(std::unique_ptr<Selection>(makeFromRecords(POLYGON_MODE, {faces[3]}, model->getSync())),
                              false);
        model->getCommandHistory().undo();
        EXPECT_EQ(bytes(model), before) << other;
        EXPECT_EQ(set->getNumPrimitives(), other ? 1u : 4u);
        model->getCommandHistory().redo();
        EXPECT_EQ(bytes(model), after) << other;
        EXPECT_EQ(set->getNumPrimitives(), 4u);
    }
}

TEST_F(FaceAttributesScriptTest, ValuesOutsideAFieldsRangeAreRefusedNeverClampedOrWrapped)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    fltapi::FaceRecord* f1 = face(model, "f1");
    fltapi::FaceRecord* f4 = face(model, "f4");
    struct Case
    {
        const char* face;
        const char* line;
        std::function<int()> stored;
    };
    const Case cases[] = {
        {"f1", "'Transparency', 1.5", [&] { return int(f1->getTransparency()); }},
        {"f1", "'Transparency', -0.5", [&] { return int(f1->getTransparency()); }},
        {"f1", "'Feature ID', 70000", [&] { return f1->getFeatureId(); }},
        {"f1", "'Surface Material Code', -5", [&] { return f1->getSurfaceMaterialCode(); }},
        {"f1", "'Material Index', 40000", [&] { return f1->getMaterialIndex(); }},
        {"f1", "'Texture Index', 65536", [&] { return f1->getTextureIndex(0); }},
        {"f1", "'Detail Texture Index', -7", [&] { return f1->getDetailTextureIndex(); }},
        {"f1", "'Line Style', 300", [&] { return f1->getLineStyleIndex(); }},
        {"f1", "'Primary Color Index', 5000", [&] { return int(f1->getPrimaryColorIndex()); }},
        {"f4", "'Primary Color Red', 300", [&] { return int(f4->getPrimaryPackedColor().r); }},
        {"f4", "'Replications', 100000", [&] {
             auto* r = dynamic_cast<fltapi::ReplicateRecord*>(f4->getFirstChildWithOpcode(60));
             return r ? int(r->getReplicationCount()) : -1;
         }},
    };
    for (const Case& c : cases)
    {
        run(std::string("zelk.selectByName('") + c.face + "')\n");
        const int before = c.stored();
        const std::string log = run(std::string("print(zelk.applyAttributes(") + c.line + "))\n");
        EXPECT_NE(log.find("WARNING: Invalid value "), std::string::npos) << c.line << log;
        EXPECT_NE(log.find("false"), std::string::npos) << c.line << log;
        EXPECT_EQ(c.stored(), before) << c.line;
    }
    // Within the range: written.
    run("zelk.selectByName('f1')\n");
    EXPECT_EQ(run("print(zelk.applyAttributes('Transparency', 0.5))\n"), "true\n");
    EXPECT_EQ(int(f1->getTransparency()), 32767);
}

TEST_F(FaceAttributesScriptTest, ColourChangesFollowEachFaceAndUndoRestoresExactFlagsAndColours)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    fltapi::FaceRecord* f1 = face(model, "f1");
    fltapi::FaceRecord* f2 = face(model, "f2");
    fltapi::FaceRecord* f3 = face(model, "f3");
    fltapi::FaceRecord* f4 = face(model, "f4");
    run("zelk.selectByName({'f1', 'f2', 'f3', 'f4'})\n");
    const std::vector<unsigned char> before = bytes(model);

    // Index alone keeps each face's intensity; the face without colour takes intensity
    // 127; the packed face ignores it.
    EXPECT_EQ(run("print(zelk.applyAttributes('Primary Color Index', 5))\n"), "true\n");
    EXPECT_EQ(f1->getPrimaryColorIndex(), 642);
    EXPECT_EQ(f2->getPrimaryColorIndex(), 740);
    EXPECT_EQ(f3->getPrimaryColorIndex(), 767);
    EXPECT_TRUE(f4->hasPackedColor());
    EXPECT_EQ(f4->getPrimaryPackedColor().r, 200);
    const std::vector<unsigned char> indexed = bytes(model);
    expectUndoRedoAndReplay(model, "Apply Attributes", before, indexed,
                            "zelk.applyAttributes(\"Primary Color Index\", 5)");
    model->getCommandHistory().undo();
    ASSERT_EQ(bytes(model), before);
    EXPECT_FALSE(f3->hasColor());

    // Intensity alone keeps each face's entry; the face without colour stays without.
    EXPECT_EQ(run("print(zelk.applyAttributes('Primary Color Intensity', 100))\n"), "true\n");
    EXPECT_EQ(f1->getPrimaryColorIndex(), 228);
    EXPECT_EQ(f2->getPrimaryColorIndex(), 740);
    EXPECT_FALSE(f3->hasColor());
    const std::vector<unsigned char> intensity = bytes(model);
    expectUndoRedoAndReplay(model, "Apply Attributes", before, intensity,
                            "zelk.applyAttributes(\"Primary Color Intensity\", 100)");
    model->getCommandHistory().undo();

    // Index -1 takes the colour away, and records the intensity too.
    EXPECT_EQ(run("print(zelk.applyAttributes('Primary Color Index', -1))\n"), "true\n");
    EXPECT_FALSE(f1->hasColor());
    EXPECT_FALSE(f2->hasColor());
    const std::vector<unsigned char> none = bytes(model);
    const std::string line = lastLine(model);
    EXPECT_EQ(line, "zelk.applyAttributes(\"Primary Color Index\", -1, \"Primary Color Intensity\", 127)");
    expectUndoRedoAndReplay(model, "Apply Attributes", before, none, line);
    model->getCommandHistory().undo();

    // One component of a packed colour, typed in a document of palette colours.
    EXPECT_EQ(run("zelk.selectByName('f4')\nprint(zelk.applyAttributes('Primary Color Green', 7))\n"), "true\n");
    EXPECT_EQ(f4->getPrimaryPackedColor().g, 7);
    EXPECT_EQ(f4->getPrimaryPackedColor().r, 200);
    EXPECT_EQ(f1->getPrimaryColorIndex(), 130);
    EXPECT_EQ(f4->getPrimaryPackedColor().b, 50);
    const std::vector<unsigned char> green = bytes(model);
    expectUndoRedoAndReplay(model, "Apply Attributes", before, green, "zelk.applyAttributes(\"Primary Color Green\", 7)");
}

TEST_F(FaceAttributesScriptTest, TextureLayersByLabelUndoAndRefusals)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    fltapi::FaceRecord* f1 = face(model, "f1");
    fltapi::FaceRecord* f2 = face(model, "f2");
    run("zelk.selectByName({'f1', 'f2'})\n");
    const std::vector<unsigned char> before = bytes(model);

    // Layer 2 made on both faces, with its default coordinates; undo takes it away.
    EXPECT_EQ(run("print(zelk.applyAttributes('Texture Index (LAYER 2)', 4))\n"), "true\n");
    EXPECT_EQ(f1->getLayerTextureIndex(2), 4);
    EXPECT_EQ(f2->getLayerTextureIndex(2), 4);
    EXPECT_EQ(f2->getLayerTextureIndex(1), 7);
    EXPECT_EQ(f1->getTextureIndex(0), 3);
    EXPECT_EQ(f1->getLayerUvs(2).size(), 4u);
    const std::vector<unsigned char> layered = bytes(model);
    expectUndoRedoAndReplay(model, "Apply Attributes", before, layered,
                            "zelk.applyAttributes(\"Texture Index (layer 2)\", 4)");
    EXPECT_EQ(run(std::string(SHOW) +
                  "show(zelk.getAttributes('Texture Index (layer 2)', 'Texture Index (layer 1)', 'Texture Index'))\n"),
              "4|nil|nil\n");
    model->getCommandHistory().undo();
    EXPECT_EQ(f1->getLayerTextureIndex(2), -1);

    // Refusals: effect on layer 0; a mapping index on a layer no face uses.
    KeptWarningsHooks hooks(*gui, gui->getWindowController(), gui->getScriptSession());
    HooksScope scope(hooks);
    // Refused by every face: not applied.
    EXPECT_EQ(run("print(zelk.applyAttributes('Multi-texture Effect', 3))\n"), "false\n");
    EXPECT_EQ(hooks.warnings, std::vector<std::string>{"Multi-texture effect can't be set for layer 0."});
    hooks.warnings.clear();
    EXPECT_EQ(run("print(zelk.applyAttributes('Texture Mapping Index (layer 5)', 2))\n"), "false\n");
    EXPECT_EQ(hooks.warnings,
              std::vector<std::string>{"Texture mapping index can't be set for non-used layer 5."});
    EXPECT_EQ(bytes(model), before);
    // Effect and data on a used layer.
    hooks.warnings.clear();
    EXPECT_EQ(run("zelk.selectByName('f2')\n"
                  "print(zelk.applyAttributes('Multi-texture Effect (layer 1)', 9, 'Multi-texture Data (layer 1)', 11))\n"),
              "true\n");
    EXPECT_TRUE(hooks.warnings.empty());
    EXPECT_EQ(f2->getLayerTextureEffect(1), 9);
    EXPECT_EQ(f2->getLayerTextureData(1), 11);
}

TEST_F(FaceAttributesScriptTest, ReplicationsAddAndRemoveTheReplicateRecord)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    fltapi::FaceRecord* f1 = face(model, "f1");
    fltapi::FaceRecord* f4 = face(model, "f4");
    run("zelk.selectByName({'f1', 'f4'})\n");
    const std::vector<unsigned char> before = bytes(model);
    EXPECT_EQ(run("print(zelk.applyAttributes('Replications', 0))\n"), "true\n");
    EXPECT_EQ(f4->getFirstChildWithOpcode(60), nullptr);
    EXPECT_EQ(f1->getFirstChildWithOpcode(60), nullptr);
    const std::vector<unsigned char> removed = bytes(model);
    expectUndoRedoAndReplay(model, "Apply Attributes", before, removed,
                            "zelk.applyAttributes(\"Replications\", 0)");
    model->getCommandHistory().undo();
    EXPECT_EQ(run("print(zelk.applyAttributes('Replications', 2))\n"), "true\n");
    auto* made = dynamic_cast<fltapi::ReplicateRecord*>(f1->getFirstChildWithOpcode(60));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getReplicationCount(), 2);
}

} // namespace faceattributesscripttest

namespace faceattributesscripttest {

TEST_F(FaceAttributesScriptTest, SwitchingTheLayerLoadsItAndKeepsTheValuesTypedForApply)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName({'f1', 'f2'})\n");
    AttributeTool tool(true);
    tool.setModel(model);
    tool.run();
    auto* panel = dynamic_cast<FaceAttributeGui*>(tool.getPanel());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->textureIndex->color(), FL_DARK3); // 3 and -1 on layer 0
    panel->textureIndex->value(6);
    panel->textureIndex->do_callback();
    panel->shaderIndex->value(4);
    panel->shaderIndex->do_callback();
    ASSERT_TRUE(tool.isChanged(panel->textureIndex));

    // The switch shows layer 1 in the fields not typed into; a typed value stays,
    // marked changed, and applies to the layer shown at Apply.
    panel->layer->value(1);
    panel->layer->do_callback();
    EXPECT_EQ(tool.textureLayer, 1);
    EXPECT_TRUE(panel->textureEffect->active());
    EXPECT_TRUE(tool.isChanged(panel->textureIndex));
    EXPECT_EQ(panel->textureIndex->value(), 6);
    EXPECT_TRUE(tool.isChanged(panel->shaderIndex));
    EXPECT_TRUE(tool.isChanged(panel->layer));
    // Layer 1's mapping: -1 on both faces.
    EXPECT_EQ(panel->mappingIndex->value(), -1);
    EXPECT_FALSE(tool.isChanged(panel->mappingIndex));

    tool.applyChanges();
    EXPECT_EQ(face(model, "f1")->getShaderIndex(), 4);
    EXPECT_EQ(face(model, "f2")->getShaderIndex(), 4);
    EXPECT_EQ(face(model, "f1")->getTextureIndex(0), 3);
    EXPECT_EQ(face(model, "f2")->getLayerTextureIndex(1), 6);
    EXPECT_EQ(face(model, "f1")->getLayerTextureIndex(1), 6);
    // The new panel shows the same layer.
    auto* refilled = dynamic_cast<FaceAttributeGui*>(tool.getPanel());
    ASSERT_NE(refilled, nullptr);
    EXPECT_EQ(refilled->layer->value(), 1);
    panel = refilled;
    panel->layer->value(0);
    panel->layer->do_callback();
    EXPECT_FALSE(panel->textureEffect->active());
    tool.removePanel();
}

} // namespace faceattributesscripttest

namespace faceattributesscripttest {

TEST_F(FaceAttributesScriptTest, HiddenAloneKeepsTheDisplayInPlaceAndADrawCodeWithoutAnItemKeepsTheChoice)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    Sync* sync = model->getSync();
    ASSERT_NE(sync, nullptr);
    run("zelk.selectByName({'f1', 'f2'})\n");
    EXPECT_EQ(run("print(zelk.applyAttributes('Hidden', true))\n"), "true\n");
    EXPECT_EQ(sync->maps().getNumFacesHiddenInPlace(), 2u);
    model->getCommandHistory().undo();
    EXPECT_EQ(sync->maps().getNumFacesHiddenInPlace(), 0u);
    model->getCommandHistory().redo();
    EXPECT_EQ(sync->maps().getNumFacesHiddenInPlace(), 2u);
    model->getCommandHistory().undo();

    // Draw type 5 has no item: a script reads the item a new panel shows, the first;
    // a panel filled again keeps the item it showed.
    face(model, "f1")->setDrawType(5);
    run("zelk.selectByName('f1')\n");
    EXPECT_EQ(run("print(zelk.getAttributes('Draw Mode'))\n"), "Solid One Side\n");
    AttributeTool tool(true);
    tool.setModel(model);
    tool.run();
    auto* panel = dynamic_cast<FaceAttributeGui*>(tool.getPanel());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->drawMode->value(), 0);
    panel->drawMode->value(2);
    tool.run();
    ASSERT_EQ(tool.getPanel(), panel);
    EXPECT_EQ(panel->drawMode->value(), 2);
    EXPECT_EQ(panel->drawMode->color(), FL_BACKGROUND2_COLOR);
    tool.removePanel();
}

} // namespace faceattributesscripttest
