// zelkon-help: the manual's viewer, a program of its own beside the editor.
//
//   zelkon-help -command displayHelp -data FOLDER FILE   shows FILE (an HTML page)
//   zelkon-help -command shutdown -data FOLDER           ends the viewer of FOLDER
//
// FOLDER is the user's settings folder. One viewer runs for it at a time: it keeps its
// process id in FOLDER/help-viewer.pid, and a later displayHelp hands the page to that
// viewer (FOLDER/help-viewer.request, then SIGUSR1) and ends. shutdown asks the viewer
// recorded there to end (SIGTERM), whichever run of the editor started it, and never
// waits for it. Nothing here reads a path through a shell.
#include <FL/Fl.H>
#include <FL/Fl_Help_Dialog.H>
#include <FL/Fl_Shared_Image.H>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// The font libraries keep what they allocated to the end of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libXft.so\n"; }
#endif

namespace {

const char* const kProgramName = "zelkon-help";
const char* const kPidFile = "/help-viewer.pid";
const char* const kRequestFile = "/help-viewer.request";
const double kSignalPollSeconds = 0.1;
const int kWidth = 780;
const int kHeight = 640;

volatile std::sig_atomic_t s_showRequested = 0;
volatile std::sig_atomic_t s_endRequested = 0;

void onShow(int) { s_showRequested = 1; }
void onEnd(int) { s_endRequested = 1; }

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// Writes `text` to `path` through a temporary file renamed over it, so that a reader
/// never meets half of it.
bool writeFile(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << text;
        out.close();
        if (!out) return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

/// The viewer recorded for `folder`, when it still runs; -1 otherwise. A process id
/// that now belongs to another program is not ours to signal.
pid_t runningViewer(const std::string& folder)
{
    const std::string text = readFile(folder + kPidFile);
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || value <= 1 || value == static_cast<long>(::getpid())) return -1;
    const pid_t process = static_cast<pid_t>(value);
    if (::kill(process, 0) != 0) return -1;
    std::string name = readFile("/proc/" + std::to_string(process) + "/comm");
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    return name == kProgramName ? process : -1;
}

/// Makes `folder` and its missing parents, private to the user.
void makeFolder(const std::string& folder)
{
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
        ::mkdir(folder.substr(0, slash).c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
}

struct Viewer
{
    std::string folder;
    Fl_Help_Dialog dialog;

    void showPage(const std::string& file)
    {
        dialog.load(file.c_str());
        dialog.show();
    }
    static void pollCb(void* data) { static_cast<Viewer*>(data)->poll(); }
    void poll()
    {
        if (s_endRequested)
        {
            dialog.hide();
            return;
        }
        if (s_showRequested)
        {
            s_showRequested = 0;
            const std::string file = readFile(folder + kRequestFile);
            if (!file.empty()) showPage(file);
        }
        Fl::repeat_timeout(kSignalPollSeconds, pollCb, this);
    }
};

int display(const std::string& folder, const std::string& file)
{
    const pid_t other = runningViewer(folder);
    if (other > 0)
    {
        if (writeFile(folder + kRequestFile, file) && ::kill(other, SIGUSR1) == 0) return 0;
        std::fprintf(stderr, "%s: the running viewer could not be asked to show %s\n", kProgramName, file.c_str());
        return 1;
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    sigemptyset(&action.sa_mask);
    action.sa_handler = onShow;
    sigaction(SIGUSR1, &action, nullptr);
    action.sa_handler = onEnd;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    makeFolder(folder);
    const std::string pidFile = folder + kPidFile;
    writeFile(pidFile, std::to_string(::getpid()) + "\n");
    Fl::scheme("plastic");
    fl_register_images();
    Viewer viewer{folder, {}};
    // Room for a page of the manual; the window is centred as the toolkit places it.
    viewer.dialog.resize((Fl::w() - kWidth) / 2, (Fl::h() - kHeight) / 2, kWidth, kHeight);
    viewer.showPage(file);
    Fl::add_timeout(kSignalPollSeconds, Viewer::pollCb, &viewer);
    Fl::run();
    Fl::remove_timeout(Viewer::pollCb, &viewer);
    // A viewer started after this one has the file now: it stays.
    if (readFile(pidFile) == std::to_string(::getpid()) + "\n") std::remove(pidFile.c_str());
    return 0;
}

int shutdown(const std::string& folder)
{
    const pid_t viewer = runningViewer(folder);
    if (viewer > 0) ::kill(viewer, SIGTERM);
    return 0;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: %s -command displayHelp -data FOLDER FILE\n"
                 "       %s -command shutdown -data FOLDER\n",
                 kProgramName, kProgramName);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string command, folder, file;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument == "-command" && i + 1 < argc) command = argv[++i];
        else if (argument == "-data" && i + 1 < argc) folder = argv[++i];
        else if (file.empty() && !argument.empty() && argument[0] != '-') file = argument;
        else return usage();
    }
    if (folder.empty()) return usage();
    if (command == "shutdown") return shutdown(folder);
    if (command == "displayHelp" && !file.empty()) return display(folder, file);
    return usage();
}
