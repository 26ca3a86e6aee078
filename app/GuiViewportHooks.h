// -*- c++ -*-
#ifndef ZELK_APP_GUIVIEWPORTHOOKS
#define ZELK_APP_GUIVIEWPORTHOOKS 1

#include <viewport/ViewportHooks.h>

#include <memory>

class CustomCursor;
class Gui;
class MainWindowController;
class ViewDialogs;

/// What the document's panes ask of the main window: the camera cursors, the active
/// pane, the status line, the menu bar's shortcuts and its "&Viewport" mirror, the
/// grid dialogs and the attribute tool of a double click.
class GuiViewportHooks : public ViewportHooks
{
public:
    GuiViewportHooks(Gui& gui, MainWindowController& window, ViewDialogs& viewDialogs);
    ~GuiViewportHooks() override;
    void setRotateCursor() override;
    void setPanCursor() override;
    void setZoomInCursor() override;
    void setZoomOutCursor() override;
    bool isZoomOutCursor() const override;
    void setActivePane(ModelBase* model, VPBase* pane) override;
    Viewport* activeViewport() const override;
    Viewport* lastActiveViewport(ModelBase* model) const override;
    void setStatusText(const std::string& text) override;
    std::string statusText() const override;
    int menuBarShortcut() override;
    void mirrorMenu(const Fl_Menu_Item* items, int count) override;
    void clearMenuMirror() override;
    void showGridSpacingDialog(Viewport* viewport) override;
    void showGridOffsetDialog(Viewport* viewport) override;
    void startAttributeTool(ModelBase* model) override;

private:
    /// Shows a camera-drag cursor on the main window and the focus window.
    void setCursor(CustomCursor* cursor);
    Gui& gui;
    MainWindowController& window;
    ViewDialogs& viewDialogs;
    std::unique_ptr<CustomCursor> panCursor;
    std::unique_ptr<CustomCursor> rotateCursor;
    std::unique_ptr<CustomCursor> zoomInCursor;
    std::unique_ptr<CustomCursor> zoomOutCursor;
    CustomCursor* currentCustomCursor = nullptr;
};

#endif
