// -*- c++ -*-
#ifndef ZELK_TOOLS_EXTRUDETOOL
#define ZELK_TOOLS_EXTRUDETOOL 1

#include <tools/StoredVertices.h>
#include <tools/ToolWindow.h>
#include <tools/TransformSupport.h>

#include <framework/Command.h>
#include <framework/Tool.h>

#include <fltapi/PrimaryRecords.h>

#include <osg/Matrixd>
#include <osg/Vec3d>
#include <osg/ref_ptr>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

class ExtrudeTool;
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

/// The undoable record of one extrusion. Undo takes the walls and floors out, turns
/// flipped caps back, writes the moved vertices back and hands the polygon names out
/// again; redo extrudes the current selection again with the same values and names.
class ExtrudeCommand : public Command
{
public:
    explicit ExtrudeCommand(const ExtrudeParameters& parameters);

    void setResult(ExtrudeResult&& result);
    const std::vector<osg::ref_ptr<fltapi::FaceRecord>>& getCreatedRecords() const { return result.created; }
    const std::deque<std::string>& getCreatedNames() const { return names; }

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

private:
    ExtrudeParameters parameters;
    ExtrudeResult result;
    std::deque<std::string> names;
    bool redoing = false;
};

/// Turns each selected polygon (and every polygon below the selected nodes) into a
/// prism: the polygon itself is lifted to become the cap, a four-sided wall joins
/// every edge's old and new place, and a reversed copy can stay behind as the floor.
/// While the user drags the gizmo the same extrusion is shaped again; "Apply
/// Parameters", the release of a pick, a script call and a redo record it.
class ExtrudeTool : public Tool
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

    ExtrudeTool();
    ~ExtrudeTool() override;

    void pickPoint(const osg::Vec3d& point) override;
    void dragPoint(const osg::Vec3d& delta) override;
    void selectionChanged() override;
    void apply() override;
    bool canApply() override;

    /// Refuses externally referenced geometry (with a warning unless silent) and
    /// otherwise runs the tool when it can apply. True when anything was extruded.
    bool execute();
    /// Records the typed values: the Apply Parameters button.
    void applyParameters();
    /// Takes the panel's height (and drops a picked point).
    void readHeight();

    // Values given by a script or a redo; the panel is then not read.
    void setParameters(const ExtrudeParameters& given);
    const ExtrudeParameters& getParameters() const { return parameters; }
    void setNames(const std::deque<std::string>& given) { names = given; }
    /// A tool run by a redo shows no warnings.
    void setSilent(bool on) { silent = on; }

    /// The walls and kept floors of the last apply.
    const std::vector<osg::ref_ptr<fltapi::FaceRecord>>& getCreatedRecords() const { return created; }
    const std::deque<Extrusion>& getExtrusions() const { return extrusions; }
    ExtrudeToolUi* getUi() const { return ui.get(); }
    void closeWindow();
    /// What the extrusion in progress made, handed over; the tool is idle again.
    ExtrudeResult takeResult();

private:
    void readPanel();
    void commitLive();
    void create();
    void createOne(fltapi::FaceRecord* face, osg::Vec3d& sharedExtrusion, bool& sharedSet);
    void shape();
    void makeFloor(Extrusion& x);
    /// Gives `wall` its vertex list: copies of the records `from` at `positions`, their
    /// normals along `wallNormal` (unless it is zero). False when it got none.
    bool addWallList(fltapi::FaceRecord* wall, const std::array<fltapi::Record*, 4>& from,
                     const osg::Vec3d (&positions)[4], const osg::Vec3d& wallNormal);
    void updateDisplay(const std::set<fltapi::PrimNodeRecord*>& parents);
    void reset();
    /// The next name for a new polygon: from the given names, else the file's next default.
    void nameNew(fltapi::FaceRecord* face);

    std::unique_ptr<ExtrudeToolUi> ui;
    ExtrudeParameters parameters;
    bool parametersGiven = false;
    bool silent = false;
    // A deque: its entries never move (a polygon's walls and matrices are copied once).
    std::deque<Extrusion> extrusions;
    std::vector<osg::ref_ptr<fltapi::FaceRecord>> created;
    transform::StoredVertices original;
    osg::ref_ptr<fltapi::VertexStore> wallStore;
    std::deque<std::string> names;
    transform::WorldFrames frames;
    osg::ref_ptr<fltapi::Record> listTemplate;
    int32_t nextFaceNumber = 0;
    uint16_t headerFaceField = 0;
    bool numberingKept = false;
};

namespace extruding {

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
