#include <framework/DataFiles.h>

#include <framework/base/AtomicFile.h>
#include <framework/base/PathResolver.h>
#include <framework/base/Util.h>

#include <osgDB/FileNameUtils>

#include <cstdlib>
#include <fstream>
#include <locale.h>
#include <vector>

namespace zelk {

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

bool isModelFileName(const std::string& name)
{
    if (name.empty() || name.find("://") != std::string::npos) return false;
    const std::string forward = Util::toForwardSlashes(name);
    return Util::isFltFile(forward) || Util::isImportableFile(forward);
}

bool isMaterialFileName(const std::string& name)
{
    return name.find("://") == std::string::npos &&
           osgDB::getLowerCaseFileExtension(Util::toForwardSlashes(name)) == "rvmat";
}

std::string resolveDataFile(const std::string& name, const osgDB::Options* options, bool (*accepts)(const std::string&))
{
    std::vector<std::string> folders;
    if (options)
        for (const std::string& folder : options->getDatabasePathList()) folders.push_back(folder);
    return resolveFilePathIn(name, folders, accepts);
}

double parseNumber(const char* text)
{
    static const locale_t cLocale = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    return cLocale ? ::strtod_l(text, nullptr, cLocale) : std::strtod(text, nullptr);
}

osg::ref_ptr<osgDB::Options> optionsForFile(const osgDB::Options* options, const std::string& path)
{
    osg::ref_ptr<osgDB::Options> local = options ? options->cloneOptions() : new osgDB::Options;
    local->setDatabasePath(osgDB::getFilePath(path));
    return local;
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
