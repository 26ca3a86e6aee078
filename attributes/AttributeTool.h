// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_ATTRIBUTETOOL
#define ZELK_ATTRIBUTES_ATTRIBUTETOOL 1

#include <attributes/AttributeCommand.h>
#include <attributes/AttributeGui.h>
#include <attributes/AttributePanels.h>

#include <framework/AttributeValues.h>
#include <framework/Tool.h>

#include <osg/Matrixd>
#include <osg/Vec3d>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

class Fl_Check_Button;
class Fl_Group;
class Fl_Input;
class Fl_Value_Input;
class Fl_Widget;
class ExternalSelection;
class GroupSelection;
class HeaderSelection;
class LightPointSystemSelection;
class LodSelection;
class ModelBase;
class ObjectSelection;
class Selection;
class SelectionSet;
namespace fltapi {
class PrimNodeRecord;
}

/// The tool that shows the attribute panel of the selected records, remembers which
/// panel widgets were changed, and applies exactly those to every selected record as
/// one undoable `AttributeCommand`. It knows no record fields: it finds the panel of
/// the selection's kind in its table of panel kinds (the program's
/// `attributePanelKinds()`). A kind with a field table (`AttributeFields.h`) is
/// filled and applied through its rows; any other through the fill and applier its
/// row names (members of this class, each defined in its kind's own file).
class AttributeTool : public Tool
{
public:
    /// `quiet`: no warnings from this tool, and the fills never show the panel.
    explicit AttributeTool(const bool& quiet = false,
                           const std::vector<AttributePanelKind>& kinds = attributePanelKinds());
    /// Removes the panel (panels handed to commands stay), resets the DOF preview and
    /// cancels every pending flash.
    ~AttributeTool() override;

    /// What a double-click on a selected record (in the hierarchy view or a
    /// viewport) starts: a new tool when a panel of `kinds` shows the selection of
    /// `model`; null, and nothing starts, when none does.
    static std::unique_ptr<AttributeTool> startFor(ModelBase* model,
                                                   const std::vector<AttributePanelKind>& kinds = attributePanelKinds());
    /// The row of `kinds` whose panel shows the selection of `set`: that of its one
    /// kind of records; null when nothing or several kinds are selected, or no panel
    /// shows the kind.
    static const AttributePanelKind* findPanelKind(const SelectionSet* set,
                                                   const std::vector<AttributePanelKind>& kinds);

    /// Refreshes the gizmo and the DOF transforms, then fills the panel when it can apply.
    void selectionChanged() override;
    /// The fill dispatch: the panel of the selection's kind shows the selected records.
    void apply() override;
    /// Refills the panel after an undo or redo.
    void afterUndoRedo() override;
    /// False (with a warning unless quiet, and the panel removed) when records of
    /// several kinds are selected; false without a selection set.
    bool canApply() override;

    /// A panel widget was edited: it is applied on the next apply, shows its normal
    /// look, and the Apply button comes on (and flashes for the first change).
    void markChanged(Fl_Widget* widget);
    bool isChanged(Fl_Widget* widget) const { return changedWidgets.count(widget) != 0; }
    /// Takes the panel out of the main window; deletes it unless a command holds it.
    void removePanel();
    /// Applies the changed widgets to every selected record through the panel's
    /// applier. `replay` false: a user's or script's apply that records an
    /// `AttributeCommand`; true: an undo or redo of one, which records nothing.
    /// A widget that holds the value its fill showed (the records agreeing on it)
    /// changes nothing and is left out; an apply that changes nothing records no
    /// command and leaves the document unmodified. False when there was something
    /// to write and every record refused it (or nothing is selected).
    bool applyChanges(const bool& replay);
    /// What an applier calls once it has written into the records: the document
    /// becomes modified when the apply is kept (or, on a replay, at once).
    void markModified() { modifiedByApply = true; }
    /// Notes what the panel's value widgets show now, as the fills leave them: a
    /// widget in the mixed look shows nothing the records agree on. A widget marked
    /// changed keeps no note (a layer switch shows another layer beneath it).
    void noteShownValues();
    /// Notes again what `widget` shows (a layer switch shows another layer in it).
    void noteShownValue(Fl_Widget* widget);

    AttributeGui* getPanel() const { return panel; }
    /// The row of the panel shown; null when none.
    const AttributePanelKind* getPanelKind() const { return panelKind; }
    /// Makes `shown` (of row `kind`, not owned when handed) the tool's panel; used by
    /// the replays of a command.
    void setPanel(AttributeGui* shown, const AttributePanelKind* kind);
    bool isQuiet() const { return quiet; }
    /// The command being built during an apply; null outside one and on a replay.
    AttributeCommand* getCommand() const { return command; }

    // Attributes by label (for scripts), of kinds without a field table
    /// The values of the attributes of `labels` (any case) in the panel; an empty list
    /// without a panel. Labels nothing answers warn and give no value.
    std::vector<ScriptValue> getAttributes(const std::vector<std::string>& labels);
    /// Sets the attributes of `values` (label, any case, to value) in the panel and
    /// applies them, one apply per texture layer from layer 7 down; true when
    /// anything was applied (a value the records already hold counts; values every
    /// record refused do not).
    bool applyAttributes(const std::map<std::string, ScriptValue>& values);
    /// The two label walks with this tool's "Layer:" choices (`tool`) or a sequence
    /// owner's choice; see `zelk::getAttributeValue`.
    static void getAttributeValue(Fl_Widget* widget, std::vector<std::string>& labels,
                                  std::vector<ScriptValue>& results, int* index, AttributeTool* tool,
                                  const zelk::AttributeWalkOwner* sequenceOwner);
    static void setAttributeValue(Fl_Widget* widget, std::map<std::string, ScriptValue>& pending, bool* applied,
                                  int* index, AttributeTool* tool, AttributeGui* switchPanel,
                                  zelk::AttributeWalkOwner* sequenceOwner);

    // Helpers of the panels and fills
    /// Text and number fields of `widget` (and of a group's children) report every
    /// edit, not only Enter.
    static void setWhenChanged(Fl_Widget* widget);
    /// The direct child of `group` that is a choice labelled "Layer:", or null.
    static Fl_Choice* findLayerChoice(Fl_Group* group);
    /// Sets `input` to `value` and shows it with `decimals` digits after the point.
    static void setFixedValue(Fl_Value_Input* input, const double& value, const int& decimals);
    /// The looks the fills give a value widget (`zelk::showNormalLook`, `zelk::showMixedLook`).
    static void setNormalLook(Fl_Widget* widget);
    static void setMixedLook(Fl_Widget* widget);

    /// What every fill does first: a panel of another class goes; without a panel one
    /// of class `Panel` is made for this tool, built, set to report every edit and put
    /// into the tool panel area (not shown). Its Apply button is deactivated.
    template <class Panel>
    Panel* usePanel()
    {
        if (panel && typeid(*panel) != typeid(Panel)) removePanel();
        if (!panel)
        {
            auto* made = new Panel;
            made->tool = this;
            made->build();
            installPanel(made);
        }
        deactivateApply();
        return static_cast<Panel*>(panel);
    }
    /// `usePanel` for the panel of row `kind` (whose panel any panel shown is).
    AttributeGui* usePanelOf(const AttributePanelKind& kind);
    /// The Apply button goes off until a widget is changed.
    void deactivateApply();
    /// The first selection of the selection set; null without one.
    Selection* firstSelected() const;
    /// What every fill does last: shows the panel's window when `show` and not quiet.
    void showPanel(const bool& show);
    /// Renames `record` for an applier: false, with the refusal "Node name already
    /// occupied: " and the name noted, when another node has that name, or with the
    /// refusal of a name that a record cannot hold whole (too long). Refreshes the
    /// model's label when the record is its current parent, and the selection list.
    bool renameRecord(fltapi::PrimNodeRecord* record, const std::string& name);
    /// An applier's rename of `record` to the text of its panel's `field`, noted in the
    /// command being built only when the name was taken (a refused one leaves nothing
    /// to undo).
    void applyName(fltapi::PrimNodeRecord* record, Fl_Input* field);
    /// Notes an applier's refusal; the last one is shown once after the apply.
    void refuse(const std::string& message) { errorText = message; }

    // Fills and appliers of the kinds, each defined in its kind's file. A fill shows
    // the records of `selection` in its panel (mixed look where they differ); an
    // applier writes the changed widgets into every record it accepts.

    // DOF: the viewport's picks and drags go to the DOF panel (DofFramePicking.cpp).
    void pickPoint(const osg::Vec3d& worldPoint) override;
    void dragPoint(const osg::Vec3d& offset) override;

    /// A toolkit time-out callback that draws attention to a button (`widget`):
    /// started with a zero delay, it alternates the widget's colour with red on four
    /// ticks 0.1 s apart and leaves it in its own colour. One flash at a time.
    static void flashWidget(void* widget);
    /// Cancels every pending flash (a window with a flashing button is going).
    static void cancelFlashes();

    // State that the appliers and the command's replays read and set.
    /// The message an applier left during an apply (the last one); empty otherwise.
    std::string errorText;
    /// The panel widgets marked changed since the last fill.
    std::set<Fl_Widget*> changedWidgets;
    /// Panels handed to commands: never deleted by the tool.
    std::set<AttributeGui*> handedPanels;
    /// The texture layer (0 to 7) the panel shows; 0 after every fill dispatch.
    int textureLayer = 0;
    /// Whether `removePanel` may delete a panel not handed to a command.
    bool ownsPanels = true;
    /// Per value widget of the panel, the value its records agree on as the panel
    /// shows it (none when they disagree or it is not known).
    std::map<Fl_Widget*, WidgetValue> shownValues;

private:
    void installPanel(AttributeGui* made);
    /// The row of the panel's kind to apply or refill with the first selection `first`;
    /// null for a pair the panel does not serve.
    const AttributePanelKind* rowFor(const Selection* first) const;
    void refill(AttributeGui* oldPanel, const AttributePanelKind* oldKind);

    const std::vector<AttributePanelKind>& kinds;
    AttributeGui* panel = nullptr;
    const AttributePanelKind* panelKind = nullptr;
    AttributeCommand* command = nullptr;
    bool quiet;
    bool modifiedByApply = false;
};

#endif
