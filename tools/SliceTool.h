// -*- c++ -*-
#ifndef ZELK_TOOLS_SLICETOOL
#define ZELK_TOOLS_SLICETOOL 1

#include <tools/SliceCommand.h>
#include <tools/ToolWindow.h>

#include <framework/Tool.h>

#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>

#include <osg/Matrixd>
#include <osg/Vec3d>
#include <osg/ref_ptr>

#include <array>
#include <deque>
#include <string>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class Fl_Double_Window;
class Fl_Group;
class Fl_Round_Button;
class Fl_Widget;
class ModelBase;
class Selection;
class SelectionSet;
class Sync;
class SliceTool;

namespace slicing {

/// Subface -> the polygon that held it when the tool first met it.
using SubfaceParents = std::map<osg::ref_ptr<fltapi::FaceRecord>, osg::ref_ptr<fltapi::FaceRecord>>;
/// New record -> the node it went under, in creation order.
using Pending = std::map<osg::ref_ptr<fltapi::FaceRecord>, osg::ref_ptr<fltapi::PrimNodeRecord>, RecordRefIdLess>;
/// Where a record sat before the tool changed anything.
using Originals = std::map<const fltapi::Record*, std::pair<osg::ref_ptr<fltapi::PrimNodeRecord>, int>>;

} // namespace slicing

/// Every polygon below the visited record whose parent is a polygon, with that parent.
class FindSubfacesVisitor : public fltapi::RecordVisitor
{
public:
    FindSubfacesVisitor();
    void apply(fltapi::FaceRecord& face) override;
    using fltapi::RecordVisitor::apply;

    const std::set<osg::ref_ptr<fltapi::FaceRecord>>& getSubfaces() const { return subfaces; }
    slicing::SubfaceParents getSubfaceParents() const { return subfaceParents; }

private:
    std::set<osg::ref_ptr<fltapi::FaceRecord>> subfaces;
    slicing::SubfaceParents subfaceParents;
};

/// Notes, before anything is cut, the parent and the position among its siblings of
/// every polygon below the visited record, subfaces included.
class FindChildIndexVisitor : public fltapi::RecordVisitor
{
public:
    FindChildIndexVisitor();
    void apply(fltapi::FaceRecord& face) override;
    using fltapi::RecordVisitor::apply;

    const slicing::Originals& getChildIndices() const { return childIndices; }

private:
    slicing::Originals childIndices;
};

/// Cuts every polygon below one record with one world plane and applies the result in
/// `commit`. Each polygon is cut in its own coordinates with the plane taken into
/// them, which gives the pieces of a cut in the world without moving any vertex
/// there and back (a round trip would change the coordinates of polygons that the
/// plane misses).
class SliceVisitor : public fltapi::RecordVisitor
{
public:
    using CreatedFaces = std::map<osg::ref_ptr<fltapi::PrimNodeRecord>,
                                  std::set<osg::ref_ptr<fltapi::FaceRecord>, RecordRefIdLess>, RecordRefIdLess>;
    using RemovedFaces =
        std::multimap<osg::ref_ptr<fltapi::PrimNodeRecord>, osg::ref_ptr<fltapi::FaceRecord>, RecordRefIdLess>;
    using Reparented = std::vector<std::pair<osg::ref_ptr<fltapi::PrimNodeRecord>, osg::ref_ptr<fltapi::FaceRecord>>>;
    using Pieces = std::vector<osg::ref_ptr<fltapi::FaceRecord>>;

    /// `matrix`: the local-to-world matrix above the record the visitor is given to.
    SliceVisitor(Sync* sync, const slicing::Plane& plane, const osg::Matrixd& matrix);

    void apply(fltapi::FaceRecord& face) override;
    void apply(fltapi::DofRecord& dof) override;
    void apply(fltapi::PrimNodeRecord& node) override;
    /// An instance definition is shared by all its references: it is not cut for one.
    void apply(fltapi::InstanceReferenceRecord& record) override;
    using fltapi::RecordVisitor::apply;

    /// Takes the cut polygons out, moves subfaces, inserts the pieces (adding them to
    /// `pending`); true when pieces were inserted.
    bool commit(slicing::Pending& pending);

    const CreatedFaces& getCreatedFaces() const { return createdFaces; }
    const RemovedFaces& getRemovedFaces() const { return removedFaces; }
    const Reparented& getReparentedFaces() const { return reparentedFaces; }

private:
    /// Places the subfaces of `face` given its front and back pieces (empty when the
    /// face was not cut), cutting those that the plane crosses.
    void sliceSubfaces(fltapi::FaceRecord& face, const Pieces& front, const Pieces& back);
    /// The piece of `pieces` whose world centre is nearest to `centre`; null when none.
    fltapi::FaceRecord* nearest(const Pieces& pieces, const osg::Vec3d& centre) const;
    /// Cuts `face` with the plane taken into the current frame into front and back
    /// pieces in creation order; both empty when the face is not crossed.
    void cut(const fltapi::FaceRecord& face, Pieces& front, Pieces& back) const;
    /// The plane value of a point of the current frame (the same as in the world).
    double planeValue(const osg::Vec3d& local) const;
    void visitUnder(fltapi::PrimNodeRecord& node, const osg::Matrixd& local);
    /// Sets the plane of the current frame; false when the frame is not affine and finite.
    void updateLocalPlane();

    Sync* sync;
    slicing::Plane plane;
    /// The plane in the coordinates of the current frame; valid unless `frameless`.
    slicing::Plane localPlane;
    bool frameless = false;
    CreatedFaces createdFaces;
    RemovedFaces removedFaces;
    Reparented reparentedFaces;
    osg::Matrixd matrix;
};

/// The Slice panel: the slicing plane's mode and the button that slices.
struct SliceToolUi : ToolWindow
{
    explicit SliceToolUi(SliceTool* tool_) : tool(tool_) {}

    Fl_Double_Window* build();
    void onSlice();

    SliceTool* tool;
    Fl_Group* group = nullptr;
    Fl_Round_Button* gridPlane = nullptr;
    Fl_Round_Button* gridLines = nullptr;
};

/// Cuts the selected polygons, and those below the selected nodes, of one document
/// by the grid's plane or, like a cookie-cutter, by the upright planes through every
/// grid line. Cut polygons leave the hierarchy and their pieces take their place. One
/// operation is one run: the tool's Slice button, `zelk.slice` and the command's redo
/// each make one from their values and run it.
class SliceOperation
{
public:
    /// Grid-line planes are refused beyond this many per axis and selected record.
    static constexpr long long MAX_PLANES_PER_AXIS = 4096;

    SliceGrid grid;
    bool sliceAlongGridPlane = true;
    /// A redo: no warning for a grid that gives no plane or for nothing cut (the redo
    /// says so itself).
    bool quiet = false;
    /// Whether a run that cuts anything adds its command to the document's history.
    bool record = false;

    /// Refuses externally referenced geometry (with a warning); nothing without a
    /// display or a selection. Whether anything was cut.
    bool run(ModelBase& model);

    /// Whether the run added its command to the history.
    bool isRecorded() const { return recorded; }
    /// The pieces the run made (none once its command holds them).
    SliceEntrySet getCreatedRecords() const { return createdRecords; }
    /// The polygons the run took out (and the subfaces it moved), where they were
    /// (none once its command holds them).
    SliceEntrySet getRemovedRecords() const { return removedRecords; }
    /// The names given to the new records, in creation order.
    const std::deque<std::string>& getCreatedNames() const { return createdNames; }
    /// The file's polygon name counters from before the run named its pieces.
    int32_t getNextFaceNumberBefore() const { return nextFaceNumberBefore; }
    int getLastFaceIdBefore() const { return lastFaceIdBefore; }

private:
    /// Whether the grid gives planes to cut with.
    bool isUsable() const;
    /// The records of each selected kind, in the order the kinds are cut.
    std::vector<std::pair<Selection*, std::vector<osg::ref_ptr<fltapi::PrimNodeRecord>>>> collectSelected() const;
    /// Warns and is false when a record spans too many grid lines.
    bool countLines(
        const std::vector<std::pair<Selection*, std::vector<osg::ref_ptr<fltapi::PrimNodeRecord>>>>& kinds) const;
    /// Names and shows the pieces, records the command; false when nothing was cut.
    bool commit(const slicing::Pending& pending, std::unique_ptr<SliceCommand> command);
    /// The pieces become the selection.
    void selectPieces();
    void sliceRecord(fltapi::PrimNodeRecord* record, slicing::Pending& pending);
    void sliceWithPlane(std::vector<osg::ref_ptr<fltapi::PrimNodeRecord>>& working, const slicing::Plane& plane,
                        slicing::Pending& pending);
    /// The removals and moves of one visitor as undo entries, for records that were
    /// in the model before this run.
    void noteRemovals(const SliceVisitor& visitor);
    /// The grid lines along `axis` around the record, one step beyond its bounding
    /// sphere on each side; false for a record without vertices or a range too wide.
    bool lineRange(fltapi::PrimNodeRecord* record, const osg::Vec3d& axis, long long& lo, long long& hi,
                   bool& tooWide) const;

    ModelBase* model = nullptr;
    Sync* sync = nullptr;
    SelectionSet* selection = nullptr;
    SliceEntrySet createdRecords;
    SliceEntrySet removedRecords;
    slicing::Originals childIndices;
    std::deque<std::string> createdNames;
    int32_t nextFaceNumberBefore = -1;
    int lastFaceIdBefore = -1;
    bool recorded = false;
};

/// The Slice tool: its panel chooses the mode, its Slice button runs the slice
/// operation with the grid of the document's last active viewport.
class SliceTool : public Tool
{
public:
    /// With `panel` the tool shows its panel in the tool area (unless in script mode).
    explicit SliceTool(bool panel = true);
    ~SliceTool() override;

    void apply() override;
    bool canApply() override;
    /// The guarded run of the operation; whether anything was cut.
    bool execute();

    bool isSliced() const { return sliced; }
    SliceToolUi* getUi() const { return ui.get(); }

    static void sliceButtonCallback(Fl_Widget* widget, void*);

private:
    void buildWindow();
    void destroyWindow();

    std::unique_ptr<SliceToolUi> ui;
    bool sliced = false;
};

#endif
