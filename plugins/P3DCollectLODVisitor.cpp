#include <plugins/P3DCollectLODVisitor.h>

#include <framework/base/AtomicFile.h>
#include <framework/DataFiles.h>

#include <framework/base/Util.h>

#include <osg/Geode>
#include <osg/LOD>
#include <osg/Notify>
#include <osg/Transform>
#include <osgDB/Registry>
#include <osgDB/WriteFile>

#include <algorithm>
#include <iostream>

#include <sys/stat.h>

// ---------------------------------------------------------------- P3DValueVisitor

P3DValueVisitor::P3DValueVisitor(const osg::Matrixd& matrix, bool normals)
    : _matrix(matrix),
      _applyMatrix(matrix.compare(osg::Matrixd::identity()) != 0),
      _normals(normals),
      _origin(normals ? osg::Vec3f(0.0f, 0.0f, 0.0f) * matrix : osg::Vec3f(0.0f, 0.0f, 0.0f))
{
}

void P3DValueVisitor::apply(osg::Vec3& v)
{
    osg::Vec3f r = v;
    if (_applyMatrix)
    {
        r = v * _matrix;
        if (_normals) r -= _origin;
    }
    if (_normals) r = -r;
    vec3Values.push_back(r);
}

void P3DValueVisitor::apply(osg::Vec3s& v)
{
    osg::Vec3 f(v.x(), v.y(), v.z());
    apply(f);
}

void P3DValueVisitor::apply(osg::Vec3d& v)
{
    osg::Vec3 f(v);
    apply(f);
}

void P3DValueVisitor::apply(osg::Vec2& v) { vec2Values.push_back(v); }

void P3DValueVisitor::apply(osg::Vec2s& v) { vec2Values.push_back(osg::Vec2f(v.x(), v.y())); }

void P3DValueVisitor::apply(osg::Vec2d& v) { vec2Values.push_back(osg::Vec2f(v)); }

void P3DValueVisitor::apply(osg::Vec3b&) { std::cerr << "osg::Vec3b unsupported" << std::endl; }

void P3DValueVisitor::apply(osg::Vec2b&) { std::cerr << "osg::Vec2b unsupported" << std::endl; }

// ---------------------------------------------------------------- P3DPrimitiveIndexWriter

P3DPrimitiveIndexWriter::P3DPrimitiveIndexWriter(uint32_t pointBase, uint32_t normalBase, bool hasNormals,
                                                 bool hasTexCoords, const osg::Geometry& geometry,
                                                 uint32_t primitiveCounter)
    : _pointBase(pointBase),
      _normalBase(normalBase),
      _hasNormals(hasNormals),
      _hasTexCoords(hasTexCoords),
      _geometry(geometry),
      _primitiveCounter(primitiveCounter)
{
}

void P3DPrimitiveIndexWriter::addCorner(uint32_t i)
{
    pointIndices.push_back(_pointBase + i);
    if (_hasTexCoords) texCoordIndices.push_back(i);
    if (_hasNormals)
        normalIndices.push_back(_normalBase + (_geometry.getNormalBinding() == osg::Geometry::BIND_PER_VERTEX
                                                   ? i
                                                   : _primitiveCounter));
}

void P3DPrimitiveIndexWriter::addTriangle(uint32_t a, uint32_t b, uint32_t c)
{
    addCorner(a);
    addCorner(b);
    addCorner(c);
}

void P3DPrimitiveIndexWriter::triangulate(GLenum mode, const std::vector<uint32_t>& v)
{
    const size_t n = v.size();
    switch (mode)
    {
    case GL_TRIANGLES:
        for (size_t i = 0; i + 2 < n; i += 3) addTriangle(v[i], v[i + 1], v[i + 2]);
        break;
    case GL_TRIANGLE_STRIP:
        for (size_t k = 0; k + 2 < n; ++k)
        {
            if (k % 2 == 0)
                addTriangle(v[k], v[k + 1], v[k + 2]);
            else
                addTriangle(v[k], v[k + 2], v[k + 1]);
        }
        break;
    case GL_TRIANGLE_FAN:
    case GL_POLYGON:
        for (size_t k = 1; k + 1 < n; ++k) addTriangle(v[0], v[k], v[k + 1]);
        break;
    case GL_QUADS:
        for (size_t i = 0; i + 3 < n; i += 4)
        {
            addTriangle(v[i], v[i + 1], v[i + 2]);
            addTriangle(v[i], v[i + 2], v[i + 3]);
        }
        break;
    case GL_QUAD_STRIP:
        for (size_t k = 0; k + 3 < n; k += 2)
        {
            addTriangle(v[k], v[k + 1], v[k + 2]);
            addTriangle(v[k + 1], v[k + 3], v[k + 2]);
        }
        break;
    default:
        break;
    }
}

namespace {

bool isTriangleMode(GLenum mode)
{
    return mode == GL_TRIANGLES || mode == GL_TRIANGLE_STRIP || mode == GL_TRIANGLE_FAN || mode == GL_POLYGON ||
           mode == GL_QUADS || mode == GL_QUAD_STRIP;
}

// Points and lines have no surface to write; reports them and says whether the mode yields triangles.
bool checkMode(GLenum mode)
{
    if (mode == GL_POINTS)
        std::cerr << "Points not supported by p3d." << std::endl;
    else if (mode == GL_LINES || mode == GL_LINE_LOOP || mode == GL_LINE_STRIP)
        std::cerr << "Lines not supported by p3d." << std::endl;
    return isTriangleMode(mode);
}

uint64_t vertexCount(const osg::Geometry& geometry)
{
    const osg::Array* vertices = geometry.getVertexArray();
    return vertices ? vertices->getNumElements() : 0;
}

template <typename T>
std::vector<uint32_t> toIndices(GLsizei count, const T* indices, uint64_t numVertices, bool& outOfRange)
{
    std::vector<uint32_t> v(indices, indices + count);
    for (uint32_t i : v)
        if (i >= numVertices) outOfRange = true;
    return v;
}

} // namespace

void P3DPrimitiveIndexWriter::drawArrays(GLenum mode, GLint first, GLsizei count)
{
    if (!checkMode(mode))
    {
        if (mode != GL_POINTS && mode != GL_LINES && mode != GL_LINE_LOOP && mode != GL_LINE_STRIP)
            OSG_WARN << "P3DCollectLODVisitor :: can't handle mode " << mode << std::endl;
        return;
    }
    if (count <= 0) return;
    if (first < 0 || static_cast<uint64_t>(first) + static_cast<uint64_t>(count) > vertexCount(_geometry))
    {
        outOfRange = true;
        return;
    }
    std::vector<uint32_t> v(static_cast<size_t>(count));
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint32_t>(first) + static_cast<uint32_t>(i);
    triangulate(mode, v);
}

void P3DPrimitiveIndexWriter::drawElements(GLenum mode, GLsizei count, const GLuint* indices)
{
    if (!indices || count <= 0 || !checkMode(mode)) return;
    const std::vector<uint32_t> v = toIndices(count, indices, vertexCount(_geometry), outOfRange);
    if (!outOfRange) triangulate(mode, v);
}

void P3DPrimitiveIndexWriter::drawElements(GLenum mode, GLsizei count, const GLushort* indices)
{
    if (!indices || count <= 0 || !checkMode(mode)) return;
    const std::vector<uint32_t> v = toIndices(count, indices, vertexCount(_geometry), outOfRange);
    if (!outOfRange) triangulate(mode, v);
}

void P3DPrimitiveIndexWriter::drawElements(GLenum mode, GLsizei count, const GLubyte* indices)
{
    if (!indices || count <= 0 || !checkMode(mode)) return;
    const std::vector<uint32_t> v = toIndices(count, indices, vertexCount(_geometry), outOfRange);
    if (!outOfRange) triangulate(mode, v);
}

// ---------------------------------------------------------------- P3DCollectLODVisitor

P3DCollectLODVisitor::P3DCollectLODVisitor(const std::string& baseFolder)
    : osg::NodeVisitor(osg::NodeVisitor::TRAVERSE_ALL_CHILDREN),
      _baseFolder(baseFolder),
      _currentState(new osg::StateSet)
{
    std::unique_ptr<P3DLodData> initial(new P3DLodData);
    _currentLod = initial.get();
    _lodMap[0.0] = std::move(initial);
}

void P3DCollectLODVisitor::pushState(const osg::StateSet* stateSet)
{
    if (!stateSet) return;
    _stateStack.push_back(_currentState);
    _currentState = static_cast<osg::StateSet*>(_currentState->clone(osg::CopyOp::SHALLOW_COPY));
    _currentState->merge(*stateSet);
}

void P3DCollectLODVisitor::popState(const osg::StateSet* stateSet)
{
    if (!stateSet || _stateStack.empty()) return;
    _currentState = _stateStack.back();
    _stateStack.pop_back();
}

void P3DCollectLODVisitor::apply(osg::Group& node)
{
    pushState(node.getStateSet());
    traverse(node);
    popState(node.getStateSet());
}

void P3DCollectLODVisitor::apply(osg::LOD& node)
{
    // The LOD's own state applies to all its children as a group's does.
    pushState(node.getStateSet());
    P3DLodData* const outer = _currentLod;
    for (unsigned int i = 0; i < node.getNumChildren(); ++i)
    {
        // A child without a range of its own stays with the geometry around the LOD.
        _currentLod = outer;
        if (i < node.getNumRanges())
        {
            const double minRange = node.getMinRange(i);
            LodMap::iterator it = _lodMap.find(minRange);
            if (it != _lodMap.end())
            {
                _currentLod = it->second.get();
                _currentLod->maxRange = std::max(_currentLod->maxRange, node.getMaxRange(i));
            }
            else
            {
                std::unique_ptr<P3DLodData> lod(new P3DLodData);
                lod->minRange = node.getMinRange(i);
                lod->maxRange = node.getMaxRange(i);
                _currentLod = lod.get();
                _lodMap[minRange] = std::move(lod);
            }
        }
        node.getChild(i)->accept(*this);
    }
    _currentLod = outer;
    popState(node.getStateSet());
}

void P3DCollectLODVisitor::apply(osg::Geode& node)
{
    pushState(node.getStateSet());
    const osg::Matrixd matrix = osg::computeLocalToWorld(getNodePath(), true);
    for (unsigned int i = 0; i < node.getNumDrawables(); ++i)
        if (osg::Drawable* drawable = node.getDrawable(i)) collectDrawable(*drawable, matrix);
    popState(node.getStateSet());
}

void P3DCollectLODVisitor::apply(osg::Geometry& geometry)
{
    collectDrawable(geometry, osg::computeLocalToWorld(getNodePath(), true));
}

void P3DCollectLODVisitor::collectDrawable(osg::Drawable& drawable, const osg::Matrixd& matrix)
{
    osg::Geometry* geometry = drawable.asGeometry();
    if (!geometry) return;
    pushState(geometry->getStateSet());
    collectGeometry(*geometry, matrix);
    popState(geometry->getStateSet());
}

namespace {

P3DValueVisitor visitValues(osg::Array* array, const osg::Matrixd& matrix, bool normals)
{
    P3DValueVisitor visitor(matrix, normals);
    for (unsigned int i = 0; array && i < array->getNumElements(); ++i) array->accept(i, visitor);
    return visitor;
}

} // namespace

std::vector<osg::Vec3f> P3DCollectLODVisitor::collectVec3Values(osg::Array* array, const osg::Matrixd& matrix,
                                                                bool normals)
{
    return visitValues(array, matrix, normals).vec3Values;
}

std::vector<osg::Vec2f> P3DCollectLODVisitor::collectVec2Values(osg::Array* array, const osg::Matrixd& matrix,
                                                                bool normals)
{
    return visitValues(array, matrix, normals).vec2Values;
}

void P3DCollectLODVisitor::collectGeometry(osg::Geometry& geometry, const osg::Matrixd& matrix)
{
    const std::pair<int32_t, int32_t> stateIndices = getStateIndices();
    const bool textured = stateIndices.first >= 0;
    osg::Array* vertices = geometry.getVertexArray();
    osg::Array* normals = geometry.getNormalArray();
    osg::Array* texCoords = geometry.getTexCoordArray(0);

    P3DGeometryData data;
    data.points = collectVec3Values(vertices, matrix, false);
    data.normals = collectVec3Values(normals, matrix, true);
    if (textured) data.texCoords = collectVec2Values(texCoords, osg::Matrixd::identity(), false);

    // Arrays of element types that supply no values would leave indices past the written lists.
    bool valid = (!vertices || data.points.size() == vertices->getNumElements()) &&
                 (!normals || data.normals.size() == normals->getNumElements()) &&
                 (!textured || !texCoords || data.texCoords.size() == texCoords->getNumElements());

    const bool hasNormals = !data.normals.empty();
    const bool hasTexCoords = textured && !data.texCoords.empty();
    const bool perPrimitiveSet = geometry.getNormalBinding() == osg::Geometry::BIND_PER_PRIMITIVE_SET;
    uint32_t primitiveCounter = 0;
    for (unsigned int p = 0; valid && p < geometry.getNumPrimitiveSets(); ++p)
    {
        osg::PrimitiveSet* primitives = geometry.getPrimitiveSet(p);
        if (!primitives) continue;
        P3DPrimitiveIndexWriter writer(_currentLod->pointsSoFar, _currentLod->normalsSoFar, hasNormals,
                                       hasTexCoords, geometry, primitiveCounter);
        primitives->accept(writer);
        valid = !writer.outOfRange;
        data.pointIndices.insert(data.pointIndices.end(), writer.pointIndices.begin(), writer.pointIndices.end());
        data.normalIndices.insert(data.normalIndices.end(), writer.normalIndices.begin(), writer.normalIndices.end());
        data.texCoordIndices.insert(data.texCoordIndices.end(), writer.texCoordIndices.begin(),
                                    writer.texCoordIndices.end());
        if (normals && perPrimitiveSet) ++primitiveCounter;
    }
    for (uint32_t i : data.normalIndices)
        if (i - _currentLod->normalsSoFar >= data.normals.size()) valid = false;
    for (uint32_t i : data.texCoordIndices)
        if (i >= data.texCoords.size()) valid = false;
    if (!valid)
    {
        ++_skippedGeometries;
        return;
    }

    const size_t triangles = data.pointIndices.size() / 3;
    _currentLod->textureIndices.insert(_currentLod->textureIndices.end(), triangles, stateIndices.first);
    _currentLod->materialIndices.insert(_currentLod->materialIndices.end(), triangles, stateIndices.second);
    _currentLod->pointsSoFar += static_cast<uint32_t>(data.points.size());
    _currentLod->normalsSoFar += static_cast<uint32_t>(data.normals.size());
    _currentLod->geometries.push_back(std::move(data));
}

std::pair<int32_t, int32_t> P3DCollectLODVisitor::getStateIndices()
{
    std::pair<osg::Material*, std::string> state(nullptr, std::string());
    auto cached = _stateCache.find(_currentState);
    if (cached != _stateCache.end())
        state = cached->second;
    else
    {
        osg::Material* material = dynamic_cast<osg::Material*>(_currentState->getAttribute(osg::StateAttribute::MATERIAL));
        osg::Texture* texture =
            dynamic_cast<osg::Texture*>(_currentState->getTextureAttribute(0, osg::StateAttribute::TEXTURE));
        if (material || texture)
        {
            state = exportTexture(material, texture, _baseFolder);
            _stateCache[_currentState] = state;
        }
    }

    int32_t textureIndex = -1;
    if (!state.second.empty())
    {
        auto it = std::find(_textureNames.begin(), _textureNames.end(), state.second);
        if (it == _textureNames.end()) it = _textureNames.insert(_textureNames.end(), state.second);
        textureIndex = static_cast<int32_t>(it - _textureNames.begin());
    }
    int32_t materialIndex = -1;
    if (state.first)
    {
        auto it = std::find(_materials.begin(), _materials.end(), state.first);
        if (it == _materials.end()) it = _materials.insert(_materials.end(), state.first);
        materialIndex = static_cast<int32_t>(it - _materials.begin());
    }
    return std::make_pair(textureIndex, materialIndex);
}

std::pair<osg::Material*, std::string> P3DCollectLODVisitor::exportTexture(osg::Material* material,
                                                                           osg::Texture* texture,
                                                                           const std::string& baseFolder)
{
    std::pair<osg::Material*, std::string> result(material, std::string());
    osg::Image* image = texture ? texture->getImage(0) : nullptr;
    if (!image || image->getFileName().empty()) return result;

    const std::string& source = image->getFileName();
    const std::string fileName = Util::getFileName(source.substr(0, source.rfind('.')) + ".tga");
    // Stored with '\' as Windows tools expect; written where that name resolves on this system.
    result.second = "data\\" + fileName;
    const std::string fullPath = baseFolder + "data/" + fileName;

    struct stat st;
    if (::stat(fullPath.c_str(), &st) == 0) return result;
    zelk::AtomicFile file(fullPath);
    if (!file.valid() || !image->data() ||
        !osgDB::writeImageFile(*image, file.tempPath(), osgDB::Registry::instance()->getOptions()) ||
        !file.commit())
        _writeErrors.push_back("Failed writing " + fullPath);
    return result;
}
