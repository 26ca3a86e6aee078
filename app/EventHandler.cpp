#include <app/EventHandler.h>
#include <app/Gui.h>
#include <app/MainWindowUi.h>
#include <app/Model.h>

#include <viewport/Mouse3D.h>
#include <viewport/Viewport.h>

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/Fl_Window.H>

#include <cstring>

namespace {
EventHandler* s_handler = nullptr;
const MainWindowLinks* s_links = nullptr;
int s_lastKeyDown = 0;
const double kTickSeconds = 1.0 / 60.0;
} // namespace

EventHandler* EventHandler::instance()
{
    if (!s_handler)
    {
        // Never part of a window: it only receives what the toolkit hands its focus.
        Fl_Group* saved = Fl_Group::current();
        Fl_Group::current(nullptr);
        s_handler = new EventHandler;
        Fl_Group::current(saved);
    }
    return s_handler;
}

void EventHandler::connect(const MainWindowLinks* links) { s_links = links; }

void EventHandler::destroy()
{
    delete s_handler;
    s_handler = nullptr;
}

void EventHandler::forget(Fl_Widget* widget)
{
    if (!s_handler) return;
    if (s_handler->focusWidget == widget) s_handler->focusWidget = nullptr;
    if (Fl_Window* window = widget ? widget->as_window() : nullptr) s_handler->undoWindows.erase(window);
}

DialogKeys::DialogKeys(Fl_Window* dialog) : previous(EventHandler::instance()->getFocusWidget()), dialog(dialog)
{
    EventHandler::instance()->setFocusWidget(dialog);
}

DialogKeys::~DialogKeys()
{
    EventHandler* handler = EventHandler::instance();
    if (handler->getFocusWidget() == dialog) handler->setFocusWidget(previous.deleted() ? nullptr : previous.widget());
}

EventHandler::EventHandler() : Fl_Widget(0, 0, 0, 0)
{
    Fl::focus(this);
    Fl::add_timeout(0.0, tick, this);
}

EventHandler::~EventHandler()
{
    Fl::remove_timeout(tick, this);
    if (Fl::focus() == this) Fl::focus(nullptr);
}

bool EventHandler::keepsFocus(Fl_Widget* widget)
{
    if (!widget) return false;
    if (dynamic_cast<Fl_Text_Editor*>(widget)) return true;
    if (auto* input = dynamic_cast<Fl_Input_*>(widget))
    {
        if (!input->readonly()) return true;
        // Read-only fields of the Statistics window keep it, so their text can be selected.
        Fl_Window* window = widget->window();
        return window && window->label() && std::strcmp(window->label(), "Statistics") == 0;
    }
    return false;
}

void EventHandler::tick(void* data)
{
    auto* handler = static_cast<EventHandler*>(data);
    Fl_Widget* focus = Fl::focus();
    if (focus != handler && !keepsFocus(focus)) Fl::focus(handler);
    // The six-axis device moves the camera of the viewport the user works in.
    if (Mouse3D::instance()->isConnected() && s_links)
        if (Model* model = s_links->gui.getCurrentModel())
            if (Viewport* viewport = model->getPanes().getCurrentViewport()) viewport->pollInputDevice();
    Fl::repeat_timeout(kTickSeconds, tick, data);
}

int EventHandler::toMenuBar(int event)
{
    MainWindowUi* ui = s_links ? s_links->window.getUi() : nullptr;
    return ui && ui->menuBar ? ui->menuBar->handle(event) : 0;
}

bool EventHandler::inUndoWindow(Fl_Widget* widget) const
{
    return widget && widget->as_window() && undoWindows.count(widget->as_window());
}

Fl_Window* EventHandler::keyWindow() const
{
    // The toolkit puts the window an event came to first in its list (not while a
    // modal window is up, which gets its keys anyway).
    Fl_Window* first = Fl::first_window();
    Fl_Window* top = first ? first->top_window() : nullptr;
    return inUndoWindow(top) ? top : nullptr;
}

bool EventHandler::isUndoKey() const
{
    if (!Fl::event_state(FL_CTRL) || (Fl::event_key() != 'y' && Fl::event_key() != 'z')) return false;
    // Also from a text field of the window that had nothing of its own to undo.
    Fl_Widget* field = Fl::focus();
    return inUndoWindow(focusWidget) || keyWindow() || (field && inUndoWindow(field->top_window()));
}

int EventHandler::handle(int event)
{
    const bool ctrl = Fl::event_state(FL_CTRL) != 0;
    if (event == FL_KEYDOWN && isUndoKey()) return toMenuBar(FL_SHORTCUT);
    // A modal dialog gets everything.
    if (focusWidget && focusWidget->as_window() && focusWidget->as_window()->modal()) return focusWidget->handle(event);

    switch (event)
    {
    case FL_FOCUS:
    case FL_UNFOCUS:
    case FL_DND_ENTER:
    case FL_DND_DRAG:
    case FL_DND_LEAVE:
    case FL_DND_RELEASE: return 1;
    case FL_KEYDOWN:
    {
        const int key = Fl::event_key();
        s_lastKeyDown = key;
        // A palette window's own shortcuts (New, Remove, Close on Escape) act in it;
        // the keys it has no use for go on as from any window.
        if (Fl_Window* own = keyWindow())
            if (own->handle(FL_SHORTCUT)) return 1;
        if (ctrl && key != FL_Control_L && key != FL_Control_R) return toMenuBar(FL_SHORTCUT);
        if (key == FL_Escape) return 1; // no window closes on Escape
        if (key == FL_Enter || key == FL_KP_Enter)
        {
            Model* model = s_links ? s_links->gui.getCurrentModel() : nullptr;
            return model && model->getTool() && model->getTool()->finish() ? 1 : 0;
        }
        if (focusWidget && focusWidget->handle(event)) return 1;
        // BackSpace deletes as Delete does: a menu item holds one shortcut only.
        MainWindowUi* ui = s_links ? s_links->window.getUi() : nullptr;
        if (key == FL_BackSpace && !Fl::event_state(FL_SHIFT | FL_ALT | FL_META) && ui && ui->menu.deleteItem &&
            ui->menu.deleteItem->active())
        {
            s_links->edit.deleteSelection();
            return 1;
        }
        return 0;
    }
    case FL_KEYUP:
        if ((s_lastKeyDown == FL_Alt_L || s_lastKeyDown == FL_Alt_R) && Fl::event_key() == FL_F + 4)
        {
            MainWindowUi* ui = s_links ? s_links->window.getUi() : nullptr;
            if (ui) ui->window->do_callback();
            return 1;
        }
        return 0;
    case FL_SHORTCUT: return toMenuBar(FL_SHORTCUT);
    case FL_PASTE:
        if (s_links)
            s_links->documents.openDroppedFiles(
                Fl::event_text() ? std::string(Fl::event_text(), Fl::event_length()) : "");
        return 1;
    case FL_MOUSEWHEEL: return Fl::belowmouse() && Fl::belowmouse()->handle(event) ? 1 : 0;
    default:
        s_lastKeyDown = 0;
        return focusWidget && focusWidget->handle(event) ? 1 : 0;
    }
}

int EventHandler::dropHandler(int event)
{
    switch (event)
    {
    case FL_DND_ENTER:
    case FL_DND_DRAG:
    case FL_DND_LEAVE: return 1;
    case FL_DND_RELEASE:
        // The toolkit then delivers the dropped text to the handler as a paste.
        Fl::focus(instance());
        return 1;
    case FL_SHORTCUT:
        // A key no widget took: Ctrl+Z and Ctrl+Y left by a text field of a palette window.
        return s_handler && s_handler->isUndoKey() ? s_handler->toMenuBar(FL_SHORTCUT) : 0;
    default: return 0;
    }
}
