#include <plugins/ReaderWriterRVMAT.h>

#include <framework/base/AtomicFile.h>
#include <framework/base/RegularFile.h>
#include <framework/DataFiles.h>

#include <osg/Material>
#include <osgDB/FileNameUtils>
#include <osgDB/FileUtils>

#include <cctype>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

namespace {

const osg::Material::Face kFace = osg::Material::FRONT_AND_BACK;

/// Material files are a few lines; a larger file is not one.
const uint64_t kMaxFileSize = 1u << 20;

/// A value a material can hold: finite, and within a float's range.
bool isUsable(double value) { return std::fabs(value) <= std::numeric_limits<float>::max(); }

/// Marks a value out of a float's range, so that the material is refused.
float toFloat(double value) { return isUsable(value) ? static_cast<float>(value) : std::numeric_limits<float>::quiet_NaN(); }

bool isUsable(const osg::Vec4& color)
{
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(color[i])) return false;
    return true;
}

void writeColor(std::ostream& out, const char* key, const osg::Vec4& c)
{
    out << key << "={" << c.r() << "," << c.g() << "," << c.b() << "," << c.a() << "};" << std::endl;
}

} // namespace

const char* ReaderWriterRVMAT::className() const { return "RVMAT Material Reader/Writer"; }

bool ReaderWriterRVMAT::acceptsExtension(const std::string& extension) const
{
    return osgDB::equalCaseInsensitive(extension, "rvmat");
}

osg::Vec4 ReaderWriterRVMAT::parseColor(const std::string& line)
{
    osg::Vec4 color(1.0f, 1.0f, 1.0f, 1.0f);
    size_t start = line.find('{');
    if (start == std::string::npos) return color;
    for (int i = 0; i < 4; ++i)
    {
        const size_t from = start == std::string::npos ? line.size() : start + 1;
        size_t end = line.find(',', from);
        if (end == std::string::npos) end = line.find('}', from);
        const size_t stop = end == std::string::npos ? line.size() : end;
        color[i] = toFloat(zelk::parseNumber(line.substr(from, stop - from).c_str()));
        start = end;
    }
    return color;
}

osgDB::ReaderWriter::ReadResult ReaderWriterRVMAT::readObject(std::istream& stream, const Options*) const
{
    osg::ref_ptr<osg::Material> material = new osg::Material;
    char buffer[2048];
    while (stream.good())
    {
        stream.getline(buffer, sizeof(buffer));
        std::string line(buffer);
        for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

        // Order matters: "forceddiffuse[]" contains "diffuse[]", "specularpower" is not "specular[]".
        const char* term = nullptr;
        void (osg::Material::*set)(osg::Material::Face, const osg::Vec4&) = nullptr;
        if (line.find("ambient[]") != std::string::npos)
            term = "ambient[]", set = &osg::Material::setAmbient;
        else if (line.find("forceddiffuse[]") != std::string::npos)
            ;
        else if (line.find("diffuse[]") != std::string::npos)
            term = "diffuse[]", set = &osg::Material::setDiffuse;
        else if (line.find("emmisive[]") != std::string::npos)
            term = "emmisive[]", set = &osg::Material::setEmission;
        else if (line.find("specularpower") != std::string::npos)
        {
            const size_t eq = line.find('=');
            const double power = zelk::parseNumber(eq == std::string::npos ? line.c_str() : line.c_str() + eq + 1);
            const double shininess = power * 128.0 * 0.001953125;
            if (!isUsable(shininess))
                return ReadResult("specularpower is not a finite number, so the material is not used.");
            material->setShininess(kFace, static_cast<float>(shininess));
        }
        else if (line.find("specular[]") != std::string::npos)
            term = "specular[]", set = &osg::Material::setSpecular;
        if (!set) continue;
        // A colour of "nan" or "inf" would reach the database's material palette.
        const osg::Vec4 color = parseColor(line);
        if (!isUsable(color))
            return ReadResult(std::string(term) + " holds a value that is not a finite number, so the material is not used.");
        (material.get()->*set)(kFace, color);
    }
    return ReadResult(material.get(), ReadResult::FILE_LOADED);
}

osgDB::ReaderWriter::ReadResult ReaderWriterRVMAT::readObject(const std::string& fileName,
                                                              const Options* options) const
{
    if (!acceptsExtension(osgDB::getLowerCaseFileExtension(fileName))) return ReadResult::FILE_NOT_HANDLED;
    const std::string path = osgDB::findDataFile(fileName, options);
    if (path.empty()) return ReadResult::FILE_NOT_FOUND;
    std::string bytes;
    std::string problem;
    if (!zelk::readRegularFile(path, kMaxFileSize, bytes, problem))
        return ReadResult("RVMAT file " + path + " cannot be read: " + problem + ".");
    std::istringstream stream(bytes);
    ReadResult result = readObject(stream, zelk::optionsForFile(options, path).get());
    if (!result.success() && !result.message().empty()) result.message() = "RVMAT file " + path + ": " + result.message();
    return result;
}

osgDB::ReaderWriter::WriteResult ReaderWriterRVMAT::writeObject(const osg::Object& object, std::ostream& stream,
                                                                const Options*) const
{
    const osg::Material* material = dynamic_cast<const osg::Material*>(&object);
    if (!material) return WriteResult("RVMAT files hold only materials.");

    const std::locale callers = stream.imbue(std::locale::classic());
    writeColor(stream, "ambient[]", material->getAmbient(kFace));
    writeColor(stream, "diffuse[]", material->getDiffuse(kFace));
    writeColor(stream, "emmisive[]", material->getEmission(kFace));
    writeColor(stream, "specular[]", material->getSpecular(kFace));
    const float scaled = material->getShininess(kFace) * 512.0f;
    stream << "specularpower=" << static_cast<double>(scaled) * 0.0078125 << ";" << std::endl;
    stream << "PixelShaderID=\"Normal\";" << std::endl;
    stream << "VertexShaderID=\"Basic\";" << std::endl;
    stream.imbue(callers);
    if (stream.fail()) return WriteResult(WriteResult::ERROR_IN_WRITING_FILE);
    return WriteResult(WriteResult::FILE_SAVED);
}

osgDB::ReaderWriter::WriteResult ReaderWriterRVMAT::writeObject(const osg::Object& object,
                                                                const std::string& fileName,
                                                                const Options* options) const
{
    if (!acceptsExtension(osgDB::getFileExtension(fileName))) return WriteResult(WriteResult::FILE_NOT_HANDLED);
    return zelk::writeFileAtomically(fileName, std::ios::out,
                                     [&](std::ostream& stream) { return writeObject(object, stream, options); });
}
