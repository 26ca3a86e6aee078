#include <attributes/AttributeFields.h>
#include <attributes/AttributePanels.h>
#include <attributes/AttributeTool.h>
#include <attributes/ExternalAttributeGui.h>
#include <attributes/DofAttributeGui.h>
#include <attributes/GroupAttributeGui.h>
#include <attributes/HeaderAttributeGui.h>
#include <attributes/LightPointAttributeGui.h>
#include <attributes/IndexedLightPointAttributeGui.h>
#include <attributes/LightPointSystemAttributeGui.h>
#include <attributes/LodAttributeGui.h>
#include <attributes/FaceAttributeGui.h>
#include <attributes/ObjectAttributeGui.h>
#include <attributes/SwitchAttributeGui.h>
#include <attributes/VertexAttributeGui.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/VertexSelection.h>

#include <fltapi/LightPointRecords.h>

const std::vector<AttributePanelKind>& attributePanelKinds()
{
    // One row per panel: panelKindOf<ThePanel>(MODE), its field table, and its
    // labels. A kind without a row has no panel: a double-click on it starts nothing.
    static const std::vector<AttributePanelKind> kinds = {
        panelKindOf<ObjectAttributeGui>(OBJECT_MODE).withFields(objectAttributeFields()),
        panelKindOf<VertexAttributeGui>(VERTEX_MODE).withFields(vertexAttributeFields()),
        panelKindOf<GroupAttributeGui>(GROUP_MODE).withFields(groupAttributeFields()),
        panelKindOf<HeaderAttributeGui>(HEADER_MODE).withFields(headerAttributeFields()),
        // "Multi-texture Effect" in the "Texture" box keeps its own label.
        panelKindOf<FaceAttributeGui>(POLYGON_MODE)
            .withFields(faceAttributeFields())
            .labelled({{{"Texture", "Multi-texture"}}, {}}),
        panelKindOf<LightPointAttributeGui>(LIGHTPOINT_MODE, fltapi::LightPointRecord::OPCODE)
            .withFields(lightPointAttributeFields()),
        // Light points: the indexed ones alone get their own panel.
        panelKindOf<IndexedLightPointAttributeGui>(LIGHTPOINT_MODE, fltapi::IndexedLightPointRecord::OPCODE)
            .withFields(indexedLightPointAttributeFields()),
        panelKindOf<LightPointSystemAttributeGui>(LIGHTPOINTSYSTEM_MODE)
            .withFields(lightPointSystemAttributeFields()),
        // The range and centre fields are named by their own labels ("Switch In",
        // "Freeze LOD Center"), the centre's coordinates with the box's ("LOD Center x").
        panelKindOf<LodAttributeGui>(LOD_MODE)
            .withFields(lodAttributeFields())
            .labelled({{{"Switch Range", nullptr}, {"LOD Center", "Freeze"}}, {}}),
        panelKindOf<ExternalAttributeGui>(EXTERNAL_MODE).withFields(externalAttributeFields()),
        panelKindOf<DofAttributeGui>(DOF_MODE).withFields(dofAttributeFields()),
        panelKindOf<SwitchAttributeGui>(SWITCH_MODE).withFields(switchAttributeFields()),
    };
    return kinds;
}

bool attributes::keepsOwnLabel(const std::string& box, const std::string& firstWord)
{
    for (const AttributePanelKind& kind : attributePanelKinds())
        for (const AttributeLabelTable::Unprefixed& entry : kind.labels.unprefixed)
            if (box == entry.box && (!entry.firstWord || firstWord == entry.firstWord)) return true;
    return false;
}

AttributePanelKind AttributePanelKind::withFields(const AttributeFieldTable& table) const
{
    AttributePanelKind kind = *this;
    kind.fields = &table;
    kind.fill = &attributes::fillFields;
    return kind;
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
