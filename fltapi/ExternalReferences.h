// -*- c++ -*-
#ifndef FLTAPI_EXTERNALREFERENCES
#define FLTAPI_EXTERNALREFERENCES 1

#include <fltapi/PrimNodeRecord.h>
#include <fltapi/RecordVisitor.h>

#include <osg/ref_ptr>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace fltapi {

class FltFile;

/// External Reference (63): shows another OpenFlight file in place. The record
/// holds the referenced path and the palette override flags; once the file is
/// loaded, its top-level records are primary children of the reference that are
/// owned by the external database and never written into the referencing file.
class ExternalRecord : public PrimNodeRecord
{
public:
    static constexpr int OPCODE = 63;
    static constexpr uint64_t SIZE = 216;
    static constexpr uint64_t PATH_WIDTH = 200;
    enum Override : uint32_t
    {
        COLOR_PALETTE = 0x80000000u,
        MATERIAL_PALETTE = 0x40000000u,
        TEXTURE_PALETTE = 0x20000000u,
        LINE_STYLE_PALETTE = 0x10000000u,
        SOUND_PALETTE = 0x08000000u,
        LIGHT_SOURCE_PALETTE = 0x04000000u,
        LIGHT_POINT_PALETTE = 0x02000000u,
        SHADER_PALETTE = 0x01000000u
    };

    explicit ExternalRecord(unsigned char* buffer = nullptr);
    Record* cloneType() const override { return new ExternalRecord; }
    Record* clone(FltFile* file) const override;
    const char* className() const override { return "ExternalRecord"; }
    int classOpcode() const override { return OPCODE; }
    uint64_t getSize(int) const override { return SIZE; }
    void accept(RecordVisitor& visitor) override;
    /// The file name part of the path.
    std::string getName() const override { return _fileName; }
    /// The name follows the path: nothing changes.
    bool setName(const std::string&, const bool&) override { return true; }
    bool byteSwap() override;
    /// The record and its ancillary children; the records of the loaded file are not written.
    bool write(Output& stream) override;
    bool read(Input& stream) override;

    /// The path as stored (at most 200 characters, up to the first NUL).
    std::string getFilename() const;
    /// Stores at most 200 characters of `path`, NUL-filling the rest; then `updateName`.
    void setFilename(const std::string& path);
    void updateName();
    FltFile* getExternalFile() const { return _externalFile.get(); }
    void setExternalFile(FltFile* file);
    /// The flags word at 208.
    uint32_t getOverrideFlags() const { return getField<uint32_t>(208); }

    bool getColorPaletteOverride() const { return getOverride(COLOR_PALETTE, 14); }
    bool getMaterialPaletteOverride() const { return getOverride(MATERIAL_PALETTE, 14); }
    bool getTexturePaletteOverride() const { return getOverride(TEXTURE_PALETTE, 14); }
    bool getLineStylePaletteOverride() const { return getOverride(LINE_STYLE_PALETTE, 14); }
    bool getSoundPaletteOverride() const { return getOverride(SOUND_PALETTE, 14); }
    bool getLightSourcePaletteOverride() const { return getOverride(LIGHT_SOURCE_PALETTE, 14); }
    bool getLightPointPaletteOverride() const { return getOverride(LIGHT_POINT_PALETTE, 1580); }
    bool getShaderPaletteOverride() const { return getOverride(SHADER_PALETTE, 1600); }
    void setColorPaletteOverride(bool on) { setFlags(208, COLOR_PALETTE, on); }
    void setMaterialPaletteOverride(bool on) { setFlags(208, MATERIAL_PALETTE, on); }
    void setTexturePaletteOverride(bool on) { setFlags(208, TEXTURE_PALETTE, on); }
    void setLineStylePaletteOverride(bool on) { setFlags(208, LINE_STYLE_PALETTE, on); }
    void setSoundPaletteOverride(bool on) { setFlags(208, SOUND_PALETTE, on); }
    void setLightSourcePaletteOverride(bool on) { setFlags(208, LIGHT_SOURCE_PALETTE, on); }
    void setLightPointPaletteOverride(bool on) { setFlags(208, LIGHT_POINT_PALETTE, on); }
    void setShaderPaletteOverride(bool on) { setFlags(208, SHADER_PALETTE, on); }

    static void setDefaults(unsigned char* buffer);

protected:
    ~ExternalRecord() override;
    /// False without a file or header, or below `fromRevision`.
    bool getOverride(uint32_t flag, int fromRevision) const;

    osg::ref_ptr<FltFile> _externalFile;
    std::string _fileName;
};

/// The key of a database's table of loaded external files: the raw bytes of an
/// External Reference record (216 bytes; shorter records are zero-filled).
using ExternalKey = std::vector<unsigned char>;
ExternalKey makeExternalKey(const Record& record);

/// Orders references by path (compared over 200 characters) and then by the flags
/// word: references with equal path and flags share one loaded file.
struct ExternalRecordDataLess
{
    bool operator()(const unsigned char* a, const unsigned char* b) const;
    bool operator()(const ExternalKey& a, const ExternalKey& b) const { return (*this)(a.data(), b.data()); }
};

/// Collects the External Reference records whose loaded file is the target.
class FindExternalRecordFromFltFileVisitor : public RecordVisitor
{
public:
    explicit FindExternalRecordFromFltFileVisitor(FltFile* target) : RecordVisitor(TRAVERSE_ALL), _target(target) {}
    void apply(ExternalRecord& record) override;
    using RecordVisitor::apply;
    std::set<ExternalRecord*> getExternalRecords() const { return _records; }

protected:
    FltFile* _target;
    std::set<ExternalRecord*> _records;
};

/// Sums the byte counts of the loaded external files (not below them), for the
/// progress of Revert External References.
class GetTotalExternalSizeVisitor : public RecordVisitor
{
public:
    GetTotalExternalSizeVisitor() : RecordVisitor(TRAVERSE_LOCAL) {}
    void apply(ExternalRecord& record) override;
    using RecordVisitor::apply;
    uint32_t getTotal() const { return _total; }

protected:
    uint32_t _total = 0;
};

} // namespace fltapi

#endif
