#include <palettes/LightPointPaletteUi.h>
#include <palettes/PaletteWindowParts.h>

#include <framework/FittedLabel.h>
#include <framework/base/AppHooks.h>
#include <palettes/ColorPalette.h>
#include <palettes/LightPointAttributeCommand.h>
#include <palettes/LightPointPalette.h>
#include <palettes/TexturePalette.h>

#include <framework/CommandHistory.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>

#include <fltapi/FltFile.h>
#include <fltapi/MorePaletteRecords.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/Fl_Value_Input.H>
#include <FL/x.H>

#include <osg/Image>

#include <climits>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Reaching the owner from a widget

LightPointPaletteUi* uiOf(Fl_Widget* widget)
{
    if (!widget) return nullptr;
    Fl_Window* window = widget->as_window() ? widget->as_window() : widget->window();
    return window ? static_cast<LightPointPaletteUi*>(window->user_data()) : nullptr;
}

LightPointPalette* ownerOf(Fl_Widget* widget)
{
    LightPointPaletteUi* ui = uiOf(widget);
    return ui ? ui->owner : nullptr;
}

/// The integer part of a field's number, kept inside the range of an int.
/// Whether `value` is a finite number within the range of a float.
bool fitsFloat(double value) { return std::fabs(value) <= double(std::numeric_limits<float>::max()); }

int integerPart(double value)
{
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

/// The colour word of an entry field and an intensity field: -1 unless the entry is above -1.
int32_t colorWord(const Fl_Value_Input* entry, const Fl_Value_Input* intensity)
{
    if (!(entry->value() > -1.0)) return -1;
    const int64_t word = int64_t(integerPart(entry->value())) * 128 + integerPart(intensity->value());
    return static_cast<int32_t>(static_cast<uint32_t>(word));
}

void showColorWord(int32_t word, Fl_Value_Input* entry, Fl_Value_Input* intensity)
{
    entry->value(word >> 7);
    intensity->value(word & 127);
}

// ---------------------------------------------------------------------------
// The pages' fields: one row per widget that edits a record field. A row knows its
// widget, its name in script lines and how the record's field reads and writes as
// the widget's value (a number, an item position, a flag as 0 or 1, or a text).

struct FieldValue
{
    double number = 0.0;
    std::string text;
};

enum class FieldKind
{
    Text,   ///< Fl_Input or the Morse code editor
    Choice, ///< the position of the chosen item, -1 for none
    Check,  ///< 0 or 1
    Number  ///< Fl_Value_Input
};

template <typename R>
struct Field
{
    Fl_Widget* widget;
    FieldKind kind;
    const char* name;
    FieldValue (*read)(const R&);
    void (*write)(R&, const FieldValue&);
};

using Appearance = fltapi::LightPointAppearancePaletteRecord;
using Animation = fltapi::LightPointAnimationPaletteRecord;

FieldValue numberValue(double v)
{
    FieldValue value;
    value.number = v;
    return value;
}
FieldValue textValue(const std::string& text)
{
    FieldValue value;
    value.text = text;
    return value;
}

#define ZELK_FLOAT(W, NAME, GET, SET)                                                   \
    Field<R>{ui.W, FieldKind::Number, NAME, [](const R& r) { return numberValue(r.GET()); }, \
             [](R& r, const FieldValue& v) { r.SET(static_cast<float>(v.number)); }}
#define ZELK_INT(W, NAME, GET, SET, TYPE)                                               \
    Field<R>{ui.W, FieldKind::Number, NAME, [](const R& r) { return numberValue(r.GET()); }, \
             [](R& r, const FieldValue& v) { r.SET(static_cast<TYPE>(integerPart(v.number))); }}
#define ZELK_CHOICE(W, NAME, GET, SET)                                                  \
    Field<R>{ui.W, FieldKind::Choice, NAME, [](const R& r) { return numberValue(r.GET()); }, \
             [](R& r, const FieldValue& v) { r.SET(static_cast<int32_t>(v.number)); }}
#define ZELK_FLAG(W, NAME, GET, SET)                                                    \
    Field<R>{ui.W, FieldKind::Check, NAME, [](const R& r) { return numberValue(r.GET() ? 1 : 0); }, \
             [](R& r, const FieldValue& v) { r.SET(v.number != 0.0); }}

/// The appearance page in write-back order; the back colour word, whose two fields
/// make one record field, is handled beside this table.
std::vector<Field<Appearance>> appearanceFields(const LightPointPaletteUi& ui)
{
    using R = Appearance;
    return {
        Field<R>{ui.appearanceName, FieldKind::Text, "Name", [](const R& r) { return textValue(r.getName()); },
                 [](R& r, const FieldValue& v) { r.setTextField(8, R::NAME_WIDTH, v.text); }},
        ZELK_CHOICE(displayMode, "Display Mode", getDisplayMode, setDisplayMode),
        ZELK_INT(featureId, "Feature ID", getFeatureId, setFeatureId, int16_t),
        ZELK_INT(surfaceMaterialCode, "Surface Material Code", getSurfaceMaterialCode, setSurfaceMaterialCode, int16_t),
        ZELK_FLAG(backColorCheck, "Back Color Enabled", getUseBackColor, setUseBackColor),
        ZELK_FLOAT(frontIntensity, "Front Intensity", getIntensity, setIntensity),
        ZELK_FLOAT(backIntensity, "Back Intensity", getBackIntensity, setBackIntensity),
        ZELK_FLAG(displayInDaylight, "Display In Daylight", getDisplayInDaylight, setDisplayInDaylight),
        ZELK_FLAG(displayAtDusk, "Display At Dusk", getDisplayAtDusk, setDisplayAtDusk),
        ZELK_FLAG(displayAtNight, "Display At Night", getDisplayAtNight, setDisplayAtNight),
        ZELK_FLAG(conformToTerrain, "Conform To Terrain", getConformToTerrain, setConformToTerrain),
        ZELK_CHOICE(directionalType, "Directional Type", getDirectionality, setDirectionality),
        ZELK_FLOAT(horizontalLobeAngle, "Horizontal Lobe Angle", getHorizontalLobeAngle, setHorizontalLobeAngle),
        ZELK_FLOAT(verticalLobeAngle, "Vertical Lobe Angle", getVerticalLobeAngle, setVerticalLobeAngle),
        ZELK_FLOAT(lobeRollAngle, "Lobe Roll Angle", getLobeRollAngle, setLobeRollAngle),
        ZELK_FLOAT(falloffExponent, "Falloff Exponent", getDirectionalFalloffExponent, setDirectionalFalloffExponent),
        ZELK_FLOAT(ambientIntensity, "Ambient Intensity", getDirectionalAmbientIntensity, setDirectionalAmbientIntensity),
        ZELK_FLOAT(significance, "Significance", getSignificance, setSignificance),
        ZELK_FLOAT(minimumDefocus, "Minimum Defocus", getMinimumDefocus, setMinimumDefocus),
        ZELK_FLOAT(maximumDefocus, "Maximum Defocus", getMaximumDefocus, setMaximumDefocus),
        ZELK_CHOICE(quality, "Quality", getQuality, setQuality),
        ZELK_FLAG(proximityOcculting, "Proximity Occulting", getProximityOcculting, setProximityOcculting),
        ZELK_CHOICE(rangeMode, "Range Mode", getRangeMode, setRangeMode),
        ZELK_CHOICE(randomizeIntensity, "Randomize Intensity", getRandomizeIntensity, setRandomizeIntensity),
        ZELK_FLOAT(fogScale, "Fog Scale", getFogScalar, setFogScalar),
        ZELK_FLOAT(fogIntensity, "Fog Intensity", getFogIntensity, setFogIntensity),
        ZELK_FLOAT(sizeDifferenceThreshold, "Size Difference Threshold", getSizeDifferenceThreshold,
                   setSizeDifferenceThreshold),
        ZELK_FLOAT(transparentPixelSize, "Transparent Pixel Size", getTransparentFalloffPixelSize,
                   setTransparentFalloffPixelSize),
        ZELK_FLOAT(transparentFalloffExponent, "Transparent Falloff Exponent", getTransparentFalloffExponent,
                   setTransparentFalloffExponent),
        ZELK_FLOAT(transparentScale, "Transparent Scale", getTransparentFalloffScalar, setTransparentFalloffScalar),
        ZELK_FLOAT(transparentClamp, "Transparent Clamp", getTransparentFalloffClamp, setTransparentFalloffClamp),
        ZELK_FLOAT(minimumPixelSize, "Minimum Pixel Size", getMinimumPixelSize, setMinimumPixelSize),
        ZELK_FLOAT(maximumPixelSize, "Maximum Pixel Size", getMaximumPixelSize, setMaximumPixelSize),
        ZELK_FLOAT(actualSize, "Actual Size", getActualSize, setActualSize),
        ZELK_FLAG(perspectiveMode, "Perspective Mode", getPerspectiveMode, setPerspectiveMode),
        ZELK_FLAG(reflectiveOnly, "Reflective Only", getReflectiveOnly, setReflectiveOnly),
        ZELK_FLAG(fading, "Fading", getFading, setFading),
        ZELK_FLAG(fogPunch, "Fog Punch", getFogPunch, setFogPunch),
        ZELK_FLOAT(visibilityRange, "Visibility Range", getVisibilityRange, setVisibilityRange),
        ZELK_FLOAT(fadeRangeRatio, "Fade Range Ratio", getFadeRangeRatio, setFadeRangeRatio),
        ZELK_FLOAT(fadeInDuration, "Fade In Duration", getFadeInDuration, setFadeInDuration),
        ZELK_FLOAT(fadeOutDuration, "Fade Out Duration", getFadeOutDuration, setFadeOutDuration),
        ZELK_FLOAT(lodRangeRatio, "LOD Range Ratio", getLodRangeRatio, setLodRangeRatio),
        ZELK_FLOAT(lodScale, "LOD Scale", getLodScale, setLodScale),
        ZELK_INT(textureIndex, "Texture Index", getTexturePatternIndex, setTexturePatternIndex, int16_t),
    };
}

#define ZELK_AXIS(W, NAME, I)                                                                        \
    Field<R>{ui.W, FieldKind::Number, NAME, [](const R& r) { return numberValue(r.getRotationAxis()[I]); }, \
             [](R& r, const FieldValue& v) {                                                         \
                 osg::Vec3f axis = r.getRotationAxis();                                              \
                 axis[I] = static_cast<float>(v.number);                                             \
                 r.setRotationAxis(axis);                                                            \
             }}

/// The animation page in write-back order, the sequence entry aside.
std::vector<Field<Animation>> animationFields(const LightPointPaletteUi& ui)
{
    using R = Animation;
    return {
        Field<R>{ui.animationName, FieldKind::Text, "Name", [](const R& r) { return textValue(r.getName()); },
                 [](R& r, const FieldValue& v) { r.setName(v.text); }},
        ZELK_CHOICE(animationType, "Animation Type", getAnimationType, setAnimationType),
        ZELK_FLOAT(period, "Period", getPeriod, setPeriod),
        ZELK_FLOAT(phaseDelay, "Phase Delay", getPhaseDelay, setPhaseDelay),
        ZELK_FLOAT(enabledPeriod, "Enabled Period", getEnabledPeriod, setEnabledPeriod),
        ZELK_AXIS(rotationI, "Rotation Axis i", 0),
        ZELK_AXIS(rotationJ, "Rotation Axis j", 1),
        ZELK_AXIS(rotationK, "Rotation Axis k", 2),
        ZELK_FLAG(flashing, "Flashing", getFlashing, setFlashing),
        ZELK_FLAG(rotating, "Rotating", getRotating, setRotating),
        ZELK_FLAG(counterClockwise, "Counter Clockwise", getRotateCounterClockwise, setRotateCounterClockwise),
        ZELK_CHOICE(morseCodeTiming, "Morse Code Timing", getMorseCodeTiming, setMorseCodeTiming),
        ZELK_INT(wordRate, "Word Rate", getWordRate, setWordRate, int32_t),
        ZELK_INT(characterRate, "Character Rate", getCharacterRate, setCharacterRate, int32_t),
        Field<R>{ui.morseCode, FieldKind::Text, "Morse Code", [](const R& r) { return textValue(r.getMorseCodeString()); },
                 [](R& r, const FieldValue& v) { r.setMorseCodeString(v.text); }},
    };
}

#undef ZELK_FLOAT
#undef ZELK_INT
#undef ZELK_CHOICE
#undef ZELK_FLAG
#undef ZELK_AXIS

/// Lists measure their lines with the display's fonts. A script run without a display
/// has none to open: its lists stay empty until the window is shown.
bool canMeasureText()
{
    if (fl_display) return true;
    const char* display = std::getenv("DISPLAY");
    if (zelk::appHooks().isQuiet() || !display || !*display) return false;
    fl_open_display();
    return fl_display != nullptr;
}

/// The Morse code editor. A text display measures its lines with the display's fonts
/// whenever its buffer is set or changed; without a display (a script run) it keeps
/// the text unmeasured rather than open one.
class MorseCodeEditor : public Fl_Text_Editor
{
public:
    using Fl_Text_Editor::Fl_Text_Editor;
    void resize(int x, int y, int w, int h) override
    {
        if (!fl_display)
            Fl_Widget::resize(x, y, w, h);
        else
            Fl_Text_Editor::resize(x, y, w, h);
    }
};

std::string editorText(Fl_Text_Editor* editor)
{
    LightPointPaletteUi* ui = uiOf(editor);
    Fl_Text_Buffer* buffer = ui ? ui->morseText() : editor->buffer();
    if (!buffer) return std::string();
    char* text = buffer->text();
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

/// What the widget shows, as a value of its kind.
FieldValue widgetValue(Fl_Widget* widget, FieldKind kind)
{
    switch (kind)
    {
    case FieldKind::Text:
        if (Fl_Text_Editor* editor = dynamic_cast<Fl_Text_Editor*>(widget)) return textValue(editorText(editor));
        return textValue(static_cast<Fl_Input*>(widget)->value());
    case FieldKind::Choice: return numberValue(static_cast<Fl_Choice*>(widget)->value());
    case FieldKind::Check: return numberValue(static_cast<Fl_Check_Button*>(widget)->value() ? 1 : 0);
    case FieldKind::Number: return numberValue(static_cast<Fl_Value_Input*>(widget)->value());
    }
    return FieldValue();
}

/// Shows a value in the widget. A choice without an item for the value shows none,
/// so that a later write-back leaves such a record value alone.
void showValue(Fl_Widget* widget, FieldKind kind, const FieldValue& value)
{
    switch (kind)
    {
    case FieldKind::Text:
        if (Fl_Text_Editor* editor = dynamic_cast<Fl_Text_Editor*>(widget))
        {
            LightPointPaletteUi* ui = uiOf(editor);
            if (Fl_Text_Buffer* buffer = ui ? ui->morseText() : editor->buffer()) buffer->text(value.text.c_str());
        }
        else
            static_cast<Fl_Input*>(widget)->value(value.text.c_str());
        break;
    case FieldKind::Choice:
    {
        Fl_Choice* choice = static_cast<Fl_Choice*>(widget);
        const double position = value.number;
        if (position >= 0 && position < choice->size() - 1)
            choice->value(static_cast<int>(position));
        else
            choice->value(static_cast<const Fl_Menu_Item*>(nullptr));
        break;
    }
    case FieldKind::Check: static_cast<Fl_Check_Button*>(widget)->value(value.number != 0.0); break;
    case FieldKind::Number: static_cast<Fl_Value_Input*>(widget)->value(value.number); break;
    }
}

/// Whether the widget's value differs from what the record shows; a choice with no
/// item chosen never does.
bool differs(FieldKind kind, const FieldValue& shown, const FieldValue& now)
{
    if (kind == FieldKind::Text) return shown.text != now.text;
    if (kind == FieldKind::Choice && now.number < 0) return false;
    return shown.number != now.number;
}

template <typename R>
void fillFields(const std::vector<Field<R>>& fields, const R& record)
{
    for (const Field<R>& field : fields) showValue(field.widget, field.kind, field.read(record));
}

/// Writes every field whose widget differs from the record; the changed widgets go
/// to `changed` in order.
template <typename R>
void writeFields(const std::vector<Field<R>>& fields, R& record, std::vector<LightPointAttributeCommand::Change>& changed,
                 int sequence)
{
    for (const Field<R>& field : fields)
    {
        const FieldValue now = widgetValue(field.widget, field.kind);
        if (!differs(field.kind, field.read(record), now)) continue;
        // A typed number no record field can hold is not taken: the field shows the record again.
        if (field.kind == FieldKind::Number && !fitsFloat(now.number))
        {
            showValue(field.widget, field.kind, field.read(record));
            continue;
        }
        field.write(record, now);
        changed.push_back({field.widget, field.name, sequence});
        // An integer field shows what it stored (2.9 typed is 2 kept).
        if (field.kind == FieldKind::Number) showValue(field.widget, field.kind, field.read(record));
    }
}

/// Writes a colour word from its two fields when either differs from the stored word.
template <typename Get, typename Set>
void writeColorWord(Fl_Value_Input* entry, Fl_Value_Input* intensity, const char* entryName,
                    const char* intensityName, int sequence, Get get, Set set,
                    std::vector<LightPointAttributeCommand::Change>& changed)
{
    const int32_t stored = get();
    const bool entryChanged = entry->value() != double(stored >> 7);
    const bool intensityChanged = intensity->value() != double(stored & 127);
    if (!entryChanged && !intensityChanged) return;
    set(colorWord(entry, intensity));
    if (entryChanged) changed.push_back({entry, entryName, sequence});
    if (intensityChanged) changed.push_back({intensity, intensityName, sequence});
}

Fl_Color wordColor(fltapi::ColorPaletteRecord* palette, int32_t word)
{
    const fltapi::PackedColor c = palette->getIndexedColor(word);
    if (c.r == 0 && c.g == 0 && c.b == 0) return FL_BLACK;
    return fl_rgb_color(c.r, c.g, c.b);
}

void paintSwatch(Fl_Button* swatch, Fl_Color color)
{
    swatch->color(color);
    swatch->selection_color(color);
    swatch->redraw();
}

bool inScriptMode() { return zelk::frameworkHooks().isScriptMode(); }

/// The page of the kind the radio buttons choose is the one shown (not in script mode,
/// where the window is never shown).
void showPageOfShownKind(LightPointPaletteUi* ui)
{
    if (inScriptMode()) return;
    const bool appearances = ui->showsAppearances();
    (appearances ? ui->animationPage : ui->appearancePage)->hide();
    (appearances ? ui->appearancePage : ui->animationPage)->show();
}

// ---------------------------------------------------------------------------
// Callbacks

void windowCloseCallback(Fl_Widget* widget, void*)
{
    if (LightPointPaletteUi* ui = uiOf(widget)) ui->window->hide();
}
void okCallback(Fl_Widget* widget, void*)
{
    LightPointPaletteUi* ui = uiOf(widget);
    if (!ui) return;
    if (ui->owner) ui->owner->setPicked();
    ui->window->hide();
}
constexpr auto openCallback = palettewindow::callOwner<LightPointPaletteUi, &LightPointPalette::openDialog>;
constexpr auto saveAsCallback = palettewindow::callOwner<LightPointPaletteUi, &LightPointPalette::saveAsDialog>;
constexpr auto newCallback = palettewindow::callOwner<LightPointPaletteUi, &LightPointPalette::editNew>;
constexpr auto removeCallback = palettewindow::callOwner<LightPointPaletteUi, &LightPointPalette::editDelete>;
constexpr auto removeUnusedCallback = palettewindow::callOwner<LightPointPaletteUi, &LightPointPalette::editPurgeUnused>;
constexpr auto changeIndexCallback = palettewindow::callOwner<LightPointPaletteUi, &LightPointPalette::editChangeIndex>;
void appearanceButtonCallback(Fl_Widget* widget, void*)
{
    if (LightPointPaletteUi* ui = uiOf(widget)) ui->showAppearances();
}
void animationButtonCallback(Fl_Widget* widget, void*)
{
    if (LightPointPaletteUi* ui = uiOf(widget)) ui->showAnimations();
}
/// A click in a list: its kind becomes the shown one and the line's entry current.
void listCallback(Fl_Widget* widget, void*)
{
    LightPointPaletteUi* ui = uiOf(widget);
    if (!ui || !ui->owner) return;
    Fl_Hold_Browser* list = static_cast<Fl_Hold_Browser*>(widget);
    const bool appearances = list == ui->appearanceList;
    (appearances ? ui->appearanceButton : ui->animationButton)->value(1);
    const int line = list->value();
    const fltapi::Record* record = line > 0 ? static_cast<const fltapi::Record*>(list->data(line)) : nullptr;
    const int index = record ? record->getField<int32_t>(264, -1) : -1;
    if (appearances)
        ui->owner->setCurrentAppearance(index);
    else
        ui->owner->setCurrentAnimation(index);
}
/// A field of a page that edits a record field.
void fieldCallback(Fl_Widget* widget, void*)
{
    if (LightPointPalette* owner = ownerOf(widget)) owner->updateFromWindow(true);
}
void colorFieldCallback(Fl_Widget* widget, void*)
{
    if (LightPointPalette* owner = ownerOf(widget))
    {
        owner->updateColorSwatches();
        owner->updateFromWindow(true);
    }
}
void textureFieldCallback(Fl_Widget* widget, void*)
{
    if (LightPointPalette* owner = ownerOf(widget))
    {
        owner->updateTexturePreview();
        owner->updateFromWindow(true);
    }
}
void backColorCheckCallback(Fl_Widget* widget, void*)
{
    if (LightPointPaletteUi* ui = uiOf(widget)) ui->backColorToggled();
}
void backSwatchCallback(Fl_Widget* widget, void*)
{
    if (LightPointPaletteUi* ui = uiOf(widget)) ui->pickBackColor();
}
void sequenceSwatchCallback(Fl_Widget* widget, void*)
{
    if (LightPointPaletteUi* ui = uiOf(widget)) ui->pickSequenceColor();
}
void textureButtonCallback(Fl_Widget* widget, void*)
{
    if (LightPointPaletteUi* ui = uiOf(widget)) ui->pickTexture();
}
void sequenceNumberCallback(Fl_Widget* widget, void*)
{
    if (LightPointPalette* owner = ownerOf(widget)) owner->updateSequenceWidgets();
}
void addStateCallback(Fl_Widget* widget, void*)
{
    if (LightPointPalette* owner = ownerOf(widget)) owner->addSequenceState(true);
}
void removeStateCallback(Fl_Widget* widget, void*)
{
    if (LightPointPalette* owner = ownerOf(widget)) owner->removeSequenceState(true);
}

// ---------------------------------------------------------------------------
// Building

/// The menu as each window copies it; positions of the two entry items below.
const Fl_Menu_Item MENU_TEMPLATE[] = {
    {"&File", 0, nullptr, nullptr, FL_SUBMENU, FL_NORMAL_LABEL, 0, 11, 0},
    {"&Open Palette...", 0, openCallback, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0},
    {"&Save Palette As...", 0, saveAsCallback, nullptr, FL_MENU_DIVIDER, FL_NORMAL_LABEL, 0, 11, 0},
    {"&Close", FL_Escape, windowCloseCallback, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"&Edit", 0, nullptr, nullptr, FL_SUBMENU, FL_NORMAL_LABEL, 0, 11, 0},
    {"&New", FL_CTRL + 'n', newCallback, nullptr, FL_MENU_DIVIDER, FL_NORMAL_LABEL, 0, 11, 0},
    {"&Remove", FL_Delete, removeCallback, nullptr, FL_MENU_INACTIVE, FL_NORMAL_LABEL, 0, 11, 0},
    {"Remove &Unused", 0, removeUnusedCallback, nullptr, FL_MENU_DIVIDER, FL_NORMAL_LABEL, 0, 11, 0},
    {"Change &Index...", 0, changeIndexCallback, nullptr, FL_MENU_INACTIVE, FL_NORMAL_LABEL, 0, 11, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}};
const int REMOVE_ITEM = 7;
const int CHANGE_INDEX_ITEM = 9;

Fl_Output* indexOutput(int x, int y)
{
    Fl_Output* output = new Fl_Output(x, y, 35, 20);
    output->box(FL_PLASTIC_DOWN_FRAME);
    output->color(FL_BACKGROUND_COLOR);
    output->selection_color(FL_BACKGROUND_COLOR);
    output->cursor_color(FL_BACKGROUND_COLOR);
    output->textsize(11);
    return output;
}

Fl_Hold_Browser* entryList(int x, int y)
{
    Fl_Hold_Browser* list = new Fl_Hold_Browser(x, y, 250, 270);
    list->textsize(11);
    list->callback(listCallback);
    return list;
}

Fl_Round_Button* kindButton(int x, int y, int w, const char* label, Fl_Callback* callback)
{
    Fl_Round_Button* button = new Fl_Round_Button(x, y, w, 20, label);
    button->type(FL_RADIO_BUTTON);
    button->down_box(FL_ROUND_DOWN_BOX);
    button->labelsize(11);
    button->callback(callback);
    return button;
}

/// A field's label above its left edge, size 11, calling back on leaving after a change.
template <typename W>
W* labelled(W* widget)
{
    widget->labelsize(11);
    widget->textsize(11);
    widget->align(FL_ALIGN_TOP_LEFT);
    return widget;
}

Fl_Value_Input* numberField(int x, int y, const char* label, double low, double high, double start = 0.0,
                            int w = 190, Fl_Callback* callback = fieldCallback)
{
    Fl_Value_Input* field = labelled(new Fl_Value_Input(x, y, w, 20, label));
    field->range(low, high);
    field->step(0);
    field->value(start);
    field->when(FL_WHEN_RELEASE);
    field->callback(callback);
    return field;
}

Fl_Input* textField(int x, int y, const char* label)
{
    Fl_Input* field = labelled(new Fl_Input(x, y, 190, 20, label));
    field->when(FL_WHEN_RELEASE);
    field->callback(fieldCallback);
    return field;
}

Fl_Choice* choiceField(int x, int y, const char* label, std::initializer_list<const char*> items, int w = 190,
                       Fl_Callback* callback = fieldCallback)
{
    Fl_Choice* choice = labelled(new Fl_Choice(x, y, w, 20, label));
    choice->down_box(FL_BORDER_BOX);
    for (const char* item : items) choice->add(item);
    if (items.size()) choice->value(0);
    choice->callback(callback);
    return choice;
}

Fl_Check_Button* checkField(int x, int y, int w, const char* label, bool set, Fl_Callback* callback = fieldCallback)
{
    Fl_Check_Button* check = new Fl_Check_Button(x, y, w, 20, label);
    check->down_box(FL_DOWN_BOX);
    check->labelsize(11);
    check->value(set);
    check->callback(callback);
    return check;
}

Fl_Group* frame(int x, int y, int w, int h, const char* label)
{
    Fl_Group* group = new Fl_Group(x, y, w, h, label);
    group->box(FL_PLASTIC_DOWN_FRAME);
    group->labelfont(FL_BOLD);
    group->labelsize(11);
    group->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
    return group;
}

Fl_Button* swatch(int x, int y, int w, int h, Fl_Callback* callback)
{
    Fl_Button* button = new Fl_Button(x, y, w, h);
    button->box(FL_GTK_THIN_UP_BOX);
    button->down_box(FL_GTK_THIN_DOWN_BOX);
    button->callback(callback);
    return button;
}

Fl_Button* plainButton(int x, int y, const char* label, Fl_Callback* callback)
{
    Fl_Button* button = new Fl_Button(x, y, 75, 23, label);
    button->box(FL_PLASTIC_UP_BOX);
    button->down_box(FL_PLASTIC_DOWN_BOX);
    button->labelsize(11);
    button->callback(callback);
    return button;
}

/// A page: its bold label above, a tab set of the same size, tab groups below the tab row.
Fl_Group* page(const char* label, Fl_Tabs*& tabs)
{
    Fl_Group* group = new Fl_Group(265, 40, 210, 585, label);
    group->labelfont(FL_BOLD);
    group->labelsize(11);
    group->align(FL_ALIGN_TOP);
    tabs = new FittedTabs(265, 40, 210, 585);
    tabs->selection_color(FL_SELECTION_COLOR);
    return group;
}

Fl_Group* tab(const char* label, bool first)
{
    Fl_Group* group = new Fl_Group(265, 55, 210, 570, label);
    group->labelsize(10);
    if (!first) group->hide();
    return group;
}

void buildAppearancePage(LightPointPaletteUi* ui)
{
    Fl_Tabs* tabs = nullptr;
    ui->appearancePage = page("Light Point Appearance", tabs);
    {
        Fl_Group* general = tab("General", true);
        ui->appearanceName = textField(275, 75, "Name:");
        ui->appearanceName->maximum_size(int(fltapi::LightPointAppearancePaletteRecord::NAME_WIDTH) - 1); // its NUL
        ui->displayMode = choiceField(275, 110, "Display Mode:", {"Raster", "Calligraphic", "Either"});
        ui->featureId = numberField(275, 145, "Feature ID:", 0, 65536);
        ui->surfaceMaterialCode = numberField(275, 180, "Surface Material Code:", 0, 65536);
        ui->frontIntensity = numberField(275, 215, "Front Intensity:", 0, 1);
        ui->backIntensity = numberField(275, 250, "Back Intensity:", 0, 1);
        {
            Fl_Group* back = frame(270, 285, 200, 100, "Back Color");
            ui->backColorCheck = checkField(455, 285, 15, nullptr, false, backColorCheckCallback);
            ui->backColorIndex = numberField(275, 320, "Index:", -1, 1023, -1, 115, colorFieldCallback);
            ui->backColorIntensity = numberField(275, 355, "Intensity:", 0, 127, 0, 115, colorFieldCallback);
            ui->backColorSwatch = swatch(405, 320, 55, 55, backSwatchCallback);
            back->end();
        }
        ui->displayInDaylight = checkField(270, 395, 105, "Display In Daylight", false);
        ui->displayAtDusk = checkField(270, 415, 95, "Display At Dusk", true);
        ui->displayAtNight = checkField(270, 435, 95, "Display At Night", true);
        ui->conformToTerrain = checkField(270, 455, 115, "Conform To Terrain", false);
        general->end();
    }
    {
        Fl_Group* direction = tab("Direction", false);
        ui->directionalType =
            choiceField(275, 75, "Directional Type:", {"Omnidirectional", "Unidirectional", "Bidirectional"});
        ui->horizontalLobeAngle = numberField(275, 110, "Horizontal Lobe Angle [deg]:", 0, 360);
        ui->verticalLobeAngle = numberField(275, 145, "Vertical Lobe Angle [deg]:", 0, 360);
        ui->lobeRollAngle = numberField(275, 180, "Lobe Roll Angle [deg]:", 0, 360);
        ui->falloffExponent = numberField(275, 215, "Falloff Exponent:", 0, 1);
        ui->ambientIntensity = numberField(275, 250, "Ambient Intensity:", 0, 1);
        direction->end();
    }
    {
        Fl_Group* callig = tab("Callig", false);
        ui->significance = numberField(275, 75, "Significance:", 0, 1);
        ui->minimumDefocus = numberField(275, 110, "Minimum Defocus:", 0, 1);
        ui->maximumDefocus = numberField(275, 145, "Maximum Defocus:", 0, 1, 1);
        ui->quality = choiceField(275, 180, "Quality:", {"Low", "Medium", "High"});
        ui->proximityOcculting = checkField(275, 210, 110, "Proximity Occulting", false);
        callig->end();
    }
    {
        Fl_Group* misc = tab("Misc", false);
        ui->rangeMode = choiceField(275, 75, "Range Mode:", {"Depth Buffer", "Slant Range"});
        ui->randomizeIntensity = choiceField(275, 110, "Randomize Intensity:", {"Off", "Low", "Medium", "High"});
        ui->fogScale = numberField(275, 145, "Fog Scale:", 0, 65536);
        ui->fogIntensity = numberField(275, 180, "Fog Intensity:", 0, 65536);
        ui->sizeDifferenceThreshold = numberField(275, 215, "Size Difference Threshold:", 0, 65536);
        ui->transparentPixelSize = numberField(275, 250, "Transparent Pixel Size [pixels]:", 0, 65536);
        ui->transparentFalloffExponent = numberField(275, 285, "Transparent Falloff Exponent:", 0, 1);
        ui->transparentScale = numberField(275, 320, "Transparent Scale:", 0, 65536);
        ui->transparentClamp = numberField(275, 355, "Transparent Clamp:", 0, 65536);
        ui->minimumPixelSize = numberField(275, 390, "Minimum Pixel Size [pixels]:", 0, 65536);
        ui->maximumPixelSize = numberField(275, 425, "Maximum Pixel Size [pixels]:", 0, 65536);
        ui->actualSize = numberField(275, 460, "Actual Size [world units]:", 0, 65536);
        ui->perspectiveMode = checkField(275, 490, 105, "Perspective Mode", true);
        ui->reflectiveOnly = checkField(275, 510, 90, "Reflective Only", false);
        ui->fading = checkField(275, 530, 50, "Fading", true);
        ui->fogPunch = checkField(275, 550, 70, "Fog Punch", true);
        misc->end();
    }
    {
        Fl_Group* misc2 = tab("Misc2", false);
        ui->visibilityRange = numberField(275, 75, "Visibility Range [world units]:", 0, 65536);
        ui->fadeRangeRatio = numberField(275, 110, "Fade Range Ratio:", 0, 65536);
        ui->fadeInDuration = numberField(275, 145, "Fade In Duration [s]:", 0, 65536);
        ui->fadeOutDuration = numberField(275, 180, "Fade Out Duration [s]:", 0, 65536);
        ui->lodRangeRatio = numberField(275, 215, "LOD Range Ratio:", 0, 65536);
        ui->lodScale = numberField(275, 250, "LOD Scale:", 0, 65536);
        {
            Fl_Group* texture = frame(270, 285, 200, 100, "Texture");
            ui->textureIndex = numberField(275, 315, "Index:", -1, 65536, -1, 115, textureFieldCallback);
            ui->textureButton = swatch(396, 307, 68, 68, textureButtonCallback);
            ui->textureButton->align(FL_ALIGN_INSIDE | FL_ALIGN_CENTER);
            texture->end();
        }
        misc2->end();
    }
    tabs->end();
    ui->appearancePage->end();
    ui->appearancePage->hide();
}

void buildAnimationPage(LightPointPaletteUi* ui)
{
    Fl_Tabs* tabs = nullptr;
    ui->animationPage = page("Light Point Animation", tabs);
    {
        Fl_Group* general = tab("General", true);
        ui->animationName = textField(275, 75, "Name:");
        ui->animationName->maximum_size(int(fltapi::LightPointAnimationPaletteRecord::NAME_WIDTH) - 1); // its NUL
        ui->animationType =
            choiceField(275, 110, "Animation Type:", {"Flashing Sequence", "Rotating", "Strobe", "Morse Code"});
        ui->period = numberField(275, 145, "Period [s]:", 0, 65536);
        ui->phaseDelay = numberField(275, 180, "Phase Delay [s]:", 0, 65536);
        ui->enabledPeriod = numberField(275, 215, "Enabled Period [s]:", 0, 65536);
        {
            Fl_Group* axis = frame(270, 250, 200, 130, "Rotation Axis");
            ui->rotationI = numberField(275, 280, "i:", -32767, 32767);
            ui->rotationJ = numberField(275, 315, "j:", -32767, 32767);
            ui->rotationK = numberField(275, 350, "k:", -32767, 32767, 1);
            axis->end();
        }
        ui->flashing = checkField(270, 390, 60, "Flashing", false);
        ui->rotating = checkField(270, 410, 60, "Rotating", false);
        ui->counterClockwise = checkField(270, 430, 110, "Counter Clockwise", false);
        general->end();
    }
    {
        Fl_Group* morse = tab("Morse Code", false);
        ui->morseCodeTiming = choiceField(275, 75, "Morse Code Timing:", {"Standard", "Farnsworth"});
        ui->wordRate = numberField(275, 110, "Word Rate:", 0, 65536);
        ui->characterRate = numberField(275, 145, "Character Rate:", 0, 65536);
        ui->morseCode = labelled(new MorseCodeEditor(275, 180, 190, 435, "Morse Code:"));
        ui->morseCode->box(FL_DOWN_BOX);
        ui->morseCode->when(FL_WHEN_RELEASE);
        ui->morseCode->callback(fieldCallback);
        morse->end();
    }
    {
        Fl_Group* sequence = tab("Sequence", false);
        ui->sequenceNumberChoice = choiceField(275, 75, "Sequence Number:", {}, 95, sequenceNumberCallback);
        ui->sequenceNumberChoice->deactivate();
        ui->sequenceGroup = new Fl_Group(275, 105, 190, 155);
        ui->sequenceGroup->box(FL_PLASTIC_DOWN_FRAME);
        ui->sequenceState = choiceField(285, 125, "State:", {"On", "Off", "Color Change"}, 170);
        ui->sequenceDuration = numberField(285, 160, "Duration:", 0, 65536, 0, 170);
        ui->colorChangeIndex = numberField(285, 195, "Color Change Index:", -1, 1023, -1, 105, colorFieldCallback);
        ui->colorChangeIntensity = numberField(285, 230, "Color Change Intensity:", 0, 127, 0, 105, colorFieldCallback);
        ui->sequenceColorSwatch = swatch(400, 195, 55, 55, sequenceSwatchCallback);
        ui->sequenceGroup->end();
        ui->sequenceGroup->deactivate();
        plainButton(285, 272, "Add", addStateCallback);
        plainButton(380, 272, "Remove", removeStateCallback);
        sequence->end();
    }
    tabs->end();
    ui->animationPage->end();
    ui->animationPage->hide();
}

} // namespace

// ---------------------------------------------------------------------------
// LightPointPaletteUi

LightPointPaletteUi::LightPointPaletteUi() = default;

LightPointPaletteUi::~LightPointPaletteUi()
{
    if (textureButton)
    {
        delete textureButton->image();
        textureButton->image(nullptr);
        textureButton->copy_tooltip(nullptr);
    }
    if (window)
    {
        window->hide();
        delete window;
    }
}

Fl_Text_Buffer* LightPointPaletteUi::morseText() const
{
    return morseCode && morseCode->buffer() ? morseCode->buffer() : morseCodeBuffer;
}

bool LightPointPaletteUi::showsAppearances() const { return appearanceButton && appearanceButton->value(); }

void LightPointPaletteUi::setEntryItemsActive(bool on)
{
    for (Fl_Menu_Item* item : {removeItem, changeIndexItem})
    {
        if (!item) continue;
        if (on)
            item->activate();
        else
            item->deactivate();
    }
    if (menuBar) menuBar->redraw();
}

bool LightPointPaletteUi::areEntryItemsActive() const
{
    return removeItem && changeIndexItem && removeItem->active() && changeIndexItem->active();
}

void LightPointPaletteUi::showAppearances()
{
    animationButton->value(!appearanceButton->value());
    if (owner) owner->showKind();
}

void LightPointPaletteUi::showAnimations()
{
    appearanceButton->value(!animationButton->value());
    if (owner) owner->showKind();
}

void LightPointPaletteUi::backColorToggled()
{
    for (Fl_Widget* widget : {static_cast<Fl_Widget*>(backColorSwatch), static_cast<Fl_Widget*>(backColorIndex),
                              static_cast<Fl_Widget*>(backColorIntensity)})
    {
        if (backColorCheck->value())
            widget->activate();
        else
            widget->deactivate();
    }
    if (!owner) return;
    owner->updateColorSwatches();
    owner->updateFromWindow(true);
}

void LightPointPaletteUi::pickColor(const char* title, Fl_Value_Input* entryField, Fl_Value_Input* intensityField)
{
    ModelBase* model = owner ? owner->getModel() : nullptr;
    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    fltapi::ColorPaletteRecord* colors = file ? file->getColorPalette() : nullptr;
    if (!colors) return;
    ColorPalette picker(model, colors);
    picker.show(title, integerPart(entryField->value()), integerPart(intensityField->value()));
    while (picker.isShown()) Fl::wait();
    zelk::frameworkHooks().restoreFocus();
    if (!picker.isPicked()) return;
    entryField->value(picker.getColorIndex());
    intensityField->value(picker.getIntensity());
    owner->updateColorSwatches();
    owner->updateFromWindow(true);
}

void LightPointPaletteUi::pickBackColor() { pickColor("Pick Back Color", backColorIndex, backColorIntensity); }

void LightPointPaletteUi::pickSequenceColor()
{
    pickColor("Pick Sequence Color", colorChangeIndex, colorChangeIntensity);
}

void LightPointPaletteUi::pickTexture()
{
    ModelBase* model = owner ? owner->getModel() : zelk::frameworkHooks().currentDocument();
    TexturePalette* textures = model ? model->getTexturePalette() : nullptr;
    if (!textures || !textureIndex) return;
    int index = integerPart(textureIndex->value());
    if (!textures->runPicker("Pick Light Point Texture", index)) return;
    textureIndex->value(index);
    if (!owner) return;
    owner->updateTexturePreview();
    owner->updateFromWindow(true);
}

Fl_Double_Window* makeLightPointPaletteWindow(LightPointPaletteUi* ui)
{
    Fl_Double_Window* window = new Fl_Double_Window(480, 669, "Light Point Palette");
    ui->window = window;
    window->user_data(ui);
    window->callback(windowCloseCallback);
    {
        Fl_Menu_Item* items = palettewindow::makeMenuStrip(480, MENU_TEMPLATE, true, ui->menuGroup, ui->menuBar);
        ui->removeItem = items + REMOVE_ITEM;
        ui->changeIndexItem = items + CHANGE_INDEX_ITEM;
    }
    {
        Fl_Group* main = new Fl_Group(0, 23, 480, 647);
        main->box(FL_FLAT_BOX);
        {
            Fl_Group* column = new Fl_Group(0, 25, 260, 600);
            ui->listColumn = column;
            // The index outputs stand ten pixels further right than an 85-wide button
            // would put them: "Appearance:" is wider than that button's text room.
            ui->appearanceButton = kindButton(5, 35, 90, "Appearance:", appearanceButtonCallback);
            ui->appearanceButton->value(1);
            ui->appearanceIndexOutput = indexOutput(95, 35);
            ui->appearanceList = entryList(5, 55);
            ui->animationButton = kindButton(5, 335, 75, "Animation:", animationButtonCallback);
            ui->animationIndexOutput = indexOutput(95, 335);
            ui->animationList = entryList(5, 355);
            ui->animationList->deactivate();
            column->resizable(ui->animationList);
            column->end();
        }
        {
            Fl_Group* column = new Fl_Group(265, 25, 210, 610);
            ui->pageColumn = column;
            buildAppearancePage(ui);
            buildAnimationPage(ui);
            Fl_Group* stretch = new Fl_Group(265, 635, 210, 0);
            stretch->end();
            column->resizable(stretch);
            column->end();
        }
        main->resizable(ui->listColumn);
        main->end();
        window->resizable(main);
    }
    {
        Fl_Group* bottom = new Fl_Group(0, 625, 480, 45);
        ui->bottomGroup = bottom;
        bottom->box(FL_FLAT_BOX);
        Fl_Group* stretch = new Fl_Group(0, 625, 320, 45);
        stretch->end();
        ui->okButton = plainButton(322, 637, "OK", okCallback);
        ui->closeButton = plainButton(400, 637, "Close", windowCloseCallback);
        bottom->resizable(stretch);
        bottom->end();
    }
    window->end();
    return window;
}

// ---------------------------------------------------------------------------
// What the palette's window shows

void LightPointPalette::showKind()
{
    if (!ui) return;
    const bool appearancesShown = ui->showsAppearances();
    if (appearancesShown)
    {
        ui->appearanceList->activate();
        ui->animationList->deactivate();
        ui->animationPage->hide();
        updateAppearanceWindow();
    }
    else
    {
        ui->appearanceList->deactivate();
        ui->animationList->activate();
        ui->appearancePage->hide();
        updateAnimationWindow();
    }
    // The entry items follow the kind now shown.
    ui->setEntryItemsActive(appearancesShown ? getAppearance(currentAppearance) != nullptr
                                             : getAnimation(currentAnimation) != nullptr);
}

void LightPointPalette::updateLists()
{
    if (!model || !ui) return;
    if (!canMeasureText()) return;
    ui->appearanceList->clear();
    for (const auto& entry : appearances)
    {
        const std::string line = std::to_string(entry.first) + ". " + entry.second->getName();
        ui->appearanceList->add(line.c_str(), entry.second.get());
        if (entry.first == currentAppearance) ui->appearanceList->select(ui->appearanceList->size());
    }
    ui->animationList->clear();
    for (const auto& entry : animations)
    {
        const std::string line = std::to_string(entry.first) + ". " + entry.second->getName();
        ui->animationList->add(line.c_str(), entry.second.get());
        if (entry.first == currentAnimation) ui->animationList->select(ui->animationList->size());
    }
}

void LightPointPalette::updateColorSwatches()
{
    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    fltapi::ColorPaletteRecord* colors = file ? file->getColorPalette() : nullptr;
    if (!ui || !colors) return;
    if (!ui->backColorCheck->value())
        paintSwatch(ui->backColorSwatch, FL_BACKGROUND_COLOR);
    else
        paintSwatch(ui->backColorSwatch, wordColor(colors, integerPart(ui->backColorIndex->value()) * 128 +
                                                               integerPart(ui->backColorIntensity->value())));
    paintSwatch(ui->sequenceColorSwatch, wordColor(colors, integerPart(ui->colorChangeIndex->value()) * 128 +
                                                               integerPart(ui->colorChangeIntensity->value())));
}

void LightPointPalette::updateTexturePreview()
{
    TexturePalette* textures = model ? model->getTexturePalette() : nullptr;
    if (!ui || !textures) return;
    Fl_Button* button = ui->textureButton;
    const int index = integerPart(ui->textureIndex->value());
    Fl_RGB_Image* preview = textures->getPreviewImage(index, 64, false);
    delete button->image();
    button->image(preview);
    button->copy_tooltip(preview ? textures->getTextureFileName(index).fileName.c_str() : nullptr);
    button->redraw();
}

void LightPointPalette::updateAppearanceWindow()
{
    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    if (!ui || !file) return;
    fltapi::LightPointAppearancePaletteRecord* record = getAppearance(currentAppearance);
    if (!record)
    {
        ui->appearancePage->hide();
        return;
    }
    fillFields(appearanceFields(*ui), *record);
    Fl_Widget* backColor[] = {ui->backColorSwatch, ui->backColorIndex, ui->backColorIntensity};
    showColorWord(record->getBackColor(), ui->backColorIndex, ui->backColorIntensity);
    fltapi::ColorPaletteRecord* colors = file->getColorPalette();
    if (record->getUseBackColor())
    {
        for (Fl_Widget* widget : backColor) widget->activate();
        paintSwatch(ui->backColorSwatch, colors ? wordColor(colors, record->getBackColor()) : FL_BLACK);
    }
    else
    {
        for (Fl_Widget* widget : backColor) widget->deactivate();
        paintSwatch(ui->backColorSwatch, FL_BACKGROUND_COLOR);
    }
    updateTexturePreview();
    showPageOfShownKind(ui.get());
}

void LightPointPalette::updateAnimationWindow()
{
    if (!ui) return;
    fltapi::LightPointAnimationPaletteRecord* record = getAnimation(currentAnimation);
    if (!record)
    {
        ui->animationPage->hide();
        return;
    }
    if (!ui->morseCodeBuffer) ui->morseCodeBuffer = new Fl_Text_Buffer(0, 1024);
    if (!ui->morseCode->buffer()) ui->morseCode->buffer(ui->morseCodeBuffer);
    fillFields(animationFields(*ui), *record);

    Fl_Choice* numbers = ui->sequenceNumberChoice;
    numbers->clear();
    const int count = record->getNumSequences();
    for (int i = 0; i < count; ++i) numbers->add(std::to_string(i).c_str());
    if (count > 0) numbers->value(0);
    updateSequenceWidgets();
    if (count == 0)
    {
        numbers->deactivate();
        ui->sequenceGroup->deactivate();
        paintSwatch(ui->sequenceColorSwatch, FL_BACKGROUND_COLOR);
    }
    else
    {
        numbers->activate();
        ui->sequenceGroup->activate();
    }
    showPageOfShownKind(ui.get());
}

void LightPointPalette::updateSequenceWidgets()
{
    if (!ui) return;
    ui->sequenceState->value(0);
    ui->sequenceDuration->value(0);
    ui->colorChangeIndex->value(0);
    ui->colorChangeIntensity->value(0);
    updateColorSwatches();
    fltapi::LightPointAnimationPaletteRecord* record = getAnimation(currentAnimation);
    if (!record) return;
    const int s = ui->sequenceNumberChoice->value();
    if (s >= 0 && s < record->getNumSequences())
    {
        showValue(ui->sequenceState, FieldKind::Choice, numberValue(record->getSequenceState(s)));
        ui->sequenceDuration->value(record->getSequenceDuration(s));
        showColorWord(record->getSequenceColor(s), ui->colorChangeIndex, ui->colorChangeIntensity);
        updateColorSwatches();
    }
    else
    {
        ui->sequenceGroup->deactivate();
        paintSwatch(ui->sequenceColorSwatch, FL_BACKGROUND_COLOR);
    }
}

void LightPointPalette::updateFromWindow(const bool& record)
{
    if (!ui) return;
    picked = true;
    std::vector<LightPointAttributeCommand::Change> changed;
    fltapi::Record* edited = nullptr;
    std::vector<unsigned char> before;
    int kind = KIND_LIGHT_POINT_APPEARANCE;
    int index = -1;
    if (!ui->showsAppearances())
    {
        kind = KIND_LIGHT_POINT_ANIMATION;
        index = currentAnimation;
        if (fltapi::LightPointAnimationPaletteRecord* animation = getAnimation(index))
        {
            edited = animation;
            before = LightPointAttributeCommand::bytesOf(animation);
            writeFields(animationFields(*ui), *animation, changed, -1);
            const int s = ui->sequenceNumberChoice->value();
            if (ui->sequenceGroup->active() && s >= 0 && s < animation->getNumSequences())
            {
                const FieldValue state = widgetValue(ui->sequenceState, FieldKind::Choice);
                if (differs(FieldKind::Choice, numberValue(animation->getSequenceState(s)), state))
                {
                    animation->setSequenceState(s, static_cast<int32_t>(state.number));
                    changed.push_back({ui->sequenceState, "State", s});
                }
                const double typed = ui->sequenceDuration->value();
                const float duration = fitsFloat(typed) ? static_cast<float>(typed) : animation->getSequenceDuration(s);
                if (!fitsFloat(typed)) ui->sequenceDuration->value(duration);
                if (double(animation->getSequenceDuration(s)) != ui->sequenceDuration->value())
                {
                    animation->setSequenceDuration(s, duration);
                    changed.push_back({ui->sequenceDuration, "Duration", s});
                }
                writeColorWord(
                    ui->colorChangeIndex, ui->colorChangeIntensity, "Color Change Index", "Color Change Intensity", s,
                    [&] { return animation->getSequenceColor(s); },
                    [&](int32_t word) { animation->setSequenceColor(s, word); }, changed);
            }
        }
    }
    else
    {
        index = currentAppearance;
        if (fltapi::LightPointAppearancePaletteRecord* appearance = getAppearance(index))
        {
            edited = appearance;
            before = LightPointAttributeCommand::bytesOf(appearance);
            std::vector<Field<Appearance>> fields = appearanceFields(*ui);
            // Up to the back colour check in the table, then the back colour word, then the rest.
            const size_t beforeWord = 5;
            writeFields(std::vector<Field<Appearance>>(fields.begin(), fields.begin() + beforeWord), *appearance,
                        changed, -1);
            writeColorWord(
                ui->backColorIndex, ui->backColorIntensity, "Back Color Index", "Back Color Intensity", -1,
                [&] { return appearance->getBackColor(); }, [&](int32_t word) { appearance->setBackColor(word); },
                changed);
            writeFields(std::vector<Field<Appearance>>(fields.begin() + beforeWord, fields.end()), *appearance,
                        changed, -1);
        }
    }
    if (edited)
    {
        std::vector<unsigned char> after = LightPointAttributeCommand::bytesOf(edited);
        if (after != before)
        {
            if (record)
                model->getCommandHistory().add(std::make_unique<LightPointAttributeCommand>(
                    this, index, kind, std::move(before), std::move(after), changed));
            model->setModified(true);
        }
    }
    updateLists();
    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    if (file && file->getHeader()) model->updateRecord(file->getHeader());
}
