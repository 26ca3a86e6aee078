// The attributes of object records.
#include <attributes/AttributeFields.h>

#include <selection/NodeSelections.h>

#include <fltapi/PrimaryRecords.h>

#include <cmath>

namespace {

using fltapi::ObjectRecord;

/// What the panel shows of an object's transparency: its opacity.
double opacityOf(const ObjectRecord& object) { return 1.0 - object.getTransparency() / 65535.0; }

AttributeField transparencyField()
{
    AttributeField field;
    field.label = "Transparency";
    field.type = AttributeField::NUMBER;
    field.read = [](const fltapi::Record& record, int) {
        return ScriptValue::ofNumber(opacityOf(static_cast<const ObjectRecord&>(record)));
    };
    field.write = [](AttributeWrite&, fltapi::Record& record, const ScriptValue& value, int) {
        // Halves are rounded away from zero: 0.5 gives 65535 - 32768 = 32767.
        const double transparency = 65535.0 - std::round(value.number * 65535.0);
        // A value outside 0 to 1 leaves the object's transparency as it is.
        if (transparency >= 0.0 && transparency <= 65535.0)
            static_cast<ObjectRecord&>(record).setTransparency(static_cast<unsigned>(transparency));
        return true;
    };
    return field;
}

} // namespace

const AttributeFieldTable& objectAttributeFields()
{
    using attributes::flagField;
    static const AttributeFieldTable table = [] {
        AttributeFieldTable made;
        made.records = &attributes::recordsOf<ObjectSelection>;
        made.refuseRecord = &attributes::refuseExternallyReferenced;
        made.fields = {
            attributes::nameField(),
            transparencyField(),
            flagField<ObjectRecord, &ObjectRecord::isFlatShaded, &ObjectRecord::setFlatShaded>("Flat Shaded"),
            flagField<ObjectRecord, &ObjectRecord::isShadow, &ObjectRecord::setShadow>("Shadow"),
            flagField<ObjectRecord, &ObjectRecord::isIlluminated, &ObjectRecord::setIlluminated>("Illuminated"),
            flagField<ObjectRecord, &ObjectRecord::isDisplayAtDusk, &ObjectRecord::setDisplayAtDusk>(
                "Display At Dusk"),
            flagField<ObjectRecord, &ObjectRecord::isDisplayInDaylight, &ObjectRecord::setDisplayInDaylight>(
                "Display In Daylight"),
            flagField<ObjectRecord, &ObjectRecord::isDisplayAtNight, &ObjectRecord::setDisplayAtNight>(
                "Display At Night"),
        };
        return made;
    }();
    return table;
}
