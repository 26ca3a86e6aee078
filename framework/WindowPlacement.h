// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_WINDOWPLACEMENT
#define ZELK_FRAMEWORK_WINDOWPLACEMENT 1

class Fl_Window;

namespace zelk {

/// Centres `window` on the main window, keeping its size; leaves it where it is
/// without a main window.
void centreOnMainWindow(Fl_Window* window);

} // namespace zelk

#endif
