// zelk.applyColor, applyMaterial, applyShader, applyTexture, applyTextureMapping and the
// remove functions: the surface operations on the selection of the run's document, as
// their buttons run them. Each call makes the operation from the document (arguments
// are not looked at), runs it once and returns whether it changed anything.
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <tools/ApplyIndexTools.h>
#include <tools/ColorFromNodeTool.h>
#include <tools/ColorizeTool.h>
#include <tools/DetextureTool.h>
#include <tools/IndexFromNodeTool.h>
#include <tools/RemoveIndexTools.h>

#include <framework/ModelBase.h>

using namespace scriptapi;

// Named: the unity build joins this file with the other areas' files.
namespace surfaceapi {

/// Runs `operation` on `model`: it records its command unless the run is a batch run.
int runOperation(lua_State* L, SurfaceOperation& operation, ModelBase& model)
{
    operation.record = recordsLines();
    return pushBoolean(L, operation.run(model));
}

int applyColor(lua_State* L)
{
    ModelBase* model = scriptModel();
    if (!model) return pushBoolean(L, false);
    ColorizeOperation operation(ColorizeOperation::currentColor(*model));
    return runOperation(L, operation, *model);
}

/// The read functions: the value read becomes the document's current one. A read
/// records its command also in a batch run, as the button does: its undo is how the
/// previous current value comes back.
int readColor(lua_State* L)
{
    ModelBase* model = scriptModel();
    return pushBoolean(L, model && ReadColorOperation().run(*model));
}

int readIndex(lua_State* L, NodeIndexKind kind)
{
    ModelBase* model = scriptModel();
    return pushBoolean(L, model && ReadIndexOperation(kind).run(*model));
}

int readMaterial(lua_State* L) { return readIndex(L, NodeIndexKind::MATERIAL); }
int readShader(lua_State* L) { return readIndex(L, NodeIndexKind::SHADER); }
int readTexture(lua_State* L) { return readIndex(L, NodeIndexKind::TEXTURE); }
int readTextureMapping(lua_State* L) { return readIndex(L, NodeIndexKind::TEXTURE_MAPPING); }

/// Runs the operation of class Op made from the document's current index.
template <class Op>
int applyCurrent(lua_State* L)
{
    ModelBase* model = scriptModel();
    if (!model) return pushBoolean(L, false);
    Op operation(Op::currentIndex(*model));
    return runOperation(L, operation, *model);
}

/// Runs a removing operation of class Op.
template <class Op>
int removeAll(lua_State* L)
{
    ModelBase* model = scriptModel();
    if (!model) return pushBoolean(L, false);
    Op operation;
    return runOperation(L, operation, *model);
}

} // namespace surfaceapi

const luaL_Reg scriptapi::surfaceFunctions[] = {
    {"applyColor", surfaceapi::applyColor},
    {"applyMaterial", surfaceapi::applyCurrent<MaterializeOperation>},
    {"applyShader", surfaceapi::applyCurrent<ShaderizeOperation>},
    {"applyTexture", surfaceapi::applyCurrent<TexturizeOperation>},
    {"applyTextureMapping", surfaceapi::applyCurrent<ApplyTextureMappingOperation>},
    {"removeMaterial", surfaceapi::removeAll<DematerializeOperation>},
    {"removeShader", surfaceapi::removeAll<DeshaderizeOperation>},
    {"removeTexture", surfaceapi::removeAll<DetextureOperation>},
    {"removeTextureMapping", surfaceapi::removeAll<RemoveTextureMappingOperation>},
    {"readColor", surfaceapi::readColor},
    {"readTexture", surfaceapi::readTexture},
    {"readTextureMapping", surfaceapi::readTextureMapping},
    {"readMaterial", surfaceapi::readMaterial},
    {"readShader", surfaceapi::readShader},
    {nullptr, nullptr}};
