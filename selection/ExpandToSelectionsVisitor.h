// -*- c++ -*-
#ifndef ZELK_SELECTION_EXPANDTOSELECTIONSVISITOR
#define ZELK_SELECTION_EXPANDTOSELECTIONSVISITOR 1

#include <fltapi/RecordVisitor.h>

#include <set>

class SelectionSet;

/// Opens the contracted hierarchy rows above every selected record and above every
/// face or light point holding a selected vertex, so that the selection can be
/// seen. A selected row that is itself contracted stays contracted.
class ExpandToSelectionsVisitor : public fltapi::RecordVisitor
{
public:
    /// `selectionSet` (may be null) gives the selected vertices.
    explicit ExpandToSelectionsVisitor(SelectionSet* selectionSet);
    ~ExpandToSelectionsVisitor() override;

    void apply(fltapi::PrimNodeRecord& record) override;
    using fltapi::RecordVisitor::apply;

    /// True once a row was expanded.
    bool isChanged() const { return _changed; }

private:
    void expandPath();

    bool _changed = false;
    SelectionSet* _selectionSet;
    std::set<fltapi::Record*> _path;
};

/// Runs the visitor over the set's document and has the hierarchy view rebuild its
/// rows when any opened; true when they did.
bool expandHierarchyToSelection(SelectionSet& set);

#endif
