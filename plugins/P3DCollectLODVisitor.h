// -*- c++ -*-
#ifndef ZELK_PLUGINS_P3DCOLLECTLODVISITOR
#define ZELK_PLUGINS_P3DCOLLECTLODVISITOR 1

#include <osg/Array>
#include <osg/Geometry>
#include <osg/Material>
#include <osg/Matrixd>
#include <osg/NodeVisitor>
#include <osg/PrimitiveSet>
#include <osg/StateSet>
#include <osg/Texture>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

/// One collected geometry: world-space points, transformed and negated
/// normals, unit-0 texture coordinates, and three indices per triangle.
/// Point and normal indices count the earlier geometries of the same LOD, so
/// they index the LOD's concatenated lists; texture-coordinate indices index
/// this geometry's own list.
struct P3DGeometryData
{
    std::vector<osg::Vec3f> points;
    std::vector<osg::Vec3f> normals;
    std::vector<osg::Vec2f> texCoords;
    std::vector<uint32_t> pointIndices;
    std::vector<uint32_t> normalIndices;
    std::vector<uint32_t> texCoordIndices;
};

/// The geometry shown from one LOD range start on.
struct P3DLodData
{
    float minRange = 0.0f;
    float maxRange = 0.0f;
    std::vector<P3DGeometryData> geometries;
    /// One per triangle over all geometries; -1 for none.
    std::vector<int32_t> textureIndices;
    std::vector<int32_t> materialIndices;
    uint32_t pointsSoFar = 0;
    uint32_t normalsSoFar = 0;
};

/// Copies the values of an array, transforming points (and normals, without
/// translation and negated) by a matrix.
class P3DValueVisitor : public osg::ValueVisitor
{
public:
    P3DValueVisitor(const osg::Matrixd& matrix, bool normals);

    void apply(osg::Vec3& v) override;
    void apply(osg::Vec2& v) override;
    void apply(osg::Vec3s& v) override;
    void apply(osg::Vec2s& v) override;
    void apply(osg::Vec3b& v) override;
    void apply(osg::Vec2b& v) override;
    // Double-precision arrays are converted too, so their geometries are not lost.
    void apply(osg::Vec3d& v) override;
    void apply(osg::Vec2d& v) override;

    std::vector<osg::Vec3f> vec3Values;
    std::vector<osg::Vec2f> vec2Values;

private:
    osg::Matrixd _matrix;
    bool _applyMatrix;
    bool _normals;
    osg::Vec3f _origin;
};

/// Turns any primitive set into triangle corners.
class P3DPrimitiveIndexWriter : public osg::PrimitiveIndexFunctor
{
public:
    P3DPrimitiveIndexWriter(uint32_t pointBase, uint32_t normalBase, bool hasNormals, bool hasTexCoords,
                            const osg::Geometry& geometry, uint32_t primitiveCounter);

    void setVertexArray(unsigned int, const osg::Vec2*) override {}
    void setVertexArray(unsigned int, const osg::Vec3*) override {}
    void setVertexArray(unsigned int, const osg::Vec4*) override {}
    void setVertexArray(unsigned int, const osg::Vec2d*) override {}
    void setVertexArray(unsigned int, const osg::Vec3d*) override {}
    void setVertexArray(unsigned int, const osg::Vec4d*) override {}
    void drawArrays(GLenum mode, GLint first, GLsizei count) override;
    void drawElements(GLenum mode, GLsizei count, const GLuint* indices) override;
    void drawElements(GLenum mode, GLsizei count, const GLushort* indices) override;
    void drawElements(GLenum mode, GLsizei count, const GLubyte* indices) override;

    void addCorner(uint32_t i);
    void addTriangle(uint32_t a, uint32_t b, uint32_t c);

    std::vector<uint32_t> pointIndices;
    std::vector<uint32_t> texCoordIndices;
    std::vector<uint32_t> normalIndices;
    /// Set when a primitive names a vertex the geometry does not have.
    bool outOfRange = false;

private:
    void triangulate(GLenum mode, const std::vector<uint32_t>& indices);

    uint32_t _pointBase;
    uint32_t _normalBase;
    bool _hasNormals;
    bool _hasTexCoords;
    const osg::Geometry& _geometry;
    uint32_t _primitiveCounter;
};

/// Flattens a scene for the P3D writer: every triangle in world coordinates,
/// grouped by the LOD range it is shown in, with the texture and material in
/// force on it. Writes each texture image as a TGA file under the model's
/// "data" folder on the way.
class P3DCollectLODVisitor : public osg::NodeVisitor
{
public:
    typedef std::map<double, std::unique_ptr<P3DLodData>> LodMap;

    /// `baseFolder`: the folder of the output file, ending in its separator (or empty).
    explicit P3DCollectLODVisitor(const std::string& baseFolder);

    void apply(osg::LOD& node) override;
    void apply(osg::Group& node) override;
    void apply(osg::Geode& node) override;
    /// Geometry placed directly under a group.
    void apply(osg::Geometry& geometry) override;

    void pushState(const osg::StateSet* stateSet);
    void popState(const osg::StateSet* stateSet);
    void collectGeometry(osg::Geometry& geometry, const osg::Matrixd& matrix);
    std::pair<int32_t, int32_t> getStateIndices();
    /// (material, texture name) of a state; writes the texture's image under "data" when it is new.
    std::pair<osg::Material*, std::string> exportTexture(osg::Material* material, osg::Texture* texture,
                                                         const std::string& baseFolder);

    static std::vector<osg::Vec3f> collectVec3Values(osg::Array* array, const osg::Matrixd& matrix, bool normals);
    static std::vector<osg::Vec2f> collectVec2Values(osg::Array* array, const osg::Matrixd& matrix, bool normals);

    LodMap& getLodMap() { return _lodMap; }
    const std::vector<std::string>& getTextureNames() const { return _textureNames; }
    const std::vector<osg::ref_ptr<osg::Material>>& getMaterials() const { return _materials; }
    /// Messages of texture images that could not be written; the export must fail.
    const std::vector<std::string>& getWriteErrors() const { return _writeErrors; }
    unsigned int getNumSkippedGeometries() const { return _skippedGeometries; }

private:
    struct StateLess
    {
        bool operator()(const osg::ref_ptr<osg::StateSet>& a, const osg::ref_ptr<osg::StateSet>& b) const
        {
            return a->compare(*b, true) < 0;
        }
    };

    void collectDrawable(osg::Drawable& drawable, const osg::Matrixd& matrix);

    std::string _baseFolder;
    std::vector<osg::ref_ptr<osg::StateSet>> _stateStack;
    osg::ref_ptr<osg::StateSet> _currentState;
    std::map<osg::ref_ptr<osg::StateSet>, std::pair<osg::Material*, std::string>, StateLess> _stateCache;
    LodMap _lodMap;
    std::vector<std::string> _textureNames;
    std::vector<osg::ref_ptr<osg::Material>> _materials;
    P3DLodData* _currentLod;
    std::vector<std::string> _writeErrors;
    unsigned int _skippedGeometries = 0;
};

#endif
