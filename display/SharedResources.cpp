// The display objects a document's faces, meshes and external references share:
// textures, texture generators, programs, materials, the texture units of each
// state set's layers and the translated content of external files.

#include <display/SharedResources.h>

#include <display/ShapeChanges.h>

#include <fltapi/Record.h>

#include <cstring>

namespace {

/// The file name (at most 200 characters from byte 4) and the palette override
/// flags (byte 208) of an external reference; false when the record is too short.
bool externalKey(const fltapi::Record& external, std::pair<std::string, uint32_t>& key)
{
    const unsigned char* data = external.getData();
    if (!data || external.getDataLength() < 212) return false;
    const char* name = reinterpret_cast<const char*>(data + 4);
    key.first.assign(name, strnlen(name, 200));
    key.second = external.getField<uint32_t>(208);
    return true;
}

} // namespace

SharedResources::SharedResources(ShapeChanges& shapes) : _shapes(shapes), _defaultMaterial(new osg::Material)
{
    _defaultMaterial->setColorMode(osg::Material::AMBIENT_AND_DIFFUSE);
    const auto both = osg::Material::FRONT_AND_BACK;
    _defaultMaterial->setAmbient(both, osg::Vec4(0.2f, 0.2f, 0.2f, 1.0f));
    _defaultMaterial->setDiffuse(both, osg::Vec4(1.0f, 1.0f, 1.0f, 1.0f));
    _defaultMaterial->setSpecular(both, osg::Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    _defaultMaterial->setEmission(both, osg::Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    _defaultMaterial->setAlpha(both, 1.0f);
}

void SharedResources::setLayerUnits(osg::StateSet* stateSet, const std::vector<unsigned>& units)
{
    if (stateSet) _layerUnits[stateSet] = units;
}

unsigned SharedResources::getLayerTextureUnit(int layer, const osg::StateSet* stateSet) const
{
    if (!stateSet || layer < 0 || layer > 7) return ~0u;
    auto it = _layerUnits.find(const_cast<osg::StateSet*>(stateSet));
    if (it == _layerUnits.end() || static_cast<size_t>(layer) >= it->second.size()) return ~0u;
    return it->second[static_cast<size_t>(layer)];
}

void SharedResources::setPalettes(TexturePalette* textures, ShaderPalette* shaders)
{
    _texturePalette = textures;
    _shaderPalette = shaders;
}

namespace {

PatternTexture makeEntry(osg::Texture2D* texture, osg::TexEnv* environment)
{
    PatternTexture entry;
    entry.texture = texture;
    entry.environment = environment;
    entry.translucent = texture && texture->getImage() && texture->getImage()->isImageTranslucent();
    return entry;
}

} // namespace

void SharedResources::setPatternTexture(int32_t index, osg::Texture2D* texture, osg::TexEnv* environment)
{
    _patternTextures[index] = makeEntry(texture, environment);
}

void SharedResources::setFileTexture(fltapi::FltFile* file, int32_t index, osg::Texture2D* texture,
                                     osg::TexEnv* environment)
{
    if (file) _fileTextures[file][index] = makeEntry(texture, environment);
}

const TextureTable* SharedResources::getFileTextureTable(const fltapi::FltFile* file) const
{
    auto it = _fileTextures.find(file);
    return it == _fileTextures.end() ? nullptr : &it->second;
}

void SharedResources::clearFileTextureTable(const fltapi::FltFile* file)
{
    auto it = _fileTextures.find(file);
    if (it != _fileTextures.end()) it->second.clear();
}

osg::TexGen* SharedResources::getTexGen(int32_t mappingIndex) const
{
    auto it = _texGens.find(mappingIndex);
    return it == _texGens.end() ? nullptr : it->second.get();
}

void SharedResources::setShaderProgram(const fltapi::FltFile* file, int32_t index, osg::Program* program)
{
    _shaderPrograms[file][index] = program;
}

osg::Program* SharedResources::getShaderProgram(const fltapi::FltFile* file, int32_t index) const
{
    auto table = _shaderPrograms.find(file);
    if (table == _shaderPrograms.end()) return nullptr;
    auto it = table->second.find(index);
    return it == table->second.end() ? nullptr : it->second.get();
}

osg::Material* SharedResources::shareMaterial(osg::Material* material)
{
    if (!material) return nullptr;
    for (const auto& shared : _sharedMaterials)
        if (shared->compare(*material) == 0) return shared.get();
    addSharedMaterial(material);
    return material;
}

void SharedResources::addSharedMaterial(osg::Material* material)
{
    if (material) _sharedMaterials.insert(material);
}

void SharedResources::purgeUnusedStateEntries()
{
    for (auto it = _sharedMaterials.begin(); it != _sharedMaterials.end();)
        it = (*it)->referenceCount() < 2 ? _sharedMaterials.erase(it) : std::next(it);
    for (auto it = _layerUnits.begin(); it != _layerUnits.end();)
        it = it->first->referenceCount() < 2 ? _layerUnits.erase(it) : std::next(it);
}

const SharedResources::ExternalContent* SharedResources::getExternalContent(const fltapi::Record& external) const
{
    std::pair<std::string, uint32_t> key;
    if (!externalKey(external, key)) return nullptr;
    auto it = _externalContent.find(key);
    return it == _externalContent.end() ? nullptr : &it->second;
}

void SharedResources::setExternalContent(const fltapi::Record& external, const ExternalContent& nodes)
{
    _shapes.note();
    std::pair<std::string, uint32_t> key;
    if (externalKey(external, key)) _externalContent[key] = nodes;
}

void SharedResources::removeExternalContent(const fltapi::Record& external)
{
    _shapes.note();
    std::pair<std::string, uint32_t> key;
    if (externalKey(external, key)) _externalContent.erase(key);
}
