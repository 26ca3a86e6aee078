// -*- c++ -*-
#ifndef ZELK_DISPLAY_SHARED_RESOURCES
#define ZELK_DISPLAY_SHARED_RESOURCES 1

#include <display/FaceDisplayClasses.h>
#include <display/TextureCache.h>

#include <osg/Material>
#include <osg/Node>
#include <osg/Program>
#include <osg/StateSet>
#include <osg/TexEnv>
#include <osg/TexGen>
#include <osg/Texture2D>
#include <osg/ref_ptr>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class ShaderPalette;
class ShapeChanges;
class TexturePalette;
namespace fltapi {
class FltFile;
class Record;
}

/// The display objects that a document's faces and meshes share, built once per
/// document: textures, texture generators, programs, materials, the texture units of
/// each state set's layers, and the translated content of external files.
class SharedResources
{
public:
    using LayerUnits = MultiTextureLayersVisitor::LayerUnits;
    /// The display nodes of an external file as one external reference showed them;
    /// references to the same file with the same palette override flags share them.
    using ExternalContent = std::set<osg::ref_ptr<osg::Node>>;

    explicit SharedResources(ShapeChanges& shapes);
    SharedResources(const SharedResources&) = delete;
    SharedResources& operator=(const SharedResources&) = delete;

    /// The state sets of face and mesh geometries with the texture unit of each layer.
    const LayerUnits& getLayerUnits() const { return _layerUnits; }
    void setLayerUnits(osg::StateSet* stateSet, const std::vector<unsigned>& units);
    void removeLayerUnits(osg::StateSet* stateSet) { _layerUnits.erase(stateSet); }
    void clearLayerUnits() { _layerUnits.clear(); }
    /// The texture unit of multitexture layer `layer` (0..7) in the state set; ~0
    /// when the state set is not registered or the layer has no texture there.
    unsigned getLayerTextureUnit(int layer, const osg::StateSet* stateSet) const;

    /// Where the display takes images and programs from; null (the default): none.
    void setPalettes(TexturePalette* textures, ShaderPalette* shaders);
    TexturePalette* getTexturePalette() const { return _texturePalette; }
    ShaderPalette* getShaderPalette() const { return _shaderPalette; }

    void setPatternTexture(int32_t index, osg::Texture2D* texture, osg::TexEnv* environment);
    void removePatternTexture(int32_t index) { _patternTextures.erase(index); }
    void clearPatternTextures() { _patternTextures.clear(); }
    const TextureTable& getPatternTextures() const { return _patternTextures; }
    /// Stores the texture in the table of an external reference's file (made on first use).
    void setFileTexture(fltapi::FltFile* file, int32_t index, osg::Texture2D* texture, osg::TexEnv* environment);
    /// The file's texture table; empty (not null) once emptied, null when it never had one.
    const TextureTable* getFileTextureTable(const fltapi::FltFile* file) const;
    /// Empties the file's table; the file keeps an empty one.
    void clearFileTextureTable(const fltapi::FltFile* file);
    void clearFileTextureTables() { _fileTextures.clear(); }

    void setTexGen(int32_t mappingIndex, osg::TexGen* texGen) { _texGens[mappingIndex] = texGen; }
    osg::TexGen* getTexGen(int32_t mappingIndex) const;
    void clearTexGens() { _texGens.clear(); }

    void setShaderProgram(const fltapi::FltFile* file, int32_t index, osg::Program* program);
    osg::Program* getShaderProgram(const fltapi::FltFile* file, int32_t index) const;
    /// Whether programs of the file's shader palette are in the table.
    bool hasShaderPrograms(const fltapi::FltFile* file) const { return _shaderPrograms.count(file) != 0; }
    void clearShaderPrograms() { _shaderPrograms.clear(); }

    /// The shared material equal to `material` (by content), or `material` itself,
    /// added to the shared set.
    osg::Material* shareMaterial(osg::Material* material);
    void addSharedMaterial(osg::Material* material);
    size_t getNumSharedMaterials() const { return _sharedMaterials.size(); }
    osg::Material* getDefaultMaterial() const { return _defaultMaterial.get(); }
    /// Forgets the materials and state sets that only these tables still hold.
    void purgeUnusedStateEntries();

    /// The translated content of the reference's file; null when it has none yet or
    /// the record is too short to name its file.
    const ExternalContent* getExternalContent(const fltapi::Record& external) const;
    void setExternalContent(const fltapi::Record& external, const ExternalContent& nodes);
    void removeExternalContent(const fltapi::Record& external);
    void clearExternalContentTable() { _externalContent.clear(); }
    size_t getNumExternalContents() const { return _externalContent.size(); }

    /// The textures built for image files, looked up by the external references.
    TextureCache& getTextureCache() { return _textureCache; }

private:
    ShapeChanges& _shapes;
    LayerUnits _layerUnits;
    TexturePalette* _texturePalette = nullptr;
    ShaderPalette* _shaderPalette = nullptr;
    TextureTable _patternTextures;
    std::map<const fltapi::FltFile*, TextureTable> _fileTextures;
    std::map<int32_t, osg::ref_ptr<osg::TexGen>> _texGens;
    std::map<const fltapi::FltFile*, std::map<int32_t, osg::ref_ptr<osg::Program>>> _shaderPrograms;
    std::set<osg::ref_ptr<osg::Material>> _sharedMaterials;
    /// Keyed by the file name and the palette override flags of the reference.
    std::map<std::pair<std::string, uint32_t>, ExternalContent> _externalContent;
    TextureCache _textureCache;
    osg::ref_ptr<osg::Material> _defaultMaterial;
};

#endif
