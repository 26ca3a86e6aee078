#include <plugins/ReaderWriterP3D.h>

#include <framework/base/AtomicFile.h>
#include <framework/DataFiles.h>
#include <plugins/P3DCollectLODVisitor.h>
#include <plugins/ReaderWriterRVMAT.h>
#include <plugins/SmoothingVisitor.h>

#include <framework/base/Messenger.h>
#include <framework/base/RegularFile.h>
#include <framework/base/Util.h>

#include <osg/CullFace>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/LOD>
#include <osg/Material>
#include <osg/Texture2D>
#include <osgDB/FileNameUtils>
#include <osgDB/FileUtils>
#include <osgDB/ReadFile>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <vector>

#include <sys/stat.h>

namespace {

// ---------------------------------------------------------------- file layout

const size_t kFaceRecordSize = 72;
// A face is its record and two strings of at least their NUL byte.
const size_t kMinFaceSize = kFaceRecordSize + 2;
const char kEndTag[] = "#EndOfFile#"; // matched with its NUL: 12 bytes
const float kResolutionPerRange = 0.019f;
const float kMaxResolution = 999.99f;
/// Far larger than any model of the format; a larger file (or a stream that does
/// not end) is refused rather than read into memory.
const uint64_t kMaxFileSize = 256u << 20;

struct Corner
{
    uint32_t point;
    uint32_t normal;
    float u;
    float v;
};

struct Face
{
    uint32_t corners;
    Corner corner[4];
};

typedef std::map<std::pair<std::string, std::string>, std::vector<Face>> FaceMap;

struct LodBlock
{
    std::vector<osg::Vec3f> points;
    std::vector<osg::Vec3f> normals;
    FaceMap faces;
    float resolution;
};

/// Little-endian reads over the bytes of a whole file; every read checks what remains.
class ByteReader
{
public:
    explicit ByteReader(const std::string& bytes)
        : _bytes(reinterpret_cast<const unsigned char*>(bytes.data())), _size(bytes.size())
    {
    }

    size_t remaining() const { return _size - _pos; }

    bool skip(size_t n)
    {
        if (n > remaining()) return false;
        _pos += n;
        return true;
    }

    bool byte(unsigned char& b)
    {
        if (remaining() < 1) return false;
        b = _bytes[_pos++];
        return true;
    }

    bool u32(uint32_t& v)
    {
        if (remaining() < 4) return false;
        const unsigned char* p = &_bytes[_pos];
        v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        _pos += 4;
        return true;
    }

    bool f32(float& f)
    {
        uint32_t v;
        if (!u32(v)) return false;
        std::memcpy(&f, &v, 4);
        return true;
    }

    /// Bytes up to a NUL, which is consumed; false when no NUL remains.
    bool string(std::string& s)
    {
        const unsigned char* begin = _bytes + _pos;
        const void* nul = std::memchr(begin, 0, remaining());
        if (!nul) return false;
        const size_t n = static_cast<const unsigned char*>(nul) - begin;
        s.assign(reinterpret_cast<const char*>(begin), n);
        _pos += n + 1;
        return true;
    }

private:
    const unsigned char* _bytes;
    size_t _size;
    size_t _pos = 0;
};

void putU32(std::ostream& out, uint32_t v)
{
    const char b[4] = {char(v & 0xff), char(v >> 8 & 0xff), char(v >> 16 & 0xff), char(v >> 24 & 0xff)};
    out.write(b, 4);
}

void putF32(std::ostream& out, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    putU32(out, v);
}

void putString(std::ostream& out, const std::string& s) { out.write(s.c_str(), std::streamsize(s.size() + 1)); }

std::string describe(unsigned int lod, const std::string& what)
{
    std::ostringstream s;
    s << "LOD " << lod << ": " << what;
    return s.str();
}

// ---------------------------------------------------------------- reading

/// Why a face cannot be used, or an empty text.
std::string checkFace(const Face& face, size_t numPoints, size_t numNormals)
{
    if (face.corners != 3 && face.corners != 4)
    {
        std::ostringstream s;
        s << "corner count " << face.corners;
        return s.str();
    }
    for (uint32_t k = 0; k < face.corners; ++k)
    {
        std::ostringstream s;
        if (face.corner[k].point >= numPoints)
            s << "point index " << face.corner[k].point << " of " << numPoints << " points";
        else if (face.corner[k].normal >= numNormals)
            s << "normal index " << face.corner[k].normal << " of " << numNormals << " normals";
        if (!s.str().empty()) return s.str();
    }
    return std::string();
}

/// Parses one LOD block; an empty text on success, else what is wrong.
std::string parseLod(ByteReader& in, unsigned int lod, LodBlock& block, unsigned int& skippedFaces,
                     std::string& firstSkip)
{
    uint32_t numPoints, numNormals, numFaces;
    if (!in.skip(12) || !in.u32(numPoints) || !in.u32(numNormals) || !in.u32(numFaces) || !in.skip(4))
        return describe(lod, "the file ends inside the LOD header");
    if (uint64_t(numPoints) * 16 > in.remaining()) return describe(lod, "more points than the file holds");
    block.points.resize(numPoints);
    for (osg::Vec3f& p : block.points)
        if (!in.f32(p.x()) || !in.f32(p.y()) || !in.f32(p.z()) || !in.skip(4))
            return describe(lod, "the file ends inside the points");
    if (uint64_t(numNormals) * 12 > in.remaining()) return describe(lod, "more normals than the file holds");
    block.normals.resize(numNormals);
    for (osg::Vec3f& n : block.normals)
        if (!in.f32(n.x()) || !in.f32(n.y()) || !in.f32(n.z())) return describe(lod, "the file ends inside the normals");
    if (uint64_t(numFaces) * kMinFaceSize > in.remaining()) return describe(lod, "more faces than the file holds");

    for (uint32_t f = 0; f < numFaces; ++f)
    {
        Face face;
        bool ok = in.u32(face.corners);
        for (Corner& c : face.corner) ok = ok && in.u32(c.point) && in.u32(c.normal) && in.f32(c.u) && in.f32(c.v);
        std::string texture, material;
        if (!ok || !in.skip(4) || !in.string(texture) || !in.string(material))
            return describe(lod, "the file ends inside the faces");
        const std::string problem = checkFace(face, numPoints, numNormals);
        if (!problem.empty())
        {
            if (skippedFaces++ == 0)
            {
                std::ostringstream s;
                s << "LOD " << lod << ", face " << f << ": " << problem;
                firstSkip = s.str();
            }
            continue;
        }
        block.faces[std::make_pair(texture, material)].push_back(face);
    }

    // The tags are not interpreted: skip to the end tag, whose data size and the resolution follow.
    if (!in.skip(4)) return describe(lod, "the file ends before the tags");
    size_t matched = 0;
    while (matched < sizeof(kEndTag))
    {
        unsigned char b;
        if (!in.byte(b)) return describe(lod, "the file ends inside the tags");
        matched = b == static_cast<unsigned char>(kEndTag[matched]) ? matched + 1 : 0;
    }
    uint32_t size;
    if (!in.u32(size) || !in.f32(block.resolution)) return describe(lod, "the file ends before the resolution");
    return std::string();
}

/// Textures and materials of one read, each loaded (and warned about) once.
class FaceStateLoader
{
public:
    FaceStateLoader(const osgDB::Options* options, const std::string& sourceName)
        : _options(options), _sourceName(sourceName)
    {
    }

    osg::Image* image(const std::string& name)
    {
        auto it = _images.find(name);
        if (it != _images.end()) return it->second.get();
        osg::ref_ptr<osg::Image> image;
        // A name from the file is opened only as an image, never as a URL or anything a plug-in would run.
        if (!zelk::isImageFileName(name))
            Messenger::instance()->warning("Failed to load texture: " + name + " (not an image file name) in " +
                                           _sourceName);
        else
        {
            const std::string path = zelk::resolveDataFile(name, _options, zelk::isImageFileName);
            if (!path.empty()) image = osgDB::readRefImageFile(path, _options);
            if (!image) Messenger::instance()->warning("Failed to load texture: " + name + " in " + _sourceName);
        }
        _images[name] = image;
        return image.get();
    }

    osg::Material* material(const std::string& name)
    {
        auto it = _materials.find(name);
        if (it != _materials.end()) return it->second.get();
        osg::ref_ptr<osg::Material> material;
        // Only material files, read by their own plug-in and nothing else the registry might pick.
        if (zelk::isMaterialFileName(name))
        {
            const std::string path = zelk::resolveDataFile(name, _options, zelk::isMaterialFileName);
            if (!path.empty())
            {
                osgDB::ReaderWriter::ReadResult read = ReaderWriterRVMAT().readObject(path, _options);
                material = dynamic_cast<osg::Material*>(read.getObject());
                if (!material && !read.message().empty())
                    Messenger::instance()->warning("Failed to load material: " + name + " in " + _sourceName + "\n" +
                                                   read.message());
            }
        }
        _materials[name] = material;
        return material.get();
    }

private:
    const osgDB::Options* _options;
    std::string _sourceName;
    std::map<std::string, osg::ref_ptr<osg::Image>> _images;
    std::map<std::string, osg::ref_ptr<osg::Material>> _materials;
};

osg::ref_ptr<osg::Group> buildLodGroup(const LodBlock& block, FaceStateLoader& loader)
{
    osg::ref_ptr<osg::Group> group = new osg::Group;
    for (const auto& entry : block.faces)
    {
        osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
        osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
        osg::ref_ptr<osg::Vec2Array> texCoords = new osg::Vec2Array;
        osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
        geometry->setVertexArray(vertices.get());
        geometry->setTexCoordArray(0, texCoords.get());
        geometry->setNormalArray(normals.get(), osg::Array::BIND_PER_VERTEX);

        osg::ref_ptr<osg::DrawElementsUInt> triangles = new osg::DrawElementsUInt(GL_TRIANGLES);
        osg::ref_ptr<osg::DrawElementsUInt> quads = new osg::DrawElementsUInt(GL_QUADS);
        unsigned int vertex = 0;
        for (const Face& face : entry.second)
        {
            for (uint32_t k = 0; k < face.corners; ++k)
            {
                const Corner& c = face.corner[k];
                const osg::Vec3f& p = block.points[c.point];
                const osg::Vec3f& n = block.normals[c.normal];
                vertices->push_back(osg::Vec3f(p.x(), p.z(), p.y()));
                normals->push_back(osg::Vec3f(-n.x(), -n.z(), -n.y()));
                texCoords->push_back(osg::Vec2f(c.u, static_cast<float>(1.0 - c.v)));
                (face.corners == 3 ? triangles : quads)->push_back(vertex++);
            }
        }
        if (!triangles->empty()) geometry->addPrimitiveSet(triangles.get());
        if (!quads->empty()) geometry->addPrimitiveSet(quads.get());

        osg::ref_ptr<osg::Geode> geode = new osg::Geode;
        geode->addDrawable(geometry.get());
        const std::string& textureName = entry.first.first;
        const std::string& materialName = entry.first.second;
        if (!textureName.empty())
            if (osg::Image* image = loader.image(textureName))
                geode->getOrCreateStateSet()->setTextureAttributeAndModes(0, new osg::Texture2D(image),
                                                                          osg::StateAttribute::ON);
        if (!materialName.empty())
            if (osg::Material* material = loader.material(materialName))
                geode->getOrCreateStateSet()->setAttribute(material, osg::StateAttribute::ON);
        group->addChild(geode.get());
    }
    return group;
}

// ---------------------------------------------------------------- writing

float resolutionOf(float maxRange)
{
    double r = static_cast<double>(maxRange) * 0.019;
    if (r >= 999.99) r = 999.99;
    float f = static_cast<float>(r);
    if (f <= 0.0f) f = kMaxResolution;
    return f;
}

/// Writes the material files of a model, each once, and gives the names its faces store.
class MaterialFiles
{
public:
    MaterialFiles(const std::string& modelPath, const osgDB::Options* options)
        : _folder(Util::getDirectory(modelPath)),
          _stem(osgDB::getNameLessExtension(Util::getFileName(modelPath))),
          _options(options)
    {
    }

    /// False when the file cannot be written; `error` says why.
    bool nameOf(const osg::Material* material, std::string& name, std::string& error)
    {
        auto it = _names.find(material);
        if (it != _names.end())
        {
            name = it->second;
            return true;
        }
        std::ostringstream fileName;
        fileName << _stem << "_mat" << _counter++ << ".rvmat";
        const std::string path = _folder + "data/" + fileName.str();
        const osgDB::ReaderWriter::WriteResult result = ReaderWriterRVMAT().writeObject(*material, path, _options);
        if (!result.success())
        {
            error = "Failed writing " + path + (result.message().empty() ? "" : ": " + result.message());
            return false;
        }
        name = "data\\" + fileName.str();
        _names[material] = name;
        return true;
    }

private:
    std::string _folder;
    std::string _stem;
    const osgDB::Options* _options;
    std::map<const osg::Material*, std::string> _names;
    unsigned int _counter = 0;
};

} // namespace

const char* ReaderWriterP3D::className() const { return "P3D Model Reader/Writer"; }

bool ReaderWriterP3D::acceptsExtension(const std::string& extension) const
{
    return osgDB::equalCaseInsensitive(extension, "p3d");
}

osgDB::ReaderWriter::ReadResult ReaderWriterP3D::readNode(const std::string& fileName, const Options* options) const
{
    if (!acceptsExtension(osgDB::getLowerCaseFileExtension(fileName))) return ReadResult::FILE_NOT_HANDLED;
    const std::string path = osgDB::findDataFile(fileName, options);
    if (path.empty()) return ReadResult::FILE_NOT_FOUND;
    std::string bytes;
    std::string problem;
    if (!zelk::readRegularFile(path, kMaxFileSize, bytes, problem))
        return ReadResult("P3D file " + path + " cannot be read: " + problem + ".");
    return read(bytes, zelk::optionsForFile(options, path).get(), path);
}

osgDB::ReaderWriter::ReadResult ReaderWriterP3D::readNode(std::istream& stream, const Options* options) const
{
    std::string bytes;
    std::string problem;
    if (!zelk::readBoundedStream(stream, kMaxFileSize, bytes, problem))
        return ReadResult("P3D stream cannot be read: " + problem + ".");
    return read(bytes, options, "P3D stream");
}

osgDB::ReaderWriter::ReadResult ReaderWriterP3D::read(const std::string& bytes, const Options* options,
                                                      const std::string& sourceName) const
{
    ByteReader in(bytes);
    uint32_t numLods;
    if (!in.skip(8) || !in.u32(numLods)) return ReadResult("P3D file " + sourceName + " is too short for its header.");

    // The whole file is checked before any texture or material is loaded.
    std::vector<LodBlock> blocks;
    unsigned int skippedFaces = 0;
    std::string firstSkip;
    for (uint32_t lod = 0; lod < numLods; ++lod)
    {
        blocks.emplace_back();
        const std::string problem = parseLod(in, lod, blocks.back(), skippedFaces, firstSkip);
        if (!problem.empty()) return ReadResult("P3D file " + sourceName + ": " + problem + ".");
        if (!(blocks.back().resolution < 1000.0f)) blocks.pop_back(); // not part of the scene
    }
    if (skippedFaces > 0)
    {
        std::ostringstream s;
        s << "P3D file " << sourceName << ": skipped " << skippedFaces << " bad face" << (skippedFaces > 1 ? "s" : "")
          << " (first: " << firstSkip << ").";
        Messenger::instance()->warning(s.str());
    }

    osg::ref_ptr<osg::LOD> root = new osg::LOD;
    root->getOrCreateStateSet()->setAttributeAndModes(new osg::CullFace(osg::CullFace::BACK), osg::StateAttribute::ON);
    FaceStateLoader loader(options, sourceName);
    std::multimap<float, osg::ref_ptr<osg::Group>> ranges;
    for (const LodBlock& block : blocks)
        ranges.insert(std::make_pair(block.resolution / kResolutionPerRange, buildLodGroup(block, loader)));

    // Each LOD is shown from the previous distinct range on; equal ranges share one span.
    float previous = 0.0f, beforePrevious = 0.0f;
    for (const auto& entry : ranges)
    {
        if (previous == entry.first) previous = beforePrevious;
        root->addChild(entry.second.get(), previous, entry.first);
        beforePrevious = previous;
        previous = entry.first;
    }
    return ReadResult(root.get(), ReadResult::FILE_LOADED);
}

osgDB::ReaderWriter::WriteResult ReaderWriterP3D::writeNode(const osg::Node& node, const std::string& fileName,
                                                            const Options* options) const
{
    if (!acceptsExtension(osgDB::getFileExtension(fileName))) return WriteResult(WriteResult::FILE_NOT_HANDLED);

    const std::string dataFolder = Util::getDirectory(fileName) + "data";
    struct stat st;
    if (::stat(dataFolder.c_str(), &st) != 0 && ::mkdir(dataFolder.c_str(), 0777) != 0)
        return WriteResult("Cannot create the folder " + dataFolder + ": " + std::strerror(errno));
    if (::stat(dataFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return WriteResult("Cannot create the folder " + dataFolder + ": a file of that name is in the way.");

    // The stream variant takes the model's folder and name from the database path.
    osg::ref_ptr<Options> local = options ? options->cloneOptions() : new Options;
    local->setDatabasePath(fileName);
    return zelk::writeFileAtomically(fileName, std::ios::binary,
                                     [&](std::ostream& stream) { return writeNode(node, stream, local.get()); });
}

osgDB::ReaderWriter::WriteResult ReaderWriterP3D::writeNode(const osg::Node& node, std::ostream& out,
                                                            const Options* options) const
{
    if (!options || options->getDatabasePathList().empty())
        return WriteResult("The P3D writer needs the model's file path as the options' database path.");
    const std::string modelPath = options->getDatabasePathList().front();

    // Nodes are copied too, so that adding normals never changes the caller's scene.
    osg::ref_ptr<osg::Node> copy =
        osg::clone(&node, osg::CopyOp(osg::CopyOp::DEEP_COPY_NODES | osg::CopyOp::DEEP_COPY_DRAWABLES |
                                      osg::CopyOp::DEEP_COPY_ARRAYS | osg::CopyOp::DEEP_COPY_PRIMITIVES));
    if (!copy) return WriteResult("The scene cannot be copied for writing.");
    zelk::SmoothingVisitor smoothing;
    smoothing.setCreaseAngle(0.0);
    copy->accept(smoothing);

    P3DCollectLODVisitor collector(Util::getDirectory(modelPath));
    copy->accept(collector);
    if (!collector.getWriteErrors().empty())
    {
        std::string message;
        for (const std::string& error : collector.getWriteErrors()) message += (message.empty() ? "" : "\n") + error;
        return WriteResult(message);
    }
    if (collector.getNumSkippedGeometries() > 0)
    {
        std::ostringstream s;
        s << "P3D export to " << modelPath << ": skipped " << collector.getNumSkippedGeometries()
          << " geometries whose arrays hold unsupported element types or whose primitives name missing vertices.";
        Messenger::instance()->warning(s.str());
    }

    std::vector<P3DLodData*> lods;
    for (auto& entry : collector.getLodMap())
        if (!entry.second->geometries.empty()) lods.push_back(entry.second.get());

    out.write("MLOD", 4);
    putU32(out, 257);
    putU32(out, static_cast<uint32_t>(lods.size()));

    MaterialFiles materialFiles(modelPath, options);
    const std::vector<std::string>& textureNames = collector.getTextureNames();
    const std::vector<osg::ref_ptr<osg::Material>>& materials = collector.getMaterials();
    for (const P3DLodData* lod : lods)
    {
        size_t numPoints = 0, numNormals = 0, numCorners = 0;
        for (const P3DGeometryData& g : lod->geometries)
        {
            numPoints += g.points.size();
            numNormals += g.normals.size();
            numCorners += g.pointIndices.size();
        }
        out.write("P3DM", 4);
        putU32(out, 28);
        putU32(out, 256);
        putU32(out, static_cast<uint32_t>(numPoints));
        putU32(out, static_cast<uint32_t>(numNormals));
        putU32(out, static_cast<uint32_t>(numCorners / 3));
        putU32(out, 0);
        for (const P3DGeometryData& g : lod->geometries)
            for (const osg::Vec3f& p : g.points)
            {
                putF32(out, p.x());
                putF32(out, p.z());
                putF32(out, p.y());
                putU32(out, 0);
            }
        for (const P3DGeometryData& g : lod->geometries)
            for (const osg::Vec3f& n : g.normals)
            {
                putF32(out, n.x());
                putF32(out, n.z());
                putF32(out, n.y());
            }

        std::vector<osg::Vec2f> uvs;
        size_t face = 0;
        for (const P3DGeometryData& g : lod->geometries)
        {
            for (size_t t = 0; t + 2 < g.pointIndices.size(); t += 3, ++face)
            {
                putU32(out, 3);
                for (size_t k = 0; k < 3; ++k)
                {
                    osg::Vec2f uv(0.0f, 0.0f);
                    if (!g.texCoordIndices.empty())
                    {
                        const osg::Vec2f& tc = g.texCoords[g.texCoordIndices[t + k]];
                        uv.set(tc.x(), static_cast<float>(1.0 - tc.y()));
                    }
                    putU32(out, g.pointIndices[t + k]);
                    putU32(out, g.normalIndices.empty() ? 0 : g.normalIndices[t + k]);
                    putF32(out, uv.x());
                    putF32(out, uv.y());
                    uvs.push_back(uv);
                }
                putU32(out, g.pointIndices[t]);
                putU32(out, g.normalIndices.empty() ? 0 : g.normalIndices[t]);
                putF32(out, 0.0f);
                putF32(out, 0.0f);
                putU32(out, 0);

                const int32_t textureIndex = lod->textureIndices[face];
                putString(out, textureIndex < 0 ? std::string() : textureNames[textureIndex]);
                const int32_t materialIndex = lod->materialIndices[face];
                std::string materialName, error;
                if (materialIndex >= 0 && materials[materialIndex].valid() &&
                    !materialFiles.nameOf(materials[materialIndex].get(), materialName, error))
                    return WriteResult(error);
                putString(out, materialName);
            }
        }

        out.write("TAGG", 4);
        out.put(1);
        putString(out, "#UVSet#");
        putU32(out, static_cast<uint32_t>(8 * uvs.size() + 4));
        putU32(out, 0);
        for (const osg::Vec2f& uv : uvs)
        {
            putF32(out, uv.x());
            putF32(out, uv.y());
        }
        out.put(1);
        putString(out, kEndTag);
        putU32(out, 0);
        putF32(out, resolutionOf(lod->maxRange));
    }
    if (out.fail()) return WriteResult(WriteResult::ERROR_IN_WRITING_FILE);
    return WriteResult(WriteResult::FILE_SAVED);
}
