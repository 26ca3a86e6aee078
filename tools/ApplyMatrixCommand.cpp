#include <tools/ApplyMatrixCommand.h>
#include <tools/ApplyMatrixTool.h>

#include <display/DisplaySync.h>

#include <framework/base/ostringstream.h>

#include <fltapi/PrimNodeRecord.h>
#include <fltapi/TransformRecords.h>

#include <algorithm>

namespace {

void writeVector(zelk::ostringstream& out, const osg::Vec3d& v)
{
    out << ", " << v.x() << ", " << v.y() << ", " << v.z();
}

void writeVector(zelk::ostringstream& out, const osg::Vec3f& v)
{
    out << ", " << v.x() << ", " << v.y() << ", " << v.z();
}

/// The add line of `record`; false for kinds that scripts cannot add.
bool writeAddLine(zelk::ostringstream& out, const fltapi::Record& record)
{
    switch (record.getOpcode())
    {
    case fltapi::TranslateRecord::OPCODE:
    {
        const auto& r = static_cast<const fltapi::TranslateRecord&>(record);
        out << "zelk.addTransformationMatrix(\"TRANSLATE\"";
        writeVector(out, r.getFromPoint());
        writeVector(out, r.getDelta());
        break;
    }
    case fltapi::ScaleRecord::OPCODE:
    {
        const auto& r = static_cast<const fltapi::ScaleRecord&>(record);
        out << "zelk.addTransformationMatrix(\"SCALE\"";
        writeVector(out, r.getScaleCenter());
        writeVector(out, r.getScale());
        break;
    }
    case fltapi::RotateAboutEdgeRecord::OPCODE:
    {
        const auto& r = static_cast<const fltapi::RotateAboutEdgeRecord&>(record);
        out << "zelk.addTransformationMatrix(\"ROTATE_ABOUT_EDGE\"";
        writeVector(out, r.getFirstPoint());
        writeVector(out, r.getSecondPoint());
        out << ", " << r.getAngle();
        break;
    }
    case fltapi::RotateAboutPointRecord::OPCODE:
    {
        const auto& r = static_cast<const fltapi::RotateAboutPointRecord&>(record);
        out << "zelk.addTransformationMatrix(\"ROTATE_ABOUT_POINT\"";
        writeVector(out, r.getRotationCenter());
        writeVector(out, r.getAxis());
        out << ", " << r.getAngle();
        break;
    }
    case fltapi::GeneralMatrixRecord::OPCODE:
    {
        float values[16];
        fltapi::getTransformMatrix(&record, values);
        out << "zelk.addTransformationMatrix(\"GENERAL_MATRIX\"";
        for (float value : values) out << ", " << value;
        break;
    }
    default: return false;
    }
    out << ")";
    return true;
}

bool isNodeKind(int opcode)
{
    static const int kinds[] = {2, 4, 73, 63, 96, 131, 5, 111};
    return std::find(std::begin(kinds), std::end(kinds), opcode) != std::end(kinds);
}

} // namespace

ApplyMatrixCommand::ApplyMatrixCommand(ModelBase* model, Sync* sync) : model(model), sync(sync)
{
    name = "Apply Transformation Matrix";
}

ApplyMatrixCommand::~ApplyMatrixCommand() = default;

void ApplyMatrixCommand::setNode(fltapi::PrimNodeRecord* record) { node = record; }
fltapi::PrimNodeRecord* ApplyMatrixCommand::getNode() const { return node.get(); }

void ApplyMatrixCommand::undo() { swapAndApply(); }
void ApplyMatrixCommand::redo() { swapAndApply(); }

void ApplyMatrixCommand::swapAndApply()
{
    if (!node || !model) return;
    std::swap(removed, placed);
    ApplyMatrixOperation operation;
    operation.node = node.get();
    operation.matrices = placed;
    const osg::ref_ptr<fltapi::Record> matrixBefore = node->getFirstChildWithOpcode(fltapi::MatrixRecord::OPCODE);
    // Only after a write that took: a refused one leaves the lists where they were.
    if (!operation.canWrite() || !operation.run(*model, false))
    {
        std::swap(removed, placed);
        return;
    }
    placed = operation.copies();
    // The Matrix record the other state had, in place of the one made from the list.
    ApplyMatrixOperation::putMatrixRecord(*node, otherMatrix.get());
    otherMatrix = matrixBefore;
    if (sync) sync->updateRecord(node.get(), false, false);
}

void ApplyMatrixCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    if (!model || !newRecord) return;
    if (oldRecord == node.get() && newRecord->isPrimary() && isNodeKind(newRecord->getOpcode()))
        node = newRecord->asPrimNode();
    const std::vector<int>& kinds = ApplyMatrixTool::transformationOpcodes();
    if (std::find(kinds.begin(), kinds.end(), newRecord->getOpcode()) == kinds.end()) return;
    for (auto& record : removed)
        if (record.get() == oldRecord) record = newRecord;
}

std::string ApplyMatrixCommand::getScriptText() const
{
    zelk::ostringstream out;
    out << "zelk.clearTransformationMatrices()\n";
    bool first = true;
    for (const auto& record : placed)
    {
        if (!record) continue;
        zelk::ostringstream line;
        if (!writeAddLine(line, *record)) continue;
        if (!first) out << "\n";
        out << line.str();
        first = false;
    }
    out << "\n";
    return out.str();
}

std::string ApplyMatrixCommand::getDescriptionText() const
{
    std::string text = "-- NOTE: " + name + " records multiple script functions below,\n";
    text += "--       hence the multiple descriptions:\n"
            "--\n"
            "-- zelk.clearTransformationMatrices()\n"
            "-- Clears all transformation matrices from the selected node.\n"
            "-- returns: true if any transformation matrices were cleared.\n"
            "--\n"
            "-- zelk.addTransformationMatrix(type, ...\n"
            "-- TRANSLATE:                   fromX, fromY, fromZ,\n"
            "--                              deltaX, deltaY, deltaZ,\n"
            "-- SCALE:                       centerX, centerY, centerZ,\n"
            "--                              scaleX, scaleY, scaleZ,\n"
            "-- ROTATE_ABOUT_EDGE:           point1X, point1Y, point1Z,\n"
            "--                              point2X, point2Y, point2Z,\n"
            "--                              angle,\n"
            "-- ROTATE_ABOUT_POINT:          centerX, centerY, centerZ,\n"
            "--                              axisX, axisY, axisZ,\n"
            "--                              angle,\n"
            "-- GENERAL_MATRIX:              m00, m01, m02, m03,\n"
            "--                              m10, m11, m12, m13,\n"
            "--                              m20, m21, m22, m23,\n"
            "--                              m30, m31, m32, m33,\n"
            "--                              ..., index)\n"
            "-- Applies a transformation matrix of a given type to the selected node.\n"
            "-- type: The type of transformation as a string, one of the following:\n"
            "--   \"TRANSLATE\"\n"
            "--   \"SCALE\"\n"
            "--   \"ROTATE_ABOUT_EDGE\"\n"
            "--   \"ROTATE_ABOUT_POINT\"\n"
            "--   \"GENERAL_MATRIX\"\n"
            "-- fromX, fromY, fromZ: The reference 'from' position of a translation. Not used in the calculation.\n"
            "-- deltaX, deltaY, deltaZ: The translation distance.\n"
            "-- centerX, centerY, centerZ: The center of a scale or a rotate-about-point transformation.\n"
            "-- scaleX, scaleY, scaleZ: The scale factors in X, Y and Z.\n"
            "-- point1X, point1Y, point1Z: The 'from' point of the edge about which to rotate.\n"
            "-- point2X, point2Y, point2Z: The 'to' point of the edge about which to rotate.\n"
            "-- angle: The angle in degrees with which the rotation is performed.\n"
            "-- axisX, axisY, axisZ: The axis around which the rotation is to be performed.\n"
            "-- mXY: The value at column X and row Y of the general transformation matrix.\n"
            "-- index (optional, default last): The zero-based index at which the new transformation matrix is to "
            "be added.\n"
            "-- returns: true if a transformation matrix was added.\n";
    return text;
}
