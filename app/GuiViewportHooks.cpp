// The tool host and the viewports' hooks: what tools and viewports ask of the window.
#include <app/EventHandler.h>
#include <app/Gui.h>
#include <app/GuiToolHost.h>
#include <app/GuiViewportHooks.h>
#include <app/MainWindowUi.h>
#include <app/Model.h>
#include <app/ModelPanes.h>

#include <viewport/Viewport.h>

#include <framework/CustomCursor.h>

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Bar.H>

// ------------------------------------------------------------ the tool host

Fl_Group* GuiToolHost::getToolPanel()
{
    MainWindowUi* ui = window.getUi();
    return ui && !gui.isQuiet() ? ui->toolPanelArea : nullptr;
}

void GuiToolHost::endTool() { gui.setTool(nullptr); }

void GuiToolHost::toolsChanged()
{
    if (MainWindowUi* ui = window.getUi()) ui->updateToolAvailability();
}

void GuiToolHost::setEdgePicking(bool on)
{
    Model* model = gui.getCurrentModel();
    if (!model) return;
    for (Viewport* viewport : model->getPanes().getViewports()) viewport->setEdgeVectorMode(on);
}

// ------------------------------------------------------------ cursors

GuiViewportHooks::GuiViewportHooks(Gui& gui, MainWindowController& window, ViewDialogs& viewDialogs)
    : gui(gui),
      window(window),
      viewDialogs(viewDialogs),
      panCursor(new CustomCursor(CustomCursorDefinition::pan())),
      rotateCursor(new CustomCursor(CustomCursorDefinition::rotate())),
      zoomInCursor(new CustomCursor(CustomCursorDefinition::zoomIn())),
      zoomOutCursor(new CustomCursor(CustomCursorDefinition::zoomOut()))
{
}

GuiViewportHooks::~GuiViewportHooks() = default;

void GuiViewportHooks::setCursor(CustomCursor* cursor)
{
    MainWindowUi* mainWindow = window.getUi();
    if (gui.isScriptMode() || !mainWindow) return;
    CustomCursor::apply(mainWindow->window, cursor);
    Fl_Widget* focus = EventHandler::instance()->getFocusWidget();
    if (focus && focus->as_window() && focus->as_window() != mainWindow->window)
        CustomCursor::apply(focus->as_window(), cursor);
    else if (focus && focus->window() && focus->window() != mainWindow->window)
        CustomCursor::apply(focus->window(), cursor);
    currentCustomCursor = cursor;
}

// ------------------------------------------------------------ the viewports' hooks

void GuiViewportHooks::setRotateCursor() { setCursor(rotateCursor.get()); }
void GuiViewportHooks::setPanCursor() { setCursor(panCursor.get()); }
void GuiViewportHooks::setZoomInCursor() { setCursor(zoomInCursor.get()); }
void GuiViewportHooks::setZoomOutCursor() { setCursor(zoomOutCursor.get()); }

bool GuiViewportHooks::isZoomOutCursor() const
{
    return currentCustomCursor && currentCustomCursor == zoomOutCursor.get();
}

void GuiViewportHooks::setActivePane(ModelBase* model, VPBase* pane)
{
    if (auto* m = dynamic_cast<Model*>(model)) m->getPanes().setActivePane(pane);
}

Viewport* GuiViewportHooks::activeViewport() const
{
    Model* model = gui.getCurrentModel();
    return model ? dynamic_cast<Viewport*>(model->getPanes().getActivePane()) : nullptr;
}

Viewport* GuiViewportHooks::lastActiveViewport(ModelBase* model) const
{
    auto* document = dynamic_cast<Model*>(model);
    return document ? document->getPanes().getCurrentViewport() : nullptr;
}

void GuiViewportHooks::setStatusText(const std::string& text) { gui.setStatusText(text); }

std::string GuiViewportHooks::statusText() const { return window.getStatusText(); }

int GuiViewportHooks::menuBarShortcut()
{
    MainWindowUi* ui = window.getUi();
    if (!ui || !ui->menuBar) return -1;
    return ui->menuBar->handle(FL_SHORTCUT) ? 1 : 0;
}

void GuiViewportHooks::mirrorMenu(const Fl_Menu_Item* items, int count)
{
    if (MainWindowUi* ui = window.getUi()) ui->mirrorViewportMenu(items, count);
}

void GuiViewportHooks::clearMenuMirror()
{
    if (MainWindowUi* ui = window.getUi()) ui->clearViewportMenu();
}

