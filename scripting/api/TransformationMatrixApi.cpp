// zelk.getNumTransformationMatrices ... zelk.getAccumulatedTransformationMatrix: the
// transformation records of the one selected node. Each edit changes a copy of the
// node's list and writes it through the apply-matrix operation, so that it is the
// same undoable command, recording the same lines, as an edit in the tool's window.
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <tools/ApplyMatrixTool.h>
#include <tools/EliminateMatricesTool.h>

#include <selection/SelectionSet.h>

#include <framework/base/FloatRange.h>
#include <framework/base/Messenger.h>
#include <framework/base/Util.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimNodeRecord.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

using namespace scriptapi;

// Named: the unity build joins this file with the other areas' files.
namespace transformapi {

/// The index value that appends.
const int APPEND = -999;

SelectionSet* selectionSet()
{
    ScriptRunner* r = runner();
    return r ? r->getSelectionSet() : nullptr;
}

void warn(const char* text) { Messenger::instance()->warning(text); }

/// The number of transformation records of the one selected node; 0 (with the
/// warning when the selection is not one primitive) otherwise.
int countMatrices()
{
    SelectionSet* set = selectionSet();
    if (!set) return 0;
    if (set->getNumPrimitives() != 1)
    {
        warn("Can only retrieve number of transformation matrices from one single node, returning 0.");
        return 0;
    }
    fltapi::PrimNodeRecord* node = ApplyMatrixTool::findSelectedNode(*set);
    return node ? static_cast<int>(node->getChildrenWithOpcodes(ApplyMatrixTool::transformationOpcodes()).size())
                : 0;
}

/// The frame of every list function: the one-node check, a copy of the selected
/// node's list, the edit (true when it changed the list), and the write of the list.
bool editList(bool record, const char* singleNodeWarning,
              const std::function<bool(ApplyMatrixOperation&)>& edit)
{
    SelectionSet* set = selectionSet();
    ModelBase* model = scriptModel();
    if (!set || !model) return false;
    if (set->getNumPrimitives() != 1)
    {
        warn(singleNodeWarning);
        return false;
    }
    ApplyMatrixOperation operation;
    operation.node = ApplyMatrixTool::editedNode(*set);
    if (!operation.node) return false;
    operation.matrices = ApplyMatrixOperation::copiesOf(*operation.node);
    const bool changed = edit(operation);
    return operation.canWrite() && changed && operation.run(*model, record);
}

/// Reads entry `index` of the selected node's list, without recording.
void readEntry(int index, const char* singleNodeWarning, ApplyMatrixTool::MatrixParameters& parameters)
{
    editList(false, singleNodeWarning, [index, &parameters](ApplyMatrixOperation& operation) {
        const auto& list = operation.matrices;
        const bool inList = index >= 0 && static_cast<size_t>(index) < list.size();
        ApplyMatrixTool::parametersOf(inList ? list[static_cast<size_t>(index)].get() : nullptr, parameters);
        return false;
    });
}

/// Argument `index` as a number that a record can hold; a value that is not finite
/// (or too large for single precision when `single`) raises an error before anything changes.
double checkValue(lua_State* L, int index, bool single)
{
    const double value = checkNumber(L, index);
    if (!std::isfinite(value) || (single && !zelk::fitsFloat(value)))
        raise(L, "Invalid transformation value.");
    return value;
}

int getNumTransformationMatrices(lua_State* L)
{
    lua_pushinteger(L, countMatrices());
    return 1;
}

int getTransformationMatrixType(lua_State* L)
{
    const int index = checkInteger(L, 1);
    if (index < 0 || !selectionSet() || !scriptModel()) return pushString(L, std::string());
    ApplyMatrixTool::MatrixParameters p;
    readEntry(index, "Can only retrieve type of transformation matrix from one single node.", p);
    return pushString(L, Util::transformTypeToString(p.kind));
}

int pushFloats(lua_State* L, std::initializer_list<float> values)
{
    for (float value : values) lua_pushnumber(L, value);
    return static_cast<int>(values.size());
}

int getTransformationMatrix(lua_State* L)
{
    const int index = checkInteger(L, 1);
    if (!selectionSet() || !scriptModel()) return pushString(L, std::string());
    if (index < 0 || index >= countMatrices())
    {
        warn("Invalid index for retrieving transformation matrix.");
        return pushString(L, std::string());
    }
    ApplyMatrixTool::MatrixParameters p;
    readEntry(index, "Can only retrieve transformation matrix from one single node.", p);
    const std::string name = Util::transformTypeToString(p.kind);
    pushString(L, name);
    if (name.empty()) return 1;
    switch (p.kind)
    {
    case 78: return 1 + pushVector(L, p.from) + pushVector(L, p.delta);
    case 79: return 1 + pushVector(L, p.center) + pushVector(L, osg::Vec3d(p.scale));
    case 76: return 1 + pushVector(L, p.point1) + pushVector(L, p.point2) + pushFloats(L, {p.angle});
    case 80: return 1 + pushVector(L, p.center) + pushVector(L, osg::Vec3d(p.axis)) + pushFloats(L, {p.angle});
    case 81:
        return 1 + pushVector(L, p.center) + pushVector(L, p.reference) + pushVector(L, p.toPoint) +
               pushFloats(L, {p.overallScale, p.axisScale, p.angle});
    case 82:
    {
        int n = 1;
        for (const osg::Vec3d& point : p.put) n += pushVector(L, point);
        return n;
    }
    case 94:
    {
        for (float value : p.matrix) lua_pushnumber(L, value);
        return 17;
    }
    default: return 1;
    }
}

/// One addable kind: its values after the type and its warnings.
struct AddKind
{
    int opcode;
    int values;
    /// Which of the values a record keeps in single precision.
    unsigned singleMask;
    const char* indexWarning;
    const char* singleNodeWarning;
};

const AddKind* addKind(int opcode)
{
    static const AddKind kinds[] = {
        {78, 6, 0u, "Invalid index for adding translate matrix.", "Can only add translate matrix on one single node."},
        {79, 6, 0x38u, "Invalid index for adding scale matrix.", "Can only add scale matrix on one single node."},
        {76, 7, 0x40u, "Invalid index for adding rotate-about-edge matrix.",
         "Can only add rotate-about-edge matrix on one single node."},
        {80, 7, 0x78u, "Invalid index for adding rotate-about-point matrix.",
         "Can only add rotate-about-point matrix on one single node."},
        {94, 16, 0xFFFFu, "Invalid index for adding general matrix.", "Can only add general matrix on one single node."},
    };
    for (const AddKind& kind : kinds)
        if (kind.opcode == opcode) return &kind;
    return nullptr;
}

int addTransformationMatrix(lua_State* L)
{
    const std::string type = checkString(L, 1);
    const AddKind* kind = addKind(Util::stringToTransformType(type));
    if (!kind) raise(L, "Unsupported transformation type.");
    double v[16];
    for (int i = 0; i < kind->values; ++i) v[i] = checkValue(L, 2 + i, (kind->singleMask >> i) & 1u);
    const int indexPosition = 2 + kind->values;
    const int index = hasArgument(L, indexPosition) ? toInteger(L, indexPosition) : APPEND;
    if (!runner()) return pushBoolean(L, false);

    if (index != APPEND && (index < 0 || index >= countMatrices()))
    {
        warn(kind->indexWarning);
        return pushBoolean(L, false);
    }
    ApplyMatrixTool::MatrixParameters p;
    p.kind = kind->opcode;
    auto f = [&v](int i) { return static_cast<float>(v[i]); };
    switch (p.kind)
    {
    case 78:
        p.from = osg::Vec3d(v[0], v[1], v[2]);
        p.delta = osg::Vec3d(v[3], v[4], v[5]);
        break;
    case 79:
        p.center = osg::Vec3d(v[0], v[1], v[2]);
        p.scale = osg::Vec3f(f(3), f(4), f(5));
        break;
    case 76:
        p.point1 = osg::Vec3d(v[0], v[1], v[2]);
        p.point2 = osg::Vec3d(v[3], v[4], v[5]);
        p.angle = f(6);
        break;
    case 80:
        p.center = osg::Vec3d(v[0], v[1], v[2]);
        p.axis = osg::Vec3f(f(3), f(4), f(5));
        p.angle = f(6);
        break;
    default:
        for (int k = 0; k < 16; ++k) p.matrix[k] = f(k);
    }
    const bool done = editList(recordsLines(), kind->singleNodeWarning, [&](ApplyMatrixOperation& operation) {
        fltapi::FltFile* file = operation.node->getFltFile();
        osg::ref_ptr<fltapi::Record> added = file ? ApplyMatrixTool::createMatrix(*file, p) : nullptr;
        if (!added) return false;
        auto& list = operation.matrices;
        // Appended, or put before the entry at the index.
        const bool inList = index != APPEND && static_cast<size_t>(index) < list.size();
        list.insert(inList ? list.begin() + index : list.end(), added);
        return true;
    });
    return pushBoolean(L, done);
}

int removeTransformationMatrix(lua_State* L)
{
    const int index = checkInteger(L, 1);
    if (!runner()) return pushBoolean(L, false);
    if (index < 0 || index >= countMatrices())
    {
        warn("Invalid index for removing transformation matrix.");
        return pushBoolean(L, false);
    }
    return pushBoolean(L, editList(recordsLines(), "Can only remove transformation matrix from one single node.",
                                   [index](ApplyMatrixOperation& operation) {
                                       auto& list = operation.matrices;
                                       if (static_cast<size_t>(index) >= list.size()) return false;
                                       list.erase(list.begin() + index);
                                       return true;
                                   }));
}

int moveTransformationMatrix(lua_State* L)
{
    const int from = checkInteger(L, 1);
    const int to = checkInteger(L, 2);
    if (!runner()) return pushBoolean(L, false);
    const int count = countMatrices();
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
    {
        warn("Invalid index for moving transformation matrix.");
        return pushBoolean(L, false);
    }
    return pushBoolean(L, editList(recordsLines(), "Can only move transformation matrix on one single node.",
                                   [from, to](ApplyMatrixOperation& operation) {
                                       auto& list = operation.matrices;
                                       const size_t a = static_cast<size_t>(from), b = static_cast<size_t>(to);
                                       if (a >= list.size() || b >= list.size()) return false;
                                       // The entry passes the ones between, which keep their order.
                                       if (a < b) std::rotate(list.begin() + from, list.begin() + from + 1,
                                                              list.begin() + to + 1);
                                       else std::rotate(list.begin() + to, list.begin() + from,
                                                        list.begin() + from + 1);
                                       return true;
                                   }));
}

int clearTransformationMatrices(lua_State* L)
{
    if (!runner()) return pushBoolean(L, false);
    return pushBoolean(L, editList(recordsLines(), "Can only clear transformation matrices from one single node.",
                                   [](ApplyMatrixOperation& operation) {
                                       // At most 1024 entries go, the last first.
                                       auto& list = operation.matrices;
                                       const size_t kept = list.size() > 1024 ? list.size() - 1024 : 0;
                                       const bool changed = list.size() > kept;
                                       list.resize(kept);
                                       return changed;
                                   }));
}

int getAccumulatedTransformationMatrix(lua_State* L)
{
    osg::Matrixd matrix;
    SelectionSet* set = selectionSet();
    if (set && set->getNumPrimitives() != 1)
        warn("Can only retrieve accumulated transformation matrix from one single node.");
    else if (set)
        if (fltapi::Record* record = runner()->getSingleSelectedRecord())
            if (fltapi::PrimNodeRecord* node = record->asPrimNode()) matrix = node->getWorldMatrix();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) lua_pushnumber(L, zelk::toFloat(matrix(r, c)));
    return 16;
}

/// Bakes the matrices of the selected sub-trees into the coordinates, as the tool's
/// button does; nothing without a document.
int eliminateTransformationMatrices(lua_State*)
{
    ModelBase* model = scriptModel();
    if (!model) return 0;
    EliminatedMatrices changes;
    EliminateMatricesOperation().run(*model, recordsLines(), changes);
    return 0;
}

} // namespace transformapi

using namespace transformapi;

const luaL_Reg scriptapi::transformationMatrixFunctions[] = {
    {"getNumTransformationMatrices", getNumTransformationMatrices},
    {"getTransformationMatrixType", getTransformationMatrixType},
    {"getTransformationMatrix", getTransformationMatrix},
    {"addTransformationMatrix", addTransformationMatrix},
    {"removeTransformationMatrix", removeTransformationMatrix},
    {"moveTransformationMatrix", moveTransformationMatrix},
    {"clearTransformationMatrices", clearTransformationMatrices},
    {"getAccumulatedTransformationMatrix", getAccumulatedTransformationMatrix},
    {"eliminateTransformationMatrices", eliminateTransformationMatrices},
    {nullptr, nullptr}};
