// The revolve tool, its panel and its command.
#include <tools/RevolveTool.h>
#include <framework/FittedLabel.h>
#include <framework/base/FloatRange.h>
#include <tools/CreationSupport.h>
#include <tools/ExtrudeTool.h>
#include <tools/StoredVertices.h>
#include <framework/ToolHost.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <viewport/ViewportHooks.h>

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/ModelBase.h>
#include <framework/base/AppHooks.h>
#include <framework/base/Messenger.h>
#include <framework/base/Preferences.h>
#include <framework/base/ostringstream.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/VertexRecords.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Radio_Button.H>
#include <FL/Fl_Toggle_Button.H>
#include <FL/Fl_Value_Input.H>

#include <osg/GL>
#include <osg/Quat>
#include <osgUtil/SceneView>

#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_set>

// Named: the unity build joins this file with the other tools' files.
namespace revolving {

const char* const STATUS = "Select revolve axis with X, Y, Z buttons or 'Pick Revolve Edge' button.";
const char* const BAD_STEPS = "Revolving takes from 1 to 1024 steps.";
const char* const NOT_FINITE = "Revolving requires a finite angle and axis.";
const char* const TOO_MANY = "Revolving would make more than 4000000 polygons: use fewer steps or fewer polygons.";
const char* const NOTHING_AGAIN = "Revolve: nothing was revolved again (the selection holds no polygon to revolve).";
const size_t FEW_RECORDS = 16;

bool scriptMode() { return zelk::appHooks().isScriptMode(); }

/// Every polygon at and below a selected record, subfaces included; not below
/// external references.
class CollectFaces : public fltapi::RecordVisitor
{
public:
    CollectFaces() : RecordVisitor(TRAVERSE_LOCAL) {}
    void apply(fltapi::FaceRecord& face) override
    {
        faces.push_back(&face);
        traverse(face);
    }
    using fltapi::RecordVisitor::apply;
    std::vector<fltapi::FaceRecord*> faces;
};

/// The polygons at and below the selected records, each once, in the order met.
std::vector<fltapi::FaceRecord*> facesOf(SelectionSet* selection)
{
    std::vector<fltapi::FaceRecord*> faces;
    std::unordered_set<const fltapi::FaceRecord*> seen;
    auto collect = [&](fltapi::Record* record) {
        CollectFaces visitor;
        record->accept(visitor);
        for (fltapi::FaceRecord* face : visitor.faces)
            if (seen.insert(face).second) faces.push_back(face);
    };
    if (const auto* selected = transform::selectionOf<FaceSelection>(selection))
        for (fltapi::FaceRecord* face : selected->getRecords()) collect(face);
    auto each = [&](const auto* kind) {
        if (kind)
            for (auto* record : kind->getRecords()) collect(record);
    };
    transform::eachNodeSelection(selection, each);
    return faces;
}

/// The unit normal of a polygon through `corners` (zero when it has no area) and twice its area.
osg::Vec3d normalOf(const std::vector<osg::Vec3d>& corners, double& doubleArea)
{
    osg::Vec3d sum;
    for (size_t i = 0; i < corners.size(); ++i) sum += corners[i] ^ corners[(i + 1) % corners.size()];
    doubleArea = sum.length();
    if (doubleArea > 0.0) sum /= doubleArea;
    return sum;
}

} // namespace revolving

// ------------------------------------------------------------ panel

Fl_Double_Window* RevolveToolUi::build()
{
    beginWindow(210, 630);
    window->box(FL_NO_BOX);
    outer = new Fl_Group(0, -1, 210, 631);
    outer->box(FL_FLAT_BOX);
    auto* inner = new Fl_Group(0, 0, 210, 310);
    inner->box(FL_THIN_DOWN_BOX);
    inner->labelfont(FL_BOLD);
    inner->align(FL_ALIGN_INSIDE);
    {
        auto* title = new Fl_Box(0, 0, 210, 15, "Revolve");
        title->box(FL_THIN_DOWN_BOX);
        title->labelfont(FL_BOLD);
        title->labelsize(11);
        title->align(FL_ALIGN_INSIDE);
        auto* axes = new Fl_Group(10, 30, 190, 55, "Revolve Axis");
        axes->box(FL_PLASTIC_DOWN_FRAME);
        axes->labelfont(FL_BOLD);
        axes->labelsize(11);
        axes->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
        const int xs[3] = {45, 95, 145};
        const Fl_Color colours[3] = {4, 1, 2};
        const char* labels[3] = {"x", "y", "z"};
        for (int k = 0; k < 3; ++k)
        {
            axisButtons[k] = new Fl_Radio_Button(xs[k], 50, 25, 25, labels[k]);
            axisButtons[k]->labelfont(FL_BOLD);
            axisButtons[k]->labelsize(11);
            axisButtons[k]->color(colours[k]);
            axisButtons[k]->selection_color(colours[k]);
            axisButtons[k]->callback(forwardIndex<RevolveToolUi, &RevolveToolUi::onAxis>, indexData(k));
        }
        axes->end();
        auto* edgeFrame = new Fl_Group(10, 96, 190, 89);
        edgeFrame->box(FL_PLASTIC_DOWN_FRAME);
        pickEdge = new FittedLabel<Fl_Toggle_Button>(55, 112, 100, 23, "Pick Revolve Edge", 94);
        pickEdge->labelsize(11);
        pickEdge->callback(forward<RevolveToolUi, &RevolveToolUi::onPickEdge>);
        const int ex[3] = {20, 77, 135};
        for (int k = 0; k < 3; ++k)
        {
            edge[k] = new Fl_Output(ex[k], 156, 55, 20, labels[k]);
            edge[k]->labelsize(11);
            edge[k]->textsize(11);
            edge[k]->align(FL_ALIGN_TOP);
            edge[k]->color(49);
        }
        edgeFrame->end();
        angle = transform::makeValueInput(10, 210, 90, 20, "Angle [deg]:", 0, 360);
        angle->align(FL_ALIGN_TOP_LEFT);
        angle->callback(forward<RevolveToolUi, &RevolveToolUi::onAngle>);
        angle->when(FL_WHEN_CHANGED);
        steps = transform::makeValueInput(110, 210, 90, 20, "Steps:", 0, 65536);
        steps->align(FL_ALIGN_TOP_LEFT);
        steps->callback(forward<RevolveToolUi, &RevolveToolUi::onSteps>);
        steps->when(FL_WHEN_CHANGED);
        revolveNormals = transform::makeCheckButton(60, 240, 100, 20, "Revolve Normals");
        revolveNormals->value(1);
        revolve = new Fl_Button(67, 272, 75, 23, "Revolve");
        revolve->labelsize(11);
        revolve->callback(forward<RevolveToolUi, &RevolveToolUi::onRevolve>);
    }
    inner->end();
    auto* resizable = new Fl_Group(0, 630, 210, 0);
    resizable->end();
    outer->resizable(resizable);
    outer->end();
    window->resizable(window);
    endWindow();
    return window;
}

void RevolveToolUi::onAxis(int k) { tool->setAxis(chooseAxis(k)); }

void RevolveToolUi::onPickEdge() { pickEdgePressed(); }

void RevolveToolUi::onAngle()
{
    tool->parameters.angle = angle->value();
}

void RevolveToolUi::onSteps()
{
    tool->parameters.numSteps = zelk::toInt(steps->value());
}

void RevolveToolUi::onRevolve()
{
    tool->recordOnNextApply = true;
    tool->execute();
    tool->recordOnNextApply = false;
}

// ------------------------------------------------------------ command

RevolveCommand::RevolveCommand(ModelBase& document, const RevolveParameters& given)
    : model(&document), parameters(given)
{
    name = "Revolve";
}

void RevolveCommand::setCreatedRecords(const std::vector<osg::ref_ptr<fltapi::FaceRecord>>& records, int32_t next,
                                       uint16_t headerField, bool kept)
{
    created = records;
    names.clear();
    for (const auto& record : created) names.push_back(record->getName());
    nextFaceNumber = next;
    headerFaceField = headerField;
    numberingKept = kept;
}

void RevolveCommand::undo()
{
    Sync* sync = model->getSync();
    std::map<fltapi::PrimNodeRecord*, std::vector<osg::ref_ptr<fltapi::Record>>> byParent;
    for (auto it = created.rbegin(); it != created.rend(); ++it)
        if (fltapi::PrimNodeRecord* parent = (*it)->getParent()) byParent[parent].push_back(it->get());
    for (auto& entry : byParent)
    {
        std::vector<fltapi::Record*> plain;
        plain.reserve(entry.second.size());
        for (const auto& record : entry.second) plain.push_back(record.get());
        entry.first->removeChildRefs(plain);
        if (sync) sync->removeRecords(entry.first, entry.second, true, false);
    }
    fltapi::FltFile* file = model->getFltFile();
    for (const std::string& n : names) creation::releaseOneName(file, n);
    if (file && numberingKept)
    {
        file->setNextFaceNumber(static_cast<uint32_t>(nextFaceNumber));
        if (fltapi::HeaderRecord* header = file->getHeader()) header->setField<uint16_t>(58, headerFaceField);
    }
    if (SelectionSet* set = model->getSelectionSet()) set->update(false);
    model->setModified(true);
}

void RevolveCommand::redo()
{
    RevolveOperation revolution(parameters);
    revolution.run(*model, false);
    const std::vector<osg::ref_ptr<fltapi::FaceRecord>>& made = revolution.getCreatedRecords();
    if (made.empty())
    {
        Messenger::instance()->warning(revolving::NOTHING_AGAIN, false, 0);
        created.clear();
        names.clear();
        return;
    }
    redoing = true;
    CommandHistory& history = model->getCommandHistory();
    // The polygons come again in the order they were made the first time.
    const size_t n = std::min(created.size(), made.size());
    for (size_t i = 0; i < n; ++i)
    {
        fltapi::FaceRecord* oldFace = created[i].get();
        fltapi::FaceRecord* newFace = made[i].get();
        if (!oldFace || !newFace || !oldFace->isEqual(*newFace)) continue;
        history.replaceFace(oldFace, newFace);
    }
    redoing = false;
    created = made;
}

void RevolveCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    if (redoing) return;
    if (auto* face = dynamic_cast<fltapi::FaceRecord*>(newRecord))
        for (auto& record : created)
            if (record.get() == oldRecord) record = face;
}

std::string RevolveCommand::getScriptText() const
{
    zelk::ostringstream out;
    out << "zelk.revolve(" << parameters.axis.x() << "," << parameters.axis.y() << "," << parameters.axis.z() << ", "
        << parameters.angle << ", " << parameters.numSteps << ", " << (parameters.revolveNormals ? 1 : 0) << ")";
    return out.str();
}

std::string RevolveCommand::getDescriptionText() const
{
    zelk::ostringstream out;
    out << "--\n"
        << "-- zelk.revolve(x, y, z, angle, numSteps, revolveNormals)\n"
        << "-- Revolves the currently selected polygons around a specific axis. Note that the revolve origin is the "
           "current pivot point.\n"
        << "-- x, y, z: The axis to revolve around.\n"
        << "-- angle: The angle to revolve.\n"
        << "-- numSteps: The number of steps to divide the revolve into.\n"
        << "-- revolveNormals: true if the normals should be revolved.\n"
        << "-- returns: true if any geometry was revolved.\n";
    return out.str();
}

// ------------------------------------------------------------ tool

RevolveTool::RevolveTool()
{
    modifiesGeometry = true;
    ui = ToolWindow::open<RevolveToolUi>(this);
    if (!revolving::scriptMode()) viewportHooks().setStatusText(revolving::STATUS);
}

RevolveTool::~RevolveTool()
{
    closeWindow();
    if (!revolving::scriptMode()) viewportHooks().setStatusText(std::string());
}

void RevolveTool::closeWindow()
{
    if (!ui) return;
    // Edge picking belongs to this panel's button.
    ui->endEdgePicking();
    ui.reset();
}

void RevolveTool::setAxis(const osg::Vec3d& axis)
{
    parameters.axis = axis;
    redrawViewports();
}

void RevolveTool::drawOverlay(osgUtil::SceneView* view)
{
    if (!view || !selection || !selection->hasSelection()) return;
    // Before an axis is chosen there is nothing to show.
    if (!(parameters.axis.length() > 0.0) || !transform::isFinite(parameters.axis)) return;
    transform::drawAxisLine(view, osg::Vec3f(selection->getPivot()), parameters.axis,
                            "Couldn't project pivot point into window coordinates");
}

void RevolveTool::setPickedEdgeVector(const osg::Vec3f& vector)
{
    if (ui) ui->showPickedEdge(vector);
    zelk::toolHost().setEdgePicking(false);
    setAxis(osg::Vec3d(vector));
}

bool RevolveTool::canApply() { return model && RevolveOperation(parameters).canRun(*model); }

void RevolveTool::readPanel()
{
    if (!ui) return;
    parameters.angle = ui->angle->value();
    parameters.numSteps = zelk::toInt(ui->steps->value());
    parameters.revolveNormals = ui->revolveNormals->value() != 0;
}

bool RevolveTool::execute()
{
    revolved = false;
    run();
    return revolved;
}

void RevolveTool::apply()
{
    readPanel();
    if (model) revolved = RevolveOperation(parameters).run(*model, recordOnNextApply);
    recordOnNextApply = false;
}

// ------------------------------------------------------------ operation

bool RevolveOperation::canRun(ModelBase& model) const
{
    SelectionSet* selection = model.getSelectionSet();
    return parameters.angle != 0.0 && parameters.axis.length() > 0.0 && selection && selection->hasSelection();
}

bool RevolveOperation::check(ModelBase& model) const
{
    if (!canRun(model))
    {
        std::string missing;
        if (parameters.angle == 0.0) missing = "an angle";
        if (!(parameters.axis.length() > 0.0)) missing += std::string(missing.empty() ? "" : ", ") + "an axis";
        if (parameters.numSteps <= 0) missing += std::string(missing.empty() ? "" : " and ") + "number of steps";
        if (!missing.empty()) Messenger::instance()->warning("Revolving requires " + missing + ".", false, 0);
        return false;
    }
    // An angle past 5e306 degrees has no radians.
    if (!std::isfinite(parameters.angle * 3.141592653589793 / 180.0) || !transform::isFinite(parameters.axis))
    {
        Messenger::instance()->warning(revolving::NOT_FINITE, false, 0);
        return false;
    }
    SelectionSet* selection = model.getSelectionSet();
    if (!transform::Reach(selection, nullptr).fitsTurn(selection->getPivot()))
    {
        Messenger::instance()->warning("The selection was not revolved: it would lie beyond the coordinates a model "
                                       "can hold.",
                                       false, 0);
        return false;
    }
    if (parameters.numSteps < 1 || parameters.numSteps > MAX_STEPS)
    {
        Messenger::instance()->warning(revolving::BAD_STEPS, false, 0);
        return false;
    }
    return true;
}

bool RevolveOperation::run(ModelBase& model, bool record)
{
    created.clear();
    if (!check(model)) return false;
    model.redrawViewports();
    SelectionSet* selection = model.getSelectionSet();
    const std::vector<fltapi::FaceRecord*> faces = revolving::facesOf(selection);
    long edges = 0;
    for (fltapi::FaceRecord* face : faces) edges += face->getNumVertices();
    if (edges * static_cast<long>(parameters.numSteps) > MAX_POLYGONS)
    {
        Messenger::instance()->warning(revolving::TOO_MANY, false, 0);
        return false;
    }

    if (fltapi::FltFile* file = model.getFltFile())
    {
        nextFaceNumber = file->getNextFaceNumber();
        headerFaceField = file->getHeader() ? file->getHeader()->getField<uint16_t>(58) : 0;
        numberingKept = true;
    }
    // Step k ends at the edge turned by -(k / steps) of the angle about the axis.
    std::vector<osg::Matrixd> turns(static_cast<size_t>(parameters.numSteps) + 1);
    const double radians = parameters.angle * 3.141592653589793 / 180.0;
    for (int k = 1; k <= parameters.numSteps; ++k)
        turns[static_cast<size_t>(k)].makeRotate(
            osg::Quat(-radians * k / parameters.numSteps, transform::axisDirection(parameters.axis)));
    const osg::Vec3d pivot = selection->getPivot();
    transform::WorldFrames frames;
    for (fltapi::FaceRecord* face : faces) revolveFace(face, pivot, frames, turns);

    // Nothing made is nothing to undo.
    if (created.empty()) return false;
    updateDisplay(model);
    if (record)
    {
        auto command = std::make_unique<RevolveCommand>(model, parameters);
        command->setCreatedRecords(created, nextFaceNumber, headerFaceField, numberingKept);
        model.getCommandHistory().add(std::move(command));
    }
    return true;
}

void RevolveOperation::updateDisplay(ModelBase& model)
{
    std::set<fltapi::PrimNodeRecord*> parents;
    for (const auto& record : created) parents.insert(record->getParent());
    if (Sync* sync = model.getSync())
    {
        if (created.size() <= revolving::FEW_RECORDS)
            for (const auto& record : created) sync->addRecords(record->getParent(), record.get(), true, false);
        else sync->updateRecords(Sync::RecordSet(parents.begin(), parents.end()), true, false, true);
    }
    model.setModified(true);
    model.getSelectionSet()->update(false);
}

void RevolveOperation::revolveFace(fltapi::FaceRecord* face, const osg::Vec3d& pivot, transform::WorldFrames& frames,
                              const std::vector<osg::Matrixd>& turns)
{
    fltapi::FltFile* file = face->getFltFile();
    fltapi::VertexListRecord* list = face->getVertexList();
    fltapi::PrimNodeRecord* parent = face->getParent();
    if (!file || !list || !parent || face->isExternallyReferenced()) return;
    const transform::WorldFrames::Frame& frame = frames.frameOf(face);
    if (!frame.invertible) return;
    const int32_t n = list->getNumVertices();
    if (n < 2) return;
    auto toWorld = [&frame](const osg::Vec3d& p) { return frame.identity ? p : p * frame.toWorld; };
    auto toLocal = [&frame](const osg::Vec3d& p) { return frame.identity ? p : p * frame.toLocal; };
    std::vector<fltapi::Record*> vertices(static_cast<size_t>(n));
    std::vector<osg::Vec3d> world(static_cast<size_t>(n));
    osg::Vec3d centre;
    for (int32_t i = 0; i < n; ++i)
    {
        vertices[static_cast<size_t>(i)] = list->getVertex(i);
        if (!vertices[static_cast<size_t>(i)]) return;
        world[static_cast<size_t>(i)] = toWorld(fltapi::getVertexCoordinates(vertices[static_cast<size_t>(i)]));
        centre += world[static_cast<size_t>(i)];
    }
    centre /= n;
    const double tolerance = Preferences::instance()->getTolerance();
    const double minArea = tolerance * tolerance;
    const std::vector<fltapi::FaceRecord::TextureLayer> layers = face->getTextureLayers();
    auto turn = [&pivot](const osg::Vec3d& p, const osg::Matrixd& r) { return (p - pivot) * r + pivot; };
    const int steps = static_cast<int>(turns.size()) - 1;

    for (int32_t i = 0; i < n; ++i)
    {
        const size_t a = static_cast<size_t>(i), b = static_cast<size_t>((i + 1) % n);
        for (int k = 0; k < steps; ++k)
        {
            const osg::Matrixd& from = turns[static_cast<size_t>(k)];
            const osg::Matrixd& to = turns[static_cast<size_t>(k + 1)];
            std::vector<osg::Vec3d> corners = {turn(world[a], from), turn(world[b], from), turn(world[b], to),
                                               turn(world[a], to)};
            double doubleArea = 0.0;
            osg::Vec3d normal = revolving::normalOf(corners, doubleArea);
            // Edges on the axis sweep nothing.
            if (!(doubleArea / 2.0 > minArea)) continue;
            // The new polygon faces away from the polygon turned to the end of the step.
            osg::Vec3d mean;
            for (const osg::Vec3d& c : corners) mean += c;
            mean /= 4.0;
            const bool reversed = (mean - turn(centre, to)) * normal < 0.0;

            osg::ref_ptr<fltapi::Record> copy = face->clone(file);
            osg::ref_ptr<fltapi::FaceRecord> quad = dynamic_cast<fltapi::FaceRecord*>(copy.get());
            if (!quad)
            {
                Messenger::instance()->warning("Failed cloning polygon record.", false, 0);
                return;
            }
            if (fltapi::Record* longId = quad->getFirstChildWithOpcode(33)) quad->removeChild(longId);
            quad->setTextField(4, 8, std::string());
            osg::ref_ptr<fltapi::Record> made = file->createRecord(fltapi::VertexListRecord::OPCODE);
            quad->addChild(made.get(), true);
            auto* quadList = static_cast<fltapi::VertexListRecord*>(made.get());
            const size_t source[4] = {a, b, b, a};
            const osg::Matrixd* rotation[4] = {&from, &from, &to, &to};
            osg::ref_ptr<fltapi::Record> made4[4];
            bool complete = true;
            for (int c = 0; c < 4; ++c)
            {
                made4[c] = vertices[source[c]]->clone(file);
                if (!made4[c].valid())
                {
                    complete = false;
                    break;
                }
                fltapi::setVertexCoordinates(made4[c].get(), toLocal(corners[static_cast<size_t>(c)]));
                osg::Vec3f n3;
                if (parameters.revolveNormals && transform::getVertexNormal(made4[c].get(), n3))
                    transform::setVertexNormal(made4[c].get(),
                                               osg::Vec3f(osg::Vec3d(n3) * osg::Matrixd(*rotation[c])));
            }
            if (!complete) continue;
            const int order[2][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}};
            for (int c : order[reversed ? 1 : 0]) quadList->addVertex(made4[c].get());
            if (!layers.empty())
            {
                std::vector<fltapi::FaceRecord::TextureLayer> own = layers;
                for (fltapi::FaceRecord::TextureLayer& layer : own)
                    if (layer.uvs.size() == static_cast<size_t>(n))
                    {
                        // The same whichever way the corners go round.
                        const osg::Vec2f ta = layer.uvs[a], tb = layer.uvs[b];
                        layer.uvs = {ta, tb, tb, ta};
                    }
                    else layer.uvs.clear();
                quad->setTextureLayers(own);
            }
            quad->setDefaultName();
            parent->addChild(quad.get(), true);
            created.push_back(quad);
        }
    }
}
