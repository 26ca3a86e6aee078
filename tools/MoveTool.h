// -*- c++ -*-
#ifndef ZELK_TOOLS_MOVETOOL
#define ZELK_TOOLS_MOVETOOL 1

#include <tools/TransformSupport.h>

#include <framework/Command.h>
#include <framework/Tool.h>

#include <fltapi/RecordVisitor.h>

#include <osg/Vec3d>

#include <memory>
#include <string>
#include <vector>

class Fl_Button;
class Fl_Check_Button;
class Fl_Double_Window;
class Fl_Group;
class Fl_Value_Input;
class Fl_Widget;
class ModelBase;
class MoveTool;
class SelectionSet;
class SoftSelection;
class Sync;

/// The Move window: exact relative or absolute moves and the tool's options. It
/// only shows and edits the tool's state; script runs build it without showing it.
struct MoveToolUi : transform::SoftSelectionWindow
{
    explicit MoveToolUi(MoveTool* tool_) : tool(tool_) {}

    Fl_Double_Window* build();

    void onMove();
    void onMoveToPoint();
    void onFreeze(int axis);
    void onPlant();
    void onSnap();
    void onApplyMatrix();
    /// The buttons follow the tool's flags (after a script or an undo changed them).
    void showTool();

    MoveTool* tool;
    Fl_Value_Input* x = nullptr;
    Fl_Value_Input* y = nullptr;
    Fl_Value_Input* z = nullptr;
    Fl_Check_Button* relative = nullptr;
    Fl_Check_Button* moveToPoint = nullptr;
    Fl_Check_Button* freeze[3] = {nullptr, nullptr, nullptr};
    Fl_Value_Input* snap = nullptr;
    Fl_Check_Button* plant = nullptr;
    Fl_Check_Button* applyMatrix = nullptr;
    Fl_Button* move = nullptr;
};

/// Moves every vertex of the vertex lists below one selected record by a world
/// displacement, weighted by the soft selection; does not enter external references.
class MoveVisitor : public transform::VertexListWalker
{
public:
    /// `oldPositions`: when set, every coordinate is recorded before its first change.
    /// `changedVertices`: vertex records already moved by this apply (shared with the
    /// tool's other paths); a record shared by several lists moves once.
    MoveVisitor(const osg::Vec3d& displacement, transform::OldPositions* oldPositions,
                const SoftSelection* softSelection, fltapi::Record* node, transform::ChangedVertices* changedVertices,
                transform::VertexSnapshot* snapshot = nullptr);
    /// Moves each vertex by every one of `steps` in turn instead (not owned), as that
    /// many walks of one step each would have.
    void setSteps(const std::vector<osg::Vec3d>* steps_) { steps = steps_; }
    /// At least one vertex moved.
    bool movedAny() const { return changed; }
    /// Walks `next` as a walker made for it would; whether a vertex of it moved.
    bool moveNext(fltapi::Record* next)
    {
        changed = false;
        walkNext(next);
        next->accept(*this);
        return changed;
    }

protected:
    bool changeVertex(fltapi::VertexListRecord& list, int index, fltapi::Record* vertex, double weight) override;

private:
    osg::Vec3d displacement;
    transform::OldPositions* oldPositions;
    transform::VertexSnapshot* snapshot;
    const std::vector<osg::Vec3d>* steps = nullptr;
    bool changed = false;
};

/// Moves the selection of a document: vertices, edges, faces and nodes of every kind.
/// The tool's gesture goes through it step by step (a drag step, a pick, a press of
/// "Move"); `zelk.move` and the command's undo and redo run one exact move through it.
/// A pending point or step becomes a movement, the selection is walked kind by kind,
/// the changed records are condensed to their highest changed parents and
/// re-synchronised once, and `commit` records the whole gesture as one `MoveCommand`.
class MoveOperation
{
public:
    MoveOperation();
    ~MoveOperation();
    MoveOperation(const MoveOperation&) = delete;
    MoveOperation& operator=(const MoveOperation&) = delete;

    /// The document whose selection moves; null for none.
    void setModel(ModelBase* model);

    /// Whether a step or a point is pending and the document has a selection.
    bool canRun() const;
    /// Moves by the pending step, or to the pending point.
    void step();
    /// The whole of one exact move: the pending step or point when it can run, then
    /// `commit` with `record`.
    void run(bool record);
    /// Ends the gesture: with `record`, records it as one command when something
    /// moved, and shows its warnings once.
    void commit(bool record);

    /// Whether an exact move by `xyz` (`absolute`: to the point `xyz`) leaves every
    /// point it may move a finite number; otherwise a warning, and the move must not run.
    bool fitsExactMove(const osg::Vec3d& xyz, bool absolute) const;
    /// Hands a step or a target to the next step without running it.
    void setDelta(const osg::Vec3d& step);
    void setTarget(const osg::Vec3d& point);
    const osg::Vec3d& getTarget() const { return target; }
    const osg::Vec3d& getAccumulated() const { return accumulated; }

    /// A pick outside a recorded step opens a gesture (its drag may be shown in place).
    void openGesture(bool record);
    /// The step of a drag, shown by moving the display of the selected faces; false
    /// when it must take the walk of `step` (`record`: a step of its own, walked at once).
    bool dragInPlace(bool record);
    /// The records take the steps shown so far and the display is rewritten from them.
    void finishDragInPlace();
    /// The steps shown so far belong to the faces selected when they were made.
    void selectionChanged();
    /// True while a drag's steps are shown and not yet taken by the records.
    bool isDraggingInPlace() const { return inPlace != nullptr; }

    void applyFreeze(osg::Vec3d& v) const;
    /// Each component truncated to whole multiples of the snap step (when it is not 0).
    void snapToStep(osg::Vec3d& v) const;

    // The parameters; the tool's window and the script function write them.
    bool plant = false;
    bool moveToPoint = false;
    bool freeze[3] = {false, false, false};
    double snap = 0.0;
    bool silent = false;
    /// Nodes get a Translate record in front of their transformation records instead of moved coordinates.
    bool applyMatrix = false;
    /// The placements the gesture's Matrix records displaced; a command's replays use its own.
    std::shared_ptr<transform::KeptPlacements> placements;
    /// Weights to use instead of the document's soft selection (not owned).
    const SoftSelection* softSelectionOverride = nullptr;
    /// Whether a drag of the whole selection may show its steps by moving the display
    /// alone, the records moving once at its end (on unless turned off).
    bool dragInPlaceAllowed = true;
    /// Keeps the changed vertices as they were for the command's undo (on; an undo
    /// by replay keeps none).
    bool keepSnapshot = true;

    /// The vertices as the gesture found them, handed over.
    transform::VertexSnapshot takeSnapshot();

private:
    const SoftSelection* softSelectionInUse() const;
    /// Moves one selected node (`useCentre` false: a polygon, which moves by its centre
    /// to a point); false when it has nothing to move.
    bool moveNode(fltapi::Record* node, const osg::Vec3d& step, const osg::Vec3d& target, bool useCentre,
                  transform::ChangedVertices& moved, transform::WorldFrames& frames);
    void markModified();
    bool translateNode(fltapi::Record* node, const osg::Vec3d& amount);
    /// Takes a relative `step` into the gesture (frozen axes, snapping, the movement so
    /// far, the pivot), leaving in `step` what the records are to move by; false when
    /// they stay as they are.
    bool takeRelativeStep(osg::Vec3d& step);

    struct DragInPlace;
    bool startDragInPlace();

    ModelBase* model = nullptr;
    Sync* sync = nullptr;
    SelectionSet* selection = nullptr;
    osg::Vec3d target;
    osg::Vec3d delta;
    bool pointGiven = false;
    bool deltaGiven = false;
    osg::Vec3d accumulated;
    bool moved = false;
    /// A record of the gesture changed: without, it records no command.
    bool changedRecords = false;
    /// The gesture was given a step or a point.
    bool stepAsked = false;
    transform::OldPositions oldPositions;
    /// The gesture's Translate records exist; later steps rewrite them.
    bool matrixAdded = false;
    bool unsupportedWarning = false;
    bool externalWarning = false;
    bool singularWarning = false;
    /// A gesture began with a point and has not been committed yet.
    bool gestureOpen = false;
    /// The gesture could not show its steps in place: the rest walks the records.
    bool inPlaceRefused = false;
    std::unique_ptr<DragInPlace> inPlace;
    /// The last drag's faces and polygons, for a next drag of the same selection.
    std::unique_ptr<DragInPlace> lastDrag;
    /// While the records take a drag's steps: the steps, in order.
    std::vector<osg::Vec3d> heldSteps;
    /// A move leaves the normals as they are: only coordinates are kept.
    transform::VertexSnapshot snapshot{true};
};

/// The undoable record of one completed move: one gizmo drag, one middle click, one
/// press of "Move" or one `zelk.move` call. Undo and redo move the current
/// selection of its document back and forth through the move operation; the undo of
/// a move to a point writes the recorded coordinates back instead.
class MoveCommand : public Command
{
public:
    explicit MoveCommand(ModelBase* model);
    ~MoveCommand() override;

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    /// Relative move: the displacement applied (its sign turns at every undo and
    /// redo); move to a point: the target point.
    osg::Vec3d movement;
    bool moveToPoint = false;
    transform::OldPositions oldPositions;
    /// The weights of the first execution, so that undo and redo move the same vertices by the same amounts.
    std::unique_ptr<SoftSelection> softSelection;
    bool freeze[3] = {false, false, false};
    bool applyMatrix = false;
    /// The placements its Matrix records displaced (with Apply Matrix), for its undo.
    std::shared_ptr<transform::KeptPlacements> placements;
    /// The vertices as they were before the move: moving back by the opposite
    /// would leave rounding behind (and turn -0 into 0).
    transform::VertexSnapshot before;

private:
    void replay(bool silent, bool keep);

    ModelBase* model;
};

/// The Move tool: its window, its gizmo and the gesture of the mouse, moving the
/// selection through its move operation.
class MoveTool : public transform::SoftSelectionTool<MoveToolUi>
{
public:
    MoveTool();
    ~MoveTool() override;

    /// An absolute point: the pivot (or, moving to a point, every item) goes there.
    void pickPoint(const osg::Vec3d& point) override;
    /// A relative step.
    void dragPoint(const osg::Vec3d& step) override;
    void apply() override;
    void selectionChanged() override;
    void releaseGadget(osg::Referenced* gadget, const osg::Vec3d& nearPoint, const osg::Vec3d& farPoint,
                       const osg::Vec2f& window) override;
    bool canApply() override;
    bool plantsOnGeometry() const override { return move.plant; }

    /// Records the gesture as one command when `recordOnNextApply` is set and
    /// something moved, and shows the gesture's warnings once; clears the flag.
    void commit();
    void closeWindow();

    /// Moves `coordinate` by `displacement` × `weight` in the world frame of `owner`
    /// (unweighted without an owner) and stores it back in the owner's frame. False,
    /// and `coordinate` unchanged, when the frame cannot be inverted or the result
    /// is not a finite number.
    static bool moveCoordinate(osg::Vec3d& coordinate, const osg::Vec3d& displacement, fltapi::Record* owner,
                               transform::WorldFrames& frames, double weight);

    void applyFreeze(osg::Vec3d& v) const { move.applyFreeze(v); }
    void snapToStep(osg::Vec3d& v) const { move.snapToStep(v); }

    // The tool's parameters; the window writes them.
    bool isPlant() const { return move.plant; }
    void setPlant(bool on);
    void setMoveToPoint(bool on) { move.moveToPoint = on; }
    bool isMoveToPoint() const { return move.moveToPoint; }
    void setFreeze(int axis, bool on) { move.freeze[axis] = on; }
    bool isFrozen(int axis) const { return move.freeze[axis]; }
    void setFreezeX(bool on) { move.freeze[0] = on; }
    void setFreezeY(bool on) { move.freeze[1] = on; }
    void setFreezeZ(bool on) { move.freeze[2] = on; }
    void setSnap(double step) { move.snap = step; }
    double getSnap() const { return move.snap; }
    /// Nodes get a Translate record in front of their transformation records instead of moved coordinates.
    void setApplyMatrix(bool on) { move.applyMatrix = on; }
    bool isApplyMatrix() const { return move.applyMatrix; }
    bool fitsExactMove(const osg::Vec3d& xyz, bool absolute) const { return move.fitsExactMove(xyz, absolute); }
    const osg::Vec3d& getAccumulated() const { return move.getAccumulated(); }
    /// The move operation takes the document with the tool.
    void modelChanged() override;
    /// Whether a drag of the whole selection may show its steps by moving the display
    /// alone, the records moving once at its end (on unless turned off).
    void setDragInPlace(bool on) { move.dragInPlaceAllowed = on; }
    /// True while a drag's steps are shown and not yet taken by the records.
    bool isDraggingInPlace() const { return move.isDraggingInPlace(); }

protected:
    // Translate records take no weights.
    bool weighsVertices() const override { return !move.applyMatrix; }

private:
    MoveOperation move;
};

#endif
