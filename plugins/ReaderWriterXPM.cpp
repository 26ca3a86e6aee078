#include <plugins/ReaderWriterXPM.h>

#include <framework/base/AtomicFile.h>
#include <framework/DataFiles.h>

#include <osg/Image>
#include <osgDB/FileNameUtils>
#include <osgDB/FileUtils>

#include <cctype>
#include <locale>
#include <set>

namespace {

// Pixel code characters: printable ASCII without '"' and '\', which would end
// or escape the C string literal. 93 of them, so k characters name 93^k colours.
const std::string& codeAlphabet()
{
    static const std::string alphabet = [] {
        std::string s;
        for (char c = 0x20; c < 0x7f; ++c)
            if (c != '"' && c != '\\') s += c;
        return s;
    }();
    return alphabet;
}

std::string canWrite(const osg::Image& image)
{
    if (image.s() == 0 || image.t() == 0) return std::string();
    if (!image.data()) return "The image has no pixels.";
    if (image.isCompressed()) return "Compressed images cannot be written as XPM.";
    if (image.getDataType() != GL_UNSIGNED_BYTE && image.getDataType() != GL_BYTE)
        return "Only images of 8-bit components can be written as XPM.";
    const unsigned int n = osg::Image::computeNumComponents(image.getPixelFormat());
    if (n < 1 || n > 4) return "The pixel format of the image cannot be written as XPM.";
    return std::string();
}

} // namespace

const char* ReaderWriterXPM::className() const { return "XPM Image Reader/Writer"; }

bool ReaderWriterXPM::acceptsExtension(const std::string& extension) const
{
    return osgDB::equalCaseInsensitive(extension, "xpm");
}

osgDB::ReaderWriter::ReadResult ReaderWriterXPM::readImage(std::istream&, const Options*) const
{
    return ReadResult::FILE_NOT_HANDLED;
}

osgDB::ReaderWriter::ReadResult ReaderWriterXPM::readImage(const std::string& fileName, const Options* options) const
{
    if (!acceptsExtension(osgDB::getLowerCaseFileExtension(fileName))) return ReadResult::FILE_NOT_HANDLED;
    if (osgDB::findDataFile(fileName, options).empty()) return ReadResult::FILE_NOT_FOUND;
    return ReadResult::FILE_NOT_HANDLED;
}

std::string ReaderWriterXPM::makeColorString(const osg::Image& image, unsigned int column, unsigned int row)
{
    static const char hex[] = "0123456789abcdef";
    const GLenum format = image.getPixelFormat();
    const unsigned int n = osg::Image::computeNumComponents(format);
    const unsigned char* pixel = image.data(column, row);

    unsigned char rgba[4] = {0, 0, 0, 0};
    unsigned int count = n;
    for (unsigned int i = 0; i < n; ++i) rgba[i] = pixel[i];
    if (format == GL_BGR || format == GL_BGRA) std::swap(rgba[0], rgba[2]);
    if (format == GL_LUMINANCE_ALPHA)
    {
        rgba[3] = pixel[1];
        rgba[1] = rgba[2] = pixel[0];
        count = 4;
    }
    for (; count < 3; ++count) rgba[count] = rgba[n - 1];

    std::string s = "#";
    for (unsigned int i = 0; i < count; ++i)
    {
        s += hex[rgba[i] >> 4];
        s += hex[rgba[i] & 0xf];
    }
    return s;
}

ReaderWriterXPM::ColorTable ReaderWriterXPM::makeColorTable(const osg::Image& image)
{
    std::set<std::string> colors;
    for (int r = 0; r < image.t(); ++r)
        for (int c = 0; c < image.s(); ++c) colors.insert(makeColorString(image, c, r));

    const std::string& alphabet = codeAlphabet();
    const size_t base = alphabet.size();
    size_t k = 1;
    for (size_t capacity = base; capacity < colors.size(); capacity *= base) ++k;

    // A counter whose first character is the least significant digit.
    std::vector<size_t> digits(k, 0);
    ColorTable table;
    for (const std::string& color : colors)
    {
        std::string code(k, ' ');
        for (size_t i = 0; i < k; ++i) code[i] = alphabet[digits[i]];
        table[color] = code;
        for (size_t i = 0; i < k && ++digits[i] == base; ++i) digits[i] = 0;
    }
    return table;
}

std::string ReaderWriterXPM::variableName(const std::string& fileName)
{
    std::string name = fileName.substr(0, fileName.rfind('.'));
    const size_t slash = fileName.rfind('/');
    if (slash != std::string::npos) name = name.substr(std::min(slash + 1, name.size()));
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) > 0x7f) c = '_';
    if (!name.empty() && std::isdigit(static_cast<unsigned char>(name[0]))) name.insert(0, "_");
    return name;
}

osgDB::ReaderWriter::WriteResult ReaderWriterXPM::write(const osg::Image& image, std::ostream& out,
                                                        const std::string& name) const
{
    const std::string problem = canWrite(image);
    if (!problem.empty()) return WriteResult(problem);

    const ColorTable table = makeColorTable(image);
    const std::locale callers = out.imbue(std::locale::classic());
    out << "/* XPM */" << std::endl;
    out << "static char *" << (name.empty() ? std::string("osg") : name) << "_xpm[] = {" << std::endl;
    out << "/* pixmap header */" << std::endl;
    out << "/* width height ncolors chars_per_pixel */" << std::endl;
    out << "\"" << image.s() << " " << image.t() << " " << table.size() << " "
        << (table.empty() ? 0 : table.begin()->second.size()) << "\"," << std::endl;
    out << "/* Colors */" << std::endl;
    for (const auto& entry : table) out << "\"" << entry.second << " c " << entry.first << "\"," << std::endl;
    out << "/* Pixels */" << std::endl;
    // XPM lists rows from the top; the image's row 0 is the bottom.
    for (int r = image.t() - 1; r >= 0; --r)
    {
        std::string line = "\"";
        for (int c = 0; c < image.s(); ++c) line += table.find(makeColorString(image, c, r))->second;
        line += r > 0 ? "\"," : "\"";
        out << line << std::endl;
    }
    out << "};" << std::endl;
    out.imbue(callers);
    if (out.fail()) return WriteResult(WriteResult::ERROR_IN_WRITING_FILE);
    return WriteResult(WriteResult::FILE_SAVED);
}

osgDB::ReaderWriter::WriteResult ReaderWriterXPM::writeImage(const osg::Image& image, std::ostream& stream,
                                                             const Options*) const
{
    return write(image, stream, std::string());
}

osgDB::ReaderWriter::WriteResult ReaderWriterXPM::writeImage(const osg::Image& image, const std::string& fileName,
                                                             const Options*) const
{
    if (!acceptsExtension(osgDB::getFileExtension(fileName))) return WriteResult(WriteResult::FILE_NOT_HANDLED);
    return zelk::writeFileAtomically(fileName, std::ios::out,
                                     [&](std::ostream& stream) { return write(image, stream, variableName(fileName)); });
}
