// The Quantify tool, its window, its visitor and its command.
#include <tools/QuantifyTool.h>
#include <tools/TransformSupport.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/FittedLabel.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/ostringstream.h>

#include <fltapi/FltVertex.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/VertexRecords.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Value_Input.H>

#include <cmath>

// Named: the unity build joins this file with the other tools' files.
namespace quantifying {

const char* const INVALID_VALUE = "Invalid quantification value: it must be a number other than 0.";

/// Snaps one vertex record, keeping its coordinate first; false when it was snapped
/// in this run already or the result is not a finite number.
osg::Vec3d snap(const osg::Vec3d& c, double q)
{
    return osg::Vec3d(QuantifyTool::quantify(c.x(), q), QuantifyTool::quantify(c.y(), q),
                      QuantifyTool::quantify(c.z(), q));
}

bool quantifyVertex(fltapi::Record* vertex, double q, transform::StoredVertices& stored)
{
    if (!vertex || stored.contains(vertex)) return false;
    const osg::Vec3d snapped = snap(fltapi::getVertexCoordinates(vertex), q);
    if (!transform::isFinite(snapped)) return false;
    stored.keep(vertex);
    fltapi::setVertexCoordinates(vertex, snapped);
    return true;
}

/// Snaps every vertex of the vertex lists below a node; does not enter external references.
class QuantifyVisitor : public fltapi::RecordVisitor
{
public:
    QuantifyVisitor(double q, QuantifyCommand& command) : RecordVisitor(TRAVERSE_LOCAL), q(q), command(command) {}

    void apply(fltapi::VertexListRecord& list) override
    {
        met = true;
        const int32_t count = list.getNumVertices();
        for (int32_t i = 0; i < count; ++i) quantifyVertex(list.getVertex(i), q, command.getVertices());
    }
    using fltapi::RecordVisitor::apply;

    /// A vertex list was reached.
    bool met = false;

private:
    double q;
    QuantifyCommand& command;
};

/// Snaps the selected vertices, the ends of the selected edges and the vertices below
/// the selected nodes, keeping what changed in `command`.
void snapSelection(SelectionSet& set, QuantifyCommand& command)
{
    SelectionSet* selection = &set;
    const double q = command.getQuantification();
    transform::StoredVertices& stored = command.getVertices();
    std::set<osg::ref_ptr<fltapi::Record>>& updated = command.getUpdated();
    auto snapOne = [&](fltapi::VertexListRecord* list, fltapi::Record* vertex) {
        // The geometry of an external reference belongs to its own file.
        if (!list || !vertex || list->isExternallyReferenced()) return;
        quantifyVertex(vertex, q, stored);
        if (fltapi::Record* parent = list->getParent()) updated.insert(parent);
    };
    if (const auto* vertices = transform::selectionOf<VertexSelection>(selection))
        for (const SelectedVertex& v : vertices->getVertices()) snapOne(v.getRecord(), v.getVertexRecord());
    if (const auto* edges = transform::selectionOf<EdgeSelection>(selection))
        for (const osg::ref_ptr<FltEdge>& edge : edges->getEdges())
            for (FltVertex* end : {edge->getFirst(), edge->getSecond()})
                if (end) snapOne(end->getRecord(), end->getVertexRecord());
    auto each = [&](const auto* kind) {
        if (!kind) return;
        for (auto* record : kind->getRecords())
        {
            QuantifyVisitor visitor(q, command);
            record->accept(visitor);
            if (visitor.met) updated.insert(record);
        }
    };
    each(transform::selectionOf<FaceSelection>(selection));
    transform::eachNodeSelection(selection, each);
}

} // namespace quantifying

// ------------------------------------------------------------ window

Fl_Double_Window* QuantifyToolUi::build()
{
    beginWindow(210, 630);
    window->box(FL_FLAT_BOX);
    group = new Fl_Group(0, 0, 210, 130);
    group->box(FL_THIN_UP_BOX);
    {
        auto* title = new Fl_Box(0, 0, 210, 15, "Quantify");
        title->box(FL_THIN_UP_BOX);
        title->labelfont(FL_BOLD);
        title->labelsize(11);
        value = new FittedText<Fl_Value_Input>(58, 46, 95, 20, "Quantification Value:");
        value->labelsize(11);
        value->textsize(11);
        value->align(FL_ALIGN_TOP);
        value->range(0, 1000000);
        value->value(0.0001);
        quantify = new Fl_Button(68, 86, 75, 23, "Quantify");
        quantify->labelsize(11);
        quantify->callback(forward<QuantifyToolUi, &QuantifyToolUi::onQuantify>);
    }
    group->end();
    auto* rest = new Fl_Box(0, 130, 210, 500);
    window->resizable(rest);
    endWindow();
    return window;
}

void QuantifyToolUi::onQuantify()
{
    tool->recordOnNextApply = true;
    if (tool->canApply()) tool->run();
    tool->recordOnNextApply = false;
}

// ------------------------------------------------------------ command

QuantifyCommand::QuantifyCommand(ModelBase& document, double q) : model(&document), quantification(q)
{
    name = "Quantify";
}

void QuantifyCommand::updateDisplay()
{
    if (Sync* sync = model->getSync()) sync->updateRecords(updated, false, false, true);
    if (SelectionSet* set = model->getSelectionSet()) set->update(false);
    model->setModified(true);
}

void QuantifyCommand::undo()
{
    vertices.restore();
    updateDisplay();
}

void QuantifyCommand::redo()
{
    vertices.forEach([this](fltapi::Record* vertex) {
        const osg::Vec3d snapped = quantifying::snap(fltapi::getVertexCoordinates(vertex), quantification);
        if (transform::isFinite(snapped)) fltapi::setVertexCoordinates(vertex, snapped);
    });
    updateDisplay();
}

void QuantifyCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    vertices.replaceRecord(oldRecord, newRecord);
    if (updated.erase(oldRecord) && newRecord) updated.insert(newRecord);
}

std::string QuantifyCommand::getScriptText() const
{
    zelk::ostringstream out;
    out << "zelk.quantify(" << quantification << ")";
    return out.str();
}

std::string QuantifyCommand::getDescriptionText() const
{
    zelk::ostringstream out;
    out << "--\n"
        << "-- zelk.quantify(quantification)\n"
        << "-- Quantifies all selected vertices to a specific value.\n"
        << "-- quantification: The value to quantify all values with.\n"
        << "-- returns: true if any vertices were quantified.\n";
    return out.str();
}

// ------------------------------------------------------------ tool

QuantifyTool::QuantifyTool()
{
    modifiesGeometry = true;
    ui = ToolWindow::open<QuantifyToolUi>(this);
}

QuantifyTool::~QuantifyTool() { closeWindow(); }

void QuantifyTool::closeWindow()
{
    if (!ui) return;
    ui.reset();
}

double QuantifyTool::getQuantification() const { return ui ? ui->value->value() : 0.0; }

void QuantifyTool::setQuantification(double q)
{
    if (ui) ui->value->value(q);
}

bool QuantifyTool::canApply() { return selection && selection->hasSelection(); }

bool QuantifyTool::isValidQuantification(double q) { return std::isfinite(q) && q != 0.0; }

double QuantifyTool::quantify(double x, double q)
{
    const double d = x / q;
    const double s = d > 0.0 ? 1.0 : -1.0;
    double m = std::floor(std::fabs(d));
    if (std::fabs(d) - m >= 0.5) m += 1.0;
    return q * m * s;
}

void QuantifyTool::apply()
{
    if (model && QuantifyOperation{getQuantification()}.run(*model, recordOnNextApply))
    {
        recordOnNextApply = false;
        quantified = true;
    }
}

// ------------------------------------------------------------ operation

bool QuantifyOperation::canRun(ModelBase& model)
{
    SelectionSet* selection = model.getSelectionSet();
    return selection && selection->hasSelection();
}

bool QuantifyOperation::run(ModelBase& model, bool record) const
{
    SelectionSet* selection = model.getSelectionSet();
    if (!selection) return false;
    const double q = quantification;
    if (!QuantifyTool::isValidQuantification(q))
    {
        Messenger::instance()->warning(quantifying::INVALID_VALUE, false, 0);
        return false;
    }
    // A tiny step divides far coordinates past the largest number; a huge one rounds them past it.
    if (!transform::Reach(selection, nullptr).fitsEachCoordinate([q](double x) { return QuantifyTool::quantify(x, q); }))
    {
        transform::warnOutOfReach("quantified");
        return false;
    }
    auto command = std::make_unique<QuantifyCommand>(model, q);
    quantifying::snapSelection(*selection, *command);
    std::set<osg::ref_ptr<fltapi::Record>>& updated = command->getUpdated();
    if (Sync* sync = model.getSync()) sync->updateRecords(updated, false, false, true);
    if (updated.empty()) return false;
    model.setModified(true);
    if (record) model.getCommandHistory().add(std::move(command));
    selection->update(false);
    return true;
}
