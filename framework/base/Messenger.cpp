#include <framework/base/Messenger>
#include <framework/base/AppHooks>

#include <mutex>

namespace {
Messenger* s_instance = nullptr;
std::mutex s_instanceMutex;
thread_local int t_quietWarnings = 0;
}

Messenger::QuietWarnings::QuietWarnings() { ++t_quietWarnings; }
Messenger::QuietWarnings::~QuietWarnings() { --t_quietWarnings; }

Messenger* Messenger::instance()
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    if (!s_instance) s_instance = new Messenger;
    return s_instance;
}

void Messenger::destroy()
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    delete s_instance;
    s_instance = nullptr;
}

void Messenger::info(const std::string& text, const bool& allowSeveral, const int& messageId)
{
    zelk::appHooks().info(text, allowSeveral, messageId);
}

void Messenger::warning(const std::string& text, const bool& allowSeveral, const int& messageId)
{
    if (t_quietWarnings > 0) return;
    zelk::appHooks().warning(text, allowSeveral, messageId);
}

int Messenger::question(const std::string& text) { return zelk::appHooks().question(text); }

std::string Messenger::input(const std::string& prompt, const std::string& defaultValue)
{
    return zelk::appHooks().input(prompt, defaultValue);
}

void Messenger::clearQueuedWarnings() { zelk::appHooks().clearQueuedWarnings(); }
