#include <framework/base/Preferences.h>
#include <framework/base/AppHooks.h>

#include <mutex>

namespace {
Preferences* s_preferences = nullptr;
std::mutex s_preferencesMutex;
}

Preferences* Preferences::instance()
{
    std::lock_guard<std::mutex> lock(s_preferencesMutex);
    if (!s_preferences) s_preferences = new Preferences;
    return s_preferences;
}

PreferencesWindowUi::~PreferencesWindowUi() = default;

void Preferences::destroy()
{
    std::lock_guard<std::mutex> lock(s_preferencesMutex);
    if (s_preferences && s_preferences->window)
    {
        s_preferences->window->hide();
        delete s_preferences->window;
    }
    delete s_preferences;
    s_preferences = nullptr;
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

void Preferences::setTolerance(double value)
{
    tolerance = value;
    if (window) window->showTolerance();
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
