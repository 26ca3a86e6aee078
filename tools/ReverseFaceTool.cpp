// The reverse tool, its visitor and its command.
#include <tools/ReverseFaceTool.h>
#include <tools/StoredVertices.h>
#include <tools/TransformSupport.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/ostringstream.h>

#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

// Named: the unity build joins this file with the other tools' files.
namespace reversing {

const char* const EXTERNAL_REFUSAL = "Can't modify externally referenced geometry.";

} // namespace reversing

// ------------------------------------------------------------ visitor

ReverseVisitor::ReverseVisitor(Visited& v) : fltapi::RecordVisitor(TRAVERSE_LOCAL), visited(v) {}

void ReverseVisitor::apply(fltapi::FaceRecord& face)
{
    changed = true;
    if (visited.faces.insert(&face).second)
    {
        if (fltapi::VertexListRecord* list = face.getVertexList())
        {
            list->reverseVertices();
            const int32_t count = list->getNumVertices();
            for (int32_t i = 0; i < count; ++i)
            {
                fltapi::Record* vertex = list->getVertex(i);
                osg::Vec3f normal;
                if (!vertex || !transform::getVertexNormal(vertex, normal)) continue;
                if (visited.normals.insert(vertex).second) transform::setVertexNormal(vertex, -normal);
            }
        }
    }
    // Subfaces turn with their polygon.
    traverse(face);
}

// ------------------------------------------------------------ operation

bool ReverseFaceOperation::run(ModelBase& model) const
{
    SelectionSet* selection = model.getSelectionSet();
    if (selection && selection->containsExternalGeometry())
    {
        Messenger::instance()->warning(reversing::EXTERNAL_REFUSAL, false, 0);
        return false;
    }
    Sync* sync = model.getSync();
    if (!selection || !sync || !selection->hasSelection()) return false;
    ReverseVisitor::Visited visited;
    Sync::RecordSet changed;
    auto reverseBelow = [&](fltapi::Record* record) {
        if (!record) return;
        ReverseVisitor visitor(visited);
        record->accept(visitor);
        if (visitor.isChanged()) changed.insert(record);
    };
    auto each = [&](const auto* kind) {
        if (kind)
            for (auto* record : kind->getRecords()) reverseBelow(record);
    };
    each(transform::selectionOf<FaceSelection>(selection));
    each(transform::selectionOf<ObjectSelection>(selection));
    each(transform::selectionOf<GroupSelection>(selection));
    each(transform::selectionOf<LodSelection>(selection));
    each(transform::selectionOf<DofSelection>(selection));
    each(transform::selectionOf<SwitchSelection>(selection));
    each(transform::selectionOf<HeaderSelection>(selection));
    if (changed.empty()) return false;

    // The faces' display polygons are rebuilt in their new order where they are.
    sync->updateRecords(changed, false, false, true);
    if (record) model.getCommandHistory().add(std::make_unique<ReverseFaceCommand>(model));
    model.setModified(true);
    selection->update(false);
    return true;
}

// ------------------------------------------------------------ command

ReverseFaceCommand::ReverseFaceCommand(ModelBase& model) : document(&model) { name = "Reverse Polygon"; }

void ReverseFaceCommand::undo() { redo(); }

void ReverseFaceCommand::redo() { ReverseFaceOperation{}.run(*document); }

std::string ReverseFaceCommand::getScriptText() const { return "zelk.reverse()"; }

std::string ReverseFaceCommand::getDescriptionText() const
{
    zelk::ostringstream out;
    out << "--\n"
        << "-- zelk.reverse()\n"
        << "-- Reverses the polygons in the current selection.\n"
        << "-- returns: true if any polygons were reversed.\n";
    return out.str();
}

// ------------------------------------------------------------ tool

ReverseFaceTool::ReverseFaceTool() { modifiesGeometry = true; }

bool ReverseFaceTool::canApply() { return selection && sync && selection->hasSelection(); }

bool ReverseFaceTool::execute()
{
    // The operation checks the selection itself; the tool adds the guard against a
    // second run while one is in progress.
    run();
    return reversed;
}

void ReverseFaceTool::apply()
{
    if (!model) return;
    reversed = ReverseFaceOperation{recordOnNextApply}.run(*model);
    // A run that reversed anything has recorded its command when it was to.
    if (reversed) recordOnNextApply = false;
}
