#include "PeerRuns.h"
#include "QuadDatabase.h"

#include <scripting/ScriptRunner.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

namespace bench {

double runScript(const std::string& file, const std::string& text, std::string& error, bool batch)
{
    std::ofstream(file) << text;
    ScriptRunner* previous = ScriptRunner::getScriptRunner();
    double took = -1.0;
    {
        // A command-line run of its own would close every document when it ends.
        std::optional<ScriptRunner> outer;
        if (batch && !previous)
        {
            outer.emplace(false);
            ScriptRunner::setScriptRunner(&*outer);
        }
        ScriptRunner runner(batch);
        ScriptRunner::setScriptRunner(&runner);
        const Clock::time_point start = Clock::now();
        const bool ran = runner.runScriptFile(file, error, {}, {}, std::string());
        took = seconds(start);
        ScriptRunner::setScriptRunner(outer ? &*outer : previous);
        if (!ran) took = -1.0;
        ScriptRunner::setScriptRunner(previous);
    }
    std::remove(file.c_str());
    return took;
}

std::map<std::string, std::vector<double>> runBlender(const char* script, long count, int rounds, bool& absent,
                                                      const std::string& mode, const std::string& more)
{
    std::map<std::string, std::vector<double>> times;
    const char* skip = std::getenv("ZELKON_BENCH_NO_BLENDER");
    absent = (skip && *skip && std::string(skip) != "0") || std::system("command -v blender >/dev/null 2>&1") != 0;
    if (absent) return times;
    const std::string command = "blender -b --factory-startup -P " + quoted(script) + " -- " + std::to_string(count) +
                                " " + std::to_string(rounds) + (mode.empty() ? "" : " " + quoted(mode)) +
                                (more.empty() ? "" : " " + quoted(more)) + " 2>&1";
    std::fflush(nullptr);
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return times;
    char line[512];
    while (std::fgets(line, sizeof line, pipe))
    {
        char name[64];
        double value = 0.0;
        if (std::sscanf(line, "blender %63s %lf", name, &value) == 2 && std::string(name) != "faces")
            times[name].push_back(value);
    }
    if (::pclose(pipe) != 0) times.clear();
    return times;
}

void perfControl(const char* what, bool on)
{
    const char* ctl = std::getenv("ZELKON_BENCH_PERF_CTL");
    const char* ack = std::getenv("ZELKON_BENCH_PERF_ACK");
    const char* want = std::getenv("ZELKON_BENCH_PERF_WHAT");
    if (!ctl || !ack || !want || std::string(want) != what) return;
    FILE* c = std::fopen(ctl, "w");
    if (!c) return;
    std::fputs(on ? "enable\n" : "disable\n", c);
    std::fclose(c);
    FILE* a = std::fopen(ack, "r");
    if (!a) return;
    char buffer[16];
    if (!std::fgets(buffer, sizeof buffer, a)) buffer[0] = 0;
    std::fclose(a);
}

} // namespace bench
