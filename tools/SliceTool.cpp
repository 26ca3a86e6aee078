// The Slice tool, its panel and its visitors.
#include <tools/SliceTool.h>

#include <viewport/Grid.h>
#include <viewport/Viewport.h>
#include <viewport/ViewportHooks.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionCommand.h>
#include <selection/SelectionSet.h>

#include <display/ModUserData.h>
#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/AppHooks.h>
#include <framework/base/Messenger.h>
#include <framework/base/Preferences.h>

#include <fltapi/FltFile.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/MeasureVisitors.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/TransformRecords.h>
#include <fltapi/VertexRecords.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Round_Button.H>

#include <algorithm>
#include <cmath>
#include <limits>

// Named: the unity build joins this file with the other tools' files.
namespace slicing {

const char* const EXTERNAL_REFUSAL = "Can't modify externally referenced geometry.";
const char* const NO_PLANE = "The grid gives no plane to slice with.";
const char* const NOTHING_CUT = "Nothing was sliced: the grid cuts none of the selected polygons.";
const char* const TOO_MANY_LINES =
    "Too many grid lines cross the selection: increase the grid spacing to slice along the grid lines.";
const uint32_t CURRENT_FRAME = 0xFFFFFFFFu;

bool isFinite(const osg::Vec3d& v) { return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z()); }

/// The product of a node's Matrix records, as its world matrix takes them: not those
/// of faces and light points, nor the step of a group that replicates.
osg::Matrixd ownMatrix(fltapi::PrimNodeRecord& node)
{
    osg::Matrixd local;
    const int op = node.getOpcode();
    if (op == 5 || op == 111 || op == 130 || (op == 2 && node.getFirstChildWithOpcode(60))) return local;
    for (const auto& child : node.getChildren())
        if (child->getOpcode() == fltapi::MatrixRecord::OPCODE)
            local = local * static_cast<const fltapi::MatrixRecord&>(*child).getMatrix();
    return local;
}

/// The pieces of a cut in creation order, so that "the first" and ties do not depend on addresses.
SliceVisitor::Pieces inCreationOrder(const fltapi::FaceRecord::FaceSet& set)
{
    SliceVisitor::Pieces pieces(set.begin(), set.end());
    std::sort(pieces.begin(), pieces.end(), RecordRefIdLess());
    return pieces;
}

} // namespace slicing

// ------------------------------------------------------------ finding visitors

FindSubfacesVisitor::FindSubfacesVisitor() : fltapi::RecordVisitor(TRAVERSE_LOCAL) {}

void FindSubfacesVisitor::apply(fltapi::FaceRecord& face)
{
    fltapi::PrimNodeRecord* parent = face.getParent();
    if (parent && parent->getOpcode() == fltapi::FaceRecord::OPCODE)
    {
        subfaces.insert(&face);
        subfaceParents[&face] = static_cast<fltapi::FaceRecord*>(parent);
    }
    traverse(face);
}

FindChildIndexVisitor::FindChildIndexVisitor() : fltapi::RecordVisitor(TRAVERSE_LOCAL) {}

void FindChildIndexVisitor::apply(fltapi::FaceRecord& face)
{
    if (fltapi::PrimNodeRecord* parent = face.getParent())
        childIndices.emplace(&face, std::make_pair(osg::ref_ptr<fltapi::PrimNodeRecord>(parent), face.getPosition()));
    traverse(face);
}

// ------------------------------------------------------------ slice visitor

SliceVisitor::SliceVisitor(Sync* s, const slicing::Plane& p, const osg::Matrixd& m)
    : fltapi::RecordVisitor(TRAVERSE_LOCAL), sync(s), plane(p), matrix(m)
{
    updateLocalPlane();
}

void SliceVisitor::updateLocalPlane()
{
    // A point x of the frame lies at x·M in the world (row vectors), so the world plane
    // n·y + d = 0 reads (M₃ₓ₃ n)·x + (n·t + d) = 0 there, with the same plane values.
    frameless = false;
    for (int k = 0; k < 16; ++k)
        if (!std::isfinite(matrix.ptr()[k])) frameless = true;
    if (matrix(0, 3) != 0.0 || matrix(1, 3) != 0.0 || matrix(2, 3) != 0.0 || matrix(3, 3) != 1.0) frameless = true;
    if (frameless) return;
    for (int i = 0; i < 3; ++i)
        localPlane[i] = matrix(i, 0) * plane[0] + matrix(i, 1) * plane[1] + matrix(i, 2) * plane[2];
    localPlane[3] = plane[3] + matrix(3, 0) * plane[0] + matrix(3, 1) * plane[1] + matrix(3, 2) * plane[2];
}

double SliceVisitor::planeValue(const osg::Vec3d& p) const
{
    return localPlane[0] * p.x() + localPlane[1] * p.y() + localPlane[2] * p.z() + localPlane[3];
}

void SliceVisitor::cut(const fltapi::FaceRecord& face, Pieces& front, Pieces& back) const
{
    front.clear();
    back.clear();
    // Geometry under a frame that cannot be taken into the world stays as it is.
    if (frameless) return;
    fltapi::FaceRecord::FaceSet a, b;
    face.slice(localPlane[0], localPlane[1], localPlane[2], localPlane[3], a, b);
    front = slicing::inCreationOrder(a);
    back = slicing::inCreationOrder(b);
}

fltapi::FaceRecord* SliceVisitor::nearest(const Pieces& pieces, const osg::Vec3d& centre) const
{
    fltapi::FaceRecord* best = nullptr;
    double bestDistance = std::numeric_limits<double>::max();
    for (const auto& piece : pieces)
    {
        const double distance = (matrix.preMult(piece->getCenter()) - centre).length();
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = piece.get();
        }
    }
    return best;
}

void SliceVisitor::apply(fltapi::FaceRecord& face)
{
    fltapi::PrimNodeRecord* parent = face.getParent();
    if (!parent) return;
    Pieces front, back;
    cut(face, front, back);
    if (!front.empty() && !back.empty())
    {
        removedFaces.emplace(parent, &face);
        auto& created = createdFaces[parent];
        created.insert(front.begin(), front.end());
        created.insert(back.begin(), back.end());
    }
    // The subfaces follow the pieces (or are cut themselves); the walk ends here.
    sliceSubfaces(face, front, back);
}

void SliceVisitor::sliceSubfaces(fltapi::FaceRecord& face, const Pieces& front, const Pieces& back)
{
    const bool faceCut = !front.empty() && !back.empty();
    std::vector<osg::ref_ptr<fltapi::FaceRecord>> subfaces;
    for (const auto& child : face.getChildren())
        if (child->getOpcode() == fltapi::FaceRecord::OPCODE)
            if (auto* subface = dynamic_cast<fltapi::FaceRecord*>(child.get())) subfaces.emplace_back(subface);
    const double tolerance = Preferences::instance()->getTolerance();
    for (const auto& subface : subfaces)
    {
        Pieces subFront, subBack;
        cut(*subface, subFront, subBack);
        if (subFront.empty() || subBack.empty())
        {
            if (faceCut)
            {
                // Whole, to the piece on its side whose centre is nearest to its own.
                const osg::Vec3d centre = subface->getCenter();
                const Pieces& side = planeValue(centre) < -tolerance ? back : front;
                fltapi::FaceRecord* target = nearest(side, matrix.preMult(centre));
                reparentedFaces.emplace_back(target ? target : front.front().get(), subface);
            }
        }
        else
        {
            auto place = [&](const Pieces& pieces, const Pieces& side) {
                for (const auto& piece : pieces)
                {
                    if (!faceCut)
                    {
                        createdFaces[&face].insert(piece);
                        continue;
                    }
                    fltapi::FaceRecord* target = nearest(side, matrix.preMult(piece->getCenter()));
                    reparentedFaces.emplace_back(target ? target : front.front().get(), piece);
                }
            };
            place(subFront, front);
            place(subBack, back);
            removedFaces.emplace(&face, subface);
        }
        sliceSubfaces(*subface, subFront, subBack);
    }
}

void SliceVisitor::visitUnder(fltapi::PrimNodeRecord& node, const osg::Matrixd& local)
{
    const osg::Matrixd saved = matrix;
    const slicing::Plane savedPlane = localPlane;
    const bool savedFrameless = frameless;
    if (!local.isIdentity())
    {
        matrix = local * matrix;
        updateLocalPlane();
    }
    traverse(node);
    matrix = saved;
    localPlane = savedPlane;
    frameless = savedFrameless;
}

void SliceVisitor::apply(fltapi::DofRecord& dof) { visitUnder(dof, slicing::ownMatrix(dof) * dof.getMatrix()); }

void SliceVisitor::apply(fltapi::PrimNodeRecord& node) { visitUnder(node, slicing::ownMatrix(node)); }

void SliceVisitor::apply(fltapi::InstanceReferenceRecord&) {}

bool SliceVisitor::commit(slicing::Pending& pending)
{
    for (const auto& removed : removedFaces)
    {
        removed.first->removeChild(removed.second.get());
        pending.erase(removed.second);
        if (sync) sync->addRecords(removed.first.get(), removed.second.get(), true, false);
    }
    for (const auto& moved : reparentedFaces)
    {
        if (!moved.first.valid() || !moved.second.valid()) continue;
        fltapi::FaceRecord* record = moved.second.get();
        const bool made = !record->getParent();
        if (!made) record->getParent()->removeChild(record);
        moved.first->addChild(record, true);
        // A piece of a cut subface is new and named like the other pieces.
        if (made) pending[record] = moved.first;
    }
    for (const auto& created : createdFaces)
        for (const auto& record : created.second)
        {
            if (ModUserData* data = ModUserData::get(record.get())) data->setExpanded(true);
            created.first->addChild(record.get(), true);
            pending[record] = created.first;
        }
    return !createdFaces.empty();
}

// ------------------------------------------------------------ panel

Fl_Double_Window* SliceToolUi::build()
{
    beginWindow(210, 630);
    group = new Fl_Group(0, 0, 210, 630);
    {
        auto* panel = new Fl_Group(0, 0, 210, 130);
        panel->box(FL_THIN_UP_BOX);
        panel->labelfont(FL_BOLD);
        panel->labelsize(11);
        panel->align(FL_ALIGN_INSIDE);
        auto* title = new Fl_Box(0, 0, 210, 15, "Slice");
        title->box(FL_THIN_UP_BOX);
        title->labelfont(FL_BOLD);
        title->labelsize(11);
        title->align(FL_ALIGN_INSIDE);
        auto* frame = new Fl_Group(15, 30, 180, 47, "Slicing Plane");
        frame->box(FL_PLASTIC_DOWN_FRAME);
        frame->labelfont(FL_BOLD);
        frame->labelsize(11);
        frame->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
        gridPlane = new Fl_Round_Button(30, 50, 70, 20, "Grid Plane");
        gridPlane->type(FL_RADIO_BUTTON);
        gridPlane->down_box(FL_ROUND_DOWN_BOX);
        gridPlane->labelsize(11);
        gridPlane->value(1);
        gridLines = new Fl_Round_Button(109, 50, 66, 20, "Grid Lines");
        gridLines->type(FL_RADIO_BUTTON);
        gridLines->down_box(FL_ROUND_DOWN_BOX);
        gridLines->labelsize(11);
        frame->end();
        auto* slice = new Fl_Button(67, 92, 75, 23, "Slice");
        slice->labelsize(11);
        slice->callback(forward<SliceToolUi, &SliceToolUi::onSlice>);
        panel->end();
        auto* rest = new Fl_Group(0, 630, 210, 0);
        rest->end();
        group->resizable(rest);
    }
    group->end();
    window->resizable(window);
    endWindow();
    return window;
}

void SliceToolUi::onSlice()
{
    tool->recordOnNextApply = true;
    tool->execute();
    tool->recordOnNextApply = false;
}

// ------------------------------------------------------------ tool

SliceTool::SliceTool(bool panel)
{
    modifiesGeometry = true;
    if (panel) ui = ToolWindow::open<SliceToolUi>(this);
}

SliceTool::~SliceTool() = default;

bool SliceTool::canApply() { return sync && selection && selection->hasSelection(); }

bool SliceTool::execute()
{
    sliced = false;
    // The operation checks the selection itself; the tool adds the guard against a
    // second run while one is in progress.
    run();
    return sliced;
}

void SliceTool::apply()
{
    if (!model) return;
    SliceOperation operation;
    if (ui) operation.sliceAlongGridPlane = ui->gridPlane->value() != 0;
    operation.grid = SliceGrid::of(*model);
    operation.record = recordOnNextApply;
    sliced = operation.run(*model);
    if (operation.isRecorded()) recordOnNextApply = false;
}

// ------------------------------------------------------------ operation

SliceGrid SliceGrid::of(ModelBase& model)
{
    // A document without viewports (a command-line run) slices with the grid a new
    // viewport starts with.
    Viewport* viewport = viewportHooks().lastActiveViewport(&model);
    const Grid source = viewport ? viewport->getGrid() : Grid();
    SliceGrid grid;
    grid.spacing = source.getSpacing();
    grid.origin = source.getOrigin();
    grid.firstAxis = source.getPointOnAxis() - grid.origin;
    grid.firstAxis.normalize();
    osg::Vec3d v = source.getThirdPoint() - grid.origin;
    v.normalize();
    const osg::Vec3d n = grid.firstAxis ^ v;
    grid.secondAxis = grid.firstAxis ^ n;
    grid.secondAxis.normalize();
    // The coefficients as single precision gives them, so that a stored plane replays alike.
    grid.plane = {{double(float(n.x())), double(float(n.y())), double(float(n.z())), double(float(-(n * grid.origin)))}};
    return grid;
}

bool SliceOperation::lineRange(fltapi::PrimNodeRecord* record, const osg::Vec3d& axis, long long& lo, long long& hi,
                          bool& tooWide) const
{
    tooWide = false;
    FltBoundingSphereVisitor measure(record->getParentMatrix(slicing::CURRENT_FRAME));
    record->accept(measure);
    const FltBoundingSphereVisitor::BoundingSphere sphere = measure.getBoundingSphere();
    if (!std::isfinite(sphere.radius)) return false;
    const osg::Vec3d centre(sphere.x, sphere.y, sphere.z);
    const double low = std::trunc(((centre - axis * sphere.radius) - grid.origin) * axis / grid.spacing) - 1.0;
    const double high = std::trunc(((centre + axis * sphere.radius) - grid.origin) * axis / grid.spacing) + 1.0;
    const double limit = static_cast<double>(std::numeric_limits<int32_t>::max());
    if (!std::isfinite(low) || !std::isfinite(high) || std::fabs(low) > limit || std::fabs(high) > limit ||
        high - low > static_cast<double>(MAX_PLANES_PER_AXIS))
    {
        tooWide = true;
        return false;
    }
    lo = static_cast<long long>(low);
    hi = static_cast<long long>(high);
    return true;
}

void SliceOperation::noteRemovals(const SliceVisitor& visitor)
{
    auto note = [this](fltapi::Record* record) {
        auto found = childIndices.find(record);
        if (found != childIndices.end())
            removedRecords.insert({found->second.first, record, found->second.second});
    };
    for (const auto& removed : visitor.getRemovedFaces()) note(removed.second.get());
    // A subface that went whole with a piece is put back into its polygon by undo too.
    for (const auto& moved : visitor.getReparentedFaces()) note(moved.second.get());
}

void SliceOperation::sliceRecord(fltapi::PrimNodeRecord* record, slicing::Pending& pending)
{
    if (sliceAlongGridPlane)
    {
        SliceVisitor visitor(sync, grid.plane, record->getParentMatrix(slicing::CURRENT_FRAME));
        record->accept(visitor);
        noteRemovals(visitor);
        if (visitor.commit(pending))
            for (const auto& created : visitor.getCreatedFaces())
                for (const auto& piece : created.second)
                    createdRecords.insert({created.first, piece.get(), piece->getPosition()});
        return;
    }
    std::vector<osg::ref_ptr<fltapi::PrimNodeRecord>> working = {record};
    for (const osg::Vec3d& axis : {grid.firstAxis, grid.secondAxis})
    {
        long long lo = 0, hi = 0;
        bool tooWide = false;
        if (!lineRange(record, axis, lo, hi, tooWide)) continue;
        for (long long i = lo; i <= hi; ++i)
        {
            const osg::Vec3d p = grid.origin + axis * (static_cast<double>(i) * grid.spacing);
            sliceWithPlane(working, {{axis.x(), axis.y(), axis.z(), -(axis * p)}}, pending);
        }
    }
}

void SliceOperation::sliceWithPlane(std::vector<osg::ref_ptr<fltapi::PrimNodeRecord>>& working,
                               const slicing::Plane& cutter, slicing::Pending& pending)
{
    std::vector<osg::ref_ptr<fltapi::PrimNodeRecord>> next;
    for (const auto& record : working)
    {
        fltapi::PrimNodeRecord* parent = record->getParent();
        SliceVisitor visitor(sync, cutter, record->getParentMatrix(slicing::CURRENT_FRAME));
        record->accept(visitor);
        bool recordCut = false;
        for (const auto& removed : visitor.getRemovedFaces())
        {
            fltapi::FaceRecord* polygon = removed.second.get();
            if (polygon == record.get()) recordCut = true;
            auto made = std::find_if(createdRecords.begin(), createdRecords.end(),
                                     [polygon](const SliceEntry& e) { return e.record.get() == polygon; });
            if (made == createdRecords.end()) continue;
            // A piece of an earlier plane cut again: it and the pieces of subfaces below it give way.
            FindSubfacesVisitor below;
            polygon->accept(below);
            createdRecords.erase(made);
            for (auto it = createdRecords.begin(); it != createdRecords.end();)
            {
                auto* face = dynamic_cast<fltapi::FaceRecord*>(it->record.get());
                it = face && below.getSubfaces().count(face) ? createdRecords.erase(it) : std::next(it);
            }
        }
        noteRemovals(visitor);
        const bool committed = visitor.commit(pending);
        if (committed)
            for (const auto& created : visitor.getCreatedFaces())
                for (const auto& piece : created.second)
                    createdRecords.insert({created.first, piece.get(), piece->getPosition()});
        // A polygon that was cut gives its place to its pieces, which the next planes
        // cut; a node stays and its new pieces are met below it.
        if (!recordCut)
        {
            next.push_back(record);
            continue;
        }
        if (!committed) continue;
        auto pieces = visitor.getCreatedFaces().find(parent);
        if (pieces != visitor.getCreatedFaces().end())
            for (const auto& piece : pieces->second) next.emplace_back(piece.get());
    }
    working.swap(next);
}

bool SliceOperation::isUsable() const
{
    const slicing::Plane& plane = grid.plane;
    return std::isfinite(plane[0]) && std::isfinite(plane[1]) && std::isfinite(plane[2]) &&
           std::isfinite(plane[3]) && osg::Vec3d(plane[0], plane[1], plane[2]).length2() > 0.0 &&
           (sliceAlongGridPlane ||
            (std::isfinite(grid.spacing) && grid.spacing > 0.0 && slicing::isFinite(grid.origin) &&
             slicing::isFinite(grid.firstAxis) && slicing::isFinite(grid.secondAxis) &&
             grid.firstAxis.length2() > 0.0 && grid.secondAxis.length2() > 0.0));
}

std::vector<std::pair<Selection*, std::vector<osg::ref_ptr<fltapi::PrimNodeRecord>>>>
SliceOperation::collectSelected() const
{
    std::vector<std::pair<Selection*, std::vector<osg::ref_ptr<fltapi::PrimNodeRecord>>>> kinds;
    auto collect = [&](auto* kind) {
        if (!kind) return;
        std::vector<osg::ref_ptr<fltapi::PrimNodeRecord>> records;
        for (auto* record : kind->getRecords()) records.emplace_back(record);
        kinds.emplace_back(kind, std::move(records));
    };
    collect(dynamic_cast<FaceSelection*>(selection->getSelection(typeid(FaceSelection))));
    collect(dynamic_cast<ObjectSelection*>(selection->getSelection(typeid(ObjectSelection))));
    collect(dynamic_cast<GroupSelection*>(selection->getSelection(typeid(GroupSelection))));
    collect(dynamic_cast<LodSelection*>(selection->getSelection(typeid(LodSelection))));
    collect(dynamic_cast<DofSelection*>(selection->getSelection(typeid(DofSelection))));
    collect(dynamic_cast<SwitchSelection*>(selection->getSelection(typeid(SwitchSelection))));
    collect(dynamic_cast<HeaderSelection*>(selection->getSelection(typeid(HeaderSelection))));
    return kinds;
}

bool SliceOperation::countLines(
    const std::vector<std::pair<Selection*, std::vector<osg::ref_ptr<fltapi::PrimNodeRecord>>>>& kinds) const
{
    for (const auto& kind : kinds)
        for (const auto& record : kind.second)
            for (const osg::Vec3d& axis : {grid.firstAxis, grid.secondAxis})
            {
                long long lo = 0, hi = 0;
                bool tooWide = false;
                if (!lineRange(record.get(), axis, lo, hi, tooWide) && tooWide)
                {
                    Messenger::instance()->warning(slicing::TOO_MANY_LINES, false, 0);
                    return false;
                }
            }
    return true;
}

bool SliceOperation::run(ModelBase& target)
{
    model = &target;
    sync = target.getSync();
    selection = target.getSelectionSet();
    if (selection && selection->containsExternalGeometry())
    {
        Messenger::instance()->warning(slicing::EXTERNAL_REFUSAL, false, 0);
        return false;
    }
    if (!sync || !selection || !selection->hasSelection()) return false;
    if (!isUsable())
    {
        if (!quiet) Messenger::instance()->warning(slicing::NO_PLANE, false, 0);
        return false;
    }
    const auto kinds = collectSelected();
    // Grid lines are counted before anything changes: a spacing far below the size of
    // the selection is refused rather than cut into millions of pieces.
    if (!sliceAlongGridPlane && !countLines(kinds)) return false;

    auto command = std::make_unique<SliceCommand>(model, sync);
    command->storeSelection();
    // A slice that cuts nothing leaves the selection as it was: it records no command,
    // and the commands around it move and undo the selection they found.
    SelectionCommand selectionBefore(selection);
    selectionBefore.setOldSelection(selection, selection->getPivot(), selection->isPivotValid());
    // The places of every polygon below the selection, before anything is cut: a
    // polygon cut after another of its parent's gets back the place it had, not the
    // one the other's pieces left it.
    for (const auto& kind : kinds)
        for (const auto& record : kind.second)
        {
            FindChildIndexVisitor indices;
            record->accept(indices);
            childIndices.insert(indices.getChildIndices().begin(), indices.getChildIndices().end());
        }
    slicing::Pending pending;
    for (auto& kind : kinds)
    {
        selection->deselect(kind.first, false, true, true);
        for (const auto& record : kind.second)
            if (record->getParent() || record->getOpcode() == 1) sliceRecord(record.get(), pending);
    }
    const bool cut = commit(pending, std::move(command));
    childIndices.clear();
    if (!cut)
    {
        selectionBefore.undo();
        if (!quiet) Messenger::instance()->warning(slicing::NOTHING_CUT, false, 0);
        return false;
    }
    if (!recorded) selectPieces();
    return true;
}

void SliceOperation::selectPieces()
{
    std::vector<fltapi::FaceRecord*> faces;
    for (const SliceEntry& entry : createdRecords)
        if (auto* face = dynamic_cast<fltapi::FaceRecord*>(entry.record.get())) faces.push_back(face);
    selection->setSelection(std::make_unique<FaceSelection>(sync, FaceSelection::Records(std::move(faces))), false);
}

bool SliceOperation::commit(const slicing::Pending& pending, std::unique_ptr<SliceCommand> command)
{
    if (pending.empty()) return false;
    if (fltapi::FltFile* file = model->getFltFile())
    {
        nextFaceNumberBefore = file->getNextFaceNumber();
        lastFaceIdBefore = file->getHeader() ? file->getHeader()->getNextFaceId() : -1;
    }
    for (const auto& entry : pending)
    {
        fltapi::FaceRecord* record = entry.first.get();
        // The copy's name is the cut polygon's: cleared first, so that naming the
        // piece does not take the polygon's name out of the file's registry.
        record->setTextField(4, 8, std::string());
        record->setDefaultName();
        createdNames.push_back(record->getName());
        if (sync) sync->addRecords(entry.second.get(), record, true, false);
    }
    if (record)
    {
        command->setGrid(grid, sliceAlongGridPlane);
        command->setCutEntries(removedRecords);
        command->setCreatedEntries(createdRecords);
        command->setCreatedNames(createdNames);
        command->setNameCounters(nextFaceNumberBefore, lastFaceIdBefore);
        selectPieces();
        command->storeNewSelection();
        model->getCommandHistory().add(std::move(command));
        createdRecords.clear();
        removedRecords.clear();
        recorded = true;
    }
    model->setModified(true);
    return true;
}
