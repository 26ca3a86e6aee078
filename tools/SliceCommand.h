// -*- c++ -*-
#ifndef ZELK_TOOLS_SLICECOMMAND
#define ZELK_TOOLS_SLICECOMMAND 1

#include <framework/Command.h>

#include <fltapi/PrimNodeRecord.h>
#include <fltapi/Record.h>

#include <osg/Vec3d>
#include <osg/ref_ptr>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>

class ModelBase;
class SelectionCommand;
class Sync;

/// Orders counted record references by the records' running ids (creation order),
/// so that walking a set or map of records does not depend on addresses.
struct RecordRefIdLess
{
    template <class A, class B>
    bool operator()(const osg::ref_ptr<A>& a, const osg::ref_ptr<B>& b) const
    {
        return a->getId() < b->getId();
    }
};

/// One polygon's place in the tree: its parent and its position among the parent's children.
struct SliceEntry
{
    osg::ref_ptr<fltapi::PrimNodeRecord> parent;
    osg::ref_ptr<fltapi::Record> record;
    int position = 0;
};

/// By parent, then position, then the record's id.
struct SliceEntryLess
{
    bool operator()(const SliceEntry& a, const SliceEntry& b) const
    {
        if (a.parent->getId() != b.parent->getId()) return a.parent->getId() < b.parent->getId();
        if (a.position != b.position) return a.position < b.position;
        return a.record->getId() < b.record->getId();
    }
};
using SliceEntrySet = std::set<SliceEntry, SliceEntryLess>;

namespace slicing {
/// A plane a·x + b·y + c·z + d = 0.
using Plane = std::array<double, 4>;
} // namespace slicing

/// The planes of one slice as plain values: the grid's plane and, for cutting along
/// the grid lines, its origin, spacing and two axes.
struct SliceGrid
{
    slicing::Plane plane{{0, 0, 0, 0}};
    osg::Vec3d origin;
    double spacing = 0.0;
    osg::Vec3d firstAxis;
    osg::Vec3d secondAxis;

    /// The grid of the document's last active viewport (a new viewport's grid when the
    /// document has none), its plane's coefficients in single precision so that a
    /// stored plane replays alike.
    static SliceGrid of(ModelBase& model);
};

/// The undoable record of one slice: undo takes the pieces out and puts the cut
/// polygons (and the subfaces that went with the pieces) back at their places; redo
/// slices the same polygons again with the stored planes and points the rest of the
/// history at the new pieces.
class SliceCommand : public Command
{
public:
    SliceCommand(ModelBase* model, Sync* sync);
    ~SliceCommand() override;

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    /// The polygons taken out (and subfaces moved), each with the place it had; a redo
    /// replaces them by those it takes out.
    void setCutEntries(const SliceEntrySet& entries) { cutEntries = entries; }
    /// The pieces inserted.
    void setCreatedEntries(const SliceEntrySet& entries) { createdEntries = entries; }
    /// The names given to new records; undo gives them back to the file.
    void setCreatedNames(const std::deque<std::string>& names) { createdNames = names; }
    /// The file's next polygon number and the header's last polygon number from before
    /// the names were given, which undo puts back.
    void setNameCounters(int32_t nextNumber, int lastId)
    {
        nextFaceNumber = nextNumber;
        lastFaceId = lastId;
    }
    /// Keeps the model's current selection as the selection from before the slice.
    void storeSelection();
    /// Keeps the model's current selection (the pieces) as the selection after it.
    void storeNewSelection();
    void setGrid(const SliceGrid& sliced, bool sliceAlongGridPlane);

    const SliceEntrySet& getCutEntries() const { return cutEntries; }
    const SliceEntrySet& getCreatedEntries() const { return createdEntries; }
    bool isSliceAlongGridPlane() const { return sliceAlongGridPlane; }

private:
    static void replaceIn(SliceEntrySet& entries, fltapi::Record* oldRecord, fltapi::Record* newRecord,
                          bool records);

    ModelBase* model;
    Sync* sync;
    SliceEntrySet cutEntries;
    SliceEntrySet createdEntries;
    std::deque<std::string> createdNames;
    int32_t nextFaceNumber = -1;
    int lastFaceId = -1;
    std::unique_ptr<SelectionCommand> selectionCommand;
    SliceGrid grid;
    bool sliceAlongGridPlane = false;
    bool redoing = false;
};

#endif
