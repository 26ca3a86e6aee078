#include <plugins/DataFiles>

#include <framework/base/AtomicFile>

#include <fstream>

#include <framework/base/Util>

#include <osgDB/FileNameUtils>
#include <osgDB/FileUtils>

#include <cstdlib>
#include <dirent.h>
#include <locale.h>
#include <sys/stat.h>

namespace zelk {

namespace {

bool isRegularFile(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string inFolder(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string findIgnoringCase(const std::string& folder, const std::string& name)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::string();
    std::string found;
    while (const dirent* entry = ::readdir(dir))
    {
        if (osgDB::equalCaseInsensitive(entry->d_name, name))
        {
            const std::string path = inFolder(folder, entry->d_name);
            if (isRegularFile(path))
            {
                found = path;
                break;
            }
        }
    }
    ::closedir(dir);
    return found;
}

} // namespace

bool isImageFileName(const std::string& name)
{
    static const char* const extensions[] = {"tga", "png", "jpg", "jpeg", "bmp", "gif", "tif", "tiff",
                                             "rgb", "rgba", "sgi", "int", "inta", "bw", "dds", "pnm",
                                             "ppm", "pgm", "pbm", "hdr", "ktx", "pic"};
    if (name.empty() || name.find("://") != std::string::npos) return false;
    const std::string ext = osgDB::getLowerCaseFileExtension(Util::toForwardSlashes(name));
    for (const char* known : extensions)
        if (ext == known) return true;
    return false;
}

std::string resolveDataFile(const std::string& name, const osgDB::Options* options)
{
    if (name.empty() || name.find("://") != std::string::npos) return std::string();
    const std::string forward = Util::toForwardSlashes(name);
    for (const std::string& candidate : {name, forward})
    {
        if (isRegularFile(candidate)) return candidate;
        if (options)
            for (const std::string& folder : options->getDatabasePathList())
                if (isRegularFile(inFolder(folder, candidate))) return inFolder(folder, candidate);
    }
    const std::string found = osgDB::findDataFile(forward, options);
    if (isRegularFile(found)) return found;

    const char* env = std::getenv("ZELKON_FILE_PATH");
    if (!env || !*env) return std::string();
    const std::string bare = Util::getFileName(forward);
    std::vector<std::string> folders;
    for (const std::string& part : Util::splitString(env, ';'))
        for (const std::string& folder : Util::splitString(part, ':'))
            if (!folder.empty()) folders.push_back(folder);
    for (const std::string& folder : folders)
        if (isRegularFile(inFolder(folder, bare))) return inFolder(folder, bare);
    for (const std::string& folder : folders)
    {
        const std::string path = findIgnoringCase(folder, bare);
        if (!path.empty()) return path;
    }
    return std::string();
}

osg::ref_ptr<osgDB::Options> optionsForFile(const osgDB::Options* options, const std::string& path)
{
    osg::ref_ptr<osgDB::Options> local = options ? options->cloneOptions() : new osgDB::Options;
    local->setDatabasePath(osgDB::getFilePath(path));
    return local;
}

double parseNumber(const char* text)
{
    static const locale_t cLocale = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    return cLocale ? ::strtod_l(text, nullptr, cLocale) : std::strtod(text, nullptr);
}

osgDB::ReaderWriter::WriteResult writeFileAtomically(
    const std::string& fileName, std::ios_base::openmode mode,
    const std::function<osgDB::ReaderWriter::WriteResult(std::ostream&)>& write)
{
    typedef osgDB::ReaderWriter::WriteResult WriteResult;
    AtomicFile file(fileName);
    if (!file.valid()) return WriteResult(file.error());
    WriteResult result;
    {
        std::ofstream stream(file.tempPath().c_str(), mode | std::ios::out | std::ios::trunc);
        if (!stream) return WriteResult("Cannot write " + fileName);
        result = write(stream);
        stream.close();
        if (result.success() && stream.fail()) result = WriteResult("Cannot write " + fileName);
    }
    if (result.success() && !file.commit()) return WriteResult(file.error());
    return result;
}

} // namespace zelk
