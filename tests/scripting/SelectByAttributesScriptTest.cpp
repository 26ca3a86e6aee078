// zelk.selectByAttributes on held databases and on a fixture of every kind of record:
// each condition selects exactly the records that a walk of the records, reading
// their bytes, finds; values that do not read for their attribute refuse the whole
// condition; one selection is one undo step, recorded as a line that replays.
#include "DocumentScriptTest.h"
#include "../display/DisplayTestSupport.h"

#include <attributes/AttributeConditions.h>

#include <selection/SelectionKinds.h>
#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <framework/CommandHistory.h>
#include <framework/base/ostringstream.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/FltFile.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/VertexRecords.h>

#include <support/TestSupport.h>

#include <cfloat>
#include <cmath>
#include <fstream>
#include <functional>
#include <set>
#include <utility>

using scripttest::DocumentScriptTest;

namespace selectbyattributestest {

using Predicate = std::function<bool(const fltapi::Record&)>;

/// The records of `opcodes`, as a walk of the whole tree meets them.
class Collect : public fltapi::RecordVisitor
{
public:
    explicit Collect(std::set<int> opcodes) : RecordVisitor(TRAVERSE_ALL), opcodes(std::move(opcodes)) {}
    void apply(fltapi::Record& record) override
    {
        if (opcodes.count(record.getOpcode())) found.push_back(&record);
    }
    void apply(fltapi::PrimNodeRecord& node) override
    {
        apply(static_cast<fltapi::Record&>(node));
        traverse(node);
    }
    // The records of a referenced file are that file's: the database's own are walked.
    void apply(fltapi::ExternalRecord& external) override { apply(static_cast<fltapi::Record&>(external)); }
    using fltapi::RecordVisitor::apply;
    std::set<int> opcodes;
    std::vector<fltapi::Record*> found;
};

std::string nameOf(const fltapi::Record& r) { return r.getName(); }
int drawType(const fltapi::Record& r) { return r.getField<uint8_t>(18); }
int textureIndex(const fltapi::Record& r) { return r.getField<int16_t>(28); }
int materialIndex(const fltapi::Record& r) { return r.getField<int16_t>(30); }
bool hiddenFace(const fltapi::Record& r) { return (r.getField<uint32_t>(44) & 0x04000000u) != 0; }
double vertexX(const fltapi::Record& r) { return r.getField<double>(8); }
double vertexZ(const fltapi::Record& r) { return r.getField<double>(24); }
/// u of a vertex record with a texture coordinate (68 and 69 have none).
bool uvOf(const fltapi::Record& r, float& u)
{
    if (r.getOpcode() == 71) u = r.getField<float>(32);
    else if (r.getOpcode() == 70) u = r.getField<float>(44);
    else return false;
    return true;
}

struct Case
{
    const char* mode;
    std::set<int> opcodes;
    std::string condition;
    Predicate expected;
};

class SelectByAttributesScriptTest : public DocumentScriptTest
{
protected:
    /// Runs the selection; the records it left selected (in the mode's kind).
    std::set<const fltapi::Record*> selectBy(Model* model, const std::string& mode, const std::string& condition,
                                             std::string* log = nullptr)
    {
        const std::string out = run("zelk.selectByAttributes('" + mode + "', " + quoted(condition) + ")\n");
        EXPECT_TRUE(succeeded) << error;
        if (log) *log = out;
        return selected(model);
    }
    static std::string quoted(const std::string& text)
    {
        std::string q = "[==[";
        return q + text + "]==]";
    }
    std::set<const fltapi::Record*> selected(Model* model)
    {
        std::set<const fltapi::Record*> records;
        for (Selection* selection : model->getSelectionSet()->getSelections())
        {
            const SelectionKind* kind = findSelectionKind(selection->getMode());
            if (kind && kind->records)
                for (fltapi::Record* r : kind->records(*selection)) records.insert(r);
        }
        return records;
    }
    static std::set<const fltapi::Record*> reference(Model* model, const Case& c)
    {
        Collect walk(c.opcodes);
        model->getFltFile()->getHeader()->accept(walk);
        std::set<const fltapi::Record*> records;
        for (const fltapi::Record* r : walk.found)
            if (c.expected(*r)) records.insert(r);
        return records;
    }
    void expectCases(Model* model, const std::vector<Case>& cases)
    {
        for (const Case& c : cases)
        {
            const std::set<const fltapi::Record*> expected = reference(model, c);
            std::string log;
            EXPECT_EQ(selectBy(model, c.mode, c.condition, &log), expected) << c.mode << ": " << c.condition;
            EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
        }
    }
    /// The selected vertices as (list, index), and what a walk of the faces' lists finds.
    std::set<std::pair<const fltapi::Record*, int>> selectedVertices(Model* model)
    {
        std::set<std::pair<const fltapi::Record*, int>> vertices;
        if (auto* v = dynamic_cast<VertexSelection*>(model->getSelectionSet()->getSelectionForMode(VERTEX_MODE)))
            for (const SelectedVertex& s : v->getVertices()) vertices.insert({s.getRecord(), s.getIndex()});
        return vertices;
    }
    std::set<std::pair<const fltapi::Record*, int>>
    referenceVertices(Model* model, const std::function<bool(const fltapi::Record&)>& expected)
    {
        Collect walk({fltapi::VertexListRecord::OPCODE});
        model->getFltFile()->getHeader()->accept(walk);
        std::set<std::pair<const fltapi::Record*, int>> vertices;
        for (const fltapi::Record* r : walk.found)
        {
            const auto* list = static_cast<const fltapi::VertexListRecord*>(r);
            for (int32_t i = 0; i < list->getNumVertices(); ++i)
                if (expected(*list->getVertex(i))) vertices.insert({list, i});
        }
        return vertices;
    }
    Model* openShared(const std::string& relative)
    {
        const std::string path = zelktest::sharedFltDir() + "/" + relative;
        if (!std::ifstream(path).good()) return nullptr;
        run("zelk.openModel('" + path + "')\n");
        EXPECT_TRUE(succeeded) << error;
        return gui->getCurrentModel();
    }
};

const std::set<int> FACES = {fltapi::FaceRecord::OPCODE};

// Every comparison and every type of attribute on the faces of two held databases,
// alone and combined: AND binds tighter than OR; names compare as bytes, choices by
// their place in the list, in any letter case.
TEST_F(SelectByAttributesScriptTest, FaceConditionsOnHeldDatabasesSelectWhatAWalkOfTheRecordsFinds)
{
    for (const char* file : {"osg/robot.flt", "osg/lz.flt"})
    {
        Model* model = openShared(file);
        if (!model) GTEST_SKIP() << "no shared data";
        SCOPED_TRACE(file);
        Collect faces(FACES);
        model->getFltFile()->getHeader()->accept(faces);
        ASSERT_GT(faces.found.size(), 10u);
        // The files' faces are alike: some are given other codes, names and flags.
        for (size_t i = 0; i < faces.found.size(); i += 2)
        {
            fltapi::Record* f = faces.found[i];
            f->setField<int16_t>(30, static_cast<int16_t>(i % 5));
            f->setField<uint8_t>(18, static_cast<uint8_t>(i % 4));
            f->setField<int16_t>(28, static_cast<int16_t>(i % 3) - 1);
            if (i % 6 == 0) f->setField<uint32_t>(44, f->getField<uint32_t>(44) ^ 0x04000000u);
            static_cast<fltapi::PrimNodeRecord*>(f)->setName("f" + std::to_string(i), true);
        }
        // Values the files hold, so that the conditions select some faces and not others.
        std::string someName = "p";
        for (size_t i = faces.found.size() / 2; i < faces.found.size(); ++i)
            if (!nameOf(*faces.found[i]).empty())
            {
                someName = nameOf(*faces.found[i]);
                break;
            }
        const int someMaterial = materialIndex(*faces.found.back());
        const int someTexture = textureIndex(*faces.found.front());
        const std::string m = std::to_string(someMaterial), t = std::to_string(someTexture);
        const std::vector<Case> cases = {
            {"POLYGON", FACES, "Name = " + someName, [&](const fltapi::Record& r) { return nameOf(r) == someName; }},
            {"POLYGON", FACES, "name != " + someName, [&](const fltapi::Record& r) { return nameOf(r) != someName; }},
            {"POLYGON", FACES, "Name > " + someName, [&](const fltapi::Record& r) { return nameOf(r) > someName; }},
            {"POLYGON", FACES, "Name < " + someName, [&](const fltapi::Record& r) { return nameOf(r) < someName; }},
            {"POLYGON", FACES, "Material Index == " + m,
             [&](const fltapi::Record& r) { return materialIndex(r) == someMaterial; }},
            {"POLYGON", FACES, "Material Index <> " + m,
             [&](const fltapi::Record& r) { return materialIndex(r) != someMaterial; }},
            {"POLYGON", FACES, "Material Index > " + m,
             [&](const fltapi::Record& r) { return materialIndex(r) > someMaterial; }},
            {"POLYGON", FACES, "Texture Index < " + t,
             [&](const fltapi::Record& r) { return textureIndex(r) < someTexture; }},
            {"POLYGON", FACES, "Texture Index (layer 0) = " + t,
             [&](const fltapi::Record& r) { return textureIndex(r) == someTexture; }},
            {"POLYGON", FACES, "Draw Mode = solid BOTH sides",
             [](const fltapi::Record& r) { return drawType(r) == 1; }},
            {"POLYGON", FACES, "Draw Mode > Solid One Side",
             [](const fltapi::Record& r) { return drawType(r) >= 1 && drawType(r) <= 3; }},
            {"POLYGON", FACES, "Hidden = false", [](const fltapi::Record& r) { return !hiddenFace(r); }},
            {"POLYGON", FACES, "Hidden = 1", [](const fltapi::Record& r) { return hiddenFace(r); }},
            {"POLYGON", FACES, "Name = " + someName + " OR Material Index = " + m + " AND Texture Index != " + t,
             [&](const fltapi::Record& r) {
                 return nameOf(r) == someName || (materialIndex(r) == someMaterial && textureIndex(r) != someTexture);
             }},
            {"POLYGON", FACES, "Hidden = 0 and Name > " + someName + " or Draw Mode = Wireframe Closed",
             [&](const fltapi::Record& r) { return (!hiddenFace(r) && nameOf(r) > someName) || drawType(r) == 2; }},
        };
        expectCases(model, cases);
    }
}

// Nodes of two held databases: the groups and switch of switch.flt, the groups, object
// and external reference of a database that references others (whose records are the
// other files', never selected here).
TEST_F(SelectByAttributesScriptTest, NodeConditionsOnHeldDatabasesSelectWhatAWalkOfTheRecordsFinds)
{
    Model* model = openShared("switch.flt");
    if (!model) GTEST_SKIP() << "no shared data";
    const std::set<int> groups = {fltapi::GroupRecord::OPCODE};
    auto named = [](std::set<std::string> names) {
        return [names](const fltapi::Record& r) { return names.count(nameOf(r)) > 0; };
    };
    auto any = [](const fltapi::Record&) { return true; };
    expectCases(model, {
                           {"GROUP", groups, "Name > g3 AND Name < g5",
                            [](const fltapi::Record& r) { return nameOf(r) > "g3" && nameOf(r) < "g5"; }},
                           {"GROUP", groups, "Name = g4_1 OR Name = g5_2", named({"g4_1", "g5_2"})},
                           {"SWITCH", {fltapi::SwitchRecord::OPCODE}, "Name != none", any},
                       });
    model = openShared("nested/master/master.flt");
    ASSERT_NE(model, nullptr);
    expectCases(model, {
                           {"OBJECT", {fltapi::ObjectRecord::OPCODE}, "Name = o1", named({"o1"})},
                           {"GROUP", groups, "Name = g2", named({"g2"})},
                           {"EXTERNAL", {fltapi::ExternalRecord::OPCODE}, "Filename != x", any},
                       });
}

// Vertices are the places in the faces' vertex lists: coordinates and texture
// coordinates (floats, equal within what a float holds) of lz's textured vertices.
TEST_F(SelectByAttributesScriptTest, VertexConditionsSelectThePlacesAWalkOfTheListsFinds)
{
    Model* model = openShared("osg/lz.flt");
    if (!model) GTEST_SKIP() << "no shared data";
    Collect lists({fltapi::VertexListRecord::OPCODE});
    model->getFltFile()->getHeader()->accept(lists);
    ASSERT_FALSE(lists.found.empty());
    const fltapi::Record* first = static_cast<fltapi::VertexListRecord*>(lists.found.front())->getVertex(0);
    float firstU = 0;
    ASSERT_TRUE(uvOf(*first, firstU));
    zelk::ostringstream u;
    u << firstU;
    const double x = vertexX(*first);
    zelk::ostringstream xs;
    xs << x;
    struct VertexCase
    {
        std::string condition;
        std::function<bool(const fltapi::Record&)> expected;
    };
    const std::vector<VertexCase> cases = {
        // The u written with 12 digits reads back as the float it came from.
        {"Texture Coordinate u = " + u.str(),
         [&](const fltapi::Record& r) { float v; return uvOf(r, v) && v == firstU; }},
        {"Texture Coordinate u > " + u.str() + " AND Coordinate x < " + xs.str(),
         [&](const fltapi::Record& r) {
             float v;
             return uvOf(r, v) && v > firstU && vertexX(r) < x - 0.5e-6;
         }},
        {"Texture Coordinate Enabled = 1", [](const fltapi::Record& r) { float v; return uvOf(r, v); }},
        {"Texture Coordinate Enabled (layer 3) = 1", [](const fltapi::Record&) { return false; }},
        {"Coordinate z < 0 OR Coordinate x = " + xs.str(),
         [&](const fltapi::Record& r) { return vertexZ(r) < -0.5e-6 || std::fabs(vertexX(r) - x) <= 0.5e-6; }},
    };
    for (const VertexCase& c : cases)
    {
        run("zelk.selectByAttributes('VERTEX', " + quoted(c.condition) + ")\n");
        ASSERT_TRUE(succeeded) << error;
        EXPECT_EQ(selectedVertices(model), referenceVertices(model, c.expected)) << c.condition;
    }
}

// Every kind of record with a mode: a fixture with three of each, named apart; the
// condition selects those of the mode's kind only. Light points of the other kind
// than asked for are no candidates: their attributes are other ones.
TEST_F(SelectByAttributesScriptTest, EveryKindOfRecordIsSelectedByItsOwnAttributes)
{
    displaytest::Builder b;
    struct Kind
    {
        const char* mode;
        int opcode;
        const char* prefix;
        bool indexed;
    };
    const std::vector<Kind> kinds = {{"GROUP", 2, "grp", false},          {"OBJECT", 4, "obj", false},
                                     {"LOD", 73, "lod", false},           {"DOF", 14, "dof", false},
                                     {"SWITCH", 96, "swi", false},        {"LIGHTPOINT", 111, "lpi", false},
                                     {"LIGHTPOINT", 130, "lpx", true},    {"LIGHTPOINTSYSTEM", 131, "lps", false},
                                     {"EXTERNAL", 63, "ext", false}};
    fltapi::PrimNodeRecord* top = b.node(b.header, 2);
    top->setName("top", true);
    for (const Kind& k : kinds)
        for (const char* suffix : {"a", "b", "c"})
        {
            fltapi::PrimNodeRecord* node = b.node(top, k.opcode);
            ASSERT_NE(node, nullptr) << k.mode;
            node->setName(std::string(k.prefix) + suffix, true);
            // An external reference is named by its file.
            if (auto* external = dynamic_cast<fltapi::ExternalRecord*>(node))
                external->setFilename(std::string(k.prefix) + suffix + ".flt");
        }
    for (const char* name : {"fa", "fb", "fc"})
        b.face(top, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}})->setName(name, true);
    writeTree(b);
    Model* model = open();
    ASSERT_NE(model, nullptr);
    for (const Kind& k : kinds)
    {
        const std::string p = k.prefix;
        const std::string label = k.opcode == 63 ? "Filename" : "Name", end = k.opcode == 63 ? ".flt" : "";
        const std::string line = std::string("zelk.selectByAttributes('") + k.mode + "', '" + label + " = " + p + "b" +
                                 end + " OR " + label + " > " + p + "b" + end + " AND " + label +
                                 " != top', false, " + (k.indexed ? "true" : "false") + ")\n";
        run(line);
        ASSERT_TRUE(succeeded) << error;
        std::set<std::string> names;
        for (const fltapi::Record* r : selected(model))
            names.insert(r->getName());
        const std::set<std::string> expected = {p + "b" + end, p + "c" + end};
        EXPECT_EQ(names, expected) << line;
    }
    run("zelk.selectByAttributes('POLYGON', 'Name > fa')\n");
    std::set<std::string> faces;
    for (const fltapi::Record* r : selected(model)) faces.insert(r->getName());
    EXPECT_EQ(faces, (std::set<std::string>{"fb", "fc"}));
}

// A term that is no term or names no attribute is skipped with a warning naming it, and
// the rest of the condition still selects; a value that does not read stops the
// reading: its message names it, nothing is selected or recorded, and the call
// returns false. So does a condition of which no term reads.
TEST_F(SelectByAttributesScriptTest, AConditionThatDoesNotReadChangesNothing)
{
    Model* model = openShared("osg/robot.flt");
    if (!model) GTEST_SKIP() << "no shared data";
    run("zelk.selectByAttributes('POLYGON', 'Hidden = 0')\n");
    const std::set<const fltapi::Record*> before = selected(model);
    ASSERT_FALSE(before.empty());
    const std::vector<std::pair<std::string, std::string>> skipped = {
        {"Hidden = 0 AND Colour = red", "Invalid attribute label: COLOUR"},
        {"Colour = red OR Hidden = 0", "Invalid attribute label: COLOUR"},
        {"Hidden = 0 OR Multi-texture Effect = 1", "Invalid attribute label: MULTI-TEXTURE EFFECT"},
        {"Hidden OR Hidden = 0", "Invalid expression: Hidden"},
        // The second AND is no separator here (no blank before it): it starts a label.
        {"Hidden = 0 AND  AND Hidden = 1", "Invalid attribute label: AND HIDDEN"},
    };
    for (const auto& [condition, message] : skipped)
    {
        run("zelk.selectNone()\n");
        const std::string log = run("print(zelk.selectByAttributes('POLYGON', " + quoted(condition) + "))\n");
        ASSERT_TRUE(succeeded) << error;
        EXPECT_NE(log.find(message), std::string::npos) << condition << "\n" << log;
        EXPECT_NE(log.find("true"), std::string::npos) << log;
        EXPECT_EQ(selected(model), before) << condition;
    }
    const size_t commands = model->getCommandHistory().getUndoList().size();
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"Material Index = seven", "Invalid value seven for attribute Material Index"},
        {"Material Index = 3x", "Invalid value 3x for attribute Material Index"},
        {"Material Index = nan", "Invalid value nan for attribute Material Index"},
        {"Hidden = 2", "Invalid value 2 for attribute Hidden"},
        {"Draw Mode = Dotted", "Invalid value Dotted for attribute DRAW MODE"},
        {"Name = x OR Hidden = maybe", "Invalid value maybe for attribute Hidden"},
        {"Coordinate x >= 2", "Invalid attribute label: COORDINATE X >"},
        {"Hidden", "Invalid expression: Hidden"},
    };
    for (const auto& [condition, message] : refused)
    {
        const std::string log = run("print(zelk.selectByAttributes('POLYGON', " + quoted(condition) + "))\n");
        ASSERT_TRUE(succeeded) << error;
        EXPECT_NE(log.find(message), std::string::npos) << condition << "\n" << log;
        EXPECT_NE(log.find("false"), std::string::npos) << log;
        EXPECT_EQ(selected(model), before) << condition;
    }
    std::string many = "Hidden = 0";
    for (int i = 0; i < 1000; ++i) many += " OR Hidden=0";
    const std::string log = run("print(zelk.selectByAttributes('POLYGON', '" + many + "'))\n");
    EXPECT_NE(log.find("Failed parsing condition: "), std::string::npos);
    EXPECT_EQ(selected(model), before);
    EXPECT_EQ(model->getCommandHistory().getUndoList().size(), commands);

    // Modes without attributes, and names of no mode.
    EXPECT_NE(run("print(zelk.selectByAttributes('EDGE', 'Hidden = 0'))\n")
                  .find("Invalid selection mode for selecting by attributes."),
              std::string::npos);
    EXPECT_NE(run("print(zelk.selectByAttributes('POLYGON', ''))\n").find("false"), std::string::npos);
    // The refused mode answers for what stays selected: true with something selected,
    // false when the selection was to grow.
    ASSERT_GT(model->getSelectionSet()->getNumPrimitives(), 0u);
    const std::string edges = run("print(zelk.selectByAttributes('EDGE', 'Hidden = 0'))\n");
    EXPECT_NE(edges.find("true"), std::string::npos) << edges;
    const std::string added = run("print(zelk.selectByAttributes('EDGE', 'Hidden = 0', true))\n");
    EXPECT_NE(added.find("false"), std::string::npos) << added;
    EXPECT_EQ(selected(model), before);
    run("zelk.selectByAttributes('TRIANGLE', 'Hidden = 0')\n");
    EXPECT_FALSE(succeeded);
    EXPECT_NE(error.find("Invalid selection mode."), std::string::npos) << error;
    EXPECT_EQ(selected(model), before);
}

// One selection by attributes is one undo step; its line names the condition through
// the Lua quoter (a quote and a backslash in a name included) and, run again on the
// selection before, selects the same records.
TEST_F(SelectByAttributesScriptTest, OneSelectionIsOneUndoStepWhoseLineReplays)
{
    displaytest::Builder b;
    fltapi::PrimNodeRecord* g = b.node(b.header, 2);
    g->setName("g", true);
    b.face(g, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}})->setName("a\"b\\c", true);
    b.face(g, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}})->setName("plain", true);
    writeTree(b);
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByAttributes('POLYGON', 'Name = plain')\n");
    const std::set<const fltapi::Record*> before = selected(model);
    ASSERT_EQ(before.size(), 1u);
    run("print(zelk.selectByAttributes('POLYGON', 'name = a\"b\\\\c OR Hidden = 1', true))\n");
    ASSERT_TRUE(succeeded) << error;
    const std::set<const fltapi::Record*> after = selected(model);
    EXPECT_EQ(after.size(), 2u);
    const auto& undo = model->getCommandHistory().getUndoList();
    ASSERT_FALSE(undo.empty());
    const std::string line = undo.back()->getScriptText();
    EXPECT_EQ(line, "zelk.selectByAttributes(\"POLYGON\", \"Name = a\\\"b\\\\c OR Hidden = 1\", true, false)");
    model->getCommandHistory().undo();
    EXPECT_EQ(selected(model), before);
    run(line + "\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(selected(model), after);

    // Nothing matches: the selection empties, undoably.
    run("zelk.selectByAttributes('POLYGON', 'Name = nothing')\n");
    EXPECT_TRUE(selected(model).empty());
    model->getCommandHistory().undo();
    EXPECT_EQ(selected(model), after);
}

} // namespace selectbyattributestest
