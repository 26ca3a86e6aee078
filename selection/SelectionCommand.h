// -*- c++ -*-
#ifndef ZELK_SELECTION_SELECTIONCOMMAND
#define ZELK_SELECTION_SELECTIONCOMMAND 1

#include <selection/Selection.h>

#include <framework/Command.h>

#include <fltapi/Record.h>

#include <osg/Vec3d>
#include <osg/ref_ptr>

#include <memory>
#include <set>
#include <string>
#include <vector>

class SelectionSet;

/// An undoable selection change of one document: the selection and pivot before
/// and after. Undo and redo restore the stored state on the set it was made for,
/// whichever document is current, and keep the other state for the next call.
class SelectionCommand : public Command
{
public:
    explicit SelectionCommand(SelectionSet* owner);
    ~SelectionCommand() override;

    void undo() override;
    void redo() override { undo(); }
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override { return _scriptLine; }
    std::string getDescriptionText() const override { return _helpText; }

    /// As `undo` where the state of before is the one selection `member` that the
    /// set held then, its display objects current: the set takes it over instead of a
    /// copy looked up again. Callers check it holds the items of that state.
    void undoTaking(std::unique_ptr<Selection> member);
    void setOldSelection(SelectionSet* set, const osg::Vec3d& pivot, const bool& valid);
    void setNewSelection(SelectionSet* set, const osg::Vec3d& pivot, const bool& valid);
    void setScriptLine(const std::string& line) { _scriptLine = line; }
    void setScriptHelp(const std::string& help) { _helpText = help; }
    /// The before state (owned by the command).
    std::vector<Selection*> getOldSelections() const;

private:
    /// Keeps the records that `selections` name, and that the selections do not hold
    /// themselves, for as long as the command lives: the commands that made or took
    /// them may let them go (a redo that makes its records anew hands on only those
    /// it can pair), while the copies still name them.
    void keep(const std::vector<std::unique_ptr<Selection>>& selections);
    bool keeps(const fltapi::Record* record) const;

    SelectionSet* _owner;
    /// What `keep` keeps, by address, and the records handed to it since.
    std::vector<osg::ref_ptr<fltapi::Record>> _kept;
    std::set<osg::ref_ptr<fltapi::Record>> _keptSince;
    std::vector<std::unique_ptr<Selection>> _before;
    std::vector<std::unique_ptr<Selection>> _after;
    osg::Vec3d _beforePivot;
    osg::Vec3d _afterPivot;
    bool _beforeValid = false;
    bool _afterValid = false;
    std::string _scriptLine;
    std::string _helpText;
};

/// An explicit "Change Pivot" of one document.
class PivotCommand : public Command
{
public:
    explicit PivotCommand(SelectionSet* owner);
    ~PivotCommand() override;

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record*, fltapi::Record*) override {}
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    /// Also names the command after the new pivot.
    void setNewPivot(const osg::Vec3d& pivot);
    void setOldPivot(const osg::Vec3d& pivot) { _oldPivot = pivot; }
    const osg::Vec3d& getNewPivot() const { return _newPivot; }
    const osg::Vec3d& getOldPivot() const { return _oldPivot; }

private:
    SelectionSet* _owner;
    osg::Vec3d _newPivot;
    osg::Vec3d _oldPivot;
};

#endif
