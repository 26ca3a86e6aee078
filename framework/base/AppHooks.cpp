#include <framework/base/AppHooks.h>
#include <framework/base/UnansweredHook.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace zelk {

namespace {

std::atomic<float> s_progress{0.0f};
std::mutex s_logMutex;

void writeLine(const char* prefix, const std::string& text) { writeLogLine(prefix + text, stderr); }

AppHooks s_defaultHooks;
std::atomic<AppHooks*> s_hooks{&s_defaultHooks};

} // namespace

void writeLogLine(const std::string& line, std::FILE* stream)
{
    std::lock_guard<std::mutex> lock(s_logMutex);
    const char* logPath = std::getenv("ZELKON_LOG");
    if (logPath && *logPath)
    {
        if (std::FILE* f = std::fopen(logPath, "a"))
        {
            std::fprintf(f, "%s\n", line.c_str());
            std::fclose(f);
            return;
        }
    }
    std::fprintf(stream, "%s\n", line.c_str());
    std::fflush(stream);
}

void unansweredHook(const char* method)
{
    std::fprintf(stderr, "Zelkon: %s has no answer: the layer above did not install its hooks.\n", method);
    std::fflush(stderr);
    std::abort();
}

AppHooks::~AppHooks() = default;

void AppHooks::info(const std::string& text, bool, int) { writeLine("INFO: ", text); }
void AppHooks::warning(const std::string& text, bool, int) { writeLine("WARNING: ", text); }
int AppHooks::question(const std::string&) { return 0; }
std::string AppHooks::input(const std::string&, const std::string&) { return std::string(); }
void AppHooks::clearQueuedWarnings() {}

void AppHooks::setProgress(float percentage)
{
    if (!(percentage >= 0.0f)) percentage = 0.0f; // also NaN
    if (percentage > 100.0f) percentage = 100.0f;
    s_progress.store(percentage);
}

float AppHooks::getProgress() const { return s_progress.load(); }
bool AppHooks::isScriptMode() const { return true; }
bool AppHooks::hasMainWindow() const { return false; }
bool AppHooks::isQuiet() const { return false; }
void AppHooks::maxCommandsChanged() {}

AppHooks& appHooks() { return *s_hooks.load(); }

void installAppHooks(AppHooks* hooks) { s_hooks.store(hooks ? hooks : &s_defaultHooks); }

} // namespace zelk
