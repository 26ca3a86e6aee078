// What an imported scene only carried inside itself is written to disk after the
// import: embedded textures, shader sources and external references of other
// formats. Every file goes through the atomic writer, and no file the import read
// is ever written over.
#include <app/FileOperation.h>
#include <app/Gui.h>
#include <app/ImportWriters.h>
#include <app/MainWindowUi.h>
#include <app/Model.h>

#include <display/DisplaySync.h>

#include <palettes/ShaderPalette.h>
#include <palettes/TexturePalette.h>

#include <fltapi/Attr.h>
#include <fltapi/ExternalReferences.h>
#include <fltapi/FltFile.h>
#include <fltapi/MorePaletteRecords.h>
#include <fltapi/PaletteRecords.h>

#include <framework/base/AtomicFile.h>
#include <framework/base/Messenger.h>
#include <framework/base/Util.h>
#include <framework/base/ostringstream.h>

#include <osg/GL>
#include <osgDB/ReadFile>
#include <osgDB/Registry>
#include <osgDB/WriteFile>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#ifndef GL_COMPRESSED_RGB_S3TC_DXT1_EXT
#define GL_COMPRESSED_RGB_S3TC_DXT1_EXT 0x83F0
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif

namespace {

bool fileExists(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0;
}

/// The canonical name of an existing file, else the name as given.
std::string canonical(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return path;
    std::string result = resolved;
    std::free(resolved);
    return result;
}

/// True when `path` is one of the files the import read.
bool isSourceFile(const std::string& path, const ImportResults& read)
{
    const std::string target = canonical(path);
    for (const std::string& source : read.sourceFiles)
        if (canonical(source) == target) return true;
    return false;
}

/// `name` with the part from its last "." replaced by `extension`.
std::string withExtension(const std::string& name, const std::string& extension)
{
    const std::string file = Util::getFileName(name);
    const size_t dot = file.rfind('.');
    return (dot == std::string::npos ? file : file.substr(0, dot)) + extension;
}

/// Writes `bytes` to `path` through a temporary file renamed into place.
bool writeFileAtomically(const std::string& path, const std::string& bytes)
{
    zelk::AtomicFile file(path);
    if (!file.valid()) return false;
    {
        std::ofstream out(file.tempPath(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) return false;
    }
    return file.commit();
}

/// The image and its attribute file; the image goes to a temporary name of its own
/// extension first (the writer picks its format by the extension).
bool writeTexture(const OsgFltConvertingVisitor::TextureEntry& entry, const std::string& path)
{
    const size_t dot = path.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : path.substr(dot);
    std::string temp = path + ".partXXXXXX" + extension;
    std::vector<char> buffer(temp.begin(), temp.end());
    buffer.push_back('\0');
    const int fd = ::mkstemps(buffer.data(), static_cast<int>(extension.size()));
    if (fd < 0) return false;
    ::close(fd);
    temp = buffer.data();
    bool written = false;
    try
    {
        written = osgDB::writeImageFile(*entry.image, temp);
    }
    catch (const std::exception&)
    {
        written = false;
    }
    if (!written || std::rename(temp.c_str(), path.c_str()) != 0)
    {
        std::remove(temp.c_str());
        return false;
    }
    osg::ref_ptr<fltapi::Attr> attr = new fltapi::Attr;
    attr->setDefaults();
    attr->setImageFormat(*entry.image);
    return writeFileAtomically(path + ".attr", attr->encode());
}

/// Reads an external reference as data, never a URL or a script, in the helper
/// process that foreign files are read in.
osg::ref_ptr<osg::Node> readExternal(Gui& gui, const std::string& name)
{
    if (!isReadableName(name)) return nullptr;
    osgDB::Registry* registry = osgDB::Registry::instance();
    std::string failure;
    osg::ref_ptr<osg::Node> node =
        zelk::readForeignNode(name, registry->getOptions(), registry->getDataFilePathList(), nullptr, failure);
    if (!failure.empty()) gui.warning("Failed reading external: " + name + " (" + failure + ")", false, 0);
    return node;
}

bool convertAndWrite(osg::Node& node, const std::string& name, const std::string& path,
                     const std::vector<fltapi::Record*>& records)
{
    osg::ref_ptr<fltapi::FltFile> file = new fltapi::FltFile;
    {
        OsgFltConvertingVisitor converter(file.get(), name, 0);
        node.accept(converter);
        converter.createPalettes();
    }
    if (!file->write(path, 1620)) return false;
    for (fltapi::Record* record : records)
        if (auto* external = dynamic_cast<fltapi::ExternalRecord*>(record)) external->setFilename(path);
    return true;
}

} // namespace

std::string embeddedTextureExtension(unsigned int pixelFormat)
{
    switch (pixelFormat)
    {
    case GL_COLOR_INDEX:
    case GL_RED:
    case GL_GREEN:
    case GL_BLUE:
    case GL_ALPHA:
    case GL_LUMINANCE: return ".int";
    case GL_LUMINANCE_ALPHA: return ".inta";
    case GL_RGBA:
    case GL_BGRA: return ".rgba";
    case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT: return ".dds";
    default: return ".rgb";
    }
}

bool writeEmbeddedTextures(Gui& gui, std::vector<OsgFltConvertingVisitor::TextureEntry>& textures,
                           const ImportResults& read, std::string& folder, const std::string& outputPath)
{
    std::string local = outputPath;
    if (!local.empty()) folder = outputPath;
    bool taken = false;
    for (OsgFltConvertingVisitor::TextureEntry& entry : textures)
    {
        if (read.imageNames.count(Util::getFileName(entry.name)) || !entry.image || !entry.image->valid()) continue;
        if (!taken && outputPath.empty() &&
            gui.question("This file contains at least one texture that is assumed to be embedded.\n"
                         "Do you want to specify an output folder and write embedded textures to disk?") != 0)
            return false;
        const std::string newName = withExtension(entry.name, embeddedTextureExtension(entry.image->getPixelFormat()));
        taken = true;
        std::string path;
        if (local.empty())
        {
            while (true)
            {
                local = gui.chooseFolder("Texture Output Folder", folder);
                if (local.empty()) return true;
                folder = local;
                path = local + newName;
                if (isSourceFile(path, read)) gui.warning("Can't write over " + path + ", which the import read.", false, 0);
                else if (fileExists(path) && gui.question("Overwrite file " + path + "?") != 0) break;
                else if (writeTexture(entry, path)) break;
                gui.warning("Texture could not be written to the specified folder. Please specify another folder.",
                            false, 0);
            }
        }
        else
        {
            path = local + newName;
            if (!isSourceFile(path, read) && (!fileExists(path) || gui.question("Overwrite file " + path + "?") == 0))
                writeTexture(entry, path);
        }
        entry.name = path;
    }
    return taken;
}

bool writeShaders(Gui& gui, const std::vector<OsgFltConvertingVisitor::ShaderSource>& shaders,
                  ShaderPalette* palette, std::string& folder, const std::string& outputPath,
                  const std::string& baseName, std::string& baseNameUsed)
{
    if (shaders.empty() ||
        (baseName.empty() &&
         gui.question("This file contains at least one shader that needs to be written to disk.\n"
                      "Do you want to specify a base name and an output folder and write shaders to disk?") != 0))
    {
        folder.clear();
        return false;
    }
    const std::string base = baseName.empty() ? gui.input("Specify the base name for all shaders:", "shader") : baseName;
    baseNameUsed = base;
    if (base.empty())
    {
        folder.clear();
        return false;
    }
    const std::string local = outputPath.empty() ? gui.chooseFolder("Shader Output Folder", folder) : outputPath;
    folder = local;
    if (local.empty()) return false;
    for (size_t i = 0; i < shaders.size(); ++i)
    {
        zelk::ostringstream path;
        path << local << base << i << ".glsl";
        writeFileAtomically(path.str(), shaders[i].source);
        if (!shaders[i].record) continue;
        if (shaders[i].type == GL_VERTEX_SHADER) shaders[i].record->addOpenGLVertexProgram(path.str());
        else shaders[i].record->addOpenGLFragmentProgram(path.str());
    }
    if (palette) palette->reload();
    return true;
}

bool convertExternals(Gui& gui, const OsgFltConvertingVisitor::ExternalMap& externals, const ImportResults& read,
                      std::string& folder, const std::string& outputPath)
{
    const std::string baseFolder = folder;
    std::string local = outputPath;
    if (!local.empty()) folder = outputPath;
    bool result = false;
    bool asked = false;
    for (const auto& external : externals)
    {
        const std::string& name = external.first;
        if (name.size() <= 4) continue;
        if (Util::toUpper(name.substr(name.size() - 4)) == ".FLT")
        {
            result = true;
            continue;
        }
        osg::ref_ptr<osg::Node> node = readExternal(gui, name);
        if (!node && !baseFolder.empty()) node = readExternal(gui, baseFolder + name);
        if (!node) continue;
        if (!asked)
        {
            asked = true;
            if (gui.question("This file contains at least one external reference that needs to be converted to "
                             "OpenFlight.\nDo you want to specify an output folder and write these converted "
                             "OpenFlight files to disk?") != 0)
                return result;
        }
        const std::string converted = withExtension(name, ".flt");
        result = true;
        if (!local.empty())
        {
            const std::string path = local + converted;
            if (isSourceFile(path, read) || (fileExists(path) && gui.question("Overwrite file " + path + "?") != 0))
                continue;
            convertAndWrite(*node, name, path, external.second);
            continue;
        }
        while (true)
        {
            local = gui.chooseFolder("External Reference Output Folder", folder);
            if (local.empty()) return result;
            folder = local;
            const std::string path = local + converted;
            if (isSourceFile(path, read))
                gui.warning("Can't write over " + path + ", which the import read.", false, 0);
            else if (fileExists(path) && gui.question("Overwrite file " + path + "?") != 0)
                break;
            else if (convertAndWrite(*node, name, path, external.second))
                break;
            gui.warning("External reference could not be written to the specified folder. Please specify another "
                        "folder.",
                        false, 0);
        }
    }
    return result;
}

// ------------------------------------------------------------ import completion

void DocumentController::setImportOutputs(const std::string& textures, const std::string& shaders, const std::string& shaderBase,
                           const std::string& externals)
{
    importOutputs = {textures, shaders, shaderBase, externals};
}

void DocumentController::finishImport(Model* model, const std::string& source, ImportResults& results)
{
    if (!gui.isQuiet()) window.addRecentFile(source);
    bool wrote = false;
    std::string textureOutput, shaderOutput, shaderBase, externalOutput;
    if (!gui.isScriptMode() || !importOutputs.textures.empty())
    {
        std::string folder = Util::getDirectory(source);
        std::vector<OsgFltConvertingVisitor::TextureEntry> textures = results.textures;
        if (writeEmbeddedTextures(gui, textures, results, folder, importOutputs.textures))
        {
            wrote = true;
            if (TexturePalette* palette = model->getFltFile() ? model->getTexturePalette() : nullptr)
            {
                const std::vector<fltapi::TexturePaletteRecord*> records = model->getFltFile()->getTexturePalettes();
                for (size_t i = 0; i < textures.size() && i < records.size(); ++i)
                    records[i]->setFilename(textures[i].name);
                palette->reload(false);
            }
        }
        textureOutput = folder;
    }
    if (!gui.isScriptMode() || (!importOutputs.shaders.empty() && !importOutputs.shaderBase.empty()))
    {
        std::string folder = Util::getDirectory(source);
        if (writeShaders(gui, results.shaders, model->getShaderPalette(), folder, importOutputs.shaders, importOutputs.shaderBase,
                         shaderBase))
        {
            wrote = true;
            shaderOutput = folder;
        }
        else
            shaderBase.clear();
    }
    if ((!gui.isScriptMode() || !importOutputs.externals.empty()) && !results.externals.empty())
    {
        std::string folder = Util::getDirectory(source);
        if (convertExternals(gui, results.externals, results, folder, importOutputs.externals))
        {
            wrote = true;
            if (model->getFltFile()) model->getFltFile()->externals().readAll();
            externalOutput = folder;
        }
    }
    script.appendScriptComment(
        "--\n"
        "-- zelk.importModel(sourceFilename, targetFilename, textureOutputPath, shaderOutputPath, "
        "shaderOutputBaseName, externalOutputPath)\n"
        "-- Imports geometry to a new (unsaved) model and makes it the current model.\n"
        "-- sourceFilename: The filename from which to import.\n"
        "-- targetFilename: The filename of the new model with the imported geometry.\n"
        "-- textureOutputPath (optional, default empty): The output path where embedded textures will be written. If "
        "not given or empty, no embedded textures will be written to disk.\n"
        "-- shaderOutputPath (optional, default empty): The output path where embedded shaders will be written. If not "
        "given or empty, no embedded shaders will be written to disk.\n"
        "-- shaderOutputBaseName (optional, default empty): The base name of embedded shaders written to disk. If not "
        "given or empty, no embedded shaders will be written to disk.\n"
        "-- externalOutputPath (optional, default empty): The output path where externally referenced files will be "
        "written. If not given or empty, no externally referenced files will be written to disk.\n"
        "-- returns: true if the import operation was successful.\n");
    std::string line = "zelk.importModel(" + Util::quoteLuaString(source) + ", \"untitled.flt\"";
    if (!textureOutput.empty() || !shaderOutput.empty() || !shaderBase.empty() || !externalOutput.empty())
        line += ", " + Util::quoteLuaString(textureOutput) + ", " + Util::quoteLuaString(shaderOutput) + ", " +
                Util::quoteLuaString(shaderBase) + ", " + Util::quoteLuaString(externalOutput);
    script.appendScriptLine(line + ")");
    if (wrote)
    {
        if (model->getSync() && model->getFltFile())
            model->getSync()->updateRecord(model->getFltFile()->getHeader(), true, true);
        model->getPanes().fitViewportsToModel();
    }
    results = ImportResults();
    setImportOutputs("", "", "", "");
}
