// The apply-material, apply-shader, apply-texture and apply-texture-mapping tools.
#include <tools/ApplyIndexTools.h>

#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>

const FaceIndexField applyfields::MATERIAL = {
    "Apply Material", "zelk.applyMaterial()",
    "--\n"
    "-- zelk.applyMaterial()\n"
    "-- Applies the current material to the currently selected nodes.\n"
    "-- returns: true if any material was applied.\n",
    30, false};

const FaceIndexField applyfields::SHADER = {
    "Apply Shader", "zelk.applyShader()",
    "--\n"
    "-- zelk.applyShader()\n"
    "-- Applies the current shader to the currently selected nodes.\n"
    "-- returns: true if any shader was applied.\n",
    78, false};

const FaceIndexField applyfields::TEXTURE = {
    "Apply Texture", "zelk.applyTexture()",
    "--\n"
    "-- zelk.applyTexture()\n"
    "-- Applies the current texture to the currently selected nodes.\n"
    "-- returns: true if any texture was applied.\n",
    28, false};

const FaceIndexField applyfields::TEXTURE_MAPPING = {
    "Apply Texture Mapping", "zelk.applyTextureMapping()",
    "--\n"
    "-- zelk.applyTextureMapping()\n"
    "-- Applies the current texture mapping to the currently selected nodes.\n"
    "-- returns: true if any texture mapping was applied.\n",
    64, true};

// ------------------------------------------------------------ material

MaterializeCommand::MaterializeCommand(ModelBase& model) : FaceIndexCommand(model, applyfields::MATERIAL) {}

MaterializeOperation::MaterializeOperation(int32_t material)
    : FaceIndexOperation(applyfields::MATERIAL, FaceIndexVisitor::SET, material)
{
}

int32_t MaterializeOperation::currentIndex(ModelBase& model) { return model.getCurrentEntries().getCurrentMaterial(); }

std::unique_ptr<FaceIndexCommand> MaterializeOperation::newCommand(ModelBase& model) const
{
    return std::make_unique<MaterializeCommand>(model);
}

void MaterializeTool::apply()
{
    if (!model) return;
    MaterializeOperation operation(MaterializeOperation::currentIndex(*model));
    runOperation(operation);
}

// ------------------------------------------------------------ shader

ShaderizeCommand::ShaderizeCommand(ModelBase& model) : FaceIndexCommand(model, applyfields::SHADER) {}

ShaderizeOperation::ShaderizeOperation(int32_t shader)
    : FaceIndexOperation(applyfields::SHADER, FaceIndexVisitor::SET, shader)
{
}

int32_t ShaderizeOperation::currentIndex(ModelBase& model) { return model.getCurrentEntries().getCurrentShader(); }

std::unique_ptr<FaceIndexCommand> ShaderizeOperation::newCommand(ModelBase& model) const
{
    return std::make_unique<ShaderizeCommand>(model);
}

void ShaderizeTool::apply()
{
    if (!model) return;
    ShaderizeOperation operation(ShaderizeOperation::currentIndex(*model));
    runOperation(operation);
}

// ------------------------------------------------------------ texture

TexturizeCommand::TexturizeCommand(ModelBase& model) : FaceIndexCommand(model, applyfields::TEXTURE) {}

TexturizeOperation::TexturizeOperation(int32_t texture)
    : FaceIndexOperation(applyfields::TEXTURE, FaceIndexVisitor::SET, texture)
{
}

int32_t TexturizeOperation::currentIndex(ModelBase& model) { return model.getCurrentEntries().getCurrentTexture(); }

std::unique_ptr<FaceIndexCommand> TexturizeOperation::newCommand(ModelBase& model) const
{
    return std::make_unique<TexturizeCommand>(model);
}

void TexturizeTool::apply()
{
    if (!model) return;
    TexturizeOperation operation(TexturizeOperation::currentIndex(*model));
    runOperation(operation);
}

// ------------------------------------------------------------ texture mapping

ApplyTextureMappingCommand::ApplyTextureMappingCommand(ModelBase& model)
    : FaceIndexCommand(model, applyfields::TEXTURE_MAPPING)
{
}

ApplyTextureMappingOperation::ApplyTextureMappingOperation(int32_t mapping)
    : FaceIndexOperation(applyfields::TEXTURE_MAPPING, FaceIndexVisitor::SET, mapping)
{
}

int32_t ApplyTextureMappingOperation::currentIndex(ModelBase& model)
{
    return model.getCurrentEntries().getCurrentTextureMapping();
}

std::unique_ptr<FaceIndexCommand> ApplyTextureMappingOperation::newCommand(ModelBase& model) const
{
    return std::make_unique<ApplyTextureMappingCommand>(model);
}

void ApplyTextureMappingTool::apply()
{
    if (!model) return;
    ApplyTextureMappingOperation operation(ApplyTextureMappingOperation::currentIndex(*model));
    runOperation(operation);
}
