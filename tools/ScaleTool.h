// -*- c++ -*-
#ifndef ZELK_TOOLS_SCALETOOL
#define ZELK_TOOLS_SCALETOOL 1

#include <tools/TransformSupport.h>

#include <gizmos/ScaleGizmo.h>

#include <framework/Command.h>
#include <framework/Tool.h>

#include <osg/Vec2d>
#include <osg/Vec3d>

#include <functional>
#include <memory>
#include <string>

class Fl_Button;
class Fl_Check_Button;
class Fl_Double_Window;
class Fl_Float_Input;
class Fl_Group;
class Fl_Value_Input;
class ModelBase;
class ScaleCommand;
class ScaleTool;
class SelectionSet;
class SoftSelection;
class Sync;

/// The Scale window: the frozen axes, the exact percentage and the options. It only
/// shows and edits the tool's state; script runs build it hidden.
struct ScaleToolUi : transform::SoftSelectionWindow
{
    explicit ScaleToolUi(ScaleTool* tool_) : tool(tool_) {}

    Fl_Double_Window* build();

    void onFreeze(int axis);
    void onScale();
    void onApplyMatrix();

    ScaleTool* tool;
    Fl_Check_Button* freeze[3] = {nullptr, nullptr, nullptr};
    Fl_Float_Input* scale = nullptr;
    Fl_Value_Input* snap = nullptr;
    Fl_Check_Button* applyMatrix = nullptr;
    Fl_Button* scaleButton = nullptr;
};

/// Scales every vertex of the vertex lists below one selected node about a centre
/// from the scale reached so far to a new total, weighted by the soft selection.
class ScaleVisitor : public transform::VertexListWalker
{
public:
    /// `snapshot`: when set, keeps each vertex before its first change.
    ScaleVisitor(const osg::Vec3d& total, const osg::Vec3d& centre, const SoftSelection* softSelection,
                 fltapi::Record* node, const osg::Vec3d& previousTotal, transform::ChangedVertices* changedVertices,
                 transform::VertexSnapshot* snapshot = nullptr);

    /// The factors of the last weight met: the vertices mostly share one.
    struct Ratio
    {
        double weight = 0.0;
        osg::Vec3d factors;
        bool known = false;
    };
    /// Keeps the factors in `shared`, which the visitors of one scaling share,
    /// instead of working them out again for every node.
    void shareRatio(Ratio& shared) { ratio = &shared; }

protected:
    bool changeVertex(fltapi::VertexListRecord& list, int index, fltapi::Record* vertex, double weight) override;

private:
    osg::Vec3d total;
    osg::Vec3d centre;
    osg::Vec3d previousTotal;
    transform::VertexSnapshot* snapshot;
    Ratio ownRatio;
    Ratio* ratio = &ownRatio;
};

/// Scales the selection of a document about its pivot, per axis: exactly by a
/// percentage or three factors (the tool's "Scale" button, `zelk.scale`, the
/// command's undo and redo), or step by step by the tool's drags. Each finished
/// scaling is one `ScaleCommand`.
class ScaleOperation
{
public:
    ScaleOperation();
    ~ScaleOperation();
    ScaleOperation(const ScaleOperation&) = delete;
    ScaleOperation& operator=(const ScaleOperation&) = delete;

    /// The document whose selection scales; null for none.
    void setModel(ModelBase* model);
    /// Whether a request is pending and the document has a selection.
    bool canRun() const;
    /// One step: the pending exact scale, handle step or drag step (an apply of the tool).
    void step();

    /// Every axis that is not frozen by `percent` / 100. False (nothing done) for 0, a
    /// value that is not a finite number, or a result that would not be.
    bool scale(double percent);
    /// By three factors, frozen axes too; 0 flattens. False (nothing done, a warning)
    /// when one is not finite or the result would not be.
    bool scale(const osg::Vec3d& factors);
    /// One exact step by `factors`, as checked before (a command's replay).
    void stepBy(const osg::Vec3d& factors);
    /// A gizmo handle's step, run by the tool.
    void setScaleFactors(const osg::Vec3d& factors);
    /// A press or release of the drag: a release with `record` set records the drag.
    void pick();
    /// A step of the drag by `delta` (its vertical part, 1.05 per pixel).
    void drag(const osg::Vec2d& delta);

    const osg::Vec3d& getTotal() const { return total; }
    /// The vertices as the scaling found them, handed over.
    transform::VertexSnapshot takeSnapshot();

    // The parameters; the tool's window and the script function write them.
    bool freeze[3] = {false, false, false};
    /// Weights to use instead of the document's soft selection (not owned).
    const SoftSelection* softSelectionOverride = nullptr;
    bool applyMatrix = false;
    /// The placements the gesture's Matrix records displaced; a command's replays use its own.
    std::shared_ptr<transform::KeptPlacements> placements;
    bool silent = false;
    /// The snap step as a percentage; 0: no snapping.
    double snap = 0.0;
    /// An undo by the inverse keeps no snapshot; a redo keeps its command's.
    bool keepSnapshot = true;
    /// Undo and redo with Apply Matrix: the records go and come even for factors of 1.
    bool matrixOnly = false;
    /// Whether the next step records its command; a tool points it at its own flag.
    bool* record = &recordFlag;
    /// Runs a step (a tool runs it through its guard).
    std::function<void()> runner;
    /// Shows a scale reached (a tool's window shows it as a percentage).
    std::function<void(double)> showScale;

private:
    const SoftSelection* softSelectionInUse() const;
    /// Runs the pending request when it can run.
    void runStep();
    /// The scale an exact step reaches; false when nothing reached another step.
    bool takeExactStep(const osg::Vec3d& previousTotal);
    /// The scale a drag step reaches.
    void takeDragStep();
    /// Scales the selection from `previousTotal` to the total reached.
    void walk(const osg::Vec3d& pivot, const osg::Vec3d& previousTotal, bool recorded, bool inserted);
    /// Whole snap steps in `value` (truncated toward zero, forgiving rounding).
    static double cells(double value, double step);
    /// Builds the gesture's command; `addCommand` hands it to the history with the
    /// vertices as they were before the gesture.
    void recordCommand();
    void addCommand();
    void report();
    bool scaleNodeMatrix(fltapi::Record* node, const osg::Vec3d& pivot);
    void show(double value) const;

    ModelBase* model = nullptr;
    Sync* sync = nullptr;
    SelectionSet* selection = nullptr;
    bool recordFlag = false;
    /// The factors of the pending exact or handle step.
    osg::Vec3d stepFactors{1, 1, 1};
    osg::Vec3d total{1, 1, 1};
    /// The product of a handle drag's steps, before snapping.
    osg::Vec3d unsnapped{1, 1, 1};
    double dragValue = 0.0;
    osg::Vec2d dragDelta;
    bool exactRequest = false;
    bool dragRequest = false;
    bool pickRequest = false;
    bool matrixInserted = false;
    bool unsupportedSeen = false;
    bool externalSeen = false;
    bool singularSeen = false;
    std::unique_ptr<ScaleCommand> pendingCommand;
    /// A scaling leaves the normals as they are: only coordinates are kept.
    transform::VertexSnapshot snapshot{true};
    /// A record of the gesture changed: without, it records no command.
    bool gestureChanged = false;
};

/// The undoable record of one scaling: an exact one (the "Scale" button,
/// `zelk.scale`), one middle-button drag or one handle drag. Undo scales the current
/// selection of its document by the reciprocal factors, redo by the factors, through
/// the scale operation.
class ScaleCommand : public Command
{
public:
    explicit ScaleCommand(ModelBase* model);
    ~ScaleCommand() override;

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    /// Per axis; 1 = unchanged, 0 = flattened (a script's; undo then writes back the
    /// vertices it kept, as no factor undoes it).
    osg::Vec3d scale;
    /// The weights of the first execution, so that undo and redo scale the same vertices by the same factors.
    std::unique_ptr<SoftSelection> softSelection;
    bool applyMatrix = false;
    /// The placements its Matrix records displaced (with Apply Matrix), for its undo.
    std::shared_ptr<transform::KeptPlacements> placements;
    /// With Apply Matrix: the scaling put Scale records in front (a click without a
    /// drag puts none, and its undo must take none away).
    bool matrixInserted = true;
    /// The vertices as they were: undo writes them back (and lets them go; a redo
    /// keeps them again).
    transform::VertexSnapshot before;

private:
    /// Scales by `factors`; `keep`: the vertices as they were become `before`.
    void replay(const osg::Vec3d& factors, bool silent, bool keep);

    ModelBase* model;
};

/// The Scale tool: its window, its gizmo and the drag of the mouse (a vertical
/// middle-button drag, 1.05 per pixel, or a drag of a gizmo handle), scaling the
/// selection through its scale operation.
class ScaleTool : public transform::SoftSelectionTool<ScaleToolUi>, public ScalingTool
{
public:
    ScaleTool();
    ~ScaleTool() override;

    // The viewports' 2D drag: a press or release, then steps.
    void beginDrag2D(const osg::Vec2d& windowPoint) override { pickWindowPoint(windowPoint); }
    void drag2D(const osg::Vec2d& delta) override { dragWindowPoint(delta); }
    void pickWindowPoint(const osg::Vec2d& point);
    void dragWindowPoint(const osg::Vec2d& delta);
    void apply() override;
    bool canApply() override;

    /// Every axis that is not frozen by `percent` / 100. False (nothing done) for 0, a
    /// value that is not a finite number, or a result that would not be.
    bool scale(const double& percent);
    /// By three factors, frozen axes too; 0 flattens. False (nothing done, a warning)
    /// when one is not finite or the result would not be.
    bool scale(const osg::Vec3d& factors);

    // ScalingTool: a gizmo handle's step.
    void setScaleFactors(const osg::Vec3d& factors) override;
    /// Nothing to finish: the run that ends the drag records the scaling.
    void commitScaleStep() override {}

    void closeWindow();
    void setFreezeX(const bool& on) { setFreeze(0, on); }
    void setFreezeY(const bool& on) { setFreeze(1, on); }
    void setFreezeZ(const bool& on) { setFreeze(2, on); }
    void setFreeze(int axis, bool on);
    bool isFrozen(int axis) const { return scaling.freeze[axis]; }
    void setApplyMatrix(bool on);
    bool isApplyMatrix() const { return scaling.applyMatrix; }
    /// The snap step as a percentage; 0: no snapping.
    void setSnap(double percent);
    double getSnap() const;
    const osg::Vec3d& getTotal() const { return scaling.getTotal(); }
    /// The scale operation takes the document with the tool.
    void modelChanged() override;

    /// The weighted factor of `s` for weight `w`: 1 at w = 0, s at w = 1, and the
    /// weighted factor of 1 / s is its reciprocal.
    static double weighted(double s, double w);
    /// `point` (in the frame of `owner`) scaled in the owner's world frame about
    /// `centre` from `previousTotal` to `total`. False, `point` unchanged, when the
    /// frame cannot be inverted or the result is not finite.
    static bool scaleVertex(osg::Vec3d& point, const osg::Vec3d& total, fltapi::Record* owner,
                            transform::WorldFrames& frames, const osg::Vec3d& centre, double weight,
                            const osg::Vec3d& previousTotal);
    /// The factors that take a vertex of weight `weight` from `previousTotal` to `total`.
    static osg::Vec3d ratioOf(const osg::Vec3d& total, const osg::Vec3d& previousTotal, double weight);
    /// `point` scaled by `ratio` (from `ratioOf`) as `scaleVertex` scales it.
    static bool scaleVertexBy(osg::Vec3d& point, const osg::Vec3d& ratio, fltapi::Record* owner,
                              transform::WorldFrames& frames, const osg::Vec3d& centre);

protected:
    // Scale records take no weights.
    bool weighsVertices() const override { return !scaling.applyMatrix; }

private:
    /// The window's snap step as the operation takes it.
    void readWindow();
    /// The field shows `value` × 100 with two decimals.
    void showPercent(double value);

    ScaleOperation scaling;
};

#endif
