// -*- c++ -*-
#ifndef ZELK_TOOLS_DELETETOOL
#define ZELK_TOOLS_DELETETOOL 1

#include <framework/Tool.h>

#include <vector>

class DeleteCommand;
class ModelBase;
class SelectionSet;
class Sync;
namespace fltapi {
class Record;
}
namespace deletetool {
struct ExternalWarning;
/// Puts the records in the order of their addresses, each once: the order in which a
/// deletion takes its nodes.
void sortUnique(std::vector<fltapi::Record*>& records);
}

/// Takes the selected vertices of one document out of their lists and the selected
/// nodes out of the tree with their subtrees, as one "Delete" command (recorded also
/// when nothing went: its undo gives the selection back). Externally referenced
/// records stay, with one warning. Edit > Delete runs it through its tool.
struct DeleteOperation
{
    /// Nothing without a selection set and a display.
    void run(ModelBase& model) const;

private:
    static void deleteVertices(SelectionSet& selection, Sync& sync, DeleteCommand& command,
                               deletetool::ExternalWarning& external);
    static void deleteNodes(SelectionSet& selection, Sync& sync, DeleteCommand& command,
                            deletetool::ExternalWarning& external);
};

/// Edit > Delete: the delete operation on the selection. Built for one deletion and
/// dropped after it; the operation checks externally referenced records itself.
class DeleteTool : public Tool
{
public:
    DeleteTool();

    void apply() override;
    /// A selection set and a display, and something selected.
    bool canApply() override;
};

#endif
