#include <viewport/SensitivityGui.h>

#include <FL/Fl.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Slider.H>

namespace {

Fl_Slider* slider(int y, const char* label, void* data, Fl_Callback* callback)
{
    Fl_Slider* s = new Fl_Slider(10, y, 140, 20, label);
    s->type(FL_HOR_NICE_SLIDER);
    s->labelsize(11);
    s->align(FL_ALIGN_TOP_LEFT);
    s->range(0, 100);
    s->value(50);
    s->callback(callback, data);
    return s;
}

Fl_Check_Button* autoButton(int y, void* data, Fl_Callback* callback)
{
    Fl_Check_Button* c = new Fl_Check_Button(155, y, 45, 20, "Auto");
    c->down_box(FL_DOWN_BOX);
    c->labelsize(11);
    c->value(1);
    c->callback(callback, data);
    return c;
}

} // namespace

SensitivityGui::SensitivityGui()
{
    Fl_Group* saved = Fl_Group::current();
    Fl_Group::current(nullptr);
    window = new Fl_Double_Window(205, 125, "Sensitivity");
    window->callback(closed, this);
    pan = slider(20, "Pan:", this, changed);
    zoom = slider(60, "Zoom:", this, changed);
    rotate = slider(100, "Rotate:", this, changed);
    autoPan = autoButton(20, this, changed);
    autoZoom = autoButton(60, this, changed);
    // Automatic pan and zoom leave their sliders nothing to set.
    pan->deactivate();
    zoom->deactivate();
    window->end();
    window->set_non_modal();
    Fl_Group::current(saved);
}

SensitivityGui::~SensitivityGui()
{
    if (window) window->hide();
    delete window;
}

void SensitivityGui::changed(Fl_Widget* widget, void* data)
{
    auto* gui = static_cast<SensitivityGui*>(data);
    for (auto pair : {std::make_pair(gui->autoPan, gui->pan), std::make_pair(gui->autoZoom, gui->zoom)})
        if (widget == pair.first)
        {
            if (pair.first->value()) pair.second->deactivate();
            else pair.second->activate();
        }
    if (gui->onChange) gui->onChange();
}

void SensitivityGui::closed(Fl_Widget*, void* data)
{
    auto* gui = static_cast<SensitivityGui*>(data);
    if (gui->onClose) gui->onClose();
    else gui->window->hide();
}
