// The texture palette's list of its textures as text.
#include <palettes/TextureListWindow.h>
#include <palettes/TexturePalette.h>

#include <framework/WindowPlacement.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>

// Named: the unity build joins this file with the other palettes' files.
namespace texturelist {

void okCallback(Fl_Widget* widget, void*)
{
    if (Fl_Window* window = widget->window()) window->hide();
}

} // namespace texturelist

TextureListWindow::~TextureListWindow() { destroy(); }

void TextureListWindow::destroy()
{
    if (!window) return;
    window->hide();
    delete window;
    window = nullptr;
    browser = nullptr;
}

void TextureListWindow::build()
{
    window = new Fl_Double_Window(318, 394, "Texture List");
    window->labelsize(11);
    {
        browser = new Fl_Browser(0, 0, 318, 364);
        browser->labelsize(11);
        browser->textsize(11);
        // File names are shown as they are: a name beginning with '@' is no format.
        browser->format_char(0);
    }
    {
        Fl_Group* bottom = new Fl_Group(0, 364, 318, 30);
        Fl_Box* spring = new Fl_Box(0, 364, 238, 30);
        Fl_Button* ok = new Fl_Button(239, 368, 75, 23, "OK");
        ok->labelsize(11);
        ok->callback(texturelist::okCallback);
        bottom->resizable(spring);
        bottom->end();
    }
    window->resizable(browser);
    window->set_modal();
    window->end();
}

std::string TextureListWindow::lineOf(int index, const std::string& fileName, bool loaded, int width, int height)
{
    std::string line = std::to_string(index) + ". " + fileName;
    if (loaded) line += " (" + std::to_string(width) + "x" + std::to_string(height) + ")";
    return line;
}

void TextureListWindow::show(const TexturePalette& palette)
{
    destroy();
    build();
    zelk::centreOnMainWindow(window);
    window->show();
    browser->clear();
    for (const auto& entry : palette.getEntries())
    {
        const TexturePalette::Entry& texture = entry.second;
        const bool loaded = texture.found && texture.image.valid();
        browser->add(lineOf(entry.first, texture.fileName, loaded, loaded ? texture.image->s() : 0,
                            loaded ? texture.image->t() : 0)
                         .c_str());
    }
    browser->redraw();
}
