#include <palettes/LightPointPalette.h>
#include <palettes/LightPointPaletteUi.h>

#include <FL/Enumerations.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/x.H>

#include <fltapi/MorePaletteRecords.h>

#include <string>

namespace lightpointwindow {

LightPointPaletteUi* lpUiOf(Fl_Widget* widget)
{
    Fl_Window* window = widget ? widget->window() : nullptr;
    if (!window && widget) window = widget->as_window();
    return window ? static_cast<LightPointPaletteUi*>(window->user_data()) : nullptr;
}

LightPointPalette* lpOwnerOf(Fl_Widget* widget)
{
    LightPointPaletteUi* ui = lpUiOf(widget);
    return ui ? ui->owner : nullptr;
}

void lpOpenCallback(Fl_Widget* w, void*)
{
    if (LightPointPalette* p = lpOwnerOf(w)) p->openDialog();
}
void lpSaveAsCallback(Fl_Widget* w, void*)
{
    if (LightPointPalette* p = lpOwnerOf(w)) p->saveAsDialog();
}
void lpCloseCallback(Fl_Widget* w, void*)
{
    if (LightPointPaletteUi* ui = lpUiOf(w)) ui->window->hide();
}
void lpNewCallback(Fl_Widget* w, void*)
{
    if (LightPointPalette* p = lpOwnerOf(w)) p->editNew();
}
void lpRemoveCallback(Fl_Widget* w, void*)
{
    if (LightPointPalette* p = lpOwnerOf(w)) p->editDelete();
}
void lpRemoveUnusedCallback(Fl_Widget* w, void*)
{
    if (LightPointPalette* p = lpOwnerOf(w)) p->editPurgeUnused();
}
void lpChangeIndexCallback(Fl_Widget* w, void*)
{
    if (LightPointPalette* p = lpOwnerOf(w)) p->editChangeIndex();
}
void lpOkCallback(Fl_Widget* w, void*)
{
    LightPointPaletteUi* ui = lpUiOf(w);
    if (!ui) return;
    if (ui->owner) ui->owner->setPicked();
    ui->window->hide();
}

/// The radio buttons lie in different groups: their callbacks keep them opposite.
void lpKindCallback(Fl_Widget* w, void*)
{
    LightPointPaletteUi* ui = lpUiOf(w);
    if (!ui) return;
    Fl_Round_Button* pressed = static_cast<Fl_Round_Button*>(w);
    Fl_Round_Button* other = pressed == ui->appearanceButton ? ui->animationButton : ui->appearanceButton;
    other->value(pressed->value() ? 0 : 1);
    if (ui->owner) ui->owner->showKind();
}

void lpListCallback(Fl_Widget* w, void*)
{
    LightPointPaletteUi* ui = lpUiOf(w);
    if (!ui || !ui->owner) return;
    Fl_Hold_Browser* list = static_cast<Fl_Hold_Browser*>(w);
    const int line = list->value();
    // Both record kinds keep their palette index at offset 264.
    const fltapi::Record* record = line > 0 ? static_cast<const fltapi::Record*>(list->data(line)) : nullptr;
    int index = -1;
    if (const auto* a = dynamic_cast<const fltapi::LightPointAppearancePaletteRecord*>(record)) index = a->getIndex();
    if (const auto* n = dynamic_cast<const fltapi::LightPointAnimationPaletteRecord*>(record)) index = n->getIndex();
    if (list == ui->appearanceList)
    {
        ui->appearanceButton->value(1);
        ui->animationButton->value(0);
        ui->owner->setCurrentAppearance(index);
    }
    else
    {
        ui->animationButton->value(1);
        ui->appearanceButton->value(0);
        ui->owner->setCurrentAnimation(index);
    }
}

void lpSequenceCallback(Fl_Widget* w, void*)
{
    if (LightPointPalette* p = lpOwnerOf(w)) p->updateSequenceWidgets();
}

void lpAddStateCallback(Fl_Widget* w, void*)
{
    if (LightPointPalette* p = lpOwnerOf(w)) p->addSequenceState(true);
}

void lpRemoveStateCallback(Fl_Widget* w, void*)
{
    if (LightPointPalette* p = lpOwnerOf(w)) p->removeSequenceState(true);
}

Fl_Output* lpIndexOutput(int x, int y)
{
    Fl_Output* output = new Fl_Output(x, y, 35, 20);
    output->box(FL_PLASTIC_DOWN_FRAME);
    output->color(FL_BACKGROUND_COLOR);
    output->selection_color(FL_BACKGROUND_COLOR);
    output->cursor_color(FL_BACKGROUND_COLOR);
    output->textsize(11);
    return output;
}

Fl_Hold_Browser* lpEntryList(int x, int y)
{
    Fl_Hold_Browser* list = new Fl_Hold_Browser(x, y, 250, 270);
    list->textsize(11);
    list->callback(lpListCallback);
    return list;
}

Fl_Group* lpPage(const char* label)
{
    Fl_Group* group = new Fl_Group(265, 40, 210, 585, label);
    group->labelfont(FL_BOLD);
    group->labelsize(11);
    group->align(FL_ALIGN_TOP);
    group->hide();
    return group;
}

} // namespace lightpointwindow
using namespace lightpointwindow;

LightPointPaletteUi::~LightPointPaletteUi()
{
    if (!window) return;
    window->hide();
    delete window;
    window = nullptr;
}

void LightPointPaletteUi::setEntryItemsActive(bool on)
{
    if (!menuBar) return;
    for (Fl_Callback* callback : {&lpRemoveCallback, &lpChangeIndexCallback})
    {
        Fl_Menu_Item* item = const_cast<Fl_Menu_Item*>(menuBar->find_item(callback));
        if (!item) continue;
        if (on)
            item->activate();
        else
            item->deactivate();
    }
}

bool LightPointPaletteUi::areEntryItemsActive() const
{
    const Fl_Menu_Item* item = menuBar ? menuBar->find_item(&lpRemoveCallback) : nullptr;
    return item && item->active();
}

Fl_Double_Window* makeLightPointPaletteWindow(LightPointPaletteUi* ui)
{
    Fl_Double_Window* window = new Fl_Double_Window(480, 669, "Light Point Palette");
    ui->window = window;
    window->user_data(ui);
    window->callback(lpCloseCallback);
    window->labelsize(11);
    {
        Fl_Group* menuGroup = new Fl_Group(-5, -5, 490, 28);
        menuGroup->box(FL_PLASTIC_UP_BOX);
        ui->menuBar = new Fl_Menu_Bar(0, 0, 480, 23);
        ui->menuBar->box(FL_NO_BOX);
        ui->menuBar->labelsize(11);
        ui->menuBar->textsize(11);
        // The menu bar copies the items into a table of its own: each window has its own.
        ui->menuBar->add("&File/&Open Palette...", 0, lpOpenCallback);
        ui->menuBar->add("&File/&Save Palette As...", 0, lpSaveAsCallback, nullptr, FL_MENU_DIVIDER);
        ui->menuBar->add("&File/&Close", FL_Escape, lpCloseCallback);
        ui->menuBar->add("&Edit/&New", FL_CTRL + 'n', lpNewCallback, nullptr, FL_MENU_DIVIDER);
        ui->menuBar->add("&Edit/&Remove", FL_Delete, lpRemoveCallback, nullptr, FL_MENU_INACTIVE);
        ui->menuBar->add("&Edit/Remove &Unused", 0, lpRemoveUnusedCallback, nullptr, FL_MENU_DIVIDER);
        ui->menuBar->add("&Edit/Change &Index...", 0, lpChangeIndexCallback, nullptr, FL_MENU_INACTIVE);
        Fl_Group* stretch = new Fl_Group(480, 0, 0, 23);
        stretch->end();
        menuGroup->resizable(stretch);
        menuGroup->end();
    }
    {
        Fl_Group* main = new Fl_Group(0, 23, 480, 647);
        main->box(FL_FLAT_BOX);
        Fl_Group* lists = new Fl_Group(0, 25, 260, 600);
        {
            Fl_Group* top = new Fl_Group(0, 25, 260, 300);
            ui->appearanceButton = new Fl_Round_Button(5, 35, 85, 20, "Appearance:");
            ui->appearanceButton->type(FL_RADIO_BUTTON);
            ui->appearanceButton->down_box(FL_ROUND_DOWN_BOX);
            ui->appearanceButton->labelsize(11);
            ui->appearanceButton->value(1);
            ui->appearanceButton->callback(lpKindCallback);
            ui->appearanceIndexOutput = lpIndexOutput(85, 35);
            ui->appearanceList = lpEntryList(5, 55);
            top->end();
        }
        {
            Fl_Group* bottom = new Fl_Group(0, 330, 260, 295);
            ui->animationButton = new Fl_Round_Button(5, 335, 75, 20, "Animation:");
            ui->animationButton->type(FL_RADIO_BUTTON);
            ui->animationButton->down_box(FL_ROUND_DOWN_BOX);
            ui->animationButton->labelsize(11);
            ui->animationButton->callback(lpKindCallback);
            ui->animationIndexOutput = lpIndexOutput(85, 335);
            ui->animationList = lpEntryList(5, 355);
            ui->animationList->deactivate();
            bottom->resizable(ui->animationList);
            bottom->end();
        }
        lists->resizable(ui->animationList);
        lists->end();

        Fl_Group* pages = new Fl_Group(265, 25, 210, 610);
        ui->appearancePage = lpPage("Light Point Appearance");
        ui->appearancePage->end();
        ui->animationPage = lpPage("Light Point Animation");
        {
            Fl_Choice* choice = new Fl_Choice(370, 70, 95, 20, "Sequence Number:");
            choice->labelsize(11);
            choice->textsize(11);
            choice->callback(lpSequenceCallback);
            choice->deactivate();
            ui->sequenceNumberChoice = choice;
            ui->sequenceGroup = new Fl_Group(270, 95, 200, 170);
            ui->sequenceColorSwatch = new Fl_Button(440, 200, 25, 20);
            ui->sequenceColorSwatch->box(FL_PLASTIC_UP_BOX);
            ui->sequenceGroup->end();
            ui->sequenceGroup->deactivate();
            Fl_Button* add = new Fl_Button(285, 272, 75, 23, "Add");
            add->labelsize(11);
            add->callback(lpAddStateCallback);
            Fl_Button* remove = new Fl_Button(380, 272, 75, 23, "Remove");
            remove->labelsize(11);
            remove->callback(lpRemoveStateCallback);
        }
        ui->animationPage->end();
        Fl_Group* stretch = new Fl_Group(265, 635, 210, 0);
        stretch->end();
        pages->resizable(stretch);
        pages->end();
        main->resizable(lists);
        main->end();
        window->resizable(main);
    }
    {
        Fl_Group* bottom = new Fl_Group(0, 625, 480, 45);
        bottom->box(FL_FLAT_BOX);
        Fl_Group* stretch = new Fl_Group(0, 625, 320, 45);
        stretch->end();
        ui->okButton = new Fl_Button(322, 637, 75, 23, "OK");
        ui->okButton->labelsize(11);
        ui->okButton->callback(lpOkCallback);
        ui->closeButton = new Fl_Button(400, 637, 75, 23, "Close");
        ui->closeButton->labelsize(11);
        ui->closeButton->callback(lpCloseCallback);
        bottom->resizable(stretch);
        bottom->end();
    }
    window->end();
    ui->morseCodeBuffer = new Fl_Text_Buffer;
    return window;
}

// ---------------------------------------------------------------------------
// What the window shows of the palette

void LightPointPalette::updateLists()
{
    if (!model || !ui || !ui->appearanceList) return;
    // A list measures its lines with the display's fonts: without a display (a
    // headless run) the lists are filled when the window is shown.
    if (!fl_display) return;
    ui->appearanceList->clear();
    int line = 0;
    for (const auto& item : appearances)
    {
        const std::string text = std::to_string(item.first) + ". " + item.second->getName();
        ui->appearanceList->add(text.c_str(), item.second.get());
        ++line;
        if (item.first == currentAppearance) ui->appearanceList->select(line);
    }
    ui->animationList->clear();
    line = 0;
    for (const auto& item : animations)
    {
        const std::string text = std::to_string(item.first) + ". " + item.second->getName();
        ui->animationList->add(text.c_str(), item.second.get());
        ++line;
        if (item.first == currentAnimation) ui->animationList->select(line);
    }
}

void LightPointPalette::showKind()
{
    if (!ui || !ui->appearanceButton) return;
    if (getShownKind() == KIND_LIGHT_POINT_APPEARANCE)
    {
        ui->appearanceList->activate();
        ui->animationList->deactivate();
        ui->animationPage->hide();
        setEntryItemsActive(getAppearance(currentAppearance) != nullptr);
        updateAppearanceWindow();
    }
    else
    {
        ui->appearanceList->deactivate();
        ui->animationList->activate();
        ui->appearancePage->hide();
        setEntryItemsActive(getAnimation(currentAnimation) != nullptr);
        updateAnimationWindow();
    }
}

void LightPointPalette::updateAppearanceWindow()
{
    if (!ui || !ui->appearancePage) return;
    if (getAppearance(currentAppearance) && getShownKind() == KIND_LIGHT_POINT_APPEARANCE)
        ui->appearancePage->show();
    else
        ui->appearancePage->hide();
}

void LightPointPalette::updateAnimationWindow()
{
    if (!ui || !ui->animationPage) return;
    fltapi::LightPointAnimationPaletteRecord* animation = getAnimation(currentAnimation);
    if (animation && getShownKind() == KIND_LIGHT_POINT_ANIMATION)
        ui->animationPage->show();
    else
        ui->animationPage->hide();
    refillSequenceChoice(animation && animation->getNumSequences() > 0 ? 0 : -1);
    updateSequenceWidgets();
}

void LightPointPalette::updateSequenceWidgets()
{
    if (!ui || !ui->sequenceGroup) return;
    fltapi::LightPointAnimationPaletteRecord* animation = getAnimation(currentAnimation);
    const int chosen = chosenSequenceState();
    if (animation && chosen >= 0 && chosen < animation->getNumSequences())
        ui->sequenceGroup->activate();
    else
    {
        ui->sequenceGroup->deactivate();
        ui->sequenceColorSwatch->color(FL_BACKGROUND_COLOR);
        ui->sequenceColorSwatch->redraw();
    }
}

void LightPointPalette::updateColorSwatches() {}

void LightPointPalette::updateTexturePreview() {}

void LightPointPalette::updateFromWindow(const bool&) {}
