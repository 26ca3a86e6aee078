// The display graph of databases built by hand: what it draws (against
// OpenSceneGraph's reader), how faces share geometries, the lookups between records
// and display objects, replication, shown children, subfaces and progress.

#include "DisplayTestSupport.h"

#include <display/DisplayHelpers.h>

#include <display/ModUserData.h>
#include <display/TranslateVisitor.h>

#include <support/TestSupport.h>

#include <framework/base/AppHooks.h>

#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/MeshRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/TransformRecords.h>

#include <osg/PolygonOffset>
#include <osg/io_utils>
#include <osgDB/ReadFile>

#include <gtest/gtest.h>

#include <algorithm>

using namespace displaytest;

namespace {

const std::vector<osg::Vec3d> SQUARE = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

std::vector<osg::Vec3d> moved(const std::vector<osg::Vec3d>& corners, const osg::Vec3d& by)
{
    std::vector<osg::Vec3d> out;
    for (const osg::Vec3d& c : corners) out.push_back(c + by);
    return out;
}

/// Collects the warnings and the progress values while installed.
class RecordingHooks : public zelk::AppHooks
{
public:
    RecordingHooks() { zelk::installAppHooks(this); }
    ~RecordingHooks() override { zelk::installAppHooks(nullptr); }
    void warning(const std::string& text, bool, int) override { warnings.push_back(text); }
    void setProgress(float value) override { progress.push_back(value); }
    std::vector<std::string> warnings;
    std::vector<float> progress;
};

/// The database written to `path` and read back (still loading); null on failure.
osg::ref_ptr<fltapi::FltFile> writtenAndRead(const fltapi::FltFile& file, const std::string& path)
{
    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    if (!writeCopy(file, path) || !db->read(path)) return nullptr;
    return db;
}

ZelkGeode* faceGeodeOf(osg::Node* node)
{
    auto* data = dynamic_cast<FaceGeodeParentUserData*>(node ? node->getUserData() : nullptr);
    return data ? data->geode.get() : nullptr;
}

/// A database of every node kind the display builds, with faces of several kinds.
struct SceneDatabase : Builder
{
    SceneDatabase()
    {
        auto* group = node(header, 2);
        translate(group, {100, 0, 0});
        object = add<fltapi::ObjectRecord>(group, 4);
        a = face(object, SQUARE);
        b = face(object, moved(SQUARE, {2, 0, 0}));
        wire = face(object, moved(SQUARE, {4, 0, 0}));
        wire->setDrawType(2);
        line = face(object, {{0, 5, 0}, {1, 5, 0}});
        sub = face(a, {{0.2, 0.2, 0}, {0.8, 0.2, 0}, {0.8, 0.8, 0}});

        auto* replicated = node(header, 2);
        add<fltapi::Record>(replicated, 60)->setField<int16_t>(4, 3);
        translate(replicated, {10, 0, 0});
        face(replicated, moved(SQUARE, {0, 20, 0}));

        auto* lod = add<fltapi::LodRecord>(header, 73);
        lod->setSwitchInDistance(100);
        lod->setSwitchOutDistance(0);
        face(lod, moved(SQUARE, {0, 30, 0}));

        dof = add<fltapi::DofRecord>(header, 14);
        dof->setPointOnXAxis({1, 0, 0});
        dof->setPointInXYPlane({0, 1, 0});
        dof->setCurrentX(5);
        face(dof, moved(SQUARE, {0, 40, 0}));

        auto* lights = node(header, 131);
        face(lights, moved(SQUARE, {0, 50, 0}));
    }

    fltapi::ObjectRecord* object;
    fltapi::FaceRecord *a, *b, *wire, *line, *sub;
    fltapi::DofRecord* dof;
};

} // namespace

TEST(GraphBuilder, MadeDatabaseDrawsWhatOpenSceneGraphDraws)
{
    SceneDatabase scene;
    // A one-vertex face is a point for OpenSceneGraph's reader; the display draws a
    // face of fewer than three vertices as a line strip, which for one vertex is nothing.
    scene.face(scene.object, {{7, 7, 7}});
    zelktest::TempDir temp;
    const std::string path = temp.file("scene.flt");
    osg::ref_ptr<fltapi::FltFile> db = writtenAndRead(*scene.file, path);
    ASSERT_TRUE(db.valid());
    Document document(db.get());
    document.build();
    const Corners ours = collectCorners(*document.root);
    osg::ref_ptr<osg::Node> theirs = readWithOsg(path);
    ASSERT_TRUE(theirs.valid());
    const Corners osgCorners = collectCorners(*theirs);
    // The replicated group shows four copies 10 apart; OpenSceneGraph's reader shows
    // only the first.
    std::set<Corner> copies;
    for (int k = 1; k < 4; ++k)
        for (const Corner& c : distinct(ours.triangles))
            if (c[1] >= 20000 && c[1] <= 21000 && c[0] >= k * 10000LL && c[0] <= k * 10000LL + 1000) copies.insert(c);
    EXPECT_EQ(copies.size(), 12u);
    std::set<Corner> withoutCopies;
    for (const Corner& c : distinct(ours.triangles))
        if (!copies.count(c)) withoutCopies.insert(c);
    EXPECT_EQ(withoutCopies, distinct(osgCorners.triangles));
    EXPECT_EQ(distinct(ours.lines), distinct(osgCorners.lines));
    EXPECT_TRUE(ours.points.empty());
    EXPECT_EQ(distinct(osgCorners.points), (std::set<Corner>{{107000, 7000, 7000}}));
}

TEST(GraphBuilder, EqualFacesShareAGeometryAndLookupsGoBothWays)
{
    SceneDatabase scene;
    Document document(scene.file.get());
    document.build();
    Sync& sync = document.sync;

    osg::Node* objectNode = sync.maps().objects().getNode(scene.object);
    ASSERT_TRUE(objectNode);
    EXPECT_EQ(sync.getNode(scene.object), objectNode);
    EXPECT_EQ(sync.getRecord(objectNode), scene.object);
    EXPECT_EQ(sync.getRecord(document.root.get()), scene.file->getHeader());
    EXPECT_EQ(sync.getNode(scene.file->getHeader()), document.root.get());
    // Faces are found through their own lookups only.
    EXPECT_EQ(sync.getNode(scene.a), nullptr);

    ZelkGeode* geode = faceGeodeOf(objectNode);
    ASSERT_TRUE(geode);
    EXPECT_EQ(geode->getName(), "facegeode");
    // Two solid squares (and the subface's parent) share one geometry; the wireframe
    // square, the line and the subface (polygon offset) each have a state of their own.
    ZelkPolygon* pa = sync.getFaceNode(scene.a);
    ZelkPolygon* pb = sync.getFaceNode(scene.b);
    ASSERT_TRUE(pa && pb);
    EXPECT_EQ(pa->getGeometry(), pb->getGeometry());
    EXPECT_EQ(pa->getFirst(), 0);
    EXPECT_EQ(pb->getFirst(), 4);
    EXPECT_NE(sync.getFaceNode(scene.wire)->getGeometry(), pa->getGeometry());
    EXPECT_EQ(sync.getFaceNode(scene.wire)->getMode(), static_cast<GLenum>(GL_LINE_LOOP));
    EXPECT_EQ(geode->getNumDrawables(), 4u);
    std::set<osg::StateSet*> states;
    for (unsigned i = 0; i < geode->getNumDrawables(); ++i) states.insert(geode->getDrawable(i)->getStateSet());
    EXPECT_EQ(states.size(), 4u) << "one geometry per distinct state";
    for (fltapi::FaceRecord* face : {scene.a, scene.b, scene.wire, scene.line, scene.sub})
        EXPECT_EQ(sync.getFaceRecord(sync.getFaceNode(face)), face);

    // A two-vertex face is a line strip drawn late.
    ZelkPolygon* line = sync.getFaceNode(scene.line);
    EXPECT_EQ(line->getMode(), static_cast<GLenum>(GL_LINE_STRIP));
    EXPECT_EQ(line->getGeometry()->getStateSet()->getBinNumber(), 25);

    // The subface: offset by its depth and linked to the face it lies on.
    ZelkPolygon* sub = sync.getFaceNode(scene.sub);
    auto* offset = dynamic_cast<const osg::PolygonOffset*>(
        sub->getGeometry()->getStateSet()->getAttribute(osg::StateAttribute::POLYGONOFFSET));
    ASSERT_TRUE(offset);
    EXPECT_EQ(offset->getFactor(), -1.0f);
    EXPECT_EQ(offset->getUnits(), -20.0f);
    auto* subData = dynamic_cast<FaceUserData*>(sub->getUserData());
    auto* parentData = dynamic_cast<FaceUserData*>(pa->getUserData());
    EXPECT_EQ(subData->parentPolygon, pa);
    ASSERT_EQ(parentData->subPolygons.size(), 1u);
    EXPECT_EQ(parentData->subPolygons[0].get(), sub);

    // Vertices and edges of the record against those of the display.
    osg::ref_ptr<FltVertex> third = new FltVertex;
    third->set(scene.b->getVertexList(), 2);
    OsgVertex* shown = sync.maps().getOsgVertex(third.get());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->getPolygon(), pb);
    EXPECT_EQ(shown->getIndex(), 6);
    EXPECT_EQ(shown->getPosition(), osg::Vec3d(3, 1, 0));
    EXPECT_EQ(sync.maps().getFltVertex(shown)->getIndex(), 2);
    osg::ref_ptr<FltVertex> last = new FltVertex;
    last->set(scene.b->getVertexList(), 3);
    osg::ref_ptr<FltVertex> first = new FltVertex;
    first->set(scene.b->getVertexList(), 0);
    osg::ref_ptr<FltEdge> closing = new FltEdge(last.get(), first.get());
    OsgEdge* edge = sync.maps().getOsgEdge(closing.get());
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->getFirst()->getIndex(), 7);
    EXPECT_EQ(edge->getSecond()->getIndex(), 4);
    EXPECT_EQ(closing->getName(), scene.b->getName() + "/E3");
    // Every face vertex is associated once: 4 + 4 + 4 + 2 + 3 below the object.
    EXPECT_GE(sync.maps().getNumVertexAssociations(), 17u);

    // DOF: its current transformation on a transform of its own, with a gadget beside it.
    osg::MatrixTransform* dofNode = sync.getDofNode(scene.dof);
    ASSERT_TRUE(dofNode);
    EXPECT_EQ(dofNode->getMatrix().getTrans(), osg::Vec3d(5, 0, 0));
    EXPECT_EQ(sync.getRecord(dofNode), scene.dof);
    EXPECT_EQ(document.sync.getDofGadgets().transforms.count(scene.dof), 1u);
}

TEST(GraphBuilder, FaceArraysHoldWhatTheVertexRecordsGive)
{
    // Faces of every vertex kind with packed, indexed and no vertex colours, normals
    // (one longer than one) and coordinates, and a replicated face, read from a file
    // (their vertices left in its store): each element of the arrays is what the
    // vertex's record gives, packed as the arrays hold it.
    Builder scene;
    auto* object = scene.node(scene.header, 4);
    int made = 0;
    for (int opcode = 68; opcode <= 71; ++opcode)
        for (int lightMode : {1, 3})
        {
            fltapi::FaceRecord* face = scene.face(object, moved(SQUARE, {2.0 * made, 0, 0}));
            Builder::setColour(face, 10, 20, 30, lightMode);
            face->setTransparency(made * 4000u);
            fltapi::VertexListRecord* list = face->getVertexList();
            for (int i = 0; i < 4; ++i)
            {
                osg::ref_ptr<fltapi::Record> v = scene.file->createRecord(opcode);
                fltapi::setVertexCoordinates(v.get(), fltapi::getVertexCoordinates(list->getVertex(i)));
                if (i == 0) fltapi::setVertexPackedColor(v.get(), fltapi::PackedColor::fromWord(0x80402010u + made));
                if (i == 1) fltapi::setVertexColorIndex(v.get(), static_cast<uint32_t>(4 * 128 + made));
                if (i == 2) fltapi::setVertexColorIndex(v.get(), fltapi::VERTEX_COLOR_INDEX_LIMIT);
                const osg::Vec3f normal(0.25f * i, i == 3 ? 2.0f : 0.5f, -0.5f);
                const osg::Vec2f uv(0.25f * i, static_cast<float>(made));
                if (opcode == 69) static_cast<fltapi::NormalVertexRecord*>(v.get())->setNormal(normal);
                if (opcode == 70) static_cast<fltapi::NormalTextureVertexRecord*>(v.get())->setNormal(normal);
                if (opcode == 70) static_cast<fltapi::NormalTextureVertexRecord*>(v.get())->setUv(uv);
                if (opcode == 71) static_cast<fltapi::TextureVertexRecord*>(v.get())->setUv(uv);
                list->setVertex(i, v.get());
            }
            ++made;
        }
    fltapi::FaceRecord* copied = scene.face(object, moved(SQUARE, {0, 10, 0}));
    scene.add<fltapi::Record>(copied, 60)->setField<int16_t>(4, 2);
    scene.translate(copied, {0, 3, 0});
    zelktest::TempDir temp;
    osg::ref_ptr<fltapi::FltFile> db = writtenAndRead(*scene.file, temp.file("kinds.flt"));
    ASSERT_TRUE(db.valid());
    Document document(db.get());
    document.build();

    const fltapi::ColorPaletteRecord* palette = db->getColorPalette();
    const std::vector<fltapi::Record*> faces = db->getHeader()->findDescendants(5, false);
    ASSERT_EQ(faces.size(), 9u);
    for (fltapi::Record* record : faces)
    {
        auto* face = static_cast<fltapi::FaceRecord*>(record);
        fltapi::VertexListRecord* list = face->getVertexList();
        ASSERT_TRUE(list && list->isDeferred()) << "built from the stored vertices";
        ZelkPolygon* polygon = document.sync.getFaceNode(face);
        ASSERT_TRUE(polygon);
        const osg::Geometry* geometry = polygon->getGeometry();
        const auto& vertices = *dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray());
        const auto& normals = *dynamic_cast<const FaceNormalArray*>(geometry->getNormalArray());
        const auto& colours = *dynamic_cast<const FaceColourArray*>(geometry->getColorArray());
        const auto& uvs = *dynamic_cast<const osg::Vec2Array*>(geometry->getTexCoordArray(0));
        std::vector<ZelkPolygon*> polygons{polygon};
        for (const auto& replica : polygon->getReplicas()) polygons.push_back(replica.get());
        osg::Matrixd step;
        if (const fltapi::Record* matrix = face->getFirstChildWithOpcode(49))
        {
            float m[16];
            fltapi::getTransformMatrix(matrix, m);
            step.set(m);
        }
        const bool vertexColours = face->getLightMode() == 1 || face->getLightMode() == 3;
        const float alpha = 1.0f - face->getTransparency() / 65535.0f;
        osg::Matrixd placed;
        for (ZelkPolygon* copy : polygons)
        {
            for (int i = 0; i < 4; ++i)
            {
                const fltapi::Record* v = list->getVertex(i);
                const size_t at = static_cast<size_t>(copy->getFirst() + i);
                ASSERT_LT(at, vertices.size());
                EXPECT_EQ(vertices[at], osg::Vec3f(fltapi::getVertexCoordinates(v) * placed)) << face->getName() << " " << i;
                osg::Vec3f normal;
                osg::Vec2f uv;
                if (v->getOpcode() == 69) normal = static_cast<const fltapi::NormalVertexRecord*>(v)->getNormal();
                if (v->getOpcode() == 70) normal = static_cast<const fltapi::NormalTextureVertexRecord*>(v)->getNormal();
                if (v->getOpcode() == 70) uv = static_cast<const fltapi::NormalTextureVertexRecord*>(v)->getUv();
                if (v->getOpcode() == 71) uv = static_cast<const fltapi::TextureVertexRecord*>(v)->getUv();
                EXPECT_EQ(normals[at], packFaceNormal(normal)) << face->getName() << " " << i;
                EXPECT_EQ(uvs[at], uv) << face->getName() << " " << i;
                if (!vertexColours) continue;
                osg::Vec4 colour = displayhelpers::toColour(fltapi::isVertexPackedColor(v)
                                                ? fltapi::getVertexPackedColor(v)
                                                : palette->getIndexedColor(fltapi::getVertexColorIndex(v)));
                colour.a() = alpha;
                EXPECT_EQ(colours[at], packFaceColour(colour)) << face->getName() << " " << i;
            }
            placed = placed * step;
        }
    }
}

TEST(GraphBuilder, ReplicationAndMatrices)
{
    Builder db;
    auto* group = db.add<fltapi::GroupRecord>(db.header, 2);
    db.add<fltapi::Record>(group, 60)->setField<int16_t>(4, 3);
    db.translate(group, {10, 0, 0});
    db.face(group, SQUARE);
    auto* twoMatrices = db.add<fltapi::GroupRecord>(db.header, 2);
    db.translate(twoMatrices, {1, 0, 0});
    osg::ref_ptr<fltapi::Record> scale = db.file->createRecord(49);
    const osg::Matrixd s = osg::Matrixd::scale(2, 2, 2);
    for (int k = 0; k < 16; ++k) scale->setField<float>(4 + 4 * k, static_cast<float>(s(k / 4, k % 4)));
    twoMatrices->addChild(scale.get(), true);
    auto* none = db.add<fltapi::GroupRecord>(db.header, 2);
    db.add<fltapi::Record>(none, 60)->setField<int16_t>(4, -2);
    db.translate(none, {10, 0, 0});

    Document document(db.file.get());
    document.build();
    auto* node = dynamic_cast<osg::MatrixTransform*>(document.sync.getGroupNode(group));
    ASSERT_TRUE(node);
    EXPECT_TRUE(node->getMatrix().isIdentity());
    std::set<long long> xs;
    for (const Corner& c : distinct(collectCorners(*node).triangles)) xs.insert(c[0]);
    EXPECT_EQ(xs, (std::set<long long>{0, 1000, 10000, 11000, 20000, 21000, 30000, 31000}));
    // The second matrix multiplies the first on the left: scaled, then moved.
    auto* both = dynamic_cast<osg::MatrixTransform*>(document.sync.getGroupNode(twoMatrices));
    EXPECT_EQ(osg::Vec3d(1, 0, 0) * both->getMatrix(), osg::Vec3d(3, 0, 0));
    // A negative count: an identity node and no copies.
    auto* negative = dynamic_cast<osg::MatrixTransform*>(document.sync.getGroupNode(none));
    EXPECT_TRUE(negative->getMatrix().isIdentity());
    EXPECT_EQ(negative->getNumChildren(), 0u);
}

TEST(GraphBuilder, SwitchMasksAndAnimatedGroupsChooseTheShownChildren)
{
    Builder db;
    auto* sw = db.add<fltapi::SwitchRecord>(db.header, 96);
    for (int i = 0; i < 40; ++i) db.node(sw, 2);
    sw->setNumberOfMasks(2);
    for (int i = 0; i < 40; ++i) sw->clearMaskBit(1, i);
    sw->setMaskBit(1, 35);
    sw->setCurrentMask(1);
    ASSERT_EQ(sw->getWordsPerMask(), 2);
    auto* forward = db.add<fltapi::GroupRecord>(db.header, 2);
    forward->setForwardAnimation(true);
    auto* backward = db.add<fltapi::GroupRecord>(db.header, 2);
    backward->setBackwardAnimation(true);
    for (auto* g : {forward, backward})
        for (int i = 0; i < 3; ++i) db.node(g, 4);

    Document document(db.file.get());
    document.build();
    for (int i = 0; i < 40; ++i)
    {
        const ModUserData* data = ModUserData::find(sw->getPrimaryChild(i));
        ASSERT_TRUE(data) << i;
        EXPECT_EQ(data->isShown(), i == 35) << i;
    }
    const auto shown = [](fltapi::PrimNodeRecord* group, int i) {
        const ModUserData* data = ModUserData::find(group->getPrimaryChild(i));
        return data && data->isShown();
    };
    EXPECT_TRUE(shown(forward, 0));
    EXPECT_FALSE(shown(forward, 1));
    EXPECT_FALSE(shown(forward, 2));
    EXPECT_FALSE(shown(backward, 0));
    EXPECT_TRUE(shown(backward, 2));
}

TEST(GraphBuilder, UnreadableSwitchMasksWarnOncePerFileAndShowTheChildren)
{
    RecordingHooks hooks;
    Builder db;
    std::vector<fltapi::SwitchRecord*> switches;
    for (int k = 0; k < 2; ++k)
    {
        auto* sw = db.add<fltapi::SwitchRecord>(db.header, 96);
        db.face(db.node(sw, 4), SQUARE);
        // A current mask far beyond the record's mask words.
        sw->setField<int32_t>(16, 100000);
        switches.push_back(sw);
    }
    Document document(db.file.get());
    document.build();
    EXPECT_EQ(hooks.warnings.size(), 1u);
    for (auto* sw : switches) EXPECT_TRUE(ModUserData::find(sw->getPrimaryChild(0))->isShown());
    EXPECT_FALSE(collectCorners(*document.root).triangles.empty());
}

TEST(GraphBuilder, ProgressRunsFrom40To100WhileTheFileLoads)
{
    SceneDatabase scene;
    zelktest::TempDir temp;
    const std::string path = temp.file("scene.flt");
    osg::ref_ptr<fltapi::FltFile> db = writtenAndRead(*scene.file, path);
    ASSERT_TRUE(db.valid());
    ASSERT_TRUE(db->isLoading());
    RecordingHooks hooks;
    Document document(db.get());
    document.build();
    ASSERT_FALSE(hooks.progress.empty());
    EXPECT_GE(*std::min_element(hooks.progress.begin(), hooks.progress.end()), 40.0f);
    EXPECT_LE(*std::max_element(hooks.progress.begin(), hooks.progress.end()), 100.0f);
    EXPECT_TRUE(std::is_sorted(hooks.progress.begin(), hooks.progress.end()));

    // Once loaded, rebuilding reports nothing.
    db->setLoading(false);
    hooks.progress.clear();
    document.build();
    EXPECT_TRUE(hooks.progress.empty());
}

TEST(GraphBuilder, HiddenFacesAndRoadConstructionsAreNotShown)
{
    Builder db;
    auto* group = db.node(db.header, 2);
    fltapi::FaceRecord* hidden = db.face(group, SQUARE);
    hidden->setHidden(true);
    db.face(hidden, {{0.2, 0.2, 0}, {0.8, 0.2, 0}, {0.8, 0.8, 0}});
    auto* road = db.node(db.header, 127);
    db.face(db.node(road, 2), SQUARE);
    Document document(db.file.get());
    document.build();
    EXPECT_EQ(document.sync.getFaceNode(hidden), nullptr);
    EXPECT_TRUE(collectCorners(*document.root).triangles.empty());
}

TEST(GraphBuilder, InstanceDefinitionsAreSharedByTheirReferences)
{
    Builder db;
    fltapi::InstanceDefinitionRecord* definition = db.definition(3);
    auto* content = db.add<fltapi::GroupRecord>(definition, 2);
    db.face(content, SQUARE);
    std::vector<fltapi::PrimNodeRecord*> references;
    for (int k = 0; k < 2; ++k)
    {
        auto* holder = db.node(db.header, 2);
        db.translate(holder, {10.0 * k, 0, 0});
        db.add<fltapi::Record>(holder, 61)->setField<int16_t>(6, 3);
        references.push_back(holder);
    }
    Document document(db.file.get());
    document.build();
    osg::Node* shared = document.sync.getGroupNode(content);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->getNumParents(), 2u);
    EXPECT_EQ(document.sync.getInstanceReferences(definition).size(), 2u);

    zelktest::TempDir temp;
    const std::string path = temp.file("instances.flt");
    ASSERT_TRUE(writeCopy(*db.file, path));
    osg::ref_ptr<osg::Node> theirs = readWithOsg(path);
    ASSERT_TRUE(theirs.valid());
    EXPECT_EQ(distinct(collectCorners(*document.root).triangles), distinct(collectCorners(*theirs).triangles));
    EXPECT_EQ(distinct(collectCorners(*document.root).triangles).size(), 8u);
}

TEST(GraphBuilder, MeshesDrawTheirPrimitivesAndBadPrimitivesWarnOnce)
{
    RecordingHooks hooks;
    Builder db;
    const auto primitive = [&](fltapi::PrimNodeRecord* mesh, int type, const std::vector<uint32_t>& indices) {
        unsigned char* buffer = fltapi::allocateRecordData(86, 12 + 4 * indices.size());
        fltapi::putRawField<uint16_t>(buffer, 4, static_cast<uint16_t>(type));
        fltapi::putRawField<uint16_t>(buffer, 6, 4);
        fltapi::putRawField<uint32_t>(buffer, 8, static_cast<uint32_t>(indices.size()));
        for (size_t i = 0; i < indices.size(); ++i) fltapi::putRawField<uint32_t>(buffer, 12 + 4 * i, indices[i]);
        osg::ref_ptr<fltapi::Record> record = new fltapi::MeshPrimitiveRecord(buffer);
        record->setFltFile(db.file.get());
        mesh->addChild(record.get(), true);
    };
    std::vector<fltapi::MeshRecord*> meshes;
    for (int k = 0; k < 2; ++k)
    {
        auto* mesh = db.add<fltapi::MeshRecord>(db.header, 84);
        unsigned char* buffer = fltapi::allocateRecordData(85, 12 + 24 * 4);
        fltapi::putRawField<uint32_t>(buffer, 4, 4);
        fltapi::putRawField<uint32_t>(buffer, 8, fltapi::LocalVertexPoolRecord::POSITION);
        osg::ref_ptr<fltapi::LocalVertexPoolRecord> pool = new fltapi::LocalVertexPoolRecord(buffer);
        pool->setFltFile(db.file.get());
        mesh->addChild(pool.get(), true);
        pool->setAttributeValues<osg::Vec3d>(fltapi::LocalVertexPoolRecord::POSITION,
                                              {{0, 0, 5.0 * k}, {1, 0, 5.0 * k}, {0, 1, 5.0 * k}, {1, 1, 5.0 * k}});
        primitive(mesh, 1, {0, 1, 2, 3});
        primitive(mesh, 2, {0, 1, 9}); // beyond the pool
        meshes.push_back(mesh);
    }
    Document document(db.file.get());
    document.build();
    for (fltapi::MeshRecord* mesh : meshes)
    {
        osg::Geometry* geometry = document.sync.maps().meshes().getNode(mesh) ? document.sync.maps().meshes().getNode(mesh)->asGeometry() : nullptr;
        ASSERT_TRUE(geometry);
        ASSERT_EQ(geometry->getNumPrimitiveSets(), 1u);
        EXPECT_EQ(geometry->getPrimitiveSet(0)->getMode(), static_cast<GLenum>(GL_TRIANGLE_STRIP));
        EXPECT_EQ(geometry->getPrimitiveSet(0)->getNumIndices(), 4u);
    }
    EXPECT_EQ(hooks.warnings.size(), 1u);
    EXPECT_EQ(distinct(collectCorners(*document.root).triangles).size(), 8u);
}

// A mesh has no display node of its own: its matrix records place its vertices and
// turn its normals, where OpenSceneGraph's reader puts it under a transform.
TEST(GraphBuilder, AMeshIsPlacedByItsMatrixAsOpenSceneGraphsReaderPlacesIt)
{
    Builder db;
    auto* group = db.node(db.header, 2);
    db.translate(group, {0, 0, 3});
    const uint32_t n = 4;
    fltapi::MeshRecord* mesh = db.mesh(group, {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {2, 1, 0}},
                                       std::vector<osg::Vec3f>(n, {0, 0, 1}));
    mesh->setField<uint8_t>(52, 2); // lit: the normals are drawn
    // A quarter turn about x, a scale of two and a step along y, in one record.
    osg::ref_ptr<fltapi::Record> matrix = db.file->createRecord(49);
    const osg::Matrixd placement = osg::Matrixd::rotate(osg::PI_2, osg::Vec3d(1, 0, 0)) *
                                   osg::Matrixd::scale(2, 2, 2) * osg::Matrixd::translate(0, 5, 0);
    for (int k = 0; k < 16; ++k) matrix->setField<float>(4 + 4 * k, static_cast<float>(placement(k / 4, k % 4)));
    mesh->addChild(matrix.get(), true);

    Document document(db.file.get());
    document.build();
    osg::Drawable* drawable = document.sync.maps().meshes().getNode(mesh);
    osg::Geometry* geometry = drawable ? drawable->asGeometry() : nullptr;
    ASSERT_TRUE(geometry);
    const auto* normals = dynamic_cast<const osg::Vec3Array*>(geometry->getNormalArray());
    ASSERT_TRUE(normals);
    ASSERT_EQ(normals->size(), n);
    EXPECT_NEAR(((*normals)[0] - osg::Vec3f(0, -1, 0)).length(), 0.0f, 1e-5f) << (*normals)[0];

    zelktest::TempDir temp;
    const std::string path = temp.file("placed-mesh.flt");
    ASSERT_TRUE(writeCopy(*db.file, path));
    osg::ref_ptr<osg::Node> theirs = readWithOsg(path);
    ASSERT_TRUE(theirs.valid());
    const std::set<Corner> ours = distinct(collectCorners(*document.root).triangles);
    EXPECT_EQ(ours, distinct(collectCorners(*theirs).triangles));
    // (2, 1, 0) turned to (2, 0, 1), doubled, moved by 5 along y and by 3 along z.
    EXPECT_EQ(ours.count(Corner{4000, 5000, 5000}), 1u);
}
