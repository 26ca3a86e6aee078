// The statistics tool: counts and measures of the selection in its panel.
#include <tools/mesh/StatisticsTool.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <framework/FittedLabel.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/Util.h>

#include <fltapi/FltVertex.h>
#include <fltapi/MeasureVisitors.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Output.H>

#include <algorithm>
#include <limits>
#include <locale>
#include <set>
#include <sstream>
#include <utility>

// Named: the unity build joins this file with the other tools' files.
namespace statistics {

const double LARGEST = std::numeric_limits<double>::max();
const char* const INVALID_NAME = "Invalid statistic value name for retrieving: ";

std::string fixed6(double value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.setf(std::ios::fixed, std::ios::floatfield);
    out.precision(6);
    out << value;
    return out.str();
}

/// The label without its colon and trailing blanks, in upper case.
std::string lookupName(const char* label)
{
    std::string name = label;
    while (!name.empty() && (name.back() == ':' || name.back() == ' ')) name.pop_back();
    return Util::toUpper(name);
}

/// The leading decimal number of `text`; 0 when it has none.
double leadingNumber(const std::string& text)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double value = 0.0;
    if (!(in >> value)) return 0.0;
    return value;
}

template <class S>
const S* selectionOf(SelectionSet& set)
{
    return dynamic_cast<const S*>(set.getSelection(typeid(S)));
}

template <class S>
void visitNodes(SelectionSet& set, GatherStatisticsVisitor& visitor)
{
    if (const S* kind = selectionOf<S>(set))
        for (auto* record : kind->getRecords()) record->accept(visitor);
}

void grow(osg::Vec3d& min, osg::Vec3d& max, const osg::Vec3d& p)
{
    for (int i = 0; i < 3; ++i)
    {
        min[i] = std::min(min[i], p[i]);
        max[i] = std::max(max[i], p[i]);
    }
}

} // namespace statistics

// ------------------------------------------------------------ panel

Fl_Double_Window* StatisticsToolUi::build()
{
    const auto& labels = StatisticsTool::labels();
    beginWindow(210, 630, "Statistics");
    window->labelsize(10);
    outer = new Fl_Group(0, 0, 210, 630);
    outer->box(FL_FLAT_BOX);
    outer->labelsize(10);
    auto* frame = new Fl_Group(0, 0, 210, 560);
    frame->box(FL_THIN_UP_BOX);
    {
        auto* title = new Fl_Group(0, 0, 210, 15, "Statistics");
        title->box(FL_THIN_UP_BOX);
        title->labelfont(FL_HELVETICA_BOLD);
        title->labelsize(11);
        title->align(FL_ALIGN_INSIDE);
        title->end();
        auto field = [&](int index, int x, int y) {
            // A long value gives up text size rather than be cut.
            auto* output = new FittedText<Fl_Output>(x, y, 85, 20, labels[static_cast<size_t>(index)]);
            output->labelsize(11);
            output->textsize(11);
            output->align(FL_ALIGN_TOP_LEFT);
            // No text cursor in a field that only shows.
            output->cursor_color(output->color());
            fields[static_cast<size_t>(index)] = output;
        };
        for (int k = 0; k < 5; ++k)
        {
            field(k, 10, 35 + 35 * k);
            field(5 + k, 115, 35 + 35 * k);
        }
        // "Light Point Systems:" reaches over the right column: the label beside it
        // keeps to its field's right end.
        fields[9]->align(FL_ALIGN_TOP_RIGHT);
        const int groups[4][2] = {{6, 210}, {111, 210}, {6, 330}, {111, 330}};
        for (int g = 0; g < 4; ++g)
        {
            auto* box = new Fl_Group(groups[g][0], groups[g][1], g == 0 ? 99 : 95, 110);
            box->box(FL_PLASTIC_DOWN_FRAME);
            const int x = g % 2 == 0 ? 10 : 115;
            for (int k = 0; k < 3; ++k) field(10 + 3 * g + k, x, groups[g][1] + 15 + 35 * k);
            box->end();
        }
        for (int k = 0; k < 3; ++k) field(22 + k, 10, 460 + 35 * k);
    }
    frame->end();
    endWindowFilledBy(outer);
    return window;
}

// ------------------------------------------------------------ tool

const std::array<const char*, StatisticsToolUi::COUNT>& StatisticsTool::labels()
{
    static const std::array<const char*, StatisticsToolUi::COUNT> all = {
        "Vertices:",  "Polygons:",  "Objects:",   "Groups:",    "Light Point Systems:",
        "Switches:",  "DOFs:",      "Light Points:", "Externals:", "LODs:",
        "Min X:",     "Min Y:",     "Min Z:",     "Max X:",     "Max Y:",
        "Max Z:",     "Center X:",  "Center Y:",  "Center Z:",  "Size X:",
        "Size Y:",    "Size Z:",    "Polygon Area:", "Min Area:", "Max Area:"};
    return all;
}

std::array<std::string, StatisticsToolUi::COUNT> StatisticsTool::gather(SelectionSet& set)
{
    using namespace statistics;
    GatherStatisticsVisitor visitor(false);
    visitNodes<FaceSelection>(set, visitor);
    visitNodes<ObjectSelection>(set, visitor);
    visitNodes<GroupSelection>(set, visitor);
    visitNodes<DofSelection>(set, visitor);
    visitNodes<LodSelection>(set, visitor);
    visitNodes<SwitchSelection>(set, visitor);
    visitNodes<ExternalSelection>(set, visitor);
    if (const auto* lights = selectionOf<LightPointSelection>(set))
    {
        for (auto* record : lights->getLightPoints()) record->accept(visitor);
        for (auto* record : lights->getIndexedLightPoints()) record->accept(visitor);
    }
    visitNodes<LightPointSystemSelection>(set, visitor);
    visitNodes<HeaderSelection>(set, visitor);

    // Selected vertices and the distinct ends of selected edges, where they are.
    int64_t extra = 0;
    osg::Vec3d min(LARGEST, LARGEST, LARGEST), max(-LARGEST, -LARGEST, -LARGEST);
    if (const auto* vertices = selectionOf<VertexSelection>(set))
    {
        extra += static_cast<int64_t>(vertices->getVertices().size());
        for (const SelectedVertex& vertex : vertices->getVertices())
            if (const fltapi::Record* record = vertex.getVertexRecord())
                grow(min, max, fltapi::getVertexCoordinates(record));
    }
    if (const auto* edges = selectionOf<EdgeSelection>(set))
    {
        std::set<std::pair<const fltapi::VertexListRecord*, int>> ends;
        for (const auto& edge : edges->getEdges())
            for (const FltVertex* end : {edge->getFirst(), edge->getSecond()})
            {
                if (!end || !ends.insert({end->getRecord(), end->getIndex()}).second) continue;
                if (const fltapi::Record* record = end->getVertexRecord())
                    grow(min, max, fltapi::getVertexCoordinates(record));
            }
        extra += static_cast<int64_t>(ends.size());
    }

    std::array<std::string, StatisticsToolUi::COUNT> values;
    const int64_t counts[10] = {visitor.vertices + extra, visitor.polygons,  visitor.objects,
                                visitor.groups,          visitor.lightPointSystems, visitor.switches,
                                visitor.dofs,            visitor.lightPoints, visitor.externals,
                                visitor.lods};
    for (int k = 0; k < 10; ++k) values[static_cast<size_t>(k)] = std::to_string(counts[k]);

    for (int i = 0; i < 3; ++i)
    {
        min[i] = std::min(min[i], visitor.getMin()[i]);
        max[i] = std::max(max[i], visitor.getMax()[i]);
    }
    bool empty = false;
    for (int i = 0; i < 3; ++i) empty = empty || min[i] == LARGEST || max[i] == -LARGEST;
    for (int i = 0; i < 3; ++i)
    {
        const double size = max[i] - min[i];
        values[10 + static_cast<size_t>(i)] = empty ? "0.0" : fixed6(min[i]);
        values[13 + static_cast<size_t>(i)] = empty ? "0.0" : fixed6(max[i]);
        values[16 + static_cast<size_t>(i)] = empty ? "0.0" : fixed6(min[i] + size * 0.5);
        values[19 + static_cast<size_t>(i)] = empty ? "0.0" : fixed6(size);
    }
    values[22] = fixed6(visitor.getTotalArea());
    values[23] = fixed6(visitor.getMinArea() == LARGEST ? 0.0 : visitor.getMinArea());
    values[24] = fixed6(visitor.getMaxArea() == -LARGEST ? 0.0 : visitor.getMaxArea());
    return values;
}

StatisticsTool::StatisticsTool() { modifiesGeometry = false; }

StatisticsTool::~StatisticsTool() { closePanel(); }

bool StatisticsTool::canApply() { return selection != nullptr; }

void StatisticsTool::selectionChanged()
{
    updateGizmo();
    if (canApply()) run();
}

void StatisticsTool::modelChanged()
{
    if (canApply()) run();
}

void StatisticsTool::afterUndoRedo()
{
    if (canApply()) run();
}

void StatisticsTool::apply()
{
    if (!selection || !selection->hasSelection())
    {
        closePanel();
        return;
    }
    const auto values = gather(*selection);
    if (!ui) ui = ToolWindow::open<StatisticsToolUi>(this);
    for (size_t k = 0; k < values.size(); ++k) ui->fields[k]->value(values[k].c_str());
    if (ui->window && ui->window->parent()) ui->window->parent()->redraw();
}

void StatisticsTool::closePanel() { ui.reset(); }

std::vector<double> StatisticsTool::getValues(const std::vector<std::string>& names) const
{
    std::vector<double> result;
    if (!ui || !ui->window) return result;
    result.assign(names.size(), 0.0);
    std::vector<std::string> wanted;
    for (const std::string& name : names) wanted.push_back(Util::toUpper(name));
    std::vector<bool> served(names.size(), false);
    for (const Fl_Output* field : ui->fields)
    {
        const std::string name = statistics::lookupName(field->label());
        for (size_t k = 0; k < wanted.size(); ++k)
            if (!served[k] && wanted[k] == name)
            {
                result[k] = statistics::leadingNumber(field->value() ? field->value() : "");
                served[k] = true;
                break;
            }
    }
    for (size_t k = 0; k < wanted.size(); ++k)
        if (!served[k]) Messenger::instance()->warning(statistics::INVALID_NAME + wanted[k], false, 0);
    return result;
}
