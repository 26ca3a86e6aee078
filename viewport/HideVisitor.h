// -*- c++ -*-
#ifndef ZELK_VIEWPORT_HIDEVISITOR
#define ZELK_VIEWPORT_HIDEVISITOR 1

#include <fltapi/RecordVisitor.h>

class Sync;
class Viewport;

/// Hides or shows every node record of a subtree in one viewport only. Showing
/// gives back what the record's own shown flag allows: a record the user hid
/// everywhere stays hidden.
class HideVisitor : public fltapi::RecordVisitor
{
public:
    HideVisitor(Viewport* viewport, Sync* sync, bool hide);
    void apply(fltapi::PrimNodeRecord& record) override;
    using fltapi::RecordVisitor::apply;

    Viewport* viewport;
    Sync* sync;
    bool hide;
};

#endif
