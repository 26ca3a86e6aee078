#include <viewport/ViewportBackground.h>

#include <osg/GL>
#include <osg/RenderInfo>
#include <osg/State>

#include <array>
#include <vector>

namespace {

/// Builds an RGBA glyph from rows drawn top row first: '#' in the glyph's colour,
/// '.' transparent; every transparent pixel next to the glyph becomes opaque black,
/// so the glyph reads on any background.
std::vector<unsigned char> makeGlyph(const std::vector<const char*>& rows, const osg::Vec3ub& colour)
{
    const int size = static_cast<int>(rows.size());
    auto inGlyph = [&](int column, int row) {
        return column >= 0 && row >= 0 && column < size && row < size && rows[row][column] == '#';
    };
    std::vector<unsigned char> pixels(static_cast<size_t>(size) * size * 4, 0);
    for (int row = 0; row < size; ++row)
        for (int column = 0; column < size; ++column)
        {
            // Images are drawn from the bottom row up.
            unsigned char* p = &pixels[(static_cast<size_t>(size - 1 - row) * size + column) * 4];
            if (inGlyph(column, row))
            {
                p[0] = colour.r();
                p[1] = colour.g();
                p[2] = colour.b();
                p[3] = 255;
                continue;
            }
            for (int dy = -1; dy <= 1 && p[3] == 0; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (inGlyph(column + dx, row + dy))
                    {
                        p[3] = 255;
                        break;
                    }
        }
    return pixels;
}

struct Glyphs
{
    std::array<std::vector<unsigned char>, 6> images;
    Glyphs()
    {
        const osg::Vec3ub white(255, 255, 255);
        images[ViewportBackground::PIVOT_MARKER] =
            makeGlyph({".............", ".####...####.", ".#.........#.", ".#.........#.", ".#.........#.",
                       ".............", ".............", ".............", ".#.........#.", ".#.........#.",
                       ".#.........#.", ".####...####.", "............."},
                      white);
        images[ViewportBackground::LABEL_X] = makeGlyph(
            {"........", ".#....#.", "..#..#..", "...##...", "...##...", "..#..#..", ".#....#.", "........"},
            osg::Vec3ub(64, 64, 255));
        images[ViewportBackground::LABEL_Y] = makeGlyph(
            {"........", ".#....#.", "..#..#..", "...##...", "...##...", "...##...", "...##...", "........"},
            osg::Vec3ub(255, 64, 64));
        images[ViewportBackground::LABEL_Z] = makeGlyph(
            {"........", ".######.", ".....#..", "....#...", "...#....", "..#.....", ".######.", "........"},
            osg::Vec3ub(64, 255, 64));
        images[ViewportBackground::LETTER_P] = makeGlyph(
            {"........", ".####...", ".#...#..", ".#...#..", ".####...", ".#......", ".#......", "........"}, white);
        images[ViewportBackground::LETTER_O] = makeGlyph(
            {"........", "..###...", ".#...#..", ".#...#..", ".#...#..", ".#...#..", "..###...", "........"}, white);
    }
};

const Glyphs& glyphs()
{
    static const Glyphs instance;
    return instance;
}

void drawGlyph(ViewportBackground::Glyph which, float x, float y)
{
    int size = 0;
    const unsigned char* pixels = ViewportBackground::glyph(which, &size);
    glRasterPos2f(x, y);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glDrawPixels(size, size, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}

/// Window pixels from (0, 0) at the bottom left to (w, h); the matrices are pushed.
void beginWindowPixels(const osg::Viewport& viewport)
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, viewport.width(), 0.0, viewport.height(), -100.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glViewport(static_cast<GLint>(viewport.x()), static_cast<GLint>(viewport.y()),
               static_cast<GLsizei>(viewport.width()), static_cast<GLsizei>(viewport.height()));
}

void endWindowPixels()
{
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

/// Immediate-mode drawing starts from the default state (no program, no texture).
/// What it changes is pushed here and popped by restoreState, so that the scene's
/// state tracking still holds the modes as they are.
void resetState(osg::RenderInfo& renderInfo)
{
    if (osg::State* state = renderInfo.getState())
    {
        state->apply();
        state->disableAllVertexArrays();
    }
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
}

/// Puts back every mode resetState found, so the next drawable sees the modes its
/// state sets give and not what the immediate-mode drawing left; the attributes
/// (viewport, matrices, line width, ...) are applied afresh.
void restoreState(osg::RenderInfo& renderInfo)
{
    glPopClientAttrib();
    glPopAttrib();
    if (osg::State* state = renderInfo.getState()) state->dirtyAllAttributes();
}

void lineLoop(const std::vector<osg::Vec2f>& points)
{
    glBegin(GL_LINE_LOOP);
    for (const auto& p : points) glVertex2f(p.x(), p.y());
    glEnd();
}

void line(float x0, float y0, float x1, float y1)
{
    glVertex2f(x0, y0);
    glVertex2f(x1, y1);
}

} // namespace

ViewportBackground::ViewportBackground()
    : backgroundTop(0.325f, 0.451f, 0.737f), backgroundBottom(0.718f, 0.82f, 0.91f)
{
}

const unsigned char* ViewportBackground::glyph(Glyph which, int* size)
{
    const std::vector<unsigned char>& image = glyphs().images[which];
    if (size) *size = which == PIVOT_MARKER ? 13 : 8;
    return image.data();
}

osg::Vec3f ViewportBackground::axesOrigin(int position, int w, int h)
{
    switch (position)
    {
    case 1: return osg::Vec3f(w - 50.0f, h - 50.0f, 0.0f);
    case 2: return osg::Vec3f(50.0f, 50.0f, 0.0f);
    case 3: return osg::Vec3f(w - 50.0f, 50.0f, 0.0f);
    default: return osg::Vec3f(50.0f, h - 50.0f, 0.0f);
    }
}

void ViewportBackground::drawBackground(osg::RenderInfo& renderInfo, const osg::Viewport& viewport) const
{
    const float w = static_cast<float>(viewport.width());
    const float h = static_cast<float>(viewport.height());
    resetState(renderInfo);
    beginWindowPixels(viewport);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glBegin(GL_QUADS);
    glColor3fv(backgroundBottom.ptr());
    glVertex2f(0.0f, 0.0f);
    glVertex2f(w, 0.0f);
    glColor3fv(backgroundTop.ptr());
    glVertex2f(w, h);
    glVertex2f(0.0f, h);
    glEnd();
    endWindowPixels();
    restoreState(renderInfo);
}

void ViewportBackground::drawOverlays(osg::RenderInfo& renderInfo, const osg::Viewport& viewport,
                                      const osg::Camera* camera)
{
    const int wi = static_cast<int>(viewport.width());
    const int hi = static_cast<int>(viewport.height());
    const float w = static_cast<float>(wi);
    const float h = static_cast<float>(hi);
    resetState(renderInfo);
    // The capture holds background and scene only: it is read before any overlay.
    if (capture.isRequested())
    {
        capture.captureIfRequested(static_cast<int>(viewport.x()), static_cast<int>(viewport.y()), wi, hi);
    }

    beginWindowPixels(viewport);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_LINE_STIPPLE);
    glDisable(GL_LINE_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(1.0f);

    if (rubberStart && rubberEnd)
    {
        const float* a = rubberStart;
        const float* b = rubberEnd;
        glColor3f(0.0f, 0.0f, 0.0f);
        lineLoop({{a[0] + 1, a[1] - 1}, {b[0] + 1, a[1] - 1}, {b[0] + 1, b[1] - 1}, {a[0] + 1, b[1] - 1}});
        glColor3f(1.0f, 1.0f, 1.0f);
        lineLoop({{a[0], a[1]}, {b[0], a[1]}, {b[0], b[1]}, {a[0], b[1]}});
    }

    if (camera)
    {
        if (pivotShown && camera->getViewport())
        {
            const osg::Matrixd toWindow =
                camera->getViewMatrix() * camera->getProjectionMatrix() * camera->getViewport()->computeWindowMatrix();
            const osg::Vec3d p = osg::Vec3d(pivot) * toWindow;
            drawGlyph(PIVOT_MARKER, static_cast<float>(p.x() - viewport.x()) - 6.0f,
                      static_cast<float>(p.y() - viewport.y()) - 6.0f);
        }
        glEnable(GL_DEPTH_TEST);
        if (toolOverlay) toolOverlay(renderInfo);
    }

    glDisable(GL_DEPTH_TEST);
    glLineWidth(1.0f);
    glColor3f(0.85f, 0.85f, 0.85f);
    lineLoop({{1, 1}, {w - 1, 1}, {w - 1, h - 1}, {1, h - 1}});
    glColor3f(0.5f, 0.5f, 0.5f);
    lineLoop({{0, 0}, {w, 0}, {w, h}, {0, h}});

    if (active)
    {
        glLineWidth(2.0f);
        glBegin(GL_LINE_LOOP);
        const osg::Vec3f bottom = osg::Vec3f(1, 1, 1) - backgroundBottom;
        const osg::Vec3f top = osg::Vec3f(1, 1, 1) - backgroundTop;
        glColor3fv(bottom.ptr());
        glVertex2f(2, 2);
        glVertex2f(w - 2, 2);
        glColor3fv(top.ptr());
        glVertex2f(w - 2, h - 2);
        glVertex2f(2, h - 2);
        glEnd();
    }

    if (axesPosition != 4 && camera) drawAxes(wi, hi, *camera);

    if (showProjectionIcon)
    {
        glDisable(GL_DEPTH_TEST);
        drawGlyph(orthographic ? LETTER_O : LETTER_P, w - 13, h - 13);
    }

    if (gridShown) drawGridIcon(hi);

    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LINE_STIPPLE);
    glLineWidth(1.0f);
    endWindowPixels();
    restoreState(renderInfo);
}

void ViewportBackground::drawAxes(int wi, int hi, const osg::Camera& camera) const
{
    const osg::Vec3f o = axesOrigin(axesPosition, wi, hi);
    osg::Matrixd rotation;
    rotation.makeRotate(camera.getInverseViewMatrix().getRotate());
    // The world axes as the camera sees them.
    const osg::Vec3f axes[3] = {osg::Vec3f(rotation * osg::Vec3f(1, 0, 0)) * 25.0f,
                                osg::Vec3f(rotation * osg::Vec3f(0, 1, 0)) * 25.0f,
                                osg::Vec3f(rotation * osg::Vec3f(0, 0, 1)) * 25.0f};
    const osg::Vec3f colours[3] = {osg::Vec3f(0, 0, 1), osg::Vec3f(1, 0, 0), osg::Vec3f(0, 1, 0)};
    const Glyph labels[3] = {LABEL_X, LABEL_Y, LABEL_Z};

    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(1.5f);
    glColor3f(0.85f, 0.85f, 0.85f);
    glBegin(GL_LINES);
    for (const osg::Vec3f& axis : axes)
    {
        glVertex3fv(o.ptr());
        glVertex3fv((o + axis).ptr());
    }
    glEnd();

    glLineWidth(1.0f);
    const float k = 0.15f;
    for (int i = 0; i < 3; ++i)
    {
        const osg::Vec3f tip = o + axes[i];
        const osg::Vec3f& u = axes[i == 0 ? 1 : 0];
        const osg::Vec3f& v = axes[i == 2 ? 1 : 2];
        const osg::Vec3f corners[4] = {tip - u * k - v * k, tip - u * k + v * k, tip + u * k + v * k,
                                       tip + u * k - v * k};
        glBegin(GL_QUADS);
        glColor3fv((colours[i] * 0.5f).ptr());
        for (const auto& corner : corners) glVertex3fv(corner.ptr());
        glEnd();
        glBegin(GL_TRIANGLE_FAN);
        glColor3fv(colours[i].ptr());
        glVertex3fv((o + axes[i] * 1.4f).ptr());
        const float shades[4] = {0.5f, 0.7f, 0.5f, 0.7f};
        for (int c = 0; c < 4; ++c)
        {
            glColor3fv((colours[i] * shades[c]).ptr());
            glVertex3fv(corners[c].ptr());
        }
        glEnd();
    }

    glDisable(GL_DEPTH_TEST);
    for (int i = 0; i < 3; ++i)
    {
        const osg::Vec3f at = o + axes[i] + axes[i] * 0.6f;
        drawGlyph(labels[i], at.x() - 3.0f, at.y() - 3.0f);
    }

    glEnable(GL_POINT_SMOOTH);
    glPointSize(6.0f);
    glColor3f(0.6f, 0.6f, 0.6f);
    glBegin(GL_POINTS);
    glVertex3fv(o.ptr());
    glEnd();
    glPointSize(3.0f);
    glColor3f(1.0f, 1.0f, 1.0f);
    glBegin(GL_POINTS);
    glVertex3fv(o.ptr());
    glEnd();
    glDisable(GL_POINT_SMOOTH);
}

void ViewportBackground::drawGridIcon(int hi) const
{
    const float h = static_cast<float>(hi);
    glColor3f(gridColor.r(), gridColor.g(), gridColor.b());
    glBegin(GL_LINES);
    for (float x : {7.0f, 11.0f, 19.0f, 23.0f}) line(x, h - 7, x, h - 23);
    line(7, h - 7, 24, h - 7);
    for (float y : {11.0f, 19.0f, 23.0f}) line(7, h - y, 23, h - y);
    glEnd();
    glColor3f(gridAxisColor.r(), gridAxisColor.g(), gridAxisColor.b());
    glBegin(GL_LINES);
    line(15, h - 6, 15, h - 23);
    line(7, h - 15, 24, h - 15);
    glEnd();
}

namespace {

class BackgroundCallback : public osg::Camera::DrawCallback
{
public:
    explicit BackgroundCallback(ViewportBackground* background) : _background(background) {}
    void operator()(osg::RenderInfo& renderInfo) const override
    {
        const osg::Camera* camera = renderInfo.getCurrentCamera();
        if (camera && camera->getViewport()) _background->drawBackground(renderInfo, *camera->getViewport());
    }

private:
    ViewportBackground* _background;
};

class OverlayCallback : public osg::Camera::DrawCallback
{
public:
    explicit OverlayCallback(ViewportBackground* background) : _background(background) {}
    void operator()(osg::RenderInfo& renderInfo) const override
    {
        const osg::Camera* camera = renderInfo.getCurrentCamera();
        if (camera && camera->getViewport()) _background->drawOverlays(renderInfo, *camera->getViewport(), camera);
    }

private:
    ViewportBackground* _background;
};

} // namespace

void ViewportBackground::install(osg::Camera* camera)
{
    if (!camera) return;
    camera->setClearMask(GL_DEPTH_BUFFER_BIT);
    camera->setPreDrawCallback(new BackgroundCallback(this));
    camera->setFinalDrawCallback(new OverlayCallback(this));
}

void ViewportBackground::uninstall(osg::Camera* camera)
{
    if (!camera) return;
    camera->setPreDrawCallback(nullptr);
    camera->setFinalDrawCallback(nullptr);
}
