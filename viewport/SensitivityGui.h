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
    SensitivityGui();
    ~SensitivityGui();
    SensitivityGui(const SensitivityGui&) = delete;
    SensitivityGui& operator=(const SensitivityGui&) = delete;

    /// Called after every change of a control.
    std::function<void()> onChange;
    std::function<void()> onClose;

    Fl_Double_Window* window = nullptr;
    Fl_Slider* pan = nullptr;
    Fl_Slider* zoom = nullptr;
    Fl_Slider* rotate = nullptr;
    Fl_Check_Button* autoPan = nullptr;
    Fl_Check_Button* autoZoom = nullptr;

private:
    static void changed(Fl_Widget* widget, void* data);
    static void closed(Fl_Widget*, void* data);
};

#endif
