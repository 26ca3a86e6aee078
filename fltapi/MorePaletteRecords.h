// -*- c++ -*-
#ifndef FLTAPI_MOREPALETTERECORDS
#define FLTAPI_MOREPALETTERECORDS 1

#include <fltapi/Record.h>
#include <fltapi/RecordKind.h>

#include <osg/Vec3f>

#include <cstdint>
#include <string>
#include <vector>

namespace fltapi {

// ---------------------------------------------------------------------------
// Fixed-width text fields of palette records: NUL-padded inside their width, no
// terminator when full. Neither helper touches a byte at or past `length`.

/// The text of the field at `offset`: up to its first NUL, the field's end or the
/// record's end, whichever comes first.
std::string getFixedText(const unsigned char* data, uint64_t length, uint64_t offset, uint64_t width);
/// Copies at most `width` bytes of `text` into the field and fills the rest with NULs.
void setFixedText(unsigned char* data, uint64_t length, uint64_t offset, uint64_t width, const std::string& text);

// ---------------------------------------------------------------------------

/// Shader palette (133): one shader, Cg (type 0) with one vertex and one fragment
/// program, or GLSL (type 2) with lists of vertex and fragment program files. The
/// length follows the type and, for GLSL, the number of files; changing either
/// builds new raw bytes. Program file names are kept as the bytes they were read
/// with; the record never opens them.
class ShaderPaletteRecord : public AncillaryRecord
{
public:
    FLTAPI_RECORD_KIND(ShaderPaletteRecord, 133)
    static constexpr uint64_t COMMON_SIZE = 1036;
    static constexpr uint64_t CG_SIZE = 3604;
    static constexpr uint64_t GLSL_SIZE = 1044;   ///< without program files
    static constexpr uint64_t FILE_NAME_WIDTH = 1024;
    static constexpr uint64_t ENTRY_POINT_WIDTH = 256;

    /// Without bytes: a Cg shader (type 0, index -1) with all its Cg fields, so that
    /// its texts can be written without growing the record.
    explicit ShaderPaletteRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int formatRevision) const override { return formatRevision < 1600 ? 0 : getDataLength(); }
    bool byteSwap() override;

    int32_t getIndex() const { return getField<int32_t>(4, -1); }
    void setIndex(const int32_t& index) { setField<int32_t>(4, index); }
    int32_t getShaderType() const { return getField<int32_t>(8, 0); }
    /// 0 (Cg) or 2 (GLSL): replaces the type body by an empty one of the new type.
    /// Setting Cg on a Cg record that lacks its Cg fields adds them. Other values change nothing.
    void setShaderType(const int32_t& type);

    /// The shader name. It hides the record operation `getName`, which stays "?" when a
    /// shader is reached as a `Record`; const callers use `getShaderName`.
    std::string getName() { return getShaderName(); }
    std::string getShaderName() const;

    /// Cg fields: empty texts and 0 unless the record is a Cg shader holding them.
    std::string getCgVertexProgram() const;
    std::string getCgFragmentProgram() const;
    std::string getCgVertexProgramEntryPoint() const;
    std::string getCgFragmentProgramEntryPoint() const;
    int32_t getCgVertexProgramProfile() const;
    int32_t getCgFragmentProgramProfile() const;
    void setCgVertexProgramProfile(const int32_t& profile);
    void setCgFragmentProgramProfile(const int32_t& profile);
    /// Whether the Cg fields are there (type 0 and at least 3604 bytes).
    bool hasCgFields() const;

    /// GLSL program file names in order; only the whole names that lie inside the
    /// record are listed, whatever its counts say.
    std::vector<std::string> getOpenGLVertexPrograms() const;
    std::vector<std::string> getOpenGLFragmentPrograms() const;
    /// GLSL only; a damaged record is rebuilt from the names it lists.
    void addOpenGLVertexProgram(const std::string& name);
    void addOpenGLFragmentProgram(const std::string& name);
    /// GLSL only; a position outside the list changes nothing.
    void removeOpenGLVertexProgram(const int32_t& position);
    void removeOpenGLFragmentProgram(const int32_t& position);

    /// Content equality, the index aside.
    bool isEquivalent(const ShaderPaletteRecord& other) const;

    /// Index -1 and zeros over bytes 4 to 1035 (type 0, empty name), within the buffer's length.
    static void setDefaults(unsigned char* buffer);

private:
    struct GlslSlots;
    GlslSlots glslSlots() const;
    std::vector<std::string> glslNames(uint64_t first, uint64_t count) const;
    void rebuildGlsl(int64_t insertVertexAt, int64_t insertFragmentAt, const std::string& name,
                     int64_t dropVertex, int64_t dropFragment);
    std::string cgText(uint64_t offset, uint64_t width) const;
    void checkReadRecord();

    bool _readChecked;
};

// ---------------------------------------------------------------------------

/// Light point appearance palette (128): how the light points that refer to the
/// entry look. 412 bytes (408 in 15.8, without the texture pattern index).
class LightPointAppearancePaletteRecord : public AncillaryRecord
{
public:
    FLTAPI_RECORD_KIND(LightPointAppearancePaletteRecord, 128)
    static constexpr uint64_t SIZE = 412;
    static constexpr uint64_t NAME_WIDTH = 256;

    explicit LightPointAppearancePaletteRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int formatRevision) const override;
    std::string getName() const override;
    using AncillaryRecord::setName;
    /// Copies at most 256 characters.
    void setName(const std::string& name);
    bool byteSwap() override;

    int32_t getIndex() const { return getField<int32_t>(264); }
    void setIndex(const int32_t& v) { setField<int32_t>(264, v); }
    int getSurfaceMaterialCode() const { return getField<int16_t>(268); }
    void setSurfaceMaterialCode(const int16_t& v) { setField<int16_t>(268, v); }
    int getFeatureId() const { return getField<int16_t>(270); }
    void setFeatureId(const int16_t& v) { setField<int16_t>(270, v); }
    int32_t getBackColor() const { return getField<int32_t>(272); }
    void setBackColor(const int32_t& v) { setField<int32_t>(272, v); }
    int32_t getDisplayMode() const { return getField<int32_t>(276); }
    void setDisplayMode(const int32_t& v) { setField<int32_t>(276, v); }
    float getIntensity() const { return getField<float>(280); }
    void setIntensity(const float& v) { setField<float>(280, v); }
    float getBackIntensity() const { return getField<float>(284); }
    void setBackIntensity(const float& v) { setField<float>(284, v); }
    float getMinimumDefocus() const { return getField<float>(288); }
    void setMinimumDefocus(const float& v) { setField<float>(288, v); }
    float getMaximumDefocus() const { return getField<float>(292); }
    void setMaximumDefocus(const float& v) { setField<float>(292, v); }
    /// Fading, fog punch and directional are stored as 0 for enabled.
    bool getFading() const { return getField<int32_t>(296, 1) == 0; }
    void setFading(const bool& v) { setField<int32_t>(296, v ? 0 : 1); }
    bool getFogPunch() const { return getField<int32_t>(300, 1) == 0; }
    void setFogPunch(const bool& v) { setField<int32_t>(300, v ? 0 : 1); }
    bool getDirectional() const { return getField<int32_t>(304, 1) == 0; }
    void setDirectional(const bool& v) { setField<int32_t>(304, v ? 0 : 1); }
    int32_t getRangeMode() const { return getField<int32_t>(308); }
    void setRangeMode(const int32_t& v) { setField<int32_t>(308, v); }
    float getMinimumPixelSize() const { return getField<float>(312); }
    void setMinimumPixelSize(const float& v) { setField<float>(312, v); }
    float getMaximumPixelSize() const { return getField<float>(316); }
    void setMaximumPixelSize(const float& v) { setField<float>(316, v); }
    float getActualSize() const { return getField<float>(320); }
    void setActualSize(const float& v) { setField<float>(320, v); }
    float getTransparentFalloffPixelSize() const { return getField<float>(324); }
    void setTransparentFalloffPixelSize(const float& v) { setField<float>(324, v); }
    float getTransparentFalloffExponent() const { return getField<float>(328); }
    void setTransparentFalloffExponent(const float& v) { setField<float>(328, v); }
    float getTransparentFalloffScalar() const { return getField<float>(332); }
    void setTransparentFalloffScalar(const float& v) { setField<float>(332, v); }
    float getTransparentFalloffClamp() const { return getField<float>(336); }
    void setTransparentFalloffClamp(const float& v) { setField<float>(336, v); }
    float getFogScalar() const { return getField<float>(340); }
    void setFogScalar(const float& v) { setField<float>(340, v); }
    float getFogIntensity() const { return getField<float>(344); }
    void setFogIntensity(const float& v) { setField<float>(344, v); }
    float getSizeDifferenceThreshold() const { return getField<float>(348); }
    void setSizeDifferenceThreshold(const float& v) { setField<float>(348, v); }
    int32_t getDirectionality() const { return getField<int32_t>(352); }
    void setDirectionality(const int32_t& v) { setField<int32_t>(352, v); }
    float getHorizontalLobeAngle() const { return getField<float>(356); }
    void setHorizontalLobeAngle(const float& v) { setField<float>(356, v); }
    float getVerticalLobeAngle() const { return getField<float>(360); }
    void setVerticalLobeAngle(const float& v) { setField<float>(360, v); }
    float getLobeRollAngle() const { return getField<float>(364); }
    void setLobeRollAngle(const float& v) { setField<float>(364, v); }
    float getDirectionalFalloffExponent() const { return getField<float>(368); }
    void setDirectionalFalloffExponent(const float& v) { setField<float>(368, v); }
    float getDirectionalAmbientIntensity() const { return getField<float>(372); }
    void setDirectionalAmbientIntensity(const float& v) { setField<float>(372, v); }
    float getSignificance() const { return getField<float>(376); }
    void setSignificance(const float& v) { setField<float>(376, v); }

    /// Flags word at 380; "use back colour" is the inverse of its "no back colour" bit.
    bool getUseBackColor() const { return !hasFlag(0x40000000u); }
    void setUseBackColor(const bool& v) { setFlag(0x40000000u, !v); }
    bool getProximityOcculting() const { return hasFlag(0x20000000u); }
    void setProximityOcculting(const bool& v) { setFlag(0x20000000u, v); }
    bool getReflectiveOnly() const { return hasFlag(0x10000000u); }
    void setReflectiveOnly(const bool& v) { setFlag(0x10000000u, v); }
    /// 0 off, 1 low, 2 medium, 3 high; other values change nothing.
    int getRandomizeIntensity() const { return static_cast<int>((getFlags() >> 25) & 3u); }
    void setRandomizeIntensity(const int& v);
    bool getPerspectiveMode() const { return hasFlag(0x01000000u); }
    void setPerspectiveMode(const bool& v) { setFlag(0x01000000u, v); }
    bool getConformToTerrain() const { return hasFlag(0x00800000u); }
    void setConformToTerrain(const bool& v) { setFlag(0x00800000u, v); }
    /// 0 low, 1 medium, 2 high, 3; other values change nothing.
    int getQuality() const { return static_cast<int>((getFlags() >> 21) & 3u); }
    void setQuality(const int& v);
    bool getDisplayInDaylight() const { return hasFlag(0x00100000u); }
    void setDisplayInDaylight(const bool& v) { setFlag(0x00100000u, v); }
    bool getDisplayAtDusk() const { return hasFlag(0x00080000u); }
    void setDisplayAtDusk(const bool& v) { setFlag(0x00080000u, v); }
    bool getDisplayAtNight() const { return hasFlag(0x00040000u); }
    void setDisplayAtNight(const bool& v) { setFlag(0x00040000u, v); }

    float getVisibilityRange() const { return getField<float>(384); }
    void setVisibilityRange(const float& v) { setField<float>(384, v); }
    float getFadeRangeRatio() const { return getField<float>(388); }
    void setFadeRangeRatio(const float& v) { setField<float>(388, v); }
    float getFadeInDuration() const { return getField<float>(392); }
    void setFadeInDuration(const float& v) { setField<float>(392, v); }
    float getFadeOutDuration() const { return getField<float>(396); }
    void setFadeOutDuration(const float& v) { setField<float>(396, v); }
    float getLodRangeRatio() const { return getField<float>(400); }
    void setLodRangeRatio(const float& v) { setField<float>(400, v); }
    float getLodScale() const { return getField<float>(404); }
    void setLodScale(const float& v) { setField<float>(404, v); }
    int getTexturePatternIndex() const { return getField<int16_t>(408, -1); }
    void setTexturePatternIndex(const int16_t& v) { setField<int16_t>(408, v); }

    /// Content equality, the index, texture pattern and unnamed flag bits aside.
    bool isEquivalent(const LightPointAppearancePaletteRecord& other) const;

    /// The defaults over bytes 4 on, within the buffer's length.
    static void setDefaults(unsigned char* buffer);

private:
    uint32_t getFlags() const { return getField<uint32_t>(380); }
    bool hasFlag(uint32_t mask) const { return (getFlags() & mask) != 0; }
    void setFlag(uint32_t mask, bool on);
};

/// Light point animation palette (129): how light points flash, rotate, strobe or
/// send Morse code, with a list of sequence entries (1340 + 12 bytes per entry).
class LightPointAnimationPaletteRecord : public AncillaryRecord
{
public:
    FLTAPI_RECORD_KIND(LightPointAnimationPaletteRecord, 129)
    static constexpr uint64_t SIZE = 1352;      ///< with one entry
    static constexpr uint64_t ENTRIES = 1340;   ///< offset of the first entry
    static constexpr uint64_t ENTRY_SIZE = 12;
    static constexpr uint64_t NAME_WIDTH = 256;
    static constexpr uint64_t MORSE_WIDTH = 1024;

    explicit LightPointAnimationPaletteRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int formatRevision) const override { return formatRevision < 1580 ? 0 : getDataLength(); }
    std::string getName() const override;
    using AncillaryRecord::setName;
    /// Copies at most 256 characters.
    void setName(const std::string& name);
    bool byteSwap() override;

    int32_t getIndex() const { return getField<int32_t>(264); }
    void setIndex(const int32_t& v) { setField<int32_t>(264, v); }
    float getPeriod() const { return getField<float>(268); }
    void setPeriod(const float& v) { setField<float>(268, v); }
    float getPhaseDelay() const { return getField<float>(272); }
    void setPhaseDelay(const float& v) { setField<float>(272, v); }
    float getEnabledPeriod() const { return getField<float>(276); }
    void setEnabledPeriod(const float& v) { setField<float>(276, v); }
    osg::Vec3f getRotationAxis() const;
    void setRotationAxis(const osg::Vec3f& axis);
    bool getFlashing() const { return hasFlag(0x80000000u); }
    void setFlashing(const bool& v) { setFlag(0x80000000u, v); }
    bool getRotating() const { return hasFlag(0x40000000u); }
    void setRotating(const bool& v) { setFlag(0x40000000u, v); }
    bool getRotateCounterClockwise() const { return hasFlag(0x20000000u); }
    void setRotateCounterClockwise(const bool& v) { setFlag(0x20000000u, v); }
    int32_t getAnimationType() const { return getField<int32_t>(296); }
    void setAnimationType(const int32_t& v) { setField<int32_t>(296, v); }
    int32_t getMorseCodeTiming() const { return getField<int32_t>(300); }
    void setMorseCodeTiming(const int32_t& v) { setField<int32_t>(300, v); }
    int32_t getWordRate() const { return getField<int32_t>(304); }
    void setWordRate(const int32_t& v) { setField<int32_t>(304, v); }
    int32_t getCharacterRate() const { return getField<int32_t>(308); }
    void setCharacterRate(const int32_t& v) { setField<int32_t>(308, v); }
    std::string getMorseCodeString() const;
    /// Copies at most 1024 characters.
    void setMorseCodeString(const std::string& text);

    /// The number of sequence entries that lie inside the record (the stored count
    /// when the record is sound).
    int32_t getNumSequences() const;
    /// Entry i: state 1 (off), duration 0 and colour -1 outside 0..N-1, where setters do nothing.
    int32_t getSequenceState(const int32_t& i) const;
    float getSequenceDuration(const int32_t& i) const;
    int32_t getSequenceColor(const int32_t& i) const;
    void setSequenceState(const int32_t& i, const int32_t& v);
    void setSequenceDuration(const int32_t& i, const float& v);
    void setSequenceColor(const int32_t& i, const int32_t& v);

    /// Rebuilds the record with `newCount` entries (0 or more; a negative count changes
    /// nothing), dropping old entry `dropIndex` once and appending default entries.
    void resizeSequences(const int32_t& newCount, const int32_t& dropIndex);
    /// Appends a default entry and returns its position.
    int32_t addSequence();
    /// Removes entry i; nothing outside 0..N-1.
    void removeSequence(const int32_t& i);

    /// Content equality, the index, reserved word and unnamed flag bits aside.
    bool isEquivalent(const LightPointAnimationPaletteRecord& other) const;

    /// The defaults over bytes 4 on (one default entry when the buffer has room for it).
    static void setDefaults(unsigned char* buffer);

private:
    bool hasFlag(uint32_t mask) const { return (getField<uint32_t>(292) & mask) != 0; }
    void setFlag(uint32_t mask, bool on);
    uint64_t entryOffset(int32_t i) const;
    void checkReadRecord();

    bool _readChecked;
};

// ---------------------------------------------------------------------------

/// Light source palette (102): one light source kind, 240 bytes.
class LightSourcePaletteRecord : public AncillaryRecord
{
public:
    FLTAPI_RECORD_KIND(LightSourcePaletteRecord, 102)
    static constexpr uint64_t SIZE = 240;
    static constexpr uint64_t NAME_WIDTH = 20;

    explicit LightSourcePaletteRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override { return SIZE; }
    std::string getName() const override;
    /// Stores at most 19 characters and a terminator; the flag is ignored (palette
    /// names are not node names).
    bool setName(const std::string& name, const bool& allowDuplicate) override;
    bool byteSwap() override;
    virtual unsigned char* getData() const { return _data; }

    static void setDefaults(unsigned char* buffer);
};

/// Line style palette (97): 12 bytes, carried.
class LineStylePaletteRecord : public AncillaryRecord
{
public:
    FLTAPI_RECORD_KIND(LineStylePaletteRecord, 97)
    static constexpr uint64_t SIZE = 12;

    explicit LineStylePaletteRecord(unsigned char* buffer = nullptr);
    uint64_t getSize(int) const override { return SIZE; }
    bool byteSwap() override;

    static void setDefaults(unsigned char* buffer);
};

/// The common form of the linkage and sound palettes: a 32-byte key-table header
/// whose four words are swapped, then entries and data carried in file order.
class KeyTablePaletteRecord : public AncillaryRecord
{
public:
    static constexpr uint64_t HEADER_SIZE = 32;

    uint64_t getSize(int) const override { return getDataLength(); }
    bool byteSwap() override;

    static void setDefaults(unsigned char* buffer);

protected:
    KeyTablePaletteRecord(uint16_t opcode, unsigned char* buffer);
};

/// Linkage palette (90), carried.
class LinkagePaletteRecord : public KeyTablePaletteRecord
{
public:
    FLTAPI_RECORD_KIND(LinkagePaletteRecord, 90)
    explicit LinkagePaletteRecord(unsigned char* buffer = nullptr) : KeyTablePaletteRecord(OPCODE, buffer) {}
};

/// Sound palette (93), carried.
class SoundPaletteRecord : public KeyTablePaletteRecord
{
public:
    FLTAPI_RECORD_KIND(SoundPaletteRecord, 93)
    explicit SoundPaletteRecord(unsigned char* buffer = nullptr) : KeyTablePaletteRecord(OPCODE, buffer) {}
};

/// Eyepoint and trackplane palette (83): ten eyepoints and ten trackplanes, 4008
/// bytes. The factory keeps such a palette read from a file as an unknown record;
/// this class is for building one directly.
class EyepointTrackplanePaletteRecord : public AncillaryRecord
{
public:
    static constexpr int OPCODE = 83;
    static constexpr uint64_t SIZE = 4008;
    static constexpr uint64_t EYEPOINTS = 8;        ///< offset of eyepoint block 0
    static constexpr uint64_t EYEPOINT_SIZE = 272;
    static constexpr uint64_t TRACKPLANES = 2728;   ///< offset of trackplane block 0
    static constexpr uint64_t TRACKPLANE_SIZE = 128;

    EyepointTrackplanePaletteRecord();
    Record* cloneType() const override { return new EyepointTrackplanePaletteRecord; }
    /// A copy of this class (the factory would make an unknown record of opcode 83,
    /// which never swaps and would write host-order bytes).
    Record* clone(FltFile* file) const override;
    const char* className() const override { return "EyepointTrackplanePaletteRecord"; }
    int classOpcode() const override { return OPCODE; }
    uint64_t getSize(int) const override { return SIZE; }
    bool byteSwap() override;

    static void setDefaults(unsigned char* buffer);
};

} // namespace fltapi

#endif
