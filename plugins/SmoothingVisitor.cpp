#include <plugins/SmoothingVisitor.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/PrimitiveSet>

#include <algorithm>

namespace zelk {

namespace {

// Finds the largest vertex number the primitives name: OpenSceneGraph's
// smoothing writes normals at those numbers without checking them.
class MaxIndexFunctor : public osg::PrimitiveIndexFunctor
{
public:
    void setVertexArray(unsigned int, const osg::Vec2*) override {}
    void setVertexArray(unsigned int, const osg::Vec3*) override {}
    void setVertexArray(unsigned int, const osg::Vec4*) override {}
    void setVertexArray(unsigned int, const osg::Vec2d*) override {}
    void setVertexArray(unsigned int, const osg::Vec3d*) override {}
    void setVertexArray(unsigned int, const osg::Vec4d*) override {}
    void drawArrays(GLenum, GLint first, GLsizei count) override
    {
        if (count <= 0) return;
        if (first < 0) bad = true;
        end = std::max(end, static_cast<uint64_t>(std::max(first, 0)) + static_cast<uint64_t>(count));
    }
    void drawElements(GLenum, GLsizei count, const GLubyte* indices) override { elements(count, indices); }
    void drawElements(GLenum, GLsizei count, const GLushort* indices) override { elements(count, indices); }
    void drawElements(GLenum, GLsizei count, const GLuint* indices) override { elements(count, indices); }

    bool bad = false;
    uint64_t end = 0;

private:
    template <typename T>
    void elements(GLsizei count, const T* indices)
    {
        for (GLsizei i = 0; indices && i < count; ++i) end = std::max(end, static_cast<uint64_t>(indices[i]) + 1);
    }
};

bool canSmooth(const osg::Geometry& geometry)
{
    const osg::Vec3Array* vertices = dynamic_cast<const osg::Vec3Array*>(geometry.getVertexArray());
    if (!vertices) return false;
    MaxIndexFunctor functor;
    for (unsigned int i = 0; i < geometry.getNumPrimitiveSets(); ++i)
        if (const osg::PrimitiveSet* primitives = geometry.getPrimitiveSet(i)) primitives->accept(functor);
    return !functor.bad && functor.end <= vertices->size();
}

} // namespace

void SmoothingVisitor::apply(osg::Geode& geode)
{
    for (unsigned int i = 0; i < geode.getNumDrawables(); ++i)
        if (osg::Geometry* geometry = geode.getDrawable(i) ? geode.getDrawable(i)->asGeometry() : nullptr)
            apply(*geometry);
}

void SmoothingVisitor::apply(osg::Geometry& geometry)
{
    // Geometry the writer cannot use is left alone; it is skipped when collected.
    if (!dynamic_cast<osg::Vec3Array*>(geometry.getNormalArray()) && canSmooth(geometry))
        smooth(geometry, getCreaseAngle());
}

} // namespace zelk
