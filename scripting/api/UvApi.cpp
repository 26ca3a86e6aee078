// zelk.modifyUV: texture coordinates of vertices given by name, written by the UV
// editor's tool built for the call, so that the edit, its command and its script line
// are those of a drag in the editor.
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <tools/ModifyUvTool.h>

#include <framework/ModelBase.h>
#include <framework/base/FloatRange.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/SearchVisitors.h>

#include <string>
#include <utility>
#include <vector>

using namespace scriptapi;

// Named: the unity build joins this file with the other areas' files.
namespace uvapi {

int modifyUV(lua_State* L)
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
        fltapi::SearchByNameVisitor search(entry.first, true);
        file->getHeader()->accept(search);
        const fltapi::SearchByNameVisitor::VertexSet found = search.getFoundVertices();
        if (found.empty()) continue;
        coordinates[*found.begin()] = entry.second;
    }
    if (coordinates.empty()) return 0;
    ModifyUvTool tool;
    bindTool(tool, model);
    tool.layer = layer;
    tool.modifyUv(coordinates);
    return 0;
}

} // namespace uvapi

const luaL_Reg scriptapi::uvFunctions[] = {{"modifyUV", uvapi::modifyUV}, {nullptr, nullptr}};
