// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_ATTRIBUTEGUI
#define ZELK_ATTRIBUTES_ATTRIBUTEGUI 1

#include <string>

class AttributeTool;
class Fl_Button;
class Fl_Choice;
class Fl_Double_Window;
class Fl_Group;
class Fl_Scroll;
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
    /// The switch panel's mask area.
    virtual Fl_Scroll* getMaskArea() { return nullptr; }
    /// Drops the preview images a panel put on its buttons (a panel kept by a
    /// command needs none).
    virtual void clearPreviews() {}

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
    // The frame of every panel builder: begin, the widgets, end.
    /// Makes the panel's 210 x 630 window (`label` may be null), with this panel as its
    /// user data, outside whatever group happens to be open.
    Fl_Double_Window* beginPanelWindow(const char* label, int labelSize);
    /// Ends the window `beginPanelWindow` made, `body` resizing with it, and opens again
    /// the group that was open before.
    void endPanelWindow(Fl_Double_Window* window, Fl_Group* body);
    /// What a panel's destructor does: hides and deletes its window (and with it every
    /// widget), if it was built.
    static void deletePanelWindow(Fl_Double_Window*& window);

private:
    Fl_Group* groupOpenBefore = nullptr;
};

#endif
