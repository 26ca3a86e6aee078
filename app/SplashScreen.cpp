// The start-up picture: shown for a few seconds in the middle of the screen.
#include <app/SplashScreen.h>

#include <app/EventHandler.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Image.H>

#include <cmath>
#include <ctime>

namespace {

SplashScreen* s_splash = nullptr;

constexpr int kWidth = 320;
constexpr int kHeight = 200;

int32_t nowSeconds() { return static_cast<int32_t>(std::time(nullptr)); }

/// The program's picture, drawn here so that the program needs no file for it: a
/// blue gradient with a white "Z" and a lighter band for the version label.
std::vector<unsigned char> drawPicture()
{
    std::vector<unsigned char> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            unsigned char* p = &pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
            const double t = static_cast<double>(y) / kHeight;
            int r = static_cast<int>(30 + 30 * t), g = static_cast<int>(60 + 50 * t), b = static_cast<int>(130 + 90 * t);
            // The letter: two bars and the diagonal between them, right of the label.
            const int lx = x - 190, ly = y - 40;
            const bool bar = lx >= 0 && lx < 90 && ((ly >= 0 && ly < 16) || (ly >= 104 && ly < 120));
            const bool diagonal = lx >= 0 && lx < 90 && ly >= 16 && ly < 104 && std::abs((89 - lx) * 88 / 90 - (ly - 16)) < 12;
            if (bar || diagonal) r = g = b = 250;
            // The frame.
            if (x < 3 || y < 3 || x >= kWidth - 3 || y >= kHeight - 3) r = g = b = 20;
            // The band behind the version label.
            if (x >= 70 && x < 150 && y >= 50 && y < 74) r = g = b = 235;
            p[0] = static_cast<unsigned char>(r);
            p[1] = static_cast<unsigned char>(g);
            p[2] = static_cast<unsigned char>(b);
            p[3] = 255;
        }
    return pixels;
}

} // namespace

SplashScreenWindow::SplashScreenWindow(int x, int y) : Fl_Double_Window(x, y, kWidth, kHeight) {}

SplashScreenWindow::~SplashScreenWindow() { EventHandler::forget(this); }

int SplashScreenWindow::handle(int event)
{
    const int result = Fl_Window::handle(event);
    if (event == FL_PUSH)
    {
        hide();
        return 1;
    }
    return result;
}

SplashScreen* SplashScreen::instance()
{
    if (!s_splash) s_splash = new SplashScreen;
    return s_splash;
}

SplashScreen* SplashScreen::existing() { return s_splash; }

void SplashScreen::destroy()
{
    if (!s_splash) return;
    s_splash->close();
    delete s_splash;
    s_splash = nullptr;
}

SplashScreen::~SplashScreen() { close(); }

void SplashScreen::show()
{
    if (window) return;
    window = new SplashScreenWindow(Fl::w() / 2 - kWidth / 2, Fl::h() / 2 - kHeight / 2);
    window->border(0);
    window->set_non_modal();
    pixels = drawPicture();
    image = new Fl_RGB_Image(pixels.data(), kWidth, kHeight, 4);
    auto* picture = new Fl_Box(FL_NO_BOX, 0, 0, kWidth, kHeight, nullptr);
    picture->image(image);
    picture->align(FL_ALIGN_INSIDE);
    auto* version = new Fl_Box(75, 52, 75, 20, "v2.9");
    version->labelfont(FL_HELVETICA_BOLD);
    version->labelsize(14);
    version->labelcolor(FL_BLACK);
    version->labeltype(FL_NORMAL_LABEL);
    version->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_BOTTOM);
    window->end();
    window->show();
    Fl::check();
    startTime = nowSeconds();
    Fl::add_timeout(0.5, tick, this);
}

void SplashScreen::tick(void* data)
{
    auto* splash = static_cast<SplashScreen*>(data);
    if (nowSeconds() - splash->startTime >= splash->minSeconds) splash->close();
    else Fl::repeat_timeout(0.5, tick, data);
}

void SplashScreen::close()
{
    if (!window) return;
    // Every pending tick, whatever its argument.
    Fl::remove_timeout(tick);
    window->hide();
    delete image;
    image = nullptr;
    delete window;
    window = nullptr;
    pixels.clear();
    // The window that had the focus comes back to the front with it. A pane of a
    // document (an OpenGL window inside the main window) is not hidden for it: that
    // would take its drawing context away.
    Fl_Widget* focus = EventHandler::instance()->getFocusWidget();
    Fl_Window* focusWindow = focus ? focus->as_window() : nullptr;
    if (focusWindow && focusWindow->shown())
    {
        if (Fl_Window* top = focusWindow->top_window()) top->show();
        focusWindow->take_focus();
    }
    // A box waiting for an answer stays in front of the window it belongs to.
    if (Fl_Window* modal = Fl::modal())
        if (modal->shown()) modal->show();
}

void SplashScreen::raise()
{
    if (window) window->show();
}
