// -*- c++ -*-
#ifndef ZELK_TOOLS_REVERSEFACETOOL
#define ZELK_TOOLS_REVERSEFACETOOL 1

#include <framework/Command.h>
#include <framework/Tool.h>

#include <fltapi/RecordVisitor.h>

#include <set>
#include <string>

class ModelBase;

/// Turns the polygons below one record over: the order of each polygon's vertex
/// references is reversed and the vertices' normals negated. It does not enter
/// external references; subfaces are turned with their polygon.
class ReverseVisitor : public fltapi::RecordVisitor
{
public:
    /// What one run of the tool has turned already. A vertex record that several
    /// polygons share is negated once, and a polygon reached twice (through two
    /// instance references) is turned once, so that the run stays its own inverse.
    struct Visited
    {
        std::set<const fltapi::Record*> faces;
        std::set<const fltapi::Record*> normals;
    };

    explicit ReverseVisitor(Visited& visited);

    void apply(fltapi::FaceRecord& face) override;
    using fltapi::RecordVisitor::apply;

    bool isChanged() const { return changed; }

private:
    Visited& visited;
    bool changed = false;
};

/// Reverses the selected polygons and every polygon below the selected objects,
/// groups, LODs, DOFs, switches and headers of one document. The tool, its command's
/// undo and redo and `zelk.reverse` run it.
struct ReverseFaceOperation
{
    /// Whether a run that reverses anything adds its command to the document's history.
    bool record = false;

    /// Refuses externally referenced geometry (with a warning); nothing without a
    /// display or a selection. True when any polygon was reversed.
    bool run(ModelBase& model) const;
};

/// The undoable record of one reversal. It holds nothing: turning the polygons over
/// again is the inverse, so undo and redo both reverse what is selected now in its
/// document.
class ReverseFaceCommand : public Command
{
public:
    /// A command lives in the history of `document`: it cannot outlive it.
    explicit ReverseFaceCommand(ModelBase& document);

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record*, fltapi::Record*) override {}
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

private:
    ModelBase* document;
};

/// Reverses the selected polygons and every polygon below the selected objects,
/// groups, LODs, DOFs, switches and headers: one immediate step with no window.
class ReverseFaceTool : public Tool
{
public:
    ReverseFaceTool();

    /// The guarded run of the operation; true when any polygon was reversed.
    bool execute();
    void apply() override;
    bool canApply() override;

    bool isReversed() const { return reversed; }

private:
    bool reversed = false;
};

#endif
