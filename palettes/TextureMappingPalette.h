// -*- c++ -*-
#ifndef ZELK_PALETTES_TEXTUREMAPPINGPALETTE
#define ZELK_PALETTES_TEXTUREMAPPINGPALETTE 1

#include <palettes/IndexedRecordPalette.h>

#include <fltapi/RecordVisitor.h>
#include <fltapi/TextureRecords.h>

#include <osg/ref_ptr>

#include <memory>
#include <set>
#include <string>
#include <vector>

/// Strikes from a set of mapping indexes every index that a face below the start
/// record names on any of its eight texture layers, also below loaded external
/// references (which may use this database's palettes). Meshes are not examined.
class FindTextureMappingVisitor : public fltapi::RecordVisitor
{
public:
    explicit FindTextureMappingVisitor(std::set<int>* candidates);
    void apply(fltapi::FaceRecord& face) override;
    using fltapi::RecordVisitor::apply;

private:
    std::set<int>* candidates;
};

/// The document's palette of texture mappings: one entry per mapping index over the
/// texture mapping palette records (opcode 112) under the database's header. Faces
/// name a mapping per texture layer.
///
/// The ".rxp" file holds the mapping records one after another as in a database of
/// revision 16.2; it is read whole and checked before anything changes.
class TextureMappingPalette
    : public IndexedRecordPalette<fltapi::TextureMappingPaletteRecord, FindTextureMappingVisitor>
{
public:
    explicit TextureMappingPalette(ModelBase* model);
    ~TextureMappingPalette() override;

    bool open(const std::string& fileName, const bool& record, const bool& resetCurrent) override;
    bool save(const std::string& fileName, const bool& record) override;
    /// Makes `index` the document's current texture mapping (no command) and selects it.
    void setCurrentIndex(const int& index, const int& kind) override;
    /// The document's current texture mapping; -1 without a document.
    int getCurrentIndex(const int& kind) override;
    int getDefaultKind() const override { return KIND_TEXTURE_MAPPING; }

protected:
    void resetCache(fltapi::FltFile& file) override;
    void recordsChanged(const std::vector<int>& indexes) override;
    void updateCurrentSwatch() override;
};

#endif
