// The DOF panel's ways to set the three points of a DOF's local frame without typing
// (picked in a viewport, dragged, taken from the selection pivot), the gadget preview
// of the frame the panel shows, and the three display options that act at once.
#include <attributes/AttributeTool.h>
#include <attributes/DofAttributeGui.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <display/DofGadgets.h>
#include <display/Sync.h>

#include <framework/base/Messenger.h>

#include <fltapi/LodSwitchDofRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Value_Input.H>

#include <cmath>
#include <typeinfo>

namespace {

DofSelection* selectedDofsOf(SelectionSet* set)
{
    return set ? dynamic_cast<DofSelection*>(set->getSelection(typeid(DofSelection))) : nullptr;
}

bool isFiniteMatrix(const osg::Matrixd& matrix)
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            if (!std::isfinite(matrix(row, column))) return false;
    return true;
}

/// A world point in the DOFs' point space: taken as a row vector through `inverse`,
/// with its translation and projective division; unchanged by the identity.
osg::Vec3d dofLocalPoint(const osg::Vec3d& world, const osg::Matrixd& inverse)
{
    return inverse.isIdentity() ? world : inverse.preMult(world);
}

} // namespace

bool AttributeTool::getDofInverseMatrix(osg::Matrixd& inverse)
{
    DofSelection* dofs = selectedDofsOf(selection);
    if (!dofs || dofs->getRecords().empty()) return false;
    auto it = dofs->getRecords().begin();
    const osg::Matrixd world = (*it)->getWorldMatrix();
    for (++it; it != dofs->getRecords().end(); ++it)
        if ((*it)->getWorldMatrix() != world)
        {
            if (!quiet) Messenger::instance()->warning("Differing transformation matrices among selected DOF nodes.");
            return false;
        }
    // A matrix without an inverse would turn every point into NaN.
    osg::Matrixd result;
    if (!isFiniteMatrix(world) || !result.invert(world) || !isFiniteMatrix(result))
    {
        if (!quiet)
            Messenger::instance()->warning("The transformation matrix of the selected DOF nodes can't be inverted.");
        return false;
    }
    inverse = result;
    return true;
}

void AttributeTool::pickPoint(const osg::Vec3d& worldPoint)
{
    auto* gui = dynamic_cast<DofAttributeGui*>(panel);
    const bool release = recordOnNextApply;
    // Whatever happens, the next press starts a new pick.
    recordOnNextApply = false;
    if (!gui) return;
    osg::Matrixd inverse;
    if (!getDofInverseMatrix(inverse)) return;
    const osg::Vec3d local = dofLocalPoint(worldPoint, inverse);
    const int point = gui->pressedPick();
    if (point < DofAttributeGui::POINT_COUNT)
    {
        if (!release) gui->pickStart = gui->pointValue(point);
        // The last point completes the frame: one that leaves it undefined is refused
        // at the release, and the point goes back to what it was before the press.
        const bool completes = point == DofAttributeGui::XY_PLANE_POINT;
        if (release && completes &&
            !DofAttributeGui::definesFrame(gui->pointValue(DofAttributeGui::ORIGIN),
                                           gui->pointValue(DofAttributeGui::X_AXIS_POINT), local))
        {
            for (int axis = 0; axis < 3; ++axis) gui->points[point][axis]->value(gui->pickStart[axis]);
            if (!quiet) Messenger::instance()->warning(DofAttributeGui::NO_FRAME_MESSAGE);
        }
        else
        {
            for (int axis = 0; axis < 3; ++axis)
            {
                gui->points[point][axis]->value(local[axis]);
                markChanged(gui->points[point][axis]);
            }
            // The release moves on: origin, point on the x axis, point in the xy plane, none.
            if (release) gui->pressPick(point + 1);
        }
    }
    previewDofFrames();
}

void AttributeTool::dragPoint(const osg::Vec3d& offset)
{
    auto* gui = dynamic_cast<DofAttributeGui*>(panel);
    if (!gui) return;
    for (int point = 0; point < DofAttributeGui::POINT_COUNT; ++point)
    {
        if (!gui->picks[point]->value()) continue;
        for (int axis = 0; axis < 3; ++axis)
        {
            Fl_Value_Input* field = gui->points[point][axis];
            field->value(field->value() + offset[axis]);
            markChanged(field);
        }
    }
    previewDofFrames();
}

void AttributeTool::originFromPivot() { dofPointFromPivot(DofAttributeGui::ORIGIN); }
void AttributeTool::xAxisPointFromPivot() { dofPointFromPivot(DofAttributeGui::X_AXIS_POINT); }
void AttributeTool::xyPlanePointFromPivot() { dofPointFromPivot(DofAttributeGui::XY_PLANE_POINT); }

void AttributeTool::dofPointFromPivot(int point)
{
    auto* gui = dynamic_cast<DofAttributeGui*>(panel);
    if (!selection || !gui || point < 0 || point >= DofAttributeGui::POINT_COUNT) return;
    osg::Matrixd inverse;
    if (!getDofInverseMatrix(inverse)) return;
    const osg::Vec3d local = dofLocalPoint(selection->getPivot(), inverse);
    for (int axis = 0; axis < 3; ++axis)
    {
        gui->points[point][axis]->value(local[axis]);
        markChanged(gui->points[point][axis]);
    }
    previewDofFrames();
}

void AttributeTool::showCoordinateSystemChanged()
{
    if (auto* gui = dynamic_cast<DofAttributeGui*>(panel)) dofDisplayOptionChanged(gui->showCoordinateSystem);
}

void AttributeTool::useCurrentTranslationChanged()
{
    if (auto* gui = dynamic_cast<DofAttributeGui*>(panel)) dofDisplayOptionChanged(gui->useCurrentTranslation);
}

void AttributeTool::useCurrentRotationChanged()
{
    if (auto* gui = dynamic_cast<DofAttributeGui*>(panel)) dofDisplayOptionChanged(gui->useCurrentRotation);
}

void AttributeTool::dofDisplayOptionChanged(Fl_Check_Button* toggled)
{
    auto* gui = dynamic_cast<DofAttributeGui*>(panel);
    if (!gui || !toggled) return;
    // Immediate, for the display only: no command, and the document stays unmodified.
    if (DofSelection* dofs = selectedDofsOf(selection))
        for (fltapi::DofRecord* dof : dofs->getRecords())
        {
            if (!dof) continue;
            dof->setShowCoordinateSystem(gui->showCoordinateSystem->value() != 0);
            dof->setUseCurrentTranslation(gui->useCurrentTranslation->value() != 0);
            dof->setUseCurrentRotation(gui->useCurrentRotation->value() != 0);
            if (sync) sync->updateRecord(dof, false, false);
        }
    setNormalLook(toggled);
    if (toggled == gui->showCoordinateSystem)
        for (Fl_Check_Button* option : {gui->useCurrentTranslation, gui->useCurrentRotation})
        {
            if (gui->showCoordinateSystem->value())
                option->activate();
            else
                option->deactivate();
        }
    previewDofFrames();
}

void AttributeTool::previewDofFrames()
{
    auto* gui = dynamic_cast<DofAttributeGui*>(panel);
    DofSelection* dofs = selectedDofsOf(selection);
    if (!gui || !sync || !dofs) return;
    DofPreview::getDofLocalPoints(&sync->getDofGadgets(), dofs, gui->pointValue(DofAttributeGui::ORIGIN),
                                  gui->pointValue(DofAttributeGui::X_AXIS_POINT),
                                  gui->pointValue(DofAttributeGui::XY_PLANE_POINT));
}
