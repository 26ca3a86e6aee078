// Operations of the File and Edit menus and the script windows that other parts
// of the program provide. Until they are there, each one says so.
#include <app/Gui>
#include <app/Model>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <string>

namespace {
void notAvailable(const char* what)
{
    Gui::instance()->info(std::string(what) + " is not available in this build.", false, 0);
}
} // namespace

void Gui::cut() { notAvailable("Cut"); }
void Gui::copy() { notAvailable("Copy"); }
void Gui::paste() { notAvailable("Paste"); }
void Gui::changeParent() { notAvailable("Change Parent"); }
void Gui::deleteSelection() { notAvailable("Delete"); }
void Gui::shiftFarLeft() { notAvailable("Shift Far Left"); }
void Gui::shiftLeft() { notAvailable("Shift Left"); }
void Gui::shiftRight() { notAvailable("Shift Right"); }
void Gui::shiftFarRight() { notAvailable("Shift Far Right"); }
void Model::setParent() { notAvailable("Set Parent"); }
