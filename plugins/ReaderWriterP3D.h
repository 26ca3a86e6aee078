// -*- c++ -*-
#ifndef ZELK_PLUGINS_READERWRITERP3D
#define ZELK_PLUGINS_READERWRITERP3D 1

#include <osgDB/ReaderWriter>

#include <string>

/// Editable P3D models in the MLOD format: several levels of detail, each a
/// list of points, normals and faces that name a texture and an ".rvmat"
/// material. Reading gives an `osg::LOD` with one group per level; writing
/// flattens a scene per LOD range and puts textures and material files into
/// a "data" folder beside the model.
class ReaderWriterP3D : public osgDB::ReaderWriter
{
public:
    const char* className() const override;
    bool acceptsExtension(const std::string& extension) const override;

    ReadResult readNode(std::istream& stream, const Options* options = nullptr) const override;
    ReadResult readNode(const std::string& fileName, const Options* options = nullptr) const override;
    /// Needs options whose first database path is the model's file path, for
    /// the "data" folder and the material file names.
    WriteResult writeNode(const osg::Node& node, std::ostream& stream, const Options* options = nullptr) const override;
    WriteResult writeNode(const osg::Node& node, const std::string& fileName,
                          const Options* options = nullptr) const override;

private:
    /// Builds the scene from the whole file's bytes.
    ReadResult read(const std::string& bytes, const Options* options, const std::string& sourceName) const;
};

#endif
