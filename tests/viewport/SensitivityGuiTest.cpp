// The "Sensitivity" window on a (virtual) display, driven by mouse events: Pan and
// Zoom report a change when their slider is let go, Rotate while it moves, and an
// Auto switch greys out its slider.
#include <support/GuiTestSupport.h>

#include <viewport/SensitivityGui.h>

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Slider.H>

#include <string>

namespace {

/// Presses the left button at the slider's left end, drags to its right end, and
/// reports the changes seen before the release; the release follows.
int dragAcross(Fl_Window* window, Fl_Slider* slider, int& changes)
{
    const int y = slider->y() + slider->h() / 2;
    Fl::e_x = slider->x() + 3;
    Fl::e_y = y;
    Fl::e_x_root = window->x() + Fl::e_x;
    Fl::e_y_root = window->y() + y;
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    Fl::e_state = FL_BUTTON1;
    Fl::handle(FL_PUSH, window);
    for (int x = slider->x() + 10; x <= slider->x() + slider->w(); x += 10)
    {
        Fl::e_x = x;
        Fl::e_x_root = window->x() + x;
        Fl::handle(FL_DRAG, window);
    }
    const int beforeRelease = changes;
    Fl::e_state = 0;
    Fl::handle(FL_RELEASE, window);
    return beforeRelease;
}

} // namespace

TEST(SensitivityGui, SlidersReportAsTheyShouldAndAutoGreysOutItsSlider)
{
    REQUIRE_DISPLAY();
    SensitivityGui gui;
    int changes = 0;
    gui.onChange = [&] { ++changes; };
    ASSERT_NE(gui.window, nullptr);
    EXPECT_STREQ(gui.window->label(), "Sensitivity");
    EXPECT_EQ(gui.window->w(), 205);
    EXPECT_EQ(gui.window->h(), 125);
    EXPECT_FALSE(gui.window->modal());
    // Every slider runs 0 to 100 from 50; both Auto switches start on, so Pan and
    // Zoom start greyed out.
    const struct
    {
        Fl_Slider* slider;
        const char* label;
        int y;
        bool active;
    } sliders[] = {{gui.pan, "Pan:", 20, false}, {gui.zoom, "Zoom:", 60, false}, {gui.rotate, "Rotate:", 100, true}};
    for (const auto& s : sliders)
    {
        SCOPED_TRACE(s.label);
        EXPECT_EQ(std::string(s.slider->label()), s.label);
        EXPECT_EQ(s.slider->x(), 5);
        EXPECT_EQ(s.slider->y(), s.y);
        EXPECT_EQ(s.slider->type(), FL_HOR_NICE_SLIDER);
        EXPECT_EQ(s.slider->minimum(), 0.0);
        EXPECT_EQ(s.slider->maximum(), 100.0);
        EXPECT_EQ(s.slider->value(), 50.0);
        EXPECT_EQ(s.slider->active() != 0, s.active);
    }
    for (Fl_Check_Button* check : {gui.autoPan, gui.autoZoom})
    {
        EXPECT_STREQ(check->label(), "Auto");
        EXPECT_EQ(check->x(), 160);
        EXPECT_EQ(check->value(), 1);
    }
    gui.window->show();
    gui.window->wait_for_expose();
    Fl::flush();

    // A greyed-out slider cannot be moved.
    dragAcross(gui.window, gui.pan, changes);
    EXPECT_EQ(gui.pan->value(), 50.0);
    EXPECT_EQ(changes, 0);

    // Rotate reports while it moves.
    EXPECT_GT(dragAcross(gui.window, gui.rotate, changes), 0);
    EXPECT_GT(gui.rotate->value(), 90.0);

    // Auto off: the slider wakes, and reports once, when let go.
    for (const auto& pair : {std::make_pair(gui.autoPan, gui.pan), std::make_pair(gui.autoZoom, gui.zoom)})
    {
        changes = 0;
        pair.first->value(0);
        pair.first->do_callback();
        EXPECT_EQ(changes, 1) << "the switch itself is a change";
        EXPECT_TRUE(pair.second->active());
        EXPECT_EQ(dragAcross(gui.window, pair.second, changes), 1) << "nothing while dragging";
        EXPECT_EQ(changes, 2);
        EXPECT_GT(pair.second->value(), 90.0);
        pair.first->value(1);
        pair.first->do_callback();
        EXPECT_FALSE(pair.second->active());
    }

    // Closing the window is the owner's to handle.
    bool closed = false;
    gui.onClose = [&] { closed = true; };
    gui.window->do_callback();
    EXPECT_TRUE(closed);
    gui.destroy();
    EXPECT_EQ(gui.window, nullptr);
}
