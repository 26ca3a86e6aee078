// The attributes of indexed light points, and the names of the light point palette
// entries that the panel's indexes name.
#include <attributes/AttributeFields.h>
#include <attributes/AttributeTool.h>
#include <attributes/IndexedLightPointAttributeGui.h>

#include <selection/NodeSelections.h>

#include <display/DisplaySync.h>

#include <framework/ModelBase.h>

#include <fltapi/FltFile.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/MorePaletteRecords.h>

#include <FL/Fl_Output.H>
#include <FL/Fl_Value_Input.H>

#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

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

/// The indexed light points of a selection; none when inline ones are selected with
/// them (the panel shows indexed light points only).
std::vector<fltapi::Record*> indexedLightPoints(Selection* selection)
{
    std::vector<fltapi::Record*> records;
    auto* lights = dynamic_cast<LightPointSelection*>(selection);
    if (!lights || !lights->getLightPoints().empty()) return records;
    for (IndexedLightPointRecord* light : lights->getIndexedLightPoints()) records.push_back(light);
    return records;
}

/// The palette entries' names beside the indexes; none beside an index the light
/// points disagree on.
void showPaletteNames(AttributeTool&, AttributeGui& panel, const std::vector<fltapi::Record*>& records)
{
    auto* gui = dynamic_cast<IndexedLightPointAttributeGui*>(&panel);
    if (!gui || records.empty()) return;
    gui->updatePaletteNames();
    const auto& first = static_cast<const IndexedLightPointRecord&>(*records.front());
    for (const fltapi::Record* record : records)
    {
        const auto& light = static_cast<const IndexedLightPointRecord&>(*record);
        if (light.getAppearanceIndex() != first.getAppearanceIndex()) gui->appearanceName->value("");
        if (light.getAnimationIndex() != first.getAnimationIndex()) gui->animationName->value("");
    }
}

void redisplayLightPoints(AttributeWrite& write, const std::vector<fltapi::Record*>& records)
{
    if (!write.sync || records.empty()) return;
    Sync::RecordSet changed(records.begin(), records.end());
    write.sync->updateRecords(changed, true, false, true);
}

} // namespace

const AttributeFieldTable& indexedLightPointAttributeFields()
{
    using attributes::integerField;
    using Light = IndexedLightPointRecord;
    static const AttributeFieldTable table = [] {
        AttributeFieldTable made;
        made.records = &indexedLightPoints;
        made.refuseRecord = &attributes::refuseExternallyReferenced;
        made.redisplay = &redisplayLightPoints;
        made.afterFill = &showPaletteNames;
        // An index is -1 (none) or a palette entry's index.
        made.fields = {
            attributes::nameField(),
            integerField<Light, &Light::getAppearanceIndex, &Light::setAppearanceIndex>("Appearance Index", -1,
                                                                                         INT32_MAX),
            integerField<Light, &Light::getAnimationIndex, &Light::setAnimationIndex>("Animation Index", -1,
                                                                                       INT32_MAX),
            integerField<Light, &Light::getDrawOrder, &Light::setDrawOrder>("Calligraphic Draw Order", INT32_MIN,
                                                                            INT32_MAX),
            attributes::replicationsField(),
        };
        return made;
    }();
    return table;
}

void IndexedLightPointAttributeGui::updatePaletteNames()
{
    // The names are those of the tool's document, shown in the tool's panel.
    ModelBase* model = tool ? tool->getModel() : nullptr;
    auto* gui = tool ? dynamic_cast<IndexedLightPointAttributeGui*>(tool->getPanel()) : nullptr;
    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    if (!gui || !file) return;
    // Truncated as the apply stores it; an index no int holds names no entry.
    const auto indexOf = [](const Fl_Value_Input* input) {
        const double whole = std::trunc(input->value());
        return whole >= INT_MIN && whole <= INT_MAX ? static_cast<int>(whole) : -1;
    };
    gui->appearanceName->value(
        indexedLightPointEntryName(file->getLightPointAppearancePalettes(), indexOf(gui->appearanceIndex)).c_str());
    gui->animationName->value(
        indexedLightPointEntryName(file->getLightPointAnimationPalettes(), indexOf(gui->animationIndex)).c_str());
}
