// -*- c++ -*-
// A six-axis input device driven by the test: keys held down and motion readings
// queued, one reading per poll, so that the program's own polling moves the camera.
#ifndef ZELK_TESTS_TESTINPUTDEVICE
#define ZELK_TESTS_TESTINPUTDEVICE 1

#include <viewport/Mouse3D.h>

#include <array>
#include <deque>
#include <memory>
#include <set>

namespace zelktest {

class TestInputDevice : public InputDeviceBackend
{
public:
    /// What the test sets and reads; shared with the device, which `Mouse3D` owns.
    struct State
    {
        bool connects = true;
        bool failsReads = false;
        std::set<int> keysDown;
        /// tx, ty, tz, rx, ry, rz, angle; each poll takes the first.
        std::deque<std::array<double, 7>> motions;
        int connections = 0;
        int disconnections = 0;
        int motionReads = 0;
    };

    /// Installs a new test device as the program's and returns its state.
    static std::shared_ptr<State> install(bool connects = true)
    {
        auto state = std::make_shared<State>();
        state->connects = connects;
        Mouse3D::install(std::unique_ptr<InputDeviceBackend>(new TestInputDevice(state)));
        return state;
    }

    explicit TestInputDevice(std::shared_ptr<State> state) : state(std::move(state)) {}

    bool connect() override
    {
        ++state->connections;
        return state->connects;
    }
    bool isKeyDown(int number) override { return !state->failsReads && state->keysDown.count(number) > 0; }
    bool readMotion(double& tx, double& ty, double& tz, double& rx, double& ry, double& rz, double& angle) override
    {
        ++state->motionReads;
        std::array<double, 7> m{};
        if (!state->motions.empty())
        {
            m = state->motions.front();
            state->motions.pop_front();
        }
        // A failing driver may still have written something: the caller must not use it.
        tx = m[0];
        ty = m[1];
        tz = m[2];
        rx = m[3];
        ry = m[4];
        rz = m[5];
        angle = m[6];
        return !state->failsReads;
    }
    void disconnect() override { ++state->disconnections; }

private:
    std::shared_ptr<State> state;
};

} // namespace zelktest

#endif
