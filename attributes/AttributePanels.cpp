#include <attributes/AttributePanels.h>
#include <attributes/AttributeTool.h>
#include <attributes/GroupAttributeGui.h>
#include <attributes/HeaderAttributeGui.h>
#include <attributes/FaceAttributeGui.h>
#include <attributes/ObjectAttributeGui.h>
#include <attributes/SwitchAttributeGui.h>
#include <attributes/VertexAttributeGui.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/VertexSelection.h>

const std::vector<AttributePanelKind>& attributePanelKinds()
{
    // One row per panel: panelKindOf<ThePanel>(MODE), its fill and applier, and its
    // labels. A kind without a row has no panel: a double-click on it starts nothing.
    static const std::vector<AttributePanelKind> kinds = {
        panelKindOf<ObjectAttributeGui>(OBJECT_MODE)
            .filledBy<ObjectSelection, &AttributeTool::fillObjectAttributes, &AttributeTool::applyObjectAttributes>(),
        panelKindOf<VertexAttributeGui>(VERTEX_MODE)
            .filledBy<VertexSelection, &AttributeTool::fillVertexAttributes, &AttributeTool::applyVertexAttributes>()
            .storing(vertexCommandSteps()),
        panelKindOf<GroupAttributeGui>(GROUP_MODE)
            .filledBy<GroupSelection, &AttributeTool::fillGroupAttributes, &AttributeTool::applyGroupAttributes>(),
        panelKindOf<HeaderAttributeGui>(HEADER_MODE)
            .filledBy<HeaderSelection, &AttributeTool::fillHeaderAttributes, &AttributeTool::applyHeaderAttributes>(),
        panelKindOf<FaceAttributeGui>(POLYGON_MODE)
            .filledBy<FaceSelection, &AttributeTool::fillFaceAttributes, &AttributeTool::applyFaceAttributes>()
            .storing(faceAttributeCommandSteps()),
        panelKindOf<SwitchAttributeGui>(SWITCH_MODE)
            .filledBy<SwitchSelection, &AttributeTool::fillSwitchAttributes, &AttributeTool::applySwitchAttributes>()
            .storing(switchCommandSteps()),
    };
    return kinds;
}

const AttributePanelKind* findAttributePanelKind(const std::vector<AttributePanelKind>& kinds, int mode,
                                                 int opcode)
{
    const AttributePanelKind* anyOpcode = nullptr;
    for (const AttributePanelKind& kind : kinds)
    {
        if (kind.mode != mode) continue;
        if (kind.opcode == opcode && opcode != 0) return &kind;
        if (kind.opcode == 0 && !anyOpcode) anyOpcode = &kind;
    }
    return anyOpcode;
}
