// -*- c++ -*-
#ifndef ZELK_PALETTES_TEXTURELISTWINDOW
#define ZELK_PALETTES_TEXTURELISTWINDOW 1

#include <string>

class Fl_Browser;
class Fl_Double_Window;
class TexturePalette;

/// The "Texture List" window of the texture palette: the palette's textures as
/// text, one line per index, as they were when the window was opened (it is not
/// refreshed). Each opening builds the window anew; "OK" only hides it.
class TextureListWindow
{
public:
    TextureListWindow() = default;
    ~TextureListWindow();
    TextureListWindow(const TextureListWindow&) = delete;
    TextureListWindow& operator=(const TextureListWindow&) = delete;

    /// Drops the previous window, builds a new one centred over the main window,
    /// shows it and lists the textures of `palette`.
    void show(const TexturePalette& palette);

    /// "3. wall.rgb (256x128)": the index, the file name as stored and, for a loaded
    /// image, its size in pixels.
    static std::string lineOf(int index, const std::string& fileName, bool loaded, int width, int height);

    Fl_Double_Window* window = nullptr;
    Fl_Browser* browser = nullptr;

private:
    void build();
    void destroy();
};

#endif
