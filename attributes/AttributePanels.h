// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_ATTRIBUTEPANELS
#define ZELK_ATTRIBUTES_ATTRIBUTEPANELS 1

#include <set>
#include <string>
#include <vector>

#include <osg/ref_ptr>

class AttributeCommand;
class AttributeGui;
struct AttributeFieldTable;
class AttributeTool;
class Fl_Window;
class Selection;
namespace fltapi {
class Record;
}
namespace zelk {
class ostringstream;
}

/// The changes of a kind that its applier stores in the `AttributeCommand` directly
/// rather than as widget values (vertex records, face texture layers, switch
/// masks). Each step may be null. `redisplay` collects the records whose display
/// the command re-synchronises afterwards.
struct AttributeCommandSteps
{
    using Records = std::set<osg::ref_ptr<fltapi::Record>>;
    /// Undo, before the widget values are applied again.
    void (*undo)(AttributeCommand& command, Records& redisplay) = nullptr;
    /// Undo, after the old widget values were applied again (exact bytes the widget
    /// values cannot restore).
    void (*afterUndo)(AttributeCommand& command, Records& redisplay) = nullptr;
    /// Redo, before the new widget values are applied.
    void (*beforeRedo)(AttributeCommand& command) = nullptr;
    /// Redo, after the new widget values were applied.
    void (*redo)(AttributeCommand& command, Records& redisplay) = nullptr;
    /// A record the command refers to was re-created as `newRecord`.
    void (*replaceRecord)(AttributeCommand& command, fltapi::Record* oldRecord, fltapi::Record* newRecord) = nullptr;
    /// Appends the stored changes to the script line, each as `, "Label", value`.
    void (*appendScript)(const AttributeCommand& command, zelk::ostringstream& line) = nullptr;
};

/// Where the attribute labels of a panel's widgets (the names scripts and the
/// attribute selector use) depart from the common rule of a box label in front of
/// the widget's own.
struct AttributeLabelTable
{
    /// A box whose widgets keep their own label: all of them (`firstWord` null), or
    /// those whose label starts with `firstWord` ("LOD Center", "Freeze").
    struct Unprefixed
    {
        const char* box;
        const char* firstWord;
    };
    std::vector<Unprefixed> unprefixed;
    /// The labels of the widgets that show one texture layer at a time: they are
    /// named once per layer.
    std::vector<const char*> perLayer;
};

/// One kind of record that an attribute panel edits. `attributePanelKinds()` lists
/// them all; the attribute tool finds the panel of a selection only there.
struct AttributePanelKind
{
    /// The selection mode (`SelectionMode`) of the records.
    int mode = 0;
    /// The opcode of the records when a mode holds records of several panels (inline
    /// and indexed light points); 0 for every record of the mode.
    int opcode = 0;
    /// A new panel with its window built; the caller owns it.
    AttributeGui* (*build)() = nullptr;
    /// The kind's fill: shows the records of the selection (of the row's kind) in the
    /// tool's panel, the window shown when the flag is set. Null: the kind has no fill.
    void (*fill)(AttributeTool& tool, Selection* selection, bool show) = nullptr;
    /// The kind's applier: writes the tool's changed widgets into the selected records.
    void (*applier)(AttributeTool& tool, Selection* selection) = nullptr;
    /// What the kind's commands store directly; null when they store only widget values.
    const AttributeCommandSteps* steps = nullptr;
    AttributeLabelTable labels;
    /// The kind's attributes as values (`AttributeFields.h`). A kind with a table is
    /// filled, applied, read by scripts and undone through its rows; a kind without
    /// one through its panel's widgets, by its fill and applier.
    const AttributeFieldTable* fields = nullptr;

    /// The row whose attributes are the rows of `table`: filled, and applied (also as
    /// its applier), through them.
    AttributePanelKind withFields(const AttributeFieldTable& table) const;

    /// The optional part of a row.
    AttributePanelKind labelled(AttributeLabelTable table) const
    {
        AttributePanelKind kind = *this;
        kind.labels = std::move(table);
        return kind;
    }
    /// The row with the steps its commands take for what they store directly.
    AttributePanelKind storing(const AttributeCommandSteps* commandSteps) const
    {
        AttributePanelKind kind = *this;
        kind.steps = commandSteps;
        return kind;
    }
    /// The row with its fill and applier, members of `AttributeTool` that take the
    /// selection class `Sel` of the row's kind:
    /// `.filledBy<ObjectSelection, &AttributeTool::fillObjectAttributes, &AttributeTool::applyObjectAttributes>()`.
    template <class Sel, void (AttributeTool::*Fill)(Sel*, const bool&), void (AttributeTool::*Apply)(Sel*)>
    AttributePanelKind filledBy() const
    {
        AttributePanelKind kind = *this;
        kind.fill = [](AttributeTool& tool, Selection* selection, bool show) {
            if (auto* own = dynamic_cast<Sel*>(selection)) (tool.*Fill)(own, show);
        };
        kind.applier = [](AttributeTool& tool, Selection* selection) {
            if (auto* own = dynamic_cast<Sel*>(selection)) (tool.*Apply)(own);
        };
        return kind;
    }
};

namespace attributes {
namespace detail {
template <class Panel>
AttributeGui* buildPanel()
{
    Panel* panel = new Panel;
    panel->build();
    return panel;
}
} // namespace detail
} // namespace attributes

/// The row of panel class `Panel` (an `AttributeGui` with a `build()` that makes its
/// window and widgets) for the records of `mode` (of `opcode` only, when not 0). A
/// row is written in `attributePanelKinds()`, where the fill and applier are known:
/// `panelKindOf<ObjectAttributeGui>(OBJECT_MODE).filledBy<...>()`.
template <class Panel>
AttributePanelKind panelKindOf(int mode, int opcode = 0)
{
    AttributePanelKind kind;
    kind.mode = mode;
    kind.opcode = opcode;
    kind.build = &attributes::detail::buildPanel<Panel>;
    return kind;
}

/// Every kind of record a panel of the program edits.
const std::vector<AttributePanelKind>& attributePanelKinds();
/// The row of `kinds` for records of `mode` and `opcode`: the row of that opcode,
/// else the mode's row for every opcode; null when no panel edits them.
const AttributePanelKind* findAttributePanelKind(const std::vector<AttributePanelKind>& kinds, int mode,
                                                 int opcode);

#endif
