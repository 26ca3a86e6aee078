// The read-material, read-shader, read-texture and read-texture-mapping tools, their
// visitors and their commands.
#include <tools/IndexFromNodeTool.h>

#include <selection/SelectionKinds.h>
#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>

#include <fltapi/PrimaryRecords.h>

#include <memory>

// Named: the unity build joins this file with the other tools' files.
namespace indexreading {

/// What a read tool of one kind says and records.
struct KindTexts
{
    const char* name;
    const char* scriptLine;
    const char* description;
    const char* failure;
};

const KindTexts& textsOf(NodeIndexKind kind)
{
    static const KindTexts texts[] = {
        {"Read Material From Node", "zelk.readMaterial()",
         "--\n"
         "-- zelk.readMaterial()\n"
         "-- Reads the material from the currently selected node(s). The retrieved material will be the current "
         "material.\n"
         "-- returns: true if a material was retrieved.\n",
         "Ambiguous or no material found."},
        {"Read Shader From Node", "zelk.readShader()",
         "--\n"
         "-- zelk.readShader()\n"
         "-- Reads the shader from the currently selected node(s). The retrieved shader will be the current "
         "shader.\n"
         "-- returns: true if a shader was retrieved.\n",
         "Ambiguous or no shader found."},
        {"Read Texture From Node", "zelk.readTexture()",
         "--\n"
         "-- zelk.readTexture()\n"
         "-- Reads the texture from the currently selected node(s). The retrieved texture will be the current "
         "texture.\n"
         "-- returns: true if a texture was retrieved.\n",
         "Ambiguous or no texture found."},
        {"Read Texture Mapping From Node", "zelk.readTextureMapping()",
         "--\n"
         "-- zelk.readTextureMapping()\n"
         "-- Reads the texture mapping from the currently selected node(s). The retrieved texture mapping will be "
         "the current texture mapping.\n"
         "-- returns: true if a texture mapping was retrieved.\n",
         "Ambiguous or no texture mapping found."},
    };
    return texts[static_cast<int>(kind)];
}

std::unique_ptr<Command> makeCommand(ModelBase& model, NodeIndexKind kind, int32_t index)
{
    switch (kind)
    {
    case NodeIndexKind::MATERIAL: return std::make_unique<GetMaterialFromNodeCommand>(model, index);
    case NodeIndexKind::SHADER: return std::make_unique<GetShaderFromNodeCommand>(model, index);
    case NodeIndexKind::TEXTURE: return std::make_unique<GetTextureFromNodeCommand>(model, index);
    case NodeIndexKind::TEXTURE_MAPPING: return std::make_unique<GetTextureMappingFromNodeCommand>(model, index);
    }
    return nullptr;
}

} // namespace indexreading

// ------------------------------------------------------------ visitor

// Into external references too: reading changes nothing there.
GetIndexFromNodeVisitor::GetIndexFromNodeVisitor(NodeIndexKind readKind) : RecordVisitor(TRAVERSE_ALL), kind(readKind)
{
}

int32_t GetIndexFromNodeVisitor::indexOf(const fltapi::FaceRecord& face, NodeIndexKind kind)
{
    switch (kind)
    {
    case NodeIndexKind::MATERIAL: return face.getMaterialIndex();
    case NodeIndexKind::SHADER: return face.getShaderIndex();
    case NodeIndexKind::TEXTURE: return face.getTextureIndex(0);
    case NodeIndexKind::TEXTURE_MAPPING: return face.getTextureMappingIndex(0);
    }
    return -1;
}

void GetIndexFromNodeVisitor::apply(fltapi::FaceRecord& face)
{
    // Subfaces are not read: only the face itself counts.
    const int32_t v = indexOf(face, kind);
    if (index == NOTHING_READ) index = v;
    else if (v != index) index = -1;
}

// ------------------------------------------------------------ command

GetIndexFromNodeCommand::GetIndexFromNodeCommand(ModelBase& model, NodeIndexKind readKind, int32_t kept)
    : document(&model), kind(readKind), index(kept)
{
    name = indexreading::textsOf(kind).name;
}

void GetIndexFromNodeCommand::exchange()
{
    const int32_t current = ReadIndexOperation::currentIndex(*document, kind);
    ReadIndexOperation::makeCurrent(*document, kind, index);
    index = current;
}

void GetIndexFromNodeCommand::undo() { exchange(); }

void GetIndexFromNodeCommand::redo() { exchange(); }

std::string GetIndexFromNodeCommand::getScriptText() const { return indexreading::textsOf(kind).scriptLine; }

std::string GetIndexFromNodeCommand::getDescriptionText() const { return indexreading::textsOf(kind).description; }

// ------------------------------------------------------------ operation

int32_t ReadIndexOperation::currentIndex(ModelBase& model, NodeIndexKind kind)
{
    const CurrentEntriesBase& entries = model.getCurrentEntries();
    switch (kind)
    {
    case NodeIndexKind::MATERIAL: return entries.getCurrentMaterial();
    case NodeIndexKind::SHADER: return entries.getCurrentShader();
    case NodeIndexKind::TEXTURE: return entries.getCurrentTexture();
    case NodeIndexKind::TEXTURE_MAPPING: return entries.getCurrentTextureMapping();
    }
    return -1;
}

void ReadIndexOperation::makeCurrent(ModelBase& model, NodeIndexKind kind, int32_t index)
{
    CurrentEntriesBase& entries = model.getCurrentEntries();
    switch (kind)
    {
    case NodeIndexKind::MATERIAL: entries.setCurrentMaterial(index, false); break;
    // There is no shader swatch to refresh.
    case NodeIndexKind::SHADER: entries.setCurrentShader(index); break;
    case NodeIndexKind::TEXTURE: entries.setCurrentTexture(index, false); break;
    case NodeIndexKind::TEXTURE_MAPPING: entries.setCurrentTextureMapping(index, false); break;
    }
}

bool ReadIndexOperation::run(ModelBase& model)
{
    SelectionSet* selection = model.getSelectionSet();
    if (!selection || !model.getSync() || !selection->hasSelection()) return false;
    const indexreading::KindTexts& texts = indexreading::textsOf(kind);

    int32_t read = -1;
    static const int modes[] = {POLYGON_MODE, OBJECT_MODE, GROUP_MODE, LOD_MODE, DOF_MODE, SWITCH_MODE, HEADER_MODE};
    for (const int mode : modes)
    {
        Selection* picked = selection->getSelectionForMode(mode);
        const SelectionKind* selectionKind = picked ? findSelectionKind(mode) : nullptr;
        if (!selectionKind || !selectionKind->records) continue;
        for (fltapi::Record* node : selectionKind->records(*picked))
        {
            if (!node) continue;
            GetIndexFromNodeVisitor visitor(kind);
            node->accept(visitor);
            const int32_t v = visitor.getIndex();
            // Until an index is found, a node without one (or with several) is passed over.
            if (read == -1) read = v;
            else if (v != read)
            {
                Messenger::instance()->warning(texts.failure);
                return false;
            }
        }
    }
    if (read == -1)
    {
        Messenger::instance()->warning(texts.failure);
        return false;
    }

    // Recorded whoever runs the read: undo is how the user gets the previous index back.
    model.getCommandHistory().add(indexreading::makeCommand(model, kind, currentIndex(model, kind)));
    makeCurrent(model, kind, read);
    return true;
}

// ------------------------------------------------------------ tool

IndexFromNodeTool::IndexFromNodeTool(NodeIndexKind readKind) : kind(readKind) { modifiesGeometry = false; }

void IndexFromNodeTool::apply()
{
    if (!model) return;
    applied = ReadIndexOperation(kind).run(*model);
}
