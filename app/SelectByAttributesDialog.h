// -*- c++ -*-
#ifndef ZELK_APP_SELECTBYATTRIBUTESDIALOG
#define ZELK_APP_SELECTBYATTRIBUTESDIALOG 1

#include <attributes/AttributeConditions.h>

#include <FL/Fl_Menu_Item.H>

#include <array>
#include <memory>
#include <string>
#include <vector>

class AttributeSelector;
class Fl_Button;
class Fl_Check_Button;
class Fl_Double_Window;
class Fl_Group;
class Fl_Hold_Browser;
class Fl_Multiline_Output;
class Fl_Output;
class Fl_Round_Button;
class Fl_Widget;
class Gui;
class ZelkButton;
struct AttributePanelKind;

/// The widgets of the "Select By Attributes" dialog; the window's user data.
struct SelectByAttributesUi
{
    /// The modes of the mode buttons, in their order.
    static const std::array<int, 10> kModes;

    /// Builds the window (570 x 435, modal, not shown) for `owner`.
    Fl_Double_Window* build(AttributeSelector* owner);

    AttributeSelector* owner = nullptr;
    Fl_Double_Window* window = nullptr;
    Fl_Group* attributeArea = nullptr;
    std::array<ZelkButton*, 10> modeButtons{};
    Fl_Group* lightPointTypeBox = nullptr;
    Fl_Round_Button* indexedButton = nullptr;
    Fl_Round_Button* inlineButton = nullptr;
    Fl_Round_Button* equalButton = nullptr;
    Fl_Round_Button* notEqualButton = nullptr;
    Fl_Round_Button* greaterButton = nullptr;
    Fl_Round_Button* lessButton = nullptr;
    Fl_Output* expressionOutput = nullptr;
    Fl_Button* andButton = nullptr;
    Fl_Button* orButton = nullptr;
    Fl_Button* removeLastButton = nullptr;
    Fl_Hold_Browser* attributeList = nullptr;
    Fl_Multiline_Output* conditionOutput = nullptr;
    Fl_Check_Button* addToSelectionButton = nullptr;
    Fl_Button* clearButton = nullptr;
    Fl_Button* applyButton = nullptr;
    Fl_Button* closeButton = nullptr;
};

/// The logic of the "Select By Attributes" dialog: the user picks a mode and an
/// attribute of its kind, types a value into the term widget (an input of the
/// attribute's type), picks a comparison and adds the term with AND or OR; Apply
/// selects with the terms as built through `attributes::selectByTerms`, the one
/// selection by attributes that `zelk.selectByAttributes` runs, recorded as its line.
/// The last condition and mode are remembered for the next opening.
class AttributeSelector
{
public:
    explicit AttributeSelector(Gui& gui);
    ~AttributeSelector();
    AttributeSelector(const AttributeSelector&) = delete;
    AttributeSelector& operator=(const AttributeSelector&) = delete;

    /// Builds and shows the dialog for the current document; false (with a warning
    /// for a mode without attributes) when it cannot open.
    bool open();
    bool isShown() const;

    /// Rebuilds the attribute list and empties the condition for the current mode.
    void setSelectionMode();
    /// Makes the term widget of attribute list line `line` (1-based); 0 drops it.
    void chooseAttribute(int line);
    void updatePendingTerm();
    void appendLogicalOperator(AttributeTerm::LogicalOperator op);
    void dropLastTerm();
    void clear();
    void updateConditionDisplay();
    /// Apply: selects with the condition.
    void select();
    /// Close: remembers the condition and mode, hides the window.
    void storeLastCondition();

    std::string getConditionString() const { return attributes::conditionString(terms); }
    const AttributeCondition& getTerms() const { return terms; }
    const AttributeTerm& getPendingTerm() const { return pendingTerm; }
    Fl_Widget* getTermWidget() const { return termWidget; }
    SelectByAttributesUi* getUi() const { return ui.get(); }
    int getMode() const { return mode; }

    /// A mode button was switched on.
    void modeChosen(int chosen);

private:
    void dropTermWidget();
    /// Reads `text` into the condition without selecting (a remembered condition).
    void readCondition(const std::string& text);
    /// The value the selection shows for the row on the layer; NONE when none.
    ScriptValue selectedValue(const ConditionAttribute& attribute) const;
    /// Shows `value` (of the row's type) in the term widget.
    void showValue(const ScriptValue& value);
    /// The term widget's value, of the row's type; none, with the reason in `error`,
    /// for a number field whose text is no finite number (the field itself takes
    /// "1e999" for infinity and nothing for 0).
    ScriptValue termWidgetValue(std::string& error) const;

    Gui& gui;
    std::unique_ptr<SelectByAttributesUi> ui;
    int mode = 0;
    const AttributePanelKind* kind = nullptr;
    std::vector<ConditionAttribute> attributeLines;
    AttributeTerm pendingTerm;
    AttributeCondition terms;
    Fl_Widget* termWidget = nullptr;
    /// The items of a choice term widget (they point into the row's items).
    std::vector<Fl_Menu_Item> choiceItems;
    int lastLine = 0;
};

/// The menu command: opens the dialog on the current document and waits until it closes.
void runSelectByAttributesDialog(Gui& gui);

#endif
