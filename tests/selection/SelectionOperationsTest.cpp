// Selection operations: conversion, select all and invert, children, parents and
// previous, select by name, the geometric filters, soft selection weights and
// expanding the hierarchy to the selection.

#include "SelectionTestSupport.h"

#include <selection/ExpandToSelectionsVisitor.h>
#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionCommand.h>
#include <selection/SelectionOperations.h>
#include <selection/SoftSelection.h>
#include <selection/VertexSelection.h>

#include <display/ModUserData.h>

#include <framework/base/Preferences.h>
#include <framework/base/Util.h>

#include <fltapi/LightPointRecords.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace seltest;

TEST(SelectionConversion, TableOfConversions)
{
    Tree t;
    struct Case
    {
        const char* what;
        std::vector<fltapi::Record*> records;
        int mode;
        int expected; // -1: no selection
    };
    const std::vector<Case> cases = {
        {"object and group to polygons, subface included", {t.o1, t.g2}, POLYGON_MODE, 5},
        {"polygon to object: objects lie above", {t.f[1]}, OBJECT_MODE, 0},
        {"group to group keeps it and the nested one", {t.g1}, GROUP_MODE, 2},
        {"quad with triangle subface to edges", {t.f[0]}, EDGE_MODE, 7},
        {"quad with triangle subface to vertices", {t.f[0]}, VERTEX_MODE, 7},
        {"header to header", {t.b.header}, HEADER_MODE, 1},
        {"mode 0", {t.g1}, 0, -1},
        {"mode 13", {t.g1}, 13, -1},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<Selection> result(
            SelectionConverter::convert(c.mode, t.sync(), std::set<fltapi::Record*>(c.records.begin(), c.records.end())));
        if (c.expected < 0)
        {
            EXPECT_EQ(result, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(result, nullptr) << c.what;
        EXPECT_EQ(result->getMode(), c.mode) << c.what;
        EXPECT_EQ(result->getNumPrimitives(), c.expected) << c.what;
    }
}

TEST(SelectionConversion, ListedRecordsConvertAsTheirSet)
{
    // In any order, a record listed twice, a face with its parent: the same selection
    // as the set of them, its display vertices included.
    Tree t;
    const std::vector<std::vector<fltapi::Record*>> lists = {
        {t.f[3], t.f[0], t.f[2], t.f[1]},
        {t.f[2], t.o1, t.f[2], t.s1},
        {t.g1},
        {},
    };
    for (int mode : {VERTEX_MODE, EDGE_MODE, POLYGON_MODE, OBJECT_MODE})
        for (size_t k = 0; k < lists.size(); ++k)
        {
            const auto& records = lists[k];
            std::unique_ptr<Selection> listed(SelectionConverter::convertListed(mode, t.sync(), records));
            std::unique_ptr<Selection> set(
                SelectionConverter::convert(mode, t.sync(), std::set<fltapi::Record*>(records.begin(), records.end())));
            ASSERT_EQ(listed == nullptr, set == nullptr) << mode << " " << k;
            if (!set) continue;
            EXPECT_TRUE(*listed == *set) << mode << " " << k;
            EXPECT_EQ(listed->getNumPrimitives(), set->getNumPrimitives()) << mode << " " << k;
            auto* a = dynamic_cast<VertexSelection*>(listed.get());
            auto* b = dynamic_cast<VertexSelection*>(set.get());
            if (!a || !b) continue;
            ASSERT_EQ(a->getDisplayVertices().size(), b->getDisplayVertices().size()) << k;
            for (size_t i = 0; i < a->getDisplayVertices().size(); ++i)
            {
                const DisplayVertex& x = a->getDisplayVertices()[i];
                const DisplayVertex& y = b->getDisplayVertices()[i];
                EXPECT_TRUE(x.getPolygon() == y.getPolygon() && x.getIndex() == y.getIndex()) << k << " " << i;
            }
        }
}

TEST(SelectionConversion, FacesToVerticesAsTheListsBelowThem)
{
    // A face selection converts to the vertices of the lists found below its faces,
    // whether it reads them from the polygons it holds or they must be searched for
    // (a subface below a face, a face hidden in place since its polygon was looked up).
    Tree t;
    auto hide = [&t](fltapi::FaceRecord* face, bool on) {
        face->setHidden(on);
        t.sync()->updateHiddenFaces({face}, false);
    };
    const struct
    {
        const char* name;
        std::vector<fltapi::FaceRecord*> faces;
        fltapi::FaceRecord* hidden; // hidden after the selection is made
        int count;
    } cases[] = {
        {"plain faces, out of order", {t.f[3], t.f[1], t.f[2]}, nullptr, 12},
        {"a face with its subface below it", {t.f[0], t.f[2]}, nullptr, 11},
        {"a subface alone", {t.s1, t.f[3]}, nullptr, 7},
        {"a face hidden since", {t.f[1], t.f[2]}, t.f[2], 8},
        {"none", {}, nullptr, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Selection> faces(t.faces(c.faces));
        if (c.hidden) hide(c.hidden, true);
        std::unique_ptr<Selection> converted(faces->convert(VERTEX_MODE, t.sync()));
        std::unique_ptr<Selection> searched(SelectionConverter::convert(
            VERTEX_MODE, t.sync(), std::set<fltapi::Record*>(c.faces.begin(), c.faces.end())));
        ASSERT_TRUE(converted && searched);
        auto& a = dynamic_cast<VertexSelection&>(*converted);
        auto& b = dynamic_cast<VertexSelection&>(*searched);
        EXPECT_EQ(a.getNumPrimitives(), c.count);
        EXPECT_TRUE(a == b);
        expectSameItems(a, b);
        osg::Vec3d min1, max1, min2, max2;
        a.getBoundingBox(min1, max1);
        b.getBoundingBox(min2, max2);
        EXPECT_TRUE(min1 == min2 && max1 == max2);
        if (c.hidden) hide(c.hidden, false);
    }
}

TEST(SelectionConversion, LightPointsOfTheHeaderAndSelectionKinds)
{
    Tree t([](Tree& t) {
        t.b.add<fltapi::LightPointRecord>(t.g1, 111);
        t.b.add<fltapi::IndexedLightPointRecord>(t.g2, 130);
    });
    std::unique_ptr<Selection> header(t.node(t.b.header));
    std::unique_ptr<Selection> lights(header->convert(LIGHTPOINT_MODE, t.sync()));
    ASSERT_NE(lights, nullptr);
    EXPECT_EQ(lights->getNumPrimitives(), 2);

    // The edges of the quad run along its vertex order, the closing edge included.
    std::unique_ptr<Selection> face(t.node(t.f[1]));
    std::unique_ptr<Selection> edges(face->convert(EDGE_MODE, t.sync()));
    std::set<std::string> names = edges->getNames();
    EXPECT_EQ(names, (std::set<std::string>{"f2/E0", "f2/E1", "f2/E2", "f2/E3"}));
}

TEST(ConvertSelection, MergesKindsAndRecords)
{
    Tree t;
    // A face and a group converted to edges: one edge selection of both.
    std::unique_ptr<Selection> face(t.node(t.f[3]));
    t.set().setSelection(face.get(), false);
    {
        std::unique_ptr<Selection> lod(SelectionConverter::convert(LOD_MODE, t.sync(), {t.g1}));
        EXPECT_EQ(lod->getNumPrimitives(), 0);
    }
    EXPECT_TRUE(t.set().convertSelection(EDGE_MODE, true));
    EXPECT_EQ(t.count(EDGE_MODE), 4);
    EXPECT_EQ(t.lastScript(), "zelk.convertSelection(\"EDGE\")");
    // Edges to polygons: no kind converts; false and unchanged.
    EXPECT_FALSE(t.set().convertSelection(POLYGON_MODE, false));
    EXPECT_EQ(t.count(EDGE_MODE), 4);
    // Faces to LOD empty the selection and report true.
    t.selectOnly(t.f[1]);
    EXPECT_TRUE(t.set().convertSelection(LOD_MODE, false));
    EXPECT_EQ(t.set().getNumPrimitives(), 0u);
    // An empty selection converts to nothing.
    EXPECT_FALSE(t.set().convertSelection(POLYGON_MODE, false));
}

TEST(SelectAll, DescentRulesByMode)
{
    Tree t([](Tree& t) { t.b.add<fltapi::LightPointRecord>(t.g1, 111); });
    struct Case
    {
        int mode;
        unsigned expected;
    };
    // Polygons stop at faces: subfaces never; edges and vertices reach subfaces.
    const std::vector<Case> cases = {{POLYGON_MODE, 4},    {EDGE_MODE, 19},       {VERTEX_MODE, 19},
                                     {OBJECT_MODE, 1},     {HEADER_MODE, 1},      {LOD_MODE, 0},
                                     {LIGHTPOINT_MODE, 1}, {LIGHTPOINTSYSTEM_MODE, 0}};
    for (const Case& c : cases)
    {
        t.set().clear(false, false);
        t.set().selectAll(c.mode, true, true);
        EXPECT_EQ(t.set().getNumPrimitives(), c.expected) << Util::selectionModeToString(c.mode);
    }
    // Nested groups go to the overlap rule: the outer one stays.
    t.set().selectAll(GROUP_MODE, true, true);
    EXPECT_EQ(t.count(GROUP_MODE), 1);
    EXPECT_TRUE(t.set().isRecordSelected(t.g1));
}

TEST(SelectAll, CommandsAndInvert)
{
    CatchingHooks hooks;
    Tree t;
    t.set().selectAll(POLYGON_MODE, true, true);
    ASSERT_EQ(t.commands(), 1u);
    EXPECT_EQ(t.lastScript(), "zelk.selectAll(\"POLYGON\")");
    const std::string help = t.model->history.getUndoList().back()->getDescriptionText();
    EXPECT_NE(help.find("--   \"LIGHTPOINTSYSTEM\"\n--   \"HEADER\"\n-- returns:"), std::string::npos);
    // Already wholly selected: no command.
    t.set().selectAll(POLYGON_MODE, true, true);
    EXPECT_EQ(t.commands(), 1u);
    // clearFirst false adds to the other kinds.
    t.set().selectAll(OBJECT_MODE, false, false);
    EXPECT_EQ(t.set().getNumSelections(), 2u);

    // Invert twice restores and records twice.
    t.set().clear(false, false);
    t.selectOnly(t.f[1]);
    const size_t before = t.commands();
    t.set().invertSelection(POLYGON_MODE, true);
    EXPECT_EQ(t.count(POLYGON_MODE), 3);
    EXPECT_FALSE(t.set().isRecordSelected(t.f[1]));
    t.set().invertSelection(POLYGON_MODE, true);
    EXPECT_EQ(t.count(POLYGON_MODE), 1);
    EXPECT_TRUE(t.set().isRecordSelected(t.f[1]));
    EXPECT_EQ(t.commands(), before + 2);
    EXPECT_EQ(t.lastScript(), "zelk.invertSelection(\"POLYGON\")");
    // A kind that does not exist: nothing changes, a command all the same.
    t.set().invertSelection(LOD_MODE, true);
    EXPECT_EQ(t.commands(), before + 3);
    EXPECT_EQ(t.set().getNumPrimitives(), 1u);
    EXPECT_TRUE(hooks.warnings.empty());
}

TEST(SelectAll, DocumentWithoutFileDoesNothing)
{
    SelectionModel model(nullptr);
    model.selection.selectAll(POLYGON_MODE, true, true);
    model.selection.invertSelection(POLYGON_MODE, true);
    EXPECT_TRUE(model.history.getUndoList().empty());
}

TEST(SelectChildrenParentsPrevious, Navigation)
{
    Tree t;
    t.selectOnly(t.g2);
    t.set().selectChildren(true);
    EXPECT_TRUE(t.set().isRecordSelected(t.o1));
    EXPECT_EQ(t.lastScript(), "zelk.selectChildren()");
    // A face with a subface: the subface and the face's vertices.
    t.selectOnly(t.f[0]);
    t.set().selectChildren(false);
    EXPECT_TRUE(t.set().isRecordSelected(t.s1));
    EXPECT_EQ(t.count(VERTEX_MODE), 4);
    // A face without subface stays as it is.
    t.selectOnly(t.f[1]);
    const size_t before = t.commands();
    t.set().selectChildren(true);
    EXPECT_EQ(t.commands(), before);
    EXPECT_TRUE(t.set().isRecordSelected(t.f[1]));

    // Parents of vertices of two faces: both faces.
    {
        FltVertexSet vertices;
        vertices.insert(makeFltVertex(t.f[1]->getVertexList(), 0));
        vertices.insert(makeFltVertex(t.f[2]->getVertexList(), 3));
        VertexSelection v(t.sync(), vertices);
        t.set().setSelection(&v, false);
    }
    t.set().selectParents(true);
    EXPECT_EQ(t.count(POLYGON_MODE), 2);
    EXPECT_EQ(t.lastScript(), "zelk.selectParents()");
    // Parents of the header: nothing, nothing recorded.
    t.selectOnly(t.b.header);
    const size_t atHeader = t.commands();
    t.set().selectParents(true);
    EXPECT_EQ(t.commands(), atHeader);
    EXPECT_TRUE(t.set().isRecordSelected(t.b.header));
}

TEST(SelectChildrenParentsPrevious, PreviousTogglesAndSkipsRemovedRecords)
{
    Tree t;
    std::unique_ptr<Selection> a(t.node(t.f[1]));
    std::unique_ptr<Selection> b(t.node(t.f[2]));
    t.set().setSelection(a.get(), true);
    t.set().setSelection(b.get(), true);
    t.set().selectPrevious(true);
    EXPECT_TRUE(t.set().isRecordSelected(t.f[1]));
    EXPECT_FALSE(t.set().isRecordSelected(t.f[2]));
    t.set().selectPrevious(true);
    EXPECT_TRUE(t.set().isRecordSelected(t.f[2]));
    EXPECT_EQ(t.lastScript(), "zelk.selectPrevious()");

    // f2 leaves the tree (kept alive by the test, as by a cut): never re-selected.
    osg::ref_ptr<fltapi::Record> kept = t.f[1];
    std::unique_ptr<Selection> both(new FaceSelection(t.sync(), FaceSelection::Records{t.f[1], t.f[3]}));
    t.set().setSelection(both.get(), true);
    t.set().setSelection(b.get(), true);
    t.set().clear(false, false);
    t.o1->removeChild(t.f[1]);
    t.set().selectPrevious(false);
    EXPECT_FALSE(t.set().isRecordSelected(t.f[1]));
    EXPECT_TRUE(t.set().isRecordSelected(t.f[3]));
    EXPECT_EQ(t.set().getNumPrimitives(), 1u);
}

TEST(SelectByName, NameGrammar)
{
    Tree t;
    struct Case
    {
        std::set<std::string> names;
        bool caseSensitive;
        int mode;
        std::set<std::string> selected;
    };
    const std::vector<Case> cases = {
        {{"f2"}, true, POLYGON_MODE, {"f2"}},
        {{"f2/V2"}, true, VERTEX_MODE, {"f2/V2"}},
        {{"f2/E3"}, true, EDGE_MODE, {"f2/E3"}},
        {{"f2/v2"}, false, VERTEX_MODE, {"f2/V2"}},
        {{"g1", "G1"}, false, GROUP_MODE, {"g1"}},
        {{"F2"}, true, POLYGON_MODE, {}},
        {{"f2/V9"}, true, VERTEX_MODE, {}},
    };
    for (const Case& c : cases)
    {
        t.selectOnly(t.f[3]);
        t.set().selectByName(c.names, c.caseSensitive, false, true);
        Selection* s = t.set().getSelectionForMode(c.mode);
        EXPECT_EQ(s ? s->getNames() : std::set<std::string>(), c.selected) << *c.names.begin();
        if (c.selected.empty())
        {
            EXPECT_EQ(t.set().getNumPrimitives(), 0u) << *c.names.begin();
        }
    }
    // A group and a face in one step, one command.
    t.set().clear(false, false);
    const size_t before = t.commands();
    t.set().selectByName(std::set<std::string>{"g2", "f3"}, true, false, true);
    EXPECT_EQ(t.commands(), before + 1);
    EXPECT_EQ(t.set().getNumSelections(), 2u);
    EXPECT_EQ(t.lastScript(), "zelk.selectByName(\"f3\", \"g2\", true, false)");
    // No match with addToSelection: nothing changes, nothing recorded.
    t.set().selectByName("nothing", true, true, true);
    EXPECT_EQ(t.commands(), before + 1);
    EXPECT_EQ(t.set().getNumSelections(), 2u);
    // Without recording, a change still leaves a command.
    t.set().selectByName("f4", true, false, false);
    EXPECT_EQ(t.commands(), before + 2);
}

TEST(SelectByName, QuotedNamesReplayAsOneCall)
{
    Tree t;
    const std::string name = "a\"); os.exit(1) --\\\n";
    t.f[2]->setName(name, true);
    t.set().selectByName(name, true, false, true);
    ASSERT_TRUE(t.set().isRecordSelected(t.f[2]));
    EXPECT_EQ(t.lastScript(), "zelk.selectByName(\"a\\\"); os.exit(1) --\\\\\\n\", true, false)");
}

namespace {

/// A unit box of six quads wound outwards, corners offset by `jitter` per face.
struct Box
{
    explicit Box(double jitter = 0.0, bool flipTop = false, bool dropTop = false)
    {
        auto* o = static_cast<fltapi::PrimNodeRecord*>(b.node(b.header, 4));
        const osg::Vec3d p[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
        const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
        for (int q = 0; q < 6; ++q)
        {
            if (q == 1 && dropTop) continue;
            std::vector<osg::Vec3d> corners;
            for (int k = 0; k < 4; ++k) corners.push_back(p[quads[q][k]] + osg::Vec3d(jitter * q, -jitter * q, 0));
            if (q == 1 && flipTop) std::reverse(corners.begin(), corners.end());
            b.face(o, corners);
        }
        model = std::make_unique<SelectionModel>(b.file.get());
        model->build();
    }
    int naked()
    {
        model->selection.clear(false, false);
        model->selection.selectNakedEdges(true);
        Selection* edges = model->selection.getSelectionForMode(EDGE_MODE);
        return edges ? edges->getNumPrimitives() : 0;
    }
    displaytest::Builder b;
    std::unique_ptr<SelectionModel> model;
};

struct ToleranceScope
{
    explicit ToleranceScope(double t) : old(Preferences::instance()->tolerance) { Preferences::instance()->tolerance = t; }
    ~ToleranceScope() { Preferences::instance()->tolerance = old; }
    double old;
};

} // namespace

TEST(GeometricFilters, NakedEdges)
{
    ToleranceScope tolerance(0.0001);
    EXPECT_EQ(Box().naked(), 0);
    EXPECT_EQ(Box(0.0, false, true).naked(), 4);
    EXPECT_EQ(Box(0.0, true).naked(), 8);
    // Edges meet only at the same end positions: a crack narrower than the
    // tolerance leaves every edge of the shifted faces naked.
    EXPECT_EQ(Box(0.00001).naked(), 24);
    EXPECT_EQ(Box(0.001).naked(), 24);
    {
        ToleranceScope zero(0.0);
        EXPECT_EQ(Box().naked(), 24);
    }
    // Nothing selected: two steps, undoing the second returns to all edges.
    Box box;
    box.naked();
    const auto& undo = box.model->history.getUndoList();
    ASSERT_EQ(undo.size(), 2u);
    EXPECT_EQ(undo.front()->getScriptText(), "zelk.selectAll(\"HEADER\")");
    EXPECT_EQ(undo.back()->getScriptText(), "zelk.selectNakedEdges()");
    box.model->history.undo();
    EXPECT_EQ(box.model->selection.getSelectionForMode(EDGE_MODE)->getNumPrimitives(), 24);
}

TEST(GeometricFilters, NumberOfVerticesSliversAndLocation)
{
    ToleranceScope tolerance(0.0001);
    fltapi::FaceRecord* tri = nullptr;
    Tree t([&tri](Tree& t) {
        tri = t.b.face(t.g1, {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}});
        t.b.face(t.g1, {{0, 0, 7}, {0.00001, 0.00002, 3}});
    });
    struct Case
    {
        const char* what;
        std::function<void()> run;
        int mode;
        int expected;
    };
    const std::vector<Case> cases = {
        {"triangles of the model, not subfaces", [&] { t.set().selectByNumberOfVertices(3, false, true); }, POLYGON_MODE, 1},
        {"triangles below g1 (subfaces are not searched)",
         [&] {
             t.selectOnly(t.g1);
             t.set().selectByNumberOfVertices(3, true, true);
         },
         POLYGON_MODE, 1},
        {"negative count", [&] { t.set().selectByNumberOfVertices(-1, false, true); }, POLYGON_MODE, 0},
        {"slivers: the two-vertex face", [&] { t.set().selectSliverPolygons(true); }, POLYGON_MODE, 1},
        {"vertices at the origin, any z", [&] { t.set().selectVerticesByLocation(0, 0, true); }, VERTEX_MODE, 4},
        {"vertices in a vertex-only scope",
         [&] { t.set().selectVerticesByLocation(0, 0, true); }, VERTEX_MODE, 0},
    };
    for (const Case& c : cases)
    {
        if (std::string(c.what).find("vertex-only") == std::string::npos && std::string(c.what).find("below") == std::string::npos)
            t.set().clear(false, false);
        const size_t before = t.commands();
        c.run();
        EXPECT_EQ(t.count(c.mode), c.expected) << c.what;
        EXPECT_EQ(t.commands(), before + 1) << c.what;
    }
    EXPECT_TRUE(t.set().getNumPrimitives() == 0);
    t.set().clear(false, false);
    t.set().selectByNumberOfVertices(3, false, true);
    EXPECT_TRUE(t.set().isRecordSelected(tri));
    EXPECT_EQ(t.lastScript(), "zelk.selectByNumberOfVertices(3, false)");
}

TEST(SoftSelection, WeightFunctionsOnAGrid)
{
    const double pi = 3.141592653589793;
    const std::vector<std::function<double(double)>> formulas = {
        [](double t) { return t; },
        [pi](double t) { return std::sin(2 * pi * t - pi); },
        [](double t) { return std::sqrt(t); },
        [](double t) { return t * t; },
        [](double t) { return std::pow(t, 1.0 / 3.0); },
        [](double t) { return t * t * t; },
    };
    const osg::Vec3d centre(1, -2, 0.5);
    const double radius = 4.0;
    for (int kind = 0; kind < 6; ++kind)
    {
        std::unique_ptr<SoftSelection::WeightFunction> f(SoftSelection::createWeightFunction(kind));
        ASSERT_NE(f, nullptr);
        for (int i = -5; i <= 5; ++i)
            for (int j = -5; j <= 5; ++j)
            {
                const osg::Vec3d p = centre + osg::Vec3d(0.7 * i, 0.5 * j, 0.1 * i * j);
                const double d = (p - centre).length();
                const double expected = d >= radius ? 0.0 : formulas[kind]((radius - d) / radius);
                EXPECT_NEAR(f->weight(p, centre, radius), expected, 1e-12) << kind << " at " << i << "," << j;
            }
        EXPECT_EQ(f->weight(centre + osg::Vec3d(radius, 0, 0), centre, radius), 0.0);
        EXPECT_EQ(f->weight(centre, centre, 0.0), 0.0);
    }
    std::unique_ptr<SoftSelection::WeightFunction> sine(SoftSelection::createWeightFunction(1));
    const double expected[] = {0, 1, 0, -1, 0};
    for (int d = 0; d <= 4; ++d)
        EXPECT_NEAR(sine->weight(osg::Vec3d(d, 0, 0), osg::Vec3d(), 4.0), expected[d], 1e-12);
    EXPECT_EQ(SoftSelection::createWeightFunction(6), nullptr);
}

TEST(SoftSelection, EntriesWeightsAndParameters)
{
    // Without a main window the program runs scripts: weights are computed without the panel.
    Tree t;
    SoftSelection& soft = t.set().getSoftSelection();
    EXPECT_EQ(soft.getScriptParameterValues(), "false, 10, \"LINEAR\", \"WEIGHT_PER_VERTEX\"");
    // Inactive: every record weighs 1.
    EXPECT_EQ(soft.getWeight(t.f[0]), 1.0);
    soft.setActive(true);
    soft.selectionChanged(true);
    // A record without an entry weighs nothing (it stays where it is).
    EXPECT_EQ(soft.getWeight(t.f[0]), 0.0);

    // Per vertex: the four corners of f3 at x 6..7 around a pivot at (6, 0, 0).
    t.selectOnly(t.f[2]);
    t.set().setPivot(osg::Vec3d(6, 0, 0), 2, true);
    soft.pivotChanged(osg::Vec3d(6, 0, 0), 0);
    soft.setRadius(2.0);
    soft.selectionChanged(true);
    EXPECT_EQ(soft.getNumEntries(), 4u);
    fltapi::VertexListRecord* list = t.f[2]->getVertexList();
    EXPECT_NEAR(soft.getWeight(list->getVertex(0)), 1.0, 1e-12);
    EXPECT_NEAR(soft.getWeight(list->getVertex(2)), (2.0 - std::sqrt(2.0)) / 2.0, 1e-12);
    soft.setWeightFunction("SQUARE");
    EXPECT_EQ(soft.getWeightFunctionName(), "SQUARE");
    EXPECT_NEAR(soft.getWeight(list->getVertex(1)), 0.25, 1e-12);
    soft.setWeightFunction("linear");
    EXPECT_EQ(soft.getWeightFunctionName(), "LINEAR");

    // Per primitive: the face's world centre (6.5, 0.5, 0), at distance sqrt(0.5).
    soft.setWeightMode(SoftSelection::WEIGHT_PER_PRIMITIVE);
    soft.selectionChanged(true);
    EXPECT_EQ(soft.getNumEntries(), 1u);
    EXPECT_NEAR(soft.getWeight(t.f[2]), (2.0 - std::sqrt(0.5)) / 2.0, 1e-9);
    soft.remapVertex(t.f[2], t.f[3]);
    EXPECT_NEAR(soft.getWeight(t.f[3]), (2.0 - std::sqrt(0.5)) / 2.0, 1e-9);
    EXPECT_EQ(soft.getWeight(t.f[2]), 0.0);
}

TEST(ExpandToSelections, OpensContractedAncestors)
{
    Tree t;
    auto contract = [](fltapi::Record* r, bool on) { ModUserData::get(r)->setContracted(on); };
    auto contracted = [](fltapi::Record* r) { return ModUserData::get(r)->isContracted(); };

    contract(t.g1, true);
    contract(t.g2, true);
    t.selectOnly(t.f[1]);
    ExpandToSelectionsVisitor first(&t.set());
    t.b.header->accept(first);
    EXPECT_TRUE(first.isChanged());
    EXPECT_FALSE(contracted(t.g1));
    EXPECT_FALSE(contracted(t.g2));

    // Below expanded groups nothing changes.
    ExpandToSelectionsVisitor again(&t.set());
    t.b.header->accept(again);
    EXPECT_FALSE(again.isChanged());

    // A selected vertex under a contracted object opens it and the groups above.
    for (fltapi::Record* r : std::vector<fltapi::Record*>{t.g1, t.g2, t.o1}) contract(r, true);
    {
        FltVertexSet vertices;
        vertices.insert(makeFltVertex(t.f[3]->getVertexList(), 1));
        VertexSelection v(t.sync(), vertices);
        t.set().setSelection(&v, false);
    }
    EXPECT_TRUE(expandHierarchyToSelection(t.set()));
    EXPECT_FALSE(contracted(t.g1));
    EXPECT_FALSE(contracted(t.o1));

    // A selected contracted group stays contracted; its contracted ancestor opens.
    contract(t.g1, true);
    contract(t.g2, true);
    t.selectOnly(t.g2);
    EXPECT_TRUE(expandHierarchyToSelection(t.set()));
    EXPECT_FALSE(contracted(t.g1));
    EXPECT_TRUE(contracted(t.g2));

    // Without a selection set only the selected marks count.
    t.set().clear(false, false);
    contract(t.g1, true);
    {
        FltVertexSet vertices;
        vertices.insert(makeFltVertex(t.f[3]->getVertexList(), 1));
        VertexSelection v(t.sync(), vertices);
        t.set().setSelection(&v, false);
    }
    ExpandToSelectionsVisitor noSet(nullptr);
    t.b.header->accept(noSet);
    EXPECT_FALSE(noSet.isChanged());
    EXPECT_TRUE(contracted(t.g1));
}

TEST(SelectAll, InvertShowsThePolygonsOfWhatItSelects)
{
    // Inverting from none, from some and from every face: the member always holds the
    // display polygons of its faces, as a selection of those faces made afresh does,
    // and its highlight draws them.
    Box box;
    SelectionSet& set = box.model->selection;
    Sync* sync = &box.model->sync;
    std::vector<fltapi::FaceRecord*> faces;
    for (const auto& node : box.b.header->getChildren())
        if (node->getOpcode() == 4)
            for (const auto& child : node->asPrimNode()->getChildren())
                if (auto* face = dynamic_cast<fltapi::FaceRecord*>(child.get())) faces.push_back(face);
    ASSERT_EQ(faces.size(), 6u);
    auto expectShown = [&](size_t count) {
        auto* member = dynamic_cast<FaceSelection*>(set.getSelectionForMode(POLYGON_MODE));
        if (count == 0)
        {
            EXPECT_EQ(member, nullptr);
            return;
        }
        ASSERT_NE(member, nullptr);
        EXPECT_EQ(member->getNumPrimitives(), static_cast<int>(count));
        FaceSelection fresh(sync, member->getRecords());
        ASSERT_EQ(member->getPolygons().size(), count);
        EXPECT_TRUE(std::equal(member->getPolygons().begin(), member->getPolygons().end(), fresh.getPolygons().begin()));
        EXPECT_GT(member->getNode()->asGroup()->getNumChildren(), 0u);
    };
    set.invertSelection(POLYGON_MODE, true);
    expectShown(6);
    set.invertSelection(POLYGON_MODE, true);
    expectShown(0);
    std::unique_ptr<Selection> two(new FaceSelection(sync, FaceSelection::Records({faces[1], faces[4]})));
    set.select(two.get(), false);
    set.invertSelection(POLYGON_MODE, true);
    expectShown(4);
    EXPECT_FALSE(set.isRecordSelected(faces[1]));
    EXPECT_TRUE(set.isRecordSelected(faces[2]));
    // Undone, each step gives back the selection before it.
    box.model->history.undo();
    expectShown(2);
    set.invertSelection(POLYGON_MODE, true);
    set.invertSelection(POLYGON_MODE, true);
    expectShown(2);
    set.selectAll(POLYGON_MODE, true, false);
    set.invertSelection(POLYGON_MODE, true);
    expectShown(0);
    box.model->history.undo();
    expectShown(6);
}
