#include <attributes/AttributeFields.h>
#include <attributes/AttributeGui.h>
#include <attributes/AttributeTool.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <display/DofGadgets.h>
#include <display/DisplaySync.h>

#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/ToolHost.h>
#include <framework/base/AppHooks.h>
#include <framework/base/Messenger.h>

#include <fltapi/LightPointRecords.h>
#include <fltapi/LodSwitchDofRecords.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Window.H>

#include <typeinfo>

namespace {

/// The opcode that tells apart the panels of one mode: light points are inline or
/// indexed; every other mode has one panel.
int panelOpcode(const Selection& selection)
{
    if (const auto* lights = dynamic_cast<const LightPointSelection*>(&selection))
        return lights->getLightPoints().empty() ? fltapi::IndexedLightPointRecord::OPCODE
                                                : fltapi::LightPointRecord::OPCODE;
    return 0;
}

/// The first selection of the set, or null.
Selection* firstSelection(const SelectionSet* set)
{
    if (!set) return nullptr;
    const std::vector<Selection*> selections = set->getSelections();
    return selections.empty() ? nullptr : selections.front();
}

} // namespace

AttributeTool::AttributeTool(const bool& quiet, const std::vector<AttributePanelKind>& kinds)
    : kinds(kinds), quiet(quiet)
{
    // Attributes of externally referenced records are refused record by record, not by the tool.
    modifiesGeometry = false;
}

AttributeTool::~AttributeTool()
{
    removePanel();
    // A DOF the preview moved shows its record's own place again.
    if (sync && selection)
        if (auto* dofs = dynamic_cast<DofSelection*>(selection->getSelection(typeid(DofSelection))))
            for (fltapi::DofRecord* dof : dofs->getRecords()) DofPreview::updateDofTransform(&sync->getDofGadgets(), dof);
    attributes::cancelFlashes();
}

std::unique_ptr<AttributeTool> AttributeTool::startFor(ModelBase* model, const std::vector<AttributePanelKind>& kinds)
{
    if (!model || !findPanelKind(model->getSelectionSet(), kinds)) return nullptr;
    return std::make_unique<AttributeTool>(false, kinds);
}

const AttributePanelKind* AttributeTool::findPanelKind(const SelectionSet* set,
                                                       const std::vector<AttributePanelKind>& kinds)
{
    if (!set || set->getNumSelections() != 1) return nullptr;
    const Selection* first = firstSelection(set);
    if (!first) return nullptr;
    return findAttributePanelKind(kinds, first->getMode(), panelOpcode(*first));
}

void AttributeTool::selectionChanged()
{
    updateGizmo();
    if (sync) DofPreview::updateDofTransforms(&sync->getDofGadgets());
    if (canApply()) run();
}

void AttributeTool::afterUndoRedo()
{
    if (canApply()) run();
}

bool AttributeTool::canApply()
{
    if (!selection) return false;
    if (selection->getNumSelections() < 2) return true;
    if (!quiet) Messenger::instance()->warning("Can't handle attributes for multiple primitive types.");
    removePanel();
    return false;
}

void AttributeTool::apply()
{
    Selection* first = firstSelection(selection);
    if (!first)
    {
        removePanel();
        return;
    }
    textureLayer = 0;
    changedWidgets.clear();
    const AttributePanelKind* kind = findPanelKind(selection, kinds);
    if (!kind || !kind->build)
    {
        removePanel();
        return;
    }
    if (kind != panelKind) removePanel();
    panelKind = kind;
    if (kind->fill)
        kind->fill(*this, first, !zelk::appHooks().isScriptMode());
    else if (!panel)
    {
        // A row without a fill shows its panel as built.
        if (AttributeGui* made = kind->build())
        {
            made->tool = this;
            installPanel(made);
        }
    }
    if (!panel) panelKind = nullptr;
    if (!quiet && !zelk::appHooks().isScriptMode()) zelk::frameworkHooks().restoreFocus();
}

void AttributeTool::installPanel(AttributeGui* made)
{
    panel = made;
    Fl_Window* window = made->getWindow();
    attributes::setWhenChanged(window);
    if (!quiet) zelk::placeInToolPanel(window, false);
}

AttributeGui* AttributeTool::usePanelOf(const AttributePanelKind& kind)
{
    if (!panel && kind.build)
        if (AttributeGui* made = kind.build())
        {
            made->tool = this;
            installPanel(made);
        }
    deactivateApply();
    return panel;
}

Selection* AttributeTool::firstSelected() const { return firstSelection(selection); }

void AttributeTool::deactivateApply()
{
    if (Fl_Button* button = panel ? panel->getApplyButton() : nullptr) button->deactivate();
}

void AttributeTool::showPanel(const bool& show)
{
    Fl_Window* window = panel ? panel->getWindow() : nullptr;
    if (!window || !show || quiet) return;
    window->show();
    window->redraw();
}

void AttributeTool::markChanged(Fl_Widget* widget)
{
    if (!widget) return;
    const bool first = changedWidgets.empty();
    changedWidgets.insert(widget);
    if (typeid(*widget) != typeid(Fl_Button) && typeid(*widget) != typeid(Fl_Scroll)) zelk::showNormalLook(widget);
    Fl_Button* button = panel ? panel->getApplyButton() : nullptr;
    if (!button) return;
    button->activate();
    if (first) Fl::add_timeout(0.0, attributes::flashWidget, button);
}

void AttributeTool::removePanel()
{
    if (!panel)
    {
        changedWidgets.clear();
        return;
    }
    if (Fl_Window* window = panel->getWindow())
    {
        zelk::takeOutOfToolPanel(window);
        window->hide();
        // A flash of the panel's Apply button ends in the button's own colour.
        attributes::stopFlash(panel->getApplyButton());
    }
    delete panel;
    panel = nullptr;
    panelKind = nullptr;
    changedWidgets.clear();
}

bool AttributeTool::applyChanges()
{
    if (!model) return false;
    Selection* first = firstSelection(selection);
    if (!first || !panel) return false;
    // Every panel kind applies its values through its field table.
    if (!panelKind || !panelKind->fields || first->getMode() != panelKind->mode) return false;
    return attributes::applyChangedFields(*this, *panelKind);
}
