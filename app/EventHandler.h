// -*- c++ -*-
#ifndef ZELK_APP_EVENTHANDLER
#define ZELK_APP_EVENTHANDLER 1

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>

#include <set>

class Fl_Window;
struct MainWindowLinks;

/// The application's one keyboard handler: an invisible widget that keeps the
/// toolkit's keyboard focus whenever no text field needs it, turns keys into menu
/// shortcuts and editor actions, takes dropped files, and hands every other event
/// to the widget the editor considers active (its focus widget).
class EventHandler : private Fl_Widget
{
public:
    static EventHandler* instance();
    static void destroy();
    /// What keys, drops and the input device act on, for every handler: the `Gui`
    /// connects its parts at its creation and takes them back (null) as it goes.
    /// Without them the handler hands events on and runs nothing of the application.
    static void connect(const MainWindowLinks* links);
    /// A widget that goes stops being the focus widget and an undo window (when
    /// there is a handler).
    static void forget(Fl_Widget* widget);
    /// The handler as the toolkit sees it (for `Fl::focus`).
    Fl_Widget* widget() { return this; }

    Fl_Widget* getFocusWidget() const { return focusWidget; }
    void setFocusWidget(Fl_Widget* widget) { focusWidget = widget; }

    /// Windows in which Ctrl+Z and Ctrl+Y undo and redo in the current model.
    void addUndoWindow(Fl_Window* window) { undoWindows.insert(window); }
    void removeUndoWindow(Fl_Window* window) { undoWindows.erase(window); }

    int handle(int event) override;

    /// The global toolkit handler that accepts drags over every window and lets the
    /// handler receive the dropped text.
    static int dropHandler(int event);
    /// True when `widget` keeps the keyboard focus (editable text, the current
    /// coordinate fields); otherwise the handler takes it back.
    static bool keepsFocus(Fl_Widget* widget);

private:
    EventHandler();
    ~EventHandler() override;
    void draw() override {}
    static void tick(void* data);
    int toMenuBar(int event);
    /// The registered window a key just typed came to, or null.
    Fl_Window* keyWindow() const;
    bool inUndoWindow(Fl_Widget* widget) const;
    /// Ctrl+Z or Ctrl+Y typed in a registered window.
    bool isUndoKey() const;

    Fl_Widget* focusWidget = nullptr;
    std::set<Fl_Window*> undoWindows;
};

/// While a modal dialog runs, the application's key handler hands it every key: its
/// Y, N, Return and Escape, or a key a file chooser's widgets leave, must not act on
/// the document below it. The widget that had the keys before has them back, unless
/// it went meanwhile.
class DialogKeys
{
public:
    explicit DialogKeys(Fl_Window* dialog);
    ~DialogKeys();
    DialogKeys(const DialogKeys&) = delete;
    DialogKeys& operator=(const DialogKeys&) = delete;

private:
    Fl_Widget_Tracker previous;
    Fl_Window* dialog;
};

#endif
