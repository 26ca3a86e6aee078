// -*- c++ -*-
#ifndef ZELK_DISPLAY_VERTEXNUMBER
#define ZELK_DISPLAY_VERTEXNUMBER 1

#include <osg/Geometry>
#include <osg/Matrixd>
#include <osg/State>
#include <osg/Vec3d>
#include <osg/Vec3f>
#include <osgText/Glyph>

#include <string>

/// The label of one vertex index: black digits on one textured quad that face the
/// viewer and keep their size on screen, standing at the vertex.
///
/// Prototypes (one per number) hold the digits' texture; the labels shown are copies
/// that share it.
class VertexNumber : public osg::Geometry
{
public:
    /// A prototype: the digits of `number` drawn into a texture of their own.
    explicit VertexNumber(const int& number);
    /// A label for display: shares the prototype's texture, arrays and state; at the
    /// origin, not shrunk, shrinkable.
    VertexNumber(const VertexNumber& other);

    void setPosition(const osg::Vec3f& position) { _position = position; dirtyBound(); }
    osg::Vec3f getPosition() const { return _position; }
    void setCenter(const osg::Vec3d& center) { _center = center; }
    osg::Vec3d& getCenter() { return _center; }
    bool isShrunk() const { return _shrunk; }
    void setShrunk(bool on) { _shrunk = on; }
    bool isShrinkable() const { return _shrinkable; }
    void disableShrinking() { _shrinkable = false; }

    osgText::GlyphTexture* getGlyphTexture() const { return _glyphTexture.get(); }
    const osg::Vec3Array* getQuadVertices() const { return _quadVertices.get(); }

    /// The label's own transform for the state's current view: screen-sized digits
    /// 24 pixels high, facing the viewer, at the position.
    void computeMatrix(osg::Matrixd& matrix, osg::State& state) const;

    void accept(osg::Drawable::ConstAttributeFunctor& functor) const override;
    osg::BoundingBox computeBoundingBox() const override;
    void drawImplementation(osg::RenderInfo& renderInfo) const override;

    /// The file the labels' digits come from: the program's own font file when it
    /// is there, else an installed DejaVu font; empty for the library's default font.
    static std::string chooseFontFile(const std::string& programDirectory);

protected:
    ~VertexNumber() override;

    osg::Vec3f _position;
    osg::Vec3d _center;
    bool _shrunk;
    bool _shrinkable;
    osg::ref_ptr<osgText::GlyphTexture> _glyphTexture;
    osg::ref_ptr<osg::Vec3Array> _quadVertices;
    osg::ref_ptr<osg::Vec2Array> _quadTexCoords;
};

#endif
