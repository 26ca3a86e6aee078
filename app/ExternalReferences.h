// -*- c++ -*-
#ifndef ZELK_APP_EXTERNALREFERENCES
#define ZELK_APP_EXTERNALREFERENCES 1

#include <fltapi/FltFile.h>

#include <osg/ref_ptr>

#include <FL/Enumerations.H>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class DocumentController;
class DocumentHooks;
class Fl_Button;
class Fl_Check_Browser;
class Fl_Double_Window;
class Gui;
class MainWindowController;
class Model;
class Sync;

/// File > External References...: the external files of the current document, each
/// with a box that shows whether it is loaded. The document's own references can be
/// ticked and cleared and take effect on Apply; the files that those files refer to
/// in turn are listed below them with their state only.
struct ExternalReferencesDialog
{
    ~ExternalReferencesDialog();
    /// Builds the window (not shown); its callbacks reach `gui`.
    void build(Gui* gui);

    Fl_Double_Window* window = nullptr;
    Fl_Check_Browser* list = nullptr;
    Fl_Button* applyButton = nullptr;
    Fl_Button* closeButton = nullptr;
    Fl_Color applyColour = FL_BACKGROUND_COLOR;

    /// One entry a line (from line 1): the file's name as the document's table keys
    /// it, empty for a file of a nested reference, and whether the line shows it loaded.
    struct Line
    {
        std::string name;
        bool loaded = false;
    };
    std::vector<Line> lines;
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
    /// The list's text of one external file (its name, and why it is not shown when
    /// it could not be read).
    static std::string lineText(const std::string& name, const fltapi::FltFile::ExternalStatus& status, int depth,
                                const std::string& referencedBy);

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
