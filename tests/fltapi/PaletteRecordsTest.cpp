#include "FltTestUtil.h"

#include <fltapi/PaletteRecords.h>

#include <support/TestSupport.h>

#include <osg/Geometry>
#include <osg/Material>
#include <osg/NodeVisitor>
#include <osg/Texture>
#include <osgDB/ReadFile>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>

using namespace fltapi;
using namespace flttest;

namespace {

void setRevision(FltFile& file, int32_t revision) { file.getHeader()->setField<int32_t>(12, revision); }

template <class T>
osg::ref_ptr<T> make(FltFile& file, int opcode)
{
    osg::ref_ptr<Record> record = file.createRecord(opcode);
    T* typed = dynamic_cast<T*>(record.get());
    EXPECT_TRUE(typed) << opcode;
    return typed;
}

/// A record of `file` made around raw bytes, as the class `T` the factory must give it.
template <class T>
osg::ref_ptr<T> fromData(FltFile& file, unsigned char* raw)
{
    osg::ref_ptr<Record> record = file.createRecordFromData(raw);
    T* typed = dynamic_cast<T*>(record.get());
    EXPECT_TRUE(typed) << record->className();
    return typed;
}

std::string str(const PackedColor& c)
{
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}

const std::string white = "255,255,255,255";

uint16_t hostWord(const Record& r, uint64_t at) { return r.getField<uint16_t>(at); }

} // namespace

// ---------------------------------------------------------------------------
// Colour palette

TEST(ColorPalette, DefaultPalette)
{
    osg::ref_ptr<FltFile> file = databaseOfRevision(1620);
    osg::ref_ptr<ColorPaletteRecord> palette = make<ColorPaletteRecord>(*file, 32);
    ASSERT_EQ(palette->getDataLength(), 4228u);

    // Built before it belonged to the file: the first 32 defaults in the old layout's words only.
    EXPECT_EQ(hostWord(*palette, 4 + 8 * 4), 255);      // entry 4 red
    EXPECT_EQ(hostWord(*palette, 4 + 8 * 31 + 4), 238); // entry 31 blue
    for (uint64_t at = 260; at < 4228; ++at) ASSERT_EQ(palette->getData()[at], 0) << at;

    palette->setDefaultColors();
    struct Case { int entry; PackedColor color; };
    for (const Case& c : {Case{0, rgba(255, 255, 255)}, Case{1, rgba(0, 0, 0)}, Case{4, rgba(255, 0, 0)},
                          Case{25, rgba(222, 81, 32)}, Case{31, rgba(144, 146, 238)},
                          Case{32, rgba(0, 0, 52)}, Case{39, rgba(0, 0, 243)}, Case{40, rgba(15, 15, 255)},
                          Case{47, rgba(205, 205, 255)}, Case{48, rgba(163, 163, 193)},
                          Case{63, rgba(105, 105, 251)}, Case{32 * 12, rgba(52, 10, 0)},
                          Case{32 * 12 + 16, rgba(193, 169, 163)}})
        EXPECT_EQ(str(palette->getColor(c.entry)), str(c.color)) << c.entry;
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ(str(palette->getColor(32 * 31 + k)), str(palette->getColor(32 + k))) << k;
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(palette->getColor(i).a, 255) << i;
    // The old-layout words of entries 0 to 15 stay in the reserved bytes.
    EXPECT_EQ(hostWord(*palette, 4 + 8 * 4), 255);
}

TEST(ColorPalette, IndexedAndClosestColors)
{
    osg::ref_ptr<FltFile> file = databaseOfRevision(1620);
    osg::ref_ptr<ColorPaletteRecord> palette = make<ColorPaletteRecord>(*file, 32);
    palette->setDefaultColors();
    EXPECT_EQ(palette->getNumColors(), 1024);

    struct Closest { PackedColor color; int index; };
    for (const Closest& c : {Closest{rgba(255, 255, 255), 127}, Closest{rgba(0, 0, 0), 255},
                             Closest{rgba(255, 0, 0), 639}, Closest{rgba(128, 0, 0), 576},
                             Closest{rgba(127, 127, 127), 63}, Closest{rgba(0, 0, 0, 0), 255}})
        EXPECT_EQ(palette->getClosestColorIndex(c.color), c.index) << str(c.color);

    struct Indexed { int index; std::string color; };
    for (const Indexed& c : {Indexed{127, white}, Indexed{0, "0,0,0,255"}, Indexed{576, "129,0,0,255"},
                             Indexed{4 * 128 + 127, "255,0,0,255"}, Indexed{-1, white}, Indexed{INT_MIN, white},
                             Indexed{1024 * 128, white}, Indexed{INT_MAX, white}})
        EXPECT_EQ(str(palette->getIndexedColor(c.index)), c.color) << c.index;

    // The stored alpha never shows through an indexed colour.
    palette->setColor(7, rgba(10, 20, 30, 0));
    EXPECT_EQ(str(palette->getIndexedColor(7 * 128 + 127)), "10,20,30,255");
    EXPECT_EQ(palette->getColor(7).a, 0);

    // Out-of-range entries read opaque white and are not written.
    const Bytes before = recordBytes(*palette);
    for (int entry : {-1, 1024, INT_MAX, INT_MIN})
    {
        EXPECT_EQ(str(palette->getColor(entry)), white) << entry;
        palette->setColor(entry, rgba(1, 2, 3));
    }
    EXPECT_EQ(recordBytes(*palette), before);

    // Below 1500 only 512 entries count.
    setRevision(*file, 1400);
    EXPECT_EQ(palette->getNumColors(), 512);
    EXPECT_EQ(str(palette->getColor(600)), white);
    palette->setColor(600, rgba(1, 2, 3));
    EXPECT_EQ(recordBytes(*palette), before);
    EXPECT_EQ(str(palette->getIndexedColor(600 * 128 + 127)), white);
    EXPECT_EQ(str(palette->getIndexedColor(4 * 128 + 127)), "255,0,0,255");

    // Old revisions resolve no index at all.
    setRevision(*file, 13);
    EXPECT_EQ(str(palette->getIndexedColor(4 * 128 + 127)), white);
}

TEST(ColorPalette, ShortRecordStaysInsideItsBytes)
{
    // A 512-entry palette (2180 bytes) that did not come through the padding reader.
    osg::ref_ptr<FltFile> file = databaseOfRevision(1620);
    unsigned char* raw = allocateRecordData(32, 2180);
    std::memset(raw + 132, 0x40, 2180 - 132);
    osg::ref_ptr<ColorPaletteRecord> palette = fromData<ColorPaletteRecord>(*file, raw);
    ASSERT_TRUE(palette);
    EXPECT_EQ(str(palette->getColor(511)), "64,64,64,64");
    EXPECT_EQ(str(palette->getColor(512)), white);
    EXPECT_EQ(str(palette->getIndexedColor(600 * 128 + 64)), white);
    palette->setColor(1023, rgba(1, 2, 3));
    EXPECT_EQ(palette->getClosestColorIndex(rgba(64, 64, 64)), 127);
    palette->byteSwap();
    palette->byteSwap();
    EXPECT_EQ(palette->getDataLength(), 2180u);

    // A header-only record in the old layout.
    setRevision(*file, 12);
    osg::ref_ptr<ColorPaletteRecord> old = fromData<ColorPaletteRecord>(*file, allocateRecordData(32, 10));
    ASSERT_TRUE(old);
    EXPECT_EQ(str(old->getColor(0)), "0,0,0,255"); // its six bytes are there
    EXPECT_EQ(str(old->getColor(1)), white);
    old->setColor(1, rgba(1, 2, 3));
    old->byteSwap();
    old->convertToCurrentLayout();
    setRevision(*file, 1620);
    EXPECT_EQ(old->getDataLength(), 4228u);
    EXPECT_EQ(str(old->getColor(1)), "0,0,0,255");
}

TEST(ColorPalette, OldLayoutAndByteSwap)
{
    // Without a file the old layout applies.
    osg::ref_ptr<ColorPaletteRecord> loose = new ColorPaletteRecord;
    EXPECT_EQ(loose->getNumColors(), 512);
    EXPECT_EQ(str(loose->getColor(5)), "0,255,255,255");
    EXPECT_EQ(str(loose->getColor(32)), white);
    loose->setField<uint16_t>(4 + 8 * 5, 0x1280); // only the low byte counts
    EXPECT_EQ(loose->getColor(5).r, 0x80);
    loose->setColor(31, rgba(1, 2, 3, 4));
    EXPECT_EQ(hostWord(*loose, 252), 1);
    EXPECT_EQ(hostWord(*loose, 254), 2);
    EXPECT_EQ(hostWord(*loose, 256), 3);
    EXPECT_EQ(loose->getSize(1570), 4228u);
    EXPECT_EQ(str(loose->getIndexedColor(127)), white);

    // Old layout: the first three words of all 88 entries are swapped, the fourth is not.
    loose->setField<uint16_t>(260 + 8 * 55 + 4, 0x0102); // last fixed-intensity blue
    loose->setField<uint16_t>(10, 0x0304);                 // entry 0's unused word
    Bytes before = recordBytes(*loose);
    EXPECT_TRUE(loose->byteSwap());
    EXPECT_EQ(hostWord(*loose, 260 + 8 * 55 + 4), 0x0201);
    EXPECT_EQ(hostWord(*loose, 10), 0x0304);
    EXPECT_EQ(hostWord(*loose, 4 + 8 * 4), 0xFF00);
    EXPECT_FALSE(loose->byteSwap());
    EXPECT_EQ(recordBytes(*loose), before);

    // Current layout: nothing to swap.
    osg::ref_ptr<FltFile> file = databaseOfRevision(1620);
    osg::ref_ptr<ColorPaletteRecord> current = make<ColorPaletteRecord>(*file, 32);
    current->setDefaultColors();
    before = recordBytes(*current);
    EXPECT_TRUE(current->byteSwap());
    EXPECT_EQ(recordBytes(*current), before);
    current->byteSwap();
}

// A database of revision 12 read record by record: its colour and texture palettes
// keep their colours, names and pattern indices when the header is stamped 16.2.
TEST(ColorPalette, OldFileConvertedBeforeStamp)
{
    zelktest::TempDir tmp;
    Bytes colours; // 88 entries of four big-endian words
    for (int i = 0; i < 88; ++i)
        for (int word : {i * 2 + 1, 255 - i, i == 3 ? 0x1F7 : i, 0xABCD}) // word 3 unused; 0x1F7: high byte ignored
        {
            colours.push_back(static_cast<unsigned char>(word >> 8));
            colours.push_back(static_cast<unsigned char>(word));
        }
    Bytes texture = textBody("maps/brick.rgb", 80);
    append(texture, {0, 0, 0, 7, 0, 0, 0, 3, 0xFF, 0xFF, 0xFF, 0xFE});
    Bytes fullName = textBody(std::string(80, 'n'), 80);
    append(fullName, {0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0});
    Bytes data = rawRecord(32, colours);
    append(data, rawRecord(64, texture));
    append(data, rawRecord(64, fullName));
    ASSERT_EQ(data.size(), 708u + 96u + 96u);
    ASSERT_TRUE(zelktest::writeBytes(tmp.file("old.flt"), data));

    osg::ref_ptr<FltFile> file = databaseOfRevision(12);
    FileInput in(file.get());
    ASSERT_TRUE(in.open(tmp.file("old.flt")));
    while (osg::ref_ptr<Record> record = Input::readNextRecord(in, file.get()))
        file->getHeader()->addChild(record.get(), true);
    ASSERT_FALSE(in.hasError()) << in.getError();

    ColorPaletteRecord* palette = file->getColorPalette();
    ASSERT_TRUE(palette);
    ASSERT_EQ(palette->getDataLength(), 4228u);
    std::vector<std::string> oldColours;
    for (int i = 0; i < 32; ++i) oldColours.push_back(str(palette->getColor(i)));
    EXPECT_EQ(oldColours[3], "7,252,247,255");
    const auto textures = file->getTexturePalettes();
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_EQ(textures[0]->getFilename(), "maps/brick.rgb");
    EXPECT_EQ(textures[0]->getPatternIndex(), 7);

    EXPECT_TRUE(convertOldPalettes(*file));
    setRevision(*file, 1620); // the reader's stamp

    for (int i = 0; i < 32; ++i) EXPECT_EQ(str(palette->getColor(i)), oldColours[i]) << i;
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(str(palette->getIndexedColor(i * 128 + 127)), oldColours[i]) << i;
    // The fixed-intensity colours follow as entries 32 to 87; the rest is opaque white.
    EXPECT_EQ(str(palette->getColor(32)), "65,223,32,255");
    EXPECT_EQ(str(palette->getColor(87)), "175,168,87,255");
    EXPECT_EQ(str(palette->getColor(88)), white);
    EXPECT_EQ(str(palette->getColor(1023)), white);
    for (uint64_t at = 4; at < 132; ++at) ASSERT_EQ(palette->getData()[at], 0) << at;

    EXPECT_EQ(textures[0]->getFilename(), "maps/brick.rgb");
    EXPECT_EQ(textures[0]->getPatternIndex(), 7);
    EXPECT_EQ(textures[0]->getField<int32_t>(208), 3);
    EXPECT_EQ(textures[0]->getField<int32_t>(212), -2);
    EXPECT_EQ(textures[1]->getFilename(), std::string(80, 'n'));
    EXPECT_EQ(textures[1]->getPatternIndex(), 9);

    // Stamped: nothing further to convert.
    const Bytes converted = recordBytes(*palette);
    EXPECT_FALSE(convertOldPalettes(*file));
    EXPECT_EQ(recordBytes(*palette), converted);

    // Files of revision 14 and later, and databases without a header, are left alone.
    osg::ref_ptr<FltFile> current = databaseOfRevision(1400);
    osg::ref_ptr<Record> kept = current->createRecord(32);
    current->getHeader()->addChild(kept.get(), true);
    const Bytes keptBytes = recordBytes(*kept);
    EXPECT_FALSE(convertOldPalettes(*current));
    EXPECT_EQ(recordBytes(*kept), keptBytes);
    osg::ref_ptr<FltFile> empty = new FltFile;
    EXPECT_FALSE(convertOldPalettes(*empty));
}

// A 512-entry palette of a revision 14 file is padded to the current length as it is
// read; once stamped, the entries it lacked are transparent black and it is written whole.
TEST(ColorPalette, ShortPaletteOfOlderRevisionIsPadded)
{
    zelktest::TempDir tmp;
    Bytes body(128, 0);
    for (int i = 0; i < 512; ++i) append(body, {255, static_cast<unsigned char>(i), 7, static_cast<unsigned char>(i >> 1)});
    const Bytes original = rawRecord(32, body);
    ASSERT_EQ(original.size(), 2180u);
    ASSERT_TRUE(zelktest::writeBytes(tmp.file("p.flt"), original));

    osg::ref_ptr<FltFile> file = databaseOfRevision(1420);
    FileInput in(file.get());
    ASSERT_TRUE(in.open(tmp.file("p.flt")));
    osg::ref_ptr<Record> record = Input::readNextRecord(in, file.get());
    ColorPaletteRecord* palette = dynamic_cast<ColorPaletteRecord*>(record.get());
    ASSERT_TRUE(palette);
    ASSERT_EQ(palette->getDataLength(), 4228u);
    EXPECT_EQ(palette->getNumColors(), 512);
    EXPECT_EQ(str(palette->getColor(511)), "255,7,255,255");
    EXPECT_EQ(str(palette->getIndexedColor(300 * 128 + 127)), "150,7,44,255");

    setRevision(*file, 1620);
    EXPECT_EQ(str(palette->getColor(511)), "255,7,255,255");
    EXPECT_EQ(str(palette->getColor(512)), "0,0,0,0");
    EXPECT_EQ(str(palette->getIndexedColor(1023 * 128 + 127)), "0,0,0,255");

    FileOutput out(file.get(), 1620);
    ASSERT_TRUE(out.open(tmp.file("out.flt")));
    ASSERT_TRUE(out.writeRecord(*palette));
    ASSERT_TRUE(out.close());
    Bytes expected = original;
    expected[2] = 4228 >> 8;
    expected[3] = 4228 & 0xFF;
    expected.resize(4228, 0);
    EXPECT_EQ(zelktest::readBytes(tmp.file("out.flt")), expected);
}

// ---------------------------------------------------------------------------
// Material palettes

TEST(MaterialPalette, DefaultsNamesAndByteSwap)
{
    osg::ref_ptr<FltFile> file = databaseOfRevision(1620);
    osg::ref_ptr<MaterialPaletteRecord> m = make<MaterialPaletteRecord>(*file, 113);
    ASSERT_EQ(m->getDataLength(), 84u);
    EXPECT_EQ(m->getIndex(), -1);
    EXPECT_EQ(m->getName(), "");
    EXPECT_EQ(m->getAmbient(), osg::Vec3f(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(m->getDiffuse(), osg::Vec3f(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(m->getSpecular(), osg::Vec3f(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(m->getEmissive(), osg::Vec3f(0, 0, 0));
    EXPECT_EQ(m->getShininess(), 10.0f);
    EXPECT_EQ(m->getAlpha(), 1.0f);
    EXPECT_EQ(m->getSize(1570), 84u);
    EXPECT_EQ(m->getSize(1620), 84u);

    EXPECT_TRUE(m->setName("fifteen_letters", false));
    EXPECT_EQ(m->getName(), "fifteen_let");
    EXPECT_EQ(m->getData()[8 + 11], 0);
    m->setName("abc", false);
    EXPECT_EQ(m->getName(), "abc");
    for (int i = 3; i < 12; ++i) EXPECT_EQ(m->getData()[8 + i], 0) << i;
    std::memcpy(m->getData() + 8, "twelve_chars", 12); // as read from a file
    EXPECT_EQ(m->getName(), "twelve_chars");
    EXPECT_EQ(m->getField<uint32_t>(20), 0u); // the flags behind the name are untouched

    m->setIndex(3);
    m->setDiffuse(osg::Vec3f(0.1f, 0.2f, 0.3f));
    m->setField<uint32_t>(20, 0x01020304);
    const Bytes before = recordBytes(*m);
    m->byteSwap();
    EXPECT_TRUE(m->isFileOrder());
    EXPECT_EQ(m->getField<uint32_t>(20), 0x04030201u);
    EXPECT_EQ(0, std::memcmp(m->getData() + 8, "twelve_chars", 12));
    const unsigned char alphaBigEndian[4] = {0x3F, 0x80, 0, 0};
    EXPECT_EQ(0, std::memcmp(m->getData() + 76, alphaBigEndian, 4));
    m->byteSwap();
    EXPECT_EQ(recordBytes(*m), before);

    osg::ref_ptr<MaterialPaletteRecord> fresh = new MaterialPaletteRecord;
    const Bytes freshBytes = recordBytes(*fresh);
    fresh->byteSwap();
    EXPECT_EQ(fresh->getField<int32_t>(4), -1); // FF FF FF FF either way
    fresh->byteSwap();
    EXPECT_EQ(recordBytes(*fresh), freshBytes);
}

TEST(MaterialPalette, Equivalence)
{
    osg::ref_ptr<MaterialPaletteRecord> a = new MaterialPaletteRecord;
    osg::ref_ptr<MaterialPaletteRecord> b = new MaterialPaletteRecord;
    b->setIndex(5);
    b->setName("other", false);
    b->setField<uint32_t>(20, 0xFFFFFFFFu);
    b->setField<uint32_t>(80, 7); // reserved
    EXPECT_TRUE(a->isEquivalent(*b));
    EXPECT_TRUE(b->isEquivalent(*a));

    // Each compared float on its own, then a NaN in both records.
    for (uint64_t at = 24; at < 80; at += 4)
    {
        osg::ref_ptr<MaterialPaletteRecord> c = new MaterialPaletteRecord;
        c->setField<float>(at, c->getField<float>(at) + 0.25f);
        EXPECT_FALSE(a->isEquivalent(*c)) << at;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        osg::ref_ptr<MaterialPaletteRecord> n1 = new MaterialPaletteRecord;
        osg::ref_ptr<MaterialPaletteRecord> n2 = new MaterialPaletteRecord;
        n1->setField<float>(at, nan);
        n2->setField<float>(at, nan);
        EXPECT_FALSE(n1->isEquivalent(*n2)) << at;
    }
}

TEST(MaterialPalette, ShortRecordStaysInsideItsBytes)
{
    osg::ref_ptr<FltFile> file = databaseOfRevision(1620);
    unsigned char* raw = allocateRecordData(113, 16);
    std::memset(raw + 8, 'q', 8);
    osg::ref_ptr<MaterialPaletteRecord> m = fromData<MaterialPaletteRecord>(*file, raw);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->getName(), "qqqqqqqq");
    EXPECT_TRUE(m->setName("x", false)); // the field does not fit: nothing is written
    EXPECT_EQ(m->getName(), "qqqqqqqq");
    EXPECT_EQ(m->getIndex(), 0);
    m->setDiffuse(osg::Vec3f(1, 1, 1));
    m->setAlpha(0.5f);
    EXPECT_EQ(m->getAlpha(), 0.0f);
    EXPECT_EQ(m->getDiffuse(), osg::Vec3f(0, 0, 0));
    m->byteSwap();
    m->byteSwap();
    osg::ref_ptr<MaterialPaletteRecord> full = new MaterialPaletteRecord;
    EXPECT_FALSE(m->isEquivalent(*full));
}

TEST(OldMaterialPalette, SwapsOnlyTheNumbers)
{
    osg::ref_ptr<FltFile> file = databaseOfRevision(1570);
    osg::ref_ptr<Record> record = file->createRecord(66);
    ASSERT_STREQ(record->className(), "OldMaterialPaletteRecord");
    ASSERT_EQ(record->getDataLength(), 11780u);
    for (uint64_t at = 4; at < 4 + 184; ++at) EXPECT_EQ(record->getData()[at], 0);
    EXPECT_EQ(record->getSize(1570), 11780u);
    EXPECT_EQ(record->getSize(1620), 11780u);

    for (uint64_t at = 4; at < 11780; ++at) record->getData()[at] = static_cast<unsigned char>(at * 13);
    const Bytes before = recordBytes(*record);
    record->byteSwap();
    for (uint64_t entry : {uint64_t(0), uint64_t(63)})
    {
        const uint64_t base = 4 + 184 * entry;
        for (uint64_t i = 0; i < 60; ++i)
            EXPECT_EQ(record->getData()[base + i], before[base + (i / 4) * 4 + 3 - i % 4]) << entry << ":" << i;
        for (uint64_t i = 60; i < 184; ++i) EXPECT_EQ(record->getData()[base + i], before[base + i]);
    }
    record->byteSwap();
    EXPECT_EQ(recordBytes(*record), before);
}

// ---------------------------------------------------------------------------
// Texture palette

TEST(TexturePalette, LayoutsByRevision)
{
    osg::ref_ptr<FltFile> file = databaseOfRevision(1620);
    osg::ref_ptr<TexturePaletteRecord> t = make<TexturePaletteRecord>(*file, 64);
    ASSERT_EQ(t->getDataLength(), 216u);
    EXPECT_EQ(t->getFilename(), "");
    EXPECT_EQ(t->getPatternIndex(), -1);
    EXPECT_EQ(t->getField<int32_t>(208), 0);
    EXPECT_EQ(t->getField<int32_t>(212), 0);
    EXPECT_EQ(t->getSize(1570), 216u);
    EXPECT_EQ(t->getSize(13), 96u);

    const std::string longName(250, 'x');
    t->setFilename(longName);
    EXPECT_EQ(t->getFilename(), longName.substr(0, 200));
    EXPECT_EQ(t->getPatternIndex(), -1);
    t->setFilename("a.rgb");
    EXPECT_EQ(t->getFilename(), "a.rgb");
    for (uint64_t at = 4 + 5; at < 204; ++at) ASSERT_EQ(t->getData()[at], 0) << at;
    t->setPatternIndex(7);
    EXPECT_EQ(t->getField<int32_t>(204), 7);

    // Names are bytes: nothing is interpreted or resolved.
    const std::string odd = std::string("C:\\tex\\") + char(0xE9) + "t\xC3\xA9.rgb";
    t->setFilename(odd);
    EXPECT_EQ(t->getFilename(), odd);

    setRevision(*file, 13);
    t->setField<int32_t>(84, 5);
    t->setFilename(longName);
    EXPECT_EQ(t->getFilename(), longName.substr(0, 80));
    EXPECT_EQ(t->getField<int32_t>(84), 5);
    t->setPatternIndex(7);
    EXPECT_EQ(t->getField<int32_t>(84), 7);

    // Without a file: the old layout, inside the bytes of a default record.
    osg::ref_ptr<TexturePaletteRecord> loose = new TexturePaletteRecord;
    loose->setPatternIndex(7);
    EXPECT_EQ(loose->getField<int32_t>(84), 7);
    EXPECT_EQ(loose->getPatternIndex(), 7);
    loose->setFilename(longName);
    EXPECT_EQ(loose->getFilename(), longName.substr(0, 80));
    EXPECT_EQ(loose->getPatternIndex(), 7);

    // Two swaps restore every byte; the name never changes.
    setRevision(*file, 1620);
    t->setFilename("maps/x.rgb");
    t->setPatternIndex(0x01020304);
    const Bytes before = recordBytes(*t);
    t->byteSwap();
    EXPECT_EQ(t->getField<int32_t>(204), 0x04030201);
    EXPECT_EQ(0, std::memcmp(t->getData() + 4, before.data() + 4, 200));
    t->byteSwap();
    EXPECT_EQ(recordBytes(*t), before);
}

TEST(TexturePalette, ShortRecordStaysInsideItsBytes)
{
    osg::ref_ptr<FltFile> file = databaseOfRevision(1620);
    unsigned char* raw = allocateRecordData(64, 40);
    std::memset(raw + 4, 'q', 36);
    osg::ref_ptr<TexturePaletteRecord> t = fromData<TexturePaletteRecord>(*file, raw);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->getFilename(), std::string(36, 'q'));
    EXPECT_EQ(t->getPatternIndex(), -1);
    t->setPatternIndex(3);
    t->setFilename(std::string(300, 'r'));
    EXPECT_EQ(t->getFilename(), std::string(36, 'r'));
    t->byteSwap();
    t->byteSwap();
    EXPECT_EQ(t->getDataLength(), 40u);
}

// ---------------------------------------------------------------------------
// Factory, visitor and the database's look-ups

namespace {
class PaletteVisitor : public RecordVisitor
{
public:
    std::vector<std::string> trace;
    void apply(ColorPaletteRecord& r) override { trace.push_back("Color"); RecordVisitor::apply(r); }
    void apply(MaterialPaletteRecord& r) override { trace.push_back("Material"); RecordVisitor::apply(r); }
    void apply(TexturePaletteRecord& r) override { trace.push_back("Texture"); RecordVisitor::apply(r); }
    void apply(Record& r) override { trace.push_back(std::string("Record:") + r.className()); }
    using RecordVisitor::apply;
};
} // namespace

TEST(PaletteFactory, ClassesDefaultsVisitorAndLookups)
{
    osg::ref_ptr<FltFile> file = databaseOfRevision(1620);
    struct Expect { int op; const char* name; uint64_t length; std::vector<std::string> trace; };
    for (const Expect& e :
         {Expect{32, "ColorPaletteRecord", 4228, {"Color", "Record:ColorPaletteRecord"}},
          Expect{64, "TexturePaletteRecord", 216, {"Texture", "Record:TexturePaletteRecord"}},
          Expect{66, "OldMaterialPaletteRecord", 11780, {"Record:OldMaterialPaletteRecord"}},
          Expect{113, "MaterialPaletteRecord", 84, {"Material", "Record:MaterialPaletteRecord"}}})
    {
        SCOPED_TRACE(e.name);
        osg::ref_ptr<Record> r = file->createRecord(e.op);
        EXPECT_STREQ(r->className(), e.name);
        EXPECT_EQ(r->classOpcode(), e.op);
        EXPECT_EQ(r->getDataLength(), e.length);
        EXPECT_EQ(r->getDataLength(), FltFile::getDefaultSize(e.op));
        EXPECT_TRUE(r->isAncillary());
        osg::ref_ptr<Record> t = r->cloneType();
        EXPECT_STREQ(t->className(), e.name);
        osg::ref_ptr<Record> c = r->clone(file.get());
        EXPECT_STREQ(c->className(), e.name);
        EXPECT_TRUE(c->isEqual(*r));
        PaletteVisitor v;
        r->accept(v);
        EXPECT_EQ(v.trace, e.trace);

        // The input stream's filler gives a padded buffer the same defaults as the constructor
        // (the colour palette's constructor adds the old-layout default colours on top).
        unsigned char* buffer = allocateRecordData(static_cast<uint16_t>(e.op), e.length);
        FltFile::fillDefaults(e.op, buffer);
        osg::ref_ptr<Record> filled = file->createRecordFromData(buffer);
        if (e.op != 32) EXPECT_TRUE(filled->isEqual(*r));
        else
            for (uint64_t at = 4; at < e.length; ++at) ASSERT_EQ(buffer[at], 0) << at;

        // A buffer shorter than the kind is filled only as far as it reaches.
        unsigned char* shortBuffer = allocateRecordData(static_cast<uint16_t>(e.op), 20);
        FltFile::fillDefaults(e.op, shortBuffer);
        freeRecordData(shortBuffer);
    }

    PrimNodeRecord* header = file->getHeader();
    EXPECT_EQ(file->getColorPalette(), nullptr);
    EXPECT_TRUE(file->getMaterialPalettes().empty());
    osg::ref_ptr<Record> colors = file->createRecord(32);
    osg::ref_ptr<Record> m1 = file->createRecord(113);
    osg::ref_ptr<Record> m2 = file->createRecord(113);
    osg::ref_ptr<Record> tex = file->createRecord(64);
    for (Record* r : {colors.get(), m1.get(), tex.get(), m2.get()}) header->addChild(r, true);
    EXPECT_EQ(file->getColorPalette(), colors.get());
    const std::vector<MaterialPaletteRecord*> materials = file->getMaterialPalettes();
    ASSERT_EQ(materials.size(), 2u);
    EXPECT_EQ(materials[0], m1.get());
    EXPECT_EQ(materials[1], m2.get());
    ASSERT_EQ(file->getTexturePalettes().size(), 1u);
    EXPECT_EQ(file->getTexturePalettes()[0], tex.get());

    // Removing a palette is seen by the next look-up.
    header->removeChild(m1.get());
    ASSERT_EQ(file->getMaterialPalettes().size(), 1u);
    EXPECT_EQ(file->getMaterialPalettes()[0], m2.get());
    header->removeChild(colors.get());
    EXPECT_EQ(file->getColorPalette(), nullptr);
    header->removeChild(tex.get());
    EXPECT_TRUE(file->getTexturePalettes().empty());
}

// ---------------------------------------------------------------------------
// Reference files

namespace {

int32_t signedBe32(const Bytes& b, size_t at)
{
    return static_cast<int32_t>((uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) |
                                uint32_t(b[at + 3]));
}

/// The top-level records of a file as raw big-endian bytes.
std::vector<Bytes> rawRecords(const Bytes& file)
{
    std::vector<Bytes> out;
    for (size_t at = 0; at + 4 <= file.size();)
    {
        const size_t length = (size_t(file[at + 2]) << 8) | file[at + 3];
        if (length < 4 || at + length > file.size()) break;
        out.emplace_back(file.begin() + at, file.begin() + at + length);
        at += length;
    }
    return out;
}

uint16_t opcodeOf(const Bytes& record) { return static_cast<uint16_t>((record[0] << 8) | record[1]); }

bool isPaletteOpcode(int opcode) { return opcode == 32 || opcode == 64 || opcode == 66 || opcode == 113; }

/// A reference file read record by record into a database that has the file's revision.
struct ReadFile
{
    osg::ref_ptr<FltFile> file;
    std::vector<osg::ref_ptr<Record>> records;
    std::vector<Bytes> raw;

    explicit ReadFile(const std::string& path)
    {
        const Bytes bytes = zelktest::readBytes(path);
        raw = rawRecords(bytes);
        file = databaseOfRevision(raw.empty() || opcodeOf(raw[0]) != 1 ? 0 : signedBe32(raw[0], 12));
        std::string error;
        records = readAllRecords(path, file.get(), &error);
        EXPECT_EQ(error, "");
        for (auto& r : records)
            if (isPaletteOpcode(r->getOpcode())) file->getHeader()->addChild(r.get(), true);
    }
};

/// What OpenSceneGraph's own reader makes of a file's colours, materials and textures.
class SceneSurfaces : public osg::NodeVisitor
{
public:
    SceneSurfaces() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    std::vector<osg::Vec4> colors;
    std::vector<osg::ref_ptr<const osg::Material>> materials;
    std::set<std::string> textureFiles;

    void apply(osg::Node& node) override
    {
        if (const osg::StateSet* state = node.getStateSet())
        {
            if (auto* m = dynamic_cast<const osg::Material*>(state->getAttribute(osg::StateAttribute::MATERIAL)))
                materials.push_back(m);
            for (unsigned unit = 0; unit < state->getTextureAttributeList().size(); ++unit)
                if (auto* t = dynamic_cast<const osg::Texture*>(
                        state->getTextureAttribute(unit, osg::StateAttribute::TEXTURE)))
                    for (unsigned i = 0; i < t->getNumImages(); ++i)
                        if (t->getImage(i)) textureFiles.insert(t->getImage(i)->getFileName());
        }
        if (osg::Geometry* g = node.asGeometry())
            if (auto* c = dynamic_cast<const osg::Vec4Array*>(g->getColorArray()))
                colors.insert(colors.end(), c->begin(), c->end());
        traverse(node);
    }
};

bool sameColor(const osg::Vec4& osgColor, const PackedColor& c)
{
    return std::fabs(osgColor.r() * 255 - c.r) < 0.51f && std::fabs(osgColor.g() * 255 - c.g) < 0.51f &&
           std::fabs(osgColor.b() * 255 - c.b) < 0.51f;
}

} // namespace

// Every palette record of the reference files comes out typed and is written back
// in the file's revision as the bytes it was read from.
TEST(PaletteReferenceFiles, TypedAndWrittenBackIdentical)
{
    ZELK_REQUIRE_SHARED_DATA();
    const auto paths = zelktest::findFiles(zelktest::sharedFltDir(), ".flt");
    ASSERT_FALSE(paths.empty());
    zelktest::TempDir tmp;
    size_t palettes = 0;
    for (const std::string& path : paths)
    {
        SCOPED_TRACE(path);
        ReadFile read(path);
        const int revision = read.file->getHeader()->getField<int32_t>(12);
        std::vector<Bytes> originals;
        for (const Bytes& r : read.raw)
            if (isPaletteOpcode(opcodeOf(r))) originals.push_back(r);
        std::vector<Record*> typed;
        for (auto& r : read.records)
        {
            static const std::map<int, std::string> classes = {{32, "ColorPaletteRecord"},
                                                               {64, "TexturePaletteRecord"},
                                                               {66, "OldMaterialPaletteRecord"},
                                                               {113, "MaterialPaletteRecord"}};
            const uint16_t op = r->getOpcode();
            if (!isPaletteOpcode(op)) continue;
            EXPECT_EQ(r->className(), classes.at(op));
            typed.push_back(r.get());
        }
        ASSERT_EQ(typed.size(), originals.size());
        EXPECT_NE(read.file->getColorPalette(), nullptr);
        EXPECT_EQ(read.file->getMaterialPalettes().size() + read.file->getTexturePalettes().size() + 1,
                  typed.size());

        FileOutput out(read.file.get(), static_cast<uint32_t>(revision));
        ASSERT_TRUE(out.open(tmp.file("palettes.flt")));
        for (Record* r : typed) ASSERT_TRUE(out.writeRecord(*r));
        ASSERT_TRUE(out.close());
        Bytes expected;
        for (const Bytes& r : originals) append(expected, r);
        EXPECT_EQ(zelktest::readBytes(tmp.file("palettes.flt")), expected);
        palettes += typed.size();
    }
    EXPECT_GT(palettes, 0u);
}

// The colours of the faces, the materials and the texture names of the reference
// files are those that OpenSceneGraph's own OpenFlight reader shows.
TEST(PaletteReferenceFiles, MatchOpenSceneGraph)
{
    ZELK_REQUIRE_SHARED_DATA();
    const std::string dir = zelktest::sharedFltDir();

    // Indexed face colours (the colour index of a face is its u32 at 68).
    for (const char* name : {"nested/shared/a.flt", "nested/shared/b.flt", "nested/master/master.flt"})
    {
        SCOPED_TRACE(name);
        ReadFile read(dir + "/" + name);
        ColorPaletteRecord* palette = read.file->getColorPalette();
        ASSERT_TRUE(palette);
        osg::ref_ptr<osg::Node> scene = osgDB::readNodeFile(dir + "/" + name);
        ASSERT_TRUE(scene.valid());
        SceneSurfaces surfaces;
        scene->accept(surfaces);
        int faces = 0;
        for (const Bytes& r : read.raw)
        {
            if (opcodeOf(r) != 5) continue;
            const uint32_t flags = static_cast<uint32_t>(signedBe32(r, 44));
            if (flags & 0x50000000u) continue; // packed colour or no colour
            const PackedColor ours = palette->getIndexedColor(signedBe32(r, 68));
            bool found = false;
            for (const osg::Vec4& c : surfaces.colors) found = found || sameColor(c, ours);
            EXPECT_TRUE(found) << str(ours);
            ++faces;
        }
        EXPECT_GT(faces, 0);
    }

    // Materials of files whose faces are white, so that the reader shows them unmodulated.
    for (const char* name : {"osg/robot.flt", "osg/lz.flt"})
    {
        SCOPED_TRACE(name);
        ReadFile read(dir + "/" + name);
        const auto materials = read.file->getMaterialPalettes();
        ASSERT_FALSE(materials.empty());
        osg::ref_ptr<osg::Node> scene = osgDB::readNodeFile(dir + "/" + name);
        ASSERT_TRUE(scene.valid());
        SceneSurfaces surfaces;
        scene->accept(surfaces);
        ASSERT_FALSE(surfaces.materials.empty());
        for (const auto& m : surfaces.materials)
        {
            const osg::Material::Face front = osg::Material::FRONT;
            bool found = false;
            for (MaterialPaletteRecord* ours : materials)
            {
                auto same = [](const osg::Vec4& a, const osg::Vec3f& b) {
                    return (osg::Vec3f(a.r(), a.g(), a.b()) - b).length() < 1e-5f;
                };
                found = found || (same(m->getAmbient(front), ours->getAmbient()) &&
                                  same(m->getDiffuse(front), ours->getDiffuse()) &&
                                  same(m->getSpecular(front), ours->getSpecular()) &&
                                  same(m->getEmission(front), ours->getEmissive()) &&
                                  std::fabs(m->getShininess(front) - ours->getShininess()) < 1e-4f &&
                                  std::fabs(m->getDiffuse(front).a() - ours->getAlpha()) < 1e-5f);
            }
            EXPECT_TRUE(found);
        }
    }

    // Texture names: the reader finds each image by the stored name, relative to the file.
    for (const char* name : {"osg/lz.flt", "osg/cow.flt"})
    {
        SCOPED_TRACE(name);
        ReadFile read(dir + "/" + name);
        std::set<std::string> ours;
        for (TexturePaletteRecord* t : read.file->getTexturePalettes()) ours.insert(t->getFilename());
        ASSERT_FALSE(ours.empty());
        osg::ref_ptr<osg::Node> scene = osgDB::readNodeFile(dir + "/" + name);
        ASSERT_TRUE(scene.valid());
        SceneSurfaces surfaces;
        scene->accept(surfaces);
        EXPECT_EQ(surfaces.textureFiles.size(), ours.size());
        for (const std::string& file : surfaces.textureFiles)
        {
            bool found = false;
            for (const std::string& n : ours)
                found = found || (file.size() > n.size() && file.compare(file.size() - n.size(), n.size(), n) == 0 &&
                                  file[file.size() - n.size() - 1] == '/');
            EXPECT_TRUE(found) << file;
        }
    }
    ReadFile lz(dir + "/osg/lz.flt");
    const auto textures = lz.file->getTexturePalettes();
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_EQ(textures[1]->getFilename(), "Images/tank.rgb");
    EXPECT_EQ(textures[1]->getPatternIndex(), 1);
    EXPECT_EQ(textures[1]->getField<int32_t>(208), 256);
}
