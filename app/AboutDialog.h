// -*- c++ -*-
#ifndef ZELK_APP_ABOUTDIALOG
#define ZELK_APP_ABOUTDIALOG 1

#include <array>
#include <vector>

class Fl_Box;
class Fl_Button;
class Fl_Double_Window;
class Fl_RGB_Image;
class Fl_Widget;

/// Help > About: the program's name and version, its logo, the libraries it is built
/// with and their notices. Built once, hidden by OK and the close box.
struct AboutDialog
{
    ~AboutDialog();
    /// Builds the window (not shown); `close` is the OK button's and the close box's callback.
    void build(void (*close)(Fl_Widget*, void*), void* data);
    /// Gives the text lines their texts and the logo box its image.
    void fill();

    Fl_Double_Window* window = nullptr;
    Fl_Box* band = nullptr;
    Fl_Box* icon = nullptr;
    std::array<Fl_Box*, 5> upperLines{};
    Fl_Box* logo = nullptr;
    std::array<Fl_Box*, 5> middleLines{};
    std::array<Fl_Box*, 18> noticeLines{};
    Fl_Button* okButton = nullptr;

private:
    std::vector<unsigned char> iconPixels, logoPixels;
    Fl_RGB_Image* iconImage = nullptr;
    Fl_RGB_Image* logoImage = nullptr;
};

#endif
