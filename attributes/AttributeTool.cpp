#include <attributes/AttributeGui.h>
#include <attributes/AttributeTool.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>

#include <fltapi/LightPointRecords.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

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

int s_flashCount = 0;
Fl_Color s_flashColour = FL_BACKGROUND_COLOR;

} // namespace

AttributeTool::AttributeTool(const bool& quiet, const std::vector<AttributePanelKind>& kinds)
    : kinds(kinds), quiet(quiet)
{
    // Attributes of externally referenced records are refused record by record, not by the tool.
    modifiesGeometry = false;
}

AttributeTool::~AttributeTool() { removePanel(); }

std::unique_ptr<AttributeTool> AttributeTool::startFor(ModelBase* model, const std::vector<AttributePanelKind>& kinds)
{
    if (!model || !findPanelKind(model->getSelectionSet(), kinds)) return nullptr;
    return std::make_unique<AttributeTool>(false, kinds);
}

const AttributePanelKind* AttributeTool::findPanelKind(const SelectionSet* set,
                                                       const std::vector<AttributePanelKind>& kinds)
{
    if (!set || set->getNumSelections() != 1) return nullptr;
    const std::vector<Selection*> selections = set->getSelections();
    const Selection* first = selections.empty() ? nullptr : selections.front();
    if (!first) return nullptr;
    return findAttributePanelKind(kinds, first->getMode(), panelOpcode(*first));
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
    const AttributePanelKind* kind = findPanelKind(selection, kinds);
    if (!kind || !kind->build)
    {
        removePanel();
        return;
    }
    if (kind != panelKind) removePanel();
    if (!panel)
    {
        panel = kind->build();
        panelKind = kind;
        if (panel) panel->tool = this;
    }
}

void AttributeTool::removePanel()
{
    if (!panel) return;
    if (Fl_Window* window = panel->getWindow()) window->hide();
    delete panel;
    panel = nullptr;
    panelKind = nullptr;
}

void AttributeTool::flashWidget(void* data)
{
    auto* widget = static_cast<Fl_Widget*>(data);
    if (!widget) return;
    if (s_flashCount == 0) s_flashColour = widget->color();
    widget->color(s_flashCount % 2 == 0 ? FL_RED : s_flashColour);
    widget->redraw();
    if (++s_flashCount > 3)
    {
        s_flashCount = 0;
        return;
    }
    Fl::repeat_timeout(0.1, flashWidget, data);
}

void AttributeTool::cancelFlashes()
{
    Fl::remove_timeout(flashWidget);
    s_flashCount = 0;
}
