// -*- c++ -*-
#ifndef ZELK_APP_MAINWINDOWLINKS
#define ZELK_APP_MAINWINDOWLINKS 1

class DocumentController;
class EditActions;
class Gui;
class MainWindowController;
class ViewDialogs;

/// What the main window's controls and the keyboard handler act on: the application
/// (its current document), the window's controller, and the parts that the menus,
/// buttons, keys and drops run. Plain references: the `Gui` owns them all and
/// outlives its window.
struct MainWindowLinks
{
    Gui& gui;
    MainWindowController& window;
    DocumentController& documents;
    EditActions& edit;
    ViewDialogs& viewDialogs;
};

#endif
