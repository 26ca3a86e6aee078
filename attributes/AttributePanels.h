// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_ATTRIBUTEPANELS
#define ZELK_ATTRIBUTES_ATTRIBUTEPANELS 1

#include <string>
#include <utility>
#include <vector>

class AttributeGui;
struct AttributeFieldTable;
class AttributeTool;
class Fl_Window;
class Selection;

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
    AttributeLabelTable labels;
    /// The kind's attributes as values (`AttributeFields.h`): the panel is filled,
    /// applied, read by scripts and undone through its rows.
    const AttributeFieldTable* fields = nullptr;

    /// The row whose attributes are the rows of `table`: filled and applied through them.
    AttributePanelKind withFields(const AttributeFieldTable& table) const;

    /// The optional part of a row.
    AttributePanelKind labelled(AttributeLabelTable table) const
    {
        AttributePanelKind kind = *this;
        kind.labels = std::move(table);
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
/// row is written in `attributePanelKinds()`, where its field table is known:
/// `panelKindOf<ObjectAttributeGui>(OBJECT_MODE).withFields(objectAttributeFields())`.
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

namespace attributes {
/// Whether a widget of box `box` whose label starts with `firstWord` keeps its own
/// attribute label in some panel: the `unprefixed` entries of the program's label tables.
bool keepsOwnLabel(const std::string& box, const std::string& firstWord);
} // namespace attributes
/// The row of `kinds` for records of `mode` and `opcode`: the row of that opcode,
/// else the mode's row for every opcode; null when no panel edits them.
const AttributePanelKind* findAttributePanelKind(const std::vector<AttributePanelKind>& kinds, int mode,
                                                 int opcode);

#endif
