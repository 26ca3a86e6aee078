// The "Preview Animation" window, laid out as a GUI designer would: one builder with
// fixed places and labels, small callbacks that forward to the preview.
#include <attributes/AnimationPreview.h>
#include <attributes/PreviewAnimationUi.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>

namespace {

/// The preview of the window that holds `widget`, or null.
AnimationPreview* animationOwnerOf(Fl_Widget* widget)
{
    Fl_Widget* top = widget;
    while (top && top->parent()) top = top->parent();
    auto* ui = top ? static_cast<PreviewAnimationUi*>(top->user_data()) : nullptr;
    return ui ? ui->owner : nullptr;
}

Fl_Button* animationButton(int x, int y, const char* label, Fl_Callback* callback)
{
    auto* button = new Fl_Button(x, y, 75, 23, label);
    button->labelsize(11);
    button->callback(callback);
    return button;
}

} // namespace

PreviewAnimationUi::~PreviewAnimationUi()
{
    if (window)
    {
        window->hide();
        delete window;
    }
}

Fl_Double_Window* PreviewAnimationUi::build()
{
    window = new Fl_Double_Window(200, 101, "Preview Animation");
    window->labelsize(11);
    window->user_data(this);
    // The close box does what Close does (the default would only hide the window).
    window->callback(closeCallback);
    start = animationButton(20, 20, "Start", startCallback);
    stop = animationButton(105, 20, "Stop", stopCallback);
    stop->deactivate();
    close = animationButton(105, 58, "Close", closeCallback);
    window->end();
    window->set_modal();
    return window;
}

void PreviewAnimationUi::startCallback(Fl_Widget* widget, void*)
{
    if (AnimationPreview* preview = animationOwnerOf(widget)) preview->play();
}

void PreviewAnimationUi::stopCallback(Fl_Widget* widget, void*)
{
    if (AnimationPreview* preview = animationOwnerOf(widget)) preview->stop();
}

void PreviewAnimationUi::closeCallback(Fl_Widget* widget, void*)
{
    if (AnimationPreview* preview = animationOwnerOf(widget))
        preview->close();
    else if (Fl_Widget* top = widget->window() ? widget->window() : widget)
        top->hide();
}
