// The scale texture map tool, its window and its command.
#include <tools/ScaleTexmapTool.h>
#include <tools/TransformSupport.h>

#include <selection/SelectionSet.h>

#include <framework/FittedLabel.h>
#include <framework/base/ostringstream.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Float_Input.H>
#include <FL/Fl_Group.H>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace texmap {
Fl_Choice* makeLayerChoice();
void makeTitle(const char* text);
Fl_Group* makeFrame(int x, int y, int w, int h, const char* label);
} // namespace texmap

// Named: the unity build joins this file with the other tools' files.
namespace scaletexmap {

const char* const SCALE_STATUS =
    "Select geometry and scale texture with middle mouse button vertical drag or give exact scale.";

} // namespace scaletexmap


// ------------------------------------------------------------ window

Fl_Double_Window* ScaleTexmapToolGui::build()
{
    beginWindow(210, 630);
    window->box(FL_NO_BOX);
    outer = new Fl_Group(0, -1, 210, 631);
    outer->box(FL_FLAT_BOX);
    inner = new Fl_Group(0, 0, 210, 200);
    inner->box(FL_THIN_UP_BOX);
    {
        texmap::makeTitle("Scale Texture Map");
        layer = texmap::makeLayerChoice();
        layer->callback(forward<ScaleTexmapToolGui, &ScaleTexmapToolGui::onLayer>);
        Fl_Group* frame = texmap::makeFrame(11, 60, 185, 50, "Freeze");
        const int xs[3] = {50, 95, 140};
        const char* labels[3] = {"X", "Y", "Z"};
        for (int k = 0; k < 3; ++k)
        {
            freeze[k] = transform::makeCheckButton(xs[k], 80, 25, 20, labels[k]);
            freeze[k]->callback(forwardIndex<ScaleTexmapToolGui, &ScaleTexmapToolGui::onFreeze>, indexData(k));
        }
        frame->end();
        percent = new FittedText<Fl_Float_Input>(60, 130, 90, 20, "Scale (%):");
        percent->labelsize(11);
        percent->textsize(11);
        percent->align(FL_ALIGN_TOP_LEFT);
        scale = new Fl_Button(67, 167, 75, 23, "Scale");
        scale->labelsize(11);
        scale->callback(forward<ScaleTexmapToolGui, &ScaleTexmapToolGui::onScale>);
    }
    inner->end();
    endWindowFilledBy(outer);
    return window;
}

void ScaleTexmapToolGui::onLayer() { tool->setLayer(layer->value()); }

void ScaleTexmapToolGui::onFreeze(int axis) { tool->setFreeze(axis, freeze[axis]->value() != 0); }

void ScaleTexmapToolGui::onScale()
{
    tool->recordOnNextApply = true;
    // Empty or other text reads 0, which scales nothing.
    const double value = std::strtod(percent->value(), nullptr);
    if (value != 0.0 && std::isfinite(value)) tool->scaleByPercent(value);
}

void ScaleTexmapToolGui::showPercent(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    percent->value(text);
}

// ------------------------------------------------------------ command

ScaleTexmapCommand::ScaleTexmapCommand(ModelBase* document) : TransformTexmapCommand(document)
{
    name = "Scale Texture Map";
}

std::string ScaleTexmapCommand::getScriptText() const
{
    zelk::ostringstream out;
    out << "zelk.scaleTextureMap(" << scale.x() << ", " << scale.y() << ", " << scale.z() << ", " << layer << ")\n";
    return out.str();
}

std::string ScaleTexmapCommand::getDescriptionText() const
{
    return "--\n"
           "-- zelk.scaleTextureMap(scaleX, scaleY, scaleZ, layer)\n"
           "-- Scales the texture coordinates of the currently selected geometry.\n"
           "-- scaleX: The scale along the x-axis.\n"
           "-- scaleY: The scale along the y-axis.\n"
           "-- scaleZ: The scale along the z-axis.\n"
           "-- layer (optional, default 0): The texture layer to be moved.\n";
}

// ------------------------------------------------------------ tool

ScaleTexmapTool::ScaleTexmapTool()
{
    gui = ToolWindow::open<ScaleTexmapToolGui>(this);
    gizmo = new ScaleGizmo(this);
    transform::showStatus(scaletexmap::SCALE_STATUS);
}

ScaleTexmapTool::~ScaleTexmapTool()
{
    closeSeries();
    gui.reset();
    transform::showStatus(std::string());
}

double ScaleTexmapTool::dragFactor(double pixels)
{
    return pixels < 0.0 ? std::pow(20.0 / 21.0, std::abs(pixels)) : std::pow(1.05, std::abs(pixels));
}

void ScaleTexmapTool::setFreeze(int axis, bool on)
{
    if (axis < 0 || axis > 2) return;
    freeze[axis] = on;
    if (gui) gui->freeze[axis]->value(on ? 1 : 0);
}

void ScaleTexmapTool::windowPress(const osg::Vec2d&)
{
    // The release of a drag leaves its scaling for the next press.
    if (endsViewportGesture()) return;
    // A middle press (and a gizmo handle that is picked) commits what the drags since
    // the last commit scaled; the next drag starts again from 100 %.
    dragExponent = 0.0;
    scaleStep.set(1.0, 1.0, 1.0);
    recordOnNextApply = true;
    if (canApply()) run();
    commit();
    if (gui) gui->showPercent(100.0);
    totalScale.set(1.0, 1.0, 1.0);
}

void ScaleTexmapTool::windowDrag(const osg::Vec2d& delta)
{
    dragDelta = delta;
    dragged = true;
    if (canApply()) run();
    commit();
}

void ScaleTexmapTool::scaleByPercent(double percent)
{
    const double f = percent / 100.0;
    scaleStep.set(freeze[0] ? 1.0 : f, freeze[1] ? 1.0 : f, freeze[2] ? 1.0 : f);
    typed = true;
    if (recordOnNextApply) totalScale.set(1.0, 1.0, 1.0);
    if (canApply()) run();
    commit();
    totalScale.set(1.0, 1.0, 1.0);
}

void ScaleTexmapTool::setScale(const osg::Vec3d& factors)
{
    scaleStep = factors;
    typed = true;
    if (canApply()) run();
    commit();
}

void ScaleTexmapTool::setScaleFactors(const osg::Vec3d& factors)
{
    scaleStep = factors;
    typed = true;
}

bool ScaleTexmapTool::canApply() { return (typed || dragged) && sync && selection && selection->hasSelection(); }

void ScaleTexmapTool::updateTransform()
{
    if (dragged)
    {
        const double d = dragDelta.y();
        const double step = dragFactor(d);
        scaleStep.set(step, step, step);
        dragExponent += d;
        const double total = dragFactor(dragExponent);
        totalScale.set(freeze[0] ? 1.0 : total, freeze[1] ? 1.0 : total, freeze[2] ? 1.0 : total);
        if (gui) gui->showPercent(100.0 * total);
        for (int k = 0; k < 3; ++k)
            if (freeze[k]) scaleStep[k] = 1.0;
    }
    else if (typed)
    {
        for (int k = 0; k < 3; ++k) totalScale[k] *= scaleStep[k];
        const double sx = scaleStep.x(), sy = scaleStep.y(), sz = scaleStep.z();
        double shown = 0.0;
        if (sx != 1.0 && (sx == sy || sx == sz)) shown = totalScale.x();
        else if (sy != 1.0 && sy == sz) shown = totalScale.y();
        else if (sx != 1.0 && sy == 1.0 && sz == 1.0) shown = totalScale.x();
        else if (sx == 1.0 && sy != 1.0 && sz == 1.0) shown = totalScale.y();
        else if (sx == 1.0 && sy == 1.0 && sz != 1.0) shown = totalScale.z();
        if (shown != 0.0 && gui) gui->showPercent(100.0 * shown);
    }
    if (dragged || typed)
    {
        const osg::Vec3d p = selection ? selection->getPivot() : osg::Vec3d();
        transform = transform * osg::Matrixd::translate(-p) * osg::Matrixd::scale(scaleStep) *
                    osg::Matrixd::translate(p);
    }
    typed = dragged = false;
}

void ScaleTexmapTool::commit()
{
    if (recordOnNextApply) commitSeries();
    recordOnNextApply = false;
}

std::unique_ptr<TransformTexmapCommand> ScaleTexmapTool::makeCommand()
{
    std::unique_ptr<ScaleTexmapCommand> command(new ScaleTexmapCommand(model));
    command->scale = totalScale;
    return command;
}

void ScaleTexmapTool::seriesClosed()
{
    totalScale.set(1.0, 1.0, 1.0);
    dragExponent = 0.0;
}
