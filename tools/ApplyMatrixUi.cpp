// The "Apply Transformation Matrix" window, laid out as a GUI designer would: one
// builder with fixed places and labels, small callbacks that forward to the tool.
#include <tools/ApplyMatrixTool.h>
#include <tools/ApplyMatrixUi.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Value_Input.H>

#include <framework/FittedLabel.h>
#include <framework/base/AppHooks.h>

namespace {

// A fixed item table: adding items at run time would take over FLTK's shared menu array.
Fl_Menu_Item kindItems[] = {{"Translate", 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0},
                            {"Scale", 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0},
                            {"Rotate About Edge", 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0},
                            {"Rotate About Point", 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0},
                            {"General Matrix", 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0},
                            {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}};

Fl_Button* makeButton(int x, int y, const char* label, Fl_Callback* callback)
{
    auto* button = new Fl_Button(x, y, 75, 23, label);
    button->box(FL_PLASTIC_UP_BOX);
    button->down_box(FL_PLASTIC_DOWN_BOX);
    button->labelsize(11);
    button->callback(callback);
    return button;
}

Fl_Value_Input* makeField(int x, int y, int w, const char* label, bool ranged, bool everyEnter)
{
    auto* field = new FittedText<Fl_Value_Input>(x, y, w, 20, label);
    field->labelsize(11);
    field->textsize(11);
    field->align(FL_ALIGN_TOP_LEFT);
    if (ranged) field->range(-32767, 32767);
    field->when(everyEnter ? FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED : FL_WHEN_CHANGED);
    field->callback(ToolWindow::forward<ApplyMatrixUi, &ApplyMatrixUi::onValue>);
    return field;
}

/// A labelled 90 x 125 frame with three fields below each other; `fields` gets them.
void makeFrame(int x, int y, const char* label, const char* const names[3], bool everyEnter, Fl_Value_Input** fields)
{
    auto* frame = new Fl_Group(x, y, 90, 125, label);
    frame->box(FL_PLASTIC_DOWN_FRAME);
    frame->labelfont(FL_BOLD);
    frame->labelsize(11);
    frame->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
    for (int i = 0; i < 3; ++i) fields[i] = makeField(x + 5, y + 30 + 35 * i, 80, names[i], true, everyEnter);
    frame->end();
}

Fl_Group* makeParameterGroup(bool wide)
{
    auto* group = wide ? new Fl_Group(0, 235, 210, 390) : new Fl_Group(5, 235, 200, 390);
    group->box(FL_PLASTIC_DOWN_FRAME);
    group->labelsize(11);
    group->hide();
    return group;
}

const char* const xyz[3] = {"x:", "y:", "z:"};
const char* const ijk[3] = {"i:", "j:", "k:"};

} // namespace

Fl_Double_Window* ApplyMatrixUi::build()
{
    // Not a child of whatever group happens to be open.
    mirrored = zelk::appHooks().hasMainWindow();
    beginWindow(210, 630, "Apply Transformation Matrix");
    window->labelsize(10);
    {
        auto* outer = new Fl_Group(0, 0, 210, 630);
        outer->box(FL_FLAT_BOX);
        outer->labelsize(10);
        {
            auto* title = new Fl_Box(0, 0, 210, 15, "Apply Transformation Matrix");
            title->box(FL_THIN_UP_BOX);
            title->labelfont(FL_BOLD);
            title->labelsize(11);
            title->align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE);
        }
        auto* inner = new Fl_Group(0, 15, 210, 615);
        inner->box(FL_THIN_UP_BOX);
        inner->labelsize(11);
        {
            newKind = new Fl_Choice(26, 40, 165, 20, "New Transformation:");
            newKind->labelsize(11);
            newKind->textsize(11);
            newKind->align(FL_ALIGN_TOP_LEFT);
            newKind->down_box(FL_BORDER_BOX);
            newKind->menu(kindItems);
            newKind->value(0);
            addBefore = makeButton(26, 65, "Add Before", forward<ApplyMatrixUi, &ApplyMatrixUi::onAddBefore>);
            addAfter = makeButton(115, 65, "Add After", forward<ApplyMatrixUi, &ApplyMatrixUi::onAddAfter>);
            list = new Fl_Hold_Browser(25, 110, 165, 60, "Transformations:");
            list->box(FL_NO_BOX);
            list->color(FL_WHITE);
            list->selection_color(FL_SELECTION_COLOR);
            list->labelsize(11);
            list->textsize(11);
            list->align(FL_ALIGN_TOP_LEFT);
            list->when(FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED);
            list->callback(forward<ApplyMatrixUi, &ApplyMatrixUi::onList>);
            moveUp = makeButton(24, 175, "Move Up", forward<ApplyMatrixUi, &ApplyMatrixUi::onMoveUp>);
            remove = makeButton(114, 175, "Remove", forward<ApplyMatrixUi, &ApplyMatrixUi::onRemove>);
            moveDown = makeButton(24, 205, "Move Down", forward<ApplyMatrixUi, &ApplyMatrixUi::onMoveDown>);
            apply = makeButton(115, 205, "Apply", forward<ApplyMatrixUi, &ApplyMatrixUi::onApply>);
            apply->deactivate();

            groups[TRANSLATE] = makeParameterGroup(false);
            makeFrame(10, 239, "From Point", xyz, true, translate);
            makeFrame(110, 239, "Delta", xyz, true, translate + 3);
            groups[TRANSLATE]->end();

            groups[SCALE] = makeParameterGroup(false);
            makeFrame(10, 239, "Center", xyz, true, scale);
            makeFrame(110, 239, "Scale Factor", xyz, true, scale + 3);
            groups[SCALE]->end();

            groups[ROTATE_ABOUT_EDGE] = makeParameterGroup(false);
            makeFrame(10, 239, "First Point", xyz, false, rotateAboutEdge);
            makeFrame(110, 239, "Second Point", xyz, false, rotateAboutEdge + 3);
            rotateAboutEdge[6] = makeField(14, 380, 80, "Angle:", false, false);
            groups[ROTATE_ABOUT_EDGE]->end();

            groups[ROTATE_ABOUT_POINT] = makeParameterGroup(false);
            makeFrame(10, 240, "Center", xyz, false, rotateAboutPoint);
            makeFrame(110, 240, "Rotation Axis", ijk, false, rotateAboutPoint + 3);
            rotateAboutPoint[6] = makeField(13, 383, 80, "Angle:", false, false);
            groups[ROTATE_ABOUT_POINT]->end();

            // Kept from files only: shown, never edited.
            groups[ROTATE_SCALE_TO_POINT] = makeParameterGroup(false);
            makeFrame(10, 239, "Scale Center", xyz, false, rotateScaleToPoint);
            makeFrame(110, 239, "Reference", xyz, false, rotateScaleToPoint + 3);
            makeFrame(10, 369, "To Point", xyz, false, rotateScaleToPoint + 6);
            rotateScaleToPoint[9] = makeField(15, 514, 80, "Axis Scale Factor:", false, false);
            rotateScaleToPoint[10] = makeField(15, 549, 80, "Scale Factor:", false, false);
            rotateScaleToPoint[11] = makeField(15, 584, 80, "Rotation Angle:", false, false);
            for (int i = 0; i < groups[ROTATE_SCALE_TO_POINT]->children(); ++i)
                groups[ROTATE_SCALE_TO_POINT]->child(i)->deactivate();
            groups[ROTATE_SCALE_TO_POINT]->end();

            groups[PUT] = makeParameterGroup(false);
            makeFrame(10, 239, "From Origin", xyz, false, put);
            makeFrame(110, 239, "From Align", xyz, false, put + 3);
            makeFrame(10, 367, "From Track", xyz, false, put + 6);
            makeFrame(110, 367, "To Origin", xyz, false, put + 9);
            makeFrame(10, 496, "To Align", xyz, false, put + 12);
            makeFrame(110, 496, "To Track", xyz, false, put + 15);
            for (int i = 0; i < groups[PUT]->children(); ++i) groups[PUT]->child(i)->deactivate();
            groups[PUT]->end();

            groups[GENERAL_MATRIX] = makeParameterGroup(true);
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    generalMatrix[4 * r + c] = makeField(15 + 45 * c, 245 + 20 * r, 45, nullptr, false, false);
            {
                auto* note = new Fl_Box(15, 335, 180, 30, "Note that the matrix is transposed!");
                note->labelfont(FL_ITALIC);
                note->labelsize(11);
                note->align(FL_ALIGN_INSIDE);
            }
            groups[GENERAL_MATRIX]->end();
        }
        inner->end();
        // Grows with the window; what it holds keeps its place and size.
        inner->resizable(nullptr);
        // Takes what the tool panel is taller than the window, so the widgets keep their places.
        auto* bottom = new Fl_Group(0, 630, 210, 0);
        bottom->end();
        outer->resizable(bottom);
        outer->end();
    }
    window->resizable(window);
    endWindow();
    return window;
}

void ApplyMatrixUi::hideGroups()
{
    for (Fl_Group* group : groups)
        if (group) group->hide();
}

fltapi::Record* ApplyMatrixUi::lineRecord(int line) const
{
    return line >= 1 && line <= lineCount() ? lines[static_cast<size_t>(line - 1)] : nullptr;
}

void ApplyMatrixUi::setLineRecord(int line, fltapi::Record* record)
{
    if (line < 1 || line > lineCount()) return;
    lines[static_cast<size_t>(line - 1)] = record;
    if (mirrored) list->data(line, record);
}

void ApplyMatrixUi::clearLines()
{
    lines.clear();
    selected = 0;
    if (mirrored) list->clear();
}

void ApplyMatrixUi::addLine(const char* text, fltapi::Record* record)
{
    lines.push_back(record);
    if (mirrored) list->add(text, record);
}

void ApplyMatrixUi::removeLine(int line)
{
    if (line < 1 || line > lineCount()) return;
    lines.erase(lines.begin() + (line - 1));
    if (selected == line) selected = 0;
    else if (selected > line) --selected;
    if (mirrored) list->remove(line);
}

void ApplyMatrixUi::selectLine(int line)
{
    selected = line >= 1 && line <= lineCount() ? line : 0;
    if (!mirrored) return;
    list->deselect();
    if (selected) list->select(selected);
}

void ApplyMatrixUi::showSelected()
{
    if (tool) tool->showMatrixParameters(lineRecord(selected));
}

void ApplyMatrixUi::onAddBefore() { tool->addMatrixBefore(0); }

void ApplyMatrixUi::onAddAfter() { tool->addMatrixAfter(0); }

void ApplyMatrixUi::onList()
{
    selected = list->value();
    showSelected();
}

void ApplyMatrixUi::onMoveUp() { tool->moveSelectedMatrixUp(); }

void ApplyMatrixUi::onMoveDown() { tool->moveSelectedMatrixDown(); }

void ApplyMatrixUi::onRemove()
{
    if (tool->getNode()) tool->removeSelectedMatrix();
}

void ApplyMatrixUi::onApply()
{
    tool->recordOnNextApply = true;
    if (tool->getNode()) tool->applyMatrices();
}

void ApplyMatrixUi::onValue() { tool->updateSelectedMatrix(); }
