// The simplify tool, its panel, its coloured wireframe preview, the commit and its
// command.
#include <tools/mesh/SimplifyTool.h>
#include <tools/mesh/MeshSupport.h>

#include <selection/FaceSelection.h>
#include <selection/SelectionCommand.h>
#include <selection/SelectionSet.h>

#include <viewport/ViewportHooks.h>

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/FittedLabel.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/AppHooks.h>
#include <framework/base/Messenger.h>
#include <framework/base/ostringstream.h>

#include <fltapi/FltFile.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Value_Output.H>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/LineWidth>
#include <osg/PolygonMode>

#include <algorithm>

// Named: the unity build joins this file with the other tools' files.
namespace simplifying {

const char* const STATUS = "Simplify the geometry.";
const char* const EXTERNAL_REFUSAL = "Can't modify externally referenced geometry.";
const char* const NON_TRIANGLES =
    "Selection contains non-triangular polygons.\nThese will be omitted from the simplification.";
const char* const NOT_INVERTIBLE =
    "The triangles were not simplified: a node above them has a transformation that cannot be inverted.";

bool scriptMode() { return zelk::appHooks().isScriptMode(); }

/// Collapses of the level log made per call while the panel is idle: some
/// milliseconds on a large mesh.
const size_t LOG_SHARE = 1000;

void continueLog(void* tool)
{
    if (!static_cast<SimplifyTool*>(tool)->continueLog()) Fl::remove_idle(continueLog, tool);
}

using meshtools::ownerOf;

/// The faces left out of a collection, told once per collection.
void warnOfLeftOut(const SimplifyTool::SimplifyVisitor& mesh)
{
    if (mesh.getNonTriangles() > 0) Messenger::instance()->warning(NON_TRIANGLES, false, 0);
    if (mesh.getDegenerate() > 0)
    {
        zelk::ostringstream text;
        text << mesh.getDegenerate()
             << (mesh.getDegenerate() == 1 ? " degenerate triangle (no area) was" : " degenerate triangles (no area) were")
             << " omitted from the simplification.";
        Messenger::instance()->warning(text.str(), false, 0);
    }
}

Fl_Slider* levelSlider(int x, int y, int w, const char* label, double maximum, double step)
{
    // The label may run on to the panel's frame, no further.
    auto* slider = new FittedLabel<Fl_Slider>(x, y, w, 20, label, 206 - x);
    slider->type(FL_HOR_NICE_SLIDER);
    slider->box(FL_FLAT_BOX);
    slider->labelsize(11);
    slider->align(FL_ALIGN_TOP_LEFT);
    slider->bounds(0, maximum);
    slider->step(step);
    slider->value(0);
    slider->when(FL_WHEN_RELEASE);
    slider->callback(ToolWindow::forward<SimplifyToolUi, &SimplifyToolUi::onExecute>);
    return slider;
}

Fl_Group* frame(int x, int y, int w, int h, const char* label)
{
    auto* group = new FittedLabel<Fl_Group>(x, y, w, h, label, w - 6);
    group->box(FL_ENGRAVED_FRAME);
    group->labelfont(FL_HELVETICA_BOLD);
    group->labelsize(11);
    group->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
    return group;
}

Fl_Round_Button* radio(int x, int y, int w, const char* label, bool on)
{
    auto* button = new Fl_Round_Button(x, y, w, 20, label);
    button->type(FL_RADIO_BUTTON);
    button->down_box(FL_ROUND_DOWN_BOX);
    button->labelsize(11);
    button->value(on ? 1 : 0);
    button->callback(ToolWindow::forward<SimplifyToolUi, &SimplifyToolUi::onExecute>);
    return button;
}

void note(int x, int y, int w, const char* label)
{
    auto* box = new Fl_Box(x, y, w, 15, label);
    box->labelsize(11);
    box->align(FL_ALIGN_RIGHT | FL_ALIGN_INSIDE);
}

osg::Vec4 blend(const osg::Vec4& from, const osg::Vec4& to, double at)
{
    const float t = static_cast<float>(std::isfinite(at) ? std::min(1.0, std::max(0.0, at)) : 0.0);
    return from * (1.0f - t) + to * t;
}

} // namespace simplifying

// ------------------------------------------------------------ panel

Fl_Double_Window* SimplifyToolUi::build()
{
    beginWindow(210, 630);
    outer = new Fl_Group(0, 0, 210, 630);
    outer->box(FL_FLAT_BOX);
    auto* inner = new Fl_Group(0, 0, 210, 540);
    inner->box(FL_THIN_UP_BOX);
    {
        auto* title = new Fl_Box(0, 0, 210, 15, "Simplify");
        title->box(FL_THIN_UP_BOX);
        title->labelfont(FL_HELVETICA_BOLD);
        title->labelsize(11);
        title->align(FL_ALIGN_INSIDE);
        level = simplifying::levelSlider(20, 38, 170, "Simplify Level (0-100%)", 100, 1);
        Fl_Group* ratio = simplifying::frame(20, 63, 170, 74, "Edge Weight Ratio");
        weightRatio = simplifying::levelSlider(30, 98, 150, "< Edge Length", 1, 0.1);
        simplifying::note(90, 118, 94, "Normal Deviation >");
        ratio->end();
        boundaryLevel = simplifying::levelSlider(20, 164, 170, "Boundary Simplify Level (0-100%)", 100, 1);
        Fl_Group* boundaryRatio = simplifying::frame(21, 190, 170, 74, "Boundary Edge Weight Ratio");
        boundaryWeightRatio = simplifying::levelSlider(31, 225, 150, "< Edge Length", 1, 0.1);
        simplifying::note(110, 245, 75, "Edge Angles >");
        boundaryRatio->end();
        Fl_Group* weighting = simplifying::frame(20, 278, 170, 67, "Vertex Weight");
        equal = simplifying::radio(25, 298, 50, "Equal", true);
        normalDeviation = simplifying::radio(25, 318, 105, "Normal Deviation", false);
        weighting->end();
        Fl_Group* coloring = simplifying::frame(20, 353, 170, 90, "Coloring");
        uniform = simplifying::radio(25, 373, 55, "Uniform", true);
        vertexWeight = simplifying::radio(25, 393, 90, "Vertex Weight", false);
        edgeWeight = simplifying::radio(25, 413, 80, "Edge Weight", false);
        coloring->end();
        faceCount = new Fl_Value_Output(60, 469, 90, 20, "Number Of Faces:");
        faceCount->labelsize(11);
        faceCount->textsize(11);
        faceCount->align(FL_ALIGN_TOP_LEFT);
        done = new Fl_Button(67, 504, 75, 23, "Done");
        done->labelsize(11);
        done->callback(forward<SimplifyToolUi, &SimplifyToolUi::onDone>);
    }
    inner->end();
    endWindowFilledBy(outer);
    return window;
}

void SimplifyToolUi::onExecute() { tool->execute(); }

void SimplifyToolUi::onDone() { tool->commit(); }

// ------------------------------------------------------------ tool

SimplifyTool::SimplifyTool()
{
    modifiesGeometry = true;
    ui = ToolWindow::open<SimplifyToolUi>(this);
    if (!simplifying::scriptMode()) viewportHooks().setStatusText(simplifying::STATUS);
    buildMesh();
}

SimplifyTool::~SimplifyTool()
{
    Fl::remove_idle(simplifying::continueLog, this);
    if (selection) selection->setHighlightHidden(false);
    ui.reset();
    if (!simplifying::scriptMode()) viewportHooks().setStatusText(std::string());
    removePreview();
}

void SimplifyTool::setLevel(double value)
{
    scriptLevel = value;
    scriptLevelSet = true;
}

void SimplifyTool::setBoundaryLevel(double value)
{
    scriptBoundaryLevel = value;
    scriptBoundaryLevelSet = true;
}

SimplifyParameters SimplifyTool::getParameters() const
{
    SimplifyParameters p;
    if (ui)
    {
        p.level = ui->level->value() / 100.0;
        p.boundaryLevel = ui->boundaryLevel->value() / 100.0;
        p.weightRatio = ui->weightRatio->value();
        p.boundaryWeightRatio = ui->boundaryWeightRatio->value();
        p.vertexWeightEqual = ui->equal->value() != 0;
    }
    if (scriptLevelSet) p.level = scriptLevel;
    if (scriptBoundaryLevelSet) p.boundaryLevel = scriptBoundaryLevel;
    return p;
}

void SimplifyTool::selectionChanged()
{
    updateGizmo();
    // The commit selects the faces it made and builds the mesh of them itself.
    if (committing) return;
    if (selection) selection->setHighlightHidden(false);
    buildMesh();
}

bool SimplifyTool::canApply() { return selection && selection->hasSelection(); }

void SimplifyTool::buildMesh()
{
    if (!model || !selection) return;
    meshtools::BusyCursor busy;
    SimplifyParameters start = getParameters();
    visitor.collect(selection, start);
    simplifying::warnOfLeftOut(visitor);
    // The preview takes the place of the highlight and the pivot.
    selection->setHighlightHidden(true);
    // While the panel opens (the busy state it builds the mesh in), the level log's pass
    // goes to its end, so that every step of the level slider, to any level, is a look-up
    // in the log. At level 0 the log draws the mesh as built; a boundary level that
    // would collapse at once, a colouring by weight or several face groups preview the
    // mesh itself.
    start.level = 0.0;
    if (ui && uniformColouring() && start.boundaryLevel == 0.0 && visitor.simplifyToLog(start))
    {
        while (visitor.extendLog(SIZE_MAX)) {}
        updateLevelPreview();
    }
    else
        updatePreview();
    if (ui) ui->level->value(0);
}

void SimplifyTool::execute()
{
    if (selection && selection->containsExternalGeometry())
    {
        Messenger::instance()->warning(simplifying::EXTERNAL_REFUSAL, false, 0);
        return;
    }
    if (canApply()) run();
}

void SimplifyTool::apply()
{
    // Lines of one colour need no more than where they are: a level of the pass run to
    // its end once, so that moving the slider makes no collapse again.
    if (uniformColouring() && visitor.simplifyToLog(getParameters()))
    {
        updateLevelPreview();
        // While the panel waits, the pass goes on to its end, so that a later step to a
        // higher level finds its collapses made.
        if (ui && visitor.isLogOpen() && !Fl::has_idle(simplifying::continueLog, this))
            Fl::add_idle(simplifying::continueLog, this);
    }
    else
    {
        visitor.simplify(getParameters());
        updatePreview();
    }
    Tool::redrawViewports();
}

void SimplifyTool::redrawViewports()
{
    // A preview drawn from the level log shows a level of it; the mesh itself went on
    // to the log's end, and is brought back to the level when its weights are to show.
    if (levelGeometry && visitor.getLevelLog() && uniformColouring())
        updateLevelPreview();
    else
    {
        if (levelGeometry) visitor.simplify(getParameters());
        updatePreview();
    }
    Tool::redrawViewports();
}

bool SimplifyTool::uniformColouring() const { return !(ui && (ui->vertexWeight->value() || ui->edgeWeight->value())); }

bool SimplifyTool::commit()
{
    if (!model || !canApply()) return false;
    if (selection->containsExternalGeometry())
    {
        Messenger::instance()->warning(simplifying::EXTERNAL_REFUSAL, false, 0);
        return false;
    }
    committing = true;
    const bool made = SimplifyOperation::commit(*model, visitor, getParameters(), true);
    committing = false;
    if (selection) selection->setHighlightHidden(false);
    buildMesh();
    Tool::redrawViewports();
    return made;
}

bool SimplifyTool::continueLog() { return visitor.extendLog(simplifying::LOG_SHARE); }

void SimplifyTool::removePreview()
{
    levelGeometry = nullptr;
    if (!preview) return;
    if (decorationGroup) decorationGroup->removeChild(preview.get());
    preview = nullptr;
}

void SimplifyTool::startPreview(osg::Geometry* geometry)
{
    removePreview();
    preview = new osg::Group;
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    preview->addChild(geode.get());
    geode->addDrawable(geometry);
    osg::StateSet* state = preview->getOrCreateStateSet();
    const auto on = osg::StateAttribute::ON | osg::StateAttribute::PROTECTED;
    const auto off = osg::StateAttribute::OFF | osg::StateAttribute::PROTECTED;
    state->setAttributeAndModes(new osg::PolygonMode(osg::PolygonMode::FRONT_AND_BACK, osg::PolygonMode::LINE), on);
    for (unsigned unit = 0; unit < 8; ++unit) state->setTextureMode(unit, GL_TEXTURE_2D, off);
    state->setMode(GL_LIGHTING, off);
    state->setMode(GL_CULL_FACE, off);
    state->setAttributeAndModes(new osg::LineWidth(1.0f), on);
}

void SimplifyTool::updateLevelPreview()
{
    const LevelLog* log = visitor.getLevelLog();
    if (!log) return;
    // The geometry holds its points: a new log never has the address of the points
    // drawn.
    const bool made = !levelGeometry || levelGeometry->getVertexArray() != log->points.get();
    if (made)
    {
        osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
        geometry->setUseDisplayList(false);
        geometry->setVertexArray(log->points.get());
        osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
        colours->push_back(osg::Vec4(0.75f, 0.45f, 0.25f, 1.0f));
        geometry->setColorArray(colours.get(), osg::Array::BIND_OVERALL);
        startPreview(geometry.get());
        levelGeometry = geometry;
        levelPointsDrawn = log->points->size();
    }
    // The points stay; only the list of lines drawn changes from level to level.
    osg::ref_ptr<osg::DrawElementsUInt> lines =
        levelGeometry->getNumPrimitiveSets() > 0
            ? dynamic_cast<osg::DrawElementsUInt*>(levelGeometry->getPrimitiveSet(0))
            : new osg::DrawElementsUInt(GL_LINES);
    const auto at = static_cast<uint32_t>(visitor.getLoggedCollapses());
    lines->clear();
    const size_t count = log->born.size();
    for (size_t i = 0; i < count; ++i)
        if (log->born[i] <= at && at < log->gone[i])
        {
            lines->push_back(static_cast<GLuint>(2 * i));
            lines->push_back(static_cast<GLuint>(2 * i + 1));
        }
    lines->dirty();
    // The log grows while the panel is idle.
    if (levelPointsDrawn != log->points->size())
    {
        levelPointsDrawn = log->points->size();
        log->points->dirty();
    }
    if (lines->empty())
        levelGeometry->removePrimitiveSet(0, levelGeometry->getNumPrimitiveSets());
    else if (levelGeometry->getNumPrimitiveSets() == 0)
        levelGeometry->addPrimitiveSet(lines.get());
    levelGeometry->dirtyBound();
    if (made && decorationGroup) decorationGroup->addChild(preview.get());
    if (ui)
        ui->faceCount->value(static_cast<uint32_t>(visitor.getFaceCount() - log->removedBefore - 2 * at));
}

void SimplifyTool::updatePreview()
{
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setUseDisplayList(false);
    startPreview(geometry.get());

    const bool byVertex = ui && ui->vertexWeight->value();
    const bool byEdge = ui && ui->edgeWeight->value();
    const osg::Vec4 red(1, 0, 0, 1), yellow(1, 1, 0, 1), blue(0, 0, 1, 1), green(0, 1, 0, 1);
    const double largest = visitor.getLargestCost();
    osg::ref_ptr<osg::Vec3Array> points = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    size_t lines = 0;
    for (const auto& entry : visitor.getGroups())
        for (const FaceGroup& group : entry.second) lines += group.edges.size();
    points->reserve(2 * lines);
    if (byVertex || byEdge) colours->reserve(2 * lines);
    auto vertexColour = [&](const Vertex* v) {
        return v->weight >= 0.0 ? simplifying::blend(red, yellow, v->weight) : simplifying::blend(blue, green, -v->weight);
    };
    for (const auto& entry : visitor.getGroups())
        for (const FaceGroup& group : entry.second)
            for (const Edge* edge : group.edges)
            {
                points->push_back(osg::Vec3(edge->first->position));
                points->push_back(osg::Vec3(edge->second->position));
                if (byVertex)
                {
                    colours->push_back(vertexColour(edge->first));
                    colours->push_back(vertexColour(edge->second));
                }
                else if (byEdge)
                {
                    const double at = largest > 0.0 ? edge->cost / largest : 0.0;
                    const osg::Vec4 c = edge->interior ? simplifying::blend(red, yellow, at)
                                                       : simplifying::blend(blue, green, at);
                    colours->push_back(c);
                    colours->push_back(c);
                }
            }
    geometry->setVertexArray(points.get());
    if (byVertex || byEdge)
        geometry->setColorArray(colours.get(), osg::Array::BIND_PER_VERTEX);
    else
    {
        colours->push_back(osg::Vec4(0.75f, 0.45f, 0.25f, 1.0f));
        geometry->setColorArray(colours.get(), osg::Array::BIND_OVERALL);
    }
    if (!points->empty()) geometry->addPrimitiveSet(new osg::DrawArrays(GL_LINES, 0, static_cast<int>(points->size())));
    if (decorationGroup) decorationGroup->addChild(preview.get());
    if (ui) ui->faceCount->value(static_cast<uint32_t>(visitor.getFaceCount() - visitor.getRemovedFaceCount()));
}

// ------------------------------------------------------------ operation

bool SimplifyOperation::run(ModelBase& model, bool record)
{
    SelectionSet* set = model.getSelectionSet();
    if (set && set->containsExternalGeometry())
    {
        Messenger::instance()->warning(simplifying::EXTERNAL_REFUSAL, false, 0);
        return false;
    }
    if (!set || !set->hasSelection()) return false;
    meshtools::BusyCursor busy;
    SimplifyTool::SimplifyVisitor mesh;
    mesh.collect(set, parameters);
    simplifying::warnOfLeftOut(mesh);
    return commit(model, mesh, parameters, record, true);
}

bool SimplifyOperation::commit(ModelBase& model, SimplifyTool::SimplifyVisitor& mesh,
                               const SimplifyParameters& parameters, bool record, bool meshDone)
{
    SelectionSet* set = model.getSelectionSet();
    fltapi::FltFile* file = model.getFltFile();
    if (!set || !set->hasSelection() || !file || mesh.getSourceFaces().empty()) return false;
    // The written result is the simplification these values make from the selected
    // triangles, whatever the mesh went through before: a replay makes the same.
    if (!mesh.isSimplified() || !(mesh.getParameters() == parameters)) mesh.simplify(parameters);
    // Writing an unsimplified mesh back would only lose the vertex colours and the
    // corners' own normals.
    if (!mesh.hasCollapsed()) return false;
    if (!mesh.canWriteBack())
    {
        Messenger::instance()->warning(simplifying::NOT_INVERTIBLE, false, 0);
        return false;
    }
    meshtools::BusyCursor busy;
    auto command = std::make_unique<SimplifyCommand>(model);
    command->parameters = parameters;
    command->storeSelection();
    meshtools::FaceSwapCommand::PlacedMap removed;
    mesh.detachSourceFaces(removed);
    creation::NameCounter names;
    names.takeBefore(file, fltapi::FaceRecord::OPCODE);
    const SimplifyTool::FaceMap made = mesh.createFaceRecords();
    names.takeAfter(file);
    if (meshDone) mesh.clearAside();

    Sync* sync = model.getSync();
    if (sync)
    {
        Sync::RecordSet owners;
        for (const auto& entry : made)
            if (fltapi::PrimNodeRecord* owner = simplifying::ownerOf(entry.first.get())) owners.insert(owner);
        for (const auto& entry : removed)
            if (fltapi::PrimNodeRecord* owner = simplifying::ownerOf(entry.first.get())) owners.insert(owner);
        sync->updateRecords(owners, true, false, true);
    }
    FaceSelection::Records selected;
    for (const auto& entry : made)
        for (const auto& face : entry.second) selected.insert(face.get());
    if (selected.empty() || !sync)
        set->setSelection(nullptr, false);
    else
    {
        FaceSelection faces(sync, selected);
        set->setSelection(&faces, false);
    }
    command->setRemovedFaces(std::move(removed));
    command->setNewFaces(made);
    command->setNameCounter(names);
    if (record) model.getCommandHistory().add(std::move(command));
    model.setModified(true);
    return true;
}

// ------------------------------------------------------------ command

SimplifyCommand::SimplifyCommand(ModelBase& document) : FaceSwapCommand(document, false) { name = "Simplify"; }

SimplifyCommand::~SimplifyCommand() = default;

std::string SimplifyCommand::getScriptText() const
{
    zelk::ostringstream out;
    out << "zelk.simplify(" << parameters.level << ", " << parameters.weightRatio << ", " << parameters.boundaryLevel
        << ", " << parameters.boundaryWeightRatio << ", " << (parameters.vertexWeightEqual ? "true" : "false") << ")";
    return out.str();
}

std::string SimplifyCommand::getDescriptionText() const
{
    return "--\n"
           "-- zelk.simplify(level, weightRatio, boundaryLevel, boundaryWeightRatio, vertexWeightEqual)\n"
           "-- Reduces the complexity of the selected geometry.\n"
           "-- level: The simplify level (0.0 - 1.0), where 1.0 means maximum reduction and 0.0 means no "
           "reduction.\n"
           "-- weightRatio: The ratio (0.0 - 1.0) with which to blend between the edge length and the normal "
           "deviation. 0.0 means using only edge length and 1.0 means using only normal deviation.\n"
           "-- boundaryLevel: The simplify level for the boundary edges (0.0 - 1.0), where 1.0 means maximum "
           "reduction and 0.0 means no reduction.\n"
           "-- boundaryWeightRatio: The ratio (0.0 - 1.0) with which to blend between the edge length and the "
           "edge angles. 0.0 means using only edge length and 1.0 means using only edge angles.\n"
           "-- vertexWeightEqual: true if the vertex weight is to be equal, otherwise the weight will be based on "
           "the normal deviation.\n"
           "-- returns: true if any geometry was simplified.\n";
}
