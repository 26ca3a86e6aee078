// -*- c++ -*-
#ifndef ZELK_PLUGINS_READERWRITERRVMAT
#define ZELK_PLUGINS_READERWRITERRVMAT 1

#include <osg/Vec4>
#include <osgDB/ReaderWriter>

#include <string>

/// ".rvmat" material files, the text files that P3D models name as face
/// materials: reads their colour terms and specular power into an
/// `osg::Material`, and writes a material back with two fixed shader lines.
class ReaderWriterRVMAT : public osgDB::ReaderWriter
{
public:
    const char* className() const override;
    bool acceptsExtension(const std::string& extension) const override;

    ReadResult readObject(std::istream& stream, const Options* options = nullptr) const override;
    ReadResult readObject(const std::string& fileName, const Options* options = nullptr) const override;
    WriteResult writeObject(const osg::Object& object, std::ostream& stream,
                            const Options* options = nullptr) const override;
    WriteResult writeObject(const osg::Object& object, const std::string& fileName,
                            const Options* options = nullptr) const override;

    /// (r, g, b, a) of a value written as four numbers in braces; (1, 1, 1, 1) without a brace.
    static osg::Vec4 parseColor(const std::string& line);
};

#endif
