// -*- c++ -*-
#ifndef ZELK_TOOLS_EXTRUDETOOL
#define ZELK_TOOLS_EXTRUDETOOL 1

#include <tools/StoredVertices.h>
#include <tools/ToolWindow.h>
#include <tools/TransformSupport.h>

#include <selection/SelectionSet.h>

#include <framework/Command.h>
#include <framework/Tool.h>

#include <fltapi/PrimaryRecords.h>

#include <osg/Matrixd>
#include <osg/Vec3d>
#include <osg/ref_ptr>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class ExtrudeTool;
class ModelBase;
class Sync;
class Fl_Button;
class Fl_Check_Button;
class Fl_Double_Window;
class Fl_Group;
class Fl_Radio_Round_Button;
class Fl_Value_Input;
namespace fltapi {
class FltFile;
class PrimNodeRecord;
class VertexStore;
}

/// The Extrude panel: the axis mode, the typed height, the floor option and the
/// button that applies and records the typed values.
struct ExtrudeToolUi : ToolWindow
{
    explicit ExtrudeToolUi(ExtrudeTool* tool_) : tool(tool_) {}

    Fl_Double_Window* build();
    void onAxisMode();
    void onHeight();
    void onApply();

    ExtrudeTool* tool;
    Fl_Group* outer = nullptr;
    Fl_Radio_Round_Button* free = nullptr;
    Fl_Radio_Round_Button* polygonNormal = nullptr;
    Fl_Check_Button* sharedAxis = nullptr;
    Fl_Value_Input* height = nullptr;
    Fl_Check_Button* keepFloor = nullptr;
    Fl_Button* apply = nullptr;
};

/// How far and where to extrude: along each polygon's normal by a height or up to
/// the plane through a point, or toward a point (each polygon's centre onto it, or
/// all by the one vector from the selection's pivot to it).
struct ExtrudeParameters
{
    osg::Vec3d point;
    float height = 0.0f;
    bool hasPoint = false;
    bool hasHeight = false;
    bool keepFloor = true;
    bool polygonNormal = true;
    bool free = false;
    bool sharedAxis = false;
};

/// What one finished extrusion made and changed, for its command: the walls and kept
/// floors in the order their names were handed out, the caps whose vertex order it
/// turned round, the vertex records it moved (and their normals) as they were, and
/// the file's polygon numbering before it.
struct ExtrudeResult
{
    std::vector<osg::ref_ptr<fltapi::FaceRecord>> created;
    std::vector<osg::ref_ptr<fltapi::FaceRecord>> flipped;
    transform::StoredVertices vertices;
    int32_t nextFaceNumber = 0;
    uint16_t headerFaceField = 0;
    bool numberingKept = false;
};

/// An extrusion of the selection of a document by its parameters: the tool shapes it
/// live from its panel and gizmo, its command's redo and `zelk.extrude` run it once.
/// Turns each selected polygon (and every polygon below the selected nodes) into a
/// prism: the polygon itself is lifted to become the cap, a four-sided wall joins
/// every edge's old and new place, and a reversed copy can stay behind as the floor.
/// Shaped again with other parameters, it moves what it made; `takeResult` hands it over.
class ExtrudeOperation
{
public:
    /// One polygon being extruded.
    struct Extrusion
    {
        osg::ref_ptr<fltapi::FaceRecord> face;
        osg::ref_ptr<fltapi::FaceRecord> floor;
        osg::ref_ptr<fltapi::PrimNodeRecord> parent;
        std::vector<osg::ref_ptr<fltapi::FaceRecord>> walls;
        /// The world frame of the polygon's vertices.
        osg::Matrixd toWorld, toLocal;
        bool identity = true;
        /// The world vector by which cap and wall tops stand off their first place.
        osg::Vec3d extrusion;
        /// The world reference point of the polygon (its vertex mean, or the pivot).
        osg::Vec3d centre;
        /// Cap, floor and walls are turned inside out (an extrusion against the normal).
        bool flipped = false;
        /// The world direction of the polygon's normal before the extrusion.
        osg::Vec3d normal;
        bool hasNormal = false;
    };

    ExtrudeParameters parameters;
    /// Names for the new polygons, handed out in order (a redo gives those of the first run).
    std::deque<std::string> names;
    /// Shows no warnings (a redo).
    bool silent = false;

    /// Whether the parameters give a height or a point and the document has a selection.
    bool canRun(ModelBase& model) const;
    /// Makes the extrusion at the first call and shapes it by the parameters.
    void shape(ModelBase& model);
    /// One whole extrusion: refuses externally referenced geometry and an extrusion
    /// past the largest number (with a warning unless silent); otherwise shapes when it
    /// can run and, with `record`, records it. True when anything was extruded.
    bool run(ModelBase& model, bool record);
    /// Adds the extrusion in progress to the document's history as one command; one
    /// that made nothing is dropped.
    void record(ModelBase& model);

    bool isStarted() const { return !extrusions.empty(); }
    /// The walls and kept floors of the last shaping.
    const std::vector<osg::ref_ptr<fltapi::FaceRecord>>& getCreatedRecords() const { return created; }
    const std::deque<Extrusion>& getExtrusions() const { return extrusions; }
    /// What the extrusion in progress made, handed over; the operation is idle again.
    ExtrudeResult takeResult();
    /// Lets the extrusion in progress go as it stands.
    void reset();

private:
    void create();
    void createOne(fltapi::FaceRecord* face, osg::Vec3d& sharedExtrusion, bool& sharedSet);
    void reshape();
    void makeFloor(Extrusion& x);
    /// Gives `wall` its vertex list: copies of the records `from` at `positions`, their
    /// normals along `wallNormal` (unless it is zero). False when it got none.
    bool addWallList(fltapi::FaceRecord* wall, const std::array<fltapi::Record*, 4>& from,
                     const osg::Vec3d (&positions)[4], const osg::Vec3d& wallNormal);
    void updateDisplay(const std::set<fltapi::PrimNodeRecord*>& parents);
    /// Shows the walls and floors of a first shaping as new faces of their nodes and
    /// writes the caps where they went; false, with nothing shown, when that cannot be.
    bool showMadeFaces(const std::set<fltapi::PrimNodeRecord*>& parents);
    /// The next name for a new polygon: from the given names, else the file's next default.
    void nameNew(fltapi::FaceRecord* face);
    /// Whether the extrusion's new polygons would lie past the largest number.
    bool outOfReach() const;

    // The document of the shaping in progress.
    ModelBase* model = nullptr;
    SelectionSet* selection = nullptr;
    Sync* sync = nullptr;
    // A deque: its entries never move (a polygon's walls and matrices are copied once).
    std::deque<Extrusion> extrusions;
    std::vector<osg::ref_ptr<fltapi::FaceRecord>> created;
    transform::StoredVertices original;
    osg::ref_ptr<fltapi::VertexStore> wallStore;
    transform::WorldFrames frames;
    osg::ref_ptr<fltapi::Record> listTemplate;
    int32_t nextFaceNumber = 0;
    uint16_t headerFaceField = 0;
    bool numberingKept = false;
    /// The extrusion was made in this shaping: nothing it made is shown yet.
    bool justMade = false;
    /// The selection's box before the extrusion was made, and whether every polygon
    /// extruded got all its walls: then the box after it follows from the lifted
    /// polygons (every wall keeps the old places of its polygon's corners and reaches
    /// their new ones), and from the walls too once a shaping moved their tops on
    /// their own (`wallsMoved`).
    SelectionSet::GrowableBox boxBefore;
    bool wallsWhole = true;
    bool wallsMoved = false;
};

/// The undoable record of one extrusion. Undo takes the walls and floors out, turns
/// flipped caps back, writes the moved vertices back and hands the polygon names out
/// again; redo extrudes the document's current selection again with the same values
/// and names.
class ExtrudeCommand : public Command
{
public:
    ExtrudeCommand(ModelBase& model, const ExtrudeParameters& parameters);

    void setResult(ExtrudeResult&& result);
    const std::vector<osg::ref_ptr<fltapi::FaceRecord>>& getCreatedRecords() const { return result.created; }
    const std::deque<std::string>& getCreatedNames() const { return names; }

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

private:
    ModelBase* model;
    ExtrudeParameters parameters;
    ExtrudeResult result;
    std::deque<std::string> names;
    bool redoing = false;
};

/// The Extrude tool: its panel's values and the gizmo's picks shape one extrusion
/// while the user works; "Apply Parameters" and the release of a pick record it.
class ExtrudeTool : public Tool
{
public:
    ExtrudeTool();
    ~ExtrudeTool() override;

    void pickPoint(const osg::Vec3d& point) override;
    void dragPoint(const osg::Vec3d& delta) override;
    void selectionChanged() override;
    void apply() override;
    bool canApply() override;

    /// Records the typed values: the Apply Parameters button.
    void applyParameters();
    /// Takes the panel's height (and drops a picked point).
    void readHeight();

    const ExtrudeParameters& getParameters() const { return extrusion.parameters; }
    /// The walls and kept floors of the last apply.
    const std::vector<osg::ref_ptr<fltapi::FaceRecord>>& getCreatedRecords() const
    {
        return extrusion.getCreatedRecords();
    }
    ExtrudeToolUi* getUi() const { return ui.get(); }
    void closeWindow();

private:
    void readPanel();
    void commitLive();

    std::unique_ptr<ExtrudeToolUi> ui;
    ExtrudeOperation extrusion;
};

namespace extruding {

/// The primary children of each parent but the given number of last ones (those an
/// extrusion made): what it moved or left as it was, which a rebuild of the parents
/// would show again.
std::vector<fltapi::Record*> childrenBefore(const std::map<fltapi::PrimNodeRecord*, size_t>& parents);

/// Turns the vertex order of `face` round, its texture layers' coordinates with it;
/// with `rotate` every reference then moves two places on (a wall's top pair stays
/// at positions 2 and 3).
void reverseFace(fltapi::FaceRecord* face, bool rotate);
/// Takes one registration of `name` out of the file's name registry (another record
/// of the same name keeps its own).
void releaseOneName(fltapi::FltFile* file, const std::string& name);
/// Whether new walls keep their corners in a vertex store of the extrusion (so it
/// runs) or as vertex records of their own (tests hold the two against each other).
void keepWallsInStore(bool on);

} // namespace extruding

#endif
