// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_SWITCHATTRIBUTEGUI
#define ZELK_ATTRIBUTES_SWITCHATTRIBUTEGUI 1

#include <attributes/AttributeGui.h>
#include <attributes/SwitchMasks.h>

#include <string>
#include <vector>

class Fl_Button;
class Fl_Check_Button;
class Fl_Double_Window;
class Fl_Group;
class Fl_Input;
class Fl_Scroll;
class Fl_Value_Input;
class Fl_Widget;

/// The attribute panel of switch records: the name and the grid of masks, one row
/// per mask (number, radio button for the current mask, one check box per child),
/// with the buttons that add, delete, clear and set masks. Every check box has a
/// hidden twin labelled "Child Enabled (mask M, child C)", the label by which scripts
/// name single mask bits. The grid edits the pending masks (`pending`), which reach
/// the switch when the tool applies; nothing here writes the switch.
class SwitchAttributeGui : public AttributeGui
{
public:
    SwitchAttributeGui() = default;
    /// Frees the labels the panel made, then hides and deletes the window.
    ~SwitchAttributeGui() override;

    /// Creates the window "Switch record" and its widgets, the mask area empty; returns the window.
    Fl_Double_Window* build();
    Fl_Window* getWindow() override;
    Fl_Button* getApplyButton() override;
    Fl_Scroll* getMaskArea();

    /// Clears the labels the panel made and forgets their widgets.
    void clearLabelledWidgets();
    void addLabelledWidget(Fl_Widget* widget);

    /// The widgets of one mask row in the mask area.
    struct MaskRow
    {
        Fl_Group* number = nullptr;
        Fl_Button* radio = nullptr;
        /// The visible check box of each child, and its hidden twin.
        std::vector<Fl_Check_Button*> boxes;
        std::vector<Fl_Check_Button*> twins;
    };
    /// The rows of the mask area, from the top: a radio button starts a row, the
    /// number label before it belongs to it, visible check boxes are its children in
    /// order and a hidden one is the twin of the box before it.
    std::vector<MaskRow> maskRows() const;
    /// Makes the widgets of mask row `index` (number label, radio button on when
    /// `active`, a box and its twin for each of `flags`) and puts them into the mask
    /// area before its child `position` (-1: after the last row). Later rows stay where they are.
    MaskRow addMaskRow(int index, const std::vector<bool>& flags, bool active, int position = -1);
    /// Gives the widgets of `row` the place and the numbers of row `index`.
    void placeMaskRow(const MaskRow& row, int index);
    /// Takes the widgets of `row` out of the mask area and deletes them.
    void removeMaskRow(const MaskRow& row);
    /// Every row goes; the scrollbars stay.
    void removeMaskRows();
    /// The check boxes of the row of `active` shaded, every other one plain.
    void shadeMaskRows(int active);
    /// The place in the mask area's children of the first widget of `row`.
    int positionOf(const MaskRow& row) const;

    // The grid's operations, each on the pending masks and the rows.
    /// The rows of `masks`, which become the pending masks; the grid scrolled to its start.
    void showMasks(const SwitchMaskSet& masks);
    /// The row of `radio` becomes the active mask, its check boxes shaded.
    void activateMask(Fl_Widget* radio);
    /// Reads the grid's check boxes into the pending masks.
    void updateMasks();
    /// Every check box of the active row on, off, or toggled, the pending mask following.
    enum RowChange
    {
        ROW_ON,
        ROW_OFF,
        ROW_INVERT
    };
    void changeActiveRow(RowChange change);
    /// One mask left: mask 0, every child on, active.
    void clearMasks();
    /// A new mask, every child on, before or after the active row; it becomes active.
    void insertMask(bool before);
    /// The active row goes (never the last mask left); the one after it becomes active.
    void deleteActiveMask();

    /// The grid's callbacks (user data: the panel, else the panel of the button): a box
    /// or a radio button changed, the mask area marked changed in the tool (nothing
    /// without a tool).
    static void childToggled(Fl_Widget* button, void* panel = nullptr);
    static void maskSelected(Fl_Widget* button, void* panel = nullptr);

    /// The masks as the grid shows them, before Apply.
    SwitchMaskSet pending;

    /// The widgets whose label text the panel made: the row numbers and the twins.
    std::vector<Fl_Widget*> labelledWidgets;
    Fl_Double_Window* window = nullptr;
    Fl_Input* name = nullptr;
    Fl_Button* addBefore = nullptr;
    Fl_Button* addAfter = nullptr;
    Fl_Button* deleteMask = nullptr;
    Fl_Button* clear = nullptr;
    /// Never shown: the number of masks and the current mask for scripts, before
    /// the grid so that a recorded line sets the count before single bits.
    Fl_Value_Input* maskCount = nullptr;
    Fl_Value_Input* activeMask = nullptr;
    Fl_Scroll* maskArea = nullptr;
    Fl_Button* allOn = nullptr;
    Fl_Button* allOff = nullptr;
    Fl_Button* invert = nullptr;
    Fl_Button* apply = nullptr;

    /// Background of the check boxes of the current mask's row, and of the others.
    static const int ACTIVE_ROW_COLOR = 39;
    static const int ROW_COLOR = 49;
};

#endif
