#include <tools/ApplyMatrixCommand.h>
#include <framework/base/FloatRange.h>
#include <tools/ApplyMatrixTool.h>
#include <tools/ApplyMatrixUi.h>

#include <attributes/AttributeTool.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <viewport/ViewportHooks.h>

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>

#include <fltapi/FltFile.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/PrimNodeRecord.h>
#include <fltapi/TransformRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Value_Input.H>

#include <algorithm>
#include <cmath>

namespace {

const char* const STATUS_TEXT = "Select one group, object, LOD, external reference, light point system or switch "
                                "node and handle its transformation matrices.";

/// The field group of a kind; NUM_GROUPS for other opcodes.
ApplyMatrixUi::Group groupOf(int opcode)
{
    switch (opcode)
    {
    case fltapi::TranslateRecord::OPCODE: return ApplyMatrixUi::TRANSLATE;
    case fltapi::ScaleRecord::OPCODE: return ApplyMatrixUi::SCALE;
    case fltapi::RotateAboutEdgeRecord::OPCODE: return ApplyMatrixUi::ROTATE_ABOUT_EDGE;
    case fltapi::RotateAboutPointRecord::OPCODE: return ApplyMatrixUi::ROTATE_ABOUT_POINT;
    case fltapi::RotateScaleToPointRecord::OPCODE: return ApplyMatrixUi::ROTATE_SCALE_TO_POINT;
    case fltapi::PutTransformRecord::OPCODE: return ApplyMatrixUi::PUT;
    case fltapi::GeneralMatrixRecord::OPCODE: return ApplyMatrixUi::GENERAL_MATRIX;
    default: return ApplyMatrixUi::NUM_GROUPS;
    }
}

void setFields(Fl_Value_Input* const* fields, const osg::Vec3d& v)
{
    for (int i = 0; i < 3; ++i) fields[i]->value(v[i]);
}

void setFields(Fl_Value_Input* const* fields, const osg::Vec3f& v)
{
    for (int i = 0; i < 3; ++i) fields[i]->value(v[i]);
}

osg::Vec3d doubles(Fl_Value_Input* const* fields)
{
    return osg::Vec3d(fields[0]->value(), fields[1]->value(), fields[2]->value());
}

osg::Vec3f floats(Fl_Value_Input* const* fields)
{
    return osg::Vec3f(static_cast<float>(fields[0]->value()), static_cast<float>(fields[1]->value()),
                      static_cast<float>(fields[2]->value()));
}

bool finite(const osg::Vec3d& v) { return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z()); }
bool finite(const osg::Vec3f& v) { return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z()); }

/// The one record of a selection of that kind holding exactly one, or null.
template <class S>
fltapi::PrimNodeRecord* singleRecord(const SelectionSet& set)
{
    const auto* selection = dynamic_cast<const S*>(set.getSelection(typeid(S)));
    if (!selection || selection->getNumPrimitives() != 1) return nullptr;
    return *selection->getRecords().begin();
}

fltapi::PrimNodeRecord* singleLightPoint(const SelectionSet& set)
{
    const auto* lights = dynamic_cast<const LightPointSelection*>(set.getSelection(typeid(LightPointSelection)));
    if (!lights || lights->getNumPrimitives() != 1) return nullptr;
    if (!lights->getLightPoints().empty()) return *lights->getLightPoints().begin();
    return lights->getIndexedLightPoints().empty() ? nullptr : *lights->getIndexedLightPoints().begin();
}

} // namespace

const std::vector<int>& ApplyMatrixTool::transformationOpcodes()
{
    static const std::vector<int> opcodes = {78, 79, 76, 80, 81, 82, 94};
    return opcodes;
}

const char* ApplyMatrixTool::listText(int opcode)
{
    switch (opcode)
    {
    case 78: return "Translate";
    case 79: return "Scale";
    case 76: return "Rotate About Edge";
    case 80: return "Rotate About Point";
    case 81: return "Rotate And/Or Scale To Point";
    case 82: return "Put";
    case 94: return "General Matrix";
    default: return nullptr;
    }
}

fltapi::PrimNodeRecord* ApplyMatrixTool::findSelectedNode(const SelectionSet& set)
{
    for (auto find : {singleRecord<GroupSelection>, singleRecord<ObjectSelection>, singleRecord<LodSelection>,
                      singleRecord<ExternalSelection>, singleRecord<SwitchSelection>, singleLightPoint,
                      singleRecord<LightPointSystemSelection>, singleRecord<FaceSelection>})
        if (fltapi::PrimNodeRecord* found = find(set)) return found;
    return nullptr;
}

fltapi::PrimNodeRecord* ApplyMatrixTool::editedNode(const SelectionSet& set)
{
    const std::vector<Selection*> selections = set.getSelections();
    if (selections.size() != 1 || !selections.front() || selections.front()->getNumPrimitives() != 1) return nullptr;
    return findSelectedNode(set);
}

ApplyMatrixTool::ApplyMatrixTool()
{
    // The model takes the tool with external geometry selected; the apply refuses such a node itself.
    modifiesGeometry = false;
    if (!zelk::appHooks().isScriptMode()) viewportHooks().setStatusText(STATUS_TEXT);
}

ApplyMatrixTool::~ApplyMatrixTool()
{
    closeWindow();
    if (!zelk::appHooks().isScriptMode()) viewportHooks().setStatusText(std::string());
    attributes::cancelFlashes();
}

void ApplyMatrixTool::setMatrices(const RecordList& list)
{
    matrices = list;
    modified = true;
}

void ApplyMatrixTool::selectionChanged()
{
    updateGizmo();
    if (canApply()) run();
}

void ApplyMatrixTool::afterUndoRedo()
{
    if (canApply()) run();
}

bool ApplyMatrixTool::canApply() { return selection != nullptr; }

void ApplyMatrixTool::apply()
{
    if (selection->getNumSelections() == 0)
    {
        if (ui)
        {
            node = nullptr;
            closeWindow();
        }
        return;
    }
    if (loadMatrices()) refreshMatrixList(1);
}

bool ApplyMatrixTool::loadMatrices()
{
    if (!selection) return false;
    node = editedNode(*selection);
    if (!node)
    {
        closeWindow();
        return false;
    }
    matrices = ApplyMatrixOperation::copiesOf(*node);
    return true;
}

void ApplyMatrixTool::refreshMatrixList(int line)
{
    if (!ui)
    {
        ui = std::make_unique<ApplyMatrixUi>(this);
        ui->build();
        ui->placeInToolPanel(false);
    }
    ui->hideGroups();
    ui->clearLines();
    for (const auto& record : matrices)
        if (const char* text = listText(record->getOpcode())) ui->addLine(text, record.get());
    if (ui->lineCount() == 0) ui->hideGroups();
    else
    {
        if (line < 1 || line > ui->lineCount()) line = 1;
        ui->selectLine(line);
        showMatrixParameters(ui->lineRecord(line));
    }
    if (!zelk::appHooks().isScriptMode()) ui->window->show();
    ui->window->redraw();
}

int ApplyMatrixTool::selectedLine() const { return ui ? ui->selectedLine() : 0; }

fltapi::Record* ApplyMatrixTool::selectedRecord() const
{
    const int line = selectedLine();
    return line > 0 ? ui->lineRecord(line) : nullptr;
}

void ApplyMatrixTool::selectRecordLine(const fltapi::Record* record)
{
    for (int line = 1; line <= ui->lineCount(); ++line)
        if (ui->lineRecord(line) == record)
        {
            ui->selectLine(line);
            showMatrixParameters(const_cast<fltapi::Record*>(record));
            return;
        }
}

bool ApplyMatrixTool::selectMatrix(const int& index)
{
    if (!ui || ui->lineCount() == 0) return false;
    ui->selectLine(index == -1 ? ui->lineCount() : index + 1);
    ui->showSelected();
    return true;
}

fltapi::Record* ApplyMatrixTool::createMatrixRecord(int kind) const
{
    fltapi::FltFile* file = node ? node->getFltFile() : nullptr;
    if (!file) return nullptr;
    if (kind == 0)
    {
        static const int chosen[] = {78, 79, 76, 80, 94};
        const int item = ui ? ui->newKind->value() : -1;
        if (item < 0 || item > 4) return nullptr;
        kind = chosen[item];
    }
    if (groupOf(kind) == ApplyMatrixUi::NUM_GROUPS) return nullptr;
    return file->createRecord(kind);
}

void ApplyMatrixTool::insertMatrix(const bool& after, const int& kind)
{
    if (!model || !node || !node->getFltFile()) return;
    osg::ref_ptr<fltapi::Record> record = createMatrixRecord(kind);
    if (!record) return;
    if (const fltapi::Record* selected = selectedRecord())
    {
        auto it = std::find_if(matrices.begin(), matrices.end(),
                               [selected](const osg::ref_ptr<fltapi::Record>& r) { return r.get() == selected; });
        if (it == matrices.end()) return;
        matrices.insert(after ? it + 1 : it, record);
    }
    else
        matrices.push_back(record);
    refreshMatrixList(1);
    selectRecordLine(record.get());
    markModified();
}

void ApplyMatrixTool::addMatrixBefore(const int& kind)
{
    if (node) insertMatrix(false, kind);
}

void ApplyMatrixTool::addMatrixAfter(const int& kind)
{
    if (node) insertMatrix(true, kind);
}

void ApplyMatrixTool::removeSelectedMatrix()
{
    const int line = selectedLine();
    if (line == 0) return;
    if (fltapi::Record* record = selectedRecord())
    {
        const bool last = line == ui->lineCount();
        ui->selectLine(0);
        auto it = std::find_if(matrices.begin(), matrices.end(),
                               [record](const osg::ref_ptr<fltapi::Record>& r) { return r.get() == record; });
        if (it != matrices.end()) matrices.erase(it);
        ui->removeLine(line);
        refreshMatrixList(last ? ui->lineCount() : line);
    }
    markModified();
}

void ApplyMatrixTool::moveSelectedMatrixDown()
{
    const int line = selectedLine();
    if (!node || line == 0 || line >= ui->lineCount()) return;
    fltapi::Record* record = selectedRecord();
    auto it = std::find_if(matrices.begin(), matrices.end(),
                           [record](const osg::ref_ptr<fltapi::Record>& r) { return r.get() == record; });
    if (it == matrices.end() || it + 1 == matrices.end()) return;
    std::iter_swap(it, it + 1);
    refreshMatrixList(line + 1);
    markModified();
}

void ApplyMatrixTool::moveSelectedMatrixUp()
{
    const int line = selectedLine();
    if (!node || line <= 1) return;
    fltapi::Record* record = selectedRecord();
    auto it = std::find_if(matrices.begin(), matrices.end(),
                           [record](const osg::ref_ptr<fltapi::Record>& r) { return r.get() == record; });
    if (it == matrices.end() || it == matrices.begin()) return;
    std::iter_swap(it, it - 1);
    refreshMatrixList(line - 1);
    markModified();
}

void ApplyMatrixTool::markModified()
{
    if (ui)
    {
        ui->apply->activate();
        if (!modified) attributes::flashWidget(ui->apply);
    }
    modified = true;
}

// ------------------------------------------------------------ values

void ApplyMatrixTool::setTranslate(const double& fromX, const double& fromY, const double& fromZ,
                                   const double& deltaX, const double& deltaY, const double& deltaZ)
{
    if (!ui) return;
    setFields(ui->translate, osg::Vec3d(fromX, fromY, fromZ));
    setFields(ui->translate + 3, osg::Vec3d(deltaX, deltaY, deltaZ));
    updateSelectedMatrix();
}

void ApplyMatrixTool::setScale(const double& centerX, const double& centerY, const double& centerZ,
                               const float& scaleX, const float& scaleY, const float& scaleZ)
{
    if (!ui) return;
    setFields(ui->scale, osg::Vec3d(centerX, centerY, centerZ));
    setFields(ui->scale + 3, osg::Vec3f(scaleX, scaleY, scaleZ));
    updateSelectedMatrix();
}

void ApplyMatrixTool::setRotateAboutEdge(const double& point1X, const double& point1Y, const double& point1Z,
                                         const double& point2X, const double& point2Y, const double& point2Z,
                                         const float& angle)
{
    if (!ui) return;
    setFields(ui->rotateAboutEdge, osg::Vec3d(point1X, point1Y, point1Z));
    setFields(ui->rotateAboutEdge + 3, osg::Vec3d(point2X, point2Y, point2Z));
    ui->rotateAboutEdge[6]->value(angle);
    updateSelectedMatrix();
}

void ApplyMatrixTool::setRotateAboutPoint(const double& centerX, const double& centerY, const double& centerZ,
                                          const float& axisI, const float& axisJ, const float& axisK,
                                          const float& angle)
{
    if (!ui) return;
    setFields(ui->rotateAboutPoint, osg::Vec3d(centerX, centerY, centerZ));
    setFields(ui->rotateAboutPoint + 3, osg::Vec3f(axisI, axisJ, axisK));
    ui->rotateAboutPoint[6]->value(angle);
    updateSelectedMatrix();
}

void ApplyMatrixTool::setGeneralMatrix(const std::array<float, 16>& values)
{
    if (!ui) return;
    for (int k = 0; k < 16; ++k) ui->generalMatrix[k]->value(values[k]);
    updateSelectedMatrix();
}

void ApplyMatrixTool::updateSelectedMatrix()
{
    if (!node || !model) return;
    fltapi::Record* record = selectedRecord();
    if (!record) return;
    MatrixParameters values;
    getMatrixParameters(values);
    const int written = writeMatrixValues(*record, values);
    // Kinds kept from files are never edited here.
    if (written < 0) return;
    if (written == 0)
    {
        // A record holds numbers only: the entry keeps its last values.
        showMatrixParameters(record);
        return;
    }
    markModified();
}

int ApplyMatrixTool::writeMatrixValues(fltapi::Record& record, const MatrixParameters& p)
{
    bool valid = true;
    switch (record.getOpcode())
    {
    case fltapi::TranslateRecord::OPCODE:
    {
        if (!(valid = finite(p.from) && finite(p.delta))) break;
        auto& translate = static_cast<fltapi::TranslateRecord&>(record);
        translate.setFromPoint(p.from);
        translate.setDelta(p.delta);
        break;
    }
    case fltapi::ScaleRecord::OPCODE:
    {
        if (!(valid = finite(p.center) && finite(p.scale))) break;
        auto& scale = static_cast<fltapi::ScaleRecord&>(record);
        scale.setScaleCenter(p.center);
        scale.setScale(p.scale);
        break;
    }
    case fltapi::RotateAboutEdgeRecord::OPCODE:
    {
        if (!(valid = finite(p.point1) && finite(p.point2) && std::isfinite(p.angle))) break;
        auto& rotate = static_cast<fltapi::RotateAboutEdgeRecord&>(record);
        rotate.setFirstPoint(p.point1);
        rotate.setSecondPoint(p.point2);
        rotate.setAngle(p.angle);
        break;
    }
    case fltapi::RotateAboutPointRecord::OPCODE:
    {
        if (!(valid = finite(p.center) && finite(p.axis) && std::isfinite(p.angle))) break;
        auto& rotate = static_cast<fltapi::RotateAboutPointRecord&>(record);
        rotate.setRotationCenter(p.center);
        rotate.setAxis(p.axis);
        rotate.setAngle(p.angle);
        break;
    }
    case fltapi::GeneralMatrixRecord::OPCODE:
    {
        for (int k = 0; k < 16 && valid; ++k) valid = std::isfinite(p.matrix[k]);
        if (!valid) break;
        auto& matrix = static_cast<fltapi::GeneralMatrixRecord&>(record);
        for (int k = 0; k < 16; ++k) matrix.setMatrixElement(k / 4, k % 4, p.matrix[k]);
        break;
    }
    default: return -1;
    }
    if (valid) return 1;
    Messenger::instance()->warning("Can't use a value that is not a finite number in a transformation.");
    return 0;
}

void ApplyMatrixTool::showMatrixParameters(fltapi::Record* record)
{
    if (!ui) return;
    ui->hideGroups();
    const ApplyMatrixUi::Group group = record ? groupOf(record->getOpcode()) : ApplyMatrixUi::NUM_GROUPS;
    if (group == ApplyMatrixUi::NUM_GROUPS) return;
    ui->groups[group]->show();
    switch (group)
    {
    case ApplyMatrixUi::TRANSLATE:
    {
        const auto* r = static_cast<const fltapi::TranslateRecord*>(record);
        setFields(ui->translate, r->getFromPoint());
        setFields(ui->translate + 3, r->getDelta());
        break;
    }
    case ApplyMatrixUi::SCALE:
    {
        const auto* r = static_cast<const fltapi::ScaleRecord*>(record);
        setFields(ui->scale, r->getScaleCenter());
        setFields(ui->scale + 3, r->getScale());
        break;
    }
    case ApplyMatrixUi::ROTATE_ABOUT_EDGE:
    {
        const auto* r = static_cast<const fltapi::RotateAboutEdgeRecord*>(record);
        setFields(ui->rotateAboutEdge, r->getFirstPoint());
        setFields(ui->rotateAboutEdge + 3, r->getSecondPoint());
        ui->rotateAboutEdge[6]->value(r->getAngle());
        break;
    }
    case ApplyMatrixUi::ROTATE_ABOUT_POINT:
    {
        const auto* r = static_cast<const fltapi::RotateAboutPointRecord*>(record);
        setFields(ui->rotateAboutPoint, r->getRotationCenter());
        setFields(ui->rotateAboutPoint + 3, r->getAxis());
        ui->rotateAboutPoint[6]->value(r->getAngle());
        break;
    }
    case ApplyMatrixUi::ROTATE_SCALE_TO_POINT:
    {
        const auto* r = static_cast<const fltapi::RotateScaleToPointRecord*>(record);
        setFields(ui->rotateScaleToPoint, r->getScaleCenter());
        setFields(ui->rotateScaleToPoint + 3, r->getReferencePoint());
        setFields(ui->rotateScaleToPoint + 6, r->getToPoint());
        ui->rotateScaleToPoint[9]->value(r->getScaleInDirection());
        ui->rotateScaleToPoint[10]->value(r->getOverallScale());
        ui->rotateScaleToPoint[11]->value(r->getAngle());
        break;
    }
    case ApplyMatrixUi::PUT:
    {
        const auto* r = static_cast<const fltapi::PutTransformRecord*>(record);
        const osg::Vec3d points[6] = {r->getFromOrigin(), r->getFromAlign(), r->getFromTrack(),
                                      r->getToOrigin(),   r->getToAlign(),   r->getToTrack()};
        for (int i = 0; i < 6; ++i) setFields(ui->put + 3 * i, points[i]);
        break;
    }
    case ApplyMatrixUi::GENERAL_MATRIX:
    {
        float values[16];
        fltapi::getTransformMatrix(record, values);
        for (int k = 0; k < 16; ++k) ui->generalMatrix[k]->value(values[k]);
        break;
    }
    default: break;
    }
    ui->window->redraw();
}

void ApplyMatrixTool::getMatrixParameters(MatrixParameters& p) const
{
    p = MatrixParameters();
    const fltapi::Record* record = selectedRecord();
    if (!record) return;
    p.kind = record->getOpcode();
    // As the fields are written into records: a value past single precision is no finite number.
    auto f = [](const Fl_Value_Input* field) { return static_cast<float>(field->value()); };
    switch (groupOf(p.kind))
    {
    case ApplyMatrixUi::TRANSLATE:
        p.from = doubles(ui->translate);
        p.delta = doubles(ui->translate + 3);
        break;
    case ApplyMatrixUi::SCALE:
        p.center = doubles(ui->scale);
        p.scale = floats(ui->scale + 3);
        break;
    case ApplyMatrixUi::ROTATE_ABOUT_EDGE:
        p.point1 = doubles(ui->rotateAboutEdge);
        p.point2 = doubles(ui->rotateAboutEdge + 3);
        p.angle = f(ui->rotateAboutEdge[6]);
        break;
    case ApplyMatrixUi::ROTATE_ABOUT_POINT:
        p.center = doubles(ui->rotateAboutPoint);
        p.axis = floats(ui->rotateAboutPoint + 3);
        p.angle = f(ui->rotateAboutPoint[6]);
        break;
    case ApplyMatrixUi::ROTATE_SCALE_TO_POINT:
        p.center = doubles(ui->rotateScaleToPoint);
        p.reference = doubles(ui->rotateScaleToPoint + 3);
        p.toPoint = doubles(ui->rotateScaleToPoint + 6);
        p.axisScale = f(ui->rotateScaleToPoint[9]);
        p.overallScale = f(ui->rotateScaleToPoint[10]);
        p.angle = f(ui->rotateScaleToPoint[11]);
        break;
    case ApplyMatrixUi::PUT:
        for (int i = 0; i < 6; ++i) p.put[i] = doubles(ui->put + 3 * i);
        break;
    case ApplyMatrixUi::GENERAL_MATRIX:
        for (int k = 0; k < 16; ++k) p.matrix[k] = f(ui->generalMatrix[k]);
        break;
    default: break;
    }
}

void ApplyMatrixTool::parametersOf(const fltapi::Record* record, MatrixParameters& p)
{
    p = MatrixParameters();
    if (!record) return;
    p.kind = record->getOpcode();
    // Through single precision as the window's fields give them back.
    auto f = [](double value) { return zelk::toFloat(value); };
    switch (groupOf(p.kind))
    {
    case ApplyMatrixUi::TRANSLATE:
    {
        const auto* r = static_cast<const fltapi::TranslateRecord*>(record);
        p.from = r->getFromPoint();
        p.delta = r->getDelta();
        break;
    }
    case ApplyMatrixUi::SCALE:
    {
        const auto* r = static_cast<const fltapi::ScaleRecord*>(record);
        p.center = r->getScaleCenter();
        p.scale = r->getScale();
        break;
    }
    case ApplyMatrixUi::ROTATE_ABOUT_EDGE:
    {
        const auto* r = static_cast<const fltapi::RotateAboutEdgeRecord*>(record);
        p.point1 = r->getFirstPoint();
        p.point2 = r->getSecondPoint();
        p.angle = f(r->getAngle());
        break;
    }
    case ApplyMatrixUi::ROTATE_ABOUT_POINT:
    {
        const auto* r = static_cast<const fltapi::RotateAboutPointRecord*>(record);
        p.center = r->getRotationCenter();
        p.axis = r->getAxis();
        p.angle = f(r->getAngle());
        break;
    }
    case ApplyMatrixUi::ROTATE_SCALE_TO_POINT:
    {
        const auto* r = static_cast<const fltapi::RotateScaleToPointRecord*>(record);
        p.center = r->getScaleCenter();
        p.reference = r->getReferencePoint();
        p.toPoint = r->getToPoint();
        p.axisScale = f(r->getScaleInDirection());
        p.overallScale = f(r->getOverallScale());
        p.angle = f(r->getAngle());
        break;
    }
    case ApplyMatrixUi::PUT:
    {
        const auto* r = static_cast<const fltapi::PutTransformRecord*>(record);
        const osg::Vec3d points[6] = {r->getFromOrigin(), r->getFromAlign(), r->getFromTrack(),
                                      r->getToOrigin(),   r->getToAlign(),   r->getToTrack()};
        for (int i = 0; i < 6; ++i) p.put[i] = points[i];
        break;
    }
    case ApplyMatrixUi::GENERAL_MATRIX:
    {
        float values[16];
        fltapi::getTransformMatrix(record, values);
        for (int k = 0; k < 16; ++k) p.matrix[k] = f(values[k]);
        break;
    }
    default: break;
    }
}

osg::ref_ptr<fltapi::Record> ApplyMatrixTool::createMatrix(fltapi::FltFile& file, const MatrixParameters& p)
{
    const ApplyMatrixUi::Group group = groupOf(p.kind);
    if (group != ApplyMatrixUi::TRANSLATE && group != ApplyMatrixUi::SCALE &&
        group != ApplyMatrixUi::ROTATE_ABOUT_EDGE && group != ApplyMatrixUi::ROTATE_ABOUT_POINT &&
        group != ApplyMatrixUi::GENERAL_MATRIX)
        return nullptr;
    osg::ref_ptr<fltapi::Record> record = file.createRecord(p.kind);
    if (record) writeMatrixValues(*record, p);
    return record;
}

int ApplyMatrixTool::getSelectedMatrixType() const
{
    const fltapi::Record* record = selectedRecord();
    return record ? record->getOpcode() : 0;
}

// ------------------------------------------------------------ writing the list

bool ApplyMatrixTool::applyMatrices()
{
    if (!node) return false;
    ApplyMatrixOperation operation;
    operation.node = node;
    operation.matrices = matrices;
    if (!operation.canWrite() || !modified || !model) return false;
    if (!operation.run(*model, recordOnNextApply)) return false;
    recordOnNextApply = false;
    // The list goes on with copies: the placed records belong to the node now.
    matrices = operation.copies();
    if (ui)
        for (size_t k = 0; k < matrices.size(); ++k)
            if (matrices[k] != operation.matrices[k])
                for (int line = 1; line <= ui->lineCount(); ++line)
                    if (ui->lineRecord(line) == operation.matrices[k].get()) ui->setLineRecord(line, matrices[k].get());
    modified = false;
    return true;
}

// ------------------------------------------------------------ operation

ApplyMatrixOperation::RecordList ApplyMatrixOperation::copiesOf(fltapi::PrimNodeRecord& node)
{
    RecordList list;
    for (fltapi::Record* record : node.getChildrenWithOpcodes(ApplyMatrixTool::transformationOpcodes()))
        if (fltapi::Record* copy = record->clone(record->getFltFile())) list.emplace_back(copy);
    return list;
}

ApplyMatrixOperation::RecordList ApplyMatrixOperation::copies() const
{
    fltapi::FltFile* file = node ? node->getFltFile() : nullptr;
    RecordList list;
    list.reserve(matrices.size());
    for (const auto& record : matrices)
    {
        osg::ref_ptr<fltapi::Record> copy = file ? record->clone(file) : nullptr;
        list.push_back(copy ? copy : record);
    }
    return list;
}

void ApplyMatrixOperation::putMatrixRecord(fltapi::PrimNodeRecord& node, fltapi::Record* matrix)
{
    fltapi::Record* current = node.getFirstChildWithOpcode(fltapi::MatrixRecord::OPCODE);
    if (current == matrix) return;
    if (current && matrix)
        node.replaceChild(current, matrix);
    else if (current)
        node.removeChild(current);
    else
    {
        // Where a write places it: ahead of the list, before the first primary child.
        const std::vector<fltapi::Record*> list = node.getChildrenWithOpcodes(ApplyMatrixTool::transformationOpcodes());
        fltapi::Record* anchor = list.empty() ? node.getFirstPrimaryChild() : list.front();
        if (anchor)
            node.insertChildBefore(matrix, anchor);
        else
            node.addChild(matrix, true);
    }
}

bool ApplyMatrixOperation::canWrite() const
{
    if (!node) return false;
    if (node->isExternallyReferenced())
    {
        Messenger::instance()->warning("Can't apply transformation matrix to externally referenced geometry.");
        return false;
    }
    return node->getFltFile() != nullptr;
}

bool ApplyMatrixOperation::run(ModelBase& model, bool record) const
{
    fltapi::FltFile* file = node ? node->getFltFile() : nullptr;
    if (!file) return false;
    // The Matrix record keeps single precision: a product that does not fit is refused whole.
    const osg::Matrixd combined = fltapi::composeTransformations(matrices);
    for (int k = 0; k < 16; ++k)
        if (!std::isfinite(static_cast<float>(combined.ptr()[k])))
        {
            Messenger::instance()->warning(
                "Can't apply transformation matrix: the combined matrix does not hold finite numbers.");
            return false;
        }

    struct Busy
    {
        Busy() { zelk::frameworkHooks().beginBusy(); }
        ~Busy() { zelk::frameworkHooks().endBusy(); }
    } busy;

    const RecordList old = node->getChildRefsWithOpcodes(ApplyMatrixTool::transformationOpcodes());
    std::vector<fltapi::Record*> plain;
    for (const auto& entry : old) plain.push_back(entry.get());
    node->removeChildRefs(plain);
    const osg::ref_ptr<fltapi::MatrixRecord> oldMatrix =
        dynamic_cast<fltapi::MatrixRecord*>(node->getFirstChildWithOpcode(fltapi::MatrixRecord::OPCODE));
    if (oldMatrix) node->removeChild(oldMatrix.get());

    fltapi::Record* anchor = node->getFirstPrimaryChild();
    auto place = [this, anchor](fltapi::Record* placed) {
        if (anchor) node->insertChildBefore(placed, anchor);
        else node->addChild(placed, true);
    };
    if (!matrices.empty())
    {
        osg::ref_ptr<fltapi::Record> matrix = file->createRecord(fltapi::MatrixRecord::OPCODE);
        place(matrix.get());
        // The node's first Matrix record is the one that places it.
        if (auto* first =
                dynamic_cast<fltapi::MatrixRecord*>(node->getFirstChildWithOpcode(fltapi::MatrixRecord::OPCODE)))
            first->setMatrix(combined);
    }
    for (const auto& entry : matrices) place(entry.get());

    if (Sync* sync = model.getSync()) sync->updateRecord(node, false, false);
    if (SelectionSet* selection = model.getSelectionSet())
    {
        if (updatePivot) selection->updatePivot();
        selection->update(false);
    }
    if (record)
    {
        auto command = std::make_unique<ApplyMatrixCommand>(&model, model.getSync());
        command->setNode(node);
        command->setRemovedRecords(old);
        command->setPlacedRecords(matrices);
        command->setRemovedMatrix(oldMatrix.get());
        model.getCommandHistory().add(std::move(command));
    }
    model.setModified(true);
    return true;
}

void ApplyMatrixTool::closeWindow()
{
    if (!ui) return;
    // A pending flash must not reach the deleted button.
    attributes::cancelFlashes();
    ui.reset();
}
