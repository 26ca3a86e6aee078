#include <display/DofGadgets.h>

#include <display/DisplayHooks.h>
#include <display/Sync.h>

#include <framework/ModelBase.h>

#include <framework/base/UnansweredHook.h>

#include <fltapi/LodSwitchDofRecords.h>

#include <osg/AutoTransform>
#include <osg/Depth>
#include <osg/Geometry>
#include <osg/LineWidth>
#include <osg/PolygonMode>
#include <osg/PositionAttitudeTransform>
#include <osg/Program>

#include <algorithm>
#include <atomic>

DofGadgets::DofGadgets() : geometry(new osg::Geode)
{
    osg::ref_ptr<osg::Geometry> axes = new osg::Geometry;
    axes->setUseDisplayList(false);
    axes->setSupportsDisplayList(false);
    osg::ref_ptr<osg::Vec3Array> v = new osg::Vec3Array;
    for (int axis = 0; axis < 3; ++axis)
    {
        osg::Vec3 end;
        end[axis] = 1.0f;
        v->push_back(osg::Vec3());
        v->push_back(end);
    }
    for (int axis = 0; axis < 3; ++axis)
    {
        osg::Vec3 apex;
        apex[axis] = 1.2f;
        v->push_back(apex);
        // The base's two coordinates are the other axes, in x, y, z order.
        const int a = axis == 0 ? 1 : 0, b = axis == 2 ? 1 : 2;
        // The square base around the axis, closed by repeating its first corner.
        const float corners[5][2] = {{0.05f, 0.05f}, {-0.05f, 0.05f}, {-0.05f, -0.05f}, {0.05f, -0.05f}, {0.05f, 0.05f}};
        for (const auto& c : corners)
        {
            osg::Vec3 p;
            p[axis] = 1.0f;
            p[a] = c[0];
            p[b] = c[1];
            v->push_back(p);
        }
    }
    axes->setVertexArray(v.get());
    axes->addPrimitiveSet(new osg::DrawArrays(GL_LINES, 0, 6));
    for (int head = 0; head < 3; ++head) axes->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLE_FAN, 6 + head * 6, 6));
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    colours->push_back(osg::Vec4(0.85f, 0.85f, 0.85f, 1.0f));
    colours->push_back(osg::Vec4(0.0f, 0.0f, 1.0f, 1.0f));
    colours->push_back(osg::Vec4(1.0f, 0.0f, 0.0f, 1.0f));
    colours->push_back(osg::Vec4(0.0f, 1.0f, 0.0f, 1.0f));
    axes->setColorArray(colours.get(), osg::Array::BIND_PER_PRIMITIVE_SET);
    geometry->addDrawable(axes.get());

    osg::StateSet* state = geometry->getOrCreateStateSet();
    const auto onProtected = osg::StateAttribute::ON | osg::StateAttribute::PROTECTED;
    const auto offProtected = osg::StateAttribute::OFF | osg::StateAttribute::PROTECTED;
    state->setAttributeAndModes(new osg::Depth(osg::Depth::LESS, 0.0, 0.0, true), onProtected);
    state->setRenderBinDetails(60, "RenderBin");
    state->setAttributeAndModes(new osg::PolygonMode(osg::PolygonMode::FRONT_AND_BACK, osg::PolygonMode::LINE),
                                onProtected);
    for (unsigned unit = 0; unit < 8; ++unit) state->setTextureMode(unit, GL_TEXTURE_2D, offProtected);
    state->setAttributeAndModes(new osg::Program, osg::StateAttribute::OVERRIDE);
    for (GLenum mode : {GL_LIGHTING, GL_CULL_FACE, GL_DEPTH_TEST, GL_BLEND, GL_FOG}) state->setMode(mode, offProtected);
    state->setAttributeAndModes(new osg::LineWidth(2.0f), onProtected);
}

namespace DofPreview {

Hooks::~Hooks() = default;
std::vector<fltapi::DofRecord*> Hooks::selectedDofs(const DofSelection*) const
{
    zelk::unansweredHook("DofPreview::Hooks::selectedDofs");
}
const DofSelection* Hooks::dofSelection(ModelBase*) const { zelk::unansweredHook("DofPreview::Hooks::dofSelection"); }
void Hooks::endPreview(ModelBase*) { zelk::unansweredHook("DofPreview::Hooks::endPreview"); }

namespace {
Hooks s_defaultHooks;
std::atomic<Hooks*> s_hooks{&s_defaultHooks};
} // namespace

Hooks& hooks() { return *s_hooks.load(); }
void installHooks(Hooks* h) { s_hooks.store(h ? h : &s_defaultHooks); }

osg::Matrixd frameFromPoints(const osg::Vec3d& origin, const osg::Vec3d& xAxisPoint, const osg::Vec3d& xyPlanePoint)
{
    osg::Vec3d a = xAxisPoint - origin;
    if (a.length() > 0.0) a.normalize();
    osg::Vec3d b = xyPlanePoint - origin;
    if (b.length() > 0.0) b.normalize();
    osg::Vec3d z = a ^ b;
    if (z.length() > 0.0) z.normalize();
    if (z == osg::Vec3d()) z.z() = 1.0;
    osg::Vec3d x = a;
    if (x == osg::Vec3d()) x.x() = 1.0;
    const osg::Vec3d y = z ^ x;
    return osg::Matrixd(x.x(), x.y(), x.z(), 0.0, y.x(), y.y(), y.z(), 0.0, z.x(), z.y(), z.z(), 0.0, origin.x(),
                        origin.y(), origin.z(), 1.0);
}

osg::Matrixd gadgetMatrix(const fltapi::DofRecord& dof, const osg::Matrixd& frame)
{
    osg::Matrixd f = frame;
    osg::Vec3d t;
    if (dof.isUseCurrentTranslation()) t.set(dof.getField<double>(168), dof.getField<double>(136), dof.getField<double>(104));
    osg::Matrixd r;
    if (dof.isUseCurrentRotation())
    {
        const double toRadians = osg::PI / 180.0;
        r = osg::Matrixd::rotate(dof.getField<double>(264) * toRadians, 0, 0, 1) *
            osg::Matrixd::rotate(dof.getField<double>(232) * toRadians, 0, 1, 0) *
            osg::Matrixd::rotate(dof.getField<double>(200) * toRadians, 1, 0, 0);
    }
    f.setTrans(f.preMult(t));
    f.preMult(r);
    return f;
}

void updateDofTransform(DofGadgets* gadgets, fltapi::DofRecord* dof)
{
    if (!gadgets || !dof) return;
    auto it = gadgets->transforms.find(dof);
    if (it == gadgets->transforms.end()) return;
    osg::MatrixTransform* transform = it->second.get();
    transform->setMatrix(gadgetMatrix(*dof, dof->getLocalCoordinateSystem()));
    transform->dirtyBound();
    transform->setNodeMask(dof->isShowCoordinateSystem() ? 0xFFFFFFFFu : 0u);
}

void addGadget(DofGadgets* gadgets, osg::Group* parent, fltapi::DofRecord* dof)
{
    if (!gadgets || !parent || !dof) return;
    osg::ref_ptr<osg::MatrixTransform> transform = new osg::MatrixTransform;
    parent->addChild(transform.get());
    gadgets->transforms.insert(std::make_pair(osg::ref_ptr<fltapi::DofRecord>(dof), transform));
    osg::ref_ptr<osg::AutoTransform> autoTransform = new osg::AutoTransform;
    autoTransform->setAutoScaleToScreen(true);
    osg::ref_ptr<osg::PositionAttitudeTransform> scale = new osg::PositionAttitudeTransform;
    scale->setScale(osg::Vec3d(50, 50, 50));
    transform->addChild(autoTransform.get());
    autoTransform->addChild(scale.get());
    scale->addChild(gadgets->geometry.get());
    updateDofTransform(gadgets, dof);
}

void removeGadget(DofGadgets* gadgets, fltapi::DofRecord* dof)
{
    if (!gadgets || !dof) return;
    auto it = gadgets->transforms.find(dof);
    if (it == gadgets->transforms.end()) return;
    if (it->second->getNumParents() > 0) it->second->getParent(0)->removeChild(it->second.get());
    gadgets->transforms.erase(it);
}

void updateDofTransforms(DofGadgets* gadgets)
{
    if (!gadgets) return;
    for (auto& entry : gadgets->transforms) updateDofTransform(gadgets, entry.first.get());
}

void getDofLocalPoints(DofGadgets* gadgets, const DofSelection* selection, const osg::Vec3d& origin,
                       const osg::Vec3d& xAxisPoint, const osg::Vec3d& xyPlanePoint)
{
    if (!gadgets) return;
    const std::vector<fltapi::DofRecord*> selected = hooks().selectedDofs(selection);
    const osg::Matrixd frame = frameFromPoints(origin, xAxisPoint, xyPlanePoint);
    for (auto& entry : gadgets->transforms)
        if (std::find(selected.begin(), selected.end(), entry.first.get()) != selected.end())
            entry.second->setMatrix(gadgetMatrix(*entry.first, frame));
    if (Sync* sync = displayHooks().currentSync())
        if (ModelBase* model = sync->getModel()) model->redrawViewports();
}

void restoreCallback(Fl_Widget*, void* data)
{
    const auto* restore = static_cast<const RestoreData*>(data);
    if (!restore || !restore->model) return;
    ModelBase* model = restore->model;
    hooks().endPreview(model);
    const std::vector<fltapi::DofRecord*> selected = hooks().selectedDofs(hooks().dofSelection(model));
    if (selected.size() != 1) return;
    Sync* sync = model->getSync();
    osg::MatrixTransform* transform = sync ? sync->maps().dofs().getNode(selected.front()) : nullptr;
    if (!transform) return;
    transform->setMatrix(restore->matrix);
    model->redrawViewports();
}

} // namespace DofPreview
