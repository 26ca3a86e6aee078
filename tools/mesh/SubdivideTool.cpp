// The subdivide tool, its panel, its wireframe preview, the commit and its command.
#include <tools/mesh/SubdivideTool.h>
#include <tools/mesh/MeshSupport.h>

#include <selection/FaceSelection.h>
#include <selection/SelectionCommand.h>
#include <selection/SelectionSet.h>

#include <viewport/ViewportHooks.h>

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/AppHooks.h>
#include <framework/base/Messenger.h>
#include <framework/base/ostringstream.h>

#include <fltapi/FltFile.h>
#include <fltapi/RecordArena.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/LineWidth>
#include <osg/PolygonMode>

#include <algorithm>
#include <new>

#ifdef __GLIBC__
#include <malloc.h>
#endif

// Named: the unity build joins this file with the other tools' files.
namespace subdividing {

const char* const STATUS = "Subdivide the geometry.";
const char* const EXTERNAL_REFUSAL = "Can't modify externally referenced geometry.";
const char* const NOT_INVERTIBLE =
    "The polygons were not subdivided: a node above them has a transformation that cannot be inverted.";
const char* const OUT_OF_MEMORY = "Not enough memory to subdivide the selected polygons.";
const unsigned MAX_COUNTER = 1000000;
const char* const PROGRESS = "Subdividing polygons...";
/// Faces made from which "Done" shows its progress: some tenths of a second of work.
const size_t PROGRESS_FACES = 100000;

bool scriptMode() { return zelk::appHooks().isScriptMode(); }

using meshtools::ownerOf;

/// Whether `takeDroppedAhead` takes anything (tests compare both ways).
bool droppedAhead = true;
/// Whether the made faces' box comes from the mesh (`measureMadeFaces`) where it can.
bool measuresFromMesh = true;

/// The redo list that adding `coming` will drop, taken out of `model`'s history ahead,
/// once nothing can refuse the change any more, with each command's selection let go
/// as its destructor lets it go first: the records left (the undone faces, a million
/// after a subdivision) can then go before the new faces are made, whose blocks they
/// give back. Empty (the list stays for `add`) unless every command is a face swap
/// (records only below its selection) and the file's count of vertex lists covers
/// the lists of all their faces: the count stops at zero, so it ends where it ends
/// when they go after the new faces are counted only when it does not reach zero.
CommandHistory::CommandList takeDroppedAhead(ModelBase& model, const Command& coming, fltapi::FltFile& file)
{
    CommandHistory& history = model.getCommandHistory();
    if (!droppedAhead || history.getRedoList().empty() || !history.dropsRedoListOnAdd(coming)) return {};
    size_t faces = 0;
    for (const auto& command : history.getRedoList())
    {
        const auto* swap = dynamic_cast<const meshtools::FaceSwapCommand*>(command.get());
        if (!swap) return {};
        faces += swap->countHeldFaces();
    }
    if (file.getVertexListCount() < faces) return {};
    CommandHistory::CommandList taken = history.takeRedoList();
    for (const auto& command : taken) static_cast<meshtools::FaceSwapCommand*>(command.get())->releaseSelection();
    return taken;
}

/// The default names of a mesh's next faces looked up beside the caller, taken when
/// they are needed.
class NamesAhead
{
public:
    using Naming = SubdivideTool::SubdivideVisitor::NamesAhead;
    NamesAhead() = default;
    NamesAhead(const NamesAhead&) = delete;
    NamesAhead& operator=(const NamesAhead&) = delete;
    /// Looks up `naming.count` names of `naming.file` (none without a file).
    void start(Naming naming)
    {
        _naming = std::move(naming);
        if (!_naming.file) return;
        _job.run([this] {
            _naming.batch =
                std::make_unique<fltapi::DefaultNameBatch>(_naming.file, fltapi::FaceRecord::OPCODE, _naming.count);
        });
    }
    Naming take()
    {
        _job.wait();
        return std::move(_naming);
    }

private:
    Naming _naming;
    tools::Beside _job;
};

/// Gives the pages of the heap's free blocks back to the system (the heap keeps them
/// resident for its next blocks).
void giveHeapPagesBack()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

/// Gives the record arena's wholly free chunks and the heap's free pages back to the
/// system: after a large release whose memory the next steps do not take at once.
void giveFreeMemoryBack()
{
    fltapi::RecordArena::trim();
    giveHeapPagesBack();
}

/// From this many collected faces the heap's free pages go back before the made faces
/// (a few milliseconds on a large heap, nothing to a large subdivision).
const size_t HEAP_TRIM_FACES = 65536;

/// Lets the dropped redo list go, then takes the collected faces out of their parents
/// into `placed` and makes the mesh's faces after `iterations` more iterations into
/// `made`. False when memory ran out: `made` then holds the faces made so far.
bool replaceFaces(SubdivideTool::SubdivideVisitor& mesh, unsigned iterations, CommandHistory::CommandList& dropped,
                  meshtools::FaceSwapCommand::PlacedMap& placed, SubdivideTool::FaceMap& made)
{
    // Nothing can refuse the change any more: the dropped list goes first. Let go beside
    // the iterations, its records (the undone faces, a million after a subdivision) are
    // still held while the new mesh's arrays grow, and the two raise the peak together.
    const bool released = !dropped.empty();
    dropped.clear();
    // The collected faces leave their parents beside the iterations; that touches
    // neither the mesh's arrays nor the names.
    tools::Beside leaving, trimming;
    NamesAhead ahead;
    try
    {
        leaving.run([&mesh, &placed] { mesh.detachCollectedFaces(placed); });
        // What the dropped list leaves free goes back to the system beside the
        // iterations, before the new corners are written: else it stays resident beside
        // the mesh and them (the arena's chunks until the new faces take them).
        if (released) trimming.run([] { giveFreeMemoryBack(); });
        // The last iteration's faces are counted before it: their default names are
        // looked up beside it (it touches no record, and nothing names one meanwhile).
        mesh.iterateTo(iterations, [&ahead, &mesh] { ahead.start(mesh.nextNaming()); });
        // The owners' children are read again from here on (their placements).
        leaving.wait();
        trimming.wait();
        // What the iterations, and whatever went before the subdivision (a closed
        // document, a dropped redo list), leave free in the heap goes back before the
        // new faces are made: else it stays resident beside them at the peak.
        if (mesh.getFaceCount() >= HEAP_TRIM_FACES) giveHeapPagesBack();
        made = mesh.createRecords(ahead.take());
        return true;
    }
    catch (const std::bad_alloc&)
    {
        try
        {
            leaving.wait();
            trimming.wait();
        }
        catch (const std::bad_alloc&)
        {
        }
        made = mesh.takeMadeBeforeFailure();
        return false;
    }
}

} // namespace subdividing

// ------------------------------------------------------------ panel

Fl_Double_Window* SubdivideToolUi::build()
{
    beginWindow(210, 630);
    outer = new Fl_Group(0, 0, 210, 630);
    outer->box(FL_FLAT_BOX);
    auto* frame = new Fl_Group(0, 0, 210, 150);
    frame->box(FL_THIN_UP_BOX);
    {
        auto* title = new Fl_Group(0, 0, 210, 15, "Subdivide");
        title->box(FL_THIN_UP_BOX);
        title->labelfont(FL_HELVETICA_BOLD);
        title->labelsize(11);
        title->align(FL_ALIGN_INSIDE);
        title->end();
        iterations = new Fl_Counter(65, 45, 70, 20, "Iterations:");
        iterations->type(FL_SIMPLE_COUNTER);
        iterations->bounds(0, subdividing::MAX_COUNTER);
        iterations->step(1);
        iterations->value(0);
        iterations->labelsize(11);
        iterations->textsize(11);
        iterations->align(FL_ALIGN_TOP_LEFT);
        iterations->callback(forward<SubdivideToolUi, &SubdivideToolUi::onExecute>);
        subdivideBorders = new Fl_Check_Button(50, 80, 105, 15, "Subdivide Borders");
        subdivideBorders->down_box(FL_DOWN_BOX);
        subdivideBorders->labelsize(11);
        subdivideBorders->callback(forward<SubdivideToolUi, &SubdivideToolUi::onExecute>);
        done = new Fl_Button(65, 112, 75, 23, "Done");
        done->labelsize(11);
        done->callback(forward<SubdivideToolUi, &SubdivideToolUi::onDone>);
    }
    frame->end();
    endWindowFilledBy(outer);
    return window;
}

void SubdivideToolUi::onExecute() { tool->execute(); }

void SubdivideToolUi::onDone() { tool->commit(); }

// ------------------------------------------------------------ tool

SubdivideTool::SubdivideTool()
{
    modifiesGeometry = true;
    ui = ToolWindow::open<SubdivideToolUi>(this);
    if (!subdividing::scriptMode()) viewportHooks().setStatusText(subdividing::STATUS);
    buildMesh();
}

SubdivideTool::~SubdivideTool()
{
    if (selection) selection->setHighlightHidden(false);
    ui.reset();
    if (!subdividing::scriptMode()) viewportHooks().setStatusText(std::string());
    removePreview();
}

unsigned SubdivideTool::counterValue() const
{
    const double value = ui ? ui->iterations->value() : 0.0;
    if (!(value > 0.0)) return 0;
    return value >= subdividing::MAX_COUNTER ? subdividing::MAX_COUNTER : static_cast<unsigned>(value);
}

void SubdivideTool::setCounter(unsigned value)
{
    if (ui) ui->iterations->value(value);
}

bool SubdivideTool::bordersChecked() const { return ui && ui->subdivideBorders->value() != 0; }

void SubdivideTool::setIterations(unsigned iterations, bool subdivideBorders)
{
    setCounter(std::min(iterations, subdividing::MAX_COUNTER));
    if (ui) ui->subdivideBorders->value(subdivideBorders ? 1 : 0);
}

void SubdivideTool::selectionChanged()
{
    updateGizmo();
    // The commit selects the faces it made and rebuilds the mesh itself.
    if (committing) return;
    if (selection) selection->setHighlightHidden(false);
    visitor.clearMesh();
    setCounter(0);
    buildMesh();
}

bool SubdivideTool::canApply() { return selection && selection->hasSelection(); }

void SubdivideTool::buildMesh()
{
    if (!model || !selection) return;
    meshtools::BusyCursor busy;
    visitor.clearMesh();
    visitor.collect(selection);
    // The preview takes the place of the highlight and the pivot.
    selection->setHighlightHidden(true);
    updatePreview();
}

void SubdivideTool::execute()
{
    if (selection && selection->containsExternalGeometry())
    {
        Messenger::instance()->warning(subdividing::EXTERNAL_REFUSAL, false, 0);
        setCounter(visitor.getIterationsDone());
        return;
    }
    if (canApply()) run();
}

void SubdivideTool::apply()
{
    if (!visitor.subdivide(counterValue(), bordersChecked())) setCounter(visitor.getIterationsDone());
    updatePreview();
    Tool::redrawViewports();
}

bool SubdivideTool::commit()
{
    const unsigned n = counterValue();
    if (n == 0 || !model || !canApply()) return false;
    if (selection->containsExternalGeometry())
    {
        Messenger::instance()->warning(subdividing::EXTERNAL_REFUSAL, false, 0);
        return false;
    }
    // The counter and the mesh agree when every change of the counter ran `execute`.
    if ((visitor.getIterationsDone() != n || visitor.getSubdivideBorders() != bordersChecked()) &&
        !visitor.subdivide(n, bordersChecked()))
    {
        setCounter(visitor.getIterationsDone());
        return false;
    }
    // The windows are drawn between the steps only where the document is whole: before
    // the faces leave and once the new ones are in, displayed and selected.
    zelk::LongWork work(visitor.getFaceCount() >= subdividing::PROGRESS_FACES, subdividing::PROGRESS);
    committing = true;
    const bool made = SubdivideOperation::commit(*model, visitor, n, visitor.getSubdivideBorders(), true);
    committing = false;
    work.step(60);
    setCounter(0);
    visitor.rebuildMesh();
    work.step(95);
    if (selection) selection->setHighlightHidden(true);
    updatePreview();
    Tool::redrawViewports();
    return made;
}

void SubdivideTool::removePreview()
{
    if (!preview) return;
    if (decorationGroup) decorationGroup->removeChild(preview.get());
    preview = nullptr;
}

void SubdivideTool::updatePreview()
{
    removePreview();
    preview = new osg::Group;
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    preview->addChild(geode.get());
    osg::StateSet* state = preview->getOrCreateStateSet();
    const auto on = osg::StateAttribute::ON | osg::StateAttribute::PROTECTED;
    const auto off = osg::StateAttribute::OFF | osg::StateAttribute::PROTECTED;
    state->setAttributeAndModes(new osg::PolygonMode(osg::PolygonMode::FRONT_AND_BACK, osg::PolygonMode::LINE), on);
    for (unsigned unit = 0; unit < 8; ++unit) state->setTextureMode(unit, GL_TEXTURE_2D, off);
    state->setMode(GL_LIGHTING, off);
    state->setMode(GL_CULL_FACE, off);
    state->setAttributeAndModes(new osg::LineWidth(1.0f), on);

    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> points = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    colours->push_back(osg::Vec4(0.75f, 0.45f, 0.25f, 1.0f));
    // One list of lines for the outline of every face: a primitive set per face
    // would not draw a large mesh at a usable speed.
    osg::ref_ptr<osg::DrawElementsUInt> lines = new osg::DrawElementsUInt(GL_LINES);
    for (size_t face = 0; face < visitor.getFaceCount(); ++face)
    {
        const unsigned first = static_cast<unsigned>(points->size());
        const unsigned n = static_cast<unsigned>(visitor.getCornerCount(face));
        for (unsigned i = 0; i < n; ++i) points->push_back(osg::Vec3(visitor.getCorner(face, i)));
        for (unsigned i = 0; i < n; ++i)
        {
            lines->push_back(first + i);
            lines->push_back(first + (i + 1) % n);
        }
    }
    geometry->setVertexArray(points.get());
    geometry->setColorArray(colours.get(), osg::Array::BIND_OVERALL);
    if (!lines->empty()) geometry->addPrimitiveSet(lines.get());
    geode->addDrawable(geometry.get());
    if (decorationGroup) decorationGroup->addChild(preview.get());
}

// ------------------------------------------------------------ operation

void subdivision::releaseDroppedAhead(bool on) { subdividing::droppedAhead = on; }

void subdivision::measureMadeFacesFromMesh(bool on) { subdividing::measuresFromMesh = on; }

bool SubdivideOperation::run(ModelBase& model, bool record)
{
    SelectionSet* set = model.getSelectionSet();
    if (set && set->containsExternalGeometry())
    {
        Messenger::instance()->warning(subdividing::EXTERNAL_REFUSAL, false, 0);
        return false;
    }
    if (iterations == 0 || !set || !set->hasSelection()) return false;
    meshtools::BusyCursor busy;
    // The collected mesh and the collection's arrays are held beside the records of a
    // redo list that the change drops (it lets them go only once nothing can refuse
    // it): the heap's free pages go back first, so that they do not stay resident too.
    if (record && !model.getCommandHistory().getRedoList().empty()) subdividing::giveHeapPagesBack();
    SubdivideTool::SubdivideVisitor mesh;
    try
    {
        mesh.collect(set);
    }
    catch (const std::bad_alloc&)
    {
        Messenger::instance()->warning(subdividing::OUT_OF_MEMORY, false, 0);
        return false;
    }
    // Dropped after the commit: it need not keep the faces it makes. The commit
    // iterates it once nothing can refuse the subdivision any more.
    mesh.keepsMadeFaces = false;
    return commit(model, mesh, iterations, subdivideBorders, record);
}

bool SubdivideOperation::commit(ModelBase& model, SubdivideTool::SubdivideVisitor& mesh, unsigned iterations,
                                bool subdivideBorders, bool record)
{
    // Every refusal is told from the collected faces, before any iteration: the size of
    // the result, and the owners (each face's iterations keep its owner).
    try
    {
        if (!mesh.prepare(iterations, subdivideBorders)) return false;
    }
    catch (const std::bad_alloc&)
    {
        Messenger::instance()->warning(subdividing::OUT_OF_MEMORY, false, 0);
        return false;
    }
    SelectionSet* set = model.getSelectionSet();
    fltapi::FltFile* file = model.getFltFile();
    if (iterations == 0 || !set || !set->hasSelection() || !file || mesh.getFaceCount() == 0) return false;
    if (!mesh.canWriteBack())
    {
        Messenger::instance()->warning(subdividing::NOT_INVERTIBLE, false, 0);
        return false;
    }
    meshtools::BusyCursor busy;
    auto command = std::make_unique<SubdivideCommand>(model);
    command->storeSelection();
    CommandHistory::CommandList dropped;
    if (record) dropped = subdividing::takeDroppedAhead(model, *command, *file);
    // The owners of the faces that leave, for the display's update below (the faces are
    // the mesh's until it makes the new ones).
    Sync::RecordSet owners;
    Sync* sync = model.getSync();
    if (sync)
        for (const auto& entry : mesh.getFaceMap())
            if (fltapi::PrimNodeRecord* owner = subdividing::ownerOf(entry.first.get())) owners.insert(owner);
    creation::NameCounter names;
    names.takeBefore(file, fltapi::FaceRecord::OPCODE);
    meshtools::FaceSwapCommand::PlacedMap placed;
    SubdivideTool::FaceMap made;
    if (!subdividing::replaceFaces(mesh, iterations, dropped, placed, made))
    {
        // Back as it was: the faces made so far out, the collected ones in their places.
        mesh.takeBackCollectedFaces(placed);
        command->setRemovedFaces(std::move(placed));
        command->setNewFaces(std::move(made));
        command->setNameCounter(names);
        command->undo();
        Messenger::instance()->warning(subdividing::OUT_OF_MEMORY, false, 0);
        return false;
    }
    names.takeAfter(file);

    if (sync)
    {
        for (const auto& entry : made) owners.insert(entry.first.get());
        sync->updateRecords(owners, true, false, true);
    }
    // The made faces come in the order of their ids: the set takes them as they are
    // (built face by face, each would be compared with the last one held).
    std::vector<fltapi::FaceRecord*> madeFaces;
    size_t madeCount = 0;
    for (const auto& entry : made) madeCount += entry.second.size();
    madeFaces.reserve(madeCount);
    for (const auto& entry : made)
        for (const auto& face : entry.second) madeFaces.push_back(face.get());
    FaceSelection::Records selected(std::move(madeFaces));
    if (selected.empty() || !sync)
        set->setSelection(nullptr, false);
    else
    {
        // The set takes the selection over (no copy); the pivot's box from the mesh's
        // corners where it is theirs, without a pass over the made faces' vertex lists.
        auto faces = std::make_unique<FaceSelection>(sync, std::move(selected));
        osg::Vec3d low, high;
        if (subdividing::measuresFromMesh && mesh.measureMadeFaces(made, low, high))
        {
            faces->noteMeasuredUnplaced();
            set->setMeasuredSelection(std::move(faces), low, high);
        }
        else
            set->setSelection(std::move(faces), false);
    }
    command->setRemovedFaces(std::move(placed));
    const bool madeAny = !made.empty();
    command->setNewFaces(std::move(made));
    command->setNameCounter(names);
    command->iterations = iterations;
    command->subdivideBorders = subdivideBorders;
    if (record) model.getCommandHistory().add(std::move(command));
    model.setModified(true);
    return madeAny;
}

// ------------------------------------------------------------ command

SubdivideCommand::SubdivideCommand(ModelBase& document) : FaceSwapCommand(document, true) { name = "Subdivide"; }

SubdivideCommand::~SubdivideCommand() = default;

std::string SubdivideCommand::getScriptText() const
{
    zelk::ostringstream out;
    out << "zelk.subdivide(" << iterations << ", " << (subdivideBorders ? "true" : "false") << ")";
    return out.str();
}

std::string SubdivideCommand::getDescriptionText() const
{
    return "--\n"
           "-- zelk.subdivide(iterations, subdivideBorders)\n"
           "-- Increases the complexity of the selected geometry by subdividing the current polygons.\n"
           "-- iterations: The number of subdividing iterations.\n"
           "-- subdivideBorders (optional, default false): true if borders should be subdivided.\n"
           "-- returns: true if any geometry was subdivided.\n";
}
