// Search by name, average normals, name collection and colour conversion.
#include "FltTestUtil.h"

#include <fltapi/PaletteRecords.h>
#include <fltapi/SearchVisitors.h>
#include <fltapi/VertexRecords.h>

#include <gtest/gtest.h>

using namespace fltapi;
using namespace flttest;

namespace {

struct Scene
{
    osg::ref_ptr<FltFile> db = new FltFile;
    PrimNodeRecord* group = nullptr;
    FaceRecord* face = nullptr;

    Scene()
    {
        db->createDefaultRecords();
        db->getColorPalette()->setDefaultColors();
        group = add<PrimNodeRecord>(*db->getHeader(), GroupRecord::OPCODE);
        face = addFace(*group, "p1", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    }
    template <class T>
    T* add(PrimNodeRecord& parent, int opcode)
    {
        osg::ref_ptr<Record> r = db->createRecord(opcode);
        parent.addChild(r.get(), true);
        return static_cast<T*>(r.get());
    }
    FaceRecord* addFace(PrimNodeRecord& parent, const std::string& name, const std::vector<osg::Vec3d>& points)
    {
        FaceRecord* f = add<FaceRecord>(parent, FaceRecord::OPCODE);
        f->setName(name, true);
        auto* list = add<VertexListRecord>(*f, 72);
        for (const osg::Vec3d& c : points)
        {
            Record* v = db->createRecord(68);
            setVertexCoordinates(v, c);
            list->addVertex(v);
        }
        return f;
    }
};

std::vector<std::string> vertexNames(const SearchByNameVisitor& search)
{
    std::vector<std::string> out;
    for (const auto& v : search.getFoundVertices()) out.push_back(v->getName());
    return out;
}

std::vector<std::string> edgeNames(const SearchByNameVisitor& search)
{
    std::vector<std::string> out;
    for (const auto& e : search.getFoundEdges())
        out.push_back(std::to_string(e->getFirst()->getIndex()) + "-" + std::to_string(e->getSecond()->getIndex()));
    return out;
}

} // namespace

TEST(SearchByName, NodesByNameWithAndWithoutCase)
{
    Scene s;
    auto* upper = s.add<PrimNodeRecord>(*s.group, GroupRecord::OPCODE);
    auto* mixed = s.add<PrimNodeRecord>(*s.group, GroupRecord::OPCODE);
    upper->setName("WALL", true);
    mixed->setName("Wall", true);
    SearchByNameVisitor insensitive("wall", false);
    s.db->getHeader()->accept(insensitive);
    EXPECT_EQ(insensitive.getFoundRecords(), (std::set<Record*>{upper, mixed}));
    SearchByNameVisitor sensitive("wall", true);
    s.db->getHeader()->accept(sensitive);
    EXPECT_TRUE(sensitive.getFoundRecords().empty());
}

TEST(SearchByName, VerticesAndEdgesOfFaces)
{
    struct Case
    {
        std::set<std::string> names;
        bool face;
        std::vector<std::string> vertices, edges;
    };
    const Case cases[] = {
        {{"p1/V2"}, false, {"p1/V2"}, {}},
        {{"p1", "p1/V2"}, true, {"p1/V2"}, {}},
        {{"p1/E3"}, false, {}, {"3-0"}},
        {{"p1/e1"}, false, {}, {}}, // a lower-case suffix counts only in a case-insensitive search
        {{"p1/E4", "p1/V4", "p1/V-1"}, false, {}, {}},
        {{"p1/V"}, false, {}, {}},
        {{"p1/Vx"}, false, {"p1/V0"}, {}},
        {{"p1/V99999999999999999999"}, false, {}, {}},
        {{"p1x", "p1xy"}, false, {}, {}},
        {{"p1/V1", "p1/V1"}, false, {"p1/V1"}, {}},
    };
    Scene s;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(*c.names.begin());
        SearchByNameVisitor search(c.names, true);
        s.db->getHeader()->accept(search);
        EXPECT_EQ(search.getFoundRecords().count(s.face), c.face ? 1u : 0u);
        EXPECT_EQ(vertexNames(search), c.vertices);
        EXPECT_EQ(edgeNames(search), c.edges);
    }
    // Without vertex or edge names a longer name never matches the face.
    SearchByNameVisitor near(std::set<std::string>{"p1x", "p12"}, true);
    s.db->getHeader()->accept(near);
    EXPECT_TRUE(near.getFoundRecords().empty());
}

TEST(SearchByName, InstanceThatContainsItselfEnds)
{
    Scene s;
    osg::ref_ptr<InstanceDefinitionRecord> definition =
        static_cast<InstanceDefinitionRecord*>(s.db->createRecord(InstanceDefinitionRecord::OPCODE));
    definition->setField<int16_t>(6, 3);
    s.db->setInstanceDefinition(3, definition.get());
    auto* inner = s.add<PrimNodeRecord>(*definition, GroupRecord::OPCODE);
    inner->setName("inside", true);
    s.add<PrimNodeRecord>(*inner, InstanceReferenceRecord::OPCODE)->setField<int16_t>(6, 3);
    s.add<PrimNodeRecord>(*s.group, InstanceReferenceRecord::OPCODE)->setField<int16_t>(6, 3);
    s.add<PrimNodeRecord>(*s.group, InstanceReferenceRecord::OPCODE)->setField<int16_t>(6, 3);
    SearchByNameVisitor search("inside", true);
    s.db->getHeader()->accept(search);
    EXPECT_EQ(search.getFoundRecords(), (std::set<Record*>{inner}));
    AncestorVisitor ancestor(s.face);
    inner->accept(ancestor);
    EXPECT_FALSE(ancestor.isFound());
}

TEST(UtilityVisitors, AverageNormalAndCollectedNames)
{
    Scene s;
    s.addFace(*s.group, "p2", {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    CalculateAverageNormalVisitor normals;
    s.db->getHeader()->accept(normals);
    EXPECT_EQ(normals.getCount(), 2);
    EXPECT_EQ(normals.getAverageNormal(), osg::Vec3d(0.5, 0, 0.5));

    EXPECT_EQ(s.db->countName("p1"), 1u);
    CollectNodeNamesAndResetPolyCountVisitor collect;
    s.group->accept(collect);
    const auto names = collect.getNodeNames();
    EXPECT_EQ(names.size(), 5u) << "the group, two faces and their vertex lists";
    EXPECT_EQ(names.at(s.face), "p1");
    EXPECT_EQ(s.db->countName("p1"), 0u);
    EXPECT_EQ(s.db->countName("p2"), 0u);
}

TEST(ColorConversion, NearestIndexAndBackThroughThePackedColorMode)
{
    Scene s;
    ColorPaletteRecord* palette = s.db->getColorPalette();
    const PackedColor odd = rgba(250, 3, 7);
    s.face->setPrimaryPackedColor(odd);
    Record* vertex = s.face->getVertex(0);
    setVertexPackedColor(vertex, odd);
    const int nearest = palette->getClosestColorIndex(odd);

    s.db->getHeader()->setPackedColorMode(false);
    EXPECT_FALSE(s.db->getHeader()->isPackedColorMode());
    EXPECT_FALSE(s.face->hasPackedColor());
    EXPECT_EQ(s.face->getPrimaryColorIndex(), nearest);
    EXPECT_FALSE(isVertexPackedColor(vertex));
    EXPECT_EQ(getVertexColorIndex(vertex), nearest);

    s.db->getHeader()->setPackedColorMode(true);
    EXPECT_TRUE(s.face->hasPackedColor());
    const PackedColor back = s.face->getPrimaryPackedColor(), expected = palette->getIndexedColor(nearest);
    EXPECT_TRUE(back.r == expected.r && back.g == expected.g && back.b == expected.b);
    EXPECT_TRUE(isVertexPackedColor(vertex));
    const PackedColor vertexBack = getVertexPackedColor(vertex);
    EXPECT_TRUE(vertexBack.r == expected.r && vertexBack.g == expected.g && vertexBack.b == expected.b);

    // Without a palette nothing changes.
    ConvertToIndexedColorVisitor none(nullptr);
    s.db->getHeader()->accept(none);
    EXPECT_TRUE(s.face->hasPackedColor());
}
