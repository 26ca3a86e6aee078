// -*- c++ -*-
#ifndef ZELK_PLUGINS_OSGFLTCONVERTINGVISITOR
#define ZELK_PLUGINS_OSGFLTCONVERTINGVISITOR 1

#include <osg/Geometry>
#include <osg/Image>
#include <osg/Material>
#include <osg/NodeVisitor>
#include <osg/Program>
#include <osg/State>
#include <osg/TexEnv>
#include <osg/TexGen>
#include <osg/Texture2D>
#include <osg/ref_ptr>

#include <plugins/SceneFileChain.h>

#include <map>
#include <string>
#include <vector>

namespace osgSim {
class DOFTransform;
class LightPointNode;
class MultiSwitch;
class ShapeAttributeList;
}

namespace fltapi {
class FltFile;
class HeaderRecord;
class PrimNodeRecord;
class Record;
class ObjectRecord;
class FaceRecord;
class ShaderPaletteRecord;
class VertexListRecord;
}

/// The stack of state sets met on the way down a scene; never applied to OpenGL.
class OsgFltConverterState : public osg::State
{
public:
    /// Clears `target`, then gives it the top of every mode and attribute stack:
    /// the state in force at the current node.
    void captureState(osg::StateSet* target) const;
};

/// Turns an OpenSceneGraph scene into OpenFlight records under the header of a
/// database, and the scene's textures, sphere maps, materials and programs
/// into its palettes (`createPalettes`, after the walk).
///
/// Names of paged children are read only when they name a model file and no
/// URL, and never when they lead back to a file being converted; light points and external references need the record classes of their
/// opcodes (111 and 63) to be primary records in the database's factory, and
/// are left out (with one warning) while they are not.
class OsgFltConvertingVisitor : public osg::NodeVisitor
{
public:
    struct TextureEntry
    {
        std::string name;
        osg::ref_ptr<osg::Image> image;
        osg::ref_ptr<osg::Texture2D> texture;
        osg::ref_ptr<osg::TexEnv> texEnv;
    };

    struct ShaderSource
    {
        std::string source;
        fltapi::ShaderPaletteRecord* record = nullptr;
        int type = 0;
    };

    typedef std::map<std::string, std::vector<fltapi::Record*>> ExternalMap;

    /// Sets `file` up as a new, empty 16.2 database in packed-colour mode.
    OsgFltConvertingVisitor(fltapi::FltFile* file, std::string fileName, const int& nodeCount);
    ~OsgFltConvertingVisitor() override;

    void apply(osg::PagedLOD& node) override;
    void apply(osg::LOD& node) override;
    void apply(osg::Sequence& node) override;
    void apply(osg::Switch& node) override;
    void apply(osg::Transform& node) override;
    void apply(osg::ProxyNode& node) override;
    void apply(osg::Group& node) override;
    void apply(osg::Geode& node) override;
    void apply(osg::Node& node) override;
    void apply(osg::Geometry& geometry) override;

    /// Writes the collected palettes into the header and makes the texture and
    /// external reference names absolute. Run once, after the walk.
    void createPalettes();

    std::vector<TextureEntry> getTextures() const { return textures; }
    std::vector<ShaderSource> getShaderSources() const { return shaderSources; }
    ExternalMap getExternals() const { return externals; }

    void convertGeometry(osg::Geometry* geometry, fltapi::ObjectRecord* object);
    void convertDof(osgSim::DOFTransform* node);
    void convertLightPointNode(osgSim::LightPointNode* node);
    void convertMultiSwitch(osgSim::MultiSwitch* node);
    void copyDescriptions(const osg::Node* node, fltapi::PrimNodeRecord* record,
                          const osgSim::ShapeAttributeList* attributes = nullptr);

private:
    struct GeometryState;
    struct PrimitiveBuild;

    // The steps of convertGeometry.
    /// What the geometry's primitives take from the state in force, its arrays and bindings.
    void captureGeometryState(osg::Geometry* geometry, GeometryState& g);
    /// The faces or light points of one primitive set, into `object`.
    void convertPrimitiveSet(GeometryState& g, unsigned int setIndex, fltapi::ObjectRecord* object);
    /// A new face or light point placed in `object` (under the last one where the
    /// geometry is drawn with a polygon offset), with its face's attributes.
    void startPrimitive(GeometryState& g, PrimitiveBuild& p, fltapi::ObjectRecord* object);
    void setFaceState(GeometryState& g, fltapi::FaceRecord* face, GLenum mode);
    /// The vertex record of index `v` at `position`, with the normal and colour in
    /// force; `pairs` gets its texture coordinates by unit.
    osg::ref_ptr<fltapi::Record> makeVertex(GeometryState& g, fltapi::FaceRecord* face, unsigned int v,
                                            const osg::Vec3d& position, std::map<unsigned int, osg::Vec2f>& pairs);
    /// Gives the face its layers' coordinates; a primitive left without vertices goes.
    void finishPrimitive(const GeometryState& g, PrimitiveBuild& p);

    bool canConvert() const { return file && currentParent; }
    /// Creates a record of `opcode`; null when the factory has no primary record for it.
    fltapi::PrimNodeRecord* createNode(int opcode);
    void nameAndAttach(fltapi::PrimNodeRecord* record, const osg::Node& node);
    void traverseUnder(fltapi::PrimNodeRecord* record, osg::Node& node);
    void countNode();
    void convertLod(osg::LOD& lod, fltapi::PrimNodeRecord* group, unsigned int child,
                    osg::Node* node);
    fltapi::PrimNodeRecord* createLodRecord(const osg::LOD& lod, unsigned int position);
    void convertObject(osg::Node& node, const std::vector<osg::Geometry*>& geometries);
    /// Warns once per conversion that a record kind cannot be made yet.
    void warnMissingRecord(int opcode, const char* what);

    int collectTexture(osg::StateSet* state, unsigned int unit, int& mappingIndex);
    int collectShader(osg::StateSet* state);
    int indexMaterial(osg::Material* material);

    fltapi::FltFile* file;
    std::string fileName;
    fltapi::HeaderRecord* header = nullptr;
    fltapi::PrimNodeRecord* currentParent = nullptr;
    fltapi::PrimNodeRecord* lastPrimitive = nullptr;
    osg::ref_ptr<OsgFltConverterState> state;
    int nodeCount;
    int nodesDone = 0;
    std::vector<osg::ref_ptr<osg::Material>> materials;
    std::vector<TextureEntry> textures;
    std::map<int, osg::ref_ptr<osg::Program>> shaders;
    std::vector<ShaderSource> shaderSources;
    ExternalMap externals;
    std::vector<osg::ref_ptr<osg::TexGen>> textureMappings;
    std::vector<int> warnedOpcodes;
    /// The source file and the paged files being converted inside it.
    zelk::SceneFileChain convertingFiles;
};

#endif
