// -*- c++ -*-
#ifndef ZELK_TREE_PALETTEMERGE
#define ZELK_TREE_PALETTEMERGE 1

#include <fltapi/RecordVisitor.h>

#include <osg/ref_ptr>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace fltapi {
class ColorPaletteRecord;
class FltFile;
class LightPointAppearancePaletteRecord;
class LightPointAnimationPaletteRecord;
class MaterialPaletteRecord;
class Record;
class ShaderPaletteRecord;
class TextureMappingPaletteRecord;
class TexturePaletteRecord;
}

/// Rewrites one kind of palette index of nodes copied from another database so
/// that it names an equal entry of the target's palette, adding a copy of the
/// source entry (under the next free index) when the target has none. Indices
/// of the source that name no entry, or that cannot get one, become -1 ("none"):
/// a pasted node never names an entry its database lacks.
class PaletteIndexMerge
{
public:
    using Equal = std::function<bool(const fltapi::Record& source, const fltapi::Record& target)>;

    /// `indexOffset`: where the i32 index lies in the kind's records (-1: use the accessors).
    PaletteIndexMerge(std::vector<fltapi::Record*> target, std::vector<fltapi::Record*> source, Equal equal,
                      std::function<int(const fltapi::Record&)> getIndex,
                      std::function<void(fltapi::Record&, int)> setIndex);
    /// The target index for source index `index` (-1 stays -1). `file` creates new
    /// entries; no index above `limit` is given out.
    int merge(int index, fltapi::FltFile* file);
    int merge(int index, fltapi::FltFile* file, int limit);
    const std::vector<osg::ref_ptr<fltapi::Record>>& getNewRecords() const { return created; }
    /// Lets a kind adjust the copy of a source entry before it is added.
    std::function<void(const fltapi::Record& source, fltapi::Record& made)> prepareNew;
    /// A source entry that must not be carried over (the copy then names none).
    std::function<bool(const fltapi::Record& source)> refuse;

private:
    std::vector<fltapi::Record*> target;
    std::vector<fltapi::Record*> source;
    std::vector<osg::ref_ptr<fltapi::Record>> created;
    Equal equal;
    std::function<int(const fltapi::Record&)> getIndex;
    std::function<void(fltapi::Record&, int)> setIndex;
};

/// Two palette records equal in every byte but the index field at `indexOffset`.
bool equalBesideIndex(const fltapi::Record& a, const fltapi::Record& b, uint64_t indexOffset);

/// Colour indices of faces and vertices: the closest colour of the target palette.
class MergeColorsVisitor : public fltapi::RecordVisitor
{
public:
    /// Source colour index -> the target's closest index, kept across the visitors of
    /// one pair of palettes: finding the closest colour compares it with every entry.
    using ClosestColors = std::unordered_map<int, int>;
    MergeColorsVisitor(fltapi::ColorPaletteRecord* target, fltapi::ColorPaletteRecord* source,
                       ClosestColors* known = nullptr);
    void apply(fltapi::VertexListRecord& list) override;
    void apply(fltapi::FaceRecord& face) override;
    void apply(fltapi::MeshRecord& mesh) override;
    using fltapi::RecordVisitor::apply;

private:
    int closest(int index) const;
    fltapi::ColorPaletteRecord* target;
    fltapi::ColorPaletteRecord* source;
    ClosestColors* known;
};

/// Texture pattern indices of faces (every layer and the detail texture).
class MergeTexturesVisitor : public fltapi::RecordVisitor
{
public:
    MergeTexturesVisitor(fltapi::FltFile* sourceFile, fltapi::FltFile* targetFile,
                         const std::vector<fltapi::TexturePaletteRecord*>& target,
                         const std::vector<fltapi::TexturePaletteRecord*>& source);
    void apply(fltapi::FaceRecord& face) override;
    void apply(fltapi::MeshRecord& mesh) override;
    using fltapi::RecordVisitor::apply;
    std::vector<osg::ref_ptr<fltapi::Record>> getNewTextures() const { return merger.getNewRecords(); }
    /// Whether the source's name `a` and the target's name `b` name one file.
    bool isSameTextureFile(const std::string& a, const std::string& b) const;

private:
    void mergeTexture(fltapi::FaceRecord& face, int layer, int index);
    fltapi::FltFile* sourceFile;
    fltapi::FltFile* targetFile;
    PaletteIndexMerge merger;
};

/// Texture mapping indices of faces (layers 0 to 7).
class MergeTextureMappingsVisitor : public fltapi::RecordVisitor
{
public:
    MergeTextureMappingsVisitor(const std::vector<fltapi::TextureMappingPaletteRecord*>& target,
                                const std::vector<fltapi::TextureMappingPaletteRecord*>& source);
    void apply(fltapi::FaceRecord& face) override;
    void apply(fltapi::MeshRecord& mesh) override;
    using fltapi::RecordVisitor::apply;
    std::vector<osg::ref_ptr<fltapi::Record>> getNewTextureMappings() const { return merger.getNewRecords(); }

private:
    PaletteIndexMerge merger;
};

/// Material indices of faces.
class MergeMaterialsVisitor : public fltapi::RecordVisitor
{
public:
    MergeMaterialsVisitor(const std::vector<fltapi::MaterialPaletteRecord*>& target,
                          const std::vector<fltapi::MaterialPaletteRecord*>& source);
    void apply(fltapi::FaceRecord& face) override;
    void apply(fltapi::MeshRecord& mesh) override;
    using fltapi::RecordVisitor::apply;
    std::vector<osg::ref_ptr<fltapi::Record>> getNewMaterials() const { return merger.getNewRecords(); }

private:
    PaletteIndexMerge merger;
};

/// Shader indices of faces.
class MergeShadersVisitor : public fltapi::RecordVisitor
{
public:
    MergeShadersVisitor(const std::vector<fltapi::ShaderPaletteRecord*>& target,
                        const std::vector<fltapi::ShaderPaletteRecord*>& source);
    void apply(fltapi::FaceRecord& face) override;
    void apply(fltapi::MeshRecord& mesh) override;
    using fltapi::RecordVisitor::apply;
    std::vector<osg::ref_ptr<fltapi::Record>> getNewShaders() const { return merger.getNewRecords(); }

private:
    PaletteIndexMerge merger;
};

/// Appearance and animation indices of indexed light points.
class MergeLightPointsVisitor : public fltapi::RecordVisitor
{
public:
    MergeLightPointsVisitor(const std::vector<fltapi::LightPointAppearancePaletteRecord*>& targetAppearances,
                            const std::vector<fltapi::LightPointAnimationPaletteRecord*>& targetAnimations,
                            const std::vector<fltapi::LightPointAppearancePaletteRecord*>& sourceAppearances,
                            const std::vector<fltapi::LightPointAnimationPaletteRecord*>& sourceAnimations);
    void apply(fltapi::IndexedLightPointRecord& record) override;
    using fltapi::RecordVisitor::apply;
    std::vector<osg::ref_ptr<fltapi::Record>> getNewAppearances() const { return appearances.getNewRecords(); }
    std::vector<osg::ref_ptr<fltapi::Record>> getNewAnimations() const { return animations.getNewRecords(); }

private:
    PaletteIndexMerge appearances;
    PaletteIndexMerge animations;
};

#endif
