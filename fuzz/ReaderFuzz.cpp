// libFuzzer targets of the files besides databases that a user can hand the program:
// the palette files, texture attributes, the settings and macro files, and the P3D,
// RVMAT and XPM plug-ins. Every target is this code and one generated line that names
// its reader (`fuzzReaderName`); the table at the end says how that reader takes the
// bytes, the way the program does. Besides what the sanitizers catch, a
// reader is held to what the program promises of it: a refused file is answered
// with a message and changes nothing, an accepted one reads back as it was
// understood, and every record made for an input is gone with its document.
#include "FuzzScratch.h"
#include "../tests/palettes/RecordPaletteTestSupport.h"
#include "../tests/support/TestLibraryHooks.h"

#include <fltapi/Attr.h>
#include <fltapi/RecordArena.h>

#include <framework/Settings.h>
#include <framework/base/Preferences.h>
#include <framework/base/Util.h>

#include <palettes/ColorPalette.h>
#include <palettes/LightPointPalette.h>
#include <palettes/MaterialPalette.h>
#include <palettes/ShaderPalette.h>
#include <palettes/TextureMappingPalette.h>
#include <palettes/TexturePalette.h>

#include <plugins/FilePlugins.h>
#include <plugins/OsgFltConvertingVisitor.h>
#include <plugins/ReaderWriterP3D.h>
#include <plugins/ReaderWriterRVMAT.h>

#include <scripting/MacroEditor.h>

#include <osg/Material>
#include <osgDB/ReadFile>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include <sys/stat.h>

/// The reader of this target, defined in the target's own generated source.
extern const char* const fuzzReaderName;

using zelkfuzz::fault;
using zelkfuzz::scratch;

namespace {

/// The program's answers to the framework: messages are kept per input, and there is
/// a main window, so that the settings file's window block is read as at start-up.
struct FuzzHooks : MessageHooks
{
    bool hasMainWindow() const override { return true; }
    void setMainWindowPlacement(int, int, int, int) override {}
    void addRecentFile(const std::string&) override {}
};

FuzzHooks& hooks()
{
    static FuzzHooks h;
    return h;
}

void requireMessage(const std::string& what)
{
    if (hooks().warnings.empty()) fault(what + " refused without a message");
}

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ------------------------------------------------------------ palette files

/// Opens the file into a new document's palette as the Open button does, recording
/// the command. A refused file must leave the palette as it was; undoing an accepted
/// one must bring back what was there (in any order: undo keeps records by index).
template <class PaletteClass>
void openPalette(const std::string& path)
{
    osg::ref_ptr<fltapi::FltFile> db = newDatabase(scratch().file("model.flt"));
    RecordPaletteModel model{db.get()};
    std::unique_ptr<PaletteClass> palette;
    if constexpr (std::is_same<PaletteClass, ColorPalette>::value)
        palette.reset(new ColorPalette(&model, db->getColorPalette()));
    else if constexpr (std::is_same<PaletteClass, ShaderPalette>::value)
        palette.reset(new ShaderPalette(&model, false));
    else
        palette.reset(new PaletteClass(&model));

    std::vector<std::string> before = headerRecordBytes(db.get());
    if (!palette->open(path, true, true))
    {
        requireMessage("palette file");
        if (headerRecordBytes(db.get()) != before) fault("a refused palette file changed the document");
        return;
    }
    model.history.undo();
    std::vector<std::string> after = headerRecordBytes(db.get());
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    if (after != before) fault("undoing the open of a palette file did not bring the palette back");
}

// ------------------------------------------------------------ texture attributes

/// An accepted file must hold values that save and read back as they are.
void readAttributes(const std::string& path)
{
    osg::ref_ptr<fltapi::Attr> attr = new fltapi::Attr;
    if (!attr->read(path))
    {
        requireMessage("attribute file");
        return;
    }
    const std::string bytes = attr->encode();
    osg::ref_ptr<fltapi::Attr> again = new fltapi::Attr;
    if (bytes.size() != fltapi::Attr::FILE_SIZE || !again->decode(bytes) || again->encode() != bytes)
        fault("the attributes read do not save and read back the same");
}

// ------------------------------------------------------------ settings file

/// Loads the file as at start-up, from fresh values, and saves what was loaded. Whatever
/// the file held, what is saved then loads and saves again unchanged.
void loadSettings(const std::string& path)
{
    auto loadAndSave = [&] {
        Settings::destroy();
        Preferences::instance()->resetValues();
        bool maximised = false, newer = false;
        Settings::instance()->load(&maximised, &newer);
        if (!Settings::instance()->save()) fault("the settings could not be saved");
        return fileBytes(path);
    };
    const std::string first = loadAndSave();
    if (loadAndSave() != first) fault("the settings loaded from a file do not save and load the same");
    // A damaged file was kept beside it; the next input starts without the copies, which
    // would otherwise fill every name the settings may set a damaged file aside under.
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    const std::string name = path.substr(folder.size()) + ".broken";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, error))
        if (entry.path().filename().string().rfind(name, 0) == 0) std::filesystem::remove(entry.path(), error);
}

// ------------------------------------------------------------ macro file

bool sameMacros(const std::vector<Macro>& a, const std::vector<Macro>& b)
{
    auto same = [](const Macro& x, const Macro& y) {
        if (x.name != y.name || x.scriptFile != y.scriptFile || x.parameters.size() != y.parameters.size()) return false;
        for (size_t i = 0; i < x.parameters.size(); ++i)
            if (x.parameters[i].name != y.parameters[i].name || x.parameters[i].kind != y.parameters[i].kind)
                return false;
        return true;
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same);
}

/// Lines not understood are counted with a message; what was understood and can be
/// written saves and reads back unchanged.
void readMacros(const std::string& path)
{
    std::vector<Macro> macros;
    const int unread = MacroEditor::readMacroFile(path, macros);
    if (unread < 0) fault("the macro file could not be opened");
    if (unread > 0) requireMessage("a line of the macro file");
    if (!MacroEditor::writeMacroFile(path, macros, false)) return;
    std::vector<Macro> again;
    if (MacroEditor::readMacroFile(path, again) != 0 || !sameMacros(macros, again))
        fault("the macros read do not save and read back the same");
}

// ------------------------------------------------------------ foreign formats

/// An import as the program makes it: the scene the reader gives, converted into the
/// records and palettes of a new database, which is then saved.
void importP3D(const std::string& path)
{
    osgDB::ReaderWriter::ReadResult result = ReaderWriterP3D().readNode(path);
    if (!result.validNode())
    {
        if (result.message().empty()) fault("P3D file refused without a reason");
        return;
    }
    osg::ref_ptr<osg::Node> node = result.getNode();
    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    db->setLoading(true);
    {
        OsgFltConvertingVisitor converter(db.get(), path, 1);
        node->accept(converter);
        converter.createPalettes();
    }
    if (!db->getHeader()) return;
    // What was imported is saved as the program saves a document, and reads back.
    db->setLoading(false);
    osg::ref_ptr<fltapi::FltFile> copy = new fltapi::FltFile(*db);
    db->setCopying(false);
    hooks().warnings.clear();
    const std::string saved = scratch().file("imported.flt");
    if (!copy->write(saved, 1620))
    {
        requireMessage("saving an imported P3D model was");
        return;
    }
    osg::ref_ptr<fltapi::FltFile> again = new fltapi::FltFile;
    if (!again->read(saved)) fault("an imported P3D model was saved as a database that does not read back");
}

void readMaterial(const std::string& path)
{
    osgDB::ReaderWriter::ReadResult result = ReaderWriterRVMAT().readObject(path);
    if (result.validObject() && !dynamic_cast<osg::Material*>(result.getObject()))
        fault("a material file gave something other than a material");
}

/// XPM is written only: the registry must hand an XPM file to no image reader that
/// would take it as something else, and whatever it gives must be a whole image.
void readImage(const std::string& path)
{
    osg::ref_ptr<osg::Image> image = osgDB::readRefImageFile(path);
    if (!image) return;
    const unsigned char* data = image->data();
    if (image->s() <= 0 || image->t() <= 0 || !data) fault("an XPM file read as an image without pixels");
    // Every byte the image claims is read, so that a short pixel buffer shows.
    volatile unsigned char sink = 0;
    for (unsigned int i = 0; i < image->getTotalSizeInBytes(); ++i) sink = sink ^ data[i];
}

struct Reader
{
    const char* name;
    /// Where the input is written: the name the program looks for, or one with the
    /// extension its reader takes.
    const char* fileName;
    std::function<void(const std::string& path)> read;
};

const Reader readers[] = {
    {"attr", "input.rgb.attr", readAttributes},
    {"rcp", "input.rcp", openPalette<ColorPalette>},
    {"rtp", "input.rtp", openPalette<TexturePalette>},
    {"rmp", "input.rmp", openPalette<MaterialPalette>},
    {"rsp", "input.rsp", openPalette<ShaderPalette>},
    {"rxp", "input.rxp", openPalette<TextureMappingPalette>},
    {"rlp", "input.rlp", openPalette<LightPointPalette>},
    {"macro", "macro.cfg", readMacros},
    {"settings", "Zelkon/zelkon.cfg", loadSettings},
    {"p3d", "input.p3d", importP3D},
    {"rvmat", "input.rvmat", readMaterial},
    {"xpm", "input.xpm", readImage},
};

const Reader* reader = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    for (const Reader& r : readers)
        if (std::string(r.name) == fuzzReaderName) reader = &r;
    if (!reader) fault(std::string("no reader named ") + fuzzReaderName);
    hooks();
    static zelktest::TestLibraryHooks libraryHooks;
    fltapi::installLibraryHooks(&libraryHooks);
    zelk::registerFilePlugins();
    // The settings file is looked for in the user's settings folder.
    ::setenv("XDG_CONFIG_HOME", scratch().dir().c_str(), 1);
    if (!Util::getSettingsFolder().empty()) ::mkdir(Util::getSettingsFolder().c_str(), 0700);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = scratch().file(reader->fileName);
    zelkfuzz::writeInput(path, data, size);
    hooks().warnings.clear();
    hooks().infos.clear();
    const size_t liveBefore = fltapi::RecordArena::getLiveBlocks();
    reader->read(path);
    const size_t liveAfter = fltapi::RecordArena::getLiveBlocks();
    if (liveAfter != liveBefore)
        fault("record blocks live before the input: " + std::to_string(liveBefore) +
              ", after: " + std::to_string(liveAfter));
    return 0;
}
