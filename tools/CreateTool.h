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

/// Creates one empty node (object, group, LOD, DOF, switch or light point system)
/// as the last child of the current parent: of the kind given, or else of the
/// current selection mode.
class CreateTool : public Tool
{
public:
    CreateTool();

    void apply() override;
    bool canApply() override { return true; }

    /// The selection mode of the node to create; -1: the current selection mode.
    void setKind(const int& value) { kind = value; }
    void setName(const std::string& text) { name = text; }
    /// The parent the next apply uses instead of the document's current parent.
    void setParent(fltapi::PrimNodeRecord* node) { givenParent = node; }
    fltapi::PrimNodeRecord* getCreatedRecord() const { return created; }

    /// The opcode of the node a selection mode creates, 0 for the modes that create none.
    static int opcodeOfKind(int kind);
    /// The selection mode of a node of `opcode`, -1 for a record no mode creates.
    static int kindOfOpcode(int opcode);

private:
    fltapi::PrimNodeRecord* created = nullptr;
    std::string name;
    int kind = -1;
    osg::ref_ptr<fltapi::PrimNodeRecord> givenParent;
};

#endif
