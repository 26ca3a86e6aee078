// The UV editor's 2D view: projection, background, overlay, picking and the drags
// that select, move, scale and rotate texture coordinates.
#include <tools/ModifyUvViewport.h>

#include <viewport/ViewportHooks.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <display/FaceDisplayClasses.h>
#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/Preferences.h>

#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <FL/Fl.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>
#include <FL/gl.h>

#include <osg/FrameStamp>
#include <osg/GLExtensions>
#include <osg/Matrixd>
#include <osgUtil/SceneView>

#include <algorithm>
#include <cmath>

// Named: the unity build joins this file with the other tools' files.
namespace modifyuvviewport {

/// The rotate cursor: a circular arrow, black with a white rim.
Fl_RGB_Image* makeRotateCursor()
{
    static unsigned char pixels[32 * 32 * 4];
    auto set = [](int x, int y, unsigned char v) {
        if (x < 0 || y < 0 || x >= 32 || y >= 32) return;
        unsigned char* p = pixels + (y * 32 + x) * 4;
        p[0] = p[1] = p[2] = v;
        p[3] = 255;
    };
    for (int pass = 0; pass < 2; ++pass)
        for (int a = 30; a < 330; ++a)
        {
            const double r = a * M_PI / 180.0;
            const int x = 15 + static_cast<int>(std::lround(10 * std::cos(r)));
            const int y = 15 - static_cast<int>(std::lround(10 * std::sin(r)));
            if (pass == 0)
                for (int dx = -1; dx <= 1; ++dx)
                    for (int dy = -1; dy <= 1; ++dy) set(x + dx, y + dy, 255);
            else set(x, y, 0);
        }
    for (int i = 0; i < 5; ++i)
    {
        set(24 - i, 10 - i, 0);
        set(24 + i, 10 - i, 0);
    }
    return new Fl_RGB_Image(pixels, 32, 32, 4);
}

/// The texture coordinates of `face` on `layer`, rewritten where its polygon holds
/// them in the display's arrays; false (nothing written) where the display shows the
/// face otherwise (copies, subfaces, labels, shrunk, hidden), so that it is built
/// again instead.
bool rewriteDisplayTexCoords(Sync& sync, fltapi::FaceRecord& face, int layer)
{
    if (sync.getShrinkFactor() > 0 || sync.getTranslateFlag()) return false;
    ZelkPolygon* polygon = sync.getFaceNode(&face);
    fltapi::VertexListRecord* list = face.getVertexList();
    if (!polygon || !list || polygon->isHidden()) return false;
    if (auto* data = dynamic_cast<FaceUserData*>(polygon->findUserData()))
        if (!data->subPolygons.empty() || !data->replicas.empty() || !data->labels.empty() ||
            !data->attachedNodes.empty())
            return false;
    osg::Geometry* geometry = polygon->getGeometry();
    if (!geometry) return false;
    const unsigned unit = layer == 0 ? 0u : sync.getLayerTextureUnit(layer, geometry->getStateSet());
    auto* uvs = dynamic_cast<osg::Vec2Array*>(geometry->getTexCoordArray(unit));
    const int n = list->getNumVertices();
    if (!uvs || polygon->getCount() != n || polygon->getFirst() < 0 ||
        static_cast<size_t>(polygon->getFirst()) + static_cast<size_t>(n) > uvs->size())
        return false;
    const std::vector<osg::Vec2f> layerUvs = layer == 0 ? std::vector<osg::Vec2f>() : face.getLayerUvs(layer);
    for (int i = 0; i < n; ++i)
    {
        osg::Vec2f uv;
        if (layer == 0)
        {
            const fltapi::Record* vertex = list->getVertex(i);
            if (const auto* t = dynamic_cast<const fltapi::TextureVertexRecord*>(vertex)) uv = t->getUv();
            else if (const auto* nt = dynamic_cast<const fltapi::NormalTextureVertexRecord*>(vertex)) uv = nt->getUv();
        }
        else if (static_cast<size_t>(i) < layerUvs.size())
            uv = layerUvs[static_cast<size_t>(i)];
        (*uvs)[static_cast<size_t>(polygon->getFirst() + i)] = uv;
    }
    uvs->dirty();
    return true;
}

/// The selected records of every node kind the editor shows.
template <class F>
void eachSelectedNode(SelectionSet& set, F&& f)
{
    auto visit = [&](const auto* kind) {
        if (kind)
            for (const auto& record : kind->getRecords()) f(*record);
    };
    visit(dynamic_cast<const FaceSelection*>(set.getSelection(typeid(FaceSelection))));
    visit(dynamic_cast<const ObjectSelection*>(set.getSelection(typeid(ObjectSelection))));
    visit(dynamic_cast<const GroupSelection*>(set.getSelection(typeid(GroupSelection))));
    visit(dynamic_cast<const HeaderSelection*>(set.getSelection(typeid(HeaderSelection))));
    visit(dynamic_cast<const LodSelection*>(set.getSelection(typeid(LodSelection))));
    visit(dynamic_cast<const DofSelection*>(set.getSelection(typeid(DofSelection))));
    visit(dynamic_cast<const SwitchSelection*>(set.getSelection(typeid(SwitchSelection))));
}

/// The 13 x 13 pivot icon: a black ring with an orange centre.
void drawPivotIcon(float x, float y)
{
    static unsigned char pixels[13 * 13 * 4];
    static bool made = false;
    if (!made)
    {
        made = true;
        for (int j = 0; j < 13; ++j)
            for (int i = 0; i < 13; ++i)
            {
                const double d = std::hypot(i - 6.0, j - 6.0);
                unsigned char* p = pixels + (j * 13 + i) * 4;
                if (d <= 2.5) p[0] = 204, p[1] = 128, p[2] = 0, p[3] = 255;
                else if (d >= 4.5 && d <= 6.2) p[0] = p[1] = p[2] = 0, p[3] = 255;
                else p[3] = 0;
            }
    }
    glRasterPos2f(x - 6, y - 6);
    glDrawPixels(13, 13, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}

} // namespace modifyuvviewport

using namespace modifyuvviewport;

ModifyUvViewport::ModifyUvViewport(int w, int h)
    // With a position: a window inside the group being built, not a window of its own.
    : Fl_Gl_Window(0, 0, w, h), baseWidth(w), baseHeight(h),
      minZoom(std::max(10.0 / std::max(h, 1), 10.0 / std::max(w, 1)))
{
    mode(FL_RGB | FL_DOUBLE | FL_DEPTH);
    rotateCursorImage = makeRotateCursor();
}

ModifyUvViewport::~ModifyUvViewport()
{
    if (sceneView.valid() && shown() && context() && !zelk::frameworkHooks().isScriptMode())
    {
        make_current();
        sceneView->releaseAllGLObjects();
        const osg::NotifySeverity level = osg::getNotifyLevel();
        osg::setNotifyLevel(osg::ALWAYS);
        osg::flushAllDeletedGLObjects(sceneView->getState()->getContextID());
        osg::setNotifyLevel(level);
    }
    delete rotateCursorImage;
}

void ModifyUvViewport::setSceneView(osgUtil::SceneView* view)
{
    sceneView = view;
    extensionsReady = false;
    updateTextureQuad();
    updateProjection();
}

void ModifyUvViewport::halfSize(double& hu, double& hv) const
{
    const double bw = baseWidth < 2 ? 1 : baseWidth, bh = baseHeight < 2 ? 1 : baseHeight;
    hu = 0.5 * zoom * w() / bw;
    hv = 0.5 * zoom * h() / bh;
}

double ModifyUvViewport::pickWidening() const { return Preferences::instance()->pickTolerance + 4; }

double ModifyUvViewport::tolerance() const { return Preferences::instance()->getTolerance(); }

osg::Vec2f ModifyUvViewport::toTexture(int x, int y) const
{
    double hu, hv;
    halfSize(hu, hv);
    const double fx = w() > 0 ? static_cast<double>(x) / w() : 0.0;
    const double fy = h() > 0 ? static_cast<double>(h() - y) / h() : 0.0;
    return osg::Vec2f(static_cast<float>(centreU - hu + fx * 2 * hu + 0.5),
                      static_cast<float>(centreV - hv + fy * 2 * hv + 0.5));
}

osg::Vec2f ModifyUvViewport::toWindow(const osg::Vec2f& uv) const
{
    double hu, hv;
    halfSize(hu, hv);
    const double fx = (uv.x() - 0.5 - (centreU - hu)) / (2 * hu);
    const double fy = (uv.y() - 0.5 - (centreV - hv)) / (2 * hv);
    return osg::Vec2f(static_cast<float>(fx * w()), static_cast<float>(h() - fy * h()));
}

osg::Vec2f ModifyUvViewport::pixelsToTexture(int dx, int dy) const
{
    const double bw = baseWidth < 2 ? 1 : baseWidth, bh = baseHeight < 2 ? 1 : baseHeight;
    return osg::Vec2f(static_cast<float>(dx * zoom / bw), static_cast<float>(dy * zoom / bh));
}

void ModifyUvViewport::updateTextureQuad()
{
    if (!textureGeometry) return;
    double hu, hv;
    halfSize(hu, hv);
    auto* vertices = dynamic_cast<osg::Vec3Array*>(textureGeometry->getVertexArray());
    auto* uvs = dynamic_cast<osg::Vec2Array*>(textureGeometry->getTexCoordArray(0));
    if (!vertices || !uvs || vertices->size() < 4 || uvs->size() < 4) return;
    const float u0 = static_cast<float>(centreU - hu), u1 = static_cast<float>(centreU + hu);
    const float v0 = static_cast<float>(centreV - hv), v1 = static_cast<float>(centreV + hv);
    (*vertices)[0].set(u0, v0, 0);
    (*vertices)[1].set(u1, v0, 0);
    (*vertices)[2].set(u1, v1, 0);
    (*vertices)[3].set(u0, v1, 0);
    for (int i = 0; i < 4; ++i) (*uvs)[static_cast<size_t>(i)].set((*vertices)[static_cast<size_t>(i)].x() + 0.5f,
                                                                   (*vertices)[static_cast<size_t>(i)].y() + 0.5f);
    vertices->dirty();
    uvs->dirty();
    textureGeometry->dirtyDisplayList();
    textureGeometry->dirtyBound();
}

void ModifyUvViewport::updateProjection()
{
    if (!sceneView) return;
    double hu, hv;
    halfSize(hu, hv);
    sceneView->setProjectionMatrixAsOrtho2D(centreU - hu, centreU + hu, centreV - hv, centreV + hv);
}

void ModifyUvViewport::resize(int x, int y, int w, int h)
{
    Fl_Gl_Window::resize(x, y, w, h);
    if (!sceneView) return;
    updateTextureQuad();
    updateProjection();
    sceneView->setViewport(0, 0, w, h);
}

void ModifyUvViewport::draw()
{
    if (!sceneView) return;
    if (!extensionsReady)
    {
        // The scene view draws in FLTK's context, which OpenSceneGraph did not make.
        sceneView->getState()->initializeExtensionProcs();
        extensionsReady = true;
    }
    if (!sceneView->getFrameStamp()) sceneView->setFrameStamp(new osg::FrameStamp);
    osg::FrameStamp* stamp = sceneView->getFrameStamp();
    stamp->setFrameNumber(stamp->getFrameNumber() + 1);
    sceneView->setViewport(0, 0, w(), h());
    updateProjection();
    sceneView->update();
    sceneView->cull();
    drawBackground();
    sceneView->draw();
    drawOverlay();
}

void ModifyUvViewport::drawBackground()
{
    const int ww = std::max(w(), 1), hh = std::max(h(), 1);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    if (const osg::GLExtensions* extensions = sceneView->getState()->get<osg::GLExtensions>())
        extensions->glUseProgram(0);
    glViewport(0, 0, ww, hh);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, ww, 0, hh, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glShadeModel(GL_FLAT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    const double f = 8.0 * std::max(static_cast<double>(hh) / std::max(baseHeight, 1),
                                    static_cast<double>(ww) / std::max(baseWidth, 1));
    const double s = std::max(ww, hh) / f;
    const int n = static_cast<int>(std::ceil(f + 1));
    glBegin(GL_QUADS);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
        {
            const float grey = (i % 2) != (j % 2) ? 0.6f : 0.3f;
            glColor3f(grey, grey, grey);
            const float x0 = static_cast<float>(i * s), y0 = static_cast<float>(j * s);
            const float x1 = static_cast<float>((i + 1) * s), y1 = static_cast<float>((j + 1) * s);
            glVertex2f(x0, y0);
            glVertex2f(x1, y0);
            glVertex2f(x1, y1);
            glVertex2f(x0, y1);
        }
    glEnd();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}

void ModifyUvViewport::drawOverlay()
{
    if (!rubberStart && !pivotMarker) return;
    const int ww = std::max(w(), 1), hh = std::max(h(), 1);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    if (const osg::GLExtensions* extensions = sceneView->getState()->get<osg::GLExtensions>())
        extensions->glUseProgram(0);
    glViewport(0, 0, ww, hh);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, ww, 0, hh, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_LINE_STIPPLE);
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(1);
    if (rubberStart && rubberEnd)
    {
        const float x0 = rubberStart->x(), y0 = hh - rubberStart->y(), x1 = rubberEnd->x(), y1 = hh - rubberEnd->y();
        for (int pass = 0; pass < 2; ++pass)
        {
            const float o = pass == 0 ? 1.0f : 0.0f;
            glColor3f(pass == 0 ? 0.0f : 1.0f, pass == 0 ? 0.0f : 1.0f, pass == 0 ? 0.0f : 1.0f);
            glBegin(GL_LINE_LOOP);
            glVertex2f(x0 + o, y0 - o);
            glVertex2f(x1 + o, y0 - o);
            glVertex2f(x1 + o, y1 - o);
            glVertex2f(x0 + o, y1 - o);
            glEnd();
        }
    }
    if (pivotMarker) drawPivotIcon(pivotMarker->x(), hh - pivotMarker->y());
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}

void ModifyUvViewport::fitView(const osg::Vec2f& min, const osg::Vec2f& max)
{
    centreU = (min.x() + max.x() - 1) / 2.0;
    centreV = (min.y() + max.y() - 1) / 2.0;
    const double bh = baseHeight < 2 ? 1 : baseHeight;
    zoom = std::max((max.y() - 0.5 - centreV) / (0.5 * h() / bh), 10.0 / std::max(baseWidth, 1));
    updateTextureQuad();
    updateProjection();
    redraw();
}

void ModifyUvViewport::fitTexture() { fitView(osg::Vec2f(0, 0), osg::Vec2f(1, 1)); }

void ModifyUvViewport::updateSelectionBounds()
{
    bool any = false;
    osg::Vec3f min(FLT_MAX, FLT_MAX, 0), max(-FLT_MAX, -FLT_MAX, 0);
    std::map<fltapi::VertexListRecord*, osg::Vec2f> centres;
    for (const auto& vertex : selection)
    {
        osg::Vec2f uv;
        if (!vertex->getTextureCoordinate(uv, static_cast<unsigned>(layer))) continue;
        if (shrink && vertex->getRecord())
        {
            fltapi::VertexListRecord* list = vertex->getRecord();
            auto found = centres.find(list);
            if (found == centres.end())
            {
                osg::Vec2f sum;
                const int n = list->getNumVertices();
                for (int i = 0; i < n; ++i)
                {
                    osg::Vec2f c;
                    if (texmap::getVertexTexCoord(*list, i, layer, c)) sum += c;
                }
                found = centres.emplace(list, n > 0 ? sum / static_cast<float>(n) : sum).first;
            }
            uv += (found->second - uv) * 0.2f;
        }
        any = true;
        min.set(std::min(min.x(), uv.x()), std::min(min.y(), uv.y()), 0);
        max.set(std::max(max.x(), uv.x()), std::max(max.y(), uv.y()), 0);
    }
    if (!any) return;
    boundsMin = min;
    boundsMax = max;
}

UvSelection ModifyUvViewport::pickVertices(int x1, int y1, int x2, int y2)
{
    SelectionSet* set = model ? model->getSelectionSet() : nullptr;
    if (!sceneView || !set) return UvSelection();
    const double widening = pickWidening();
    const int left = std::min(x1, x2) - static_cast<int>(widening), right = std::max(x1, x2) + static_cast<int>(widening);
    const int top = std::min(y1, y2) - static_cast<int>(widening), bottom = std::max(y1, y2) + static_cast<int>(widening);
    const osg::Vec2f a = toTexture(left, bottom), b = toTexture(right, top);
    FindVerticesVisitor visitor(osg::Vec3f(a.x(), a.y(), 0), osg::Vec3f(b.x(), b.y(), 0), layer, shrink);
    eachSelectedNode(*set, [&](fltapi::Record& record) { record.accept(visitor); });
    if (!visitor.found.empty())
    {
        boundsMin.set(visitor.min.x(), visitor.min.y(), 0);
        boundsMax.set(visitor.max.x(), visitor.max.y(), 0);
    }
    return visitor.found;
}

bool ModifyUvViewport::handleUnderMouse(int x, int y, Handles& handles)
{
    handles = Handles();
    const float tol = static_cast<float>(tolerance());
    if (boundsMax.x() - boundsMin.x() < tol || boundsMax.y() - boundsMin.y() < tol) return false;
    const int widening = static_cast<int>(pickWidening());
    const osg::Vec2f lo = toTexture(x - widening, y + widening), hi = toTexture(x + widening, y - widening);
    const float umin = boundsMin.x(), umax = boundsMax.x(), vmin = boundsMin.y(), vmax = boundsMax.y();
    const bool overlapU = hi.x() >= umin && lo.x() <= umax;
    const bool overlapV = hi.y() >= vmin && lo.y() <= vmax;
    handles.bottom = overlapU && lo.y() < vmin && vmin < hi.y();
    handles.top = overlapU && lo.y() < vmax && vmax < hi.y();
    handles.left = overlapV && lo.x() < umin && umin < hi.x();
    handles.right = overlapV && lo.x() < umax && umax < hi.x();
    const float um = (umin + umax) / 2, vm = (vmin + vmax) / 2;
    const bool midU = lo.x() < um && um < hi.x(), midV = lo.y() < vm && vm < hi.y();
    if (!(handles.left || handles.right || midU)) handles.bottom = handles.top = false;
    if (!(handles.bottom || handles.top || midV)) handles.left = handles.right = false;
    return handles.any();
}

bool ModifyUvViewport::isOverSelectionFrame(int x, int y) const
{
    const int widening = static_cast<int>(pickWidening());
    const osg::Vec2f lo = toTexture(x - widening, y + widening), hi = toTexture(x + widening, y - widening);
    return hi.x() >= boundsMin.x() && lo.x() <= boundsMax.x() && hi.y() >= boundsMin.y() && lo.y() <= boundsMax.y();
}

osg::Vec2f ModifyUvViewport::dragPosition(const osg::Vec2f& point, const osg::Vec2f& delta, const osg::Vec2f& scale,
                                          float angle)
{
    osg::Vec2f result = point;
    if (delta.length() != 0) result = point + delta;
    else if (scale == osg::Vec2f(1, 1))
    {
        if (angle != 0 && pivot)
        {
            const osg::Vec2f d = point - *pivot;
            const float r = d.length(), a = std::atan2(d.y(), d.x());
            result = *pivot + osg::Vec2f(r * std::cos(a + angle), r * std::sin(a + angle));
        }
    }
    else if (pivot)
        result = *pivot + osg::Vec2f((point - *pivot).x() * scale.x(), (point - *pivot).y() * scale.y());
    if (result != point) changed = true;
    return result;
}

void ModifyUvViewport::applyTransform(const osg::Vec2f& delta, const osg::Vec2f& scale, float angle)
{
    if (!tool || !model) return;
    Sync* sync = model->getSync();
    std::set<fltapi::FaceRecord*> faces;
    // A vertex record shared by several lists moves once.
    std::set<const fltapi::Record*> moved;
    bool processed = false;
    for (const auto& vertex : selection)
    {
        osg::Vec2f uv;
        if (!vertex->getTextureCoordinate(uv, static_cast<unsigned>(layer))) continue;
        if (layer == 0 && !moved.insert(vertex->getVertexRecord()).second) continue;
        vertex->setTextureCoordinate(dragPosition(uv, delta, scale, angle), static_cast<unsigned>(layer));
        processed = true;
        if (auto* face = vertex->getRecord() ? dynamic_cast<fltapi::FaceRecord*>(vertex->getRecord()->getParent()) : nullptr)
            faces.insert(face);
    }
    if (!processed) return;
    const osg::Vec2f lo = dragPosition(osg::Vec2f(boundsMin.x(), boundsMin.y()), delta, scale, angle);
    const osg::Vec2f hi = dragPosition(osg::Vec2f(boundsMax.x(), boundsMax.y()), delta, scale, angle);
    boundsMin.set(lo.x(), lo.y(), 0);
    boundsMax.set(hi.x(), hi.y(), 0);
    if (anchor) anchor = dragPosition(*anchor, delta, scale, angle);
    Sync::RecordSet rebuilt;
    for (fltapi::FaceRecord* face : faces)
    {
        const bool mapped = face->getTextureMappingIndex(layer) != -1;
        if (mapped) face->setTextureMappingIndex(layer, -1);
        // The display's own arrays take the new coordinates where the face is shown
        // as a plain range: a drag of many points then costs their writes, not a
        // rebuild of their faces and of the selection's highlight.
        if (mapped || !sync || !rewriteDisplayTexCoords(*sync, *face, layer)) rebuilt.insert(face);
    }
    if (!model->isModified()) model->setModified(true);
    SelectionSet* set = model->getSelectionSet();
    if (!rebuilt.empty() && sync)
    {
        sync->updateRecords(rebuilt, true, false, true);
        if (set) set->update(false);
        tool->rebuildGroups();
        tool->updateVertexAttributes();
    }
    else
    {
        if (set) set->dirtyHighlightDisplayLists();
        if (shrink) tool->updateVertexAttributes();
    }
    if (osg::MatrixTransform* frame = tool->getFrame())
    {
        osg::Matrixd m = frame->getMatrix();
        const osg::Vec3d p = pivot ? osg::Vec3d(pivot->x() - 0.5, pivot->y() - 0.5, 0) : osg::Vec3d();
        if (delta.length() != 0) m = m * osg::Matrixd::translate(delta.x(), delta.y(), 0);
        else if (scale != osg::Vec2f(1, 1) && pivot)
        {
            const osg::Vec3d s = m.getScale();
            m = osg::Matrixd::translate(-p) * osg::Matrixd::scale(scale.x() * s.x(), scale.y() * s.y(), 1) *
                osg::Matrixd::translate(p);
        }
        else if (angle != 0 && pivot && anchor)
        {
            const osg::Quat q = m.getRotate();
            double a0 = 0;
            osg::Vec3d axis;
            q.getRotate(a0, axis);
            if (axis.z() < 0) a0 = -a0;
            m = osg::Matrixd::translate(-p) * osg::Matrixd::rotate(angle + a0, osg::Vec3d(0, 0, 1)) *
                osg::Matrixd::translate(p);
        }
        frame->setMatrix(m);
    }
    model->redrawViewports();
    redraw();
}

void ModifyUvViewport::mirror(bool vertical)
{
    if (selection.empty() || (vertical ? freezeV : freezeU)) return;
    beforeMin = boundsMin;
    beforeMax = boundsMax;
    pivot = osg::Vec2f((boundsMin.x() + boundsMax.x()) / 2, (boundsMin.y() + boundsMax.y()) / 2);
    changed = false;
    applyTransform(osg::Vec2f(), vertical ? osg::Vec2f(1, -1) : osg::Vec2f(-1, 1), 0);
    pivot.reset();
    changed = false;
    updateSelectionBounds();
    if (tool)
    {
        tool->commit();
        tool->updateDisplay();
    }
}

void ModifyUvViewport::setCursor(int cursorId)
{
    if (cursorId == cursor) return;
    cursor = cursorId;
    if (!shown()) return;
    Fl_Window* w = window() ? window() : this;
    if (cursorId == -1 && rotateCursorImage) w->cursor(rotateCursorImage, 14, 15);
    else w->cursor(static_cast<Fl_Cursor>(cursorId));
}

void ModifyUvViewport::updateCursor(bool fromMove)
{
    Handles handles;
    const int x = Fl::event_x(), y = Fl::event_y();
    const bool modifier = (Fl::event_state() & (FL_SHIFT | FL_ALT)) != 0;
    if (!selection.empty() && !modifier && handleUnderMouse(x, y, handles))
    {
        if (scaleMode)
        {
            if ((handles.bottom && handles.left) || (handles.top && handles.right)) setCursor(FL_CURSOR_NESW);
            else if ((handles.top && handles.left) || (handles.bottom && handles.right)) setCursor(FL_CURSOR_NWSE);
            else if (handles.bottom || handles.top) setCursor(FL_CURSOR_NS);
            else setCursor(FL_CURSOR_WE);
        }
        else
        {
            setCursor(-1);
            if (fromMove)
            {
                const float um = (boundsMin.x() + boundsMax.x()) / 2, vm = (boundsMin.y() + boundsMax.y()) / 2;
                const float pu = handles.left ? boundsMax.x() : handles.right ? boundsMin.x() : um;
                const float pv = handles.bottom ? boundsMax.y() : handles.top ? boundsMin.y() : vm;
                pivotMarker = toWindow(osg::Vec2f(pu, pv));
                redraw();
            }
        }
        return;
    }
    if (modifier) setCursor(FL_CURSOR_DEFAULT);
    else if (!selection.empty() && isOverSelectionFrame(x, y)) setCursor(FL_CURSOR_HAND);
    else setCursor(FL_CURSOR_DEFAULT);
    if (fromMove && pivotMarker)
    {
        pivotMarker.reset();
        redraw();
    }
}

void ModifyUvViewport::leftPress()
{
    changed = false;
    warnedThisDrag = false;
    lastX = Fl::event_x();
    lastY = Fl::event_y();
    const bool shift = (Fl::event_state() & FL_SHIFT) != 0, alt = (Fl::event_state() & FL_ALT) != 0;
    if (selection.empty())
    {
        selection = pickVertices(lastX, lastY);
        if (tool) tool->updateDisplay();
        if (!selection.empty()) rubberStart.reset(), rubberEnd.reset();
        else
        {
            rubberStart = rubberEnd = osg::Vec2f(static_cast<float>(lastX), static_cast<float>(lastY));
            addMode = subtractMode = false;
        }
        return;
    }
    beforeMin = boundsMin;
    beforeMax = boundsMax;
    Handles handles;
    if (!shift && !alt && (isOverSelectionFrame(lastX, lastY) || handleUnderMouse(lastX, lastY, handles))) return;
    UvSelection previous = selection;
    const osg::Vec3f previousMin = boundsMin, previousMax = boundsMax;
    selection = pickVertices(lastX, lastY);
    if (!selection.empty())
    {
        bool wasSelected = false;
        for (const auto& v : selection) wasSelected = wasSelected || previous.count(v) != 0;
        if (!wasSelected)
        {
            if (tool) tool->updateDisplay();
        }
        else
        {
            selection = previous;
            boundsMin = previousMin;
            boundsMax = previousMax;
        }
        return;
    }
    rubberStart = rubberEnd = osg::Vec2f(static_cast<float>(lastX), static_cast<float>(lastY));
    addMode = shift;
    subtractMode = alt && !shift;
    savedSelection = addMode || subtractMode ? previous : UvSelection();
    if (!addMode && !subtractMode)
    {
        // A plain band replaces the selection: until it ends nothing is selected.
        if (tool) tool->updateDisplay();
    }
}

void ModifyUvViewport::leftDrag()
{
    const int x = Fl::event_x(), y = Fl::event_y();
    if (rubberStart)
    {
        rubberEnd = osg::Vec2f(static_cast<float>(x), static_cast<float>(y));
        redraw();
        return;
    }
    if (selection.empty()) return;
    const bool point = boundsMax.x() - boundsMin.x() == 0 && boundsMax.y() - boundsMin.y() == 0;
    const bool scaling = scaleLeft || scaleRight || scaleBottom || scaleTop;
    const bool rotating = rotateLeft || rotateRight || rotateBottom || rotateTop;
    if (!moving && !point)
    {
        Handles handles;
        bool held = scaling || rotating;
        if (!held && handleUnderMouse(lastX, lastY, handles)) held = true;
        if (held)
        {
            const float um = (boundsMin.x() + boundsMax.x()) / 2, vm = (boundsMin.y() + boundsMax.y()) / 2;
            if (scaleMode)
            {
                if (!scaling)
                {
                    pivot = osg::Vec2f(handles.left ? boundsMax.x() : boundsMin.x(),
                                       handles.bottom ? boundsMax.y() : boundsMin.y());
                    scaleLeft = handles.left;
                    scaleRight = handles.right;
                    scaleBottom = handles.bottom;
                    scaleTop = handles.top;
                }
                const osg::Vec2f d = pixelsToTexture(x - lastX, lastY - y);
                float du = (scaleLeft || scaleRight) && !freezeU ? d.x() : 0.0f;
                float dv = (scaleBottom || scaleTop) && !freezeV ? d.y() : 0.0f;
                if (scaleLeft) du = -du;
                if (scaleBottom) dv = -dv;
                const float width = boundsMax.x() - boundsMin.x(), height = boundsMax.y() - boundsMin.y();
                const osg::Vec2f factor(width > 0 ? du / width + 1 : 1, height > 0 ? dv / height + 1 : 1);
                if (factor != osg::Vec2f(1, 1)) applyTransform(osg::Vec2f(), factor, 0);
            }
            else
            {
                if (!rotating)
                {
                    const bool lr = handles.left || handles.right, bt = handles.bottom || handles.top;
                    pivot = osg::Vec2f(lr ? (handles.left ? boundsMax.x() : boundsMin.x()) : um,
                                       bt ? (handles.bottom ? boundsMax.y() : boundsMin.y()) : vm);
                    anchor = osg::Vec2f(lr ? (handles.left ? boundsMin.x() : boundsMax.x()) : um,
                                        bt ? (handles.bottom ? boundsMin.y() : boundsMax.y()) : vm);
                    if (tool) tool->setGuideLine(*pivot, *anchor);
                    rotateLeft = handles.left;
                    rotateRight = handles.right;
                    rotateBottom = handles.bottom;
                    rotateTop = handles.top;
                }
                if (pivot && anchor)
                {
                    const osg::Vec2f b = *anchor + pixelsToTexture(x - lastX, lastY - y) - *pivot;
                    const osg::Vec2f a = *anchor - *pivot;
                    const float angle = std::atan2(a.x() * b.y() - a.y() * b.x(), a * b);
                    if (std::fabs(angle) > 0)
                    {
                        applyTransform(osg::Vec2f(), osg::Vec2f(1, 1), angle);
                        if (tool) tool->setGuideLine(*pivot, *anchor);
                    }
                }
            }
            lastX = x;
            lastY = y;
            return;
        }
    }
    if (!moving)
    {
        if (!isOverSelectionFrame(lastX, lastY))
        {
            // Told once a drag: the drag moves nothing unless it starts on the selection.
            if (!warnedThisDrag)
            {
                warnedThisDrag = true;
                viewportHooks().setStatusText("Start a drag on the selected texture coordinates to move them.");
            }
            return;
        }
        moving = true;
    }
    // Snapping: a single coordinate (or several on one spot) dropped on another.
    if (snap)
    {
        osg::Vec2f common;
        bool first = true, together = true, any = false;
        for (const auto& v : selection)
        {
            osg::Vec2f uv;
            if (!v->getTextureCoordinate(uv, static_cast<unsigned>(layer))) continue;
            any = true;
            if (first) common = uv, first = false;
            else if ((uv - common).length2() > tolerance()) together = false;
        }
        if (any && together)
        {
            const UvSelection kept = selection;
            const osg::Vec3f keptMin = boundsMin, keptMax = boundsMax;
            const UvSelection under = pickVertices(x, y);
            selection = kept;
            boundsMin = keptMin;
            boundsMax = keptMax;
            for (const auto& v : under)
            {
                osg::Vec2f target;
                if (kept.count(v) || !v->getTextureCoordinate(target, static_cast<unsigned>(layer))) continue;
                if (target != common) applyTransform(target - common, osg::Vec2f(1, 1), 0);
                lastX = x;
                lastY = y;
                return;
            }
        }
    }
    const osg::Vec2f d = pixelsToTexture(x - lastX, lastY - y);
    const osg::Vec2f delta(freezeU ? 0.0f : d.x(), freezeV ? 0.0f : d.y());
    if (delta.length() != 0) applyTransform(delta, osg::Vec2f(1, 1), 0);
    lastX = x;
    lastY = y;
}

void ModifyUvViewport::leftRelease()
{
    if (rubberStart)
    {
        const osg::Vec2f a = *rubberStart, b = rubberEnd ? *rubberEnd : a;
        UvSelection picked = pickVertices(static_cast<int>(a.x()), static_cast<int>(a.y()), static_cast<int>(b.x()),
                                          static_cast<int>(b.y()));
        rubberStart.reset();
        rubberEnd.reset();
        if (addMode)
        {
            selection = picked;
            selection.insert(savedSelection.begin(), savedSelection.end());
        }
        else if (subtractMode)
        {
            for (const auto& v : picked) savedSelection.erase(v);
            selection = savedSelection;
        }
        else selection = picked;
        savedSelection.clear();
        updateSelectionBounds();
        if (tool) tool->updateDisplay();
        addMode = subtractMode = false;
        redraw();
    }
    else if (changed)
    {
        updateSelectionBounds();
        if (tool)
        {
            tool->commit();
            tool->clearGuideLine();
            tool->updateDisplay();
        }
    }
    changed = false;
    moving = scaleLeft = scaleRight = scaleBottom = scaleTop = false;
    rotateLeft = rotateRight = rotateBottom = rotateTop = false;
    pivot.reset();
    anchor.reset();
    setCursor(FL_CURSOR_DEFAULT);
}

void ModifyUvViewport::finishDrag()
{
    if (rubberStart || isDragging() || changed) leftRelease();
}

void ModifyUvViewport::rightDrag()
{
    const int x = Fl::event_x(), y = Fl::event_y();
    const int state = Fl::event_state();
    if ((state & FL_CTRL) && !(state & FL_SHIFT))
    {
        const osg::Vec2f d = pixelsToTexture(lastX - x, lastY - y);
        centreU += d.x();
        centreV -= d.y();
    }
    else if (state & FL_SHIFT)
    {
        const double d = static_cast<double>(lastY - y) / std::max(h(), 1);
        if (d >= 0) viewportHooks().setZoomOutCursor();
        else viewportHooks().setZoomInCursor();
        zoom = std::max(minZoom, zoom + d);
    }
    updateTextureQuad();
    updateProjection();
    lastX = x;
    lastY = y;
    redraw();
}

bool ModifyUvViewport::undoInView(bool redo)
{
    if (!model || !tool) return false;
    CommandHistory& history = model->getCommandHistory();
    const auto& list = redo ? history.getRedoList() : history.getUndoList();
    if (list.empty() || list.back()->getName() != "Modify UV") return false;
    const auto* command = dynamic_cast<const ModifyUvCommand*>(list.back().get());
    if (!command) return false;
    finishDrag();
    if (redo) history.redo();
    else history.undo();
    zelk::frameworkHooks().updateUndoRedo();
    restoreFromCommand(*command, redo);
    return true;
}

void ModifyUvViewport::restoreFromCommand(const ModifyUvCommand& command, bool redo)
{
    updateTextureQuad();
    updateProjection();
    tool->rebuildGroups();
    updateSelectionBounds();
    tool->takeSnapshot();
    boundsMin = redo ? command.boundsAfterMin : command.boundsBeforeMin;
    boundsMax = redo ? command.boundsAfterMax : command.boundsBeforeMax;
    selection.clear();
    for (const auto& entry : redo ? command.getNewCoords() : command.getOldCoords())
        for (const auto& uv : entry.second.uvs)
        {
            osg::ref_ptr<FltVertex> v = new FltVertex;
            v->set(entry.first, uv.first);
            selection.insert(v);
        }
    tool->updateDisplay();
    redraw();
}

int ModifyUvViewport::handle(int event)
{
    switch (event)
    {
    case FL_PUSH:
        take_focus();
        if (Fl::event_button() == FL_LEFT_MOUSE)
        {
            leftPress();
            redraw();
            return 1;
        }
        if (Fl::event_button() == FL_RIGHT_MOUSE)
        {
            if (rubberStart)
            {
                rubberStart.reset();
                rubberEnd.reset();
                redraw();
            }
            lastX = Fl::event_x();
            lastY = Fl::event_y();
            const int state = Fl::event_state();
            if (!(state & FL_SHIFT) && !(state & FL_CTRL)) setCursor(FL_CURSOR_DEFAULT);
            else if ((state & FL_CTRL) && !(state & FL_SHIFT)) viewportHooks().setPanCursor();
            else if ((state & FL_SHIFT) && viewportHooks().isZoomOutCursor()) viewportHooks().setZoomInCursor();
            return 1;
        }
        return 1;
    case FL_DRAG:
        if (Fl::event_state() & FL_BUTTON1) leftDrag();
        else if (Fl::event_state() & FL_BUTTON3) rightDrag();
        return 1;
    case FL_RELEASE:
        if (Fl::event_button() == FL_LEFT_MOUSE) leftRelease();
        else
        {
            changed = false;
            setCursor(FL_CURSOR_DEFAULT);
        }
        return 1;
    case FL_MOVE:
        if (!selection.empty()) updateCursor(true);
        return 1;
    case FL_ENTER:
    case FL_FOCUS:
    case FL_UNFOCUS:
        return 1;
    case FL_MOUSEWHEEL:
        zoom = std::max(minZoom, zoom - Fl::event_dy() * 10.0 / std::max(h(), 1));
        updateTextureQuad();
        updateProjection();
        redraw();
        return 1;
    case FL_KEYUP:
        if (Fl::event_key() == FL_Shift_L || Fl::event_key() == FL_Shift_R || Fl::event_key() == FL_Alt_L ||
            Fl::event_key() == FL_Alt_R)
            updateCursor(false);
        return 1;
    case FL_KEYDOWN:
    case FL_SHORTCUT:
    {
        const int key = Fl::event_key();
        if (key == FL_Shift_L || key == FL_Shift_R || key == FL_Control_L || key == FL_Control_R || key == FL_Alt_L ||
            key == FL_Alt_R)
        {
            updateCursor(false);
            return 1;
        }
        if (Fl::event_state() & FL_CTRL)
        {
            if (key == 'z') undoInView(false);
            else if (key == 'y') undoInView(true);
            return 1;
        }
        if (key == ' ')
        {
            fitTexture();
            return 1;
        }
        if (key == 's')
        {
            if (tool) tool->toggleShrinkPolygons();
            return 1;
        }
        if (key == 'v')
        {
            if (tool) tool->fitSelected();
            return 1;
        }
        if (key == FL_Escape)
        {
            if (tool) tool->closeWindow();
            return 1;
        }
        return Fl_Gl_Window::handle(event);
    }
    default: return Fl_Gl_Window::handle(event);
    }
}
