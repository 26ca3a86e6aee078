// The attributes of inline light points: the back colour word that three fields
// write together, and what the panel shows beyond the fields.
#include <attributes/AttributeFields.h>
#include <attributes/AttributeTool.h>
#include <attributes/LightPointAttributeGui.h>

#include <selection/NodeSelections.h>

#include <display/DisplaySync.h>

#include <framework/AttributeValues.h>
#include <framework/ModelBase.h>

#include <fltapi/FltFile.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/PaletteRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using fltapi::LightPointRecord;

const LightPointRecord& inlineLpOf(const fltapi::Record& record)
{
    return static_cast<const LightPointRecord&>(record);
}
LightPointRecord& inlineLpOf(fltapi::Record& record) { return static_cast<LightPointRecord&>(record); }

/// The inline light points of a selection; none when indexed ones are selected with
/// them (no panel shows both kinds).
std::vector<fltapi::Record*> inlineLightPoints(Selection* selection)
{
    std::vector<fltapi::Record*> records;
    auto* lights = dynamic_cast<LightPointSelection*>(selection);
    if (!lights || !lights->getIndexedLightPoints().empty()) return records;
    for (LightPointRecord* light : lights->getLightPoints()) records.push_back(light);
    return records;
}

std::string refuseInlineLpMixedKinds(Selection* selection)
{
    auto* lights = dynamic_cast<LightPointSelection*>(selection);
    if (!lights || lights->getLightPoints().empty() || lights->getIndexedLightPoints().empty()) return {};
    return "Can't handle attributes for inline and indexed light points at the same time.";
}

/// A float kept for undo as its very bits (a NaN's payload and a negative zero too).
KeptValue keptFloatBits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    KeptValue kept;
    kept.value = ScriptValue::ofNumber(bits);
    return kept;
}

/// The float whose bits `kept` holds.
float floatOfKeptBits(const KeptValue& kept)
{
    const auto bits = static_cast<uint32_t>(kept.value.number);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

/// A float row by getter and setter; its undo puts back the very bits stored.
template <float (LightPointRecord::*Get)() const, void (LightPointRecord::*Set)(float)>
AttributeField inlineLpFloatRow(const char* label)
{
    AttributeField field = attributes::numberField<LightPointRecord, Get, Set>(label);
    field.keep = [](const fltapi::Record& record, int) { return keptFloatBits((inlineLpOf(record).*Get)()); };
    field.restore = [](AttributeWrite&, fltapi::Record& record, const KeptValue& kept, int) {
        (inlineLpOf(record).*Set)(floatOfKeptBits(kept));
    };
    return field;
}

/// A component of the rotation axis: the other two stay as the light point has them.
template <int Component>
AttributeField inlineLpAxisRow(const char* label)
{
    AttributeField field;
    field.label = label;
    field.type = AttributeField::NUMBER;
    field.read = [](const fltapi::Record& record, int) {
        return ScriptValue::ofNumber(inlineLpOf(record).getRotationAxis()[Component]);
    };
    field.write = [](AttributeWrite&, fltapi::Record& record, const ScriptValue& value, int) {
        osg::Vec3f axis = inlineLpOf(record).getRotationAxis();
        axis[Component] = static_cast<float>(value.number);
        inlineLpOf(record).setRotationAxis(axis);
        return true;
    };
    field.keep = [](const fltapi::Record& record, int) {
        return keptFloatBits(inlineLpOf(record).getRotationAxis()[Component]);
    };
    field.restore = [](AttributeWrite&, fltapi::Record& record, const KeptValue& kept, int) {
        osg::Vec3f axis = inlineLpOf(record).getRotationAxis();
        axis[Component] = floatOfKeptBits(kept);
        inlineLpOf(record).setRotationAxis(axis);
    };
    return field;
}

/// A choice whose item is the code the light point stores. A code without an item
/// shows the first item, as a new panel does; its undo gives the code back.
template <auto Get, auto Set, const char* const* Items, int Count>
AttributeField inlineLpChoiceRow(const char* label)
{
    AttributeField field;
    field.label = label;
    field.type = AttributeField::CHOICE;
    field.items.assign(Items, Items + Count);
    field.read = [](const fltapi::Record& record, int) {
        const int code = static_cast<int>((inlineLpOf(record).*Get)());
        return ScriptValue::ofText(Items[code >= 0 && code < Count ? code : 0]);
    };
    field.write = [](AttributeWrite&, fltapi::Record& record, const ScriptValue& value, int) {
        for (int item = 0; item < Count; ++item)
            if (value.text == Items[item]) (inlineLpOf(record).*Set)(item);
        return true;
    };
    field.keep = [](const fltapi::Record& record, int) {
        KeptValue kept;
        kept.value = ScriptValue::ofNumber((inlineLpOf(record).*Get)());
        return kept;
    };
    field.restore = [](AttributeWrite&, fltapi::Record& record, const KeptValue& kept, int) {
        (inlineLpOf(record).*Set)(static_cast<int>(kept.value.number));
    };
    return field;
}

const char* const INLINE_LP_DISPLAY_MODES[] = {"Raster", "Calligraphic", "Either"};
const char* const INLINE_LP_DIRECTIONS[] = {"Omnidirectional", "Unidirectional", "Bidirectional"};
const char* const INLINE_LP_QUALITIES[] = {"Low", "Medium", "High"};
const char* const INLINE_LP_RANGE_MODES[] = {"Depth Buffer", "Slant Range"};
const char* const INLINE_LP_RANDOMIZE_ITEMS[] = {"Off", "Low", "Medium", "High"};

/// The flags word of a light point, and its three randomize bits: an item writes two
/// of them and clears the third, an undo gives all three back.
constexpr uint64_t INLINE_LP_FLAGS = 140;
constexpr uint32_t INLINE_LP_RANDOMIZE_BITS = 0x07000000u;

AttributeField inlineLpRandomizeRow()
{
    AttributeField field = inlineLpChoiceRow<&LightPointRecord::getRandomizeIntensity,
                                         &LightPointRecord::setRandomizeIntensity, INLINE_LP_RANDOMIZE_ITEMS, 4>(
        "Randomize Intensity");
    field.keep = [](const fltapi::Record& record, int) {
        KeptValue kept;
        kept.value = ScriptValue::ofNumber(record.getField<uint32_t>(INLINE_LP_FLAGS) & INLINE_LP_RANDOMIZE_BITS);
        return kept;
    };
    field.restore = [](AttributeWrite&, fltapi::Record& record, const KeptValue& kept, int) {
        record.setFlags(INLINE_LP_FLAGS, INLINE_LP_RANDOMIZE_BITS, false);
        record.setFlags(INLINE_LP_FLAGS, static_cast<uint32_t>(kept.value.number) & INLINE_LP_RANDOMIZE_BITS, true);
    };
    return field;
}

// The back colour word is a palette entry times 128 plus an intensity; -1 (entry -1,
// intensity 127 by the same shift and mask) is no colour. Index, Intensity and the
// check box write it together: their writers note what they were given, and the word
// is written once the light point's rows are written, so that every row's undo finds
// the word as it was before the apply.

/// The integer part of `value` held to `minimum`..`maximum` (values outside were
/// refused before; this keeps the conversion defined).
int32_t inlineLpWholeOf(double value, int32_t minimum, int32_t maximum)
{
    const double whole = std::trunc(value);
    if (!(whole >= minimum)) return minimum;
    if (whole > maximum) return maximum;
    return static_cast<int32_t>(whole);
}

constexpr int32_t INLINE_LP_MAX_BACK_INDEX = INT32_MAX / 128 - 1;

/// What one apply writes into the back colour words.
struct InlineLpBackColorWrites
{
    struct Given
    {
        bool index = false, intensity = false, enabled = false;
        double indexValue = 0.0, intensityValue = 0.0;
    };
    /// A part was refused: no word is written.
    bool refused = false;
    /// Per light point, what its rows were given; gone once its word is written.
    std::map<fltapi::Record*, Given> given;
};

int32_t inlineLpBackIndexOf(int32_t word) { return word >> 7; }
int32_t inlineLpBackIntensityOf(int32_t word) { return word & 127; }

/// The word `was` becomes: from both parts when the check box or Index was given (a
/// part not given is the light point's own; an entry below 0 is no colour), else
/// from the light point's word with the intensity given.
int32_t inlineLpBackColorWord(int32_t was, const InlineLpBackColorWrites::Given& given)
{
    if (given.enabled || given.index)
    {
        const int32_t index =
            given.index ? inlineLpWholeOf(given.indexValue, -1, INLINE_LP_MAX_BACK_INDEX) : inlineLpBackIndexOf(was);
        const int32_t intensity =
            given.intensity ? inlineLpWholeOf(given.intensityValue, 0, 127) : inlineLpBackIntensityOf(was);
        return index > -1 ? index * 128 + intensity : -1;
    }
    if (given.intensity)
        return static_cast<int32_t>((static_cast<uint32_t>(was) & ~127u) |
                                    static_cast<uint32_t>(inlineLpWholeOf(given.intensityValue, 0, 127)));
    return was;
}

KeptValue keepInlineLpBackColor(const fltapi::Record& record, int)
{
    KeptValue kept;
    kept.value = ScriptValue::ofNumber(inlineLpOf(record).getBackColor());
    return kept;
}

void restoreInlineLpBackColor(AttributeWrite&, fltapi::Record& record, const KeptValue& kept, int)
{
    inlineLpOf(record).setBackColor(static_cast<int32_t>(kept.value.number));
}

/// A part of the word: Index or Intensity.
template <bool Index>
AttributeField inlineLpBackColorPartRow(const char* label)
{
    AttributeField field;
    field.label = label;
    field.type = AttributeField::NUMBER;
    field.read = [](const fltapi::Record& record, int) {
        const int32_t word = inlineLpOf(record).getBackColor();
        return ScriptValue::ofNumber(Index ? inlineLpBackIndexOf(word) : inlineLpBackIntensityOf(word));
    };
    field.write = [](AttributeWrite& write, fltapi::Record& record, const ScriptValue& value, int) {
        InlineLpBackColorWrites::Given& given = write.held<InlineLpBackColorWrites>().given[&record];
        (Index ? given.index : given.intensity) = true;
        (Index ? given.indexValue : given.intensityValue) = value.number;
        return true;
    };
    field.keep = &keepInlineLpBackColor;
    field.restore = &restoreInlineLpBackColor;
    return field;
}

AttributeField inlineLpBackColorEnabledRow()
{
    AttributeField field = attributes::flagField<LightPointRecord, &LightPointRecord::getUseBackColor,
                                                 &LightPointRecord::setUseBackColor>("Back Color Enabled");
    field.write = [](AttributeWrite& write, fltapi::Record& record, const ScriptValue& value, int) {
        inlineLpOf(record).setUseBackColor(value.flag);
        write.held<InlineLpBackColorWrites>().given[&record].enabled = true;
        return true;
    };
    field.keep = [](const fltapi::Record& record, int) {
        KeptValue kept;
        kept.value = ScriptValue::ofFlag(inlineLpOf(record).getUseBackColor());
        kept.value.number = inlineLpOf(record).getBackColor();
        return kept;
    };
    field.restore = [](AttributeWrite&, fltapi::Record& record, const KeptValue& kept, int) {
        inlineLpOf(record).setUseBackColor(kept.value.flag);
        inlineLpOf(record).setBackColor(static_cast<int32_t>(kept.value.number));
    };
    return field;
}

void writeInlineLpBackColor(AttributeWrite& write, fltapi::Record& record, const std::vector<const AttributeField*>&)
{
    InlineLpBackColorWrites& writes = write.held<InlineLpBackColorWrites>();
    const auto found = writes.given.find(&record);
    if (found == writes.given.end()) return;
    const InlineLpBackColorWrites::Given given = found->second;
    writes.given.erase(found);
    if (writes.refused) return;
    LightPointRecord& light = inlineLpOf(record);
    light.setBackColor(inlineLpBackColorWord(light.getBackColor(), given));
}

/// The change of the row labelled `label` in `changes`; null without one.
FieldChange* inlineLpChangeOf(std::vector<FieldChange>& changes, const char* label)
{
    for (FieldChange& change : changes)
        if (std::string(change.field->label) == label) return &change;
    return nullptr;
}

/// Adds the change of the row `label` with `value` in the order of the rows.
void addInlineLpChange(std::vector<FieldChange>& changes, const char* label, double value)
{
    const AttributeField* field = lightPointAttributeFields().find(label);
    if (!field) return;
    changes.push_back({field, ScriptValue::ofNumber(value), 0});
    std::stable_sort(changes.begin(), changes.end(),
                     [](const FieldChange& a, const FieldChange& b) { return a.field < b.field; });
}

/// Index and Intensity given with the check box, or Index alone taking no colour: the
/// parts the word is written from are given too, so that the script line of the apply
/// names them (what the records agree on, and the intensity of no colour). A part
/// the word cannot hold refuses the whole word.
void completeInlineLpBackColor(AttributeWrite& write, std::vector<FieldChange>& changes,
                       const std::vector<fltapi::Record*>& records)
{
    InlineLpBackColorWrites& writes = write.held<InlineLpBackColorWrites>();
    const FieldChange* indexChange = inlineLpChangeOf(changes, "Back Color Index");
    const FieldChange* intensityChange = inlineLpChangeOf(changes, "Back Color Intensity");
    const bool index = indexChange != nullptr, intensity = intensityChange != nullptr;
    const double indexValue = index ? indexChange->value.number : 0.0;
    const double intensityValue = intensity ? intensityChange->value.number : 0.0;
    // An entry must leave room in the word for its 128 intensities; an intensity
    // outside 0..127 would change the entry.
    const auto outside = [](double value, double minimum, double maximum) {
        const double whole = std::trunc(value);
        return !(whole >= minimum && whole <= maximum);
    };
    if (index && outside(indexValue, INT32_MIN, INLINE_LP_MAX_BACK_INDEX))
    {
        write.refuse(attributes::invalidValueMessage(indexValue, "Back Color Index"));
        writes.refused = true;
    }
    if (intensity && outside(intensityValue, 0, 127))
    {
        write.refuse(attributes::invalidValueMessage(intensityValue, "Back Color Intensity"));
        writes.refused = true;
    }
    if (writes.refused)
    {
        changes.erase(std::remove_if(changes.begin(), changes.end(),
                                     [](const FieldChange& change) {
                                         const std::string label = change.field->label;
                                         return label == "Back Color Index" || label == "Back Color Intensity";
                                     }),
                      changes.end());
        return;
    }
    const AttributeFieldTable& table = lightPointAttributeFields();
    const auto agreed = [&](const char* label, ScriptValue& value) {
        bool same = false;
        value = attributes::readAgreed(*table.find(label), records, 0, &same);
        return same;
    };
    ScriptValue value;
    if (inlineLpChangeOf(changes, "Back Color Enabled"))
    {
        if (!index && agreed("Back Color Index", value)) addInlineLpChange(changes, "Back Color Index", value.number);
        if (!intensity && agreed("Back Color Intensity", value))
            addInlineLpChange(changes, "Back Color Intensity", value.number);
        return;
    }
    if (!index || intensity || inlineLpWholeOf(indexValue, -1, INLINE_LP_MAX_BACK_INDEX) > -1) return;
    // No colour: the intensity goes with it, named when the first light point written
    // had a colour, or, with more to write, when they agree on the intensity.
    std::vector<fltapi::Record*> written;
    for (fltapi::Record* record : records)
        if (attributes::refuseExternallyReferenced(*record).empty()) written.push_back(record);
    if (written.empty()) return;
    if (inlineLpOf(*written.front()).getBackColor() != -1 ||
        (written.size() > 1 && agreed("Back Color Intensity", value)))
        addInlineLpChange(changes, "Back Color Intensity", 127);
}

void redisplayInlineLightPoints(AttributeWrite& write, const std::vector<fltapi::Record*>& records)
{
    if (!write.sync || records.empty()) return;
    Sync::RecordSet changed(records.begin(), records.end());
    write.sync->updateRecords(changed, true, false, true);
}

/// The FLTK colour of the swatch for a back colour word; black as colour-map entry 56.
Fl_Color inlineLpSwatchColorOf(const fltapi::ColorPaletteRecord* palette, int32_t word)
{
    if (!palette) return FL_BLACK;
    const fltapi::PackedColor colour = palette->getIndexedColor(word);
    if (colour.r == 0 && colour.g == 0 && colour.b == 0) return FL_BLACK;
    return fl_rgb_color(colour.r, colour.g, colour.b);
}

/// The looks the fields leave to the panel: check buttons on their own background,
/// flags that differ shown unset on the mixed background, and the back colour's
/// swatch and fields, grey and off where the colour is off or the light points differ.
void showInlineLpLooks(AttributeTool& tool, AttributeGui& panel, const std::vector<fltapi::Record*>& records)
{
    auto* gui = dynamic_cast<LightPointAttributeGui*>(&panel);
    if (!gui || records.empty()) return;
    // A check button's mixed look is its grey mark once its background is its own.
    for (Fl_Check_Button* check : {gui->backColorEnabled, gui->displayInDaylight, gui->displayAtDusk,
                                   gui->displayAtNight, gui->flashing, gui->rotating, gui->counterClockwise,
                                   gui->proximityOcculting, gui->perspectiveMode, gui->reflectiveOnly, gui->fading,
                                   gui->fogPunch})
        check->color(FL_BACKGROUND_COLOR);
    for (Fl_Check_Button* check : {gui->flashing, gui->rotating, gui->counterClockwise, gui->proximityOcculting,
                                   gui->perspectiveMode, gui->reflectiveOnly, gui->fading, gui->fogPunch})
        if (zelk::hasMixedLook(check))
        {
            check->selection_color(FL_BLACK);
            LightPointAttributeGui::showUncheckedMixedLook(check);
        }

    const LightPointRecord& first = inlineLpOf(*records.front());
    ModelBase* document = tool.getModel();
    fltapi::FltFile* file = document ? document->getFltFile() : nullptr;
    Fl_Color swatch = inlineLpSwatchColorOf(file ? file->getColorPalette() : nullptr, first.getBackColor());
    const bool enabledMixed = zelk::hasMixedLook(gui->backColorEnabled);
    const bool active = first.getUseBackColor() && !enabledMixed;
    for (Fl_Widget* widget : {static_cast<Fl_Widget*>(gui->backColorSwatch),
                              static_cast<Fl_Widget*>(gui->backColorIndex),
                              static_cast<Fl_Widget*>(gui->backColorIntensity)})
    {
        if (active)
            widget->activate();
        else
            widget->deactivate();
    }
    if (!first.getUseBackColor() || enabledMixed || zelk::hasMixedLook(gui->backColorIndex) ||
        zelk::hasMixedLook(gui->backColorIntensity))
        swatch = FL_DARK3;
    gui->backColorSwatch->color(swatch);
    gui->backColorSwatch->selection_color(swatch);
    gui->backColorSwatch->redraw();
}

} // namespace

const AttributeFieldTable& lightPointAttributeFields()
{
    using attributes::flagField;
    using attributes::integerField;
    using Light = LightPointRecord;
    static const AttributeFieldTable table = [] {
        AttributeFieldTable made;
        made.records = &inlineLightPoints;
        made.refuseRecord = &attributes::refuseExternallyReferenced;
        made.refuseSelection = &refuseInlineLpMixedKinds;
        made.completeChanges = &completeInlineLpBackColor;
        made.afterRecord = &writeInlineLpBackColor;
        made.redisplay = &redisplayInlineLightPoints;
        made.afterFill = &showInlineLpLooks;
        // In the order an apply writes them (the order of a script line). The feature
        // ID and surface material code are 16-bit fields, the draw order 32-bit.
        made.fields = {
            attributes::nameField(),
            inlineLpChoiceRow<&Light::getDisplayMode, &Light::setDisplayMode, INLINE_LP_DISPLAY_MODES, 3>(
                "Display Mode"),
            integerField<Light, &Light::getFeatureId, &Light::setFeatureId>("Feature ID", INT16_MIN, INT16_MAX),
            integerField<Light, &Light::getSurfaceMaterialCode, &Light::setSurfaceMaterialCode>(
                "Surface Material Code", INT16_MIN, INT16_MAX),
            inlineLpBackColorPartRow<true>("Back Color Index"),
            inlineLpBackColorPartRow<false>("Back Color Intensity"),
            inlineLpFloatRow<&Light::getIntensity, &Light::setIntensity>("Front Intensity"),
            inlineLpFloatRow<&Light::getBackIntensity, &Light::setBackIntensity>("Back Intensity"),
            inlineLpBackColorEnabledRow(),
            flagField<Light, &Light::getDisplayInDaylight, &Light::setDisplayInDaylight>("Display In Daylight"),
            flagField<Light, &Light::getDisplayAtDusk, &Light::setDisplayAtDusk>("Display At Dusk"),
            flagField<Light, &Light::getDisplayAtNight, &Light::setDisplayAtNight>("Display At Night"),
            inlineLpChoiceRow<&Light::getDirectionality, &Light::setDirectionality, INLINE_LP_DIRECTIONS, 3>(
                "Directional Type"),
            inlineLpFloatRow<&Light::getHorizontalLobeAngle, &Light::setHorizontalLobeAngle>("Horizontal Lobe Angle"),
            inlineLpFloatRow<&Light::getVerticalLobeAngle, &Light::setVerticalLobeAngle>("Vertical Lobe Angle"),
            inlineLpFloatRow<&Light::getLobeRollAngle, &Light::setLobeRollAngle>("Lobe Roll Angle"),
            inlineLpFloatRow<&Light::getDirectionalFalloffExponent, &Light::setDirectionalFalloffExponent>(
                "Falloff Exponent"),
            inlineLpFloatRow<&Light::getDirectionalAmbientIntensity, &Light::setDirectionalAmbientIntensity>(
                "Ambient Intensity"),
            inlineLpFloatRow<&Light::getAnimationPeriod, &Light::setAnimationPeriod>("Period"),
            inlineLpFloatRow<&Light::getAnimationPhaseDelay, &Light::setAnimationPhaseDelay>("Phase Delay"),
            inlineLpFloatRow<&Light::getAnimationEnabledPeriod, &Light::setAnimationEnabledPeriod>("Enabled Period"),
            inlineLpAxisRow<0>("Rotation Axis i"),
            inlineLpAxisRow<1>("Rotation Axis j"),
            inlineLpAxisRow<2>("Rotation Axis k"),
            flagField<Light, &Light::getFlashing, &Light::setFlashing>("Flashing"),
            flagField<Light, &Light::getRotating, &Light::setRotating>("Rotating"),
            flagField<Light, &Light::getRotateCounterClockwise, &Light::setRotateCounterClockwise>(
                "Counter Clockwise"),
            inlineLpFloatRow<&Light::getSignificance, &Light::setSignificance>("Significance"),
            integerField<Light, &Light::getDrawOrder, &Light::setDrawOrder>("Drawing Order", INT32_MIN, INT32_MAX),
            inlineLpFloatRow<&Light::getMinimumDefocus, &Light::setMinimumDefocus>("Minimum Defocus"),
            inlineLpFloatRow<&Light::getMaximumDefocus, &Light::setMaximumDefocus>("Maximum Defocus"),
            inlineLpChoiceRow<&Light::getQuality, &Light::setQuality, INLINE_LP_QUALITIES, 3>("Quality"),
            flagField<Light, &Light::getProximityOcculting, &Light::setProximityOcculting>("Proximity Occulting"),
            inlineLpChoiceRow<&Light::getRangeMode, &Light::setRangeMode, INLINE_LP_RANGE_MODES, 2>("Range Mode"),
            inlineLpRandomizeRow(),
            inlineLpFloatRow<&Light::getFogScalar, &Light::setFogScalar>("Fog Scale"),
            inlineLpFloatRow<&Light::getFogIntensity, &Light::setFogIntensity>("Fog Intensity"),
            inlineLpFloatRow<&Light::getSizeDifferenceThreshold, &Light::setSizeDifferenceThreshold>(
                "Size Difference Threshold"),
            inlineLpFloatRow<&Light::getTransparentFalloffPixelSize, &Light::setTransparentFalloffPixelSize>(
                "Transparent Pixel Size"),
            inlineLpFloatRow<&Light::getTransparentFalloffExponent, &Light::setTransparentFalloffExponent>(
                "Transparent Falloff Exponent"),
            inlineLpFloatRow<&Light::getTransparentFalloffScalar, &Light::setTransparentFalloffScalar>(
                "Transparent Scale"),
            inlineLpFloatRow<&Light::getTransparentFalloffClamp, &Light::setTransparentFalloffClamp>(
                "Transparent Clamp"),
            inlineLpFloatRow<&Light::getMinimumPixelSize, &Light::setMinimumPixelSize>("Minimum Pixel Size"),
            inlineLpFloatRow<&Light::getMaximumPixelSize, &Light::setMaximumPixelSize>("Maximum Pixel Size"),
            inlineLpFloatRow<&Light::getActualSize, &Light::setActualSize>("Actual Size"),
            flagField<Light, &Light::getPerspectiveMode, &Light::setPerspectiveMode>("Perspective Mode"),
            flagField<Light, &Light::getReflectiveOnly, &Light::setReflectiveOnly>("Reflective Only"),
            flagField<Light, &Light::getFading, &Light::setFading>("Fading"),
            flagField<Light, &Light::getFogPunch, &Light::setFogPunch>("Fog Punch"),
            attributes::replicationsField(),
        };
        return made;
    }();
    return table;
}
