// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_SETTINGS
#define ZELK_FRAMEWORK_SETTINGS 1

#include <osg/Vec3f>

#include <cstdint>
#include <iosfwd>
#include <string>

/// The viewport preferences as the settings file keeps them (colours without alpha).
struct ViewportPreferencesBlock
{
    osg::Vec3f backgroundTopColor{0.325f, 0.451f, 0.737f};
    osg::Vec3f backgroundBottomColor{0.718f, 0.82f, 0.91f};
    osg::Vec3f gridColor{0.3f, 0.3f, 0.3f};
    osg::Vec3f gridAxisColor{0.8f, 0.8f, 0.8f};
    double gridSpacing = 1.0;
    int32_t gridThickLineNumber = 10;
    bool autoNearFar = true;
    double nearClip = 0.1;
    double farClip = 100000.0;
    double fieldOfView = 60.0;
    double largeVertexSize = 4.0;
    osg::Vec3f innerVertexColor{1.0f, 1.0f, 1.0f};
    osg::Vec3f outerVertexColor{1.0f, 0.0f, 0.0f};
    osg::Vec3f lightAmbient{0.2f, 0.2f, 0.2f};
    osg::Vec3f lightDiffuse{0.8f, 0.8f, 0.8f};
    osg::Vec3f lightSpecular{1.0f, 1.0f, 1.0f};
    /// 0 top left, 1 top right, 2 bottom left, 3 bottom right, 4 none.
    int32_t axesPosition = 0;
    osg::Vec3f normalColor{0.85f, 0.0f, 0.0f};
    double normalScale = 1.0;
    bool normalsOnlyForSelection = false;
    bool smallFeatureCulling = true;
    float smallFeaturePixelSize = 1.0f;

    bool operator==(const ViewportPreferencesBlock& other) const;
};

/// The settings file "zelkon.cfg" in the user's settings folder: big-endian, in
/// blocks (version, window state, preferences, viewport preferences), written
/// field by field through a temporary file and a rename. A file that is short,
/// of another version or with values out of range loads what is valid; the rest
/// keeps its defaults.
class Settings
{
public:
    static constexpr double currentVersion = 2.4;
    static constexpr int windowStateSize = 4120;
    static constexpr int preferencesSize = 80;
    static constexpr int preferencesSize22 = 88;
    static constexpr int viewportPreferencesSize = 192;

    static Settings* instance();
    static void destroy();

    Settings();

    /// Full path of the settings file; empty when no folder could be found.
    std::string getFilename() const { return filename; }

    /// Reads the file into the preferences, the viewport preferences and (when the
    /// main window exists) the window placement and recent files. A missing file is
    /// created; a file of a newer version is overwritten with the current values.
    /// A damaged one (no version, cut short, not a regular file, unreadable) is
    /// renamed aside and never written over; `takeDamageReport` says so once.
    void load(bool* maximised, bool* newerVersion);
    /// The warning about a damaged file the last load set aside; empty when none
    /// (or it was taken already).
    std::string takeDamageReport();
    /// The values the last load refused (out of their range; the default stays), one
    /// line each; empty when none (or they were taken already).
    std::string takeNotices();
    /// Writes the file; false when it could not be written (the old file then stays).
    bool save();
    /// Reads only the preferences blocks, then saves.
    void reloadPreferences();

    const ViewportPreferencesBlock& getViewportPreferences() const { return viewportPreferences; }
    void setViewportPreferences(const ViewportPreferencesBlock& values) { viewportPreferences = values; }

    // The blocks. Readers take a stream positioned at the block and keep defaults for
    // what is missing or out of range.
    void readWindowState(std::istream& in, bool* maximised);
    void readPreferences(std::istream& in, double version);
    void readViewportPreferences(std::istream& in);
    void writeWindowState(std::ostream& out) const;
    void writePreferences(std::ostream& out) const;
    void writeViewportPreferences(std::ostream& out) const;

    /// Far more than any version's file: a larger one is not read.
    static constexpr uint64_t maxFileSize = 1 << 20;

private:
    void readAll(bool withWindowState, bool* maximised, bool* newerVersion);
    /// Renames the damaged file aside ("zelkon.cfg.broken") and notes the warning.
    void setAside(const std::string& reason);

    std::string filename;
    ViewportPreferencesBlock viewportPreferences;
    /// The window-state block of the loaded file, written back unchanged by runs
    /// without a main window, so that a script run keeps the user's placement and recent files.
    std::string keptWindowState;
    std::string damageReport;
    std::string notices;
    /// A damaged file that could not be renamed aside is not written over.
    bool keepDamagedFile = false;
};

#endif
