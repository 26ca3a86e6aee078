// The rotate texture map tool, its window and its command.
#include <tools/RotateTexmapTool.h>

#include <selection/SelectionSet.h>

#include <framework/FittedLabel.h>
#include <framework/FrameworkHooks.h>
#include <framework/ToolHost.h>
#include <framework/base/Messenger.h>
#include <framework/base/ostringstream.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Radio_Button.H>
#include <FL/Fl_Toggle_Button.H>
#include <FL/Fl_Value_Input.H>

#include <osg/GL>
#include <osg/Math>
#include <osgUtil/SceneView>

namespace texmap {
Fl_Choice* makeLayerChoice();
void makeTitle(const char* text);
Fl_Group* makeFrame(int x, int y, int w, int h, const char* label);
} // namespace texmap

// Named: the unity build joins this file with the other tools' files.
namespace rotatetexmap {

const char* const AXIS_STATUS = "Select rotation axis with X, Y, Z buttons or 'Pick Rotation Edge' button.";
const char* const ROTATE_STATUS =
    "Select geometry and rotate texture with middle mouse button vertical drag or give exact angle.";
const char* const NO_AXIS_DRAG = "Specify an axis before you can rotate texture.";
const char* const NO_AXIS = "Specify an axis before you can rotate.";

} // namespace rotatetexmap


// ------------------------------------------------------------ window

Fl_Double_Window* RotateTexmapToolGui::build()
{
    beginWindow(210, 630);
    window->box(FL_NO_BOX);
    outer = new Fl_Group(0, -1, 210, 631);
    outer->box(FL_FLAT_BOX);
    inner = new Fl_Group(0, 0, 210, 310);
    inner->box(FL_THIN_UP_BOX);
    {
        texmap::makeTitle("Rotate Texture Map");
        layer = texmap::makeLayerChoice();
        layer->callback(forward<RotateTexmapToolGui, &RotateTexmapToolGui::onLayer>);
        Fl_Group* axes = texmap::makeFrame(11, 60, 190, 55, "Rotation Axis");
        const int xs[3] = {46, 96, 146};
        const Fl_Color colours[3] = {136, 80, 59};
        const char* labels[3] = {"x", "y", "z"};
        for (int k = 0; k < 3; ++k)
        {
            axisButtons[k] = new Fl_Radio_Button(xs[k], 80, 25, 25, labels[k]);
            axisButtons[k]->labelfont(FL_BOLD);
            axisButtons[k]->labelsize(11);
            axisButtons[k]->color(colours[k]);
            axisButtons[k]->selection_color(colours[k]);
            axisButtons[k]->callback(forwardIndex<RotateTexmapToolGui, &RotateTexmapToolGui::onAxis>, indexData(k));
        }
        axes->end();
        auto* edgeFrame = new Fl_Group(11, 125, 190, 90);
        edgeFrame->box(FL_PLASTIC_DOWN_FRAME);
        pickEdge = new FittedLabel<Fl_Toggle_Button>(56, 140, 100, 23, "Pick Rotation Edge", 94);
        pickEdge->labelsize(11);
        pickEdge->callback(forward<RotateTexmapToolGui, &RotateTexmapToolGui::togglePickEdge>);
        const int ex[3] = {20, 78, 135};
        for (int k = 0; k < 3; ++k)
        {
            edge[k] = new Fl_Output(ex[k], 185, 55, 20, labels[k]);
            edge[k]->labelsize(11);
            edge[k]->textsize(11);
            edge[k]->align(FL_ALIGN_TOP);
            edge[k]->color(FL_BACKGROUND_COLOR);
        }
        edgeFrame->end();
        angle = transform::makeValueInput(60, 240, 90, 20, "Angle [deg]:", -360, 360);
        angle->align(FL_ALIGN_TOP_LEFT);
        angle->tooltip("Specify the rotation angle");
        rotate = new Fl_Button(67, 277, 75, 23, "Rotate");
        rotate->labelsize(11);
        rotate->callback(forward<RotateTexmapToolGui, &RotateTexmapToolGui::onRotate>);
    }
    inner->end();
    endWindowFilledBy(outer);
    return window;
}

void RotateTexmapToolGui::onLayer() { tool->setLayer(layer->value()); }

void RotateTexmapToolGui::onAxis(int k)
{
    // The command records one axis: a drag about the old one is committed first.
    tool->closePendingSeries();
    tool->setRotationAxis(chooseAxis(k));
}

void RotateTexmapToolGui::togglePickEdge() { pickEdgePressed(); }

void RotateTexmapToolGui::onRotate()
{
    tool->recordOnNextApply = true;
    tool->rotateByAngle(angle->value());
}

// ------------------------------------------------------------ command

RotateTexmapCommand::RotateTexmapCommand(ModelBase* document) : TransformTexmapCommand(document)
{
    name = "Rotate Texture Map";
}

std::string RotateTexmapCommand::getScriptText() const
{
    zelk::ostringstream out;
    out << "zelk.rotateTextureMap(" << angle << ", " << axis.x() << ", " << axis.y() << ", " << axis.z() << ", "
        << layer << ")\n";
    return out.str();
}

std::string RotateTexmapCommand::getDescriptionText() const
{
    return "--\n"
           "-- zelk.rotateTextureMap(angle, axisX, axisY, axisZ, layer)\n"
           "-- Rotates the texture coordinates of the currently selected geometry.\n"
           "-- angle: The angle to rotate in degrees.\n"
           "-- axisX, axisY, axisZ: The axis to rotate around.\n"
           "-- layer (optional, default 0): The texture layer to be rotated.\n";
}

// ------------------------------------------------------------ tool

RotateTexmapTool::RotateTexmapTool()
{
    gui = ToolWindow::open<RotateTexmapToolGui>(this);
    gizmo = new RotateGizmo(this);
    transform::showStatus(rotatetexmap::AXIS_STATUS);
}

RotateTexmapTool::~RotateTexmapTool()
{
    closeSeries();
    // Edge picking belongs to this window's button.
    if (gui) gui->endEdgePicking();
    gui.reset();
    transform::showStatus(std::string());
}

void RotateTexmapTool::setRotationAxis(const osg::Vec3d& a)
{
    axis = a;
    axisSet = true;
    transform::showStatus(rotatetexmap::ROTATE_STATUS);
    redrawViewports();
}

void RotateTexmapTool::clearAxis()
{
    axis.set(0.0, 0.0, 0.0);
    axisSet = false;
}

void RotateTexmapTool::setPickedEdgeVector(const osg::Vec3f& vector)
{
    if (gui) gui->showPickedEdge(vector);
    zelk::toolHost().setEdgePicking(false);
    closeSeries();
    setRotationAxis(osg::Vec3d(vector));
}

void RotateTexmapTool::showAngle()
{
    if (gui) gui->angle->value(angle);
}

void RotateTexmapTool::windowPress(const osg::Vec2d& point)
{
    // The release of a drag leaves its turn for the next press.
    if (endsViewportGesture()) return;
    // A middle press commits what the drags since the last commit turned; a gizmo's
    // release comes with the flag set and commits its ring's drag.
    if (!recordOnNextApply) warnedAxis = false;
    recordOnNextApply = true;
    if (point != pressPoint)
    {
        if (!axisSet)
        {
            if (!warnedAxis) Messenger::instance()->warning(rotatetexmap::NO_AXIS_DRAG);
            warnedAxis = true;
            recordOnNextApply = false;
            return;
        }
        pressPoint = point;
        pressed = true;
        if (canApply()) run();
    }
    commit();
    angle = 0.0;
    showAngle();
}

void RotateTexmapTool::windowDrag(const osg::Vec2d& delta)
{
    if (!axisSet)
    {
        // Once a gesture: a drag is many steps.
        if (!warnedAxis) Messenger::instance()->warning(rotatetexmap::NO_AXIS_DRAG);
        warnedAxis = true;
        return;
    }
    dragDelta = delta;
    dragged = true;
    if (canApply()) run();
    commit();
}

void RotateTexmapTool::rotateByAngle(double degrees)
{
    if (!axisSet)
    {
        Messenger::instance()->warning(rotatetexmap::NO_AXIS);
        recordOnNextApply = false;
        return;
    }
    angleStep = degrees * osg::PI / 180.0;
    angle += degrees;
    typed = true;
    if (canApply()) run();
    commit();
}

bool RotateTexmapTool::canApply()
{
    return (pressed || dragged || typed) && axisSet && sync && selection && selection->hasSelection();
}

void RotateTexmapTool::updateTransform()
{
    redrawViewports();
    if ((typed || dragged) && axisSet && selection)
    {
        if (dragged)
        {
            angleStep = dragDelta.y() * osg::PI / 180.0;
            angle += dragDelta.y();
            showAngle();
        }
        const osg::Vec3d p = selection->getPivot();
        transform = transform * osg::Matrixd::translate(-p) * osg::Matrixd::rotate(-angleStep, axis) *
                    osg::Matrixd::translate(p);
    }
    pressed = dragged = typed = false;
}

void RotateTexmapTool::commit()
{
    if (recordOnNextApply)
    {
        commitSeries();
        angleStep = 0.0;
        pressPoint.set(0.0, 0.0);
        angle = 0.0;
    }
    recordOnNextApply = false;
}

std::unique_ptr<TransformTexmapCommand> RotateTexmapTool::makeCommand()
{
    std::unique_ptr<RotateTexmapCommand> command(new RotateTexmapCommand(model));
    command->axis = axis;
    command->angle = angle;
    return command;
}

void RotateTexmapTool::seriesClosed()
{
    angleStep = 0.0;
    angle = 0.0;
}

void RotateTexmapTool::drawOverlay(osgUtil::SceneView* view)
{
    // Without an axis there is no line to show.
    if (!view || !axisSet || !selection || !selection->hasSelection()) return;
    const osg::Vec3f pivot(selection->getPivot());
    osg::Vec3d direction = axis;
    direction.normalize();
    osg::Vec3f first, second;
    if (!view->projectObjectIntoWindow(pivot, first) ||
        !view->projectObjectIntoWindow(pivot + osg::Vec3f(direction), second))
        Messenger::instance()->warning("Couldn't project pivot point into window coordinates.", false, 0);
    osg::Vec3f d = second - first;
    d.normalize();
    if (!transform::isFinite(osg::Vec3d(d))) return;
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(2.5f);
    glBegin(GL_LINES);
    glColor3f(0.2f, 0.2f, 0.0f);
    glVertex3f(first.x(), first.y(), 0.0f);
    glColor3f(1.0f, 1.0f, 0.0f);
    const osg::Vec3f tip = first + d * 60.0f;
    glVertex3f(tip.x(), tip.y(), tip.z());
    glEnd();
    glLineWidth(1.0f);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
}
