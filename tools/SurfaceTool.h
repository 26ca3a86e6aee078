// -*- c++ -*-
#ifndef ZELK_TOOLS_SURFACETOOL
#define ZELK_TOOLS_SURFACETOOL 1

#include <tools/StoredSelection.h>

#include <framework/Command.h>
#include <framework/Tool.h>

#include <osg/ref_ptr>

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class ModelBase;
class SelectionSet;
class SurfaceCommand;
class Sync;
namespace fltapi {
class Record;
}

/// Orders held records by address and finds them by a plain pointer, so that a
/// command's maps can be searched without taking a reference.
template <class T>
struct HeldByAddress
{
    using is_transparent = void;
    bool operator()(const osg::ref_ptr<T>& a, const osg::ref_ptr<T>& b) const { return a.get() < b.get(); }
    bool operator()(const osg::ref_ptr<T>& a, const T* b) const { return a.get() < b; }
    bool operator()(const T* a, const osg::ref_ptr<T>& b) const { return a < b.get(); }
};

/// What the surface operations share: applying, removing or reading a colour,
/// material, shader, texture or texture mapping of the selection of one document.
///
/// A surface tool is one operation and three thin callers; Apply Color is the model
/// (`ColorizeOperation`, `ColorizeCommand`, `ColorizeTool`, and `zelk.applyColor` in
/// scripting/api/SurfaceApi.cpp):
/// - the operation derives from this class. Its parameters are plain public members
///   (the colour); `applyTo` changes the selected records, passes every node it
///   changed to `changed` and keeps what undo needs; `makeCommand` hands that to a
///   new command.
/// - the tool derives from `SurfaceTool`: its `apply` makes the operation from the
///   document (its current colour, material, ...) and hands it to `runOperation`.
/// - the binding makes the same operation, sets `record` to `recordsLines()` and
///   runs it on the run's document.
/// - the command derives from `SurfaceCommand` and works on the document it was made
///   in: undo puts back what it keeps, redo gives the kept records the operation's
///   values again, and both end with `finishUndoRedo`.
class SurfaceOperation
{
public:
    /// The nodes whose display is built again, ordered by address.
    using Records = std::set<osg::ref_ptr<fltapi::Record>>;

    virtual ~SurfaceOperation();

    /// Whether a run that changes something adds its command to the document's history.
    bool record = false;

    /// Refuses a selection that holds externally referenced geometry (with a warning);
    /// does nothing without a display or a selection; else applies to the selection of
    /// `model`. Whether anything changed.
    bool run(ModelBase& model);
    /// The records the run re-synchronised, after the roll-up.
    const Records& getRecords() const { return records; }

    /// The display roll-up: a parent of which at least 90% of the primary children
    /// changed takes their place in `records`, level by level up to the root (never
    /// counting a node for an instance definition above it).
    static void rollUp(std::map<fltapi::Record*, int>& childCounts, Records& records);
    /// After an undo or redo: builds the display of `records` in `model` again (with
    /// new display objects when `replace`).
    static void resync(ModelBase& model, const Records& records, bool replace = false);

protected:
    /// The work on the selected records; every node it changes goes through `changed`.
    virtual void applyTo(ModelBase& model, SelectionSet& selection) = 0;
    /// The command of a run that changed something, holding what undo and redo need
    /// of this operation; `run` adds the records and the selection.
    virtual std::unique_ptr<SurfaceCommand> makeCommand(ModelBase& model) const = 0;
    /// A node the run changed: counted for its parent and kept for the re-sync.
    void changed(fltapi::Record* node);
    /// `changed` of each of `nodes` in turn, their parents already counted in `runs`
    /// (a parent with how many of the nodes follow one another below it): a run that
    /// walks stretches of the selection on several threads hands them over at once.
    void changedInTurn(const std::vector<fltapi::Record*>& nodes,
                       const std::vector<std::pair<fltapi::Record*, size_t>>& runs);
    /// Room for `count` more calls of `changed`.
    void reserveChanged(size_t count) { changedNodes.reserve(changedNodes.size() + count); }
    /// Brings the display in step with what the run changed, when that is less than
    /// building the display of the changed records again; false (the default) leaves
    /// it to that.
    virtual bool updateSurfaces(Sync& sync);

    /// The remove operations re-synchronise the selected nodes themselves, with new
    /// display objects; the others roll changed siblings up into their parent and
    /// rewrite the display in place.
    bool rollsUp = true;
    bool replacesDisplay = false;

private:
    /// The roll-up and the re-sync; then, when anything changed, the command (while
    /// `record` is set), the document marked modified and the selection refreshed.
    bool finish(ModelBase& model, SelectionSet& selection);

    /// Counts the nodes the run changed for their parents and keeps them for the
    /// re-sync (but those that the roll-up's first level replaces by their parent).
    void gatherChanged();

    Records records;
    std::map<fltapi::Record*, int> childCounts;
    /// The nodes passed to `changed`, in the order met; a node may come more than once.
    std::vector<fltapi::Record*> changedNodes;
    /// The parents of `changedNodes`, each with how many of them follow one another
    /// below it, counted while each node is at hand.
    std::vector<std::pair<fltapi::Record*, size_t>> parentRuns;
};

/// What the surface tools share: a tool is made for one application, run once through
/// its guarded `run` and destroyed. Its `apply` makes its operation from the document
/// and runs it through `runOperation`.
class SurfaceTool : public Tool
{
public:
    SurfaceTool();

    /// The guarded run of the tool's operation; whether anything changed.
    bool run();
    /// A selection set, a display and at least one selection.
    bool canApply() override;

    bool isApplied() const { return applied; }

protected:
    /// Runs `operation` on the tool's document, recording its command when the tool
    /// is to record the next apply (which the run then ends).
    void runOperation(SurfaceOperation& operation);

    bool applied = false;
};

/// What the surface commands share: their document, the nodes their undo and redo
/// re-synchronise and the selection their redo selects again.
class SurfaceCommand : public Command
{
public:
    /// A command lives in the history of `document`: it cannot outlive it.
    explicit SurfaceCommand(ModelBase& document);

    void setRecords(const SurfaceOperation::Records& changed) { records = changed; }
    const SurfaceOperation::Records& getRecords() const { return records; }
    StoredSelection& getSelection() { return selected; }
    /// Undo and redo build the display of the records anew, as the run did.
    void setReplacesDisplay(bool on) { replacesDisplay = on; }
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;

protected:
    /// Re-synchronises `records` (or what `updateSurfaces` brings in step); after a
    /// redo also selects what the apply worked on.
    void finishUndoRedo(bool redoing);
    /// As the operation's: false builds the display of `records` again.
    virtual bool updateSurfaces(Sync& sync);

    ModelBase* document;
    SurfaceOperation::Records records;
    StoredSelection selected;
    bool replacesDisplay = false;
};

#endif
