// Help > Help...: the manual is shown by a program of the system, started with an
// argument vector so that no path is ever read by a shell.
#include <app/HelpViewer.h>

#include <framework/base/Util.h>

#include <FL/Fl.H>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

/// A launcher that finds nothing to show the file with ends within a moment.
const double kWatchSeconds = 0.5;

bool isRegularFile(const std::string& path)
{
    struct stat s;
    return ::stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

} // namespace

bool HelpViewer::Launcher::isInstalled(const std::string& program) const
{
    if (program.empty() || program.find('/') != std::string::npos) return false;
    const char* path = std::getenv("PATH");
    if (!path) return false;
    const std::string folders = path;
    size_t begin = 0;
    while (begin <= folders.size())
    {
        size_t end = folders.find(':', begin);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(begin, end - begin);
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + program;
        if (isRegularFile(candidate) && ::access(candidate.c_str(), X_OK) == 0) return true;
        begin = end + 1;
    }
    return false;
}

pid_t HelpViewer::Launcher::start(const std::vector<std::string>& arguments, std::string& error)
{
    if (arguments.empty())
    {
        error = "nothing to start";
        return -1;
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // The viewer reads nothing of ours: no terminal input, none of our open files
    // (the display connection, documents being written).
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

    pid_t process = -1;
    const int result = posix_spawnp(&process, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0)
    {
        error = std::strerror(result);
        return -1;
    }
    return process;
}

bool HelpViewer::Launcher::isRunning(pid_t process, std::string& failure)
{
    failure.clear();
    if (process <= 0) return false;
    int status = 0;
    // 0: still running. Its id: it ended and is reaped now. -1: not our child.
    const pid_t result = ::waitpid(process, &status, WNOHANG);
    if (result == 0) return true;
    if (result != process) return false;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) failure = "exit status " + std::to_string(WEXITSTATUS(status));
    else if (WIFSIGNALED(status)) failure = std::string("ended by signal ") + std::to_string(WTERMSIG(status));
    return false;
}

void HelpViewer::Launcher::stop(pid_t process)
{
    if (process > 0) ::kill(process, SIGTERM);
}

HelpViewer::HelpViewer(std::function<void(const std::string&)> warnUser) : warn(std::move(warnUser)) {}

HelpViewer::~HelpViewer() { Fl::remove_timeout(watchViewersCb, this); }

const std::vector<std::string>& HelpViewer::viewerPrograms()
{
    static const std::vector<std::string> programs = {"xdg-open", "sensible-browser", "x-www-browser",
                                                      "firefox",  "chromium",         "google-chrome"};
    return programs;
}

void HelpViewer::setLauncher(Launcher* l) { launcher = l ? l : &systemLauncher; }

void HelpViewer::watchViewersCb(void* data) { static_cast<HelpViewer*>(data)->watchViewers(); }

void HelpViewer::keepWatching()
{
    if ((helpProcess > 0 || !others.empty()) && !Fl::has_timeout(watchViewersCb, this))
        Fl::add_timeout(kWatchSeconds, watchViewersCb, this);
}

void HelpViewer::watchViewers()
{
    std::vector<std::string> failures;
    auto ended = [&](pid_t process) {
        std::string failure;
        if (launcher->isRunning(process, failure)) return false;
        if (!failure.empty()) failures.push_back(failure);
        return true;
    };
    // A first viewer that has ended (xdg-open hands the file on and ends) is gone:
    // the next one is the first again.
    if (helpProcess > 0 && ended(helpProcess)) helpProcess = -1;
    others.erase(std::remove_if(others.begin(), others.end(), ended), others.end());
    keepWatching();
    // Only a system viewer depends on a browser being installed.
    const std::string advice =
        viewerProgram == ownViewerName() ? std::string() : "\nPlease check that a web browser is installed.";
    for (const std::string& failure : failures)
        warn("Failed starting help: " + viewerProgram + " could not show " + helpFile + " (" + failure + ")." +
             advice);
}

std::string HelpViewer::programDirectory() const
{
    std::string folder = programFolderSet ? programFolder : Util::getProgramDirectory();
    // The program's folder comes with its separator.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

std::string HelpViewer::ownViewer(const std::string& directory) const
{
    if (directory.empty()) return std::string();
    const std::string path = directory + ownViewerName();
    return isRegularFile(path) && ::access(path.c_str(), X_OK) == 0 ? path : std::string();
}

std::string HelpViewer::userDirectory() const { return userFolderSet ? userFolder : Util::getSettingsFolder(); }

void HelpViewer::showHelp()
{
    watchViewers();
    const std::string folder = programDirectory();
    if (folder.empty())
    {
        warn("Failed starting help, didn't find installation directory.");
        return;
    }
    const std::string file = folder + "help/index.html";
    if (!isRegularFile(file))
    {
        warn("Failed starting help, didn't find the help files (" + file + ").");
        return;
    }
    std::vector<std::string> command;
    const std::string own = ownViewer(folder);
    if (!own.empty())
    {
        const std::string user = userDirectory();
        if (user.empty())
        {
            warn("Failed starting help, didn't find user's directory.");
            return;
        }
        command = {own, "-command", "displayHelp", "-data", user, file};
        viewerProgram = ownViewerName();
    }
    else
    {
        std::string viewer;
        for (const std::string& program : viewerPrograms())
            if (launcher->isInstalled(program))
            {
                viewer = program;
                break;
            }
        if (viewer.empty())
        {
            warn("Failed starting help: no program to show it was found. Please install xdg-open (xdg-utils) or a "
                 "web browser.");
            return;
        }
        command = {viewer, file};
        viewerProgram = viewer;
    }
    std::string error;
    helpFile = file;
    if (helpProcess <= 0)
    {
        const pid_t process = launcher->start(command, error);
        if (process > 0) helpProcess = process;
        else warn("Failed starting help with " + viewerProgram + ": " + error + ".");
    }
    else
    {
        // A viewer runs: it is asked again through a new process, kept only to be watched.
        const pid_t process = launcher->start(command, error);
        if (process > 0) others.push_back(process);
    }
    keepWatching();
}

void HelpViewer::stopHelp()
{
    Fl::remove_timeout(watchViewersCb, this);
    std::string failure;
    others.erase(std::remove_if(others.begin(), others.end(),
                                [&](pid_t process) { return !launcher->isRunning(process, failure); }),
                 others.end());
    if (helpProcess > 0 && launcher->isRunning(helpProcess, failure)) launcher->stop(helpProcess);
    helpProcess = -1;
    // The own viewer may have been started by an earlier run, or handed this run's
    // request to one that was: it is told to shut down in any case, and not waited for.
    const std::string own = ownViewer(programDirectory());
    const std::string user = userDirectory();
    if (own.empty() || user.empty()) return;
    std::string error;
    launcher->start({own, "-command", "shutdown", "-data", user}, error);
}
