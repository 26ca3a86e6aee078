// The indexed light point panel's fill and applier, and the names of the light point
// palette entries that its indexes name.
#include <attributes/AttributeTool.h>
#include <attributes/Replications.h>
#include <attributes/IndexedLightPointAttributeGui.h>
#include <attributes/StoredNumbers.h>

#include <selection/NodeSelections.h>

#include <display/Sync.h>

#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>

#include <fltapi/AncillaryRecords.h>
#include <fltapi/FltFile.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/MorePaletteRecords.h>

#include <FL/Fl_Input.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Value_Input.H>

#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using attributes::replicationsOf;

using fltapi::IndexedLightPointRecord;

/// The name of the first palette record of `entries` whose stored index is `index`;
/// empty for a negative index or none.
template <class Entry>
std::string indexedLightPointEntryName(const std::vector<Entry*>& entries, int index)
{
    if (index < 0) return {};
    for (const Entry* entry : entries)
        if (entry && entry->getIndex() == index) return entry->getName();
    return {};
}

/// An index as the record stores it: -1 (none) or a palette entry's index.
bool indexedLightPointIndex(AttributeTool& tool, Fl_Value_Input* input, int32_t& value)
{
    return attributes::integerField(tool, input, -1, INT32_MAX, value);
}

} // namespace

void AttributeTool::fillIndexedLightPointAttributes(LightPointSelection* selection, const bool& show)
{
    if (!selection) return;
    IndexedLightPointAttributeGui* gui = usePanel<IndexedLightPointAttributeGui>();
    const LightPointSelection::IndexedLightPoints& lights = selection->getIndexedLightPoints();
    auto it = lights.begin();
    if (it != lights.end())
    {
        const IndexedLightPointRecord* first = *it;
        for (Fl_Widget* widget : {static_cast<Fl_Widget*>(gui->name), static_cast<Fl_Widget*>(gui->appearanceIndex),
                                  static_cast<Fl_Widget*>(gui->animationIndex), static_cast<Fl_Widget*>(gui->drawOrder),
                                  static_cast<Fl_Widget*>(gui->replications)})
            setNormalLook(widget);
        const std::string name = first->getName();
        gui->name->value(name.c_str());
        gui->appearanceIndex->value(first->getAppearanceIndex());
        gui->animationIndex->value(first->getAnimationIndex());
        updateLightPointPaletteNames();
        gui->drawOrder->value(first->getDrawOrder());
        const int replications = replicationsOf(first);
        gui->replications->value(replications);

        for (++it; it != lights.end(); ++it)
        {
            const IndexedLightPointRecord* light = *it;
            if (light->getName() != name) setMixedLook(gui->name);
            if (light->getAppearanceIndex() != first->getAppearanceIndex())
            {
                setMixedLook(gui->appearanceIndex);
                gui->appearanceName->value("");
            }
            if (light->getAnimationIndex() != first->getAnimationIndex())
            {
                setMixedLook(gui->animationIndex);
                gui->animationName->value("");
            }
            if (light->getDrawOrder() != first->getDrawOrder()) setMixedLook(gui->drawOrder);
            if (replicationsOf(light) != replications) setMixedLook(gui->replications);
        }
    }
    showPanel(show);
}

void AttributeTool::updateLightPointPaletteNames()
{
    auto* gui = dynamic_cast<IndexedLightPointAttributeGui*>(getPanel());
    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    if (!gui || !file) return;
    // Truncated as the applier stores it; an index no int holds names no entry.
    const auto indexOf = [](const Fl_Value_Input* input) {
        const double whole = std::trunc(input->value());
        return whole >= INT_MIN && whole <= INT_MAX ? static_cast<int>(whole) : -1;
    };
    gui->appearanceName->value(
        indexedLightPointEntryName(file->getLightPointAppearancePalettes(), indexOf(gui->appearanceIndex)).c_str());
    gui->animationName->value(
        indexedLightPointEntryName(file->getLightPointAnimationPalettes(), indexOf(gui->animationIndex)).c_str());
}

void AttributeTool::applyIndexedLightPointAttributes(LightPointSelection* selection)
{
    auto* gui = dynamic_cast<IndexedLightPointAttributeGui*>(getPanel());
    if (!selection || !gui || !model) return;
    // This panel shows indexed light points only: a selection with inline ones is
    // not what it was filled from.
    if (!selection->getLightPoints().empty())
    {
        if (!isQuiet())
            Messenger::instance()->warning(
                "Can't handle attributes for inline and indexed light points at the same time.");
        return;
    }
    AttributeCommand* cmd = getCommand();

    // Values the fields cannot hold are refused for every light point, before anything is written.
    int32_t appearance = -1, animation = -1, drawOrder = 0;
    int replications = 0;
    const bool appearanceOk =
        !isChanged(gui->appearanceIndex) || indexedLightPointIndex(*this, gui->appearanceIndex, appearance);
    const bool animationOk =
        !isChanged(gui->animationIndex) || indexedLightPointIndex(*this, gui->animationIndex, animation);
    const bool drawOrderOk =
        !isChanged(gui->drawOrder) || attributes::integerField(*this, gui->drawOrder, INT32_MIN, INT32_MAX, drawOrder);
    // The count is a signed 16-bit number in the file; 0 or less means none.
    const bool replicationsOk = !isChanged(gui->replications) ||
                                attributes::integerField(*this, gui->replications, INT32_MIN, 32767, replications);

    // The selection may change under a rename (the selection list is refreshed).
    const std::vector<osg::ref_ptr<IndexedLightPointRecord>> lights(selection->getIndexedLightPoints().begin(),
                                                                    selection->getIndexedLightPoints().end());
    Sync::RecordSet changed;
    for (const osg::ref_ptr<IndexedLightPointRecord>& held : lights)
    {
        IndexedLightPointRecord* light = held.get();
        if (light->isExternallyReferenced())
        {
            refuse("Can't apply attributes to externally referenced geometry.");
            continue;
        }
        if (isChanged(gui->name))
        {
            applyName(light, gui->name);
        }
        if (isChanged(gui->appearanceIndex) && appearanceOk)
        {
            if (cmd)
                cmd->addOldValue(light,
                                 WidgetValue(gui->appearanceIndex, static_cast<double>(light->getAppearanceIndex())));
            light->setAppearanceIndex(appearance);
            if (cmd)
                cmd->addNewValue(WidgetValue(gui->appearanceIndex, static_cast<double>(light->getAppearanceIndex())));
        }
        if (isChanged(gui->animationIndex) && animationOk)
        {
            if (cmd)
                cmd->addOldValue(light,
                                 WidgetValue(gui->animationIndex, static_cast<double>(light->getAnimationIndex())));
            light->setAnimationIndex(animation);
            if (cmd)
                cmd->addNewValue(WidgetValue(gui->animationIndex, static_cast<double>(light->getAnimationIndex())));
        }
        if (isChanged(gui->drawOrder) && drawOrderOk)
        {
            if (cmd) cmd->addOldValue(light, WidgetValue(gui->drawOrder, static_cast<double>(light->getDrawOrder())));
            light->setDrawOrder(drawOrder);
            if (cmd) cmd->addNewValue(WidgetValue(gui->drawOrder, static_cast<double>(light->getDrawOrder())));
        }
        if (isChanged(gui->replications) && replicationsOk)
        {
            if (cmd)
                cmd->addOldValue(
                    light, WidgetValue(gui->replications, static_cast<double>(replicationsOf(light))));
            gui->removedReplicates.setReplications(light, replications);
            if (cmd)
                cmd->addNewValue(
                    WidgetValue(gui->replications, static_cast<double>(replicationsOf(light))));
        }
        changed.insert(light);
    }
    if (sync && !changed.empty()) sync->updateRecords(changed, true, false, true);
    markModified();
}
