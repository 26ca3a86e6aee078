// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_ATTRIBUTEVALUES
#define ZELK_FRAMEWORK_ATTRIBUTEVALUES 1

#include <map>
#include <string>
#include <vector>

class Fl_Choice;
class Fl_Group;
class Fl_Value_Input;
class Fl_Widget;

/// One snapshot of one panel widget's value: what an attribute command puts back
/// into a widget before it applies the widget again.
struct WidgetValue
{
    WidgetValue() = default;
    /// An `Fl_Choice`'s item index.
    WidgetValue(Fl_Widget* widget, const int& choice);
    /// An `Fl_Value_Input`'s number.
    WidgetValue(Fl_Widget* widget, const double& number);
    /// A check or round button's state.
    WidgetValue(Fl_Widget* widget, const bool& flag);
    /// An input's or text editor's text.
    WidgetValue(Fl_Widget* widget, const std::string& text);

    /// Writes the value into the widget by its exact type, without running its callback.
    void applyToWidget() const;
    /// Equal when both widgets are of the same exact type and hold the same value of
    /// that type; the widget pointers are not compared.
    bool operator==(const WidgetValue& other) const;
    bool operator!=(const WidgetValue& other) const { return !(*this == other); }

    Fl_Widget* widget = nullptr;
    std::string text;
    bool flag = false;
    double number = 0.0;
    int choice = 0;
};

/// One attribute value exchanged with scripts.
struct ScriptValue
{
    enum Type
    {
        NONE = 0,
        STRING = 1,
        BOOLEAN = 2,
        NUMBER = 3
    };

    static ScriptValue ofText(const std::string& text);
    static ScriptValue ofFlag(bool flag);
    static ScriptValue ofNumber(double number);

    int type = NONE;
    std::string text;
    bool flag = false;
    double number = 0.0;
};

namespace zelk {

class AttributeWalkOwner;

/// The attribute label of a panel widget: its label, with the label of its box in
/// front, cut at the last ':' and without its parenthesised and bracketed parts
/// ("Index:" in the "Texture" box is "Texture Index"). A widget whose label starts
/// with its box's label, or that `owner` says keeps its own label, takes no box
/// label. Empty for a widget without one. Reads the widget, its parent and its
/// grandparent only.
std::string attributeLabel(const Fl_Widget* widget, const AttributeWalkOwner* owner = nullptr);

// The two looks of a value widget: normal, and mixed for a value on which the
// selected records disagree.
/// Background colour 7 and selection colour 15; a check button's mark black (56).
void showNormalLook(Fl_Widget* widget);
/// A value field shows 0 and a text field nothing, both with background colour 39; a
/// choice its first item with colour 39; a check button is on with a grey mark
/// (RGB 192, 192, 192).
void showMixedLook(Fl_Widget* widget);
/// True for a widget in the mixed look (background 39, or a background or mark of
/// RGB 192, 192, 192).
bool hasMixedLook(const Fl_Widget* widget);

/// A check or round button.
bool isToggle(const Fl_Widget* widget);
/// A widget that carries an attribute value: a text editor, value input or output,
/// input (or output), check or round button, or choice.
bool isValueWidget(Fl_Widget* widget);
/// The value `widget` carries, by its type: a number, a text (a choice's item text),
/// a flag. False for a widget that carries none (a choice showing no item).
bool readValue(Fl_Widget* widget, ScriptValue& value);
/// "Invalid value " + `value` + " for attribute " + `label`: the warning for a number
/// given to a field that cannot hold it (NaN shown as "nan").
std::string invalidValueMessage(double value, const std::string& label);

/// What a label walk needs of the window it walks beyond its widgets: the choice that
/// shows one of several sets of values at a time (a panel's texture "Layer:", the
/// light point palette's sequence), and labels that the owner handles itself.
class AttributeWalkOwner
{
public:
    virtual ~AttributeWalkOwner();
    /// The choice whose items the children of `group` are shown for in turn, or null.
    virtual Fl_Choice* iterationChoice(Fl_Group* group) const = 0;
    /// The word of decorated labels, "LAYER" or "SEQUENCE": "TEXTURE INDEX (LAYER 2)".
    virtual const char* decorationWord() const = 0;
    /// A number for `label` (upper case) of `input` that the owner sets itself (the
    /// switch panel's mask count and active mask). NOT_OWN: set the input as any other.
    enum NumberResult
    {
        NOT_OWN,
        SET,     ///< set: the label is done and counts as applied
        DONE,    ///< nothing to set (the value is already there): the label is done
        REFUSED  ///< the label stays pending
    };
    virtual NumberResult setOwnNumber(Fl_Value_Input* input, const std::string& label, double value);
    /// Whether a widget of box `box` whose label starts with `firstWord` keeps its own
    /// label (the panels' tables of label exceptions); false for every one by default.
    virtual bool keepsOwnLabel(const std::string& box, const std::string& firstWord) const;
};

/// Reads the widgets under `widget` by label. `labels` holds the requested labels in
/// upper case; each one answered is emptied and its value put at the same place in
/// `results`. `index` is the layer or sequence the walked widgets show (-1: none);
/// `owner` may be null.
void getAttributeValue(Fl_Widget* widget, std::vector<std::string>& labels, std::vector<ScriptValue>& results,
                       int* index, const AttributeWalkOwner* owner);
/// Sets the widgets under `widget` whose upper-case label is pending (for layer or
/// sequence `index`, -1: none) and runs their callbacks; the labels set leave
/// `pending` and `applied` becomes true.
void setAttributeValue(Fl_Widget* widget, std::map<std::string, ScriptValue>& pending, bool* applied, int* index,
                       AttributeWalkOwner* owner);

} // namespace zelk

#endif
