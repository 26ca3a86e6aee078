// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_ATTRIBUTETOOL
#define ZELK_ATTRIBUTES_ATTRIBUTETOOL 1

#include <attributes/AttributeGui.h>
#include <attributes/AttributePanels.h>

#include <framework/Tool.h>

#include <osg/Vec3d>

#include <memory>
#include <set>
#include <typeinfo>
#include <vector>

class Fl_Widget;
class ModelBase;
class Selection;
class SelectionSet;

/// The tool that shows the attribute panel of the selected records, remembers which
/// panel widgets were changed, and applies exactly those to every selected record
/// through the field table of the panel's kind (`AttributeFields.h`). It knows no
/// record fields: it finds the panel of the selection's kind in its table of panel
/// kinds (the program's `attributePanelKinds()`).
class AttributeTool : public Tool
{
public:
    /// `quiet`: no warnings from this tool, and the fills never show the panel.
    explicit AttributeTool(const bool& quiet = false,
                           const std::vector<AttributePanelKind>& kinds = attributePanelKinds());
    /// Removes the panel, resets the DOF preview and cancels every pending flash.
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
    /// Takes the panel out of the main window and deletes it.
    void removePanel();
    /// Applies the changed widgets to every selected record through the field table
    /// of the panel's kind (`attributes::applyChangedFields`). False when there was
    /// something to write and every record refused it (or nothing is selected).
    bool applyChanges();

    AttributeGui* getPanel() const { return panel; }
    /// The row of the panel shown; null when none.
    const AttributePanelKind* getPanelKind() const { return panelKind; }
    bool isQuiet() const { return quiet; }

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

    // DOF: the viewport's picks and drags go to the DOF panel (DofFramePicking.cpp).
    void pickPoint(const osg::Vec3d& worldPoint) override;
    void dragPoint(const osg::Vec3d& offset) override;

    /// The panel widgets marked changed since the last fill.
    std::set<Fl_Widget*> changedWidgets;
    /// The texture layer (0 to 7) the panel shows; 0 after every fill dispatch.
    int textureLayer = 0;

private:
    void installPanel(AttributeGui* made);

    const std::vector<AttributePanelKind>& kinds;
    AttributeGui* panel = nullptr;
    const AttributePanelKind* panelKind = nullptr;
    bool quiet;
};

#endif
