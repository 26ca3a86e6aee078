// The create light point tool and its command.
#include <tools/CreateLightPointTool.h>

#include <viewport/ViewportHooks.h>

#include <selection/NodeSelections.h>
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
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>

// Named: the unity build joins this file with the other tools' files.
namespace lightpointcreation {

const char* const STATUS = "Pick vertices for new light points with middle mouse button.";
const char* const INVALID_PARENT = "Invalid parent for light point creation.";
const char* const NOT_AGAIN = "The light point was not created again: its parent is no longer in the model.";

bool scriptMode() { return zelk::frameworkHooks().isScriptMode(); }

fltapi::VertexListRecord* listOf(fltapi::PrimNodeRecord* node)
{
    return node ? dynamic_cast<fltapi::VertexListRecord*>(node->getFirstChildWithOpcode(72)) : nullptr;
}

std::unique_ptr<LightPointSelection> selectionOf(Sync* sync, fltapi::PrimNodeRecord* node)
{
    LightPointSelection::LightPoints lights;
    LightPointSelection::IndexedLightPoints indexed;
    if (auto* light = dynamic_cast<fltapi::LightPointRecord*>(node)) lights.insert(light);
    else if (auto* other = dynamic_cast<fltapi::IndexedLightPointRecord*>(node)) indexed.insert(other);
    return std::unique_ptr<LightPointSelection>(new LightPointSelection(sync, lights, indexed));
}

} // namespace lightpointcreation

// ------------------------------------------------------------ command

CreateLightPointCommand::CreateLightPointCommand(ModelBase* m) : model(m) { name = "Create Light Point"; }

CreateLightPointCommand::~CreateLightPointCommand() = default;

void CreateLightPointCommand::setLightPoint(fltapi::PrimNodeRecord* created, SelectionCommand* selectionBefore)
{
    node = created;
    selectionCommand.reset(selectionBefore);
    if (!created) return;
    indexed = created->getOpcode() == 130;
    parent = created->getParent();
    nodeName = created->getName();
    if (auto* made = dynamic_cast<fltapi::IndexedLightPointRecord*>(created))
    {
        appearance = made->getAppearanceIndex();
        animation = made->getAnimationIndex();
    }
    colorIndices.clear();
    packedColors.clear();
    if (fltapi::VertexListRecord* list = lightpointcreation::listOf(created))
        for (int32_t i = 0; i < list->getNumVertices(); ++i)
        {
            auto* vertex = dynamic_cast<fltapi::NormalVertexRecord*>(list->getVertex(i));
            colorIndices.push_back(vertex ? static_cast<uint32_t>(vertex->getColorIndex()) : 0xFFFFFFFFu);
            packedColors.push_back(vertex ? vertex->getPackedColor() : fltapi::PackedColor());
        }
}

void CreateLightPointCommand::undo()
{
    if (!model || !node || !parent || !creation::isChildOf(node.get(), parent.get())) return;
    parent->removeChild(node.get());
    if (Sync* sync = model->getSync()) sync->addRecords(parent.get(), node.get(), true, false);
    creation::releaseOneName(model->getFltFile(), nodeName);
    names.restoreBefore(model->getFltFile());
    model->setModified(true);
    if (selectionCommand) selectionCommand->undo();
    if (SelectionSet* set = model->getSelectionSet()) set->update(true);
}

void CreateLightPointCommand::redo()
{
    if (!model || !parent) return;
    if (!creation::isInTree(parent.get()))
    {
        Messenger::instance()->warning(lightpointcreation::NOT_AGAIN, false, 0);
        return;
    }
    SelectionSet* set = model->getSelectionSet();
    std::unique_ptr<SelectionCommand> selectionChange(creation::beginSelectionCommand(set));
    CreateLightPointOperation operation;
    operation.points = points;
    operation.parent = parent.get();
    operation.name = nodeName;
    operation.colorIndices = colorIndices;
    operation.packedColors = packedColors;
    operation.indexed = indexed;
    // The palette entries it referred to, whichever are current now.
    operation.indicesGiven = indexed;
    operation.appearance = appearance;
    operation.animation = animation;
    fltapi::PrimNodeRecord* made = operation.run(*model);
    if (!made) return;
    names.restoreAfter(model->getFltFile());
    replacing = true;
    CommandHistory& history = model->getCommandHistory();
    if (node)
    {
        fltapi::VertexListRecord* oldList = lightpointcreation::listOf(node.get());
        fltapi::VertexListRecord* newList = lightpointcreation::listOf(made);
        if (oldList && newList)
        {
            const int32_t count = std::min(oldList->getNumVertices(), newList->getNumVertices());
            for (int32_t i = 0; i < count; ++i) history.replaceRecord(oldList->getVertex(i), newList->getVertex(i));
            history.replaceRecord(oldList, newList);
        }
        history.replaceRecord(node.get(), made);
    }
    node = made;
    replacing = false;
    creation::finishSelectionCommand(selectionChange.get(), set);
    selectionCommand = std::move(selectionChange);
}

void CreateLightPointCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    if (!model) return;
    if (!replacing && oldRecord && oldRecord == node.get() && newRecord &&
        newRecord->getOpcode() == (indexed ? 130 : 111))
        node = newRecord->asPrimNode();
    if (oldRecord == parent.get() && newRecord && newRecord->asPrimNode()) parent = newRecord->asPrimNode();
    if (selectionCommand) selectionCommand->replaceRecord(oldRecord, newRecord);
}

std::string CreateLightPointCommand::getScriptText() const
{
    if (points.empty()) return std::string();
    zelk::ostringstream out;
    out << "zelk.createLightPoint(" << (indexed ? "true" : "false");
    for (const osg::Vec3d& p : points) out << ", " << p.x() << "," << p.y() << "," << p.z();
    out << ")";
    return out.str();
}

std::string CreateLightPointCommand::getDescriptionText() const
{
    return "--\n"
           "-- zelk.createLightPoint(indexed, x1, y1, z1, x2, y2, z2, ... , xn, yn, zn)\n"
           "-- Creates a light point node with one or more light point vertices.\n"
           "-- indexed: true if an indexed light point is wanted, false if ordinary (inline).\n"
           "-- x1, y1, z1: The coordinate for the first light point.\n"
           "-- x2, y2, z2: The coordinate for the second light point.\n"
           "-- xn, yn, zn: The coordinate for the last light point.\n"
           "-- returns: The name of the new light point node, empty string if no light point node was created.\n";
}

// ------------------------------------------------------------ tool

CreateLightPointTool::CreateLightPointTool(bool withPanel)
{
    modifiesGeometry = false;
    if (!withPanel) return;
    ui.reset(new PointToolUi);
    ui->tool = this;
    ui->onRemoveLast = [](Tool* tool) { static_cast<CreateLightPointTool*>(tool)->removeLast(); };
    ui->onIndexed = [](Tool* tool, bool on) { static_cast<CreateLightPointTool*>(tool)->indexed = on; };
    ui->build("Create Light Point", true);
    ui->placeInToolPanel(true);
    if (!lightpointcreation::scriptMode()) viewportHooks().setStatusText(lightpointcreation::STATUS);
}

CreateLightPointTool::~CreateLightPointTool()
{
    picked.clear();
    if (!ui) return;
    ui.reset();
    if (!lightpointcreation::scriptMode()) viewportHooks().setStatusText(std::string());
}

void CreateLightPointTool::setIndexed(bool on)
{
    indexed = on;
    if (ui && ui->indexed) ui->indexed->value(on ? 1 : 0);
}

void CreateLightPointTool::pickPoint(const osg::Vec3d& point)
{
    picked.pick(point, recordOnNextApply, model ? decorationGroup.get() : nullptr);
    recordOnNextApply = false;
    redrawViewports();
}

void CreateLightPointTool::dragPoint(const osg::Vec3d& delta)
{
    picked.drag(delta, recordOnNextApply);
    recordOnNextApply = false;
    redrawViewports();
}

void CreateLightPointTool::removeLast()
{
    if (picked.removeLast()) redrawViewports();
}

bool CreateLightPointTool::finish()
{
    recordOnNextApply = true;
    if (!picked.getPoints().empty()) run();
    recordOnNextApply = false;
    return true;
}

void CreateLightPointTool::setPointsAndApply(const std::vector<osg::Vec3d>& list)
{
    picked.setPoints(list);
    run();
}

void CreateLightPointTool::apply()
{
    createdLightPoint = nullptr;
    createdIndexed = nullptr;
    if (!model) return;
    CreateLightPointOperation operation;
    operation.points = picked.getPoints();
    operation.indexed = indexed;
    operation.record = recordOnNextApply;
    fltapi::PrimNodeRecord* node = operation.run(*model);
    if (!node) return;
    createdLightPoint = dynamic_cast<fltapi::LightPointRecord*>(node);
    createdIndexed = dynamic_cast<fltapi::IndexedLightPointRecord*>(node);
    // The node has recorded its command when it was to; the next one starts afresh.
    recordOnNextApply = false;
    picked.clear();
}

// ------------------------------------------------------------ operation

void CreateLightPointOperation::addVertices(ModelBase& model, fltapi::VertexListRecord& list) const
{
    fltapi::FltFile* file = model.getFltFile();
    const CurrentEntriesBase& entries = model.getCurrentEntries();
    const bool packedMode = file->getHeader()->isPackedColorMode();
    for (size_t i = 0; i < points.size(); ++i)
    {
        osg::ref_ptr<fltapi::Record> made = file->createRecord(69);
        auto* vertex = dynamic_cast<fltapi::NormalVertexRecord*>(made.get());
        if (!vertex) continue;
        vertex->setCoordinates(points[i]);
        vertex->setNormal(osg::Vec3f(0, 0, 1));
        if (packedMode)
        {
            fltapi::PackedColor colour;
            if (i < packedColors.size()) colour = packedColors[i];
            else
            {
                colour = fltapi::PackedColor::fromWord(entries.getCurrentPackedColor());
                colour.a = 255;
            }
            vertex->setPackedColor(colour);
        }
        else
            vertex->setColorIndex(i < colorIndices.size() ? colorIndices[i]
                                                          : static_cast<uint32_t>(entries.getCurrentColorIndex() * 128 +
                                                                                  entries.getCurrentColorIntensity()));
        list.addVertex(vertex);
    }
}

fltapi::PrimNodeRecord* CreateLightPointOperation::run(ModelBase& model) const
{
    fltapi::FltFile* file = creation::databaseOf(&model);
    if (!file) return nullptr;
    fltapi::PrimNodeRecord* under = parent ? parent : creation::currentParent(&model);
    if (!under || !creation::isOneOf(under->getOpcode(), {5, 111, 130, 4, 2, 14, 1, 73, 96, 131}))
    {
        Messenger::instance()->warning(lightpointcreation::INVALID_PARENT, false, 0);
        return nullptr;
    }
    const CurrentEntriesBase& entries = model.getCurrentEntries();
    osg::ref_ptr<fltapi::Record> madeList = file->createRecord(72);
    osg::ref_ptr<fltapi::Record> madeNode = file->createRecord(indexed ? 130 : 111);
    auto* list = dynamic_cast<fltapi::VertexListRecord*>(madeList.get());
    fltapi::PrimNodeRecord* node = madeNode.valid() ? madeNode->asPrimNode() : nullptr;
    if (!list || !node) return nullptr;
    if (auto* other = dynamic_cast<fltapi::IndexedLightPointRecord*>(node))
    {
        other->setAppearanceIndex(indicesGiven ? appearance : entries.getCurrentLightPointAppearanceIndex());
        other->setAnimationIndex(indicesGiven ? animation : entries.getCurrentLightPointAnimationIndex());
    }
    node->addChild(list, true);

    creation::NameCounter names;
    names.takeBefore(file, node->getOpcode());
    if (!name.empty()) node->setName(name, true);
    else node->setDefaultName();
    names.takeAfter(file);
    if (ModUserData* display = ModUserData::get(node)) display->setExpanded(false);
    under->addChild(node, true);
    addVertices(model, *list);
    creation::toParentFrame(under, list);

    Sync* sync = model.getSync();
    if (sync) sync->addRecords(under, node, true, false);
    model.setModified(true);

    SelectionSet* selection = model.getSelectionSet();
    std::unique_ptr<CreateLightPointCommand> command;
    if (record)
    {
        command.reset(new CreateLightPointCommand(&model));
        command->setLightPoint(node, creation::beginSelectionCommand(selection));
        command->setPoints(points);
        command->setNameCounter(names);
    }
    if (selection)
    {
        std::unique_ptr<LightPointSelection> chosen = lightpointcreation::selectionOf(sync, node);
        selection->setSelection(chosen.get(), false);
    }
    if (command)
    {
        creation::finishSelectionCommand(command->getSelectionCommand(), selection);
        model.getCommandHistory().add(std::move(command));
    }
    model.redrawViewports();
    return node;
}
