// -*- c++ -*-
#ifndef ZELK_TREE_DRAGREPARENT
#define ZELK_TREE_DRAGREPARENT 1

#include <framework/Command.h>

#include <osg/ref_ptr>

#include <map>
#include <string>
#include <vector>

class ModelBase;
class Sync;
namespace fltapi {
class PrimNodeRecord;
class Record;
}

namespace HierarchyManipulators {

/// Selected nodes moved under another node of their document, as one undoable step.
class DnDCommand : public Command
{
public:
    struct Entry
    {
        osg::ref_ptr<fltapi::PrimNodeRecord> oldParent;
        osg::ref_ptr<fltapi::Record> record;
        int position;
    };

    /// `label`: "Drag And Drop" or "Change Parent".
    DnDCommand(const std::string& label, ModelBase* model);
    ~DnDCommand() override;

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    void addRecord(fltapi::Record* record);
    void setNewParent(fltapi::PrimNodeRecord* parent) { newParent = parent; }
    /// The recorded lines that run before the move: selecting the new parent, making
    /// it the current parent, and selecting what is moved, each exactly as it was
    /// before the move (the move shifts the positions that paths name).
    void setScriptBeforeMove(const std::string& text) { scriptBeforeMove = text; }
    fltapi::PrimNodeRecord* getNewParent() const { return newParent.get(); }
    const std::vector<Entry>& getEntries() const { return entries; }

private:
    std::vector<Entry> entries;
    osg::ref_ptr<fltapi::PrimNodeRecord> newParent;
    ModelBase* model;
    std::string scriptBeforeMove;
};

using RecordsByParent = std::map<fltapi::PrimNodeRecord*, std::vector<osg::ref_ptr<fltapi::Record>>>;

/// Why `record` may not move under `newParent`; empty when it may. The reasons
/// are those of `canPasteUnder`, in its order.
std::string reparentRefusal(const fltapi::Record* record, fltapi::PrimNodeRecord* newParent);

/// Whether `record` may move under `newParent`; when it may, prepares its move
/// (visibility, the command's entry, the two maps).
bool canPasteUnder(fltapi::Record* record, fltapi::PrimNodeRecord* newParent, DnDCommand* command, Sync* sync,
                   RecordsByParent& byOldParent, RecordsByParent& byNewParent);

/// Moves the current document's selected nodes under `newParent` (the nodes that
/// may not go there stay); nothing is recorded when none moves.
void dragAndDrop(fltapi::PrimNodeRecord* newParent, const std::string& label);

/// The drop of dragged hierarchy rows onto the row of `target`: the selection
/// (which the rows dragged) moves under it. A drop on a node below a dragged one
/// is refused with a message.
void dropOnRecord(const std::vector<fltapi::Record*>& dragged, fltapi::PrimNodeRecord* target);

} // namespace HierarchyManipulators

#endif
