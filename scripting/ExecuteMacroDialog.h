// -*- c++ -*-
#ifndef ZELK_SCRIPTING_EXECUTEMACRODIALOG
#define ZELK_SCRIPTING_EXECUTEMACRODIALOG 1

#include <scripting/MacroEditor.h>

#include <string>

class Fl_Box;
class Fl_Button;
class Fl_Double_Window;
class Fl_Group;
class Fl_Input;
class Fl_Scroll;
class Fl_Widget;

/// The parameters of a macro asked for in the main window's tool panel; its
/// Execute runs the macro with the values entered. Stays open across runs.
class ExecuteMacroDialog
{
public:
    explicit ExecuteMacroDialog(MacroEditor* owner);
    ~ExecuteMacroDialog();
    ExecuteMacroDialog(const ExecuteMacroDialog&) = delete;
    ExecuteMacroDialog& operator=(const ExecuteMacroDialog&) = delete;

    Fl_Double_Window* build();
    /// Copies the macro and builds one field per parameter.
    void setMacro(const Macro& macro);
    /// Takes the entered values and runs the macro.
    void execute();
    /// "scaleFactor:" as " Scale Factor:": a blank before every capital, the first letter capitalised.
    static std::string makeLabel(const std::string& name);
    void onBrowseFile(Fl_Input* input);
    void onBrowseFolder(Fl_Input* input);

    /// The macro with the values of the fields (what `execute` runs).
    const Macro& getMacro() const { return macro; }

    MacroEditor* owner;
    Macro macro;
    Fl_Double_Window* window = nullptr;
    Fl_Group* group = nullptr;
    Fl_Box* title = nullptr;
    Fl_Scroll* parameterArea = nullptr;
    Fl_Button* executeButton = nullptr;

    static std::string lastFileFolder;
    static std::string lastFolder;

private:
    /// The values of the fields into the macro's parameters, in order.
    void readFields();
};

namespace zelk {
/// Deletes every widget of a scroll area but its scroll bars.
void clearScrollArea(Fl_Scroll* area);
} // namespace zelk

#endif
