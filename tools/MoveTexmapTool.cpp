// The move texture map tool, its window and its command.
#include <tools/MoveTexmapTool.h>
#include <tools/TransformSupport.h>

#include <gizmos/MoveGizmo.h>

#include <selection/SelectionSet.h>

#include <framework/FittedLabel.h>
#include <framework/base/ostringstream.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Value_Input.H>

#include <cfloat>

// Named: the unity build joins this file with the other tools' files.
namespace movetexmap {

const char* const MOVE_STATUS =
    "Select geometry and move texture with middle mouse button click/drag or give exact movement.";
const osg::Vec3d NO_POINT(DBL_MAX, DBL_MAX, DBL_MAX);

} // namespace movetexmap


// ------------------------------------------------------------ window

namespace texmap {

/// The "Texture Layer:" choice of the texture map windows.
Fl_Choice* makeLayerChoice()
{
    auto* choice = new FittedLabel<Fl_Choice>(80, 25, 120, 20, "Texture Layer:", 75);
    choice->down_box(FL_BORDER_BOX);
    choice->labelsize(11);
    choice->textsize(11);
    choice->add("Layer 0|Layer 1|Layer 2|Layer 3|Layer 4|Layer 5|Layer 6|Layer 7");
    choice->value(0);
    choice->when(FL_WHEN_CHANGED);
    return choice;
}

/// The bold title strip at the top of a texture map window.
void makeTitle(const char* text)
{
    auto* title = new Fl_Box(0, 0, 210, 15, text);
    title->box(FL_THIN_UP_BOX);
    title->labelfont(FL_BOLD);
    title->labelsize(11);
    title->align(FL_ALIGN_INSIDE);
}

/// A framed group with its bold label inside at the top left (left open).
Fl_Group* makeFrame(int x, int y, int w, int h, const char* label)
{
    auto* group = new Fl_Group(x, y, w, h, label);
    group->box(FL_PLASTIC_DOWN_FRAME);
    group->labelfont(FL_BOLD);
    group->labelsize(11);
    group->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
    return group;
}

} // namespace texmap

Fl_Double_Window* MoveTexmapToolGui::build()
{
    beginWindow(210, 630);
    window->box(FL_NO_BOX);
    outer = new Fl_Group(0, 0, 210, 630);
    outer->box(FL_FLAT_BOX);
    inner = new Fl_Group(0, 0, 210, 245);
    inner->box(FL_THIN_UP_BOX);
    {
        texmap::makeTitle("Move Texture Map");
        layer = texmap::makeLayerChoice();
        layer->callback(forward<MoveTexmapToolGui, &MoveTexmapToolGui::onLayer>);
        Fl_Group* frame = texmap::makeFrame(10, 60, 190, 50, "Freeze");
        const int xs[3] = {49, 99, 151}, ws[3] = {30, 30, 33};
        const char* labels[3] = {"X", "Y", "Z"};
        for (int k = 0; k < 3; ++k)
        {
            freeze[k] = transform::makeCheckButton(xs[k], 80, ws[k], 20, labels[k]);
            freeze[k]->callback(forwardIndex<MoveTexmapToolGui, &MoveTexmapToolGui::onFreeze>, indexData(k));
        }
        frame->end();
        x = transform::makeValueInput(64, 125, 80, 20, "x:", -10000000.0, 100000000.0);
        y = transform::makeValueInput(64, 150, 80, 20, "y:", -10000000.0, 100000000.0);
        z = transform::makeValueInput(64, 175, 80, 20, "z:", -10000000.0, 100000000.0);
        move = new Fl_Button(64, 212, 75, 23, "Move");
        move->labelsize(11);
        move->callback(forward<MoveTexmapToolGui, &MoveTexmapToolGui::onMove>);
    }
    inner->end();
    endWindowFilledBy(outer);
    return window;
}

void MoveTexmapToolGui::onLayer() { tool->setLayer(layer->value()); }

void MoveTexmapToolGui::onFreeze(int axis)
{
    // The command records the flags with its movement: a drag not committed yet keeps the old ones.
    tool->closePendingSeries();
    tool->setFreeze(axis, freeze[axis]->value() != 0);
}

void MoveTexmapToolGui::onMove()
{
    tool->recordOnNextApply = true;
    tool->move(osg::Vec3d(static_cast<float>(x->value()), static_cast<float>(y->value()),
                          static_cast<float>(z->value())));
}

// ------------------------------------------------------------ command

MoveTexmapCommand::MoveTexmapCommand(ModelBase* document) : TransformTexmapCommand(document)
{
    name = "Move Texture Map";
}

std::string MoveTexmapCommand::getScriptText() const
{
    auto flag = [](bool on) { return on ? "true" : "false"; };
    zelk::ostringstream out;
    out << "zelk.moveTextureMap(" << translation.x() << ", " << translation.y() << ", " << translation.z() << ", "
        << layer << ", " << flag(freeze[0]) << ", " << flag(freeze[1]) << ", " << flag(freeze[2]) << ")\n";
    return out.str();
}

std::string MoveTexmapCommand::getDescriptionText() const
{
    return "--\n"
           "-- zelk.moveTextureMap(x, y, z, layer, freezeX, freezeY, freezeZ)\n"
           "-- Moves the texture coordinates of the currently selected geometry.\n"
           "-- x, y, z: The coordinates for the movement.\n"
           "-- layer (optional, default 0): The texture layer to be moved.\n"
           "-- freezeX, freezeY, freezeZ (optional, default false): Set to true to freeze movement along certain "
           "axes.\n";
}

// ------------------------------------------------------------ tool

MoveTexmapTool::MoveTexmapTool() : pickedPoint(movetexmap::NO_POINT)
{
    gui = ToolWindow::open<MoveTexmapToolGui>(this);
    gizmo = new MoveGizmo(this);
    transform::showStatus(movetexmap::MOVE_STATUS);
}

MoveTexmapTool::~MoveTexmapTool()
{
    // A movement not committed yet becomes its command: nothing stays half-applied.
    closeSeries();
    gui.reset();
    transform::showStatus(std::string());
}

void MoveTexmapTool::setFreeze(int axis, bool on)
{
    if (axis < 0 || axis > 2) return;
    freeze[axis] = on;
    if (gui) gui->freeze[axis]->value(on ? 1 : 0);
}

void MoveTexmapTool::pickPoint(const osg::Vec3d& point)
{
    // The release of a drag leaves its movement for the next press; a click on the
    // point where the drag ended then commits without moving further.
    if (endsViewportGesture())
    {
        if (draggedSincePick) pickedPoint = point;
        draggedSincePick = false;
        return;
    }
    // A middle press commits at once: what the drags since the last commit moved,
    // and the move to the new point.
    recordOnNextApply = true;
    if (point != pickedPoint)
    {
        pickedPoint = point;
        picked = true;
        if (canApply()) run();
    }
    draggedSincePick = false;
    commit();
}

void MoveTexmapTool::dragPoint(const osg::Vec3d& step)
{
    // The steps of a drag only preview; a gizmo's release commits its drag.
    if (endsViewportGesture()) return;
    preview(step);
    commit();
}

void MoveTexmapTool::move(const osg::Vec3d& step)
{
    preview(step);
    commit();
}

void MoveTexmapTool::preview(const osg::Vec3d& step)
{
    if (step.length() == 0.0) return;
    movement = step;
    typed = true;
    if (canApply()) run();
    draggedSincePick = true;
}

bool MoveTexmapTool::canApply() { return (picked || typed) && sync && selection && selection->hasSelection(); }

void MoveTexmapTool::updateTransform()
{
    osg::Vec3d delta = movement;
    if (picked && selection) delta = pickedPoint - selection->getPivot();
    for (int k = 0; k < 3; ++k)
        if (freeze[k]) delta[k] = 0.0;
    if (!picked && !typed) delta.set(0.0, 0.0, 0.0);
    transform = transform * osg::Matrixd::translate(delta);
    picked = typed = false;
    if (transform.getTrans().length() > 0.0) hasMovement = true;
}

void MoveTexmapTool::commit()
{
    if (recordOnNextApply && hasMovement)
    {
        commitSeries();
        pickedPoint = movetexmap::NO_POINT;
        hasMovement = false;
    }
    recordOnNextApply = false;
}

std::unique_ptr<TransformTexmapCommand> MoveTexmapTool::makeCommand()
{
    std::unique_ptr<MoveTexmapCommand> command(new MoveTexmapCommand(model));
    command->translation = transform.getTrans();
    for (int k = 0; k < 3; ++k) command->freeze[k] = freeze[k];
    return command;
}

void MoveTexmapTool::seriesClosed()
{
    pickedPoint = movetexmap::NO_POINT;
    hasMovement = false;
    draggedSincePick = false;
}
