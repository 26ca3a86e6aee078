// -*- c++ -*-
#ifndef ZELK_TOOLS_REMOVEINDEXTOOLS
#define ZELK_TOOLS_REMOVEINDEXTOOLS 1

#include <tools/FaceIndexTool.h>

// The tools that take one index off every polygon below the selected nodes: the
// material, the shader or the texture mapping of layer 0 becomes -1 where it was
// set. Polygons that had none are left alone; undo gives each polygon its index
// back, and for the texture mapping its texture coordinates from before.

/// Each cleared field with its command's texts.
namespace removefields {
extern const FaceIndexField MATERIAL;
extern const FaceIndexField SHADER;
extern const FaceIndexField TEXTURE_MAPPING;
} // namespace removefields

class DematerializeCommand : public FaceIndexCommand
{
public:
    explicit DematerializeCommand(ModelBase& document);
};

class DematerializeOperation : public FaceIndexOperation
{
public:
    DematerializeOperation();

protected:
    std::unique_ptr<FaceIndexCommand> newCommand(ModelBase& model) const override;
};

/// The Remove Material button.
class DematerializeTool : public SurfaceTool
{
public:
    void apply() override;
};

class DeshaderizeCommand : public FaceIndexCommand
{
public:
    explicit DeshaderizeCommand(ModelBase& document);
};

class DeshaderizeOperation : public FaceIndexOperation
{
public:
    DeshaderizeOperation();

protected:
    std::unique_ptr<FaceIndexCommand> newCommand(ModelBase& model) const override;
};

/// The Remove Shader button.
class DeshaderizeTool : public SurfaceTool
{
public:
    void apply() override;
};

class RemoveTextureMappingCommand : public FaceIndexCommand
{
public:
    explicit RemoveTextureMappingCommand(ModelBase& document);
};

/// Layer 0's mapping (a database older than the field has none to take off); the
/// other layers with a mapping have their coordinates computed again, layer 0 keeps
/// the coordinates it has.
class RemoveTextureMappingOperation : public FaceIndexOperation
{
public:
    RemoveTextureMappingOperation();

protected:
    std::unique_ptr<FaceIndexCommand> newCommand(ModelBase& model) const override;
};

/// The Remove Texture Mapping button.
class RemoveTextureMappingTool : public SurfaceTool
{
public:
    void apply() override;
};

#endif
