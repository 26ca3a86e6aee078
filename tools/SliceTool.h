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
class Sync;
class SliceTool;

namespace slicing {

/// A plane a·x + b·y + c·z + d = 0.
using Plane = std::array<double, 4>;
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

/// Cuts the selected polygons, and those below the selected nodes, by the
/// construction grid's plane or, like a cookie-cutter, by the upright planes through
/// every grid line. Cut polygons leave the hierarchy and their pieces take their place.
class SliceTool : public Tool
{
public:
    /// With `panel` the tool shows its panel in the tool area (unless in script mode);
    /// the tools of scripts and of redo work without one.
    explicit SliceTool(bool panel = true);
    ~SliceTool() override;

    void apply() override;
    bool canApply() override;
    /// Refuses externally referenced geometry; otherwise runs when the tool can apply.
    /// Whether anything was cut.
    bool execute();

    /// Gives the planes: the tool then does not read a viewport's grid.
    void setPlane(const slicing::Plane& plane, const osg::Vec3d& origin, const double& spacing,
                  const osg::Vec3d& firstAxis, const osg::Vec3d& secondAxis);
    /// Gives the mode: the tool then does not read its panel.
    void setSliceAlongGridPlane(bool alongPlane);
    SliceEntrySet getCreatedRecords() const { return createdRecords; }
    /// The polygons the last apply took out (and the subfaces it moved), where they were.
    SliceEntrySet getRemovedRecords() const { return removedRecords; }
    /// The names given to the new records of the last apply, in creation order.
    const std::deque<std::string>& getCreatedNames() const { return createdNames; }
    /// The file's polygon name counters from before the last apply named its pieces.
    int32_t getNextFaceNumberBefore() const { return nextFaceNumberBefore; }
    int getLastFaceIdBefore() const { return lastFaceIdBefore; }
    bool isSliced() const { return sliced; }
    /// No warning when nothing is cut (a redo says so itself).
    void setQuiet(bool on) { quiet = on; }
    SliceToolUi* getUi() const { return ui.get(); }

    /// Grid-line planes are refused beyond this many per axis and selected record.
    static constexpr long long MAX_PLANES_PER_AXIS = 4096;

private:
    /// Reads the grid of the model's last active viewport (a new viewport's grid when
    /// the model has none); false without a model.
    bool readGrid();
    void sliceRecord(fltapi::PrimNodeRecord* record, slicing::Pending& pending);
    void sliceWithPlane(std::vector<osg::ref_ptr<fltapi::PrimNodeRecord>>& working, const slicing::Plane& plane,
                        slicing::Pending& pending);
    /// The removals and moves of one visitor as undo entries, for records that were
    /// in the model before this apply.
    void noteRemovals(const SliceVisitor& visitor);
    /// The grid lines along `axis` around the record, one step beyond its bounding
    /// sphere on each side; false for a record without vertices or a range too wide.
    bool lineRange(fltapi::PrimNodeRecord* record, const osg::Vec3d& axis, long long& lo, long long& hi,
                   bool& tooWide) const;

    std::unique_ptr<SliceToolUi> ui;
    slicing::Plane plane{{0, 0, 0, 0}};
    osg::Vec3d origin;
    double spacing = 0.0;
    osg::Vec3d firstAxis;
    osg::Vec3d secondAxis;
    bool planeSet = false;
    bool sliceAlongGridPlane = true;
    bool modeSet = false;
    SliceEntrySet createdRecords;
    SliceEntrySet removedRecords;
    slicing::Originals childIndices;
    std::deque<std::string> createdNames;
    int32_t nextFaceNumberBefore = -1;
    int lastFaceIdBefore = -1;
    bool sliced = false;
    bool quiet = false;
};

#endif
