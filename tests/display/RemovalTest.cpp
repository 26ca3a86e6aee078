// Dropping the display associations of removed records: every kind, their vertices
// and edges, DOF gadgets, LOD states and shared instance content.

#include "DisplayTestSupport.h"

#include <display/RemoveVisitor.h>

#include <fltapi/LightPointRecords.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <gtest/gtest.h>

using namespace displaytest;

namespace {

const std::vector<osg::Vec3d> TRIANGLE = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};

/// Instance definition 3 (a group with a face) used by two references, each below a
/// group of its own.
struct Instances
{
    Instances()
    {
        definition = static_cast<fltapi::InstanceDefinitionRecord*>(db.file->createRecord(62));
        definition->setInstanceDefinitionNumber(3);
        db.file->setInstanceDefinition(3, definition.get());
        content = db.add<fltapi::GroupRecord>(definition.get(), 2);
        face = db.face(content, TRIANGLE);
        for (int k = 0; k < 2; ++k)
        {
            holders[k] = db.add<fltapi::GroupRecord>(db.header, 2);
            references[k] = db.add<fltapi::Record>(holders[k], 61);
            references[k]->setField<int16_t>(6, 3);
        }
    }
    Builder db;
    osg::ref_ptr<fltapi::InstanceDefinitionRecord> definition;
    fltapi::GroupRecord* content;
    fltapi::FaceRecord* face;
    fltapi::GroupRecord* holders[2];
    fltapi::Record* references[2];
};

} // namespace

TEST(Removal, RemovingTheWholeTreeLeavesNoAssociation)
{
    Instances scene;
    Builder& db = scene.db;
    auto* group = db.add<fltapi::GroupRecord>(db.header, 2);
    auto* object = db.add<fltapi::ObjectRecord>(group, 4);
    fltapi::FaceRecord* face = db.face(object, TRIANGLE);
    db.face(face, TRIANGLE); // a subface
    db.face(object, {{0, 0, 0}}); // a single point
    auto* lod = db.add<fltapi::LodRecord>(group, 73);
    lod->setSwitchInDistance(100);
    auto* dof = db.add<fltapi::DofRecord>(lod, 14);
    db.face(dof, TRIANGLE);
    auto* sw = db.add<fltapi::SwitchRecord>(dof, 96);
    db.face(sw, TRIANGLE);
    Document document(db.file.get());
    document.build();
    Sync& sync = document.sync;
    ASSERT_GT(sync.maps().getNumVertexAssociations(), 0u);
    ASSERT_GT(sync.maps().getNumEdgeAssociations(), 0u);
    ASSERT_EQ(sync.getLodStateCount(), 1u);
    ASSERT_EQ(sync.getDofGadgets().transforms.size(), 1u);
    osg::ref_ptr<osg::MatrixTransform> gadget = sync.getDofGadgets().transforms.begin()->second;
    ASSERT_EQ(gadget->getNumParents(), 1u);

    // Nodes stay linked: only the caller unlinks the top of what it removes.
    const unsigned linked = document.root->getNumChildren();
    sync.remove(db.header);
    EXPECT_EQ(sync.maps().getNumAssociations(), 0u);
    EXPECT_EQ(sync.maps().getNumVertexAssociations(), 0u);
    EXPECT_EQ(sync.maps().getNumEdgeAssociations(), 0u);
    EXPECT_EQ(sync.maps().getNumInstanceDefinitions(), 0u);
    EXPECT_TRUE(sync.getDofGadgets().transforms.empty());
    EXPECT_EQ(gadget->getNumParents(), 0u);
    EXPECT_EQ(sync.getLodStateCount(), 0u);
    EXPECT_TRUE(sync.lodStates().getWorkingLodState().getVisibleRecords().empty());
    EXPECT_EQ(document.root->getNumChildren(), linked);
}

TEST(Removal, RecordsWithoutDisplayArePassedOverAndTheirChildrenVisited)
{
    Builder db;
    auto* group = db.add<fltapi::GroupRecord>(db.header, 2);
    fltapi::FaceRecord* face = db.face(group, TRIANGLE);
    Document document(db.file.get());
    document.build();
    Sync& sync = document.sync;
    // The group as if never translated; its face still goes.
    sync.maps().groups().unassociate(sync.getGroupNode(group), group);
    ASSERT_TRUE(sync.getFaceNode(face));
    sync.remove(group);
    EXPECT_EQ(sync.maps().getNumAssociations(), 0u);
}

TEST(Removal, LightPointVerticesGoWithTheirLightPoint)
{
    Builder db;
    auto* light = db.add<fltapi::LightPointRecord>(db.header, 111);
    auto* list = db.add<fltapi::VertexListRecord>(light, 72);
    for (int i = 0; i < 2; ++i)
    {
        fltapi::Record* v = db.file->createRecord(69);
        fltapi::setVertexCoordinates(v, {double(i), 0, 0});
        list->addVertex(v);
    }
    Sync sync;
    osg::ref_ptr<osg::Group> node = new osg::Group;
    sync.maps().lightPoints().associate(node.get(), light);
    // Index 5 lies beyond the list (edited since its display was built): it goes too.
    for (int index : {0, 1, 5})
    {
        osg::ref_ptr<FltVertex> flt = new FltVertex;
        flt->set(list, index);
        osg::ref_ptr<OsgVertex> shown = new OsgVertex;
        shown->setIndex(static_cast<unsigned>(index));
        sync.maps().associateVertex(shown.get(), flt.get());
    }
    ASSERT_EQ(sync.maps().getNumVertexAssociations(), 3u);
    sync.remove(light);
    EXPECT_EQ(sync.maps().getNumAssociations(), 0u);
}

TEST(Removal, SharedInstanceContentStaysWhileAReferenceShowsIt)
{
    Instances scene;
    Document document(scene.db.file.get());
    document.build();
    Sync& sync = document.sync;
    osg::ref_ptr<osg::Node> shared = sync.getGroupNode(scene.content);
    ASSERT_TRUE(shared.valid());
    ASSERT_EQ(shared->getNumParents(), 2u);
    osg::Node* keeper = sync.getGroupNode(scene.holders[1]);

    // The first reference's holder goes (the reference with it): the content stays
    // below the other reference, associations and all.
    sync.remove(scene.holders[0]);
    EXPECT_EQ(sync.getInstanceReferences(scene.definition.get()).size(), 1u);
    ASSERT_EQ(shared->getNumParents(), 1u);
    EXPECT_EQ(shared->getParent(0), keeper);
    EXPECT_EQ(sync.getGroupNode(scene.content), shared.get());
    EXPECT_TRUE(sync.getFaceNode(scene.face));
    EXPECT_GT(sync.maps().getNumVertexAssociations(), 0u);

    // The last reference takes the content's display with it.
    sync.remove(scene.references[1]);
    EXPECT_EQ(shared->getNumParents(), 0u);
    EXPECT_EQ(sync.getGroupNode(scene.content), nullptr);
    EXPECT_EQ(sync.getFaceNode(scene.face), nullptr);
    EXPECT_EQ(sync.maps().getNumInstanceDefinitions(), 0u);
    EXPECT_EQ(sync.maps().getNumVertexAssociations(), 0u);
    EXPECT_EQ(sync.getGroupNode(scene.holders[1]), keeper);
}

TEST(Removal, ShortInstanceReferenceRefersToNothing)
{
    Instances scene;
    Document document(scene.db.file.get());
    document.build();
    Sync& sync = document.sync;
    // A reference cut short of its definition number must not be taken for one of
    // definition 0 (what an unreadable number reads as).
    osg::ref_ptr<fltapi::Record> cut = scene.db.file->createRecord(61);
    cut->setData(fltapi::allocateRecordData(61, 6));
    scene.db.file->setInstanceDefinition(0, scene.definition.get());
    auto* asNode = static_cast<fltapi::PrimNodeRecord*>(cut.get());
    sync.maps().addInstanceReference(scene.definition.get(), asNode);
    sync.remove(cut.get());
    EXPECT_EQ(sync.getInstanceReferences(scene.definition.get()).count(asNode), 1u);
}
