// -*- c++ -*-
#ifndef ZELK_APP_NATIVEFILECHOOSER
#define ZELK_APP_NATIVEFILECHOOSER 1

#include <string>
#include <utility>
#include <vector>

class Fl_Choice;
class Fl_File_Chooser;

/// The program's file dialog on the toolkit's chooser: filter lists in the program's
/// own text form ("Description (pattern)" entries separated by tabs), a filter
/// preselected and reported by its pattern, and in the save dialog of Save As the
/// "&Version:" choice of the OpenFlight revision.
class NativeFileChooser
{
public:
    enum Type
    {
        BROWSE_FILE,
        BROWSE_MULTI_FILE,
        BROWSE_SAVE_FILE
    };
    /// The label that stands for the catch-all filter, always installed last.
    static const char* const kAllFiles;

    explicit NativeFileChooser(Type type);
    ~NativeFileChooser();
    NativeFileChooser(const NativeFileChooser&) = delete;
    NativeFileChooser& operator=(const NativeFileChooser&) = delete;

    void setTitle(const std::string& text) { title = text; }
    void setDirectory(const std::string& folder) { directory = folder; }
    void setPresetFile(const std::string& name) { presetFile = name; }
    /// Installs the filters of `text`, with "All Files (*.*)" added last.
    void setFilterList(const std::string& text);
    /// Selects the filter whose pattern is `pattern`; one that no filter has selects
    /// "All Files (*.*)".
    void selectFilter(const std::string& text, const std::string& pattern);
    /// The pattern of the filter selected when the dialog closed.
    std::string selectedFilter(const std::string& text) const;
    /// Shows the dialog modally: 0 when the user chose, 1 when cancelled, -1 on error.
    int show();
    int count() const { return static_cast<int>(chosen.size()); }
    std::string filename(int i) const { return i >= 0 && i < count() ? chosen[i] : std::string(); }
    int filterValue() const { return filter; }
    int filterCount() const { return static_cast<int>(filterList.size()); }

    /// The toolkit's filter text of a program filter list (one filter a line, name
    /// and pattern separated by a tab), without the catch-all filter.
    static std::string toolkitFilter(const std::string& text);
    /// The (name, pattern) pairs of a program filter list, then "All Files".
    static std::vector<std::pair<std::string, std::string>> filters(const std::string& text);
    /// The index of the filter of `pattern` among `filterCount` installed filters.
    static int filterIndex(const std::string& text, const std::string& pattern, int filterCount);
    /// The pattern of filter `index` among `filterCount` installed filters.
    static std::string filterPattern(const std::string& text, int index, int filterCount);

    // The revision choice of the save dialog: list 16.2, 16.1, 16.0, 15.8, 15.7.
    static int versionIndexOf(int revision);
    static int revisionOf(int index);
    /// The next single-file dialog carries the revision choice.
    static bool showVersionChoice;
    /// The chosen entry of the revision list; changed only by a confirmed dialog.
    static int versionChoiceIndex;

    /// The dialog on screen and its revision list (null when none): tests drive them.
    static Fl_File_Chooser* shownChooser();
    static Fl_Choice* shownVersionChoice();

private:
    Type type;
    std::string title;
    std::string directory;
    std::string presetFile;
    std::vector<std::pair<std::string, std::string>> filterList;
    int filter = 0;
    std::vector<std::string> chosen;
};

#endif
