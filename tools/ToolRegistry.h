// -*- c++ -*-
#ifndef ZELK_TOOLS_TOOLREGISTRY
#define ZELK_TOOLS_TOOLREGISTRY 1

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class Tool;

namespace zelk {

/// How a tool runs when its button or menu item is used.
enum class ToolRun
{
    STAYS,            ///< interactive: the tool stays current (panel, gizmo or picking)
    EXECUTE,          ///< immediate: the tool's own execute operation
    RUN_IF_CAN_APPLY, ///< immediate: `Tool::run` when the tool can apply
    OWN_RUN           ///< immediate: the tool's own run operation
};

/// The group a tool's button and menu item belong to.
enum class ToolSection
{
    XFORM,
    CREATE,
    SURFACE,
    TEXMAP,
    MODIFY,
    ATTR,
    REPORT ///< toolbar buttons, items of the Misc menu
};

/// The menu bar menu that holds a section's items.
enum class ToolMenu
{
    TOOLS,
    MISC
};

/// Where a section's buttons and items go.
struct ToolSectionRow
{
    ToolSection section;
    /// The tool column's section label, at (0, labelY) and labelWidth wide; null for
    /// a section whose buttons sit in the toolbar.
    const char* label;
    int labelY;
    int labelWidth;
    /// The engraved line above the section's buttons in the column; 0 for none.
    int separatorY;
    ToolMenu menu;
    /// The section's submenu; null when its items go straight into the menu.
    const char* menuTitle;
};

/// One tool: everything the tool column, the menus and the scripts know of it.
struct ToolRow
{
    /// The tool's class name; code and tests name a tool by it.
    const char* name;
    ToolSection section;
    /// The button's place in the tool column, or in the toolbar for REPORT tools.
    int x, y;
    /// What the button's icon shows.
    const char* letters;
    const char* tooltip;
    /// The menu item, with `&` before its key letter.
    const char* menuLabel;
    /// The item's place among the items of its section (the column's order may differ).
    int menuPlace;
    /// The `zelk.*` function that drives the tool; null when there is none.
    const char* scriptName;
    ToolRun run;
    /// Makes the tool; empty while the tool is not part of the program (its button
    /// and menu item are then inactive).
    std::function<Tool*()> factory;
    /// The execute or own run operation of an immediate tool; `Tool::run` when empty.
    std::function<void(Tool&)> runOnce;

    bool immediate() const { return run != ToolRun::STAYS; }
};

namespace tools {

/// The sections in the order of the column and the menus.
const std::vector<ToolSectionRow>& sections();
const ToolSectionRow& section(ToolSection section);
/// Every tool, in the tool column's order, then the toolbar's.
const std::vector<ToolRow>& rows();
/// The index in `rows` of the tool of that class name, -1 when there is none.
int indexOf(const std::string& name);
const ToolRow* find(const std::string& name);
const ToolRow* findByScriptName(const std::string& scriptName);
/// The indices of the section's tools in menu order.
std::vector<size_t> menuOrder(ToolSection section);

/// Runs an immediate tool the way its row says.
void runOnce(const ToolRow& row, Tool& tool);

/// Other factories in place of the rows' own while it lives, for the tests of the
/// tool column and the menus: tools that count what the buttons make, or no tools at
/// all. Every change, and the rows' own factories coming back at its end, reach the
/// application as a change of the tools. The program's tools are the table's alone.
class FactoryOverride
{
public:
    FactoryOverride() = default;
    ~FactoryOverride();
    FactoryOverride(const FactoryOverride&) = delete;
    FactoryOverride& operator=(const FactoryOverride&) = delete;

    /// `row` makes its tools with `factory` (empty: the tool is not available) and
    /// runs an immediate one with `runOnce`.
    void replace(const ToolRow& row, std::function<Tool*()> factory, std::function<void(Tool&)> runOnce = {});
    /// No tool is available.
    void removeAll();

private:
    /// The rows as they were, by index.
    std::vector<std::pair<size_t, ToolRow>> kept;
};

/// A factory of tools of class T made with their default constructor.
template <class T>
std::function<Tool*()> factoryOf()
{
    return [] { return static_cast<Tool*>(new T); };
}

/// The run-once operation of an immediate tool of class T that runs by its execute operation.
template <class T>
std::function<void(Tool&)> executeOf()
{
    return [](Tool& tool) { static_cast<T&>(tool).execute(); };
}

} // namespace tools
} // namespace zelk

#endif
