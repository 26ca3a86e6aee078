// The inline light point panel's fill and applier, and what its commands store of
// the records' own bytes.
#include <attributes/AttributeTool.h>
#include <framework/base/FloatRange.h>
#include <attributes/Replications.h>
#include <attributes/LightPointAttributeGui.h>
#include <attributes/StoredNumbers.h>

#include <selection/NodeSelections.h>

#include <display/Sync.h>

#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>

#include <fltapi/AncillaryRecords.h>
#include <fltapi/FltFile.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/PaletteRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using attributes::replicationsOf;

using fltapi::LightPointRecord;
using InlineLpGui = LightPointAttributeGui;

const char* const INLINE_LP_MIXED_KINDS =
    "Can't handle attributes for inline and indexed light points at the same time.";

/// A float field of a light point and the value input that shows it.
struct InlineLpFloat
{
    Fl_Value_Input* InlineLpGui::*input;
    float (LightPointRecord::*get)() const;
    void (LightPointRecord::*set)(float);
};

/// A flag or mode of a light point in the sense its check button shows it.
struct InlineLpFlag
{
    Fl_Check_Button* InlineLpGui::*button;
    bool (LightPointRecord::*get)() const;
    void (LightPointRecord::*set)(bool);
    /// Records that differ show the button unchecked on the mixed background, not
    /// checked with a grey mark.
    bool uncheckedWhenMixed;
};

/// A choice: the item index a light point shows, and the item index written.
struct InlineLpChoice
{
    Fl_Choice* InlineLpGui::*choice;
    int (*get)(const LightPointRecord&);
    void (*set)(LightPointRecord&, int);
};

const InlineLpFloat LP_FRONT_INTENSITY = {&InlineLpGui::frontIntensity, &LightPointRecord::getIntensity,
                                          &LightPointRecord::setIntensity};
const InlineLpFloat LP_BACK_INTENSITY = {&InlineLpGui::backIntensity, &LightPointRecord::getBackIntensity,
                                         &LightPointRecord::setBackIntensity};

/// Day, dusk and night: checked with a grey mark when the records differ.
const InlineLpFlag LP_DISPLAY_FLAGS[] = {
    {&InlineLpGui::displayInDaylight, &LightPointRecord::getDisplayInDaylight, &LightPointRecord::setDisplayInDaylight,
     false},
    {&InlineLpGui::displayAtDusk, &LightPointRecord::getDisplayAtDusk, &LightPointRecord::setDisplayAtDusk, false},
    {&InlineLpGui::displayAtNight, &LightPointRecord::getDisplayAtNight, &LightPointRecord::setDisplayAtNight, false},
};

const InlineLpChoice LP_DIRECTIONAL_TYPE = {
    &InlineLpGui::directionalType, [](const LightPointRecord& r) { return static_cast<int>(r.getDirectionality()); },
    [](LightPointRecord& r, int v) { r.setDirectionality(v); }};

const InlineLpFloat LP_DIRECTION_FLOATS[] = {
    {&InlineLpGui::horizontalLobeAngle, &LightPointRecord::getHorizontalLobeAngle,
     &LightPointRecord::setHorizontalLobeAngle},
    {&InlineLpGui::verticalLobeAngle, &LightPointRecord::getVerticalLobeAngle, &LightPointRecord::setVerticalLobeAngle},
    {&InlineLpGui::lobeRollAngle, &LightPointRecord::getLobeRollAngle, &LightPointRecord::setLobeRollAngle},
    {&InlineLpGui::falloffExponent, &LightPointRecord::getDirectionalFalloffExponent,
     &LightPointRecord::setDirectionalFalloffExponent},
    {&InlineLpGui::ambientIntensity, &LightPointRecord::getDirectionalAmbientIntensity,
     &LightPointRecord::setDirectionalAmbientIntensity},
    {&InlineLpGui::period, &LightPointRecord::getAnimationPeriod, &LightPointRecord::setAnimationPeriod},
    {&InlineLpGui::phaseDelay, &LightPointRecord::getAnimationPhaseDelay, &LightPointRecord::setAnimationPhaseDelay},
    {&InlineLpGui::enabledPeriod, &LightPointRecord::getAnimationEnabledPeriod,
     &LightPointRecord::setAnimationEnabledPeriod},
};

const InlineLpFlag LP_ANIMATION_FLAGS[] = {
    {&InlineLpGui::flashing, &LightPointRecord::getFlashing, &LightPointRecord::setFlashing, true},
    {&InlineLpGui::rotating, &LightPointRecord::getRotating, &LightPointRecord::setRotating, true},
    {&InlineLpGui::counterClockwise, &LightPointRecord::getRotateCounterClockwise,
     &LightPointRecord::setRotateCounterClockwise, true},
};

const InlineLpFloat LP_SIGNIFICANCE = {&InlineLpGui::significance, &LightPointRecord::getSignificance,
                                       &LightPointRecord::setSignificance};
const InlineLpFloat LP_DEFOCUS_FLOATS[] = {
    {&InlineLpGui::minimumDefocus, &LightPointRecord::getMinimumDefocus, &LightPointRecord::setMinimumDefocus},
    {&InlineLpGui::maximumDefocus, &LightPointRecord::getMaximumDefocus, &LightPointRecord::setMaximumDefocus},
};

// The quality and the randomized intensity are two flag bits each; a value without
// an item (quality 3) leaves the choice as it was and is written by no item.
const InlineLpChoice LP_QUALITY = {&InlineLpGui::quality, [](const LightPointRecord& r) { return r.getQuality(); },
                                   [](LightPointRecord& r, int v) { r.setQuality(v); }};
const InlineLpFlag LP_PROXIMITY_OCCULTING = {&InlineLpGui::proximityOcculting, &LightPointRecord::getProximityOcculting,
                                             &LightPointRecord::setProximityOcculting, true};
const InlineLpChoice LP_RANGE_MODE = {&InlineLpGui::rangeMode,
                                      [](const LightPointRecord& r) { return static_cast<int>(r.getRangeMode()); },
                                      [](LightPointRecord& r, int v) { r.setRangeMode(v); }};
const InlineLpChoice LP_RANDOMIZE_INTENSITY = {&InlineLpGui::randomizeIntensity,
                                               [](const LightPointRecord& r) { return r.getRandomizeIntensity(); },
                                               [](LightPointRecord& r, int v) { r.setRandomizeIntensity(v); }};
const InlineLpChoice LP_DISPLAY_MODE = {&InlineLpGui::displayMode,
                                        [](const LightPointRecord& r) { return static_cast<int>(r.getDisplayMode()); },
                                        [](LightPointRecord& r, int v) { r.setDisplayMode(v); }};

const InlineLpFloat LP_MISC_FLOATS[] = {
    {&InlineLpGui::fogScale, &LightPointRecord::getFogScalar, &LightPointRecord::setFogScalar},
    {&InlineLpGui::fogIntensity, &LightPointRecord::getFogIntensity, &LightPointRecord::setFogIntensity},
    {&InlineLpGui::sizeDifferenceThreshold, &LightPointRecord::getSizeDifferenceThreshold,
     &LightPointRecord::setSizeDifferenceThreshold},
    {&InlineLpGui::transparentPixelSize, &LightPointRecord::getTransparentFalloffPixelSize,
     &LightPointRecord::setTransparentFalloffPixelSize},
    {&InlineLpGui::transparentFalloffExponent, &LightPointRecord::getTransparentFalloffExponent,
     &LightPointRecord::setTransparentFalloffExponent},
    {&InlineLpGui::transparentScale, &LightPointRecord::getTransparentFalloffScalar,
     &LightPointRecord::setTransparentFalloffScalar},
    {&InlineLpGui::transparentClamp, &LightPointRecord::getTransparentFalloffClamp,
     &LightPointRecord::setTransparentFalloffClamp},
    {&InlineLpGui::minimumPixelSize, &LightPointRecord::getMinimumPixelSize, &LightPointRecord::setMinimumPixelSize},
    {&InlineLpGui::maximumPixelSize, &LightPointRecord::getMaximumPixelSize, &LightPointRecord::setMaximumPixelSize},
    {&InlineLpGui::actualSize, &LightPointRecord::getActualSize, &LightPointRecord::setActualSize},
};

const InlineLpFlag LP_MISC_FLAGS[] = {
    {&InlineLpGui::perspectiveMode, &LightPointRecord::getPerspectiveMode, &LightPointRecord::setPerspectiveMode, true},
    {&InlineLpGui::reflectiveOnly, &LightPointRecord::getReflectiveOnly, &LightPointRecord::setReflectiveOnly, true},
    {&InlineLpGui::fading, &LightPointRecord::getFading, &LightPointRecord::setFading, true},
    {&InlineLpGui::fogPunch, &LightPointRecord::getFogPunch, &LightPointRecord::setFogPunch, true},
};

/// The integer part of `value` within `minimum`..`maximum` (a value outside is refused
/// before it is written; this only keeps the conversion defined).
int32_t inlineLpWholeOf(double value, int32_t minimum, int32_t maximum)
{
    const double whole = std::trunc(value);
    if (!(whole >= minimum)) return minimum;
    if (whole > maximum) return maximum;
    return static_cast<int32_t>(whole);
}

// The back colour word is a palette entry times 128 plus an intensity; -1 (entry -1,
// intensity 127 by the same shift and mask) is no colour.
int32_t inlineLpBackIndexOf(int32_t word) { return word >> 7; }
int32_t inlineLpBackIntensityOf(int32_t word) { return word & 127; }

/// The FLTK colour of the swatch for a back colour word; black as colour-map entry 56.
Fl_Color inlineLpSwatchColorOf(const fltapi::ColorPaletteRecord* palette, int32_t word)
{
    if (!palette) return FL_BLACK;
    const fltapi::PackedColor colour = palette->getIndexedColor(word);
    if (colour.r == 0 && colour.g == 0 && colour.b == 0) return FL_BLACK;
    return fl_rgb_color(colour.r, colour.g, colour.b);
}

void setInlineLpCheckLook(Fl_Check_Button* check, bool uncheckedWhenMixed, bool mixed)
{
    if (!mixed)
    {
        // The unset-flag mixed look is a background; the normal look of a check
        // button leaves its background alone.
        check->color(FL_BACKGROUND_COLOR);
        zelk::showNormalLook(check);
    }
    else if (uncheckedWhenMixed)
        InlineLpGui::showUncheckedMixedLook(check);
    else
        zelk::showMixedLook(check);
}

/// What an attribute command keeps of the light points it changed: each one's bytes
/// after its name, before and after the apply. Widget values cannot give back every
/// stored value (a back colour without entry but with an intensity, a choice without
/// an item, the third randomize bit, a mode other than 0 or 1), so undo and redo put
/// these back once the widget values were applied again.
using InlineLpBytes =
    std::map<osg::ref_ptr<LightPointRecord>, std::pair<std::vector<unsigned char>, std::vector<unsigned char>>>;

/// The first byte kept: after the record header and the 8-character ID, which the
/// rename writes and undoes itself.
constexpr uint64_t INLINE_LP_KEPT_FROM = 12;

std::vector<unsigned char> inlineLpBytesOf(const LightPointRecord& light)
{
    const uint64_t length = light.getDataLength();
    if (length <= INLINE_LP_KEPT_FROM) return {};
    return std::vector<unsigned char>(light.getData() + INLINE_LP_KEPT_FROM, light.getData() + length);
}

void restoreInlineLpBytes(LightPointRecord& light, const std::vector<unsigned char>& bytes)
{
    if (bytes.empty() || light.getDataLength() != INLINE_LP_KEPT_FROM + bytes.size()) return;
    std::memcpy(light.getData() + INLINE_LP_KEPT_FROM, bytes.data(), bytes.size());
}

InlineLpBytes* inlineLpBytesOf(AttributeCommand* command, bool create)
{
    if (!command) return nullptr;
    if (!command->kindData && create) command->kindData = std::make_shared<InlineLpBytes>();
    return static_cast<InlineLpBytes*>(command->kindData.get());
}

void afterUndoInlineLps(AttributeCommand& command, AttributeCommandSteps::Records& redisplay)
{
    if (InlineLpBytes* kept = inlineLpBytesOf(&command, false))
        for (const auto& entry : *kept)
        {
            restoreInlineLpBytes(*entry.first, entry.second.first);
            redisplay.insert(entry.first.get());
        }
}

void redoInlineLps(AttributeCommand& command, AttributeCommandSteps::Records& redisplay)
{
    if (InlineLpBytes* kept = inlineLpBytesOf(&command, false))
        for (const auto& entry : *kept)
        {
            restoreInlineLpBytes(*entry.first, entry.second.second);
            redisplay.insert(entry.first.get());
        }
}

void replaceInlineLpRecord(AttributeCommand& command, fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    auto* light = dynamic_cast<LightPointRecord*>(newRecord);
    InlineLpBytes* kept = inlineLpBytesOf(&command, false);
    if (!light || !oldRecord || !kept) return;
    for (auto it = kept->begin(); it != kept->end(); ++it)
        if (it->first.get() == oldRecord)
        {
            auto bytes = std::move(it->second);
            kept->erase(it);
            kept->emplace(light, std::move(bytes));
            return;
        }
}

} // namespace

const AttributeCommandSteps* lightPointCommandSteps()
{
    static const AttributeCommandSteps steps = [] {
        AttributeCommandSteps s;
        s.afterUndo = afterUndoInlineLps;
        s.redo = redoInlineLps;
        s.replaceRecord = replaceInlineLpRecord;
        return s;
    }();
    return &steps;
}

void AttributeTool::fillLightPointAttributes(LightPointSelection* selection, const bool& show)
{
    if (!selection) return;
    const LightPointSelection::LightPoints& lights = selection->getLightPoints();
    if (!lights.empty() && !selection->getIndexedLightPoints().empty())
    {
        // No panel shows both kinds: the panel shown stays, inactive, so that nothing
        // typed into it can be applied to them.
        if (!isQuiet()) Messenger::instance()->warning(INLINE_LP_MIXED_KINDS);
        if (auto* shown = dynamic_cast<InlineLpGui*>(getPanel())) shown->getWindow()->deactivate();
        return;
    }
    InlineLpGui* gui = usePanel<InlineLpGui>();
    gui->getWindow()->activate();
    if (lights.empty())
    {
        showPanel(show);
        return;
    }
    const LightPointRecord& first = **lights.begin();
    ModelBase* document = getModel();
    fltapi::FltFile* file = document ? document->getFltFile() : nullptr;
    const fltapi::ColorPaletteRecord* palette = file ? file->getColorPalette() : nullptr;

    auto showFloat = [](InlineLpGui& panel, const InlineLpFloat& field, const LightPointRecord& light) {
        Fl_Value_Input* input = panel.*field.input;
        input->value((light.*field.get)());
        setNormalLook(input);
    };
    auto showFlag = [](InlineLpGui& panel, const InlineLpFlag& flag, const LightPointRecord& light) {
        Fl_Check_Button* check = panel.*flag.button;
        check->value((light.*flag.get)() ? 1 : 0);
        setInlineLpCheckLook(check, flag.uncheckedWhenMixed, false);
    };
    auto showChoice = [](InlineLpGui& panel, const InlineLpChoice& field, const LightPointRecord& light) {
        Fl_Choice* choice = panel.*field.choice;
        const int item = field.get(light);
        // A value without an item leaves the choice as it was.
        if (item >= 0 && item < choice->size() - 1) choice->value(item);
        setNormalLook(choice);
    };
    auto showNumber = [](Fl_Value_Input* input, double value) {
        input->value(value);
        setNormalLook(input);
    };

    const std::string name = first.getName();
    gui->name->value(name.c_str());
    setNormalLook(gui->name);
    showChoice(*gui, LP_DISPLAY_MODE, first);
    showNumber(gui->featureId, first.getFeatureId());
    showNumber(gui->surfaceMaterialCode, first.getSurfaceMaterialCode());

    // The back colour.
    const int32_t word = first.getBackColor();
    showNumber(gui->backColorIndex, inlineLpBackIndexOf(word));
    showNumber(gui->backColorIntensity, inlineLpBackIntensityOf(word));
    const Fl_Color swatch = inlineLpSwatchColorOf(palette, word);
    gui->backColorSwatch->color(swatch);
    gui->backColorSwatch->selection_color(swatch);
    const bool useBack = first.getUseBackColor();
    gui->backColorEnabled->value(useBack ? 1 : 0);
    setInlineLpCheckLook(gui->backColorEnabled, false, false);
    for (Fl_Widget* widget :
         {static_cast<Fl_Widget*>(gui->backColorSwatch), static_cast<Fl_Widget*>(gui->backColorIndex),
          static_cast<Fl_Widget*>(gui->backColorIntensity)})
    {
        if (useBack)
            widget->activate();
        else
            widget->deactivate();
    }
    if (!useBack) gui->backColorSwatch->color(FL_DARK3);
    gui->backColorSwatch->redraw();

    showFloat(*gui, LP_FRONT_INTENSITY, first);
    showFloat(*gui, LP_BACK_INTENSITY, first);
    for (const InlineLpFlag& flag : LP_DISPLAY_FLAGS) showFlag(*gui, flag, first);
    showChoice(*gui, LP_DIRECTIONAL_TYPE, first);
    for (const InlineLpFloat& field : LP_DIRECTION_FLOATS) showFloat(*gui, field, first);
    const osg::Vec3f axis = first.getRotationAxis();
    for (int i = 0; i < 3; ++i) showNumber(gui->rotationAxis[i], axis[i]);
    for (const InlineLpFlag& flag : LP_ANIMATION_FLAGS) showFlag(*gui, flag, first);
    showFloat(*gui, LP_SIGNIFICANCE, first);
    showNumber(gui->drawingOrder, first.getDrawOrder());
    for (const InlineLpFloat& field : LP_DEFOCUS_FLOATS) showFloat(*gui, field, first);
    showChoice(*gui, LP_QUALITY, first);
    showFlag(*gui, LP_PROXIMITY_OCCULTING, first);
    showChoice(*gui, LP_RANGE_MODE, first);
    showChoice(*gui, LP_RANDOMIZE_INTENSITY, first);
    for (const InlineLpFloat& field : LP_MISC_FLOATS) showFloat(*gui, field, first);
    for (const InlineLpFlag& flag : LP_MISC_FLAGS) showFlag(*gui, flag, first);
    showNumber(gui->replications, replicationsOf(&first));

    // Every further light point, compared with the widgets as the first one left them.
    auto compareFloat = [](InlineLpGui& panel, const InlineLpFloat& field, const LightPointRecord& light,
                           const LightPointRecord& to) {
        if ((light.*field.get)() != (to.*field.get)() && !zelk::hasMixedLook(panel.*field.input))
            setMixedLook(panel.*field.input);
    };
    auto compareFlag = [](InlineLpGui& panel, const InlineLpFlag& flag, const LightPointRecord& light,
                          const LightPointRecord& to) {
        Fl_Check_Button* check = panel.*flag.button;
        if ((light.*flag.get)() != (to.*flag.get)() && !zelk::hasMixedLook(check))
            setInlineLpCheckLook(check, flag.uncheckedWhenMixed, true);
    };
    auto compareChoice = [](InlineLpGui& panel, const InlineLpChoice& field, const LightPointRecord& light) {
        Fl_Choice* choice = panel.*field.choice;
        if (field.get(light) != choice->value() && !zelk::hasMixedLook(choice)) setMixedLook(choice);
    };
    auto compareNumber = [](Fl_Value_Input* input, double value, double to) {
        if (value != to && !zelk::hasMixedLook(input)) setMixedLook(input);
    };
    for (auto it = std::next(lights.begin()); it != lights.end(); ++it)
    {
        const LightPointRecord& light = **it;
        if (light.getName() != name && !zelk::hasMixedLook(gui->name)) setMixedLook(gui->name);
        compareChoice(*gui, LP_DISPLAY_MODE, light);
        compareNumber(gui->featureId, light.getFeatureId(), first.getFeatureId());
        compareNumber(gui->surfaceMaterialCode, light.getSurfaceMaterialCode(), first.getSurfaceMaterialCode());
        const int32_t other = light.getBackColor();
        if (inlineLpBackIndexOf(other) != inlineLpBackIndexOf(word) && !zelk::hasMixedLook(gui->backColorIndex))
        {
            setMixedLook(gui->backColorIndex);
            gui->backColorSwatch->color(FL_DARK3);
        }
        if (inlineLpBackIntensityOf(other) != inlineLpBackIntensityOf(word) &&
            !zelk::hasMixedLook(gui->backColorIntensity))
        {
            setMixedLook(gui->backColorIntensity);
            gui->backColorSwatch->color(FL_DARK3);
        }
        if (light.getUseBackColor() != useBack && !zelk::hasMixedLook(gui->backColorEnabled))
        {
            setMixedLook(gui->backColorEnabled);
            gui->backColorSwatch->color(FL_DARK3);
            gui->backColorSwatch->deactivate();
            gui->backColorIndex->deactivate();
            gui->backColorIntensity->deactivate();
        }
        compareFloat(*gui, LP_FRONT_INTENSITY, light, first);
        compareFloat(*gui, LP_BACK_INTENSITY, light, first);
        for (const InlineLpFlag& flag : LP_DISPLAY_FLAGS) compareFlag(*gui, flag, light, first);
        compareChoice(*gui, LP_DIRECTIONAL_TYPE, light);
        for (const InlineLpFloat& field : LP_DIRECTION_FLOATS) compareFloat(*gui, field, light, first);
        const osg::Vec3f otherAxis = light.getRotationAxis();
        for (int i = 0; i < 3; ++i) compareNumber(gui->rotationAxis[i], otherAxis[i], axis[i]);
        for (const InlineLpFlag& flag : LP_ANIMATION_FLAGS) compareFlag(*gui, flag, light, first);
        compareFloat(*gui, LP_SIGNIFICANCE, light, first);
        compareNumber(gui->drawingOrder, light.getDrawOrder(), first.getDrawOrder());
        for (const InlineLpFloat& field : LP_DEFOCUS_FLOATS) compareFloat(*gui, field, light, first);
        compareChoice(*gui, LP_QUALITY, light);
        compareFlag(*gui, LP_PROXIMITY_OCCULTING, light, first);
        compareChoice(*gui, LP_RANGE_MODE, light);
        compareChoice(*gui, LP_RANDOMIZE_INTENSITY, light);
        for (const InlineLpFloat& field : LP_MISC_FLOATS) compareFloat(*gui, field, light, first);
        for (const InlineLpFlag& flag : LP_MISC_FLAGS) compareFlag(*gui, flag, light, first);
        compareNumber(gui->replications, replicationsOf(&light), replicationsOf(&first));
    }
    gui->backColorSwatch->selection_color(gui->backColorSwatch->color());
    gui->backColorSwatch->redraw();
    showPanel(show);
}

void AttributeTool::applyLightPointAttributes(LightPointSelection* selection)
{
    if (!selection || !model) return;
    if (!selection->getLightPoints().empty() && !selection->getIndexedLightPoints().empty())
    {
        // Nothing is written: the panel shows one kind only.
        if (!isQuiet()) Messenger::instance()->warning(INLINE_LP_MIXED_KINDS);
        return;
    }
    auto* gui = dynamic_cast<InlineLpGui*>(getPanel());
    // Indexed light points alone have a panel of their own.
    if (!gui || selection->getLightPoints().empty()) return;
    AttributeCommand* cmd = getCommand();

    // Values the fields cannot hold are refused for every light point, before anything is written.
    std::set<Fl_Widget*> refused;
    auto checkFloat = [&](Fl_Value_Input* input) {
        float value = 0.0f;
        if (isChanged(input) && !attributes::floatField(*this, input, value)) refused.insert(input);
    };
    auto checkInteger = [&](Fl_Value_Input* input, long long minimum, long long maximum) {
        long long value = 0;
        if (isChanged(input) && !attributes::integerPart(*this, input, minimum, maximum, value)) refused.insert(input);
    };
    for (const InlineLpFloat* field : {&LP_FRONT_INTENSITY, &LP_BACK_INTENSITY, &LP_SIGNIFICANCE})
        checkFloat(gui->*field->input);
    for (const InlineLpFloat& field : LP_DIRECTION_FLOATS) checkFloat(gui->*field.input);
    for (const InlineLpFloat& field : LP_DEFOCUS_FLOATS) checkFloat(gui->*field.input);
    for (const InlineLpFloat& field : LP_MISC_FLOATS) checkFloat(gui->*field.input);
    for (Fl_Value_Input* component : gui->rotationAxis) checkFloat(component);
    // The feature ID and surface material code are 16-bit fields; the draw order 32-bit.
    checkInteger(gui->featureId, INT16_MIN, INT16_MAX);
    checkInteger(gui->surfaceMaterialCode, INT16_MIN, INT16_MAX);
    checkInteger(gui->drawingOrder, INT32_MIN, INT32_MAX);
    // The replication count is a signed 16-bit number; 0 or less means none.
    checkInteger(gui->replications, INT32_MIN, 32767);

    // The back colour word: written from the two fields when both, the check box or
    // the swatch changed; from one field and the light point's own other part when
    // only that field changed. An entry must leave room in the word for its 128
    // intensities; an intensity outside 0..127 would change the entry.
    const bool indexChanged = isChanged(gui->backColorIndex), intensityChanged = isChanged(gui->backColorIntensity);
    const bool wordFromBoth =
        (indexChanged && intensityChanged) || isChanged(gui->backColorSwatch) || isChanged(gui->backColorEnabled);
    bool wordOk = true;
    if (wordFromBoth || indexChanged || intensityChanged)
    {
        long long part = 0;
        if ((wordFromBoth || indexChanged) &&
            !attributes::integerPart(*this, gui->backColorIndex, INT32_MIN, INT32_MAX / 128 - 1, part))
            wordOk = false;
        if ((wordFromBoth || intensityChanged) &&
            !attributes::integerPart(*this, gui->backColorIntensity, 0, 127, part))
            wordOk = false;
    }
    // A field that shows differing values and was not edited stands for each light
    // point's own part (a mixed field reads as no value).
    const bool indexOwn = !indexChanged && zelk::hasMixedLook(gui->backColorIndex);
    const bool intensityOwn = !intensityChanged && zelk::hasMixedLook(gui->backColorIntensity);
    const int32_t typedIndex = inlineLpWholeOf(gui->backColorIndex->value(), -1, INT32_MAX / 128 - 1);
    const int32_t typedIntensity = inlineLpWholeOf(gui->backColorIntensity->value(), 0, 127);

    auto wants = [&](Fl_Widget* widget) { return isChanged(widget) && !refused.count(widget); };
    auto applyFloat = [&](LightPointRecord& light, const InlineLpFloat& field) {
        Fl_Value_Input* input = gui->*field.input;
        if (!wants(input)) return;
        if (cmd) cmd->addOldValue(&light, WidgetValue(input, static_cast<double>((light.*field.get)())));
        (light.*field.set)(zelk::toFloat(input->value()));
        if (cmd) cmd->addNewValue(WidgetValue(input, static_cast<double>((light.*field.get)())));
    };
    auto applyFlag = [&](LightPointRecord& light, const InlineLpFlag& flag) {
        Fl_Check_Button* check = gui->*flag.button;
        if (!isChanged(check)) return;
        if (cmd) cmd->addOldValue(&light, WidgetValue(check, (light.*flag.get)()));
        (light.*flag.set)(check->value() != 0);
        if (cmd) cmd->addNewValue(WidgetValue(check, (light.*flag.get)()));
    };
    auto applyChoice = [&](LightPointRecord& light, const InlineLpChoice& field) {
        Fl_Choice* choice = gui->*field.choice;
        if (!isChanged(choice)) return;
        if (cmd) cmd->addOldValue(&light, WidgetValue(choice, field.get(light)));
        field.set(light, choice->value());
        if (cmd) cmd->addNewValue(WidgetValue(choice, field.get(light)));
    };
    auto applyInteger = [&](LightPointRecord& light, Fl_Value_Input* input, int (*get)(const LightPointRecord&),
                            void (*set)(LightPointRecord&, int)) {
        if (!wants(input)) return;
        if (cmd) cmd->addOldValue(&light, WidgetValue(input, static_cast<double>(get(light))));
        set(light, static_cast<int>(std::trunc(input->value())));
        if (cmd) cmd->addNewValue(WidgetValue(input, static_cast<double>(get(light))));
    };

    InlineLpBytes* kept = inlineLpBytesOf(cmd, true);
    // The selection may change under a rename (the selection list is refreshed).
    const std::vector<osg::ref_ptr<LightPointRecord>> lights(selection->getLightPoints().begin(),
                                                             selection->getLightPoints().end());
    Sync::RecordSet changed;
    for (const osg::ref_ptr<LightPointRecord>& held : lights)
    {
        LightPointRecord& light = *held;
        if (light.isExternallyReferenced())
        {
            refuse("Can't apply attributes to externally referenced geometry.");
            continue;
        }
        std::vector<unsigned char> before = inlineLpBytesOf(light);

        if (isChanged(gui->name))
        {
            applyName(&light, gui->name);
        }
        applyChoice(light, LP_DISPLAY_MODE);
        applyInteger(
            light, gui->featureId, [](const LightPointRecord& r) { return r.getFeatureId(); },
            [](LightPointRecord& r, int v) { r.setFeatureId(v); });
        applyInteger(
            light, gui->surfaceMaterialCode, [](const LightPointRecord& r) { return r.getSurfaceMaterialCode(); },
            [](LightPointRecord& r, int v) { r.setSurfaceMaterialCode(v); });

        const bool indexNow = isChanged(gui->backColorIndex), intensityNow = isChanged(gui->backColorIntensity);
        const bool fromBoth = wordFromBoth || (indexNow && intensityNow);
        if (wordOk && (fromBoth || indexNow || intensityNow))
        {
            const int32_t was = light.getBackColor();
            int32_t word = was;
            bool recordIndex = true, recordIntensity = true;
            if (fromBoth)
            {
                const int32_t index = indexOwn ? inlineLpBackIndexOf(was) : typedIndex;
                const int32_t intensity = intensityOwn ? inlineLpBackIntensityOf(was) : typedIntensity;
                word = index > -1 ? index * 128 + intensity : -1;
                // A part kept per light point is no value for the script line.
                recordIndex = !indexOwn;
                recordIntensity = !intensityOwn;
            }
            else if (indexNow)
            {
                recordIntensity = false;
                if (typedIndex > -1)
                    word = typedIndex * 128 + inlineLpBackIntensityOf(was);
                else
                {
                    word = -1;
                    // The field shows what no colour stores, and goes with it.
                    gui->backColorIntensity->value(127);
                    markChanged(gui->backColorIntensity);
                    recordIntensity = was != -1;
                }
            }
            else
            {
                recordIndex = false;
                word =
                    static_cast<int32_t>((static_cast<uint32_t>(was) & ~127u) | static_cast<uint32_t>(typedIntensity));
            }
            if (cmd)
            {
                cmd->addOldValue(&light,
                                 WidgetValue(gui->backColorIndex, static_cast<double>(inlineLpBackIndexOf(was))));
                cmd->addOldValue(
                    &light, WidgetValue(gui->backColorIntensity, static_cast<double>(inlineLpBackIntensityOf(was))));
            }
            light.setBackColor(word);
            if (cmd)
            {
                const int32_t now = light.getBackColor();
                if (recordIndex)
                    cmd->addNewValue(WidgetValue(gui->backColorIndex, static_cast<double>(inlineLpBackIndexOf(now))));
                if (recordIntensity)
                    cmd->addNewValue(
                        WidgetValue(gui->backColorIntensity, static_cast<double>(inlineLpBackIntensityOf(now))));
            }
        }

        applyFloat(light, LP_FRONT_INTENSITY);
        applyFloat(light, LP_BACK_INTENSITY);
        if (isChanged(gui->backColorEnabled))
        {
            if (cmd) cmd->addOldValue(&light, WidgetValue(gui->backColorEnabled, light.getUseBackColor()));
            light.setUseBackColor(gui->backColorEnabled->value() != 0);
            if (cmd) cmd->addNewValue(WidgetValue(gui->backColorEnabled, light.getUseBackColor()));
            // The word was written from the two fields with the check box.
            markChanged(gui->backColorIndex);
            markChanged(gui->backColorIntensity);
        }
        for (const InlineLpFlag& flag : LP_DISPLAY_FLAGS) applyFlag(light, flag);
        applyChoice(light, LP_DIRECTIONAL_TYPE);
        for (const InlineLpFloat& field : LP_DIRECTION_FLOATS) applyFloat(light, field);

        // The rotation axis: the components typed replace the light point's own.
        bool axisChanged = false;
        osg::Vec3f axis = light.getRotationAxis();
        for (int i = 0; i < 3; ++i)
        {
            if (!wants(gui->rotationAxis[i])) continue;
            if (cmd) cmd->addOldValue(&light, WidgetValue(gui->rotationAxis[i], static_cast<double>(axis[i])));
            axis[i] = static_cast<float>(gui->rotationAxis[i]->value());
            axisChanged = true;
        }
        if (axisChanged)
        {
            light.setRotationAxis(axis);
            const osg::Vec3f now = light.getRotationAxis();
            for (int i = 0; i < 3; ++i)
                if (cmd && wants(gui->rotationAxis[i]))
                    cmd->addNewValue(WidgetValue(gui->rotationAxis[i], static_cast<double>(now[i])));
        }

        for (const InlineLpFlag& flag : LP_ANIMATION_FLAGS) applyFlag(light, flag);
        applyFloat(light, LP_SIGNIFICANCE);
        applyInteger(
            light, gui->drawingOrder, [](const LightPointRecord& r) { return int(r.getDrawOrder()); },
            [](LightPointRecord& r, int v) { r.setDrawOrder(v); });
        for (const InlineLpFloat& field : LP_DEFOCUS_FLOATS) applyFloat(light, field);
        applyChoice(light, LP_QUALITY);
        applyFlag(light, LP_PROXIMITY_OCCULTING);
        applyChoice(light, LP_RANGE_MODE);
        applyChoice(light, LP_RANDOMIZE_INTENSITY);
        for (const InlineLpFloat& field : LP_MISC_FLOATS) applyFloat(light, field);
        for (const InlineLpFlag& flag : LP_MISC_FLAGS) applyFlag(light, flag);

        if (wants(gui->replications))
        {
            if (cmd)
                cmd->addOldValue(&light,
                                 WidgetValue(gui->replications, static_cast<double>(replicationsOf(&light))));
            gui->removedReplicates.setReplications(&light, static_cast<int>(std::trunc(gui->replications->value())));
            if (cmd)
                cmd->addNewValue(WidgetValue(gui->replications, static_cast<double>(replicationsOf(&light))));
        }

        if (kept) (*kept)[held] = {std::move(before), inlineLpBytesOf(light)};
        changed.insert(held.get());
    }
    if (sync && !changed.empty()) sync->updateRecords(changed, true, false, true);
    markModified();
}
