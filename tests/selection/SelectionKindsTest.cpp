// The selection kinds: vertex and side handles, node kinds, light points and the
// records without a kind of their own.

#include "SelectionTestSupport.h"

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionKinds.h>
#include <selection/VertexSelection.h>

#include <fltapi/LightPointRecords.h>
#include <fltapi/MeasureVisitors.h>
#include <fltapi/TransformRecords.h>

#include <display/DisplaySync.h>

#include <osg/Geometry>
#include <osg/NodeVisitor>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>

using namespace seltest;

namespace {

using Names = std::set<std::string>;

FltEdge* side(fltapi::FaceRecord* face, int from, int to)
{
    return new FltEdge(makeFltVertex(face->getVertexList(), from).get(),
                       makeFltVertex(face->getVertexList(), to).get());
}

bool isMarked(fltapi::Record* record)
{
    const ModUserData* data = ModUserData::find(record);
    return data && data->isSelected();
}

using Points = std::vector<std::pair<osg::Vec3, osg::Vec3>>;

/// The points (position, normal) of the highlight geometries below a node, geometry
/// by geometry in the order drawn; with `eachGeometryOnce`, a geometry reached twice
/// (the two looks share it) gives its points once.
Points drawnPoints(osg::Node* node, bool eachGeometryOnce = false)
{
    struct Collect : osg::NodeVisitor
    {
        explicit Collect(bool once) : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), once(once) {}
        void apply(osg::Geometry& geometry) override
        {
            const auto* positions = dynamic_cast<const osg::Vec3Array*>(geometry.getVertexArray());
            const auto* normals = dynamic_cast<const osg::Vec3Array*>(geometry.getNormalArray());
            if (!positions || !normals || (once && !seen.insert(&geometry).second)) return;
            for (size_t i = 0; i < positions->size() && i < normals->size(); ++i)
                points.emplace_back((*positions)[i], (*normals)[i]);
        }
        bool once;
        std::set<const osg::Geometry*> seen;
        Points points;
    } collect(eachGeometryOnce);
    if (node) node->accept(collect);
    return collect.points;
}

/// The highlight's points below a node, each geometry once, sorted.
Points highlightPoints(osg::Node* node)
{
    Points points = drawnPoints(node, true);
    std::sort(points.begin(), points.end());
    return points;
}

/// Adds a light point under g1 whose list holds two vertices of its own; returns the list.
fltapi::VertexListRecord* addLightPointList(Tree& t)
{
    auto* light = t.b.add<fltapi::LightPointRecord>(t.g1, 111);
    auto* list = t.b.add<fltapi::VertexListRecord>(light, 72);
    for (int i = 0; i < 2; ++i)
    {
        fltapi::Record* v = t.b.file->createRecord(69);
        fltapi::setVertexCoordinates(v, osg::Vec3d(i, 5, 0));
        list->addVertex(v);
    }
    return list;
}

} // namespace

TEST(SelectionKinds, VerticesAndSidesAreTheirListPositions)
{
    displaytest::Builder b;
    auto* object = b.node(b.header, 4);
    fltapi::FaceRecord* t = b.face(object, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    fltapi::FaceRecord* u = b.face(object, {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    t->setName("t", true);
    u->setName("u", true);

    // The same corner through two faces is two vertices; removing one leaves the other.
    FltVertexSet corners{makeFltVertex(t->getVertexList(), 1), makeFltVertex(u->getVertexList(), 0)};
    VertexSelection vertices(nullptr, corners);
    EXPECT_EQ(vertices.getNumPrimitives(), 2);
    VertexSelection one(nullptr, FltVertexSet{makeFltVertex(t->getVertexList(), 1)});
    EXPECT_TRUE(vertices.remove(one));
    EXPECT_EQ(vertices.getNames(), Names({"u/V0"}));
    EXPECT_FALSE(vertices.remove(one));

    // A side and its reverse are two edges; the triangle's sides convert to its corners.
    EdgeSelection sides(nullptr, FltEdgeSet{side(t, 0, 1), side(t, 1, 2), side(t, 2, 0)});
    EdgeSelection reversed(nullptr, FltEdgeSet{side(t, 1, 0)});
    EXPECT_FALSE(sides.remove(reversed));
    sides.toggle(reversed);
    EXPECT_EQ(sides.getNumPrimitives(), 4);
    sides.toggle(reversed);
    std::unique_ptr<Selection> ends(sides.convert(VERTEX_MODE, nullptr));
    ASSERT_TRUE(ends);
    EXPECT_EQ(ends->getNames(), Names({"t/V0", "t/V1", "t/V2"}));
    EXPECT_EQ(sides.convert(POLYGON_MODE, nullptr), nullptr);
    EXPECT_EQ(vertices.convert(EDGE_MODE, nullptr), nullptr);

    // A replaced list: same positions, new names; a copy made before keeps its own handles.
    std::unique_ptr<Selection> before(sides.clone(nullptr));
    osg::ref_ptr<fltapi::Record> list = b.file->createRecord(72);
    for (int i = 0; i < 3; ++i) static_cast<fltapi::VertexListRecord*>(list.get())->addVertex(b.file->createRecord(69));
    fltapi::FaceRecord* w = b.face(object, {{5, 5, 5}, {6, 5, 5}, {5, 6, 5}});
    w->setName("w", true);
    w->removeChild(w->getVertexList());
    w->addChild(list.get(), true);
    sides.replaceRecord(t->getVertexList(), list.get(), nullptr);
    EXPECT_EQ(sides.getNames(), Names({"w/E0", "w/E1", "w/E2"}));
    EXPECT_EQ(before->getNames(), Names({"t/E0", "t/E1", "t/E2"}));
    EXPECT_TRUE(*before != sides);
    osg::Vec3d min, max;
    vertices.getBoundingBox(min, max);
    EXPECT_EQ(min, osg::Vec3d(1, 0, 0));
    EXPECT_EQ(max, osg::Vec3d(1, 0, 0));

    // Copies of a vertex selection share its handles: whichever one changes, the others stay.
    const Names allOfT{"t/V0", "t/V1", "t/V2"};
    VertexSelection original(nullptr, FltVertexSet{makeFltVertex(t->getVertexList(), 0),
                                                   makeFltVertex(t->getVertexList(), 1),
                                                   makeFltVertex(t->getVertexList(), 2)});
    std::unique_ptr<Selection> removed(original.clone(nullptr));
    std::unique_ptr<Selection> kept(original.clone(nullptr));
    EXPECT_TRUE(removed->remove(one));
    EXPECT_EQ(removed->getNames(), Names({"t/V0", "t/V2"}));
    original.toggle(one);
    original.add(vertices);
    EXPECT_EQ(original.getNames(), Names({"t/V0", "t/V2", "u/V0"}));
    std::unique_ptr<Selection> moved(kept->clone(nullptr));
    moved->replaceRecord(t->getVertexList(), list.get(), nullptr);
    EXPECT_EQ(moved->getNames(), Names({"w/V0", "w/V1", "w/V2"}));
    EXPECT_EQ(kept->getNames(), allOfT);
    EXPECT_TRUE(*removed != *kept);
    EXPECT_FALSE(kept->remove(*moved));
    EXPECT_TRUE(kept->remove(*kept));
    EXPECT_EQ(kept->getNumPrimitives(), 0);
    EXPECT_EQ(removed->getNames(), Names({"t/V0", "t/V2"}));
}

TEST(SelectionKinds, SortedItemsAreSetsUnderUnionDifferenceAndToggle)
{
    // Random sets against std::set, including the empty, equal and disjoint cases.
    std::mt19937 random(7);
    auto made = [&random](int n, int range) {
        std::vector<int> values;
        for (int i = 0; i < n; ++i) values.push_back(static_cast<int>(random() % static_cast<unsigned>(range)));
        return values;
    };
    auto same = [](const SortedItems<int>& items, const std::set<int>& expected) {
        return std::vector<int>(items.begin(), items.end()) == std::vector<int>(expected.begin(), expected.end());
    };
    for (int round = 0; round < 200; ++round)
    {
        const std::vector<int> a = made(round % 13, 1 + round % 20), b = made(round % 7, 1 + round % 20);
        const std::set<int> sa(a.begin(), a.end()), sb(b.begin(), b.end());
        std::set<int> both = sa, rest, either;
        both.insert(sb.begin(), sb.end());
        for (int v : sa)
            if (!sb.count(v)) rest.insert(v);
        for (int v : both)
            if (sa.count(v) != sb.count(v)) either.insert(v);
        const SortedItems<int> other(b);
        SortedItems<int> added(a), removed(a), toggled(a);
        added.add(other);
        EXPECT_EQ(removed.remove(other), rest.size() != sa.size());
        toggled.toggle(other);
        EXPECT_TRUE(same(SortedItems<int>(a), sa));
        EXPECT_TRUE(same(added, both));
        EXPECT_TRUE(same(removed, rest));
        EXPECT_TRUE(same(toggled, either));
        for (int v = 0; v < 21; ++v) EXPECT_EQ(added.contains(v), both.count(v) > 0);
    }
    // One at a time, and a set given itself.
    SortedItems<int> items(std::vector<int>{5, 1, 3});
    EXPECT_TRUE(items.insert(2));
    EXPECT_FALSE(items.insert(3));
    EXPECT_TRUE(items.erase(1));
    EXPECT_FALSE(items.erase(4));
    EXPECT_TRUE(same(items, {2, 3, 5}));
    EXPECT_EQ(*items.lowerBound(4), 5);
    items.add(items);
    EXPECT_EQ(items.size(), 3u);
    EXPECT_TRUE(items.remove(items));
    EXPECT_TRUE(items.empty());
    EXPECT_FALSE(items.remove(items));
}

TEST(SelectionKinds, RecordSetsAreSetsByIdUnderMergesAndMarks)
{
    // Records made in id order, met in any order; against std::set by id.
    displaytest::Builder b;
    std::vector<osg::ref_ptr<fltapi::Record>> made;
    std::vector<fltapi::GroupRecord*> groups;
    for (int i = 0; i < 24; ++i)
    {
        made.push_back(b.file->createRecord(2));
        groups.push_back(static_cast<fltapi::GroupRecord*>(made.back().get()));
    }
    using Expected = std::set<fltapi::GroupRecord*, fltapi::RecordPtrIdCompare>;
    using Records = RecordIdSet<fltapi::GroupRecord>;
    std::mt19937 random(11);
    auto pick = [&](int n) {
        std::vector<fltapi::GroupRecord*> some;
        for (int i = 0; i < n; ++i) some.push_back(groups[random() % groups.size()]);
        return some;
    };
    auto same = [](const Records& records, const Expected& expected) {
        return std::vector<fltapi::GroupRecord*>(records.begin(), records.end()) ==
               std::vector<fltapi::GroupRecord*>(expected.begin(), expected.end());
    };
    for (int round = 0; round < 200; ++round)
    {
        const auto a = pick(round % 17), b2 = pick(round % 9);
        const Expected ea(a.begin(), a.end()), eb(b2.begin(), b2.end());
        Records one(a), other(b2.begin(), b2.end()), byOne;
        for (auto* record : a) byOne.insert(record);
        EXPECT_TRUE(same(one, ea));
        EXPECT_TRUE(same(byOne, ea));
        for (auto* record : groups) EXPECT_EQ(one.count(record), ea.count(record));

        Expected both = ea, rest, either;
        both.insert(eb.begin(), eb.end());
        for (auto* record : ea)
            if (!eb.count(record)) rest.insert(record);
        for (auto* record : both)
            if (ea.count(record) != eb.count(record)) either.insert(record);
        Records added = one, removed = one, toggled = one;
        added.insert(other.begin(), other.end());
        Expected gone, left, joined;
        EXPECT_EQ(removed.remove(other, [&gone](fltapi::GroupRecord* r) { gone.insert(r); }), rest.size() != ea.size());
        toggled.toggle(other, [&left](fltapi::GroupRecord* r) { left.insert(r); },
                       [&joined](fltapi::GroupRecord* r) { joined.insert(r); });
        EXPECT_TRUE(same(added, both));
        EXPECT_TRUE(same(removed, rest));
        EXPECT_TRUE(same(toggled, either));
        // What left and joined is what the marks follow.
        for (auto* record : groups)
        {
            EXPECT_EQ(gone.count(record), ea.count(record) && eb.count(record));
            EXPECT_EQ(left.count(record), ea.count(record) && eb.count(record));
            EXPECT_EQ(joined.count(record), !ea.count(record) && eb.count(record));
        }
    }
    // One at a time: a record already held stays, erase by record and by position.
    Records records{groups[5], groups[1], groups[3]};
    EXPECT_TRUE(records.insert(groups[2]).second);
    EXPECT_FALSE(records.insert(groups[3]).second);
    EXPECT_EQ(records.erase(groups[1]), 1u);
    EXPECT_EQ(records.erase(groups[4]), 0u);
    records.erase(records.find(groups[5]));
    EXPECT_TRUE(same(records, {groups[2], groups[3]}));
    EXPECT_TRUE(records.find(groups[9]) == records.end());
}

TEST(SelectionKinds, VertexSelectionsShowTheSynchronisersDisplayVertices)
{
    // Faces (a subface among them) and a light point with two vertices of its own.
    fltapi::VertexListRecord* lightList = nullptr;
    Tree t([&lightList](Tree& t) { lightList = addLightPointList(t); });
    std::vector<fltapi::VertexListRecord*> lists = {lightList, t.s1->getVertexList()};
    for (fltapi::FaceRecord* face : t.f) lists.push_back(face->getVertexList());
    lists.push_back(t.f[2]->getVertexList()); // given twice: held once

    FltVertexSet handles;
    for (fltapi::VertexListRecord* list : lists)
        for (int i = 0; i < list->getNumVertices(); ++i) handles.insert(makeFltVertex(list, i));
    handles.insert(makeFltVertex(t.f[3]->getVertexList(), 9)); // beyond its list: nothing shows it
    const OsgVertexSet expected = t.sync()->getOsgVertices(handles);
    ASSERT_EQ(expected.size(), 21u);
    auto showsExpected = [&expected](const VertexSelection& selection) {
        const VertexSelection::DisplayVertices& shown = selection.getDisplayVertices();
        if (shown.size() != expected.size()) return false;
        auto it = shown.begin();
        for (const auto& vertex : expected)
        {
            if (it->getPolygon() != vertex->getPolygon() || it->getLightPointNode() != vertex->getLightPointNode() ||
                it->getIndex() != vertex->getIndex() || it->getPosition() != vertex->getPosition() ||
                it->getNormal() != vertex->getNormal() || it->getParentNode() != vertex->getParentNode())
                return false;
            ++it;
        }
        return true;
    };

    VertexSelection fromLists(t.sync(), lists);
    EXPECT_EQ(fromLists.getNumPrimitives(), 21);
    EXPECT_TRUE(showsExpected(fromLists));
    VertexSelection fromHandles(t.sync(), handles);
    EXPECT_EQ(fromHandles.getNumPrimitives(), 22);
    EXPECT_TRUE(showsExpected(fromHandles));
    std::unique_ptr<Selection> copy(fromHandles.clone(nullptr));
    copy->update(t.sync());
    EXPECT_TRUE(showsExpected(static_cast<VertexSelection&>(*copy)));
    // From picked display vertices: the vertices that they show.
    VertexSelection picked(t.sync(), expected);
    EXPECT_TRUE(picked == fromLists);
    EXPECT_TRUE(showsExpected(picked));
    // Its highlight draws a point at each display vertex, with the vertex's normal
    // (the light point's vertices as well as the faces').
    Points shownPoints;
    for (const auto& vertex : expected)
        shownPoints.emplace_back(osg::Vec3(vertex->getPosition()), vertex->getNormal());
    std::sort(shownPoints.begin(), shownPoints.end());
    EXPECT_EQ(highlightPoints(picked.getNode()), shownPoints);
    // The handles' names and order.
    std::vector<std::string> names;
    for (const SelectedVertex& vertex : fromLists.getVertices()) names.push_back(vertex.getName());
    std::vector<std::string> handleNames;
    for (const auto& vertex : t.sync()->getFltVertices(expected)) handleNames.push_back(vertex->getName());
    EXPECT_EQ(names, handleNames);
    // Removing a picked corner takes its display vertex too.
    VertexSelection one(t.sync(), FltVertexSet{makeFltVertex(t.f[1]->getVertexList(), 2)});
    EXPECT_TRUE(fromLists.remove(one));
    EXPECT_EQ(fromLists.getNumPrimitives(), 20);
    EXPECT_EQ(fromLists.getDisplayVertices().size(), 20u);
    EXPECT_FALSE(fromLists.getVertices().contains(SelectedVertex(t.f[1]->getVertexList(), 2)));
}

TEST(SelectionKinds, NodeSelectionsOfTheDisplay)
{
    displaytest::Builder b;
    auto* g1 = static_cast<fltapi::GroupRecord*>(b.node(b.header, 2));
    auto* g2 = static_cast<fltapi::GroupRecord*>(b.node(b.header, 2));
    g1->setName("same", true);
    g2->setName("same", true);
    b.face(g1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    SelectionModel model(b.file.get());
    model.build();
    Sync* sync = &model.sync;

    HeaderSelection fromNodes(sync, HeaderSelection::Nodes{});
    EXPECT_EQ(fromNodes.getNumPrimitives(), 1);
    HeaderSelection fromNoRecords(sync, HeaderSelection::Records{});
    EXPECT_EQ(fromNoRecords.getNumPrimitives(), 0);
    EXPECT_EQ(fromNoRecords.getNodes().size(), 1u);

    GroupSelection groups(sync, GroupSelection::Records{g1, g2});
    EXPECT_EQ(groups.getNames(), Names({"same"}));
    EXPECT_EQ(groups.getNodes().size(), 2u);
    osg::Vec3d min, max;
    groups.getBoundingBox(min, max);
    EXPECT_EQ(max, osg::Vec3d(1, 1, 0));
    groups.getDisplayBoundingBox(min, max);
    EXPECT_EQ(max, osg::Vec3d(1, 1, 0));

    GroupSelection first(sync, GroupSelection::Records{g1});
    groups.toggle(first);
    EXPECT_FALSE(isMarked(g1));
    groups.toggle(first);
    EXPECT_TRUE(isMarked(g1));
    EXPECT_TRUE(groups.remove(groups));
    EXPECT_EQ(groups.getNumPrimitives(), 0);

    // Replacement by another kind changes nothing.
    osg::ref_ptr<fltapi::Record> object = b.file->createRecord(4);
    first.replaceRecord(g1, object.get(), sync);
    EXPECT_EQ(first.getRecords().count(g1), 1u);
    osg::ref_ptr<fltapi::Record> copy = b.file->createRecord(2);
    first.replaceRecord(g1, copy.get(), sync);
    EXPECT_EQ(*first.getRecords().begin(), copy.get());

    osg::ref_ptr<fltapi::Record> external = b.file->createRecord(63);
    ExternalSelection externals(nullptr, ExternalSelection::Records{static_cast<fltapi::ExternalRecord*>(external.get())});
    EXPECT_TRUE(externals.containsExternalGeometry());
    EXPECT_FALSE(first.containsExternalGeometry());
}

TEST(SelectionKinds, FacesAreMeasuredUnderTheirOwnParentsPlacement)
{
    // Siblings share their parent's placement; faces of other parents (placed
    // otherwise, or below a placed parent) each keep their own.
    displaytest::Builder b;
    auto* right = b.node(b.header, 2);
    b.translate(right, {10, 0, 0});
    auto* up = b.node(b.header, 2);
    b.translate(up, {0, 20, 0});
    auto* inner = b.node(right, 2);
    auto* plain = b.node(b.header, 2);
    const std::vector<osg::Vec3d> unit = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    struct Case
    {
        std::vector<fltapi::PrimNodeRecord*> parents;
        osg::Vec3d min, max;
    };
    for (const Case& c : std::vector<Case>{{{right, right}, {10, 0, 0}, {11, 1, 0}},
                                           {{right, up, right}, {0, 0, 0}, {11, 21, 0}},
                                           {{up, inner}, {0, 0, 0}, {11, 21, 0}},
                                           {{inner, plain}, {0, 0, 0}, {11, 1, 0}},
                                           {{up, up, plain}, {0, 0, 0}, {1, 21, 0}}})
    {
        FaceSelection::Records faces;
        for (fltapi::PrimNodeRecord* parent : c.parents) faces.insert(b.face(parent, unit));
        FaceSelection selection(nullptr, faces);
        osg::Vec3d min, max;
        selection.getBoundingBox(min, max);
        EXPECT_EQ(min, c.min) << c.parents.size();
        EXPECT_EQ(max, c.max) << c.parents.size();
    }
}

namespace {

using PolygonLists = std::map<const osg::Array*, std::vector<std::vector<ZelkPolygon*>>>;

/// The polygon lists of the highlight geometries below a node, each geometry once
/// (the two looks of a placed geode share its transform): the source geometry's
/// vertex array -> the lists of the geometries that draw it, each in list order.
class HighlightLists : public osg::NodeVisitor
{
public:
    HighlightLists() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Geometry& geometry) override
    {
        const ZelkPolygonList* list = ZelkPolygonList::of(&geometry);
        if (!list || !_seen.insert(&geometry).second) return;
        std::vector<ZelkPolygon*> polygons;
        for (const auto& polygon : list->polygons()) polygons.push_back(polygon.get());
        lists[geometry.getVertexArray()].push_back(polygons);
    }
    PolygonLists lists;

private:
    std::set<const osg::Geometry*> _seen;
};

} // namespace

TEST(SelectionKinds, ManyFacesAreHighlightedAndMeasuredAsEachOnItsOwn)
{
    // Faces of two geometries in turn (two textures) and in runs, two with a subface,
    // and faces of a placed parent: the highlight's lists hold each selected polygon (and
    // the subfaces below it) in its own geometry's list in the selection's order, and
    // the box is the one each face's own walk under its parent's placement gives.
    fltapi::ObjectRecord* placed = nullptr;
    Tree t([&placed](Tree& t) {
        // Another texture pattern puts a face in another geometry.
        t.f[1]->setField<int16_t>(28, 7);
        t.f[3]->setField<int16_t>(28, 7);
        auto* moved = t.b.node(t.g1, 2);
        t.b.translate(moved, {0.5, -7, 3});
        placed = static_cast<fltapi::ObjectRecord*>(t.b.node(moved, 4));
        for (int i = 0; i < 5; ++i)
        {
            const double x = -0.0 - 2.0 * i;
            auto* face = t.b.face(placed, {{x, -0.0, -0.0}, {x - 1, 0, 0}, {x - 1, 1, 0}, {x, 1, -0.0}});
            face->setField<int16_t>(28, static_cast<int16_t>(i == 3 ? 7 : -1));
            // A subface on a face that follows one of its own geometry.
            if (i == 1) t.b.face(face, {{x - 0.2, 0.2, 0}, {x - 0.8, 0.2, 0}, {x - 0.5, 0.8, 0}});
        }
    });
    t.set().selectAll(POLYGON_MODE, true, false);
    auto* faces = dynamic_cast<FaceSelection*>(t.set().getSelectionForMode(POLYGON_MODE));
    ASSERT_TRUE(faces);
    ASSERT_EQ(faces->getNumPrimitives(), 9);

    std::map<const osg::Array*, std::vector<ZelkPolygon*>> expected;
    std::function<void(ZelkPolygon*)> addSubfaces = [&](ZelkPolygon* polygon) {
        const auto* data = dynamic_cast<const FaceUserData*>(polygon->findUserData());
        if (!data) return;
        for (const auto& child : data->subPolygons)
        {
            expected[child->getGeometry()->getVertexArray()].push_back(child.get());
            addSubfaces(child.get());
        }
    };
    int changes = 0;
    const osg::Geometry* last = nullptr;
    for (const auto& polygon : faces->getPolygons())
    {
        expected[polygon->getGeometry()->getVertexArray()].push_back(polygon.get());
        addSubfaces(polygon.get());
        changes += last && polygon->getGeometry() != last;
        last = polygon->getGeometry();
    }
    ASSERT_GE(expected.size(), 3u);
    ASSERT_GE(changes, 4) << "the geometries come in turns";
    ASSERT_TRUE(t.sync()->getFaceNode(t.s1));
    // Each source geometry is drawn by two highlight geometries, one of each look.
    PolygonLists twice;
    for (const auto& entry : expected) twice[entry.first] = {entry.second, entry.second};
    HighlightLists drawn;
    faces->getNode()->accept(drawn);
    EXPECT_EQ(drawn.lists, twice);

    FltBoundingSphereVisitor each;
    for (fltapi::FaceRecord* face : faces->getRecords())
    {
        each.setMatrix(face->getParentMatrix(0xFFFFFFFFu));
        face->accept(each);
    }
    osg::Vec3d min, max;
    faces->getBoundingBox(min, max);
    auto bits = [](const osg::Vec3d& v) { return std::vector<unsigned char>(
                                              reinterpret_cast<const unsigned char*>(v.ptr()),
                                              reinterpret_cast<const unsigned char*>(v.ptr()) + sizeof(double) * 3); };
    EXPECT_EQ(bits(min), bits(each.min));
    EXPECT_EQ(bits(max), bits(each.max));
    EXPECT_EQ(max, osg::Vec3d(10, 1, 3));

    // The faces shown again one by one from the last: their new polygons are made in
    // another order, and the selection's are the display's, by address, each once.
    const std::vector<fltapi::FaceRecord*> records(faces->getRecords().begin(), faces->getRecords().end());
    for (auto it = records.rbegin(); it != records.rend(); ++it) t.sync()->updateRecord(*it, true, false);
    t.set().update(false);
    std::vector<ZelkPolygon*> shown;
    for (fltapi::FaceRecord* face : records) shown.push_back(t.sync()->getFaceNode(face));
    std::sort(shown.begin(), shown.end());
    std::vector<ZelkPolygon*> held;
    for (const auto& polygon : faces->getPolygons()) held.push_back(polygon.get());
    EXPECT_EQ(held, shown);
    EXPECT_EQ(std::adjacent_find(held.begin(), held.end()), held.end());
}

TEST(SelectionKinds, LightPointsAndRecordsWithoutAKind)
{
    displaytest::Builder b;
    std::vector<osg::ref_ptr<fltapi::Record>> lights, indexed;
    LightPointSelection::LightPoints lightSet;
    LightPointSelection::IndexedLightPoints indexedSet;
    for (int i = 0; i < 2; ++i)
    {
        lights.push_back(b.file->createRecord(111));
        lightSet.insert(static_cast<fltapi::LightPointRecord*>(lights.back().get()));
    }
    for (int i = 0; i < 3; ++i)
    {
        indexed.push_back(b.file->createRecord(130));
        indexedSet.insert(static_cast<fltapi::IndexedLightPointRecord*>(indexed.back().get()));
    }
    LightPointSelection all(nullptr, lightSet, indexedSet);
    EXPECT_EQ(all.getNumPrimitives(), 5);
    all.markRecords();
    auto* gone = static_cast<fltapi::IndexedLightPointRecord*>(indexed[1].get());
    LightPointSelection one(nullptr, {}, {gone});
    EXPECT_TRUE(all.remove(one));
    EXPECT_EQ(all.getNumPrimitives(), 4);
    EXPECT_FALSE(isMarked(gone));
    EXPECT_TRUE(isMarked(indexed[0].get()));
    all.replaceRecord(lights[0].get(), indexed[2].get(), nullptr);
    EXPECT_EQ(all.getLightPoints().count(static_cast<fltapi::LightPointRecord*>(lights[0].get())), 1u);
    EXPECT_EQ(all.convert(UNSUPPORTED_MODE, nullptr), nullptr);

    struct Kind
    {
        int opcode;
        bool unsupported;
    };
    for (const Kind& k : std::vector<Kind>{{72, false}, {5, false}, {2, false}, {84, true}, {91, true}, {95, true},
                                           {130, true}, {131, true}})
    {
        osg::ref_ptr<fltapi::Record> record = b.file->createRecord(k.opcode);
        EXPECT_EQ(UnsupportedSelection::isUnsupportedRecord(record.get()), k.unsupported) << k.opcode;
    }
    osg::ref_ptr<fltapi::Record> text = b.file->createRecord(95);
    osg::ref_ptr<fltapi::Record> textCopy = b.file->createRecord(95);
    UnsupportedSelection unsupported({text->asPrimNode()});
    EXPECT_TRUE(unsupported.getNames().empty());
    EXPECT_EQ(unsupported.getBoundingSphere().first, 0.0);
    osg::Vec3d min(1, 2, 3), max(4, 5, 6);
    unsupported.getBoundingBox(min, max);
    EXPECT_EQ(min, osg::Vec3d(1, 2, 3));
    unsupported.replaceRecord(text.get(), textCopy.get(), nullptr);
    EXPECT_EQ(unsupported.getRecords().count(textCopy->asPrimNode()), 1u);
    EXPECT_EQ(unsupported.getNumPrimitives(), 1);
}

TEST(SelectionKinds, DofPreviewReadsTheDocumentsDofSelection)
{
    displaytest::Builder b;
    auto* dof = static_cast<fltapi::DofRecord*>(b.node(b.header, 14));
    SelectionModel model(b.file.get());
    model.build();
    DofPreviewSelectionHooks hooks;
    EXPECT_EQ(hooks.dofSelection(&model), nullptr);
    DofSelection picked(&model.sync, DofSelection::Records{dof});
    EXPECT_EQ(picked.getNodes().size(), 1u);
    model.selection.select(&picked, false);
    const DofSelection* held = hooks.dofSelection(&model);
    ASSERT_TRUE(held);
    EXPECT_EQ(hooks.selectedDofs(held), std::vector<fltapi::DofRecord*>{dof});
    model.selection.setHighlightHidden(true);
    EXPECT_FALSE(model.selection.hasPivot());
    hooks.endPreview(&model);
    EXPECT_FALSE(model.selection.isHighlightHidden());
    EXPECT_EQ(model.selection.getHighlightGroup()->getNodeMask(), 0xFFFFFFu);
}

TEST(SelectionKinds, TheTableTakesEveryModeFromRecordsToItsClassAndBack)
{
    // Every mode has one row, in mode order, and no opcode belongs to two kinds.
    std::set<int> opcodes;
    for (int mode = UNSUPPORTED_MODE; mode <= LIGHTPOINTSYSTEM_MODE; ++mode)
    {
        const SelectionKind* kind = findSelectionKind(mode);
        ASSERT_NE(kind, nullptr) << mode;
        EXPECT_EQ(kind->mode, mode);
        for (int opcode : kind->opcodes) EXPECT_TRUE(opcodes.insert(opcode).second) << opcode;
    }
    EXPECT_EQ(findSelectionKind(LIGHTPOINTSYSTEM_MODE + 1), nullptr);

    // Held by the object they are added to.
    fltapi::Record* indexed = nullptr;
    fltapi::Record* inlined = nullptr;
    fltapi::Record* other = nullptr;
    Tree t([&](Tree& tree) {
        inlined = tree.b.file->createRecord(fltapi::LightPointRecord::OPCODE);
        indexed = tree.b.file->createRecord(fltapi::IndexedLightPointRecord::OPCODE);
        other = tree.b.file->createRecord(55); // a binary separating plane: no mode of its own
        for (fltapi::Record* record : {inlined, indexed, other}) tree.o1->addChild(record, true);
    });
    struct Case
    {
        fltapi::Record* record;
        int mode;
        const std::type_info& type;
        const char* word;
    };
    const Case cases[] = {
        {t.f[2], POLYGON_MODE, typeid(FaceSelection), "polygon"},
        {t.o1, OBJECT_MODE, typeid(ObjectSelection), "object"},
        {t.g2, GROUP_MODE, typeid(GroupSelection), "group"},
        {t.b.header, HEADER_MODE, typeid(HeaderSelection), "header"},
        {inlined, LIGHTPOINT_MODE, typeid(LightPointSelection), "light point"},
        {indexed, LIGHTPOINT_MODE, typeid(LightPointSelection), "light point"},
        {other, UNSUPPORTED_MODE, typeid(UnsupportedSelection), ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.word);
        ASSERT_EQ(modeOfRecord(c.record), c.mode);
        const SelectionKind& kind = *findSelectionKind(c.mode);
        EXPECT_EQ(*kind.type, c.type);
        EXPECT_STREQ(kind.name, c.word);
        // A record of another kind is left out (any node goes with the nodes without a mode).
        std::vector<fltapi::Record*> given = {c.record};
        if (c.mode != UNSUPPORTED_MODE) given.push_back(c.mode == GROUP_MODE ? static_cast<fltapi::Record*>(t.o1) : t.g1);
        std::unique_ptr<Selection> made(makeFromRecords(c.mode, given, t.sync()));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(typeid(*made), c.type);
        EXPECT_EQ(made->getMode(), c.mode);
        EXPECT_EQ(kind.records(*made), std::vector<fltapi::Record*>{c.record});
        EXPECT_TRUE(kind.holds(*made, c.record));
        EXPECT_FALSE(kind.holds(*made, t.f[0]));
    }
    // Vertices and edges hold positions of vertex lists, not records.
    for (int mode : {VERTEX_MODE, EDGE_MODE})
    {
        EXPECT_EQ(makeFromRecords(mode, {t.f[0]}, t.sync()), nullptr);
        EXPECT_EQ(findSelectionKind(mode)->records, nullptr);
    }
}

namespace {


} // namespace

TEST(SelectionKinds, WholeListsMeasureAsTheirSingleVertices)
{
    // Corners at negative zero, and at infinity or undefined, unplaced and placed by
    // a matrix: a box bit for bit that of the same corners given one by one.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    for (bool placed : {false, true})
    {
        SCOPED_TRACE(placed ? "placed" : "unplaced");
        displaytest::Builder b;
        auto* object = b.node(b.header, 4);
        if (placed)
        {
            auto* matrix = static_cast<fltapi::MatrixRecord*>(b.file->createRecord(fltapi::MatrixRecord::OPCODE));
            matrix->setMatrix(osg::Matrixd::translate(0.5, -2.0, 0.0));
            object->addChild(matrix, true);
        }
        fltapi::FaceRecord* zero = b.face(object, {{-0.0, -0.0, -0.0}, {-0.0, 2, -0.0}, {-1, -0.0, -0.0}});
        fltapi::FaceRecord* far = b.face(object, {{inf, 1, 1}, {2, nan, 2}, {3, 3, -inf}});
        for (const std::vector<fltapi::VertexListRecord*>& lists :
             {std::vector<fltapi::VertexListRecord*>{zero->getVertexList()},
              std::vector<fltapi::VertexListRecord*>{zero->getVertexList(), far->getVertexList()}})
        {
            std::vector<SelectedVertex> single;
            for (fltapi::VertexListRecord* l : lists)
                for (int i = 0; i < l->getNumVertices(); ++i) single.emplace_back(l, i);
            VertexSelection whole(nullptr, lists);
            VertexSelection items(nullptr, VertexSelection::Vertices(single));
            osg::Vec3d min1, max1, min2, max2;
            whole.getBoundingBox(min1, max1);
            items.getBoundingBox(min2, max2);
            EXPECT_EQ(std::memcmp(min1.ptr(), min2.ptr(), sizeof(double) * 3), 0) << lists.size();
            EXPECT_EQ(std::memcmp(max1.ptr(), max2.ptr(), sizeof(double) * 3), 0) << lists.size();
        }
    }
}

TEST(SelectionKinds, FacesConvertedWholeShowAndMeasureAsTheirSingleVertices)
{
    // Every face of a geometry converted to its vertices: the highlight draws from the
    // display's own positions the points a copy of them gave, and the pivot is the box
    // of those vertices measured again, bit for bit (corners at negative zero, unplaced
    // and placed by a matrix). Half the faces: the points are copied, as before.
    for (bool placed : {false, true})
        for (bool everyFace : {true, false})
        {
            SCOPED_TRACE(std::string(placed ? "placed" : "unplaced") + (everyFace ? ", every face" : ", half"));
            displaytest::Builder b;
            auto* object = b.node(b.header, 4);
            if (placed)
            {
                auto* matrix =
                    static_cast<fltapi::MatrixRecord*>(b.file->createRecord(fltapi::MatrixRecord::OPCODE));
                matrix->setMatrix(osg::Matrixd::translate(0.5, -2.0, 0.0));
                object->addChild(matrix, true);
            }
            std::vector<fltapi::FaceRecord*> all = {
                b.face(object, {{-0.0, -0.0, -0.0}, {-0.0, 2, -0.0}, {-1, 2, -0.0}, {-1, -0.0, -0.0}}),
                b.face(object, {{1, 1, 1}, {2, 1, 1}, {2, 2, 1.5}, {1, 2, 1}}),
                b.face(object, {{-3, 0, 0}, {-2, 0, 0}, {-2, -1, -0.5}, {-3, -1, 0}})};
            SelectionModel model(b.file.get());
            model.build();
            std::vector<fltapi::FaceRecord*> chosen = all;
            if (!everyFace) chosen.resize(2);
            FaceSelection faces(&model.sync, FaceSelection::Records(chosen.begin(), chosen.end()));
            model.selection.setSelection(&faces, false);
            EXPECT_TRUE(model.selection.pivotBoxHolds());
            ASSERT_TRUE(model.selection.convertSelection(VERTEX_MODE, false));
            auto* converted = dynamic_cast<VertexSelection*>(model.selection.getSelectionForMode(VERTEX_MODE));
            ASSERT_NE(converted, nullptr);
            EXPECT_TRUE(converted->holdsWholeFaces());

            const osg::Vec3d carried = model.selection.getPivot();
            model.selection.updatePivot();
            EXPECT_EQ(std::memcmp(carried.ptr(), model.selection.getPivot().ptr(), sizeof(double) * 3), 0);

            std::vector<SelectedVertex> single;
            for (fltapi::FaceRecord* face : chosen)
                for (int i = 0; i < face->getNumVertices(); ++i) single.emplace_back(face->getVertexList(), i);
            VertexSelection items(&model.sync, VertexSelection::Vertices(single));
            EXPECT_EQ(highlightPoints(converted->getNode()), highlightPoints(items.getNode()));
            EXPECT_EQ(drawnPoints(converted->getNode()), drawnPoints(items.getNode()));
            // The display's position array itself is drawn where the points in their
            // order (the polygons by address) are that array: every face, its polygons
            // lying in memory as they lie in the array.
            std::set<const osg::Array*> displayed;
            int next = 0;
            for (const auto& polygon : faces.getNodes())
            {
                displayed.insert(polygon->getGeometry()->getVertexArray());
                if (polygon->getFirst() == next) next += polygon->getCount();
                else next = -1;
            }
            const bool inArrayOrder =
                next >= 0 && static_cast<unsigned>(next) == (*displayed.begin())->getNumElements();
            struct Arrays : osg::NodeVisitor
            {
                Arrays() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
                void apply(osg::Geometry& geometry) override { drawn.insert(geometry.getVertexArray()); }
                std::set<const osg::Array*> drawn;
            } arrays;
            converted->getNode()->accept(arrays);
            ASSERT_EQ(displayed.size(), 1u);
            EXPECT_EQ(arrays.drawn.count(*displayed.begin()), everyFace && inArrayOrder ? 1u : 0u);
        }
}

TEST(SelectionKinds, WholeListsAnswerAsTheirSingleVertices)
{
    // Lists selected whole are held as lists until single vertices are asked for:
    // every answer is that of the same vertices given one by one.
    fltapi::VertexListRecord* lightList = nullptr;
    Tree t([&lightList](Tree& t) { lightList = addLightPointList(t); });
    auto list = [](fltapi::FaceRecord* face) { return face->getVertexList(); };
    using Lists = std::vector<fltapi::VertexListRecord*>;
    const struct
    {
        const char* name;
        Lists lists;
        int count;
    } cases[] = {
        {"faces", {list(t.f[3]), list(t.f[0]), list(t.f[1]), list(t.f[2])}, 16},
        {"a subface, a list twice", {list(t.f[2]), list(t.s1), list(t.f[2]), list(t.f[1])}, 11},
        {"a light point", {lightList, list(t.f[1])}, 6},
        {"none", {}, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<SelectedVertex> single;
        for (fltapi::VertexListRecord* l : c.lists)
            for (int i = 0; i < l->getNumVertices(); ++i) single.emplace_back(l, i);
        VertexSelection whole(t.sync(), c.lists);
        VertexSelection items(t.sync(), VertexSelection::Vertices(single));
        EXPECT_EQ(whole.getWholeLists() != nullptr, true);
        EXPECT_EQ(whole.getNumPrimitives(), c.count);
        // Asked before any single vertex is made.
        EXPECT_TRUE(whole == items);
        EXPECT_TRUE(items == whole);
        EXPECT_EQ(whole.containsExternalGeometry(), items.containsExternalGeometry());
        osg::Vec3d min1, max1, min2, max2;
        whole.getBoundingBox(min1, max1);
        items.getBoundingBox(min2, max2);
        EXPECT_TRUE(min1 == min2 && max1 == max2);
        whole.getDisplayBoundingBox(min1, max1);
        items.getDisplayBoundingBox(min2, max2);
        EXPECT_TRUE(min1 == min2 && max1 == max2);
        EXPECT_EQ(drawnPoints(whole.getNode()), drawnPoints(items.getNode()));
        std::unique_ptr<Selection> copy(whole.clone(t.sync()));
        EXPECT_EQ(drawnPoints(copy->getNode()), drawnPoints(items.getNode()));
        expectSameItems(static_cast<VertexSelection&>(*copy), items);
        EXPECT_EQ(whole.getNames(), items.getNames());
        expectSameItems(whole, items);

        // The recursion rule drops the corners of a selected face the same way.
        t.set().clear(false, false);
        std::unique_ptr<Selection> face(t.faces({t.f[1]}));
        t.set().select(face.get(), false);
        VertexSelection whole2(t.sync(), c.lists);
        VertexSelection items2(t.sync(), VertexSelection::Vertices(single));
        Selection* left1 = t.set().checkRecursion(&whole2);
        Selection* left2 = t.set().checkRecursion(&items2);
        std::unique_ptr<Selection> owned1(left1 != &whole2 ? left1 : nullptr);
        std::unique_ptr<Selection> owned2(left2 != &items2 ? left2 : nullptr);
        expectSameItems(static_cast<VertexSelection&>(*left1), static_cast<VertexSelection&>(*left2));
        t.set().clear(false, false);

        // Changes: the same items after each.
        VertexSelection one(t.sync(), FltVertexSet{makeFltVertex(list(t.f[1]), 2), makeFltVertex(list(t.f[3]), 0)});
        for (int change = 0; change < 3; ++change)
        {
            VertexSelection a(t.sync(), c.lists);
            VertexSelection b(t.sync(), VertexSelection::Vertices(single));
            if (change == 0)
            {
                a.add(one);
                b.add(one);
            }
            else if (change == 1)
                EXPECT_EQ(a.remove(one), b.remove(one));
            else
            {
                a.toggle(one);
                b.toggle(one);
            }
            if (c.count > 0) EXPECT_EQ(a.getWholeLists(), nullptr);
            expectSameItems(a, b);
            EXPECT_EQ(drawnPoints(a.getNode()), drawnPoints(b.getNode()));
        }
    }
}
