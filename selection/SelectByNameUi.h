// -*- c++ -*-
#ifndef ZELK_SELECTION_SELECTBYNAMEUI
#define ZELK_SELECTION_SELECTBYNAMEUI 1

class Fl_Button;
class Fl_Check_Button;
class Fl_Double_Window;
class Fl_Input;
class Fl_Widget;

/// The "Select By Name" dialog: one name, case sensitivity and adding to the
/// selection; "OK" selects in the current document.
struct SelectByNameUi
{
    SelectByNameUi() = default;
    /// Hides and deletes the window.
    ~SelectByNameUi();
    SelectByNameUi(const SelectByNameUi&) = delete;
    SelectByNameUi& operator=(const SelectByNameUi&) = delete;

    Fl_Double_Window* build();

    static void cancelCallback(Fl_Widget* widget, void*);
    static void okCallback(Fl_Widget* widget, void*);

    Fl_Double_Window* window = nullptr;
    Fl_Input* nameInput = nullptr;
    Fl_Button* cancelButton = nullptr;
    Fl_Button* okButton = nullptr;
    Fl_Check_Button* addToSelectionButton = nullptr;
    Fl_Check_Button* caseSensitiveButton = nullptr;
};

/// Builds the dialog, shows it and waits until it closes; then hands the focus back.
void runSelectByNameDialog();

#endif
