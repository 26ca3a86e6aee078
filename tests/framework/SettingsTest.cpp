#include "FakeHooks.h"

#include <framework/Settings.h>

#include <framework/base/Preferences.h>

#include <gtest/gtest.h>

#include <set>

#include <support/TestSupport.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <dirent.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<unsigned char>;

// Field writers for files the program itself no longer writes (older versions, damage).
void putInt(Bytes& b, size_t at, int32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(static_cast<uint32_t>(v) >> (24 - 8 * i));
}
void putDouble(Bytes& b, size_t at, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
}
int visibleEntries(const std::string& folder)
{
    DIR* d = ::opendir(folder.c_str());
    if (!d) return -1;
    int entries = 0;
    while (struct dirent* e = ::readdir(d)) entries += e->d_name[0] != '.';
    ::closedir(d);
    return entries;
}

double getDouble(const Bytes& b, size_t at)
{
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | b[at + i];
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
        Preferences::instance()->resetValues();
    }
    void TearDown() override
    {
        unsetenv("XDG_CONFIG_HOME");
        Preferences::instance()->resetValues();
    }
    std::string cfg() const { return dir.file("config/Zelkon/zelkon.cfg"); }

    // The bytes of a settings file as the program writes it now, with the window block or not.
    Bytes currentFile(bool withWindow)
    {
        hooks.mainWindow = withWindow;
        Settings settings;
        EXPECT_TRUE(settings.save());
        hooks.mainWindow = false;
        return zelktest::readBytes(cfg());
    }

    zelktest::TempDir dir;
    FakeHooks hooks;
};

void setSomePreferences()
{
    Preferences& p = *Preferences::instance();
    p.viewportLayout = 3;
    p.tolerance = 0.25;
    p.panSensitivity = 10;
    p.autoZoomSensitivity = false;
    p.maxCommands = 7;
    p.screenCaptureWidth = 640;
    p.gizmoSize = 12.5;
    p.parameterPrecision = 9;
    p.loadExternalReferences = false;
}

} // namespace

TEST_F(SettingsTest, MissingFileIsCreatedInAPrivateFolder)
{
    Settings settings;
    ASSERT_EQ(settings.getFilename(), cfg());
    struct stat st;
    ASSERT_EQ(::stat(dir.file("config/Zelkon").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    bool maximised = true, newer = true;
    settings.load(&maximised, &newer);
    EXPECT_FALSE(maximised);
    EXPECT_FALSE(newer);
    const Bytes bytes = zelktest::readBytes(cfg());
    ASSERT_EQ(bytes.size(), 280u); // no main window: version, preferences, viewport preferences
    EXPECT_EQ(getDouble(bytes, 0), 2.4);
}

TEST_F(SettingsTest, RoundTripsByteIdentical)
{
    setSomePreferences();
    hooks.recent = {"/models/a.flt", "/models/b.obj"};
    hooks.placement[0] = 10;
    hooks.placement[1] = 20;
    hooks.placement[2] = 800;
    hooks.placement[3] = 600;
    hooks.isMaximised = true;
    ViewportPreferencesBlock viewport;
    viewport.gridSpacing = 2.5;
    viewport.backgroundTopColor.set(0.1f, 0.2f, 0.3f);
    viewport.autoNearFar = false;
    viewport.smallFeaturePixelSize = 3.0f;

    for (bool withWindow : {false, true})
    {
        hooks.mainWindow = withWindow;
        Settings written;
        written.setViewportPreferences(viewport);
        ASSERT_TRUE(written.save());
        const Bytes first = zelktest::readBytes(cfg());
        EXPECT_EQ(first.size(), withWindow ? 4400u : 280u);

        // Read by a run without a main window (a script) and written again.
        hooks.mainWindow = false;
        Preferences::instance()->resetValues();
        Settings read;
        read.load(nullptr, nullptr);
        EXPECT_EQ(Preferences::instance()->tolerance, 0.25);
        EXPECT_EQ(Preferences::instance()->maxCommands, 7);
        EXPECT_FALSE(Preferences::instance()->loadExternalReferences);
        EXPECT_TRUE(read.getViewportPreferences() == viewport);
        ASSERT_TRUE(read.save());
        EXPECT_EQ(zelktest::readBytes(cfg()), first) << "with window block: " << withWindow;
    }
    // Nothing is left of the temporary files.
    EXPECT_EQ(visibleEntries(dir.file("config/Zelkon")), 1);
}

TEST_F(SettingsTest, WindowStateGoesToTheMainWindow)
{
    hooks.recent = {"/m/first.flt", "/m/second.flt"};
    hooks.placement[0] = 30;
    hooks.placement[1] = 40;
    hooks.placement[2] = 900;
    hooks.placement[3] = 700;
    Bytes bytes = currentFile(true);
    putInt(bytes, 8, -50); // x below 0
    ASSERT_TRUE(zelktest::writeBytes(cfg(), bytes));

    hooks.mainWindow = true;
    hooks.recent.clear();
    Settings settings;
    bool maximised = true;
    settings.load(&maximised, nullptr);
    EXPECT_EQ(hooks.placement[0], 0);
    EXPECT_EQ(hooks.placement[1], 40);
    EXPECT_EQ(hooks.placement[2], 900);
    EXPECT_FALSE(maximised);
    // Handed over oldest first, so the first file ends at the top.
    EXPECT_EQ(hooks.recent, (std::vector<std::string>{"/m/first.flt", "/m/second.flt"}));
}

TEST_F(SettingsTest, FileWrittenWithoutWindowReadsCleanlyWithOne)
{
    Preferences::instance()->maxCommands = 9;
    currentFile(false);
    Preferences::instance()->resetValues();
    hooks.mainWindow = true;
    Settings settings;
    settings.load(nullptr, nullptr);
    EXPECT_EQ(hooks.placements, 0);
    EXPECT_EQ(Preferences::instance()->maxCommands, 9);
}

TEST_F(SettingsTest, Version22FileLoadsItsOldLayout)
{
    Bytes bytes(8 + 88 + 192, 0);
    putDouble(bytes, 0, 2.2);
    const size_t p = 8;
    putInt(bytes, p + 0, 2);
    putDouble(bytes, p + 8, 0.5);
    putInt(bytes, p + 36, 33);
    putDouble(bytes, p + 64, 150.0);
    bytes[p + 72] = 0; // uniform scale
    bytes[p + 73] = 0; // splash
    putInt(bytes, p + 76, 6);
    bytes[p + 52] = 1;
    bytes[p + 53] = 1;
    putDouble(bytes, 8 + 88 + 48, 5.0); // grid spacing of the viewport block after the longer block
    putDouble(bytes, 8 + 88 + 64, 0.1);
    putDouble(bytes, 8 + 88 + 72, 1000.0);
    Settings settings;
    ASSERT_TRUE(zelktest::writeBytes(cfg(), bytes));
    Preferences::instance()->loadExternalReferences = false;
    settings.load(nullptr, nullptr);
    const Preferences& prefs = *Preferences::instance();
    EXPECT_EQ(prefs.viewportLayout, 2);
    EXPECT_EQ(prefs.tolerance, 0.5);
    EXPECT_EQ(prefs.maxCommands, 33);
    EXPECT_EQ(prefs.gizmoSize, 150.0);
    EXPECT_FALSE(prefs.uniformScale);
    EXPECT_FALSE(prefs.activateSplashScreen);
    EXPECT_EQ(prefs.parameterPrecision, 6);
    EXPECT_TRUE(prefs.loadExternalReferences);
    EXPECT_EQ(settings.getViewportPreferences().gridSpacing, 5.0);
    EXPECT_EQ(settings.getViewportPreferences().farClip, 1000.0);
}

TEST_F(SettingsTest, NewerVersionIsReplacedByTheCurrentValues)
{
    Bytes bytes = currentFile(false);
    putDouble(bytes, 0, 2.5);
    putInt(bytes, 8 + 36, 3);
    ASSERT_TRUE(zelktest::writeBytes(cfg(), bytes));
    Settings settings;
    bool newer = false;
    settings.load(nullptr, &newer);
    EXPECT_TRUE(newer);
    EXPECT_EQ(Preferences::instance()->maxCommands, 50);
    const Bytes rewritten = zelktest::readBytes(cfg());
    ASSERT_EQ(rewritten.size(), 280u);
    EXPECT_EQ(getDouble(rewritten, 0), 2.4);
}

TEST_F(SettingsTest, DamagedFilesLoadWhatIsValid)
{
    const Bytes good = currentFile(false);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        std::function<void(Bytes&)> damage;
        std::function<void(const Preferences&, const ViewportPreferencesBlock&)> check;
    };
    const ViewportPreferencesBlock defaults;
    const Case cases[] = {
        {"empty", [](Bytes& b) { b.clear(); }, [](const Preferences& p, const ViewportPreferencesBlock&) { EXPECT_EQ(p.maxCommands, 50); }},
        {"cut in the version", [](Bytes& b) { b.resize(5); }, [](const Preferences& p, const ViewportPreferencesBlock&) { EXPECT_EQ(p.maxCommands, 50); }},
        {"version not a number", [&](Bytes& b) { putDouble(b, 0, nan); putInt(b, 8 + 36, 3); },
         [](const Preferences& p, const ViewportPreferencesBlock&) { EXPECT_EQ(p.maxCommands, 50); }},
        {"text in place of the version", [&](Bytes& b) { std::memcpy(b.data(), "not the ", 8); },
         [](const Preferences& p, const ViewportPreferencesBlock&) { EXPECT_EQ(p.maxCommands, 50); }},
        {"cut in the preferences",
         [](Bytes& b) { putInt(b, 8 + 0, 4); putInt(b, 8 + 68, 5); b.resize(8 + 40); },
         [](const Preferences& p, const ViewportPreferencesBlock& v) {
             EXPECT_EQ(p.viewportLayout, 4);
             EXPECT_EQ(p.parameterPrecision, 12);
             EXPECT_EQ(v.gridSpacing, 1.0);
         }},
        {"values out of range",
         [&](Bytes& b) {
             putInt(b, 8 + 0, 9);          // layout
             putDouble(b, 8 + 8, nan);     // tolerance
             putInt(b, 8 + 16, 500);       // pan
             putInt(b, 8 + 20, 30);        // zoom: valid
             b[8 + 28] = 7;                // a bool that is neither 0 nor 1
             putInt(b, 8 + 44, -5);        // capture width
             putInt(b, 8 + 48, 480);       // capture height: valid
             putDouble(b, 8 + 56, -std::numeric_limits<double>::infinity()); // gizmo size
             putInt(b, 8 + 68, 1000000);   // precision
             putDouble(b, 88 + 48, 0.0);   // grid spacing
             putDouble(b, 88 + 64, 50.0);  // near beyond far
             putDouble(b, 88 + 72, 10.0);
             putInt(b, 88 + 156, 3);       // axes position: valid
         },
         [](const Preferences& p, const ViewportPreferencesBlock& v) {
             EXPECT_EQ(p.viewportLayout, 1);
             EXPECT_EQ(p.tolerance, 0.0001);
             EXPECT_EQ(p.panSensitivity, 50);
             EXPECT_EQ(p.zoomSensitivity, 30);
             EXPECT_TRUE(p.autoPanSensitivity);
             EXPECT_EQ(p.screenCaptureWidth, 0);
             EXPECT_EQ(p.screenCaptureHeight, 480);
             EXPECT_EQ(p.gizmoSize, 75.0);
             EXPECT_EQ(p.parameterPrecision, 12);
             EXPECT_EQ(v.gridSpacing, 1.0);
             EXPECT_EQ(v.nearClip, 0.1);
             EXPECT_EQ(v.farClip, 100000.0);
             EXPECT_EQ(v.axesPosition, 3);
         }},
        {"max commands below one", [](Bytes& b) { putInt(b, 8 + 36, -4); },
         [](const Preferences& p, const ViewportPreferencesBlock&) { EXPECT_EQ(p.maxCommands, 1); }},
    };
    // Files that give nothing or were cut short are kept aside (never written over)
    // with one warning; values out of range alone are no damage.
    const std::set<std::string> damaged = {"empty", "cut in the version", "version not a number",
                                           "text in place of the version", "cut in the preferences"};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::remove((cfg() + ".broken").c_str());
        Bytes bytes = good;
        c.damage(bytes);
        ASSERT_TRUE(zelktest::writeBytes(cfg(), bytes));
        Preferences::instance()->resetValues();
        Settings settings;
        bool newer = true;
        settings.load(nullptr, &newer);
        EXPECT_FALSE(newer);
        c.check(*Preferences::instance(), settings.getViewportPreferences());
        const std::string report = settings.takeDamageReport();
        EXPECT_TRUE(settings.takeDamageReport().empty());
        if (damaged.count(c.what))
        {
            EXPECT_NE(report.find("It was kept as " + cfg() + ".broken;"), std::string::npos) << report;
            EXPECT_EQ(zelktest::readBytes(cfg() + ".broken"), bytes);
            EXPECT_TRUE(settings.save());
            EXPECT_EQ(zelktest::readBytes(cfg() + ".broken"), bytes);
        }
        else
        {
            EXPECT_EQ(report, "");
            EXPECT_EQ(zelktest::readBytes(cfg()), bytes);
        }
    }
}

// What is no regular file is set aside unread (a FIFO would hang every start), and
// an earlier broken file is never replaced.
TEST_F(SettingsTest, SpecialFilesAreSetAsideUnread)
{
    Settings makesTheFolder;
    ASSERT_TRUE(zelktest::writeBytes(cfg() + ".broken", Bytes{7}));
    struct Case
    {
        const char* what;
        std::function<bool(const std::string&)> make;
        const char* reason;
    };
    const Case cases[] = {
        {"FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, "(not a regular file)"},
        {"device", [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()) == 0; }, "(not a regular file)"},
        {"folder", [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0; }, "(a folder, not a file)"},
    };
    int n = 2;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.make(cfg()));
        Settings settings;
        settings.load(nullptr, nullptr);
        const std::string aside = cfg() + ".broken-" + std::to_string(n++);
        const std::string report = settings.takeDamageReport();
        EXPECT_NE(report.find(c.reason), std::string::npos) << report;
        EXPECT_NE(report.find("It was kept as " + aside + ";"), std::string::npos) << report;
        struct stat st;
        EXPECT_EQ(::lstat(aside.c_str(), &st), 0);
        EXPECT_TRUE(settings.save());
        EXPECT_EQ(zelktest::readBytes(cfg() + ".broken"), Bytes{7});
        ASSERT_EQ(std::remove(cfg().c_str()), 0);
    }

    // Where it cannot be set aside, it is not written over either.
    ASSERT_TRUE(zelktest::writeBytes(cfg(), Bytes{1, 2, 3}));
    ::chmod(dir.file("config/Zelkon").c_str(), 0500);
    if (::access(dir.file("config/Zelkon").c_str(), W_OK) != 0) // not when the tests run as root
    {
        Settings settings;
        settings.load(nullptr, nullptr);
        EXPECT_NE(settings.takeDamageReport().find("could not be set aside"), std::string::npos);
        EXPECT_FALSE(settings.save());
        EXPECT_EQ(zelktest::readBytes(cfg()), (Bytes{1, 2, 3}));
    }
    ::chmod(dir.file("config/Zelkon").c_str(), 0700);
}

TEST_F(SettingsTest, FailedSaveKeepsTheOldFile)
{
    Settings settings;
    ASSERT_TRUE(settings.save());
    const Bytes before = zelktest::readBytes(cfg());
    // The target turned into a folder: the rename fails and the temporary file goes.
    ASSERT_EQ(std::remove(cfg().c_str()), 0);
    ASSERT_EQ(::mkdir(cfg().c_str(), 0700), 0);
    Preferences::instance()->maxCommands = 3;
    EXPECT_FALSE(settings.save());
    EXPECT_EQ(visibleEntries(dir.file("config/Zelkon")), 1);
    EXPECT_FALSE(before.empty());
}

TEST_F(SettingsTest, NoFolderWarnsOnceAndNeverWrites)
{
    ASSERT_TRUE(zelktest::writeBytes(dir.file("config"), Bytes{1}));
    Settings settings;
    EXPECT_EQ(settings.getFilename(), "");
    EXPECT_EQ(hooks.warnings, std::vector<std::string>{"Couldn't load or save settings file."});
    settings.load(nullptr, nullptr);
    EXPECT_FALSE(settings.save());
}

TEST_F(SettingsTest, RecentFileTooLongForItsFieldIsLeftOut)
{
    hooks.recent = {std::string(1024, 'a') + ".flt", "/m/short.flt"};
    Bytes bytes = currentFile(true);
    ASSERT_EQ(bytes.size(), 4400u);
    hooks.recent.clear();
    hooks.mainWindow = true;
    Settings settings;
    settings.load(nullptr, nullptr);
    EXPECT_EQ(hooks.recent, std::vector<std::string>{"/m/short.flt"});
}

// A camera sensitivity outside 0 to 100 is not taken: the default stays and the
// notice names the file and the value; values in range give no notice.
TEST_F(SettingsTest, SensitivitiesOutOfRangeAreRefusedWithANotice)
{
    const Bytes good = currentFile(false);
    const struct
    {
        const char* what;
        int32_t pan, zoom, rotate;
        int32_t wantPan, wantZoom, wantRotate;
        std::vector<std::string> noticed;
    } cases[] = {
        {"the ends of the range", 0, 100, 0, 0, 100, 0, {}},
        {"pan too large", 101, 30, 70, 50, 30, 70, {"pan sensitivity of 101"}},
        {"negative zoom and huge rotate", 20, -1, 2147483647, 20, 50, 50,
         {"zoom sensitivity of -1", "rotate sensitivity of 2147483647"}},
        {"the smallest int", -2147483647 - 1, 50, 50, 50, 50, 50, {"pan sensitivity of -2147483648"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Bytes bytes = good;
        putInt(bytes, 8 + 16, c.pan);
        putInt(bytes, 8 + 20, c.zoom);
        putInt(bytes, 8 + 24, c.rotate);
        ASSERT_TRUE(zelktest::writeBytes(cfg(), bytes));
        Settings settings;
        bool newer = false;
        settings.load(nullptr, &newer);
        const Preferences& p = *Preferences::instance();
        EXPECT_EQ(p.panSensitivity, c.wantPan);
        EXPECT_EQ(p.zoomSensitivity, c.wantZoom);
        EXPECT_EQ(p.rotateSensitivity, c.wantRotate);
        EXPECT_EQ(settings.takeDamageReport(), "") << "a value out of range is no damage";
        const std::string notices = settings.takeNotices();
        EXPECT_EQ(settings.takeNotices(), "");
        if (c.noticed.empty()) EXPECT_EQ(notices, "");
        for (const std::string& part : c.noticed)
        {
            EXPECT_NE(notices.find(part + ", outside 0 to 100; 50 is used."), std::string::npos) << notices;
            EXPECT_NE(notices.find(cfg()), std::string::npos) << notices;
        }
    }

    // Reloading the preferences shows the notice at once.
    Bytes bytes = good;
    putInt(bytes, 8 + 24, 500);
    ASSERT_TRUE(zelktest::writeBytes(cfg(), bytes));
    hooks.warnings.clear();
    Settings settings;
    settings.reloadPreferences();
    ASSERT_EQ(hooks.warnings.size(), 1u);
    EXPECT_NE(hooks.warnings[0].find("rotate sensitivity of 500"), std::string::npos) << hooks.warnings[0];
    EXPECT_EQ(Preferences::instance()->rotateSensitivity, 50);
}
