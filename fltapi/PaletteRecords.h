// -*- c++ -*-
#ifndef FLTAPI_PALETTERECORDS
#define FLTAPI_PALETTERECORDS 1

#include <fltapi/Record.h>
#include <fltapi/RecordKind.h>

#include <osg/Vec3f>

#include <string>

namespace fltapi {

/// Colour palette (32): the colour table of a database, an ancillary child of the header.
///
/// Files of revision 14 and later hold 1024 packed colours (512 below 1500) at 132;
/// older files hold 32 colours as 16-bit words from offset 4 (the old layout). The
/// layout in use follows the revision of the owning file's header at each call, and a
/// record without a file or header counts as old. Every accessor stays inside the
/// record's bytes: entries or colour indices outside the palette read as opaque white
/// and are ignored by the setter.
class ColorPaletteRecord : public AncillaryRecord
{
public:
    FLTAPI_RECORD_KIND(ColorPaletteRecord, 32)
    static constexpr uint32_t DEFAULT_LENGTH = 4228;

    explicit ColorPaletteRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override { return getDataLength(); }
    bool byteSwap() override;

    /// 1024 from revision 1500 on, else 512.
    int getNumColors() const;
    PackedColor getColor(int entry) const;
    void setColor(int entry, PackedColor color);
    /// The colour of an OpenFlight colour index (entry × 128 + intensity 0 to 127).
    PackedColor getIndexedColor(int colorIndex) const;
    /// The colour index whose colour is nearest to `color` (its alpha ignored); -1 without entries.
    int getClosestColorIndex(const PackedColor& color) const;
    /// Writes the standard palette through `setColor`, in the layout of the current revision.
    void setDefaultColors();
    /// Clears bytes 4 to 4227 (all entries transparent black), never past the buffer's length.
    static void setDefaults(unsigned char* buffer);

    /// Rewrites an old-layout palette (as it stands in host order) in the current layout,
    /// whatever the revision says, so that the same colours read back once the file is
    /// stamped with a current revision: the 32 variable-intensity colours become entries
    /// 0 to 31 and the 56 fixed-intensity colours entries 32 to 87, all opaque (the old
    /// layout has no alpha); the other entries become opaque white, as they read in the
    /// old layout, and the reserved bytes are cleared. The buffer grows to 4228 bytes when
    /// it is shorter.
    void convertToCurrentLayout();

private:
    /// Revision 13 and below, or no file or header.
    bool isOldLayout() const;
};

/// Material palette (113): one material, addressed by its material index.
class MaterialPaletteRecord : public AncillaryRecord
{
public:
    FLTAPI_RECORD_KIND(MaterialPaletteRecord, 113)
    static constexpr uint32_t DEFAULT_LENGTH = 84;

    explicit MaterialPaletteRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override { return DEFAULT_LENGTH; }
    /// The 12-character name field up to its first NUL.
    std::string getName() const override;
    /// Keeps at most 11 characters, NUL-terminated inside the field.
    bool setName(const std::string& name, const bool& allowDuplicate) override;
    bool byteSwap() override;

    int32_t getIndex() const;
    void setIndex(const int32_t& index);
    osg::Vec3f getAmbient() const;
    void setAmbient(const osg::Vec3f& color);
    osg::Vec3f getDiffuse() const;
    void setDiffuse(const osg::Vec3f& color);
    osg::Vec3f getSpecular() const;
    void setSpecular(const osg::Vec3f& color);
    osg::Vec3f getEmissive() const;
    void setEmissive(const osg::Vec3f& color);
    float getShininess() const;
    void setShininess(const float& shininess);
    float getAlpha() const;
    void setAlpha(const float& alpha);

    /// Equal colours, shininess and alpha (index, name and flags aside); NaN equals nothing.
    bool isEquivalent(const MaterialPaletteRecord& other) const;
    /// Writes the default material into bytes 4 to 83 (never past the buffer's length).
    static void setDefaults(unsigned char* buffer);

private:
    osg::Vec3f getVec3(uint64_t offset) const;
    void setVec3(uint64_t offset, const osg::Vec3f& value);
};

/// Old material palette (66): 64 materials in one record, carried unchanged.
class OldMaterialPaletteRecord : public AncillaryRecord
{
public:
    FLTAPI_RECORD_KIND(OldMaterialPaletteRecord, 66)
    static constexpr uint32_t DEFAULT_LENGTH = 11780;

    explicit OldMaterialPaletteRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override { return DEFAULT_LENGTH; }
    bool byteSwap() override;
};

/// Texture palette (64): one texture pattern, naming its image file.
///
/// Revision 14 and later: 200-character name at 4, pattern index and x, y location at
/// 204; older files (and records without a file or header): 80 characters at 4 and the
/// three numbers at 84. The name is kept as the bytes it was read with.
class TexturePaletteRecord : public AncillaryRecord
{
public:
    FLTAPI_RECORD_KIND(TexturePaletteRecord, 64)
    static constexpr uint32_t DEFAULT_LENGTH = 216;

    explicit TexturePaletteRecord(unsigned char* buffer = nullptr);
    /// 96 below revision 14, else 216.
    uint64_t getSize(int formatRevision) const override;
    bool byteSwap() override;

    /// The file name up to its first NUL or the end of the layout's field.
    virtual std::string getFilename() const;
    /// Stores at most the field's width; a shorter name is NUL-filled to the field's end.
    void setFilename(std::string name);
    int32_t getPatternIndex() const;
    void setPatternIndex(const int32_t& index);
    /// Empty name, pattern index -1, locations 0 (never past the buffer's length).
    static void setDefaults(unsigned char* buffer);

    /// Moves an old-layout record (in host order) to the current layout whatever the
    /// revision says: the name keeps its 80 bytes with the rest of the wider field
    /// cleared, and the pattern index and locations move from 84 to 204. The buffer
    /// grows to 216 bytes when it is shorter.
    void convertToCurrentLayout();
    /// The width of the file name field in the current layout: a name of that many
    /// characters fills it without a NUL.
    static constexpr uint64_t FILE_NAME_WIDTH = 200;

private:
    bool isOldLayout() const;
    uint64_t nameWidth() const { return isOldLayout() ? 80 : FILE_NAME_WIDTH; }
    uint64_t numbersOffset() const { return isOldLayout() ? 84 : 204; }
};

/// Brings the palettes of a database read from a file of revision 13 or below to the
/// current layout (the colour palette and the texture palettes under the header), so
/// that stamping the header with a current revision keeps their colours, names and
/// pattern indices. The database reader calls it after reading and before the stamp;
/// it does nothing when the header's revision is 14 or more or there is no header.
/// Returns whether it converted anything.
bool convertOldPalettes(FltFile& file);

} // namespace fltapi

#endif
