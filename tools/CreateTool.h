// -*- c++ -*-
#ifndef ZELK_TOOLS_CREATETOOL
#define ZELK_TOOLS_CREATETOOL 1

#include <tools/CreationSupport.h>

#include <framework/Command.h>
#include <framework/Tool.h>

#include <fltapi/PrimNodeRecord.h>

#include <string>

/// The undoable record of one created empty node: undo takes it away; redo makes a
/// node of the same kind and name again under the same parent.
class CreateCommand : public Command
{
public:
    explicit CreateCommand(ModelBase* model);

    /// Takes the created node and its parent, name and kind.
    void setRecord(fltapi::PrimNodeRecord* record);
    void setNameCounter(const creation::NameCounter& counter) { names = counter; }
    fltapi::PrimNodeRecord* getRecord() const { return created.get(); }
    int getKind() const { return kind; }

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

private:
    osg::ref_ptr<fltapi::PrimNodeRecord> created;
    osg::ref_ptr<fltapi::PrimNodeRecord> parent;
    ModelBase* model;
    bool replacing = false;
    std::string nodeName;
    int kind = -1;
    creation::NameCounter names;
};

/// Creates one empty node (object, group, LOD, DOF, switch or light point system) in
/// one document, as the last child of a parent. The tool, `zelk.create` and the
/// command's redo run it.
struct CreateNodeOperation
{
    /// The selection mode of the node to create; -1: the selection mode of the
    /// document's last active viewport, and a refusal is then explained in a warning
    /// (a script asked for its own kind).
    int kind = -1;
    /// Empty: a fresh default name.
    std::string name;
    /// Null: the document's current parent.
    fltapi::PrimNodeRecord* parent = nullptr;
    /// Whether a run that creates the node adds its command to the document's history.
    bool record = false;

    /// The node made, or null.
    fltapi::PrimNodeRecord* run(ModelBase& model) const;
};

/// The Create Node button: the node operation with the kind of the current selection
/// mode under the current parent.
class CreateTool : public Tool
{
public:
    CreateTool();

    void apply() override;
    bool canApply() override { return true; }

    fltapi::PrimNodeRecord* getCreatedRecord() const { return created; }

    /// The opcode of the node a selection mode creates, 0 for the modes that create none.
    static int opcodeOfKind(int kind);
    /// The selection mode of a node of `opcode`, -1 for a record no mode creates.
    static int kindOfOpcode(int opcode);

private:
    fltapi::PrimNodeRecord* created = nullptr;
};

#endif
