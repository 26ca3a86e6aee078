// Every field of every attribute panel, through zelk.getAttributes and
// zelk.applyAttributes, on real and built databases with several selected records
// that disagree: applying back what was read changes no byte, leaves the document
// unmodified and records no command; a field the records disagree on reads nil;
// numbers that are not finite or out of range are refused and change nothing; an
// apply every record refuses reports false; the switch's mask count applied as it is
// keeps every mask.
#include "DocumentScriptTest.h"
#include "../display/DisplayTestSupport.h"

#include <attributes/AttributeGui.h>
#include <attributes/AttributeTool.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <framework/CommandHistory.h>
#include <framework/base/Util.h>

#include <fltapi/LightPointRecords.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Value_Output.H>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using scripttest::DocumentScriptTest;

namespace attrroundtrip {

/// One attribute label of a filled panel as scripts name it.
struct Field
{
    std::string label;
    bool number = false;
    bool readOnly = false;
};

/// The labels under `widget`; a field of a group with a "Layer:" choice once per
/// layer and once without the layer.
void collectFields(Fl_Widget* widget, bool perLayer, std::vector<Field>& fields)
{
    if (!widget) return;
    const bool readOnly = dynamic_cast<Fl_Output*>(widget) || dynamic_cast<Fl_Value_Output*>(widget);
    const bool number = dynamic_cast<Fl_Value_Input*>(widget) != nullptr;
    const bool value = readOnly || number || dynamic_cast<Fl_Text_Editor*>(widget) ||
                       dynamic_cast<Fl_Input*>(widget) || dynamic_cast<Fl_Check_Button*>(widget) ||
                       dynamic_cast<Fl_Round_Button*>(widget) || dynamic_cast<Fl_Choice*>(widget);
    if (value)
    {
        const std::string label = AttributeGui::getAttributeLabel(widget);
        if (label.empty()) return;
        fields.push_back({label, number, readOnly});
        if (perLayer)
            for (int layer = 0; layer < 8; ++layer)
                fields.push_back({label + " (LAYER " + std::to_string(layer) + ")", number, readOnly});
        return;
    }
    Fl_Group* group = widget->as_group();
    if (!group) return;
    const bool layered = attributes::findLayerChoice(group) != nullptr;
    for (int i = 0; i < group->children(); ++i) collectFields(group->child(i), layered, fields);
}

/// Every record of class `R` below `record`, in file order.
template <class R>
void collect(fltapi::Record* record, std::vector<fltapi::Record*>& found)
{
    if (!record) return;
    if (dynamic_cast<R*>(record)) found.push_back(record);
    if (auto* node = dynamic_cast<fltapi::PrimNodeRecord*>(record))
        for (unsigned i = 0; i < node->getNumChildren(); ++i) collect<R>(node->getChild(static_cast<int>(i)), found);
}

/// A Lua list of quoted labels.
std::string luaList(const std::vector<std::string>& labels)
{
    std::string list = "{";
    for (const std::string& label : labels) list += Util::quoteLuaString(label) + ",";
    return list + "}";
}

/// The Lua that prints every value of `labels` as "@i=value", typed: nil, n<number>,
/// b<flag>, s<text>.
std::string printValues(const std::vector<std::string>& labels)
{
    return "local labels = " + luaList(labels) +
           "\nlocal function show(v)\n"
           "  if v == nil then return 'nil' elseif type(v) == 'number' then return string.format('n%.17g', v)\n"
           "  elseif type(v) == 'boolean' then return v and 'btrue' or 'bfalse' else return 's' .. v end\n"
           "end\n"
           "local r = table.pack(zelk.getAttributes(table.unpack(labels)))\n"
           "for i = 1, #labels do print('@' .. i .. '=' .. show(r[i])) end\n";
}

/// The values printed by `printValues`, by position.
std::vector<std::string> parseValues(const std::string& log, size_t count)
{
    std::vector<std::string> values(count, "?");
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line))
    {
        if (line.empty() || line[0] != '@') continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const size_t at = std::stoul(line.substr(1, equals - 1));
        if (at >= 1 && at <= count) values[at - 1] = line.substr(equals + 1);
    }
    return values;
}

class AttributeRoundTripTest : public DocumentScriptTest
{
protected:
    /// A selection of the records of `mode`: what a case selects, and each record alone.
    struct Case
    {
        std::string name;
        std::function<std::unique_ptr<Selection>()> all;
        std::vector<std::function<std::unique_ptr<Selection>()>> singles;
    };

    /// The first `limit` records of `mode` in the current document (vertices: of the
    /// vertex selection that selecting all makes).
    Case caseOf(const std::string& name, int mode, size_t limit = 6)
    {
        Case made;
        made.name = name;
        Model* model = gui->getCurrentModel();
        Sync* sync = model->getSync();
        if (mode == VERTEX_MODE)
        {
            model->getSelectionSet()->selectAll(VERTEX_MODE, true, false);
            auto* all = dynamic_cast<VertexSelection*>(model->getSelectionSet()->getSelection(typeid(VertexSelection)));
            std::vector<osg::ref_ptr<FltVertex>> vertices;
            if (all)
                for (const SelectedVertex& vertex : all->getVertices())
                    if (vertices.size() < limit) vertices.push_back(vertex.makeHandle());
            model->getSelectionSet()->clear(false, false);
            made.all = [vertices, sync] {
                FltVertexSet picked(vertices.begin(), vertices.end());
                return std::unique_ptr<Selection>(new VertexSelection(sync, picked));
            };
            for (const osg::ref_ptr<FltVertex>& vertex : vertices)
                made.singles.push_back([vertex, sync] {
                    FltVertexSet picked{vertex};
                    return std::unique_ptr<Selection>(new VertexSelection(sync, picked));
                });
            return made;
        }
        std::vector<fltapi::Record*> records;
        fltapi::Record* root = model->getFltFile()->getHeader();
        switch (mode)
        {
        case POLYGON_MODE: collect<fltapi::FaceRecord>(root, records); break;
        case OBJECT_MODE: collect<fltapi::ObjectRecord>(root, records); break;
        case GROUP_MODE: collect<fltapi::GroupRecord>(root, records); break;
        case LOD_MODE: collect<fltapi::LodRecord>(root, records); break;
        case DOF_MODE: collect<fltapi::DofRecord>(root, records); break;
        case SWITCH_MODE: collect<fltapi::SwitchRecord>(root, records); break;
        case EXTERNAL_MODE: collect<fltapi::ExternalRecord>(root, records); break;
        case LIGHTPOINTSYSTEM_MODE: collect<fltapi::LightPointSystemRecord>(root, records); break;
        case HEADER_MODE: records.push_back(root); break;
        default: break;
        }
        if (records.size() > limit) records.resize(limit);
        made.all = [records, mode, sync] {
            return std::unique_ptr<Selection>(makeFromRecords(mode, records, sync));
        };
        for (fltapi::Record* record : records)
            made.singles.push_back([record, mode, sync] {
                return std::unique_ptr<Selection>(makeFromRecords(mode, {record}, sync));
            });
        return made;
    }
    /// Light points of one kind (`indexed` or inline), the first `limit`.
    Case lightPointCase(const std::string& name, bool indexed, size_t limit = 6)
    {
        Case made;
        made.name = name;
        Model* model = gui->getCurrentModel();
        Sync* sync = model->getSync();
        std::vector<fltapi::Record*> records;
        if (indexed)
            collect<fltapi::IndexedLightPointRecord>(model->getFltFile()->getHeader(), records);
        else
            collect<fltapi::LightPointRecord>(model->getFltFile()->getHeader(), records);
        if (records.size() > limit) records.resize(limit);
        made.all = [records, sync] {
            return std::unique_ptr<Selection>(makeFromRecords(LIGHTPOINT_MODE, records, sync));
        };
        for (fltapi::Record* record : records)
            made.singles.push_back([record, sync] {
                return std::unique_ptr<Selection>(makeFromRecords(LIGHTPOINT_MODE, {record}, sync));
            });
        return made;
    }

    void select(const std::function<std::unique_ptr<Selection>()>& make)
    {
        std::unique_ptr<Selection> selection = make();
        ASSERT_NE(selection, nullptr);
        gui->getCurrentModel()->getSelectionSet()->setSelection(selection.get(), false);
    }

    /// The fields of the panel that the current selection opens.
    std::vector<Field> fields()
    {
        AttributeTool tool(true);
        tool.setModel(gui->getCurrentModel());
        tool.selectionChanged();
        std::vector<Field> found;
        if (tool.getPanel()) collectFields(tool.getPanel()->getWindow(), false, found);
        return found;
    }

    /// What the document is: its bytes, whether it is modified, its undo steps.
    struct State
    {
        std::vector<unsigned char> bytes;
        bool modified;
        size_t commands;
        const Command* last;
        bool operator==(const State& o) const
        {
            return bytes == o.bytes && modified == o.modified && commands == o.commands && last == o.last;
        }
    };
    State state()
    {
        Model* model = gui->getCurrentModel();
        const auto& undo = model->getCommandHistory().getUndoList();
        return {bytes(model), model->isModified(), undo.size(), undo.empty() ? nullptr : undo.back().get()};
    }
    /// The state before a step, the document marked unmodified so that the step shows
    /// whether it marks it.
    State unmodifiedState()
    {
        gui->getCurrentModel()->setModified(false);
        return state();
    }
    static std::string describe(const State& before, const State& after)
    {
        std::string text;
        if (before.bytes != after.bytes) text += " bytes changed;";
        if (before.modified != after.modified) text += " modified flag changed;";
        if (before.commands != after.commands || before.last != after.last) text += " a command was added;";
        return text;
    }

    /// Opens `path` (a real file, or the database built as tree.flt).
    bool openFile(const std::string& path)
    {
        run("zelk.openModel(" + Util::quoteLuaString(path) + ")\n");
        return succeeded && gui->getCurrentModel();
    }

    /// Every label of `c`'s panel read and applied back, one by one and all at once:
    /// the problems found, one line each.
    std::vector<std::string> roundTrip(const Case& c)
    {
        std::vector<std::string> problems;
        select(c.all);
        const std::vector<Field> found = fields();
        if (found.empty()) problems.push_back(c.name + ": no panel");
        std::vector<std::string> settable;
        for (const Field& field : found)
        {
            if (field.readOnly) continue;
            settable.push_back(field.label);
            const State before = unmodifiedState();
            const std::string label = Util::quoteLuaString(field.label);
            const std::string log = run("local v = zelk.getAttributes(" + label + ")\nif v ~= nil then zelk.applyAttributes(" +
                                        label + ", v) end\n");
            if (!succeeded) problems.push_back(c.name + " " + field.label + ": " + error);
            const State after = state();
            if (!(before == after)) problems.push_back(c.name + " " + field.label + ":" + describe(before, after));
            }
        const State before = unmodifiedState();
        run(printValues(settable) +
            "local args = {}\n"
            "for i = 1, #labels do if r[i] ~= nil then args[#args + 1] = labels[i]; args[#args + 1] = r[i] end end\n"
            "if #args > 0 then zelk.applyAttributes(table.unpack(args)) end\n");
        if (!succeeded) problems.push_back(c.name + " all at once: " + error);
        const State after = state();
        if (!(before == after)) problems.push_back(c.name + " all at once:" + describe(before, after));
        return problems;
    }

    /// Every label of `c`'s panel read over all records and over each alone: where
    /// the records disagree the value is nil, where they agree it is theirs.
    std::vector<std::string> mixedReads(const Case& c)
    {
        std::vector<std::string> problems;
        select(c.all);
        std::vector<std::string> labels;
        for (const Field& field : fields()) labels.push_back(field.label);
        const std::vector<std::string> together = parseValues(run(printValues(labels)), labels.size());
        std::vector<std::vector<std::string>> alone;
        for (const auto& single : c.singles)
        {
            select(single);
            alone.push_back(parseValues(run(printValues(labels)), labels.size()));
        }
        if (alone.size() < 2) problems.push_back(c.name + ": fewer than two records");
        for (size_t i = 0; i < labels.size() && !alone.empty(); ++i)
        {
            bool agree = true;
            for (const auto& values : alone) agree = agree && values[i] == alone.front()[i];
            const std::string expected = agree ? alone.front()[i] : "nil";
            if (together[i] != expected)
                problems.push_back(c.name + " " + labels[i] + ": reads " + together[i] + ", expected " + expected);
        }
        return problems;
    }

    /// Each numeric label of `c`'s panel given NaN, infinity, minus infinity and
    /// 1e308: every apply refused with a message and false, nothing changed.
    std::vector<std::string> refusals(const Case& c)
    {
        std::vector<std::string> problems;
        select(c.all);
        for (const Field& field : fields())
        {
            if (!field.number || field.readOnly) continue;
            const State before = unmodifiedState();
            const std::string label = Util::quoteLuaString(field.label);
            const std::string log = run("for _, v in ipairs({0/0, math.huge, -math.huge, 1e308}) do\n"
                                        "  print('@' .. tostring(zelk.applyAttributes(" + label + ", v)))\n"
                                        "end\n");
            const State after = state();
            if (!(before == after)) problems.push_back(c.name + " " + field.label + ":" + describe(before, after));
            if (log.find("@true") != std::string::npos) problems.push_back(c.name + " " + field.label + ": true");
            size_t messages = 0;
            for (size_t at = log.find("WARNING: Invalid "); at != std::string::npos;
                 at = log.find("WARNING: Invalid ", at + 1))
                ++messages;
            if (messages < 4) problems.push_back(c.name + " " + field.label + ": " + std::to_string(messages) + " messages");
        }
        return problems;
    }

    /// tree.flt: records of every kind with a panel, two or more of each that
    /// disagree on many fields: faces with colours, textures on layers 0 to 2 and
    /// differing flags; a grid of textured quads with differing coordinates; objects,
    /// groups, LODs, DOFs, a switch over three children, external references, inline
    /// and indexed light points and light point systems.
    void buildAllKinds()
    {
        displaytest::Builder b;
        b.texture(0, "a.rgb");
        b.texture(1, "b.rgb");
        b.texture(2, "c.rgb");
        b.material(0, osg::Vec3f(1, 0, 0));
        b.material(1, osg::Vec3f(0, 1, 0));

        auto* o1 = static_cast<fltapi::ObjectRecord*>(b.node(b.header, 4));
        o1->setName("o1", true);
        auto* o2 = static_cast<fltapi::ObjectRecord*>(b.node(b.header, 4));
        o2->setName("o2", true);
        o2->setIlluminated(false);
        o2->setTransparency(13107);
        o2->setFlatShaded(true);

        // Faces: f1 indexed colour, layer 0 and 1 textures; f2 packed colour, hidden,
        // wireframe; f3 textures on layers 0 and 2.
        fltapi::FaceRecord* f1 = b.uvFace(o1, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                                          {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        f1->setName("f1", true);
        f1->setPrimaryColorIndex(3 * 128 + 100);
        f1->setAlternateColorIndex(5 * 128 + 20);
        f1->setTextureIndex(0, 0);
        f1->setTextureIndex(1, 1);
        f1->setLayerUvs(1, {{0.5f, 0.5f}, {0.25f, 0.5f}, {0.25f, 0.75f}, {0.5f, 0.75f}});
        f1->setLayerEffect(1, 3);
        f1->setMaterialIndex(0);
        fltapi::FaceRecord* f2 = b.uvFace(o1, {{2, 0, 0}, {3, 0, 0}, {3, 1, 0}}, {{0.125f, 0}, {1, 0.375f}, {1, 1}});
        f2->setName("f2", true);
        displaytest::Builder::setColour(f2, 200, 40, 10, 2);
        f2->setHidden(true);
        f2->setDrawType(2);
        f2->setTransparency(30000);
        f2->setFeatureId(12);
        f2->setTextureIndex(0, 2);
        f2->setMaterialIndex(1);
        fltapi::FaceRecord* f3 = b.uvFace(o2, {{0, 2, 0}, {1, 2, 0}, {1, 3, 0}}, {{0, 0.5f}, {0.5f, 0}, {1, 1}});
        f3->setName("f3", true);
        f3->setPrimaryColorIndex(3 * 128 + 64);
        f3->setTextureIndex(0, 0);
        f3->setTextureIndex(2, 1);
        f3->setLayerUvs(2, {{0.75f, 0.5f}, {0.25f, 0.125f}, {0.5f, 0.25f}});
        f3->setLayerData(2, 7);
        f3->setTerrain(true);
        f3->setBillboardMode(2);

        // A grid of four quads, each corner its own vertex, with differing UVs.
        auto* grid = static_cast<fltapi::ObjectRecord*>(b.node(b.header, 4));
        grid->setName("grid", true);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
            {
                const double x = 10 + i, y = j;
                const float u = 0.5f * i, v = 0.5f * j;
                fltapi::FaceRecord* quad = b.uvFace(grid, {{x, y, 0}, {x + 1, y, 0.25 * i}, {x + 1, y + 1, 0}, {x, y + 1, 0}},
                                                    {{u, v}, {u + 0.5f, v}, {u + 0.5f, v + 0.5f}, {u, v + 0.5f}});
                if (i == 1) quad->setLayerUvs(1, {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}, {0.7f, 0.8f}});
                if (i == 1) quad->setTextureIndex(1, 2);
            }

        for (const char* name : {"g1", "g2"}) b.node(b.header, 2)->setName(name, true);
        for (const char* name : {"l1", "l2"}) b.node(b.header, 73)->setName(name, true);
        for (const char* name : {"d1", "d2"}) b.node(b.header, 14)->setName(name, true);
        fltapi::PrimNodeRecord* s1 = b.node(b.header, 96);
        s1->setName("s1", true);
        for (int k = 0; k < 3; ++k) b.node(s1, 2);
        for (const char* name : {"x1", "x2"}) b.node(b.header, 63)->setName(name, true);

        int x = 20;
        for (const char* name : {"lp1", "lp2"})
        {
            auto* light = b.add<fltapi::LightPointRecord>(b.header, fltapi::LightPointRecord::OPCODE);
            light->setName(name, true);
            auto* list = b.add<fltapi::VertexListRecord>(light, 72);
            osg::ref_ptr<fltapi::Record> v = b.file->createRecord(69);
            fltapi::setVertexCoordinates(v.get(), osg::Vec3d(x++, 0, 0));
            static_cast<fltapi::NormalVertexRecord*>(v.get())->setNormal(osg::Vec3f(0, 0, 1));
            list->addVertex(v.get());
        }
        for (const char* name : {"sys1", "sys2"})
        {
            fltapi::PrimNodeRecord* system = b.node(b.header, fltapi::LightPointSystemRecord::OPCODE);
            system->setName(name, true);
            auto* indexed = b.add<fltapi::IndexedLightPointRecord>(system, fltapi::IndexedLightPointRecord::OPCODE);
            auto* list = b.add<fltapi::VertexListRecord>(indexed, 72);
            osg::ref_ptr<fltapi::Record> v = b.file->createRecord(68);
            fltapi::setVertexCoordinates(v.get(), osg::Vec3d(x++, 1, 0));
            list->addVertex(v.get());
        }
        writeTree(b);
    }

    /// Gives the records of `c` after the first values of their own: every number
    /// read one more (twice for the third record), every flag turned over, each by
    /// a recorded apply of its own. The applies that are refused leave fields alike.
    void makeRecordsDisagree(const Case& c)
    {
        for (size_t k = 1; k < c.singles.size(); ++k)
        {
            select(c.singles[k]);
            std::vector<std::string> labels;
            for (const Field& field : fields())
                if (!field.readOnly && field.label.find("Layer") == std::string::npos &&
                    field.label != "RGB Mode" && field.label != "Mask Count" && field.label != "Active Mask")
                    labels.push_back(field.label);
            run("local labels = " + luaList(labels) +
                "\nfor _, l in ipairs(labels) do\n"
                "  local v = zelk.getAttributes(l)\n"
                "  if type(v) == 'number' then zelk.applyAttributes(l, v + " + std::to_string(k) + ")\n"
                "  elseif type(v) == 'boolean' then zelk.applyAttributes(l, not v) end\n"
                "end\n");
            ASSERT_TRUE(succeeded) << error;
        }
    }

    /// The built database with its records made to disagree, saved as disagree.flt
    /// and opened anew: a document without commands.
    void openDisagreeing()
    {
        buildAllKinds();
        ASSERT_TRUE(openFile(tree));
        for (const Case& c : builtCases()) makeRecordsDisagree(c);
        const std::string path = dir.file("disagree.flt");
        ASSERT_TRUE(displaytest::writeCopy(*gui->getCurrentModel()->getFltFile(), path));
        ASSERT_TRUE(openFile(path));
    }

    /// The cases of the built database, its records made to disagree.
    std::vector<Case> builtCases()
    {
        std::vector<Case> cases = {caseOf("built polygons", POLYGON_MODE),
                                   caseOf("built vertices", VERTEX_MODE, 16),
                                   caseOf("built objects", OBJECT_MODE),
                                   caseOf("built groups", GROUP_MODE),
                                   caseOf("built LODs", LOD_MODE),
                                   caseOf("built DOFs", DOF_MODE),
                                   caseOf("built switch", SWITCH_MODE),
                                   caseOf("built externals", EXTERNAL_MODE),
                                   lightPointCase("built light points", false),
                                   lightPointCase("built indexed light points", true),
                                   caseOf("built light point systems", LIGHTPOINTSYSTEM_MODE),
                                   caseOf("built header", HEADER_MODE)};
        return cases;
    }

    static std::string joined(const std::vector<std::string>& problems)
    {
        std::string text;
        for (const std::string& problem : problems) text += problem + "\n";
        return text;
    }
};

TEST_F(AttributeRoundTripTest, ApplyingBackWhatIsReadChangesNothingOnBuiltRecords)
{
    openDisagreeing();
    std::vector<std::string> problems;
    for (const Case& c : builtCases())
    {
        const std::vector<std::string> found = roundTrip(c);
        problems.insert(problems.end(), found.begin(), found.end());
    }
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems:\n" << joined(problems);
}

TEST_F(AttributeRoundTripTest, ApplyingBackWhatIsReadChangesNothingOnRealFiles)
{
    ZELK_REQUIRE_SHARED_DATA();
    const std::string flt = zelktest::sharedFltDir();
    const std::vector<std::pair<std::string, std::vector<int>>> files = {
        {flt + "/switch.flt", {SWITCH_MODE, GROUP_MODE, HEADER_MODE}},
        {flt + "/nested/master/master.flt", {VERTEX_MODE, POLYGON_MODE, OBJECT_MODE, EXTERNAL_MODE, HEADER_MODE}},
        {flt + "/osg/lz.flt", {VERTEX_MODE, POLYGON_MODE, HEADER_MODE}}};
    std::vector<std::string> problems;
    for (const auto& file : files)
    {
        ASSERT_TRUE(openFile(file.first)) << file.first;
        for (int mode : file.second)
        {
            const std::vector<std::string> found =
                roundTrip(caseOf(file.first.substr(flt.size() + 1) + " mode " + std::to_string(mode), mode, 6));
            problems.insert(problems.end(), found.begin(), found.end());
        }
    }
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems:\n" << joined(problems);
}

TEST_F(AttributeRoundTripTest, FieldsTheRecordsDisagreeOnReadNil)
{
    openDisagreeing();
    std::vector<std::string> problems;
    for (const Case& c : builtCases())
    {
        if (c.singles.size() < 2) continue; // one switch, one header
        const std::vector<std::string> found = mixedReads(c);
        problems.insert(problems.end(), found.begin(), found.end());
    }
    if (!zelktest::sharedFltDir().empty())
    {
        ASSERT_TRUE(openFile(zelktest::sharedFltDir() + "/osg/lz.flt"));
        for (int mode : {VERTEX_MODE, POLYGON_MODE})
        {
            const std::vector<std::string> found = mixedReads(caseOf("lz mode " + std::to_string(mode), mode, 8));
            problems.insert(problems.end(), found.begin(), found.end());
        }
    }
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems:\n" << joined(problems);
}

TEST_F(AttributeRoundTripTest, NumbersNotFiniteOrOutOfRangeAreRefusedInEveryNumericField)
{
    buildAllKinds();
    ASSERT_TRUE(openFile(tree));
    std::vector<std::string> problems;
    for (const Case& c : builtCases())
    {
        const std::vector<std::string> found = refusals(c);
        problems.insert(problems.end(), found.begin(), found.end());
    }
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems:\n" << joined(problems);
}

TEST_F(AttributeRoundTripTest, MaskCountAppliedAsItIsKeepsEveryMaskAndTheActiveOne)
{
    ZELK_REQUIRE_SHARED_DATA();
    ASSERT_TRUE(openFile(zelktest::sharedFltDir() + "/switch.flt"));
    const std::string masks = "for i = 0, zelk.getNumSwitchMasks() - 1 do print(zelk.getSwitchMask(i)) end\n"
                              "print(zelk.getCurrentSwitchMaskIndex())\n";
    const std::string before = run("zelk.selectAll('SWITCH')\n" + masks);
    ASSERT_TRUE(succeeded) << error;
    const State was = unmodifiedState();
    const std::string log = run("print(zelk.applyAttributes('Mask Count', zelk.getAttributes('Mask Count')))\n" + masks);
    EXPECT_EQ(log.substr(log.find('\n') + 1), before);
    EXPECT_TRUE(state() == was) << describe(was, state());

    // More masks keep the ones there, the new ones with every child on; fewer drop
    // the last ones. The active mask stays while it exists.
    run("zelk.applyAttributes('Mask Count', 4)\n");
    const std::string four = run(masks);
    EXPECT_EQ(four.substr(0, before.rfind('\n', before.size() - 2) + 1),
              before.substr(0, before.rfind('\n', before.size() - 2) + 1));
    EXPECT_NE(four.find("\n111111111111111111111111111111111111111111111\n0\n"), std::string::npos) << four;
    run("zelk.applyAttributes('Mask Count', 1)\n");
    EXPECT_EQ(run(masks), "111111111111000000000000000000000000000000000\n0\n");
}

TEST_F(AttributeRoundTripTest, AnApplyEveryRecordRefusesReportsFalse)
{
    buildAllKinds();
    ASSERT_TRUE(openFile(tree));
    Model* model = gui->getCurrentModel();
    model->getSelectionSet()->setSelection(
        std::unique_ptr<Selection>(makeFromRecords(OBJECT_MODE, {find(model, "o1")}, model->getSync())), false);
    const State before = unmodifiedState();
    const std::string log = run("print(zelk.applyAttributes('Name', 'o2'))\n");
    EXPECT_NE(log.find("Node name already occupied: o2"), std::string::npos) << log;
    EXPECT_NE(log.find("false"), std::string::npos) << log;
    EXPECT_TRUE(state() == before) << describe(before, state());
    // One refused and one applied: true.
    EXPECT_NE(run("print(zelk.applyAttributes('Name', 'o2', 'Shadow', true))\n").find("true"), std::string::npos);
}

} // namespace attrroundtrip
