// The shade tool, its panel, the shading run and its command.
#include <tools/mesh/ShadeTool.h>
#include <tools/mesh/MeshSupport.h>

#include <tools/TransformSupport.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/FittedLabel.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/ostringstream.h>

#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Value_Input.H>

#include <cmath>
#include <set>

// Named: the unity build joins this file with the other tools' files.
namespace shading {

const char* const NOT_IN_MAP = "Failed to find vertex in vertex normal map.";

bool isLightPointList(const fltapi::VertexListRecord& list)
{
    const fltapi::PrimNodeRecord* parent = list.getParent();
    const int op = parent ? parent->getOpcode() : 0;
    return op == 111 || op == 130;
}

/// The selected records that shading visits, in its order: faces, objects, groups,
/// the header, LODs, DOFs, switches; each kind in its selection's order.
template <class F>
void eachShadedRecord(SelectionSet* set, F&& visit)
{
    if (const auto* faces = transform::selectionOf<FaceSelection>(set))
        for (fltapi::FaceRecord* face : faces->getRecords()) visit(face);
    transform::eachNodeSelection(set, [&](const auto* kind) {
        if (kind)
            for (auto* record : kind->getRecords()) visit(record);
    });
}

bool hasNormal(const fltapi::Record* vertex)
{
    const int op = vertex ? vertex->getOpcode() : 0;
    return op == fltapi::NormalVertexRecord::OPCODE || op == fltapi::NormalTextureVertexRecord::OPCODE;
}

osg::Vec3f normalOf(const fltapi::Record* vertex)
{
    if (const auto* v = dynamic_cast<const fltapi::NormalVertexRecord*>(vertex)) return v->getNormal();
    if (const auto* v = dynamic_cast<const fltapi::NormalTextureVertexRecord*>(vertex)) return v->getNormal();
    return osg::Vec3f();
}

void setNormalOf(fltapi::Record* vertex, const osg::Vec3f& n)
{
    if (auto* v = dynamic_cast<fltapi::NormalVertexRecord*>(vertex))
        v->setNormal(n);
    else if (auto* v = dynamic_cast<fltapi::NormalTextureVertexRecord*>(vertex))
        v->setNormal(n);
}

// ------------------------------------------------------------ visitors

void MakeVertexNormalMapVisitor::apply(fltapi::FaceRecord& record)
{
    faceNormal.set(0, 0, 0);
    const fltapi::VertexListRecord* list = record.getVertexList();
    const int32_t n = list ? list->getNumVertices() : 0;
    if (n >= 3)
    {
        // The first fan triangle from corner 0 that is not degenerate.
        const osg::Vec3d p0 = list->getVertexCoordinates(0);
        for (int32_t i = 2; i < n; ++i)
        {
            osg::Vec3d normal = (list->getVertexCoordinates(i - 1) - p0) ^ (list->getVertexCoordinates(i) - p0);
            const double length = normal.length();
            if (length > 0.0)
            {
                faceNormal = normal / length;
                break;
            }
        }
    }
    traverse(record);
}

void MakeVertexNormalMapVisitor::apply(fltapi::VertexListRecord& record)
{
    if (isLightPointList(record)) return;
    const int32_t n = record.getNumVertices();
    for (int32_t i = 0; i < n; ++i) map[record.getVertexCoordinates(i)].push_back(faceNormal);
}

ShadeVisitor::ShadeVisitor(bool flat_, int32_t lightMode_, const VertexNormalMap* map_, double creaseAngleRadians)
    : fltapi::RecordVisitor(TRAVERSE_LOCAL), flat(flat_), lightMode(lightMode_), map(map_),
      cosCrease(std::cos(creaseAngleRadians))
{
}

void ShadeVisitor::reset()
{
    faceNormal.set(0, 0, 0);
    changedLightMode = false;
}

void ShadeVisitor::apply(fltapi::FaceRecord& record)
{
    faceNormal = record.getNormal();
    faceEntries.push_back({&record, static_cast<uint8_t>(record.getLightMode())});
    if (lightMode >= 0 && record.getLightMode() != lightMode + 2)
    {
        record.setLightMode(lightMode + 2);
        changedLightMode = true;
    }
    traverse(record);
}

osg::Vec3d ShadeVisitor::normalFor(const osg::Vec3d& position) const
{
    if (flat || !map) return faceNormal;
    auto found = map->find(position);
    if (found == map->end())
    {
        Messenger::instance()->warning(NOT_IN_MAP, false, 0);
        return faceNormal;
    }
    osg::Vec3d sum;
    bool summed = false;
    for (const osg::Vec3d& s : found->second)
        if (s == faceNormal || s * faceNormal > cosCrease)
        {
            sum += s;
            summed = true;
        }
    if (!summed) return faceNormal;
    const double length = sum.length();
    return length > 0.0 ? sum / length : sum;
}

void ShadeVisitor::apply(fltapi::VertexListRecord& record)
{
    if (isLightPointList(record) || record.getNumVertices() < 3) return;
    const int32_t n = record.getNumVertices();
    for (int32_t i = 0; i < n; ++i)
    {
        osg::ref_ptr<fltapi::Record> before = record.getVertex(i);
        if (!before) continue;
        const osg::Vec3d normal = normalFor(fltapi::getVertexCoordinates(before.get()));
        osg::ref_ptr<fltapi::Record> after = before;
        if (before->getOpcode() == fltapi::VertexRecord::OPCODE)
            after = fltapi::convertToNormalVertex(before.get(), &record);
        else if (before->getOpcode() == fltapi::TextureVertexRecord::OPCODE)
            after = fltapi::convertToNormalTextureVertex(before.get(), &record);
        if (!after) after = before;
        osg::Vec3f normalBefore;
        if (hasNormal(after.get()))
        {
            normalBefore = normalOf(after.get());
            setNormalOf(after.get(), osg::Vec3f(normal));
        }
        vertexEntries.push_back({before, after, &record, normalBefore});
    }
}

} // namespace shading

// ------------------------------------------------------------ operation

bool ShadeOperation::run(ModelBase& model, bool record)
{
    SelectionSet* set = model.getSelectionSet();
    if (!set) return false;
    meshtools::BusyCursor busy;
    shading::VertexNormalMap map;
    if (!flat)
    {
        shading::MakeVertexNormalMapVisitor collect;
        shading::eachShadedRecord(set, [&](fltapi::Record* r) { r->accept(collect); });
        map = collect.getVertexNormalMap();
    }
    const double radians = creaseAngle * 3.141592653589793 / 180.0;
    shading::ShadeVisitor visitor(flat, lightMode, &map, radians);
    Sync::RecordSet visited;
    bool lightModeChanged = false;
    shading::eachShadedRecord(set, [&](fltapi::Record* r) {
        visitor.reset();
        r->accept(visitor);
        visited.insert(r);
        lightModeChanged = lightModeChanged || visitor.lightModeChanged();
    });
    faceEntries = std::move(visitor.getFaceEntries());
    vertexEntries = std::move(visitor.getVertexEntries());
    // Converted vertex records are other records: their display is built anew.
    bool converted = false;
    for (const shading::VertexNormalEntry& entry : vertexEntries)
        converted = converted || entry.vertexBefore != entry.vertexAfter;
    if (Sync* sync = model.getSync()) sync->updateRecords(visited, lightModeChanged || converted, false, true);
    if (!visited.empty()) model.setModified(true);
    if (record)
    {
        auto command = std::make_unique<ShadeCommand>(model);
        command->faceEntries = faceEntries;
        command->vertexEntries = vertexEntries;
        command->flat = flat;
        command->lightMode = lightMode;
        command->creaseAngle = creaseAngle;
        model.getCommandHistory().add(std::move(command));
    }
    set->update(false);
    return !visited.empty();
}

// ------------------------------------------------------------ panel

Fl_Double_Window* ShadeToolUi::build()
{
    beginWindow(210, 630);
    outer = new Fl_Group(0, 0, 215, 635);
    outer->box(FL_FLAT_BOX);
    auto* frame = new Fl_Group(0, 0, 210, 235);
    frame->box(FL_THIN_UP_BOX);
    {
        auto* title = new Fl_Group(0, 0, 210, 15, "Shade");
        title->box(FL_THIN_UP_BOX);
        title->labelfont(FL_HELVETICA_BOLD);
        title->labelsize(11);
        title->align(FL_ALIGN_INSIDE);
        title->end();
        shadingGroup = new Fl_Group(17, 30, 175, 70);
        shadingGroup->box(FL_PLASTIC_DOWN_FRAME);
        {
            flatButton = new Fl_Round_Button(50, 35, 35, 20, "Flat");
            flatButton->type(FL_RADIO_BUTTON);
            flatButton->down_box(FL_ROUND_DOWN_BOX);
            flatButton->labelsize(11);
            flatButton->value(1);
            flatButton->callback(forward<ShadeToolUi, &ShadeToolUi::onFlat>);
            smoothButton = new Fl_Round_Button(111, 35, 54, 20, "Smooth");
            smoothButton->type(FL_RADIO_BUTTON);
            smoothButton->down_box(FL_ROUND_DOWN_BOX);
            smoothButton->labelsize(11);
            smoothButton->value(0);
            smoothButton->callback(forward<ShadeToolUi, &ShadeToolUi::onSmooth>);
            creaseAngle = new FittedText<Fl_Value_Input>(69, 73, 70, 20, "Crease Angle:");
            creaseAngle->labelsize(11);
            creaseAngle->textsize(11);
            creaseAngle->maximum(180);
            creaseAngle->value(180);
            creaseAngle->align(FL_ALIGN_TOP_LEFT);
            creaseAngle->deactivate();
        }
        shadingGroup->end();
        lightGroup = new Fl_Group(17, 110, 175, 80);
        lightGroup->box(FL_PLASTIC_DOWN_FRAME);
        {
            updateButton = new Fl_Check_Button(30, 120, 105, 20, "Update Light Mode");
            updateButton->down_box(FL_DOWN_BOX);
            updateButton->labelsize(11);
            updateButton->value(1);
            updateButton->callback(forward<ShadeToolUi, &ShadeToolUi::onUpdateLightMode>);
            lightMode = new Fl_Choice(31, 160, 150, 20, "Light Mode:");
            lightMode->labelsize(11);
            lightMode->textsize(11);
            lightMode->align(FL_ALIGN_TOP_LEFT);
            // Added one by one: a slash in an item would make a submenu.
            lightMode->add("Polygon Color Lit", 0, nullptr, nullptr, 0);
            lightMode->add("Vertex Color Lit", 0, nullptr, nullptr, 0);
            lightMode->value(0);
        }
        lightGroup->end();
        shadeButton = new Fl_Button(67, 200, 75, 23, "Shade");
        shadeButton->labelsize(11);
        shadeButton->callback(forward<ShadeToolUi, &ShadeToolUi::onShade>);
    }
    frame->end();
    endWindowFilledBy(outer);
    return window;
}

void ShadeToolUi::onFlat()
{
    if (smoothButton->value() == 1)
        creaseAngle->activate();
    else
        creaseAngle->deactivate();
}

void ShadeToolUi::onSmooth() { onFlat(); }

void ShadeToolUi::onUpdateLightMode()
{
    if (updateButton->value())
        lightMode->activate();
    else
        lightMode->deactivate();
}

void ShadeToolUi::onShade()
{
    tool->setFlat(flatButton->value() != 0);
    tool->setLightMode(updateButton->value() ? static_cast<int32_t>(lightMode->value()) : -1);
    tool->setCreaseAngle(creaseAngle->value());
    tool->recordOnNextApply = true;
    if (tool->canApply()) tool->run();
}

// ------------------------------------------------------------ tool

ShadeTool::ShadeTool()
{
    modifiesGeometry = true;
    ui = ToolWindow::open<ShadeToolUi>(this);
}

ShadeTool::~ShadeTool() { ui.reset(); }

bool ShadeTool::canApply() { return selection && selection->hasSelection(); }

bool ShadeTool::shade()
{
    run();
    return changed;
}

void ShadeTool::apply()
{
    if (!model) return;
    const bool record = recordOnNextApply;
    recordOnNextApply = false;
    if (operation.run(*model, record)) changed = true;
}

// ------------------------------------------------------------ command

ShadeCommand::ShadeCommand(ModelBase& document) : model(&document) { name = "Shade"; }

ShadeCommand::~ShadeCommand() = default;

void ShadeCommand::swap(bool undoing)
{
    Sync* sync = model ? model->getSync() : nullptr;
    if (!model || !sync) return;
    // A vertex several faces share has one entry per visit, each with the value from
    // just before it: undo goes back through them, redo forward.
    bool rebuild = false;
    const size_t n = vertexEntries.size();
    for (size_t k = 0; k < n; ++k)
    {
        shading::VertexNormalEntry& entry = vertexEntries[undoing ? n - 1 - k : k];
        if (entry.vertexBefore == entry.vertexAfter)
        {
            if (!shading::hasNormal(entry.vertexAfter.get())) continue;
            const osg::Vec3f now = shading::normalOf(entry.vertexAfter.get());
            shading::setNormalOf(entry.vertexAfter.get(), entry.normalBefore);
            entry.normalBefore = now;
            continue;
        }
        if (!entry.list) continue;
        rebuild = true;
        fltapi::Record* out = undoing ? entry.vertexAfter.get() : entry.vertexBefore.get();
        fltapi::Record* in = undoing ? entry.vertexBefore.get() : entry.vertexAfter.get();
        const int32_t at = entry.list->indexOf(out);
        if (at >= 0) entry.list->setVertex(at, in);
    }
    Sync::RecordSet faces;
    for (shading::FaceLightModeEntry& entry : faceEntries)
    {
        if (!entry.face) continue;
        const uint8_t now = static_cast<uint8_t>(entry.face->getLightMode());
        if (now != entry.lightMode) rebuild = true;
        entry.face->setLightMode(entry.lightMode);
        entry.lightMode = now;
        faces.insert(entry.face.get());
    }
    // Faces of a tree the history no longer shows have no display to bring in step.
    Sync::RecordSet shown;
    for (const auto& face : faces)
        if (face->getParent()) shown.insert(face);
    if (!shown.empty()) sync->updateRecords(shown, rebuild, false, true);
    model->setModified(true);
    if (SelectionSet* set = model->getSelectionSet()) set->update(false);
}

void ShadeCommand::undo() { swap(true); }

void ShadeCommand::redo() { swap(false); }

void ShadeCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    if (!newRecord || oldRecord == newRecord) return;
    const int op = newRecord->getOpcode();
    if (op == fltapi::FaceRecord::OPCODE)
    {
        auto* face = static_cast<fltapi::FaceRecord*>(newRecord);
        for (shading::FaceLightModeEntry& entry : faceEntries)
            if (entry.face.get() == oldRecord) entry.face = face;
        return;
    }
    if (!fltapi::isVertexOpcode(op) && op != fltapi::VertexListRecord::OPCODE) return;
    auto* list = dynamic_cast<fltapi::VertexListRecord*>(newRecord);
    for (shading::VertexNormalEntry& entry : vertexEntries)
    {
        if (entry.vertexBefore.get() == oldRecord) entry.vertexBefore = newRecord;
        if (entry.vertexAfter.get() == oldRecord) entry.vertexAfter = newRecord;
        if (list && entry.list.get() == oldRecord) entry.list = list;
    }
}

std::string ShadeCommand::getScriptText() const
{
    zelk::ostringstream out;
    out << "zelk.shade(" << (flat ? "true" : "false") << ", " << (lightMode > -1 ? "true" : "false") << ", "
        << (lightMode == 1 ? "true" : "false") << ", " << creaseAngle << ")";
    return out.str();
}

std::string ShadeCommand::getDescriptionText() const
{
    return "--\n"
           "-- zelk.shade(flat, updateLightMode, vertexColorLit, creaseAngle)\n"
           "-- Smooth or flat shades polygons in the selected geometry.\n"
           "-- flat: true if the polygons should be flat shaded.\n"
           "-- updateLightMode: true if the polygon light mode should be updated..\n"
           "-- vertexColorLit (optional, default false): true if the polygon light mode should be set to 'vertex "
           "color lit', false if 'polygon color lit'. Both require updateLightMode to be true.\n"
           "-- creaseAngle (optional, default 180): The crease angle to use when smooth shading.\n"
           "-- returns: true if any polygons were shaded.\n";
}
