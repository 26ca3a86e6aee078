#include <tree/PaletteMerge.h>

#include <framework/base/Util.h>

#include <fltapi/FltFile.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/MeshRecords.h>
#include <fltapi/MorePaletteRecords.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/TextureRecords.h>
#include <fltapi/VertexRecords.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

// Where the i32 index lies in the palette records compared byte by byte.
constexpr uint64_t MAPPING_INDEX_OFFSET = 8;
constexpr uint64_t SHADER_INDEX_OFFSET = 4;
constexpr uint64_t LIGHT_POINT_INDEX_OFFSET = 264;
// A mesh keeps its palette indices where a face does, four bytes further on.
constexpr uint64_t MESH_DETAIL_TEXTURE = 30;
constexpr uint64_t MESH_TEXTURE = 32;
constexpr uint64_t MESH_MATERIAL = 34;
constexpr uint64_t MESH_MAPPING = 68;
constexpr uint64_t MESH_COLOR_INDEX = 72;
constexpr uint64_t MESH_SHADER = 82;

/// Merges the 16-bit index at `offset` of a mesh.
void mergeMeshField(fltapi::MeshRecord& mesh, uint64_t offset, PaletteIndexMerge& merger)
{
    const int index = mesh.getField<int16_t>(offset, -1);
    const int merged = merger.merge(index, mesh.getFltFile());
    if (merged != index) mesh.setField<int16_t>(offset, static_cast<int16_t>(merged));
}

// Faces keep their texture, material and shader indices in 16 bits.
constexpr int FACE_INDEX_LIMIT = 32767;
// The light point palettes are numbered up to 65535.
constexpr int LIGHT_POINT_INDEX_LIMIT = 65535;

template <class R>
std::vector<fltapi::Record*> plain(const std::vector<R*>& list)
{
    return std::vector<fltapi::Record*>(list.begin(), list.end());
}

template <class R>
PaletteIndexMerge::Equal byteEqual(uint64_t offset)
{
    return [offset](const fltapi::Record& a, const fltapi::Record& b) { return equalBesideIndex(a, b, offset); };
}

template <class R>
std::function<int(const fltapi::Record&)> fieldIndex(uint64_t offset)
{
    return [offset](const fltapi::Record& r) { return r.getField<int32_t>(offset, -1); };
}

template <class R>
std::function<void(fltapi::Record&, int)> setFieldIndex(uint64_t offset)
{
    return [offset](fltapi::Record& r, int index) { r.setField<int32_t>(offset, index); };
}

/// A name read from a file, resolved against the folder of `file`.
std::string resolved(const std::string& name, const fltapi::FltFile* file)
{
    if (!file || file->getFileName().empty() || name.empty()) return name;
    if (Util::isAbsolutePath(name)) return name;
    std::string path = Util::makeAbsolutePath(name, file->getFileName());
    for (char& c : path)
        if (c == '\\') c = '/';
    return std::filesystem::path(path).lexically_normal().string();
}

std::string folderOf(const fltapi::FltFile* file)
{
    return file ? Util::getDirectory(file->getFileName()) : std::string();
}


} // namespace

bool equalBesideIndex(const fltapi::Record& a, const fltapi::Record& b, uint64_t indexOffset)
{
    const uint64_t length = a.getDataLength();
    if (a.getOpcode() != b.getOpcode() || length != b.getDataLength() || !a.getData() || !b.getData()) return false;
    if (indexOffset + 4 > length) return std::memcmp(a.getData(), b.getData(), length) == 0;
    return std::memcmp(a.getData(), b.getData(), indexOffset) == 0 &&
           std::memcmp(a.getData() + indexOffset + 4, b.getData() + indexOffset + 4, length - indexOffset - 4) == 0;
}

// ------------------------------------------------------------ the shared scheme

PaletteIndexMerge::PaletteIndexMerge(std::vector<fltapi::Record*> target, std::vector<fltapi::Record*> source,
                                     Equal equal, std::function<int(const fltapi::Record&)> getIndex,
                                     std::function<void(fltapi::Record&, int)> setIndex)
    : target(std::move(target)), source(std::move(source)), equal(std::move(equal)), getIndex(std::move(getIndex)),
      setIndex(std::move(setIndex))
{
}

int PaletteIndexMerge::merge(int index, fltapi::FltFile* file)
{
    return merge(index, file, FACE_INDEX_LIMIT);
}

int PaletteIndexMerge::merge(int index, fltapi::FltFile* file, int limit)
{
    if (index < 0) return index;
    for (fltapi::Record* entry : source)
    {
        if (!entry || getIndex(*entry) != index) continue;
        if (refuse && refuse(*entry)) return -1;
        int largest = -1, found = -1;
        for (fltapi::Record* candidate : target)
        {
            if (!candidate) continue;
            largest = std::max(largest, getIndex(*candidate));
            if (equal(*entry, *candidate)) found = getIndex(*candidate);
        }
        if (found >= 0) return found;
        for (const auto& candidate : created)
        {
            largest = std::max(largest, getIndex(*candidate));
            if (equal(*entry, *candidate)) found = getIndex(*candidate);
        }
        if (found >= 0) return found;
        const int next = largest + 1;
        if (next > limit || !file) return -1;
        osg::ref_ptr<fltapi::Record> made = entry->clone(file);
        if (!made) return -1;
        setIndex(*made, next);
        if (prepareNew) prepareNew(*entry, *made);
        created.push_back(made);
        return next;
    }
    // The source names no entry: neither does the copy.
    return -1;
}

// ------------------------------------------------------------ colours

MergeColorsVisitor::MergeColorsVisitor(fltapi::ColorPaletteRecord* target, fltapi::ColorPaletteRecord* source,
                                       ClosestColors* known)
    : fltapi::RecordVisitor(TRAVERSE_LOCAL), target(target), source(source), known(known)
{
}

int MergeColorsVisitor::closest(int index) const
{
    if (!known) return target->getClosestColorIndex(source->getIndexedColor(index));
    auto found = known->find(index);
    if (found == known->end())
        found = known->emplace(index, target->getClosestColorIndex(source->getIndexedColor(index))).first;
    return found->second;
}

void MergeColorsVisitor::apply(fltapi::VertexListRecord& list)
{
    if (!target || !source || !list.getFltFile()) return;
    for (int32_t i = 0; i < list.getNumVertices(); ++i)
    {
        fltapi::Record* vertex = list.getVertex(i);
        if (!vertex || fltapi::isVertexPackedColor(vertex)) continue;
        const int32_t index = fltapi::getVertexColorIndex(vertex);
        if (index != -1) fltapi::setVertexColorIndex(vertex, static_cast<uint32_t>(closest(index)));
    }
}

void MergeColorsVisitor::apply(fltapi::FaceRecord& face)
{
    if (target && source && !face.hasPackedColor())
    {
        if (face.getPrimaryColorIndex() != -1)
            face.setPrimaryColorIndex(static_cast<uint32_t>(closest(face.getPrimaryColorIndex())));
        // The alternate colour names the source palette as much as the primary one.
        if (face.getAlternateColorIndex() != -1)
            face.setAlternateColorIndex(static_cast<uint32_t>(closest(face.getAlternateColorIndex())));
    }
    traverse(face);
}

void MergeColorsVisitor::apply(fltapi::MeshRecord& mesh)
{
    const int32_t index = mesh.getPrimaryColorIndex();
    if (target && source && !mesh.hasPackedColor() && index != -1)
        mesh.setField<uint32_t>(MESH_COLOR_INDEX, static_cast<uint32_t>(closest(index)));
    traverse(mesh);
}

// ------------------------------------------------------------ textures

MergeTexturesVisitor::MergeTexturesVisitor(fltapi::FltFile* sourceFile, fltapi::FltFile* targetFile,
                                           const std::vector<fltapi::TexturePaletteRecord*>& target,
                                           const std::vector<fltapi::TexturePaletteRecord*>& source)
    : fltapi::RecordVisitor(TRAVERSE_LOCAL), sourceFile(sourceFile), targetFile(targetFile),
      merger(
          plain(target), plain(source),
          [this](const fltapi::Record& a, const fltapi::Record& b) {
              const std::string bName = static_cast<const fltapi::TexturePaletteRecord&>(b).getFilename();
              return !bName.empty() &&
                     isSameTextureFile(static_cast<const fltapi::TexturePaletteRecord&>(a).getFilename(), bName);
          },
          [](const fltapi::Record& r) { return static_cast<const fltapi::TexturePaletteRecord&>(r).getPatternIndex(); },
          [](fltapi::Record& r, int index) { static_cast<fltapi::TexturePaletteRecord&>(r).setPatternIndex(index); })
{
    // An entry without a file names nothing to carry over.
    merger.refuse = [](const fltapi::Record& r) {
        return static_cast<const fltapi::TexturePaletteRecord&>(r).getFilename().empty();
    };
    // A name relative to the source's folder would name another file (or none)
    // from the target's folder: the new entry names the same file.
    merger.prepareNew = [this](const fltapi::Record& source, fltapi::Record& made) {
        const std::string name = static_cast<const fltapi::TexturePaletteRecord&>(source).getFilename();
        if (folderOf(this->sourceFile) != folderOf(this->targetFile))
            static_cast<fltapi::TexturePaletteRecord&>(made).setFilename(resolved(name, this->sourceFile));
    };
}

bool MergeTexturesVisitor::isSameTextureFile(const std::string& a, const std::string& b) const
{
    if (a == b) return true;
    const bool hasSource = sourceFile && !sourceFile->getFileName().empty();
    const bool hasTarget = targetFile && !targetFile->getFileName().empty();
    if (hasSource && resolved(a, sourceFile) == b) return true;
    if (hasTarget && resolved(b, targetFile) == a) return true;
    return hasSource && hasTarget && resolved(a, sourceFile) == resolved(b, targetFile);
}

void MergeTexturesVisitor::mergeTexture(fltapi::FaceRecord& face, int layer, int index)
{
    if (index < 0) return;
    const int merged = merger.merge(index, face.getFltFile());
    if (merged == index) return;
    if (layer == -1)
        face.setDetailTextureIndex(merged);
    else
        face.setTextureIndex(layer, merged);
}

void MergeTexturesVisitor::apply(fltapi::FaceRecord& face)
{
    mergeTexture(face, 0, face.getTextureIndex(0));
    for (int layer = 1; layer < 8; ++layer) mergeTexture(face, layer, face.getLayerTextureIndex(layer));
    mergeTexture(face, -1, face.getDetailTextureIndex());
    traverse(face);
}

void MergeTexturesVisitor::apply(fltapi::MeshRecord& mesh)
{
    mergeMeshField(mesh, MESH_TEXTURE, merger);
    mergeMeshField(mesh, MESH_DETAIL_TEXTURE, merger);
    traverse(mesh);
}

// ------------------------------------------------------------ texture mappings

MergeTextureMappingsVisitor::MergeTextureMappingsVisitor(
    const std::vector<fltapi::TextureMappingPaletteRecord*>& target,
    const std::vector<fltapi::TextureMappingPaletteRecord*>& source)
    : fltapi::RecordVisitor(TRAVERSE_LOCAL),
      merger(plain(target), plain(source), byteEqual<fltapi::TextureMappingPaletteRecord>(MAPPING_INDEX_OFFSET),
             fieldIndex<fltapi::TextureMappingPaletteRecord>(MAPPING_INDEX_OFFSET),
             setFieldIndex<fltapi::TextureMappingPaletteRecord>(MAPPING_INDEX_OFFSET))
{
}

void MergeTextureMappingsVisitor::apply(fltapi::FaceRecord& face)
{
    for (int layer = 0; layer < 8; ++layer)
    {
        const int index = face.getTextureMappingIndex(layer);
        if (index < 0) continue;
        const int merged = merger.merge(index, face.getFltFile());
        if (merged != index) face.setTextureMappingIndex(layer, merged);
    }
    traverse(face);
}

void MergeTextureMappingsVisitor::apply(fltapi::MeshRecord& mesh)
{
    if (mesh.getTextureMappingIndex(0) >= 0) mergeMeshField(mesh, MESH_MAPPING, merger);
    traverse(mesh);
}

// ------------------------------------------------------------ materials

MergeMaterialsVisitor::MergeMaterialsVisitor(const std::vector<fltapi::MaterialPaletteRecord*>& target,
                                             const std::vector<fltapi::MaterialPaletteRecord*>& source)
    : fltapi::RecordVisitor(TRAVERSE_LOCAL),
      merger(
          plain(target), plain(source),
          [](const fltapi::Record& a, const fltapi::Record& b) {
              return static_cast<const fltapi::MaterialPaletteRecord&>(a).isEquivalent(
                  static_cast<const fltapi::MaterialPaletteRecord&>(b));
          },
          [](const fltapi::Record& r) { return static_cast<const fltapi::MaterialPaletteRecord&>(r).getIndex(); },
          [](fltapi::Record& r, int index) { static_cast<fltapi::MaterialPaletteRecord&>(r).setIndex(index); })
{
}

void MergeMaterialsVisitor::apply(fltapi::FaceRecord& face)
{
    const int index = face.getMaterialIndex();
    const int merged = merger.merge(index, face.getFltFile());
    if (merged != index) face.setMaterialIndex(merged);
    traverse(face);
}

void MergeMaterialsVisitor::apply(fltapi::MeshRecord& mesh)
{
    mergeMeshField(mesh, MESH_MATERIAL, merger);
    traverse(mesh);
}

// ------------------------------------------------------------ shaders

MergeShadersVisitor::MergeShadersVisitor(const std::vector<fltapi::ShaderPaletteRecord*>& target,
                                         const std::vector<fltapi::ShaderPaletteRecord*>& source)
    : fltapi::RecordVisitor(TRAVERSE_LOCAL),
      merger(plain(target), plain(source), byteEqual<fltapi::ShaderPaletteRecord>(SHADER_INDEX_OFFSET),
             fieldIndex<fltapi::ShaderPaletteRecord>(SHADER_INDEX_OFFSET),
             setFieldIndex<fltapi::ShaderPaletteRecord>(SHADER_INDEX_OFFSET))
{
}

void MergeShadersVisitor::apply(fltapi::FaceRecord& face)
{
    const int index = face.getShaderIndex();
    const int merged = merger.merge(index, face.getFltFile());
    if (merged != index) face.setShaderIndex(merged);
    traverse(face);
}

void MergeShadersVisitor::apply(fltapi::MeshRecord& mesh)
{
    mergeMeshField(mesh, MESH_SHADER, merger);
    traverse(mesh);
}

// ------------------------------------------------------------ light points

MergeLightPointsVisitor::MergeLightPointsVisitor(
    const std::vector<fltapi::LightPointAppearancePaletteRecord*>& targetAppearances,
    const std::vector<fltapi::LightPointAnimationPaletteRecord*>& targetAnimations,
    const std::vector<fltapi::LightPointAppearancePaletteRecord*>& sourceAppearances,
    const std::vector<fltapi::LightPointAnimationPaletteRecord*>& sourceAnimations)
    : fltapi::RecordVisitor(TRAVERSE_LOCAL),
      appearances(plain(targetAppearances), plain(sourceAppearances),
                  byteEqual<fltapi::LightPointAppearancePaletteRecord>(LIGHT_POINT_INDEX_OFFSET),
                  fieldIndex<fltapi::LightPointAppearancePaletteRecord>(LIGHT_POINT_INDEX_OFFSET),
                  setFieldIndex<fltapi::LightPointAppearancePaletteRecord>(LIGHT_POINT_INDEX_OFFSET)),
      animations(plain(targetAnimations), plain(sourceAnimations),
                 byteEqual<fltapi::LightPointAnimationPaletteRecord>(LIGHT_POINT_INDEX_OFFSET),
                 fieldIndex<fltapi::LightPointAnimationPaletteRecord>(LIGHT_POINT_INDEX_OFFSET),
                 setFieldIndex<fltapi::LightPointAnimationPaletteRecord>(LIGHT_POINT_INDEX_OFFSET))
{
}

void MergeLightPointsVisitor::apply(fltapi::IndexedLightPointRecord& record)
{
    const int appearance = record.getAppearanceIndex();
    const int mergedAppearance = appearances.merge(appearance, record.getFltFile(), LIGHT_POINT_INDEX_LIMIT);
    if (mergedAppearance != appearance) record.setAppearanceIndex(mergedAppearance);
    const int animation = record.getAnimationIndex();
    const int mergedAnimation = animations.merge(animation, record.getFltFile(), LIGHT_POINT_INDEX_LIMIT);
    if (mergedAnimation != animation) record.setAnimationIndex(mergedAnimation);
    traverse(record);
}
