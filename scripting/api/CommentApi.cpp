// zelk.getComment, zelk.applyComment and its alias zelk.setComment: the comment
// operation on the selection of the run's document, as the Comments panel shows the
// selection's comment and its Apply button applies one.
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <tools/CommentTool.h>

#include <selection/SelectionSet.h>

#include <framework/ModelBase.h>

using namespace scriptapi;

// Named: the unity build joins this file with the other areas' files.
namespace commentapi {

int getComment(lua_State* L)
{
    ModelBase* model = scriptModel();
    SelectionSet* selection = model ? model->getSelectionSet() : nullptr;
    std::string text;
    bool mixed = false;
    if (selection && CommentOperation::showsComments(*selection))
        text = CommentOperation::selectedComment(*selection, mixed);
    return pushString(L, text);
}

int applyComment(lua_State* L)
{
    CommentOperation operation{checkString(L, 1)};
    ModelBase* model = scriptModel();
    return pushBoolean(L, model && operation.run(*model) == CommentOperation::APPLIED);
}

} // namespace commentapi

const luaL_Reg scriptapi::commentFunctions[] = {{"getComment", commentapi::getComment},
                                                {"applyComment", commentapi::applyComment},
                                                {"setComment", commentapi::applyComment},
                                                {nullptr, nullptr}};
