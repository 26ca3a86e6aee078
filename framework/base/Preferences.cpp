#include <framework/base/Preferences>
#include <framework/base/AppHooks>

#include <mutex>

namespace {
Preferences* s_instance = nullptr;
std::mutex s_instanceMutex;
}

Preferences* Preferences::instance()
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    if (!s_instance) s_instance = new Preferences;
    return s_instance;
}

PreferencesWindowUi::~PreferencesWindowUi() = default;

void Preferences::destroy()
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    if (s_instance && s_instance->window)
    {
        s_instance->window->hide();
        delete s_instance->window;
    }
    delete s_instance;
    s_instance = nullptr;
}

void Preferences::resetValues()
{
    PreferencesWindowUi* keep = window;
    *this = Preferences();
    window = keep;
}

void Preferences::show()
{
    if (!window) return;
    showValues();
    setMaxCommands(maxCommands); // opening the window never leaves a history above the bound
    window->show();
}

void Preferences::apply()
{
    if (window) window->apply();
}

void Preferences::setDefaults()
{
    resetValues();
    setMaxCommands(maxCommands);
    showValues();
}

void Preferences::setMaxCommands(int n)
{
    maxCommands = n < 1 ? 1 : n;
    zelk::appHooks().maxCommandsChanged();
    if (window) window->showMaxCommands();
}

void Preferences::setAutoPanSensitivity(bool on)
{
    autoPanSensitivity = on;
    showValues();
}

void Preferences::setAutoZoomSensitivity(bool on)
{
    autoZoomSensitivity = on;
    showValues();
}

void Preferences::setScreenCaptureSize(int width, int height)
{
    screenCaptureWidth = width;
    screenCaptureHeight = height;
    showValues();
}

void Preferences::getScreenCaptureSize(int& width, int& height) const
{
    width = screenCaptureWidth;
    height = screenCaptureHeight;
}

void Preferences::showValues()
{
    if (window) window->showValues();
}
