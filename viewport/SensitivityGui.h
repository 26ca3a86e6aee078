// -*- c++ -*-
#ifndef ZELK_VIEWPORT_SENSITIVITYGUI
#define ZELK_VIEWPORT_SENSITIVITYGUI 1

#include <functional>

class Fl_Check_Button;
class Fl_Double_Window;
class Fl_Slider;
class Fl_Widget;

/// The modeless "Sensitivity" window of the viewports' camera: the Pan, Zoom and
/// Rotate sliders (0 to 100) and the Auto switches of Pan and Zoom. Its owner
/// installs what a change and the window's close do; building it opens no display.
struct SensitivityGui
{
    /// Builds the window (hidden).
    SensitivityGui();
    ~SensitivityGui();
    SensitivityGui(const SensitivityGui&) = delete;
    SensitivityGui& operator=(const SensitivityGui&) = delete;

    Fl_Double_Window* make_window();
    /// Hides and deletes the window, when there is one.
    void destroy();

    /// Called after a change of a control: Pan and Zoom when their slider is
    /// released, Rotate while it moves, the Auto switches when clicked.
    std::function<void()> onChange;
    std::function<void()> onClose;

    Fl_Double_Window* window = nullptr;
    Fl_Slider* pan = nullptr;
    Fl_Slider* zoom = nullptr;
    Fl_Slider* rotate = nullptr;
    Fl_Check_Button* autoPan = nullptr;
    Fl_Check_Button* autoZoom = nullptr;

private:
    static void cb_pan(Fl_Widget*, void* data);
    static void cb_zoom(Fl_Widget*, void* data);
    static void cb_rotate(Fl_Widget*, void* data);
    static void cb_panAuto(Fl_Widget*, void* data);
    static void cb_zoomAuto(Fl_Widget*, void* data);
    static void cb_window(Fl_Widget*, void* data);
    void changed();
};

#endif
