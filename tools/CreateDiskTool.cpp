// The Create Disk tool, its window and its command.
#include <tools/CreateDiskTool.h>
#include <framework/FittedLabel.h>
#include <framework/base/FloatRange.h>

#include <viewport/Grid.h>
#include <viewport/ModManipulator.h>
#include <viewport/Viewport.h>
#include <viewport/ViewportHooks.h>

#include <selection/FaceSelection.h>
#include <selection/SelectionCommand.h>
#include <selection/SelectionSet.h>

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/ostringstream.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimNodeRecord.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Value_Input.H>

#include <osg/Matrixd>
#include <osg/Quat>

#include <cmath>

// Named: the unity build joins this file with the other tools' files.
namespace diskcreation {

const char* const STATUS = "Pick center, border and span points for new disk polygon with middle mouse button.";
const char* const INVALID_PARENT = "Invalid parent for polygon creation.";

/// Opcodes of the nodes a disk polygon may go under.
bool canHoldPolygon(int opcode)
{
    switch (opcode)
    {
    case 5: case 111: case 130: case 4: case 2: case 14: case 1: case 73: case 96: return true;
    default: return false;
    }
}

/// The normal of a polygon through `points` (Newell's method); zero for a degenerate one.
osg::Vec3d polygonNormal(const osg::Vec3Array& points)
{
    osg::Vec3d n;
    const size_t count = points.size();
    for (size_t i = 0; i < count; ++i)
    {
        const osg::Vec3d a(points[i]), b(points[(i + 1) % count]);
        n.x() += (a.y() - b.y()) * (a.z() + b.z());
        n.y() += (a.z() - b.z()) * (a.x() + b.x());
        n.z() += (a.x() - b.x()) * (a.y() + b.y());
    }
    const double length = n.length();
    return length > 0.0 ? n / length : osg::Vec3d();
}

void roleCb(Fl_Widget*, void*) {}

Fl_Round_Button* roleButton(int x, int w, const char* label, Fl_Color colour, const char* tip, CreateDiskWindow* ui)
{
    auto* b = new Fl_Round_Button(x, 35, w, 20, label);
    b->type(FL_RADIO_BUTTON);
    b->down_box(FL_ROUND_DOWN_BOX);
    b->selection_color(colour);
    b->labelsize(11);
    b->tooltip(tip);
    b->callback(roleCb, ui);
    return b;
}

} // namespace diskcreation

// ------------------------------------------------------------ window

Fl_Double_Window* CreateDiskWindow::build()
{
    beginWindow(210, 630);
    outer = new Fl_Group(0, 0, 210, 630);
    outer->box(FL_FLAT_BOX);
    {
        auto* panel = new Fl_Group(0, 0, 210, 180);
        panel->box(FL_THIN_UP_BOX);
        {
            auto* title = new Fl_Group(0, 0, 210, 15, "Create Disk");
            title->box(FL_THIN_UP_BOX);
            title->labelfont(FL_BOLD);
            title->labelsize(11);
            title->align(FL_ALIGN_INSIDE);
            title->end();
            auto* frame = new Fl_Group(13, 30, 185, 30);
            frame->box(FL_PLASTIC_DOWN_FRAME);
            centre = diskcreation::roleButton(25, 50, "Center", 1, "Specify the center point of the disk.", this);
            centre->value(1);
            border = diskcreation::roleButton(83, 50, "Border", 2, "Specify a border point of the disk.", this);
            span = diskcreation::roleButton(141, 48, "Span", 4,
                                            "Specify a span point to make up the plane for the disk to be oriented "
                                            "with. This point is not needed when \"Align To Grid\" is checked.",
                                            this);
            span->deactivate();
            frame->end();
            alignToGrid = new Fl_Check_Button(65, 75, 80, 20, "Align To Grid");
            alignToGrid->down_box(FL_DOWN_BOX);
            alignToGrid->labelsize(11);
            alignToGrid->value(1);
            alignToGrid->tooltip("If this box is checked the span point is not needed since the disk will be "
                                 "aligned to the grid plane.");
            alignToGrid->callback(forward<CreateDiskWindow, &CreateDiskWindow::onAlignToGrid>);
            segments = new FittedText<FittedLabel<Fl_Value_Input>>(130, 106, 35, 20, "Number Of Segments:", 124);
            segments->labelsize(11);
            segments->textsize(11);
            segments->bounds(3, 1024);
            // Typed values are held to the bounds too: a huge count would only cost memory.
            segments->soft(0);
            segments->step(1);
            segments->value(12);
            segments->tooltip("Specify the number of segments the disk border will be divide into.");
            segments->callback(forward<CreateDiskWindow, &CreateDiskWindow::onSegments>);
            done = new Fl_Button(67, 143, 75, 23, "Done");
            done->labelsize(11);
            done->tooltip("Finish this disk and go to the next one.");
            done->callback(forward<CreateDiskWindow, &CreateDiskWindow::onDone>);
        }
        panel->end();
    }
    endWindowFilledBy(outer);
    return window;
}

void CreateDiskWindow::onAlignToGrid()
{
    if (alignToGrid->value()) span->deactivate();
    else span->activate();
}

void CreateDiskWindow::onSegments() { tool->refreshOutline(); }

void CreateDiskWindow::onDone() { tool->done(); }

// ------------------------------------------------------------ command

CreateDiskCommand::CreateDiskCommand(ModelBase* model_, Sync* sync_) : ShapeCommand(model_, sync_, "Create Disk") {}

CreateDiskCommand::~CreateDiskCommand() = default;

void CreateDiskCommand::setFace(fltapi::FaceRecord* f)
{
    setMade(f);
    if (!f) return;
    faceName = f->getName();
    colour = shapecreation::colourOf(f);
    recordOldSelection();
}

fltapi::FaceRecord* CreateDiskCommand::getFace() const { return static_cast<fltapi::FaceRecord*>(made.get()); }

fltapi::PrimNodeRecord* CreateDiskCommand::remake(ModelBase& document, fltapi::PrimNodeRecord* under) const
{
    CreateDiskOperation operation;
    operation.centre = centre;
    operation.border = border;
    operation.span = span;
    operation.normal = normal;
    operation.numSegments = numSegments;
    operation.viewAlignment = viewAlignment;
    operation.name = faceName;
    operation.colour.colorIndex = colour.colorIndex;
    operation.colour.packedColor = colour.packedColor;
    operation.colour.explicitColor = true;
    operation.parent = under;
    return operation.run(document);
}

void CreateDiskCommand::swapInHistory(CommandHistory& history, fltapi::PrimNodeRecord* was,
                                      fltapi::PrimNodeRecord* now) const
{
    history.replaceFace(static_cast<fltapi::FaceRecord*>(was), static_cast<fltapi::FaceRecord*>(now));
}

const char* CreateDiskCommand::remakeFailure() const { return "The disk could not be created again."; }

std::string CreateDiskCommand::getScriptText() const
{
    zelk::ostringstream out;
    out << "zelk.createDisk(" << centre.x() << "," << centre.y() << "," << centre.z() << ", " << border.x() << ","
        << border.y() << "," << border.z() << ", " << normal.x() << "," << normal.y() << "," << normal.z() << ", "
        << static_cast<long>(numSegments) << ")";
    return out.str();
}

std::string CreateDiskCommand::getDescriptionText() const
{
    return "--\n"
           "-- zelk.createDisk(centerX, centerY, centerZ, borderX, borderY, borderZ, normalX, normalY, normalZ, "
           "numSegments)\n"
           "-- Creates a disk polygon.\n"
           "-- centerX, centerY, centerZ: The center coordinate for the disk.\n"
           "-- borderX, borderY, borderZ: The border coordinate for the disk.\n"
           "-- normalX, normalY, normalZ: The normal for the disk.\n"
           "-- numSegments: The number of segments in the disk.\n"
           "-- returns: The name of the created disk polygon, empty string if no disk was created.\n";
}

// ------------------------------------------------------------ tool

CreateDiskTool::CreateDiskTool() : ShapeTool(diskcreation::STATUS, true)
{
    window = ToolWindow::open<CreateDiskWindow>(this);
}

CreateDiskTool::~CreateDiskTool()
{
    removePreview();
    closeWindow();
}

void CreateDiskTool::closeWindow()
{
    window.reset();
}

void CreateDiskTool::computeVertices()
{
    outlineVertices->clear();
    osg::Vec3d r = centre - border;
    if (alignToGrid)
    {
        Viewport* viewport = model ? viewportHooks().lastActiveViewport(model) : nullptr;
        if (viewport)
        {
            const Grid& grid = viewport->getGrid();
            normal = grid.getNormal();
            osg::Vec3d along = grid.getOrigin() - grid.getPointOnAxis();
            along.normalize();
            r = along * (centre - border).length();
            span = grid.getThirdPoint();
        }
    }
    else
        normal = (border - centre) ^ (span - centre);
    // The border point that the first vertex lies opposite (with the grid's alignment
    // not the picked one), and the radius taken back from it, so that a redo and the
    // script line, which give that point, compute the same vertices.
    effectiveBorder = centre - r;
    firstRadius = centre - effectiveBorder;
    fillOutline(normal);
}

void CreateDiskTool::fillOutline(const osg::Vec3d& axis)
{
    CreateDiskOperation::fillOutline(centre, firstRadius, axis, numSegments, *outlineVertices);
    computedSegments = numSegments;
}

bool CreateDiskTool::isReady()
{
    if (window)
    {
        alignToGrid = window->alignToGrid->value() != 0;
        numSegments = zelk::toInt(window->segments->value());
    }
    if (alignToGrid && centrePicked && borderPicked && normalValid) return true;
    return centrePicked && borderPicked && spanPicked && normalValid;
}

void CreateDiskTool::validateNormal()
{
    if (alignToGrid)
    {
        normalValid = true;
        return;
    }
    normalValid = ((border - centre) ^ (span - centre)).length() != 0.0;
    if (!normalValid && centrePicked && borderPicked && spanPicked)
        Messenger::instance()->warning("The cross product between the border and the span point is not a valid "
                                       "normal.\n Try moving the span or border point.");
}

void CreateDiskTool::pickPoint(const osg::Vec3d& point)
{
    if (!preview) createPreview();
    if (preview && window)
    {
        using Role = shapecreation::ShapePreview::Role;
        if (window->centre->value())
        {
            centre = point;
            centrePicked = true;
            preview->setMarker(Role::CENTRE, point);
            if (recordOnNextApply && !borderPicked)
            {
                window->border->setonly();
                recordOnNextApply = false;
            }
        }
        else if (window->border->value())
        {
            border = point;
            borderPicked = true;
            preview->setMarker(Role::BORDER, point);
            if (recordOnNextApply && !spanPicked && !window->alignToGrid->value())
            {
                window->span->setonly();
                recordOnNextApply = false;
            }
        }
        else if (window->span->value())
        {
            span = point;
            spanPicked = true;
            preview->setMarker(Role::SPAN, point);
            if (recordOnNextApply && !centrePicked)
            {
                window->centre->setonly();
                recordOnNextApply = false;
            }
        }
        if (isReady()) updateOutline();
        redrawViewports();
    }
    validateNormal();
}

void CreateDiskTool::dragPoint(const osg::Vec3d& delta)
{
    if (!preview) createPreview();
    if (preview && window && preview->markerCount() > 0)
    {
        using Role = shapecreation::ShapePreview::Role;
        if (window->centre->value() && centrePicked)
        {
            centre += delta;
            preview->moveMarker(Role::CENTRE, delta);
        }
        else if (window->border->value() && borderPicked)
        {
            border += delta;
            preview->moveMarker(Role::BORDER, delta);
        }
        else if (window->span->value() && spanPicked)
        {
            span += delta;
            preview->moveMarker(Role::SPAN, delta);
        }
        if (isReady()) updateOutline();
        redrawViewports();
    }
    validateNormal();
}

void CreateDiskTool::done()
{
    recordOnNextApply = true;
    if (!outlineVertices->empty()) run();
    recordOnNextApply = false;
    centrePicked = borderPicked = spanPicked = normalValid = false;
    face = nullptr;
    outlineVertices->clear();
    removePreview();
    if (window) window->centre->setonly();
    redrawViewports();
}

void CreateDiskTool::apply()
{
    if (!model) return;
    CreateDiskOperation operation;
    operation.centre = centre;
    operation.border = effectiveBorder;
    operation.span = span;
    operation.normal = normal;
    // The count the outline shows.
    operation.numSegments = computedSegments;
    operation.turnToViewer = true;
    operation.record = recordOnNextApply;
    face = operation.run(*model);
    // The disk has recorded its command when it was to.
    if (face) recordOnNextApply = false;
}

// ------------------------------------------------------------ operation

bool CreateDiskOperation::fillOutline(const osg::Vec3d& centre, const osg::Vec3d& firstRadius, const osg::Vec3d& axis,
                                      int32_t count, osg::Vec3Array& into)
{
    into.clear();
    const int32_t n = count;
    if (n < 1 || n > shapecreation::MAX_COUNT) return true;
    into.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
    {
        const double angle = i * 2.0 * osg::PI / n;
        // An axis shorter than 1e-7 gives no rotation.
        const osg::Matrixd rotation(osg::Quat(angle, axis));
        const osg::Vec3d vertex = centre + rotation.preMult(firstRadius);
        // Kept in single precision: a vertex beyond that range has no value there.
        if (!shapecreation::fitsFloat(vertex))
        {
            into.clear();
            return false;
        }
        into.push_back(osg::Vec3(vertex));
    }
    return true;
}

namespace diskcreation {

/// How a disk of `outline` faces the camera of the document's last active viewport:
/// below 0 when the camera sees its back; 0 without a camera.
double viewAlignment(ModelBase& model, const osg::Vec3Array& outline)
{
    Viewport* viewport = viewportHooks().lastActiveViewport(&model);
    ModManipulator* manipulator = viewport ? viewport->getManipulator() : nullptr;
    if (!manipulator) return 0.0;
    osg::Vec3f view;
    manipulator->getViewDirection(view);
    return polygonNormal(outline) * -osg::Vec3d(view);
}

} // namespace diskcreation

fltapi::FaceRecord* CreateDiskOperation::run(ModelBase& model) const
{
    fltapi::FltFile* file = model.getFltFile();
    if (!file || !file->getHeader()) return nullptr;
    // A redo builds under the parent the shape was made under, so that its undo takes
    // it from there again; a parent no longer in the database takes nothing.
    if (parent && !shapecreation::isInDatabase(parent, &model))
    {
        Messenger::instance()->warning("The parent of the disk is no longer in the database.");
        return nullptr;
    }
    fltapi::PrimNodeRecord* under = parent ? parent : shapecreation::currentParent(&model);
    if (!under || !diskcreation::canHoldPolygon(under->getOpcode()))
    {
        Messenger::instance()->warning(diskcreation::INVALID_PARENT);
        return nullptr;
    }
    const osg::Vec3d firstRadius = centre - border;
    osg::Vec3d axis = normal;
    osg::ref_ptr<osg::Vec3Array> outline = new osg::Vec3Array;
    const bool fits = fillOutline(centre, firstRadius, axis, numSegments, *outline);
    // Every input a polygon takes must be a number, and so must every vertex it gets.
    if (!shapecreation::isFinite(centre) || !shapecreation::isFinite(firstRadius) ||
        !shapecreation::isFinite(axis) || !fits)
    {
        Messenger::instance()->warning(shapecreation::outOfRangeWarning("disk"));
        return nullptr;
    }
    // A disk is a polygon: fewer than three segments would make one of two vertices or
    // none, and more than a disk may have were given no outline.
    if (numSegments < 3 || numSegments > shapecreation::MAX_COUNT)
    {
        Messenger::instance()->warning("The disk was not created: it needs from 3 to " +
                                       std::to_string(shapecreation::MAX_COUNT) + " segments.");
        return nullptr;
    }
    // The disk was picked in world coordinates; its parent may lie under transformations.
    osg::Matrixd toParent;
    if (!shapecreation::placeUnder(under, *outline, "disk", toParent)) return nullptr;

    // Turned to the viewer, the vertices run the other way round, built about the
    // turned normal so that a redo or the script line gives them in the same order.
    double alignment = viewAlignment;
    if (turnToViewer)
    {
        if (alignment == 0.0) alignment = diskcreation::viewAlignment(model, *outline);
        if (alignment < 0.0)
        {
            axis = -axis;
            fillOutline(centre, firstRadius, axis, numSegments, *outline);
        }
    }

    shapecreation::NameNumbering numbering;
    numbering.capture(file);
    osg::ref_ptr<fltapi::FaceRecord> face = shapecreation::makeFace(&model, colour);
    if (!face) return nullptr;
    if (!name.empty()) face->setName(name, true);
    else face->setDefaultName();
    under->addChild(face.get(), true);
    for (const osg::Vec3& v : *outline) shapecreation::addVertex(face.get(), osg::Vec3d(v));
    if (!toParent.isIdentity())
        if (fltapi::VertexListRecord* list = face->getVertexList()) list->transform(toParent);

    Sync* sync = model.getSync();
    if (sync) sync->addRecords(under, face.get(), true, false);
    model.setModified(true);

    SelectionSet* selection = model.getSelectionSet();
    FaceSelection selected(sync, FaceSelection::Records{face.get()});
    if (record)
    {
        auto command = std::make_unique<CreateDiskCommand>(&model, sync);
        command->setFace(face.get());
        command->centre = centre;
        command->border = border;
        command->span = span;
        command->viewAlignment = alignment;
        command->numSegments = numSegments;
        command->normal = axis;
        command->numbering = numbering;
        shapecreation::finishSelectionChange(selection, command->getSelectionCommand(), &selected);
        model.getCommandHistory().add(std::move(command));
    }
    else
        shapecreation::finishSelectionChange(selection, nullptr, &selected);
    return face.get();
}
