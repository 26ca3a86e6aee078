// -*- c++ -*-
#ifndef ZELK_PALETTES_COLORCHOOSER
#define ZELK_PALETTES_COLORCHOOSER 1

#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Widget.H>

/// The hue and saturation disc of a `ColorChooser`; the marker shows the chooser's colour.
class Flcc_HueBox : public Fl_Widget
{
public:
    Flcc_HueBox(int x, int y, int w, int h);
    int handle(int event) override;
    void draw() override;

private:
    int handleKey(int key);
    int px = 0;
    int py = 0;
};

/// The value bar of a `ColorChooser`.
class Flcc_ValueBox : public Fl_Widget
{
public:
    Flcc_ValueBox(int x, int y, int w, int h);
    int handle(int event) override;
    void draw() override;

private:
    int handleKey(int key);
    int py = 0;
};

/// A value input of a `ColorChooser`: shows "0x%02X" in "hex" mode.
class Flcc_Value_Input : public Fl_Value_Input
{
public:
    Flcc_Value_Input(int x, int y, int w, int h);
    int format(char* buffer) override;
};

/// A compact RGB/HSV colour chooser (180 x 100): hue disc, value bar, a mode choice
/// ("rgb", "byte", "hex", "hsv") and three value inputs. Its callback runs whenever
/// a user action changed the colour.
class ColorChooser : public Fl_Group
{
public:
    enum Mode
    {
        MODE_RGB = 0,
        MODE_BYTE = 1,
        MODE_HEX = 2,
        MODE_HSV = 3
    };

    /// Made at the current parent's origin.
    ColorChooser();

    /// Sets the colour; 1 when it changed, 0 when it already was that colour.
    int hsv(double h, double s, double v);
    int rgb(double r, double g, double b);

    double hue() const { return hue_; }
    double saturation() const { return saturation_; }
    double value() const { return value_; }
    double r() const { return r_; }
    double g() const { return g_; }
    double b() const { return b_; }
    int mode() const { return modeChoice.value(); }

    static void hsv2rgb(double h, double s, double v, double& r, double& g, double& b);
    static void rgb2hsv(double r, double g, double b, double& h, double& s, double& v);

    Flcc_HueBox& getHueBox() { return hueBox; }
    Flcc_ValueBox& getValueBox() { return valueBox; }
    Fl_Choice& getModeChoice() { return modeChoice; }
    Flcc_Value_Input& getInput(int i) { return i == 0 ? redInput : i == 1 ? greenInput : blueInput; }

    static void rgbCallback(Fl_Widget* widget, void* data);
    static void modeCallback(Fl_Widget* widget, void* data);

private:
    /// Range and value of the three inputs for the mode.
    void setValuators();
    /// Marks the boxes for redrawing by what changed.
    void markRedraws(double oldHue, double oldSaturation, double oldValue);

    Flcc_HueBox hueBox;
    Flcc_ValueBox valueBox;
    Fl_Choice modeChoice;
    Flcc_Value_Input redInput;
    Flcc_Value_Input greenInput;
    Flcc_Value_Input blueInput;
    double hue_ = 0;
    double saturation_ = 0;
    double value_ = 0;
    double r_ = 0;
    double g_ = 0;
    double b_ = 0;
};

/// A swatch filled with one colour.
class ColorChip : public Fl_Widget
{
public:
    ColorChip(int x, int y, int w, int h);
    void draw() override;

    uchar r = 0;
    uchar g = 0;
    uchar b = 0;
};

/// The modal colour chooser behind every colour button. Returns 1 and the chosen
/// colour on OK; 0 and the colour unchanged on Cancel or when the window is closed.
int colorChooserPopup(const char* title, double& r, double& g, double& b);
/// The same with components 0..255.
int colorChooserPopup(const char* title, uchar& r, uchar& g, uchar& b);

/// The popup that `colorChooserPopup` shows, while it is shown (null otherwise):
/// lets a caller reach its widgets.
struct ColorChooserPopupUi
{
    Fl_Window* window = nullptr;
    ColorChooser* chooser = nullptr;
    ColorChip* newChip = nullptr;
    ColorChip* oldChip = nullptr;
    Fl_Widget* okButton = nullptr;
    Fl_Widget* cancelButton = nullptr;
};
const ColorChooserPopupUi* currentColorChooserPopup();

#endif
