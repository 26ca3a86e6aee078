// Light point display: the lights, colours, sectors and replication built for inline
// and indexed light points, their vertex associations and labels, updates, and what
// OpenSceneGraph's reader makes of the same database.

#include "DisplayTestSupport.h"

#include <display/CollectNormalVisitor.h>
#include <display/CreateWireframeLargeVerticesVisitor.h>
#include <display/TranslateVisitor.h>
#include <display/VertexNumber.h>

#include <support/TestSupport.h>

#include <fltapi/LightPointRecords.h>
#include <fltapi/MorePaletteRecords.h>
#include <fltapi/VertexRecords.h>

#include <osg/MatrixTransform>
#include <osg/NodeVisitor>
#include <osgSim/LightPointNode>
#include <osgSim/Sector>

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>

using namespace displaytest;

namespace {

fltapi::PackedColor packed(unsigned char r, unsigned char g, unsigned char b)
{
    fltapi::PackedColor c;
    c.r = r;
    c.g = g;
    c.b = b;
    c.a = 255;
    return c;
}

struct LightPointDatabase : Builder
{
    /// A vertex list below `owner` through `corners`, vertices of `opcode` with a
    /// packed colour and, for the kinds that have one, `normal`.
    void vertices(fltapi::PrimNodeRecord* owner, const std::vector<osg::Vec3d>& corners, int opcode = 69,
                  const osg::Vec3f& normal = osg::Vec3f(0, 1, 0), fltapi::PackedColor colour = packed(255, 0, 0))
    {
        auto* list = add<fltapi::VertexListRecord>(owner, 72);
        for (const osg::Vec3d& c : corners)
        {
            fltapi::Record* v = file->createRecord(opcode);
            fltapi::setVertexCoordinates(v, c);
            fltapi::setVertexPackedColor(v, colour);
            if (auto* n = dynamic_cast<fltapi::NormalVertexRecord*>(v)) n->setNormal(normal);
            if (auto* n = dynamic_cast<fltapi::NormalTextureVertexRecord*>(v)) n->setNormal(normal);
            list->addVertex(v);
        }
    }
    fltapi::LightPointRecord* lightPoint(fltapi::PrimNodeRecord* parent, int directionality)
    {
        auto* lp = add<fltapi::LightPointRecord>(parent, 111);
        lp->setDirectionality(directionality);
        lp->setIntensity(0.75f);
        lp->setBackIntensity(0.25f);
        lp->setMinimumPixelSize(2.0f);
        lp->setMaximumPixelSize(9.0f);
        lp->setHorizontalLobeAngle(90.0f);
        lp->setVerticalLobeAngle(45.0f);
        lp->setLobeRollAngle(0.0f);
        return lp;
    }
    fltapi::LightPointAppearancePaletteRecord* appearance(int index, int directionality)
    {
        auto* entry = add<fltapi::LightPointAppearancePaletteRecord>(header, 128);
        entry->setIndex(index);
        entry->setDirectionality(directionality);
        entry->setIntensity(0.5f);
        entry->setBackIntensity(0.125f);
        entry->setMinimumPixelSize(3.0f);
        entry->setMaximumPixelSize(7.0f);
        entry->setHorizontalLobeAngle(60.0f);
        entry->setVerticalLobeAngle(30.0f);
        entry->setBackColor(3 * 128 + 127);
        entry->setUseBackColor(true);
        file->resetLightPointPalettes();
        return entry;
    }
};

osgSim::LightPointNode* lightsOf(osg::Node* transform)
{
    osg::Group* group = transform ? transform->asGroup() : nullptr;
    if (!group || group->getNumChildren() == 0) return nullptr;
    return dynamic_cast<osgSim::LightPointNode*>(group->getChild(0));
}

const osgSim::DirectionalSector* sectorOf(const osgSim::LightPoint& light)
{
    return dynamic_cast<const osgSim::DirectionalSector*>(light._sector.get());
}

/// Brings the display of `record` up to date in place, as an update of the synchroniser does.
void updateInPlace(Document& doc, fltapi::Record& record, bool numbers = false)
{
    TranslateVisitor visitor(&doc.sync, &doc.model, numbers, false, false, {}, &doc.sync.getDofGadgets(), nullptr,
                             true);
    record.accept(visitor);
}

osg::Geode* numberGeodeOf(osg::Node* transform)
{
    osg::Group* group = transform->asGroup();
    for (unsigned c = 0; c < group->getNumChildren(); ++c)
        if (group->getChild(c)->getName() == "numbergeode") return group->getChild(c)->asGeode();
    return nullptr;
}

TEST(LightPointDisplayTest, ReplicatedStringHasEveryCopyAndOnlyTheFirstIsPickable)
{
    LightPointDatabase db;
    auto* group = db.add<fltapi::GroupRecord>(db.header, 2);
    auto* lp = db.lightPoint(group, 0);
    db.vertices(lp, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
    db.add<fltapi::Record>(lp, 60)->setField<int16_t>(4, 2);
    db.translate(lp, {0, 0, 3});
    // A negative count asks for no copies.
    auto* negative = db.lightPoint(group, 0);
    db.vertices(negative, {{0, 0, 0}, {1, 0, 0}});
    db.add<fltapi::Record>(negative, 60)->setField<int16_t>(4, -3);
    Document doc(db.file.get());
    doc.build();
    ASSERT_NE(lightsOf(doc.sync.getLightPointNode(negative)), nullptr);
    EXPECT_EQ(lightsOf(doc.sync.getLightPointNode(negative))->getNumLightPoints(), 2u);

    osg::Node* transform = doc.sync.getLightPointNode(lp);
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(transform->getParent(0), doc.sync.getGroupNode(group));
    osgSim::LightPointNode* node = lightsOf(transform);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->getNumLightPoints(), 15u);
    for (unsigned k = 0; k < 3; ++k)
        for (unsigned i = 0; i < 5; ++i)
            EXPECT_EQ(node->getLightPoint(k * 5 + i)._position, osg::Vec3(float(i), 0.0f, 3.0f * k)) << k << " " << i;
    EXPECT_FLOAT_EQ(node->getMinPixelSize(), 2.0f);
    EXPECT_FLOAT_EQ(node->getMaxPixelSize(), 9.0f);
    EXPECT_FLOAT_EQ(node->getLightPoint(0)._intensity, 0.75f);
    EXPECT_EQ(node->getLightPoint(0)._color, osg::Vec4(1, 0, 0, 1));
    EXPECT_EQ(node->getLightPoint(0)._sector, nullptr);
    EXPECT_EQ(doc.sync.maps().getLightPointVertices(lp).size(), 5u);
}

TEST(LightPointDisplayTest, DirectionalityGivesSectorsAndBackLights)
{
    LightPointDatabase db;
    auto* uni = db.lightPoint(db.header, 1);
    db.vertices(uni, {{0, 0, 0}});
    auto* bi = db.lightPoint(db.header, 2);
    db.vertices(bi, {{0, 0, 0}, {1, 0, 0}});
    bi->setUseBackColor(false);
    auto* coloured = db.lightPoint(db.header, 2);
    db.vertices(coloured, {{0, 0, 0}});
    coloured->setBackColor(0 * 128 + 127);
    coloured->setUseBackColor(true);
    // Kinds without a normal shine in every direction whatever the record says.
    auto* plain = db.lightPoint(db.header, 2);
    db.vertices(plain, {{0, 0, 0}}, 68);
    auto* textured = db.lightPoint(db.header, 1);
    db.vertices(textured, {{0, 0, 0}}, 71);
    Document doc(db.file.get());
    doc.build();

    osgSim::LightPointNode* node = lightsOf(doc.sync.getLightPointNode(uni));
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->getNumLightPoints(), 1u);
    const osgSim::DirectionalSector* sector = sectorOf(node->getLightPoint(0));
    ASSERT_NE(sector, nullptr);
    EXPECT_EQ(sector->getDirection(), osg::Vec3(0, 1, 0));
    EXPECT_FLOAT_EQ(sector->getHorizLobeAngle(), static_cast<float>(osg::PI_2));
    EXPECT_FLOAT_EQ(sector->getVertLobeAngle(), static_cast<float>(osg::PI_4));
    EXPECT_FLOAT_EQ(sector->getFadeAngle(), 0.0f);

    node = lightsOf(doc.sync.getLightPointNode(bi));
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->getNumLightPoints(), 4u);
    for (unsigned i = 0; i < 2; ++i)
    {
        ASSERT_NE(sectorOf(node->getLightPoint(i)), nullptr);
        EXPECT_EQ(sectorOf(node->getLightPoint(i))->getDirection(), osg::Vec3(0, 1, 0));
        const osgSim::LightPoint& back = node->getLightPoint(2 + i);
        ASSERT_NE(sectorOf(back), nullptr);
        EXPECT_EQ(sectorOf(back)->getDirection(), osg::Vec3(0, -1, 0));
        EXPECT_EQ(back._position, osg::Vec3(float(i), 0, 0));
        EXPECT_FLOAT_EQ(back._intensity, 0.25f);
        EXPECT_EQ(back._color, osg::Vec4(1, 0, 0, 1)) << "no back colour: the front colour";
    }

    node = lightsOf(doc.sync.getLightPointNode(coloured));
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->getNumLightPoints(), 2u);
    const fltapi::PackedColor entry = db.file->getColorPalette()->getColor(0);
    EXPECT_EQ(node->getLightPoint(1)._color, osg::Vec4(entry.getRed(), entry.getGreen(), entry.getBlue(), 1.0f));

    for (fltapi::LightPointRecord* record : {plain, textured})
    {
        node = lightsOf(doc.sync.getLightPointNode(record));
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(node->getNumLightPoints(), 1u);
        EXPECT_EQ(node->getLightPoint(0)._sector, nullptr);
    }
}

TEST(LightPointDisplayTest, PaletteColourIndexAndUpdatesRewriteTheList)
{
    LightPointDatabase db;
    auto* lp = db.lightPoint(db.header, 2);
    db.vertices(lp, {{0, 0, 0}});
    fltapi::Record* vertex = lp->getVertex(0);
    ASSERT_NE(vertex, nullptr);
    fltapi::setVertexColorIndex(vertex, 5 * 128 + 127);
    ASSERT_FALSE(fltapi::isVertexPackedColor(vertex));
    Document doc(db.file.get());
    doc.build();
    osgSim::LightPointNode* node = lightsOf(doc.sync.getLightPointNode(lp));
    ASSERT_NE(node, nullptr);
    const fltapi::PackedColor entry = db.file->getColorPalette()->getColor(5);
    EXPECT_EQ(node->getLightPoint(0)._color, osg::Vec4(entry.getRed(), entry.getGreen(), entry.getBlue(), 1.0f));
    ASSERT_EQ(node->getNumLightPoints(), 2u);

    // Omnidirectional now: the back light goes; moved: the light follows in place.
    lp->setDirectionality(0);
    fltapi::setVertexCoordinates(vertex, {4, 5, 6});
    updateInPlace(doc, *lp);
    EXPECT_EQ(lightsOf(doc.sync.getLightPointNode(lp)), node);
    ASSERT_EQ(node->getNumLightPoints(), 1u);
    EXPECT_EQ(node->getLightPoint(0)._position, osg::Vec3(4, 5, 6));
    EXPECT_EQ(node->getLightPoint(0)._sector, nullptr);
}

TEST(LightPointDisplayTest, VertexNumbersComeAndGoWithUpdates)
{
    LightPointDatabase db;
    auto* lp = db.lightPoint(db.header, 0);
    db.vertices(lp, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    Document doc(db.file.get());
    doc.sync.setTranslateFlag(true);
    doc.build();
    osg::Node* transform = doc.sync.getLightPointNode(lp);
    ASSERT_NE(transform, nullptr);
    osg::Geode* numbers = numberGeodeOf(transform);
    ASSERT_NE(numbers, nullptr);
    ASSERT_EQ(numbers->getNumDrawables(), 3u);
    auto* label = dynamic_cast<VertexNumber*>(numbers->getDrawable(2));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getPosition(), osg::Vec3f(2, 0, 0));
    EXPECT_FALSE(label->isShrinkable());

    fltapi::setVertexCoordinates(lp->getVertex(2), {2, 7, 0});
    updateInPlace(doc, *lp, true);
    EXPECT_EQ(numberGeodeOf(transform), numbers);
    EXPECT_EQ(label->getPosition(), osg::Vec3f(2, 7, 0));

    updateInPlace(doc, *lp, false);
    EXPECT_EQ(numberGeodeOf(transform), nullptr);
    updateInPlace(doc, *lp, true);
    ASSERT_NE(numberGeodeOf(transform), nullptr);
    EXPECT_EQ(numberGeodeOf(transform)->getNumDrawables(), 3u);
}

TEST(LightPointDisplayTest, IndexedLightPointFollowsItsAppearanceEntry)
{
    LightPointDatabase db;
    auto* entry = db.appearance(4, 2);
    auto* lp = db.add<fltapi::IndexedLightPointRecord>(db.header, 130);
    lp->setAppearanceIndex(4);
    db.vertices(lp, {{0, 0, 0}, {0, 0, 1}});
    auto* orphan = db.add<fltapi::IndexedLightPointRecord>(db.header, 130);
    orphan->setAppearanceIndex(9);
    db.vertices(orphan, {{0, 0, 0}});
    Document doc(db.file.get());
    doc.build();

    osg::ref_ptr<osg::Node> transform = doc.sync.getIndexedLightPointNode(lp);
    osgSim::LightPointNode* node = lightsOf(transform.get());
    ASSERT_NE(node, nullptr);
    EXPECT_FLOAT_EQ(node->getMinPixelSize(), 3.0f);
    EXPECT_FLOAT_EQ(node->getMaxPixelSize(), 7.0f);
    ASSERT_EQ(node->getNumLightPoints(), 4u);
    EXPECT_FLOAT_EQ(node->getLightPoint(0)._intensity, 0.5f);
    EXPECT_FLOAT_EQ(node->getLightPoint(2)._intensity, 0.125f);
    ASSERT_NE(sectorOf(node->getLightPoint(0)), nullptr);
    EXPECT_FLOAT_EQ(sectorOf(node->getLightPoint(0))->getHorizLobeAngle(), static_cast<float>(osg::PI / 3.0));
    const fltapi::PackedColor back = db.file->getColorPalette()->getColor(3);
    EXPECT_EQ(node->getLightPoint(2)._color, osg::Vec4(back.getRed(), back.getGreen(), back.getBlue(), 1.0f));
    EXPECT_EQ(doc.sync.maps().getIndexedLightPointVertices(lp).size(), 2u);
    // A light point whose entry is missing keeps an empty node.
    ASSERT_NE(lightsOf(doc.sync.getIndexedLightPointNode(orphan)), nullptr);
    EXPECT_EQ(lightsOf(doc.sync.getIndexedLightPointNode(orphan))->getNumLightPoints(), 0u);

    // The entry deleted: the display goes on the next update.
    osg::ref_ptr<fltapi::Record> held = entry;
    db.header->removeChild(entry);
    db.file->resetLightPointPalettes();
    updateInPlace(doc, *lp);
    EXPECT_EQ(doc.sync.getIndexedLightPointNode(lp), nullptr);
    EXPECT_EQ(transform->getNumParents(), 0u);

    // Restored: an update builds it again.
    db.header->addChild(held.get(), true);
    db.file->resetLightPointPalettes();
    updateInPlace(doc, *lp);
    osg::Node* rebuilt = doc.sync.getIndexedLightPointNode(lp);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->getParent(0), doc.root.get());
    ASSERT_NE(lightsOf(rebuilt), nullptr);
    EXPECT_EQ(lightsOf(rebuilt)->getNumLightPoints(), 4u);
}

TEST(LightPointDisplayTest, TruncatedRecordsShowDefaultsWithoutReadingPastTheirBytes)
{
    LightPointDatabase db;
    auto* lp = db.lightPoint(db.header, 1);
    db.vertices(lp, {{1, 2, 3}});
    // Cut the record after its intensity: the later fields read as their defaults.
    lp->setField<uint16_t>(2, 28);
    ASSERT_EQ(lp->getDataLength(), 28u);
    Document doc(db.file.get());
    doc.build();
    osgSim::LightPointNode* node = lightsOf(doc.sync.getLightPointNode(lp));
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->getNumLightPoints(), 1u);
    EXPECT_FLOAT_EQ(node->getLightPoint(0)._intensity, 0.75f);
    EXPECT_EQ(node->getLightPoint(0)._sector, nullptr);
    EXPECT_FLOAT_EQ(node->getMaxPixelSize(), 0.0f);
}

TEST(LightPointDisplayTest, LightPointOnAFaceHangsBelowTheFacesNodeAndFollowsItsPolygon)
{
    LightPointDatabase db;
    auto* object = db.add<fltapi::ObjectRecord>(db.header, 4);
    auto* face = db.face(object, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    auto* lp = db.lightPoint(face, 0);
    db.vertices(lp, {{0.5, 0.5, 0}});
    Document doc(db.file.get());
    doc.build();
    osg::Node* transform = doc.sync.getLightPointNode(lp);
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(transform->getParent(0), doc.sync.maps().objects().getNode(object));
    osgSim::LightPointNode* node = lightsOf(transform);
    ZelkPolygon* polygon = doc.sync.getFaceNode(face);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(polygon, nullptr);
    auto* own = dynamic_cast<FaceUserData*>(node->getUserData());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->parentPolygon, polygon);
    auto* faceData = dynamic_cast<FaceUserData*>(polygon->getUserData());
    ASSERT_NE(faceData, nullptr);
    // Updating the whole tree again links it once.
    updateInPlace(doc, *db.header);
    EXPECT_EQ(doc.sync.getFaceNode(face), polygon);
    ASSERT_EQ(faceData->attachedNodes.size(), 1u);
    EXPECT_EQ(faceData->attachedNodes[0].get(), node);
}

TEST(LightPointDisplayTest, NormalsAndLargeVerticesReachTheBuiltDisplay)
{
    LightPointDatabase db;
    auto* group = db.add<fltapi::GroupRecord>(db.header, 2);
    db.translate(group, {0, 0, 10});
    auto* lp = db.lightPoint(group, 1);
    db.vertices(lp, {{1, 0, 0}, {2, 0, 0}}, 69, osg::Vec3f(0, 0, 1));
    auto* wire = db.face(group, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    wire->setDrawType(2);
    Document doc(db.file.get());
    doc.build();

    CreateWireframeLargeVerticesVisitor large(true);
    doc.root->accept(large);
    ASSERT_EQ(large.getGeodesToAdd().size(), 1u);
    EXPECT_EQ(large.getGeodesToAdd().begin()->first.get(), doc.sync.getLightPointNode(lp));
    CreateWireframeLargeVerticesVisitor::applyTables(large.getGeodesToAdd(), large.getGeodesToRemove());
    ZelkPolygon* polygon = doc.sync.getFaceNode(wire);
    ASSERT_NE(polygon, nullptr);
    osg::Geometry* geometry = polygon->getGeometry();
    ASSERT_NE(geometry, nullptr);
    unsigned named = 0;
    for (unsigned p = 0; p < geometry->getNumPrimitiveSets(); ++p)
        named += geometry->getPrimitiveSet(p)->getName() == "largevertices";
    EXPECT_EQ(named, 1u);

    // Two light directions and the face's three normals, all lifted by the group; the
    // face's point set walks the same three vertices again.
    CollectNormalVisitor normals(osg::Vec4(1, 0, 0, 1), 1.0, doc.root.get(), false);
    doc.root->accept(normals);
    ASSERT_EQ(normals.vertices->size(), 16u);
    for (const osg::Vec3& v : *normals.vertices) EXPECT_GE(v.z(), 10.0f);
}

// ---------------------------------------------------------------------------
// Against OpenSceneGraph's reader.

/// Position, colour, intensity and direction of a light, rounded, for comparing.
using LightKey = std::tuple<long, long, long, long, long, long, long, long, long, long, long>;

struct LightCollector : osg::NodeVisitor
{
    LightCollector() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Node& node) override
    {
        if (auto* lights = dynamic_cast<osgSim::LightPointNode*>(&node))
        {
            for (const osgSim::LightPoint& l : lights->getLightPointList())
            {
                auto r = [](double v) { return std::lround(v * 1000.0); };
                osg::Vec3 d;
                if (const auto* s = sectorOf(l)) d = s->getDirection();
                keys.insert(LightKey(r(l._position.x()), r(l._position.y()), r(l._position.z()), r(l._color.r()),
                                     r(l._color.g()), r(l._color.b()), r(l._color.a()), r(l._intensity), r(d.x()),
                                     r(d.y()), r(d.z())));
            }
            sizes.insert({std::lround(lights->getMinPixelSize() * 1000), std::lround(lights->getMaxPixelSize() * 1000)});
        }
        traverse(node);
    }
    std::multiset<LightKey> keys;
    std::set<std::pair<long, long>> sizes;
};

TEST(LightPointDisplayTest, MatchesOpenSceneGraphsReader)
{
    LightPointDatabase db;
    db.appearance(1, 2);
    auto* group = db.node(db.header, 2);
    auto* omni = db.lightPoint(group, 0);
    db.vertices(omni, {{0, 0, 0}, {5, 0, 0}}, 69, osg::Vec3f(0, 1, 0), packed(0, 255, 0));
    auto* uni = db.lightPoint(group, 1);
    db.vertices(uni, {{0, 3, 0}, {2, 3, 1}}, 70, osg::Vec3f(1, 0, 0), packed(10, 20, 30));
    auto* bi = db.lightPoint(group, 2);
    bi->setUseBackColor(false);
    db.vertices(bi, {{0, 0, 9}}, 69, osg::Vec3f(0, 0, 1), packed(200, 100, 0));
    auto* indexed = db.add<fltapi::IndexedLightPointRecord>(group, 130);
    indexed->setAppearanceIndex(1);
    db.vertices(indexed, {{7, 7, 7}}, 69, osg::Vec3f(0, -1, 0), packed(0, 0, 255));

    zelktest::TempDir temp;
    const std::string path = temp.file("lights.flt");
    ASSERT_TRUE(writeCopy(*db.file, path));
    osg::ref_ptr<osg::Node> theirs = readWithOsg(path);
    ASSERT_TRUE(theirs.valid());
    LightCollector expected;
    theirs->accept(expected);
    ASSERT_EQ(expected.keys.size(), 8u);

    Document doc(db.file.get());
    doc.build();
    LightCollector ours;
    doc.root->accept(ours);
    EXPECT_EQ(ours.keys, expected.keys);
    EXPECT_EQ(ours.sizes, expected.sizes);
}

} // namespace
