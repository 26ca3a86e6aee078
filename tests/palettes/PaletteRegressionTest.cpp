// Palette files that the fuzz targets found mishandled: each is refused with a message
// and leaves the document as it was, or opens and is undone back to what was there.
#include "RecordPaletteTestSupport.h"

#include <palettes/ColorPalette.h>
#include <palettes/MaterialPalette.h>
#include <palettes/ShaderPalette.h>
#include <palettes/TextureMappingPalette.h>
#include <palettes/TexturePalette.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using PaletteMaker = std::function<std::unique_ptr<Palette>(RecordPaletteModel&)>;

const std::pair<const char*, PaletteMaker> palettes[] = {
    {".rcp", [](RecordPaletteModel& m) -> std::unique_ptr<Palette> {
         return std::make_unique<ColorPalette>(&m, m.file->getColorPalette());
     }},
    {".rtp", [](RecordPaletteModel& m) -> std::unique_ptr<Palette> { return std::make_unique<TexturePalette>(&m); }},
    {".rmp", [](RecordPaletteModel& m) -> std::unique_ptr<Palette> { return std::make_unique<MaterialPalette>(&m); }},
    {".rxp",
     [](RecordPaletteModel& m) -> std::unique_ptr<Palette> { return std::make_unique<TextureMappingPalette>(&m); }},
    {".rsp",
     [](RecordPaletteModel& m) -> std::unique_ptr<Palette> { return std::make_unique<ShaderPalette>(&m, false); }},
};

} // namespace

TEST(PaletteRegressions, EveryFileIsRefusedWithAMessageOrOpensAndUndoes)
{
    int tried = 0;
    for (const auto& kind : palettes)
        for (const std::string& input : zelktest::findFiles(ZELKON_REGRESSIONS_DIR, kind.first))
        {
            SCOPED_TRACE(input);
            ++tried;
            MessageHooks hooks;
            osg::ref_ptr<fltapi::FltFile> db = newDatabase();
            RecordPaletteModel model{db.get()};
            std::unique_ptr<Palette> palette = kind.second(model);
            std::vector<std::string> before = headerRecordBytes(db.get());
            if (!palette->open(input, true, true))
            {
                EXPECT_FALSE(hooks.warnings.empty());
                EXPECT_TRUE(headerRecordBytes(db.get()) == before);
                continue;
            }
            model.history.undo();
            std::vector<std::string> after = headerRecordBytes(db.get());
            std::sort(before.begin(), before.end());
            std::sort(after.begin(), after.end());
            EXPECT_TRUE(after == before);
        }
    EXPECT_GT(tried, 0);
}
