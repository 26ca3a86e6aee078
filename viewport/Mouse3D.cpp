#include <viewport/Mouse3D.h>

#include <cmath>

namespace {
Mouse3D* s_device = nullptr;
} // namespace

InputDeviceBackend::~InputDeviceBackend() = default;

Mouse3D* Mouse3D::instance()
{
    if (!s_device) s_device = new Mouse3D(std::unique_ptr<InputDeviceBackend>(new NullInputDevice));
    return s_device;
}

void Mouse3D::destroy()
{
    delete s_device;
    s_device = nullptr;
}

void Mouse3D::install(std::unique_ptr<InputDeviceBackend> backend)
{
    destroy();
    if (backend) s_device = new Mouse3D(std::move(backend));
}

Mouse3D::Mouse3D(std::unique_ptr<InputDeviceBackend> driver) : backend(std::move(driver))
{
    connected = backend && backend->connect();
}

Mouse3D::~Mouse3D() { disconnect(); }

void Mouse3D::disconnect()
{
    if (connected && backend) backend->disconnect();
    connected = false;
}

int Mouse3D::getKey()
{
    if (!connected) return 0;
    if (backend->isKeyDown(FIT_KEY)) return FIT_KEY;
    if (backend->isKeyDown(SECOND_KEY)) return SECOND_KEY;
    return 0;
}

void Mouse3D::getMotion(double& tx, double& ty, double& tz, double& rx, double& ry, double& rz, double& angle)
{
    tx = ty = tz = rx = ry = rz = angle = 0.0;
    if (!connected) return;
    double v[7] = {0, 0, 0, 0, 0, 0, 0};
    if (!backend->readMotion(v[0], v[1], v[2], v[3], v[4], v[5], v[6])) return;
    // A driver's garbage must not reach the camera: the whole reading is dropped.
    for (double each : v)
        if (!std::isfinite(each)) return;
    tx = v[0];
    ty = v[1];
    tz = v[2];
    rx = v[3];
    ry = v[4];
    rz = v[5];
    angle = v[6];
}
