// The Create Sphere tool, its window and its command.
#include <tools/CreateSphereTool.h>
#include <framework/FittedLabel.h>
#include <framework/base/FloatRange.h>

#include <viewport/ViewportHooks.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionCommand.h>
#include <selection/SelectionSet.h>

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/ostringstream.h>

#include <fltapi/FltFile.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/PrimNodeRecord.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Value_Input.H>

#include <osg/Matrixd>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

// Named: the unity build joins this file with the other tools' files.
namespace spherecreation {

const char* const STATUS = "Pick center and border points for new sphere object with middle mouse button.";
const char* const INVALID_PARENT = "Invalid parent for sphere creation.";

/// Opcodes of the nodes a sphere object may go under.
bool canHoldObject(int opcode)
{
    switch (opcode)
    {
    case 2: case 14: case 1: case 73: case 96: return true;
    default: return false;
    }
}

Fl_Value_Input* countInput(int y, const char* label)
{
    auto* input = new FittedText<Fl_Value_Input>(139, y, 40, 20, label);
    input->labelsize(11);
    input->textsize(11);
    input->bounds(3, 1024);
    // Typed values are held to the bounds too: a huge count would only cost memory.
    input->soft(0);
    input->step(1);
    input->value(12);
    input->callback(ToolWindow::forward<CreateSphereWindow, &CreateSphereWindow::onCount>);
    return input;
}

/// A point of a ring of latitude: the angle's cosine and sine in single precision,
/// as the sphere's vertices have always been computed. False when the point has no
/// value in single precision.
bool ringPoint(const osg::Vec3d& centre, double theta, double radius, double height, osg::Vec3Array& to)
{
    const float t = static_cast<float>(theta);
    const osg::Vec3d point = centre + osg::Vec3d(static_cast<double>(std::cos(t)) * radius,
                                                 static_cast<double>(std::sin(t)) * radius, height);
    if (!shapecreation::fitsFloat(point)) return false;
    to.push_back(osg::Vec3(point));
    return true;
}

} // namespace spherecreation

// ------------------------------------------------------------ window

Fl_Double_Window* CreateSphereWindow::build()
{
    beginWindow(210, 630);
    outer = new Fl_Group(0, 0, 210, 630);
    outer->box(FL_FLAT_BOX);
    {
        auto* panel = new Fl_Group(0, 0, 210, 175);
        panel->box(FL_THIN_UP_BOX);
        {
            auto* title = new Fl_Group(0, 0, 210, 15, "Create Sphere");
            title->box(FL_THIN_UP_BOX);
            title->labelfont(FL_BOLD);
            title->labelsize(11);
            title->align(FL_ALIGN_INSIDE);
            title->end();
            auto* frame = new Fl_Group(34, 30, 145, 30);
            frame->box(FL_PLASTIC_DOWN_FRAME);
            auto role = [](int x, int w, const char* label, Fl_Color colour) {
                auto* b = new Fl_Round_Button(x, 35, w, 20, label);
                b->type(FL_RADIO_BUTTON);
                b->down_box(FL_ROUND_DOWN_BOX);
                b->selection_color(colour);
                b->labelsize(11);
                return b;
            };
            centre = role(49, 50, "Center", 1);
            centre->value(1);
            border = role(112, 52, "Border", 2);
            frame->end();
            segments = spherecreation::countInput(75, "Number Of Segments:");
            rows = spherecreation::countInput(100, "Number Of Rows:");
            done = new Fl_Button(67, 137, 75, 23, "Done");
            done->labelsize(11);
            done->callback(forward<CreateSphereWindow, &CreateSphereWindow::onDone>);
        }
        panel->end();
    }
    endWindowFilledBy(outer);
    return window;
}

void CreateSphereWindow::onCount() { tool->refreshOutline(); }

void CreateSphereWindow::onDone() { tool->done(); }

// ------------------------------------------------------------ command

CreateSphereCommand::CreateSphereCommand(ModelBase* model_, Sync* sync_)
    : ShapeCommand(model_, sync_, "Create Sphere")
{
}

CreateSphereCommand::~CreateSphereCommand() = default;

void CreateSphereCommand::setObject(fltapi::ObjectRecord* o)
{
    setMade(o);
    if (!o) return;
    objectName = o->getName();
    faceNames.clear();
    for (unsigned i = 0; i < o->getNumChildren(); ++i)
    {
        auto* face = dynamic_cast<fltapi::FaceRecord*>(o->getChild(static_cast<int>(i)));
        if (!face) continue;
        faceNames.push_back(face->getName());
        colour = shapecreation::colourOf(face);
    }
    recordOldSelection();
}

fltapi::ObjectRecord* CreateSphereCommand::getObject() const
{
    return static_cast<fltapi::ObjectRecord*>(made.get());
}

fltapi::PrimNodeRecord* CreateSphereCommand::remake(ModelBase& document, fltapi::PrimNodeRecord* under) const
{
    CreateSphereOperation operation;
    operation.centre = centre;
    operation.border = border;
    operation.numRows = numRows;
    operation.numSegments = numSegments;
    operation.name = objectName;
    operation.faceNames = faceNames;
    operation.colour.colorIndex = colour.colorIndex;
    operation.colour.packedColor = colour.packedColor;
    operation.colour.explicitColor = true;
    operation.parent = under;
    return operation.run(document);
}

void CreateSphereCommand::swapInHistory(CommandHistory& history, fltapi::PrimNodeRecord* was,
                                        fltapi::PrimNodeRecord* now) const
{
    if (!was) return;
    const unsigned count = std::min(was->getNumChildren(), now->getNumChildren());
    for (unsigned k = 0; k < count; ++k)
    {
        auto* before = dynamic_cast<fltapi::FaceRecord*>(was->getChild(static_cast<int>(k)));
        auto* after = dynamic_cast<fltapi::FaceRecord*>(now->getChild(static_cast<int>(k)));
        history.replaceFace(before, after);
    }
    history.replaceRecord(was, now);
}

const char* CreateSphereCommand::remakeFailure() const { return "The sphere could not be created again."; }

std::string CreateSphereCommand::getScriptText() const
{
    zelk::ostringstream out;
    out << "zelk.createSphere(" << centre.x() << "," << centre.y() << "," << centre.z() << ", " << border.x() << ","
        << border.y() << "," << border.z() << ", " << static_cast<long>(numRows) << ", "
        << static_cast<long>(numSegments) << ")";
    return out.str();
}

std::string CreateSphereCommand::getDescriptionText() const
{
    return "--\n"
           "-- zelk.createSphere(centerX, centerY, centerZ, borderX, borderY, borderZ, numRows, numSegments)\n"
           "-- Creates a sphere.\n"
           "-- centerX, centerY, centerZ: The center coordinate.\n"
           "-- borderX, borderY, borderZ: The border coordinate.\n"
           "-- numRows: The number of rows in the sphere.\n"
           "-- numSegments: The number of segments in the sphere.\n"
           "-- returns: The name of the created sphere object node, empty string if no sphere was created.\n";
}

// ------------------------------------------------------------ tool

CreateSphereTool::CreateSphereTool() : ShapeTool(spherecreation::STATUS, false)
{
    window = ToolWindow::open<CreateSphereWindow>(this);
}

CreateSphereTool::~CreateSphereTool()
{
    removePreview();
    closeWindow();
}

void CreateSphereTool::closeWindow()
{
    window.reset();
}

void CreateSphereTool::computeVertices()
{
    const bool fits = CreateSphereOperation::computeVertices(centre, border, numRows, numSegments, *outlineVertices);
    const bool counted = fits && CreateSphereOperation::vertexCount(numRows, numSegments) != 0;
    computedRows = counted ? numRows : 0;
    computedSegments = counted ? numSegments : 0;
}

bool CreateSphereTool::isReady()
{
    if (window)
    {
        numRows = zelk::toInt(window->rows->value());
        numSegments = zelk::toInt(window->segments->value());
    }
    return centrePicked && borderPicked;
}

void CreateSphereTool::pickPoint(const osg::Vec3d& point)
{
    // A release on the border point just picked adds nothing.
    if (borderPicked && osg::Vec3(point) == osg::Vec3(border)) return;
    if (!preview) createPreview();
    if (!preview || !window) return;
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
        if (recordOnNextApply && !centrePicked)
        {
            window->centre->setonly();
            recordOnNextApply = false;
        }
    }
    if (isReady()) updateOutline();
    redrawViewports();
}

void CreateSphereTool::dragPoint(const osg::Vec3d& delta)
{
    if (delta.length() == 0.0) return;
    if (!preview) createPreview();
    if (!preview || !window) return;
    if (preview->markerCount() > 0)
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
    }
    if (isReady()) updateOutline();
    redrawViewports();
}

void CreateSphereTool::done()
{
    recordOnNextApply = true;
    if (!outlineVertices->empty()) run();
    recordOnNextApply = false;
    centrePicked = borderPicked = false;
    object = nullptr;
    outlineVertices->clear();
    computedRows = computedSegments = 0;
    removePreview();
    if (window) window->centre->setonly();
    redrawViewports();
}

void CreateSphereTool::apply()
{
    if (!model) return;
    CreateSphereOperation operation;
    operation.centre = centre;
    operation.border = border;
    // The counts the outline shows.
    operation.numRows = computedRows;
    operation.numSegments = computedSegments;
    operation.record = recordOnNextApply;
    object = operation.run(*model);
    // The sphere has recorded its command when it was to.
    if (object) recordOnNextApply = false;
}

// ------------------------------------------------------------ operation

size_t CreateSphereOperation::vertexCount(int32_t rows, int32_t segments)
{
    if (rows < 1 || segments < 1 || rows > shapecreation::MAX_COUNT || segments > shapecreation::MAX_COUNT) return 0;
    // Two vertices a polygon, one more below the top row and one more above the bottom row.
    const size_t perSegment = 2 * static_cast<size_t>(rows) + 2 * static_cast<size_t>(rows - 1);
    return perSegment * static_cast<size_t>(segments);
}

bool CreateSphereOperation::computeVertices(const osg::Vec3d& centre, const osg::Vec3d& border, int32_t rows,
                                            int32_t segments, osg::Vec3Array& into)
{
    into.clear();
    const int32_t n = rows, m = segments;
    const size_t count = vertexCount(n, m);
    if (count == 0) return true;
    into.reserve(count);
    const double radius = (centre - border).length();
    const double dPhi = osg::PI / n, dTheta = 2.0 * osg::PI / m;
    // The previous ring starts as the south pole.
    double ringBefore = 0.0, heightBefore = -radius;
    double phi = -osg::PI_2;
    for (int32_t i = 0; i < n; ++i)
    {
        phi += dPhi;
        const float p = static_cast<float>(phi);
        const double ring = i == n - 1 ? 0.0 : static_cast<double>(std::cos(p)) * radius;
        const double height = static_cast<double>(std::sin(p)) * radius;
        double theta = 0.0;
        for (int32_t j = 0; j < m; ++j)
        {
            const double next = j == m - 1 ? 0.0 : theta + dTheta;
            bool fits = spherecreation::ringPoint(centre, theta, ring, height, into) &&
                        spherecreation::ringPoint(centre, theta, ringBefore, heightBefore, into);
            if (fits && i > 0) fits = spherecreation::ringPoint(centre, next, ringBefore, heightBefore, into);
            if (fits && i < n - 1) fits = spherecreation::ringPoint(centre, next, ring, height, into);
            if (!fits)
            {
                into.clear();
                return false;
            }
            theta += dTheta;
        }
        ringBefore = ring;
        heightBefore = height;
    }
    return true;
}

void CreateSphereOperation::addPolygons(ModelBase& model, fltapi::ObjectRecord& object,
                                        const osg::Vec3Array& vertices) const
{
    // The polygons take their vertices by the counts the vertices were computed with,
    // never past the end of what was computed.
    std::deque<std::string> names = faceNames;
    const int32_t n = numRows, m = numSegments;
    const size_t available = vertices.size();
    size_t next = 0;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < m; ++j)
        {
            const size_t count = 2 + (i > 0 ? 1 : 0) + (i < n - 1 ? 1 : 0);
            if (next + count > available) break;
            osg::ref_ptr<fltapi::FaceRecord> face = shapecreation::makeFace(&model, colour);
            if (!face) break;
            if (!names.empty())
            {
                if (face->setName(names.front(), true)) names.pop_front();
            }
            else
                face->setDefaultName();
            for (size_t k = 0; k < count; ++k) shapecreation::addVertex(face.get(), osg::Vec3d(vertices[next++]));
            object.addChild(face.get(), true);
        }
}

fltapi::ObjectRecord* CreateSphereOperation::run(ModelBase& model) const
{
    fltapi::FltFile* file = model.getFltFile();
    if (!file || !file->getHeader()) return nullptr;
    // A redo builds under the parent the shape was made under, so that its undo takes
    // it from there again; a parent no longer in the database takes nothing.
    if (parent && !shapecreation::isInDatabase(parent, &model))
    {
        Messenger::instance()->warning("The parent of the sphere is no longer in the database.");
        return nullptr;
    }
    fltapi::PrimNodeRecord* under = parent ? parent : shapecreation::currentParent(&model);
    if (!under || !spherecreation::canHoldObject(under->getOpcode()))
    {
        Messenger::instance()->warning(spherecreation::INVALID_PARENT);
        return nullptr;
    }
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    const bool fits = computeVertices(centre, border, numRows, numSegments, *vertices);
    // The radius too must be a number: two far points may lie an infinite distance apart.
    if (!shapecreation::isFinite(centre) || !shapecreation::isFinite(border) ||
        !std::isfinite((centre - border).length()) || !fits)
    {
        Messenger::instance()->warning(shapecreation::outOfRangeWarning("sphere"));
        return nullptr;
    }
    // Counts a sphere cannot have were given no vertices: nothing to build from.
    if (vertexCount(numRows, numSegments) == 0)
    {
        Messenger::instance()->warning("The sphere was not created: it needs from 1 to " +
                                       std::to_string(shapecreation::MAX_COUNT) + " rows and segments.");
        return nullptr;
    }
    // The sphere was picked in world coordinates; its parent may lie under transformations.
    osg::Matrixd toParent;
    if (!shapecreation::placeUnder(under, *vertices, "sphere", toParent)) return nullptr;

    shapecreation::NameNumbering numbering;
    numbering.capture(file);
    osg::ref_ptr<fltapi::Record> made = file->createRecord(fltapi::ObjectRecord::OPCODE);
    osg::ref_ptr<fltapi::ObjectRecord> object = dynamic_cast<fltapi::ObjectRecord*>(made.get());
    if (!object) return nullptr;
    if (!name.empty()) object->setName(name, true);
    else object->setDefaultName();
    under->addChild(object.get(), true);
    addPolygons(model, *object, *vertices);
    if (!toParent.isIdentity())
    {
        fltapi::PrimNodeRecord::TransformVerticesVisitor visitor(toParent);
        object->accept(visitor);
    }

    Sync* sync = model.getSync();
    if (sync) sync->addRecords(under, object.get(), true, false);
    model.setModified(true);

    SelectionSet* selection = model.getSelectionSet();
    ObjectSelection selected(sync, ObjectSelection::Records{object.get()});
    if (record)
    {
        auto command = std::make_unique<CreateSphereCommand>(&model, sync);
        command->setObject(object.get());
        command->centre = centre;
        command->border = border;
        command->numRows = numRows;
        command->numSegments = numSegments;
        command->numbering = numbering;
        shapecreation::finishSelectionChange(selection, command->getSelectionCommand(), &selected);
        model.getCommandHistory().add(std::move(command));
    }
    else
        shapecreation::finishSelectionChange(selection, nullptr, &selected);
    return object.get();
}
