// -*- c++ -*-
// Helpers of the tests that show windows on a real (virtual) display.
#ifndef ZELK_TESTS_GUITESTSUPPORT
#define ZELK_TESTS_GUITESTSUPPORT 1

// GoogleTest first: the X11 headers behind FLTK define macros that clash with it.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

/// Skips the current test when there is no X display (run it under xvfb-run).
#define REQUIRE_DISPLAY()                                                       \
    do {                                                                        \
        const char* d = std::getenv("DISPLAY");                                 \
        if (!d || !*d) GTEST_SKIP() << "no display (run under xvfb-run)";       \
    } while (0)

namespace zelktest {

/// Runs `step` once the event loop of a modal window is running.
inline void whenShown(std::function<void()> step)
{
    static std::function<void()> pending;
    pending = std::move(step);
    Fl::add_timeout(0.2, [](void*) {
        // On a busy machine the server may not have mapped and exposed the windows
        // yet; reading pixels or clicking before that sees nothing.
        for (Fl_Window* window = Fl::first_window(); window; window = Fl::next_window(window))
            window->wait_for_expose();
        Fl::flush();
        pending();
    });
}

/// Hands the toolkit a made-up mouse event `type` at (x, y) of `window`, as the X
/// server delivers a real one: to the top-level window, at the point relative to it
/// (the toolkit's subwindows take no mouse events of their own). Handed to a
/// subwindow, the toolkit would take the point as relative to the top-level window
/// and shift it by that window's place on the screen, which is 0, 0 only without a
/// window manager. The key and button state is the caller's.
inline int deliverMouse(Fl_Window* window, int type, int x, int y)
{
    Fl_Window* top = window->top_window();
    Fl::e_x = x + window->x_root() - top->x_root();
    Fl::e_y = y + window->y_root() - top->y_root();
    Fl::e_x_root = window->x_root() + x;
    Fl::e_y_root = window->y_root() + y;
    return Fl::handle(type, top);
}

/// A press and release of the left button at (x, y) of `window`; with `drag`, a
/// move of five pixels to the right between them.
inline void click(Fl_Window* window, int x, int y, bool drag = false)
{
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    Fl::e_state = FL_BUTTON1;
    deliverMouse(window, FL_PUSH, x, y);
    if (drag) deliverMouse(window, FL_DRAG, x + 5, y);
    Fl::e_state = 0;
    deliverMouse(window, FL_RELEASE, drag ? x + 5 : x, y);
}

/// A key pressed and released in `window`, routed as the toolkit routes one: to the
/// widget with the keyboard focus, then as a shortcut. `text` is what the key types.
inline void pressKey(Fl_Window* window, int key, const char* text = "")
{
    static char typed[8];
    std::snprintf(typed, sizeof typed, "%s", text);
    Fl::e_keysym = key;
    Fl::e_original_keysym = key;
    Fl::e_text = typed;
    Fl::e_length = static_cast<int>(std::strlen(typed));
    Fl::e_state = 0;
    Fl::handle(FL_KEYBOARD, window);
    Fl::e_length = 0;
    typed[0] = '\0';
    Fl::handle(FL_KEYUP, window);
}

/// A mouse event `type` of `button` (FL_LEFT_MOUSE ...) at (x, y) of `window`, with
/// the key and button state `state`, handed to the window itself, past the toolkit's
/// dispatch (deliverMouse goes through it).
inline void mouseEvent(Fl_Window* window, int type, int button, int state, int x, int y)
{
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_x_root = window->x_root() + x;
    Fl::e_y_root = window->y_root() + y;
    Fl::e_keysym = FL_Button + button;
    Fl::e_state = state;
    Fl::e_clicks = 0;
    window->handle(type);
    Fl::e_state = 0;
}

/// The first widget below `group` (null: none) that `match` accepts.
inline Fl_Widget* findWidget(Fl_Group* group, const std::function<bool(Fl_Widget*)>& match)
{
    for (int i = 0; group && i < group->children(); ++i)
    {
        Fl_Widget* child = group->child(i);
        if (match(child)) return child;
        if (Fl_Widget* found = findWidget(child->as_group(), match)) return found;
    }
    return nullptr;
}

/// The window's pixels, drawn afresh, as rows of RGB bytes from the top; empty when
/// they could not be read.
inline std::vector<unsigned char> windowPixels(Fl_Window* window)
{
    // Drawn afresh: a window mapped a moment ago may not have had its first expose yet,
    // and with a window manager it may not be mapped yet at all (nothing to read).
    uchar* pixels = nullptr;
    for (int tries = 0; !pixels && tries < 100; ++tries)
    {
        if (tries > 0) Fl::wait(0.02);
        window->redraw();
        Fl::flush();
        window->make_current();
        pixels = fl_read_image(nullptr, 0, 0, window->w(), window->h());
    }
    if (!pixels) return {};
    std::vector<unsigned char> out(pixels, pixels + 3 * static_cast<size_t>(window->w() * window->h()));
    delete[] pixels;
    return out;
}

/// Writes the window's pixels as a PPM image when ZELKON_SCREENSHOT_DIR is set.
inline void screenshot(Fl_Window* window, const char* name)
{
    const char* folder = std::getenv("ZELKON_SCREENSHOT_DIR");
    if (!folder || !*folder) return;
    const std::vector<unsigned char> pixels = windowPixels(window);
    ASSERT_FALSE(pixels.empty());
    const std::string path = std::string(folder) + "/" + name + ".ppm";
    if (FILE* f = std::fopen(path.c_str(), "wb"))
    {
        std::fprintf(f, "P6\n%d %d\n255\n", window->w(), window->h());
        std::fwrite(pixels.data(), 1, pixels.size(), f);
        std::fclose(f);
    }
}

} // namespace zelktest

#endif
