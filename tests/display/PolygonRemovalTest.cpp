// Taking faces out of the geometries they share, and updating them in place: the
// ranges, vertices and edge associations of the faces that stay, the gap filled by
// the last polygon that fits, and geometries that lose their last polygon.

#include "DisplayTestSupport.h"

#include <display/TranslateVisitor.h>
#include <display/VertexReferences.h>

#include <osg/TexEnv>
#include <osg/Texture2D>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

using namespace displaytest;

namespace {

std::vector<osg::Vec3d> polygonAt(int sides, double x, double y)
{
    std::vector<osg::Vec3d> corners;
    for (int k = 0; k < sides; ++k)
        corners.emplace_back(x + std::cos(k * 2 * osg::PI / sides), y + std::sin(k * 2 * osg::PI / sides), 0.0);
    return corners;
}

osg::ref_ptr<FltVertex> fltVertex(fltapi::FaceRecord* face, int i)
{
    osg::ref_ptr<FltVertex> v = new FltVertex;
    v->set(face->getVertexList(), i);
    return v;
}

/// The record side of a face's vertices and edges, made once.
struct FaceKeys
{
    std::vector<osg::ref_ptr<FltVertex>> vertices;
    std::vector<osg::ref_ptr<FltEdge>> edges;
};

FaceKeys keysOf(fltapi::FaceRecord* face)
{
    FaceKeys keys;
    const int n = face->getNumVertices();
    for (int i = 0; i < n; ++i) keys.vertices.push_back(fltVertex(face, i));
    for (int i = 0; i < n; ++i)
        keys.edges.push_back(new FltEdge(keys.vertices[static_cast<size_t>(i)].get(),
                                         keys.vertices[static_cast<size_t>((i + 1) % n)].get()));
    return keys;
}

/// Everything the display keeps of a face is where the face's polygon says.
::testing::AssertionResult faceIsIntact(Sync& sync, fltapi::FaceRecord* face, const FaceKeys& keys)
{
    ZelkPolygon* polygon = sync.getFaceNode(face);
    if (!polygon) return ::testing::AssertionFailure() << "no polygon";
    osg::Geometry* geometry = polygon->getGeometry();
    const ZelkPolygonList* list = ZelkPolygonList::of(geometry);
    if (!list || list->indexOf(polygon) >= list->size())
        return ::testing::AssertionFailure() << "polygon not in its geometry";
    const int n = face->getNumVertices();
    const int first = polygon->getFirst();
    if (polygon->getCount() != n) return ::testing::AssertionFailure() << "count " << polygon->getCount();
    auto* vertices = static_cast<osg::Vec3Array*>(geometry->getVertexArray());
    for (osg::Array* array : {geometry->getVertexArray(), geometry->getNormalArray(), geometry->getColorArray(),
                              geometry->getTexCoordArray(0)})
        if (array->getNumElements() < static_cast<unsigned>(first + n))
            return ::testing::AssertionFailure() << "array shorter than the range";
    for (int i = 0; i < n; ++i)
    {
        FltVertex* record = keys.vertices[static_cast<size_t>(i)].get();
        if (((*vertices)[static_cast<size_t>(first + i)] - osg::Vec3f(record->getCoordinate())).length() > 1e-5f)
            return ::testing::AssertionFailure() << "vertex " << i << " moved";
        OsgVertex* shown = sync.maps().getOsgVertex(record);
        if (!shown || shown->getPolygon() != polygon || shown->getIndex() != first + i)
            return ::testing::AssertionFailure() << "vertex " << i << " associated with the wrong index";
        osg::ref_ptr<OsgVertex> key = new OsgVertex;
        key->setPolygon(polygon);
        key->setIndex(static_cast<unsigned>(first + i));
        FltVertex* back = sync.maps().getFltVertex(key.get());
        if (!back || back->getRecord() != face->getVertexList() || back->getIndex() != i)
            return ::testing::AssertionFailure() << "index " << first + i << " leads to the wrong vertex";
        OsgEdge* shownEdge = sync.maps().getOsgEdge(keys.edges[static_cast<size_t>(i)].get());
        if (!shownEdge || shownEdge->getFirst()->getIndex() != first + i ||
            shownEdge->getSecond()->getIndex() != first + (i + 1) % n)
            return ::testing::AssertionFailure() << "edge " << i << " associated wrongly";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult faceIsIntact(Sync& sync, fltapi::FaceRecord* face)
{
    return faceIsIntact(sync, face, keysOf(face));
}

/// What the removal walk does for one face: its associations go, then its display.
void removeFace(Sync& sync, fltapi::FaceRecord* face)
{
    ZelkPolygon* polygon = sync.getFaceNode(face);
    osg::ref_ptr<ZelkPolygon> keep = polygon;
    sync.maps().unassociateVertexListEdges(face->getVertexList(), true);
    sync.maps().unassociateFace(polygon, face);
    for (const auto& geode : sync.steps().removal().detachFaceDisplay(polygon)) geode->removeMarkedDrawables();
}

/// `count` polygons of 3 to 6 sides below `object`, `perRow` to a row.
std::vector<fltapi::FaceRecord*> addFaces(Builder& db, fltapi::PrimNodeRecord* object, int count, int perRow,
                                          std::mt19937& random)
{
    std::vector<fltapi::FaceRecord*> faces;
    for (int k = 0; k < count; ++k)
        faces.push_back(
            db.face(object, polygonAt(3 + static_cast<int>(random() % 4), k % perRow * 3.0, k / perRow * 3.0)));
    return faces;
}

/// Puts the faces in random order and gives the keys of each, in that order.
std::vector<FaceKeys> shuffleWithKeys(std::vector<fltapi::FaceRecord*>& faces, std::mt19937& random)
{
    std::shuffle(faces.begin(), faces.end(), random);
    std::vector<FaceKeys> keys;
    for (fltapi::FaceRecord* face : faces) keys.push_back(keysOf(face));
    return keys;
}

bool holdsEmptyGeometry(osg::Geode& geode)
{
    for (unsigned k = 0; k < geode.getNumDrawables(); ++k)
        if (osg::Geometry* g = geode.getDrawable(k)->asGeometry())
            if (g->getNumPrimitiveSets() == 0 || (ZelkPolygonList::of(g) && ZelkPolygonList::of(g)->empty()))
                return true;
    return false;
}

ZelkGeode* faceGeodeOf(osg::Node* node)
{
    auto* data = dynamic_cast<FaceGeodeParentUserData*>(node ? node->getUserData() : nullptr);
    return data ? data->geode.get() : nullptr;
}

} // namespace

TEST(PolygonRemoval, DeletingFacesInRandomOrderKeepsEveryOtherFaceIntact)
{
    Builder db;
    auto* object = db.node(db.header, 4);
    std::mt19937 random(17);
    std::vector<fltapi::FaceRecord*> faces = addFaces(db, object, 1000, 40, random);
    Document document(db.file.get());
    document.build();
    ZelkGeode* geode = faceGeodeOf(document.sync.getNode(object));
    ASSERT_TRUE(geode);
    ASSERT_EQ(geode->getNumDrawables(), 1u);

    const std::vector<FaceKeys> keys = shuffleWithKeys(faces, random);
    for (size_t step = 0; step < faces.size(); ++step)
    {
        removeFace(document.sync, faces[step]);
        ASSERT_FALSE(holdsEmptyGeometry(*geode)) << "step " << step;
        for (size_t k = step + 1; k < faces.size(); ++k)
            ASSERT_TRUE(faceIsIntact(document.sync, faces[k], keys[k])) << "step " << step << ", face " << k;
    }
    EXPECT_EQ(geode->getNumDrawables(), 0u);
    EXPECT_EQ(document.sync.maps().getNumVertexAssociations(), 0u);
    EXPECT_EQ(document.sync.maps().getNumEdgeAssociations(), 0u);
}

TEST(PolygonRemoval, FacesNobodyLooksAtFollowTheRemovalOfOthers)
{
    // Only one face is looked at after each step: the others move through the
    // removals with their vertex associations unwritten, and must still be right.
    Builder db;
    auto* object = db.node(db.header, 4);
    std::mt19937 random(29);
    std::vector<fltapi::FaceRecord*> faces = addFaces(db, object, 300, 20, random);
    Document document(db.file.get());
    document.build();
    const std::vector<FaceKeys> keys = shuffleWithKeys(faces, random);
    const size_t removed = 150;
    for (size_t step = 0; step < removed; ++step)
    {
        removeFace(document.sync, faces[step]);
        const size_t k = step + 1 + random() % (faces.size() - step - 1);
        ASSERT_TRUE(faceIsIntact(document.sync, faces[k], keys[k])) << "step " << step << ", face " << k;
    }
    for (size_t k = removed; k < faces.size(); ++k) EXPECT_TRUE(faceIsIntact(document.sync, faces[k], keys[k])) << k;
}

TEST(PolygonRemoval, UnwrittenAssociationsGoOrStayAsTheListsSay)
{
    Builder db;
    auto* object = db.node(db.header, 4);
    fltapi::FaceRecord* quad = db.face(object, polygonAt(4, 0, 0));
    fltapi::FaceRecord* triangle = db.face(object, polygonAt(3, 3, 0));
    Document document(db.file.get());
    document.build();
    Sync& sync = document.sync;
    // Neither face has been looked at: the quad keeps its vertices, the triangle loses all.
    sync.maps().unassociateVertexListEdges(quad->getVertexList(), false);
    sync.maps().unassociateVertexListEdges(triangle->getVertexList(), true);
    EXPECT_EQ(sync.maps().getNumVertexAssociations(), 4u);
    EXPECT_EQ(sync.maps().getNumEdgeAssociations(), 0u);
    const FaceKeys quadKeys = keysOf(quad);
    OsgVertex* shown = sync.maps().getOsgVertex(quadKeys.vertices[2].get());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->getPolygon(), sync.getFaceNode(quad));
    EXPECT_EQ(sync.maps().getOsgEdge(quadKeys.edges[0].get()), nullptr);
    EXPECT_EQ(sync.maps().getOsgVertex(keysOf(triangle).vertices[0].get()), nullptr);

    // The polygon's user data is made when asked for, with the geometry it lies in.
    ZelkPolygon* polygon = sync.getFaceNode(triangle);
    ASSERT_TRUE(polygon && polygon->getGeometry());
    osg::Geometry* geometry = polygon->getGeometry();
    auto* data = dynamic_cast<FaceUserData*>(polygon->getUserData());
    ASSERT_TRUE(data);
    EXPECT_EQ(data->geometry.get(), geometry);
    EXPECT_EQ(polygon->getUserData(), data);
}

TEST(PolygonRemoval, TheLastPolygonThatFitsFillsTheGapOrTheRestMovesDown)
{
    Builder db;
    auto* object = db.node(db.header, 4);
    fltapi::FaceRecord* quad = db.face(object, polygonAt(4, 0, 0));
    fltapi::FaceRecord* triangle = db.face(object, polygonAt(3, 3, 0));
    fltapi::FaceRecord* quad2 = db.face(object, polygonAt(4, 6, 0));
    fltapi::FaceRecord* pentagon = db.face(object, polygonAt(5, 9, 0));
    fltapi::FaceRecord* triangle2 = db.face(object, polygonAt(3, 12, 0));
    Document document(db.file.get());
    document.build();
    osg::Geometry* geometry = document.sync.getFaceNode(quad)->getGeometry();
    ZelkPolygonList* list = ZelkPolygonList::of(geometry);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 5u);
    osg::ref_ptr<osg::DrawArrays> large = new osg::DrawArrays(GL_POINTS, 0, 1);
    large->setName("largevertices");
    geometry->addPrimitiveSet(large.get());

    // The quad's gap takes the last triangle; its fourth vertex is left unused.
    removeFace(document.sync, quad);
    EXPECT_EQ(document.sync.getFaceNode(triangle2)->getFirst(), 0);
    EXPECT_EQ(list->indexOf(document.sync.getFaceNode(triangle2)), 0u);
    EXPECT_EQ(list->size(), 4u);
    EXPECT_EQ(geometry->getNumPrimitiveSets(), 1u); // the large vertices went too
    EXPECT_EQ(geometry->getVertexArray()->getNumElements(), 16u);
    for (fltapi::FaceRecord* f : {triangle, quad2, pentagon, triangle2}) EXPECT_TRUE(faceIsIntact(document.sync, f));

    // No later polygon fits a triangle's gap: the later ones move down by three.
    removeFace(document.sync, triangle);
    EXPECT_EQ(document.sync.getFaceNode(quad2)->getFirst(), 4);
    EXPECT_EQ(document.sync.getFaceNode(pentagon)->getFirst(), 8);
    EXPECT_EQ(geometry->getVertexArray()->getNumElements(), 13u);
    for (fltapi::FaceRecord* f : {quad2, pentagon, triangle2}) EXPECT_TRUE(faceIsIntact(document.sync, f));
}

TEST(PolygonRemoval, CopiesSubfacesAndLabelsLeaveWithTheirFace)
{
    Builder db;
    auto* object = db.node(db.header, 4);
    fltapi::FaceRecord* face = db.face(object, polygonAt(4, 0, 0));
    db.add<fltapi::Record>(face, 60)->setField<int16_t>(4, 2);
    fltapi::FaceRecord* sub = db.face(face, polygonAt(3, 0, 0));
    fltapi::FaceRecord* other = db.face(object, polygonAt(3, 5, 0));
    Document document(db.file.get());
    document.sync.setTranslateFlag(true);
    document.build();
    ZelkGeode* geode = faceGeodeOf(document.sync.getNode(object));
    ASSERT_TRUE(geode);
    ZelkPolygon* polygon = document.sync.getFaceNode(face);
    ASSERT_EQ(polygon->getReplicas().size(), 2u);
    const unsigned labelsBefore = geode->getNumDrawables();
    (void)sub;
    removeFace(document.sync, face);
    EXPECT_EQ(document.sync.getFaceNode(sub)->getGeometry(), nullptr);
    EXPECT_TRUE(faceIsIntact(document.sync, other));
    // Four labels of the face, and three of its subface, went.
    EXPECT_LE(geode->getNumDrawables(), labelsBefore - 7);
    osg::Geometry* geometry = document.sync.getFaceNode(other)->getGeometry();
    EXPECT_EQ(ZelkPolygonList::of(geometry)->size(), 1u);
    EXPECT_FALSE(holdsEmptyGeometry(*geode));
}

namespace {

/// Deletes `faces` from their parent as a deletion does: out of the tree, then one
/// removal of their display, which gets them in random order and `twice` again.
void deleteFaces(Sync& sync, fltapi::PrimNodeRecord* parent, const std::vector<fltapi::FaceRecord*>& faces,
                 std::mt19937& random, fltapi::FaceRecord* twice = nullptr)
{
    std::vector<fltapi::Record*> plain(faces.begin(), faces.end());
    parent->removeChildRefs(plain);
    std::vector<osg::ref_ptr<fltapi::Record>> held(faces.begin(), faces.end());
    if (twice) held.emplace_back(twice);
    std::shuffle(held.begin(), held.end(), random);
    sync.removeRecords(parent, held, true, false);
}

} // namespace

TEST(PolygonRemoval, AGeometryThatLosesEveryFaceAtOnceGoesWholeAndTheOthersStayIntact)
{
    Builder db;
    auto* gone = db.node(db.header, 4);
    auto* halved = db.node(db.header, 4);
    auto* looked = db.node(db.header, 4);
    std::mt19937 random(41);
    std::vector<fltapi::FaceRecord*> goneFaces = addFaces(db, gone, 30, 6, random);
    std::vector<fltapi::FaceRecord*> halvedFaces = addFaces(db, halved, 30, 6, random);
    std::vector<fltapi::FaceRecord*> lookedFaces = addFaces(db, looked, 12, 6, random);
    Document document(db.file.get());
    document.build();
    Sync& sync = document.sync;
    ZelkGeode* goneGeode = faceGeodeOf(sync.getNode(gone));
    ZelkGeode* halvedGeode = faceGeodeOf(sync.getNode(halved));
    ZelkGeode* lookedGeode = faceGeodeOf(sync.getNode(looked));
    ASSERT_TRUE(goneGeode && halvedGeode && lookedGeode);
    ASSERT_EQ(goneGeode->getNumDrawables(), 1u);

    // Some faces have their vertex pairs written out, one of them its user data made:
    // what the maps hold of them goes as well, or the face by face way takes over.
    // Held, as a deletion's command holds them: the keys below name their vertex lists.
    const std::vector<osg::ref_ptr<fltapi::FaceRecord>> held(goneFaces.begin(), goneFaces.end());
    const FaceKeys written = keysOf(goneFaces[3]);
    ASSERT_TRUE(sync.maps().getOsgVertex(written.vertices[1].get()));
    ASSERT_TRUE(sync.maps().getOsgVertex(keysOf(lookedFaces[5]).vertices[0].get()));
    ASSERT_TRUE(sync.getFaceNode(lookedFaces[7])->getUserData());

    std::vector<fltapi::FaceRecord*> staying(halvedFaces.begin() + 15, halvedFaces.end());
    std::vector<FaceKeys> stayingKeys;
    for (fltapi::FaceRecord* face : staying) stayingKeys.push_back(keysOf(face));
    osg::ref_ptr<osg::Geometry> goneGeometry = sync.getFaceNode(goneFaces[0])->getGeometry();

    // A face listed twice goes once.
    deleteFaces(sync, gone, goneFaces, random, goneFaces[0]);
    deleteFaces(sync, halved, std::vector<fltapi::FaceRecord*>(halvedFaces.begin(), halvedFaces.begin() + 15),
                random);
    deleteFaces(sync, looked, lookedFaces, random);

    EXPECT_EQ(goneGeode->getNumDrawables(), 0u);
    EXPECT_EQ(lookedGeode->getNumDrawables(), 0u);
    EXPECT_EQ(goneGeometry->getNumParents(), 0u);
    EXPECT_TRUE(ZelkPolygonList::of(goneGeometry.get())->empty());
    EXPECT_EQ(goneGeometry->getVertexArray()->getNumElements(), 0u);
    for (fltapi::FaceRecord* face : goneFaces) EXPECT_EQ(sync.getFaceNode(face), nullptr);
    for (fltapi::FaceRecord* face : lookedFaces) EXPECT_EQ(sync.getFaceNode(face), nullptr);
    EXPECT_EQ(sync.maps().getOsgVertex(written.vertices[1].get()), nullptr);
    EXPECT_EQ(sync.maps().getOsgEdge(written.edges[0].get()), nullptr);
    for (size_t k = 0; k < staying.size(); ++k) EXPECT_TRUE(faceIsIntact(sync, staying[k], stayingKeys[k])) << k;
    EXPECT_FALSE(holdsEmptyGeometry(*halvedGeode));
    // Only the staying faces' pairs are left.
    size_t vertices = 0;
    for (fltapi::FaceRecord* face : staying) vertices += static_cast<size_t>(face->getNumVertices());
    EXPECT_EQ(sync.maps().getNumVertexAssociations(), vertices);
    EXPECT_EQ(sync.maps().getNumEdgeAssociations(), vertices);
}

TEST(FaceUpdate, AFaceRewritesItsRangeAndMovesAloneToTheGeometryOfItsNewState)
{
    Builder db;
    auto* object = db.node(db.header, 4);
    std::vector<fltapi::FaceRecord*> faces;
    for (int k = 0; k < 5; ++k) faces.push_back(db.face(object, polygonAt(3 + k % 2, 3.0 * k, 0)));
    Document document(db.file.get());
    document.sync.resources().setPatternTexture(7, new osg::Texture2D, new osg::TexEnv);
    document.build();
    ZelkGeode* geode = faceGeodeOf(document.sync.getNode(object));
    ASSERT_TRUE(geode);
    osg::Geometry* shared = document.sync.getFaceNode(faces[0])->getGeometry();
    const auto update = [&](fltapi::FaceRecord* face) {
        TranslateVisitor visitor(&document.sync, &document.model, false, false, false, document.sync.getContextMasks(),
                                 &document.sync.getDofGadgets(), document.sync.resources().getDefaultMaterial(), true);
        face->accept(visitor);
        for (const auto& g : visitor.geodesToSweep) g->removeMarkedDrawables();
    };

    // A new texture: the face leaves for a geometry of its own; the others stay.
    faces[2]->setField<int16_t>(28, 7);
    update(faces[2]);
    osg::Geometry* own = document.sync.getFaceNode(faces[2])->getGeometry();
    ASSERT_TRUE(own);
    EXPECT_NE(own, shared);
    EXPECT_EQ(ZelkPolygonList::of(shared)->size(), 4u);
    EXPECT_EQ(geode->getNumDrawables(), 2u);
    for (fltapi::FaceRecord* face : faces) EXPECT_TRUE(faceIsIntact(document.sync, face));

    // A moved vertex is rewritten in place.
    fltapi::setVertexCoordinates(faces[1]->getVertexList()->getVertex(0), osg::Vec3d(50, 60, 70));
    update(faces[1]);
    EXPECT_EQ(document.sync.getFaceNode(faces[1])->getGeometry(), shared);
    EXPECT_TRUE(faceIsIntact(document.sync, faces[1]));

    // Back to no texture: it joins the shared geometry again, and its own goes.
    faces[2]->setField<int16_t>(28, -1);
    update(faces[2]);
    EXPECT_EQ(document.sync.getFaceNode(faces[2])->getGeometry(), shared);
    EXPECT_EQ(geode->getNumDrawables(), 1u);
    EXPECT_FALSE(holdsEmptyGeometry(*geode));
    for (fltapi::FaceRecord* face : faces) EXPECT_TRUE(faceIsIntact(document.sync, face));
}

TEST(FaceUpdate, AMeshIsRewrittenInItsOwnGeometry)
{
    Builder db;
    auto* object = db.node(db.header, 4);
    fltapi::MeshRecord* mesh = db.mesh(object, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    Document document(db.file.get());
    document.build();
    osg::ref_ptr<osg::Geometry> geometry = document.sync.maps().meshes().getNode(mesh)->asGeometry();
    ASSERT_TRUE(geometry.valid());
    mesh->getLocalVertexPool()->setAttributeValues<osg::Vec3d>(
        fltapi::LocalVertexPoolRecord::POSITION, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {4, 5, 6}});
    mesh->setField<uint16_t>(44, 16384); // transparency
    TranslateVisitor visitor(&document.sync, &document.model, false, false, false, document.sync.getContextMasks(),
                             &document.sync.getDofGadgets(), document.sync.resources().getDefaultMaterial(), true);
    mesh->accept(visitor);
    EXPECT_EQ(document.sync.maps().meshes().getNode(mesh), geometry.get());
    const auto* vertices = static_cast<const osg::Vec3Array*>(geometry->getVertexArray());
    ASSERT_EQ(vertices->size(), 4u);
    EXPECT_EQ((*vertices)[3], osg::Vec3(4, 5, 6));
    const auto* colours = static_cast<const osg::Vec4Array*>(geometry->getColorArray());
    ASSERT_EQ(colours->size(), 1u);
    EXPECT_NEAR((*colours)[0].a(), 0.75f, 0.001f);
    EXPECT_TRUE(geometry->getStateSet()->getMode(GL_BLEND) & osg::StateAttribute::ON);
    EXPECT_EQ(faceGeodeOf(document.sync.getNode(object))->getNumDrawables(), 1u);
}

TEST(FaceAssociation, ForgettingMostPolygonsAtOnceLeavesWhatForgettingThemOneByOneLeaves)
{
    Builder db;
    auto* object = db.node(db.header, 4);
    std::mt19937 random(7);
    const std::vector<fltapi::FaceRecord*> faces = addFaces(db, object, 300, 20, random);
    // The same pairs in two tables: one forgets them at once (one sweep, as they are
    // most of it), the other one by one.
    FaceAssociation atOnce, oneByOne;
    std::vector<osg::ref_ptr<ZelkPolygon>> swept, single;
    for (fltapi::FaceRecord* face : faces)
    {
        swept.push_back(new ZelkPolygon);
        single.push_back(new ZelkPolygon);
        atOnce.associate(swept.back().get(), face);
        oneByOne.associate(single.back().get(), face);
    }
    std::vector<size_t> order(faces.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::shuffle(order.begin(), order.end(), random);
    // Two thirds go; one of them listed twice, and a polygon that names no face.
    std::vector<size_t> leaving(order.begin(), order.begin() + 200);
    leaving.push_back(leaving[17]);
    osg::ref_ptr<ZelkPolygon> stray = new ZelkPolygon;
    std::vector<ZelkPolygon*> nodes;
    for (size_t k : leaving) nodes.push_back(swept[k].get());
    nodes.push_back(stray.get());
    atOnce.unassociateAll(nodes);
    for (size_t k : leaving)
        if (single[k]->getFace()) oneByOne.unassociate(single[k].get(), single[k]->getFace());

    EXPECT_EQ(atOnce.size(), oneByOne.size());
    EXPECT_EQ(atOnce.size(), 2u * 100u);
    for (size_t k = 0; k < faces.size(); ++k)
    {
        const bool kept = oneByOne.getNode(faces[k]) != nullptr;
        EXPECT_EQ(atOnce.getNode(faces[k]), kept ? swept[k].get() : nullptr) << k;
        EXPECT_EQ(swept[k]->getFace(), kept ? faces[k] : nullptr) << k;
        EXPECT_EQ(swept[k]->referenceCount(), single[k]->referenceCount()) << k;
    }
    // The second listing of a polygon and the stray one left nothing: they are cleared.
    EXPECT_EQ(nodes[200], nullptr);
    EXPECT_EQ(nodes[201], nullptr);
    EXPECT_EQ(stray->referenceCount(), 1);

    // The table put back together finds and forgets the rest as well.
    nodes.clear();
    for (size_t k = 200; k < order.size(); ++k) nodes.push_back(swept[order[k]].get());
    atOnce.unassociateAll(nodes);
    EXPECT_EQ(atOnce.size(), 0u);
    for (size_t k = 0; k < faces.size(); ++k) EXPECT_EQ(swept[k]->referenceCount(), 1) << k;
}

TEST(FaceAssociation, PolygonsOnlyTheTableHoldsLiveUntilEveryListingOfThemIsRead)
{
    // Forgotten at once, shuffled, each listed twice: a polygon held elsewhere as well
    // gives the table's reference back at once, one only the table holds is freed
    // after the second listing was read (the sanitizer build sees a read of a freed
    // one), and the faces kept stay found.
    Builder db;
    auto* object = db.node(db.header, 4);
    std::mt19937 random(11);
    const std::vector<fltapi::FaceRecord*> faces = addFaces(db, object, 120, 12, random);
    FaceAssociation table;
    std::vector<osg::ref_ptr<ZelkPolygon>> held;
    std::vector<ZelkPolygon*> all;
    for (size_t k = 0; k < faces.size(); ++k)
    {
        auto* polygon = new ZelkPolygon;
        if (k % 2 == 0) held.push_back(polygon);
        table.associate(polygon, faces[k]);
        all.push_back(polygon);
    }
    for (const auto& polygon : held) EXPECT_EQ(polygon->referenceCount(), 2);
    std::vector<ZelkPolygon*> nodes(all.begin(), all.begin() + 100);
    nodes.insert(nodes.end(), all.begin(), all.begin() + 100);
    std::shuffle(nodes.begin(), nodes.end(), random);
    table.unassociateAll(nodes);
    EXPECT_EQ(table.size(), 2u * 20u);
    for (size_t k = 0; k < 100; k += 2)
    {
        EXPECT_EQ(all[k]->referenceCount(), 1) << k;
        EXPECT_EQ(all[k]->getFace(), nullptr) << k;
    }
    for (size_t k = 100; k < faces.size(); ++k) EXPECT_EQ(table.getNode(faces[k]), all[k]) << k;
}

TEST(FaceAssociation, PairsStayFoundThroughManyAdditionsAndRemovalsAsInAFreshTable)
{
    // Random pairings, replacements, removals one by one and many at once, and a
    // reservation, against a plain map of the pairs: the table stays small for a long
    // while, so that runs wrap round its end and removals shift entries back across it,
    // and 500 faces give many faces of one slot byte.
    Builder db;
    auto* object = db.node(db.header, 4);
    std::mt19937 random(29);
    const std::vector<fltapi::FaceRecord*> faces = addFaces(db, object, 500, 25, random);
    FaceAssociation table;
    std::vector<ZelkPolygon*> expected(faces.size(), nullptr);
    std::vector<osg::ref_ptr<ZelkPolygon>> made;
    const auto check = [&](int step) {
        size_t pairs = 0;
        for (size_t k = 0; k < faces.size(); ++k)
        {
            ASSERT_EQ(table.getNode(faces[k]), expected[k]) << "step " << step << ", face " << k;
            if (expected[k])
            {
                ++pairs;
                ASSERT_EQ(expected[k]->getFace(), faces[k]) << "step " << step << ", face " << k;
            }
        }
        ASSERT_EQ(table.size(), 2 * pairs) << "step " << step;
        size_t visited = 0;
        table.forEachPolygon([&](ZelkPolygon* polygon) {
            ++visited;
            EXPECT_EQ(polygon->referenceCount(), 2) << "step " << step;
        });
        ASSERT_EQ(visited, pairs) << "step " << step;
        for (const auto& polygon : made)
            if (!polygon->getFace()) ASSERT_EQ(polygon->referenceCount(), 1) << "step " << step;
    };
    const auto pick = [&](bool paired) -> int {
        for (int tries = 0; tries < 64; ++tries)
        {
            const size_t k = random() % faces.size();
            if ((expected[k] != nullptr) == paired) return static_cast<int>(k);
        }
        return -1;
    };
    for (int step = 0; step < 8000; ++step)
    {
        // The first half keeps few pairs, the second grows to most of the faces.
        const unsigned roll = random() % 100;
        const unsigned adding = step < 4000 ? 45 : 65;
        if (roll < adding)
        {
            const int k = pick(false);
            if (k < 0) continue;
            made.push_back(new ZelkPolygon);
            if (roll % 2)
                ASSERT_TRUE(table.associateNew(made.back().get(), faces[static_cast<size_t>(k)])) << step;
            else
                table.associate(made.back().get(), faces[static_cast<size_t>(k)]);
            expected[static_cast<size_t>(k)] = made.back().get();
        }
        else if (roll < 90)
        {
            const int k = pick(true);
            if (k < 0) continue;
            ZelkPolygon* polygon = expected[static_cast<size_t>(k)];
            table.unassociate(polygon, faces[static_cast<size_t>(k)]);
            expected[static_cast<size_t>(k)] = nullptr;
        }
        else if (roll < 95)
        {
            // A face paired again with a new polygon, and one that has an entry refused.
            const int k = pick(true);
            if (k < 0) continue;
            osg::ref_ptr<ZelkPolygon> refused = new ZelkPolygon;
            ASSERT_FALSE(table.associateNew(refused.get(), faces[static_cast<size_t>(k)])) << step;
            made.push_back(new ZelkPolygon);
            table.associate(made.back().get(), faces[static_cast<size_t>(k)]);
            expected[static_cast<size_t>(k)] = made.back().get();
        }
        else if (roll < 99)
        {
            // Many at once: a few (one by one inside) or most of the table (one sweep).
            std::vector<ZelkPolygon*> leaving;
            const bool most = roll % 2 == 0;
            for (size_t k = 0; k < faces.size(); ++k)
                if (expected[k] && (most ? random() % 4 != 0 : random() % 8 == 0))
                {
                    leaving.push_back(expected[k]);
                    expected[k] = nullptr;
                }
            table.unassociateAll(leaving);
        }
        else
            table.reserve(table.size() / 2 + 64);
        if (step % 97 == 0) check(step);
        if (::testing::Test::HasFatalFailure()) return;
    }
    check(8000);
    // A table filled afresh with the same pairs finds the same polygons.
    FaceAssociation fresh;
    for (size_t k = faces.size(); k-- > 0;)
        if (expected[k])
        {
            osg::ref_ptr<ZelkPolygon> polygon = new ZelkPolygon;
            ASSERT_TRUE(fresh.associateNew(polygon.get(), faces[k]));
        }
    EXPECT_EQ(fresh.size(), table.size());
    for (size_t k = 0; k < faces.size(); ++k)
        EXPECT_EQ(fresh.getNode(faces[k]) != nullptr, table.getNode(faces[k]) != nullptr) << k;
}

TEST(PolygonRemoval, ADeletionAcrossParentsDropsTheirGeometriesTogetherAndKeepsTheRestIntact)
{
    Builder db;
    std::mt19937 random(23);
    std::vector<fltapi::PrimNodeRecord*> parents;
    std::vector<std::vector<fltapi::FaceRecord*>> faces;
    for (int p = 0; p < 4; ++p)
    {
        parents.push_back(db.node(db.header, 4));
        faces.push_back(addFaces(db, parents.back(), 40, 8, random));
    }
    Document document(db.file.get());
    document.build();
    Sync& sync = document.sync;
    const std::vector<osg::ref_ptr<fltapi::FaceRecord>> held(faces[0].begin(), faces[0].end());
    std::vector<ZelkGeode*> geodes;
    for (fltapi::PrimNodeRecord* parent : parents) geodes.push_back(faceGeodeOf(sync.getNode(parent)));
    for (ZelkGeode* geode : geodes) ASSERT_TRUE(geode);

    // Every face of the first three parents goes: the first in the order they were
    // made, the second shuffled with a face listed twice, the third in reverse; and a
    // quarter of the fourth, whose geometry stays.
    std::vector<std::vector<fltapi::FaceRecord*>> going = {faces[0], faces[1], faces[2],
                                                           {faces[3].begin(), faces[3].begin() + 10}};
    std::shuffle(going[1].begin(), going[1].end(), random);
    std::reverse(going[2].begin(), going[2].end());
    std::vector<fltapi::FaceRecord*> staying(faces[3].begin() + 10, faces[3].end());
    std::vector<FaceKeys> stayingKeys;
    for (fltapi::FaceRecord* face : staying) stayingKeys.push_back(keysOf(face));
    std::vector<std::vector<osg::ref_ptr<fltapi::Record>>> records(going.size());
    std::vector<Sync::RecordGroup> groups;
    for (size_t p = 0; p < going.size(); ++p)
    {
        parents[p]->removeChildRefs(std::vector<fltapi::Record*>(going[p].begin(), going[p].end()));
        records[p].assign(going[p].begin(), going[p].end());
        if (p == 1) records[p].emplace_back(going[p][5]);
    }
    for (size_t p = 0; p < going.size(); ++p) groups.emplace_back(parents[p], &records[p]);
    sync.removeRecordGroups(groups, true, false);

    for (size_t p = 0; p < 3; ++p)
    {
        EXPECT_EQ(geodes[p]->getNumDrawables(), 0u) << p;
        for (fltapi::FaceRecord* face : going[p]) EXPECT_EQ(sync.getFaceNode(face), nullptr);
    }
    for (fltapi::FaceRecord* face : going[3]) EXPECT_EQ(sync.getFaceNode(face), nullptr);
    for (size_t k = 0; k < staying.size(); ++k) EXPECT_TRUE(faceIsIntact(sync, staying[k], stayingKeys[k])) << k;
    EXPECT_FALSE(holdsEmptyGeometry(*geodes[3]));
    size_t vertices = 0;
    for (fltapi::FaceRecord* face : staying) vertices += static_cast<size_t>(face->getNumVertices());
    EXPECT_EQ(sync.maps().getNumVertexAssociations(), vertices);
}

TEST(PolygonRemoval, ThousandsOfAGeometrysFacesInAnyOrderDropItWholeOnlyWhenNoneStays)
{
    // Past a few hundred faces a geometry's leaving polygons are put in address order by
    // a radix sort: every one of them leaving (shuffled, one listed twice) drops the
    // geometry whole, kept for the undo; all but one leaves it drawing that one.
    Builder db;
    std::mt19937 random(41);
    fltapi::PrimNodeRecord* whole = db.node(db.header, 4);
    fltapi::PrimNodeRecord* partly = db.node(db.header, 4);
    const std::vector<fltapi::FaceRecord*> wholeFaces = addFaces(db, whole, 1500, 50, random);
    const std::vector<fltapi::FaceRecord*> partlyFaces = addFaces(db, partly, 1500, 50, random);
    Document document(db.file.get());
    document.build();
    Sync& sync = document.sync;
    const std::vector<osg::ref_ptr<fltapi::FaceRecord>> held(wholeFaces.begin(), wholeFaces.end());
    const std::vector<osg::ref_ptr<fltapi::FaceRecord>> heldToo(partlyFaces.begin(), partlyFaces.end());
    ZelkGeode* wholeGeode = faceGeodeOf(sync.getNode(whole));
    ZelkGeode* partlyGeode = faceGeodeOf(sync.getNode(partly));
    ASSERT_TRUE(wholeGeode && partlyGeode);
    ASSERT_EQ(wholeGeode->getNumDrawables(), 1u);

    std::vector<fltapi::FaceRecord*> going = wholeFaces;
    std::shuffle(going.begin(), going.end(), random);
    std::vector<fltapi::FaceRecord*> goingToo = partlyFaces;
    fltapi::FaceRecord* stays = goingToo[700];
    const FaceKeys staysKeys = keysOf(stays);
    goingToo.erase(goingToo.begin() + 700);
    std::shuffle(goingToo.begin(), goingToo.end(), random);
    whole->removeChildRefs(std::vector<fltapi::Record*>(going.begin(), going.end()));
    partly->removeChildRefs(std::vector<fltapi::Record*>(goingToo.begin(), goingToo.end()));
    std::vector<osg::ref_ptr<fltapi::Record>> records(going.begin(), going.end());
    records.emplace_back(going[123]);
    const std::vector<osg::ref_ptr<fltapi::Record>> recordsToo(goingToo.begin(), goingToo.end());
    DroppedFaceGeometries dropped;
    sync.removeRecordGroups({Sync::RecordGroup(whole, &records), Sync::RecordGroup(partly, &recordsToo)}, false,
                            dropped);

    EXPECT_EQ(dropped.facesOf(whole), wholeFaces.size());
    EXPECT_EQ(dropped.facesOf(partly), 0u);
    EXPECT_EQ(wholeGeode->getNumDrawables(), 0u);
    for (fltapi::FaceRecord* face : wholeFaces) EXPECT_EQ(sync.getFaceNode(face), nullptr);
    for (fltapi::FaceRecord* face : goingToo) EXPECT_EQ(sync.getFaceNode(face), nullptr);
    EXPECT_TRUE(faceIsIntact(sync, stays, staysKeys));
    EXPECT_FALSE(holdsEmptyGeometry(*partlyGeode));
    EXPECT_EQ(sync.maps().getNumVertexAssociations(), static_cast<size_t>(stays->getNumVertices()));
}

TEST(PolygonRemoval, LeavingFacesFoundBesideTheirNeighboursDropTheGeometryAsTheTableFindsThem)
{
    // The gathering takes a leaving face's polygon from beside the one found before
    // where it names that face, and searches the face table elsewhere: the geometry
    // goes whole, kept for the undo, exactly when every polygon it draws leaves,
    // whatever the order (a face hidden in place is found but not gathered: the others
    // are kept); a face staying keeps it, and what stays is intact.
    const struct
    {
        const char* what;
        std::function<void(std::vector<fltapi::FaceRecord*>&, std::mt19937&)> order;
        int hiddenAt;   ///< a leaving face hidden in place first; -1 none
        size_t staying; ///< the last faces that stay
        size_t kept; ///< faces kept for the undo with their geometry
    } cases[] = {
        {"in the order made", [](std::vector<fltapi::FaceRecord*>&, std::mt19937&) {}, -1, 0, 60},
        {"reversed", [](std::vector<fltapi::FaceRecord*>& f, std::mt19937&) { std::reverse(f.begin(), f.end()); }, -1, 0,
         60},
        {"shuffled", [](std::vector<fltapi::FaceRecord*>& f, std::mt19937& r) { std::shuffle(f.begin(), f.end(), r); },
         -1, 0, 60},
        {"in runs out of order",
         [](std::vector<fltapi::FaceRecord*>& f, std::mt19937&) {
             std::rotate(f.begin(), f.begin() + 17, f.end());
             std::reverse(f.begin() + 20, f.begin() + 31);
         },
         -1, 0, 60},
        {"in order, one hidden in place", [](std::vector<fltapi::FaceRecord*>&, std::mt19937&) {}, 25, 0, 59},
        {"in order, the first hidden in place", [](std::vector<fltapi::FaceRecord*>&, std::mt19937&) {}, 0, 0, 59},
        {"in order, the last five staying", [](std::vector<fltapi::FaceRecord*>&, std::mt19937&) {}, -1, 5, 0},
        {"reversed, one staying",
         [](std::vector<fltapi::FaceRecord*>& f, std::mt19937&) { std::reverse(f.begin(), f.end()); }, -1, 1, 0},
    };
    for (const auto& c : cases)
    {
        Builder db;
        std::mt19937 random(7);
        fltapi::PrimNodeRecord* parent = db.node(db.header, 4);
        const std::vector<fltapi::FaceRecord*> faces = addFaces(db, parent, 60, 8, random);
        Document document(db.file.get());
        document.build();
        Sync& sync = document.sync;
        const std::vector<osg::ref_ptr<fltapi::FaceRecord>> held(faces.begin(), faces.end());
        ZelkGeode* geode = faceGeodeOf(sync.getNode(parent));
        ASSERT_TRUE(geode) << c.what;
        ASSERT_EQ(geode->getNumDrawables(), 1u) << c.what;
        std::vector<fltapi::FaceRecord*> going(faces.begin(), faces.end() - static_cast<std::ptrdiff_t>(c.staying));
        std::vector<fltapi::FaceRecord*> staying(faces.end() - static_cast<std::ptrdiff_t>(c.staying), faces.end());
        std::vector<FaceKeys> stayingKeys;
        for (fltapi::FaceRecord* face : staying) stayingKeys.push_back(keysOf(face));
        if (c.hiddenAt >= 0)
        {
            going[static_cast<size_t>(c.hiddenAt)]->setHidden(true);
            sync.updateHiddenFaces({going[static_cast<size_t>(c.hiddenAt)]}, true);
            ASSERT_EQ(sync.maps().getNumFacesHiddenInPlace(), 1u) << c.what;
        }
        c.order(going, random);
        parent->removeChildRefs(std::vector<fltapi::Record*>(going.begin(), going.end()));
        const std::vector<osg::ref_ptr<fltapi::Record>> records(going.begin(), going.end());
        DroppedFaceGeometries dropped;
        sync.removeRecordGroups({Sync::RecordGroup(parent, &records)}, false, dropped);

        EXPECT_EQ(dropped.facesOf(parent), c.kept) << c.what;
        EXPECT_EQ(geode->getNumDrawables(), staying.empty() ? 0u : 1u) << c.what;
        for (fltapi::FaceRecord* face : going) EXPECT_EQ(sync.getFaceNode(face), nullptr) << c.what;
        for (size_t k = 0; k < staying.size(); ++k) EXPECT_TRUE(faceIsIntact(sync, staying[k], stayingKeys[k])) << c.what;
        size_t vertices = 0;
        for (fltapi::FaceRecord* face : staying) vertices += static_cast<size_t>(face->getNumVertices());
        EXPECT_EQ(sync.maps().getNumVertexAssociations(), vertices) << c.what;
        if (!staying.empty())
        {
            EXPECT_FALSE(holdsEmptyGeometry(*geode)) << c.what;
        }
    }
}
