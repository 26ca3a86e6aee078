// The "Texture Attributes" window: one table of rows, each a widget of the window
// and the field of the texture attribute file it shows. Building, filling, saving
// and the script line all go through the rows.

#include <palettes/TextureAttributesUi.h>
#include <palettes/TexturePalette.h>

#include <framework/base/FloatRange.h>
#include <framework/base/Util.h>
#include <framework/base/ostringstream.h>

#include <fltapi/Attr.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/Fl_Value_Input.H>
#include <FL/x.H>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>

namespace {

enum Kind
{
    CHOICE,
    OUTPUT,
    EDITOR,
    VALUE,
    CHECK
};

struct Frame
{
    const char* label;
    int x, y, w, h;
};

struct Row
{
    Kind kind;
    int tab;
    /// The sunken frame the field stands in, or null.
    const Frame* frame;
    std::string label;
    int x, y, w, h;
    std::function<double(const fltapi::Attr&)> get;
    std::function<void(fltapi::Attr&, double)> set;
    /// CHOICE: the items and the code each item stores; a code of no item shows `otherItem`.
    std::vector<const char*> items;
    std::vector<int> codes;
    int otherItem = 0;
    /// The row of the check button that governs this field, or -1.
    int governor = -1;
};

const char* const TAB_LABELS[] = {"General", "Geometry", "Filters", "Detail", "MIP", "Control", "Tile"};
enum
{
    GENERAL,
    GEOMETRY,
    FILTERS,
    DETAIL,
    MIP,
    CONTROL,
    TILE
};

const Frame TEXTURE_SIZE = {"Texture Size", 10, 110, 170, 95};
const Frame REAL_WORLD_SIZE = {"Real World Size", 170, 110, 155, 95};
const Frame PIVOT = {"Pivot", 10, 210, 155, 95};
const Frame UP_VECTOR = {"Up Vector", 170, 210, 155, 95};
const Frame LOWER_LEFT = {"Lower Left", 10, 50, 155, 95};
const Frame UPPER_RIGHT = {"Upper Right", 170, 50, 155, 95};

/// An integer field keeps the value truncated toward zero, held to its range (a
/// value beyond it or not a number has no integer of its own).
int32_t toInt32(double value)
{
    if (std::isnan(value)) return 0;
    const double truncated = std::trunc(value);
    if (truncated <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (truncated >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(truncated);
}

#define INT_FIELD(member)                                                                                      \
    [](const fltapi::Attr& a) { return static_cast<double>(a.member); },                                     \
        [](fltapi::Attr& a, double v) { a.member = toInt32(v); }
#define FLOAT_FIELD(member)                                                                                    \
    [](const fltapi::Attr& a) { return static_cast<double>(a.member); },                                     \
        [](fltapi::Attr& a, double v) { a.member = static_cast<float>(v); }
#define DOUBLE_FIELD(member)                                                                                   \
    [](const fltapi::Attr& a) { return a.member; }, [](fltapi::Attr& a, double v) { a.member = v; }

const std::vector<const char*> MAG_FILTERS = {"POINT",         "BILINEAR",        "None",
                                              "BICUBIC",       "SHARPEN",         "ADD_DETAIL",
                                              "MODULATE_DETAIL", "BILINEAR_GEQUAL", "BILINEAR_LEQUAL",
                                              "BICUBIC_GEQUAL", "BICUBIC_LEQUAL"};
const std::vector<const char*> WRAPS = {"Repeat", "Clamp", "None", "Mirror"};

std::vector<int> identityCodes(size_t count)
{
    std::vector<int> codes;
    for (size_t i = 0; i < count; ++i) codes.push_back(static_cast<int>(i));
    return codes;
}

Row choiceRow(int tab, const char* label, int x, int y, std::function<double(const fltapi::Attr&)> get,
              std::function<void(fltapi::Attr&, double)> set, std::vector<const char*> items,
              std::vector<int> codes = {}, int otherItem = 0)
{
    Row row{CHOICE, tab, nullptr, label, x, y, 150, 20, std::move(get), std::move(set), std::move(items), {}, 0, -1};
    row.codes = codes.empty() ? identityCodes(row.items.size()) : std::move(codes);
    row.otherItem = otherItem;
    return row;
}

Row valueRow(int tab, const Frame* frame, std::string label, int x, int y, int w,
             std::function<double(const fltapi::Attr&)> get, std::function<void(fltapi::Attr&, double)> set,
             int governor = -1)
{
    Row row{VALUE, tab, frame, std::move(label), x, y, w, 20, std::move(get), std::move(set), {}, {}, 0, governor};
    return row;
}

Row plainRow(Kind kind, int tab, const Frame* frame, const char* label, int x, int y, int w, int h,
             std::function<double(const fltapi::Attr&)> get = nullptr,
             std::function<void(fltapi::Attr&, double)> set = nullptr)
{
    return Row{kind, tab, frame, label, x, y, w, h, std::move(get), std::move(set), {}, {}, 0, -1};
}

Row checkRow(int tab, const char* label, int w, std::function<double(const fltapi::Attr&)> get,
             std::function<void(fltapi::Attr&, double)> set)
{
    return Row{CHECK, tab, nullptr, label, 10, 25, w, 20, std::move(get), std::move(set), {}, {}, 0, -1};
}

std::vector<Row> makeRows()
{
    std::vector<Row> rows;
    rows.push_back(choiceRow(GENERAL, "Internal Format:", 10, 80, INT_FIELD(intFormat),
                             {"Default", "I_12A_4", "IA_8", "RGB_5", "RGBA_4", "IA_12", "RGBA_8", "RGBA_12", "I_16",
                              "RGB_12"}));
    rows.back().w = 155;
    rows.push_back(plainRow(OUTPUT, GENERAL, nullptr, "External Format:", 170, 80, 155, 20, INT_FIELD(extFormat)));
    rows.push_back(plainRow(EDITOR, GENERAL, nullptr, "Comments:", 10, 115, 315, 250));
    rows.push_back(choiceRow(GEOMETRY, "Earth Model:", 10, 45, INT_FIELD(earthmodel),
                             {"WGS84", "WGS72", "Bessel", "Clark 1866", "NAD27"}));
    rows.push_back(choiceRow(GEOMETRY, "Projection:", 175, 45, INT_FIELD(projection),
                             {"Flat Earth", "Lambert Conic", "UTM", "Undefined"}, {0, 3, 4, 7}, 3));
    rows.push_back(choiceRow(GEOMETRY, "Image Origin:", 10, 80, INT_FIELD(imageOrigin), {"Lower Left", "Upper Left"}));
    rows.push_back(plainRow(OUTPUT, GEOMETRY, &TEXTURE_SIZE, "u:", 15, 140, 145, 20, INT_FIELD(texels_u)));
    rows.push_back(plainRow(OUTPUT, GEOMETRY, &TEXTURE_SIZE, "v:", 15, 175, 145, 20, INT_FIELD(texels_v)));
    rows.push_back(valueRow(GEOMETRY, &REAL_WORLD_SIZE, "u:", 175, 140, 145, DOUBLE_FIELD(size_u)));
    rows.push_back(valueRow(GEOMETRY, &REAL_WORLD_SIZE, "v:", 175, 175, 145, DOUBLE_FIELD(size_v)));
    rows.push_back(valueRow(GEOMETRY, &PIVOT, "x:", 15, 240, 145, INT_FIELD(pivot_x)));
    rows.push_back(valueRow(GEOMETRY, &PIVOT, "y:", 15, 275, 145, INT_FIELD(pivot_y)));
    rows.push_back(valueRow(GEOMETRY, &UP_VECTOR, "x:", 175, 240, 145, INT_FIELD(x_up)));
    rows.push_back(valueRow(GEOMETRY, &UP_VECTOR, "y:", 175, 275, 145, INT_FIELD(y_up)));
    rows.push_back(choiceRow(FILTERS, "Minification Filter:", 10, 45, INT_FIELD(minFilterMode),
                             {"POINT", "BILINEAR", "MIPMAP", "MIPMAP_POINT", "MIPMAP_LINEAR", "MIPMAP_BILINEAR",
                              "MIPMAP_TRILINEAR", "None", "BICUBIC", "BILINEAR_GEQUAL", "BILINEAR_LEQUAL",
                              "BICUBIC_GEQUAL", "BICUBIC_LEQUAL"}));
    rows.push_back(choiceRow(FILTERS, "Magnification Filter:", 175, 45, INT_FIELD(magFilterMode), MAG_FILTERS));
    rows.push_back(choiceRow(FILTERS, "Magnification Filter Alpha:", 10, 80, INT_FIELD(magFilterAlpha), MAG_FILTERS));
    rows.push_back(choiceRow(FILTERS, "Magnification Filter Color:", 175, 80, INT_FIELD(magFilterColor), MAG_FILTERS));
    rows.push_back(choiceRow(FILTERS, "Environment Type:", 10, 115, INT_FIELD(texEnvMode),
                             {"MODULATE", "BLEND", "DECAL", "REPLACE/COLOR", "ADD"}));
    rows.push_back(choiceRow(FILTERS, "Wrap Method u,v:", 10, 185, INT_FIELD(wrapMode), {"Repeat", "Clamp", "Mirror"},
                             {0, 1, 4}, 0));
    rows.push_back(choiceRow(FILTERS, "Wrap Method u:", 10, 150, INT_FIELD(wrapMode_u), WRAPS, {0, 1, 3, 4}, 2));
    rows.push_back(choiceRow(FILTERS, "Wrap Method v:", 175, 150, INT_FIELD(wrapMode_v), WRAPS, {0, 1, 3, 4}, 2));

    const int detail = static_cast<int>(rows.size());
    rows.push_back(checkRow(DETAIL, "Use Detail", 65, INT_FIELD(useDetail)));
    rows.push_back(valueRow(DETAIL, nullptr, "j:", 10, 65, 150, INT_FIELD(txDetail_j), detail));
    rows.push_back(valueRow(DETAIL, nullptr, "k:", 175, 65, 150, INT_FIELD(txDetail_k), detail));
    rows.push_back(valueRow(DETAIL, nullptr, "m:", 10, 100, 150, INT_FIELD(txDetail_m), detail));
    rows.push_back(valueRow(DETAIL, nullptr, "n:", 175, 100, 150, INT_FIELD(txDetail_n), detail));
    rows.push_back(valueRow(DETAIL, nullptr, "Scramble:", 10, 135, 150, INT_FIELD(txDetail_s), detail));

    const int mip = static_cast<int>(rows.size());
    rows.push_back(checkRow(MIP, "Use MIP Kernel", 90, INT_FIELD(useMips)));
    for (int i = 0; i < 8; ++i)
        rows.push_back(valueRow(
            MIP, nullptr, "Kernel Value " + std::to_string(i + 1) + ":", 10, 65 + 35 * i, 150,
            [i](const fltapi::Attr& a) { return static_cast<double>(a.mips[i]); },
            [i](fltapi::Attr& a, double v) { a.mips[i] = static_cast<float>(v); }, mip));

    const int control = static_cast<int>(rows.size());
    rows.push_back(checkRow(CONTROL, "Use Control Point", 100, INT_FIELD(useLodScale)));
    using FloatMember = float fltapi::Attr::*;
    static const FloatMember lods[8] = {&fltapi::Attr::lod0, &fltapi::Attr::lod1, &fltapi::Attr::lod2,
                                        &fltapi::Attr::lod3, &fltapi::Attr::lod4, &fltapi::Attr::lod5,
                                        &fltapi::Attr::lod6, &fltapi::Attr::lod7};
    static const FloatMember scales[8] = {&fltapi::Attr::scale0, &fltapi::Attr::scale1, &fltapi::Attr::scale2,
                                          &fltapi::Attr::scale3, &fltapi::Attr::scale4, &fltapi::Attr::scale5,
                                          &fltapi::Attr::scale6, &fltapi::Attr::scale7};
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < 8; ++i)
        {
            const FloatMember member = pass == 0 ? lods[i] : scales[i];
            rows.push_back(valueRow(
                CONTROL, nullptr, (pass == 0 ? "LOD " : "Scale ") + std::to_string(i) + ":", pass == 0 ? 10 : 175,
                65 + 35 * i, 150, [member](const fltapi::Attr& a) { return static_cast<double>(a.*member); },
                [member](fltapi::Attr& a, double v) { a.*member = static_cast<float>(v); }, control));
        }
    rows.push_back(valueRow(CONTROL, nullptr, "Clamp:", 10, 345, 150, FLOAT_FIELD(clamp), control));

    const int tile = static_cast<int>(rows.size());
    rows.push_back(checkRow(TILE, "Use Tile", 55, INT_FIELD(useTile)));
    rows.push_back(valueRow(TILE, &LOWER_LEFT, "u:", 15, 80, 145, FLOAT_FIELD(txTile_ll_u), tile));
    rows.push_back(valueRow(TILE, &LOWER_LEFT, "v:", 15, 115, 145, FLOAT_FIELD(txTile_ll_v), tile));
    rows.push_back(valueRow(TILE, &UPPER_RIGHT, "u:", 175, 80, 145, FLOAT_FIELD(txTile_ur_u), tile));
    rows.push_back(valueRow(TILE, &UPPER_RIGHT, "v:", 175, 115, 145, FLOAT_FIELD(txTile_ur_v), tile));
    return rows;
}

const std::vector<Row>& rows()
{
    static const std::vector<Row> table = makeRows();
    return table;
}

const size_t EXTERNAL_FORMAT_ROW = 1;
const size_t COMMENTS_ROW = 2;

std::string externalFormatText(int code)
{
    return code == 1 ? "PACK_8" : code == 2 ? "PACK_16" : "Default";
}

int externalFormatCode(const char* text)
{
    const std::string value = text ? text : "";
    return value == "PACK_8" ? 1 : value == "PACK_16" ? 2 : 0;
}

TextureAttributesUi* uiOf(Fl_Widget* widget)
{
    Fl_Window* window = widget ? (widget->as_window() ? widget->as_window() : widget->window()) : nullptr;
    // A widget inside a tab page: its window is the attributes window.
    return window ? static_cast<TextureAttributesUi*>(window->user_data()) : nullptr;
}

void fieldCallback(Fl_Widget* widget, void*)
{
    TextureAttributesUi* ui = uiOf(widget);
    if (ui && ui->owner) ui->owner->markAttributeChanged(widget);
}

void checkCallback(Fl_Widget* widget, void*)
{
    TextureAttributesUi* ui = uiOf(widget);
    if (!ui || !ui->owner) return;
    size_t row = 0;
    if (ui->rowOf(widget, row)) ui->updateGoverned(row);
    ui->owner->markAttributeChanged(widget);
}

void saveCallback(Fl_Widget* widget, void*)
{
    TextureAttributesUi* ui = uiOf(widget);
    // The texture the window shows, which need not be the current one.
    if (ui && ui->owner) ui->owner->saveAttributes(ui->filledIndex, true, {});
}

void closeCallback(Fl_Widget* widget, void*)
{
    TextureAttributesUi* ui = uiOf(widget);
    if (ui && ui->owner) ui->owner->confirmCloseAttributes();
}

/// The window manager's close box hides the window without asking.
void windowCallback(Fl_Widget* widget, void*) { widget->hide(); }

/// The comments editor. A text display measures its lines with the display's fonts
/// whenever its buffer is set or changed; without a display (a script run) it keeps
/// the text unmeasured rather than open one.
class CommentsEditor : public Fl_Text_Editor
{
public:
    using Fl_Text_Editor::Fl_Text_Editor;
    void resize(int x, int y, int w, int h) override
    {
        if (!fl_display)
            Fl_Widget::resize(x, y, w, h);
        else
            Fl_Text_Editor::resize(x, y, w, h);
    }
};

template <typename W>
W* labelled(W* widget)
{
    widget->labelsize(11);
    widget->textsize(11);
    widget->align(FL_ALIGN_TOP_LEFT);
    return widget;
}

Fl_Output* outputField(int x, int y, int w, int h, const char* label)
{
    Fl_Output* output = labelled(new Fl_Output(x, y, w, h, label));
    output->color(FL_BACKGROUND_COLOR);
    return output;
}

Fl_Group* frameGroup(const Frame& frame)
{
    Fl_Group* group = new Fl_Group(frame.x, frame.y, frame.w, frame.h, frame.label);
    group->box(FL_PLASTIC_DOWN_FRAME);
    group->labelfont(FL_BOLD);
    group->labelsize(11);
    group->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
    return group;
}

Fl_Widget* buildRow(const Row& row)
{
    const char* label = row.label.c_str();
    switch (row.kind)
    {
    case CHOICE:
    {
        Fl_Choice* choice = labelled(new Fl_Choice(row.x, row.y, row.w, row.h, label));
        choice->down_box(FL_BORDER_BOX);
        for (const char* item : row.items)
        {
            // A '/' in an item's text ("REPLACE/COLOR") is no submenu.
            std::string escaped;
            for (const char* c = item; *c; ++c)
            {
                if (*c == '/' || *c == '\\') escaped += '\\';
                escaped += *c;
            }
            choice->add(escaped.c_str(), 0, nullptr);
        }
        choice->value(0);
        choice->callback(fieldCallback);
        return choice;
    }
    case OUTPUT: return outputField(row.x, row.y, row.w, row.h, label);
    case EDITOR:
    {
        Fl_Text_Editor* editor = labelled(new CommentsEditor(row.x, row.y, row.w, row.h, label));
        editor->when(FL_WHEN_CHANGED);
        editor->callback(fieldCallback);
        return editor;
    }
    case VALUE:
    {
        Fl_Value_Input* input = labelled(new Fl_Value_Input(row.x, row.y, row.w, row.h, label));
        // No range: any number typed is taken.
        input->range(-std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
        input->step(0);
        input->when(FL_WHEN_ENTER_KEY);
        input->callback(fieldCallback);
        return input;
    }
    case CHECK:
    {
        Fl_Check_Button* check = new Fl_Check_Button(row.x, row.y, row.w, row.h, label);
        check->down_box(FL_DOWN_BOX);
        check->labelsize(11);
        check->callback(checkCallback);
        return check;
    }
    }
    return nullptr;
}

} // namespace

size_t TextureAttributesUi::rowCount() { return rows().size(); }

bool TextureAttributesUi::holds(size_t row, double value)
{
    if (row >= rows().size() || !rows()[row].set || !rows()[row].get || !zelk::fitsFloat(value)) return false;
    // Stored in a scratch file's fields and read back, as a save would keep it.
    osg::ref_ptr<fltapi::Attr> trial = new fltapi::Attr;
    rows()[row].set(*trial, value);
    const double kept = rows()[row].get(*trial);
    return kept == value || kept == std::trunc(value) || kept == static_cast<double>(static_cast<float>(value));
}

bool TextureAttributesUi::isAlwaysWritten(size_t row) { return row < rows().size() && rows()[row].kind == OUTPUT; }

Fl_Double_Window* TextureAttributesUi::build()
{
    window = new Fl_Double_Window(336, 408, "Texture Attributes");
    window->user_data(this);
    window->callback(windowCallback);
    window->labelsize(11);
    fields.assign(rows().size(), nullptr);
    {
        Fl_Group* back = new Fl_Group(0, 0, 340, 410);
        back->box(FL_FLAT_BOX);
        tabs = new Fl_Tabs(5, 5, 325, 370);
        tabs->labelsize(11);
        for (int tab = GENERAL; tab <= TILE; ++tab)
        {
            Fl_Group* page = new Fl_Group(5, 20, 325, 355, TAB_LABELS[tab]);
            page->labelsize(11);
            if (tab == GENERAL)
            {
                fileName = outputField(10, 45, 315, 20, "Filename:");
            }
            const Frame* open = nullptr;
            Fl_Group* frame = nullptr;
            for (size_t i = 0; i < rows().size(); ++i)
            {
                const Row& row = rows()[i];
                if (row.tab != tab) continue;
                if (row.frame != open)
                {
                    if (frame) frame->end();
                    frame = row.frame ? frameGroup(*row.frame) : nullptr;
                    open = row.frame;
                    if (row.frame == &LOWER_LEFT) lowerLeft = frame;
                    if (row.frame == &UPPER_RIGHT) upperRight = frame;
                }
                fields[i] = buildRow(row);
            }
            if (frame) frame->end();
            page->end();
            if (tab != GENERAL) page->hide();
        }
        tabs->end();
        saveButton = new Fl_Button(175, 382, 75, 23, "Save");
        saveButton->labelsize(11);
        saveButton->callback(saveCallback);
        saveButton->deactivate();
        Fl_Button* close = new Fl_Button(255, 382, 75, 23, "Close");
        close->labelsize(11);
        close->shortcut(FL_Escape);
        close->callback(closeCallback);
        back->end();
    }
    window->set_modal();
    window->end();
    for (size_t i = 0; i < rows().size(); ++i)
        if (rows()[i].governor >= 0 && fields[i]) fields[i]->deactivate();
    if (lowerLeft) lowerLeft->deactivate();
    if (upperRight) upperRight->deactivate();
    return window;
}

bool TextureAttributesUi::rowOf(const Fl_Widget* widget, size_t& row) const
{
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i] == widget)
        {
            row = i;
            return true;
        }
    return false;
}

void TextureAttributesUi::updateGoverned(size_t row)
{
    if (row >= fields.size() || rows()[row].kind != CHECK) return;
    const bool on = static_cast<Fl_Button*>(fields[row])->value() != 0;
    auto turn = [on](Fl_Widget* widget) {
        if (!widget) return;
        if (on)
            widget->activate();
        else
            widget->deactivate();
    };
    for (size_t i = 0; i < fields.size(); ++i)
        if (rows()[i].governor == static_cast<int>(row)) turn(fields[i]);
    if (rows()[row].tab == TILE)
    {
        turn(lowerLeft);
        turn(upperRight);
    }
}

void TextureAttributesUi::fill(const fltapi::Attr& attr, const std::string& shownName)
{
    if (!window) return;
    fileName->value(shownName.c_str());
    for (size_t i = 0; i < rows().size(); ++i)
    {
        const Row& row = rows()[i];
        Fl_Widget* widget = fields[i];
        switch (row.kind)
        {
        case CHOICE:
        {
            const int code = static_cast<int>(row.get(attr));
            int item = row.otherItem;
            for (size_t c = 0; c < row.codes.size(); ++c)
                if (row.codes[c] == code) item = static_cast<int>(c);
            static_cast<Fl_Choice*>(widget)->value(item);
            break;
        }
        case OUTPUT:
        {
            const int value = static_cast<int>(row.get(attr));
            const std::string text = i == EXTERNAL_FORMAT_ROW ? externalFormatText(value) : std::to_string(value);
            static_cast<Fl_Output*>(widget)->value(text.c_str());
            break;
        }
        case EDITOR:
        {
            Fl_Text_Buffer* buffer = static_cast<Fl_Text_Editor*>(widget)->buffer();
            if (!buffer) break;
            std::string shown;
            for (char c : attr.getComment())
                if (c != '\r') shown += c;
            buffer->text(shown.c_str());
            break;
        }
        case VALUE: static_cast<Fl_Value_Input*>(widget)->value(row.get(attr)); break;
        case CHECK:
            static_cast<Fl_Button*>(widget)->value(row.get(attr) != 0.0 ? 1 : 0);
            updateGoverned(i);
            break;
        }
        widget->redraw();
    }
}

void TextureAttributesUi::writeRow(size_t i, fltapi::Attr& attr) const
{
    if (i >= rows().size() || !fields[i]) return;
    const Row& row = rows()[i];
    Fl_Widget* widget = fields[i];
    switch (row.kind)
    {
    case CHOICE:
    {
        const int item = static_cast<Fl_Choice*>(widget)->value();
        if (item >= 0 && item < static_cast<int>(row.codes.size())) row.set(attr, row.codes[item]);
        break;
    }
    case OUTPUT:
    {
        const char* text = static_cast<Fl_Output*>(widget)->value();
        row.set(attr, i == EXTERNAL_FORMAT_ROW ? externalFormatCode(text) : std::atoi(text ? text : ""));
        break;
    }
    case EDITOR:
    {
        Fl_Text_Buffer* buffer = static_cast<Fl_Text_Editor*>(widget)->buffer();
        if (!buffer) break;
        char* raw = buffer->text();
        std::string stored;
        for (const char* c = raw; c && *c; ++c)
        {
            if (*c == '\n') stored += '\r';
            stored += *c;
        }
        std::free(raw);
        // The field holds 511 bytes and its NUL: a longer comment is cut, never
        // between the CR and LF of a line end.
        if (stored.size() > sizeof(attr.comments) - 1)
        {
            stored.resize(sizeof(attr.comments) - 1);
            if (!stored.empty() && stored.back() == '\r') stored.pop_back();
        }
        attr.setComment(stored);
        break;
    }
    case VALUE: row.set(attr, static_cast<Fl_Value_Input*>(widget)->value()); break;
    case CHECK: row.set(attr, static_cast<Fl_Button*>(widget)->value() != 0 ? 1 : 0); break;
    }
}

std::string TextureAttributesUi::scriptValue(size_t i) const
{
    if (i >= rows().size() || !fields[i]) return "nil";
    Fl_Widget* widget = fields[i];
    switch (rows()[i].kind)
    {
    case CHOICE:
    {
        const Fl_Menu_Item* item = static_cast<Fl_Choice*>(widget)->mvalue();
        return Util::quoteLuaString(item && item->label() ? item->label() : "");
    }
    case OUTPUT: return Util::quoteLuaString(static_cast<Fl_Output*>(widget)->value());
    case EDITOR:
    {
        std::string text;
        if (Fl_Text_Buffer* buffer = static_cast<Fl_Text_Editor*>(widget)->buffer())
        {
            char* raw = buffer->text();
            for (const char* c = raw; c && *c; ++c)
                if (*c != '\r') text += *c;
            std::free(raw);
        }
        return Util::quoteLuaString(text);
    }
    case VALUE:
    {
        zelk::ostringstream out;
        out << static_cast<Fl_Value_Input*>(widget)->value();
        return out.str();
    }
    case CHECK: return static_cast<Fl_Button*>(widget)->value() != 0 ? "true" : "false";
    }
    return "nil";
}

TextureAttributeValue TextureAttributesUi::storedValue(size_t i, const fltapi::Attr& attr)
{
    TextureAttributeValue value;
    value.row = i;
    if (i >= rows().size()) return value;
    if (i == COMMENTS_ROW)
        value.text = attr.getComment();
    else
        value.number = rows()[i].get(attr);
    return value;
}

void TextureAttributesUi::restore(const TextureAttributeValue& value, fltapi::Attr& attr)
{
    if (value.row >= rows().size()) return;
    if (value.row == COMMENTS_ROW)
        attr.setComment(value.text);
    else
        rows()[value.row].set(attr, value.number);
}
