#include <app/EventHandler.h>
#include <app/NativeFileChooser.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_File_Input.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Window.H>
#include <FL/filename.H>

#include <memory>

namespace {
const int kRevisions[] = {1620, 1610, 1600, 1580, 1570};
const char* const kRevisionTexts[] = {"16.2", "16.1", "16.0", "15.8", "15.7"};

/// A label whose '&' marks its shortcut letter (underlined), as on buttons.
class ShortcutLabel : public Fl_Box
{
public:
    ShortcutLabel(int x, int y, int w, int h, const char* text) : Fl_Box(x, y, w, h, text) { set_flag(SHORTCUT_LABEL); }
};

Fl_File_Chooser* s_shown = nullptr;
Fl_Choice* s_shownVersion = nullptr;

void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

/// The chooser's own handling of its name field makes a typed name that is not a
/// path absolute against the working folder, not the folder it shows, and then
/// moves into that folder and puts the cursor in front of the text: each key of a
/// name typed over the preselected path went in front of the working folder again.
/// The name is put into the shown folder first, the cursor kept after the key.
class TypedNames
{
public:
    TypedNames(Fl_File_Chooser& chooser, Fl_Input& field)
        : chooser(chooser), original(field.callback()), originalData(field.user_data())
    {
        field.callback(typed, this);
    }
    TypedNames(const TypedNames&) = delete;
    TypedNames& operator=(const TypedNames&) = delete;

private:
    static void typed(Fl_Widget* widget, void* data)
    {
        auto* self = static_cast<TypedNames*>(data);
        auto* field = static_cast<Fl_Input*>(widget);
        const std::string text = field->value() ? field->value() : "";
        const char* folder = self->chooser.directory();
        // Absolute names, and those the chooser expands itself ("~/", "$HOME/"), stay.
        if (!text.empty() && text[0] != '/' && text[0] != '~' && text[0] != '$' && folder && *folder)
        {
            std::string prefix = folder;
            if (prefix.back() != '/') prefix += '/';
            const int shift = static_cast<int>(prefix.size());
            const int position = field->position(), mark = field->mark();
            field->value((prefix + text).c_str());
            field->position(position + shift, mark + shift);
        }
        if (self->original) self->original(widget, self->originalData);
    }

    Fl_File_Chooser& chooser;
    Fl_Callback* original;
    void* originalData;
};

/// The chooser's name field, found in its window.
Fl_File_Input* nameField(Fl_Group* group)
{
    for (int i = 0; group && i < group->children(); ++i)
    {
        Fl_Widget* child = group->child(i);
        if (auto* field = dynamic_cast<Fl_File_Input*>(child)) return field;
        if (Fl_File_Input* inner = nameField(child->as_group())) return inner;
    }
    return nullptr;
}

/// The texts inside the pairs of parentheses of a program filter list, in order.
std::vector<std::string> patterns(const std::string& text)
{
    std::vector<std::string> result;
    size_t at = 0;
    while (true)
    {
        const size_t open = text.find('(', at);
        if (open == std::string::npos) break;
        const size_t close = text.find(')', open + 1);
        if (close == std::string::npos) break;
        result.push_back(text.substr(open + 1, close - open - 1));
        at = close + 1;
    }
    return result;
}
} // namespace

const char* const NativeFileChooser::kAllFiles = "All Files (*.*)";
bool NativeFileChooser::showVersionChoice = false;
int NativeFileChooser::versionChoiceIndex = 0;

NativeFileChooser::NativeFileChooser(Type t) : type(t) { setFilterList(""); }

NativeFileChooser::~NativeFileChooser() = default;

std::string NativeFileChooser::toolkitFilter(const std::string& text)
{
    std::string result = text;
    replaceAll(result, "\t", "\n");
    replaceAll(result, " (", "\t");
    replaceAll(result, ")", "");
    return result;
}

std::vector<std::pair<std::string, std::string>> NativeFileChooser::filters(const std::string& text)
{
    std::vector<std::pair<std::string, std::string>> result;
    for (const std::string& line : [&] {
             std::vector<std::string> lines;
             const std::string converted = toolkitFilter(text);
             size_t start = 0;
             while (start < converted.size())
             {
                 size_t end = converted.find('\n', start);
                 if (end == std::string::npos) end = converted.size();
                 if (end > start) lines.push_back(converted.substr(start, end - start));
                 start = end + 1;
             }
             return lines;
         }())
    {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) result.emplace_back(line, line);
        else result.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    result.emplace_back("All Files", "*.*");
    return result;
}

void NativeFileChooser::setFilterList(const std::string& text)
{
    filterList = filters(text);
    filter = 0;
}

int NativeFileChooser::filterIndex(const std::string& text, const std::string& pattern, int filterCount)
{
    if (text.find('(') == std::string::npos) return 0;
    const std::vector<std::string> found = patterns(text);
    int index = static_cast<int>(found.size());
    for (size_t k = 0; k < found.size(); ++k)
        if (found[k] == pattern)
        {
            index = static_cast<int>(k);
            break;
        }
    return index >= 0 && index < filterCount ? index : 0;
}

std::string NativeFileChooser::filterPattern(const std::string& text, int index, int filterCount)
{
    if (index == filterCount - 1) return kAllFiles;
    const std::vector<std::string> found = patterns(text);
    return index >= 0 && index < static_cast<int>(found.size()) ? found[index] : std::string();
}

void NativeFileChooser::selectFilter(const std::string& text, const std::string& pattern)
{
    filter = filterIndex(text, pattern, static_cast<int>(filterList.size()));
}

std::string NativeFileChooser::selectedFilter(const std::string& text) const
{
    return filterPattern(text, filter, static_cast<int>(filterList.size()));
}

int NativeFileChooser::versionIndexOf(int revision)
{
    for (int i = 0; i < 5; ++i)
        if (kRevisions[i] == revision) return i;
    return 0;
}

int NativeFileChooser::revisionOf(int index) { return index >= 0 && index < 5 ? kRevisions[index] : 1620; }

Fl_File_Chooser* NativeFileChooser::shownChooser() { return s_shown; }

Fl_Choice* NativeFileChooser::shownVersionChoice() { return s_shownVersion; }

int NativeFileChooser::show()
{
    chosen.clear();
    if (presetFile.size() >= FL_PATH_MAX || directory.size() >= FL_PATH_MAX) return -1;
    // The toolkit's chooser shows each filter as "name (patterns)"; its own catch-all
    // entry is "*", which also lists names without an extension.
    std::string filterText;
    for (size_t i = 0; i + 1 < filterList.size(); ++i)
        filterText += filterList[i].first + " (" + filterList[i].second + ")\t";
    filterText += "All Files (*)";
    const int chooserType = type == BROWSE_MULTI_FILE ? Fl_File_Chooser::MULTI
                            : type == BROWSE_SAVE_FILE ? Fl_File_Chooser::CREATE
                                                       : Fl_File_Chooser::SINGLE;
    const std::string start = directory.empty() ? std::string(".") : directory;
    Fl_Group* savedGroup = Fl_Group::current();
    Fl_Group::current(nullptr);
    std::unique_ptr<Fl_File_Chooser> chooser(
        new Fl_File_Chooser(start.c_str(), filterText.c_str(), chooserType, title.c_str()));
    chooser->preview(0);
    chooser->filter_value(filter);
    if (!presetFile.empty())
        chooser->value((start.back() == '/' ? start + presetFile : start + "/" + presetFile).c_str());

    // The revision list of Save As: a label above a drop-down list, below the chooser's
    // own rows.
    std::unique_ptr<Fl_Group> extra;
    Fl_Choice* versions = nullptr;
    const bool withVersions = showVersionChoice && type == BROWSE_SAVE_FILE;
    if (withVersions)
    {
        extra.reset(new Fl_Group(0, 0, 200, 32));
        auto* label = new ShortcutLabel(0, 0, 76, 32, "&Version:");
        label->labelsize(FL_NORMAL_SIZE);
        label->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
        versions = new Fl_Choice(80, 4, 64, 24);
        for (const char* text : kRevisionTexts) versions->add(text);
        versions->value(versionChoiceIndex >= 0 && versionChoiceIndex < 5 ? versionChoiceIndex : 0);
        extra->end();
        chooser->add_extra(extra.get());
    }
    Fl_Group::current(savedGroup);

    Fl_Window* window = chooser->newButton->window();
    Fl_File_Input* field = nameField(window);
    std::unique_ptr<TypedNames> typing(field ? new TypedNames(*chooser, *field) : nullptr);
    chooser->show();
    s_shown = chooser.get();
    s_shownVersion = versions;
    {
        DialogKeys keys(window);
        while (chooser->shown()) Fl::wait();
    }
    s_shown = nullptr;
    s_shownVersion = nullptr;

    const int n = chooser->count();
    for (int i = 1; i <= n; ++i)
        if (const char* name = chooser->value(i))
            if (*name) chosen.push_back(name);
    const int value = chooser->filter_value();
    // The chooser's "Custom Filter" entry follows its catch-all entry: both are "All Files".
    filter = value >= 0 && value < static_cast<int>(filterList.size()) ? value
                                                                       : static_cast<int>(filterList.size()) - 1;
    if (withVersions)
    {
        if (!chosen.empty()) versionChoiceIndex = versions->value();
        chooser->add_extra(nullptr);
    }
    return chosen.empty() ? 1 : 0;
}
