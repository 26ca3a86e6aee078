#include <framework/base/Parallel.h>
#include <tree/Clipboard.h>
#include <fltapi/FltFile.h>
#include <plugins/FilePlugins.h>

#include <palettes/TexturePalette.h>
#include <app/EventHandler.h>
#include <app/Gui.h>
#include <app/MainWindowUi.h>
#include <app/SplashScreen.h>

#include <framework/Settings.h>

#include <scripting/ScriptRunner.h>

#include <palettes/MaterialPalette.h>
#include <palettes/TextureMappingPalette.h>


#include <selection/Selection.h>

#include <viewport/Mouse3D.h>

#include <framework/base/Messenger.h>
#include <framework/base/Preferences.h>
#include <framework/base/Util.h>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Tooltip.H>
#include <FL/filename.H>
#include <FL/x.H>

#include <osg/DisplaySettings>
#include <osg/Notify>
#include <osgDB/Registry>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

bool isScript(const std::string& name)
{
    const size_t n = name.size();
    return n >= 4 && (name.compare(n - 4, 4, ".lua") == 0 || name.compare(n - 4, 4, ".LUA") == 0);
}

std::string absolutePath(const char* name)
{
    char buffer[FL_PATH_MAX];
    fl_filename_absolute(buffer, sizeof buffer, name);
    return buffer;
}

/// The window icon, drawn here so that the program needs no file for it: a white
/// "Z" on a blue square.
const Fl_RGB_Image* windowIcon()
{
    static uchar pixels[32 * 32 * 3];
    static Fl_RGB_Image* icon = nullptr;
    if (icon) return icon;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
        {
            const bool bar = (y >= 5 && y <= 8) || (y >= 23 && y <= 26);
            const bool diagonal = y > 8 && y < 23 && x >= 5 && x <= 26 && std::abs((31 - x) - y) <= 2;
            const bool letter = x >= 5 && x <= 26 && (bar || diagonal);
            uchar* p = pixels + 3 * (y * 32 + x);
            p[0] = letter ? 255 : 40;
            p[1] = letter ? 255 : 80;
            p[2] = letter ? 255 : 160;
        }
    icon = new Fl_RGB_Image(pixels, 32, 32, 3);
    return icon;
}

/// Asks the window manager to maximise the window (it keeps its normal size to
/// return to).
void maximise(Fl_Window* window)
{
    if (!window->shown()) return;
    Atom state = XInternAtom(fl_display, "_NET_WM_STATE", False);
    Atom vertical = XInternAtom(fl_display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    Atom horizontal = XInternAtom(fl_display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = fl_xid(window);
    event.xclient.message_type = state;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1; // add
    event.xclient.data.l[1] = static_cast<long>(vertical);
    event.xclient.data.l[2] = static_cast<long>(horizontal);
    event.xclient.data.l[3] = 1;
    XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(fl_display);
}

/// The help viewer's working state, kept in the settings folder, belongs to the
/// settings version that made it: a newer one is removed with the settings.
void deleteHelpViewerState()
{
    const std::string folder = Util::getSettingsFolder();
    if (folder.empty()) return;
    std::remove((folder + "/config.ini").c_str());
    for (const char* name : {".metadata", "org.eclipse.core.runtime", "org.eclipse.equinox.app",
                             "org.eclipse.help.base", "org.eclipse.osgi", "org.eclipse.update"})
        Util::deleteFolder(folder + "/" + name);
}

/// Script mode: runs the script without a window (no display is opened) and
/// reports the outcome; non-zero exit status when the script failed.
int runScript(int argc, char** argv)
{
    const std::string script = argv[1];
    std::vector<std::string> arguments(argv + 2, argv + argc);
    Gui* gui = Gui::instance();
    gui->getScriptSession().setConsoleScript(true);
    std::string error;
    bool succeeded = false;
    {
        ScriptRunner runner(true);
        ScriptRunner::setScriptRunner(&runner);
        succeeded = runner.runScriptFile(script, error, {}, arguments, argv[0]);
        ScriptRunner::setScriptRunner(nullptr);
    }
    if (succeeded)
    {
        std::fprintf(stdout, "Executed %s.\n", script.c_str());
        // Output the script wrote past the runner (io.write), and this line, must
        // have reached standard output too.
        if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
        error = std::string("Couldn't write the script's output to standard output: ") + std::strerror(errno) + ".";
    }
    std::fprintf(stderr, "FAILED TO EXECUTE %s.\n%s\n", script.c_str(), error.c_str());
    return -1;
}

int runGui(int argc, char** argv)
{
    Fl::scheme("plastic");
    Fl::get_system_colors();
    Fl_Tooltip::size(11);
    Fl::add_handler(EventHandler::dropHandler);

    Gui* gui = Gui::instance();
    gui->buildMainWindow();
    Fl_Double_Window* window = gui->getMainWindow()->window;
    int workX, workY, workW, workH;
    Fl::screen_work_area(workX, workY, workW, workH);
    window->position(workW / 2 - window->w() / 2, workH / 2 - window->h() / 2);
    bool maximised = false;
    bool newerVersion = false;
    Settings::instance()->load(&maximised, &newerVersion);
    if (newerVersion) deleteHelpViewerState();
    window->icon(windowIcon());
    // The toolkit sees only the program path: the other arguments are files to
    // open, never its options (it would print its option list over a file name).
    window->show(1, argv);
    Fl::check();
    if (Preferences::instance()->activateSplashScreen)
    {
        SplashScreen::instance()->minSeconds = 3;
        SplashScreen::instance()->show();
    }
    if (newerVersion)
        Messenger::instance()->warning("Existing settings file is from a newer version, writing default settings.");
    const std::string damage = Settings::instance()->takeDamageReport();
    if (!damage.empty()) Messenger::instance()->warning(damage);
    const std::string refused = Settings::instance()->takeNotices();
    if (!refused.empty()) Messenger::instance()->warning(refused);
    EventHandler::instance();
    osg::DisplaySettings::instance()->setMaxNumberOfGraphicsContexts(1);
    if (maximised) maximise(window);
    Fl::check();
    gui->getDocumentHooks().startTimers();

    std::deque<std::string> fltFiles, otherFiles;
    for (int i = 1; i < argc; ++i)
    {
        const std::string name = absolutePath(argv[i]);
        (Util::isFltFile(name) ? fltFiles : otherFiles).push_back(name);
    }
    gui->getDocuments().openFiles(fltFiles);
    // The driver loads while the files are read (their viewports show only after the
    // read): the read starts that much sooner.
    Gui::loadOpenGlDriver();
    while (gui->getDocuments().isOpening())
    {
        Fl::wait(0.1);
        if (SplashScreen* splash = SplashScreen::existing()) splash->raise();
    }
    gui->getDocuments().importFiles(otherFiles);
    while (gui->getDocuments().isImporting()) Fl::wait(0.1);

    Fl::run();
    Settings::instance()->save();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (std::getenv("ZELKON_DEBUG_STRUCT_SIZES"))
    {
        fltapi::printDefaultSizes();
        return 0;
    }
    zelk::registerFilePlugins();
    // One limit for every parallel loop of the process (ZELKON_THREADS, or all processors).
    zelk::setParallelism();
    std::setlocale(LC_NUMERIC, "C");
    osg::setNotifyLevel(osg::FATAL);
    // Format plug-ins beside the program are found too; the system's stay where they are.
    const std::string programFolder = Util::getProgramDirectory();
    if (!programFolder.empty()) osgDB::Registry::instance()->getLibraryFilePathList().push_back(programFolder);
    setenv("PFNFYLEVEL", "1", 1);
    // Messages from worker threads reach the controller, which exists before any worker.
    Messenger::instance();

    int result = 0;
    if (argc > 1 && isScript(absolutePath(argv[1])))
        result = runScript(argc, argv);
    else
    {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
        {
            std::fprintf(stderr, "zelkon: no display; run a script (zelkon script.lua) to work without one.\n");
            return 1;
        }
        result = runGui(argc, argv);
    }

    // The material previews' off-screen surface goes while the display is still open.
    MaterialPalette::destroyPreviewBuffer();
    TextureMappingPalette::destroyPreviewBuffer();
    EventHandler::destroy();
    // The clipboard's records name their database: they go before the documents' owner.
    Clipboard::destroy();
    Gui::destroy();
    Selection::releaseHighlightStates();
    Messenger::destroy();
    Preferences::destroy();
    Settings::destroy();
    SplashScreen::destroy();
    Mouse3D::destroy();
    TexturePalette::releaseOffscreenSurfaces();
    fltapi::FltFile::OpenFileSet::destroy();
    return result;
}
