// -*- c++ -*-
#ifndef ZELK_TOOLS_INDEXFROMNODETOOL
#define ZELK_TOOLS_INDEXFROMNODETOOL 1

#include <tools/SurfaceTool.h>

#include <fltapi/RecordVisitor.h>

#include <cstdint>

class ModelBase;
namespace fltapi {
class FaceRecord;
}

/// The palette index a read tool takes from the polygons (layer 0 for textures).
enum class NodeIndexKind
{
    MATERIAL,
    SHADER,
    TEXTURE,
    TEXTURE_MAPPING
};

/// Reads one palette index of every polygon it reaches, into external references
/// too but not into subfaces. Its result is the index all of them hold, -1 when they
/// differ or none was reached.
class GetIndexFromNodeVisitor : public fltapi::RecordVisitor
{
public:
    explicit GetIndexFromNodeVisitor(NodeIndexKind kind);

    void apply(fltapi::FaceRecord& face) override;
    using fltapi::RecordVisitor::apply;

    int32_t getIndex() const { return index == NOTHING_READ ? -1 : index; }
    /// The face's index of `kind`; the texture mapping of a face outside a database
    /// or of one older than 14.2 reads as -1.
    static int32_t indexOf(const fltapi::FaceRecord& face, NodeIndexKind kind);

private:
    static const int32_t NOTHING_READ = -2;
    NodeIndexKind kind;
    int32_t index = NOTHING_READ;
};

class GetMaterialFromNodeVisitor : public GetIndexFromNodeVisitor
{
public:
    GetMaterialFromNodeVisitor() : GetIndexFromNodeVisitor(NodeIndexKind::MATERIAL) {}
};

class GetShaderFromNodeVisitor : public GetIndexFromNodeVisitor
{
public:
    GetShaderFromNodeVisitor() : GetIndexFromNodeVisitor(NodeIndexKind::SHADER) {}
};

class GetTextureFromNodeVisitor : public GetIndexFromNodeVisitor
{
public:
    GetTextureFromNodeVisitor() : GetIndexFromNodeVisitor(NodeIndexKind::TEXTURE) {}
};

class GetTextureMappingFromNodeVisitor : public GetIndexFromNodeVisitor
{
public:
    GetTextureMappingFromNodeVisitor() : GetIndexFromNodeVisitor(NodeIndexKind::TEXTURE_MAPPING) {}
};

/// Making a read index current: undo and redo both exchange the document's current
/// index of the kind with the one the command keeps, so the first undo brings back
/// the index from before the read and the next redo the index read. No record is
/// touched.
class GetIndexFromNodeCommand : public Command
{
public:
    /// `index` is the one the first undo makes current again.
    GetIndexFromNodeCommand(ModelBase& document, NodeIndexKind kind, int32_t index);

    void undo() override;
    void redo() override;
    /// The command refers to no record.
    void replaceRecord(fltapi::Record*, fltapi::Record*) override {}
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    NodeIndexKind getKind() const { return kind; }
    int32_t getIndex() const { return index; }

private:
    void exchange();

    ModelBase* document;
    NodeIndexKind kind;
    int32_t index;
};

class GetMaterialFromNodeCommand : public GetIndexFromNodeCommand
{
public:
    GetMaterialFromNodeCommand(ModelBase& document, int32_t index)
        : GetIndexFromNodeCommand(document, NodeIndexKind::MATERIAL, index)
    {
    }
};

class GetShaderFromNodeCommand : public GetIndexFromNodeCommand
{
public:
    GetShaderFromNodeCommand(ModelBase& document, int32_t index)
        : GetIndexFromNodeCommand(document, NodeIndexKind::SHADER, index)
    {
    }
};

class GetTextureFromNodeCommand : public GetIndexFromNodeCommand
{
public:
    GetTextureFromNodeCommand(ModelBase& document, int32_t index)
        : GetIndexFromNodeCommand(document, NodeIndexKind::TEXTURE, index)
    {
    }
};

class GetTextureMappingFromNodeCommand : public GetIndexFromNodeCommand
{
public:
    GetTextureMappingFromNodeCommand(ModelBase& document, int32_t index)
        : GetIndexFromNodeCommand(document, NodeIndexKind::TEXTURE_MAPPING, index)
    {
    }
};

/// Reads the index of one kind from the selected nodes and, when they agree, makes it
/// the document's current index with a command in its history; otherwise warns and
/// changes nothing. The read tools and `zelk.readMaterial`, `zelk.readShader`,
/// `zelk.readTexture` and `zelk.readTextureMapping` run it.
class ReadIndexOperation
{
public:
    explicit ReadIndexOperation(NodeIndexKind readKind) : kind(readKind) {}

    /// Does nothing (and says nothing) without a display or a selection; whether an
    /// index was made current.
    bool run(ModelBase& model);

    /// The document's current index of `kind`.
    static int32_t currentIndex(ModelBase& model, NodeIndexKind kind);
    /// Makes `index` current without a command of the document's own.
    static void makeCurrent(ModelBase& model, NodeIndexKind kind, int32_t index);

    const NodeIndexKind kind;
};

/// What the four read-index buttons share: they read, never change geometry, so they
/// also work on externally referenced geometry.
class IndexFromNodeTool : public SurfaceTool
{
public:
    explicit IndexFromNodeTool(NodeIndexKind kind);
    void apply() override;

private:
    NodeIndexKind kind;
};

class MaterialFromNodeTool : public IndexFromNodeTool
{
public:
    MaterialFromNodeTool() : IndexFromNodeTool(NodeIndexKind::MATERIAL) {}
};

class ShaderFromNodeTool : public IndexFromNodeTool
{
public:
    ShaderFromNodeTool() : IndexFromNodeTool(NodeIndexKind::SHADER) {}
};

class TextureFromNodeTool : public IndexFromNodeTool
{
public:
    TextureFromNodeTool() : IndexFromNodeTool(NodeIndexKind::TEXTURE) {}
};

class TextureMappingFromNodeTool : public IndexFromNodeTool
{
public:
    TextureMappingFromNodeTool() : IndexFromNodeTool(NodeIndexKind::TEXTURE_MAPPING) {}
};

#endif
