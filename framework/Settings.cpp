#include <framework/Settings.h>

#include <framework/base/AtomicFile.h>
#include <framework/FrameworkHooks.h>

#include <framework/base/Messenger.h>
#include <framework/base/Preferences.h>
#include <framework/base/RegularFile.h>
#include <framework/base/Util.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

Settings* s_instance = nullptr;

// ------------------------------------------------------------ big-endian fields

class BlockWriter
{
public:
    explicit BlockWriter(size_t size) : _bytes(size, '\0') {}

    void int32At(size_t offset, int32_t value) { put(offset, static_cast<uint32_t>(value), 4); }
    void boolAt(size_t offset, bool value) { _bytes[offset] = value ? 1 : 0; }
    void floatAt(size_t offset, float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        put(offset, bits, 4);
    }
    void doubleAt(size_t offset, double value)
    {
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        put(offset, bits, 8);
    }
    void vec3At(size_t offset, const osg::Vec3f& v)
    {
        for (int i = 0; i < 3; ++i) floatAt(offset + 4 * i, v[i]);
    }
    void stringAt(size_t offset, size_t field, const std::string& s)
    {
        // At most field - 1 characters and a terminating NUL.
        const size_t n = std::min(s.size(), field - 1);
        std::memcpy(&_bytes[offset], s.data(), n);
    }
    void writeTo(std::ostream& out) const { out.write(_bytes.data(), static_cast<std::streamsize>(_bytes.size())); }

private:
    void put(size_t offset, uint64_t value, int size)
    {
        for (int i = 0; i < size; ++i)
            _bytes[offset + i] = static_cast<char>((value >> (8 * (size - 1 - i))) & 0xff);
    }
    std::string _bytes;
};

// Reads what the stream holds of one block; a field is taken only when all of its
// bytes are there and its value is in range, otherwise the caller's value stays.
class BlockReader
{
public:
    BlockReader(std::istream& in, size_t size) : _bytes(size)
    {
        in.read(reinterpret_cast<char*>(_bytes.data()), static_cast<std::streamsize>(size));
        _size = static_cast<size_t>(in.gcount());
    }

    size_t size() const { return _size; }
    std::string raw() const { return std::string(reinterpret_cast<const char*>(_bytes.data()), _size); }

    bool int32At(size_t offset, int32_t& value, int32_t minimum, int32_t maximum) const
    {
        uint64_t bits;
        if (!get(offset, 4, bits)) return false;
        const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(bits));
        if (v < minimum || v > maximum) return false;
        value = v;
        return true;
    }
    bool boolAt(size_t offset, bool& value) const
    {
        if (offset >= _size || _bytes[offset] > 1) return false;
        value = _bytes[offset] == 1;
        return true;
    }
    bool floatAt(size_t offset, float& value, float minimum, float maximum) const
    {
        uint64_t bits;
        if (!get(offset, 4, bits)) return false;
        const uint32_t b = static_cast<uint32_t>(bits);
        float v;
        std::memcpy(&v, &b, 4);
        if (!std::isfinite(v) || v < minimum || v > maximum) return false;
        value = v;
        return true;
    }
    bool doubleAt(size_t offset, double& value, double minimum, double maximum, bool minimumExcluded = false) const
    {
        uint64_t bits;
        if (!get(offset, 8, bits)) return false;
        double v;
        std::memcpy(&v, &bits, 8);
        if (!std::isfinite(v) || v < minimum || v > maximum || (minimumExcluded && v == minimum)) return false;
        value = v;
        return true;
    }
    /// A colour is taken whole or not at all.
    bool vec3At(size_t offset, osg::Vec3f& value) const
    {
        osg::Vec3f v;
        for (int i = 0; i < 3; ++i)
            if (!floatAt(offset + 4 * i, v[i], 0.0f, 1.0f)) return false;
        value = v;
        return true;
    }
    /// A NUL-terminated name inside its field; false when the field is cut or has no NUL.
    bool stringAt(size_t offset, size_t field, std::string& value) const
    {
        if (offset + field > _size) return false;
        const unsigned char* begin = &_bytes[offset];
        const void* nul = std::memchr(begin, 0, field);
        if (!nul) return false;
        value.assign(reinterpret_cast<const char*>(begin), static_cast<const unsigned char*>(nul) - begin);
        return true;
    }

private:
    bool get(size_t offset, int size, uint64_t& bits) const
    {
        if (offset + size > _size) return false;
        bits = 0;
        for (int i = 0; i < size; ++i) bits = (bits << 8) | _bytes[offset + i];
        return true;
    }
    std::vector<unsigned char> _bytes;
    size_t _size = 0;
};

const int32_t s_intMax = 0x7fffffff;
const double s_doubleMax = 1.0e300;
/// Versions count up from 2.2 in small steps.
const double s_maxVersion = 1000.0;
// Screen coordinates and sizes beyond this are not a placement any window system takes.
const int32_t s_maxWindowExtent = 32767;

bool isVersion22(double version) { return version == 2.2; }

/// A camera sensitivity (0 to 100). A value out of range is not taken: the camera's
/// formulas are made for that range, and beyond it one drag throws the view away.
/// Returns the line that says so, or nothing.
std::string readSensitivity(const BlockReader& block, size_t offset, int32_t& value, const char* name,
                            const std::string& filename)
{
    int32_t stored = 0;
    if (!block.int32At(offset, stored, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()))
        return std::string();
    if (stored >= 0 && stored <= 100)
    {
        value = stored;
        return std::string();
    }
    return "The settings file " + filename + " holds a " + name + " sensitivity of " + std::to_string(stored) +
           ", outside 0 to 100; " + std::to_string(value) + " is used.\n";
}

// Creates the folder (and a missing parent) private to the user; true when it is a real folder.
bool makePrivateFolder(const std::string& folder)
{
    struct stat st;
    if (::lstat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const size_t slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0)
    {
        const std::string parent = folder.substr(0, slash);
        if (::stat(parent.c_str(), &st) != 0 && !makePrivateFolder(parent)) return false;
    }
    return ::mkdir(folder.c_str(), 0700) == 0 || (errno == EEXIST && ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

} // namespace

bool ViewportPreferencesBlock::operator==(const ViewportPreferencesBlock& o) const
{
    return backgroundTopColor == o.backgroundTopColor && backgroundBottomColor == o.backgroundBottomColor &&
           gridColor == o.gridColor && gridAxisColor == o.gridAxisColor && gridSpacing == o.gridSpacing &&
           gridThickLineNumber == o.gridThickLineNumber && autoNearFar == o.autoNearFar &&
           nearClip == o.nearClip && farClip == o.farClip && fieldOfView == o.fieldOfView &&
           largeVertexSize == o.largeVertexSize && innerVertexColor == o.innerVertexColor &&
           outerVertexColor == o.outerVertexColor && lightAmbient == o.lightAmbient &&
           lightDiffuse == o.lightDiffuse && lightSpecular == o.lightSpecular && axesPosition == o.axesPosition &&
           normalColor == o.normalColor && normalScale == o.normalScale &&
           normalsOnlyForSelection == o.normalsOnlyForSelection && smallFeatureCulling == o.smallFeatureCulling &&
           smallFeaturePixelSize == o.smallFeaturePixelSize;
}

Settings* Settings::instance()
{
    if (!s_instance) s_instance = new Settings;
    return s_instance;
}

void Settings::destroy()
{
    delete s_instance;
    s_instance = nullptr;
}

Settings::Settings()
{
    const std::string folder = Util::getSettingsFolder();
    if (folder.empty() || !makePrivateFolder(folder))
    {
        Messenger::instance()->warning("Couldn't load or save settings file.", false, 0);
        return;
    }
    filename = folder + "/zelkon.cfg";
}

// ------------------------------------------------------------ window state

void Settings::readWindowState(std::istream& in, bool* maximised)
{
    BlockReader block(in, windowStateSize);
    keptWindowState.clear();
    if (block.size() == static_cast<size_t>(windowStateSize)) keptWindowState = block.raw();
    zelk::FrameworkHooks& hooks = zelk::frameworkHooks();
    if (!hooks.hasMainWindow()) return;

    int32_t x = 0, y = 0, w = 0, h = 0;
    const bool havePlace = block.int32At(0, x, -s_intMax, s_intMax) && block.int32At(4, y, -s_intMax, s_intMax);
    const bool haveSize = block.int32At(8, w, 1, s_maxWindowExtent) && block.int32At(12, h, 1, s_maxWindowExtent);
    if (havePlace && haveSize)
    {
        x = std::min(std::max(x, 0), s_maxWindowExtent);
        y = std::min(std::max(y, 0), s_maxWindowExtent);
        hooks.setMainWindowPlacement(x, y, w, h);
    }
    bool isMaximised = false;
    if (maximised && block.boolAt(16, isMaximised)) *maximised = isMaximised;
    if (hooks.isQuiet()) return;
    // Oldest first, so that file 1 ends at the top of the list.
    for (int i = 3; i >= 0; --i)
    {
        std::string name;
        if (block.stringAt(24 + 1024 * i, 1024, name) && !name.empty()) hooks.addRecentFile(name);
    }
}

void Settings::writeWindowState(std::ostream& out) const
{
    zelk::FrameworkHooks& hooks = zelk::frameworkHooks();
    int x = 0, y = 0, w = 0, h = 0;
    bool maximised = false;
    if (!hooks.getMainWindowState(x, y, w, h, maximised))
    {
        out.write(keptWindowState.data(), static_cast<std::streamsize>(keptWindowState.size()));
        return;
    }
    BlockWriter block(windowStateSize);
    block.int32At(0, x);
    block.int32At(4, y);
    block.int32At(8, w);
    block.int32At(12, h);
    block.boolAt(16, maximised);
    const std::vector<std::string> recent = hooks.getRecentFiles();
    for (size_t i = 0, slot = 0; i < recent.size() && slot < 4; ++i)
    {
        // A name that does not fit its field is left out rather than cut to another name.
        if (recent[i].size() > 1023) continue;
        block.stringAt(24 + 1024 * slot++, 1024, recent[i]);
    }
    block.writeTo(out);
}

// ------------------------------------------------------------ preferences

void Settings::readPreferences(std::istream& in, double version)
{
    const bool old = isVersion22(version);
    BlockReader b(in, old ? preferencesSize22 : preferencesSize);
    Preferences& p = *Preferences::instance();
    p.resetValues(); // what the block lacks keeps its default
    notices.clear();

    b.int32At(0, p.viewportLayout, 1, 4);
    b.doubleAt(8, p.tolerance, 0.0, s_doubleMax);
    notices += readSensitivity(b, 16, p.panSensitivity, "pan", filename);
    notices += readSensitivity(b, 20, p.zoomSensitivity, "zoom", filename);
    notices += readSensitivity(b, 24, p.rotateSensitivity, "rotate", filename);
    b.boolAt(28, p.autoPanSensitivity);
    b.boolAt(29, p.autoZoomSensitivity);
    b.boolAt(30, p.convertNaToZero);
    b.int32At(32, p.pickTolerance, 0, s_intMax);
    int32_t maxCommands = p.maxCommands;
    b.int32At(36, maxCommands, -s_intMax, s_intMax);
    b.boolAt(40, p.zoomViewpointToModel);
    b.boolAt(41, p.autoTextureReload);
    b.boolAt(42, p.autoExternalReferenceReload);
    b.boolAt(43, p.autoShaderReload);
    b.int32At(44, p.screenCaptureWidth, 0, s_intMax);
    b.int32At(48, p.screenCaptureHeight, 0, s_intMax);
    b.boolAt(52, p.saveToLatestVersion);
    b.boolAt(53, p.showGizmos);
    if (old)
    {
        b.doubleAt(64, p.gizmoSize, 0.0, s_doubleMax, true);
        b.boolAt(72, p.uniformScale);
        b.boolAt(73, p.activateSplashScreen);
        b.int32At(76, p.parameterPrecision, 1, 10000);
    }
    else
    {
        b.doubleAt(56, p.gizmoSize, 0.0, s_doubleMax, true);
        b.boolAt(64, p.uniformScale);
        b.boolAt(65, p.activateSplashScreen);
        b.int32At(68, p.parameterPrecision, 1, 10000);
        b.boolAt(72, p.loadExternalReferences);
    }
    zelk::frameworkHooks().updateViewportLayout();
    p.setMaxCommands(maxCommands);
    p.showValues();
}

void Settings::writePreferences(std::ostream& out) const
{
    const Preferences& p = *Preferences::instance();
    BlockWriter b(preferencesSize);
    b.int32At(0, p.viewportLayout);
    b.doubleAt(8, p.tolerance);
    b.int32At(16, p.panSensitivity);
    b.int32At(20, p.zoomSensitivity);
    b.int32At(24, p.rotateSensitivity);
    b.boolAt(28, p.autoPanSensitivity);
    b.boolAt(29, p.autoZoomSensitivity);
    b.boolAt(30, p.convertNaToZero);
    b.int32At(32, p.pickTolerance);
    b.int32At(36, p.maxCommands);
    b.boolAt(40, p.zoomViewpointToModel);
    b.boolAt(41, p.autoTextureReload);
    b.boolAt(42, p.autoExternalReferenceReload);
    b.boolAt(43, p.autoShaderReload);
    b.int32At(44, p.screenCaptureWidth);
    b.int32At(48, p.screenCaptureHeight);
    b.boolAt(52, p.saveToLatestVersion);
    b.boolAt(53, p.showGizmos);
    b.doubleAt(56, p.gizmoSize);
    b.boolAt(64, p.uniformScale);
    b.boolAt(65, p.activateSplashScreen);
    b.int32At(68, p.parameterPrecision);
    b.boolAt(72, p.loadExternalReferences);
    b.writeTo(out);
}

// ------------------------------------------------------------ viewport preferences

void Settings::readViewportPreferences(std::istream& in)
{
    BlockReader b(in, viewportPreferencesSize);
    ViewportPreferencesBlock& v = viewportPreferences;
    v = ViewportPreferencesBlock();
    b.vec3At(0, v.backgroundTopColor);
    b.vec3At(12, v.backgroundBottomColor);
    b.vec3At(24, v.gridColor);
    b.vec3At(36, v.gridAxisColor);
    b.doubleAt(48, v.gridSpacing, 0.0, s_doubleMax, true);
    b.int32At(56, v.gridThickLineNumber, 0, s_intMax);
    b.boolAt(63, v.autoNearFar);
    double nearClip = v.nearClip, farClip = v.farClip;
    if (b.doubleAt(64, nearClip, 0.0, s_doubleMax, true) && b.doubleAt(72, farClip, 0.0, s_doubleMax, true) &&
        nearClip < farClip)
    {
        v.nearClip = nearClip;
        v.farClip = farClip;
    }
    b.doubleAt(80, v.fieldOfView, 0.0, 180.0, true);
    b.doubleAt(88, v.largeVertexSize, 0.0, s_doubleMax, true);
    b.vec3At(96, v.innerVertexColor);
    b.vec3At(108, v.outerVertexColor);
    b.vec3At(120, v.lightAmbient);
    b.vec3At(132, v.lightDiffuse);
    b.vec3At(144, v.lightSpecular);
    b.int32At(156, v.axesPosition, 0, 4);
    b.vec3At(160, v.normalColor);
    b.doubleAt(176, v.normalScale, 0.0, s_doubleMax, true);
    b.boolAt(184, v.normalsOnlyForSelection);
    b.boolAt(185, v.smallFeatureCulling);
    b.floatAt(188, v.smallFeaturePixelSize, 0.0f, 1.0e30f);
}

void Settings::writeViewportPreferences(std::ostream& out) const
{
    const ViewportPreferencesBlock& v = viewportPreferences;
    BlockWriter b(viewportPreferencesSize);
    b.vec3At(0, v.backgroundTopColor);
    b.vec3At(12, v.backgroundBottomColor);
    b.vec3At(24, v.gridColor);
    b.vec3At(36, v.gridAxisColor);
    b.doubleAt(48, v.gridSpacing);
    b.int32At(56, v.gridThickLineNumber);
    b.boolAt(63, v.autoNearFar);
    b.doubleAt(64, v.nearClip);
    b.doubleAt(72, v.farClip);
    b.doubleAt(80, v.fieldOfView);
    b.doubleAt(88, v.largeVertexSize);
    b.vec3At(96, v.innerVertexColor);
    b.vec3At(108, v.outerVertexColor);
    b.vec3At(120, v.lightAmbient);
    b.vec3At(132, v.lightDiffuse);
    b.vec3At(144, v.lightSpecular);
    b.int32At(156, v.axesPosition);
    b.vec3At(160, v.normalColor);
    b.doubleAt(176, v.normalScale);
    b.boolAt(184, v.normalsOnlyForSelection);
    b.boolAt(185, v.smallFeatureCulling);
    b.floatAt(188, v.smallFeaturePixelSize);
    b.writeTo(out);
}

// ------------------------------------------------------------ file

void Settings::readAll(bool withWindowState, bool* maximised, bool* newerVersion)
{
    std::string bytes;
    std::string problem;
    zelk::ReadFailure failure = zelk::ReadFailure::NoFailure;
    if (!zelk::readRegularFile(filename, maxFileSize, bytes, problem, &failure))
    {
        if (failure == zelk::ReadFailure::Missing) save();
        else setAside(problem);
        return;
    }
    std::istringstream in(bytes, std::ios::binary);
    const size_t size = bytes.size();

    BlockReader head(in, 8);
    double version = 0.0;
    // Eight bytes of text read as a number are far beyond any version: such a file
    // is damaged, not newer.
    if (!head.doubleAt(0, version, 0.0, s_maxVersion, true))
    {
        setAside(size < 8 ? "it is too short" : "its version is not a version number");
        return;
    }
    if (version > currentVersion)
    {
        if (newerVersion) *newerVersion = true;
        save();
        return;
    }
    const int preferences = isVersion22(version) ? preferencesSize22 : preferencesSize;
    // The format has no marker for the window state. A file no longer than the blocks
    // without it was written by a run without a main window; anything longer has it.
    if (size > static_cast<size_t>(8 + preferences + viewportPreferencesSize))
    {
        if (withWindowState) readWindowState(in, maximised);
        else in.seekg(8 + windowStateSize, std::ios::beg);
    }
    if (in) readPreferences(in, version);
    if (in) readViewportPreferences(in);
    // What it held whole was taken; the rest keeps its defaults.
    if (size < static_cast<size_t>(8 + preferences + viewportPreferencesSize) || !in) setAside("it is cut short");
}

void Settings::setAside(const std::string& reason)
{
    std::string aside = filename + ".broken";
    bool moved = false;
    // Never over an earlier broken file: the user may still want it.
    for (int n = 2; !moved && n <= 100; ++n)
    {
        moved = ::renameat2(AT_FDCWD, filename.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0;
        if (!moved && errno == EINVAL) // a file system without that kind of rename
        {
            struct stat st;
            moved = ::lstat(aside.c_str(), &st) != 0 && std::rename(filename.c_str(), aside.c_str()) == 0;
        }
        if (!moved && errno != EEXIST && errno != ENOTEMPTY) break;
        if (!moved) aside = filename + ".broken-" + std::to_string(n);
    }
    std::string text = "The settings file " + filename + " is damaged (" + reason + ").\n";
    if (moved)
        text += "It was kept as " + aside + ";\ndefault settings are used where it could not be read.";
    else
    {
        text += "It could not be set aside (" + std::string(std::strerror(errno)) +
                "):\ndefault settings are used, and they are not saved.";
        keepDamagedFile = true;
    }
    damageReport = text;
}

std::string Settings::takeNotices()
{
    std::string text;
    text.swap(notices);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::string Settings::takeDamageReport()
{
    std::string report;
    report.swap(damageReport);
    return report;
}

void Settings::load(bool* maximised, bool* newerVersion)
{
    if (maximised) *maximised = false;
    if (newerVersion) *newerVersion = false;
    if (filename.empty()) return;
    readAll(true, maximised, newerVersion);
}

void Settings::reloadPreferences()
{
    if (filename.empty()) return;
    readAll(false, nullptr, nullptr);
    const std::string report = takeDamageReport();
    if (!report.empty()) Messenger::instance()->warning(report);
    const std::string refused = takeNotices();
    if (!refused.empty()) Messenger::instance()->warning(refused);
    save();
}

bool Settings::save()
{
    if (filename.empty() || keepDamagedFile) return false;
    std::ostringstream out(std::ios::binary);
    BlockWriter version(8);
    version.doubleAt(0, currentVersion);
    version.writeTo(out);
    writeWindowState(out);
    writePreferences(out);
    writeViewportPreferences(out);
    const std::string bytes = out.str();

    // Replaced only once fully written and on disk: a failed save keeps the old file.
    return zelk::writeFileAtomically(filename, bytes);
}
