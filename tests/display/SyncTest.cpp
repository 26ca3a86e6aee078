// The synchroniser's lookups and set conversions, and the face display classes.

#include <display/FaceDisplayClasses.h>
#include <display/SyncParts.h>

#include <fltapi/FltFile.h>

#include <osg/MatrixTransform>
#include <osg/RenderInfo>
#include <osg/State>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>

namespace {

template <class T>
osg::ref_ptr<T> make(fltapi::FltFile& file, int opcode)
{
    return static_cast<T*>(file.createRecord(opcode));
}

class SpecialTransform : public osg::MatrixTransform
{
};

} // namespace

TEST(SyncLookups, KindsSearchOrderAndRepeatedAssociation)
{
    osg::ref_ptr<fltapi::FltFile> file = new fltapi::FltFile;
    file->createDefaultRecords();
    Sync sync;
    osg::ref_ptr<osg::Group> root = new osg::Group;
    sync.setRootNode(root.get());
    sync.setRootRecord(file->getHeader());
    EXPECT_EQ(sync.getRecord(root.get()), file->getHeader());
    EXPECT_EQ(sync.getNode(nullptr), nullptr);

    auto dof = make<fltapi::DofRecord>(*file, 14);
    osg::ref_ptr<osg::MatrixTransform> transform = new osg::MatrixTransform;
    sync.maps().dofs().associate(transform.get(), dof.get());
    EXPECT_EQ(sync.getRecord(transform.get()), dof.get());
    // A subclass of the transform is not looked up among the DOFs.
    osg::ref_ptr<SpecialTransform> special = new SpecialTransform;
    sync.maps().dofs().associate(special.get(), make<fltapi::DofRecord>(*file, 14).get());
    EXPECT_EQ(sync.getRecord(special.get()), nullptr);

    // A node wrongly in two maps gives the earlier kind (light points first).
    auto group = make<fltapi::GroupRecord>(*file, 2);
    auto light = make<fltapi::LightPointRecord>(*file, 111);
    osg::ref_ptr<osg::Group> node = new osg::Group;
    sync.maps().groups().associate(node.get(), group.get());
    sync.maps().lightPoints().associate(node.get(), light.get());
    EXPECT_EQ(sync.getRecord(node.get()), light.get());
    sync.maps().lightPoints().unassociate(node.get(), light.get());
    EXPECT_EQ(sync.getRecord(node.get()), group.get());

    // Associating a record again keeps only the second node.
    osg::ref_ptr<osg::Group> second = new osg::Group;
    sync.maps().groups().associate(second.get(), group.get());
    EXPECT_EQ(sync.getGroupNode(group.get()), second.get());
    EXPECT_EQ(sync.getNode(group.get()), second.get());

    // Faces are not nodes.
    auto face = make<fltapi::FaceRecord>(*file, 5);
    osg::ref_ptr<ZelkPolygon> polygon = new ZelkPolygon;
    sync.maps().associateFace(polygon.get(), face.get());
    EXPECT_EQ(sync.getNode(face.get()), nullptr);
    EXPECT_EQ(sync.getFaceNode(face.get()), polygon.get());
    EXPECT_EQ(sync.getFaceRecord(polygon.get()), face.get());
    sync.maps().unassociateFace(polygon.get(), face.get());
    sync.maps().unassociateFace(polygon.get(), face.get()); // not stored: nothing
    EXPECT_EQ(sync.getFaceNode(face.get()), nullptr);

    // Set conversions skip what the map lacks.
    auto other = make<fltapi::GroupRecord>(*file, 2);
    const auto nodes = sync.maps().groups().getNodes({group, other});
    EXPECT_EQ(nodes.size(), 1u);
    EXPECT_EQ(sync.maps().groups().getRecords(nodes), (std::set<osg::ref_ptr<fltapi::GroupRecord>>{group}));

    // Instance references.
    auto definition = make<fltapi::PrimNodeRecord>(*file, 62);
    auto reference = make<fltapi::PrimNodeRecord>(*file, 61);
    EXPECT_TRUE(sync.getInstanceReferences(definition.get()).empty());
    sync.maps().addInstanceReference(definition.get(), reference.get());
    EXPECT_EQ(sync.getInstanceReferences(definition.get()).size(), 1u);
    sync.maps().removeInstanceReference(definition.get(), reference.get());
    sync.maps().removeInstanceReference(reference.get(), definition.get());
    EXPECT_TRUE(sync.getInstanceReferences(definition.get()).empty());
    sync.setRootNode(nullptr);
}

TEST(FaceDisplayClasses, SweepingMarkedDrawablesSwapsWithTheLast)
{
    osg::ref_ptr<ZelkGeode> geode = new ZelkGeode;
    EXPECT_EQ(geode->getName(), "facegeode");
    std::vector<osg::ref_ptr<osg::Geometry>> d(4);
    for (auto& g : d)
    {
        g = new osg::Geometry;
        geode->addDrawable(g.get());
    }
    geode->markForRemoval(d[0].get());
    geode->markForRemoval(d[2].get());
    geode->removeMarkedDrawables();
    ASSERT_EQ(geode->getNumDrawables(), 2u);
    EXPECT_EQ(geode->getDrawable(0), d[3].get());
    EXPECT_EQ(geode->getDrawable(1), d[1].get());
    EXPECT_EQ(d[0]->getNumParents(), 0u);
}

TEST(FaceDisplayClasses, ViewportMasksOfPolygonsMeshesAndLabels)
{
    Sync sync;
    // The cull callback: no table, no user data or no entry for the context: drawn.
    osg::ref_ptr<osg::Geometry> mesh = new osg::Geometry;
    osg::ref_ptr<osg::State> state = new osg::State;
    state->setContextID(7);
    osg::RenderInfo info(state.get(), nullptr);
    const FaceCullCallback* cull = sync.getFaceCullCallback();
    EXPECT_FALSE(cull->cull(nullptr, mesh.get(), &info));
    sync.addContextMask({7, 0b10});
    sync.addContextMask({7, 0b01}); // an id keeps its first bit
    EXPECT_EQ(sync.getContextMasks().at(7), 0b10u);
    EXPECT_FALSE(cull->cull(nullptr, mesh.get(), &info));
    auto* data = new FaceUserData;
    mesh->setUserData(data);
    data->mask = 0b01;
    EXPECT_TRUE(cull->cull(nullptr, mesh.get(), &info));
    data->mask = 0b11;
    EXPECT_FALSE(cull->cull(nullptr, mesh.get(), &info));
    sync.setContextMask(7, 0b100);
    EXPECT_TRUE(cull->cull(nullptr, mesh.get(), &info));
    state->setContextID(8);
    EXPECT_FALSE(cull->cull(nullptr, mesh.get(), &info));

    // Switching a layer touches only the unit registered for it.
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    osg::ref_ptr<osg::StateSet> registered = mesh->getOrCreateStateSet();
    geode->addDrawable(mesh.get());
    osg::ref_ptr<osg::Geometry> unregistered = new osg::Geometry;
    unregistered->getOrCreateStateSet();
    geode->addDrawable(unregistered.get());
    std::vector<unsigned> units(8, ~0u);
    units[2] = 3;
    sync.resources().setLayerUnits(registered.get(), units);
    bool layers[8] = {true, true, false, true, true, true, true, true};
    MultiTextureLayersVisitor visitor(layers, sync.resources().getLayerUnits());
    geode->accept(visitor);
    EXPECT_EQ(registered->getTextureMode(3, GL_TEXTURE_2D), osg::StateAttribute::OFF);
    EXPECT_EQ(registered->getTextureModeList().size(), 4u); // units 0 to 3 exist, only 3 set
    EXPECT_TRUE(unregistered->getStateSet()->getTextureModeList().empty());
}

TEST(SyncLookups, FaceTableFollowsRandomAssociationsAndRemovals)
{
    // Enough faces for the table to grow several times and for removals to move
    // entries back along their runs.
    osg::ref_ptr<fltapi::FltFile> file = new fltapi::FltFile;
    file->createDefaultRecords();
    std::vector<osg::ref_ptr<fltapi::FaceRecord>> faces;
    std::vector<osg::ref_ptr<ZelkPolygon>> polygons;
    for (int i = 0; i < 3000; ++i)
    {
        faces.push_back(make<fltapi::FaceRecord>(*file, 5));
        polygons.push_back(new ZelkPolygon);
    }
    const int held = faces.front()->referenceCount();
    auto sync = std::make_unique<Sync>();
    std::map<fltapi::FaceRecord*, ZelkPolygon*> expected;
    std::map<ZelkPolygon*, fltapi::FaceRecord*> facesOf;
    std::mt19937 random(17);
    for (int step = 0; step < 20000; ++step)
    {
        fltapi::FaceRecord* face = faces[random() % faces.size()].get();
        ZelkPolygon* polygon = polygons[random() % polygons.size()].get();
        if (random() % 3 == 0)
        {
            ZelkPolygon* shown = sync->getFaceNode(face);
            sync->maps().unassociateFace(shown, face);
            if (expected.count(face)) facesOf.erase(expected[face]);
            expected.erase(face);
            continue;
        }
        // A face or polygon associated again leaves its old partner.
        if (facesOf.count(polygon)) expected.erase(facesOf[polygon]);
        if (expected.count(face)) facesOf.erase(expected[face]);
        expected[face] = polygon;
        facesOf[polygon] = face;
        sync->maps().associateFace(polygon, face);
    }
    size_t found = 0;
    for (const auto& face : faces)
    {
        auto it = expected.find(face.get());
        ZelkPolygon* shown = sync->getFaceNode(face.get());
        ASSERT_EQ(shown, it == expected.end() ? nullptr : it->second);
        if (shown)
        {
            EXPECT_EQ(sync->getFaceRecord(shown), face.get());
        }
        found += shown ? 1 : 0;
    }
    EXPECT_EQ(found, expected.size());
    sync.reset();
    for (const auto& polygon : polygons)
    {
        EXPECT_EQ(polygon->getFace(), nullptr);
        EXPECT_EQ(polygon->referenceCount(), 1);
    }
    for (const auto& face : faces) EXPECT_EQ(face->referenceCount(), held);
}

TEST(FaceDisplayClasses, PackedNormalsAndColoursKeepTheirValues)
{
    struct Case
    {
        osg::Vec3f normal;
        osg::Vec3f stored;
    };
    const std::vector<Case> normals = {
        {{0, 0, 1}, {0, 0, 1}},
        {{-1, 0, 0}, {-1, 0, 0}},
        {{0.6f, -0.8f, 0}, {0.6f, -0.8f, 0}},
        {{0, 3, 4}, {0, 0.6f, 0.8f}},       // longer than one: unit length, same direction
        {{0.1f, 0, 0}, {0.1f, 0, 0}},       // shorter: kept as it is
        {{0, 0, 0}, {0, 0, 0}},
        {{NAN, 0, 1}, {0, 0, 0}},
    };
    osg::ref_ptr<FaceNormalArray> packedNormals = newFaceNormals();
    for (const Case& c : normals) packedNormals->push_back(packFaceNormal(c.normal));
    for (size_t i = 0; i < normals.size(); ++i)
        EXPECT_LT((normalAt(packedNormals.get(), i) - normals[i].stored).length(), 1e-4f) << i;
    EXPECT_EQ(normalAt(packedNormals.get(), normals.size()), osg::Vec3f());

    osg::ref_ptr<FaceColourArray> colours = newFaceColours();
    colours->push_back(packFaceColour(osg::Vec4(1, 0.5f, 0, 0.25f)));
    colours->push_back(packFaceColour(osg::Vec4(2, -1, NAN, 1)));
    EXPECT_EQ((*colours)[0], osg::Vec4ub(255, 128, 0, 64));
    EXPECT_EQ((*colours)[1], osg::Vec4ub(255, 0, 0, 255));
    EXPECT_LT((colourAt(colours.get(), 0) - osg::Vec4(1, 0.5f, 0, 0.25f)).length(), 1.0f / 255);
    // Float arrays of meshes and overlays read the same way.
    const osg::Vec4 given(0.1f, 0.2f, 0.3f, 0.4f);
    osg::ref_ptr<osg::Vec4Array> floats = new osg::Vec4Array(1, &given);
    EXPECT_EQ(colourAt(floats.get(), 0), given);
    EXPECT_TRUE(packedNormals->getNormalize() && colours->getNormalize());
}

TEST(FaceDisplayClasses, ParentLinksOfSubfacesAndLightPointsAreClearedWhenTheParentGoes)
{
    const auto dataOf = [](ZelkPolygon* polygon) {
        osg::ref_ptr<FaceUserData> data = new FaceUserData;
        polygon->setUserData(data.get());
        return data;
    };
    osg::ref_ptr<ZelkPolygon> sub = new ZelkPolygon;
    osg::ref_ptr<FaceUserData> subData = dataOf(sub.get());
    osg::ref_ptr<osg::Node> light = new osg::Node;
    osg::ref_ptr<FaceUserData> lightData = new FaceUserData;
    light->setUserData(lightData.get());

    // Replacing the parent's user data keeps its children's links; user data that
    // outlives its polygon (as a label holds it) leaves no link to it.
    osg::ref_ptr<ZelkPolygon> parent = new ZelkPolygon;
    osg::ref_ptr<FaceUserData> heldData = dataOf(parent.get());
    heldData->subPolygons.emplace_back(sub.get());
    heldData->attachedNodes.emplace_back(light.get());
    subData->parentPolygon = parent.get();
    lightData->parentPolygon = parent.get();
    heldData = dataOf(parent.get());
    EXPECT_EQ(heldData->subPolygons.size(), 1u);
    parent = nullptr;
    EXPECT_EQ(subData->parentPolygon, nullptr);
    EXPECT_EQ(lightData->parentPolygon, nullptr);

    // A link to another polygon stays; data without the children drops the links.
    osg::ref_ptr<ZelkPolygon> other = new ZelkPolygon;
    parent = new ZelkPolygon;
    dataOf(parent.get())->subPolygons.emplace_back(sub.get());
    subData->parentPolygon = other.get();
    parent = nullptr;
    EXPECT_EQ(subData->parentPolygon, other.get());
    parent = new ZelkPolygon;
    dataOf(parent.get())->attachedNodes.emplace_back(light.get());
    lightData->parentPolygon = parent.get();
    parent->setUserData(nullptr);
    EXPECT_EQ(lightData->parentPolygon, nullptr);
}

TEST(FaceDisplayClasses, PolygonsMadeOnWorkersAreReleasedOnAnotherThread)
{
    // Polygons come from a shared pool: made on several threads at once and freed
    // on this one, each keeps its own values and count.
    std::vector<std::vector<osg::ref_ptr<ZelkPolygon>>> made(4);
    std::vector<std::thread> workers;
    for (size_t t = 0; t < made.size(); ++t)
        workers.emplace_back([&made, t] {
            for (int i = 0; i < 5000; ++i)
                made[t].emplace_back(new ZelkPolygon(GL_TRIANGLES, static_cast<GLint>(t), i));
        });
    for (auto& worker : workers) worker.join();
    std::set<const ZelkPolygon*> distinct;
    for (size_t t = 0; t < made.size(); ++t)
        for (int i = 0; i < 5000; ++i)
        {
            const ZelkPolygon* polygon = made[t][static_cast<size_t>(i)].get();
            distinct.insert(polygon);
            ASSERT_EQ(polygon->getFirst(), static_cast<GLint>(t));
            ASSERT_EQ(polygon->getCount(), i);
            ASSERT_EQ(polygon->referenceCount(), 1);
        }
    EXPECT_EQ(distinct.size(), 20000u);
    for (auto& list : made) list.clear();
    osg::ref_ptr<ZelkPolygon> again = new ZelkPolygon(GL_POLYGON, 7, 3);
    EXPECT_EQ(again->getFirst(), 7);
    EXPECT_EQ(again->getMode(), static_cast<GLenum>(GL_POLYGON));
}
