#include <viewport/ModManipulator.h>
#include <viewport/Mouse3D.h>
#include <viewport/Viewport.h>
#include <viewport/ViewportHooks.h>

#include <framework/ModelBase.h>

#include <algorithm>
#include <cmath>

namespace {

const osg::Vec3d X_AXIS(1, 0, 0);
const osg::Vec3d Y_AXIS(0, 1, 0);
const osg::Vec3d Z_AXIS(0, 0, 1);

/// The cursor position scaled to -1..1 across the event's input range, y upward.
void normalisedCursor(const osgGA::GUIEventAdapter& event, float& x, float& y)
{
    const float xmin = event.getXmin(), xmax = event.getXmax();
    const float ymin = event.getYmin(), ymax = event.getYmax();
    x = (event.getX() - (xmax - xmin) * 0.5f) / ((xmin + xmax) * 0.5f);
    y = ((ymax - ymin) * 0.5f - event.getY()) / ((ymin + ymax) * 0.5f);
}

bool isFinite(double v) { return std::isfinite(v); }

} // namespace

bool isFiniteMatrix(const osg::Matrixd& matrix)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(matrix(r, c))) return false;
    return true;
}

ModManipulator::ModManipulator(ModelBase* model) : _model(model), _centre(0, 0, 0), _rotation(0, 0, 0, 1) {}

ModManipulator::~ModManipulator() = default;

osg::Matrixd ModManipulator::getInverseMatrix() const
{
    return osg::Matrixd::translate(-osg::Vec3d(_centre)) * osg::Matrixd::rotate(_rotation.inverse()) *
           osg::Matrixd::translate(0.0, 0.0, -_distance);
}

osg::Matrixd ModManipulator::getMatrix() const
{
    return osg::Matrixd::translate(0.0, 0.0, _distance) * osg::Matrixd::rotate(_rotation) *
           osg::Matrixd::translate(osg::Vec3d(_centre));
}

void ModManipulator::setByMatrix(const osg::Matrixd& matrix)
{
    const osg::Vec3f centre = osg::Vec3f(osg::Vec3d(0.0, 0.0, -_distance) * matrix);
    const osg::Quat rotation = matrix.getRotate();
    const osg::Vec3f oldCentre = _centre;
    const osg::Quat oldRotation = _rotation;
    _centre = centre;
    _rotation = rotation;
    if (!viewIsFinite())
    {
        _centre = oldCentre;
        _rotation = oldRotation;
    }
}

void ModManipulator::setByInverseMatrix(const osg::Matrixd& matrix) { setByMatrix(osg::Matrixd::inverse(matrix)); }

bool ModManipulator::viewIsFinite() const
{
    return isFinite(_distance) && _rotation.asVec4().valid() && _centre.valid() && isFiniteMatrix(getInverseMatrix());
}

void ModManipulator::redrawAll()
{
    if (_model) _model->redrawViewports();
}

void ModManipulator::updateProjection()
{
    if (!_projection) return;
    osg::Matrixd result;
    if (_orthographic)
    {
        const double a = _aspect, d = _distance, f = _fieldOfView;
        double w, h;
        if (a > 1.0)
        {
            w = std::tan(f * 0.5 * osg::PI / 180.0) * (2.0 * d);
            h = w / a;
        }
        else
        {
            h = std::tan(a * f * 0.5 * osg::PI / 180.0) * (2.0 * d);
            w = a * h;
        }
        if (d < 0)
        {
            w = -w;
            h = -h;
        }
        // A camera zoomed onto its centre has no extent left to show: the last
        // projection stays rather than one of infinities.
        if (w == 0.0 || h == 0.0) return;
        result.makeOrtho(-w, w, -h, h, _nearPlane, _farPlane);
    }
    else
    {
        result.makePerspective(_fieldOfView / _aspect, _aspect, _nearPlane, _farPlane);
    }
    if (isFiniteMatrix(result)) *_projection = result;
}

void ModManipulator::setProjectionMatrix(osg::Matrixd* matrix)
{
    _projection = matrix;
    updateProjection();
    redrawAll();
}

void ModManipulator::setOrthographic(const bool& on)
{
    _orthographic = on;
    updateProjection();
    redrawAll();
}

void ModManipulator::setClipPlanes(double nearPlane, double farPlane)
{
    if (!isFinite(nearPlane) || !isFinite(farPlane) || nearPlane == farPlane) return;
    _nearPlane = nearPlane;
    _farPlane = farPlane;
}

void ModManipulator::setAspect(double aspect)
{
    if (isFinite(aspect) && aspect > 0.0) _aspect = aspect;
}

void ModManipulator::setFieldOfView(double degrees)
{
    if (isFinite(degrees) && degrees > 0.0 && degrees < 180.0) _fieldOfView = degrees;
}

void ModManipulator::setZoomSensitivity(float value)
{
    if (std::isfinite(value)) _zoomSensitivity = value;
}

void ModManipulator::setPanSensitivity(float value)
{
    if (std::isfinite(value)) _panSensitivity = value;
}

void ModManipulator::setRotateSensitivity(float value)
{
    if (std::isfinite(value)) _rotateSensitivity = value;
}

void ModManipulator::getViewDirection(osg::Vec3f& out) const { out = osg::Vec3f(-(_rotation * Z_AXIS)); }

void ModManipulator::getUpVector(osg::Vec3f& out) const { out = osg::Vec3f(_rotation * Y_AXIS); }

void ModManipulator::setView(const osg::Vec3f& centre, double distance, const osg::Quat& rotation)
{
    const osg::Vec3f oldCentre = _centre;
    const double oldDistance = _distance;
    const osg::Quat oldRotation = _rotation;
    _centre = centre;
    _distance = distance;
    _rotation = rotation;
    if (!viewIsFinite())
    {
        _centre = oldCentre;
        _distance = oldDistance;
        _rotation = oldRotation;
        return;
    }
    updateProjection();
    redrawAll();
}

void ModManipulator::setLookAt(const osg::Vec3f& eye, const osg::Vec3f& centre, const osg::Vec3f& up)
{
    const double distance = (centre - eye).length();
    const osg::Quat rotation =
        osg::Matrixd::inverse(osg::Matrixd::lookAt(osg::Vec3d(eye), osg::Vec3d(centre), osg::Vec3d(up))).getRotate();
    setView(centre, distance, rotation);
}

void ModManipulator::zoomBy(double delta)
{
    const double old = _distance;
    _distance -= delta;
    if (_orthographic) _distance = std::max(_distance, 0.0);
    if (!viewIsFinite())
    {
        _distance = old;
        return;
    }
    updateProjection();
}

bool ModManipulator::handle(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter&)
{
    const auto type = event.getEventType();
    if (type != osgGA::GUIEventAdapter::PUSH && type != osgGA::GUIEventAdapter::DRAG) return false;
    float x, y;
    normalisedCursor(event, x, y);
    if (type == osgGA::GUIEventAdapter::DRAG && std::isfinite(x) && std::isfinite(y))
    {
        const osg::Quat rotation = _rotation;
        const osg::Vec3d right = rotation * X_AXIS, up = rotation * Y_AXIS, view = -(rotation * Z_AXIS);
        const unsigned mask = event.getButtonMask();
        if (mask & osgGA::GUIEventAdapter::LEFT_MOUSE_BUTTON)
        {
            const double a = -(x - _lastX) * _rotateSensitivity;
            const double b = (y - _lastY) * _rotateSensitivity;
            const double xn = event.getXnormalized(), yn = event.getYnormalized();
            const osg::Vec3d axis1 = view * (0.7 * yn) + up * (1.0 - std::abs(0.7 * yn));
            const osg::Vec3d axis2 = view * (0.7 * xn) + right * (1.0 - std::abs(0.7 * xn));
            _rotation *= osg::Quat(a, axis1);
            _rotation *= osg::Quat(b, axis2);
            if (!viewIsFinite()) _rotation = rotation;
            viewportHooks().setRotateCursor();
        }
        else if (mask & osgGA::GUIEventAdapter::MIDDLE_MOUSE_BUTTON)
        {
            const osg::Vec3f centre = _centre;
            _centre += osg::Vec3f(right * ((_lastX - x) * _panSensitivity) + up * ((_lastY - y) * _panSensitivity));
            if (!viewIsFinite()) _centre = centre;
            viewportHooks().setPanCursor();
        }
        else if (mask & osgGA::GUIEventAdapter::RIGHT_MOUSE_BUTTON)
        {
            const double dz = static_cast<double>(_lastY - y) * _zoomSensitivity;
            zoomBy(dz);
            if (dz < 0) viewportHooks().setZoomOutCursor();
            else viewportHooks().setZoomInCursor();
        }
    }
    if (std::isfinite(x) && std::isfinite(y))
    {
        _lastX = x;
        _lastY = y;
    }
    redrawAll();
    return true;
}

void ModManipulator::handleMouse3D()
{
    Mouse3D* device = Mouse3D::instance();
    if (!device->isConnected()) return;
    if (device->getKey() == Mouse3D::FIT_KEY && _model)
    {
        if (Viewport* viewport = viewportHooks().lastActiveViewport(_model))
        {
            viewport->fitInView();
            viewport->redraw();
        }
    }
    double tx, ty, tz, rx, ry, rz, angle;
    device->getMotion(tx, ty, tz, rx, ry, rz, angle);
    applyMotion(tx, ty, tz, rx, ry, rz, angle);
}

void ModManipulator::applyMotion(double tx, double ty, double tz, double rx, double ry, double rz, double angle)
{
    if (!_model) return;
    if (tx == 0 && ty == 0 && tz == 0 && rx == 0 && ry == 0 && rz == 0) return;
    const double p = _panSensitivity / 5000.0;
    const double px = tx * p, py = ty * p;
    const double r = _rotateSensitivity * angle / 7000.0;
    const double ax = rx * r, ay = ry * r, az = rz * r;
    const osg::Vec3f oldCentre = _centre;
    const double oldDistance = _distance;
    const osg::Quat oldRotation = _rotation;
    const osg::Quat rotation = _rotation;
    const osg::Vec3d right = rotation * X_AXIS, up = rotation * Y_AXIS, back = rotation * Z_AXIS;
    if (px != 0 || py != 0) _centre += osg::Vec3f(-right * px - up * py);
    const double dz = tz * (_zoomSensitivity / 5000.0);
    if (dz != 0)
    {
        _distance -= dz;
        if (_orthographic) _distance = std::max(_distance, 0.0);
    }
    if (ax != 0 || ay != 0 || az != 0)
    {
        _rotation *= osg::Quat(-ay, up);
        _rotation *= osg::Quat(-ax, right);
        _rotation *= osg::Quat(-az, back);
    }
    if (!viewIsFinite())
    {
        _centre = oldCentre;
        _distance = oldDistance;
        _rotation = oldRotation;
        return;
    }
    if (dz != 0 && _orthographic) updateProjection();
    redrawAll();
}

float ModManipulator::rotateSensitivityFor(int preference)
{
    return static_cast<float>(std::pow(preference / 100.0, 4) * (127.0 * osg::PI / 16.0) + osg::PI / 16.0);
}

float ModManipulator::sensitivityFor(int preference)
{
    return static_cast<float>(std::pow(preference / 100.0, 21) * 20000000.0 + 0.1);
}
