// -*- c++ -*-
#ifndef ZELK_TOOLS_APPLYMATRIXUI
#define ZELK_TOOLS_APPLYMATRIXUI 1

class ApplyMatrixTool;
class Fl_Box;
class Fl_Button;
class Fl_Choice;
class Fl_Double_Window;
class Fl_Group;
class Fl_Hold_Browser;
class Fl_Value_Input;
class Fl_Widget;
namespace fltapi {
class Record;
}

#include <tools/ToolWindow.h>

#include <vector>

/// The widgets of the "Apply Transformation Matrix" window that its tool reads and
/// writes; its callbacks forward to the tool.
struct ApplyMatrixUi : ToolWindow
{
    /// The field groups, in the order of the kinds' rows.
    enum Group
    {
        TRANSLATE,
        SCALE,
        ROTATE_ABOUT_EDGE,
        ROTATE_ABOUT_POINT,
        ROTATE_SCALE_TO_POINT,
        PUT,
        GENERAL_MATRIX,
        NUM_GROUPS
    };

    explicit ApplyMatrixUi(ApplyMatrixTool* tool_) : tool(tool_) {}

    ApplyMatrixTool* tool;
    Fl_Choice* newKind = nullptr;
    Fl_Button* addBefore = nullptr;
    Fl_Button* addAfter = nullptr;
    Fl_Hold_Browser* list = nullptr;
    Fl_Button* moveUp = nullptr;
    Fl_Button* remove = nullptr;
    Fl_Button* moveDown = nullptr;
    Fl_Button* apply = nullptr;
    Fl_Group* groups[NUM_GROUPS] = {};

    /// From point x, y, z, then delta x, y, z.
    Fl_Value_Input* translate[6] = {};
    /// Centre x, y, z, then scale x, y, z.
    Fl_Value_Input* scale[6] = {};
    /// First point, second point, angle.
    Fl_Value_Input* rotateAboutEdge[7] = {};
    /// Centre, axis i, j, k, angle.
    Fl_Value_Input* rotateAboutPoint[7] = {};
    /// Scale centre, reference point, to point, axis scale factor, scale factor, rotation angle.
    Fl_Value_Input* rotateScaleToPoint[12] = {};
    /// From origin, from align, from track, to origin, to align, to track.
    Fl_Value_Input* put[18] = {};
    /// Row by row: cell (r, c) is element 4r + c of the record.
    Fl_Value_Input* generalMatrix[16] = {};

    /// Builds the window hidden, outside any open group.
    Fl_Double_Window* build();
    /// Hides every field group.
    void hideGroups();

    // The list's lines (1-based) and its selected line. They are kept here and shown
    // by the list widget only when the program has a main window: the widget measures
    // its text, which needs a display.
    int lineCount() const { return static_cast<int>(lines.size()); }
    /// The selected line, 0 for none.
    int selectedLine() const { return selected; }
    fltapi::Record* lineRecord(int line) const;
    void setLineRecord(int line, fltapi::Record* record);
    void clearLines();
    void addLine(const char* text, fltapi::Record* record);
    void removeLine(int line);
    /// Selects `line` alone; 0 (or a line outside the list) deselects all.
    void selectLine(int line);
    /// What the list's callback does: shows the selected line's record.
    void showSelected();

    std::vector<fltapi::Record*> lines;
    int selected = 0;
    /// True when the list widget shows the lines.
    bool mirrored = false;

    void onAddBefore();
    void onAddAfter();
    void onList();
    void onMoveUp();
    void onMoveDown();
    void onRemove();
    void onApply();
    void onValue();
};

#endif
