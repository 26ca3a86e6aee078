// -*- c++ -*-
#ifndef ZELK_TOOLS_APPLYMATRIXCOMMAND
#define ZELK_TOOLS_APPLYMATRIXCOMMAND 1

#include <framework/Command.h>

#include <osg/ref_ptr>

#include <vector>

class ModelBase;
class Sync;
namespace fltapi {
class PrimNodeRecord;
class Record;
}

/// One write of a transformation list onto a node (`ApplyMatrixTool::applyMatrices`),
/// undoable. Undo and redo are one operation: the two record lists swap and the one
/// now placed is written onto the node again, with its Matrix record rebuilt.
class ApplyMatrixCommand : public Command
{
public:
    using RecordList = std::vector<osg::ref_ptr<fltapi::Record>>;

    ApplyMatrixCommand(ModelBase* model, Sync* sync);
    ~ApplyMatrixCommand() override;

    void setNode(fltapi::PrimNodeRecord* node);
    fltapi::PrimNodeRecord* getNode() const;
    /// The transformation records the apply took off the node, in their former order.
    void setRemovedRecords(const RecordList& records) { removed = records; }
    /// The records the apply put on the node, in list order.
    void setPlacedRecords(const RecordList& records) { placed = records; }
    /// The Matrix record the apply took off the node (null when it had none): undo
    /// puts it back in place of the one made from the list, which need not be the
    /// same (a node placed by a Matrix record alone has no list).
    void setRemovedMatrix(fltapi::Record* matrix) { otherMatrix = matrix; }
    const RecordList& getRemovedRecords() const { return removed; }
    const RecordList& getPlacedRecords() const { return placed; }

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    /// A clear line, then one add line per placed record of a kind scripts can add.
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

private:
    /// Swaps the lists and writes the placed one onto the node.
    void swapAndApply();

    ModelBase* model;
    Sync* sync;
    osg::ref_ptr<fltapi::PrimNodeRecord> node;
    RecordList removed;
    RecordList placed;
    /// The Matrix record that is not on the node now.
    osg::ref_ptr<fltapi::Record> otherMatrix;
};

#endif
