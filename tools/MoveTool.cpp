// The move tool, its window, its visitor and its command.
#include <tools/MoveTool.h>
#include <tools/ApplyMatrixTool.h>

#include <gizmos/MoveGizmo.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>
#include <selection/SoftSelection.h>
#include <selection/SoftSelectionUi.h>
#include <selection/VertexSelection.h>

#include <viewport/ViewportHooks.h>

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/FloatRange.h>
#include <framework/base/Messenger.h>
#include <framework/base/ostringstream.h>

#include <fltapi/FltVertex.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/TransformRecords.h>
#include <fltapi/VertexRecords.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Value_Input.H>

#include <algorithm>
#include <new>
#include <cfloat>
#include <cmath>
#include <map>
#include <typeinfo>

namespace {

const char* const STATUS = "Select geometry and move with middle mouse button click/drag or give exact movement.";
const char* const NOTHING_SELECTED_TO_MOVE = "Nothing was moved: nothing is selected.";
const char* const OUT_OF_MEMORY = "Not enough memory to move the selection.";
const char* const NOTHING_MOVED =
    "Nothing was moved: the selection holds no vertices that a move changes (meshes move with Apply Matrix only).";

/// Truncated toward zero to a 32-bit integer, as the snap cells count.
int cellOf(double v, double step)
{
    const double q = std::trunc(v / step);
    if (!(q > -2147483648.0)) return INT32_MIN;
    if (!(q < 2147483647.0)) return INT32_MAX;
    return static_cast<int>(q);
}

} // namespace

// ------------------------------------------------------------ window

Fl_Double_Window* MoveToolUi::build()
{
    beginWindow(210, 630);
    window->box(FL_NO_BOX);
    outer = new Fl_Group(0, 0, 210, 630);
    outer->box(FL_FLAT_BOX);
    inner = new Fl_Group(0, 0, 210, 365);
    inner->box(FL_THIN_UP_BOX);
    {
        auto* title = new Fl_Box(0, 0, 210, 15, "Move");
        title->box(FL_THIN_UP_BOX);
        title->labelfont(FL_BOLD);
        title->labelsize(11);
        title->align(FL_ALIGN_INSIDE);
        auto* group = new Fl_Group(11, 30, 190, 50, "Freeze");
        group->box(FL_PLASTIC_DOWN_FRAME);
        group->labelfont(FL_BOLD);
        group->labelsize(11);
        group->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
        const int xs[3] = {50, 100, 152}, ws[3] = {30, 30, 33};
        const char* labels[3] = {"X", "Y", "Z"};
        for (int k = 0; k < 3; ++k)
        {
            freeze[k] = transform::makeCheckButton(xs[k], 50, ws[k], 20, labels[k]);
            freeze[k]->callback(forwardIndex<MoveToolUi, &MoveToolUi::onFreeze>, indexData(k));
        }
        group->end();
        x = transform::makeValueInput(65, 95, 80, 20, "x:", -10000000, 100000000);
        y = transform::makeValueInput(65, 120, 80, 20, "y:", -10000000, 100000000);
        z = transform::makeValueInput(65, 145, 80, 20, "z:", -10000000, 100000000);
        relative = transform::makeCheckButton(65, 171, 60, 20, "Relative");
        relative->value(1);
        moveToPoint = transform::makeCheckButton(65, 195, 90, 20, "Move To Point");
        moveToPoint->callback(forward<MoveToolUi, &MoveToolUi::onMoveToPoint>);
        snap = transform::makeValueInput(60, 235, 90, 20, "Snap Movement:", 0, 100000000);
        snap->align(FL_ALIGN_TOP_LEFT);
        snap->tooltip("Specify the movement to snap to when moving interactivly");
        snap->callback(forward<MoveToolUi, &MoveToolUi::onSnap>);
        snap->when(FL_WHEN_CHANGED);
        plant = transform::makeCheckButton(65, 270, 50, 20, "Plant");
        plant->callback(forward<MoveToolUi, &MoveToolUi::onPlant>);
        applyMatrix = transform::makeCheckButton(65, 295, 85, 20, "Apply Matrix");
        applyMatrix->callback(forward<MoveToolUi, &MoveToolUi::onApplyMatrix>);
        move = new Fl_Button(67, 332, 75, 23, "Move");
        move->labelsize(11);
        move->callback(forward<MoveToolUi, &MoveToolUi::onMove>);
    }
    inner->end();
    endWindowFilledBy(outer);
    return window;
}

void MoveToolUi::onMove()
{
    const osg::Vec3d point(transform::inSinglePrecision(x->value()), transform::inSinglePrecision(y->value()),
                           transform::inSinglePrecision(z->value()));
    const bool relativeMove = relative->value() && !moveToPoint->value();
    if (!tool->fitsExactMove(point, !relativeMove)) return;
    tool->recordOnNextApply = true;
    if (relativeMove) tool->dragPoint(point);
    else tool->pickPoint(point);
}

void MoveToolUi::onMoveToPoint()
{
    tool->setMoveToPoint(moveToPoint->value() != 0);
    if (moveToPoint->value()) relative->deactivate();
    else if (!plant->value()) relative->activate();
}

void MoveToolUi::onFreeze(int axis) { tool->setFreeze(axis, freeze[axis]->value() != 0); }

void MoveToolUi::onSnap() { tool->setSnap(snap->value()); }

void MoveToolUi::onApplyMatrix()
{
    tool->setApplyMatrix(applyMatrix->value() != 0);
    tool->updateSoftSelectionPanel();
}

void MoveToolUi::onPlant()
{
    tool->setPlant(plant->value() != 0);
    const bool on = plant->value() != 0;
    for (Fl_Widget* w : {static_cast<Fl_Widget*>(x), static_cast<Fl_Widget*>(y), static_cast<Fl_Widget*>(z),
                         static_cast<Fl_Widget*>(moveToPoint), static_cast<Fl_Widget*>(snap),
                         static_cast<Fl_Widget*>(move)})
        on ? w->deactivate() : w->activate();
    if (on || moveToPoint->value()) relative->deactivate();
    else relative->activate();
}

void MoveToolUi::showTool()
{
    moveToPoint->value(tool->isMoveToPoint() ? 1 : 0);
    for (int k = 0; k < 3; ++k) freeze[k]->value(tool->isFrozen(k) ? 1 : 0);
    snap->value(tool->getSnap());
    applyMatrix->value(tool->isApplyMatrix() ? 1 : 0);
    if (tool->isMoveToPoint()) relative->deactivate();
}

// ------------------------------------------------------------ visitor

MoveVisitor::MoveVisitor(const osg::Vec3d& d, transform::OldPositions* old, const SoftSelection* soft,
                         fltapi::Record* n, transform::ChangedVertices* changed, transform::VertexSnapshot* kept)
    : transform::VertexListWalker(soft, n, changed), displacement(d), oldPositions(old), snapshot(kept)
{
}

bool MoveVisitor::changeVertex(fltapi::VertexListRecord& list, int index, fltapi::Record* vertex, double weight)
{
    osg::Vec3d coordinate = fltapi::getVertexCoordinates(vertex);
    const osg::Vec3d before = coordinate;
    if (snapshot) snapshot->remember(vertex, &list, index, coordinate);
    if (steps)
    {
        // Step by step, each rounded as its own walk would have rounded it.
        bool all = true, any = false;
        for (const osg::Vec3d& step : *steps)
        {
            const bool done = MoveTool::moveCoordinate(coordinate, step, &list, frames(), weight);
            all = all && done;
            any = any || done;
        }
        if (!any) return false;
        fltapi::setVertexCoordinates(vertex, coordinate);
        changed = true;
        return all;
    }
    if (!MoveTool::moveCoordinate(coordinate, displacement, &list, frames(), weight)) return false;
    if (oldPositions) (*oldPositions)[&list].insert({index, before});
    fltapi::setVertexCoordinates(vertex, coordinate);
    changed = true;
    return true;
}

// ------------------------------------------------------------ command

MoveCommand::MoveCommand(ModelBase* document) : model(document) { name = "Move"; }

MoveCommand::~MoveCommand() = default;

void MoveCommand::replay(bool silent, bool keep)
{
    if (!model) return;
    MoveOperation move;
    move.keepSnapshot = keep;
    move.setModel(model);
    move.moveToPoint = moveToPoint;
    move.softSelectionOverride = softSelection.get();
    for (int k = 0; k < 3; ++k) move.freeze[k] = freeze[k];
    move.applyMatrix = applyMatrix;
    move.placements = placements;
    move.silent = silent;
    if (!moveToPoint)
    {
        movement = -movement;
        if (movement.length() == 0.0) return;
        move.setDelta(movement);
    }
    else
    {
        move.setTarget(movement);
    }
    move.run(false);
    if (!keep) return;
    before = move.takeSnapshot();
    before.seal();
}

void MoveCommand::redo() { replay(false, true); }

void MoveCommand::undo()
{
    // The vertices go back as they were.
    if (!applyMatrix && !before.empty())
    {
        before.restore(model);
        if (moveToPoint) return;
        // The pivot goes back as a move by the opposite takes it.
        movement = -movement;
        SelectionSet* set = model ? model->getSelectionSet() : nullptr;
        if (set && set->hasSelection()) set->setPivot(set->getPivot() + movement, 2, true);
        return;
    }
    // Translate records go by deleting the first record of each node, whatever the mode.
    if (!moveToPoint || applyMatrix)
    {
        replay(true, false);
        return;
    }
    std::set<osg::ref_ptr<fltapi::Record>> parents;
    for (const auto& entry : oldPositions)
    {
        fltapi::VertexListRecord* list = entry.first.get();
        if (!list) continue;
        for (const auto& old : entry.second)
        {
            if (old.first < 0 || old.first >= list->getNumVertices()) continue;
            if (fltapi::Record* vertex = list->getVertex(old.first)) fltapi::setVertexCoordinates(vertex, old.second);
        }
        if (fltapi::Record* parent = list->getParent()) parents.insert(parent);
    }
    if (!model) return;
    if (Sync* sync = model->getSync())
        if (!sync->updateVertexPositions(parents, true)) sync->updateRecords(parents, true, false, true);
    if (SelectionSet* set = model->getSelectionSet()) set->update(true);
    model->setModified(true);
}

void MoveCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    before.replaceRecord(oldRecord, newRecord);
    if (placements) placements->replaceRecord(oldRecord, newRecord);
    transform::OldPositions rebuilt;
    for (auto& entry : oldPositions)
    {
        osg::ref_ptr<fltapi::VertexListRecord> key = entry.first;
        if (key.get() == oldRecord) key = dynamic_cast<fltapi::VertexListRecord*>(newRecord);
        // Merged in key order: an index already there keeps the value met first.
        std::map<int, osg::Vec3d>& into = rebuilt[key];
        into.insert(entry.second.begin(), entry.second.end());
    }
    oldPositions.swap(rebuilt);
    if (softSelection) softSelection->remapVertex(oldRecord, newRecord);
}

std::string MoveCommand::getScriptText() const
{
    zelk::ostringstream out;
    auto flag = [](bool on) { return on ? "true" : "false"; };
    out << "zelk.move(" << movement.x() << ", " << movement.y() << ", " << movement.z() << ", " << flag(moveToPoint)
        << ", " << flag(moveToPoint) << ", ";
    if (softSelection) out << softSelection->getScriptParameterValues();
    else out << SoftSelection().getScriptParameterValues();
    out << ", " << flag(freeze[0]) << ", " << flag(freeze[1]) << ", " << flag(freeze[2]) << ", " << flag(applyMatrix)
        << ")\n";
    return out.str();
}

std::string MoveCommand::getDescriptionText() const
{
    zelk::ostringstream out;
    const std::string names = softSelection ? softSelection->getScriptParameterNames()
                                            : std::string("softSelectionActive, radius, weightFunction, weightMode");
    const std::string help = softSelection ? softSelection->getScriptParameterHelp() : std::string();
    out << "--\n"
        << "-- zelk.move(x, y, z, absolute, moveToPoint, " << names << ", freezeX, freezeY, freezeZ)\n"
        << "-- Moves the currently selected geometry.\n"
        << "-- x, y, z: The coordinates for the movement.\n"
        << "-- absolute (optional, default false): true if the movement should be made absolute, false if relative.\n"
        << "-- moveToPoint (optional, default false): true if all selected nodes should be moved to the same point.\n"
        << "-- If moveToPoint is set to true the coordinates will always be treated as absolute.\n"
        << help << "\n"
        << "-- freezeX, freezeY, freezeZ (optional, default false): Set to true to freeze movement along certain "
           "axes.\n"
        << "-- applyMatrix (optional, default false): Set to true to apply as transformation matrix.\n";
    return out.str();
}

// ------------------------------------------------------------ tool

MoveTool::MoveTool() : SoftSelectionTool(STATUS)
{
    ui = ToolWindow::open<MoveToolUi>(this);
    gizmo = new MoveGizmo(this);
}

MoveTool::~MoveTool()
{
    // A drag cut short leaves the records where its steps took them.
    move.finishDragInPlace();
    closeWindow();
}

void MoveTool::closeWindow() { closeUi(); }

void MoveTool::modelChanged()
{
    move.setModel(model);
    SoftSelectionTool::modelChanged();
}

void MoveTool::setPlant(bool on)
{
    move.plant = on;
    updateSoftSelectionPanel();
    // A planted move takes its point from the geometry under the pointer, not weighted.
    if (on && ui) ui->activateSoftSelectionPanel(selection, false);
}

bool MoveTool::canApply() { return move.canRun(); }

void MoveTool::apply() { move.step(); }

void MoveTool::commit()
{
    move.commit(recordOnNextApply);
    recordOnNextApply = false;
}

void MoveTool::pickPoint(const osg::Vec3d& point)
{
    move.openGesture(recordOnNextApply);
    // The viewport delivers the last point again at the release: that only ends the gesture.
    if (!(recordOnNextApply && point == move.getTarget()))
    {
        move.setTarget(point);
        if (canApply()) run();
    }
    commit();
}

void MoveTool::dragPoint(const osg::Vec3d& step)
{
    if (step.length() != 0.0)
    {
        move.setDelta(step);
        if (canApply() && !move.dragInPlace(recordOnNextApply)) run();
    }
    commit();
}

void MoveTool::selectionChanged()
{
    move.selectionChanged();
    Tool::selectionChanged();
}

void MoveTool::releaseGadget(osg::Referenced* gadget, const osg::Vec3d& nearPoint, const osg::Vec3d& farPoint,
                             const osg::Vec2f& window)
{
    Tool::releaseGadget(gadget, nearPoint, farPoint, window);
    // A release without a last step (its ray missed the handle's plane) commits
    // nothing yet, but the records take the steps shown.
    move.finishDragInPlace();
}

bool MoveTool::moveCoordinate(osg::Vec3d& coordinate, const osg::Vec3d& displacement, fltapi::Record* owner,
                              transform::WorldFrames& frames, double weight)
{
    const osg::Vec3d amount = owner ? displacement * weight : displacement;
    return transform::changeInWorld(coordinate, owner, frames, [&amount](osg::Vec3d& point) { point += amount; });
}

// ------------------------------------------------------------ operation

MoveOperation::MoveOperation() : target(DBL_MAX, DBL_MAX, DBL_MAX) {}

MoveOperation::~MoveOperation() = default;

void MoveOperation::setModel(ModelBase* document)
{
    model = document;
    sync = model ? model->getSync() : nullptr;
    selection = model ? model->getSelectionSet() : nullptr;
}

void MoveOperation::setDelta(const osg::Vec3d& step)
{
    delta = step;
    deltaGiven = true;
    stepAsked = true;
}

void MoveOperation::setTarget(const osg::Vec3d& point)
{
    target = point;
    pointGiven = true;
    stepAsked = true;
}

bool MoveOperation::fitsExactMove(const osg::Vec3d& xyz, bool absolute) const
{
    if (!selection || !selection->hasSelection()) return true;
    const transform::Reach reach(selection, softSelectionInUse());
    osg::Vec3d step = absolute ? xyz - selection->getPivot() : xyz;
    applyFreeze(step);
    const bool fits = moveToPoint ? reach.fitsMoveTo(xyz) : transform::isFinite(step) && reach.fitsMove(step);
    if (!fits && !silent) transform::warnOutOfReach("moved", reach, OUT_OF_MEMORY);
    return fits;
}

bool MoveOperation::canRun() const { return (pointGiven || deltaGiven) && selection && selection->hasSelection(); }

void MoveOperation::run(bool record)
{
    if (canRun()) step();
    commit(record);
}

void MoveOperation::openGesture(bool record)
{
    if (record || gestureOpen) return;
    gestureOpen = true;
    inPlaceRefused = false;
}

void MoveOperation::selectionChanged()
{
    finishDragInPlace();
    lastDrag.reset();
}

transform::VertexSnapshot MoveOperation::takeSnapshot()
{
    transform::VertexSnapshot taken = std::move(snapshot);
    snapshot.clear();
    return taken;
}

void MoveOperation::applyFreeze(osg::Vec3d& v) const
{
    for (int k = 0; k < 3; ++k)
        if (freeze[k]) v[k] = 0.0;
}

void MoveOperation::snapToStep(osg::Vec3d& v) const
{
    if (snap == 0.0) return;
    for (int k = 0; k < 3; ++k) v[k] = static_cast<double>(cellOf(v[k], snap)) * snap;
}

const SoftSelection* MoveOperation::softSelectionInUse() const
{
    if (softSelectionOverride) return softSelectionOverride;
    return selection ? &selection->getSoftSelection() : nullptr;
}

void MoveOperation::markModified()
{
    if (model) model->setModified(true);
}

bool MoveOperation::takeRelativeStep(osg::Vec3d& step)
{
    const osg::Vec3d p0 = selection->getPivot();
    applyFreeze(step);
    if (!transform::isFinite(step)) return false;
    if (snap > 0.0)
    {
        bool same = true;
        osg::Vec3d snapped;
        for (int k = 0; k < 3; ++k)
        {
            const int before = cellOf(accumulated[k], snap), after = cellOf(accumulated[k] + step[k], snap);
            same = same && before == after;
            snapped[k] = static_cast<double>(after - before) * snap;
        }
        accumulated += step;
        if (same) return false;
        step = snapped;
    }
    else
    {
        accumulated += step;
    }
    if (accumulated.length() > 0.0) moved = true;
    selection->setPivot(p0 + step, 2, true);
    // A step of nothing (the first point of a gizmo drag is the pivot itself) leaves
    // the records and the document's modified mark alone.
    return transform::isFinite(accumulated) && step.length2() != 0.0;
}

void MoveOperation::step()
{
    finishDragInPlace();
    if (!selection) return;
    const osg::Vec3d p0 = selection->getPivot();
    const osg::Vec3d accumulatedBefore = accumulated;
    const bool movedBefore = moved;
    osg::Vec3d step;
    if (!moveToPoint)
    {
        step = pointGiven ? target - p0 : delta;
        const bool moves = takeRelativeStep(step);
        pointGiven = deltaGiven = false;
        if (!moves) return;
    }
    else
    {
        if (pointGiven) accumulated = target;
        else accumulated += delta;
        selection->setPivot(accumulated, 2, true);
        moved = true;
        pointGiven = deltaGiven = false;
        if (!transform::isFinite(accumulated)) return;
    }

    transform::ChangedRecords changed;
    changed.setVerticesOnly(!applyMatrix);
    changed.rewriteFacesAsTheyCome(sync, false);
    transform::ChangedVertices movedVertices;
    transform::WorldFrames frames;
    transform::SelectionWalk walk(selection, softSelectionInUse(), applyMatrix);
    if (keepSnapshot) snapshot.nextStep();
    // An edge moves its middle to the point, measured before either end moved.
    const FltEdge* edgeMeasured = nullptr;
    osg::Vec3d edgeDelta;
    auto vertex = [&](const transform::VertexItem& v) {
        osg::Vec3d coordinate = fltapi::getVertexCoordinates(v.record);
        osg::Vec3d d = step;
        if (moveToPoint && v.edge && v.edge == edgeMeasured)
        {
            d = edgeDelta;
        }
        else if (moveToPoint)
        {
            osg::Vec3d from = coordinate;
            fltapi::VertexListRecord* frameList = v.list;
            if (v.edge)
            {
                from = (v.edge->getFirst()->getCoordinate() + v.edge->getSecond()->getCoordinate()) / 2.0;
                frameList = v.edge->getFirst()->getRecord();
            }
            const transform::WorldFrames::Frame& frame = frames.frameOf(frameList);
            d = accumulated - (frame.identity ? from : frame.toWorld.preMult(from));
            applyFreeze(d);
            edgeMeasured = v.edge;
            edgeDelta = d;
        }
        const osg::Vec3d before = coordinate;
        if (keepSnapshot) snapshot.remember(v.record, v.list, v.index, before);
        if (!MoveTool::moveCoordinate(coordinate, d, v.list, frames, v.weight)) return false;
        if (moveToPoint) oldPositions[v.list].insert({v.index, before});
        fltapi::setVertexCoordinates(v.record, coordinate);
        return true;
    };
    // A relative move takes every face by the same step: one walker for all of them
    // (they are mostly hundreds of thousands), not one made per face.
    std::unique_ptr<MoveVisitor> faces;
    // Faces whose vertices are still in the store, named by them alone, move there
    // (no vertex records made), by the same arithmetic as the walker's, in the first
    // step of a gesture (later steps look up what earlier ones kept by record).
    const SoftSelection* soft = softSelectionInUse();
    const bool inStore = !moveToPoint && !applyMatrix && heldSteps.empty() && (!soft || !soft->isActive()) &&
                         (!keepSnapshot || snapshot.empty());
    walk.leavesStoredLists = inStore;
    bool storedSingular = false;
    auto node = [&](fltapi::Record* record, bool face) {
        if (!face || moveToPoint || applyMatrix || !record)
            return moveNode(record, step, accumulated, !face, movedVertices, frames);
        if (fltapi::VertexListRecord* list =
                inStore ? walk.storedListOf(static_cast<fltapi::FaceRecord*>(record)) : nullptr)
            return walk.changeStored(*list, [&](int32_t i, unsigned char* bytes) {
                osg::Vec3d coordinate = transform::storedCoordinates(bytes);
                if (keepSnapshot) snapshot.rememberStored(list, i, coordinate, bytes);
                if (!MoveTool::moveCoordinate(coordinate, step, list, frames, 1.0))
                {
                    storedSingular = true;
                    return false;
                }
                transform::storeCoordinates(bytes, coordinate);
                return true;
            });
        if (!faces)
        {
            faces.reset(new MoveVisitor(step, nullptr, softSelectionInUse(), record, &movedVertices,
                                        keepSnapshot ? &snapshot : nullptr));
            if (!heldSteps.empty()) faces->setSteps(&heldSteps);
            faces->shareFrames(frames);
        }
        return faces->moveNext(record);
    };
    if (inStore)
    {
        walk.framesInParts = &frames;
        walk.snapshotInParts = keepSnapshot ? &snapshot : nullptr;
        walk.changeStoredInParts = [&step](transform::StoredFacePart& part) {
            transform::changeStoredPart(part, false,
                                        [&step](fltapi::VertexListRecord* list, osg::Vec3d coordinate,
                                                unsigned char* bytes, transform::WorldFrames& partFrames) {
                                            if (!MoveTool::moveCoordinate(coordinate, step, list, partFrames, 1.0))
                                                return false;
                                            transform::storeCoordinates(bytes, coordinate);
                                            return true;
                                        });
        };
    }
    // A step that runs out of memory anywhere (in the walk's parts, the display's or the
    // selection's) is not taken: what it changed goes back, from the snapshot where it
    // holds all of it.
    transform::VertexSnapshot* putBackFrom = keepSnapshot && snapshot.empty() ? &snapshot : nullptr;
    const bool modifiedBefore = model && model->isModified();
    bool shown = false;
    try
    {
        walk.run(vertex, node, changed, movedVertices);
        shown = changed.update(sync, selection);
    }
    catch (const std::bad_alloc&)
    {
        transform::putBackRefusedStep(putBackFrom, changed, model, modifiedBefore);
        accumulated = accumulatedBefore;
        moved = movedBefore;
        selection->setPivot(p0, 0, true);
        if (!silent) Messenger::instance()->warning(OUT_OF_MEMORY, false, 0);
        return;
    }
    storedSingular = storedSingular || walk.singularInParts;
    if ((faces && faces->skippedSingular()) || storedSingular) singularWarning = true;
    if (walk.changedAny)
    {
        markModified();
        changedRecords = true;
    }
    unsupportedWarning = unsupportedWarning || walk.unsupportedSeen;
    externalWarning = externalWarning || walk.externalSeen;
    singularWarning = singularWarning || walk.singularSeen;

    if (!shown) selection->setPivot(p0, 0, true);
    if (applyMatrix) matrixAdded = true;
}

bool MoveOperation::moveNode(fltapi::Record* node, const osg::Vec3d& step, const osg::Vec3d& target_, bool useCentre,
                        transform::ChangedVertices& movedVertices, transform::WorldFrames& frames)
{
    if (!node) return false;
    osg::Vec3d d = step;
    if (moveToPoint)
    {
        osg::Vec3d reference;
        if (!useCentre)
        {
            auto* face = static_cast<fltapi::FaceRecord*>(node);
            reference = face->getWorldMatrix().preMult(face->getCenter());
        }
        else
        {
            reference = transform::worldCentre(node);
        }
        // A node without vertices has no place to move from.
        if (!transform::isFinite(reference)) return false;
        d = target_ - reference;
        applyFreeze(d);
    }
    if (applyMatrix)
    {
        // Each step rewrites the record with the whole movement of the gesture so far.
        osg::Vec3d amount = d;
        if (!moveToPoint)
        {
            amount = accumulated;
            snapToStep(amount);
        }
        return translateNode(node, amount);
    }
    MoveVisitor visitor(d, moveToPoint ? &oldPositions : nullptr, softSelectionInUse(), node, &movedVertices,
                        keepSnapshot ? &snapshot : nullptr);
    if (!heldSteps.empty()) visitor.setSteps(&heldSteps);
    visitor.shareFrames(frames);
    node->accept(visitor);
    if (visitor.skippedSingular()) singularWarning = true;
    // A node whose vertices all stayed (a mesh, or vertices an earlier node moved).
    return visitor.movedAny();
}

bool MoveOperation::translateNode(fltapi::Record* record, const osg::Vec3d& amount)
{
    // Undo takes the record this move put in front away again.
    ApplyMatrixTool::MatrixParameters values;
    values.kind = fltapi::TranslateRecord::OPCODE;
    values.delta = amount;
    if (!placements) placements = std::make_shared<transform::KeptPlacements>();
    return transform::writeFrontMatrix(model, record, silent, matrixAdded, values, placements.get());
}

void MoveOperation::commit(bool record)
{
    if (record)
    {
        finishDragInPlace();
        gestureOpen = false;
        inPlaceRefused = false;
    }
    if (record && moved && !changedRecords)
    {
        // Asked to move, nothing moved: no command; the warnings say why, or this does.
        const bool warned = unsupportedWarning || externalWarning || singularWarning;
        if (!silent) transform::reportWarnings(unsupportedWarning, externalWarning, singularWarning);
        if (!silent && !warned) Messenger::instance()->warning(NOTHING_MOVED, false, 0);
        unsupportedWarning = externalWarning = singularWarning = false;
        accumulated = osg::Vec3d();
        oldPositions.clear();
        target = osg::Vec3d(DBL_MAX, DBL_MAX, DBL_MAX);
        moved = false;
        matrixAdded = false;
        placements.reset();
    }
    if (record && moved)
    {
        auto command = std::make_unique<MoveCommand>(model);
        command->movement = accumulated;
        snapToStep(command->movement);
        command->moveToPoint = moveToPoint;
        command->oldPositions = oldPositions;
        if (selection) command->softSelection.reset(new SoftSelection(selection->getSoftSelection()));
        for (int k = 0; k < 3; ++k) command->freeze[k] = freeze[k];
        command->applyMatrix = applyMatrix;
        command->placements = std::move(placements);
        command->before = std::move(snapshot);
        command->before.seal();
        snapshot.clear();
        accumulated = osg::Vec3d();
        oldPositions.clear();
        target = osg::Vec3d(DBL_MAX, DBL_MAX, DBL_MAX);
        moved = false;
        changedRecords = false;
        matrixAdded = false;
        if (model) model->getCommandHistory().add(std::move(command));

        if (!silent) transform::reportWarnings(unsupportedWarning, externalWarning, singularWarning);
        unsupportedWarning = externalWarning = singularWarning = false;
    }
    // A gesture ended without a command keeps nothing for an undo.
    if (record) snapshot.clear();
    if (record && stepAsked && !moved && !silent && (!selection || !selection->hasSelection()))
        Messenger::instance()->warning(NOTHING_SELECTED_TO_MOVE, false, 0);
    if (record) stepAsked = false;
}

// ------------------------------------------------------------ drag in place

/// A drag whose steps the display shows before the records take them: the selected
/// faces, their polygons as they were, and the steps so far.
struct MoveOperation::DragInPlace
{
    Sync* sync = nullptr;
    KeptFacePositions kept;
    std::vector<osg::ref_ptr<fltapi::FaceRecord>> faces;
    /// Per offset index: the frame the faces' lists lie in.
    std::vector<osg::Matrixd> toLocal;
    std::vector<bool> identity;
    std::vector<osg::Vec3f> offsets;
    std::vector<osg::Vec3d> steps;
    osg::Vec3d total;
};

bool MoveOperation::startDragInPlace()
{
    if (!selection || !sync) return false;
    const auto* faceSelection = transform::selectionOf<FaceSelection>(selection);
    if (!faceSelection || faceSelection->getRecords().empty()) return false;
    for (const Selection* kind : selection->getSelections())
        if (kind && kind != faceSelection && kind->getNumPrimitives() > 0) return false;
    // A next drag of the same faces, the display unchanged since the last ended, finds
    // its polygons where they were.
    std::unique_ptr<DragInPlace> last = std::move(lastDrag);
    const auto same = [](const osg::ref_ptr<fltapi::FaceRecord>& a, const fltapi::FaceRecord* b) { return a == b; };
    if (last && last->sync == sync && last->faces.size() == faceSelection->getRecords().size() &&
        std::equal(last->faces.begin(), last->faces.end(), faceSelection->getRecords().begin(), same) &&
        sync->refreshKeptFacePositions(last->kept))
    {
        inPlace = std::move(last);
        return true;
    }
    last.reset();
    auto drag = std::make_unique<DragInPlace>();
    drag->sync = sync;
    std::vector<fltapi::FaceRecord*> faces;
    std::vector<uint32_t> frameIndex;
    faces.reserve(faceSelection->getRecords().size());
    frameIndex.reserve(faceSelection->getRecords().size());
    // The lists of the faces of one node share its frame: an offset per frame.
    transform::WorldFrames frames;
    std::map<const transform::WorldFrames::Frame*, uint32_t> indices;
    const transform::WorldFrames::Frame* lastFrame = nullptr;
    uint32_t lastIndex = 0;
    for (fltapi::FaceRecord* face : faceSelection->getRecords())
    {
        // An externally referenced face is skipped with a warning by the walk.
        if (!face || !face->getParent() || face->isExternallyReferenced()) return false;
        fltapi::VertexListRecord* list = face->getVertexList();
        if (!list) return false;
        const transform::WorldFrames::Frame& frame = frames.frameOf(list);
        if (!frame.invertible) return false;
        if (&frame != lastFrame)
        {
            const auto entry = indices.emplace(&frame, static_cast<uint32_t>(drag->toLocal.size()));
            if (entry.second)
            {
                drag->toLocal.push_back(frame.toLocal);
                drag->identity.push_back(frame.identity);
            }
            lastFrame = &frame;
            lastIndex = entry.first->second;
        }
        faces.push_back(face);
        frameIndex.push_back(lastIndex);
    }
    if (!sync->keepFacePositions(faces, frameIndex, drag->kept)) return false;
    drag->faces.assign(faces.begin(), faces.end());
    drag->offsets.resize(drag->toLocal.size());
    inPlace = std::move(drag);
    return true;
}

bool MoveOperation::dragInPlace(bool record)
{
    // Only a plain relative drag of polygons: weights, snapping, frozen axes, points
    // and transformation records take the walk of every step.
    const SoftSelection* soft = softSelectionInUse();
    const bool plain = dragInPlaceAllowed && !inPlaceRefused && deltaGiven && !pointGiven && !moveToPoint &&
                       !applyMatrix && !plant && snap == 0.0 && !freeze[0] && !freeze[1] && !freeze[2] &&
                       selection && sync && !(soft && soft->isActive()) && (!inPlace || inPlace->sync == sync);
    if (!plain)
    {
        finishDragInPlace();
        return false;
    }
    if (!inPlace)
    {
        // A move of one step (a click, the window's button, a script) walks the records at once.
        if (record || !gestureOpen) return false;
        if (!startDragInPlace())
        {
            inPlaceRefused = true;
            return false;
        }
    }
    osg::Vec3d step = delta;
    pointGiven = deltaGiven = false;
    if (!takeRelativeStep(step)) return true;

    DragInPlace& drag = *inPlace;
    drag.steps.push_back(step);
    drag.total += step;
    for (size_t k = 0; k < drag.offsets.size(); ++k)
        drag.offsets[k] =
            osg::Vec3f(drag.identity[k] ? drag.total : osg::Matrixd::transform3x3(drag.total, drag.toLocal[k]));
    if (!sync->moveKeptFacePositions(drag.kept, drag.offsets))
    {
        // The display changed under the drag: the records take the steps so far, and
        // the rest of the gesture walks them.
        inPlaceRefused = true;
        finishDragInPlace();
        return true;
    }
    markModified();
    selection->updateMovedVertices();
    return true;
}

void MoveOperation::finishDragInPlace()
{
    if (!inPlace) return;
    std::unique_ptr<DragInPlace> drag = std::move(inPlace);
    if (drag->steps.empty())
    {
        lastDrag = std::move(drag);
        return;
    }
    // The faces are walked as `apply` walks a selection of polygons, each vertex
    // taking every step in turn: the records end as a walk per step leaves them.
    heldSteps.swap(drag->steps);
    transform::ChangedRecords changed;
    changed.setVerticesOnly(true);
    if (drag->sync == sync) changed.rewriteFacesAsTheyCome(sync, false);
    transform::ChangedVertices movedVertices;
    movedVertices.keepListsOnly();
    movedVertices.reserve(drag->faces.size());
    transform::WorldFrames frames;
    bool changedAny = false;
    if (keepSnapshot) snapshot.nextStep();
    for (const osg::ref_ptr<fltapi::FaceRecord>& face : drag->faces)
    {
        // A face deleted meanwhile is no longer shown.
        if (!face->getParent()) continue;
        if (!moveNode(face.get(), heldSteps.front(), accumulated, false, movedVertices, frames)) continue;
        changed.addFace(face.get(), face->getParent());
        changedAny = true;
    }
    heldSteps.clear();
    if (changedAny)
    {
        markModified();
        changedRecords = true;
    }
    if (drag->sync != sync) return;
    changed.update(sync, selection);
    // Rewritten in place, the polygons stay where they are for a next drag.
    if (!changed.rewroteInPlace()) return;
    drag->steps.clear();
    drag->total = osg::Vec3d();
    drag->kept.changes = sync->getDisplayChanges();
    lastDrag = std::move(drag);
}
