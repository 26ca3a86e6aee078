// -*- c++ -*-
#ifndef ZELK_APP_HELPVIEWER
#define ZELK_APP_HELPVIEWER 1

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

/// Help > Help...: the user manual (the "help" folder beside the program) is shown
/// by a viewer started as a process of its own with an argument vector (never through
/// a shell): the program's own `zelkon-help` beside it, with the settings folder as
/// its working folder, or else `xdg-open` or the first web browser found. At the end
/// the own viewer is told to shut down (whichever run started it) and a system viewer
/// this program started is asked to end; neither is waited for.
class HelpViewer
{
public:
    /// Starting and ending processes; tests put one in that records what it is asked.
    class Launcher
    {
    public:
        virtual ~Launcher() = default;
        /// True when `program` is an executable in a folder of PATH.
        virtual bool isInstalled(const std::string& program) const;
        /// Starts `arguments[0]` (looked up in PATH) with `arguments`; the process id,
        /// or -1 with `error` set.
        virtual pid_t start(const std::vector<std::string>& arguments, std::string& error);
        /// Whether the started process still runs. An ended one is reaped, and `failure`
        /// then says how it failed ("exit status 1"), or is left empty when it did not.
        virtual bool isRunning(pid_t process, std::string& failure);
        /// Asks the process to end, without waiting for it.
        virtual void stop(pid_t process);
    };

    /// `warn` shows a warning to the user.
    explicit HelpViewer(std::function<void(const std::string&)> warn);
    ~HelpViewer();
    HelpViewer(const HelpViewer&) = delete;
    HelpViewer& operator=(const HelpViewer&) = delete;

    /// Shows the manual: starts the viewer, or another one when one was started already.
    void showHelp();
    /// Tells the viewer to shut down; never waits.
    void stopHelp();

    /// The programs tried in turn to show the manual.
    static const std::vector<std::string>& viewerPrograms();
    /// Null restores the system's launcher.
    void setLauncher(Launcher* launcher);
    /// The folder the "help" folder is sought in (the program's folder unless set).
    void setProgramFolder(const std::string& folder)
    {
        programFolder = folder;
        programFolderSet = true;
    }
    /// The viewer's working folder (the settings folder unless set).
    void setUserFolder(const std::string& folder)
    {
        userFolder = folder;
        userFolderSet = true;
    }
    /// The program's own viewer, in the program's folder.
    static const char* ownViewerName() { return "zelkon-help"; }
    /// The first viewer's process, or -1.
    pid_t getHelpProcess() const { return helpProcess; }

private:
    /// The program's folder, ending in its separator; empty when unknown.
    std::string programDirectory() const;
    /// The own viewer's path when it is there and executable, else empty.
    std::string ownViewer(const std::string& directory) const;
    std::string userDirectory() const;
    /// Reaps the viewers that ended and reports those that failed; watches on while
    /// one runs, so that none is left defunct.
    void watchViewers();
    static void watchViewersCb(void* data);
    void keepWatching();

    std::function<void(const std::string&)> warn;
    Launcher systemLauncher;
    Launcher* launcher = &systemLauncher;
    std::string programFolder;
    bool programFolderSet = false;
    std::string userFolder;
    bool userFolderSet = false;
    pid_t helpProcess = -1;
    /// What the started viewers were asked to do, for the report of one that failed.
    std::string viewerProgram;
    std::string helpFile;
    /// Viewers started by later requests: only watched, never ended.
    std::vector<pid_t> others;
};

#endif
