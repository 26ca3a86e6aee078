// -*- c++ -*-
#ifndef ZELK_TREE_DELETECOMMAND
#define ZELK_TREE_DELETECOMMAND 1

#include <framework/Command.h>

#include <selection/Selection.h>

#include <fltapi/SearchVisitors.h>

#include <osg/ref_ptr>

#include <map>
#include <memory>
#include <string>
#include <vector>

class DroppedFaceGeometries;
class SelectionCommand;
class SelectionSet;
class Sync;
namespace fltapi {
class PrimNodeRecord;
class Record;
class VertexListRecord;
}

/// Collects the names of the nodes of deleted subtrees and frees them in their
/// database's name registry; an unnamed node (a vertex list) has nothing to give back.
class DeletedNamesVisitor : public fltapi::CollectNodeNamesAndResetPolyCountVisitor
{
public:
    void apply(fltapi::PrimNodeRecord& record) override;
    void apply(fltapi::VertexListRecord&) override {}
    using fltapi::CollectNodeNamesAndResetPolyCountVisitor::apply;
    std::map<osg::ref_ptr<fltapi::Record>, std::string> takeNodeNames() { return std::move(_nodeNames); }
};

/// Undoable removal of nodes from their tree and of vertices from their lists: puts
/// every one back at its place with its name, its display and the selection of
/// before. The cut builds on it; its filling operations are the interface of both.
class DeleteCommand : public Command
{
public:
    struct Entry
    {
        osg::ref_ptr<fltapi::PrimNodeRecord> parent;
        osg::ref_ptr<fltapi::Record> record;
        int position;
    };
    struct VertexEntry
    {
        osg::ref_ptr<fltapi::VertexListRecord> list;
        osg::ref_ptr<fltapi::Record> vertex;
        /// The vertex's place in the list just before it went; -1 when it was not there.
        int index;
    };

    DeleteCommand();
    ~DeleteCommand() override;

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override { return "zelk.delete()"; }
    std::string getDescriptionText() const override;

    /// Stores the record with its parent and its position now; call it for every
    /// record before the first one leaves its parent.
    virtual void addRecord(fltapi::Record* record);
    /// Makes room for `count` more records.
    void reserveRecords(size_t count);
    /// Stores the vertex with its index in `list` now; call it before the vertex goes.
    virtual void addVertex(fltapi::VertexListRecord* list, fltapi::Record* vertex);
    virtual void setSync(Sync* sync) { display = sync; }
    /// The first call keeps the selection of now as the state undo brings back.
    virtual void setSelectionSet(SelectionSet* selection);
    virtual void setNodeNames(const std::map<osg::ref_ptr<fltapi::Record>, std::string>& names);
    /// Keeps the selection of now, after the deletion, as the state redo brings back:
    /// what stayed selected (a header, edges) is what the commands after it worked on.
    void keepSelectionAfter();
    /// As above, taking the map over.
    void setNodeNames(std::map<osg::ref_ptr<fltapi::Record>, std::string>&& names) { nodeNames = std::move(names); }

    const std::vector<Entry>& getEntries() const { return entries; }
    const std::vector<VertexEntry>& getVertexEntries() const { return vertices; }

    /// Takes the records out of their parents in one step per parent, with their
    /// display (an instance definition has none of its own). With `dropped`, the face
    /// geometries the display drops whole are kept there for the undo. The records'
    /// references move into the groups by parent, leaving `records` empty; `parents`,
    /// when given, holds each record's parent (null for a null record), as the caller
    /// found it while the record was at hand. With `holds`, the groups' references are
    /// moved to its end instead of being let go at the end.
    static void removeFromParents(std::vector<osg::ref_ptr<fltapi::Record>>&& records, Sync* sync,
                                  DroppedFaceGeometries* dropped = nullptr,
                                  const std::vector<fltapi::PrimNodeRecord*>* parents = nullptr,
                                  std::vector<osg::ref_ptr<fltapi::Record>>* holds = nullptr);
    /// Where the deletion keeps the display it drops, for its undo to show again.
    DroppedFaceGeometries* droppedGeometries() { return dropped.get(); }
    /// Where a removal leaves its second references of the removed records.
    std::vector<osg::ref_ptr<fltapi::Record>>* removalHolds() { return &holds; }
    /// Keeps a selection the deletion took out of the set (its highlight out of the
    /// scene already), to be let go with the command.
    void keepReleased(std::unique_ptr<Selection> gone);
    /// As above for a selection of faces whose polygons were current in the display as
    /// it was taken, with its highlight's children as built (`Selection::keepHighlightChildren`):
    /// where the undo shows every deleted face's polygon again as it was, the set takes
    /// this very selection back instead of a copy looked up and highlighted anew.
    void keepReleasedFaces(std::unique_ptr<Selection> gone, std::unique_ptr<Selection::HighlightChildren> children);

protected:
    std::vector<Entry> entries;
    std::vector<VertexEntry> vertices;
    Sync* display = nullptr;
    SelectionSet* selection = nullptr;
    std::unique_ptr<SelectionCommand> selectionBefore;
    std::map<osg::ref_ptr<fltapi::Record>, std::string> nodeNames;
    std::unique_ptr<DroppedFaceGeometries> dropped;
    /// The removal's own references of the records it took out, beside the entries'
    /// (`removeFromParents`): let go with the command or before the next removal, not
    /// while the deletion runs, where each is a miss on a record of its own.
    std::vector<osg::ref_ptr<fltapi::Record>> holds;
    /// The selections the deletion took out (`keepReleased`).
    std::vector<std::unique_ptr<Selection>> released;
    /// The highlight's children of the one selection of faces taken out whole, when it
    /// may come back itself (`keepReleasedFaces`).
    std::unique_ptr<Selection::HighlightChildren> releasedChildren;

private:
    /// Gives the set back the selection of faces the deletion took out, where it is
    /// the whole state of before and every one of its faces is shown again as it was;
    /// false, nothing done, otherwise.
    bool restoreReleasedFaces();
};

#endif
