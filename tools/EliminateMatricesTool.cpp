// The Eliminate Transformation Matrices tool, its visitor and its command.
#include <tools/EliminateMatricesTool.h>
#include <tools/TransformSupport.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/ostringstream.h>

#include <fltapi/PrimNodeRecord.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/TransformRecords.h>
#include <fltapi/VertexRecords.h>

#include <algorithm>
#include <cmath>

// Named: the unity build joins this file with the other tools' files.
namespace eliminating {

const char* const EXTERNAL_REFUSAL = "Can't modify externally referenced geometry.";
const char* const KEPT_WARNING =
    "At least one transformation could not be taken into the coordinates (an external reference, mesh, DOF, "
    "instance or other placed node lies below it, or its matrix is not affine) and was kept.";
const char* const SKIPPED_WARNING =
    "At least one vertex could not be transformed to a finite position and was left where it was.";

/// Kinds whose content is vertex lists and further such nodes: the matrices above
/// them can go into the coordinates.
bool isBakeableKind(int opcode)
{
    static const int kinds[] = {1, 2, 4, 5, 72, 73, 96, 111, 130, 131};
    return std::find(std::begin(kinds), std::end(kinds), opcode) != std::end(kinds);
}

/// One elimination's walk over the selection: the changed roots, the records to
/// remove by node, and whether something had to stay.
class Elimination
{
public:
    explicit Elimination(EliminatedMatrices& changes) : changes(changes) {}

    void visitSelection(SelectionSet& selection)
    {
        auto each = [this](const auto* kind) {
            if (kind)
                for (auto* record : kind->getRecords()) visit(record);
        };
        each(transform::selectionOf<FaceSelection>(&selection));
        each(transform::selectionOf<ObjectSelection>(&selection));
        each(transform::selectionOf<GroupSelection>(&selection));
        each(transform::selectionOf<LodSelection>(&selection));
        each(transform::selectionOf<DofSelection>(&selection));
        each(transform::selectionOf<SwitchSelection>(&selection));
        each(transform::selectionOf<HeaderSelection>(&selection));
    }

    /// Takes the listed records out of their nodes, noting for each the child that followed it.
    void removeMatrices()
    {
        for (const auto& entry : matrices)
        {
            fltapi::PrimNodeRecord* node = entry.first.get();
            RemovedTransformations removed;
            removed.node = node;
            removed.records = entry.second;
            const auto& children = node->getChildren();
            for (const auto& record : entry.second)
            {
                auto at = std::find_if(children.begin(), children.end(),
                                       [&record](const auto& child) { return child.get() == record.get(); });
                removed.followers.emplace_back(at != children.end() && at + 1 != children.end() ? (at + 1)->get()
                                                                                                 : nullptr);
            }
            node->removeChildren(entry.second);
            changes.removed.push_back(std::move(removed));
        }
    }

    void warn() const
    {
        if (kept || skipped)
        {
            std::string text;
            if (kept) text = KEPT_WARNING;
            if (skipped) text += (text.empty() ? "" : "\n") + std::string(SKIPPED_WARNING);
            Messenger::instance()->warning(text, false, 0);
        }
        else if (changed.empty())
        {
            Messenger::instance()->warning("No transformation matrices were eliminated: the selection holds none.",
                                           false, 0);
        }
    }

    std::set<osg::ref_ptr<fltapi::Record>> changed;

private:
    void visit(fltapi::Record* record)
    {
        if (!record) return;
        EliminateMatricesVisitor visitor(changes.vertices);
        record->accept(visitor);
        kept = kept || visitor.keptAny();
        skipped = skipped || visitor.skippedAny();
        if (!visitor.isChanged()) return;
        changed.insert(record);
        // A node met again from another selected root keeps the list it had.
        for (const auto& entry : visitor.getMatrices()) matrices.insert(entry);
    }

    EliminatedMatrices& changes;
    std::map<osg::ref_ptr<fltapi::PrimNodeRecord>, std::vector<osg::ref_ptr<fltapi::Record>>> matrices;
    bool kept = false;
    bool skipped = false;
};

} // namespace eliminating

// ------------------------------------------------------------ visitor

EliminateMatricesVisitor::EliminateMatricesVisitor(transform::StoredVertices& stored)
    : fltapi::RecordVisitor(TRAVERSE_ALL), vertices(stored)
{
}

const std::vector<int>& EliminateMatricesVisitor::transformationOpcodes()
{
    static const std::vector<int> opcodes = {76, 78, 79, 80, 81, 82, 94, 49};
    return opcodes;
}

bool EliminateMatricesVisitor::placesByMatrix(fltapi::PrimNodeRecord& node)
{
    const int op = node.getOpcode();
    return !(op == 5 || op == 111 || op == 130 || (op == 2 && node.getFirstChildWithOpcode(60)));
}

bool EliminateMatricesVisitor::localMatrix(fltapi::PrimNodeRecord& node, osg::Matrixd& local)
{
    local.makeIdentity();
    if (!placesByMatrix(node)) return true;
    // The same product as the node's world matrix takes.
    for (const auto& child : node.getChildren())
        if (child->getOpcode() == fltapi::MatrixRecord::OPCODE)
            local = local * static_cast<const fltapi::MatrixRecord&>(*child).getMatrix();
    for (int k = 0; k < 16; ++k)
        if (!std::isfinite(local.ptr()[k])) return false;
    return local(0, 3) == 0.0 && local(1, 3) == 0.0 && local(2, 3) == 0.0 && local(3, 3) == 1.0;
}

bool EliminateMatricesVisitor::canBake(fltapi::PrimNodeRecord& node)
{
    auto found = bakeable.find(&node);
    if (found != bakeable.end()) return found->second;
    const int op = node.getOpcode();
    osg::Matrixd local;
    bool result = eliminating::isBakeableKind(op) && !(op == 2 && node.getFirstChildWithOpcode(60)) &&
                  localMatrix(node, local);
    for (unsigned i = 0; result && i < node.getNumPrimaryChildren(); ++i)
        if (fltapi::PrimNodeRecord* child = node.getPrimaryChild(static_cast<int>(i))) result = canBake(*child);
    bakeable[&node] = result;
    return result;
}

void EliminateMatricesVisitor::visitNode(fltapi::PrimNodeRecord& node, bool enter)
{
    const osg::Matrixd saved = matrix;
    std::vector<osg::ref_ptr<fltapi::Record>> own = node.getChildRefsWithOpcodes(transformationOpcodes());
    if (!own.empty())
    {
        if (canBake(node))
        {
            osg::Matrixd local;
            localMatrix(node, local);
            // Nearest first: a vertex takes its own node's matrix before those above.
            matrix.preMult(local);
            matrices[&node] = std::move(own);
            changed = true;
        }
        else
        {
            kept = true;
        }
    }
    if (enter) traverse(node);
    matrix = saved;
}

void EliminateMatricesVisitor::apply(fltapi::PrimNodeRecord& node)
{
    // The content of an external reference belongs to its own file.
    visitNode(node, node.getOpcode() != fltapi::ExternalRecord::OPCODE);
}

void EliminateMatricesVisitor::apply(fltapi::InstanceReferenceRecord& record)
{
    // The definition is shared by every reference: it is not changed for one of them.
    visitNode(record, false);
}

void EliminateMatricesVisitor::apply(fltapi::VertexListRecord& list)
{
    if (matrix == osg::Matrixd::identity()) return;
    const int32_t count = list.getNumVertices();
    for (int32_t i = 0; i < count; ++i)
    {
        fltapi::Record* vertex = list.getVertex(i);
        if (!vertex || vertices.contains(vertex)) continue;
        const osg::Vec3d old = fltapi::getVertexCoordinates(vertex);
        const osg::Vec3d moved = matrix.preMult(old);
        osg::Vec3f normal;
        const bool hasNormal = transform::getVertexNormal(vertex, normal);
        osg::Vec3d turned;
        if (hasNormal)
        {
            turned = matrix.preMult(old + osg::Vec3d(normal)) - moved;
            const double length = turned.length();
            if (length > 0.0) turned /= length;
        }
        if (!transform::isFinite(moved) || (hasNormal && !transform::isFinite(turned)))
        {
            skipped = true;
            continue;
        }
        vertices.keep(vertex);
        fltapi::setVertexCoordinates(vertex, moved);
        if (hasNormal) transform::setVertexNormal(vertex, osg::Vec3f(turned));
    }
}

// ------------------------------------------------------------ command

EliminateMatricesCommand::EliminateMatricesCommand(ModelBase& document, EliminatedMatrices&& made)
    : model(&document), changes(std::move(made))
{
    name = "Eliminate Transformation Matrices";
}

void EliminateMatricesCommand::undo()
{
    changes.vertices.restore();
    std::set<osg::ref_ptr<fltapi::Record>> update;
    for (const RemovedTransformations& removed : changes.removed)
    {
        fltapi::PrimNodeRecord* node = removed.node.get();
        if (!node) continue;
        // Last first: each record goes back before the child that followed it, which is back already.
        for (size_t k = removed.records.size(); k-- > 0;)
        {
            fltapi::Record* follower = removed.followers[k].get();
            if (follower && follower->getParent() == node) node->insertChildBefore(removed.records[k].get(), follower);
            else node->addChild(removed.records[k].get(), true);
        }
        update.insert(node);
    }
    // A node inside another one that is re-synchronised goes with it.
    std::set<osg::ref_ptr<fltapi::Record>> highest;
    for (const auto& record : update)
    {
        bool inside = false;
        for (const auto& other : update)
            if (other != record && static_cast<fltapi::PrimNodeRecord*>(other.get())->isAncestorOf(record.get()))
                inside = true;
        if (!inside) highest.insert(record);
    }
    if (Sync* sync = model->getSync()) sync->updateRecords(highest, false, false, true);
    model->setModified(true);
}

void EliminateMatricesCommand::redo()
{
    EliminateMatricesOperation operation;
    operation.silent = true;
    // Undo puts back what this redo changed, on whatever is selected now.
    operation.run(*model, false, changes);
}

void EliminateMatricesCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    changes.vertices.replaceRecord(oldRecord, newRecord);
    for (RemovedTransformations& removed : changes.removed)
    {
        if (removed.node.get() == oldRecord)
            if (auto* node = dynamic_cast<fltapi::PrimNodeRecord*>(newRecord)) removed.node = node;
        for (auto& record : removed.records)
            if (record.get() == oldRecord) record = newRecord;
        for (auto& follower : removed.followers)
            if (follower.get() == oldRecord) follower = newRecord;
    }
}

std::string EliminateMatricesCommand::getScriptText() const { return "zelk.eliminateTransformationMatrices()"; }

std::string EliminateMatricesCommand::getDescriptionText() const
{
    zelk::ostringstream out;
    out << "--\n"
        << "-- zelk.eliminateTransformationMatrices()\n"
        << "-- Eliminates all transformation matrices recursively in the currently selected sub-tree\n"
        << "-- and modifies all coordinates accordingly instead.\n";
    return out.str();
}

// ------------------------------------------------------------ operation

bool EliminateMatricesOperation::canRun(ModelBase& model)
{
    SelectionSet* selection = model.getSelectionSet();
    return selection && model.getSync() && selection->hasSelection();
}

bool EliminateMatricesOperation::run(ModelBase& model, bool record, EliminatedMatrices& changes) const
{
    changes = EliminatedMatrices();
    SelectionSet* selection = model.getSelectionSet();
    if (selection && selection->containsExternalGeometry())
    {
        if (!silent) Messenger::instance()->warning(eliminating::EXTERNAL_REFUSAL, false, 0);
        return false;
    }
    if (!canRun(model)) return false;
    eliminating::Elimination elimination(changes);
    elimination.visitSelection(*selection);
    elimination.removeMatrices();
    if (Sync* sync = model.getSync()) sync->updateRecords(elimination.changed, false, false, true);
    if (!silent) elimination.warn();
    if (elimination.changed.empty()) return false;
    if (record)
        model.getCommandHistory().add(
            std::make_unique<EliminateMatricesCommand>(model, EliminatedMatrices(changes)));
    model.setModified(true);
    selection->update(false);
    return true;
}

// ------------------------------------------------------------ tool

EliminateMatricesTool::EliminateMatricesTool() { modifiesGeometry = true; }

bool EliminateMatricesTool::canApply() { return model && EliminateMatricesOperation::canRun(*model); }

void EliminateMatricesTool::execute() { run(); }

void EliminateMatricesTool::apply()
{
    EliminatedMatrices changes;
    if (model && EliminateMatricesOperation().run(*model, recordOnNextApply, changes))
    {
        recordOnNextApply = false;
        eliminated = true;
    }
}
