// The surface of faces and meshes: materials, textures with their attribute
// files, texture generators of the texture mappings and shader programs, each
// built once per palette entry and shared through the synchroniser's tables.

#include <display/TranslateVisitor.h>

#include <display/Sync.h>

#include <palettes/ShaderPalette.h>
#include <palettes/TexturePalette.h>

#include <fltapi/Attr.h>
#include <fltapi/FltFile.h>
#include <fltapi/MeshRecords.h>
#include <fltapi/MorePaletteRecords.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/TextureRecords.h>

#include <osg/Material>
#include <osg/TexGen>

#include <algorithm>

namespace {

const int FACE = 5;
const int MESH = 84;

/// The surface fields of a face or a mesh, at their places in each record.
struct SurfaceFields
{
    int texture = -1;
    int material = -1;
    int shader = -1;
    double transparency = 0.0;
    /// Listed multitexture layers in layer order: layer, pattern index.
    std::vector<std::pair<int, int>> layers;
};

SurfaceFields surfaceFields(fltapi::PrimNodeRecord& record, TranslateVisitor::LayerCoordinates* coordinates)
{
    SurfaceFields fields;
    if (auto* face = dynamic_cast<fltapi::FaceRecord*>(&record))
    {
        fields.texture = face->getField<int16_t>(28, -1);
        fields.material = face->getField<int16_t>(30, -1);
        fields.transparency = face->getField<uint16_t>(40);
        fields.shader = face->getField<int16_t>(78, -1);
        for (fltapi::FaceRecord::TextureLayer& layer : face->getTextureLayers())
        {
            fields.layers.emplace_back(layer.layer, layer.texture);
            if (coordinates) coordinates->emplace_back(0u, std::move(layer.uvs));
        }
    }
    else if (auto* mesh = dynamic_cast<fltapi::MeshRecord*>(&record))
    {
        fields.texture = mesh->getField<int16_t>(32, -1);
        fields.material = mesh->getField<int16_t>(34, -1);
        fields.transparency = mesh->getField<uint16_t>(44);
        fields.shader = mesh->getField<int16_t>(82, -1);
        for (const fltapi::MeshRecord::TextureLayer& layer : mesh->getTextureLayers())
            fields.layers.emplace_back(static_cast<int>(layer.layer), static_cast<int>(layer.texture));
    }
    return fields;
}

osg::Texture::WrapMode wrapMode(int value, osg::Texture::WrapMode unchanged)
{
    switch (value)
    {
    case 0: return osg::Texture::REPEAT;
    case 1: return osg::Texture::CLAMP_TO_EDGE;
    case 4: return osg::Texture::MIRROR;
    default: return unchanged;
    }
}

} // namespace

void TranslateVisitor::applyTextureAttributes(const fltapi::Attr& attr, osg::Texture* texture,
                                              osg::TexEnv* environment)
{
    if (texture)
    {
        const int u = attr.wrapMode_u == 3 ? attr.wrapMode : attr.wrapMode_u;
        const int v = attr.wrapMode_v == 3 ? attr.wrapMode : attr.wrapMode_v;
        texture->setWrap(osg::Texture::WRAP_S, wrapMode(u, texture->getWrap(osg::Texture::WRAP_S)));
        texture->setWrap(osg::Texture::WRAP_T, wrapMode(v, texture->getWrap(osg::Texture::WRAP_T)));
        osg::Texture::FilterMode minification = osg::Texture::LINEAR_MIPMAP_LINEAR;
        switch (attr.minFilterMode)
        {
        case 0: minification = osg::Texture::NEAREST; break;
        case 1: minification = osg::Texture::LINEAR; break;
        case 3: minification = osg::Texture::NEAREST_MIPMAP_NEAREST; break;
        case 4: minification = osg::Texture::NEAREST_MIPMAP_LINEAR; break;
        case 5:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12: minification = osg::Texture::LINEAR_MIPMAP_NEAREST; break;
        default: break;
        }
        texture->setFilter(osg::Texture::MIN_FILTER, minification);
        if (attr.magFilterMode == 0)
            texture->setFilter(osg::Texture::MAG_FILTER, osg::Texture::NEAREST);
        else if (attr.magFilterMode == 1 || (attr.magFilterMode >= 3 && attr.magFilterMode <= 10))
            texture->setFilter(osg::Texture::MAG_FILTER, osg::Texture::LINEAR);
    }
    if (environment)
    {
        static const osg::TexEnv::Mode modes[] = {osg::TexEnv::MODULATE, osg::TexEnv::BLEND, osg::TexEnv::DECAL,
                                                  osg::TexEnv::REPLACE, osg::TexEnv::ADD};
        if (attr.texEnvMode >= 0 && attr.texEnvMode <= 4) environment->setMode(modes[attr.texEnvMode]);
    }
}

void TranslateVisitor::apply(fltapi::TexturePaletteRecord& record)
{
    const int32_t index = record.getPatternIndex();
    if (index < 0 || !model || !sync || !sync->getTexturePalette()) return;
    const TexturePalette::EntryMap& entries = sync->getTexturePalette()->getEntries();
    auto entry = entries.find(index);
    // The palette shows a placeholder for an image it could not read; faces of
    // that pattern are drawn untextured instead.
    if (entry == entries.end() || !entry->second.found || !entry->second.image.valid())
    {
        sync->removePatternTexture(index);
        return;
    }
    osg::ref_ptr<osg::TexEnv> environment = new osg::TexEnv(osg::TexEnv::MODULATE);
    osg::ref_ptr<osg::Texture2D> texture = new osg::Texture2D(entry->second.image.get());
    if (entry->second.attr.valid()) applyTextureAttributes(*entry->second.attr, texture.get(), environment.get());
    sync->resources().setPatternTexture(index, texture.get(), environment.get());
    reportProgress(record);
}

void TranslateVisitor::apply(fltapi::ShaderPaletteRecord& record)
{
    const int32_t index = record.getField<int32_t>(4, -1);
    const int32_t type = record.getField<int32_t>(8, -1);
    if (index < 0 || !model || !sync || !record.getFltFile() || type != 2 || !sync->getShaderPalette()) return;
    if (osg::Program* program = sync->getShaderPalette()->getProgram(index))
        sync->resources().setShaderProgram(record.getFltFile(), index, program);
    reportProgress(record);
}

void TranslateVisitor::applyTextureMapping(fltapi::Record& record, const int& layer, unsigned unit,
                                           osg::StateSet* stateSet)
{
    if (textureMappingPalettes.empty() || !stateSet || !sync) return;
    int mapping = -1;
    if (record.getOpcode() == FACE)
    {
        if (auto* face = dynamic_cast<fltapi::FaceRecord*>(&record)) mapping = face->getTextureMappingIndex(layer);
    }
    else if (record.getOpcode() == MESH)
    {
        if (auto* mesh = dynamic_cast<fltapi::MeshRecord*>(&record)) mapping = mesh->getTextureMappingIndex(layer);
    }
    if (mapping == -1) return;
    osg::ref_ptr<osg::TexGen> texGen = sync->resources().getTexGen(mapping);
    if (!texGen)
    {
        auto found = std::find_if(textureMappingPalettes.begin(), textureMappingPalettes.end(),
                                  [&](fltapi::TextureMappingPaletteRecord* m) { return m && m->getIndex() == mapping; });
        if (found == textureMappingPalettes.end()) return;
        const int32_t type = (*found)->getType();
        if (type != 1 && type != 2 && type != 6) return;
        texGen = new osg::TexGen;
        if (type == 6)
            texGen->setMode(osg::TexGen::SPHERE_MAP);
        else
        {
            texGen->setMode(osg::TexGen::OBJECT_LINEAR);
            texGen->setPlanesFromMatrix((*found)->getMatrix());
        }
        sync->resources().setTexGen(mapping, texGen.get());
    }
    stateSet->setTextureAttributeAndModes(unit, texGen.get(), osg::StateAttribute::ON);
}

bool TranslateVisitor::addSurfaceState(fltapi::PrimNodeRecord& record, osg::StateSet& stateSet,
                                       std::vector<unsigned>& units, const osg::Vec4& faceColour, int lightMode,
                                       bool defaultMaterialWhenLit, std::vector<unsigned>* assigned,
                                       LayerCoordinates* coordinates)
{
    bool blend = false;
    const SurfaceFields fields = surfaceFields(record, coordinates);
    units.assign(8, ~0u);

    // The material, for lit records only.
    if (lightMode == 2 || lightMode == 3)
    {
        if (fields.material == -1)
        {
            if (defaultMaterialWhenLit && defaultMaterial.valid())
            {
                stateSet.setAttributeAndModes(defaultMaterial.get(), osg::StateAttribute::ON);
                stateSet.setMode(GL_LIGHTING, osg::StateAttribute::ON);
            }
        }
        else
        {
            fltapi::FltFile* file = materialPaletteFile ? materialPaletteFile : record.getFltFile();
            osg::ref_ptr<osg::Material> material;
            if (file)
                for (fltapi::MaterialPaletteRecord* entry : file->getMaterialPalettes())
                {
                    if (!entry || entry->getIndex() != fields.material) continue;
                    const float alpha = static_cast<float>(entry->getAlpha() * (1.0 - fields.transparency / 65535.0) *
                                                           (1.0 - objectTransparency / 65535.0));
                    const osg::Vec3f tint(faceColour.r(), faceColour.g(), faceColour.b());
                    const osg::Vec3f ambient = osg::componentMultiply(entry->getAmbient(), tint);
                    const osg::Vec3f diffuse = osg::componentMultiply(entry->getDiffuse(), tint);
                    const auto both = osg::Material::FRONT_AND_BACK;
                    material = new osg::Material;
                    material->setColorMode(osg::Material::OFF);
                    material->setAmbient(both, osg::Vec4(ambient, alpha));
                    material->setDiffuse(both, osg::Vec4(diffuse, alpha));
                    material->setSpecular(both, osg::Vec4(entry->getSpecular(), alpha));
                    material->setEmission(both, osg::Vec4(entry->getEmissive(), alpha));
                    material->setAlpha(both, alpha);
                    material->setShininess(both, std::max(entry->getShininess(), 0.0f));
                }
            if (material.valid())
            {
                const float alpha = material->getDiffuse(osg::Material::FRONT).a();
                stateSet.setAttributeAndModes(sync->resources().shareMaterial(material.get()), osg::StateAttribute::ON);
                stateSet.setMode(GL_LIGHTING, osg::StateAttribute::ON);
                if (alpha < 1.0f) blend = true;
            }
        }
    }

    // The units of the layers: layer 0 on unit 0, the listed layers on 1, 2, ...
    std::vector<unsigned> layerUnit(8, ~0u);
    layerUnit[0] = 0;
    for (size_t k = 0; k < fields.layers.size(); ++k)
        if (fields.layers[k].first >= 1 && fields.layers[k].first <= 7 && k + 1 < 8)
            layerUnit[static_cast<size_t>(fields.layers[k].first)] = static_cast<unsigned>(k + 1);
    if (coordinates)
        for (size_t k = 0; k < coordinates->size(); ++k) (*coordinates)[k].first = static_cast<unsigned>(k + 1);
    if (assigned) *assigned = layerUnit;

    applyTextureMapping(record, 0, 0, &stateSet);
    for (const auto& layer : fields.layers)
        if (layer.first >= 1 && layer.first <= 7 && layerUnit[static_cast<size_t>(layer.first)] < 8)
            applyTextureMapping(record, layer.first, layerUnit[static_cast<size_t>(layer.first)], &stateSet);

    // The textures, from the table of the file whose palette the record uses.
    const TextureTable* table = &sync->getPatternTextures();
    if (texturePaletteFile && texturePaletteFile->externals().isLoadedAsExternal())
        table = sync->resources().getFileTextureTable(texturePaletteFile);
    auto bind = [&](int pattern, unsigned unit, size_t layer) {
        if (!table || unit >= 8) return;
        auto it = table->find(pattern);
        if (it == table->end() || !it->second.texture.valid()) return;
        stateSet.setTextureAttributeAndModes(unit, it->second.texture.get(), osg::StateAttribute::ON);
        if (it->second.environment.valid())
            stateSet.setTextureAttributeAndModes(unit, it->second.environment.get(), osg::StateAttribute::ON);
        if (it->second.translucent) blend = true;
        units[layer] = unit;
    };
    if (fields.texture != -1) bind(fields.texture, 0, 0);
    for (const auto& layer : fields.layers)
        if (layer.first >= 1 && layer.first <= 7)
            bind(layer.second, layerUnit[static_cast<size_t>(layer.first)], static_cast<size_t>(layer.first));
    if (fields.texture == -1 && fields.layers.empty())
        for (unsigned unit = 0; unit < 8; ++unit) stateSet.setTextureMode(unit, GL_TEXTURE_2D, osg::StateAttribute::OFF);

    // The shader program of the record's shader palette.
    if (fields.shader != -1)
    {
        fltapi::FltFile* file = shaderPaletteFile ? shaderPaletteFile : record.getFltFile();
        if (osg::Program* program = sync->resources().getShaderProgram(file, fields.shader))
            stateSet.setAttributeAndModes(program, osg::StateAttribute::ON);
    }
    return blend;
}
