// Help > About: built once in the manner of the other fixed windows.
#include <app/AboutDialog.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Image.H>

#include <cstdlib>

namespace {

const char* const kUpper[5] = {
    "Zelkon v2.9",
    "An interactive editor for OpenFlight (.flt) scene models.",
    "Reads every OpenFlight revision; writes 16.2, 16.1, 16.0, 15.8 and 15.7.",
    "",
    "Developed with:",
};

const char* const kMiddle[5] = {
    "OpenSceneGraph 3.6 - http://www.openscenegraph.org",
    "FLTK 1.3 (Fast Light Toolkit) - https://www.fltk.org",
    "Lua 5.2 - https://www.lua.org",
    "libxml2 - http://xmlsoft.org",
    "libpng, libjpeg and zlib through the toolkit's image support",
};

const char* const kNotices[18] = {
    "OpenSceneGraph: OpenSceneGraph Public License (OSGPL), based on the LGPL 2.1.",
    "FLTK: GNU Library General Public License 2, with exceptions for static linking.",
    "Lua: Copyright (C) 1994-2015 Lua.org, PUC-Rio; MIT license.",
    "libxml2: Copyright (C) 1998-2012 Daniel Veillard; MIT license.",
    "This software is based in part on the work of the Independent JPEG Group.",
    "libpng: Copyright (c) 1998-2018 Glenn Randers-Pehrson; libpng license.",
    "zlib: Copyright (C) 1995-2017 Jean-loup Gailly and Mark Adler.",
    "",
    "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR",
    "IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,",
    "FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE",
    "AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER",
    "LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,",
    "OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN IT.",
    "",
    "OpenFlight is a registered trademark of Presagis.",
    "All other trademarks are the property of their respective owners.",
    "",
};

/// The program's icon with transparency: a white "Z" on a blue square.
std::vector<unsigned char> drawIcon()
{
    std::vector<unsigned char> pixels(32 * 32 * 4);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
        {
            const bool bar = (y >= 5 && y <= 8) || (y >= 23 && y <= 26);
            const bool diagonal = y > 8 && y < 23 && x >= 5 && x <= 26 && std::abs((31 - x) - y) <= 2;
            const bool letter = x >= 5 && x <= 26 && (bar || diagonal);
            const bool corner = (x < 2 || x > 29) && (y < 2 || y > 29);
            unsigned char* p = &pixels[static_cast<size_t>(y * 32 + x) * 4];
            p[0] = letter ? 255 : 40;
            p[1] = letter ? 255 : 80;
            p[2] = letter ? 255 : 160;
            p[3] = corner ? 0 : 255;
        }
    return pixels;
}

/// The logo, 300 x 103: a row of blue bars rising to the right under a band, fading
/// into the window's grey at the edges.
std::vector<unsigned char> drawLogo()
{
    const int width = 300, height = 103;
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            unsigned char* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            const int column = x / 20, inColumn = x % 20;
            const int top = height - 12 - column * 4;
            const bool bar = inColumn < 14 && y >= top && y < height - 6;
            // The box is lower than the picture, which it aligns at the bottom: the top
            // rows stay clear of the text line above.
            const bool band = y >= 20 && y < 28 && x >= 4 && x < width - 4;
            int r = 0, g = 0, b = 0, a = 0;
            if (bar)
            {
                r = 30 + column * 6;
                g = 70 + column * 8;
                b = 170;
                a = 255;
            }
            else if (band)
            {
                r = 40;
                g = 80;
                b = 160;
                a = 255 - x * 200 / width;
            }
            p[0] = static_cast<unsigned char>(r);
            p[1] = static_cast<unsigned char>(g);
            p[2] = static_cast<unsigned char>(b);
            p[3] = static_cast<unsigned char>(a);
        }
    return pixels;
}

Fl_Box* textLine(int y, int height, int size)
{
    auto* box = new Fl_Box(75, y, 451, height, "label");
    box->labelsize(size);
    box->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    return box;
}

} // namespace

AboutDialog::~AboutDialog()
{
    delete window;
    delete iconImage;
    delete logoImage;
}

void AboutDialog::build(void (*close)(Fl_Widget*, void*), void* data)
{
    window = new Fl_Double_Window(540, 508, "About Zelkon");
    window->callback(close, data);
    window->set_modal();
    auto* group = new Fl_Group(0, 0, 540, 500);
    group->box(FL_FLAT_BOX);
    band = new Fl_Box(FL_FLAT_BOX, 10, 8, 55, 490, nullptr);
    band->color(147);
    icon = new Fl_Box(21, 23, 32, 32);
    icon->align(FL_ALIGN_INSIDE);
    const int upperY[5] = {15, 30, 45, 75, 90};
    for (int i = 0; i < 5; ++i) upperLines[i] = textLine(upperY[i], 15, 11);
    logo = new Fl_Box(75, 100, 451, 85);
    logo->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_BOTTOM);
    for (int i = 0; i < 5; ++i) middleLines[i] = textLine(200 + 15 * i, 15, 11);
    for (int i = 0; i < 18; ++i)
    {
        noticeLines[i] = textLine(285 + 10 * i, 10, 9);
        noticeLines[i]->labelcolor(31);
    }
    group->end();
    okButton = new Fl_Button(455, 477, 75, 23, "OK");
    okButton->labelsize(11);
    okButton->box(FL_GTK_THIN_UP_BOX);
    okButton->down_box(FL_GTK_THIN_DOWN_BOX);
    okButton->callback(close, data);
    window->end();

    iconPixels = drawIcon();
    iconImage = new Fl_RGB_Image(iconPixels.data(), 32, 32, 4);
    icon->image(iconImage);
}

void AboutDialog::fill()
{
    for (int i = 0; i < 5; ++i) upperLines[i]->label(kUpper[i]);
    for (int i = 0; i < 5; ++i) middleLines[i]->label(kMiddle[i]);
    for (int i = 0; i < 18; ++i) noticeLines[i]->label(kNotices[i]);
    if (!logoImage)
    {
        logoPixels = drawLogo();
        logoImage = new Fl_RGB_Image(logoPixels.data(), 300, 103, 4);
    }
    logo->image(logoImage);
}
