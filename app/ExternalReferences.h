// -*- c++ -*-
#ifndef ZELK_APP_EXTERNALREFERENCES
#define ZELK_APP_EXTERNALREFERENCES 1

#include <fltapi/FltFile.h>

#include <osg/ref_ptr>

#include <FL/Enumerations.H>
#include <FL/Fl_Check_Browser.H>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

class DocumentController;
class DocumentHooks;
class Fl_Button;
class Fl_Double_Window;
class Gui;
class MainWindowController;
class Model;
class Sync;

/// The External References window's list: a check box on the line of each file that
/// the document refers to; the lines that only tell something (the files those files
/// refer to, the rest of a text too long for one line) have none.
class ExternalsList : public Fl_Check_Browser
{
public:
    ExternalsList(int x, int y, int w, int h);
    /// Adds a line without a box; the line's number.
    int addText(const std::string& text);
    bool hasBox(int line) const;
    /// Empties the list.
    void clearLines();
    /// The width that a line's text has before it reaches the list's scroll bar.
    int textWidth() const;

private:
    void item_draw(void* item, int x, int y, int w, int h) const override;

    /// The texts of the lines without a box (compared, never read).
    std::set<const char*> withoutBox;
};

/// File > External References...: the external files of the current document, each
/// with a box that shows whether it is loaded. The document's own references can be
/// ticked and cleared and take effect on Apply; the files that those files refer to
/// in turn are listed below them with their state in words.
struct ExternalReferencesDialog
{
    ~ExternalReferencesDialog();
    /// Builds the window (not shown); its callbacks reach `gui`.
    void build(Gui* gui);

    Fl_Double_Window* window = nullptr;
    ExternalsList* list = nullptr;
    Fl_Button* applyButton = nullptr;
    Fl_Button* closeButton = nullptr;
    Fl_Color applyColour = FL_BACKGROUND_COLOR;

    /// One entry a line (from line 1): for the line of a file the document refers to,
    /// the file's name as the document's table keys it and whether its box was last
    /// seen ticked; empty for the other lines.
    struct Line
    {
        std::string name;
        bool checked = false;
    };
    std::vector<Line> lines;

    /// Adds `text` in lines that fit the list, the first with a box when the line is
    /// of `name`, a file the document refers to; the others start `indent` further in.
    void addLines(const std::string& text, const std::string& name, bool checked, const std::string& indent);
};

/// Reading the current document's external references again (File > Revert
/// Externals, on a worker) and loading or unloading them one by one (the External
/// References window, on the GUI thread). Both clear the selection and the undo
/// history: commands may point at records that are replaced.
class ExternalReferences
{
public:
    ExternalReferences(Gui& gui, MainWindowController& window, DocumentController& documents, DocumentHooks& hooks);
    ~ExternalReferences();

    /// File > Revert Externals; `threaded` false returns with the revert finished.
    void revertExternalsCB(bool threaded);
    bool isReverting() const { return operation != nullptr; }
    /// Waits for a running revert's worker and ends it (shutting down).
    void discard();

    /// The window's Apply: loads the ticked files that are not loaded and unloads the
    /// loaded ones whose box was cleared.
    void loadUnloadExternals();
    void showExternalReferences();
    /// A box of the list changed.
    void externalReferencesChanged();
    void closeExternalReferences();
    ExternalReferencesDialog* getDialog() const { return dialog.get(); }
    /// The list's text of one external file: its name as stored, where a nested one
    /// is referred to and its state in words, and why it is not shown when it could
    /// not be read.
    static std::string lineText(const std::string& name, const fltapi::ExternalFiles::PathStatus& status, bool loaded,
                                const std::string& referencedBy);
    /// Breaks `text` into pieces no wider than `width` pixels in the font that is set,
    /// after a space or a separator where it can; `indent` starts every piece but the first.
    static std::vector<std::string> wrapText(const std::string& text, int width, const std::string& indent);

private:
    /// The document and what the worker works on, taken when the revert starts.
    struct Operation
    {
        Model* model = nullptr;
        osg::ref_ptr<fltapi::FltFile> file;
        Sync* sync = nullptr;
        enum State
        {
            RUNNING,
            SUCCEEDED,
            FAILED
        };
        std::atomic<int> state{RUNNING};
        std::string failure;
        std::thread thread;
    };
    static void worker(Operation* operation);
    static void poll(void* data);
    /// On the GUI thread once the worker ended: shows the document again, refreshes it
    /// and reports.
    void finish();
    /// Fills the window's list from the current document.
    void fillList();

    Gui& gui;
    MainWindowController& window;
    DocumentController& documents;
    DocumentHooks& hooks;
    std::unique_ptr<Operation> operation;
    std::unique_ptr<ExternalReferencesDialog> dialog;
    bool flashApplyOnChange = false;
};

#endif
