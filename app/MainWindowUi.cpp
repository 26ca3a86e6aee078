#include <app/MainWindowUi>
#include <app/Gui>
#include <app/Model>

#include <framework/base/Preferences>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Tabs.H>

#include <string>

ModelGroup::ModelGroup(int x, int y, int w, int h) : Fl_Group(x, y, w, h) {}

int ModelGroup::handle(int event)
{
    // Files dropped on the model area arrive as pasted text.
    if (event == FL_DND_ENTER || event == FL_DND_DRAG || event == FL_DND_RELEASE || event == FL_DND_LEAVE) return 1;
    if (event == FL_PASTE)
    {
        Gui::instance()->openDroppedFiles(Fl::event_text() ? Fl::event_text() : "");
        return 1;
    }
    return Fl_Group::handle(event);
}

MainWindowUi::MainWindowUi()
{
    window = new Fl_Double_Window(1362, 740, "Zelkon");
    window->labelsize(11);
    window->callback(onQuit);
    menuBar = new Fl_Menu_Bar(0, 0, 1362, 25);
    menuBar->textsize(11);
    menuBar->add("&File/&Quit", FL_CTRL + 'q', onQuit);
    menuBar->add("&Edit/&Undo", FL_CTRL + 'z', onUndo, nullptr, FL_MENU_INACTIVE);
    menuBar->add("&Edit/&Redo", FL_CTRL + 'y', onRedo, nullptr, FL_MENU_INACTIVE | FL_MENU_DIVIDER);
    menuBar->add("&Edit/Pr&eferences...", 0, onPreferences);
    menuBar->add("&View/&Command List...", 0, onCommandList);
    // Looked up once: the items are relabelled with the command names later.
    undoItem = const_cast<Fl_Menu_Item*>(menuBar->find_item("&Edit/&Undo"));
    redoItem = const_cast<Fl_Menu_Item*>(menuBar->find_item("&Edit/&Redo"));

    undoButton = new Fl_Button(5, 28, 60, 22, "Undo");
    undoButton->labelsize(11);
    undoButton->tooltip("Undo");
    undoButton->callback(onUndo);
    undoButton->deactivate();
    redoButton = new Fl_Button(70, 28, 60, 22, "Redo");
    redoButton->labelsize(11);
    redoButton->tooltip("Redo");
    redoButton->callback(onRedo);
    redoButton->deactivate();

    int swatchX = 1362 - 4 * 27;
    for (Fl_Button** swatch : {&colorSwatch, &textureSwatch, &textureMappingSwatch, &materialSwatch})
    {
        *swatch = new Fl_Button(swatchX, 28, 25, 22);
        (*swatch)->box(FL_BORDER_BOX);
        (*swatch)->labelsize(9);
        swatchX += 27;
    }
    colorSwatch->tooltip("Current Color");
    textureSwatch->tooltip("Current Texture");
    textureMappingSwatch->tooltip("Current Texture Mapping");
    materialSwatch->tooltip("Current Material");

    modelGroup = new ModelGroup(0, 53, 1362, 662);
    modelGroup->box(FL_DOWN_BOX);
    modelTabs = new Fl_Tabs(0, 53, 1362, 662);
    modelTabs->box(FL_FLAT_BOX);
    modelTabs->labelsize(11);
    modelTabs->callback(onModelTab);
    modelTabs->when(FL_WHEN_CHANGED);
    modelTabs->end();
    modelGroup->resizable(modelTabs);
    modelGroup->end();
    statusBox = new Fl_Box(0, 717, 1362, 23);
    statusBox->box(FL_FLAT_BOX);
    statusBox->labelsize(11);
    statusBox->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    window->resizable(modelGroup);
    window->end();
}

MainWindowUi::~MainWindowUi()
{
    window->hide();
    delete window;
}

void MainWindowUi::showSwatchIndex(Fl_Button* swatch, int index)
{
    if (!swatch) return;
    swatch->copy_label(index < 0 ? "" : std::to_string(index).c_str());
    swatch->redraw();
}

void MainWindowUi::onModelTab(Fl_Widget*, void*) { Gui::instance()->updateCurrentModel(); }

void MainWindowUi::onUndo(Fl_Widget*, void*)
{
    if (Model* model = Gui::instance()->getCurrentModel()) model->getCommandHistory().undo();
}

void MainWindowUi::onRedo(Fl_Widget*, void*)
{
    if (Model* model = Gui::instance()->getCurrentModel()) model->getCommandHistory().redo();
}

void MainWindowUi::onPreferences(Fl_Widget*, void*) { Preferences::instance()->show(); }

void MainWindowUi::onCommandList(Fl_Widget*, void*) { Gui::instance()->showCommandList(); }

void MainWindowUi::onQuit(Fl_Widget*, void*)
{
    // Hiding every window ends the event loop in main.
    while (Fl_Window* w = Fl::first_window()) w->hide();
}
