// The preview, the polygons and the name numbering shared by the disk and sphere tools.
#include <tools/ShapeCreation.h>

#include <viewport/ViewportHooks.h>

#include <selection/Selection.h>
#include <selection/SelectionCommand.h>
#include <selection/SelectionSet.h>

#include <display/ModUserData.h>
#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>

#include <fltapi/FltFile.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/PrimNodeRecord.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/VertexRecords.h>

#include <osg/Depth>
#include <osg/LineStipple>
#include <osg/Material>
#include <osg/Point>
#include <osg/PolygonMode>
#include <osg/Program>

#include <cmath>
#include <limits>
#include <cstring>

namespace shapecreation {

namespace {

const osg::Vec4 ROLE_COLOURS[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};

/// One of the two passes of the preview: `black` draws lit by a black material.
void setPassState(osg::StateSet* state, bool black)
{
    // Protected as well: the tool's decoration group overrides lighting for its gizmos.
    const auto on = osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE | osg::StateAttribute::PROTECTED;
    const auto off = osg::StateAttribute::OFF | osg::StateAttribute::OVERRIDE | osg::StateAttribute::PROTECTED;
    state->setAttributeAndModes(new osg::Depth(osg::Depth::LESS, 0.0, 1.0, true), on);
    state->setRenderBinDetails(100, "RenderBin", osg::StateSet::USE_RENDERBIN_DETAILS);
    state->setAttributeAndModes(new osg::PolygonMode(osg::PolygonMode::FRONT_AND_BACK, osg::PolygonMode::LINE), on);
    state->setAttributeAndModes(new osg::LineStipple(1, black ? 0x0F0F : 0x70F0), on);
    auto* point = new osg::Point(black ? 6.0f : 4.0f);
    point->setDistanceAttenuation(osg::Vec3(1, 0, 0));
    state->setAttributeAndModes(point, on);
    state->setMode(GL_POINT_SMOOTH, off);
    for (unsigned unit = 0; unit < 8; ++unit) state->setTextureMode(unit, GL_TEXTURE_2D, off);
    state->setAttributeAndModes(new osg::Program, on);
    state->setMode(GL_LIGHTING, black ? on : off);
    state->setMode(GL_CULL_FACE, off);
    state->setMode(GL_DEPTH_TEST, off);
    state->setMode(GL_BLEND, off);
    state->setMode(GL_ALPHA_TEST, off);
    state->setMode(GL_LINE_STIPPLE, on);
    if (black)
    {
        auto* material = new osg::Material;
        material->setColorMode(osg::Material::OFF);
        const osg::Vec4 none(0, 0, 0, 1);
        material->setAmbient(osg::Material::FRONT_AND_BACK, none);
        material->setDiffuse(osg::Material::FRONT_AND_BACK, none);
        material->setSpecular(osg::Material::FRONT_AND_BACK, none);
        material->setEmission(osg::Material::FRONT_AND_BACK, none);
        state->setAttributeAndModes(material, on);
    }
}

/// Takes one registry entry of every name in a subtree.
class ReleaseNamesVisitor : public fltapi::RecordVisitor
{
public:
    explicit ReleaseNamesVisitor(fltapi::FltFile* file) : RecordVisitor(TRAVERSE_ALL), file(file) {}
    void apply(fltapi::PrimNodeRecord& record) override
    {
        const std::string name = record.getName();
        if (!name.empty() && name != "?") file->releaseName(name);
        traverse(record);
    }
    using fltapi::RecordVisitor::apply;

private:
    fltapi::FltFile* file;
};

} // namespace

// ------------------------------------------------------------ preview

ShapePreview::ShapePreview(osg::Group* parent_, osg::Vec3Array* outline, bool outlinePoints)
    : parent(parent_), root(new osg::Group), geode(new osg::Geode), markerGeometry(new osg::Geometry),
      markerVertices(new osg::Vec3Array), markerColors(new osg::Vec4Array), outlineGeometry(new osg::Geometry),
      outlineVertices(outline)
{
    // The same geode under two groups: drawn once with each group's state.
    osg::ref_ptr<osg::Group> black = new osg::Group, coloured = new osg::Group;
    setPassState(black->getOrCreateStateSet(), true);
    setPassState(coloured->getOrCreateStateSet(), false);
    black->addChild(geode.get());
    coloured->addChild(geode.get());
    root->addChild(black.get());
    root->addChild(coloured.get());

    markerGeometry->setUseDisplayList(false);
    markerGeometry->setDataVariance(osg::Object::DYNAMIC);
    markerGeometry->setVertexArray(markerVertices.get());
    markerGeometry->setColorArray(markerColors.get(), osg::Array::BIND_PER_VERTEX);
    outlineGeometry->setUseDisplayList(false);
    outlineGeometry->setDataVariance(osg::Object::DYNAMIC);
    outlineGeometry->setVertexArray(outlineVertices.get());
    osg::ref_ptr<osg::Vec4Array> white = new osg::Vec4Array;
    white->push_back(osg::Vec4(1, 1, 1, 1));
    outlineGeometry->setColorArray(white.get(), osg::Array::BIND_OVERALL);
    if (outlinePoints) outlinePrimitives.push_back(new osg::DrawArrays(GL_POINTS, 0, 0));
    outlinePrimitives.push_back(new osg::DrawArrays(GL_LINE_LOOP, 0, 0));
    geode->addDrawable(markerGeometry.get());
    geode->addDrawable(outlineGeometry.get());
    if (parent.valid()) parent->addChild(root.get());
}

ShapePreview::~ShapePreview()
{
    if (parent.valid()) parent->removeChild(root.get());
}

void ShapePreview::setMarker(Role role, const osg::Vec3d& point)
{
    for (size_t i = 0; i < markerRoles.size(); ++i)
        if (markerRoles[i] == role)
        {
            (*markerVertices)[i] = osg::Vec3(point);
            markersChanged();
            return;
        }
    markerRoles.push_back(role);
    markerVertices->push_back(osg::Vec3(point));
    markerColors->push_back(ROLE_COLOURS[role]);
    if (!markerPoints.valid())
    {
        markerPoints = new osg::DrawArrays(GL_POINTS, 0, 0);
        markerGeometry->addPrimitiveSet(markerPoints.get());
    }
    markersChanged();
}

void ShapePreview::moveMarker(Role role, const osg::Vec3d& delta)
{
    for (size_t i = 0; i < markerRoles.size(); ++i)
        if (markerRoles[i] == role)
        {
            (*markerVertices)[i] = osg::Vec3(osg::Vec3d((*markerVertices)[i]) + delta);
            markersChanged();
        }
}

void ShapePreview::markersChanged()
{
    if (markerPoints.valid()) markerPoints->setCount(static_cast<GLsizei>(markerVertices->size()));
    markerVertices->dirty();
    markerColors->dirty();
    markerGeometry->dirtyBound();
}

void ShapePreview::outlineChanged()
{
    if (outlineGeometry->getNumPrimitiveSets() == 0)
        for (const auto& primitive : outlinePrimitives) outlineGeometry->addPrimitiveSet(primitive.get());
    for (const auto& primitive : outlinePrimitives)
        primitive->setCount(static_cast<GLsizei>(outlineVertices->size()));
    outlineVertices->dirty();
    outlineGeometry->dirtyBound();
}

// ------------------------------------------------------------ polygons

bool isFinite(const osg::Vec3d& v) { return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z()); }

bool fitsFloat(const osg::Vec3d& v)
{
    const double most = std::numeric_limits<float>::max();
    return std::fabs(v.x()) <= most && std::fabs(v.y()) <= most && std::fabs(v.z()) <= most;
}

bool placeUnder(fltapi::PrimNodeRecord* parent, const osg::Vec3Array& outline, const char* shape,
                osg::Matrixd& toParent)
{
    const osg::Matrixd world = parent->getWorldMatrix();
    toParent = world.isIdentity() ? world : osg::Matrixd::inverse(world);
    for (const osg::Vec3& v : outline)
        if (!isFinite(toParent.preMult(osg::Vec3d(v))))
        {
            Messenger::instance()->warning(outOfRangeWarning(shape));
            return false;
        }
    return true;
}

std::string outOfRangeWarning(const char* shape)
{
    return std::string("The ") + shape + " was not created: its vertices would lie beyond the coordinates a model can hold.";
}

osg::ref_ptr<fltapi::FaceRecord> makeFace(ModelBase* model, const FaceColour& colour)
{
    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    fltapi::HeaderRecord* header = file ? file->getHeader() : nullptr;
    if (!header) return nullptr;
    osg::ref_ptr<fltapi::Record> made = file->createRecord(fltapi::FaceRecord::OPCODE);
    osg::ref_ptr<fltapi::FaceRecord> face = dynamic_cast<fltapi::FaceRecord*>(made.get());
    osg::ref_ptr<fltapi::Record> list = file->createRecord(fltapi::VertexListRecord::OPCODE);
    if (!face || !list) return nullptr;
    face->addChild(list.get(), true);
    // Its row in the hierarchy view starts collapsed: a shape can have many polygons.
    if (ModUserData* data = ModUserData::get(face.get())) data->setContracted(true);
    if (header->isPackedColorMode())
    {
        const uint32_t word = colour.explicitColor ? colour.packedColor : 0;
        fltapi::PackedColor packed;
        if (colour.explicitColor)
        {
            // As the face's field holds it: alpha, blue, green, red in memory.
            unsigned char bytes[4];
            std::memcpy(bytes, &word, sizeof bytes);
            packed.a = bytes[0];
            packed.b = bytes[1];
            packed.g = bytes[2];
            packed.r = bytes[3];
        }
        else
        {
            // The current colour comes as one word, red in the high byte.
            packed = fltapi::PackedColor::fromWord(model->getCurrentEntries().getCurrentPackedColor());
        }
        face->setPrimaryPackedColor(packed);
    }
    else
    {
        const CurrentEntriesBase& current = model->getCurrentEntries();
        const int32_t index = colour.explicitColor
                                  ? colour.colorIndex
                                  : current.getCurrentColorIndex() * 128 + current.getCurrentColorIntensity();
        face->setPrimaryColorIndex(static_cast<uint32_t>(index));
    }
    if (header->getField<uint8_t>(63) != 0) face->setTextureWhite(true);
    return face;
}

void addVertex(fltapi::FaceRecord* face, const osg::Vec3d& point)
{
    fltapi::FltFile* file = face ? face->getFltFile() : nullptr;
    fltapi::VertexListRecord* list = face ? face->getVertexList() : nullptr;
    if (!file || !list) return;
    osg::ref_ptr<fltapi::Record> vertex = file->createRecord(fltapi::VertexRecord::OPCODE);
    fltapi::setVertexCoordinates(vertex.get(), point);
    list->addVertex(vertex.get());
}

FaceColour colourOf(const fltapi::FaceRecord* face)
{
    FaceColour colour;
    colour.explicitColor = true;
    colour.colorIndex = face->getPrimaryColorIndex();
    colour.packedColor = face->getField<uint32_t>(56);
    return colour;
}

fltapi::PrimNodeRecord* currentParent(ModelBase* model)
{
    if (!model) return nullptr;
    if (fltapi::PrimNodeRecord* parent = model->getCurrentParent()) return parent;
    fltapi::FltFile* file = model->getFltFile();
    return file ? file->getHeader() : nullptr;
}

bool isChildOf(const fltapi::Record* record, const fltapi::PrimNodeRecord* parent)
{
    return record && parent && record->getParent() == parent && record->getPosition() >= 0;
}

bool isInDatabase(const fltapi::PrimNodeRecord* node, ModelBase* model)
{
    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    const fltapi::HeaderRecord* header = file ? file->getHeader() : nullptr;
    // A removed record keeps its parent link; its position tells that it left.
    for (const fltapi::PrimNodeRecord* at = node; at; at = at->getParent())
    {
        if (at == header) return true;
        if (!isChildOf(at, at->getParent())) return false;
    }
    return false;
}

// ------------------------------------------------------------ names

void NameNumbering::capture(fltapi::FltFile* file)
{
    fltapi::HeaderRecord* header = file ? file->getHeader() : nullptr;
    if (!header) return;
    captured = true;
    objectCounter = file->getNextObjectNumber();
    faceCounter = file->getNextFaceNumber();
    objectField = header->getField<uint16_t>(56);
    faceField = header->getField<uint16_t>(58);
}

void NameNumbering::restore(fltapi::FltFile* file) const
{
    fltapi::HeaderRecord* header = file ? file->getHeader() : nullptr;
    if (!captured || !header) return;
    file->setNextNumber(4, objectCounter);
    file->setNextNumber(5, faceCounter);
    header->setField<uint16_t>(56, objectField);
    header->setField<uint16_t>(58, faceField);
}

void releaseNames(fltapi::Record* record)
{
    fltapi::FltFile* file = record ? record->getFltFile() : nullptr;
    if (!file || !file->isNameRegistryOn()) return;
    ReleaseNamesVisitor visitor(file);
    record->accept(visitor);
}

// ------------------------------------------------------------ selection

SelectionCommand* beginSelectionChange(SelectionSet* set)
{
    if (!set) return nullptr;
    auto* change = new SelectionCommand(set);
    change->setOldSelection(set, set->getPivot(), set->isPivotValid());
    return change;
}

void finishSelectionChange(SelectionSet* set, SelectionCommand* change, Selection* selection)
{
    if (!set) return;
    set->setSelection(selection, false);
    if (change) change->setNewSelection(set, set->getPivot(), set->isPivotValid());
}

ShapeCommand::ShapeCommand(ModelBase* model_, Sync* sync_, const char* name_) : model(model_), sync(sync_)
{
    name = name_;
}

ShapeCommand::~ShapeCommand() = default;

void ShapeCommand::setMade(fltapi::PrimNodeRecord* record)
{
    made = record;
    parent = record ? record->getParent() : nullptr;
}

void ShapeCommand::recordOldSelection()
{
    SelectionSet* set = model ? model->getSelectionSet() : nullptr;
    if (set) selectionCommand.reset(beginSelectionChange(set));
}

void ShapeCommand::undo()
{
    if (!model || !sync || !made || !parent) return;
    // A shape that is no longer where it was made has nothing to take back here.
    if (!isChildOf(made.get(), parent.get())) return;
    if (selectionCommand) selectionCommand->undo();
    parent->removeChild(made.get());
    sync->removeRecords(parent.get(), {made}, true, false);
    releaseNames(made.get());
    numbering.restore(model->getFltFile());
    model->setModified(true);
}

void ShapeCommand::redo()
{
    if (!model || !sync || !parent) return;
    recordOldSelection();
    osg::ref_ptr<fltapi::PrimNodeRecord> now = remake(*model, parent.get());
    if (!now)
    {
        // The history keeps the old shape: nothing points at a record that is not there.
        Messenger::instance()->warning(remakeFailure());
        selectionCommand.reset();
        return;
    }
    replacing = true;
    swapInHistory(model->getCommandHistory(), made.get(), now.get());
    made = now;
    replacing = false;
    if (selectionCommand)
    {
        SelectionSet* set = model->getSelectionSet();
        selectionCommand->setNewSelection(set, set->getPivot(), set->isPivotValid());
    }
}

void ShapeCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    if (!model) return;
    if (!replacing && made.get() == oldRecord && newRecord && newRecord->getOpcode() == made->getOpcode())
        made = static_cast<fltapi::PrimNodeRecord*>(newRecord);
    if (parent.get() == oldRecord && newRecord && newRecord->asPrimNode()) parent = newRecord->asPrimNode();
    if (selectionCommand) selectionCommand->replaceRecord(oldRecord, newRecord);
}

ShapeTool::ShapeTool(const char* status, bool outlinePoints_)
    : outlineVertices(new osg::Vec3Array), outlinePoints(outlinePoints_)
{
    modifiesGeometry = false;
    if (!zelk::frameworkHooks().isScriptMode()) viewportHooks().setStatusText(status);
}

ShapeTool::~ShapeTool()
{
    if (!zelk::frameworkHooks().isScriptMode()) viewportHooks().setStatusText(std::string());
}

bool ShapeTool::finish()
{
    done();
    return true;
}

void ShapeTool::updateOutline()
{
    computeVertices();
    if (preview) preview->outlineChanged();
    redrawViewports();
}

void ShapeTool::refreshOutline()
{
    if (isReady()) updateOutline();
}

void ShapeTool::createPreview()
{
    if (!model) return;
    preview.reset(new ShapePreview(decorationGroup.get(), outlineVertices.get(), outlinePoints));
}

void ShapeTool::removePreview() { preview.reset(); }

} // namespace shapecreation
