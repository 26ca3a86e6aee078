// -*- c++ -*-
#ifndef ZELK_TOOLS_MESH_DIFFERENCESTOOL
#define ZELK_TOOLS_MESH_DIFFERENCESTOOL 1

#include <tools/ToolWindow.h>

#include <framework/Tool.h>

#include <cstdint>
#include <memory>
#include <string>

class Fl_Button;
class Fl_Check_Button;
class Fl_Group;
class Fl_Round_Button;
class DifferencesTool;

namespace fltapi {
class Record;
}

/// The Differences panel: the source to compare with, the two header options and
/// "Compare".
struct DifferencesToolUi : ToolWindow
{
    explicit DifferencesToolUi(DifferencesTool* tool_) : tool(tool_) {}

    Fl_Double_Window* build();
    void onCompare();

    DifferencesTool* tool;
    Fl_Group* outer = nullptr;
    Fl_Check_Button* ignoreRevisionDate = nullptr;
    Fl_Check_Button* ignoreDatabaseVersion = nullptr;
    Fl_Button* compare = nullptr;
    Fl_Round_Button* clipboard = nullptr;
    Fl_Round_Button* file = nullptr;
};

/// The Differences tool: compares the one selected node, with everything below it,
/// with the clipboard's single root or the header of a file, and reports the first
/// difference in one sentence. It only reads the model.
class DifferencesTool : public Tool
{
public:
    enum Source : uint32_t
    {
        CLIPBOARD = 0,
        FILE = 1
    };

    DifferencesTool();
    ~DifferencesTool() override;

    void selectionChanged() override;
    void apply() override;
    bool canApply() override;

    /// "Compare": takes the panel's options (always asking for the file) and runs.
    void execute();
    /// The sentence of the last comparison, or why none took place; empty when the
    /// trees were equal.
    std::string getReport() const { return message; }

    /// True when `a` and everything below it equal `b`'s; else `message` names the
    /// first difference. Vertices in a list are named `prefix` + "/V" + `index`.
    bool compare(const fltapi::Record* a, const fltapi::Record* b, const std::string& prefix, int index);

    /// A record's label: its type name, a blank and its name in parentheses.
    static std::string label(const fltapi::Record* record, bool capitalize, const std::string& name);

    DifferencesToolUi* getUi() const { return ui.get(); }

    uint32_t source = CLIPBOARD;
    bool ignoreRevisionDate = true;
    bool ignoreDatabaseVersion = true;
    /// Empty asks for the file (in the panel; a script must name it).
    std::string fileName;

private:
    /// Sets `message` and shows it as a warning.
    void refuse(const std::string& text);

    std::unique_ptr<DifferencesToolUi> ui;
    std::string message;
};

#endif
