// -*- c++ -*-
#ifndef ZELK_TOOLS_APPLYINDEXTOOLS
#define ZELK_TOOLS_APPLYINDEXTOOLS 1

#include <tools/FaceIndexTool.h>

// The tools that give every polygon below the selected nodes one index of the
// document: its current material, shader, texture (layer 0) or texture mapping
// (layer 0, the polygons' texture coordinates computed again from their mappings).
// The value is written as it is, -1 included: with no current shader, Apply Shader
// takes the polygons' shaders off.

/// Each applied field with its command's texts.
namespace applyfields {
extern const FaceIndexField MATERIAL;
extern const FaceIndexField SHADER;
extern const FaceIndexField TEXTURE;
extern const FaceIndexField TEXTURE_MAPPING;
} // namespace applyfields

class MaterializeCommand : public FaceIndexCommand
{
public:
    explicit MaterializeCommand(ModelBase& document);
};

class MaterializeOperation : public FaceIndexOperation
{
public:
    explicit MaterializeOperation(int32_t material);
    /// The document's current material.
    static int32_t currentIndex(ModelBase& model);

protected:
    std::unique_ptr<FaceIndexCommand> newCommand(ModelBase& model) const override;
};

/// The Apply Material button.
class MaterializeTool : public SurfaceTool
{
public:
    void apply() override;
};

class ShaderizeCommand : public FaceIndexCommand
{
public:
    explicit ShaderizeCommand(ModelBase& document);
};

class ShaderizeOperation : public FaceIndexOperation
{
public:
    explicit ShaderizeOperation(int32_t shader);
    /// The document's current shader.
    static int32_t currentIndex(ModelBase& model);

protected:
    std::unique_ptr<FaceIndexCommand> newCommand(ModelBase& model) const override;
};

/// The Apply Shader button.
class ShaderizeTool : public SurfaceTool
{
public:
    void apply() override;
};

class TexturizeCommand : public FaceIndexCommand
{
public:
    explicit TexturizeCommand(ModelBase& document);
};

/// Layer 0's texture only: the texture mapping, the coordinates and the other layers
/// stay as they are.
class TexturizeOperation : public FaceIndexOperation
{
public:
    explicit TexturizeOperation(int32_t texture);
    /// The document's current texture.
    static int32_t currentIndex(ModelBase& model);

protected:
    std::unique_ptr<FaceIndexCommand> newCommand(ModelBase& model) const override;
};

/// The Apply Texture button.
class TexturizeTool : public SurfaceTool
{
public:
    void apply() override;
};

/// Undo gives the polygons their mapping and their texture coordinates from before,
/// redo the mapping and the coordinates it computed.
class ApplyTextureMappingCommand : public FaceIndexCommand
{
public:
    explicit ApplyTextureMappingCommand(ModelBase& document);
};

/// Layer 0's texture mapping; every layer of a changed polygon that has a mapping
/// has its coordinates computed again (a vertex without coordinates is replaced by
/// one of the kind with them).
class ApplyTextureMappingOperation : public FaceIndexOperation
{
public:
    explicit ApplyTextureMappingOperation(int32_t mapping);
    /// The document's current texture mapping.
    static int32_t currentIndex(ModelBase& model);

protected:
    std::unique_ptr<FaceIndexCommand> newCommand(ModelBase& model) const override;
};

/// The Apply Texture Mapping button.
class ApplyTextureMappingTool : public SurfaceTool
{
public:
    void apply() override;
};

#endif
