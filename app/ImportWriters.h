// -*- c++ -*-
#ifndef ZELK_APP_IMPORTWRITERS
#define ZELK_APP_IMPORTWRITERS 1

#include <plugins/ForeignReader.h>
#include <plugins/OsgFltConvertingVisitor.h>

#include <set>
#include <string>
#include <vector>

class Gui;
class ShaderPalette;

/// What an import found that an OpenFlight document can only refer to by file name.
struct ImportResults
{
    std::vector<OsgFltConvertingVisitor::TextureEntry> textures;
    /// File names (without folder) of every image the readers read during the import.
    std::set<std::string> imageNames;
    /// Full names of every file the import read: never written over.
    std::set<std::string> sourceFiles;
    std::vector<OsgFltConvertingVisitor::ShaderSource> shaders;
    OsgFltConvertingVisitor::ExternalMap externals;
    /// Why the reader refused the file; empty when it gave no reason.
    std::string failure;
};

/// Writes the textures that were not read from image files, each as an image of the
/// extension of its pixel format with its attribute file; the entries get the
/// written names. True when at least one texture was taken on.
/// Questions, folders and refusals go through `gui`.
bool writeEmbeddedTextures(Gui& gui, std::vector<OsgFltConvertingVisitor::TextureEntry>& textures,
                           const ImportResults& read, std::string& folder, const std::string& outputPath);
/// Writes every shader source as base<i>.glsl and adds it to its shader palette record.
bool writeShaders(Gui& gui, const std::vector<OsgFltConvertingVisitor::ShaderSource>& shaders,
                  ShaderPalette* palette, std::string& folder, const std::string& outputPath,
                  const std::string& baseName, std::string& baseNameUsed);
/// Converts the external references that are no OpenFlight files into OpenFlight files
/// and points their records at them.
bool convertExternals(Gui& gui, const OsgFltConvertingVisitor::ExternalMap& externals, const ImportResults& read,
                      std::string& folder, const std::string& outputPath);

/// The extension an image of `pixelFormat` is written with (".rgb", ".rgba", ...).
std::string embeddedTextureExtension(unsigned int pixelFormat);
using zelk::isReadableName;

#endif
