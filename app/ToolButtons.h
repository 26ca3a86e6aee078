// -*- c++ -*-
#ifndef ZELK_APP_TOOLBUTTONS
#define ZELK_APP_TOOLBUTTONS 1

#include <functional>
#include <string>

class Tool;

/// One tool button of the tool column or the toolbar: the tool it creates and
/// whether it stays current (interactive) or runs once (immediate).
struct ToolButtonSpec
{
    enum Run
    {
        STAYS,            ///< interactive: the tool stays current
        EXECUTE,          ///< immediate: the tool's own execute operation
        RUN_IF_CAN_APPLY, ///< immediate: `Tool::run` when the tool can apply
        OWN_RUN           ///< immediate: the tool's own run operation
    };
    std::string tooltip;
    Run run = STAYS;
    /// Makes the tool; empty while the tool is not part of the program (the button
    /// and its menu item are then inactive).
    std::function<Tool*()> factory;
    /// The execute or own run operation of an immediate tool; `Tool::run` when empty.
    std::function<void(Tool&)> runOnce;
    bool immediate() const { return run != STAYS; }
};

namespace ToolButtons {

/// The spec of the button with this tooltip, or null.
const ToolButtonSpec* find(const std::string& tooltip);
/// Installs the tool a button creates (and for an immediate tool the operation
/// that runs it once); the button and its menu item become active. An empty
/// factory makes them inactive again.
void registerTool(const std::string& tooltip, std::function<Tool*()> factory,
                  std::function<void(Tool&)> runOnce = {});
/// Runs an immediate tool the way its button says.
void runOnce(const ToolButtonSpec& spec, Tool& tool);

} // namespace ToolButtons

#endif
