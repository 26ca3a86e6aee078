// -*- c++ -*-
#ifndef ZELK_VIEWPORT_MOUSE3D
#define ZELK_VIEWPORT_MOUSE3D 1

#include <memory>

/// The driver of a six-axis input device as the program uses it: open it, read its
/// keys and its motion, close it. The program polls; a driver calls nothing back.
class InputDeviceBackend
{
public:
    virtual ~InputDeviceBackend();
    /// Opens the device; false when there is none or it cannot be opened.
    virtual bool connect() = 0;
    /// True when key `number` is down; false also when the driver fails.
    virtual bool isKeyDown(int number) = 0;
    /// The device's current translation and rotation (an axis and an angle); false
    /// when the driver could not read them.
    virtual bool readMotion(double& tx, double& ty, double& tz, double& rx, double& ry, double& rz,
                            double& angle) = 0;
    virtual void disconnect() = 0;
};

/// No driver for such devices on this platform: it never connects.
class NullInputDevice : public InputDeviceBackend
{
public:
    bool connect() override { return false; }
    bool isKeyDown(int) override { return false; }
    bool readMotion(double&, double&, double&, double&, double&, double&, double&) override { return false; }
    void disconnect() override {}
};

/// The process-wide six-axis input device, connected on first use. Unconnected (no
/// driver, or the driver failed) it reports no key and no motion, so every poll does
/// nothing. GUI thread only.
class Mouse3D
{
public:
    /// The device, created (and so connected) on first use.
    static Mouse3D* instance();
    /// Disconnects and deletes the device; the next `instance` connects again.
    static void destroy();
    /// Makes `backend` the driver from now on: the current device is destroyed and a
    /// new one connects through it at once. A null backend puts back the platform's.
    static void install(std::unique_ptr<InputDeviceBackend> backend);

    bool isConnected() const { return connected; }
    /// 31 when key 31 is down, else 30 when key 30 is down, else 0 (also when not
    /// connected or when the driver fails).
    int getKey();
    /// The motion, all zero when not connected or when the driver fails or reports
    /// values that are not finite numbers.
    void getMotion(double& tx, double& ty, double& tz, double& rx, double& ry, double& rz, double& angle);
    void disconnect();

    ~Mouse3D();
    Mouse3D(const Mouse3D&) = delete;
    Mouse3D& operator=(const Mouse3D&) = delete;

    /// Key that fits the model in the current viewport; the other key is reported only.
    static const int FIT_KEY = 31;
    static const int SECOND_KEY = 30;

private:
    explicit Mouse3D(std::unique_ptr<InputDeviceBackend> backend);

    bool connected = false;
    std::unique_ptr<InputDeviceBackend> backend;
};

#endif
