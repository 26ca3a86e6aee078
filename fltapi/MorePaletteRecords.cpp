#include <fltapi/MorePaletteRecords.h>
#include <fltapi/FltFile.h>
#include <fltapi/RecordVisitor.h>

#include <framework/base/Messenger.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace fltapi {

// ---------------------------------------------------------------------------
// Helpers

std::string getFixedText(const unsigned char* data, uint64_t length, uint64_t offset, uint64_t width)
{
    if (!data || offset >= length) return std::string();
    const char* text = reinterpret_cast<const char*>(data + offset);
    return std::string(text, strnlen(text, static_cast<size_t>(std::min(width, length - offset))));
}

void setFixedText(unsigned char* data, uint64_t length, uint64_t offset, uint64_t width, const std::string& text)
{
    if (!data || offset >= length) return;
    const uint64_t room = std::min(width, length - offset);
    const uint64_t n = std::min<uint64_t>(text.size(), room);
    std::memcpy(data + offset, text.data(), static_cast<size_t>(n));
    std::memset(data + offset + n, 0, static_cast<size_t>(room - n));
}

namespace {

// Writes default values into a raw buffer, never past its recorded length.
void swapWords(Record& record, uint64_t from, int count, uint32_t width = 4)
{
    for (int i = 0; i < count; ++i) record.swapField(from + uint64_t(i) * width, width);
}

int32_t hostInt32(const Record& record, uint64_t offset, bool fileOrder)
{
    int32_t value = record.getField<int32_t>(offset, 0);
    if (fileOrder) swapBytes(&value, 4, &value);
    return value;
}

// The given bytes, or a new buffer of `size` with the kind's defaults.
unsigned char* bytesOrDefaults(unsigned char* buffer, uint16_t opcode, uint64_t size, void (*fill)(unsigned char*))
{
    if (buffer) return buffer;
    unsigned char* made = allocateRecordData(opcode, size);
    fill(made);
    return made;
}

// Names the record's database in a message about a damaged record.
std::string inFile(const Record& record)
{
    const FltFile* file = record.getFltFile();
    if (!file || file->getFileName().empty()) return std::string();
    return " in " + file->getFileName();
}

} // namespace

// ---------------------------------------------------------------------------
// Shader palette

struct ShaderPaletteRecord::GlslSlots
{
    int32_t storedVertices = 0;
    int32_t storedFragments = 0;
    uint64_t vertices = 0;        // readable vertex names, from slot 0
    uint64_t fragmentFirst = 0;   // slot of the first fragment name
    uint64_t fragments = 0;       // readable fragment names
    bool consistent = true;
};

ShaderPaletteRecord::ShaderPaletteRecord(unsigned char* buffer) : _readChecked(buffer == nullptr)
{
    _data = bytesOrDefaults(buffer, OPCODE, CG_SIZE, &setDefaults);
}

void ShaderPaletteRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

void ShaderPaletteRecord::setDefaults(unsigned char* buffer)
{
    zeroRawFields(buffer, COMMON_SIZE);
    putRawField<int32_t>(buffer, 4, -1);
}

std::string ShaderPaletteRecord::getShaderName() const
{
    return getFixedText(_data, getDataLength(), 12, FILE_NAME_WIDTH);
}

bool ShaderPaletteRecord::hasCgFields() const { return getShaderType() == 0 && getDataLength() >= CG_SIZE; }

std::string ShaderPaletteRecord::cgText(uint64_t offset, uint64_t width) const
{
    return hasCgFields() ? getFixedText(_data, getDataLength(), offset, width) : std::string();
}

std::string ShaderPaletteRecord::getCgVertexProgram() const { return cgText(1036, FILE_NAME_WIDTH); }
std::string ShaderPaletteRecord::getCgFragmentProgram() const { return cgText(2060, FILE_NAME_WIDTH); }
std::string ShaderPaletteRecord::getCgVertexProgramEntryPoint() const { return cgText(3092, ENTRY_POINT_WIDTH); }
std::string ShaderPaletteRecord::getCgFragmentProgramEntryPoint() const { return cgText(3348, ENTRY_POINT_WIDTH); }
int32_t ShaderPaletteRecord::getCgVertexProgramProfile() const { return hasCgFields() ? getField<int32_t>(3084) : 0; }
int32_t ShaderPaletteRecord::getCgFragmentProgramProfile() const { return hasCgFields() ? getField<int32_t>(3088) : 0; }

void ShaderPaletteRecord::setCgVertexProgramProfile(const int32_t& profile)
{
    if (hasCgFields()) setField<int32_t>(3084, profile);
}

void ShaderPaletteRecord::setCgFragmentProgramProfile(const int32_t& profile)
{
    if (hasCgFields()) setField<int32_t>(3088, profile);
}

ShaderPaletteRecord::GlslSlots ShaderPaletteRecord::glslSlots() const
{
    GlslSlots s;
    if (getShaderType() != 2) return s;
    const uint64_t length = getDataLength();
    const uint64_t slots = length >= GLSL_SIZE ? (length - GLSL_SIZE) / FILE_NAME_WIDTH : 0;
    s.storedVertices = getField<int32_t>(1036, 0);
    s.storedFragments = getField<int32_t>(1040, 0);
    const uint64_t v = s.storedVertices > 0 ? uint64_t(s.storedVertices) : 0;
    const uint64_t f = s.storedFragments > 0 ? uint64_t(s.storedFragments) : 0;
    s.vertices = std::min(v, slots);
    s.fragmentFirst = v;
    s.fragments = v >= slots ? 0 : std::min(f, slots - v);
    s.consistent = length >= GLSL_SIZE && s.storedVertices >= 0 && s.storedFragments >= 0 && v + f <= slots;
    return s;
}

std::vector<std::string> ShaderPaletteRecord::glslNames(uint64_t first, uint64_t count) const
{
    std::vector<std::string> names;
    const uint64_t length = getDataLength();
    for (uint64_t k = 0; k < count; ++k)
        names.push_back(getFixedText(_data, length, GLSL_SIZE + FILE_NAME_WIDTH * (first + k), FILE_NAME_WIDTH));
    return names;
}

std::vector<std::string> ShaderPaletteRecord::getOpenGLVertexPrograms() const
{
    const GlslSlots s = glslSlots();
    return glslNames(0, s.vertices);
}

std::vector<std::string> ShaderPaletteRecord::getOpenGLFragmentPrograms() const
{
    const GlslSlots s = glslSlots();
    return glslNames(s.fragmentFirst, s.fragments);
}

void ShaderPaletteRecord::rebuildGlsl(int64_t insertVertexAt, int64_t insertFragmentAt, const std::string& name,
                                      int64_t dropVertex, int64_t dropFragment)
{
    // The names are moved as whole 1024-byte slots, so that they keep the bytes they
    // were read with; only names that lie inside the record take part.
    const GlslSlots s = glslSlots();
    unsigned char newSlot[FILE_NAME_WIDTH] = {};
    setFixedText(newSlot, FILE_NAME_WIDTH, 0, FILE_NAME_WIDTH, name);

    std::vector<const unsigned char*> vertex, fragment;
    for (uint64_t k = 0; k < s.vertices; ++k)
        if (int64_t(k) != dropVertex) vertex.push_back(_data + GLSL_SIZE + FILE_NAME_WIDTH * k);
    for (uint64_t k = 0; k < s.fragments; ++k)
        if (int64_t(k) != dropFragment)
            fragment.push_back(_data + GLSL_SIZE + FILE_NAME_WIDTH * (s.fragmentFirst + k));
    if (insertVertexAt >= 0) vertex.push_back(newSlot);
    if (insertFragmentAt >= 0) fragment.push_back(newSlot);

    const uint64_t length = GLSL_SIZE + FILE_NAME_WIDTH * (vertex.size() + fragment.size());
    unsigned char* buffer = allocateRecordData(OPCODE, length);
    const uint64_t common = std::min(getDataLength(), COMMON_SIZE);
    if (common > 4) std::memcpy(buffer + 4, _data + 4, static_cast<size_t>(common - 4));
    const int32_t type = 2;
    const int32_t v = static_cast<int32_t>(vertex.size());
    const int32_t f = static_cast<int32_t>(fragment.size());
    std::memcpy(buffer + 8, &type, 4);
    std::memcpy(buffer + 1036, &v, 4);
    std::memcpy(buffer + 1040, &f, 4);
    unsigned char* slot = buffer + GLSL_SIZE;
    for (const unsigned char* from : vertex) { std::memcpy(slot, from, FILE_NAME_WIDTH); slot += FILE_NAME_WIDTH; }
    for (const unsigned char* from : fragment) { std::memcpy(slot, from, FILE_NAME_WIDTH); slot += FILE_NAME_WIDTH; }
    setData(buffer);
}

void ShaderPaletteRecord::setShaderType(const int32_t& type)
{
    const int32_t current = getShaderType();
    if (type == 2)
    {
        if (current != 2) rebuildGlsl(-1, -1, std::string(), -1, -1);
    }
    else if (type == 0)
    {
        if (current == 0 && hasCgFields()) return;
        unsigned char* buffer = allocateRecordData(OPCODE, CG_SIZE);
        const uint64_t common = std::min(getDataLength(), COMMON_SIZE);
        if (common > 4) std::memcpy(buffer + 4, _data + 4, static_cast<size_t>(common - 4));
        const int32_t cg = 0;
        std::memcpy(buffer + 8, &cg, 4);
        setData(buffer);
    }
}

void ShaderPaletteRecord::addOpenGLVertexProgram(const std::string& name)
{
    if (getShaderType() == 2) rebuildGlsl(0, -1, name, -1, -1);
}

void ShaderPaletteRecord::addOpenGLFragmentProgram(const std::string& name)
{
    if (getShaderType() == 2) rebuildGlsl(-1, 0, name, -1, -1);
}

void ShaderPaletteRecord::removeOpenGLVertexProgram(const int32_t& position)
{
    if (getShaderType() != 2 || position < 0 || uint64_t(position) >= glslSlots().vertices) return;
    rebuildGlsl(-1, -1, std::string(), position, -1);
}

void ShaderPaletteRecord::removeOpenGLFragmentProgram(const int32_t& position)
{
    if (getShaderType() != 2 || position < 0 || uint64_t(position) >= glslSlots().fragments) return;
    rebuildGlsl(-1, -1, std::string(), -1, position);
}

bool ShaderPaletteRecord::isEquivalent(const ShaderPaletteRecord& o) const
{
    return getShaderName() == o.getShaderName() && getShaderType() == o.getShaderType() &&
           getOpenGLVertexPrograms() == o.getOpenGLVertexPrograms() &&
           getOpenGLFragmentPrograms() == o.getOpenGLFragmentPrograms() &&
           getCgVertexProgram() == o.getCgVertexProgram() &&
           getCgVertexProgramEntryPoint() == o.getCgVertexProgramEntryPoint() &&
           getCgVertexProgramProfile() == o.getCgVertexProgramProfile() &&
           getCgFragmentProgram() == o.getCgFragmentProgram() &&
           getCgFragmentProgramEntryPoint() == o.getCgFragmentProgramEntryPoint() &&
           getCgFragmentProgramProfile() == o.getCgFragmentProgramProfile();
}

bool ShaderPaletteRecord::byteSwap()
{
    const bool fromFile = _fileOrder;
    const int32_t type = hostInt32(*this, 8, fromFile);
    swapField(4, 4);
    swapField(8, 4);
    if (type == 2)
    {
        swapField(1036, 4);
        swapField(1040, 4);
    }
    else if (type == 0 && getDataLength() >= CG_SIZE)
    {
        swapField(3084, 4);
        swapField(3088, 4);
    }
    // The first swap from file order is the record's reading: check it once, there.
    if (fromFile && !_readChecked) checkReadRecord();
    _readChecked = true;
    return AncillaryRecord::byteSwap();
}

void ShaderPaletteRecord::checkReadRecord()
{
    const GlslSlots s = glslSlots();
    if (s.consistent) return;
    Messenger::instance()->warning(
        "Shader palette record " + std::to_string(getIndex()) + " (\"" + getShaderName() + "\")" + inFile(*this) +
        " is damaged: its " + std::to_string(s.storedVertices) + " vertex and " +
        std::to_string(s.storedFragments) + " fragment program names do not fit its " +
        std::to_string(getDataLength()) + " bytes. Only the " + std::to_string(s.vertices + s.fragments) +
        " names inside the record are used.");
}

// ---------------------------------------------------------------------------
// Light point appearance palette

LightPointAppearancePaletteRecord::LightPointAppearancePaletteRecord(unsigned char* buffer)
{
    _data = bytesOrDefaults(buffer, OPCODE, SIZE, &setDefaults);
}

void LightPointAppearancePaletteRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

uint64_t LightPointAppearancePaletteRecord::getSize(int formatRevision) const
{
    if (formatRevision < 1580) return 0;
    return formatRevision < 1600 ? 408 : SIZE;
}

std::string LightPointAppearancePaletteRecord::getName() const
{
    return getFixedText(_data, getDataLength(), 8, NAME_WIDTH);
}

void LightPointAppearancePaletteRecord::setName(const std::string& name)
{
    setFixedText(_data, getDataLength(), 8, NAME_WIDTH, name);
}

bool LightPointAppearancePaletteRecord::byteSwap()
{
    swapField(4, 4);
    swapField(264, 4);
    swapField(268, 2);
    swapField(270, 2);
    swapWords(*this, 272, 34);
    // Swapped whatever the revision: the reader's padding for a 15.8 record (-1 and 0)
    // reads the same in either byte order, and a record without a file or header
    // must not be written with these two in host order.
    swapField(408, 2);
    swapField(410, 2);
    return AncillaryRecord::byteSwap();
}

void LightPointAppearancePaletteRecord::setFlag(uint32_t mask, bool on)
{
    const uint32_t flags = getFlags();
    setField<uint32_t>(380, on ? flags | mask : flags & ~mask);
}

void LightPointAppearancePaletteRecord::setRandomizeIntensity(const int& v)
{
    if (v < 0 || v > 3) return;
    const uint32_t flags = getFlags() & ~(0x08000000u | 0x06000000u);
    setField<uint32_t>(380, flags | (uint32_t(v) << 25));
}

void LightPointAppearancePaletteRecord::setQuality(const int& v)
{
    if (v < 0 || v > 3) return;
    const uint32_t flags = getFlags() & ~0x00600000u;
    setField<uint32_t>(380, flags | (uint32_t(v) << 21));
}

bool LightPointAppearancePaletteRecord::isEquivalent(const LightPointAppearancePaletteRecord& o) const
{
    auto floatsEqual = [&](uint64_t from, int count) {
        for (int i = 0; i < count; ++i)
            if (getField<float>(from + 4 * i) != o.getField<float>(from + 4 * i)) return false;
        return true;
    };
    return getName() == o.getName() && getSurfaceMaterialCode() == o.getSurfaceMaterialCode() &&
           getFeatureId() == o.getFeatureId() && getBackColor() == o.getBackColor() &&
           getDisplayMode() == o.getDisplayMode() && floatsEqual(280, 4) && getFading() == o.getFading() &&
           getFogPunch() == o.getFogPunch() && getDirectional() == o.getDirectional() &&
           getRangeMode() == o.getRangeMode() && floatsEqual(312, 10) &&
           getDirectionality() == o.getDirectionality() && floatsEqual(356, 6) &&
           getUseBackColor() == o.getUseBackColor() && getProximityOcculting() == o.getProximityOcculting() &&
           getReflectiveOnly() == o.getReflectiveOnly() && getRandomizeIntensity() == o.getRandomizeIntensity() &&
           getPerspectiveMode() == o.getPerspectiveMode() && getQuality() == o.getQuality() &&
           getDisplayAtNight() == o.getDisplayAtNight() && getDisplayAtDusk() == o.getDisplayAtDusk() &&
           getDisplayInDaylight() == o.getDisplayInDaylight() && floatsEqual(384, 6) &&
           getConformToTerrain() == o.getConformToTerrain();
}

void LightPointAppearancePaletteRecord::setDefaults(unsigned char* buffer)
{
    zeroRawFields(buffer, SIZE);
    putRawField<int32_t>(buffer, 4, 1);
    putRawField<int32_t>(buffer, 272, 127);
    putRawField<float>(buffer, 280, 1.0f);
    putRawField<float>(buffer, 284, 1.0f);
    putRawField<float>(buffer, 292, 1.0f);
    putRawField<int32_t>(buffer, 296, 1);
    putRawField<int32_t>(buffer, 300, 1);
    const float pixelSizes[] = {0.25f, 4.0f, 0.25f, 0.25f, 1.0f, 1.0f, 0.0f, 0.25f}; // 312 to 340
    for (int i = 0; i < 8; ++i) putRawField<float>(buffer, 312 + 4 * i, pixelSizes[i]);
    putRawField<float>(buffer, 356, 180.0f);
    putRawField<float>(buffer, 360, 180.0f);
    putRawField<float>(buffer, 368, 1.0f);
    putRawField<float>(buffer, 372, 0.1f);
    putRawField<uint32_t>(buffer, 380, 0x740C0000u);
    putRawField<float>(buffer, 384, 3000.0f);
    putRawField<float>(buffer, 388, 0.75f);
    putRawField<float>(buffer, 400, 1.0f);
    putRawField<float>(buffer, 404, 1.0f);
    putRawField<int16_t>(buffer, 408, -1);
}

// ---------------------------------------------------------------------------
// Light point animation palette

LightPointAnimationPaletteRecord::LightPointAnimationPaletteRecord(unsigned char* buffer)
    : _readChecked(buffer == nullptr)
{
    _data = bytesOrDefaults(buffer, OPCODE, SIZE, &setDefaults);
}

void LightPointAnimationPaletteRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

std::string LightPointAnimationPaletteRecord::getName() const
{
    return getFixedText(_data, getDataLength(), 8, NAME_WIDTH);
}

void LightPointAnimationPaletteRecord::setName(const std::string& name)
{
    setFixedText(_data, getDataLength(), 8, NAME_WIDTH, name);
}

osg::Vec3f LightPointAnimationPaletteRecord::getRotationAxis() const
{
    return osg::Vec3f(getField<float>(280), getField<float>(284), getField<float>(288));
}

void LightPointAnimationPaletteRecord::setRotationAxis(const osg::Vec3f& axis)
{
    for (int i = 0; i < 3; ++i) setField<float>(280 + 4 * i, axis[i]);
}

void LightPointAnimationPaletteRecord::setFlag(uint32_t mask, bool on)
{
    const uint32_t flags = getField<uint32_t>(292);
    setField<uint32_t>(292, on ? flags | mask : flags & ~mask);
}

std::string LightPointAnimationPaletteRecord::getMorseCodeString() const
{
    return getFixedText(_data, getDataLength(), 312, MORSE_WIDTH);
}

void LightPointAnimationPaletteRecord::setMorseCodeString(const std::string& text)
{
    setFixedText(_data, getDataLength(), 312, MORSE_WIDTH, text);
}

int32_t LightPointAnimationPaletteRecord::getNumSequences() const
{
    const int32_t stored = getField<int32_t>(1336, 0);
    const uint64_t length = getDataLength();
    if (stored <= 0 || length < ENTRIES) return 0;
    return static_cast<int32_t>(std::min<uint64_t>(uint64_t(stored), (length - ENTRIES) / ENTRY_SIZE));
}

uint64_t LightPointAnimationPaletteRecord::entryOffset(int32_t i) const
{
    return i >= 0 && i < getNumSequences() ? ENTRIES + ENTRY_SIZE * uint64_t(i) : 0;
}

int32_t LightPointAnimationPaletteRecord::getSequenceState(const int32_t& i) const
{
    const uint64_t at = entryOffset(i);
    return at ? getField<int32_t>(at) : 1;
}

float LightPointAnimationPaletteRecord::getSequenceDuration(const int32_t& i) const
{
    const uint64_t at = entryOffset(i);
    return at ? getField<float>(at + 4) : 0.0f;
}

int32_t LightPointAnimationPaletteRecord::getSequenceColor(const int32_t& i) const
{
    const uint64_t at = entryOffset(i);
    return at ? getField<int32_t>(at + 8) : -1;
}

void LightPointAnimationPaletteRecord::setSequenceState(const int32_t& i, const int32_t& v)
{
    if (const uint64_t at = entryOffset(i)) setField<int32_t>(at, v);
}

void LightPointAnimationPaletteRecord::setSequenceDuration(const int32_t& i, const float& v)
{
    if (const uint64_t at = entryOffset(i)) setField<float>(at + 4, v);
}

void LightPointAnimationPaletteRecord::setSequenceColor(const int32_t& i, const int32_t& v)
{
    if (const uint64_t at = entryOffset(i)) setField<int32_t>(at + 8, v);
}

void LightPointAnimationPaletteRecord::resizeSequences(const int32_t& newCount, const int32_t& dropIndex)
{
    if (newCount < 0) return;
    const int32_t oldCount = getNumSequences();
    const uint64_t length = ENTRIES + ENTRY_SIZE * uint64_t(newCount);
    unsigned char* buffer = allocateRecordData(OPCODE, length);
    const int32_t reserved = 1;
    std::memcpy(buffer + 4, &reserved, 4);
    // Name, index, period to character rate and the Morse code string: bytes 8 to 1335.
    const uint64_t kept = std::min<uint64_t>(getDataLength(), 1336);
    if (kept > 8) std::memcpy(buffer + 8, _data + 8, static_cast<size_t>(kept - 8));
    std::memcpy(buffer + 1336, &newCount, 4);

    int32_t j = 0;
    for (int32_t i = 0; i < newCount; ++i)
    {
        if (j == dropIndex) ++j;
        unsigned char* entry = buffer + ENTRIES + ENTRY_SIZE * uint64_t(i);
        if (j < oldCount)
            std::memcpy(entry, _data + ENTRIES + ENTRY_SIZE * uint64_t(j++), ENTRY_SIZE);
        else
        {
            const int32_t color = 127;
            std::memcpy(entry + 8, &color, 4); // state 0 (on), duration 0.0
        }
    }
    setData(buffer);
}

int32_t LightPointAnimationPaletteRecord::addSequence()
{
    const int32_t count = getNumSequences();
    if (count == std::numeric_limits<int32_t>::max()) return -1;
    resizeSequences(count + 1, -1);
    return count;
}

void LightPointAnimationPaletteRecord::removeSequence(const int32_t& i)
{
    const int32_t count = getNumSequences();
    if (i >= 0 && i < count) resizeSequences(count - 1, i);
}

bool LightPointAnimationPaletteRecord::isEquivalent(const LightPointAnimationPaletteRecord& o) const
{
    if (getName() != o.getName() || getPeriod() != o.getPeriod() || getPhaseDelay() != o.getPhaseDelay() ||
        getEnabledPeriod() != o.getEnabledPeriod() || getRotationAxis() != o.getRotationAxis() ||
        getFlashing() != o.getFlashing() || getRotating() != o.getRotating() ||
        getRotateCounterClockwise() != o.getRotateCounterClockwise() || getAnimationType() != o.getAnimationType() ||
        getMorseCodeTiming() != o.getMorseCodeTiming() || getWordRate() != o.getWordRate() ||
        getCharacterRate() != o.getCharacterRate() || getMorseCodeString() != o.getMorseCodeString())
        return false;
    const int32_t count = getNumSequences();
    if (count != o.getNumSequences()) return false;
    for (int32_t i = 0; i < count; ++i)
        if (getSequenceState(i) != o.getSequenceState(i) || getSequenceColor(i) != o.getSequenceColor(i) ||
            getSequenceDuration(i) != o.getSequenceDuration(i))
            return false;
    return true;
}

bool LightPointAnimationPaletteRecord::byteSwap()
{
    const bool fromFile = _fileOrder;
    const int32_t count = hostInt32(*this, 1336, fromFile);
    swapField(4, 4);
    swapField(264, 4);
    swapWords(*this, 268, 11);
    swapField(1336, 4);
    // Every word of the entries that lies inside the record: while a long record is
    // written its length is lowered to the first part, which may end inside an entry.
    const uint64_t length = getDataLength();
    if (count > 0 && length > ENTRIES)
    {
        const uint64_t inside = (length - ENTRIES + ENTRY_SIZE - 1) / ENTRY_SIZE;
        const uint64_t n = std::min<uint64_t>(uint64_t(count), inside);
        swapWords(*this, ENTRIES, static_cast<int>(3 * n));
    }
    if (fromFile && !_readChecked) checkReadRecord();
    _readChecked = true;
    return AncillaryRecord::byteSwap();
}

void LightPointAnimationPaletteRecord::checkReadRecord()
{
    const int32_t stored = getField<int32_t>(1336, 0);
    const uint64_t length = getDataLength();
    const uint64_t needed = ENTRIES + ENTRY_SIZE * uint64_t(stored > 0 ? stored : 0);
    if (stored < 0 || length < needed)
    {
        Messenger::instance()->warning(
            "Light point animation palette record " + std::to_string(getIndex()) + " (\"" + getName() + "\")" +
            inFile(*this) + " is damaged: its " + std::to_string(stored) + " sequence entries do not fit its " +
            std::to_string(length) + " bytes. Only the " + std::to_string(getNumSequences()) +
            " entries inside the record are used.");
    }
    else if (length > needed)
    {
        // Bytes behind the last entry belong to no field: they are the reader's padding
        // of a record without entries to the one-entry size, or stray bytes.
        unsigned char* buffer = allocateRecordData(OPCODE, needed);
        std::memcpy(buffer + 4, _data + 4, static_cast<size_t>(needed - 4));
        setData(buffer);
    }
}

void LightPointAnimationPaletteRecord::setDefaults(unsigned char* buffer)
{
    zeroRawFields(buffer, SIZE);
    putRawField<int32_t>(buffer, 4, 1);
    putRawField<float>(buffer, 268, 5.0f);
    putRawField<float>(buffer, 276, 5.0f);
    putRawField<float>(buffer, 288, 1.0f);
    putRawField<int32_t>(buffer, 296, 1);
    putRawField<int32_t>(buffer, 304, 5);
    putRawField<int32_t>(buffer, 308, 5);
    const bool room = getRecordLength(buffer) >= SIZE;
    putRawField<int32_t>(buffer, 1336, room ? 1 : 0);
    if (room) putRawField<int32_t>(buffer, 1348, 127);
}

// ---------------------------------------------------------------------------
// Light source palette

LightSourcePaletteRecord::LightSourcePaletteRecord(unsigned char* buffer)
{
    _data = bytesOrDefaults(buffer, OPCODE, SIZE, &setDefaults);
}

void LightSourcePaletteRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

std::string LightSourcePaletteRecord::getName() const { return getFixedText(_data, getDataLength(), 16, NAME_WIDTH); }

bool LightSourcePaletteRecord::setName(const std::string& name, const bool&)
{
    setFixedText(_data, getDataLength(), 16, NAME_WIDTH, name.substr(0, NAME_WIDTH - 1));
    return true;
}

bool LightSourcePaletteRecord::byteSwap()
{
    swapField(4, 4);
    swapWords(*this, 40, 13);
    swapWords(*this, 132, 8);
    return AncillaryRecord::byteSwap();
}

void LightSourcePaletteRecord::setDefaults(unsigned char* buffer)
{
    zeroRawFields(buffer, SIZE);
    putRawField<int32_t>(buffer, 4, -1);
    putRawField<int32_t>(buffer, 36, 1);
    putRawField<float>(buffer, 52, 1.0f);                                 // ambient alpha
    for (int i = 0; i < 8; ++i) putRawField<float>(buffer, 56 + 4 * i, 1.0f); // diffuse and specular
    putRawField<float>(buffer, 140, 135.0f);
    putRawField<float>(buffer, 144, 45.0f);
    putRawField<float>(buffer, 148, 1.0f);
    putRawField<int32_t>(buffer, 160, 1);
}

// ---------------------------------------------------------------------------
// Line style palette

LineStylePaletteRecord::LineStylePaletteRecord(unsigned char* buffer)
{
    _data = bytesOrDefaults(buffer, OPCODE, SIZE, &setDefaults);
}

void LineStylePaletteRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

bool LineStylePaletteRecord::byteSwap()
{
    swapField(4, 2);
    swapField(6, 2);
    swapField(8, 4);
    return AncillaryRecord::byteSwap();
}

void LineStylePaletteRecord::setDefaults(unsigned char* buffer)
{
    putRawField<int16_t>(buffer, 4, -1);
    putRawField<uint16_t>(buffer, 6, 0);
    putRawField<int32_t>(buffer, 8, 0);
}

// ---------------------------------------------------------------------------
// Linkage and sound palettes

KeyTablePaletteRecord::KeyTablePaletteRecord(uint16_t opcode, unsigned char* buffer)
{
    _data = bytesOrDefaults(buffer, opcode, HEADER_SIZE, &setDefaults);
}

bool KeyTablePaletteRecord::byteSwap()
{
    swapWords(*this, 4, 4);
    return AncillaryRecord::byteSwap();
}

void KeyTablePaletteRecord::setDefaults(unsigned char* buffer)
{
    zeroRawFields(buffer, HEADER_SIZE);
    putRawField<int32_t>(buffer, 4, 1);
}

void LinkagePaletteRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }
void SoundPaletteRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

// ---------------------------------------------------------------------------
// Eyepoint and trackplane palette

EyepointTrackplanePaletteRecord::EyepointTrackplanePaletteRecord()
{
    _data = allocateRecordData(OPCODE, SIZE);
    setDefaults(_data);
}

Record* EyepointTrackplanePaletteRecord::clone(FltFile* file) const
{
    // The base makes the factory's record (unknown for this opcode) and counts the
    // copy's progress; its bytes go into a record of this class.
    osg::ref_ptr<Record> copied = AncillaryRecord::clone(file);
    if (!copied.valid()) return nullptr;
    const uint64_t length = copied->getDataLength();
    unsigned char* buffer = new unsigned char[length]();
    copyRecordData(buffer, copied->getData(), length);
    EyepointTrackplanePaletteRecord* copy = new EyepointTrackplanePaletteRecord;
    copy->setData(buffer);
    copy->setFileOrder(copied->isFileOrder());
    copy->setFltFile(copied->getFltFile());
    return copy;
}

bool EyepointTrackplanePaletteRecord::byteSwap()
{
    for (uint64_t k = 0; k < 10; ++k)
    {
        const uint64_t eye = EYEPOINTS + EYEPOINT_SIZE * k;
        swapWords(*this, eye, 3, 8);
        swapWords(*this, eye + 24, 53);
        const uint64_t track = TRACKPLANES + TRACKPLANE_SIZE * k;
        swapField(track, 4);
        swapWords(*this, track + 8, 9, 8);
        swapField(track + 84, 4);
        swapField(track + 88, 8);
        swapField(track + 96, 8);
        swapField(track + 112, 8);
        swapField(track + 120, 4);
    }
    return AncillaryRecord::byteSwap();
}

void EyepointTrackplanePaletteRecord::setDefaults(unsigned char* buffer)
{
    zeroRawFields(buffer, SIZE);
    for (uint64_t k = 0; k < 10; ++k)
    {
        const uint64_t eye = EYEPOINTS + EYEPOINT_SIZE * k;
        putRawField<int32_t>(buffer, eye + 212, 1);
        putRawField<int32_t>(buffer, eye + 220, 1);
        const uint64_t track = TRACKPLANES + TRACKPLANE_SIZE * k;
        putRawField<int32_t>(buffer, track, 1);
        putRawField<uint8_t>(buffer, track + 80, 1);
        putRawField<uint8_t>(buffer, track + 82, 2);
        putRawField<double>(buffer, track + 88, 1.0);
        putRawField<double>(buffer, track + 96, 1.0);
        putRawField<uint8_t>(buffer, track + 105, 1);
        putRawField<uint8_t>(buffer, track + 106, 1);
        putRawField<double>(buffer, track + 112, 10.0);
        putRawField<uint32_t>(buffer, track + 120, 0xFFFFFFFFu);
    }
}

} // namespace fltapi
