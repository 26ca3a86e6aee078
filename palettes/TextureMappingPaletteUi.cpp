#include <palettes/TextureMappingPaletteUi.h>
#include <palettes/PaletteWindowParts.h>
#include <palettes/TextureMappingPalette.h>
#include <palettes/TextureMappingSurface.h>

#include <framework/FittedLabel.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Window.H>

namespace texturemappingwindow {

TextureMappingPaletteUi* uiOf(Fl_Widget* widget) { return palettewindow::uiOf<TextureMappingPaletteUi>(widget); }

TextureMappingPalette* ownerOf(Fl_Widget* widget)
{
    TextureMappingPaletteUi* ui = uiOf(widget);
    return ui ? ui->owner : nullptr;
}

constexpr auto openCallback = palettewindow::callOwner<TextureMappingPaletteUi, &TextureMappingPalette::openDialog>;
constexpr auto saveAsCallback = palettewindow::callOwner<TextureMappingPaletteUi, &TextureMappingPalette::saveAsDialog>;
constexpr auto closeCallback = palettewindow::callOwner<TextureMappingPaletteUi, &TextureMappingPalette::hide>;
void removeCallback(Fl_Widget* widget, void*)
{
    if (TextureMappingPalette* owner = ownerOf(widget)) owner->remove(owner->getSelectedIndex(), true, 0);
}
void removeUnusedCallback(Fl_Widget* widget, void*)
{
    if (TextureMappingPalette* owner = ownerOf(widget)) owner->removeUnused(true, 0);
}
constexpr auto changeIndexCallback = palettewindow::callOwner<TextureMappingPaletteUi, &TextureMappingPalette::changeIndexPrompt>;
constexpr auto okCallback = palettewindow::callOwner<TextureMappingPaletteUi, &TextureMappingPalette::accept>;
constexpr auto fullViewCallback = palettewindow::callOwner<TextureMappingPaletteUi, &TextureMappingPalette::openPickWindow>;
void swatchCallback(Fl_Widget* widget, void*)
{
    if (TextureMappingPalette* owner = ownerOf(widget)) owner->selectIndex(static_cast<int>(widget->argument()));
}
void nameCallback(Fl_Widget* widget, void*)
{
    TextureMappingPaletteUi* ui = uiOf(widget);
    if (!ui || !ui->name) return;
    const std::string typed = ui->name->value();
    if (typed != ui->owner->getEditor().name) ui->owner->setName(-1, typed, true);
}
void pointCallback(Fl_Widget* widget, void* data)
{
    TextureMappingPaletteUi* ui = uiOf(widget);
    const int k = static_cast<int>(reinterpret_cast<long>(data));
    if (!ui || k < 0 || k > 3) return;
    const osg::Vec2d typed(ui->pointU[k]->value(), ui->pointV[k]->value());
    if (typed != ui->owner->getEditor().points[static_cast<size_t>(k)])
        ui->owner->setUv(-1, k + 1, typed.x(), typed.y(), true);
}
void repetitionsCallback(Fl_Widget* widget, void*)
{
    TextureMappingPaletteUi* ui = uiOf(widget);
    if (!ui || !ui->repetitions) return;
    const double typed = ui->repetitions->value();
    if (typed != ui->owner->getEditor().repetitions) ui->owner->setRepetitions(-1, typed, true);
}

const Fl_Menu_Item MENU_TEMPLATE[] = {
    {"&File", 0, nullptr, nullptr, FL_SUBMENU, FL_NORMAL_LABEL, 0, 11, 0},
    {"&Open Palette...", 0, openCallback, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0},
    {"&Save Palette As...", 0, saveAsCallback, nullptr, FL_MENU_DIVIDER, FL_NORMAL_LABEL, 0, 11, 0},
    {"&Close", FL_Escape, closeCallback, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"&Edit", 0, nullptr, nullptr, FL_SUBMENU, FL_NORMAL_LABEL, 0, 11, 0},
    {"&Remove", FL_Delete, removeCallback, nullptr, FL_MENU_INACTIVE, FL_NORMAL_LABEL, 0, 11, 0},
    {"Remove &Unused", 0, removeUnusedCallback, nullptr, FL_MENU_DIVIDER, FL_NORMAL_LABEL, 0, 11, 0},
    {"Change &Index...", 0, changeIndexCallback, nullptr, FL_MENU_INACTIVE, FL_NORMAL_LABEL, 0, 11, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}};
const int REMOVE_ITEM = 6;
const int CHANGE_INDEX_ITEM = 8;

Fl_Round_Button* radio(int x, int y, int w, const char* label, bool active)
{
    Fl_Round_Button* button = new Fl_Round_Button(x, y, w, 20, label);
    button->type(FL_RADIO_BUTTON);
    button->down_box(FL_ROUND_DOWN_BOX);
    button->labelsize(11);
    if (!active) button->deactivate();
    return button;
}

Fl_Value_Input* valueInput(int x, int y, int w, Fl_Callback* callback, void* data)
{
    Fl_Value_Input* input = new FittedText<Fl_Value_Input>(x, y, w, 20);
    input->labelsize(11);
    input->textsize(11);
    input->when(FL_WHEN_RELEASE | FL_WHEN_ENTER_KEY);
    input->callback(callback, data);
    return input;
}

Fl_Group* frame(int x, int y, int w, int h, const char* label)
{
    Fl_Group* group = new Fl_Group(x, y, w, h, label);
    group->box(FL_PLASTIC_DOWN_FRAME);
    group->labelfont(FL_BOLD);
    group->labelsize(11);
    group->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
    return group;
}

Fl_Button* plainButton(int x, int y, const char* label, Fl_Callback* callback)
{
    Fl_Button* button = new Fl_Button(x, y, 75, 23, label);
    button->labelsize(11);
    button->callback(callback);
    return button;
}

} // namespace texturemappingwindow

TextureMappingPaletteScroll::TextureMappingPaletteScroll(int x, int y, int w, int h) : Fl_Scroll(x, y, w, h) {}

int TextureMappingPaletteScroll::handle(int event)
{
    const int used = Fl_Scroll::handle(event);
    if (used) return used;
    if (palette && event == FL_PUSH) palette->selectIndex(-1);
    return 0;
}

TextureMappingPaletteUi::~TextureMappingPaletteUi()
{
    deletePickWindow();
    if (!window) return;
    window->hide();
    clearSwatches();
    clearSurfaceImage();
    delete window;
    window = nullptr;
}

void TextureMappingPaletteUi::clearSwatches()
{
    for (auto& item : swatches)
    {
        Fl_Button* swatch = item.second;
        if (!swatch) continue;
        delete swatch->image();
        swatch->image(nullptr);
        if (list) list->remove(swatch);
        delete swatch;
    }
    swatches.clear();
}

void TextureMappingPaletteUi::clearSurfaceImage()
{
    if (!surface) return;
    Fl_Image* old = surface->getImage();
    surface->setImage(nullptr);
    delete old;
    surface->setShowPoints(false);
    surface->redraw();
}

void TextureMappingPaletteUi::deletePickWindow()
{
    if (!pickWindow) return;
    pickWindow->hide();
    Fl_Image* image = pickSurface ? pickSurface->getImage() : nullptr;
    if (pickSurface) pickSurface->setImage(nullptr);
    delete image;
    // Deleted later: the close button's own callback may be running.
    Fl::delete_widget(pickWindow);
    pickWindow = nullptr;
    pickSurface = nullptr;
}

void makeTextureMappingPaletteWindow(TextureMappingPaletteUi* ui)
{
    using namespace texturemappingwindow;
    Fl_Group* saved = Fl_Group::current();
    Fl_Group::current(nullptr);
    Fl_Double_Window* window = new Fl_Double_Window(690, 650, "Texture Mapping Palette");
    ui->window = window;
    window->user_data(ui);
    window->callback(closeCallback);
    {
        Fl_Menu_Item* items = palettewindow::makeMenuStrip(690, MENU_TEMPLATE, false, ui->toolbar, ui->menuBar);
        ui->removeItem = items + REMOVE_ITEM;
        ui->changeIndexItem = items + CHANGE_INDEX_ITEM;
    }
    {
        TextureMappingPaletteScroll* list = new TextureMappingPaletteScroll(0, 23, 480, 586);
        ui->list = list;
        list->palette = ui->owner;
        list->type(Fl_Scroll::VERTICAL);
        list->box(FL_THIN_DOWN_BOX);
        list->color(31);
        list->selection_color(FL_BACKGROUND_COLOR);
        list->scrollbar.color(FL_LIGHT2);
        list->end();
    }
    {
        Fl_Group* editor = new Fl_Group(480, 24, 210, 585);
        ui->editor = editor;
        editor->box(FL_FLAT_BOX);
        Fl_Input* name = new Fl_Input(490, 49, 190, 20, "Name:");
        ui->name = name;
        name->labelsize(11);
        name->textsize(11);
        name->align(FL_ALIGN_TOP_LEFT);
        name->when(FL_WHEN_RELEASE | FL_WHEN_ENTER_KEY);
        name->callback(nameCallback);

        ui->typeGroup = frame(485, 84, 200, 65, "Mapping Type");
        ui->threePoint = radio(490, 104, 50, "3-point", false);
        ui->threePoint->setonly();
        ui->fourPoint = radio(490, 124, 50, "4-point", false);
        ui->cylindrical = radio(555, 104, 65, "Cylindrical", false);
        ui->spherical = radio(555, 124, 65, "Spherical", false);
        ui->typeGroup->end();

        ui->pointGroup = frame(485, 159, 200, 290, "Point (u,v)");
        const char* const labels[4] = {"First", "Second", "Third", "Fourth"};
        const int widths[4] = {42, 57, 44, 50};
        const Fl_Color dots[4] = {1, 2, 4, 5};
        for (int k = 0; k < 4; ++k)
        {
            Fl_Round_Button* button = radio(490, 179 + 20 * k, widths[k], labels[k], k < 3);
            button->selection_color(dots[k]);
            ui->pointButtons[static_cast<size_t>(k)] = button;
            void* data = reinterpret_cast<void*>(static_cast<long>(k));
            ui->pointU[static_cast<size_t>(k)] = valueInput(560, 179 + 20 * k, 50, pointCallback, data);
            ui->pointV[static_cast<size_t>(k)] = valueInput(610, 179 + 20 * k, 50, pointCallback, data);
        }
        ui->pointButtons[0]->setonly();
        ui->pointU[3]->deactivate();
        ui->pointV[3]->deactivate();
        for (int k = 0; k < 2; ++k)
        {
            Fl_Group* head = new Fl_Group(572 + 50 * k, 164, 25, 15, k == 0 ? "u" : "v");
            head->labelsize(11);
            head->align(FL_ALIGN_INSIDE);
            head->end();
        }
        TextureMappingSurface* surface = new TextureMappingSurface(515, 271, 138, 138);
        ui->surface = surface;
        surface->box(FL_BORDER_BOX);
        surface->color(28);
        surface->selection_color(FL_BACKGROUND_COLOR);
        surface->labelsize(14);
        surface->end();
        surface->setOwner(ui->owner);
        ui->fullView = plainButton(546, 416, "Full View", fullViewCallback);
        ui->pointGroup->end();

        Fl_Value_Input* repetitions = valueInput(490, 474, 190, repetitionsCallback, nullptr);
        ui->repetitions = repetitions;
        repetitions->label("Repetitions:");
        repetitions->align(FL_ALIGN_TOP_LEFT);
        repetitions->maximum(65536);
        repetitions->value(0);
        repetitions->deactivate();
        editor->end();
    }
    {
        Fl_Group* group = new Fl_Group(0, 609, 690, 41);
        ui->bottomBar = group;
        group->box(FL_FLAT_BOX);
        ui->ok = plainButton(532, 621, "OK", okCallback);
        ui->close = plainButton(610, 621, "Close", closeCallback);
        Fl_Output* index = new Fl_Output(5, 624, 35, 20, "Index:");
        ui->indexField = index;
        index->box(FL_PLASTIC_DOWN_FRAME);
        index->color(FL_BACKGROUND_COLOR, FL_BACKGROUND_COLOR);
        index->labelsize(11);
        index->textsize(11);
        index->align(FL_ALIGN_TOP_LEFT);
        group->end();
    }
    window->end();
    window->size_range(690, 650, 690, 650);
    window->set_modal();
    Fl_Group::current(saved);
}

Fl_Button* makeTextureMappingSwatch(TextureMappingPaletteUi* ui, int index, int x, int y)
{
    Fl_Button* swatch = new Fl_Button(x, y, 72, 72);
    swatch->type(FL_RADIO_BUTTON);
    swatch->box(FL_BORDER_BOX);
    swatch->down_box(FL_BORDER_BOX);
    swatch->selection_color(88);
    swatch->callback(texturemappingwindow::swatchCallback);
    swatch->argument(index);
    ui->list->add(swatch);
    ui->swatches[index] = swatch;
    return swatch;
}
