// -*- c++ -*-
// The running program's main window for the tests of attribute panels: the panel the
// Attributes button opens for the selection.
#ifndef ZELK_TESTS_TOOLS_ATTRIBUTEPANELFIXTURE
#define ZELK_TESTS_TOOLS_ATTRIBUTEPANELFIXTURE 1

#include "ToolWindowFixture.h"

#include <attributes/AttributeTool.h>

#include <app/MainWindowUi.h>

class AttributePanelFixture : public ToolWindowFixture
{
protected:
    /// The panel of the attribute tool that the Attributes button started.
    template <class Panel>
    Panel* openPanel()
    {
        ZelkButton* button = gui->getMainWindow()->toolButton("AttributeTool");
        EXPECT_NE(button, nullptr);
        if (!button) return nullptr;
        // A toggle: pressed on.
        button->value(1);
        button->do_callback();
        settle();
        auto* tool = dynamic_cast<AttributeTool*>(gui->getCurrentModel()->getTool());
        EXPECT_NE(tool, nullptr);
        Panel* panel = tool ? dynamic_cast<Panel*>(tool->getPanel()) : nullptr;
        EXPECT_NE(panel, nullptr);
        if (panel)
        {
            EXPECT_TRUE(panel->getWindow()->visible());
        }
        return panel;
    }
    /// The current attribute tool, or null.
    AttributeTool* tool() { return dynamic_cast<AttributeTool*>(gui->getCurrentModel()->getTool()); }
    /// The attribute tool's panel now, or null.
    template <class Panel>
    Panel* currentPanel()
    {
        auto* tool = dynamic_cast<AttributeTool*>(gui->getCurrentModel()->getTool());
        return tool ? dynamic_cast<Panel*>(tool->getPanel()) : nullptr;
    }
};

#endif
