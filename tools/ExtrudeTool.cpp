// The extrude tool, its panel and its command.
#include <tools/ExtrudeTool.h>
#include <framework/FittedLabel.h>
#include <framework/base/FloatRange.h>
#include <tools/CreationSupport.h>

#include <gizmos/MoveGizmo.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <viewport/ViewportHooks.h>

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/ModelBase.h>
#include <framework/base/AppHooks.h>
#include <framework/base/Messenger.h>
#include <framework/base/ostringstream.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/VertexRecords.h>
#include <fltapi/VertexPreparationHold.h>
#include <fltapi/VertexStore.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Radio_Round_Button.H>
#include <FL/Fl_Value_Input.H>

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_set>

// Named: the unity build joins this file with the other tools' files.
namespace extruding {

const char* const STATUS = "Pick extrusion height with middle mouse button or specify an exact height.";
const char* const EXTERNAL_REFUSAL = "Can't modify externally referenced geometry.";
const char* const NOTHING_AGAIN = "Extrude: nothing was extruded again (the selection holds no polygon to extrude).";
/// Above this many new records the display rebuilds their parents once instead of
/// adding each record on its own.
const size_t FEW_RECORDS = 16;

bool scriptMode() { return zelk::appHooks().isScriptMode(); }

bool wallsInStore = true;
void keepWallsInStore(bool on) { wallsInStore = on; }

/// The bytes of the corners of a polygon's walls, counted for quads of the commonest
/// vertex kind; the store grows when they are more.
const uint64_t WALL_BYTES_PER_FACE = 4 * 4 * 48;

/// The faces below a selected node, not below external references and not the
/// subfaces of faces.
class CollectFaces : public fltapi::RecordVisitor
{
public:
    CollectFaces() : RecordVisitor(TRAVERSE_LOCAL) {}
    void apply(fltapi::FaceRecord& face) override { faces.push_back(&face); }
    using fltapi::RecordVisitor::apply;
    std::vector<fltapi::FaceRecord*> faces;
};

/// A new polygon's own ID: a copy carries its original's, whose registry entry a
/// rename would otherwise take away.
void blankName(fltapi::FaceRecord* face)
{
    if (fltapi::Record* longId = face->getFirstChildWithOpcode(33)) face->removeChild(longId);
    face->setTextField(4, 8, std::string());
}

template <class T>
void reorder(std::vector<T>& items, bool rotate)
{
    std::reverse(items.begin(), items.end());
    const size_t n = items.size();
    if (rotate && n > 0) std::rotate(items.begin(), items.begin() + (n - 2 % n) % n, items.end());
}

void reverseFace(fltapi::FaceRecord* face, bool rotate)
{
    fltapi::VertexListRecord* list = face ? face->getVertexList() : nullptr;
    if (!list) return;
    const size_t n = static_cast<size_t>(list->getNumVertices());
    list->reverseVertices();
    if (rotate) list->rotateVertices();
    // The coordinates of the texture layers follow their vertices.
    for (fltapi::FaceRecord::TextureLayer& layer : face->getTextureLayers())
        if (layer.uvs.size() == n)
        {
            reorder(layer.uvs, rotate);
            face->setLayerUvs(layer.layer, layer.uvs);
        }
}

/// Points every vertex normal of `face` along `normal` (vertex kinds without one stay).
void setNormals(fltapi::FaceRecord* face, const osg::Vec3f& normal)
{
    fltapi::VertexListRecord* list = face->getVertexList();
    const int32_t n = list ? list->getNumVertices() : 0;
    for (int32_t i = 0; i < n; ++i)
    {
        // By opcode: the walls of a large extrusion have hundreds of thousands of vertices.
        fltapi::Record* vertex = list->getVertex(i);
        const int op = vertex ? vertex->getOpcode() : 0;
        if (op == fltapi::NormalVertexRecord::OPCODE)
            static_cast<fltapi::NormalVertexRecord*>(vertex)->setNormal(normal);
        else if (op == fltapi::NormalTextureVertexRecord::OPCODE)
            static_cast<fltapi::NormalTextureVertexRecord*>(vertex)->setNormal(normal);
    }
}

/// The unit normal of the polygon through `corners`, zero when it has no area.
osg::Vec3d normalOf(const osg::Vec3d* corners, size_t n)
{
    osg::Vec3d sum;
    for (size_t i = 0; i < n; ++i) sum += corners[i] ^ corners[(i + 1) % n];
    const double length = sum.length();
    return length > 0.0 ? sum / length : osg::Vec3d();
}

std::vector<fltapi::Record*> childrenBefore(const std::map<fltapi::PrimNodeRecord*, size_t>& parents)
{
    std::vector<fltapi::Record*> children;
    for (const auto& entry : parents)
    {
        size_t primaries = 0;
        for (const auto& child : entry.first->getChildren()) primaries += child->isPrimary() ? 1 : 0;
        size_t left = primaries - std::min(primaries, entry.second);
        for (const auto& child : entry.first->getChildren())
        {
            if (left == 0) break;
            if (!child->isPrimary()) continue;
            children.push_back(child.get());
            --left;
        }
    }
    return children;
}

void negateNormals(fltapi::FaceRecord* face, std::unordered_set<const fltapi::Record*>* once,
                   transform::StoredVertices* keep)
{
    for (int32_t i = 0; i < face->getNumVertices(); ++i)
    {
        fltapi::Record* vertex = face->getVertex(i);
        osg::Vec3f n;
        if (!vertex || !transform::getVertexNormal(vertex, n)) continue;
        if (once && !once->insert(vertex).second) continue;
        if (keep) keep->keep(vertex);
        transform::setVertexNormal(vertex, -n);
    }
}

} // namespace extruding

// ------------------------------------------------------------ panel

Fl_Double_Window* ExtrudeToolUi::build()
{
    beginWindow(210, 630);
    window->box(FL_NO_BOX);
    outer = new Fl_Group(0, 0, 210, 630);
    outer->box(FL_FLAT_BOX);
    auto* inner = new Fl_Group(0, 0, 210, 235);
    inner->box(FL_THIN_UP_BOX);
    {
        auto* title = new Fl_Box(0, 0, 210, 15, "Extrude");
        title->box(FL_THIN_UP_BOX);
        title->labelfont(FL_BOLD);
        title->labelsize(11);
        auto* axis = new Fl_Group(14, 30, 185, 95, "Extrusion Axis");
        axis->box(FL_PLASTIC_DOWN_FRAME);
        axis->labelfont(FL_BOLD);
        axis->labelsize(11);
        axis->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
        free = new Fl_Radio_Round_Button(19, 50, 41, 20, "Free");
        free->labelsize(11);
        free->value(1);
        free->callback(forward<ExtrudeToolUi, &ExtrudeToolUi::onAxisMode>);
        polygonNormal = new Fl_Radio_Round_Button(19, 70, 91, 20, "Polygon Normal");
        polygonNormal->labelsize(11);
        polygonNormal->callback(forward<ExtrudeToolUi, &ExtrudeToolUi::onAxisMode>);
        sharedAxis = new Fl_Check_Button(20, 95, 80, 20, "Shared Axis");
        sharedAxis->labelsize(11);
        sharedAxis->value(1);
        axis->end();
        height = new FittedText<Fl_Value_Input>(60, 145, 90, 20, "Height:");
        height->labelsize(11);
        height->textsize(11);
        height->range(0, 32768);
        height->value(0);
        height->when(FL_WHEN_CHANGED);
        height->callback(forward<ExtrudeToolUi, &ExtrudeToolUi::onHeight>);
        height->deactivate();
        keepFloor = new Fl_Check_Button(60, 170, 70, 20, "Keep Floor");
        keepFloor->labelsize(11);
        keepFloor->value(1);
        apply = new FittedLabel<Fl_Button>(57, 202, 95, 23, "Apply Parameters", 89);
        apply->labelsize(11);
        apply->callback(forward<ExtrudeToolUi, &ExtrudeToolUi::onApply>);
    }
    inner->end();
    endWindowFilledBy(outer);
    return window;
}

void ExtrudeToolUi::onAxisMode()
{
    if (free->value())
    {
        height->deactivate();
        sharedAxis->activate();
    }
    else
    {
        height->activate();
        sharedAxis->deactivate();
    }
}

void ExtrudeToolUi::onHeight() { tool->readHeight(); }

void ExtrudeToolUi::onApply() { tool->applyParameters(); }

// ------------------------------------------------------------ command

ExtrudeCommand::ExtrudeCommand(ModelBase& document, const ExtrudeParameters& given)
    : model(&document), parameters(given)
{
    name = "Extrude";
}

void ExtrudeCommand::setResult(ExtrudeResult&& made)
{
    result = std::move(made);
    names.clear();
    for (const auto& record : result.created) names.push_back(record->getName());
}

void ExtrudeCommand::undo()
{
    // The vertex records made ahead for a drag wait meanwhile.
    const fltapi::VertexPreparationHold hold;
    Sync* sync = model->getSync();
    // Taken out last first, by parent, so that each parent is walked once.
    std::map<fltapi::PrimNodeRecord*, std::vector<osg::ref_ptr<fltapi::Record>>> byParent;
    for (auto it = result.created.rbegin(); it != result.created.rend(); ++it)
        if (fltapi::PrimNodeRecord* parent = (*it)->getParent()) byParent[parent].push_back(it->get());
    Sync::RecordSet updated;
    // Without caps turned round, the walls and floors leave their geometries, where
    // they came last, and the parents' other faces are written where they were;
    // otherwise every parent is shown again whole.
    const bool inPlace = sync && result.flipped.empty();
    std::vector<Sync::RecordGroup> groups;
    for (auto& entry : byParent)
    {
        std::vector<fltapi::Record*> plain;
        plain.reserve(entry.second.size());
        for (const auto& record : entry.second) plain.push_back(record.get());
        entry.first->removeChildRefs(plain);
        if (inPlace) groups.emplace_back(entry.first, &entry.second);
        // Where the rebuild below replaces a parent's display, the walls need not
        // leave their geometries first.
        else if (sync && !sync->forgetRecordsOfReplacedParent(entry.first, entry.second))
            sync->removeRecords(entry.first, entry.second, true, false);
    }
    if (!groups.empty()) sync->removeRecordGroups(groups, true, false);
    for (const auto& face : result.flipped)
    {
        extruding::reverseFace(face.get(), false);
        if (face->getParent()) updated.insert(face.get());
    }
    fltapi::FltFile* file = model->getFltFile();
    for (const std::string& n : names) creation::releaseOneName(file, n);
    if (file && result.numberingKept)
    {
        file->setNextFaceNumber(static_cast<uint32_t>(result.nextFaceNumber));
        if (fltapi::HeaderRecord* header = file->getHeader()) header->setField<uint16_t>(58, result.headerFaceField);
    }
    result.vertices.restore();
    // The caps' display follows their restored vertices.
    std::map<fltapi::PrimNodeRecord*, size_t> parents;
    for (const auto& entry : byParent) parents[entry.first] = 0;
    if (!(inPlace && sync->updateListedVertexPositions(extruding::childrenBefore(parents), false)))
    {
        for (const auto& entry : parents) updated.insert(entry.first);
        if (sync) sync->updateRecords(updated, true, false, true);
    }
    if (SelectionSet* set = model->getSelectionSet()) set->update(true);
    model->setModified(true);
}

void ExtrudeCommand::redo()
{
    ExtrudeOperation extrusion;
    extrusion.parameters = parameters;
    extrusion.names = names;
    extrusion.silent = true;
    extrusion.run(*model, false);
    ExtrudeResult made = extrusion.takeResult();
    if (made.created.empty())
    {
        // The records of the first run stay where undo put them; nothing points at new ones.
        Messenger::instance()->warning(extruding::NOTHING_AGAIN, false, 0);
        result.created.clear();
        result.flipped.clear();
        result.vertices = transform::StoredVertices();
        return;
    }
    redoing = true;
    CommandHistory& history = model->getCommandHistory();
    // The new records come in the order of the old ones (the names were handed out so).
    const size_t n = std::min(result.created.size(), made.created.size());
    for (size_t i = 0; i < n; ++i)
    {
        fltapi::FaceRecord* oldFace = result.created[i].get();
        fltapi::FaceRecord* newFace = made.created[i].get();
        if (!oldFace || !newFace || !oldFace->isEqual(*newFace)) continue;
        history.replaceFace(oldFace, newFace);
    }
    redoing = false;
    setResult(std::move(made));
}

void ExtrudeCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    auto* newFace = dynamic_cast<fltapi::FaceRecord*>(newRecord);
    if (!redoing && newFace)
        for (auto& record : result.created)
            if (record.get() == oldRecord) record = newFace;
    result.vertices.replaceRecord(oldRecord, newRecord);
    if (newFace)
        for (auto& face : result.flipped)
            if (face.get() == oldRecord) face = newFace;
}

std::string ExtrudeCommand::getScriptText() const
{
    zelk::ostringstream out;
    out << "zelk.extrude(" << (parameters.keepFloor ? 1 : 0) << ", ";
    if (parameters.hasPoint)
        out << parameters.point.x() << "," << parameters.point.y() << "," << parameters.point.z() << ", "
            << (parameters.sharedAxis ? 1 : 0) << ")";
    else out << parameters.height << ")";
    return out.str();
}

std::string ExtrudeCommand::getDescriptionText() const
{
    zelk::ostringstream out;
    out << "--\n"
        << "-- zelk.extrude(keepFloor, ...\n"
        << "-- (rest of parameters depending on if user wants a point or a height:)\n"
        << "-- POINT:\n"
        << "-- ..., x, y, z, sharedAxis)\n"
        << "-- HEIGHT:\n"
        << "-- ..., height)\n"
        << "-- Extrudes (elevates and builds walls) the currently selected polygons to a POINT or a along the "
           "polygon normals to a specific HEIGHT.\n"
        << "-- keepFloor: true if the floor should be kept.\n"
        << "-- x, y, z: The point to which the extrusion is to be performed.\n"
        << "-- sharedAxis: Use the extrusion axis from the pivot point of the selected polygons to the indicated "
           "point.\n"
        << "-- height: The height with which the extrusion will be performed.\n"
        << "-- returns: true if any geometry was extruded.\n";
    return out.str();
}

// ------------------------------------------------------------ tool

ExtrudeTool::ExtrudeTool()
{
    modifiesGeometry = true;
    extrusion.parameters.keepFloor = false;
    ui = ToolWindow::open<ExtrudeToolUi>(this);
    gizmo = new MoveGizmo(this);
    if (!extruding::scriptMode()) viewportHooks().setStatusText(extruding::STATUS);
}

ExtrudeTool::~ExtrudeTool()
{
    commitLive();
    closeWindow();
    if (!extruding::scriptMode()) viewportHooks().setStatusText(std::string());
    if (ToolGizmo* handle = getToolGizmo()) handle->setSelectionList(nullptr);
}

void ExtrudeTool::closeWindow()
{
    if (!ui) return;
    ui.reset();
}

bool ExtrudeTool::canApply() { return model && extrusion.canRun(*model); }

void ExtrudeTool::pickPoint(const osg::Vec3d& point)
{
    ExtrudeParameters& parameters = extrusion.parameters;
    parameters.point = point;
    parameters.hasPoint = true;
    parameters.hasHeight = false;
    if (canApply()) run();
}

void ExtrudeTool::dragPoint(const osg::Vec3d& delta)
{
    if (!extrusion.parameters.hasPoint) return;
    extrusion.parameters.point += delta;
    if (canApply()) run();
}

void ExtrudeTool::commitLive()
{
    // An extrusion shaped in the panel or by the gizmo and not yet recorded stays
    // in the model: it becomes one undo step before the tool lets it go.
    if (!extrusion.isStarted() || extrusion.getCreatedRecords().empty() || !model) return;
    extrusion.record(*model);
}

void ExtrudeTool::selectionChanged()
{
    commitLive();
    Tool::selectionChanged();
    ExtrudeParameters& parameters = extrusion.parameters;
    parameters.point = osg::Vec3d();
    parameters.height = 0.0f;
    parameters.hasPoint = parameters.hasHeight = false;
    if (ui)
    {
        ui->height->value(0);
        ui->window->redraw();
    }
    extrusion.reset();
}

void ExtrudeTool::applyParameters()
{
    if (!canApply()) return;
    recordOnNextApply = true;
    run();
    recordOnNextApply = false;
}

void ExtrudeTool::readHeight()
{
    if (!ui) return;
    ExtrudeParameters& parameters = extrusion.parameters;
    parameters.height = zelk::toFloat(ui->height->value());
    parameters.hasPoint = false;
    parameters.hasHeight = parameters.height != 0.0f;
}

void ExtrudeTool::readPanel()
{
    if (!ui) return;
    ExtrudeParameters& parameters = extrusion.parameters;
    parameters.keepFloor = ui->keepFloor->value() != 0;
    parameters.polygonNormal = ui->polygonNormal->value() != 0;
    parameters.free = ui->free->value() != 0;
    parameters.sharedAxis = ui->sharedAxis->active() && ui->sharedAxis->value() != 0;
}

void ExtrudeTool::apply()
{
    if (!model || !selection) return;
    readPanel();
    extrusion.shape(*model);
    if (extrusion.isStarted()) updateGizmo();
    if (!recordOnNextApply) return;
    recordOnNextApply = false;
    extrusion.record(*model);
}

// ------------------------------------------------------------ operation

bool ExtrudeOperation::canRun(ModelBase& document) const
{
    SelectionSet* set = document.getSelectionSet();
    return (parameters.hasPoint || parameters.hasHeight) && set && set->hasSelection();
}

bool ExtrudeOperation::outOfReach() const
{
    // The new polygons lie the height away from the selection, or up to the point;
    // where that has no finite coordinates nothing is extruded.
    if (!selection || !selection->hasSelection()) return false;
    const transform::Reach reach(selection, nullptr);
    const double h = parameters.hasHeight ? std::fabs(static_cast<double>(parameters.height)) : 0.0;
    // A polygon goes from its centre, which lies in the box, to the point.
    const bool fits = reach.fitsMove(osg::Vec3d(h, h, h)) && reach.fitsMove(-osg::Vec3d(h, h, h)) &&
                      (!parameters.hasPoint || (reach.fitsMoveTo(parameters.point) &&
                                                reach.fitsMove(-parameters.point) &&
                                                transform::isFinite(parameters.point)));
    return !fits;
}

bool ExtrudeOperation::run(ModelBase& document, bool recorded)
{
    parameters.hasHeight = parameters.hasHeight && parameters.height != 0.0f;
    selection = document.getSelectionSet();
    if (selection && selection->containsExternalGeometry())
    {
        if (!silent) Messenger::instance()->warning(extruding::EXTERNAL_REFUSAL, false, 0);
        return false;
    }
    if (outOfReach())
    {
        if (!silent) transform::warnOutOfReach("extruded");
        return false;
    }
    if (canRun(document))
    {
        shape(document);
        if (recorded) record(document);
    }
    return !created.empty();
}

void ExtrudeOperation::shape(ModelBase& document)
{
    // The vertex records made ahead for a drag wait meanwhile.
    const fltapi::VertexPreparationHold hold;
    model = &document;
    selection = document.getSelectionSet();
    sync = document.getSync();
    if (!selection) return;
    created.clear();
    justMade = extrusions.empty();
    if (extrusions.empty())
    {
        boxBefore = selection->growableBox();
        create();
    }
    if (!extrusions.empty()) reshape();
    justMade = false;
    boxBefore = SelectionSet::GrowableBox();
}

void ExtrudeOperation::record(ModelBase& document)
{
    if (created.empty())
    {
        // Nothing was extruded: there is nothing to undo.
        reset();
        return;
    }
    auto command = std::make_unique<ExtrudeCommand>(document, parameters);
    command->setResult(takeResult());
    document.getCommandHistory().add(std::move(command));
}

void ExtrudeOperation::reset()
{
    extrusions.clear();
    original = transform::StoredVertices();
    wallStore = nullptr;
    frames = transform::WorldFrames();
    numberingKept = false;
    wallsWhole = true;
    wallsMoved = false;
}

ExtrudeResult ExtrudeOperation::takeResult()
{
    ExtrudeResult result;
    result.created = created;
    for (const Extrusion& x : extrusions)
        if (x.flipped) result.flipped.push_back(x.face);
    result.vertices = std::move(original);
    result.nextFaceNumber = nextFaceNumber;
    result.headerFaceField = headerFaceField;
    result.numberingKept = numberingKept;
    reset();
    return result;
}

void ExtrudeOperation::nameNew(fltapi::FaceRecord* face)
{
    // A name that another record took meanwhile is passed over: the polygon gets the next default one.
    if (!names.empty())
    {
        const std::string given = names.front();
        names.pop_front();
        if (face->setName(given, false)) return;
    }
    face->setDefaultName();
}

void ExtrudeOperation::create()
{
    reset();
    if (fltapi::FltFile* file = model->getFltFile())
    {
        nextFaceNumber = file->getNextFaceNumber();
        headerFaceField = file->getHeader() ? file->getHeader()->getField<uint16_t>(58) : 0;
        numberingKept = true;
    }
    osg::Vec3d sharedExtrusion;
    bool sharedSet = false;
    // A face reached twice (an instance definition below two selected nodes) is extruded once.
    std::unordered_set<const fltapi::FaceRecord*> seen;
    auto one = [&](fltapi::FaceRecord* face) {
        if (face && seen.insert(face).second) createOne(face, sharedExtrusion, sharedSet);
    };
    wallStore = new fltapi::VertexStore(0, 0);
    fltapi::FltFile* namesOf = model->getFltFile();
    // Room for the vertices of quads, the common case, kept as their polygons move,
    // and for the corners and names of their walls.
    auto room = [&](size_t count) {
        seen.reserve(seen.size() + count);
        original.reserve(original.size() + 4 * count);
        wallStore->reserve(wallStore->getByteSize() + extruding::WALL_BYTES_PER_FACE * count);
        if (namesOf) namesOf->reserveNames(4 * count);
    };
    if (const auto* faces = transform::selectionOf<FaceSelection>(selection))
    {
        room(faces->getRecords().size());
        for (fltapi::FaceRecord* face : faces->getRecords()) one(face);
    }
    auto each = [&](const auto* kind) {
        if (!kind) return;
        for (auto* record : kind->getRecords())
        {
            extruding::CollectFaces collect;
            record->accept(collect);
            room(collect.faces.size());
            for (fltapi::FaceRecord* face : collect.faces) one(face);
        }
    };
    transform::eachNodeSelection(selection, each);
    wallStore->finish();
    if (!extrusions.empty()) model->setModified(true);
}

void ExtrudeOperation::createOne(fltapi::FaceRecord* face, osg::Vec3d& sharedExtrusion, bool& sharedSet)
{
    fltapi::VertexListRecord* list = face->getVertexList();
    fltapi::FltFile* file = face->getFltFile();
    fltapi::PrimNodeRecord* parent = face->getParent();
    if (!list || !file || !parent || face->isExternallyReferenced()) return;
    const int32_t n = list->getNumVertices();
    if (n < 1) return;
    const transform::WorldFrames::Frame& frame = frames.frameOf(face);
    if (!frame.invertible) return;
    std::vector<fltapi::Record*> vertices(static_cast<size_t>(n));
    std::vector<osg::Vec3d> first(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
    {
        fltapi::Record* vertex = list->getVertex(i);
        if (!vertex) return;
        vertices[static_cast<size_t>(i)] = vertex;
        // A vertex record that an earlier polygon moved already is read where it was.
        if (!original.coordinateOf(vertex, first[static_cast<size_t>(i)]))
            first[static_cast<size_t>(i)] = fltapi::getVertexCoordinates(vertex);
    }

    Extrusion x;
    x.face = face;
    x.parent = parent;
    x.toWorld = frame.toWorld;
    x.toLocal = frame.toLocal;
    x.identity = frame.identity;
    auto toWorld = [&x](const osg::Vec3d& p) { return x.identity ? p : p * x.toWorld; };
    auto toLocal = [&x](const osg::Vec3d& p) { return x.identity ? p : p * x.toLocal; };

    // The vector by which this polygon goes first; the shaping step makes it exact.
    const ExtrudeParameters& p = parameters;
    osg::Vec3d d;
    if (!p.sharedAxis)
    {
        // Centre and normal as the polygon was: a vertex record it shares with a
        // polygon extruded before may have moved already.
        osg::Vec3d centre, normal;
        for (int32_t i = 0; i < n; ++i)
        {
            const osg::Vec3d& a = first[static_cast<size_t>(i)];
            centre += a;
            normal += a ^ first[static_cast<size_t>((i + 1) % n)];
        }
        centre /= n;
        normal.normalize();
        x.centre = toWorld(centre);
        if (!x.identity) normal = toWorld(centre + normal) - x.centre;
        x.normal = normal;
        x.hasNormal = true;
        if (p.polygonNormal)
        {
            if (p.hasHeight) d = normal * static_cast<double>(p.height);
            else if (p.hasPoint) d = normal * ((p.point - x.centre) * normal);
        }
        else if (p.free) d = p.point - x.centre;
    }
    else if (sharedSet) d = sharedExtrusion;
    else
    {
        x.centre = selection->getPivot();
        if (p.free)
        {
            d = p.point - x.centre;
            sharedExtrusion = d;
            sharedSet = true;
        }
    }
    if (!transform::isFinite(d)) return;
    x.extrusion = d;

    // Each vertex record goes once, however many selected polygons share it.
    for (int32_t i = 0; i < n; ++i)
    {
        fltapi::Record* vertex = vertices[static_cast<size_t>(i)];
        if (original.keep(vertex)) fltapi::setVertexCoordinates(vertex, toLocal(toWorld(first[static_cast<size_t>(i)]) + d));
    }

    std::vector<fltapi::FaceRecord::TextureLayer> layers = face->getTextureLayers();
    x.walls.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
    {
        const size_t a = static_cast<size_t>(i), b = static_cast<size_t>((i + 1) % n);
        osg::ref_ptr<fltapi::Record> copy = face->clone(file);
        osg::ref_ptr<fltapi::FaceRecord> wall = dynamic_cast<fltapi::FaceRecord*>(copy.get());
        if (!wall) continue;
        extruding::blankName(wall.get());
        // The corners: copies of the polygon's vertex records, the bottom pair where
        // the polygon was, the top pair where it is now.
        const osg::Vec3d positions[4] = {first[a], first[b], fltapi::getVertexCoordinates(vertices[b]),
                                         fltapi::getVertexCoordinates(vertices[a])};
        const osg::Vec3d wallNormal = extruding::normalOf(positions, 4);
        if (!addWallList(wall.get(), {vertices[a], vertices[b], vertices[b], vertices[a]}, positions, wallNormal))
            continue;
        if (!layers.empty())
        {
            std::vector<fltapi::FaceRecord::TextureLayer> own = layers;
            for (fltapi::FaceRecord::TextureLayer& layer : own)
                if (layer.uvs.size() == static_cast<size_t>(n))
                    layer.uvs = {layer.uvs[a], layer.uvs[b], layer.uvs[b], layer.uvs[a]};
                else layer.uvs.clear();
            wall->setTextureLayers(own);
        }
        nameNew(wall.get());
        x.walls.push_back(wall);
    }
    if (x.walls.size() != static_cast<size_t>(n)) wallsWhole = false;
    for (const auto& wall : x.walls) parent->addChild(wall.get(), true);
    extrusions.push_back(std::move(x));
}

bool ExtrudeOperation::addWallList(fltapi::FaceRecord* wall, const std::array<fltapi::Record*, 4>& from,
                              const osg::Vec3d (&positions)[4], const osg::Vec3d& wallNormal)
{
    fltapi::FltFile* file = wall->getFltFile();
    // Most walls keep their corners in the extrusion's own vertex store: four records
    // fewer to make and free for each wall, and their coordinates lie together.
    if (extruding::wallsInStore && wallStore.valid())
    {
        uint32_t offsets[4];
        bool stored = true;
        for (size_t k = 0; k < 4 && stored; ++k)
        {
            offsets[k] = from[k]->getData() ? wallStore->add(from[k]->getData()) : 0;
            unsigned char* bytes = offsets[k] ? wallStore->modify(offsets[k]) : nullptr;
            stored = bytes != nullptr;
            if (!stored) break;
            fltapi::setVertexBytesCoordinates(bytes, positions[k]);
            if (wallNormal.length2() > 0.0) fltapi::setVertexBytesNormal(bytes, osg::Vec3f(wallNormal));
        }
        // (A store that cannot take them leaves a few stray bytes: nothing names them.)
        osg::ref_ptr<fltapi::VertexListRecord> list =
            stored ? fltapi::VertexListRecord::makeDeferred(file, wallStore.get(), offsets, 4) : nullptr;
        if (list.valid())
        {
            wall->addChild(list.get(), true);
            return true;
        }
    }
    // A copy of an empty list costs less than the factory's new one.
    if (!listTemplate.valid() || listTemplate->getFltFile() != file)
        listTemplate = file->createRecord(fltapi::VertexListRecord::OPCODE);
    osg::ref_ptr<fltapi::Record> wallList = listTemplate->clone(file);
    if (!wallList.valid()) return false;
    wall->addChild(wallList.get(), true);
    osg::ref_ptr<fltapi::Record> corners[4] = {from[0]->clone(file), from[1]->clone(file), from[2]->clone(file),
                                               from[3]->clone(file)};
    if (!corners[0].valid() || !corners[1].valid() || !corners[2].valid() || !corners[3].valid()) return false;
    auto* target = static_cast<fltapi::VertexListRecord*>(wallList.get());
    target->reserveVertices(4);
    for (size_t k = 0; k < 4; ++k)
    {
        fltapi::setVertexCoordinates(corners[k].get(), positions[k]);
        target->addVertex(corners[k].get());
    }
    if (wallNormal.length2() > 0.0) extruding::setNormals(wall, osg::Vec3f(wallNormal));
    return true;
}

void ExtrudeOperation::reshape()
{
    const ExtrudeParameters& p = parameters;
    std::set<fltapi::PrimNodeRecord*> parents;
    transform::ChangedVertices moved;
    std::unordered_set<const fltapi::Record*> negated;
    osg::Vec3d sharedE;
    bool sharedSet = false;
    for (Extrusion& x : extrusions)
    {
        if (!x.face || x.walls.empty()) continue;
        auto toWorld = [&x](const osg::Vec3d& v) { return x.identity ? v : v * x.toWorld; };
        auto toLocal = [&x](const osg::Vec3d& v) { return x.identity ? v : v * x.toLocal; };
        // The polygon's normal as it was: the cap only moves, so it keeps its direction.
        osg::Vec3d normal = x.normal;
        if (!x.hasNormal)
        {
            normal = x.face->getNormal();
            if (!x.identity)
            {
                const osg::Vec3d c = x.face->getCenter();
                normal = toWorld(c + normal) - toWorld(c);
            }
            if (x.flipped) normal = -normal;
            x.normal = normal;
            x.hasNormal = true;
        }

        // The floor: a reversed copy of the polygon where it was, made when first kept.
        if (p.keepFloor && x.face->getParent())
        {
            if (!x.floor.valid()) makeFloor(x);
            if (x.floor.valid() && !x.floor->getParent()) x.parent->addChild(x.floor.get(), true);
        }
        else if (x.floor.valid() && x.floor->getParent())
        {
            fltapi::PrimNodeRecord* holder = x.floor->getParent();
            holder->removeChild(x.floor.get());
            if (sync) sync->removeRecords(holder, {x.floor.get()}, true, false);
        }

        osg::Vec3d e;
        if (p.sharedAxis && sharedSet) e = sharedE;
        else if (p.polygonNormal)
        {
            if (p.hasHeight) e = normal * static_cast<double>(p.height);
            else if (p.hasPoint) e = normal * ((p.point - x.centre) * normal);
            sharedE = e;
            sharedSet = true;
        }
        else if (p.free)
        {
            e = p.point - x.centre;
            sharedE = e;
            sharedSet = true;
        }
        if (!transform::isFinite(e)) e = x.extrusion;

        bool reshaped = false;
        if (e != x.extrusion)
        {
            reshaped = true;
            wallsMoved = true;
            const osg::Vec3d step = e - x.extrusion;
            auto shift = [&](fltapi::Record* vertex) {
                fltapi::setVertexCoordinates(vertex, toLocal(toWorld(fltapi::getVertexCoordinates(vertex)) + step));
            };
            for (int32_t i = 0; i < x.face->getNumVertices(); ++i)
            {
                fltapi::Record* vertex = x.face->getVertex(i);
                if (!vertex || moved.count(vertex)) continue;
                moved.insert(vertex);
                original.keep(vertex);
                shift(vertex);
            }
            for (const auto& wall : x.walls)
                if (wall->getNumVertices() == 4)
                    for (int32_t i = 2; i < 4; ++i)
                        if (fltapi::Record* vertex = wall->getVertex(i)) shift(vertex);
        }
        x.extrusion = e;

        // Against the polygon's normal the prism is turned inside out, so that every
        // face still points out of it.
        const bool against =
            (p.hasHeight && p.height < 0.0f) || (p.hasPoint && !p.hasHeight && e * normal < 0.0);
        if (against != x.flipped)
        {
            extruding::reverseFace(x.face.get(), false);
            extruding::negateNormals(x.face.get(), &negated, &original);
            if (x.floor.valid())
            {
                extruding::reverseFace(x.floor.get(), false);
                extruding::negateNormals(x.floor.get(), nullptr, nullptr);
            }
            for (const auto& wall : x.walls) extruding::reverseFace(wall.get(), true);
            x.flipped = !x.flipped;
            reshaped = true;
        }
        if (reshaped)
            for (const auto& wall : x.walls)
            {
                // A wall faces the way its corners go round: its vertex normals say the same
                // (a wall of no height has no direction and keeps its polygon's).
                const osg::Vec3d wallNormal = wall->getNormal();
                if (wallNormal.length2() > 0.0) extruding::setNormals(wall.get(), osg::Vec3f(wallNormal));
            }
        parents.insert(x.parent.get());
    }

    // Walls first, then the kept floors: the order in which their names were handed out.
    size_t count = 0;
    for (const Extrusion& x : extrusions) count += x.walls.size() + 1;
    created.reserve(count);
    for (const Extrusion& x : extrusions)
        for (const auto& wall : x.walls) created.push_back(wall);
    for (const Extrusion& x : extrusions)
        if (x.floor.valid() && x.floor->getParent()) created.push_back(x.floor);
    updateDisplay(parents);
}

void ExtrudeOperation::makeFloor(Extrusion& x)
{
    fltapi::FltFile* file = x.face->getFltFile();
    if (!file) return;
    osg::ref_ptr<fltapi::PrimNodeRecord> tree = x.face->cloneTree(file, false, false);
    osg::ref_ptr<fltapi::FaceRecord> floor = dynamic_cast<fltapi::FaceRecord*>(tree.get());
    if (!floor) return;
    // Subfaces stay with the cap's polygon: the floor is the bare polygon.
    std::vector<fltapi::Record*> drop;
    for (const auto& child : floor->getChildren())
        if (child->isPrimary() && child->getOpcode() != fltapi::VertexListRecord::OPCODE) drop.push_back(child.get());
    if (!drop.empty()) floor->removeChildRefs(drop);
    extruding::blankName(floor.get());
    // Where the polygon was before the extrusion, facing the other way.
    for (int32_t i = 0; i < floor->getNumVertices(); ++i)
    {
        osg::Vec3d was;
        fltapi::Record* vertex = floor->getVertex(i);
        if (vertex && original.coordinateOf(x.face->getVertex(i), was)) fltapi::setVertexCoordinates(vertex, was);
    }
    extruding::reverseFace(floor.get(), false);
    extruding::negateNormals(floor.get(), nullptr, nullptr);
    nameNew(floor.get());
    x.floor = floor;
}

bool ExtrudeOperation::showMadeFaces(const std::set<fltapi::PrimNodeRecord*>& parents)
{
    // A run without a display shows nothing.
    if (zelk::appHooks().isQuiet()) return true;
    // Turned inside out, a cap's vertices change their order, which a rewrite of their
    // positions alone would not show.
    for (const Extrusion& x : extrusions)
        if (x.flipped) return false;
    // The walls and floors came last below their parents.
    std::map<fltapi::PrimNodeRecord*, size_t> made;
    for (fltapi::PrimNodeRecord* parent : parents) made[parent] = 0;
    std::vector<fltapi::FaceRecord*> added;
    added.reserve(created.size());
    for (const auto& record : created)
    {
        auto found = made.find(record->getParent());
        if (found == made.end()) return false;
        ++found->second;
        added.push_back(record.get());
    }
    // Everything else below the parents first, as their rebuild would show it: the
    // rewrite checks every face before it writes one, and the new faces need the
    // parents' face geometries as they are.
    return sync->updateListedVertexPositions(extruding::childrenBefore(made), false) &&
           sync->addNewFaces(added, true);
}

void ExtrudeOperation::updateDisplay(const std::set<fltapi::PrimNodeRecord*>& parents)
{
    if (sync)
    {
        if (created.size() + extrusions.size() <= extruding::FEW_RECORDS)
        {
            for (const Extrusion& x : extrusions)
                if (x.face->getParent()) sync->addRecords(x.face->getParent(), x.face.get(), true, false);
            for (const auto& record : created) sync->addRecords(record->getParent(), record.get(), true, false);
        }
        else if (!(justMade && showMadeFaces(parents)))
        {
            Sync::RecordSet records(parents.begin(), parents.end());
            sync->updateRecords(records, true, false, true);
        }
    }
    if (!(justMade && wallsWhole && boxBefore.valid))
    {
        selection->update(true);
        return;
    }
    // Every wall keeps its polygon's corners where they were (as do the floors) and,
    // unless a step moved it on its own, reaches them where the lifted polygon holds
    // them now; a list sharing a moved vertex reads it where a lifted polygon does.
    std::vector<fltapi::FaceRecord*> grown;
    grown.reserve(extrusions.size() + (wallsMoved ? created.size() : 0));
    for (const Extrusion& x : extrusions)
    {
        grown.push_back(x.face.get());
        if (x.floor.valid() && x.floor->getParent()) grown.push_back(x.floor.get());
    }
    if (wallsMoved)
        for (const auto& record : created) grown.push_back(record.get());
    selection->updateGrown(boxBefore, grown);
}
