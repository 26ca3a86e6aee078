// -*- c++ -*-
#ifndef ZELK_APP_LONGWORKPROGRESS
#define ZELK_APP_LONGWORKPROGRESS 1

#include <FL/Fl.H>

#include <string>

class Gui;
class MainWindowController;

/// Long work on the GUI thread shown as the file operations show theirs: the progress
/// window with a text and a bar, and between the work's steps the windows drawn again
/// (uncovered, resized, the bar moved) while mouse and keys wait until the work ends.
class LongWorkProgress
{
public:
    LongWorkProgress(Gui& gui, MainWindowController& window) : gui(gui), window(window) {}
    LongWorkProgress(const LongWorkProgress&) = delete;
    LongWorkProgress& operator=(const LongWorkProgress&) = delete;

    void begin(const std::string& text);
    void step(float percentage);
    void end();
    /// While long work runs, checks that may ask the user (externals changed on disk)
    /// wait: input waits with them.
    static bool isRunning() { return running; }

private:
    /// Draws what needs drawing; the input that came meanwhile is dropped.
    void drawWindows();
    static int holdInput(int event, Fl_Window* window);

    Gui& gui;
    MainWindowController& window;
    /// Work begun within work (the outer one shows it).
    int depth = 0;
    /// Whether this work showed the progress window (a file operation may hold it).
    bool showsProgress = false;
    Fl_Event_Dispatch previousDispatch = nullptr;
    static bool running;
    static Fl_Event_Dispatch heldDispatch;
};

#endif
