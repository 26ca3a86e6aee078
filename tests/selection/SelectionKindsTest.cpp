// The selection kinds: vertex and side handles, node kinds, light points and the
// records without a kind of their own.

#include "SelectionTestSupport.h"

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/VertexSelection.h>

#include <fltapi/LightPointRecords.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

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

TEST(SelectionKinds, VertexSelectionsShowTheSynchronisersDisplayVertices)
{
    // Faces (a subface among them) and a light point with two vertices of its own.
    fltapi::VertexListRecord* lightList = nullptr;
    Tree t([&lightList](Tree& t) {
        auto* light = t.b.add<fltapi::LightPointRecord>(t.g1, 111);
        lightList = t.b.add<fltapi::VertexListRecord>(light, 72);
        for (int i = 0; i < 2; ++i)
        {
            fltapi::Record* v = t.b.file->createRecord(69);
            fltapi::setVertexCoordinates(v, osg::Vec3d(i, 5, 0));
            lightList->addVertex(v);
        }
    });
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

TEST(SelectionKinds, FaceSelectionCopiesShareTheirItemsUntilOneChanges)
{
    displaytest::Builder b;
    auto* object = b.node(b.header, 4);
    const std::vector<osg::Vec3d> unit = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    fltapi::FaceRecord* f[4];
    for (auto*& face : f) face = b.face(object, unit);
    SelectionModel model(b.file.get());
    model.build();
    Sync* sync = &model.sync;
    auto polygonsOf = [&](std::vector<fltapi::FaceRecord*> faces) {
        FaceSelection::PolygonList polygons;
        for (fltapi::FaceRecord* face : faces) polygons.push_back(sync->getFaceNode(face));
        std::sort(polygons.begin(), polygons.end());
        return polygons;
    };

    FaceSelection held(sync, FaceSelection::Records{f[0], f[1]});
    held.markRecords();
    std::unique_ptr<Selection> copy(held.clone(sync));
    std::unique_ptr<Selection> recordsOnly(held.clone(nullptr));
    auto& faces = static_cast<FaceSelection&>(*copy);
    EXPECT_EQ(&faces.getRecords(), &held.getRecords());
    EXPECT_EQ(faces.getPolygons(), polygonsOf({f[0], f[1]}));
    EXPECT_TRUE(static_cast<FaceSelection&>(*recordsOnly).getPolygons().empty());

    // Each change leaves the copies as they were.
    held.add(FaceSelection(sync, FaceSelection::Records{f[2]}));
    EXPECT_EQ(held.getPolygons(), polygonsOf({f[0], f[1], f[2]}));
    EXPECT_EQ(faces.getNumPrimitives(), 2);
    EXPECT_EQ(faces.getPolygons(), polygonsOf({f[0], f[1]}));
    held.toggle(FaceSelection(sync, FaceSelection::Records{f[1], f[3]}));
    EXPECT_EQ(held.getRecords(), (FaceSelection::Records{f[0], f[2], f[3]}));
    EXPECT_EQ(held.getPolygons(), polygonsOf({f[0], f[2], f[3]}));
    EXPECT_FALSE(isMarked(f[1]));
    EXPECT_TRUE(isMarked(f[3]));
    EXPECT_TRUE(held.remove(FaceSelection(sync, FaceSelection::Records{f[0]})));
    EXPECT_FALSE(held.remove(FaceSelection(sync, FaceSelection::Records{f[0]})));
    EXPECT_EQ(held.getPolygons(), polygonsOf({f[2], f[3]}));
    EXPECT_FALSE(isMarked(f[0]));
    EXPECT_EQ(faces.getRecords(), (FaceSelection::Records{f[0], f[1]}));

    // The highlight draws the polygons without making their user data.
    osg::Group* group = held.getNode() ? held.getFirstGroup() : nullptr;
    ASSERT_TRUE(group);
    ASSERT_EQ(group->getNumChildren(), 1u);
    osg::Geode* geode = group->getChild(0)->asGeode();
    ASSERT_TRUE(geode && geode->getNumDrawables() == 1);
    EXPECT_EQ(ZelkPolygonList::of(geode->getDrawable(0)->asGeometry())->size(), 2u);
    for (fltapi::FaceRecord* face : f) EXPECT_FALSE(sync->getFaceNode(face)->findUserData());
}
