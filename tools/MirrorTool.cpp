// The mirror tool, its visitor and its command.
#include <tools/MirrorTool.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <viewport/Grid.h>
#include <viewport/Viewport.h>
#include <viewport/ViewportHooks.h>

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/ostringstream.h>

#include <fltapi/FltVertex.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <cmath>

// Named: the unity build joins this file with the other tools' files.
namespace mirroring {

const char* const EXTERNAL_REFUSAL = "Can't modify externally referenced geometry.";
const char* const SINGULAR_WARNING =
    "At least one selected item lies under a transformation that cannot be inverted and was not mirrored.";

bool isFiniteMatrix(const osg::Matrixd& m)
{
    for (int k = 0; k < 16; ++k)
        if (!std::isfinite(m.ptr()[k])) return false;
    return true;
}

/// Reflects one vertex record in the world frame of `owner` and stores it back in the
/// owner's frame, its normal turned with it. False, and the record unchanged, when
/// the frame cannot be inverted or the result is not a finite number.
bool reflectVertex(fltapi::Record* vertex, fltapi::Record* owner, transform::WorldFrames& frames,
                   const osg::Matrixd& reflection, transform::StoredVertices& stored)
{
    const transform::WorldFrames::Frame& frame = frames.frameOf(owner);
    if (!frame.invertible) return false;
    auto reflect = [&](const osg::Vec3d& local) {
        const osg::Vec3d world = frame.identity ? local : frame.toWorld.preMult(local);
        const osg::Vec3d mirrored = reflection.preMult(world);
        return frame.identity ? mirrored : frame.toLocal.preMult(mirrored);
    };
    const osg::Vec3d c = fltapi::getVertexCoordinates(vertex);
    const osg::Vec3d reflected = reflect(c);
    if (!transform::isFinite(reflected)) return false;
    osg::Vec3f normal;
    const bool hasNormal = transform::getVertexNormal(vertex, normal);
    osg::Vec3f turned;
    if (hasNormal)
    {
        // The tip of the normal is reflected with the point: the normal is not renormalised.
        const osg::Vec3d tip = reflect(c + osg::Vec3d(normal)) - reflected;
        turned = osg::Vec3f(tip);
        if (!transform::isFinite(osg::Vec3d(turned))) return false;
    }
    stored.keep(vertex);
    fltapi::setVertexCoordinates(vertex, reflected);
    if (hasNormal) transform::setVertexNormal(vertex, turned);
    return true;
}

/// One mirror's walk over the selection: what it changed and whether a frame stood in its way.
class Mirroring
{
public:
    Mirroring(const osg::Matrixd& reflection, MirrorChanges& changes) : reflection(reflection), changes(changes) {}

    void vertices(SelectionSet* selection);
    void edges(SelectionSet* selection);
    void nodes(SelectionSet* selection);

    /// Something was left as it was: its frame cannot be inverted or its result is not finite.
    bool singular = false;

private:
    void vertex(fltapi::Record* vertex, fltapi::VertexListRecord* list);
    void node(fltapi::Record* record);

    const osg::Matrixd& reflection;
    MirrorChanges& changes;
    transform::WorldFrames frames;
};

void Mirroring::vertex(fltapi::Record* vertex, fltapi::VertexListRecord* list)
{
    if (!vertex || changes.vertices.contains(vertex)) return;
    if (!reflectVertex(vertex, list, frames, reflection, changes.vertices))
    {
        singular = true;
        return;
    }
    if (fltapi::Record* parent = list->getParent()) changes.updated.insert(parent);
}

void Mirroring::vertices(SelectionSet* selection)
{
    const auto* vertices = transform::selectionOf<VertexSelection>(selection);
    if (!vertices) return;
    for (const SelectedVertex& v : vertices->getVertices())
        if (fltapi::VertexListRecord* list = v.getRecord()) vertex(v.getVertexRecord(), list);
}

void Mirroring::edges(SelectionSet* selection)
{
    const auto* edges = transform::selectionOf<EdgeSelection>(selection);
    if (!edges) return;
    for (const osg::ref_ptr<FltEdge>& edge : edges->getEdges())
    {
        FltVertex* ends[2] = {edge->getFirst(), edge->getSecond()};
        if (!ends[0] || !ends[1]) continue;
        fltapi::VertexListRecord* list = ends[0]->getRecord();
        // An edge between two lists has no one frame to be reflected in.
        if (!list || ends[1]->getRecord() != list) continue;
        for (FltVertex* end : ends) vertex(end->getVertexRecord(), list);
    }
}

void Mirroring::node(fltapi::Record* record)
{
    if (!record) return;
    MirrorVisitor visitor(reflection, changes);
    record->accept(visitor);
    if (visitor.skippedSingular()) singular = true;
    if (visitor.isChanged()) changes.updated.insert(record);
}

void Mirroring::nodes(SelectionSet* selection)
{
    if (const auto* faces = transform::selectionOf<FaceSelection>(selection))
        for (fltapi::FaceRecord* face : faces->getRecords()) node(face);
    auto each = [this](const auto* kind) {
        if (kind)
            for (auto* record : kind->getRecords()) node(record);
    };
    each(transform::selectionOf<ObjectSelection>(selection));
    each(transform::selectionOf<GroupSelection>(selection));
    each(transform::selectionOf<LodSelection>(selection));
    each(transform::selectionOf<DofSelection>(selection));
    each(transform::selectionOf<SwitchSelection>(selection));
    if (const auto* lights = transform::selectionOf<LightPointSelection>(selection))
    {
        for (fltapi::LightPointRecord* light : lights->getLightPoints()) node(light);
        for (fltapi::IndexedLightPointRecord* light : lights->getIndexedLightPoints()) node(light);
    }
    each(transform::selectionOf<LightPointSystemSelection>(selection));
    each(transform::selectionOf<HeaderSelection>(selection));
}

/// The reflection in the grid plane of the document's current viewport; false without a viewport.
bool gridReflection(ModelBase& model, osg::Matrixd& reflection)
{
    Viewport* viewport = viewportHooks().lastActiveViewport(&model);
    if (!viewport) return false;
    const Grid& grid = viewport->getGrid();
    reflection = MirrorTool::reflectionInPlane(grid.getOrigin(), grid.getPointOnAxis(), grid.getThirdPoint());
    return true;
}

} // namespace mirroring

// ------------------------------------------------------------ visitor

MirrorVisitor::MirrorVisitor(const osg::Matrixd& m, MirrorChanges& made)
    : fltapi::RecordVisitor(TRAVERSE_LOCAL), reflection(m), changes(made)
{
}

void MirrorVisitor::apply(fltapi::VertexListRecord& list)
{
    if (changes.reversedLists.count(&list)) return;
    if (!frames.frameOf(&list).invertible)
    {
        singular = true;
        return;
    }
    const int32_t count = list.getNumVertices();
    for (int32_t i = 0; i < count; ++i)
    {
        fltapi::Record* vertex = list.getVertex(i);
        // A record that several lists share is reflected once.
        if (!vertex || changes.vertices.contains(vertex)) continue;
        if (!mirroring::reflectVertex(vertex, &list, frames, reflection, changes.vertices)) singular = true;
    }
    list.reverseVertices();
    changes.reversed.push_back(&list);
    changes.reversedLists.insert(&list);
    changed = true;
}

// ------------------------------------------------------------ operation

bool MirrorOperation::canRun(ModelBase& model)
{
    SelectionSet* selection = model.getSelectionSet();
    return selection && model.getSync() && selection->hasSelection();
}

bool MirrorOperation::run(ModelBase& model, bool record, MirrorChanges& changes) const
{
    changes = MirrorChanges();
    SelectionSet* selection = model.getSelectionSet();
    if (selection && selection->containsExternalGeometry())
    {
        if (!silent) Messenger::instance()->warning(mirroring::EXTERNAL_REFUSAL, false, 0);
        return false;
    }
    if (!canRun(model)) return false;
    osg::Matrixd matrix;
    if (reflection) matrix = *reflection;
    else if (!mirroring::gridReflection(model, matrix)) return false;
    // A grid placed at numbers that overflow gives no plane to mirror in.
    // A plane far from the selection mirrors it past the largest number.
    if (!mirroring::isFiniteMatrix(matrix) || !transform::Reach(selection, nullptr).fitsMap(matrix))
    {
        if (!silent) transform::warnOutOfReach("mirrored");
        return false;
    }
    mirroring::Mirroring mirroring(matrix, changes);
    mirroring.vertices(selection);
    mirroring.edges(selection);
    mirroring.nodes(selection);

    if (Sync* sync = model.getSync()) sync->updateRecords(changes.updated, false, false, true);
    selection->updatePivot();
    if (mirroring.singular && !silent) Messenger::instance()->warning(mirroring::SINGULAR_WARNING, false, 0);
    if (changes.updated.empty()) return false;
    if (record) model.getCommandHistory().add(std::make_unique<MirrorCommand>(model, matrix, MirrorChanges(changes)));
    model.setModified(true);
    selection->update(true);
    return true;
}

// ------------------------------------------------------------ command

MirrorCommand::MirrorCommand(ModelBase& document, const osg::Matrixd& matrix, MirrorChanges&& made)
    : model(&document), reflection(matrix), changes(std::move(made))
{
    name = "Mirror";
}

void MirrorCommand::undo()
{
    // The lists turn back before the values go back: a list's records are the same either way.
    for (auto it = changes.reversed.rbegin(); it != changes.reversed.rend(); ++it)
        if (it->valid()) (*it)->reverseVertices();
    changes.vertices.restore();
    if (Sync* sync = model->getSync()) sync->updateRecords(changes.updated, false, false, true);
    if (SelectionSet* set = model->getSelectionSet()) set->update(true);
    model->setModified(true);
}

void MirrorCommand::redo()
{
    MirrorOperation operation;
    operation.reflection = reflection;
    operation.silent = true;
    // Undo puts back what this redo changed, on whatever is selected now.
    operation.run(*model, false, changes);
}

void MirrorCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    changes.vertices.replaceRecord(oldRecord, newRecord);
    for (auto& list : changes.reversed)
        if (list.get() == oldRecord) list = dynamic_cast<fltapi::VertexListRecord*>(newRecord);
    changes.reversedLists.clear();
    if (changes.updated.erase(oldRecord) && newRecord) changes.updated.insert(newRecord);
}

std::string MirrorCommand::getScriptText() const { return "zelk.mirror()"; }

std::string MirrorCommand::getDescriptionText() const
{
    zelk::ostringstream out;
    out << "--\n"
        << "-- zelk.mirror()\n"
        << "-- Mirrors the selected nodes with respect to the grid plane.\n"
        << "-- returns: true if any geometry was mirrored.\n";
    return out.str();
}

// ------------------------------------------------------------ tool

MirrorTool::MirrorTool() { modifiesGeometry = true; }

bool MirrorTool::canApply() { return model && MirrorOperation::canRun(*model); }

bool MirrorTool::execute()
{
    run();
    return mirrored;
}

osg::Matrixd MirrorTool::reflectionInPlane(const osg::Vec3d& origin, const osg::Vec3d& pointOnAxis,
                                           const osg::Vec3d& thirdPoint)
{
    auto normalized = [](osg::Vec3d v) {
        const double length = v.length();
        if (length > 0.0) v /= length;
        return v;
    };
    const osg::Vec3d u = normalized(pointOnAxis - origin), v = normalized(thirdPoint - origin);
    const osg::Vec3d n = normalized(u ^ v);
    const double d = static_cast<float>(-(n * origin));
    // The products go through single precision, as the plane's values do everywhere else.
    const float xx = static_cast<float>(n.x() * n.x()), yy = static_cast<float>(n.y() * n.y()),
                zz = static_cast<float>(n.z() * n.z()), xy = static_cast<float>(n.x() * n.y()),
                xz = static_cast<float>(n.x() * n.z()), yz = static_cast<float>(n.y() * n.z());
    return osg::Matrixd(1.0 - 2.0 * static_cast<double>(xx), -2.0 * xy, -2.0 * xz, 0.0, //
                        -2.0 * xy, static_cast<double>(1.0f - 2.0f * yy), -2.0 * yz, 0.0, //
                        -2.0 * xz, -2.0 * yz, static_cast<double>(1.0f - 2.0f * zz), 0.0, //
                        -2.0 * n.x() * d, -2.0 * n.y() * d, -2.0 * n.z() * d, 1.0);
}

void MirrorTool::apply()
{
    if (!model) return;
    MirrorChanges changes;
    if (MirrorOperation().run(*model, recordOnNextApply, changes))
    {
        recordOnNextApply = false;
        mirrored = true;
    }
}
