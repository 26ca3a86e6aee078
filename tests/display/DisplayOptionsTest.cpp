// Display options of the whole graph (shrunken polygons, vertex numbers, large
// vertices) and the visitors that drop the display below external references.

#include "DisplayTestSupport.h"

#include <display/CreateWireframeLargeVerticesVisitor.h>
#include <display/ShrinkVisitor.h>
#include <display/SyncParts.h>
#include <display/UnassociateVisitors.h>
#include <display/UpdateExternalsVisitor.h>

#include <palettes/TexturePalette.h>

#include <framework/base/Util.h>
#include <display/VertexNumber.h>

#include <fltapi/ExternalReferences.h>

#include <gtest/gtest.h>
#include <support/TestSupport.h>

using namespace displaytest;

namespace {

/// One geometry holding a square of side 10 around (5, 5, 0) as polygon 0..3 and a
/// triangle as polygon 4..6, both with their face user data pointing at it.
struct TwoPolygons
{
    TwoPolygons() : geode(new osg::Geode), geometry(new osg::Geometry), vertices(new osg::Vec3Array)
    {
        for (const osg::Vec3f& v : {osg::Vec3f(0, 0, 0), osg::Vec3f(10, 0, 0), osg::Vec3f(10, 10, 0),
                                    osg::Vec3f(0, 10, 0), osg::Vec3f(20, 0, 0), osg::Vec3f(23, 0, 0),
                                    osg::Vec3f(20, 3, 0)})
            vertices->push_back(v);
        geometry->setVertexArray(vertices.get());
        square = polygon(0, 4);
        triangle = polygon(4, 3);
        geode->addDrawable(geometry.get());
    }
    ZelkPolygon* polygon(int first, int count)
    {
        ZelkPolygon* p = new ZelkPolygon(GL_POLYGON, first, count);
        auto* data = new FaceUserData;
        data->geometry = geometry.get();
        p->setUserData(data);
        ZelkPolygonList::addTo(*geometry, p);
        return p;
    }
    static bool shrunk(const ZelkPolygon* p) { return static_cast<const FaceUserData*>(p->getUserData())->shrunk; }

    osg::ref_ptr<osg::Geode> geode;
    osg::ref_ptr<osg::Geometry> geometry;
    osg::ref_ptr<osg::Vec3Array> vertices;
    ZelkPolygon* square;
    ZelkPolygon* triangle;
};

void shrink(osg::Node* node, double factor)
{
    ShrinkVisitor visitor;
    visitor.setFactor(factor);
    node->accept(visitor);
}

void expectNear(const osg::Vec3f& a, const osg::Vec3f& b) { EXPECT_LT((a - b).length(), 1e-4f) << a.x() << "," << a.y(); }

} // namespace

TEST(ShrinkVisitor, ShrinksOnceAndRestoresByItsOwnCentre)
{
    TwoPolygons scene;
    const std::vector<osg::Vec3f> original(scene.vertices->begin(), scene.vertices->end());

    shrink(scene.geode.get(), 0.2);
    expectNear((*scene.vertices)[0], osg::Vec3f(1, 1, 0));
    expectNear((*scene.vertices)[2], osg::Vec3f(9, 9, 0));
    // The triangle moves toward its own centroid (21, 1), not the square's.
    expectNear((*scene.vertices)[4], osg::Vec3f(20.2f, 0.2f, 0));
    EXPECT_TRUE(TwoPolygons::shrunk(scene.square));

    // Shrinking again moves nothing; -0.25 gives back the corners.
    shrink(scene.geode.get(), 0.2);
    expectNear((*scene.vertices)[0], osg::Vec3f(1, 1, 0));
    shrink(scene.geode.get(), -0.25);
    for (size_t i = 0; i < original.size(); ++i) expectNear((*scene.vertices)[i], original[i]);
    EXPECT_FALSE(TwoPolygons::shrunk(scene.square));

    // Restoring what is not shrunk, or a factor of 0, changes nothing, flags included.
    shrink(scene.geode.get(), -0.25);
    shrink(scene.geode.get(), 0.0);
    for (size_t i = 0; i < original.size(); ++i) expectNear((*scene.vertices)[i], original[i]);
    EXPECT_FALSE(TwoPolygons::shrunk(scene.square));
}

TEST(ShrinkVisitor, SharedHiddenAndUnusualGeometry)
{
    // A geode under two parents, hidden in every viewport, moves once.
    TwoPolygons scene;
    osg::ref_ptr<osg::Group> root = new osg::Group;
    osg::ref_ptr<osg::Group> a = new osg::Group, b = new osg::Group;
    a->setNodeMask(0);
    root->addChild(a.get());
    root->addChild(b.get());
    a->addChild(scene.geode.get());
    b->addChild(scene.geode.get());
    shrink(root.get(), 0.2);
    expectNear((*scene.vertices)[0], osg::Vec3f(1, 1, 0));

    // Vertices that are not a Vec3Array: the flag changes, nothing moves.
    osg::ref_ptr<osg::Geometry> doubles = new osg::Geometry;
    osg::ref_ptr<osg::Vec3dArray> dv = new osg::Vec3dArray;
    dv->push_back(osg::Vec3d(0, 0, 0));
    dv->push_back(osg::Vec3d(10, 0, 0));
    dv->push_back(osg::Vec3d(0, 10, 0));
    doubles->setVertexArray(dv.get());
    osg::ref_ptr<ZelkPolygon> p = new ZelkPolygon(GL_POLYGON, 0, 3);
    auto* data = new FaceUserData;
    data->geometry = doubles.get();
    p->setUserData(data);
    ShrinkVisitor visitor;
    visitor.setFactor(0.2);
    visitor.shrinkPolygon(p.get());
    EXPECT_TRUE(data->shrunk);
    EXPECT_EQ((*dv)[1], osg::Vec3d(10, 0, 0));

    // A polygon without user data gets some, but without a geometry stays as it is.
    osg::ref_ptr<ZelkPolygon> bare = new ZelkPolygon(GL_POLYGON, 0, 3);
    visitor.shrinkPolygon(bare.get());
    auto* made = dynamic_cast<FaceUserData*>(bare->getUserData());
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->shrunk);

    // A range reaching past the vertex array moves only what is there.
    TwoPolygons spill;
    spill.triangle->setCount(40);
    shrink(spill.geode.get(), 0.2);
    EXPECT_TRUE(TwoPolygons::shrunk(spill.triangle));
}

TEST(ShrinkVisitor, MeshesOnlyDirectlyAndLabelsWhenShrinkable)
{
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    osg::ref_ptr<osg::Geometry> mesh = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> v = new osg::Vec3Array;
    v->push_back(osg::Vec3f(0, 0, 0));
    v->push_back(osg::Vec3f(10, 0, 0));
    mesh->setVertexArray(v.get());
    mesh->addPrimitiveSet(new osg::DrawArrays(GL_LINES, 0, 2));
    geode->addDrawable(mesh.get());

    osg::ref_ptr<VertexNumber> prototype = new VertexNumber(3);
    osg::ref_ptr<VertexNumber> label = new VertexNumber(*prototype);
    label->setPosition(osg::Vec3f(10, 0, 0));
    label->setCenter(osg::Vec3d(0, 0, 0));
    osg::ref_ptr<VertexNumber> fixed = new VertexNumber(*prototype);
    fixed->setPosition(osg::Vec3f(10, 0, 0));
    fixed->disableShrinking();
    geode->addDrawable(label.get());
    geode->addDrawable(fixed.get());

    shrink(geode.get(), 0.2);
    EXPECT_EQ((*v)[1], osg::Vec3f(10, 0, 0)); // a traversal leaves meshes alone
    expectNear(label->getPosition(), osg::Vec3f(8, 0, 0));
    EXPECT_TRUE(label->isShrunk());
    EXPECT_EQ(fixed->getPosition(), osg::Vec3f(10, 0, 0));

    ShrinkVisitor visitor;
    visitor.setFactor(0.2);
    visitor.shrinkGeometry(mesh.get());
    expectNear((*v)[1], osg::Vec3f(9, 0, 0));
    visitor.shrinkGeometry(mesh.get());
    expectNear((*v)[1], osg::Vec3f(9, 0, 0));
}

TEST(SyncDisplayOptions, ShrinkFactorVertexNumbersAndLargeVertices)
{
    Builder builder;
    fltapi::PrimNodeRecord* group = builder.node(builder.header, 2);
    fltapi::FaceRecord* face = builder.face(group, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
    Document document(builder.file.get());
    document.build();
    ZelkPolygon* polygon = document.sync.getFaceNode(face);
    ASSERT_NE(polygon, nullptr);
    auto* vertices = dynamic_cast<osg::Vec3Array*>(polygon->getGeometry()->getVertexArray());
    ASSERT_NE(vertices, nullptr);
    const osg::Vec3f corner = (*vertices)[polygon->getFirst()];

    document.sync.setShrinkFactor(0.2);
    EXPECT_NE((*vertices)[polygon->getFirst()], corner);
    // The same factor again runs nothing: the polygon stays shrunk once.
    const osg::Vec3f shrunk = (*vertices)[polygon->getFirst()];
    document.sync.setShrinkFactor(0.2);
    EXPECT_EQ((*vertices)[polygon->getFirst()], shrunk);

    // A full rebuild while shrunk draws the new polygons shrunk as well.
    document.sync.updateRecord(builder.header, true, false);
    polygon = document.sync.getFaceNode(face);
    vertices = dynamic_cast<osg::Vec3Array*>(polygon->getGeometry()->getVertexArray());
    expectNear((*vertices)[polygon->getFirst()], shrunk);
    document.sync.setShrinkFactor(-0.25);
    expectNear((*vertices)[polygon->getFirst()], corner);
    // While restoring, new polygons are built at full size.
    document.sync.updateRecord(builder.header, true, false);
    polygon = document.sync.getFaceNode(face);
    vertices = dynamic_cast<osg::Vec3Array*>(polygon->getGeometry()->getVertexArray());
    EXPECT_EQ((*vertices)[polygon->getFirst()], corner);

    // The vertex-number flag rebuilds only when it changes.
    // Held, so that a rebuilt node cannot take the old one's address.
    const osg::ref_ptr<osg::Node> before = document.sync.getGroupNode(static_cast<fltapi::GroupRecord*>(group));
    document.sync.setTranslateFlag(false);
    EXPECT_EQ(document.sync.getGroupNode(static_cast<fltapi::GroupRecord*>(group)), before.get());
    document.sync.setTranslateFlag(true);
    EXPECT_NE(document.sync.getGroupNode(static_cast<fltapi::GroupRecord*>(group)), before.get());
    EXPECT_TRUE(document.sync.getTranslateFlag());

    // Large vertices come off a face's geometry; records without display are skipped.
    polygon = document.sync.getFaceNode(face);
    osg::Geometry* geometry = polygon->getGeometry();
    for (int i = 0; i < 2; ++i)
    {
        osg::ref_ptr<osg::DrawArrays> points = new osg::DrawArrays(GL_POINTS, 0, 4);
        points->setName(CreateWireframeLargeVerticesVisitor::NAME);
        geometry->addPrimitiveSet(points.get());
    }
    // Made by hand as the display option makes them.
    CreateWireframeLargeVerticesVisitor::noteMade();
    const unsigned sets = geometry->getNumPrimitiveSets();
    osg::ref_ptr<fltapi::Record> loose = builder.file->createRecord(2);
    document.sync.removeLargeVertices({loose.get(), nullptr, face});
    EXPECT_EQ(geometry->getNumPrimitiveSets(), sets - 2);
}

TEST(UnassociateVisitors, ExternalKeepsItsNodeAndLosesItsContent)
{
    zelktest::TempDir dir;
    Builder child;
    fltapi::PrimNodeRecord* childGroup = child.node(child.header, 2);
    child.face(childGroup, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    ASSERT_TRUE(writeCopy(*child.file, dir.file("child.flt")));

    Builder parent;
    fltapi::PrimNodeRecord* group = parent.node(parent.header, 2);
    auto* external = parent.add<fltapi::ExternalRecord>(group, 63);
    external->setFilename(dir.file("child.flt"));
    parent.file->externals().readAll();
    ASSERT_NE(external->getExternalFile(), nullptr);
    Document document(parent.file.get());
    // External references are shown for documents with a texture palette.
    TexturePalette palette(&document.model);
    document.sync.setPalettes(&palette, nullptr);
    document.build();
    ASSERT_NE(document.sync.getExternalNode(external), nullptr);
    const size_t withContent = document.sync.maps().getNumAssociations();

    document.sync.unassociate(external);
    EXPECT_NE(document.sync.getExternalNode(external), nullptr);
    EXPECT_LT(document.sync.maps().getNumAssociations(), withContent);
    EXPECT_NE(document.sync.getGroupNode(static_cast<fltapi::GroupRecord*>(group)), nullptr);

    // Dropping every external's display takes the external's own node too; other
    // records keep theirs.
    UnassociateExternalsVisitor externals(&document.sync);
    parent.header->accept(externals);
    EXPECT_EQ(document.sync.getExternalNode(external), nullptr);
    EXPECT_NE(document.sync.getGroupNode(static_cast<fltapi::GroupRecord*>(group)), nullptr);

    // Without a synchroniser nothing happens.
    UnassociateExternalsVisitor none(nullptr);
    parent.header->accept(none);
}

namespace {

struct ModelWithSync : TestModel
{
    using TestModel::TestModel;
    Sync* getSync() const override { return sync; }
    Sync* sync = nullptr;
};

} // namespace

TEST(UpdateExternalsVisitor, UnloadsAndLoadsByStoredNameOncePerFile)
{
    zelktest::TempDir dir;
    Builder child;
    child.face(child.node(child.header, 2), {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    const std::string path = dir.file("child.flt");
    ASSERT_TRUE(writeCopy(*child.file, path));

    Builder parent;
    fltapi::PrimNodeRecord* group = parent.node(parent.header, 2);
    auto* first = parent.add<fltapi::ExternalRecord>(group, 63);
    auto* second = parent.add<fltapi::ExternalRecord>(group, 63);
    first->setFilename(path);
    second->setFilename(path);
    parent.file->externals().readAll();
    ASSERT_GT(first->getNumChildren(), 0u);
    ASSERT_GT(second->getNumChildren(), 0u);

    ModelWithSync model(parent.file.get());
    Sync sync;
    model.sync = &sync;
    sync.setModel(&model);
    TexturePalette palette(&model);
    sync.setPalettes(&palette, nullptr);
    osg::ref_ptr<osg::Group> root = new osg::Group;
    sync.setRootNode(root.get());
    sync.setRootRecord(parent.header);
    sync.updateRecord(parent.header, true, true);
    const size_t loaded = sync.maps().getNumAssociations();

    // Names are compared as stored with '\': the '/' spelling matches nothing.
    const std::string stored = Util::toBackslashes(path);
    UpdateExternalsVisitor slashes({}, {path}, &model);
    parent.header->accept(slashes);
    EXPECT_GT(first->getNumChildren(), 0u);

    UpdateExternalsVisitor unload({}, {stored}, &model);
    parent.header->accept(unload);
    EXPECT_EQ(unload.handledFiles, std::vector<std::string>{stored});
    EXPECT_EQ(first->getNumChildren(), 0u);
    EXPECT_EQ(second->getNumChildren(), 0u);
    EXPECT_FALSE(parent.file->externals().getLoad(stored));
    EXPECT_LT(sync.maps().getNumAssociations(), loaded);
    EXPECT_NE(sync.getExternalNode(first), nullptr);

    // A name in both lists is loaded.
    UpdateExternalsVisitor load({stored}, {stored}, &model);
    parent.header->accept(load);
    EXPECT_GT(first->getNumChildren(), 0u);
    EXPECT_GT(second->getNumChildren(), 0u);
    EXPECT_TRUE(parent.file->externals().getLoad(stored));
    EXPECT_EQ(sync.maps().getNumAssociations(), loaded);
    sync.setRootNode(nullptr);
}
