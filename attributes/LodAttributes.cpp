// The LOD panel's fill and applier: name, switch distances, transition, the range
// flags and the LOD centre; and the centre taken from the selection pivot.
#include <attributes/AttributeTool.h>
#include <attributes/LodAttributeGui.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <display/Sync.h>

#include <framework/ModelBase.h>

#include <fltapi/LodSwitchDofRecords.h>

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Value_Input.H>

#include <string>
#include <vector>

namespace {

using fltapi::LodRecord;

/// A number field of the panel and the record field it shows.
struct LodNumber
{
    Fl_Value_Input* LodAttributeGui::*field;
    double (LodRecord::*get)() const;
    void (LodRecord::*set)(const double&);
};

/// In the order the applier writes them.
const LodNumber LOD_NUMBERS[] = {
    {&LodAttributeGui::switchIn, &LodRecord::getSwitchInDistance, &LodRecord::setSwitchInDistance},
    {&LodAttributeGui::switchOut, &LodRecord::getSwitchOutDistance, &LodRecord::setSwitchOutDistance},
    {&LodAttributeGui::transition, &LodRecord::getTransitionRange, &LodRecord::setTransitionRange},
};

/// The range flags, applied after the numbers.
struct LodRangeFlag
{
    Fl_Check_Button* LodAttributeGui::*button;
    bool (LodRecord::*get)() const;
    void (LodRecord::*set)(const bool&);
};

const LodRangeFlag LOD_RANGE_FLAGS[] = {
    {&LodAttributeGui::usePreviousSlantRange, &LodRecord::isUsePreviousSlantRange,
     &LodRecord::setUsePreviousSlantRange},
    {&LodAttributeGui::additiveLodsBelow, &LodRecord::isAdditiveLodsBelow, &LodRecord::setAdditiveLodsBelow},
};

/// The centre fields, x, y and z.
Fl_Value_Input* LodAttributeGui::* const LOD_CENTER[] = {&LodAttributeGui::centerX, &LodAttributeGui::centerY,
                                                          &LodAttributeGui::centerZ};

} // namespace

void AttributeTool::fillLodAttributes(LodSelection* selection, const bool& show)
{
    if (!selection) return;
    LodAttributeGui* gui = usePanel<LodAttributeGui>();
    bool first = true;
    std::string name;
    for (const LodRecord* lod : selection->getRecords())
    {
        if (!lod) continue;
        const osg::Vec3d center = lod->getCenter();
        if (first)
        {
            first = false;
            name = lod->getName();
            gui->name->value(name.c_str());
            setNormalLook(gui->name);
            for (const LodNumber& number : LOD_NUMBERS)
            {
                (gui->*number.field)->value((lod->*number.get)());
                setNormalLook(gui->*number.field);
            }
            for (const LodRangeFlag& flag : LOD_RANGE_FLAGS)
            {
                (gui->*flag.button)->value((lod->*flag.get)() ? 1 : 0);
                setNormalLook(gui->*flag.button);
            }
            for (int axis = 0; axis < 3; ++axis)
            {
                (gui->*LOD_CENTER[axis])->value(center[axis]);
                setNormalLook(gui->*LOD_CENTER[axis]);
            }
            gui->freezeCenter->value(lod->isFreezeCenter() ? 1 : 0);
            setNormalLook(gui->freezeCenter);
            continue;
        }
        // A field already mixed shows 0 or nothing; it stays mixed.
        if (lod->getName() != name) setMixedLook(gui->name);
        for (const LodNumber& number : LOD_NUMBERS)
            if ((lod->*number.get)() != (gui->*number.field)->value()) setMixedLook(gui->*number.field);
        for (const LodRangeFlag& flag : LOD_RANGE_FLAGS)
            if ((lod->*flag.get)() != ((gui->*flag.button)->value() != 0)) setMixedLook(gui->*flag.button);
        for (int axis = 0; axis < 3; ++axis)
            if (center[axis] != (gui->*LOD_CENTER[axis])->value()) setMixedLook(gui->*LOD_CENTER[axis]);
        if (lod->isFreezeCenter() != (gui->freezeCenter->value() != 0)) setMixedLook(gui->freezeCenter);
    }
    showPanel(show);
}

void AttributeTool::applyLodAttributes(LodSelection* selection)
{
    auto* gui = dynamic_cast<LodAttributeGui*>(getPanel());
    if (!selection || !gui || !model) return;
    AttributeCommand* cmd = getCommand();

    // The selection may change under a rename (the selection list is refreshed).
    const std::vector<osg::ref_ptr<LodRecord>> lods(selection->getRecords().begin(), selection->getRecords().end());
    Sync::RecordSet changed;
    for (const osg::ref_ptr<LodRecord>& held : lods)
    {
        LodRecord* lod = held.get();
        if (!lod) continue;
        if (lod->isExternallyReferenced())
        {
            refuse("Can't apply attributes to externally referenced geometry.");
            continue;
        }
        if (isChanged(gui->name))
        {
            applyName(lod, gui->name);
        }
        for (const LodNumber& number : LOD_NUMBERS)
        {
            Fl_Value_Input* field = gui->*number.field;
            if (!isChanged(field)) continue;
            if (cmd) cmd->addOldValue(lod, WidgetValue(field, (lod->*number.get)()));
            (lod->*number.set)(field->value());
            if (cmd) cmd->addNewValue(WidgetValue(field, (lod->*number.get)()));
        }
        for (const LodRangeFlag& flag : LOD_RANGE_FLAGS)
        {
            Fl_Check_Button* button = gui->*flag.button;
            if (!isChanged(button)) continue;
            if (cmd) cmd->addOldValue(lod, WidgetValue(button, (lod->*flag.get)()));
            (lod->*flag.set)(button->value() != 0);
            if (cmd) cmd->addNewValue(WidgetValue(button, (lod->*flag.get)()));
        }
        // The centre is written whole, each coordinate not edited as the record had it.
        osg::Vec3d center = lod->getCenter();
        for (int axis = 0; axis < 3; ++axis)
        {
            Fl_Value_Input* field = gui->*LOD_CENTER[axis];
            if (!isChanged(field)) continue;
            if (cmd) cmd->addOldValue(lod, WidgetValue(field, center[axis]));
            center[axis] = field->value();
            if (cmd) cmd->addNewValue(WidgetValue(field, center[axis]));
        }
        lod->setCenter(center);
        if (isChanged(gui->freezeCenter))
        {
            if (cmd) cmd->addOldValue(lod, WidgetValue(gui->freezeCenter, lod->isFreezeCenter()));
            lod->setFreezeCenter(gui->freezeCenter->value() != 0);
            if (cmd) cmd->addNewValue(WidgetValue(gui->freezeCenter, lod->isFreezeCenter()));
        }
        changed.insert(lod);
    }
    // The display's LOD states are built again where the ranges changed.
    if (sync && !changed.empty()) sync->updateRecords(changed, true, false, true);
    markModified();
}

void AttributeTool::lodCenterFromPivot()
{
    auto* gui = dynamic_cast<LodAttributeGui*>(getPanel());
    if (!gui || !selection) return;
    // The pivot as it is, in world coordinates: the LOD's own space is not asked.
    const osg::Vec3d pivot = selection->getPivot();
    gui->centerX->value(pivot.x());
    gui->centerY->value(pivot.y());
    gui->centerZ->value(pivot.z());
}
