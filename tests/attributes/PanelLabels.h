// -*- c++ -*-
// The attribute labels a built panel exposes, derived by walking its widgets as the
// label walks do: each kind's test compares them with its table.
#ifndef ZELK_TESTS_ATTRIBUTES_PANELLABELS
#define ZELK_TESTS_ATTRIBUTES_PANELLABELS 1

#include <attributes/AttributeTool.h>

#include <framework/AttributeValues.h>

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Value_Output.H>

#include <string>
#include <vector>

namespace attrtest {

/// Every labelled value widget under `widget`, in walk order, written as the label
/// tables write them: a read-only field in brackets ("[Revision Date]"), a field of a
/// group with a "Layer:" choice followed by " *".
inline void collectPanelLabels(Fl_Widget* widget, bool perLayer, std::vector<std::string>& labels)
{
    if (!widget) return;
    const bool readOnly = dynamic_cast<Fl_Output*>(widget) || dynamic_cast<Fl_Value_Output*>(widget);
    const bool value = readOnly || dynamic_cast<Fl_Text_Editor*>(widget) || dynamic_cast<Fl_Value_Input*>(widget) ||
                       dynamic_cast<Fl_Input*>(widget) || dynamic_cast<Fl_Check_Button*>(widget) ||
                       dynamic_cast<Fl_Round_Button*>(widget) || dynamic_cast<Fl_Choice*>(widget);
    if (value)
    {
        std::string label = AttributeGui::getAttributeLabel(widget);
        if (label.empty()) return;
        if (readOnly) label = "[" + label + "]";
        if (perLayer) label += " *";
        labels.push_back(label);
        return;
    }
    Fl_Group* group = widget->as_group();
    if (!group) return;
    const bool layered = attributes::findLayerChoice(group) != nullptr;
    for (int i = 0; i < group->children(); ++i) collectPanelLabels(group->child(i), layered, labels);
}

inline std::vector<std::string> panelLabels(AttributeGui& panel)
{
    std::vector<std::string> labels;
    collectPanelLabels(panel.getWindow(), false, labels);
    return labels;
}

} // namespace attrtest

#endif
