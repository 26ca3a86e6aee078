// The application tests' runs of the program itself in script mode.
#ifndef ZELK_TESTS_APP_PROGRAMRUNSUPPORT
#define ZELK_TESTS_APP_PROGRAMRUNSUPPORT 1

#include <support/TestSupport.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace apptest {

inline std::string readText(const std::string& path)
{
    const std::vector<unsigned char> bytes = zelktest::readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

/// Runs the program on `script` in `dir` without a display, with its settings in
/// dir/config, after the shell commands `first`; what it printed, and its exit code
/// (137 when it had to be killed).
inline int runScript(const zelktest::TempDir& dir, const std::string& script, std::string& output,
                     const std::string& first = std::string())
{
    std::ofstream(dir.file("run.lua")) << script;
    const std::string command = "cd '" + dir.path() + "' && " + first + " env -u DISPLAY ZELKON_LOG= XDG_CONFIG_HOME='" +
                                dir.file("config") + "' timeout -s KILL 120 " ZELKON_PROGRAM " run.lua 2>&1";
    output.clear();
    // A pipe, not a file: the runs that limit the size of the files they write still print.
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace apptest

#endif
