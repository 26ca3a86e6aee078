// -*- c++ -*-
#ifndef ZELK_TOOLS_MESH_MESHSUPPORT
#define ZELK_TOOLS_MESH_MESHSUPPORT 1

#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/TransformRecords.h>

#include <framework/FrameworkHooks.h>

#include <osg/Matrixd>

/// What the mesh tools share.
namespace meshtools {

/// The node's own placement, as `PrimNodeRecord::getWorldMatrix` composes it: its
/// Matrix records in child order (none for faces, light points and replicating
/// groups), then a DOF's current transformation.
inline osg::Matrixd localMatrix(fltapi::PrimNodeRecord& node)
{
    osg::Matrixd local;
    const int op = node.getOpcode();
    const bool placed = !(op == 5 || op == 111 || op == 130 || (op == 2 && node.getFirstChildWithOpcode(60)));
    if (placed)
        for (const auto& child : node.getChildren())
            if (child->getOpcode() == 49)
                if (const auto* matrix = dynamic_cast<const fltapi::MatrixRecord*>(child.get()))
                    local = local * matrix->getMatrix();
    if (op == fltapi::DofRecord::OPCODE)
        if (const auto* dof = dynamic_cast<const fltapi::DofRecord*>(&node)) local = local * dof->getMatrix();
    return local;
}

/// The nodes whose display is built again after faces went from or came to `parent`:
/// the nearest node above it that is not a face.
inline fltapi::PrimNodeRecord* ownerOf(fltapi::PrimNodeRecord* parent)
{
    while (parent && parent->getOpcode() == fltapi::FaceRecord::OPCODE) parent = parent->getParent();
    return parent;
}

/// The busy cursor for the length of a scope.
struct BusyCursor
{
    BusyCursor() { zelk::frameworkHooks().beginBusy(); }
    ~BusyCursor() { zelk::frameworkHooks().endBusy(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace meshtools

#endif
