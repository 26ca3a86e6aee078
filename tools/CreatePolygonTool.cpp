// The create polygon tool, its panel and its command.
#include <tools/CreatePolygonTool.h>

#include <viewport/ModManipulator.h>
#include <viewport/Viewport.h>
#include <viewport/ViewportHooks.h>

#include <selection/FaceSelection.h>
#include <selection/SelectionCommand.h>
#include <selection/SelectionSet.h>

#include <display/ModUserData.h>
#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/ostringstream.h>

#include <fltapi/FltFile.h>
#include <fltapi/VertexRecords.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>

// Named: the unity build joins this file with the other tools' files.
namespace polygoncreation {

const char* const STATUS = "Pick vertices for new polygon with middle mouse button, completing it with the 'Done' button.";
const char* const INVALID_PARENT = "Invalid parent for polygon creation.";
const char* const NOT_AGAIN = "The polygon was not created again: its parent is no longer in the model.";

bool scriptMode() { return zelk::frameworkHooks().isScriptMode(); }

} // namespace polygoncreation

// ------------------------------------------------------------ panel

void PointToolUi::build(const char* title, bool withIndexed)
{
    beginWindow(210, 630);
    auto* outer = new Fl_Group(0, 0, 210, 630);
    outer->box(FL_FLAT_BOX);
    {
        auto* top = new Fl_Group(0, 0, 210, withIndexed ? 100 : 75);
        top->box(FL_THIN_UP_BOX);
        auto* heading = new Fl_Box(0, 0, 210, 15, title);
        heading->box(FL_THIN_UP_BOX);
        heading->labelfont(FL_BOLD);
        heading->labelsize(11);
        heading->align(FL_ALIGN_INSIDE);
        const int buttonY = withIndexed ? 67 : 37;
        if (withIndexed)
        {
            indexed = new Fl_Check_Button(20, 35, 65, 20, "Indexed");
            indexed->down_box(FL_DOWN_BOX);
            indexed->labelsize(11);
            indexed->callback(forward<PointToolUi, &PointToolUi::onIndexedPressed>);
        }
        done = new Fl_Button(115, buttonY, 75, 23, "Done");
        done->labelsize(11);
        done->callback(forward<PointToolUi, &PointToolUi::onDone>);
        removeLast = new Fl_Button(20, buttonY, 75, 23, "Remove Last");
        removeLast->labelsize(11);
        removeLast->callback(forward<PointToolUi, &PointToolUi::onRemoveLastPressed>);
        top->end();
        auto* rest = new Fl_Group(0, 630, 210, 0);
        rest->end();
        outer->resizable(rest);
    }
    outer->end();
    window->resizable(window);
    endWindow();
}

void PointToolUi::onDone() { tool->finish(); }

void PointToolUi::onRemoveLastPressed()
{
    if (onRemoveLast) onRemoveLast(tool);
}

void PointToolUi::onIndexedPressed()
{
    if (onIndexed) onIndexed(tool, indexed->value() != 0);
}

// ------------------------------------------------------------ command

CreatePolygonCommand::CreatePolygonCommand(ModelBase* m) : model(m) { name = "Create Polygon"; }

CreatePolygonCommand::~CreatePolygonCommand() = default;

void CreatePolygonCommand::setFace(fltapi::FaceRecord* created, SelectionCommand* selectionBefore)
{
    face = created;
    parent = created ? created->getParent() : nullptr;
    selectionCommand.reset(selectionBefore);
    if (!created) return;
    faceName = created->getName();
    const int32_t index = created->getPrimaryColorIndex();
    colorIndex = static_cast<uint32_t>(index);
    packedColor = created->getPrimaryPackedColor();
}

void CreatePolygonCommand::setPoints(const std::vector<osg::Vec3d>& list, double usedOrientation)
{
    points = list;
    orientation = usedOrientation;
}

void CreatePolygonCommand::undo()
{
    // A redo that could not make the face again left nothing to take away.
    if (!model || !face || !parent || !creation::isChildOf(face.get(), parent.get())) return;
    Sync* sync = model->getSync();
    parent->removeChild(face.get());
    if (sync) sync->addRecords(parent.get(), face.get(), true, false);
    creation::releaseOneName(model->getFltFile(), faceName);
    names.restoreBefore(model->getFltFile());
    model->setModified(true);
    if (selectionCommand) selectionCommand->undo();
    if (SelectionSet* set = model->getSelectionSet()) set->update(true);
}

void CreatePolygonCommand::redo()
{
    if (!model || !parent) return;
    if (!creation::isInTree(parent.get()))
    {
        Messenger::instance()->warning(polygoncreation::NOT_AGAIN, false, 0);
        return;
    }
    SelectionSet* set = model->getSelectionSet();
    std::unique_ptr<SelectionCommand> selectionChange(creation::beginSelectionCommand(set));
    CreatePolygonOperation operation;
    operation.points = points;
    operation.parent = parent.get();
    operation.name = faceName;
    operation.colorGiven = true;
    operation.colorIndex = colorIndex;
    operation.packedColor = packedColor;
    // The order the first creation gave, whatever the view is now.
    operation.orientation = orientation < 0.0 ? -1.0 : 1.0;
    fltapi::FaceRecord* made = operation.run(*model);
    if (!made) return;
    names.restoreAfter(model->getFltFile());
    replacing = true;
    if (face)
    {
        fltapi::VertexListRecord* oldList = face->getVertexList();
        fltapi::VertexListRecord* newList = made->getVertexList();
        if (oldList && newList)
        {
            const int32_t count = std::min(oldList->getNumVertices(), newList->getNumVertices());
            for (int32_t i = 0; i < count; ++i)
                model->getCommandHistory().replaceRecord(oldList->getVertex(i), newList->getVertex(i));
            model->getCommandHistory().replaceRecord(oldList, newList);
        }
        model->getCommandHistory().replaceRecord(face.get(), made);
    }
    face = made;
    replacing = false;
    creation::finishSelectionCommand(selectionChange.get(), set);
    selectionCommand = std::move(selectionChange);
}

void CreatePolygonCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    if (!model) return;
    if (!replacing && oldRecord == face.get() && newRecord && newRecord->getOpcode() == 5)
        face = static_cast<fltapi::FaceRecord*>(newRecord);
    if (oldRecord == parent.get() && newRecord && newRecord->asPrimNode()) parent = newRecord->asPrimNode();
    if (selectionCommand) selectionCommand->replaceRecord(oldRecord, newRecord);
}

std::string CreatePolygonCommand::getScriptText() const
{
    zelk::ostringstream out;
    out << "zelk.createPolygon(";
    // Replaying keeps the given order: a reversed polygon lists its corners reversed.
    std::vector<osg::Vec3d> order = points;
    if (orientation < 0.0) std::reverse(order.begin(), order.end());
    for (size_t i = 0; i < order.size(); ++i)
    {
        if (i) out << ", ";
        out << order[i].x() << "," << order[i].y() << "," << order[i].z();
    }
    out << ")\n";
    return out.str();
}

std::string CreatePolygonCommand::getDescriptionText() const
{
    return "--\n"
           "-- zelk.createPolygon(x1, y1, z1, x2, y2, z2, ... , xn, yn, zn)\n"
           "-- Creates a polygon.\n"
           "-- x1, y1, z1: Coordinate for the first point in the polygon.\n"
           "-- x2, y2, z2: Coordinate for the second point in the polygon.\n"
           "-- xn, yn, zn: Coordinate for the last point in the polygon.\n"
           "-- returns: The name of the new polygon, empty string if no polygon was created.\n";
}

// ------------------------------------------------------------ tool

CreatePolygonTool::CreatePolygonTool(bool withPanel)
{
    modifiesGeometry = false;
    if (!withPanel) return;
    ui.reset(new PointToolUi);
    ui->tool = this;
    ui->onRemoveLast = [](Tool* tool) { static_cast<CreatePolygonTool*>(tool)->removeLast(); };
    ui->build("Create Polygon", false);
    ui->placeInToolPanel(true);
    if (!polygoncreation::scriptMode()) viewportHooks().setStatusText(polygoncreation::STATUS);
}

CreatePolygonTool::~CreatePolygonTool()
{
    picked.clear();
    if (!ui) return;
    ui.reset();
    if (!polygoncreation::scriptMode()) viewportHooks().setStatusText(std::string());
}

void CreatePolygonTool::setColorIndexOverride(uint32_t index)
{
    colorIndexOverride = index;
    overrideSet = true;
}

void CreatePolygonTool::setPackedColorOverride(const fltapi::PackedColor& color)
{
    packedOverride = color;
    overrideSet = true;
}

void CreatePolygonTool::pickPoint(const osg::Vec3d& point)
{
    picked.pick(point, recordOnNextApply, model ? decorationGroup.get() : nullptr);
    recordOnNextApply = false;
    redrawViewports();
}

void CreatePolygonTool::dragPoint(const osg::Vec3d& delta)
{
    picked.drag(delta, recordOnNextApply);
    // A release without a point ends the drag.
    recordOnNextApply = false;
    redrawViewports();
}

void CreatePolygonTool::removeLast()
{
    if (picked.removeLast()) redrawViewports();
}

bool CreatePolygonTool::finish()
{
    recordOnNextApply = true;
    if (!picked.getPoints().empty()) run();
    recordOnNextApply = false;
    return true;
}

void CreatePolygonTool::setPointsAndApply(const std::vector<osg::Vec3d>& list)
{
    picked.setPoints(list);
    run();
}

osg::Vec3d CreatePolygonTool::ringNormal(const std::vector<osg::Vec3d>& ring)
{
    osg::Vec3d n;
    if (ring.size() < 3) return n;
    for (size_t i = 0; i < ring.size(); ++i)
    {
        const osg::Vec3d& a = ring[i];
        const osg::Vec3d& b = ring[(i + 1) % ring.size()];
        n.x() += (a.y() - b.y()) * (a.z() + b.z());
        n.y() += (a.z() - b.z()) * (a.x() + b.x());
        n.z() += (a.x() - b.x()) * (a.y() + b.y());
    }
    return n;
}

void CreatePolygonTool::apply()
{
    if (!model) return;
    CreatePolygonOperation operation;
    operation.points = picked.getPoints();
    operation.name = name;
    operation.colorGiven = overrideSet;
    operation.colorIndex = colorIndexOverride;
    operation.packedColor = packedOverride;
    operation.orientation = orientation;
    operation.parent = givenParent.get();
    operation.record = recordOnNextApply;
    fltapi::FaceRecord* face = operation.run(*model);
    if (!face) return;
    created = face;
    // The polygon has recorded its command when it was to; the next one starts afresh.
    recordOnNextApply = false;
    picked.clear();
    orientation = 0.0;
    name.clear();
    colorIndexOverride = 0xFFFFFFFFu;
    overrideSet = false;
}

// ------------------------------------------------------------ operation

namespace polygoncreation {

/// The polygon's colour: the given one, else the document's current colour.
void colour(fltapi::FaceRecord& face, const CreatePolygonOperation& operation, ModelBase& model)
{
    const CurrentEntriesBase& entries = model.getCurrentEntries();
    if (model.getFltFile()->getHeader()->isPackedColorMode())
    {
        fltapi::PackedColor packed = operation.packedColor;
        if (!operation.colorGiven)
        {
            packed = fltapi::PackedColor::fromWord(entries.getCurrentPackedColor());
            packed.a = 255;
        }
        face.setPrimaryPackedColor(packed);
    }
    else
        face.setPrimaryColorIndex(operation.colorGiven
                                      ? operation.colorIndex
                                      : static_cast<uint32_t>(entries.getCurrentColorIndex() * 128 +
                                                              entries.getCurrentColorIntensity()));
}

/// Turns the polygon towards the viewer of the document's last active viewport.
double facingViewer(ModelBase& model, const std::vector<osg::Vec3d>& points)
{
    Viewport* viewport = viewportHooks().lastActiveViewport(&model);
    if (!viewport || !viewport->getManipulator()) return 0.0;
    osg::Vec3f direction;
    viewport->getManipulator()->getViewDirection(direction);
    return CreatePolygonTool::ringNormal(points) * -osg::Vec3d(direction);
}

} // namespace polygoncreation

fltapi::FaceRecord* CreatePolygonOperation::run(ModelBase& model) const
{
    fltapi::FltFile* file = creation::databaseOf(&model);
    if (!file) return nullptr;
    fltapi::PrimNodeRecord* under = parent ? parent : creation::currentParent(&model);
    if (!under || !creation::isOneOf(under->getOpcode(), {5, 111, 130, 4, 2, 14, 1, 73, 96}))
    {
        Messenger::instance()->warning(polygoncreation::INVALID_PARENT, false, 0);
        return nullptr;
    }
    osg::ref_ptr<fltapi::Record> madeFace = file->createRecord(5);
    osg::ref_ptr<fltapi::Record> madeList = file->createRecord(72);
    auto* face = dynamic_cast<fltapi::FaceRecord*>(madeFace.get());
    auto* list = dynamic_cast<fltapi::VertexListRecord*>(madeList.get());
    if (!face || !list) return nullptr;
    face->addChild(list, true);

    creation::NameCounter names;
    names.takeBefore(file, 5);
    if (!name.empty()) face->setName(name, true);
    else face->setDefaultName();
    names.takeAfter(file);
    if (ModUserData* display = ModUserData::get(face)) display->setExpanded(false);
    polygoncreation::colour(*face, *this, model);
    if (file->getHeader()->isTexWhite()) face->setTextureWhite(true);
    under->addChild(face, true);

    for (const osg::Vec3d& point : points)
    {
        osg::ref_ptr<fltapi::Record> vertex = file->createRecord(68);
        fltapi::setVertexCoordinates(vertex.get(), point);
        list->addVertex(vertex.get());
    }
    const double used = orientation == 0.0 ? polygoncreation::facingViewer(model, points) : orientation;
    if (used < 0.0) list->reverseVertices();
    creation::toParentFrame(under, list);

    Sync* sync = model.getSync();
    if (sync) sync->addRecords(under, face, true, false);
    model.setModified(true);

    SelectionSet* selection = model.getSelectionSet();
    std::unique_ptr<CreatePolygonCommand> command;
    if (record)
    {
        command.reset(new CreatePolygonCommand(&model));
        command->setFace(face, creation::beginSelectionCommand(selection));
        command->setPoints(points, used);
        command->setNameCounter(names);
    }
    if (selection)
    {
        FaceSelection chosen(sync, FaceSelection::Records{face});
        selection->setSelection(&chosen, false);
    }
    if (command)
    {
        creation::finishSelectionCommand(command->getSelectionCommand(), selection);
        model.getCommandHistory().add(std::move(command));
    }
    model.redrawViewports();
    return face;
}
