#include <fltapi/FltFile>
#include <plugins/FilePlugins>

#include <app/Gui>
#include <app/MainWindowUi>

#include <framework/Settings>

#include <selection/Selection>

#include <framework/base/Messenger>
#include <framework/base/Preferences>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
bool isScript(const char* name)
{
    const size_t n = std::strlen(name);
    return n >= 4 && (std::strcmp(name + n - 4, ".lua") == 0 || std::strcmp(name + n - 4, ".LUA") == 0);
}
} // namespace

int main(int argc, char** argv)
{
    if (std::getenv("ZELKON_DEBUG_STRUCT_SIZES"))
    {
        fltapi::FltFile::printDefaultSizes();
        return 0;
    }
    zelk::registerFilePlugins();
    std::setlocale(LC_NUMERIC, "C");

    if (argc > 1 && isScript(argv[1]))
    {
        std::fprintf(stderr, "zelkon: script mode is not available in this build yet.\n");
        return 1;
    }
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
    {
        std::fprintf(stderr, "zelkon: no display; run a script (zelkon script.lua) to work without one.\n");
        return 1;
    }

    Fl::scheme("plastic");
    Gui* gui = Gui::instance();
    gui->buildMainWindow();
    bool maximised = false;
    bool newerVersion = false;
    Settings::instance()->load(&maximised, &newerVersion);
    // The toolkit sees only the program path: the other arguments are files to
    // open, never its options (it would print its option list over a file name).
    gui->getMainWindow()->window->show(1, argv);
    if (maximised)
    {
        int x, y, w, h;
        Fl::screen_work_area(x, y, w, h);
        gui->getMainWindow()->window->resize(x, y, w, h);
    }
    if (newerVersion)
        Messenger::instance()->warning("Existing settings file is from a newer version, writing default settings.");
    const int result = Fl::run();

    Settings::instance()->save();
    Gui::destroy();
    Selection::releaseHighlightStates();
    Messenger::destroy();
    Preferences::destroy();
    Settings::destroy();
    return result;
}
