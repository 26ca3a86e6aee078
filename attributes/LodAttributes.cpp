// The attributes of LOD records: name, switch distances, transition, the range flags
// and the LOD centre; and the centre taken from the selection pivot.
#include <attributes/AttributeFields.h>
#include <attributes/AttributeTool.h>
#include <attributes/LodAttributeGui.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <display/DisplaySync.h>

#include <framework/ModelBase.h>

#include <fltapi/LodSwitchDofRecords.h>

#include <FL/Fl_Value_Input.H>

#include <vector>

namespace {

using fltapi::LodRecord;

/// One coordinate of the centre; the centre is written whole, the other two as the
/// record has them.
template <int Axis>
AttributeField centerField(const char* label)
{
    AttributeField field;
    field.label = label;
    field.type = AttributeField::NUMBER;
    field.read = [](const fltapi::Record& record, int) {
        return ScriptValue::ofNumber(static_cast<const LodRecord&>(record).getCenter()[Axis]);
    };
    field.write = [](AttributeWrite&, fltapi::Record& record, const ScriptValue& value, int) {
        auto& lod = static_cast<LodRecord&>(record);
        osg::Vec3d center = lod.getCenter();
        center[Axis] = value.number;
        lod.setCenter(center);
        return true;
    };
    return field;
}

/// The display's LOD states are built again where the ranges changed.
void redisplayLods(AttributeWrite& write, const std::vector<fltapi::Record*>& records)
{
    if (!write.sync || records.empty()) return;
    Sync::RecordSet changed(records.begin(), records.end());
    write.sync->updateRecords(changed, true, false, true);
}

} // namespace

const AttributeFieldTable& lodAttributeFields()
{
    using attributes::flagField;
    using attributes::numberField;
    static const AttributeFieldTable table = [] {
        AttributeFieldTable made;
        made.records = &attributes::recordsOf<LodSelection>;
        made.refuseRecord = &attributes::refuseExternallyReferenced;
        made.redisplay = &redisplayLods;
        made.fields = {
            attributes::nameField(),
            numberField<LodRecord, &LodRecord::getSwitchInDistance, &LodRecord::setSwitchInDistance>("Switch In"),
            numberField<LodRecord, &LodRecord::getSwitchOutDistance, &LodRecord::setSwitchOutDistance>("Switch Out"),
            numberField<LodRecord, &LodRecord::getTransitionRange, &LodRecord::setTransitionRange>("Transition"),
            flagField<LodRecord, &LodRecord::isUsePreviousSlantRange, &LodRecord::setUsePreviousSlantRange>(
                "Use Previous Slant Range"),
            flagField<LodRecord, &LodRecord::isAdditiveLodsBelow, &LodRecord::setAdditiveLodsBelow>(
                "Additive LODs Below"),
            centerField<0>("LOD Center x"),
            centerField<1>("LOD Center y"),
            centerField<2>("LOD Center z"),
            flagField<LodRecord, &LodRecord::isFreezeCenter, &LodRecord::setFreezeCenter>("Freeze LOD Center"),
        };
        return made;
    }();
    return table;
}

void LodAttributeGui::centerFromPivot()
{
    // The centre fields of the tool's panel, from the pivot of the tool's document.
    auto* gui = tool ? dynamic_cast<LodAttributeGui*>(tool->getPanel()) : nullptr;
    const SelectionSet* selection = tool && tool->getModel() ? tool->getModel()->getSelectionSet() : nullptr;
    if (!gui || !selection) return;
    // The pivot as it is, in world coordinates: the LOD's own space is not asked.
    const osg::Vec3d pivot = selection->getPivot();
    gui->centerX->value(pivot.x());
    gui->centerY->value(pivot.y());
    gui->centerZ->value(pivot.z());
}
