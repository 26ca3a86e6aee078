// The light point system panel's fill and applier: name, master intensity, the
// enabled flag and the animation state.
#include <attributes/AttributeTool.h>
#include <attributes/LightPointSystemAttributeGui.h>
#include <attributes/StoredNumbers.h>

#include <selection/NodeSelections.h>

#include <display/Sync.h>

#include <framework/ModelBase.h>

#include <fltapi/LightPointRecords.h>

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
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

} // namespace

void AttributeTool::fillLightPointSystemAttributes(LightPointSystemSelection* selection, const bool& show)
{
    if (!selection) return;
    LightPointSystemAttributeGui* gui = usePanel<LightPointSystemAttributeGui>();
    const LightPointSystemSelection::Records& systems = selection->getRecords();
    auto it = systems.begin();
    if (it != systems.end())
    {
        const LightPointSystemRecord* first = *it;
        for (Fl_Widget* widget : {static_cast<Fl_Widget*>(gui->name), static_cast<Fl_Widget*>(gui->intensity),
                                  static_cast<Fl_Widget*>(gui->enabled), static_cast<Fl_Widget*>(gui->animationState)})
            setNormalLook(widget);
        const std::string name = first->getName();
        gui->name->value(name.c_str());
        gui->intensity->value(first->getIntensity());
        gui->enabled->value(first->isEnabled() ? 1 : 0);
        // A code without an item shows no item (and is read as no value).
        gui->animationState->value(lightPointSystemItemOf(first->getAnimationState()));

        for (++it; it != systems.end(); ++it)
        {
            const LightPointSystemRecord* system = *it;
            if (system->getName() != name) setMixedLook(gui->name);
            if (system->getIntensity() != first->getIntensity())
            {
                setMixedLook(gui->intensity);
                // Mixed intensities show full intensity, not 0.
                gui->intensity->value(1);
            }
            if (system->isEnabled() != first->isEnabled()) setMixedLook(gui->enabled);
            if (system->getAnimationState() != first->getAnimationState()) setMixedLook(gui->animationState);
        }
    }
    showPanel(show);
}

void AttributeTool::applyLightPointSystemAttributes(LightPointSystemSelection* selection)
{
    auto* gui = dynamic_cast<LightPointSystemAttributeGui*>(getPanel());
    if (!selection || !gui || !model) return;
    AttributeCommand* cmd = getCommand();

    // A value the field cannot hold is refused for every system, before anything is written.
    float intensity = 1.0f;
    const bool intensityOk = !isChanged(gui->intensity) || attributes::floatField(*this, gui->intensity, intensity);

    // The selection may change under a rename (the selection list is refreshed).
    const std::vector<osg::ref_ptr<LightPointSystemRecord>> systems(selection->getRecords().begin(),
                                                                    selection->getRecords().end());
    Sync::RecordSet changed;
    for (const osg::ref_ptr<LightPointSystemRecord>& held : systems)
    {
        LightPointSystemRecord* system = held.get();
        if (system->isExternallyReferenced())
        {
            refuse("Can't apply attributes to externally referenced geometry.");
            continue;
        }
        if (isChanged(gui->name))
        {
            applyName(system, gui->name);
        }
        if (isChanged(gui->intensity) && intensityOk)
        {
            if (cmd) cmd->addOldValue(system, WidgetValue(gui->intensity, static_cast<double>(system->getIntensity())));
            system->setIntensity(intensity);
            if (cmd) cmd->addNewValue(WidgetValue(gui->intensity, static_cast<double>(system->getIntensity())));
        }
        if (isChanged(gui->enabled))
        {
            if (cmd) cmd->addOldValue(system, WidgetValue(gui->enabled, system->isEnabled()));
            system->setEnabled(gui->enabled->value() != 0);
            if (cmd) cmd->addNewValue(WidgetValue(gui->enabled, system->isEnabled()));
        }
        if (isChanged(gui->animationState))
        {
            const int32_t before = system->getAnimationState();
            if (cmd) cmd->addOldValue(system, WidgetValue(gui->animationState, lightPointSystemItemOf(before)));
            int64_t stored = 0;
            // An undo or redo gives back the code this panel found or wrote, items or not.
            if (!cmd && gui->rememberedFields.replayValue(system, gui->animationState, before, stored))
                system->setAnimationState(static_cast<int32_t>(stored));
            // Without an item there is no code to write.
            else if (gui->animationState->value() >= 0 && gui->animationState->value() < 3)
                system->setAnimationState(lightPointSystemStateCodes[gui->animationState->value()]);
            if (cmd)
            {
                gui->rememberedFields.remember(system, gui->animationState, before, system->getAnimationState());
                cmd->addNewValue(WidgetValue(gui->animationState, lightPointSystemItemOf(system->getAnimationState())));
            }
        }
        changed.insert(system);
    }
    if (sync && !changed.empty()) sync->updateRecords(changed, true, false, true);
    markModified();
}
