// The DOF panel's ways to set the three points of a DOF's local frame without typing
// (picked in a viewport, dragged, taken from the selection pivot), the gadget preview
// of the frame the panel shows, and the three display options that act at once.
#include <attributes/AttributeTool.h>
#include <attributes/DofAttributeGui.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <display/DofGadgets.h>
#include <display/DisplaySync.h>

#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>

#include <fltapi/LodSwitchDofRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Value_Input.H>

#include <cmath>
#include <typeinfo>

namespace {

SelectionSet* selectionOf(const AttributeTool* tool)
{
    ModelBase* model = tool ? tool->getModel() : nullptr;
    return model ? model->getSelectionSet() : nullptr;
}

Sync* syncOf(const AttributeTool* tool)
{
    ModelBase* model = tool ? tool->getModel() : nullptr;
    return model ? model->getSync() : nullptr;
}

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

// The viewport's picks reach the attribute tool, which hands them to its DOF panel.
void AttributeTool::pickPoint(const osg::Vec3d& worldPoint) { DofAttributeGui::pickPoint(*this, worldPoint); }
void AttributeTool::dragPoint(const osg::Vec3d& offset) { DofAttributeGui::dragPoint(*this, offset); }

bool DofAttributeGui::inverseMatrix(osg::Matrixd& inverse) const
{
    DofSelection* dofs = selectedDofsOf(selectionOf(tool));
    if (!dofs || dofs->getRecords().empty()) return false;
    const bool quiet = tool->isQuiet();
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

void DofAttributeGui::pickPoint(AttributeTool& tool, const osg::Vec3d& worldPoint)
{
    const bool release = tool.recordOnNextApply;
    // Whatever happens, the next press starts a new pick.
    tool.recordOnNextApply = false;
    auto* gui = dynamic_cast<DofAttributeGui*>(tool.getPanel());
    if (!gui) return;
    osg::Matrixd inverse;
    if (!gui->inverseMatrix(inverse)) return;
    const osg::Vec3d local = dofLocalPoint(worldPoint, inverse);
    const int point = gui->pressedPick();
    if (point < POINT_COUNT)
    {
        if (!release) gui->pickStart = gui->pointValue(point);
        // The last point completes the frame: one that leaves it undefined is refused
        // at the release, and the point goes back to what it was before the press.
        const bool completes = point == XY_PLANE_POINT;
        if (release && completes && !definesFrame(gui->pointValue(ORIGIN), gui->pointValue(X_AXIS_POINT), local))
        {
            for (int axis = 0; axis < 3; ++axis) gui->points[point][axis]->value(gui->pickStart[axis]);
            if (!tool.isQuiet()) Messenger::instance()->warning(NO_FRAME_MESSAGE);
        }
        else
        {
            for (int axis = 0; axis < 3; ++axis)
            {
                gui->points[point][axis]->value(local[axis]);
                tool.markChanged(gui->points[point][axis]);
            }
            // The release moves on: origin, point on the x axis, point in the xy plane, none.
            if (release) gui->pressPick(point + 1);
        }
    }
    gui->previewFrames();
}

void DofAttributeGui::dragPoint(AttributeTool& tool, const osg::Vec3d& offset)
{
    auto* gui = dynamic_cast<DofAttributeGui*>(tool.getPanel());
    if (!gui) return;
    for (int point = 0; point < POINT_COUNT; ++point)
    {
        if (!gui->picks[point]->value()) continue;
        for (int axis = 0; axis < 3; ++axis)
        {
            Fl_Value_Input* field = gui->points[point][axis];
            field->value(field->value() + offset[axis]);
            tool.markChanged(field);
        }
    }
    gui->previewFrames();
}

void DofAttributeGui::pointFromPivot(int point)
{
    SelectionSet* selection = selectionOf(tool);
    if (!selection || point < 0 || point >= POINT_COUNT) return;
    osg::Matrixd inverse;
    if (!inverseMatrix(inverse)) return;
    const osg::Vec3d local = dofLocalPoint(selection->getPivot(), inverse);
    for (int axis = 0; axis < 3; ++axis)
    {
        points[point][axis]->value(local[axis]);
        tool->markChanged(points[point][axis]);
    }
    previewFrames();
}

std::array<bool, 3> DofAttributeGui::displayOptionsOf(const fltapi::DofRecord& dof)
{
    return {dof.isShowCoordinateSystem(), dof.isUseCurrentTranslation(), dof.isUseCurrentRotation()};
}

void DofAttributeGui::setDisplayOptions(fltapi::DofRecord& dof, const std::array<bool, 3>& options, Sync* sync)
{
    dof.setShowCoordinateSystem(options[0]);
    dof.setUseCurrentTranslation(options[1]);
    dof.setUseCurrentRotation(options[2]);
    if (sync) sync->updateRecord(&dof, false, false);
}

void DofAttributeGui::offerGadgetOptions(bool shown)
{
    for (Fl_Check_Button* option : {useCurrentTranslation, useCurrentRotation})
    {
        if (shown)
            option->activate();
        else
            option->deactivate();
    }
}

void DofAttributeGui::displayOptionChanged(Fl_Check_Button* toggled)
{
    if (!tool || !toggled) return;
    // Immediate, for the display only: no command, and the document stays unmodified.
    const std::array<bool, 3> options = {showCoordinateSystem->value() != 0, useCurrentTranslation->value() != 0,
                                         useCurrentRotation->value() != 0};
    if (DofSelection* dofs = selectedDofsOf(selectionOf(tool)))
        for (fltapi::DofRecord* dof : dofs->getRecords())
            if (dof) setDisplayOptions(*dof, options, syncOf(tool));
    attributes::setNormalLook(toggled);
    if (toggled == showCoordinateSystem) offerGadgetOptions(showCoordinateSystem->value() != 0);
    previewFrames();
}

void DofAttributeGui::previewFrames()
{
    Sync* sync = syncOf(tool);
    DofSelection* dofs = selectedDofsOf(selectionOf(tool));
    if (!sync || !dofs) return;
    DofPreview::getDofLocalPoints(&sync->getDofGadgets(), dofs, pointValue(ORIGIN), pointValue(X_AXIS_POINT),
                                  pointValue(XY_PLANE_POINT));
}
