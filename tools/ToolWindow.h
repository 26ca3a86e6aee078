// -*- c++ -*-
#ifndef ZELK_TOOLS_TOOLWINDOW
#define ZELK_TOOLS_TOOLWINDOW 1

#include <memory>

class Fl_Double_Window;
class Fl_Group;
class Fl_Widget;

/// Base of a tool's window: what every tool window does around its builder. A
/// subclass keeps its widgets, one builder (fixed geometry and labels, as FLTK's
/// designer writes them, between `beginWindow` and `endWindow`) and the members its
/// callbacks forward to. The window carries this structure as its user data; it sits
/// in the main window's tool panel while its tool lasts, and goes out of the panel and
/// is deleted with all its widgets when the structure goes. The tool keeps its state;
/// the window shows and edits it.
class ToolWindow
{
public:
    virtual ~ToolWindow();
    ToolWindow(const ToolWindow&) = delete;
    ToolWindow& operator=(const ToolWindow&) = delete;

    /// The window of a `W` made for `tool` and built, put into the tool panel (shown
    /// unless a script runs).
    template <class W, class T>
    static std::unique_ptr<W> open(T* tool)
    {
        std::unique_ptr<W> made(new W(tool));
        made->build();
        made->placeInToolPanel(true);
        return made;
    }

    /// Fits the window into the main window's tool panel and adds it there, shown
    /// when `show` is set and no script runs; nothing without a panel.
    void placeInToolPanel(bool show);

    /// The tool window of class `W` that holds `widget` (or is its window): the
    /// nearest window up from it that carries a user data; null when none does.
    template <class W>
    static W* of(Fl_Widget* widget)
    {
        return static_cast<W*>(find(widget));
    }

    /// The callback of a widget whose press calls `Method` of its tool window.
    template <class W, void (W::*Method)()>
    static void forward(Fl_Widget* widget, void*)
    {
        if (W* window = of<W>(widget)) (window->*Method)();
    }
    /// The same for a row of widgets (one per axis): the widget's callback data is its
    /// index, made by `indexData`.
    template <class W, void (W::*Method)(int)>
    static void forwardIndex(Fl_Widget* widget, void* index)
    {
        if (W* window = of<W>(widget)) (window->*Method)(static_cast<int>(reinterpret_cast<long>(index)));
    }
    static void* indexData(int index) { return reinterpret_cast<void*>(static_cast<long>(index)); }

    /// Null until built.
    Fl_Double_Window* window = nullptr;

protected:
    ToolWindow() = default;

    /// Makes the window (`label` may be null), with this structure as its user data,
    /// outside whatever group happens to be open; the builder's widgets go into it.
    Fl_Double_Window* beginWindow(int w, int h, const char* label = nullptr);
    /// Ends the window and opens again the group that was open before.
    void endWindow();
    /// Ends `outer`, the group that fills the window (and is open), with an empty strip
    /// at the window's foot as what grows: the widgets keep their places and sizes in a
    /// taller tool panel. Then ends the window, `outer` resizing with it.
    void endWindowFilledBy(Fl_Group* outer);

private:
    static ToolWindow* find(Fl_Widget* widget);

    Fl_Group* groupOpenBefore = nullptr;
};

#endif
