// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_ATTRIBUTETOOL
#define ZELK_ATTRIBUTES_ATTRIBUTETOOL 1

#include <attributes/AttributePanels.h>

#include <framework/Tool.h>

#include <memory>
#include <vector>

class AttributeGui;
class ModelBase;
class Selection;
class SelectionSet;

/// The tool that shows the attribute panel of the selected records. It knows no
/// record fields: it finds the panel of the selection's kind in its table of panel
/// kinds (the program's `attributePanelKinds()`), builds it and keeps it while the
/// selection stays of that kind.
class AttributeTool : public Tool
{
public:
    /// `quiet`: no warnings from this tool.
    explicit AttributeTool(const bool& quiet, const std::vector<AttributePanelKind>& kinds = attributePanelKinds());
    ~AttributeTool() override;

    /// What a double-click on a selected record (in the hierarchy view or a
    /// viewport) starts: a new tool when a panel of `kinds` shows the selection of
    /// `model`; null, and nothing starts, when none does.
    static std::unique_ptr<AttributeTool> startFor(ModelBase* model,
                                                   const std::vector<AttributePanelKind>& kinds = attributePanelKinds());
    /// The row of `kinds` whose panel shows the selection of `set`: that of its one
    /// kind of records; null when nothing or several kinds are selected, or no panel
    /// shows the kind.
    static const AttributePanelKind* findPanelKind(const SelectionSet* set,
                                                   const std::vector<AttributePanelKind>& kinds);

    /// Shows the panel of the selection's kind: a panel of another kind goes, the
    /// kind's panel is built when there is none.
    void apply() override;
    /// False (with a warning unless quiet, and the panel removed) when records of
    /// several kinds are selected; false without a selection set.
    bool canApply() override;

    AttributeGui* getPanel() const { return panel; }
    /// The row of the panel shown; null when none.
    const AttributePanelKind* getPanelKind() const { return panelKind; }
    /// Takes the panel away.
    void removePanel();

    /// A toolkit time-out callback that draws attention to a button (`widget`):
    /// started with a zero delay, it alternates the widget's colour with red on four
    /// ticks 0.1 s apart and leaves it in its own colour. One flash at a time.
    static void flashWidget(void* widget);
    /// Cancels every pending flash (a window with a flashing button is going).
    static void cancelFlashes();

private:
    const std::vector<AttributePanelKind>& kinds;
    AttributeGui* panel = nullptr;
    const AttributePanelKind* panelKind = nullptr;
    bool quiet;
};

#endif
