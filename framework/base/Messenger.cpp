#include <framework/base/Messenger.h>
#include <framework/base/AppHooks.h>

#include <mutex>

namespace {
Messenger* s_messenger = nullptr;
std::mutex s_messengerMutex;
thread_local int t_quietWarnings = 0;
thread_local unsigned long t_infoCount = 0;
}

Messenger::QuietWarnings::QuietWarnings() { ++t_quietWarnings; }
Messenger::QuietWarnings::~QuietWarnings() { --t_quietWarnings; }

Messenger* Messenger::instance()
{
    std::lock_guard<std::mutex> lock(s_messengerMutex);
    if (!s_messenger) s_messenger = new Messenger;
    return s_messenger;
}

void Messenger::destroy()
{
    std::lock_guard<std::mutex> lock(s_messengerMutex);
    delete s_messenger;
    s_messenger = nullptr;
}

unsigned long Messenger::infoCount() { return t_infoCount; }

void Messenger::info(const std::string& text, const bool& allowSeveral, const int& messageId)
{
    ++t_infoCount;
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
