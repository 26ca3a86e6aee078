// zelk.getComment, zelk.applyComment and its alias zelk.setComment: the comment tool
// on the selection of the run's document. Each call builds the tool for the call,
// lets it fill its Comments panel from the selection, reads or sets the panel's text
// and takes the panel down again.
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <tools/CommentTool.h>

#include <framework/ModelBase.h>

using namespace scriptapi;

// Named: the unity build joins this file with the other areas' files.
namespace commentapi {

/// Binds `tool` to the run's document and shows the selection's comment in its panel;
/// false without a document.
bool openPanel(CommentTool& tool)
{
    ModelBase* model = scriptModel();
    if (!model) return false;
    bindTool(tool, model);
    tool.updateGizmo();
    if (tool.canApply()) tool.run();
    return true;
}

int getComment(lua_State* L)
{
    CommentTool tool;
    std::string text;
    if (openPanel(tool) && tool.getPanel()) text = tool.getText();
    tool.removePanel();
    return pushString(L, text);
}

int applyComment(lua_State* L)
{
    const std::string comment = checkString(L, 1);
    CommentTool tool;
    bool applied = false;
    if (openPanel(tool) && tool.getPanel())
    {
        tool.setText(comment);
        applied = tool.applyComment();
    }
    tool.removePanel();
    return pushBoolean(L, applied);
}

} // namespace commentapi

const luaL_Reg scriptapi::commentFunctions[] = {{"getComment", commentapi::getComment},
                                                {"applyComment", commentapi::applyComment},
                                                {"setComment", commentapi::applyComment},
                                                {nullptr, nullptr}};
