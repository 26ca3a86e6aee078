// -*- c++ -*-
#ifndef ZELK_SELECTION_SOFTSELECTIONUI
#define ZELK_SELECTION_SOFTSELECTIONUI 1

class Fl_Check_Button;
class Fl_Choice;
class Fl_Double_Window;
class Fl_Group;
class Fl_Value_Input;
class Fl_Widget;
class SoftSelection;

/// The soft selection's option panel: a small window that the move, rotate and
/// scale tools place inside their own panels. The window's user data is this
/// structure; the callbacks write the soft selection's parameters and recompute.
struct SoftSelectionUi
{
    ~SoftSelectionUi();

    /// Builds the window (hidden, not inside any group being built) and returns it.
    Fl_Double_Window* build();
    void setSoftSelection(SoftSelection* soft) { softSelection = soft; }

    static void activeCallback(Fl_Widget* widget, void*);
    static void showVisualizationCallback(Fl_Widget* widget, void*);
    static void radiusCallback(Fl_Widget* widget, void*);
    static void weightModeCallback(Fl_Widget* widget, void*);
    static void weightFunctionCallback(Fl_Widget* widget, void*);

    Fl_Double_Window* window = nullptr;
    Fl_Check_Button* activeButton = nullptr;
    Fl_Group* optionsGroup = nullptr;
    Fl_Check_Button* showVisualizationButton = nullptr;
    Fl_Value_Input* radiusInput = nullptr;
    Fl_Choice* weightModeChoice = nullptr;
    Fl_Choice* weightFunctionChoice = nullptr;
    SoftSelection* softSelection = nullptr;
};

#endif
