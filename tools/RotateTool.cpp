// The rotate tool, its window, its visitor and its command.
#include <tools/RotateTool.h>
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
#include <fltapi/VertexNormalBytes.h>
#include <fltapi/VertexRecords.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Radio_Button.H>
#include <FL/Fl_Toggle_Button.H>
#include <FL/Fl_Value_Input.H>

#include <osg/GL>
#include <osgUtil/SceneView>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

const char* const ROTATE_OUT_OF_MEMORY = "Not enough memory to rotate the selection.";
const char* const ROTATE_START_STATUS = "Select rotation axis with X, Y, Z buttons or 'Pick Rotation Edge' button.";
const char* const ROTATE_STATUS = "Select geometry and rotate with middle mouse button vertical drag or give exact angle.";
const char* const NO_AXIS = "Specify an axis before you can rotate.";
const char* const NOTHING_ROTATED = "Nothing was rotated: the selection holds nothing that the rotation changes.";
const char* const ZERO_ANGLE = "Nothing was rotated: the angle is 0.";
const char* const NOTHING_SELECTED_TO_ROTATE = "Nothing was rotated: nothing is selected.";
const double ROTATE_PI = 3.141592653589793;

bool inScriptMode() { return zelk::frameworkHooks().isScriptMode(); }

/// The snap cell of an accumulated angle: truncated toward zero.
double rotateCell(double value, double step) { return std::trunc(value / step); }

} // namespace

// ------------------------------------------------------------ window

Fl_Double_Window* RotateToolUi::build()
{
    beginWindow(210, 630);
    window->box(FL_NO_BOX);
    outer = new Fl_Group(0, -1, 210, 631);
    outer->box(FL_FLAT_BOX);
    inner = new Fl_Group(0, 0, 210, 375);
    inner->box(FL_THIN_UP_BOX);
    inner->labeltype(FL_NO_LABEL);
    {
        auto* title = new Fl_Box(0, 0, 210, 15, "Rotate");
        title->box(FL_THIN_UP_BOX);
        title->labelfont(FL_BOLD);
        title->labelsize(11);
        title->align(FL_ALIGN_INSIDE);
        auto* axes = new Fl_Group(11, 30, 190, 55, "Rotation Axis");
        axes->box(FL_PLASTIC_DOWN_FRAME);
        axes->labelfont(FL_BOLD);
        axes->labelsize(11);
        axes->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
        const int xs[3] = {46, 96, 146};
        const Fl_Color colours[3] = {136, 80, 59};
        const char* labels[3] = {"x", "y", "z"};
        for (int k = 0; k < 3; ++k)
        {
            axisButtons[k] = new Fl_Radio_Button(xs[k], 50, 25, 25, labels[k]);
            axisButtons[k]->labelfont(FL_BOLD);
            axisButtons[k]->labelsize(11);
            axisButtons[k]->color(colours[k]);
            axisButtons[k]->selection_color(colours[k]);
            axisButtons[k]->callback(forwardIndex<RotateToolUi, &RotateToolUi::onAxis>, indexData(k));
        }
        axes->end();
        auto* edgeFrame = new Fl_Group(11, 95, 190, 90);
        edgeFrame->box(FL_PLASTIC_DOWN_FRAME);
        pickEdge = new FittedLabel<Fl_Toggle_Button>(56, 110, 100, 23, "Pick Rotation Edge", 94);
        pickEdge->labelsize(11);
        pickEdge->callback(forward<RotateToolUi, &RotateToolUi::onPickEdge>);
        const int ex[3] = {20, 78, 135};
        const char* edgeLabels[3] = {"x", "y", "z"};
        for (int k = 0; k < 3; ++k)
        {
            edge[k] = new Fl_Output(ex[k], 155, 55, 20, edgeLabels[k]);
            edge[k]->labelsize(11);
            edge[k]->textsize(11);
            edge[k]->align(FL_ALIGN_TOP);
            edge[k]->color(FL_BACKGROUND_COLOR);
        }
        edgeFrame->end();
        angle = transform::makeValueInput(60, 210, 90, 20, "Angle [deg]:", -360, 360);
        angle->align(FL_ALIGN_TOP_LEFT);
        angle->tooltip("Specify the rotation angle");
        snap = transform::makeValueInput(60, 245, 90, 20, "Snap Angle [deg]:", 0, 360);
        snap->align(FL_ALIGN_TOP_LEFT);
        snap->tooltip("Specify the angle to snap to when rotating interactivly");
        rotateNormals = transform::makeCheckButton(60, 280, 90, 20, "Rotate Normals");
        rotateNormals->value(1);
        applyMatrix = transform::makeCheckButton(60, 305, 85, 20, "Apply Matrix");
        applyMatrix->callback(forward<RotateToolUi, &RotateToolUi::onApplyMatrix>);
        rotate = new Fl_Button(67, 342, 75, 23, "Rotate");
        rotate->labelsize(11);
        rotate->callback(forward<RotateToolUi, &RotateToolUi::onRotate>);
    }
    inner->end();
    endWindowFilledBy(outer);
    return window;
}

void RotateToolUi::onAxis(int k) { tool->setAxis(chooseAxis(k)); }

void RotateToolUi::onPickEdge() { pickEdgePressed(); }

void RotateToolUi::onRotate()
{
    tool->recordOnNextApply = true;
    tool->rotate(angle->value());
}

void RotateToolUi::onApplyMatrix()
{
    tool->setApplyMatrix(applyMatrix->value() != 0);
}

// ------------------------------------------------------------ visitor

RotateVisitor::RotateVisitor(RotateOperation* r, const osg::Vec3d& p, const SoftSelection* soft, fltapi::Record* n,
                             transform::ChangedVertices* changed)
    : transform::VertexListWalker(soft, n, changed), rotation(r), pivot(p)
{
}

bool RotateVisitor::changeVertex(fltapi::VertexListRecord& list, int index, fltapi::Record* vertex, double weight)
{
    return rotation->rotateVertex(vertex, &list, index, frames(), pivot, weight);
}

// ------------------------------------------------------------ command

RotateCommand::RotateCommand(ModelBase* document) : model(document) { name = "Rotate"; }

RotateCommand::~RotateCommand() = default;

void RotateCommand::replay(bool silent, bool keep)
{
    angle = -angle;
    // A click with Apply Matrix that turned nothing put no record in front to take away or put back.
    if (applyMatrix && !matrixInserted) return;
    if (!model) return;
    RotateOperation rotation;
    rotation.keepSnapshot = keep;
    rotation.silent = silent;
    rotation.softSelectionOverride = softSelection.get();
    rotation.applyMatrix = applyMatrix;
    rotation.placements = placements;
    rotation.setModel(model);
    rotation.normals = normal;
    rotation.setAxis(axis);
    rotation.rotate(angle);
    if (!keep) return;
    before = rotation.takeSnapshot();
    before.seal();
}

void RotateCommand::undo()
{
    // Turning back by the inverse would leave rounding behind: the old vertices go back as they were.
    if (!before.empty())
    {
        angle = -angle;
        before.restore(model);
        return;
    }
    replay(true, false);
}

void RotateCommand::redo() { replay(false, true); }

void RotateCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    if (softSelection) softSelection->remapVertex(oldRecord, newRecord);
    if (placements) placements->replaceRecord(oldRecord, newRecord);
    before.replaceRecord(oldRecord, newRecord);
}

std::string RotateCommand::getScriptText() const
{
    zelk::ostringstream out;
    auto flag = [](bool on) { return on ? "true" : "false"; };
    out << "zelk.rotate(" << angle << ", " << axis.x() << ", " << axis.y() << ", " << axis.z() << ", " << flag(normal)
        << ", ";
    if (softSelection) out << softSelection->getScriptParameterValues();
    else out << SoftSelection().getScriptParameterValues();
    out << ", " << flag(applyMatrix) << ")\n";
    return out.str();
}

std::string RotateCommand::getDescriptionText() const
{
    zelk::ostringstream out;
    const SoftSelection defaults;
    const SoftSelection& soft = softSelection ? *softSelection : defaults;
    out << "--\n"
        << "-- zelk.rotate(angle, axisX, axisY, axisZ, normal, " << soft.getScriptParameterNames() << ")\n"
        << "-- Rotates the currently selected geometry.\n"
        << "-- angle: The angle to rotate in degrees.\n"
        << "-- axisX, axisY, axisZ: The axis to rotate around.\n"
        << "-- normal: true if the normals should be rotated.\n"
        << soft.getScriptParameterHelp() << "\n"
        << "-- applyMatrix (optional, default false): Set to true to apply as transformation matrix.\n";
    return out.str();
}

// ------------------------------------------------------------ tool

RotateTool::RotateTool() : SoftSelectionTool(ROTATE_START_STATUS)
{
    rotation.record = &recordOnNextApply;
    rotation.runner = [this] { run(); };
    ui = ToolWindow::open<RotateToolUi>(this);
    gizmo = new RotateGizmo(this);
}

RotateTool::~RotateTool()
{
    closeWindow();
}

void RotateTool::closeWindow()
{
    if (!ui) return;
    // Edge picking belongs to this window's button.
    ui->endEdgePicking();
    readWindow();
    closeUi();
}

void RotateTool::readWindow()
{
    if (!ui) return;
    rotation.normals = ui->rotateNormals->value() != 0;
    rotation.snap = ui->snap->value();
}

void RotateTool::modelChanged()
{
    rotation.setModel(model);
    SoftSelectionTool::modelChanged();
}

void RotateTool::setApplyMatrix(bool on)
{
    rotation.applyMatrix = on;
    if (ui) ui->applyMatrix->value(on ? 1 : 0);
    updateSoftSelectionPanel();
}

void RotateTool::setRotateNormals(bool on)
{
    rotation.normals = on;
    if (ui) ui->rotateNormals->value(on ? 1 : 0);
}

bool RotateTool::isRotateNormals() const { return ui ? ui->rotateNormals->value() != 0 : rotation.normals; }

void RotateTool::setSnap(double degrees)
{
    rotation.snap = degrees;
    if (ui) ui->snap->value(degrees);
}

double RotateTool::getSnap() const { return ui ? ui->snap->value() : rotation.snap; }

void RotateTool::setAxis(const osg::Vec3d& a)
{
    rotation.setAxis(a);
    if (!inScriptMode()) viewportHooks().setStatusText(ROTATE_STATUS);
    redrawViewports();
}

void RotateTool::clearAxis() { rotation.clearAxis(); }

void RotateTool::setPickedEdgeVector(const osg::Vec3f& vector)
{
    if (ui) ui->showPickedEdge(vector);
    zelk::toolHost().setEdgePicking(false);
    setAxis(osg::Vec3d(vector));
}

bool RotateTool::canApply() { return rotation.canRun(); }

void RotateTool::rotate(double angleDegrees)
{
    readWindow();
    rotation.rotate(angleDegrees);
}

void RotateTool::pickWindowPoint(const osg::Vec2d&)
{
    readWindow();
    if (!rotation.pick()) return;
    if (ui) ui->angle->value(0.0);
}

void RotateTool::dragWindowPoint(const osg::Vec2d& delta)
{
    readWindow();
    rotation.drag(delta);
}

void RotateTool::apply()
{
    readWindow();
    const bool dragging = rotation.isDragStep();
    rotation.step();
    if (dragging && ui) ui->angle->value(rotation.getShownAngle());
}

// ------------------------------------------------------------ operation

RotateOperation::RotateOperation() = default;

RotateOperation::~RotateOperation() = default;

void RotateOperation::setModel(ModelBase* document)
{
    model = document;
    sync = model ? model->getSync() : nullptr;
    selection = model ? model->getSelectionSet() : nullptr;
}

void RotateOperation::setAxis(const osg::Vec3d& a)
{
    axis = a;
    axisGiven = true;
}

void RotateOperation::clearAxis()
{
    axis = osg::Vec3d();
    axisGiven = false;
}

transform::VertexSnapshot RotateOperation::takeSnapshot()
{
    transform::VertexSnapshot taken = std::move(snapshot);
    snapshot.clear();
    return taken;
}

bool RotateOperation::canRun() const
{
    return (exactRequest || pickRequest || dragRequest) && axisGiven && selection && selection->hasSelection();
}

void RotateOperation::runStep()
{
    if (!canRun()) return;
    if (runner) runner();
    else step();
}

const SoftSelection* RotateOperation::softSelectionInUse() const
{
    if (softSelectionOverride) return softSelectionOverride;
    return selection ? &selection->getSoftSelection() : nullptr;
}

void RotateOperation::rotate(double angleDegrees)
{
    if (!axisGiven)
    {
        Messenger::instance()->warning(NO_AXIS, false, 0);
        exactRequest = false;
        *record = false;
        return;
    }
    if (!std::isfinite(angleDegrees))
    {
        Messenger::instance()->warning("The rotation angle must be a finite number.", false, 0);
        exactRequest = false;
        *record = false;
        return;
    }
    if (!silent && (!selection || !selection->hasSelection()))
    {
        Messenger::instance()->warning(NOTHING_SELECTED_TO_ROTATE, false, 0);
        exactRequest = false;
        *record = false;
        return;
    }
    if (angleDegrees == 0.0)
    {
        if (!silent) Messenger::instance()->warning(ZERO_ANGLE, false, 0);
        exactRequest = false;
        *record = false;
        return;
    }
    const transform::Reach reach(selection, softSelectionInUse());
    if (selection && !reach.fitsTurn(selection->getPivot()))
    {
        if (!silent) transform::warnOutOfReach("rotated", reach, ROTATE_OUT_OF_MEMORY);
        exactRequest = false;
        *record = false;
        return;
    }
    angle = angleDegrees * ROTATE_PI / 180.0;
    // Past 5e306 degrees the radians overflow: the same turn within one revolution.
    if (!std::isfinite(angle)) angle = std::fmod(angleDegrees, 360.0) * ROTATE_PI / 180.0;
    exactRequest = true;
    runStep();
    // Nothing stays pending for a later interactive apply.
    exactRequest = false;
    *record = false;
}

bool RotateOperation::pick()
{
    if (!axisGiven)
    {
        Messenger::instance()->warning(NO_AXIS, false, 0);
        *record = false;
        return false;
    }
    pickRequest = true;
    // A gesture begins.
    if (!*record) gestureChanged = false;
    if (*record)
    {
        recordCommand(snap != 0.0 ? rotateCell(dragAngle, snap) * snap : dragAngle);
        addCommand();
        report();
    }
    dragAngle = 0.0;
    shownAngle = 0.0;
    runStep();
    pickRequest = false;
    return true;
}

void RotateOperation::drag(const osg::Vec2d& delta)
{
    if (!axisGiven)
    {
        Messenger::instance()->warning(NO_AXIS, false, 0);
        return;
    }
    if (!std::isfinite(delta.y())) return;
    dragDelta = delta;
    dragRequest = true;
    runStep();
    dragRequest = false;
}

void RotateOperation::recordCommand(double angleDegrees)
{
    *record = false;
    auto command = std::make_unique<RotateCommand>(model);
    command->axis = axis;
    command->angle = angleDegrees;
    command->normal = normals;
    if (selection) command->softSelection.reset(new SoftSelection(selection->getSoftSelection()));
    command->applyMatrix = applyMatrix;
    // An exact rotation records before it inserts; a drag after its steps did.
    command->matrixInserted = exactRequest || matrixInserted;
    matrixInserted = false;
    pendingCommand = std::move(command);
}

void RotateOperation::addCommand()
{
    if (!pendingCommand) return;
    if (!gestureChanged)
    {
        // The warnings of the walk say why, or this does.
        if (!silent && !unsupportedSeen && !externalSeen && !singularSeen)
            Messenger::instance()->warning(NOTHING_ROTATED, false, 0);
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

void RotateOperation::report()
{
    if (!silent) transform::reportWarnings(unsupportedSeen, externalSeen, singularSeen);
    unsupportedSeen = externalSeen = singularSeen = false;
}

void RotateOperation::step()
{
    if (model) model->redrawViewports();
    if (!selection) return;
    const osg::Vec3d pivot = selection->getPivot();
    bool turn = (exactRequest || dragRequest) && axisGiven;
    bool recorded = false;
    if (turn && dragRequest)
    {
        const double dy = dragDelta.y();
        const double step = snap;
        if (step <= 0.0)
        {
            angle = dy * ROTATE_PI / 180.0;
            dragAngle += dy;
            shownAngle = dragAngle;
        }
        else
        {
            const double before = rotateCell(dragAngle, step);
            dragAngle += dy;
            const double after = rotateCell(dragAngle, step);
            turn = before != after;
            angle = (after - before) * step * ROTATE_PI / 180.0;
            if (turn) shownAngle = after * step;
        }
    }
    else if (turn && *record)
    {
        recordCommand(angle * 180.0 / ROTATE_PI);
        recorded = true;
    }
    transform::ChangedRecords changed;
    if (turn)
    {
        changed.setVerticesOnly(!applyMatrix);
        // Without its normals turned, a face shows the normals it has.
        changed.rewriteFacesAsTheyCome(sync, normals);
        turnNormals = normals;
        transform::ChangedVertices done;
        transform::WorldFrames frames;
        transform::SelectionWalk walk(selection, softSelectionInUse(), applyMatrix);
        if (keepSnapshot) snapshot.nextStep();
        auto vertex = [&](const transform::VertexItem& v) {
            return rotateVertex(v.record, v.list, v.index, frames, pivot, v.weight);
        };
        // One walker for all the faces: they are mostly hundreds of thousands.
        std::unique_ptr<RotateVisitor> faces;
        // Faces whose vertices are still in the store, named by them alone, turn there
        // (no vertex records made), in the first step of a gesture (see MoveOperation).
        const SoftSelection* soft = softSelectionInUse();
        const bool inStore = !applyMatrix && (!soft || !soft->isActive()) && (!keepSnapshot || snapshot.empty());
        walk.leavesStoredLists = inStore;
        auto node = [&](fltapi::Record* record, bool face) {
            if (applyMatrix) return rotateNodeMatrix(record, pivot);
            if (!face) return rotateNode(record, pivot, done, frames);
            if (fltapi::VertexListRecord* list =
                    inStore ? walk.storedListOf(static_cast<fltapi::FaceRecord*>(record)) : nullptr)
            {
                walk.changeStored(*list, [&](int32_t i, unsigned char* bytes) {
                    if (rotateStored(bytes, list, i, frames, pivot)) return true;
                    singularSeen = true;
                    return false;
                });
                return true;
            }
            if (!faces)
            {
                faces.reset(new RotateVisitor(this, pivot, softSelectionInUse(), record, &done));
                faces->shareFrames(frames);
            }
            faces->walkNext(record);
            record->accept(*faces);
            return true;
        };
        if (inStore)
        {
            walk.framesInParts = &frames;
            walk.snapshotInParts = keepSnapshot ? &snapshot : nullptr;
            const osg::Quat q = turnAt(1.0);
            const bool normals = turnNormals;
            walk.changeStoredInParts = [q, normals, &pivot](transform::StoredFacePart& part) {
                TurnedNormal cache;
                transform::changeStoredPart(part, true,
                                            [&](fltapi::VertexListRecord* list, const osg::Vec3d& coordinate,
                                                unsigned char* bytes, transform::WorldFrames& partFrames) {
                                                return turnStored(coordinate, bytes, list, partFrames, pivot, q,
                                                                  normals, cache);
                                            });
            };
        }
        // A step that runs out of memory anywhere is not taken (see MoveOperation::step).
        transform::VertexSnapshot* putBackFrom = keepSnapshot && snapshot.empty() ? &snapshot : nullptr;
        const bool modifiedBefore = model && model->isModified();
        bool shown = false;
        try
        {
            walk.run(vertex, node, changed, done);
            shown = changed.update(sync, nullptr);
            changed.updateSelection(selection);
        }
        catch (const std::bad_alloc&)
        {
            transform::putBackRefusedStep(putBackFrom, changed, model, modifiedBefore);
            if (recorded) pendingCommand.reset();
            if (!silent) Messenger::instance()->warning(ROTATE_OUT_OF_MEMORY, false, 0);
            pickRequest = dragRequest = exactRequest = false;
            return;
        }
        if (walk.singularInParts) singularSeen = true;
        if (faces && faces->skippedSingular()) singularSeen = true;
        unsupportedSeen = unsupportedSeen || walk.unsupportedSeen;
        externalSeen = externalSeen || walk.externalSeen;
        singularSeen = singularSeen || walk.singularSeen;
        // Vertices count once kept (a mesh's are not turned); matrices once written.
        const bool changedAny = walk.changedAny && (applyMatrix || !keepSnapshot || !snapshot.empty());
        if (changedAny) gestureChanged = true;
        if (shown && model && changedAny) model->setModified(true);
        if (applyMatrix && dragRequest) matrixInserted = true;
        if (opcodeSeen && !silent) Messenger::instance()->warning("Failed to get Vertex op code.", false, 0);
        opcodeSeen = false;
        if (recorded)
        {
            addCommand();
            report();
        }
    }
    else
    {
        changed.updateSelection(selection);
    }
    pickRequest = dragRequest = exactRequest = false;
}

const osg::Quat& RotateOperation::turnAt(double weight)
{
    // A positive angle turns clockwise looking from the axis' tip towards the pivot.
    const double turning = -(weight * angle);
    if (!turnValid || turning != turnAngle || axis != turnAxis)
    {
        turn.makeRotate(turning, transform::axisDirection(axis));
        turnAngle = turning;
        turnAxis = axis;
        turnValid = true;
    }
    return turn;
}

bool RotateOperation::rotateVertex(fltapi::Record* vertex, fltapi::VertexListRecord* owner, int index,
                              transform::WorldFrames& frames, const osg::Vec3d& pivot, double weight)
{
    osg::Vec3d coordinate = fltapi::getVertexCoordinates(vertex);
    if (keepSnapshot) snapshot.remember(vertex, owner, index, coordinate);
    const osg::Quat& q = turnAt(weight);
    if (!transform::changeInWorld(coordinate, owner, frames,
                                  [&](osg::Vec3d& point) { point = pivot + q * (point - pivot); }))
        return false;
    fltapi::setVertexCoordinates(vertex, coordinate);
    if (!turnNormals) return true;
    // The normal turns in the vertex's own frame; read and written in place where
    // the record holds all of it.
    if (unsigned char* at = fltapi::vertexNormalBytes(vertex))
    {
        const osg::Vec3f n(q * osg::Vec3d(fltapi::loadVertexNormal(at)));
        if (transform::isFinite(osg::Vec3d(n))) fltapi::storeVertexNormal(at, n);
        return true;
    }
    switch (vertex->getOpcode())
    {
    case fltapi::NormalVertexRecord::OPCODE:
    {
        auto* v = static_cast<fltapi::NormalVertexRecord*>(vertex);
        const osg::Vec3f n(q * osg::Vec3d(v->getNormal()));
        if (transform::isFinite(osg::Vec3d(n))) v->setNormal(n);
        break;
    }
    case fltapi::NormalTextureVertexRecord::OPCODE:
    {
        auto* v = static_cast<fltapi::NormalTextureVertexRecord*>(vertex);
        const osg::Vec3f n(q * osg::Vec3d(v->getNormal()));
        if (transform::isFinite(osg::Vec3d(n))) v->setNormal(n);
        break;
    }
    case 68:
    case 71:
        break;
    default:
        opcodeSeen = true;
    }
    return true;
}

bool RotateOperation::rotateStored(unsigned char* bytes, fltapi::VertexListRecord* owner, int index,
                                  transform::WorldFrames& frames, const osg::Vec3d& pivot)
{
    // As `rotateVertex` turns a record at weight 1.
    const osg::Vec3d coordinate = transform::storedCoordinates(bytes);
    if (keepSnapshot) snapshot.rememberStored(owner, index, coordinate, bytes);
    return turnStored(coordinate, bytes, owner, frames, pivot, turnAt(1.0), turnNormals, turnedNormal);
}

bool RotateOperation::turnStored(osg::Vec3d coordinate, unsigned char* bytes, fltapi::VertexListRecord* owner,
                                 transform::WorldFrames& frames, const osg::Vec3d& pivot, const osg::Quat& q,
                                 bool normals, TurnedNormal& cache)
{
    if (!transform::changeInWorld(coordinate, owner, frames,
                                  [&](osg::Vec3d& point) { point = pivot + q * (point - pivot); }))
        return false;
    transform::storeCoordinates(bytes, coordinate);
    // The kinds without a normal have none to turn (`storedListOf` let no other through).
    if (!normals || !fltapi::holdsVertexNormal(bytes)) return true;
    // The same bits turned by the same turn give the same normal.
    if (!cache.valid || std::memcmp(cache.bits, bytes + 32, sizeof cache.bits) != 0 ||
        std::memcmp(cache.by._v, q._v, sizeof q._v) != 0)
    {
        std::memcpy(cache.bits, bytes + 32, sizeof cache.bits);
        cache.by = q;
        cache.normal = osg::Vec3f(q * osg::Vec3d(fltapi::loadVertexNormal(bytes + 32)));
        cache.valid = true;
    }
    const osg::Vec3f& n = cache.normal;
    if (transform::isFinite(osg::Vec3d(n))) fltapi::storeVertexNormal(bytes + 32, n);
    return true;
}

bool RotateOperation::rotateNode(fltapi::Record* node, const osg::Vec3d& pivot, transform::ChangedVertices& done,
                            transform::WorldFrames& frames)
{
    RotateVisitor visitor(this, pivot, softSelectionInUse(), node, &done);
    visitor.shareFrames(frames);
    node->accept(visitor);
    if (visitor.skippedSingular()) singularSeen = true;
    return true;
}

bool RotateOperation::rotateNodeMatrix(fltapi::Record* record, const osg::Vec3d& pivot)
{
    // The record holds the whole turn of the drag so far; undo takes it away again.
    const double degrees = matrixInserted ? shownAngle : angle * 180.0 / ROTATE_PI;
    // The record keeps the axis and angle in single precision: a direction of the
    // same sense and the turn within one revolution keep every value in its range.
    const osg::Vec3d direction = transform::axisDirection(axis);
    const double turn = std::fmod(-degrees, 360.0);
    ApplyMatrixTool::MatrixParameters values;
    values.kind = fltapi::RotateAboutPointRecord::OPCODE;
    values.center = pivot;
    values.axis = osg::Vec3f(direction);
    values.angle = static_cast<float>(turn);
    if (!placements) placements = std::make_shared<transform::KeptPlacements>();
    return transform::writeFrontMatrix(model, record, silent, matrixInserted, values, placements.get());
}

void RotateTool::drawOverlay(osgUtil::SceneView* view)
{
    if (!view || !selection || !selection->hasSelection()) return;
    transform::drawAxisLine(view, osg::Vec3f(selection->getPivot()), rotation.getAxis(),
                            "Couldn't project pivot point into window coordinates.");
}
