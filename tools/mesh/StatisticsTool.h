// -*- c++ -*-
#ifndef ZELK_TOOLS_MESH_STATISTICSTOOL
#define ZELK_TOOLS_MESH_STATISTICSTOOL 1

#include <tools/ToolWindow.h>

#include <framework/Tool.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

class Fl_Group;
class Fl_Output;
class SelectionSet;
class StatisticsTool;

/// The Statistics panel: one output field per statistic, no buttons.
struct StatisticsToolUi : ToolWindow
{
    /// The 25 statistics, in the order of the panel.
    static const int COUNT = 25;

    explicit StatisticsToolUi(StatisticsTool* tool_) : tool(tool_) {}

    Fl_Double_Window* build();

    StatisticsTool* tool;
    Fl_Group* outer = nullptr;
    std::array<Fl_Output*, COUNT> fields{};
};

/// The Statistics tool: counts and measures what the selection holds, again on
/// every change of the selection or the model, and shows it in its panel. It only
/// reads the model.
class StatisticsTool : public Tool
{
public:
    /// The labels of the statistics as the panel shows them, in its order.
    static const std::array<const char*, StatisticsToolUi::COUNT>& labels();
    /// The values of one selection as the panel writes them.
    static std::array<std::string, StatisticsToolUi::COUNT> gather(SelectionSet& selection);

    StatisticsTool();
    ~StatisticsTool() override;

    void selectionChanged() override;
    void apply() override;
    void modelChanged() override;
    /// An undo or redo changed the model: the values follow it.
    void afterUndoRedo() override;
    bool canApply() override;

    /// The values of the named statistics (the labels without their colons, in any
    /// letter case), read back from the panel's texts; a name that names none gives 0
    /// with a warning, and a name asked twice is served once. Empty without a panel.
    std::vector<double> getValues(const std::vector<std::string>& names) const;

    StatisticsToolUi* getUi() const { return ui.get(); }

private:
    void closePanel();

    std::unique_ptr<StatisticsToolUi> ui;
};

#endif
