// zelk.modifyUV and zelk.modifyUVByPath: texture coordinates of vertices given by
// name or by where they sit, written by the UV editor's tool built for the call, so
// that the edit, its command and its script line are those of a drag in the editor.
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <tools/ModifyUvTool.h>

#include <selection/SelectionPaths.h>

#include <framework/ModelBase.h>
#include <framework/base/FloatRange.h>
#include <framework/base/Util.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/SearchVisitors.h>

#include <string>
#include <utility>
#include <vector>

using namespace scriptapi;

// Named: the unity build joins this file with the other areas' files.
namespace uvapi {

/// Finds the vertex a given text names in the database of `header`; null for none.
using VertexLookup = osg::ref_ptr<FltVertex> (*)(fltapi::HeaderRecord* header, const std::string& given);

osg::ref_ptr<FltVertex> vertexByName(fltapi::HeaderRecord* header, const std::string& name)
{
    fltapi::SearchByNameVisitor search(name, true);
    header->accept(search);
    const fltapi::SearchByNameVisitor::VertexSet found = search.getFoundVertices();
    return found.empty() ? nullptr : *found.begin();
}

/// The two forms share their arguments: the layer, then triples of a vertex's name or
/// path and its u and v.
int modifyUvWith(lua_State* L, VertexLookup lookup, const char* function)
{
    const int layer = checkInteger(L, 1);
    if (layer < 0 || layer > 7) raise(L, "Invalid texture layer index.");
    // Every triple is read before anything changes; a lone trailing name is ignored.
    std::vector<std::pair<std::string, osg::Vec2f>> given;
    const int top = lua_gettop(L);
    for (int at = 2; at < top; at += 3)
    {
        const std::string name = checkString(L, at);
        const double u = checkNumber(L, at + 1);
        const double v = checkNumber(L, at + 2);
        // Kept in single precision: a number no float holds is no texture coordinate.
        if (!zelk::fitsFloat(u) || !zelk::fitsFloat(v)) raise(L, "Invalid texture coordinate.");
        given.emplace_back(name, osg::Vec2f(static_cast<float>(u), static_cast<float>(v)));
    }
    ModelBase* model = scriptModel();
    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    if (given.empty() || !file || !file->getHeader()) return 0;
    UvCoordinateMap coordinates;
    for (const auto& entry : given)
    {
        osg::ref_ptr<FltVertex> found = lookup(file->getHeader(), entry.first);
        if (found) coordinates[found] = entry.second;
        // A path is exact: one that names no vertex is a bad argument, found before
        // anything changes.
        else if (function)
            raise(L, "No vertex at the path " + Util::quoteLuaString(entry.first) + " in " + function + ".");
    }
    if (coordinates.empty()) return 0;
    ModifyUvTool tool;
    bindTool(tool, model);
    tool.layer = layer;
    tool.modifyUv(coordinates);
    return 0;
}

/// zelk.modifyUV(layer, vertexName1, u1, v1, ...): names that find no vertex are skipped.
int modifyUV(lua_State* L) { return modifyUvWith(L, vertexByName, nullptr); }

/// zelk.modifyUVByPath(layer, vertexPath1, u1, v1, ...): the vertices named by where
/// they sit, as zelk.selectByPath names them, for databases whose names repeat.
int modifyUVByPath(lua_State* L) { return modifyUvWith(L, vertexAtPath, "modifyUVByPath"); }

} // namespace uvapi

const luaL_Reg scriptapi::uvFunctions[] = {
    {"modifyUV", uvapi::modifyUV}, {"modifyUVByPath", uvapi::modifyUVByPath}, {nullptr, nullptr}};
