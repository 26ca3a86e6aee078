// -*- c++ -*-
#ifndef ZELK_TREE_SETPARENT
#define ZELK_TREE_SETPARENT 1

#include <framework/Command.h>

#include <fltapi/RecordVisitor.h>

#include <osg/ref_ptr>

#include <string>

class ModelBase;
class SelectionSet;
namespace fltapi {
class PrimNodeRecord;
class Record;
}

/// Looks for one record in a tree (not below external references).
class ParentCheckVisitor : public fltapi::RecordVisitor
{
public:
    explicit ParentCheckVisitor(const fltapi::Record* target);
    void apply(fltapi::PrimNodeRecord& record) override;
    using fltapi::RecordVisitor::apply;
    bool isFound() const { return found; }

private:
    const fltapi::Record* target;
    bool found = false;
};

/// Whether `record` is `root` or lies below it (not below external references).
bool isInTree(fltapi::PrimNodeRecord* root, const fltapi::Record* record);

/// The node of `selection` that may become the current parent. Null with the
/// warning to show in `refusal`, or null with an empty refusal when there is
/// nothing to take (a selection kind without records).
fltapi::PrimNodeRecord* parentCandidate(const SelectionSet& selection, std::string& refusal);

/// The undoable change of a document's current parent; undo and redo swap the
/// two parents.
class SetParentCommand : public Command
{
public:
    SetParentCommand(ModelBase* model, fltapi::PrimNodeRecord* oldParent, fltapi::PrimNodeRecord* newParent);

    void undo() override;
    void redo() override { undo(); }
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override { return "zelk.setParent()"; }
    std::string getDescriptionText() const override;

    fltapi::PrimNodeRecord* getOldParent() const { return oldParent.get(); }
    fltapi::PrimNodeRecord* getNewParent() const { return newParent.get(); }

private:
    ModelBase* model;
    // Held: a parent that a later command removed from the tree must stay valid
    // for the undo that brings it back.
    osg::ref_ptr<fltapi::PrimNodeRecord> oldParent;
    osg::ref_ptr<fltapi::PrimNodeRecord> newParent;
};

#endif
