// The object panel's fill and applier.
#include <attributes/AttributeTool.h>
#include <attributes/ObjectAttributeGui.h>

#include <selection/NodeSelections.h>

#include <display/Sync.h>

#include <framework/ModelBase.h>

#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Value_Input.H>

#include <cmath>
#include <string>

namespace {

/// What the panel shows of an object's transparency: its opacity.
double opacityOf(const fltapi::ObjectRecord& object) { return 1.0 - object.getTransparency() / 65535.0; }

/// A flag of an object in the sense its check button shows it.
struct ObjectFlag
{
    Fl_Check_Button* ObjectAttributeGui::*button;
    bool (fltapi::ObjectRecord::*get)() const;
    void (fltapi::ObjectRecord::*set)(bool);
};

/// In the order the applier writes them.
const ObjectFlag FLAGS[] = {
    {&ObjectAttributeGui::flatShaded, &fltapi::ObjectRecord::isFlatShaded, &fltapi::ObjectRecord::setFlatShaded},
    {&ObjectAttributeGui::shadow, &fltapi::ObjectRecord::isShadow, &fltapi::ObjectRecord::setShadow},
    {&ObjectAttributeGui::illuminated, &fltapi::ObjectRecord::isIlluminated, &fltapi::ObjectRecord::setIlluminated},
    {&ObjectAttributeGui::displayAtDusk, &fltapi::ObjectRecord::isDisplayAtDusk,
     &fltapi::ObjectRecord::setDisplayAtDusk},
    {&ObjectAttributeGui::displayInDaylight, &fltapi::ObjectRecord::isDisplayInDaylight,
     &fltapi::ObjectRecord::setDisplayInDaylight},
    {&ObjectAttributeGui::displayAtNight, &fltapi::ObjectRecord::isDisplayAtNight,
     &fltapi::ObjectRecord::setDisplayAtNight},
};

} // namespace

void AttributeTool::fillObjectAttributes(ObjectSelection* selection, const bool& show)
{
    ObjectAttributeGui* gui = usePanel<ObjectAttributeGui>();
    const ObjectSelection::Records& records = selection->getRecords();
    if (records.empty())
    {
        showPanel(show);
        return;
    }
    const fltapi::ObjectRecord& first = **records.begin();
    const std::string name = first.getName();
    gui->name->value(name.c_str());
    setNormalLook(gui->name);
    gui->transparency->value(opacityOf(first));
    setNormalLook(gui->transparency);
    for (const ObjectFlag& flag : FLAGS)
    {
        (gui->*flag.button)->value((first.*flag.get)() ? 1 : 0);
        setNormalLook(gui->*flag.button);
    }
    // Compared with the first object, so that a widget once mixed stays mixed.
    bool nameMixed = false, transparencyMixed = false;
    bool flagMixed[sizeof FLAGS / sizeof FLAGS[0]] = {};
    for (const fltapi::ObjectRecord* object : records)
    {
        if (object == &first) continue;
        if (!nameMixed && object->getName() != name)
        {
            nameMixed = true;
            setMixedLook(gui->name);
        }
        if (!transparencyMixed && object->getTransparency() != first.getTransparency())
        {
            transparencyMixed = true;
            setMixedLook(gui->transparency);
        }
        for (size_t i = 0; i < sizeof FLAGS / sizeof FLAGS[0]; ++i)
            if (!flagMixed[i] && (object->*FLAGS[i].get)() != (first.*FLAGS[i].get)())
            {
                flagMixed[i] = true;
                setMixedLook(gui->*FLAGS[i].button);
            }
    }
    showPanel(show);
}

void AttributeTool::applyObjectAttributes(ObjectSelection* selection)
{
    auto* gui = dynamic_cast<ObjectAttributeGui*>(getPanel());
    if (!gui || !selection) return;
    const std::string name = gui->name->value() ? gui->name->value() : "";
    const double opacity = gui->transparency->value();
    // Halves are rounded away from zero: 0.5 gives 65535 - 32768 = 32767.
    const double transparency = 65535.0 - std::round(opacity * 65535.0);
    const bool transparencyValid = transparency >= 0.0 && transparency <= 65535.0;
    Sync::RecordSet changed;
    for (fltapi::ObjectRecord* object : selection->getRecords())
    {
        if (object->isExternallyReferenced())
        {
            refuse("Can't apply attributes to externally referenced geometry.");
            continue;
        }
        if (isChanged(gui->name))
        {
            applyName(object, gui->name);
        }
        if (isChanged(gui->transparency))
        {
            if (command) command->addOldValue(object, WidgetValue(gui->transparency, opacityOf(*object)));
            // A value outside 0 to 1 leaves the object's transparency as it is.
            if (transparencyValid) object->setTransparency(static_cast<unsigned>(transparency));
            if (command) command->addNewValue(WidgetValue(gui->transparency, opacity));
        }
        for (const ObjectFlag& flag : FLAGS)
        {
            Fl_Check_Button* button = gui->*flag.button;
            if (!isChanged(button)) continue;
            const bool on = button->value() != 0;
            if (command) command->addOldValue(object, WidgetValue(button, (object->*flag.get)()));
            (object->*flag.set)(on);
            if (command) command->addNewValue(WidgetValue(button, on));
        }
        changed.insert(object);
    }
    if (sync && !changed.empty()) sync->updateRecords(changed, true, false, false);
    markModified();
}
