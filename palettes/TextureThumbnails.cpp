// The texture palette's pictures: the FLTK image of each entry, scaled previews and
// the thumbnail buttons of the Texture Palette window.
#include <palettes/TexturePalette.h>
#include <palettes/TextureThumbnails.h>
#include <palettes/TexturePaletteWindow.h>
#include <palettes/PBuffer.h>
#include <palettes/ZelkImageWidgets.h>

#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/AppHooks.h>
#include <framework/WindowPlacement.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Scroll.H>

#include <osg/GL>
#include <osg/State>
#include <osg/Texture2D>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>

namespace {


/// What a thumbnail button's callback needs to find its entry.
struct ButtonData
{
    TexturePalette* palette;
    int index;
};

bool isCompressed(GLenum format)
{
    return format >= 0x83F0 && format <= 0x83F3; // the four S3TC (DXT) formats
}

/// The number of components and the bits of one component of an image FLTK can show
/// directly or after a conversion; 0 components when it cannot.
void pixelLayout(const osg::Image& image, unsigned& components, unsigned& bits)
{
    components = osg::Image::computeNumComponents(image.getPixelFormat());
    bits = 0;
    if (components == 0 || components > 4) return;
    bits = osg::Image::computePixelSizeInBits(image.getPixelFormat(), image.getDataType()) / components;
    if (bits != 8 && bits != 16) components = 0;
    // Floating-point components are not levels of 0-255 (or 0-65535).
    if (image.getDataType() == GL_FLOAT || image.getDataType() == GL_HALF_FLOAT) components = 0;
}

bool isShowable(const osg::Image* image)
{
    if (!image || !image->data() || image->s() <= 0 || image->t() <= 0) return false;
    if (isCompressed(image->getPixelFormat())) return true;
    unsigned components = 0, bits = 0;
    pixelLayout(*image, components, bits);
    return components != 0;
}

/// Rounds to the nearest integer, halves away from zero.
int roundHalfAway(double value) { return static_cast<int>(std::lround(value)); }

/// The size an image of w x h takes when fitted into `size` (0: its own size); never enlarged.
void fitInto(int w, int h, int size, int& fw, int& fh)
{
    if (w > h)
    {
        fw = size == 0 ? w : std::min(w, size);
        fh = fw != w ? std::max(1, roundHalfAway(static_cast<double>(h) / w * size)) : h;
    }
    else
    {
        fh = size == 0 ? h : std::min(h, size);
        fw = fh != h ? std::max(1, roundHalfAway(static_cast<double>(w) / h * size)) : w;
    }
}

} // namespace

Fl_RGB_Image* TexturePalette::makeFlImage(osg::Image* image, std::shared_ptr<std::vector<unsigned char>>& pixels)
{
    pixels.reset();
    // A command-line script run has no windows to show pictures in.
    if (zelk::appHooks().isQuiet() || !image || !image->data() || image->s() <= 0 || image->t() <= 0)
        return nullptr;
    if (isCompressed(image->getPixelFormat())) return renderCompressedImage(image, pixels);
    unsigned components = 0, bits = 0;
    pixelLayout(*image, components, bits);
    if (components == 0) return nullptr;
    const int w = image->s(), h = image->t();
    const bool bgr = image->getPixelFormat() == GL_BGR || image->getPixelFormat() == GL_BGRA;
    const unsigned char* data = image->data();
    const size_t rowStep = image->getRowSizeInBytes();
    if (bits == 16 || bgr)
    {
        // Converted into a buffer of its own, top row first.
        pixels = std::make_shared<std::vector<unsigned char>>(static_cast<size_t>(w) * h * components);
        unsigned char* out = pixels->data();
        for (int row = 0; row < h; ++row)
        {
            const unsigned char* in = data + rowStep * static_cast<size_t>(h - 1 - row);
            unsigned char* line = out + static_cast<size_t>(row) * w * components;
            if (bits == 16)
            {
                const uint16_t* wide = reinterpret_cast<const uint16_t*>(in);
                for (int i = 0; i < w * static_cast<int>(components); ++i)
                    line[i] = static_cast<unsigned char>(std::min(255.0, wide[i] / 65534.0 * 255.0));
            }
            else
                std::memcpy(line, in, static_cast<size_t>(w) * components);
            if (bgr)
                for (int x = 0; x < w; ++x) std::swap(line[x * components], line[x * components + 2]);
        }
        return new Fl_RGB_Image(pixels->data(), w, h, static_cast<int>(components));
    }
    // 8-bit images are shown from their own memory, bottom row first.
    const int ld = static_cast<int>(rowStep);
    return new Fl_RGB_Image(data + rowStep * static_cast<size_t>(h - 1), w, h, static_cast<int>(components), -ld);
}

namespace {
/// The off-screen surface in whose context compressed textures are decoded; made on
/// first use, released by `releaseOffscreenSurfaces`.
PBuffer*& decodingSurface()
{
    static PBuffer* surface = nullptr;
    return surface;
}
/// Compressed textures larger than this get no thumbnail: decoding one would take
/// memory and time out of all proportion to a picture of 128 pixels.
const int MAX_COMPRESSED_SIZE = 4096;
} // namespace

Fl_RGB_Image* TexturePalette::renderCompressedImage(osg::Image* image, std::shared_ptr<std::vector<unsigned char>>& pixels)
{
    pixels.reset();
    const int w = image->s(), h = image->t();
    if (w > MAX_COMPRESSED_SIZE || h > MAX_COMPRESSED_SIZE)
    {
        std::cerr << "No thumbnail for a compressed texture of " << w << " x " << h << " pixels." << std::endl;
        return nullptr;
    }
    PBuffer*& surface = decodingSurface();
    if (!surface) surface = new PBuffer;
    // The texture is decoded by the driver, not drawn: a small surface serves every size.
    if (!surface->isValid() && !surface->resize(8, 8))
    {
        std::cerr << "Couldn't allocate pBuffer." << std::endl;
        return nullptr;
    }
    if (!surface->makeCurrent())
    {
        std::cerr << "Couldn't make context current" << std::endl << "Couldn't make pBuffer the current context." << std::endl;
        return nullptr;
    }
    osg::GraphicsContext* context = surface->getContext();
    if (!context->getState())
    {
        context->setState(new osg::State);
        context->getState()->setGraphicsContext(context);
        context->getState()->setContextID(osg::GraphicsContext::createNewContextID());
    }
    osg::State* state = context->getState();
    state->initializeExtensionProcs();
    while (glGetError() != GL_NO_ERROR) {}
    osg::ref_ptr<osg::Texture2D> texture = new osg::Texture2D(image);
    texture->setResizeNonPowerOfTwoHint(false);
    texture->setFilter(osg::Texture::MIN_FILTER, osg::Texture::LINEAR);
    texture->setFilter(osg::Texture::MAG_FILTER, osg::Texture::LINEAR);
    texture->setUnRefImageDataAfterApply(false);
    texture->apply(*state);
    std::vector<unsigned char> rgba(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    const bool decoded = glGetError() == GL_NO_ERROR;
    texture->releaseGLObjects(state);
    osg::flushAllDeletedGLObjects(state->getContextID());
    surface->release();
    if (!decoded)
    {
        std::cerr << "Couldn't decode a compressed texture of " << w << " x " << h << " pixels." << std::endl;
        return nullptr;
    }
    // Over the grey board of the previews (cells of an eighth of the width, from the
    // bottom left), opaque, top row first.
    pixels = std::make_shared<std::vector<unsigned char>>(static_cast<size_t>(w) * h * 4);
    const double cell = w / 8.0;
    for (int row = 0; row < h; ++row)
    {
        const int source = h - 1 - row;
        const int cellRow = static_cast<int>(source / cell);
        for (int x = 0; x < w; ++x)
        {
            const unsigned char* in = &rgba[(static_cast<size_t>(source) * w + x) * 4];
            unsigned char* out = &(*pixels)[(static_cast<size_t>(row) * w + x) * 4];
            const int cellColumn = static_cast<int>(x / cell);
            const double board = (cellColumn % 2) != (cellRow % 2) ? 153.0 : 77.0;
            const double a = in[3] / 255.0;
            for (int c = 0; c < 3; ++c) out[c] = static_cast<unsigned char>(in[c] * a + board * (1.0 - a) + 0.5);
            out[3] = 255;
        }
    }
    return new Fl_RGB_Image(pixels->data(), w, h, 4);
}

void TexturePalette::releaseOffscreenSurfaces()
{
    delete decodingSurface();
    decodingSurface() = nullptr;
}

Fl_RGB_Image* TexturePalette::getFlImage(const int& index)
{
    EntryMap::iterator it = entries.find(index);
    if (it == entries.end()) return nullptr;
    Entry& entry = it->second;
    if (!entry.flImage && entry.image.valid())
        entry.flImage.reset(makeFlImage(entry.image.get(), entry.flPixels));
    return entry.flImage.get();
}

Fl_RGB_Image* TexturePalette::getPreviewImage(const int& index, const int& size, const bool& checker)
{
    Fl_RGB_Image* full = getFlImage(index);
    if (!full) return nullptr;
    int fw = 0, fh = 0;
    fitInto(full->w(), full->h(), size < 0 ? 0 : size, fw, fh);
    Fl_RGB_Image* copy = static_cast<Fl_RGB_Image*>(full->copy(fw, fh));
    if (!copy || !checker || (copy->d() != 2 && copy->d() != 4) || !copy->data() || !copy->data()[0]) return copy;

    const int d = copy->d();
    const int outD = d - 1;
    const int cell = std::max(8, std::min(fw, fh) / 8);
    const int ld = copy->ld() ? copy->ld() : fw * d;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(copy->data()[0]);
    unsigned char* out = new unsigned char[static_cast<size_t>(fw) * fh * outD];
    for (int y = 0; y < fh; ++y)
        for (int x = 0; x < fw; ++x)
        {
            const unsigned char* p = in + static_cast<size_t>(y) * ld + static_cast<size_t>(x) * d;
            unsigned char* q = out + (static_cast<size_t>(y) * fw + x) * outD;
            const int background = ((x / cell) % 2) == ((y / cell) % 2) ? 150 : 75;
            const int a = p[d - 1];
            for (int c = 0; c < outD; ++c)
                q[c] = a == 0 ? static_cast<unsigned char>(background)
                              : static_cast<unsigned char>(p[c] * a / 255.0 + (255 - a) / 255.0 * background);
        }
    delete copy;
    Fl_RGB_Image* composed = new Fl_RGB_Image(out, fw, fh, outD);
    composed->alloc_array = 1;
    return composed;
}

std::vector<ZelkImageButton*> TexturePalette::thumbnailButtons() const
{
    return TextureThumbnails::buttons(paletteWindow->widgets().scroll);
}

void TexturePalette::clearButtons() { thumbnails->clear(paletteWindow->widgets().scroll); }

void TexturePalette::rebuildButtons()
{
    if (model) thumbnails->rebuild(paletteWindow->widgets().scroll);
}

void TexturePalette::finishButtonImages() { thumbnails->fill(0.0); }

TextureThumbnails::~TextureThumbnails()
{
    if (fillScheduled) Fl::remove_idle(fillCallback, this);
}

std::vector<ZelkImageButton*> TextureThumbnails::buttons(Fl_Scroll* scroll)
{
    std::vector<ZelkImageButton*> found;
    for (int i = 0; scroll && i < scroll->children(); ++i)
        if (ZelkImageButton* button = dynamic_cast<ZelkImageButton*>(scroll->child(i))) found.push_back(button);
    return found;
}

void TextureThumbnails::press(Fl_Scroll* scroll, int index)
{
    for (ZelkImageButton* button : buttons(scroll))
        if (const ButtonData* link = static_cast<const ButtonData*>(button->user_data()); link && link->index == index)
        {
            button->setonly();
            return;
        }
}

void TextureThumbnails::clear(Fl_Scroll* scroll)
{
    if (fillScheduled) Fl::remove_idle(fillCallback, this);
    fillScheduled = false;
    pending.clear();
    if (!scroll) return;
    for (ZelkImageButton* button : buttons(scroll))
    {
        delete static_cast<ButtonData*>(button->user_data());
        Fl_Image* picture = button->image();
        button->image(nullptr);
        delete picture;
        scroll->remove(button);
        delete button;
    }
}

void TextureThumbnails::rebuild(Fl_Scroll* scroll)
{
    if (!scroll) return;
    clear(scroll);
    // A command-line script run shows no pictures.
    if (zelk::appHooks().isQuiet()) return;
    // The thumbnails start inside the area's frame, where the scroll measures its
    // position from: placed on the frame, each rebuild took them a frame's width
    // further up and left, and the scroll bars came for one row.
    const int left = scroll->x() + Fl::box_dx(scroll->box()) - scroll->xposition();
    const int top = scroll->y() + Fl::box_dy(scroll->box()) - scroll->yposition();
    int x = 0, row = 0;
    for (const auto& item : palette->getEntries())
    {
        const TexturePalette::Entry& entry = item.second;
        const osg::Image* image = entry.image.get();
        // Only images FLTK can show get a button; compressed ones once their picture exists.
        if (!entry.flImage && !isShowable(image)) continue;
        const int w = entry.flImage ? entry.flImage->w() : image->s();
        const int h = entry.flImage ? entry.flImage->h() : image->t();
        int bw = 0, bh = 0;
        fitInto(w, h, 128, bw, bh);
        ZelkImageButton* button = new ZelkImageButton(left + x, top + row, bw + 8, bh + 8);
        button->type(FL_RADIO_BUTTON);
        button->box(FL_BORDER_BOX);
        button->down_box(FL_BORDER_BOX);
        button->selection_color(88);
        button->user_data(new ButtonData{palette, item.first});
        button->callback(onButton);
        scroll->add(button);
        pending.emplace_back(button, item.first);
        x += bw + 8;
        if (x + 136 > scroll->w() - 16)
        {
            x = 0;
            row += 136;
        }
        if (item.first == palette->getSelectedIndex()) button->setonly();
    }
    // The first pictures come at once; the rest from idle time.
    if (!fill(20.0) && !fillScheduled)
    {
        fillScheduled = true;
        Fl::add_idle(fillCallback, this);
    }
    palette->updateSelectionInfo();
    scroll->redraw();
}

bool TextureThumbnails::fill(double budgetMs)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    size_t done = 0;
    for (; done < pending.size(); ++done)
    {
        if (budgetMs > 0.0 && done > 0 &&
            std::chrono::duration<double, std::milli>(Clock::now() - start).count() > budgetMs)
            break;
        ZelkImageButton* button = pending[done].first;
        Fl_RGB_Image* full = palette->getFlImage(pending[done].second);
        if (!full) continue;
        Fl_Image* picture = full->copy(button->w() - 8, button->h() - 8);
        delete button->image();
        button->image(picture);
        button->redraw();
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<long>(done));
    return pending.empty();
}

void TextureThumbnails::fillCallback(void* data)
{
    // One slice per pass of the event loop. A time-out would not do: one added from a
    // late time-out is due at once and runs in the same pass, so the pass would hold
    // the thread until every picture was made.
    TextureThumbnails* thumbnails = static_cast<TextureThumbnails*>(data);
    if (!thumbnails->fill(10.0)) return;
    thumbnails->fillScheduled = false;
    Fl::remove_idle(fillCallback, data);
}

void TextureThumbnails::onButton(Fl_Widget* button, void* data)
{
    ButtonData* link = static_cast<ButtonData*>(data);
    if (!link || !link->palette) return;
    link->palette->selectIndex(link->index);
    link->palette->updateSelectionInfo();
}

void TexturePalette::closeFullSize() { paletteWindow->closeFullSize(); }

Fl_Double_Window* TexturePalette::getFullSizeWindow() const { return paletteWindow->getFullSizeWindow(); }

void TexturePalette::showFullSize()
{
    EntryMap::const_iterator it = entries.find(currentIndex);
    if (!model || it == entries.end()) return;
    if (Fl_RGB_Image* full = getFlImage(currentIndex)) paletteWindow->showFullSize(it->second.fileName, full);
}
