#include <display/VertexNumber.h>

#include <framework/base/Util.h>

#include <osg/PolygonMode>
#include <osg/Program>
#include <osg/Viewport>
#include <osgText/Font>

#include <mutex>
#include <sstream>
#include <sys/stat.h>

namespace {

bool isFile(const std::string& path)
{
    struct stat info;
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

/// The font and state set of every label, made once for the process (labels may
/// first be made on a file operation's worker thread).
struct SharedLabelState
{
    osg::ref_ptr<osgText::Font> font;
    osg::ref_ptr<osg::StateSet> stateSet;
    std::mutex glyphMutex;
};

SharedLabelState& shared()
{
    static SharedLabelState* state = [] {
        auto* s = new SharedLabelState;
        const std::string file = VertexNumber::chooseFontFile(Util::getProgramDirectory());
        if (!file.empty()) s->font = osgText::readRefFontFile(file);
        if (!s->font) s->font = osgText::Font::getDefaultFont();
        osg::ref_ptr<osg::StateSet> set = new osg::StateSet;
        const auto protectedOn = osg::StateAttribute::ON | osg::StateAttribute::PROTECTED;
        const auto protectedOff = osg::StateAttribute::OFF | osg::StateAttribute::PROTECTED;
        set->setAttributeAndModes(new osg::PolygonMode(osg::PolygonMode::FRONT_AND_BACK, osg::PolygonMode::FILL),
                                  protectedOn);
        set->setMode(GL_DEPTH_TEST, protectedOff);
        set->setMode(GL_LIGHTING, protectedOff);
        set->setAttribute(new osg::Program, osg::StateAttribute::OVERRIDE);
        set->setTextureMode(0, GL_TEXTURE_2D, protectedOn);
        set->setMode(GL_BLEND, protectedOn);
        set->setRenderBinDetails(30, "RenderBin", osg::StateSet::USE_RENDERBIN_DETAILS);
        s->stateSet = set;
        return s;
    }();
    return *state;
}

} // namespace

std::string VertexNumber::chooseFontFile(const std::string& programDirectory)
{
    if (!programDirectory.empty() && isFile(programDirectory + "Montserrat-Medium.ttf"))
        return programDirectory + "Montserrat-Medium.ttf";
    for (const char* candidate : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                  "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"})
        if (isFile(candidate)) return candidate;
    return std::string();
}

VertexNumber::VertexNumber(const int& number) : _shrunk(false), _shrinkable(true)
{
    setUseDisplayList(false);
    setSupportsDisplayList(false);
    SharedLabelState& state = shared();
    setStateSet(state.stateSet.get());

    _glyphTexture = new osgText::GlyphTexture;
    _glyphTexture->setWrap(osg::Texture::WRAP_S, osg::Texture::CLAMP);
    _glyphTexture->setWrap(osg::Texture::WRAP_T, osg::Texture::CLAMP);
    std::ostringstream digits;
    digits << number;
    const std::string text = digits.str();
    _glyphTexture->setTextureSize(25 * static_cast<int>(text.size()), 24);
    {
        // Glyphs of one font are shared by every thread that makes labels.
        std::lock_guard<std::mutex> lock(state.glyphMutex);
        int x = 0;
        for (char c : text)
        {
            osgText::Glyph* glyph = state.font->getGlyph(osgText::FontResolution(24, 24), static_cast<unsigned char>(c));
            if (!glyph) continue;
            _glyphTexture->addGlyph(glyph, x, 0);
            x += glyph->s() + 2;
        }
    }
    const osg::Image* image = _glyphTexture->getImage();
    const float aspect = image && image->t() > 0 ? static_cast<float>(image->s()) / static_cast<float>(image->t()) : 1.0f;

    _quadVertices = new osg::Vec3Array;
    _quadVertices->push_back(osg::Vec3(0, 0, 0));
    _quadVertices->push_back(osg::Vec3(24 * aspect, 0, 0));
    _quadVertices->push_back(osg::Vec3(24 * aspect, 24, 0));
    _quadVertices->push_back(osg::Vec3(0, 24, 0));
    setVertexArray(_quadVertices.get());
    _quadTexCoords = new osg::Vec2Array;
    _quadTexCoords->push_back(osg::Vec2(0, 0));
    _quadTexCoords->push_back(osg::Vec2(1, 0));
    _quadTexCoords->push_back(osg::Vec2(1, 0.9f));
    _quadTexCoords->push_back(osg::Vec2(0, 0.9f));
    setTexCoordArray(0, _quadTexCoords.get());
    osg::ref_ptr<osg::Vec4Array> colour = new osg::Vec4Array;
    colour->push_back(osg::Vec4(0, 0, 0, 1));
    setColorArray(colour.get(), osg::Array::BIND_OVERALL);
    addPrimitiveSet(new osg::DrawArrays(GL_QUADS, 0, 4));
}

VertexNumber::VertexNumber(const VertexNumber& other)
    : osg::Geometry(other, osg::CopyOp::SHALLOW_COPY), _shrunk(false), _shrinkable(true),
      _glyphTexture(other._glyphTexture), _quadVertices(other._quadVertices), _quadTexCoords(other._quadTexCoords)
{
}

VertexNumber::~VertexNumber() = default;

void VertexNumber::computeMatrix(osg::Matrixd& matrix, osg::State& state) const
{
    const osg::Matrixd& mv = state.getModelViewMatrix();
    const osg::Matrixd& p = state.getProjectionMatrix();
    osg::Matrixd r = mv;
    r.setTrans(0, 0, 0);
    osg::Matrixd rInv = osg::Matrixd::inverse(r);
    osg::Matrixd m = rInv;
    m.postMult(osg::Matrixd::translate(osg::Vec3d(_position)));
    m.postMult(mv);
    int w = 1280, h = 1024;
    if (const osg::Viewport* viewport = state.getCurrentViewport())
    {
        w = static_cast<int>(viewport->width());
        h = static_cast<int>(viewport->height());
    }
    const float p00 = static_cast<float>(p(0, 0) * w * 0.5);
    const float p20 = static_cast<float>(p(2, 0) * w * 0.5 + p(2, 3) * w * 0.5);
    const osg::Vec3f s0(static_cast<float>(m(0, 0) * p00 + m(0, 2) * p20), static_cast<float>(m(1, 0) * p00 + m(1, 2) * p20),
                        static_cast<float>(m(2, 0) * p00 + m(2, 2) * p20));
    const float p11 = static_cast<float>(p(1, 1) * h * 0.5);
    const float p21 = static_cast<float>(p(2, 1) * h * 0.5 + p(2, 3) * h * 0.5);
    const osg::Vec3f s1(static_cast<float>(m(0, 1) * p11 + m(0, 2) * p21), static_cast<float>(m(1, 1) * p11 + m(1, 2) * p21),
                        static_cast<float>(m(2, 1) * p11 + m(2, 2) * p21));
    const float wScale = static_cast<float>((m(3, 2) * p(2, 3) + m(3, 3) * p(3, 3)) * 0.701);
    float pv = 24.0f * s1.length() / wScale;
    float ph = 24.0f * s0.length() / wScale;
    if (pv == 0.0f) pv = 1.0f;
    if (ph == 0.0f) ph = 1.0f;
    matrix.makeIdentity();
    matrix.postMult(osg::Matrixd::scale(24.0 / ph, p11 < 0 ? -24.0 / pv : 24.0 / pv, 1.0));
    matrix.postMult(rInv);
    matrix.postMult(osg::Matrixd::translate(osg::Vec3d(_position)));
}

void VertexNumber::drawImplementation(osg::RenderInfo& renderInfo) const
{
    osg::State& state = *renderInfo.getState();
    const osg::Matrixd modelView = state.getModelViewMatrix();
    osg::Matrixd label;
    computeMatrix(label, state);
    label.postMult(modelView);
    state.applyModelViewMatrix(label);
    if (state.getUseModelViewAndProjectionUniforms()) state.applyModelViewAndProjectionUniformsIfRequired();
    state.Normal(0.0f, 0.0f, 1.0f);

    const bool useBuffers = state.useVertexBufferObject(_supportsVertexBufferObjects && _useVertexBufferObjects);
    const bool useArrayObjects = useBuffers && state.useVertexArrayObject(_useVertexArrayObject);
    osg::VertexArrayState* arrays = state.getCurrentVertexArrayState();
    if (arrays && (!useBuffers || !useArrayObjects || arrays->getRequiresSetArrays()))
    {
        arrays->lazyDisablingOfVertexAttributes();
        arrays->setVertexArray(state, _quadVertices.get());
        arrays->setTexCoordArray(state, 0, _quadTexCoords.get());
        arrays->applyDisablingOfVertexAttributes(state);
    }
    if (_glyphTexture.valid()) state.applyTextureAttribute(0, _glyphTexture.get());
    osg::Geometry::drawImplementation(renderInfo);
    if (useBuffers && !useArrayObjects)
    {
        state.unbindVertexBufferObject();
        state.unbindElementBufferObject();
    }
    state.applyModelViewMatrix(modelView);
    if (state.getUseModelViewAndProjectionUniforms()) state.applyModelViewAndProjectionUniformsIfRequired();
}

osg::BoundingBox VertexNumber::computeBoundingBox() const
{
    const osg::Vec3f e(0.1f, 0.1f, 0.1f);
    return osg::BoundingBox(_position - e, _position + e);
}

void VertexNumber::accept(osg::Drawable::ConstAttributeFunctor& functor) const
{
    if (!_quadVertices) return;
    functor.apply(osg::Drawable::VERTICES, _quadVertices->size(), &_quadVertices->front());
    if (_quadTexCoords) functor.apply(osg::Drawable::TEXTURE_COORDS_0, _quadTexCoords->size(), &_quadTexCoords->front());
}
