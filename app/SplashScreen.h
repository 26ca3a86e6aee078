// -*- c++ -*-
#ifndef ZELK_APP_SPLASHSCREEN
#define ZELK_APP_SPLASHSCREEN 1

#include <FL/Fl_Double_Window.H>

#include <cstdint>
#include <vector>

class Fl_RGB_Image;

/// The borderless picture of the start-up: a click hides it at once.
class SplashScreenWindow : public Fl_Double_Window
{
public:
    SplashScreenWindow(int x, int y);
    ~SplashScreenWindow() override;
    int handle(int event) override;
};

/// Shows the start-up picture for at least `minSeconds` while the main window comes
/// up and the command-line files load; dialogs of that time bring it to the front.
class SplashScreen
{
public:
    static SplashScreen* instance();
    /// Only when one was made (nothing is made to find out).
    static SplashScreen* existing();
    static void destroy();

    /// Builds and shows the window and starts the timer that closes it.
    void show();
    /// Takes the picture away (nothing when none is shown).
    void close();
    /// Shows the window again (a click hid it) and brings it to the front.
    void raise();
    static void tick(void* data);

    int minSeconds = 0;
    int32_t startTime = 0;
    SplashScreenWindow* window = nullptr;
    Fl_RGB_Image* image = nullptr;

private:
    SplashScreen() = default;
    ~SplashScreen();
    /// The picture's pixels (320 x 200, RGBA), which `image` shows without a copy.
    std::vector<unsigned char> pixels;
};

#endif
