// -*- c++ -*-
#ifndef ZELK_DISPLAY_REMOVEVISITOR
#define ZELK_DISPLAY_REMOVEVISITOR 1

#include <fltapi/RecordVisitor.h>

class DofGadgets;
class Sync;

/// Drops the display associations of a record subtree from the synchroniser: every
/// record and its display object, their vertices and edges, LOD state membership,
/// DOF gadgets and instance references. Display nodes stay linked; whoever removes
/// the records unlinks the top nodes of the subtree. Loaded external files keep
/// their associations.
class RemoveVisitor : public fltapi::RecordVisitor
{
public:
    RemoveVisitor(Sync* sync, DofGadgets* dofGadgets);

    void apply(fltapi::InstanceReferenceRecord& record) override;
    void apply(fltapi::LightPointSystemRecord& record) override;
    void apply(fltapi::IndexedLightPointRecord& record) override;
    void apply(fltapi::MeshRecord& record) override;
    void apply(fltapi::ExternalRecord& record) override;
    void apply(fltapi::SwitchRecord& record) override;
    void apply(fltapi::LightPointRecord& record) override;
    void apply(fltapi::FaceRecord& record) override;
    void apply(fltapi::ObjectRecord& record) override;
    void apply(fltapi::DofRecord& record) override;
    void apply(fltapi::LodRecord& record) override;
    void apply(fltapi::GroupRecord& record) override;
    void apply(fltapi::TexturePaletteRecord& record) override;
    using fltapi::RecordVisitor::apply;

    Sync* sync;
    DofGadgets* dofGadgets;

private:
    /// Walks the children of a node as `traverse` does, fetching the face table's
    /// entries of the faces a few children on ahead: a node of many faces meets them
    /// one after another, each a look-up far from the last.
    void traverseChildren(fltapi::PrimNodeRecord& record);
};

#endif
