#include <framework/base/Util.h>

#include <framework/base/AtomicFile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace Util {

std::string toUpper(const std::string& s)
{
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

std::string toLower(const std::string& s)
{
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

std::string trim(const std::string& s)
{
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return s;
    const size_t last = s.find_last_not_of(' ');
    return s.substr(first, last - first + 1);
}

std::string escapeBackslashes(const std::string& s)
{
    std::string r;
    r.reserve(s.size() + 8);
    for (size_t i = 0; i < s.size(); ++i)
    {
        r += s[i];
        if (s[i] != '\\') continue;
        const bool before = i > 0 && s[i - 1] == '\\';
        const bool after = i + 1 < s.size() && s[i + 1] == '\\';
        if (!before && !after) r += '\\';
    }
    return r;
}

std::string toBackslashes(const std::string& s)
{
    std::string r(s);
    std::replace(r.begin(), r.end(), '/', '\\');
    return r;
}

std::string toForwardSlashes(const std::string& s)
{
    std::string r(s);
    std::replace(r.begin(), r.end(), '\\', '/');
    return r;
}

std::vector<std::string> splitString(const std::string& s, char delimiter)
{
    std::vector<std::string> parts;
    std::istringstream in(s);
    std::string piece;
    while (std::getline(in, piece, delimiter)) parts.push_back(piece);
    return parts;
}

bool isNumber(const std::string& s)
{
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != 'e') return false;
    return true;
}

bool isInteger(const std::string& s)
{
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '-') return false;
    return true;
}

bool parseInt(const std::string& s, int& value)
{
    if (!isInteger(s)) return false;
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(s.c_str(), &end, 10);
    if (errno != 0 || end != s.c_str() + s.size() || parsed < INT_MIN || parsed > INT_MAX) return false;
    value = static_cast<int>(parsed);
    return true;
}

bool parseNumber(const std::string& s, double& value)
{
    if (!isNumber(s)) return false;
    char* end = nullptr;
    const double parsed = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

namespace {
size_t lastSeparator(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash != std::string::npos ? slash : path.rfind('\\');
}
} // namespace

std::string getDirectory(const std::string& path)
{
    const size_t sep = lastSeparator(path);
    return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

std::string getFileName(const std::string& path)
{
    const size_t sep = lastSeparator(path);
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

char* getFileNameC(const char* path)
{
    const std::string name = getFileName(path ? std::string(path) : std::string());
    char* r = new char[name.size() + 1];
    std::memcpy(r, name.c_str(), name.size() + 1);
    return r;
}

std::string getProgramDirectory()
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) return std::string();
    return getDirectory(std::string(buffer, static_cast<size_t>(n)));
}

int countBackslashes(const std::string& s)
{
    return static_cast<int>(std::count(s.begin(), s.end(), '\\'));
}

namespace {
bool isSeparator(char c) { return c == '/' || c == '\\'; }
} // namespace

bool hasDriveLetter(const std::string& path) { return path.size() >= 2 && path[1] == ':'; }

bool isAbsolutePath(const std::string& path) { return hasDriveLetter(path) || (!path.empty() && isSeparator(path[0])); }

std::string makeRelativePath(const std::string& path, const std::string& base)
{
    if (!isAbsolutePath(path)) return path;
    // Longest common prefix that ends with a separator. '/' and '\' step into the same
    // folder: a name spelt with backslashes still lies below a model file spelt with '/'.
    size_t prefix = std::string::npos;
    for (size_t i = 0; i < path.size() && i < base.size(); ++i)
    {
        const bool separators = isSeparator(path[i]) && isSeparator(base[i]);
        if (!separators && path[i] != base[i]) break;
        if (separators) prefix = i + 1;
    }
    if (prefix == std::string::npos) return path;
    // The steps up are spelt as the name spells its folders.
    const std::string up = path[prefix - 1] == '/' ? "../" : "..\\";
    const std::string rest = base.substr(prefix);
    std::string r;
    for (std::ptrdiff_t i = std::count_if(rest.begin(), rest.end(), isSeparator); i > 0; --i) r += up;
    return r + path.substr(prefix);
}

std::string makeAbsolutePath(const std::string& path, const std::string& base)
{
    if (isAbsolutePath(path)) return path;
    size_t n = 0;
    size_t pos = 0;
    while (path.compare(pos, 2, "..") == 0 && pos + 2 < path.size() && isSeparator(path[pos + 2]))
    {
        ++n;
        pos += 3;
    }
    // Joined with the separator the base has there; below a folder spelt with '/' (this
    // platform's), the whole path is, or no reader here would open it.
    std::string head = getDirectory(base);
    char separator = head.empty() ? '\\' : head.back();
    if (n > 0)
    {
        head = base;
        for (size_t i = 0; i < n + 1; ++i)
        {
            const size_t sep = head.find_last_of("/\\");
            if (sep != std::string::npos) separator = head[sep];
            head = sep == std::string::npos ? std::string() : head.substr(0, sep);
        }
        head += separator;
    }
    const std::string rest = path.substr(pos);
    return head + (separator == '/' ? toForwardSlashes(rest) : rest);
}

std::string spellRootedPath(const std::string& path)
{
    return isAbsolutePath(path) && !hasDriveLetter(path) ? toForwardSlashes(path) : path;
}

bool copyFile(const std::string& from, const std::string& to)
{
    if (from == to || from.empty() || to.empty()) return false;
    struct stat src;
    if (::stat(from.c_str(), &src) != 0 || !S_ISREG(src.st_mode)) return false;
    struct stat dst;
    // Two names of one file: writing the target would destroy the source.
    if (::stat(to.c_str(), &dst) == 0 && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino)
        return false;

    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    zelk::AtomicFile file(to);
    const int out = file.valid() ? ::open(file.tempPath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC) : -1;
    bool good = out >= 0 && file.setMode(src.st_mode & 0777);
    char buffer[65536];
    while (good)
    {
        const ssize_t n = ::read(in, buffer, sizeof(buffer));
        if (n == 0) break;
        if (n < 0)
        {
            if (errno == EINTR) continue;
            good = false;
            break;
        }
        for (ssize_t done = 0; good && done < n;)
        {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) good = false;
            else done += w;
        }
    }
    ::close(in);
    if (out >= 0 && ::close(out) != 0) good = false;
    return good && file.commit();
}

std::string getSettingsFolder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/')
    {
        std::string folder(config);
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return (folder == "/" ? std::string() : folder) + "/Zelkon";
    }
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return std::string();
    std::string folder(home);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return (folder == "/" ? std::string() : folder) + "/.config/Zelkon";
}

namespace {

// Deeper trees than this are refused rather than exhausting file descriptors.
const int s_maxFolderDepth = 256;

bool removeFolderContents(int folder, int depth)
{
    if (depth > s_maxFolderDepth) return false;
    const int listing = ::dup(folder);
    if (listing < 0) return false;
    DIR* dir = ::fdopendir(listing);
    if (!dir)
    {
        ::close(listing);
        return false;
    }
    bool good = true;
    while (struct dirent* entry = ::readdir(dir))
    {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat st;
        if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        {
            good = false;
            continue;
        }
        if (S_ISDIR(st.st_mode))
        {
            const int child = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0 || !removeFolderContents(child, depth + 1)) good = false;
            if (child >= 0) ::close(child);
            if (good && ::unlinkat(folder, name, AT_REMOVEDIR) != 0) good = false;
        }
        else if (::unlinkat(folder, name, 0) != 0) // a link is removed itself, never followed
            good = false;
    }
    ::closedir(dir);
    return good;
}

std::string realFolder(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

} // namespace

bool deleteFolder(const std::string& path)
{
    const std::string root = realFolder(getSettingsFolder());
    if (root.empty() || path.empty()) return false;

    std::string target(path);
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    const size_t slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::string parentPath =
        slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : target.substr(0, slash));
    if (name.empty() || name == "." || name == "..") return false;

    // The parent is resolved (links in the leading components are allowed); the folder
    // itself must be a real folder, and the resolved path must lie strictly inside root.
    const std::string parent = realFolder(parentPath);
    if (parent.empty()) return false;
    const std::string resolved = (parent == "/" ? std::string() : parent) + "/" + name;
    if (resolved.compare(0, root.size() + 1, root + "/") != 0) return false;

    const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) return false;
    bool good = false;
    struct stat st;
    if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
    {
        const int folder = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder >= 0)
        {
            good = removeFolderContents(folder, 0);
            ::close(folder);
            if (good) good = ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0;
        }
    }
    ::close(parentFd);
    return good;
}

std::string checkStoredText(const std::string& text, size_t maxLength, const std::string& what)
{
    if (text.find('\0') != std::string::npos)
        return what + " contains a NUL character, which would cut it short: it is not applied.";
    if (text.size() > maxLength)
        return what + " too long: at most " + std::to_string(maxLength) + " characters can be stored, not " +
               std::to_string(text.size()) + ".";
    return std::string();
}

std::string quoteLuaString(const std::string& s)
{
    std::string r;
    r.reserve(s.size() + 2);
    r += '"';
    for (const char c : s)
    {
        const unsigned char u = static_cast<unsigned char>(c);
        switch (c)
        {
        case '\\': r += "\\\\"; break;
        case '"': r += "\\\""; break;
        case '\n': r += "\\n"; break;
        case '\r': r += "\\r"; break;
        case '\t': r += "\\t"; break;
        default:
            if (u < 0x20 || u == 0x7f)
            {
                // Always three digits, so a following digit cannot join the escape.
                char escape[8];
                std::snprintf(escape, sizeof(escape), "\\%03u", static_cast<unsigned>(u));
                r += escape;
            }
            else
                r += c;
        }
    }
    r += '"';
    return r;
}

bool isFltFile(const std::string& name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string ext = name.substr(dot);
    return ext == ".flt" || ext == ".FLT";
}

const std::vector<std::string>& getImportableExtensions()
{
    static const std::vector<std::string> extensions = {
        "3dc", "3ds", "ac", "dw", "dxf", "fbx", "geo", "lwo", "lws", "md2", "obj", "osg",
        "ive", "osga", "osgb", "osgt", "osgx", "p3d", "shp", "stl", "sta", "x", "dae", "ply"};
    return extensions;
}

bool isImportableFile(const std::string& name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string ext = name.substr(dot + 1);
    const auto& list = getImportableExtensions();
    if (std::find(list.begin(), list.end(), ext) != list.end()) return true;
    return std::find(list.begin(), list.end(), toLower(ext)) != list.end();
}

namespace {
const char* const s_selectionModes[] = {"UNSUPPORTED", "VERTEX", "EDGE", "POLYGON", "OBJECT",
                                        "GROUP", "LOD", "DOF", "EXTERNAL", "SWITCH",
                                        "LIGHTPOINT", "HEADER", "LIGHTPOINTSYSTEM"};
const int s_selectionModeCount = sizeof(s_selectionModes) / sizeof(s_selectionModes[0]);
} // namespace

std::string selectionModeToString(int mode)
{
    return mode >= 0 && mode < s_selectionModeCount ? s_selectionModes[mode] : "";
}

int stringToSelectionMode(const std::string& name)
{
    const std::string upper = toUpper(name);
    for (int i = 1; i < s_selectionModeCount; ++i)
        if (upper == s_selectionModes[i]) return i;
    return 0;
}

int recordTypeToSelectionMode(int opcode)
{
    switch (opcode)
    {
    case 1: return 11;
    case 2: return 5;
    case 4: return 4;
    case 5: return 3;
    case 14: return 7;
    case 63: return 8;
    case 68: case 69: case 70: case 71: return 1;
    case 73: return 6;
    case 96: return 9;
    case 111: case 130: return 10;
    case 131: return 12;
    default: return 0;
    }
}

std::string transformTypeToString(int kind)
{
    switch (kind)
    {
    case 78: return "TRANSLATE";
    case 79: return "SCALE";
    case 76: return "ROTATE_ABOUT_EDGE";
    case 80: return "ROTATE_ABOUT_POINT";
    case 81: return "ROTATE_SCALE_TO_POINT";
    case 82: return "PUT_TRANSFORM";
    case 94: return "GENERAL_MATRIX";
    default: return "";
    }
}

int stringToTransformType(const std::string& name)
{
    static const std::pair<const char*, int> names[] = {
        {"TRANSLATE", 78}, {"SCALE", 79}, {"ROTATE_ABOUT_EDGE", 76}, {"ROTATE_ABOUT_POINT", 80},
        {"ROTATE_SCALE_TO_POINT_OP", 81}, {"PUT_TRANSFORM_OP", 82}, {"GENERAL_MATRIX", 94}};
    const std::string upper = toUpper(name);
    for (const auto& entry : names)
        if (upper == entry.first) return entry.second;
    return 0;
}

std::string recordTypeToString(int opcode, bool capitalize)
{
    static const std::map<int, const char*> names = {
        {1, "header"}, {2, "group"}, {3, "LOD"}, {4, "object"}, {5, "polygon"}, {7, "vertex"},
        {8, "vertex"}, {9, "vertex"}, {10, "push record"}, {11, "pop record"}, {14, "DOF"},
        {19, "push subface record"}, {20, "pop subface record"}, {21, "push extension record"},
        {22, "pop extension record"}, {23, "continuation record"}, {31, "comment"},
        {32, "color palette"}, {33, "long ID record"}, {44, "translate record"},
        {49, "matrix record"}, {50, "vector record"}, {52, "multi-texture record"},
        {53, "multi-texture UV list"}, {55, "BSP node"}, {60, "replicate record"},
        {61, "instance reference record"}, {62, "instance definition record"},
        {63, "external reference"}, {64, "texture palette"}, {66, "material palette"},
        {67, "vertex palette"}, {68, "vertex"}, {69, "normal vertex"},
        {70, "normal/texture vertex"}, {71, "texture vertex"}, {72, "vertex list record"},
        {73, "LOD"}, {74, "bounding box"}, {76, "rotate-about-edge record"},
        {78, "translate record"}, {79, "scale record"}, {80, "rotate-about-point record"},
        {81, "rotate-scale-to-point record"}, {82, "put-transform record"},
        {83, "eyepoint-trackplane record"}, {84, "mesh node"}, {85, "local vertex pool record"},
        {86, "mesh primitive"}, {87, "road segment"}, {88, "road zone"},
        {89, "morph vertex list record"}, {90, "linkage palette"}, {91, "sound node"},
        {92, "road path"}, {93, "sound palette"}, {94, "general matrix record"},
        {95, "text node"}, {96, "switch"}, {97, "line style palette"}, {98, "clip region"},
        {100, "extension"}, {101, "light source"}, {102, "light source palette"},
        {105, "bounding sphere"}, {106, "bounding cylinder"}, {107, "bounding convex hull"},
        {108, "bounding volume center"}, {109, "bounding volume orientation"},
        {111, "light point"}, {112, "texture mapping palette"}, {113, "material palette"},
        {114, "name table"}, {115, "CAT node"}, {116, "CAT data record"},
        {119, "bounding histogram"}, {122, "push attribute record"},
        {123, "pop attribute record"}, {124, "<reserved type>"}, {126, "curve node"},
        {127, "road construction"}, {128, "light point appearance palette"},
        {129, "light point animation palette"}, {130, "indexed light point"},
        {131, "light point system"}, {132, "indexed string"}, {133, "shader palette"}};
    const auto it = names.find(opcode);
    if (it == names.end()) return "<unknown type>";
    std::string r = it->second;
    if (capitalize && opcode != 124 && !r.empty())
        r[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(r[0])));
    return r;
}

} // namespace Util
