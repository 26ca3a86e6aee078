// -*- c++ -*-
#ifndef ZELK_PLUGINS_READERWRITERXPM
#define ZELK_PLUGINS_READERWRITERXPM 1

#include <osgDB/ReaderWriter>

#include <map>
#include <string>

/// Writes images as XPM, C source text declaring an array of strings (used
/// for screen captures). Reads nothing.
class ReaderWriterXPM : public osgDB::ReaderWriter
{
public:
    /// Colour string ("#rrggbb" or "#rrggbbaa") to pixel code, ordered by colour string.
    typedef std::map<std::string, std::string> ColorTable;

    const char* className() const override;
    bool acceptsExtension(const std::string& extension) const override;

    ReadResult readImage(std::istream& stream, const Options* options = nullptr) const override;
    ReadResult readImage(const std::string& fileName, const Options* options = nullptr) const override;
    WriteResult writeImage(const osg::Image& image, std::ostream& stream,
                           const Options* options = nullptr) const override;
    WriteResult writeImage(const osg::Image& image, const std::string& fileName,
                           const Options* options = nullptr) const override;

    /// Colour string of the pixel at (column, row); the image must have passed `canWrite`.
    static std::string makeColorString(const osg::Image& image, unsigned int column, unsigned int row);
    /// Codes for every colour of the image, in ascending order of colour string.
    static ColorTable makeColorTable(const osg::Image& image);
    /// The C identifier declared for a file: its name without folder and
    /// extension, every character that may not stand in an identifier made '_'.
    static std::string variableName(const std::string& fileName);

private:
    WriteResult write(const osg::Image& image, std::ostream& stream, const std::string& name) const;
};

#endif
