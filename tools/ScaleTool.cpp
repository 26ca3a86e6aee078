// The scale tool, its window, its visitor and its command.
#include <tools/ScaleTool.h>
#include <tools/ApplyMatrixTool.h>
#include <framework/FittedLabel.h>
#include <framework/ToolHost.h>

#include <selection/SelectionSet.h>
#include <selection/SoftSelection.h>
#include <selection/SoftSelectionUi.h>

#include <viewport/ViewportHooks.h>

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/ostringstream.h>

#include <fltapi/PrimaryRecords.h>
#include <fltapi/TransformRecords.h>
#include <fltapi/VertexRecords.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Float_Input.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Value_Input.H>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

const char* const SCALE_OUT_OF_MEMORY = "Not enough memory to scale the selection.";
const char* const SCALE_STATUS = "Select geometry and scale with middle mouse button vertical drag or give exact scale.";
const char* const BAD_FACTOR = "The scale factors must be finite numbers other than 0.";
const char* const BAD_EXACT_FACTOR = "The scale factors must be finite numbers.";
const char* const FACTORS_ONE = "Nothing was scaled: the factors are 1.";
const char* const NOTHING_SELECTED_TO_SCALE = "Nothing was scaled: nothing is selected.";
const char* const NOTHING_SCALED = "Nothing was scaled: the factors are 1, or the selection holds nothing they change.";

/// 1.05 to the power `x`, shrinking by 20/21 per step below 0 so that a drag back
/// down returns exactly.
double dragFactor(double x) { return x >= 0.0 ? std::pow(1.05, x) : std::pow(20.0 / 21.0, -x); }

bool validFactors(const osg::Vec3d& f)
{
    return transform::isFinite(f) && f.x() != 0.0 && f.y() != 0.0 && f.z() != 0.0;
}

/// Three exact factors, as a script gives them: 0 flattens the selection onto the
/// pivot's plane, which the window's field refuses but a script may ask for.
bool validExactFactors(const osg::Vec3d& f) { return transform::isFinite(f); }

} // namespace

// ------------------------------------------------------------ window

Fl_Double_Window* ScaleToolUi::build()
{
    beginWindow(210, 630);
    window->box(FL_NO_BOX);
    outer = new Fl_Group(0, -1, 210, 631);
    outer->box(FL_FLAT_BOX);
    inner = new Fl_Group(0, 0, 210, 240);
    inner->box(FL_THIN_UP_BOX);
    inner->labeltype(FL_NO_LABEL);
    {
        auto* title = new Fl_Box(0, 0, 210, 15, "Scale");
        title->box(FL_THIN_UP_BOX);
        title->labelfont(FL_BOLD);
        title->labelsize(11);
        title->align(FL_ALIGN_INSIDE);
        auto* group = new Fl_Group(11, 30, 185, 50, "Freeze");
        group->box(FL_PLASTIC_DOWN_FRAME);
        group->labelfont(FL_BOLD);
        group->labelsize(11);
        group->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
        const int xs[3] = {50, 95, 140};
        const char* labels[3] = {"X", "Y", "Z"};
        for (int k = 0; k < 3; ++k)
        {
            freeze[k] = transform::makeCheckButton(xs[k], 50, 25, 20, labels[k]);
            freeze[k]->callback(forwardIndex<ScaleToolUi, &ScaleToolUi::onFreeze>, indexData(k));
        }
        group->end();
        scale = new FittedText<Fl_Float_Input>(60, 100, 90, 20, "Scale (%):");
        scale->labelsize(11);
        scale->textsize(11);
        scale->align(FL_ALIGN_TOP_LEFT);
        snap = transform::makeValueInput(60, 140, 90, 20, "Snap Scale (%):", 0, 100000000);
        snap->align(FL_ALIGN_TOP_LEFT);
        snap->tooltip("Specify the movement to snap to when moving interactivly");
        applyMatrix = transform::makeCheckButton(60, 175, 85, 20, "Apply Matrix");
        applyMatrix->callback(forward<ScaleToolUi, &ScaleToolUi::onApplyMatrix>);
        scaleButton = new Fl_Button(65, 207, 75, 23, "Scale");
        scaleButton->labelsize(11);
        scaleButton->callback(forward<ScaleToolUi, &ScaleToolUi::onScale>);
    }
    inner->end();
    endWindowFilledBy(outer);
    return window;
}

void ScaleToolUi::onFreeze(int axis) { tool->setFreeze(axis, freeze[axis]->value() != 0); }

void ScaleToolUi::onScale()
{
    // Text that is not a number reads as 0, which does nothing.
    const double percent = std::strtod(scale->value(), nullptr);
    if (percent == 0.0)
    {
        tool->recordOnNextApply = false;
        return;
    }
    tool->recordOnNextApply = true;
    tool->scale(percent);
}

void ScaleToolUi::onApplyMatrix() { tool->setApplyMatrix(applyMatrix->value() != 0); }

// ------------------------------------------------------------ visitor

ScaleVisitor::ScaleVisitor(const osg::Vec3d& t, const osg::Vec3d& c, const SoftSelection* soft, fltapi::Record* n,
                           const osg::Vec3d& previous, transform::ChangedVertices* changed,
                           transform::VertexSnapshot* kept)
    : transform::VertexListWalker(soft, n, changed), total(t), centre(c), previousTotal(previous), snapshot(kept)
{
}

bool ScaleVisitor::changeVertex(fltapi::VertexListRecord& list, int index, fltapi::Record* vertex, double weight)
{
    osg::Vec3d point = fltapi::getVertexCoordinates(vertex);
    if (snapshot) snapshot->remember(vertex, &list, index, point);
    if (!ratio->known || weight != ratio->weight)
    {
        ratio->factors = ScaleTool::ratioOf(total, previousTotal, weight);
        ratio->weight = weight;
        ratio->known = true;
    }
    if (!ScaleTool::scaleVertexBy(point, ratio->factors, &list, frames(), centre)) return false;
    fltapi::setVertexCoordinates(vertex, point);
    return true;
}

// ------------------------------------------------------------ command

ScaleCommand::ScaleCommand(ModelBase* document) : model(document) { name = "Scale"; }

ScaleCommand::~ScaleCommand() = default;

void ScaleCommand::replay(const osg::Vec3d& factors, bool silent, bool keep)
{
    // A click with Apply Matrix that scaled nothing put no record in front.
    if (applyMatrix && !matrixInserted) return;
    if (!validExactFactors(factors)) return;
    if (!model) return;
    ScaleOperation scaling;
    scaling.keepSnapshot = keep;
    scaling.setModel(model);
    scaling.softSelectionOverride = softSelection.get();
    scaling.applyMatrix = applyMatrix;
    scaling.placements = placements;
    scaling.silent = silent;
    // The records in front go and come back even when the drag ended where it began.
    scaling.matrixOnly = applyMatrix;
    scaling.stepBy(factors);
    if (!keep) return;
    before = scaling.takeSnapshot();
    before.seal();
}

void ScaleCommand::undo()
{
    // Scaling back by the reciprocals would leave rounding behind: the old vertices go back as they were.
    if (before.restore(model)) return;
    replay(osg::Vec3d(1.0 / scale.x(), 1.0 / scale.y(), 1.0 / scale.z()), true, false);
}

void ScaleCommand::redo() { replay(scale, false, true); }

void ScaleCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    if (softSelection) softSelection->remapVertex(oldRecord, newRecord);
    if (placements) placements->replaceRecord(oldRecord, newRecord);
    before.replaceRecord(oldRecord, newRecord);
}

std::string ScaleCommand::getScriptText() const
{
    zelk::ostringstream out;
    out << "zelk.scale(" << scale.x() << ", " << scale.y() << ", " << scale.z() << ", ";
    if (softSelection) out << softSelection->getScriptParameterValues();
    else out << SoftSelection().getScriptParameterValues();
    out << ", " << (applyMatrix ? "true" : "false") << ")\n";
    return out.str();
}

std::string ScaleCommand::getDescriptionText() const
{
    zelk::ostringstream out;
    const SoftSelection defaults;
    const SoftSelection& soft = softSelection ? *softSelection : defaults;
    out << "--\n"
        << "-- zelk.scale(scaleX, scaleY, scaleZ, " << soft.getScriptParameterNames() << ")\n"
        << "-- Scales the currently selected geometry.\n"
        << "-- scaleX: The scale along the x-axis.\n"
        << "-- scaleY: The scale along the y-axis.\n"
        << "-- scaleZ: The scale along the z-axis.\n"
        << soft.getScriptParameterHelp() << "\n"
        << "-- applyMatrix (optional, default false): Set to true to apply as transformation matrix.\n";
    return out.str();
}

// ------------------------------------------------------------ tool

ScaleTool::ScaleTool() : SoftSelectionTool(SCALE_STATUS)
{
    scaling.record = &recordOnNextApply;
    scaling.runner = [this] { run(); };
    scaling.showScale = [this](double value) { showPercent(value); };
    ui = ToolWindow::open<ScaleToolUi>(this);
    gizmo = new ScaleGizmo(this);
}

ScaleTool::~ScaleTool()
{
    closeWindow();
}

void ScaleTool::closeWindow()
{
    if (!ui) return;
    readWindow();
    closeUi();
}

void ScaleTool::readWindow()
{
    if (ui) scaling.snap = ui->snap->value();
}

void ScaleTool::modelChanged()
{
    scaling.setModel(model);
    SoftSelectionTool::modelChanged();
}

void ScaleTool::setApplyMatrix(bool on)
{
    scaling.applyMatrix = on;
    if (ui) ui->applyMatrix->value(on ? 1 : 0);
    updateSoftSelectionPanel();
}

void ScaleTool::setFreeze(int axis, bool on)
{
    scaling.freeze[axis] = on;
    if (ui) ui->freeze[axis]->value(on ? 1 : 0);
}

void ScaleTool::setSnap(double percent)
{
    scaling.snap = percent;
    if (ui) ui->snap->value(percent);
}

double ScaleTool::getSnap() const { return ui ? ui->snap->value() : scaling.snap; }

void ScaleTool::showPercent(double value)
{
    if (!ui) return;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value * 100.0);
    ui->scale->value(text);
}

bool ScaleTool::canApply() { return scaling.canRun(); }

bool ScaleTool::scale(const double& percent)
{
    readWindow();
    return scaling.scale(percent);
}

bool ScaleTool::scale(const osg::Vec3d& factors)
{
    readWindow();
    return scaling.scale(factors);
}

void ScaleTool::setScaleFactors(const osg::Vec3d& factors) { scaling.setScaleFactors(factors); }

void ScaleTool::pickWindowPoint(const osg::Vec2d&)
{
    readWindow();
    scaling.pick();
}

void ScaleTool::dragWindowPoint(const osg::Vec2d& delta)
{
    readWindow();
    scaling.drag(delta);
}

void ScaleTool::apply()
{
    readWindow();
    scaling.step();
}

double ScaleTool::weighted(double s, double w)
{
    // Unweighted points stay, also under a flattening factor of 0 (which would divide 0 by 0).
    if (w == 0.0) return 1.0;
    if (s >= 1.0) return 1.0 + (s - 1.0) * w;
    const double w2 = w / ((1.0 - s) * w + s);
    return 1.0 + (s - 1.0) * w2;
}

bool ScaleTool::scaleVertex(osg::Vec3d& point, const osg::Vec3d& total, fltapi::Record* owner,
                            transform::WorldFrames& frames, const osg::Vec3d& centre, double weight,
                            const osg::Vec3d& previousTotal)
{
    return scaleVertexBy(point, ratioOf(total, previousTotal, weight), owner, frames, centre);
}

osg::Vec3d ScaleTool::ratioOf(const osg::Vec3d& total, const osg::Vec3d& previousTotal, double weight)
{
    // The vertex goes from the scale reached so far to the new total, not by the step.
    osg::Vec3d ratio;
    for (int k = 0; k < 3; ++k) ratio[k] = weighted(total[k], weight) / weighted(previousTotal[k], weight);
    return ratio;
}

bool ScaleTool::scaleVertexBy(osg::Vec3d& point, const osg::Vec3d& ratio, fltapi::Record* owner,
                              transform::WorldFrames& frames, const osg::Vec3d& centre)
{
    if (!transform::isFinite(ratio)) return false;
    // Written out per axis: as a loop it goes through memory, once a number.
    return transform::changeInWorld(point, owner, frames, [&](osg::Vec3d& p) {
        p.set(centre.x() + (p.x() - centre.x()) * ratio.x(), centre.y() + (p.y() - centre.y()) * ratio.y(),
              centre.z() + (p.z() - centre.z()) * ratio.z());
    });
}

// ------------------------------------------------------------ operation

ScaleOperation::ScaleOperation() = default;

ScaleOperation::~ScaleOperation() = default;

void ScaleOperation::setModel(ModelBase* document)
{
    model = document;
    sync = model ? model->getSync() : nullptr;
    selection = model ? model->getSelectionSet() : nullptr;
}

transform::VertexSnapshot ScaleOperation::takeSnapshot()
{
    transform::VertexSnapshot taken = std::move(snapshot);
    snapshot.clear();
    return taken;
}

double ScaleOperation::cells(double value, double s)
{
    // 1.3 / 0.1 is 12.999999999999998: a whole step lost to rounding still counts.
    const double q = value / s;
    return std::trunc(q + (q >= 0.0 ? 1e-9 : -1e-9));
}

bool ScaleOperation::canRun() const
{
    return (exactRequest || dragRequest || pickRequest) && selection && selection->hasSelection();
}

void ScaleOperation::runStep()
{
    if (!canRun()) return;
    if (runner) runner();
    else step();
}

void ScaleOperation::show(double value) const
{
    if (showScale) showScale(value);
}

const SoftSelection* ScaleOperation::softSelectionInUse() const
{
    if (softSelectionOverride) return softSelectionOverride;
    return selection ? &selection->getSoftSelection() : nullptr;
}

bool ScaleOperation::scale(double percent)
{
    osg::Vec3d factors;
    for (int k = 0; k < 3; ++k) factors[k] = freeze[k] ? 1.0 : percent / 100.0;
    if (!validFactors(factors) || !std::isfinite(percent))
    {
        Messenger::instance()->warning(BAD_FACTOR, false, 0);
        *record = false;
        return false;
    }
    const transform::Reach reach(selection, softSelectionInUse());
    if (selection && !reach.fitsScale(selection->getPivot(), factors))
    {
        transform::warnOutOfReach("scaled", reach, SCALE_OUT_OF_MEMORY);
        *record = false;
        return false;
    }
    stepFactors = factors;
    exactRequest = true;
    if (*record) total = unsnapped = osg::Vec3d(1, 1, 1);
    if (canRun()) runStep();
    else if (!silent && (!selection || !selection->hasSelection()))
        Messenger::instance()->warning(NOTHING_SELECTED_TO_SCALE, false, 0);
    exactRequest = false;
    *record = false;
    total = unsnapped = osg::Vec3d(1, 1, 1);
    return true;
}

bool ScaleOperation::scale(const osg::Vec3d& factors)
{
    if (!validExactFactors(factors))
    {
        Messenger::instance()->warning(BAD_EXACT_FACTOR, false, 0);
        *record = false;
        return false;
    }
    const transform::Reach reach(selection, softSelectionInUse());
    if (selection && !reach.fitsScale(selection->getPivot(), factors))
    {
        if (!silent) transform::warnOutOfReach("scaled", reach, SCALE_OUT_OF_MEMORY);
        *record = false;
        return false;
    }
    if (factors == osg::Vec3d(1, 1, 1) && !(matrixOnly && applyMatrix))
    {
        if (!silent) Messenger::instance()->warning(FACTORS_ONE, false, 0);
        *record = false;
        return true;
    }
    stepFactors = factors;
    exactRequest = true;
    if (canRun()) runStep();
    else if (!silent && (!selection || !selection->hasSelection()))
        Messenger::instance()->warning(NOTHING_SELECTED_TO_SCALE, false, 0);
    exactRequest = false;
    *record = false;
    return true;
}

void ScaleOperation::stepBy(const osg::Vec3d& factors)
{
    stepFactors = factors;
    exactRequest = true;
    runStep();
}

void ScaleOperation::setScaleFactors(const osg::Vec3d& factors)
{
    if (!validFactors(factors)) return;
    stepFactors = factors;
    exactRequest = true;
}

void ScaleOperation::pick()
{
    dragValue = 0.0;
    pickRequest = true;
    stepFactors = osg::Vec3d(1, 1, 1);
    if (!*record)
    {
        show(1.0);
        total = unsnapped = osg::Vec3d(1, 1, 1);
        gestureChanged = false;
    }
    if (canRun()) runStep();
    else
    {
        *record = false;
        total = unsnapped = osg::Vec3d(1, 1, 1);
    }
    pickRequest = false;
}

void ScaleOperation::drag(const osg::Vec2d& delta)
{
    if (!std::isfinite(delta.y())) return;
    dragRequest = true;
    dragDelta = delta;
    runStep();
    dragRequest = false;
}

void ScaleOperation::step()
{
    if (!selection) return;
    const osg::Vec3d pivot = selection->getPivot();
    const osg::Vec3d previousTotal = total;
    bool proceed = true;
    if (dragRequest) takeDragStep();
    else if (exactRequest) proceed = takeExactStep(previousTotal);
    const bool scales = total != previousTotal || (matrixOnly && applyMatrix);
    const bool inserted = matrixInserted;
    bool recorded = false;
    if (proceed && *record)
    {
        recordCommand();
        recorded = true;
    }
    exactRequest = dragRequest = pickRequest = false;
    // Nothing to scale: a press, or a hover over a handle, leaves the selection as it is.
    if (!proceed || !scales)
    {
        if (recorded)
        {
            addCommand();
            report();
        }
        return;
    }
    walk(pivot, previousTotal, recorded, inserted);
}

void ScaleOperation::takeDragStep()
{
    const double s = snap / 100.0;
    const double dy = dragDelta.y();
    const double value = dragValue + dy;
    const double unsnappedTotal = dragFactor(value);
    double t = unsnappedTotal;
    if (snap > 0.0) t = std::max(cells(unsnappedTotal, s), 1.0) * s;
    if (std::isfinite(t) && t != 0.0)
    {
        dragValue = value;
        for (int k = 0; k < 3; ++k) total[k] = freeze[k] ? 1.0 : t;
        show(t);
    }
}

bool ScaleOperation::takeExactStep(const osg::Vec3d& previousTotal)
{
    const double s = snap / 100.0;
    osg::Vec3d next = total;
    if (snap <= 0.0)
    {
        for (int k = 0; k < 3; ++k) next[k] = total[k] * stepFactors[k];
        unsnapped = next;
    }
    else
    {
        // Measured on the snap grid: an axis changes when its product of steps reaches another whole step.
        for (int k = 0; k < 3; ++k)
        {
            const double u = unsnapped[k] * stepFactors[k];
            const double before = cells(total[k], s), after = cells(u, s);
            unsnapped[k] = u;
            if (after != before && after > 0.0) next[k] = after * s;
        }
    }
    // An exact 0 flattens (a script's); a total of 0 is never scaled on from.
    const bool flattening = stepFactors.x() == 0.0 || stepFactors.y() == 0.0 || stepFactors.z() == 0.0;
    const bool fromZero = total.x() == 0.0 || total.y() == 0.0 || total.z() == 0.0;
    if (transform::isFinite(next) && !fromZero &&
        (flattening || (next.x() != 0.0 && next.y() != 0.0 && next.z() != 0.0)))
    {
        bool changed[3];
        double factor[3];
        for (int k = 0; k < 3; ++k)
        {
            changed[k] = next[k] != total[k];
            factor[k] = next[k] / total[k];
        }
        int shown = -1;
        if (changed[0] && ((changed[1] && factor[0] == factor[1]) || (changed[2] && factor[0] == factor[2])))
            shown = 0;
        else if (changed[1] && changed[2] && factor[1] == factor[2])
            shown = 1;
        else if (changed[0] + changed[1] + changed[2] == 1)
            shown = changed[0] ? 0 : changed[1] ? 1 : 2;
        total = next;
        if (shown >= 0 && total[shown] != 0.0) show(total[shown]);
    }
    // Nothing reached another step, and nothing of a handle drag waits to be recorded.
    return !(total == previousTotal && total == osg::Vec3d(1, 1, 1) && !matrixOnly);
}

void ScaleOperation::walk(const osg::Vec3d& pivot, const osg::Vec3d& previousTotal, bool recorded, bool inserted)
{
    transform::ChangedRecords changedRecords;
    changedRecords.setVerticesOnly(!applyMatrix);
    // The normals stay as they are, and so do those shown.
    changedRecords.rewriteFacesAsTheyCome(sync, false);
    transform::ChangedVertices done;
    transform::WorldFrames frames;
    transform::SelectionWalk walk(selection, softSelectionInUse(), applyMatrix);
    const SoftSelection* soft = softSelectionInUse();
    if (keepSnapshot) snapshot.nextStep();
    auto vertex = [&](const transform::VertexItem& v) {
        osg::Vec3d point = fltapi::getVertexCoordinates(v.record);
        if (keepSnapshot) snapshot.remember(v.record, v.list, v.index, point);
        if (!ScaleTool::scaleVertex(point, total, v.list, frames, pivot, v.weight, previousTotal)) return false;
        fltapi::setVertexCoordinates(v.record, point);
        return true;
    };
    ScaleVisitor::Ratio ratio;
    // One walker for all the faces: they are mostly hundreds of thousands.
    std::unique_ptr<ScaleVisitor> faces;
    // Faces whose vertices are still in the store, named by them alone, scale there
    // (no vertex records made), in the first step of a gesture (see MoveOperation).
    const bool inStore = !applyMatrix && (!soft || !soft->isActive()) && (!keepSnapshot || snapshot.empty());
    walk.leavesStoredLists = inStore;
    const osg::Vec3d fullRatio = inStore ? ScaleTool::ratioOf(total, previousTotal, 1.0) : osg::Vec3d();
    auto node = [&](fltapi::Record* record, bool face) {
        if (applyMatrix)
        {
            matrixInserted = inserted;
            return scaleNodeMatrix(record, pivot);
        }
        if (fltapi::VertexListRecord* list =
                face && inStore ? walk.storedListOf(static_cast<fltapi::FaceRecord*>(record)) : nullptr)
        {
            // As the walker scales a record at weight 1.
            walk.changeStored(*list, [&](int32_t i, unsigned char* bytes) {
                osg::Vec3d point = transform::storedCoordinates(bytes);
                if (keepSnapshot) snapshot.rememberStored(list, i, point, bytes);
                if (!ScaleTool::scaleVertexBy(point, fullRatio, list, frames, pivot))
                {
                    singularSeen = true;
                    return false;
                }
                transform::storeCoordinates(bytes, point);
                return true;
            });
            return true;
        }
        auto made = [&] {
            std::unique_ptr<ScaleVisitor> visitor(
                new ScaleVisitor(total, pivot, soft, record, previousTotal, &done, keepSnapshot ? &snapshot : nullptr));
            visitor->shareFrames(frames);
            visitor->shareRatio(ratio);
            return visitor;
        };
        if (!face)
        {
            std::unique_ptr<ScaleVisitor> visitor = made();
            record->accept(*visitor);
            if (visitor->skippedSingular()) singularSeen = true;
            return true;
        }
        if (!faces) faces = made();
        faces->walkNext(record);
        record->accept(*faces);
        return true;
    };
    if (inStore)
    {
        walk.framesInParts = &frames;
        walk.snapshotInParts = keepSnapshot ? &snapshot : nullptr;
        walk.changeStoredInParts = [&fullRatio, &pivot](transform::StoredFacePart& part) {
            transform::changeStoredPart(part, true,
                                        [&](fltapi::VertexListRecord* list, osg::Vec3d point, unsigned char* bytes,
                                            transform::WorldFrames& partFrames) {
                                            if (!ScaleTool::scaleVertexBy(point, fullRatio, list, partFrames, pivot))
                                                return false;
                                            transform::storeCoordinates(bytes, point);
                                            return true;
                                        });
        };
    }
    // A step that runs out of memory anywhere is not taken (see MoveOperation::step).
    transform::VertexSnapshot* putBackFrom = keepSnapshot && snapshot.empty() ? &snapshot : nullptr;
    const bool modifiedBefore = model && model->isModified();
    bool shown = false;
    try
    {
        walk.run(vertex, node, changedRecords, done);
        shown = changedRecords.update(sync, nullptr);
        changedRecords.updateSelection(selection);
    }
    catch (const std::bad_alloc&)
    {
        transform::putBackRefusedStep(putBackFrom, changedRecords, model, modifiedBefore);
        total = previousTotal;
        if (recorded) pendingCommand.reset();
        if (!silent) Messenger::instance()->warning(SCALE_OUT_OF_MEMORY, false, 0);
        return;
    }
    if (walk.singularInParts) singularSeen = true;
    if (faces && faces->skippedSingular()) singularSeen = true;
    unsupportedSeen = unsupportedSeen || walk.unsupportedSeen;
    externalSeen = externalSeen || walk.externalSeen;
    singularSeen = singularSeen || walk.singularSeen;
    // Vertices count once kept (a mesh's are not scaled); matrices once written.
    const bool changedAny = walk.changedAny && (applyMatrix || !keepSnapshot || !snapshot.empty());
    if (changedAny) gestureChanged = true;
    if (shown && model && changedAny) model->setModified(true);
    if (applyMatrix) matrixInserted = !recorded;
    if (recorded)
    {
        addCommand();
        report();
    }
}

void ScaleOperation::recordCommand()
{
    *record = false;
    const double s = snap / 100.0;
    if (s != 0.0)
        for (int k = 0; k < 3; ++k)
        {
            // An axis left at 1 was not scaled, whatever the step.
            if (total[k] == 1.0) continue;
            total[k] = cells(total[k], s) * s;
            if (total[k] == 0.0) total[k] = s;
        }
    auto command = std::make_unique<ScaleCommand>(model);
    command->scale = total;
    if (selection) command->softSelection.reset(new SoftSelection(selection->getSoftSelection()));
    command->applyMatrix = applyMatrix;
    command->matrixInserted = matrixInserted || !(total == osg::Vec3d(1, 1, 1));
    matrixInserted = false;
    pendingCommand = std::move(command);
}

void ScaleOperation::addCommand()
{
    if (!pendingCommand) return;
    if (!gestureChanged)
    {
        // The warnings of the walk say why, or this does.
        if (!silent && !unsupportedSeen && !externalSeen && !singularSeen)
            Messenger::instance()->warning(NOTHING_SCALED, false, 0);
        pendingCommand.reset();
        snapshot.clear();
        placements.reset();
        return;
    }
    gestureChanged = false;
    pendingCommand->placements = std::move(placements);
    pendingCommand->before = std::move(snapshot);
    pendingCommand->before.seal();
    snapshot.clear();
    if (model) model->getCommandHistory().add(std::move(pendingCommand));
    pendingCommand.reset();
}

void ScaleOperation::report()
{
    if (!silent) transform::reportWarnings(unsupportedSeen, externalSeen, singularSeen);
    unsupportedSeen = externalSeen = singularSeen = false;
}

bool ScaleOperation::scaleNodeMatrix(fltapi::Record* record, const osg::Vec3d& pivot)
{
    // The record holds the whole scale of the gesture so far; undo takes it away again.
    ApplyMatrixTool::MatrixParameters values;
    values.kind = fltapi::ScaleRecord::OPCODE;
    values.center = pivot;
    values.scale = osg::Vec3f(total);
    if (!placements) placements = std::make_shared<transform::KeptPlacements>();
    return transform::writeFrontMatrix(model, record, silent, matrixInserted, values, placements.get());
}
