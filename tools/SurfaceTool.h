// -*- c++ -*-
#ifndef ZELK_TOOLS_SURFACETOOL
#define ZELK_TOOLS_SURFACETOOL 1

#include <tools/StoredSelection.h>

#include <framework/Command.h>
#include <framework/Tool.h>

#include <osg/ref_ptr>

#include <functional>
#include <map>
#include <memory>
#include <set>

class ModelBase;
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

/// What the surface tools share: the tools that apply, remove or read a colour,
/// material, shader, texture or texture mapping of the selection. A surface tool is
/// made for one application, run once through its guarded `run` and destroyed.
class SurfaceTool : public Tool
{
public:
    /// The nodes whose display is built again, ordered by address.
    using Records = std::set<osg::ref_ptr<fltapi::Record>>;

    SurfaceTool();

    /// The guarded run: refuses a selection that holds externally referenced geometry
    /// (with a warning), else applies when the tool can; whether anything changed.
    bool run();
    /// A selection set, a display and at least one selection.
    bool canApply() override;

    bool isApplied() const { return applied; }
    /// The records the apply re-synchronised, after the roll-up.
    const Records& getRecords() const { return records; }

    /// The display roll-up: a parent of which at least 90% of the primary children
    /// changed takes their place in `records`, level by level up to the root (never
    /// counting a node for an instance definition above it).
    static void rollUp(std::map<fltapi::Record*, int>& childCounts, Records& records);
    /// After an undo or redo: builds the display of `records` again in the current document.
    static void resync(const Records& records);

protected:
    /// A node the apply changed: counted for its parent and kept for the re-sync.
    void changed(fltapi::Record* node);
    /// The end of an apply: the roll-up and the re-sync; then, when anything changed,
    /// `makeCommand` (only while a command is to be recorded, which the apply ends)
    /// goes to the history, the document is marked modified and `applied` is set.
    void finishApply(const std::function<std::unique_ptr<Command>()>& makeCommand);

    Records records;
    std::map<fltapi::Record*, int> childCounts;
    bool applied = false;
};

/// What the surface commands share: the nodes their undo and redo re-synchronise and
/// the selection their redo selects again.
class SurfaceCommand : public Command
{
public:
    void setRecords(const SurfaceTool::Records& changed) { records = changed; }
    const SurfaceTool::Records& getRecords() const { return records; }
    StoredSelection& getSelection() { return selected; }
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;

protected:
    /// Re-synchronises `records`; after a redo also selects what the apply worked on.
    void finishUndoRedo(bool redoing);

    SurfaceTool::Records records;
    StoredSelection selected;
};

#endif
