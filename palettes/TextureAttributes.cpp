// The texture palette's attribute files: the "Texture Attributes" window, its save
// as an undoable command, the script access by field name, and the poll that
// reloads texture files changed on disk.

#include <palettes/TextureAttributeCommand.h>
#include <palettes/TextureAttributeFiles.h>
#include <palettes/TextureAttributesUi.h>
#include <palettes/TexturePalette.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/PathResolver.h>
#include <framework/base/Preferences.h>
#include <framework/base/Util.h>
#include <framework/WindowPlacement.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/Fl_Value_Input.H>

#include <sys/stat.h>

namespace {

/// The flash of the "Save" button: shared by every palette, as one window shows at a time.
int flashTicks = 0;
Fl_Color flashColour = FL_BACKGROUND_COLOR;
Fl_Widget* flashed = nullptr;

/// Ends a flash at once, the widget back in its own colour.
void stopFlash()
{
    Fl::remove_timeout(TexturePalette::flashWidget);
    if (flashed && flashTicks > 0)
    {
        flashed->color(flashColour);
        flashed->redraw();
    }
    flashTicks = 0;
    flashed = nullptr;
}

/// A window is shown only in the program's own run: never while a script runs,
/// and never without a main window (tests, a command-line script).
bool mayShowWindows()
{
    return !zelk::frameworkHooks().isScriptMode() && zelk::frameworkHooks().hasMainWindow();
}

} // namespace

TextureFileStamp TextureFileStamp::of(const std::string& path)
{
    TextureFileStamp stamp;
    struct stat info;
    if (path.empty() || ::stat(path.c_str(), &info) != 0) return stamp;
    stamp.time = static_cast<int64_t>(info.st_mtim.tv_sec);
    stamp.nanoseconds = static_cast<int64_t>(info.st_mtim.tv_nsec);
    stamp.size = static_cast<int64_t>(info.st_size);
    return stamp;
}

// ------------------------------------------------------------ the window

TextureAttributesUi* TexturePalette::getAttributesUi() const { return attributeFiles->ui; }

bool TexturePalette::isAttributeChanged(Fl_Widget* widget) const { return attributeFiles->changed.count(widget) != 0; }

void TextureAttributeFiles::build(TexturePalette* owner)
{
    if (ui) return;
    ui = new TextureAttributesUi(owner);
    ui->build();
    zelk::frameworkHooks().addUndoWindow(ui->window);
    if (!comments) comments = new Fl_Text_Buffer(0, 1024);
}

void TextureAttributeFiles::destroy()
{
    if (ui)
    {
        if (flashed == ui->saveButton) stopFlash();
        if (ui->window)
        {
            zelk::frameworkHooks().removeUndoWindow(ui->window);
            ui->window->hide();
            // The editor lets go of the buffer before either goes.
            for (Fl_Widget* widget : ui->fields)
                if (Fl_Text_Editor* editor = dynamic_cast<Fl_Text_Editor*>(widget)) editor->buffer(nullptr);
            delete ui->window;
        }
        delete ui;
        ui = nullptr;
    }
    changed.clear();
}

TextureAttributeFiles::~TextureAttributeFiles()
{
    destroy();
    delete comments;
}

osg::ref_ptr<fltapi::Attr> TexturePalette::openAttributes(const int& index)
{
    const int wanted = index == -1 ? currentIndex : index;
    attributeFiles->changed.clear();
    EntryMap::iterator it = entries.find(wanted);
    if (it == entries.end() || !it->second.attr) return nullptr;
    Entry& entry = it->second;

    const bool first = !attributeFiles->ui;
    attributeFiles->build(this);
    Fl_Double_Window* window = attributeFiles->ui->window;
    if (first && mayShowWindows())
    {
        zelk::centreOnMainWindow(window);
    }
    attributeFiles->ui->saveButton->deactivate();
    for (Fl_Widget* widget : attributeFiles->ui->fields)
        if (Fl_Text_Editor* editor = dynamic_cast<Fl_Text_Editor*>(widget)) editor->buffer(attributeFiles->comments);

    // The stored name first (relative to the working folder), then beside the found image.
    osg::ref_ptr<fltapi::Attr> shown;
    if (entry.attr->read(entry.fileName + ".attr"))
        shown = entry.attr;
    else
    {
        const std::string found = (entry.foundPath.empty() ? entry.fileName : entry.foundPath) + ".attr";
        if (found != entry.fileName + ".attr" && entry.attr->read(found)) shown = entry.attr;
    }
    if (!shown)
    {
        shown = makeDefaultAttr(entry);
        if (!shown) return nullptr;
        if (!zelk::frameworkHooks().isQuiet())
            Messenger::instance()->info("Couldn't find attribute file for " + entry.fileName +
                                        ". Using default attributes.");
        // The defaults can be written as they are.
        attributeFiles->ui->saveButton->activate();
    }
    attributeFiles->ui->fill(*shown, entry.fileName);
    attributeFiles->ui->filledIndex = wanted;
    if (mayShowWindows()) window->show();
    return shown;
}

void TexturePalette::markAttributeChanged(Fl_Widget* widget)
{
    const bool first = attributeFiles->changed.empty();
    attributeFiles->changed.insert(widget);
    if (!attributeFiles->ui || !attributeFiles->ui->saveButton) return;
    attributeFiles->ui->saveButton->activate();
    if (first && attributeFiles->ui->window && attributeFiles->ui->window->shown())
    {
        stopFlash();
        Fl::add_timeout(0.0, flashWidget, attributeFiles->ui->saveButton);
    }
}

void TexturePalette::flashWidget(void* data)
{
    Fl_Widget* widget = static_cast<Fl_Widget*>(data);
    if (!widget) return;
    if (flashTicks == 0)
    {
        flashColour = widget->color();
        flashed = widget;
    }
    widget->color(flashTicks % 2 == 0 ? static_cast<Fl_Color>(88) : flashColour);
    widget->redraw();
    ++flashTicks;
    if (flashTicks < 4)
        Fl::repeat_timeout(0.1, flashWidget, data);
    else
    {
        flashTicks = 0;
        flashed = nullptr;
    }
}

void TexturePalette::saveAttributes(int index, const bool& record, const std::set<Fl_Widget*>& widgets)
{
    if (!model || !attributeFiles->ui) return;
    const int wanted = index == -1 ? currentIndex : index;
    EntryMap::iterator it = entries.find(wanted);
    if (it == entries.end() || it->second.fileName.empty() || !it->second.attr) return;
    const osg::ref_ptr<fltapi::Attr> attr = it->second.attr;

    const bool replaced = !widgets.empty();
    std::set<Fl_Widget*> kept;
    if (replaced)
    {
        kept = attributeFiles->changed;
        attributeFiles->changed = widgets;
    }
    std::unique_ptr<TextureAttributeCommand> command;
    if (record) command = std::make_unique<TextureAttributeCommand>(this, wanted, attr->getFileName());

    // The size and format fields are the image's: written from the window only when
    // it shows this texture, so that one texture's never go into another's file.
    const bool showsThisTexture = attributeFiles->ui->filledIndex == wanted;
    for (size_t row = 0; row < TextureAttributesUi::rowCount(); ++row)
    {
        Fl_Widget* widget = attributeFiles->ui->fields[row];
        if (TextureAttributesUi::isAlwaysWritten(row))
        {
            if (showsThisTexture) attributeFiles->ui->writeRow(row, *attr);
            continue;
        }
        if (!isAttributeChanged(widget)) continue;
        if (command) command->addOldValue(TextureAttributesUi::storedValue(row, *attr));
        attributeFiles->ui->writeRow(row, *attr);
        if (command)
        {
            command->addNewValue(TextureAttributesUi::storedValue(row, *attr));
            command->addScriptPair(zelk::attributeLabel(widget), attributeFiles->ui->scriptValue(row));
        }
    }
    attr->write();
    if (command) model->getCommandHistory().add(std::move(command));

    fltapi::FltFile* file = getFile();
    if (file && file->getHeader() && model->getSync()) model->updateRecord(file->getHeader());
    if (replaced)
        attributeFiles->changed = kept;
    else
    {
        attributeFiles->changed.clear();
        attributeFiles->ui->saveButton->deactivate();
    }
}

void TexturePalette::writeAttributeValues(const int& index, const std::string& attributeFileName,
                                         const std::vector<TextureAttributeValue>& values)
{
    if (attributeFileName.empty()) return;
    // The texture is found by its attribute file: its index may have changed since.
    osg::ref_ptr<fltapi::Attr> attr;
    EntryMap::iterator it = entries.find(index);
    if (it != entries.end() && it->second.attr && it->second.attr->getFileName() == attributeFileName)
        attr = it->second.attr;
    for (auto& item : entries)
        if (!attr && item.second.attr && item.second.attr->getFileName() == attributeFileName)
            attr = item.second.attr;
    if (!attr) attr = new fltapi::Attr(getFile());
    // The file as it is now: only the command's own fields change. A file that is
    // there but cannot be read is never written over.
    if (!attr->read(attributeFileName) && attr->getFileName() != attributeFileName) return;
    for (const TextureAttributeValue& value : values) TextureAttributesUi::restore(value, *attr);
    attr->write();
    fltapi::FltFile* file = getFile();
    if (model && file && file->getHeader() && model->getSync()) model->updateRecord(file->getHeader());
}

void TexturePalette::confirmCloseAttributes()
{
    if (!attributeFiles->ui || !attributeFiles->ui->window) return;
    if (!attributeFiles->changed.empty())
    {
        const std::string name = attributeFiles->ui->fileName->value() ? attributeFiles->ui->fileName->value() : "";
        switch (Messenger::instance()->question("Save attributes to " + name + ".attr before closing?"))
        {
        case 0: saveAttributes(attributeFiles->ui->filledIndex, true, {}); break;
        case 1: break;
        default: return; // Cancel: the window stays with its edits
        }
    }
    attributeFiles->ui->window->hide();
}

void TexturePalette::closeAttributes()
{
    stopFlash();
    if (attributeFiles->ui && attributeFiles->ui->window) attributeFiles->ui->window->hide();
    attributeFiles->changed.clear();
}

fltapi::Attr* TexturePalette::getAttr(const int& index) const
{
    EntryMap::const_iterator it = entries.find(index);
    return it == entries.end() ? nullptr : it->second.attr.get();
}

osg::Image* TexturePalette::getImage(const int& index) const
{
    EntryMap::const_iterator it = entries.find(index);
    return it == entries.end() ? nullptr : it->second.image.get();
}

// ------------------------------------------------------------ script access

std::vector<ScriptValue> TexturePalette::getAttributes(const int& index, const std::vector<std::string>& names)
{
    if (!entries.count(index == -1 ? currentIndex : index))
    {
        Messenger::instance()->warning("Invalid texture index.");
        return {};
    }
    openAttributes(index);
    if (!attributeFiles->ui || !attributeFiles->ui->window) return {};
    std::vector<std::string> labels;
    for (const std::string& name : names) labels.push_back(Util::toUpper(name));
    std::vector<ScriptValue> values(names.size());
    int none = -1;
    zelk::getAttributeValue(attributeFiles->ui->window, labels, values, &none, nullptr);
    for (const std::string& label : labels)
        if (!label.empty()) Messenger::instance()->warning("Invalid texture attribute for retrieving: " + label);
    return values;
}

namespace textureattributes {

/// The walk over the window for a script: a number that the field of its widget would
/// keep as another number (or as none) is refused with a message.
class ScriptNumbers : public zelk::AttributeWalkOwner
{
public:
    explicit ScriptNumbers(const TextureAttributesUi& ui) : ui(ui) {}
    Fl_Choice* iterationChoice(Fl_Group*) const override { return nullptr; }
    const char* decorationWord() const override { return "LAYER"; }
    NumberResult setOwnNumber(Fl_Value_Input* input, const std::string& label, double value) override
    {
        size_t row = 0;
        if (!ui.rowOf(input, row) || TextureAttributesUi::holds(row, value)) return NOT_OWN;
        Messenger::instance()->warning(zelk::invalidValueMessage(value, label));
        return REFUSED;
    }

private:
    const TextureAttributesUi& ui;
};

} // namespace textureattributes

bool TexturePalette::applyAttributes(const int& index, const std::map<std::string, ScriptValue>& attributes,
                                     const bool& record)
{
    if (!entries.count(index == -1 ? currentIndex : index))
    {
        Messenger::instance()->warning("Invalid texture index.");
        return false;
    }
    openAttributes(index);
    if (!attributeFiles->ui || !attributeFiles->ui->window) return false;
    std::map<std::string, ScriptValue> pending;
    for (const auto& item : attributes) pending[Util::toUpper(item.first)] = item.second;
    bool applied = false;
    int none = -1;
    textureattributes::ScriptNumbers numbers(*attributeFiles->ui);
    zelk::setAttributeValue(attributeFiles->ui->window, pending, &applied, &none, &numbers);
    // An empty list writes the file as read, so that its recorded line replays.
    if (applied || attributes.empty()) saveAttributes(index, record, {});
    for (const auto& left : pending)
        Messenger::instance()->warning("Invalid texture attribute for applying: " + left.first +
                                       " (or invalid texture attribute type)");
    return applied;
}

// ------------------------------------------------------------ the poll

void TexturePalette::startPoll()
{
    if (polling || zelk::frameworkHooks().isScriptMode() || zelk::frameworkHooks().isQuiet()) return;
    Fl::add_timeout(1.0, pollTextures, this);
    polling = true;
}

void TexturePalette::pollTextures(void* data)
{
    static_cast<TexturePalette*>(data)->poll();
    Fl::repeat_timeout(1.0, pollTextures, data);
}

void TexturePalette::poll()
{
    if (zelk::frameworkHooks().isScriptMode() || !model || model->isClosing()) return;
    if (!Preferences::instance()->autoTextureReload)
    {
        settling.clear();
        return;
    }
    fltapi::FltFile* file = getFile();
    const std::string base = file ? file->getFileName() : std::string();
    std::map<int, FileStamp> seen;
    std::vector<int> settled;
    for (const auto& item : entries)
    {
        if (item.second.foundPath.empty()) continue;
        const FileStamp now = TextureFileStamp::of(zelk::resolveFilePath(item.second.foundPath, base));
        if (now == item.second.stamp) continue;
        // Reloaded once the file looks the same on two ticks in a row: a file that is
        // still being written is not read half-way.
        std::map<int, FileStamp>::const_iterator before = settling.find(item.first);
        if (before != settling.end() && before->second == now)
            settled.push_back(item.first);
        else
            seen[item.first] = now;
    }
    settling.swap(seen);
    if (!settled.empty()) reloadTextures(settled);
}

bool TexturePalette::reloadChangedTextures()
{
    fltapi::FltFile* file = getFile();
    const std::string base = file ? file->getFileName() : std::string();
    std::vector<int> changed;
    for (const auto& item : entries)
        if (!item.second.foundPath.empty() &&
            TextureFileStamp::of(zelk::resolveFilePath(item.second.foundPath, base)) != item.second.stamp)
            changed.push_back(item.first);
    if (!changed.empty()) reloadTextures(changed);
    return !changed.empty();
}

void TexturePalette::reloadTextures(const std::vector<int>& indexes)
{
    for (int index : indexes)
    {
        entries.erase(index);
        settling.erase(index);
    }
    // The file changed, not the document: no command, no modified mark.
    refreshFromRecords(false);
    rebuildButtons();
    if (!model) return;
    fltapi::FltFile* file = getFile();
    if (file && file->getHeader() && model->getSync())
    {
        model->updateRecord(file->getHeader());
        model->redrawViewports();
    }
    model->getCurrentEntries().updateCurrentTextureSwatch();
}
