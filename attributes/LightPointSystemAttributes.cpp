// The attributes of light point systems: name, master intensity, the enabled flag
// and the animation state.
#include <attributes/AttributeFields.h>
#include <attributes/AttributeTool.h>
#include <attributes/LightPointSystemAttributeGui.h>

#include <selection/NodeSelections.h>

#include <display/DisplaySync.h>

#include <fltapi/LightPointRecords.h>

#include <FL/Fl_Value_Input.H>

#include <cstdint>
#include <vector>

namespace {

using fltapi::LightPointSystemRecord;

// The animation state is stored as the item the choice lists: 0 off, 1 on, 2 random.
// (The format's text has 0 and 1 the other way round; modelling tools store 1 for on,
// and OpenSceneGraph's reader reads them so.)
constexpr int lightPointSystemStateCodes[] = {0, 1, 2};

/// The Animation State item of a state code; -1 for a code without an item.
int lightPointSystemItemOf(int32_t code)
{
    for (int item = 0; item < 3; ++item)
        if (lightPointSystemStateCodes[item] == code) return item;
    return -1;
}


const char* const STATE_ITEMS[] = {"Off", "On", "Random"};

const LightPointSystemRecord& systemOf(const fltapi::Record& record)
{
    return static_cast<const LightPointSystemRecord&>(record);
}
LightPointSystemRecord& systemOf(fltapi::Record& record) { return static_cast<LightPointSystemRecord&>(record); }

AttributeField animationStateField()
{
    AttributeField field;
    field.label = "Animation State";
    field.type = AttributeField::CHOICE;
    field.items = {STATE_ITEMS[0], STATE_ITEMS[1], STATE_ITEMS[2]};
    // A code without an item shows no item (and is read as no value).
    field.read = [](const fltapi::Record& record, int) {
        const int32_t code = systemOf(record).getAnimationState();
        const int item = lightPointSystemItemOf(code);
        ScriptValue value = ScriptValue::ofText(item >= 0 ? STATE_ITEMS[item] : "");
        if (item < 0) value.number = code;
        return value;
    };
    field.write = [](AttributeWrite&, fltapi::Record& record, const ScriptValue& value, int) {
        for (int item = 0; item < 3; ++item)
            if (value.text == STATE_ITEMS[item]) systemOf(record).setAnimationState(lightPointSystemStateCodes[item]);
        return true;
    };
    // An undo gives back the code the system had, item or not.
    field.keep = [](const fltapi::Record& record, int) {
        KeptValue kept;
        kept.value = ScriptValue::ofNumber(systemOf(record).getAnimationState());
        return kept;
    };
    field.restore = [](AttributeWrite&, fltapi::Record& record, const KeptValue& kept, int) {
        systemOf(record).setAnimationState(static_cast<int32_t>(kept.value.number));
    };
    return field;
}

/// Mixed intensities show full intensity, not 0.
void showMixedIntensity(AttributeTool&, AttributeGui& panel, const std::vector<fltapi::Record*>& records)
{
    auto* gui = dynamic_cast<LightPointSystemAttributeGui*>(&panel);
    if (!gui || records.empty()) return;
    for (const fltapi::Record* record : records)
        if (systemOf(*record).getIntensity() != systemOf(*records.front()).getIntensity())
        {
            gui->intensity->value(1);
            return;
        }
}

void redisplaySystems(AttributeWrite& write, const std::vector<fltapi::Record*>& records)
{
    if (!write.sync || records.empty()) return;
    Sync::RecordSet changed(records.begin(), records.end());
    write.sync->updateRecords(changed, true, false, true);
}

} // namespace

const AttributeFieldTable& lightPointSystemAttributeFields()
{
    static const AttributeFieldTable table = [] {
        AttributeFieldTable made;
        made.records = &attributes::recordsOf<LightPointSystemSelection>;
        made.refuseRecord = &attributes::refuseExternallyReferenced;
        made.redisplay = &redisplaySystems;
        made.afterFill = &showMixedIntensity;
        made.fields = {
            attributes::nameField(),
            attributes::numberField<LightPointSystemRecord, &LightPointSystemRecord::getIntensity,
                                    &LightPointSystemRecord::setIntensity>("Intensity"),
            attributes::flagField<LightPointSystemRecord, &LightPointSystemRecord::isEnabled,
                                  &LightPointSystemRecord::setEnabled>("Enabled"),
            animationStateField(),
        };
        return made;
    }();
    return table;
}
