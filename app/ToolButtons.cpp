#include <app/ToolButtons.h>
#include <app/Gui.h>
#include <app/MainWindowUi.h>

#include <framework/Tool.h>

#include <vector>

namespace {

std::vector<ToolButtonSpec>& specs()
{
    using R = ToolButtonSpec::Run;
    static std::vector<ToolButtonSpec> table = [] {
        const std::pair<const char*, R> rows[] = {
            {"Move", R::STAYS},
            {"Rotate", R::STAYS},
            {"Scale", R::STAYS},
            {"Apply Transformation Matrix", R::STAYS},
            {"Eliminate Transformation Matrices", R::EXECUTE},
            {"Create Node", R::RUN_IF_CAN_APPLY},
            {"Create Polygon", R::STAYS},
            {"Create Disk", R::STAYS},
            {"Create Sphere", R::STAYS},
            {"Create External Reference", R::RUN_IF_CAN_APPLY},
            {"Create Light Point", R::STAYS},
            {"Apply Color", R::OWN_RUN},
            {"Read Color From Node", R::RUN_IF_CAN_APPLY},
            {"Apply Texture", R::OWN_RUN},
            {"Read Texture From Node", R::RUN_IF_CAN_APPLY},
            {"Apply Texture Mapping", R::OWN_RUN},
            {"Read Texture Mapping From Node", R::RUN_IF_CAN_APPLY},
            {"Apply Material", R::OWN_RUN},
            {"Read Material From Node", R::RUN_IF_CAN_APPLY},
            {"Apply Shader", R::OWN_RUN},
            {"Read Shader From Node", R::RUN_IF_CAN_APPLY},
            {"Remove Texture", R::OWN_RUN},
            {"Remove Texture Mapping", R::OWN_RUN},
            {"Remove Material", R::OWN_RUN},
            {"Remove Shader", R::OWN_RUN},
            {"Map Texture", R::STAYS},
            {"Move Texture Map", R::STAYS},
            {"Rotate Texture Map", R::STAYS},
            {"Scale Texture Map", R::STAYS},
            {"Modify UV", R::STAYS},
            {"Mirror", R::EXECUTE},
            {"Reverse Polygon", R::EXECUTE},
            {"Slice", R::STAYS},
            {"Split/Triangulate", R::EXECUTE},
            {"Extrude", R::STAYS},
            {"Revolve", R::STAYS},
            {"Subdivide", R::STAYS},
            {"Simplify", R::STAYS},
            {"Merge Polygons", R::EXECUTE},
            {"Quantify", R::STAYS},
            {"Shade", R::STAYS},
            {"Apply Attributes", R::STAYS},
            {"Apply Comment", R::STAYS},
            {"Report Statistics", R::STAYS},
            {"Report Differences", R::STAYS},
        };
        std::vector<ToolButtonSpec> list;
        for (const auto& row : rows)
        {
            ToolButtonSpec spec;
            spec.tooltip = row.first;
            spec.run = row.second;
            list.push_back(spec);
        }
        return list;
    }();
    return table;
}

} // namespace

namespace ToolButtons {

const ToolButtonSpec* find(const std::string& tooltip)
{
    for (const ToolButtonSpec& spec : specs())
        if (spec.tooltip == tooltip) return &spec;
    return nullptr;
}

void registerTool(const std::string& tooltip, std::function<Tool*()> factory, std::function<void(Tool&)> runOnce)
{
    for (ToolButtonSpec& spec : specs())
        if (spec.tooltip == tooltip)
        {
            spec.factory = std::move(factory);
            spec.runOnce = std::move(runOnce);
        }
    if (MainWindowUi* ui = Gui::instance()->getMainWindow()) ui->updateToolAvailability();
}

void runOnce(const ToolButtonSpec& spec, Tool& tool)
{
    if (spec.runOnce)
    {
        spec.runOnce(tool);
        return;
    }
    if (spec.run == ToolButtonSpec::RUN_IF_CAN_APPLY && !tool.canApply()) return;
    tool.run();
}

} // namespace ToolButtons
