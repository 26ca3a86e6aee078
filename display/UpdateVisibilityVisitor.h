// -*- c++ -*-
#ifndef ZELK_DISPLAY_UPDATEVISIBILITYVISITOR
#define ZELK_DISPLAY_UPDATEVISIBILITYVISITOR 1

#include <fltapi/RecordVisitor.h>

class ModelBase;
class Sync;

/// Sets the display of every record again, in every viewport of the document, from
/// the record's display state: after the LOD state or the viewport layout changed.
/// Records of loaded external files keep theirs; their descendants are still visited.
class UpdateVisibilityVisitor : public fltapi::RecordVisitor
{
public:
    UpdateVisibilityVisitor(ModelBase* model, Sync* sync);
    void apply(fltapi::LodRecord& record) override;
    void apply(fltapi::PrimNodeRecord& record) override;
    using fltapi::RecordVisitor::apply;

    ModelBase* model;
    Sync* sync;
};

#endif
