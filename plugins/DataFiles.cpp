#include <plugins/DataFiles>

#include <framework/base/AtomicFile>
#include <framework/base/PathResolver>

#include <fstream>

#include <framework/base/Util>

#include <osgDB/FileNameUtils>
#include <osgDB/FileUtils>

#include <cstdlib>
#include <locale.h>

namespace zelk {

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
