// The DOF panel's fill and applier: name, the three points of the local frame, and
// the minimum, current, maximum, increment and limit of the nine degrees of freedom.
#include <attributes/AttributeTool.h>
#include <attributes/DofAttributeGui.h>
#include <attributes/StoredNumbers.h>

#include <selection/NodeSelections.h>

#include <display/Sync.h>

#include <framework/ModelBase.h>

#include <fltapi/LodSwitchDofRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Value_Input.H>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using fltapi::DofRecord;

/// The record offset of the minimum of X, Y and Z of each page; the maximum follows
/// at +8, the current value at +16, the increment at +24 (the file keeps Z first).
const int dofMinimumOffsets[DofAttributeGui::PAGE_COUNT][3] = {{152, 120, 88}, {184, 216, 248}, {344, 312, 280}};
/// Where each block of a page lies after the minimum.
const int dofBlockOffsets[DofAttributeGui::BLOCK_COUNT] = {0, 16, 8, 24};

int dofValueOffset(int page, int block, int axis) { return dofMinimumOffsets[page][axis] + dofBlockOffsets[block]; }

/// The limit flag of an axis of a page: 0x80000000 for X translation down to
/// 0x00800000 for Z scale.
uint32_t dofLimitMask(int page, int axis) { return 0x80000000u >> (page * 3 + axis); }

osg::Vec3d dofPointOf(const DofRecord* dof, int point)
{
    switch (point)
    {
    case DofAttributeGui::ORIGIN: return dof->getOrigin();
    case DofAttributeGui::X_AXIS_POINT: return dof->getPointOnXAxis();
    default: return dof->getPointInXYPlane();
    }
}

void setDofPoint(DofRecord* dof, int point, const osg::Vec3d& value)
{
    switch (point)
    {
    case DofAttributeGui::ORIGIN: dof->setOrigin(value); break;
    case DofAttributeGui::X_AXIS_POINT: dof->setPointOnXAxis(value); break;
    default: dof->setPointInXYPlane(value); break;
    }
}

/// A widget differing from a further record: the mixed look, which later records are
/// compared with (so it stays).
void mixIf(bool differs, Fl_Widget* widget)
{
    if (differs) AttributeTool::setMixedLook(widget);
}

} // namespace

void AttributeTool::fillDofAttributes(DofSelection* selection, const bool& show)
{
    if (!selection) return;
    DofAttributeGui* gui = usePanel<DofAttributeGui>();
    if (!gui) return;
    bool first = true;
    for (const DofRecord* dof : selection->getRecords())
    {
        if (!dof) continue;
        if (first)
        {
            first = false;
            setNormalLook(gui->name);
            gui->name->value(dof->getName().c_str());
            for (int point = 0; point < DofAttributeGui::POINT_COUNT; ++point)
            {
                const osg::Vec3d value = dofPointOf(dof, point);
                for (int axis = 0; axis < 3; ++axis)
                {
                    setNormalLook(gui->points[point][axis]);
                    gui->points[point][axis]->value(value[axis]);
                }
            }
            for (int page = 0; page < DofAttributeGui::PAGE_COUNT; ++page)
                for (int axis = 0; axis < 3; ++axis)
                {
                    for (int block = 0; block < DofAttributeGui::BLOCK_COUNT; ++block)
                    {
                        setNormalLook(gui->values[page][block][axis]);
                        gui->values[page][block][axis]->value(dof->getField<double>(dofValueOffset(page, block, axis)));
                    }
                    setNormalLook(gui->limits[page][axis]);
                    gui->limits[page][axis]->value((dof->getFlags() & dofLimitMask(page, axis)) != 0);
                }
            // A mixed mark left by an earlier fill of a reused panel goes too.
            for (Fl_Check_Button* option : {gui->showCoordinateSystem, gui->useCurrentTranslation, gui->useCurrentRotation})
                setNormalLook(option);
            gui->showCoordinateSystem->value(dof->isShowCoordinateSystem());
            gui->useCurrentTranslation->value(dof->isUseCurrentTranslation());
            gui->useCurrentRotation->value(dof->isUseCurrentRotation());
            for (Fl_Check_Button* option : {gui->useCurrentTranslation, gui->useCurrentRotation})
            {
                if (dof->isShowCoordinateSystem())
                    option->activate();
                else
                    option->deactivate();
            }
            continue;
        }
        mixIf(dof->getName() != gui->name->value(), gui->name);
        for (int point = 0; point < DofAttributeGui::POINT_COUNT; ++point)
        {
            const osg::Vec3d value = dofPointOf(dof, point);
            for (int axis = 0; axis < 3; ++axis)
                mixIf(value[axis] != gui->points[point][axis]->value(), gui->points[point][axis]);
        }
        for (int page = 0; page < DofAttributeGui::PAGE_COUNT; ++page)
            for (int axis = 0; axis < 3; ++axis)
            {
                for (int block = 0; block < DofAttributeGui::BLOCK_COUNT; ++block)
                {
                    Fl_Value_Input* field = gui->values[page][block][axis];
                    mixIf(dof->getField<double>(dofValueOffset(page, block, axis)) != field->value(), field);
                }
                const bool limited = (dof->getFlags() & dofLimitMask(page, axis)) != 0;
                mixIf(limited != (gui->limits[page][axis]->value() != 0), gui->limits[page][axis]);
            }
        mixIf(dof->isShowCoordinateSystem() != (gui->showCoordinateSystem->value() != 0), gui->showCoordinateSystem);
        mixIf(dof->isUseCurrentTranslation() != (gui->useCurrentTranslation->value() != 0), gui->useCurrentTranslation);
        mixIf(dof->isUseCurrentRotation() != (gui->useCurrentRotation->value() != 0), gui->useCurrentRotation);
    }
    showPanel(show);
}

void AttributeTool::applyDofAttributes(DofSelection* selection)
{
    auto* gui = dynamic_cast<DofAttributeGui*>(getPanel());
    if (!selection || !gui || !model) return;
    AttributeCommand* cmd = getCommand();

    // Numbers that are no numbers are refused for every DOF, before anything is written.
    bool valueOk[DofAttributeGui::PAGE_COUNT][DofAttributeGui::BLOCK_COUNT][3];
    for (int page = 0; page < DofAttributeGui::PAGE_COUNT; ++page)
        for (int block = 0; block < DofAttributeGui::BLOCK_COUNT; ++block)
            for (int axis = 0; axis < 3; ++axis)
            {
                Fl_Value_Input* field = gui->values[page][block][axis];
                valueOk[page][block][axis] = !isChanged(field) || std::isfinite(field->value());
                if (!valueOk[page][block][axis]) refuse(attributes::invalidValueMessage(field));
            }
    bool pointsChanged = false, pointsOk = true;
    for (const auto& point : gui->points)
        for (Fl_Value_Input* field : point)
            if (isChanged(field))
            {
                pointsChanged = true;
                if (!std::isfinite(field->value()))
                {
                    pointsOk = false;
                    refuse(attributes::invalidValueMessage(field));
                }
            }

    // The selection may change under a rename (the selection list is refreshed).
    const std::vector<osg::ref_ptr<DofRecord>> dofs(selection->getRecords().begin(), selection->getRecords().end());
    Sync::RecordSet changed;
    for (const osg::ref_ptr<DofRecord>& held : dofs)
    {
        DofRecord* dof = held.get();
        if (!dof) continue;
        if (dof->isExternallyReferenced())
        {
            refuse("Can't apply attributes to externally referenced geometry.");
            continue;
        }
        if (isChanged(gui->name))
        {
            applyName(dof, gui->name);
        }

        if (pointsChanged && pointsOk)
        {
            osg::Vec3d points[DofAttributeGui::POINT_COUNT];
            for (int point = 0; point < DofAttributeGui::POINT_COUNT; ++point)
            {
                points[point] = dofPointOf(dof, point);
                for (int axis = 0; axis < 3; ++axis)
                    if (isChanged(gui->points[point][axis])) points[point][axis] = gui->points[point][axis]->value();
            }
            // A frame that three points on one line leave undefined is not stored (other
            // readers would make it of divisions by zero). An undo or redo puts back
            // exactly what the record held, whatever that was.
            if (cmd && !DofAttributeGui::definesFrame(points[0], points[1], points[2]))
                refuse(DofAttributeGui::NO_FRAME_MESSAGE);
            else
                for (int point = 0; point < DofAttributeGui::POINT_COUNT; ++point)
                {
                    Fl_Value_Input* const* fields = gui->points[point];
                    if (!isChanged(fields[0]) && !isChanged(fields[1]) && !isChanged(fields[2])) continue;
                    const osg::Vec3d before = dofPointOf(dof, point);
                    for (int axis = 0; axis < 3; ++axis)
                        if (cmd && isChanged(fields[axis])) cmd->addOldValue(dof, WidgetValue(fields[axis], before[axis]));
                    setDofPoint(dof, point, points[point]);
                    const osg::Vec3d after = dofPointOf(dof, point);
                    for (int axis = 0; axis < 3; ++axis)
                        if (cmd && isChanged(fields[axis])) cmd->addNewValue(WidgetValue(fields[axis], after[axis]));
                }
        }

        for (int page = 0; page < DofAttributeGui::PAGE_COUNT; ++page)
        {
            for (int block = 0; block < DofAttributeGui::BLOCK_COUNT; ++block)
                for (int axis = 0; axis < 3; ++axis)
                {
                    Fl_Value_Input* field = gui->values[page][block][axis];
                    if (!isChanged(field) || !valueOk[page][block][axis]) continue;
                    const int offset = dofValueOffset(page, block, axis);
                    if (cmd) cmd->addOldValue(dof, WidgetValue(field, dof->getField<double>(offset)));
                    dof->setField<double>(offset, field->value());
                    if (cmd) cmd->addNewValue(WidgetValue(field, dof->getField<double>(offset)));
                }
            for (int axis = 0; axis < 3; ++axis)
            {
                Fl_Check_Button* limit = gui->limits[page][axis];
                if (!isChanged(limit)) continue;
                const uint32_t mask = dofLimitMask(page, axis);
                if (cmd) cmd->addOldValue(dof, WidgetValue(limit, (dof->getFlags() & mask) != 0));
                dof->setFlags(limit->value() ? dof->getFlags() | mask : dof->getFlags() & ~mask);
                if (cmd) cmd->addNewValue(WidgetValue(limit, (dof->getFlags() & mask) != 0));
            }
        }
        changed.insert(dof);
    }
    if (sync && !changed.empty()) sync->updateRecords(changed, true, true, true);
    markModified();
}
