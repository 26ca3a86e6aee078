// -*- c++ -*-
#ifndef ZELK_TOOLS_CREATEEXTERNALTOOL
#define ZELK_TOOLS_CREATEEXTERNALTOOL 1

#include <framework/Command.h>
#include <framework/Tool.h>

#include <fltapi/ExternalReferences.h>

#include <map>
#include <memory>
#include <set>
#include <string>

class ModelBase;
class SelectionCommand;

/// The external reference nodes made by one creation, by file path.
using CreatedExternals = std::map<std::string, osg::ref_ptr<fltapi::ExternalRecord>>;

/// The undoable record of one creation of external references: undo takes the nodes
/// away and gives the selection before back; redo makes nodes for the same paths
/// under the same parent again and selects them.
class CreateExternalCommand : public Command
{
public:
    explicit CreateExternalCommand(ModelBase* model);
    ~CreateExternalCommand() override;

    /// Takes the created nodes; their selection becomes the command's new state.
    /// The old state is the selection at `storeSelection`.
    void setExternals(const CreatedExternals& made);
    /// The current selection becomes the old state.
    void storeSelection();
    /// The current selection (the created nodes) becomes the new state.
    void finishSelection();
    const CreatedExternals& getExternals() const { return externals; }

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

private:
    CreatedExternals externals;
    osg::ref_ptr<fltapi::PrimNodeRecord> parent;
    ModelBase* model;
    bool replacing = false;
    std::unique_ptr<SelectionCommand> selectionCommand;
};

/// Creates one external reference node per OpenFlight file of given paths in one
/// document, as the last children of a parent; the referenced files are read below
/// them and the new nodes become the selection. The tool (with the paths chosen in
/// its file dialog), `zelk.createExternals` and the command's redo run it.
struct CreateExternalOperation
{
    /// The paths the nodes reference, as stored (no check of the extension).
    std::set<std::string> paths;
    /// Null: the document's current parent.
    fltapi::PrimNodeRecord* parent = nullptr;
    /// Whether a run that creates nodes adds its command to the document's history.
    bool record = false;

    /// The nodes made, by path; none for a path too long for the record, or a parent
    /// that takes no external reference (each with a warning).
    CreatedExternals run(ModelBase& model) const;
    /// The parent the nodes go under; null without a database, and null with a warning
    /// for a parent that takes no external reference.
    fltapi::PrimNodeRecord* parentIn(ModelBase& model) const;
};

/// Creates external references to OpenFlight files chosen in the file dialog under
/// the current parent.
class CreateExternalTool : public Tool
{
public:
    CreateExternalTool();

    void apply() override;
    bool canApply() override { return true; }
    void execute();

    CreatedExternals getCreatedRecords() const { return created; }

    /// The folder the dialog opens in: that of the last valid choice.
    static std::string& rememberedFolder();

private:
    /// The files chosen in the dialog; false (with a warning for a file that is not
    /// OpenFlight) when there are none to reference.
    static bool chooseFiles(std::set<std::string>& paths);

    CreatedExternals created;
};

#endif
