#include <display/RemoveVisitor.h>

#include <display/DofGadgets.h>
#include <display/Sync.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/FltFile.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/MeshRecords.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <set>

RemoveVisitor::RemoveVisitor(Sync* s, DofGadgets* gadgets)
    : fltapi::RecordVisitor(TRAVERSE_ALL), sync(s), dofGadgets(gadgets)
{
    // It changes display objects and maps only, never a record's children.
    setKeepsChildren(true);
}

void RemoveVisitor::traverseChildren(fltapi::PrimNodeRecord& record)
{
    const fltapi::PrimNodeRecord::ChildSet& children = record.getChildren();
    const size_t n = children.size();
    auto faceAt = [&children, n](size_t i) -> const fltapi::FaceRecord* {
        const fltapi::Record* child = i < n ? children[i].get() : nullptr;
        return child && child->getOpcode() == fltapi::FaceRecord::OPCODE
                   ? static_cast<const fltapi::FaceRecord*>(child)
                   : nullptr;
    };
    for (size_t i = 0; i < n; ++i)
    {
        if (sync) sync->prefetchFaceNode(faceAt(i + 8), faceAt(i + 4));
        children[i]->accept(*this);
    }
}

namespace {

/// Drops the vertices of a light point's vertex list, whatever their index: a list
/// edited since its display was built must leave nothing behind either.
void unassociateListVertices(Sync& sync, const FltVertexSet& vertices)
{
    for (const auto& vertex : vertices)
        sync.maps().unassociateVertex(sync.maps().getOsgVertex(vertex.get()), vertex.get());
}

/// The display parent of an instance reference: its parent record's node.
osg::Group* referenceParentNode(const Sync& sync, const fltapi::Record& reference)
{
    osg::Node* node = reference.getParent() ? sync.getNode(reference.getParent()) : nullptr;
    return node ? node->asGroup() : nullptr;
}

} // namespace

namespace {

/// Drops the pair of a record of a kind whose display is one object.
template <class R, class N>
void unassociate(Sync* sync, R& record, RecordAssociation<R, N>& (DisplayMaps::*kind)())
{
    if (!sync) return;
    RecordAssociation<R, N>& pairs = (sync->maps().*kind)();
    if (N* node = pairs.getNode(&record)) pairs.unassociate(node, &record);
}

} // namespace

void RemoveVisitor::apply(fltapi::GroupRecord& record)
{
    unassociate(sync, record, &DisplayMaps::groups);
    traverseChildren(record);
}

void RemoveVisitor::apply(fltapi::ObjectRecord& record)
{
    unassociate(sync, record, &DisplayMaps::objects);
    traverseChildren(record);
}

void RemoveVisitor::apply(fltapi::SwitchRecord& record)
{
    unassociate(sync, record, &DisplayMaps::switches);
    traverse(record);
}

void RemoveVisitor::apply(fltapi::LightPointSystemRecord& record)
{
    unassociate(sync, record, &DisplayMaps::lightPointSystems);
    traverse(record);
}

void RemoveVisitor::apply(fltapi::MeshRecord& record)
{
    unassociate(sync, record, &DisplayMaps::meshes);
    traverse(record);
}

void RemoveVisitor::apply(fltapi::FaceRecord& record)
{
    if (sync)
        if (ZelkPolygon* polygon = sync->maps().getFaceNode(&record))
        {
            // The vertices first: while the face is paired, vertices it never made
            // (deferred) are dropped as they are instead of being made to go.
            if (fltapi::VertexListRecord* list = record.getVertexList())
                sync->maps().unassociateVertexListEdges(list, true);
            sync->maps().unassociateFace(polygon, &record);
        }
    // A face whose one child is its vertex list has nothing below it that this walk
    // takes out (a parent's whole subtree is walked when it is built again).
    if (record.getNumChildren() == 1 && record.getVertexList()) return;
    traverse(record);
}

void RemoveVisitor::apply(fltapi::DofRecord& record)
{
    unassociate(sync, record, &DisplayMaps::dofs);
    // A gadget of a DOF built without association goes too.
    DofPreview::removeGadget(dofGadgets, &record);
    traverse(record);
}

void RemoveVisitor::apply(fltapi::LodRecord& record)
{
    if (sync && sync->maps().lods().getNode(&record)) sync->steps().removeLodRecord(&record);
    traverse(record);
}

void RemoveVisitor::apply(fltapi::LightPointRecord& record)
{
    if (sync)
        if (osg::Node* node = sync->maps().lightPoints().getNode(&record))
        {
            sync->maps().lightPoints().unassociate(node, &record);
            unassociateListVertices(*sync, sync->maps().getLightPointVertices(&record));
        }
    traverse(record);
}

void RemoveVisitor::apply(fltapi::IndexedLightPointRecord& record)
{
    if (sync)
        if (osg::Node* node = sync->maps().indexedLightPoints().getNode(&record))
        {
            sync->maps().indexedLightPoints().unassociate(node, &record);
            unassociateListVertices(*sync, sync->maps().getIndexedLightPointVertices(&record));
        }
    traverse(record);
}

void RemoveVisitor::apply(fltapi::ExternalRecord& record)
{
    // The loaded file's records keep their associations: its content is shared.
    unassociate(sync, record, &DisplayMaps::externals);
}

void RemoveVisitor::apply(fltapi::InstanceReferenceRecord& record)
{
    if (!sync) return;
    fltapi::FltFile* file = record.getFltFile();
    // The definition number lies at bytes 6 and 7; a shorter record refers to nothing.
    if (!file || file->getInstanceDefinitions().empty() || record.getDataLength() < 8) return;
    fltapi::PrimNodeRecord* definition = file->getInstanceDefinition(record.getInstanceDefinitionNumber());
    if (!definition) return;
    sync->maps().removeInstanceReference(definition, &record);
    fltapi::Record* first = definition->getChild(0);
    if (!first) return;
    const auto remaining = sync->getInstanceReferences(definition);
    // The shared content stays linked only below the parents of the references that
    // still show it.
    if (osg::ref_ptr<osg::Node> shared = sync->getNode(first))
    {
        std::set<osg::Group*> showing;
        for (const auto& other : remaining)
            if (osg::Group* parent = referenceParentNode(*sync, *other)) showing.insert(parent);
        const osg::Node::ParentList parents = shared->getParents();
        for (osg::Group* parent : parents)
            if (!showing.count(parent)) parent->removeChild(shared.get());
    }
    // Its associations go with the last reference: the others still show it.
    if (remaining.empty()) first->accept(*this);
}

void RemoveVisitor::apply(fltapi::TexturePaletteRecord&) {}
