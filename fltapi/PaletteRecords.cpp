#include <fltapi/PaletteRecords.h>
#include <fltapi/FltFile.h>
#include <fltapi/RecordVisitor.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace fltapi {

namespace {

// The bytes a default-field routine may write: the buffer's length when it is set
// and shorter than the kind's size, else the kind's size.
uint64_t fillLimit(const unsigned char* buffer, uint64_t size)
{
    const uint64_t length = getRecordLength(buffer);
    return length >= 4 && length < size ? length : size;
}

// Copies bytes 4 on of a default image into `buffer`, as far as it reaches.
void copyDefaults(unsigned char* buffer, const unsigned char* image, uint64_t size)
{
    if (!buffer) return;
    const uint64_t limit = fillLimit(buffer, size);
    if (limit > 4) std::memcpy(buffer + 4, image + 4, limit - 4);
}

// A new record buffer with the kind's default fields.
unsigned char* defaultRecordData(uint16_t opcode, uint32_t length, void (*setDefaults)(unsigned char*))
{
    unsigned char* buffer = allocateRecordData(opcode, length);
    setDefaults(buffer);
    return buffer;
}

// Gives a record at least `size` bytes, the new tail zero.
void growTo(Record& record, uint64_t size)
{
    const uint64_t length = record.getDataLength();
    if (!record.getData() || length >= size) return;
    unsigned char* buffer = allocateRecordData(record.getOpcode(), size);
    if (length > 4) std::memcpy(buffer + 4, record.getData() + 4, length - 4);
    record.setData(buffer);
}

// Layouts changed at revision 14; -1 (no file) and 0 (no header) count as old.
bool isOldRevision(int revision) { return revision < 14; }

PackedColor rgb(int r, int g, int b)
{
    PackedColor c;
    c.a = 255;
    c.b = static_cast<unsigned char>(b);
    c.g = static_cast<unsigned char>(g);
    c.r = static_cast<unsigned char>(r);
    return c;
}

const PackedColor opaqueWhite = rgb(255, 255, 255);

const uint64_t colorEntries = 132; // first entry of the current layout
const int oldEntryCount = 32;      // entries the old layout's accessors address
const int oldStoredCount = 88;     // 32 variable- and 56 fixed-intensity entries

uint64_t oldEntryOffset(int entry) { return 4 + 8 * static_cast<uint64_t>(entry); }

} // namespace

// ---------------------------------------------------------------------------
// Colour palette

ColorPaletteRecord::ColorPaletteRecord(unsigned char* buffer)
{
    _data = buffer ? buffer : defaultRecordData(OPCODE, DEFAULT_LENGTH, setDefaults);
    if (!buffer) setDefaultColors();
}

void ColorPaletteRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

bool ColorPaletteRecord::isOldLayout() const { return isOldRevision(getFormatRevision()); }

int ColorPaletteRecord::getNumColors() const { return getFormatRevision() >= 1500 ? 1024 : 512; }

PackedColor ColorPaletteRecord::getColor(int entry) const
{
    if (entry < 0) return opaqueWhite;
    if (isOldLayout())
    {
        const uint64_t at = oldEntryOffset(entry);
        if (entry >= oldEntryCount || at + 6 > getDataLength()) return opaqueWhite;
        return rgb(getField<uint16_t>(at) & 0xFF, getField<uint16_t>(at + 2) & 0xFF,
                   getField<uint16_t>(at + 4) & 0xFF);
    }
    if (entry >= getNumColors()) return opaqueWhite;
    return getField<PackedColor>(colorEntries + 4 * static_cast<uint64_t>(entry), opaqueWhite);
}

void ColorPaletteRecord::setColor(int entry, PackedColor color)
{
    if (entry < 0) return;
    if (isOldLayout())
    {
        const uint64_t at = oldEntryOffset(entry);
        if (entry >= oldEntryCount || at + 6 > getDataLength()) return;
        setField<uint16_t>(at, color.r);
        setField<uint16_t>(at + 2, color.g);
        setField<uint16_t>(at + 4, color.b);
        return;
    }
    if (entry >= getNumColors()) return;
    setField<PackedColor>(colorEntries + 4 * static_cast<uint64_t>(entry), color);
}

PackedColor ColorPaletteRecord::getIndexedColor(int colorIndex) const
{
    if (isOldLayout() || colorIndex < 0) return opaqueWhite;
    const int entry = colorIndex >> 7;
    // An entry beyond the record's bytes is as absent as one beyond the palette.
    if (entry >= getNumColors() || colorEntries + 4 * static_cast<uint64_t>(entry) + 4 > getDataLength())
        return opaqueWhite;
    const PackedColor stored = getColor(entry);
    const float f = static_cast<float>(colorIndex & 127) / 127.0f;
    auto scale = [f](unsigned char c) {
        const float v = static_cast<float>(static_cast<double>(c / 255.0f) * 255.0 * f);
        return static_cast<unsigned char>(std::lround(v));
    };
    PackedColor result = opaqueWhite;
    result.r = scale(stored.r);
    result.g = scale(stored.g);
    result.b = scale(stored.b);
    return result;
}

int ColorPaletteRecord::getClosestColorIndex(const PackedColor& target) const
{
    const int n = getNumColors();
    if (n < 1) return -1;
    const int tR = target.r, tG = target.g, tB = target.b;
    double best = DBL_MAX;
    int bestEntry = 0, bestIntensity = 0;
    for (int i = 0; i < n; ++i)
    {
        const PackedColor e = getColor(i);
        double s = 1.0;
        if (tR != 0 && e.r != 0) s = static_cast<double>(tR) / e.r;
        else if (tG != 0 && e.g != 0) s = static_cast<double>(tG) / e.g;
        else if (tB != 0 && e.b != 0) s = static_cast<double>(tB) / e.b;
        if (s > 1.0) s = 1.0;
        const long sR = std::lround(e.r * s) & 0xFF, sG = std::lround(e.g * s) & 0xFF,
                   sB = std::lround(e.b * s) & 0xFF;
        const double d = (std::labs(tG - sG) + std::labs(tR - sR) + std::labs(tB - sB)) / 3.0;
        if (d < best)
        {
            best = d;
            bestEntry = i;
            bestIntensity = static_cast<int>(std::min<long>(std::lround(s * 127), 127));
        }
    }
    if (best == DBL_MAX) return -1;
    return bestEntry * 128 + bestIntensity;
}

void ColorPaletteRecord::setDefaultColors()
{
    static const unsigned char firstColors[32][3] = {
        {255, 255, 255}, {0, 0, 0},       {0, 0, 255},     {0, 255, 0},     {255, 0, 0},     {0, 255, 255},
        {255, 0, 255},   {255, 255, 0},   {255, 127, 0},   {0, 255, 127},   {127, 255, 0},   {127, 0, 255},
        {255, 127, 255}, {255, 255, 127}, {127, 255, 255}, {127, 127, 0},   {0, 127, 127},   {127, 0, 127},
        {127, 64, 0},    {0, 64, 127},    {127, 0, 64},    {0, 127, 64},    {64, 0, 127},    {64, 127, 0},
        {90, 222, 32},   {222, 81, 32},   {22, 206, 175},  {56, 22, 206},   {22, 22, 207},   {206, 175, 22},
        {206, 22, 22},   {144, 146, 238}};
    for (int i = 0; i < 32; ++i) setColor(i, rgb(firstColors[i][0], firstColors[i][1], firstColors[i][2]));

    // Groups 1 to 31 walk the hue circle in 12-degree steps from blue back to blue;
    // each group runs from dark through its full colour to white, then over pastels.
    static const double fifths[6] = {0.0, 0.2, 0.4, 0.6, 0.8, 1.0};
    for (int g = 1; g <= 31; ++g)
    {
        const int hueStep = (20 + (g - 1)) % 30; // hue / 12 degrees; blue is 240
        double weight[3];
        const int channelPhase[3] = {5, 3, 1};   // red, green, blue in the usual hue-to-RGB mapping
        for (int c = 0; c < 3; ++c)
        {
            const int k = (channelPhase[c] * 5 + hueStep) % 30;
            weight[c] = fifths[5 - std::max(0, std::min({k, 20 - k, 5}))];
        }
        for (int k = 0; k < 32; ++k)
        {
            int component[3];
            for (int c = 0; c < 3; ++c)
            {
                const double w = weight[c];
                double v;
                if (k < 8) v = w * (52.72 + 27.2 * k);
                else if (k < 16)
                {
                    const double t = 52.72 + 27.2 * k - 255;
                    v = t + w * (255 - t);
                }
                else
                {
                    const double s = 0.2 + 0.05 * (k - 16);
                    const double lo = 255 * (0.7 - 0.3 * s), hi = 255 * (0.7 + 0.3 * s);
                    v = lo + w * (hi - lo);
                }
                component[c] = static_cast<int>(std::floor(v));
            }
            setColor(32 * g + k, rgb(component[0], component[1], component[2]));
        }
    }
}

void ColorPaletteRecord::setDefaults(unsigned char* buffer)
{
    if (!buffer) return;
    const uint64_t limit = fillLimit(buffer, DEFAULT_LENGTH);
    if (limit > 4) std::memset(buffer + 4, 0, limit - 4);
}

bool ColorPaletteRecord::byteSwap()
{
    // The current layout holds single bytes only.
    if (isOldLayout())
        for (int i = 0; i < oldStoredCount; ++i)
            for (uint64_t word = 0; word < 3; ++word) swapField(oldEntryOffset(i) + 2 * word, 2);
    return AncillaryRecord::byteSwap();
}

void ColorPaletteRecord::convertToCurrentLayout()
{
    if (!_data) return;
    growTo(*this, DEFAULT_LENGTH);
    PackedColor old[oldStoredCount];
    for (int i = 0; i < oldStoredCount; ++i)
    {
        const uint64_t at = oldEntryOffset(i);
        old[i] = rgb(getField<uint16_t>(at) & 0xFF, getField<uint16_t>(at + 2) & 0xFF,
                     getField<uint16_t>(at + 4) & 0xFF);
    }
    std::memset(_data + 4, 0, colorEntries - 4);
    for (int i = 0; i < 1024; ++i)
        setField<PackedColor>(colorEntries + 4 * static_cast<uint64_t>(i), i < oldStoredCount ? old[i] : opaqueWhite);
}

// ---------------------------------------------------------------------------
// Material palette

namespace {
const uint64_t materialIndex = 4, materialName = 8, materialNameWidth = 12, materialFlags = 20,
               materialAmbient = 24, materialDiffuse = 36, materialSpecular = 48, materialEmissive = 60,
               materialShininess = 72, materialAlpha = 76;
} // namespace

MaterialPaletteRecord::MaterialPaletteRecord(unsigned char* buffer)
{
    _data = buffer ? buffer : defaultRecordData(OPCODE, DEFAULT_LENGTH, setDefaults);
}

void MaterialPaletteRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

std::string MaterialPaletteRecord::getName() const
{
    const uint64_t length = getDataLength();
    if (length <= materialName) return std::string();
    const char* text = reinterpret_cast<const char*>(_data + materialName);
    return std::string(text, strnlen(text, std::min(materialNameWidth, length - materialName)));
}

bool MaterialPaletteRecord::setName(const std::string& name, const bool&)
{
    char field[materialNameWidth] = {};
    std::memcpy(field, name.data(), std::min<size_t>(name.size(), materialNameWidth));
    field[std::min<size_t>(name.size(), materialNameWidth - 1)] = '\0';
    if (materialName + materialNameWidth <= getDataLength())
        std::memcpy(_data + materialName, field, materialNameWidth);
    return true;
}

bool MaterialPaletteRecord::byteSwap()
{
    swapField(materialIndex, 4);
    swapField(materialFlags, 4);
    for (uint64_t at = materialAmbient; at < materialAlpha + 4; at += 4) swapField(at, 4);
    return AncillaryRecord::byteSwap();
}

osg::Vec3f MaterialPaletteRecord::getVec3(uint64_t offset) const
{
    return osg::Vec3f(getField<float>(offset), getField<float>(offset + 4), getField<float>(offset + 8));
}

void MaterialPaletteRecord::setVec3(uint64_t offset, const osg::Vec3f& value)
{
    // All three or none: a record too short for the field keeps its bytes.
    if (offset + 12 > getDataLength()) return;
    for (int i = 0; i < 3; ++i) setField<float>(offset + 4 * i, value[i]);
}

int32_t MaterialPaletteRecord::getIndex() const { return getField<int32_t>(materialIndex, -1); }
void MaterialPaletteRecord::setIndex(const int32_t& index) { setField<int32_t>(materialIndex, index); }
osg::Vec3f MaterialPaletteRecord::getAmbient() const { return getVec3(materialAmbient); }
void MaterialPaletteRecord::setAmbient(const osg::Vec3f& color) { setVec3(materialAmbient, color); }
osg::Vec3f MaterialPaletteRecord::getDiffuse() const { return getVec3(materialDiffuse); }
void MaterialPaletteRecord::setDiffuse(const osg::Vec3f& color) { setVec3(materialDiffuse, color); }
osg::Vec3f MaterialPaletteRecord::getSpecular() const { return getVec3(materialSpecular); }
void MaterialPaletteRecord::setSpecular(const osg::Vec3f& color) { setVec3(materialSpecular, color); }
osg::Vec3f MaterialPaletteRecord::getEmissive() const { return getVec3(materialEmissive); }
void MaterialPaletteRecord::setEmissive(const osg::Vec3f& color) { setVec3(materialEmissive, color); }
float MaterialPaletteRecord::getShininess() const { return getField<float>(materialShininess); }
void MaterialPaletteRecord::setShininess(const float& shininess) { setField<float>(materialShininess, shininess); }
float MaterialPaletteRecord::getAlpha() const { return getField<float>(materialAlpha); }
void MaterialPaletteRecord::setAlpha(const float& alpha) { setField<float>(materialAlpha, alpha); }

bool MaterialPaletteRecord::isEquivalent(const MaterialPaletteRecord& other) const
{
    for (uint64_t at = materialAmbient; at < materialAlpha + 4; at += 4)
        if (!(getField<float>(at) == other.getField<float>(at))) return false;
    return true;
}

void MaterialPaletteRecord::setDefaults(unsigned char* buffer)
{
    unsigned char image[DEFAULT_LENGTH] = {};
    auto put = [&image](uint64_t at, auto value) { std::memcpy(image + at, &value, sizeof(value)); };
    put(materialIndex, int32_t(-1));
    for (uint64_t at : {materialAmbient, materialDiffuse, materialSpecular})
        for (uint64_t i = 0; i < 3; ++i) put(at + 4 * i, 0.5f);
    put(materialShininess, 10.0f);
    put(materialAlpha, 1.0f);
    copyDefaults(buffer, image, DEFAULT_LENGTH);
}

// ---------------------------------------------------------------------------
// Old material palette

OldMaterialPaletteRecord::OldMaterialPaletteRecord(unsigned char* buffer)
{
    _data = buffer ? buffer : allocateRecordData(OPCODE, DEFAULT_LENGTH);
}

void OldMaterialPaletteRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

bool OldMaterialPaletteRecord::byteSwap()
{
    // 64 entries of 184 bytes: fifteen numbers, then bytes that are never swapped.
    for (uint64_t entry = 0; entry < 64; ++entry)
        for (uint64_t word = 0; word < 15; ++word) swapField(4 + 184 * entry + 4 * word, 4);
    return AncillaryRecord::byteSwap();
}

// ---------------------------------------------------------------------------
// Texture palette

TexturePaletteRecord::TexturePaletteRecord(unsigned char* buffer)
{
    _data = buffer ? buffer : defaultRecordData(OPCODE, DEFAULT_LENGTH, setDefaults);
}

void TexturePaletteRecord::accept(RecordVisitor& visitor) { visitor.apply(*this); }

bool TexturePaletteRecord::isOldLayout() const { return isOldRevision(getFormatRevision()); }

uint64_t TexturePaletteRecord::getSize(int formatRevision) const { return formatRevision < 14 ? 96 : 216; }

bool TexturePaletteRecord::byteSwap()
{
    const uint64_t at = numbersOffset();
    for (uint64_t i = 0; i < 3; ++i) swapField(at + 4 * i, 4);
    return AncillaryRecord::byteSwap();
}

std::string TexturePaletteRecord::getFilename() const
{
    const uint64_t length = getDataLength();
    if (length <= 4) return std::string();
    const char* text = reinterpret_cast<const char*>(_data + 4);
    return std::string(text, strnlen(text, std::min(nameWidth(), length - 4)));
}

void TexturePaletteRecord::setFilename(std::string name)
{
    const uint64_t length = getDataLength();
    if (length <= 4) return;
    const uint64_t width = std::min(nameWidth(), length - 4);
    const uint64_t n = std::min<uint64_t>(name.size(), width);
    std::memcpy(_data + 4, name.data(), n);
    std::memset(_data + 4 + n, 0, width - n);
}

int32_t TexturePaletteRecord::getPatternIndex() const { return getField<int32_t>(numbersOffset(), -1); }

void TexturePaletteRecord::setPatternIndex(const int32_t& index) { setField<int32_t>(numbersOffset(), index); }

void TexturePaletteRecord::setDefaults(unsigned char* buffer)
{
    unsigned char image[DEFAULT_LENGTH] = {};
    const int32_t noPattern = -1;
    std::memcpy(image + 204, &noPattern, 4);
    copyDefaults(buffer, image, DEFAULT_LENGTH);
}

void TexturePaletteRecord::convertToCurrentLayout()
{
    if (!_data) return;
    growTo(*this, DEFAULT_LENGTH);
    int32_t numbers[3];
    for (uint64_t i = 0; i < 3; ++i) numbers[i] = getField<int32_t>(84 + 4 * i);
    std::memset(_data + 84, 0, 204 - 84);
    for (uint64_t i = 0; i < 3; ++i) setField<int32_t>(204 + 4 * i, numbers[i]);
}

// ---------------------------------------------------------------------------

bool convertOldPalettes(FltFile& file)
{
    const PrimNodeRecord* header = file.getHeader();
    if (!header || !isOldRevision(header->getField<int32_t>(12, 0))) return false;
    bool converted = false;
    if (ColorPaletteRecord* colors = file.getColorPalette())
    {
        colors->convertToCurrentLayout();
        converted = true;
    }
    for (TexturePaletteRecord* texture : file.getTexturePalettes())
    {
        texture->convertToCurrentLayout();
        converted = true;
    }
    return converted;
}

} // namespace fltapi
