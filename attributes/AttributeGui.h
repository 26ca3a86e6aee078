// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_ATTRIBUTEGUI
#define ZELK_ATTRIBUTES_ATTRIBUTEGUI 1

#include <string>

class AttributeTool;
class Fl_Button;
class Fl_Choice;
class Fl_Double_Window;
class Fl_Group;
class Fl_Input;
class Fl_Value_Input;
class Fl_Tabs;
class Fl_Widget;
class Fl_Window;

/// Base of the attribute panels: a window of widgets built once by its kind's
/// builder, filled from the selected records and read back by the attribute tool.
/// A panel owns its window, which owns its widgets.
class AttributeGui
{
public:
    AttributeGui() = default;
    virtual ~AttributeGui();
    AttributeGui(const AttributeGui&) = delete;
    AttributeGui& operator=(const AttributeGui&) = delete;

    /// The panel's window; null until built.
    virtual Fl_Window* getWindow() = 0;

    // What the attribute tool asks of a panel beyond its window; a panel without the
    // part answers null.
    /// The "Apply" button.
    virtual Fl_Button* getApplyButton() { return nullptr; }
    /// The tab set of a tabbed panel; an apply shows the same page again afterwards.
    virtual Fl_Tabs* getTabs() { return nullptr; }
    /// The texture "Layer:" choice; an apply keeps the layer it shows.
    virtual Fl_Choice* getLayerChoice() { return nullptr; }

    /// The attribute label of a panel widget, the name scripts use for it: its label,
    /// with its box's label in front, cut at the last ':' and without its parenthesised
    /// and bracketed parts. Empty when the widget has none.
    static std::string getAttributeLabel(const Fl_Widget* widget);

    /// The panel whose window holds `widget` (or is `widget`): the nearest window up
    /// from it that carries a panel as its user data; null when none does.
    static AttributeGui* ofWidget(Fl_Widget* widget);
    /// The same, when that panel is a `Panel`.
    template <class Panel>
    static Panel* ofWidget(Fl_Widget* widget)
    {
        return dynamic_cast<Panel*>(ofWidget(widget));
    }
    /// The callback of a panel's value widgets: the widget is marked changed for the
    /// panel's tool. Nothing without a tool.
    static void changedCallback(Fl_Widget* widget, void*);
    /// The callback of a panel's "Apply" button: the tool applies the changed widgets.
    static void applyCallback(Fl_Widget* widget, void*);

    /// The attribute tool that edits through this panel; null when none, and then
    /// the panel's callbacks do nothing.
    AttributeTool* tool = nullptr;

protected:
    // The frame every panel builder fills: a 210 x 630 window with this panel as its user
    // data, a body filling it, a bold title bar across the top, the "Apply" button at the
    // bottom right and an empty strip below it that takes what the window grows (the
    // widgets keep their places). Made outside whatever group happens to be open.
    /// The frame of a panel whose widgets lie in one raised area `fieldsHeight` tall
    /// that begins with the title bar: returns the window, that area open for the
    /// panel's widgets. `windowLabel` may be null.
    Fl_Double_Window* beginFieldsPanel(const char* windowLabel, int windowLabelSize, const char* title,
                                       int fieldsHeight = 600);
    /// The frame of a tabbed panel: returns the window, the body open after the title
    /// bar for the panel's tab set.
    Fl_Double_Window* beginTabbedPanel(const char* windowLabel, int windowLabelSize, const char* title);
    /// Makes the "Apply" button, its top at `y`, ahead of the panel's own widgets where
    /// it must come first; `endPanel` then makes no other.
    Fl_Button* makeApplyButton(int y = 605);
    /// Ends what `begin...Panel` opened: closes the raised area, makes the "Apply" button
    /// (its top at `applyY`) unless `makeApplyButton` made it, and the growing strip,
    /// and opens again the group that was open before. Returns the "Apply" button.
    Fl_Button* endPanel(int applyY = 605);
    /// What a panel's destructor does: hides and deletes its window (and with it every
    /// widget), if it was built.
    static void deletePanelWindow(Fl_Double_Window*& window);

    // Widget rows that several panels share.
    /// The "Name:" field at (10, `y`), its label above; Enter reports also unchanged
    /// text (the tool makes every edit report).
    static Fl_Input* makeNameField(int y, int w = 190);
    /// The texture "Layer:" choice of layers 0 to 7, layer 0 shown, its label above.
    static Fl_Choice* makeLayerChoice(int y, int w, void (*callback)(Fl_Widget*, void*));

private:
    Fl_Double_Window* beginPanel(const char* windowLabel, int windowLabelSize);
    void makeTitleBar(const char* title);

    // What a builder between `begin...Panel` and `endPanel` has open.
    Fl_Group* groupOpenBefore = nullptr;
    Fl_Double_Window* frameWindow = nullptr;
    Fl_Group* frameBody = nullptr;
    Fl_Group* frameFields = nullptr;
    Fl_Button* frameApply = nullptr;
};

namespace attributes {
// The looks and helpers every panel's fill and reactions share.
/// Text and number fields of `widget` (and of a group's children) report every
/// edit, not only Enter.
void setWhenChanged(Fl_Widget* widget);
/// The direct child of `group` that is a choice labelled "Layer:", or null.
Fl_Choice* findLayerChoice(Fl_Group* group);
/// Sets `input` to `value` and shows it with `decimals` digits after the point.
void setFixedValue(Fl_Value_Input* input, const double& value, const int& decimals);
/// The looks the fills give a value widget (`zelk::showNormalLook`, `zelk::showMixedLook`).
void setNormalLook(Fl_Widget* widget);
void setMixedLook(Fl_Widget* widget);
/// A toolkit time-out callback that draws attention to a button (`widget`):
/// started with a zero delay, it alternates the widget's colour with red on four
/// ticks 0.1 s apart and leaves it in its own colour. One flash at a time.
void flashWidget(void* widget);
/// Ends a pending flash of `widget`, which keeps its own colour.
void stopFlash(Fl_Widget* widget);
/// Cancels every pending flash (a window with a flashing button is going).
void cancelFlashes();
} // namespace attributes

#endif
