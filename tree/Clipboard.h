// -*- c++ -*-
#ifndef ZELK_TREE_CLIPBOARD
#define ZELK_TREE_CLIPBOARD 1

#include <tree/DeleteCommand.h>

#include <framework/Command.h>

#include <fltapi/RecordVisitor.h>

#include <osg/Vec3d>
#include <osg/ref_ptr>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

class ModelBase;
class Selection;
class SelectionCommand;
class SelectionSet;
class Sync;
namespace fltapi {
class FltFile;
class PrimNodeRecord;
class Record;
}

/// The application-wide store of the nodes that copy and cut put aside, with the
/// selection pivot of that moment. It holds its records itself (deep copies, or
/// cut records that left their tree), so it outlives the document they came from.
class Clipboard
{
public:
    using RecordSet = std::set<osg::ref_ptr<fltapi::Record>>;

    static Clipboard* instance();
    static void destroy();

    /// Holds `record` (once) and makes `pivot` the clipboard's pivot.
    void addRecord(fltapi::Record* record, const osg::Vec3d& pivot);
    osg::Vec3d getPivot() const { return pivot; }
    /// Releases every record; the source file's name registry keeps its names.
    void clear();
    const RecordSet& getRecords() const { return records; }

private:
    Clipboard() = default;
    // Held with the records, which name it (palettes, names) after its document
    // closed; declared first, so that the records go before it.
    osg::ref_ptr<fltapi::FltFile> sourceFile;
    RecordSet records;
    osg::Vec3d pivot;
};

/// Marks faces and light points contracted, so that the hierarchy view shows their
/// rows closed; does not go below them.
class ContractVerticesVisitor : public fltapi::RecordVisitor
{
public:
    ContractVerticesVisitor() : fltapi::RecordVisitor(TRAVERSE_ALL) {}
    void apply(fltapi::FaceRecord& record) override;
    void apply(fltapi::LightPointRecord& record) override;
    void apply(fltapi::IndexedLightPointRecord& record) override;
    using fltapi::RecordVisitor::apply;

private:
    void contract(fltapi::Record& record);
};

namespace HierarchyManipulators {

/// The busy cursor for the length of a scope.
struct BusyCursor
{
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

/// The node records of a selection in the order every clipboard operation visits
/// them: faces, objects, groups, LODs, DOFs, switches, external references, light
/// points (plain, then indexed), light point systems, the other kinds. Each group
/// holds the records of one selection kind, in the selection's order.
struct SelectedNodes
{
    const std::type_info* kind;
    std::vector<fltapi::Record*> records;
};
std::vector<SelectedNodes> selectedNodes(const SelectionSet& selection);

/// The refusal of a selection that copy and cut cannot take ("vertices", "edges",
/// "header"), with the verb; empty when the selection may go to the clipboard.
std::string clipboardRefusal(const SelectionSet& selection, const std::string& verb);

class CutCommand : public DeleteCommand
{
public:
    CutCommand() { name = "Cut"; }
    std::string getScriptText() const override { return "zelk.cut()"; }
    std::string getDescriptionText() const override;
};

/// Puts deep copies of the current document's selected nodes into the clipboard.
void copy();
/// Moves the current document's selected nodes out of the tree into the clipboard,
/// as one undoable step.
void cut();
void cutRecord(fltapi::Record* record, CutCommand* command, fltapi::RecordVisitor* names);

} // namespace HierarchyManipulators

#endif
