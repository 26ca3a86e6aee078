// -*- c++ -*-
#ifndef ZELK_TOOLS_DELETETOOL
#define ZELK_TOOLS_DELETETOOL 1

#include <framework/Tool.h>

/// Edit > Delete: takes the selected vertices out of their lists and the selected
/// nodes out of the tree with their subtrees, as one "Delete" command. Built for one
/// deletion and dropped after it; it checks externally referenced records itself.
class DeleteTool : public Tool
{
public:
    DeleteTool();

    void apply() override;
    /// A selection set and a display, and something selected.
    bool canApply() override;
};

#endif
