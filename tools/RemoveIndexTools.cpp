// The remove-material, remove-shader and remove-texture-mapping tools.
#include <tools/RemoveIndexTools.h>

#include <framework/ModelBase.h>

const FaceIndexField removefields::MATERIAL = {
    "Remove Material", "zelk.removeMaterial()",
    "--\n"
    "-- zelk.removeMaterial()\n"
    "-- Removes all material indices from the currently selected nodes.\n"
    "-- returns: true if any material was removed.\n",
    30, false};

const FaceIndexField removefields::SHADER = {
    "Remove Shader", "zelk.removeShader()",
    "--\n"
    "-- zelk.removeShader()\n"
    "-- Removes all shader indices from the currently selected nodes.\n"
    "-- returns: true if any shader was removed.\n",
    78, false};

const FaceIndexField removefields::TEXTURE_MAPPING = {
    "Remove TextureMapping", "zelk.removeTextureMapping()",
    "--\n"
    "-- zelk.removeTextureMapping()\n"
    "-- Removes all texture mapping indices from the currently selected nodes.\n"
    "-- returns: true if any texture mapping was removed.\n",
    64, true};

// ------------------------------------------------------------ material

DematerializeCommand::DematerializeCommand(ModelBase& model) : FaceIndexCommand(model, removefields::MATERIAL) {}

DematerializeOperation::DematerializeOperation()
    : FaceIndexOperation(removefields::MATERIAL, FaceIndexVisitor::CLEAR, -1)
{
}

std::unique_ptr<FaceIndexCommand> DematerializeOperation::newCommand(ModelBase& model) const
{
    return std::make_unique<DematerializeCommand>(model);
}

void DematerializeTool::apply()
{
    if (!model) return;
    DematerializeOperation operation;
    runOperation(operation);
}

// ------------------------------------------------------------ shader

DeshaderizeCommand::DeshaderizeCommand(ModelBase& model) : FaceIndexCommand(model, removefields::SHADER) {}

DeshaderizeOperation::DeshaderizeOperation() : FaceIndexOperation(removefields::SHADER, FaceIndexVisitor::CLEAR, -1)
{
}

std::unique_ptr<FaceIndexCommand> DeshaderizeOperation::newCommand(ModelBase& model) const
{
    return std::make_unique<DeshaderizeCommand>(model);
}

void DeshaderizeTool::apply()
{
    if (!model) return;
    DeshaderizeOperation operation;
    runOperation(operation);
}

// ------------------------------------------------------------ texture mapping

RemoveTextureMappingCommand::RemoveTextureMappingCommand(ModelBase& model)
    : FaceIndexCommand(model, removefields::TEXTURE_MAPPING)
{
}

RemoveTextureMappingOperation::RemoveTextureMappingOperation()
    : FaceIndexOperation(removefields::TEXTURE_MAPPING, FaceIndexVisitor::CLEAR, -1)
{
}

std::unique_ptr<FaceIndexCommand> RemoveTextureMappingOperation::newCommand(ModelBase& model) const
{
    return std::make_unique<RemoveTextureMappingCommand>(model);
}

void RemoveTextureMappingTool::apply()
{
    if (!model) return;
    RemoveTextureMappingOperation operation;
    runOperation(operation);
}
