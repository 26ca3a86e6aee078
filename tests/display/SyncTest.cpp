// The synchroniser's lookups and set conversions, and the face display classes.

#include <display/FaceDisplayClasses>
#include <display/Sync>

#include <fltapi/FltFile>

#include <osg/MatrixTransform>
#include <osg/RenderInfo>
#include <osg/State>

#include <gtest/gtest.h>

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
    sync.associateDof(transform.get(), dof.get());
    EXPECT_EQ(sync.getRecord(transform.get()), dof.get());
    // A subclass of the transform is not looked up among the DOFs.
    osg::ref_ptr<SpecialTransform> special = new SpecialTransform;
    sync.associateDof(special.get(), make<fltapi::DofRecord>(*file, 14).get());
    EXPECT_EQ(sync.getRecord(special.get()), nullptr);

    // A node wrongly in two maps gives the earlier kind (light points first).
    auto group = make<fltapi::GroupRecord>(*file, 2);
    auto light = make<fltapi::LightPointRecord>(*file, 111);
    osg::ref_ptr<osg::Group> node = new osg::Group;
    sync.associateGroup(node.get(), group.get());
    sync.associateLightPoint(node.get(), light.get());
    EXPECT_EQ(sync.getRecord(node.get()), light.get());
    sync.unassociateLightPoint(node.get(), light.get());
    EXPECT_EQ(sync.getRecord(node.get()), group.get());

    // Associating a record again keeps only the second node.
    osg::ref_ptr<osg::Group> second = new osg::Group;
    sync.associateGroup(second.get(), group.get());
    EXPECT_EQ(sync.getGroupNode(group.get()), second.get());
    EXPECT_EQ(sync.getNode(group.get()), second.get());

    // Faces are not nodes.
    auto face = make<fltapi::FaceRecord>(*file, 5);
    osg::ref_ptr<ZelkPolygon> polygon = new ZelkPolygon;
    sync.associateFace(polygon.get(), face.get());
    EXPECT_EQ(sync.getNode(face.get()), nullptr);
    EXPECT_EQ(sync.getFaceNode(face.get()), polygon.get());
    EXPECT_EQ(sync.getFaceRecord(polygon.get()), face.get());
    sync.unassociateFace(polygon.get(), face.get());
    sync.unassociateFace(polygon.get(), face.get()); // not stored: nothing
    EXPECT_EQ(sync.getFaceNode(face.get()), nullptr);

    // Set conversions skip what the map lacks.
    auto other = make<fltapi::GroupRecord>(*file, 2);
    const auto nodes = sync.getGroupNodes({group, other});
    EXPECT_EQ(nodes.size(), 1u);
    EXPECT_EQ(sync.getGroupRecords(nodes), (std::set<osg::ref_ptr<fltapi::GroupRecord>>{group}));

    // Instance references.
    auto definition = make<fltapi::PrimNodeRecord>(*file, 62);
    auto reference = make<fltapi::PrimNodeRecord>(*file, 61);
    EXPECT_TRUE(sync.getInstanceReferences(definition.get()).empty());
    sync.addInstanceReference(definition.get(), reference.get());
    EXPECT_EQ(sync.getInstanceReferences(definition.get()).size(), 1u);
    sync.removeInstanceReference(definition.get(), reference.get());
    sync.removeInstanceReference(reference.get(), definition.get());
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
    const Sync::FaceCullCallback* cull = sync.getFaceCullCallback();
    EXPECT_FALSE(cull->cull(nullptr, mesh.get(), &info));
    sync.addContextMask({7, 0b10});
    sync.addContextMask({7, 0b01}); // an id keeps its first bit
    EXPECT_EQ(sync.getContextMasks().at(7), 0b10u);
    EXPECT_FALSE(cull->cull(nullptr, mesh.get(), &info));
    auto* data = new Sync::FaceUserData;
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
    sync.setLayerUnits(registered.get(), units);
    bool layers[8] = {true, true, false, true, true, true, true, true};
    MultiTextureLayersVisitor visitor(layers, sync.getLayerUnits());
    geode->accept(visitor);
    EXPECT_EQ(registered->getTextureMode(3, GL_TEXTURE_2D), osg::StateAttribute::OFF);
    EXPECT_EQ(registered->getTextureModeList().size(), 4u); // units 0 to 3 exist, only 3 set
    EXPECT_TRUE(unregistered->getStateSet()->getTextureModeList().empty());
}
