// -*- c++ -*-
#ifndef ZELK_TOOLS_ROTATETOOL
#define ZELK_TOOLS_ROTATETOOL 1

#include <tools/TransformSupport.h>

#include <gizmos/RotateGizmo.h>

#include <framework/Command.h>
#include <framework/Tool.h>

#include <osg/Quat>
#include <osg/Vec2d>
#include <osg/Vec3d>

#include <functional>
#include <memory>
#include <string>

class Fl_Button;
class Fl_Check_Button;
class Fl_Double_Window;
class Fl_Group;
class Fl_Output;
class Fl_Value_Input;
class ModelBase;
class RotateCommand;
class RotateOperation;
class RotateTool;
class SelectionSet;
class SoftSelection;
class Sync;

/// The Rotate window: the axis buttons, the edge pick, the exact angle and the
/// options. It only shows and edits the tool's state; script runs build it hidden.
struct RotateToolUi : transform::SoftSelectionWindow, transform::AxisPicker
{
    explicit RotateToolUi(RotateTool* tool_) : tool(tool_) {}

    Fl_Double_Window* build();

    void onAxis(int axis);
    void onPickEdge();
    void onRotate();
    void onApplyMatrix();

    RotateTool* tool;
    Fl_Value_Input* angle = nullptr;
    Fl_Check_Button* rotateNormals = nullptr;
    Fl_Value_Input* snap = nullptr;
    Fl_Check_Button* applyMatrix = nullptr;
    Fl_Button* rotate = nullptr;
};

/// Turns every vertex of the vertex lists below one selected node about the
/// operation's axis through the pivot, weighted by the soft selection.
class RotateVisitor : public transform::VertexListWalker
{
public:
    RotateVisitor(RotateOperation* rotation, const osg::Vec3d& pivot, const SoftSelection* softSelection,
                  fltapi::Record* node, transform::ChangedVertices* changedVertices);

protected:
    bool changeVertex(fltapi::VertexListRecord& list, int index, fltapi::Record* vertex, double weight) override;

private:
    RotateOperation* rotation;
    osg::Vec3d pivot;
};

/// Rotates the selection of a document about an axis through its pivot: exactly by
/// an angle (the tool's "Rotate" button, `zelk.rotate`, the command's undo and redo),
/// or step by step by the tool's drag. Each finished rotation is one `RotateCommand`.
class RotateOperation
{
public:
    RotateOperation();
    ~RotateOperation();
    RotateOperation(const RotateOperation&) = delete;
    RotateOperation& operator=(const RotateOperation&) = delete;

    /// The document whose selection turns; null for none.
    void setModel(ModelBase* model);
    /// Whether a request is pending, the axis given and the document has a selection.
    bool canRun() const;
    /// One step: the pending exact turn or drag step (an apply of the tool).
    void step();

    /// An exact rotation by `angleDegrees` (positive: clockwise looking from the
    /// axis' tip towards the pivot). Without an axis a warning and nothing else.
    void rotate(double angleDegrees);
    /// A press or release of the drag: a release with `record` set records the drag.
    /// False, with a warning, without an axis.
    bool pick();
    /// A step of the drag by `delta` (its vertical part, a degree per pixel).
    void drag(const osg::Vec2d& delta);

    void setAxis(const osg::Vec3d& axis);
    void clearAxis();
    const osg::Vec3d& getAxis() const { return axis; }
    bool isAxisGiven() const { return axisGiven; }
    /// The angle of the current drag so far, in degrees, and as shown (snapped).
    double getDragAngle() const { return dragAngle; }
    double getShownAngle() const { return shownAngle; }
    /// Whether the pending request is a step of a drag.
    bool isDragStep() const { return dragRequest && axisGiven; }

    /// Turns vertex record `vertex` (vertex `index` of `owner`) by the current turn about
    /// `pivot` in the owner's world frame (and its normal, when asked, in its own frame).
    /// False, the vertex unchanged, when the frame cannot be inverted or the result is not finite.
    bool rotateVertex(fltapi::Record* vertex, fltapi::VertexListRecord* owner, int index,
                      transform::WorldFrames& frames, const osg::Vec3d& pivot, double weight);
    /// The turn of the current angle at `weight` about the current axis, made again
    /// only when either changed.
    const osg::Quat& turnAt(double weight);
    /// `rotateVertex` of the stored vertex `bytes` of `owner` at `index` (see
    /// `transform::changeStoredVertices`), at full weight.
    bool rotateStored(unsigned char* bytes, fltapi::VertexListRecord* owner, int index, transform::WorldFrames& frames,
                      const osg::Vec3d& pivot);

    /// The vertices as the rotation found them, handed over.
    transform::VertexSnapshot takeSnapshot();

    // The parameters; the tool's window and the script function write them.
    /// Weights to use instead of the document's soft selection (not owned).
    const SoftSelection* softSelectionOverride = nullptr;
    bool applyMatrix = false;
    /// The placements the gesture's Matrix records displaced; a command's replays use its own.
    std::shared_ptr<transform::KeptPlacements> placements;
    bool silent = false;
    /// The normals turn too.
    bool normals = true;
    /// The drag's snap angle in degrees; 0: none.
    double snap = 0.0;
    /// An undo by the inverse keeps no snapshot; a redo keeps its command's.
    bool keepSnapshot = true;
    /// Whether the next step records its command; a tool points it at its own flag.
    bool* record = &recordFlag;
    /// Runs a step (a tool runs it through its guard).
    std::function<void()> runner;

private:
    const SoftSelection* softSelectionInUse() const;
    /// Builds the gesture's command; `addCommand` hands it to the history with the
    /// vertices as they were before the gesture.
    void recordCommand(double angleDegrees);
    void addCommand();
    bool rotateNode(fltapi::Record* node, const osg::Vec3d& pivot, transform::ChangedVertices& done,
                    transform::WorldFrames& frames);
    bool rotateNodeMatrix(fltapi::Record* node, const osg::Vec3d& pivot);
    void report();
    /// Runs the pending request when it can run.
    void runStep();

    ModelBase* model = nullptr;
    Sync* sync = nullptr;
    SelectionSet* selection = nullptr;
    bool recordFlag = false;
    osg::Vec3d axis;
    /// Radians, of the current apply.
    double angle = 0.0;
    osg::Vec2d dragDelta;
    bool axisGiven = false;
    bool exactRequest = false;
    bool pickRequest = false;
    bool dragRequest = false;
    /// Degrees since the drag began.
    double dragAngle = 0.0;
    bool matrixInserted = false;
    bool unsupportedSeen = false;
    bool externalSeen = false;
    bool singularSeen = false;
    /// A vertex record of a kind without a place for coordinates met with "Rotate Normals".
    bool opcodeSeen = false;
    /// The displayed angle of the drag so far, the Rotate About Point records' value.
    double shownAngle = 0.0;
    std::unique_ptr<RotateCommand> pendingCommand;
    /// The turn of the last vertex rotated and what it was made of: the vertices of
    /// one apply mostly share their weight.
    osg::Quat turn;
    double turnAngle = 0.0;
    osg::Vec3d turnAxis;
    bool turnValid = false;
    /// The last stored normal turned, its bits and the turn's, and what it became:
    /// neighbouring vertices mostly share their normal.
    struct TurnedNormal
    {
        unsigned char bits[12] = {};
        osg::Quat by;
        osg::Vec3f normal;
        bool valid = false;
    };
    TurnedNormal turnedNormal;
    /// `rotateStored` after its snapshot: the stored vertex `bytes`, at `coordinate`,
    /// turned by `q` about `pivot` (with its normal when `normals`), `cache` the last
    /// normal turned (each thread of a walk in parts has its own).
    static bool turnStored(osg::Vec3d coordinate, unsigned char* bytes, fltapi::VertexListRecord* owner,
                           transform::WorldFrames& frames, const osg::Vec3d& pivot, const osg::Quat& q, bool normals,
                           TurnedNormal& cache);
    /// Whether this apply turns the normals too (the option as the apply began).
    bool turnNormals = true;
    transform::VertexSnapshot snapshot;
    /// A record of the gesture changed: without, it records no command.
    bool gestureChanged = false;
};

/// The undoable record of one rotation: an exact one (the "Rotate" button,
/// `zelk.rotate`) or one finished drag. Undo and redo turn the current selection of
/// its document back and forth through the rotate operation; the angle's sign flips at each.
class RotateCommand : public Command
{
public:
    explicit RotateCommand(ModelBase* model);
    ~RotateCommand() override;

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    /// As the tool had it; not normalised.
    osg::Vec3d axis;
    /// Degrees.
    double angle = 0.0;
    bool normal = false;
    /// The weights of the first execution, so that undo and redo turn the same vertices by the same angles.
    std::unique_ptr<SoftSelection> softSelection;
    bool applyMatrix = false;
    /// The placements its Matrix records displaced (with Apply Matrix), for its undo.
    std::shared_ptr<transform::KeptPlacements> placements;
    /// With Apply Matrix: the rotation put Rotate About Point records in front (a
    /// click without a drag puts none, and its undo must take none away).
    bool matrixInserted = true;
    /// The vertices as they were: undo writes them back (and lets them go; a redo
    /// keeps them again).
    transform::VertexSnapshot before;

private:
    /// Turns by `angle` negated; `keep`: the vertices as they were become `before`.
    void replay(bool silent, bool keep);

    ModelBase* model;
};

/// The Rotate tool: its window, its gizmo and the drag of the mouse (a degree per
/// pixel of a vertical middle-button drag, or a drag of a gizmo ring), turning the
/// selection through its rotate operation.
class RotateTool : public transform::SoftSelectionTool<RotateToolUi>, public RotatingTool
{
public:
    RotateTool();
    ~RotateTool() override;

    // The viewports' 2D drag: a press or release, then steps.
    void beginDrag2D(const osg::Vec2d& windowPoint) override { pickWindowPoint(windowPoint); }
    void drag2D(const osg::Vec2d& delta) override { dragWindowPoint(delta); }
    void pickWindowPoint(const osg::Vec2d& point);
    void dragWindowPoint(const osg::Vec2d& delta);
    void apply() override;
    bool canApply() override;
    void drawOverlay(osgUtil::SceneView* view) override;
    /// The picked edge becomes the axis and edge picking ends.
    void setPickedEdgeVector(const osg::Vec3f& vector) override;

    /// An exact rotation by `angleDegrees` (positive: clockwise looking from the
    /// axis' tip towards the pivot). Without an axis a warning and nothing else.
    void rotate(double angleDegrees);

    // RotatingTool
    osg::Vec3d getAxis() const override { return rotation.getAxis(); }
    bool isAxisGiven() const override { return rotation.isAxisGiven(); }
    void setAxis(const osg::Vec3d& axis) override;
    void clearAxis() override;

    void closeWindow();
    /// The rotate operation takes the document with the tool.
    void modelChanged() override;
    void setApplyMatrix(bool on);
    bool isApplyMatrix() const { return rotation.applyMatrix; }
    void setRotateNormals(bool on);
    bool isRotateNormals() const;
    void setSnap(double degrees);
    double getSnap() const;
    /// The angle of the current drag so far, in degrees.
    double getDragAngle() const { return rotation.getDragAngle(); }

protected:
    // Rotate About Point records take no weights.
    bool weighsVertices() const override { return !rotation.applyMatrix; }

private:
    friend struct RotateToolUi;
    /// The window's options as the operation takes them.
    void readWindow();

    RotateOperation rotation;
};

#endif
