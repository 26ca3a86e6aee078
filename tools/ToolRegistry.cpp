// The table of tools. A tool of the program is its class and its row here: the tool
// column's buttons, the Tools and Misc menu items and the script names are built from
// these rows.
#include <tools/ToolRegistry.h>
#include <tools/ApplyIndexTools.h>
#include <tools/ApplyMatrixTool.h>
#include <tools/ColorFromNodeTool.h>
#include <tools/ColorizeTool.h>
#include <tools/CommentTool.h>
#include <tools/CreateExternalTool.h>
#include <tools/CreateLightPointTool.h>
#include <tools/CreatePolygonTool.h>
#include <tools/CreateTool.h>
#include <tools/CreateDiskTool.h>
#include <tools/CreateSphereTool.h>
#include <tools/DetextureTool.h>
#include <tools/EliminateMatricesTool.h>
#include <tools/IndexFromNodeTool.h>
#include <tools/MapTextureTool.h>
#include <tools/MergeTool.h>
#include <tools/MirrorTool.h>
#include <tools/ModifyUvTool.h>
#include <tools/MoveTexmapTool.h>
#include <tools/MoveTool.h>
#include <tools/QuantifyTool.h>
#include <tools/RemoveIndexTools.h>
#include <tools/ReverseFaceTool.h>
#include <tools/ExtrudeTool.h>
#include <tools/RevolveTool.h>
#include <tools/RotateTexmapTool.h>
#include <tools/RotateTool.h>
#include <tools/ScaleTexmapTool.h>
#include <tools/ScaleTool.h>
#include <tools/SliceTool.h>
#include <tools/SplitTool.h>
#include <tools/mesh/SubdivideTool.h>
#include <tools/mesh/ShadeTool.h>
#include <tools/mesh/StatisticsTool.h>
#include <tools/mesh/DifferencesTool.h>
#include <tools/mesh/SimplifyTool.h>
#include <attributes/AttributeTool.h>

#include <framework/ToolHost.h>

#include <framework/Tool.h>

#include <algorithm>

namespace zelk {
namespace {

std::vector<ToolSectionRow> makeSections()
{
    using S = ToolSection;
    using M = ToolMenu;
    return {
        {S::XFORM, "XFORM", 2, 45, 0, M::TOOLS, "&XFORM"},
        {S::CREATE, "CREATE", 112, 50, 107, M::TOOLS, "&CREATE"},
        {S::SURFACE, "SURFACE", 222, 55, 217, M::TOOLS, "&SURFACE"},
        {S::TEXMAP, "TEXMAP", 452, 55, 447, M::TOOLS, "&TEXMAP"},
        {S::MODIFY, "MODIFY", 562, 45, 557, M::TOOLS, "&MODIFY"},
        {S::ATTR, "ATTR", 763, 35, 758, M::TOOLS, "&ATTR"},
        {S::REPORT, nullptr, 0, 0, 0, M::MISC, nullptr},
    };
}

std::vector<ToolRow>& table()
{
    using S = ToolSection;
    using R = ToolRun;
    using tools::executeOf;
    using tools::factoryOf;
    // name, section, x, y, letters, tooltip, menu label, menu place, script name, run,
    // factory (empty for a tool that is not part of the program yet), run-once operation
    static std::vector<ToolRow> rows = {
        {"MoveTool", S::XFORM, 0, 12, "MOV", "Move", "&Move...", 0, "move", R::STAYS, factoryOf<MoveTool>(), {}},
        {"RotateTool", S::XFORM, 30, 12, "ROT", "Rotate", "&Rotate...", 1, "rotate", R::STAYS, factoryOf<RotateTool>(),
         {}},
        {"ScaleTool", S::XFORM, 0, 42, "SCL", "Scale", "&Scale...", 2, "scale", R::STAYS, factoryOf<ScaleTool>(), {}},
        {"ApplyMatrixTool", S::XFORM, 30, 42, "AM", "Apply Transformation Matrix", "&Apply Transformation Matrix...", 3,
         nullptr, R::STAYS, factoryOf<ApplyMatrixTool>(), {}},
        {"EliminateMatricesTool", S::XFORM, 0, 72, "EM", "Eliminate Transformation Matrices",
         "&Eliminate Transformation Matrices", 4, "eliminateTransformationMatrices", R::EXECUTE,
         factoryOf<EliminateMatricesTool>(), executeOf<EliminateMatricesTool>()},

        {"CreateTool", S::CREATE, 0, 122, "ND", "Create Node", "Create &Node", 0, "create", R::RUN_IF_CAN_APPLY,
         factoryOf<CreateTool>(), {}},
        {"CreatePolygonTool", S::CREATE, 30, 122, "PLY", "Create Polygon", "Create &Polygon...", 1, "createPolygon",
         R::STAYS, factoryOf<CreatePolygonTool>(), {}},
        {"CreateDiskTool", S::CREATE, 0, 152, "DSK", "Create Disk", "Create &Disk...", 2, "createDisk", R::STAYS,
         factoryOf<CreateDiskTool>(), {}},
        {"CreateSphereTool", S::CREATE, 30, 152, "SPH", "Create Sphere", "Create &Sphere...", 3, "createSphere",
         R::STAYS, factoryOf<CreateSphereTool>(), {}},
        {"CreateExternalTool", S::CREATE, 0, 182, "XR", "Create External Reference", "Create &External Reference...", 4,
         "createExternals", R::RUN_IF_CAN_APPLY, factoryOf<CreateExternalTool>(), {}},
        {"CreateLightPointTool", S::CREATE, 30, 182, "LP", "Create Light Point", "Create &Light Point...", 5,
         "createLightPoint", R::STAYS, factoryOf<CreateLightPointTool>(), {}},

        {"ColorizeTool", S::SURFACE, 0, 232, "AC", "Apply Color", "Apply &Color", 0, "applyColor", R::OWN_RUN,
         factoryOf<ColorizeTool>(), [](Tool& tool) { static_cast<ColorizeTool&>(tool).run(); }},
        {"ColorFromNodeTool", S::SURFACE, 30, 232, "RC", "Read Color From Node", "Read C&olor From Node", 1,
         "readColor", R::RUN_IF_CAN_APPLY, factoryOf<ColorFromNodeTool>(), {}},
        {"TexturizeTool", S::SURFACE, 0, 262, "AT", "Apply Texture", "Apply &Texture", 2, "applyTexture", R::OWN_RUN,
         factoryOf<TexturizeTool>(), [](Tool& tool) { static_cast<TexturizeTool&>(tool).run(); }},
        {"TextureFromNodeTool", S::SURFACE, 30, 262, "RT", "Read Texture From Node", "Read T&exture From Node", 3,
         "readTexture", R::RUN_IF_CAN_APPLY, factoryOf<TextureFromNodeTool>(), {}},
        {"ApplyTextureMappingTool", S::SURFACE, 0, 292, "AX", "Apply Texture Mapping", "Apply Te&xture Mapping", 4,
         "applyTextureMapping", R::OWN_RUN, factoryOf<ApplyTextureMappingTool>(),
         [](Tool& tool) { static_cast<ApplyTextureMappingTool&>(tool).run(); }},
        {"TextureMappingFromNodeTool", S::SURFACE, 30, 292, "RX", "Read Texture Mapping From Node",
         "Read Text&ure Mapping From Node", 5, "readTextureMapping", R::RUN_IF_CAN_APPLY,
         factoryOf<TextureMappingFromNodeTool>(), {}},
        {"MaterializeTool", S::SURFACE, 0, 322, "AM", "Apply Material", "Apply &Material", 6, "applyMaterial",
         R::OWN_RUN, factoryOf<MaterializeTool>(), [](Tool& tool) { static_cast<MaterializeTool&>(tool).run(); }},
        {"MaterialFromNodeTool", S::SURFACE, 30, 322, "RM", "Read Material From Node", "Read M&aterial From Node", 7,
         "readMaterial", R::RUN_IF_CAN_APPLY, factoryOf<MaterialFromNodeTool>(), {}},
        {"ShaderizeTool", S::SURFACE, 0, 352, "AS", "Apply Shader", "Apply &Shader", 8, "applyShader", R::OWN_RUN,
         factoryOf<ShaderizeTool>(), [](Tool& tool) { static_cast<ShaderizeTool&>(tool).run(); }},
        {"ShaderFromNodeTool", S::SURFACE, 30, 352, "RS", "Read Shader From Node", "Read Sha&der From Node", 9,
         "readShader", R::RUN_IF_CAN_APPLY, factoryOf<ShaderFromNodeTool>(), {}},
        {"DetextureTool", S::SURFACE, 0, 382, "DT", "Remove Texture", "&Remove Texture", 10, "removeTexture",
         R::OWN_RUN, factoryOf<DetextureTool>(), [](Tool& tool) { static_cast<DetextureTool&>(tool).run(); }},
        {"RemoveTextureMappingTool", S::SURFACE, 30, 382, "DX", "Remove Texture Mapping", "Remove Texture Mapp&ing",
         11, "removeTextureMapping", R::OWN_RUN, factoryOf<RemoveTextureMappingTool>(),
         [](Tool& tool) { static_cast<RemoveTextureMappingTool&>(tool).run(); }},
        {"DematerializeTool", S::SURFACE, 0, 412, "DM", "Remove Material", "Remo&ve Material", 12, "removeMaterial",
         R::OWN_RUN, factoryOf<DematerializeTool>(), [](Tool& tool) { static_cast<DematerializeTool&>(tool).run(); }},
        {"DeshaderizeTool", S::SURFACE, 30, 412, "DS", "Remove Shader", "Remove S&hader", 13, "removeShader",
         R::OWN_RUN, factoryOf<DeshaderizeTool>(), [](Tool& tool) { static_cast<DeshaderizeTool&>(tool).run(); }},

        {"MapTextureTool", S::TEXMAP, 0, 462, "MAP", "Map Texture", "&Map Texture...", 0, "mapTexture", R::STAYS,
         factoryOf<MapTextureTool>(), {}},
        {"MoveTexmapTool", S::TEXMAP, 30, 462, "MTM", "Move Texture Map", "Move &Texture Map...", 1, "moveTextureMap",
         R::STAYS, factoryOf<MoveTexmapTool>(), {}},
        {"RotateTexmapTool", S::TEXMAP, 0, 492, "RTM", "Rotate Texture Map", "&Rotate Texture Map...", 2,
         "rotateTextureMap", R::STAYS, factoryOf<RotateTexmapTool>(), {}},
        {"ScaleTexmapTool", S::TEXMAP, 30, 492, "STM", "Scale Texture Map", "&Scale Texture Map...", 3,
         "scaleTextureMap", R::STAYS, factoryOf<ScaleTexmapTool>(), {}},
        // Its icon is Scale Texture Map's.
        {"ModifyUvTool", S::TEXMAP, 0, 522, "STM", "Modify UV", "Modify &UV...", 4, "modifyUV", R::STAYS,
         factoryOf<ModifyUvTool>(), {}},

        {"MirrorTool", S::MODIFY, 0, 572, "MIR", "Mirror", "&Mirror", 0, "mirror", R::EXECUTE, factoryOf<MirrorTool>(),
         executeOf<MirrorTool>()},
        {"ReverseFaceTool", S::MODIFY, 30, 572, "REV", "Reverse Polygon", "&Reverse Polygon", 1, "reverse", R::EXECUTE,
         factoryOf<ReverseFaceTool>(), executeOf<ReverseFaceTool>()},
        {"SliceTool", S::MODIFY, 0, 602, "SLC", "Slice", "&Slice...", 2, "slice", R::STAYS, factoryOf<SliceTool>(), {}},
        {"SplitTool", S::MODIFY, 30, 602, "SPL", "Split/Triangulate", "Split/&Triangulate", 3, "split", R::EXECUTE,
         factoryOf<SplitTool>(), executeOf<SplitTool>()},
        {"ExtrudeTool", S::MODIFY, 0, 632, "EXT", "Extrude", "&Extrude...", 4, "extrude", R::STAYS,
         factoryOf<ExtrudeTool>(), {}},
        {"RevolveTool", S::MODIFY, 30, 632, "RVL", "Revolve", "Re&volve...", 5, "revolve", R::STAYS,
         factoryOf<RevolveTool>(), {}},
        {"SubdivideTool", S::MODIFY, 0, 662, "SUB", "Subdivide", "S&ubdivide...", 8, "subdivide", R::STAYS,
         factoryOf<SubdivideTool>(), {}},
        {"SimplifyTool", S::MODIFY, 30, 662, "SMP", "Simplify", "S&implify...", 7, "simplify", R::STAYS,
         factoryOf<SimplifyTool>(), {}},
        {"MergeTool", S::MODIFY, 0, 692, "MRG", "Merge Polygons", "Mer&ge Polygons", 6, "merge", R::EXECUTE,
         factoryOf<MergeTool>(), executeOf<MergeTool>()},
        {"QuantifyTool", S::MODIFY, 30, 692, "QNT", "Quantify", "&Quantify...", 10, "quantify", R::STAYS,
         factoryOf<QuantifyTool>(), {}},
        // One pixel below its section's 30-pixel grid.
        {"ShadeTool", S::MODIFY, 0, 723, "SHD", "Shade", "S&hade...", 9, "shade", R::STAYS,
         factoryOf<ShadeTool>(), {}},

        {"AttributeTool", S::ATTR, 0, 773, "ATR", "Apply Attributes", "&Apply Attributes...", 0, "applyAttributes",
         R::STAYS, factoryOf<AttributeTool>(), {}},
        {"CommentTool", S::ATTR, 30, 773, "CMT", "Apply Comment", "Apply &Comment...", 1, "applyComment", R::STAYS,
         factoryOf<CommentTool>(), {}},

        {"StatisticsTool", S::REPORT, 760, 26, "STA", "Report Statistics", "R&eport Statistics", 0,
         "reportStatistics", R::STAYS, factoryOf<StatisticsTool>(), {}},
        {"DifferencesTool", S::REPORT, 790, 26, "DIF", "Report Differences", "Report &Differences", 1,
         "reportDifferences", R::STAYS, factoryOf<DifferencesTool>(), {}},
    };
    return rows;
}

} // namespace

namespace tools {

const std::vector<ToolSectionRow>& sections()
{
    static const std::vector<ToolSectionRow> list = makeSections();
    return list;
}

const ToolSectionRow& section(ToolSection section)
{
    const std::vector<ToolSectionRow>& list = sections();
    return *std::find_if(list.begin(), list.end(),
                         [section](const ToolSectionRow& row) { return row.section == section; });
}

const std::vector<ToolRow>& rows() { return table(); }

int indexOf(const std::string& name)
{
    const std::vector<ToolRow>& list = table();
    for (size_t i = 0; i < list.size(); ++i)
        if (name == list[i].name) return static_cast<int>(i);
    return -1;
}

const ToolRow* find(const std::string& name)
{
    const int index = indexOf(name);
    return index < 0 ? nullptr : &table()[static_cast<size_t>(index)];
}

const ToolRow* findByScriptName(const std::string& scriptName)
{
    for (const ToolRow& row : table())
        if (row.scriptName && scriptName == row.scriptName) return &row;
    return nullptr;
}

std::vector<size_t> menuOrder(ToolSection section)
{
    const std::vector<ToolRow>& list = table();
    std::vector<size_t> order;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].section == section && list[i].menuLabel) order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&list](size_t a, size_t b) { return list[a].menuPlace < list[b].menuPlace; });
    return order;
}

FactoryOverride::~FactoryOverride()
{
    if (kept.empty()) return;
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) table()[it->first] = it->second;
    toolHost().toolsChanged();
}

void FactoryOverride::replace(const ToolRow& row, std::function<Tool*()> factory, std::function<void(Tool&)> runOnce)
{
    std::vector<ToolRow>& list = table();
    const size_t index = static_cast<size_t>(&row - list.data());
    kept.emplace_back(index, list[index]);
    list[index].factory = std::move(factory);
    list[index].runOnce = std::move(runOnce);
    toolHost().toolsChanged();
}

void FactoryOverride::removeAll()
{
    std::vector<ToolRow>& list = table();
    for (size_t i = 0; i < list.size(); ++i)
    {
        kept.emplace_back(i, list[i]);
        list[i].factory = nullptr;
        list[i].runOnce = nullptr;
    }
    toolHost().toolsChanged();
}

void runOnce(const ToolRow& row, Tool& tool)
{
    if (row.runOnce)
    {
        row.runOnce(tool);
        return;
    }
    if (row.run == ToolRun::RUN_IF_CAN_APPLY && !tool.canApply()) return;
    tool.run();
}

} // namespace tools
} // namespace zelk
