#include <palettes/ColorChooser.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

const double PI = 3.14159265358979323846;

ColorChooser* chooserOf(Fl_Widget* widget) { return static_cast<ColorChooser*>(widget->parent()); }

/// Hue and saturation of a point of the disc, given as fractions of its interior.
void discToHs(double xf, double yf, double& h, double& s)
{
    const double x = 2 * xf - 1;
    const double y = 1 - 2 * yf;
    s = std::min(1.0, std::sqrt(x * x + y * y));
    h = (3.0 / PI) * std::atan2(y, x);
    if (h < 0) h += 6.0;
}

uchar toByte(double component) { return static_cast<uchar>(component * 255 + 0.5); }

/// The part of a box inside its frame.
struct Interior
{
    int x, y, w, h;
};

Interior interiorOf(const Fl_Widget* box)
{
    return {box->x() + Fl::box_dx(box->box()), box->y() + Fl::box_dy(box->box()), box->w() - Fl::box_dw(box->box()),
            box->h() - Fl::box_dh(box->box())};
}

/// The events that the disc and the bar treat alike: a push takes the focus (when
/// the toolkit shows it), a focus change redraws the marker. -1 for the others.
int handleFocus(Fl_Widget* box, int event)
{
    switch (event)
    {
    case FL_PUSH:
        if (Fl::visible_focus())
        {
            Fl::focus(box);
            box->redraw();
        }
        return -1;
    case FL_FOCUS:
    case FL_UNFOCUS:
        if (Fl::visible_focus()) box->redraw();
        return 1;
    default:
        return -1;
    }
}

/// The marker in the colour of the focus.
void drawMarker(Fl_Widget* box, int x, int y, int w, int h)
{
    fl_draw_box(FL_UP_BOX, x, y, w, h, Fl::focus() == box ? FL_FOREGROUND_COLOR : FL_GRAY);
}

void generateDisc(void* data, int x0, int y, int w, uchar* line)
{
    Flcc_HueBox* box = static_cast<Flcc_HueBox*>(data);
    ColorChooser* chooser = chooserOf(box);
    const Interior in = interiorOf(box);
    const int w1 = in.w, h1 = in.h;
    const double yf = double(y) / h1;
    for (int x = x0; x < x0 + w; ++x)
    {
        double h, s, r, g, b;
        discToHs(double(x) / w1, yf, h, s);
        ColorChooser::hsv2rgb(h, s, chooser->value(), r, g, b);
        *line++ = toByte(r);
        *line++ = toByte(g);
        *line++ = toByte(b);
    }
}

void generateBar(void* data, int x0, int y, int w, uchar* line)
{
    Flcc_ValueBox* box = static_cast<Flcc_ValueBox*>(data);
    ColorChooser* chooser = chooserOf(box);
    const int h1 = interiorOf(box).h;
    double r, g, b;
    ColorChooser::hsv2rgb(chooser->hue(), chooser->saturation(), 1.0, r, g, b);
    const double scale = 255.0 * (1.0 - double(y) / h1);
    const uchar rb = static_cast<uchar>(r * scale + 0.5);
    const uchar gb = static_cast<uchar>(g * scale + 0.5);
    const uchar bb = static_cast<uchar>(b * scale + 0.5);
    for (int x = x0; x < x0 + w; ++x)
    {
        *line++ = rb;
        *line++ = gb;
        *line++ = bb;
    }
}

Fl_Menu_Item modeMenu[] = {{"rgb", 0, nullptr, nullptr, 0, 0, 0, 0, 0},
                           {"byte", 0, nullptr, nullptr, 0, 0, 0, 0, 0},
                           {"hex", 0, nullptr, nullptr, 0, 0, 0, 0, 0},
                           {"hsv", 0, nullptr, nullptr, 0, 0, 0, 0, 0},
                           {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}};

} // namespace

// ---------------------------------------------------------------------------
// Hue disc

Flcc_HueBox::Flcc_HueBox(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {}

int Flcc_HueBox::handle(int event)
{
    // Where the pointer went down: small moves keep that hue and saturation.
    static double pushedHue = 0;
    static double pushedSaturation = 0;
    ColorChooser* chooser = chooserOf(this);
    const int common = handleFocus(this, event);
    if (common >= 0) return common;
    switch (event)
    {
    case FL_PUSH:
        pushedHue = chooser->hue();
        pushedSaturation = chooser->saturation();
        // fall through
    case FL_DRAG:
    {
        const Interior in = interiorOf(this);
        const double xf = (Fl::event_x() - in.x) / double(in.w);
        const double yf = (Fl::event_y() - in.y) / double(in.h);
        double h, s;
        discToHs(xf, yf, h, s);
        if (std::fabs(h - pushedHue) < 3 * 6.0 / w()) h = pushedHue;
        if (std::fabs(s - pushedSaturation) < 3 * 1.0 / this->h()) s = pushedSaturation;
        if (Fl::event_state(FL_CTRL)) h = pushedHue;
        if (chooser->hsv(h, s, chooser->value())) chooser->do_callback();
        return 1;
    }
    case FL_KEYBOARD:
        return handleKey(Fl::event_key());
    default:
        return 0;
    }
}

int Flcc_HueBox::handleKey(int key)
{
    const int w1 = w() - Fl::box_dw(box()) - 6;
    const int h1 = h() - Fl::box_dh(box()) - 6;
    ColorChooser* chooser = chooserOf(this);
    int markX = int((std::cos(chooser->hue() * (PI / 3.0)) * chooser->saturation() + 1) / 2 * w1);
    int markY = int((1 - std::sin(chooser->hue() * (PI / 3.0)) * chooser->saturation()) / 2 * h1);
    switch (key)
    {
    case FL_Up: markY -= 3; break;
    case FL_Down: markY += 3; break;
    case FL_Left: markX -= 3; break;
    case FL_Right: markX += 3; break;
    default: return 0;
    }
    double h, s;
    discToHs(double(markX) / w1, double(markY) / h1, h, s);
    if (chooser->hsv(h, s, chooser->value())) chooser->do_callback();
    return 1;
}

void Flcc_HueBox::draw()
{
    if (damage() & FL_DAMAGE_ALL) draw_box();
    const Interior in = interiorOf(this);
    const int x1 = in.x, y1 = in.y, w1 = in.w, h1 = in.h;
    if (w1 <= 6 || h1 <= 6) return;
    fl_draw_image(generateDisc, this, x1, y1, w1, h1);
    ColorChooser* chooser = chooserOf(this);
    int markX = int((std::cos(chooser->hue() * (PI / 3.0)) * chooser->saturation() + 1) / 2 * (w1 - 6));
    int markY = int((1 - std::sin(chooser->hue() * (PI / 3.0)) * chooser->saturation()) / 2 * (h1 - 6));
    markX = std::max(0, std::min(markX, w1 - 6));
    markY = std::max(0, std::min(markY, h1 - 6));
    drawMarker(this, x1 + markX, y1 + markY, 6, 6);
    px = markX;
    py = markY;
}

// ---------------------------------------------------------------------------
// Value bar

Flcc_ValueBox::Flcc_ValueBox(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {}

int Flcc_ValueBox::handle(int event)
{
    static double pushedValue = 0;
    ColorChooser* chooser = chooserOf(this);
    const int common = handleFocus(this, event);
    if (common >= 0) return common;
    switch (event)
    {
    case FL_PUSH:
        pushedValue = chooser->value();
        // fall through
    case FL_DRAG:
    {
        const Interior in = interiorOf(this);
        double v = 1 - (Fl::event_y() - in.y) / double(in.h);
        if (std::fabs(v - pushedValue) < 3 * 1.0 / h()) v = pushedValue;
        if (chooser->hsv(chooser->hue(), chooser->saturation(), v)) chooser->do_callback();
        return 1;
    }
    case FL_KEYBOARD:
        return handleKey(Fl::event_key());
    default:
        return 0;
    }
}

int Flcc_ValueBox::handleKey(int key)
{
    const int h1 = h() - Fl::box_dh(box()) - 6;
    ColorChooser* chooser = chooserOf(this);
    int markY = int((1 - chooser->value()) * h1);
    switch (key)
    {
    case FL_Up: markY -= 3; break;
    case FL_Down: markY += 3; break;
    default: return 0;
    }
    if (chooser->hsv(chooser->hue(), chooser->saturation(), 1 - double(markY) / h1)) chooser->do_callback();
    return 1;
}

void Flcc_ValueBox::draw()
{
    if (damage() & FL_DAMAGE_ALL) draw_box();
    const Interior in = interiorOf(this);
    const int x1 = in.x, y1 = in.y, w1 = in.w, h1 = in.h;
    if (w1 <= 0 || h1 <= 6) return;
    fl_draw_image(generateBar, this, x1, y1, w1, h1);
    ColorChooser* chooser = chooserOf(this);
    int markY = int((1 - chooser->value()) * (h1 - 6));
    markY = std::max(0, std::min(markY, h1 - 6));
    drawMarker(this, x1, y1 + markY, w1, 6);
    py = markY;
}

// ---------------------------------------------------------------------------
// Value inputs

Flcc_Value_Input::Flcc_Value_Input(int x, int y, int w, int h) : Fl_Value_Input(x, y, w, h) {}

int Flcc_Value_Input::format(char* buffer)
{
    const ColorChooser* chooser = static_cast<const ColorChooser*>(parent());
    if (chooser->mode() == ColorChooser::MODE_HEX) return std::snprintf(buffer, 128, "0x%02X", int(value()));
    return Fl_Value_Input::format(buffer);
}

// ---------------------------------------------------------------------------
// Chooser

ColorChooser::ColorChooser()
    : Fl_Group(0, 0, 180, 100), hueBox(0, 0, 100, 100), valueBox(100, 0, 15, 100), modeChoice(120, 0, 55, 20),
      redInput(120, 30, 55, 20), greenInput(120, 55, 55, 20), blueInput(120, 80, 55, 20)
{
    end();
    hueBox.box(FL_DOWN_FRAME);
    valueBox.box(FL_DOWN_FRAME);
    modeChoice.box(FL_THIN_UP_BOX);
    modeChoice.textfont(FL_HELVETICA_BOLD_ITALIC);
    modeChoice.textsize(11);
    modeChoice.labelsize(11);
    modeChoice.menu(modeMenu);
    modeChoice.value(MODE_RGB);
    modeChoice.callback(modeCallback);
    for (Flcc_Value_Input* input : {&redInput, &greenInput, &blueInput})
    {
        input->labelsize(11);
        input->textsize(11);
        input->callback(rgbCallback);
    }
    setValuators();
}

void ColorChooser::hsv2rgb(double h, double s, double v, double& r, double& g, double& b)
{
    if (s < 5.0e-6)
    {
        r = g = b = v;
        return;
    }
    const int i = static_cast<int>(h);
    const double f = h - i;
    const double p1 = v * (1.0 - s);
    const double p2 = v * (1.0 - s * f);
    const double p3 = v * (1.0 - s * (1.0 - f));
    switch (i)
    {
    case 0: r = v; g = p3; b = p1; break;
    case 1: r = p2; g = v; b = p1; break;
    case 2: r = p1; g = v; b = p3; break;
    case 3: r = p1; g = p2; b = v; break;
    case 4: r = p3; g = p1; b = v; break;
    case 5: r = v; g = p1; b = p2; break;
    default: r = g = b = v; break;
    }
}

void ColorChooser::rgb2hsv(double r, double g, double b, double& h, double& s, double& v)
{
    const double maxv = std::max(r, std::max(g, b));
    const double minv = std::min(r, std::min(g, b));
    v = maxv;
    if (maxv <= 0) return;
    s = 1.0 - minv / maxv;
    if (maxv <= minv) return;
    if (maxv == r)
    {
        h = (g - b) / (maxv - minv);
        if (h < 0) h += 6.0;
    }
    else if (maxv == g)
        h = 2.0 + (b - r) / (maxv - minv);
    else
        h = 4.0 + (r - g) / (maxv - minv);
}

void ColorChooser::markRedraws(double oldHue, double oldSaturation, double oldValue)
{
    if (value_ != oldValue)
    {
        hueBox.redraw();
        valueBox.redraw();
    }
    if (hue_ != oldHue || saturation_ != oldSaturation)
    {
        hueBox.redraw();
        valueBox.redraw();
    }
}

int ColorChooser::hsv(double h, double s, double v)
{
    h = std::fmod(h, 6.0);
    if (h < 0.0) h += 6.0;
    s = std::max(0.0, std::min(1.0, s));
    v = std::max(0.0, std::min(1.0, v));
    if (h == hue_ && s == saturation_ && v == value_) return 0;
    const double oldHue = hue_, oldSaturation = saturation_, oldValue = value_;
    hue_ = h;
    saturation_ = s;
    value_ = v;
    markRedraws(oldHue, oldSaturation, oldValue);
    hsv2rgb(h, s, v, r_, g_, b_);
    setValuators();
    set_changed();
    return 1;
}

int ColorChooser::rgb(double r, double g, double b)
{
    if (r == r_ && g == g_ && b == b_) return 0;
    r_ = r;
    g_ = g;
    b_ = b;
    const double oldHue = hue_, oldSaturation = saturation_, oldValue = value_;
    rgb2hsv(r, g, b, hue_, saturation_, value_);
    setValuators();
    set_changed();
    markRedraws(oldHue, oldSaturation, oldValue);
    return 1;
}

void ColorChooser::setValuators()
{
    switch (mode())
    {
    case MODE_BYTE:
    case MODE_HEX:
        redInput.range(0, 255);
        greenInput.range(0, 255);
        blueInput.range(0, 255);
        redInput.value(int(255 * r_ + 0.5));
        greenInput.value(int(255 * g_ + 0.5));
        blueInput.value(int(255 * b_ + 0.5));
        break;
    case MODE_HSV:
        redInput.range(0, 6);
        greenInput.range(0, 1);
        blueInput.range(0, 1);
        redInput.value(hue_);
        greenInput.value(saturation_);
        blueInput.value(value_);
        break;
    default:
        redInput.range(0, 1);
        greenInput.range(0, 1);
        blueInput.range(0, 1);
        redInput.value(r_);
        greenInput.value(g_);
        blueInput.value(b_);
        break;
    }
}

void ColorChooser::rgbCallback(Fl_Widget* widget, void*)
{
    ColorChooser* chooser = static_cast<ColorChooser*>(widget->parent());
    double a = chooser->redInput.value();
    double b = chooser->greenInput.value();
    double c = chooser->blueInput.value();
    int changed = 0;
    if (chooser->mode() == MODE_HSV)
        changed = chooser->hsv(a, b, c);
    else if (chooser->mode() == MODE_RGB)
        changed = chooser->rgb(a, b, c);
    else
        changed = chooser->rgb(a / 255, b / 255, c / 255);
    if (changed) chooser->do_callback();
}

void ColorChooser::modeCallback(Fl_Widget* widget, void*)
{
    ColorChooser* chooser = static_cast<ColorChooser*>(widget->parent());
    // -1 first, so that each input redraws even when its value stays.
    chooser->redInput.value(-1);
    chooser->greenInput.value(-1);
    chooser->blueInput.value(-1);
    chooser->setValuators();
}

// ---------------------------------------------------------------------------
// Chip

ColorChip::ColorChip(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) { box(FL_ENGRAVED_FRAME); }

void ColorChip::draw()
{
    if (damage() & FL_DAMAGE_ALL) draw_box();
    fl_rectf(x() + Fl::box_dx(box()), y() + Fl::box_dy(box()), w() - Fl::box_dw(box()), h() - Fl::box_dh(box()),
             r, g, b);
}

// ---------------------------------------------------------------------------
// Popup

namespace {

ColorChooserPopupUi* shownPopup = nullptr;

/// What ended the popup: 1 OK, 0 Cancel or the close box, -1 still open.
struct PopupState
{
    ColorChooserPopupUi ui;
    int result = -1;
};

void okCallback(Fl_Widget* widget, void* data)
{
    PopupState* state = static_cast<PopupState*>(data);
    state->result = 1;
    widget->window()->hide();
}

void cancelCallback(Fl_Widget* widget, void* data)
{
    PopupState* state = static_cast<PopupState*>(data);
    state->result = 0;
    Fl_Window* window = widget->as_window() ? widget->as_window() : widget->window();
    window->hide();
}

void chooserChanged(Fl_Widget* widget, void* data)
{
    ColorChooser* chooser = static_cast<ColorChooser*>(widget);
    ColorChip* chip = static_cast<ColorChip*>(data);
    chip->r = toByte(chooser->r());
    chip->g = toByte(chooser->g());
    chip->b = toByte(chooser->b());
    chip->redraw();
}

} // namespace

const ColorChooserPopupUi* currentColorChooserPopup() { return shownPopup; }

int colorChooserPopup(const char* title, double& r, double& g, double& b)
{
    PopupState state;
    Fl_Group* previous = Fl_Group::current();
    Fl_Group::current(nullptr);
    std::unique_ptr<Fl_Window> window(new Fl_Window(180, 160, title));
    {
        Fl_Group* group = new Fl_Group(0, 0, 180, 160);
        group->box(FL_FLAT_BOX);
        state.ui.chooser = new ColorChooser;
        state.ui.newChip = new ColorChip(1, 105, 88, 20);
        Fl_Button* ok = new Fl_Button(20, 132, 75, 23, "OK");
        ok->labelsize(11);
        ok->callback(okCallback, &state);
        state.ui.oldChip = new ColorChip(91, 105, 88, 20);
        Fl_Button* cancel = new Fl_Button(100, 132, 75, 23, "Cancel");
        cancel->labelsize(11);
        cancel->callback(cancelCallback, &state);
        state.ui.okButton = ok;
        state.ui.cancelButton = cancel;
        group->end();
    }
    window->end();
    Fl_Group::current(previous);
    window->callback(cancelCallback, &state);
    state.ui.window = window.get();
    for (ColorChip* chip : {state.ui.newChip, state.ui.oldChip})
    {
        chip->r = toByte(r);
        chip->g = toByte(g);
        chip->b = toByte(b);
    }
    state.ui.chooser->rgb(r, g, b);
    state.ui.chooser->callback(chooserChanged, state.ui.newChip);
    window->set_modal();
    window->hotspot(window.get());
    ColorChooserPopupUi* outer = shownPopup;
    shownPopup = &state.ui;
    window->show();
    while (window->shown()) Fl::wait();
    shownPopup = outer;
    if (state.result != 1) return 0;
    r = state.ui.chooser->r();
    g = state.ui.chooser->g();
    b = state.ui.chooser->b();
    return 1;
}

int colorChooserPopup(const char* title, uchar& r, uchar& g, uchar& b)
{
    double rd = r / 255.0;
    double gd = g / 255.0;
    double bd = b / 255.0;
    if (!colorChooserPopup(title, rd, gd, bd)) return 0;
    r = static_cast<uchar>(rd * 255 + 0.5);
    g = static_cast<uchar>(gd * 255 + 0.5);
    b = static_cast<uchar>(bd * 255 + 0.5);
    return 1;
}
