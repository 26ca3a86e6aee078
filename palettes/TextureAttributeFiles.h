// -*- c++ -*-
#ifndef ZELK_PALETTES_TEXTUREATTRIBUTEFILES
#define ZELK_PALETTES_TEXTUREATTRIBUTEFILES 1

#include <set>

class Fl_Text_Buffer;
class Fl_Widget;
class TexturePalette;
struct TextureAttributesUi;

/// What a texture palette keeps of its textures' attribute files between uses of
/// the "Texture Attributes" window: the window, built on first need, the text of
/// its comments and the fields edited since it was filled or saved. The palette
/// reads and writes the files; this holds the window's side.
struct TextureAttributeFiles
{
    TextureAttributeFiles() = default;
    ~TextureAttributeFiles();
    TextureAttributeFiles(const TextureAttributeFiles&) = delete;
    TextureAttributeFiles& operator=(const TextureAttributeFiles&) = delete;

    /// Builds the window (hidden) for `owner`, once.
    void build(TexturePalette* owner);
    /// Hides and deletes the window and forgets its edits; the comments stay.
    void destroy();

    TextureAttributesUi* ui = nullptr;
    /// The comments editor's text, made with the window.
    Fl_Text_Buffer* comments = nullptr;
    std::set<Fl_Widget*> changed;
};

#endif
