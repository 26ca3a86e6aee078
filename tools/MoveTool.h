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
class MoveTool;
class SoftSelection;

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

protected:
    bool changeVertex(fltapi::VertexListRecord& list, int index, fltapi::Record* vertex, double weight) override;

private:
    osg::Vec3d displacement;
    transform::OldPositions* oldPositions;
    transform::VertexSnapshot* snapshot;
    const std::vector<osg::Vec3d>* steps = nullptr;
    bool changed = false;
};

/// The undoable record of one completed move: one gizmo drag, one middle click, one
/// press of "Move" or one `zelk.move` call. Undo and redo move the current
/// selection of the current document back and forth through a temporary tool; the
/// undo of a move to a point writes the recorded coordinates back instead.
class MoveCommand : public Command
{
public:
    MoveCommand();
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
    /// The vertices as they were before the move: moving back by the opposite
    /// would leave rounding behind (and turn -0 into 0).
    transform::VertexSnapshot before;

private:
    void replay(bool silent, bool keep);
};

/// Moves the current selection: vertices, edges, faces and nodes of every kind.
/// A pending point or step becomes a movement, the selection is walked kind by
/// kind, the changed records are condensed to their highest changed parents and
/// re-synchronised once, and `commit` records the whole gesture as one `MoveCommand`.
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
    bool plantsOnGeometry() const override { return plant; }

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

    void applyFreeze(osg::Vec3d& v) const;
    /// Each component truncated to whole multiples of the snap step (when it is not 0).
    void snapToStep(osg::Vec3d& v) const;

    // The tool's parameters; the window and the script function write them.
    bool isPlant() const { return plant; }
    void setPlant(bool on);
    void setMoveToPoint(bool on) { moveToPoint = on; }
    bool isMoveToPoint() const { return moveToPoint; }
    void setFreeze(int axis, bool on) { freeze[axis] = on; }
    bool isFrozen(int axis) const { return freeze[axis]; }
    void setFreezeX(bool on) { freeze[0] = on; }
    void setFreezeY(bool on) { freeze[1] = on; }
    void setFreezeZ(bool on) { freeze[2] = on; }
    void setSnap(double step) { snap = step; }
    double getSnap() const { return snap; }
    void setSilent(bool on) { silent = on; }
    /// Nodes get a Translate record in front of their transformation records instead of moved coordinates.
    void setApplyMatrix(bool on) { applyMatrix = on; }
    bool isApplyMatrix() const { return applyMatrix; }
    /// Weights to use instead of the model's soft selection (not owned).
    void setSoftSelection(const SoftSelection* soft) { softSelectionOverride = soft; }
    /// Whether an exact move by `xyz` (`absolute`: to the point `xyz`) leaves every
    /// point it may move a finite number; otherwise a warning, and the move must not run.
    bool fitsExactMove(const osg::Vec3d& xyz, bool absolute) const;
    /// Hands a step or a target to the next apply without running it.
    void setDelta(const osg::Vec3d& step);
    void setTarget(const osg::Vec3d& point);
    const osg::Vec3d& getAccumulated() const { return accumulated; }
    /// Whether a drag of the whole selection may show its steps by moving the display
    /// alone, the records moving once at its end (on unless turned off).
    void setDragInPlace(bool on) { dragInPlaceAllowed = on; }
    /// Keeps the changed vertices as they were for the command's undo (on; an undo
    /// by replay keeps none).
    void setKeepSnapshot(bool on) { keepSnapshot = on; }
    /// True while a drag's steps are shown and not yet taken by the records.
    bool isDraggingInPlace() const { return inPlace != nullptr; }

protected:
    // Translate records take no weights.
    bool weighsVertices() const override { return !applyMatrix; }

private:
    friend class MoveCommand;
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
    /// The step of a drag given to `dragPoint`, shown by moving the display of the
    /// selected faces; false when it must take the walk of `apply`.
    bool dragInPlace();
    bool startDragInPlace();
    /// The records take the steps shown so far and the display is rewritten from them.
    void finishDragInPlace();

    osg::Vec3d target;
    osg::Vec3d delta;
    bool pointGiven = false;
    bool deltaGiven = false;
    bool freeze[3] = {false, false, false};
    osg::Vec3d accumulated;
    bool moveToPoint = false;
    bool plant = false;
    bool moved = false;
    /// A record of the gesture changed: without, it records no command.
    bool changedRecords = false;
    /// The gesture was given a step or a point.
    bool stepAsked = false;
    transform::OldPositions oldPositions;
    const SoftSelection* softSelectionOverride = nullptr;
    double snap = 0.0;
    bool silent = false;
    bool applyMatrix = false;
    /// The gesture's Translate records exist; later steps rewrite them.
    bool matrixAdded = false;
    bool unsupportedWarning = false;
    bool externalWarning = false;
    bool singularWarning = false;
    /// A gesture began with a point and has not been committed yet.
    bool gestureOpen = false;
    bool dragInPlaceAllowed = true;
    /// The gesture could not show its steps in place: the rest walks the records.
    bool inPlaceRefused = false;
    std::unique_ptr<DragInPlace> inPlace;
    /// The last drag's faces and polygons, for a next drag of the same selection.
    std::unique_ptr<DragInPlace> lastDrag;
    /// While the records take a drag's steps: the steps, in order.
    std::vector<osg::Vec3d> heldSteps;
    transform::VertexSnapshot snapshot;
    bool keepSnapshot = true;
};

#endif
