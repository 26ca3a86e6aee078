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

/// Creates one external reference node per OpenFlight file, chosen in the file
/// dialog or given by a script, as the last children of the current parent; the
/// referenced files are read below them and the new nodes become the selection.
class CreateExternalTool : public Tool
{
public:
    CreateExternalTool();

    void apply() override;
    bool canApply() override { return true; }
    void execute();

    /// The paths the next apply references (no dialog, no checks of the extension),
    /// and that apply.
    void setFileNames(const std::set<std::string>& paths);
    /// The paths without the apply.
    void setPaths(const std::set<std::string>& paths) { fileNames = paths; }
    /// The parent the next apply uses instead of the document's current parent.
    void setParent(fltapi::PrimNodeRecord* node) { givenParent = node; }
    CreatedExternals getCreatedRecords() const { return created; }

    /// The folder the dialog opens in: that of the last valid choice.
    static std::string& rememberedFolder();

private:
    std::set<std::string> fileNames;
    CreatedExternals created;
    osg::ref_ptr<fltapi::PrimNodeRecord> givenParent;
};

#endif
