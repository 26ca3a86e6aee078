#include <viewport/SensitivityGui.h>

#include <FL/Fl.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Slider.H>

namespace {

Fl_Slider* slider(int y, const char* label, Fl_When when, void* data, Fl_Callback* callback)
{
    Fl_Slider* s = new Fl_Slider(5, y, 140, 20, label);
    s->type(FL_HOR_NICE_SLIDER);
    s->labelsize(11);
    s->align(FL_ALIGN_TOP_LEFT);
    s->range(0, 100);
    s->value(50);
    s->callback(callback, data);
    s->when(when);
    return s;
}

Fl_Check_Button* autoButton(int y, void* data, Fl_Callback* callback)
{
    Fl_Check_Button* c = new Fl_Check_Button(160, y, 45, 20, "Auto");
    c->down_box(FL_DOWN_BOX);
    c->labelsize(11);
    c->value(1);
    c->callback(callback, data);
    return c;
}

void followAuto(Fl_Check_Button* autoButton, Fl_Slider* slider)
{
    if (autoButton->value())
        slider->deactivate();
    else
        slider->activate();
}

} // namespace

SensitivityGui::SensitivityGui() { make_window(); }

SensitivityGui::~SensitivityGui() { destroy(); }

Fl_Double_Window* SensitivityGui::make_window()
{
    Fl_Group* saved = Fl_Group::current();
    Fl_Group::current(nullptr);
    window = new Fl_Double_Window(205, 125, "Sensitivity");
    window->callback(cb_window, this);
    {
        Fl_Group* group = new Fl_Group(0, 0, 205, 125);
        group->box(FL_UP_BOX);
        // Pan and zoom rebuild every model's viewport settings: once, when the slider
        // is let go. Rotation is cheap and felt at once.
        pan = slider(20, "Pan:", FL_WHEN_RELEASE, this, cb_pan);
        zoom = slider(60, "Zoom:", FL_WHEN_RELEASE, this, cb_zoom);
        rotate = slider(100, "Rotate:", FL_WHEN_CHANGED, this, cb_rotate);
        autoPan = autoButton(20, this, cb_panAuto);
        autoZoom = autoButton(60, this, cb_zoomAuto);
        // Automatic pan and zoom leave their sliders nothing to set.
        pan->deactivate();
        zoom->deactivate();
        group->end();
    }
    window->end();
    window->set_non_modal();
    Fl_Group::current(saved);
    return window;
}

void SensitivityGui::destroy()
{
    if (!window) return;
    window->hide();
    delete window;
    window = nullptr;
    pan = zoom = rotate = nullptr;
    autoPan = autoZoom = nullptr;
}

void SensitivityGui::changed()
{
    if (onChange) onChange();
}

void SensitivityGui::cb_pan(Fl_Widget*, void* data) { static_cast<SensitivityGui*>(data)->changed(); }
void SensitivityGui::cb_zoom(Fl_Widget*, void* data) { static_cast<SensitivityGui*>(data)->changed(); }
void SensitivityGui::cb_rotate(Fl_Widget*, void* data) { static_cast<SensitivityGui*>(data)->changed(); }

void SensitivityGui::cb_panAuto(Fl_Widget*, void* data)
{
    auto* gui = static_cast<SensitivityGui*>(data);
    followAuto(gui->autoPan, gui->pan);
    gui->changed();
}

void SensitivityGui::cb_zoomAuto(Fl_Widget*, void* data)
{
    auto* gui = static_cast<SensitivityGui*>(data);
    followAuto(gui->autoZoom, gui->zoom);
    gui->changed();
}

void SensitivityGui::cb_window(Fl_Widget*, void* data)
{
    auto* gui = static_cast<SensitivityGui*>(data);
    if (gui->onClose) gui->onClose();
    else gui->window->hide();
}
