#include <attributes/AttributePanels.h>

const std::vector<AttributePanelKind>& attributePanelKinds()
{
    // One row per panel: panelKindOf<ThePanel>(MODE) with its labels. No panel is
    // part of the program yet: a double-click on a record starts nothing.
    static const std::vector<AttributePanelKind> kinds = {};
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
