#include <framework/base/Preferences>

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

void Preferences::destroy()
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    delete s_instance;
    s_instance = nullptr;
}

void Preferences::resetValues()
{
    PreferencesWindowUi* keep = window;
    *this = Preferences();
    window = keep;
}
