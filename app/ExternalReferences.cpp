// Reverting, loading and unloading the external references of the current document,
// and the External References window.
#include <app/ExternalReferences.h>

#include <app/DocumentController.h>
#include <app/DocumentHooks.h>
#include <app/Gui.h>
#include <app/MainWindowUi.h>
#include <app/Model.h>

#include <attributes/AttributeGui.h>

#include <display/DisplaySync.h>
#include <display/UnassociateVisitors.h>
#include <display/UpdateExternalsVisitor.h>

#include <selection/SelectionSet.h>

#include <tree/TreeView.h>

#include <framework/CommandHistory.h>
#include <framework/Dialogs.h>
#include <framework/PreferencesWindow.h>

#include <framework/base/Messenger.h>
#include <framework/base/Preferences.h>
#include <framework/base/Util.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Browser.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <set>
#include <system_error>

namespace {

const double kPollSeconds = 0.0333;
/// Nested references deeper than this are not listed (the reader refuses far less).
const int kMaxListDepth = 32;
/// Deeper files are set in no further: their text keeps room in the list's width.
const int kMaxIndentDepth = 8;

Gui* guiOf(void* data) { return static_cast<Gui*>(data); }
void listCb(Fl_Widget*, void* data) { guiOf(data)->getExternals().externalReferencesChanged(); }
void applyCb(Fl_Widget*, void* data) { guiOf(data)->getExternals().loadUnloadExternals(); }
void closeCb(Fl_Widget*, void* data) { guiOf(data)->getExternals().closeExternalReferences(); }

/// The loaded databases of a database's external references, by the name its status
/// table gives them.
std::map<std::string, fltapi::FltFile*> loadedFiles(const fltapi::FltFile& file)
{
    std::map<std::string, fltapi::FltFile*> files;
    for (const auto& entry : file.externals().getTable())
        if (entry.second.file && !entry.second.references.empty())
            files[Util::toBackslashes((*entry.second.references.begin())->getFilename())] = entry.second.file.get();
    return files;
}

/// The files that the database's own External Reference records name (not those of
/// the files it shows): by the name the status table keys them with, the name as the
/// first of those records stores it.
std::map<std::string, std::string> referencedNames(fltapi::FltFile& file)
{
    std::map<std::string, std::string> names;
    if (!file.getHeader()) return names;
    for (fltapi::Record* record : file.getHeader()->findDescendants(fltapi::ExternalRecord::OPCODE, false))
        if (record->getFltFile() == &file)
        {
            const std::string stored = static_cast<fltapi::ExternalRecord*>(record)->getFilename();
            names.emplace(Util::toBackslashes(stored), stored);
        }
    return names;
}

} // namespace

// ------------------------------------------------------------ the window

ExternalsList::ExternalsList(int x, int y, int w, int h) : Fl_Check_Browser(x, y, w, h) {}

int ExternalsList::addText(const std::string& text)
{
    const int line = add(text.c_str(), 0);
    withoutBox.insert(this->text(line));
    return line;
}

bool ExternalsList::hasBox(int line) const { return line >= 1 && line <= nitems() && !withoutBox.count(text(line)); }

void ExternalsList::clearLines()
{
    clear();
    withoutBox.clear();
}

int ExternalsList::textWidth() const
{
    const int bar = scrollbar_size() ? scrollbar_size() : Fl::scrollbar_size();
    // The text starts after the box and its gap (as the check browser places it).
    return w() - Fl::box_dw(box()) - bar - (2 + textsize() + 6) - 2;
}

void ExternalsList::item_draw(void* item, int x, int y, int, int) const
{
    const auto* line = static_cast<const cb_item*>(item);
    const int size = textsize();
    const int box = size - 2;
    const Fl_Color ink = active_r() ? textcolor() : fl_inactive(textcolor());
    x += 2;
    if (!withoutBox.count(line->text))
    {
        const int top = y + (size + 1 - box) / 2;
        fl_color(active_r() ? FL_FOREGROUND_COLOR : fl_inactive(FL_FOREGROUND_COLOR));
        fl_rect(x, top, box + 1, box + 1);
        if (line->checked)
            for (int thick = 0; thick < 3; ++thick)
            {
                // A tick: down to a third of the box, then up to its far corner.
                const int low = top + box - 3 + thick - 1;
                fl_line(x + 2, low - 2, x + 2 + box / 3 - 1, low);
                fl_line(x + 2 + box / 3 - 1, low, x + box - 2, top + 2 + thick);
            }
    }
    fl_font(textfont(), size);
    fl_color(ink);
    fl_draw(line->text, x + box + 8, y + size - 1);
}

ExternalReferencesDialog::~ExternalReferencesDialog() { delete window; }

void ExternalReferencesDialog::addLines(const std::string& text, const std::string& name, bool checked,
                                        const std::string& indent)
{
    fl_font(list->textfont(), list->textsize());
    const std::vector<std::string> pieces = ExternalReferences::wrapText(text, list->textWidth(), indent);
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        if (i == 0 && !name.empty())
        {
            list->add(pieces[i].c_str(), checked ? 1 : 0);
            lines.push_back({name, checked});
            continue;
        }
        list->addText(pieces[i]);
        lines.push_back({std::string(), false});
    }
}

void ExternalReferencesDialog::build(Gui* gui)
{
    window = new Fl_Double_Window(285, 412, "External References");
    window->callback(closeCb, gui);
    window->set_modal();
    auto* group = new Fl_Group(0, 0, 285, 415);
    group->box(FL_FLAT_BOX);
    list = new ExternalsList(0, 0, 285, 380);
    list->labelsize(11);
    list->textsize(11);
    list->when(FL_WHEN_CHANGED);
    list->callback(listCb, gui);
    auto* buttons = new Fl_Group(0, 379, 285, 33);
    auto* spring = new Fl_Group(0, 380, 125, 32);
    spring->end();
    applyButton = new Fl_Button(125, 384, 75, 23, "Apply");
    applyButton->labelsize(11);
    applyButton->callback(applyCb, gui);
    applyColour = applyButton->color();
    closeButton = new Fl_Button(205, 384, 75, 23, "Close");
    closeButton->labelsize(11);
    closeButton->callback(closeCb, gui);
    buttons->resizable(spring);
    buttons->end();
    group->resizable(list);
    group->end();
    window->resizable(group);
    window->end();
}

std::string ExternalReferences::lineText(const std::string& name, const fltapi::ExternalFiles::PathStatus& status,
                                         bool loaded, const std::string& referencedBy)
{
    std::string text = name;
    if (!referencedBy.empty()) text += "  (in " + referencedBy + ")";
    if (status.missing) text += "  - missing";
    else if (!status.problem.empty())
    {
        // Its first line: the rest is the reader's detail.
        const std::string problem = status.problem.substr(0, status.problem.find('\n'));
        text += "  - unreadable: " + problem;
    }
    // A nested file has no box to show its state with.
    else if (!referencedBy.empty()) text += loaded ? "  - loaded" : "  - not loaded";
    return text;
}

std::vector<std::string> ExternalReferences::wrapText(const std::string& text, int width, const std::string& indent)
{
    std::vector<std::string> pieces;
    std::string rest = text;
    std::string lead;
    while (!rest.empty())
    {
        const std::string whole = lead + rest;
        if (fl_width(whole.c_str()) <= width)
        {
            pieces.push_back(whole);
            break;
        }
        // The longest start that fits, and at least one character.
        size_t fits = 1;
        while (fits < rest.size() && fl_width((lead + rest.substr(0, fits + 1)).c_str()) <= width) ++fits;
        size_t cut = fits;
        const size_t breakAt = rest.find_last_of(" /\\", fits - 1);
        if (breakAt != std::string::npos && breakAt > 0) cut = breakAt + 1;
        pieces.push_back(lead + rest.substr(0, cut));
        rest.erase(0, rest.find_first_not_of(' ', cut) == std::string::npos ? rest.size()
                                                                            : rest.find_first_not_of(' ', cut));
        lead = indent;
    }
    return pieces;
}

void ExternalReferences::fillList()
{
    dialog->list->clearLines();
    dialog->lines.clear();
    Model* model = gui.getCurrentModel();
    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    if (!file) return;
    std::set<const fltapi::FltFile*> listed{file};
    // Each file in the table's order, the files it refers to in turn below it.
    std::function<void(fltapi::FltFile&, int, const std::string&)> addFiles =
        [&](fltapi::FltFile& owner, int depth, const std::string& ownerName) {
            const std::map<std::string, fltapi::FltFile*> loaded = loadedFiles(owner);
            const std::map<std::string, fltapi::ExternalFiles::PathStatus> table = owner.externals().getStatuses();
            // Every file a record names, once, in the order of the names' bytes.
            for (const auto& [name, stored] : referencedNames(owner))
            {
                auto entry = table.find(name);
                fltapi::ExternalFiles::PathStatus status;
                if (entry != table.end()) status = entry->second;
                else status.load = owner.externals().getLoad(name);
                const bool isLoaded = status.load && loaded.count(name) != 0;
                const std::string indent(static_cast<size_t>(4 * std::min(depth, kMaxIndentDepth)), ' ');
                dialog->addLines(indent + lineText(stored, status, isLoaded, ownerName), depth == 0 ? name : std::string(),
                                 isLoaded, indent + "    ");
                auto child = loaded.find(name);
                if (child == loaded.end() || depth + 1 >= kMaxListDepth || !listed.insert(child->second).second) continue;
                addFiles(*child->second, depth + 1, Gui::baseName(name));
            }
        };
    addFiles(*file, 0, "");
}

void ExternalReferences::showExternalReferences()
{
    flashApplyOnChange = true;
    if (dialog)
    {
        dialog->window->show();
        window.setFocusWindow(dialog->window);
        dialog->window->redraw();
        dialog->window->take_focus();
    }
    else
    {
        dialog = std::make_unique<ExternalReferencesDialog>();
        dialog->build(&gui);
        if (gui.getMainWindow()) zelk::centreWindow(dialog->window, gui.getMainWindow()->window);
        dialog->window->show();
        dialog->window->redraw();
        window.setFocusWindow(dialog->window);
    }
    fillList();
}

void ExternalReferences::externalReferencesChanged()
{
    if (!dialog) return;
    // Only the boxes of the document's own references change; a click on another line
    // (which the check browser takes for a tick) changes nothing.
    bool changed = false;
    for (size_t i = 0; i < dialog->lines.size(); ++i)
    {
        ExternalReferencesDialog::Line& line = dialog->lines[i];
        const int number = static_cast<int>(i + 1);
        const bool checked = dialog->list->checked(number) != 0;
        if (line.name.empty()) dialog->list->checked(number, 0);
        else if (checked != line.checked)
        {
            line.checked = checked;
            changed = true;
        }
    }
    if (!changed || !dialog->applyButton) return;
    dialog->applyButton->activate();
    if (flashApplyOnChange) Fl::add_timeout(0.0, flashWidget, dialog->applyButton);
    flashApplyOnChange = false;
}

void ExternalReferences::closeExternalReferences()
{
    if (!dialog) return;
    dialog->window->hide();
    attributes::cancelFlashes();
    dialog->applyButton->color(dialog->applyColour);
    window.refocusCurrentModel();
}

// ------------------------------------------------------------ load and unload

void ExternalReferences::loadUnloadExternals()
{
    Model* model = gui.getCurrentModel();
    if (!dialog || !dialog->list || !gui.getMainWindow() || !model || operation) return;
    if (gui.question("Do you want to load/unload externals? Note that the selection will be cleared and the "
                     "command list will be erased.") != 0)
        return;
    model->setTool(nullptr);
    window.releaseToolButtons();
    fltapi::FltFile* file = model->getFltFile();
    if (!file) return;
    window.beginBusy();
    // What the files read bring up (revision conversions, failures) is one box, as
    // when the document was opened.
    gui.gatherMessages(true);
    if (SelectionSet* selection = model->getSelectionSet()) selection->clear(false, false);

    const std::map<std::string, fltapi::ExternalFiles::PathStatus> table = file->externals().getStatuses();
    const std::map<std::string, fltapi::FltFile*> loaded = loadedFiles(*file);
    std::vector<std::string> load, unload;
    const int count = dialog->list->nitems();
    for (int i = 1; i <= count && static_cast<size_t>(i) <= dialog->lines.size(); ++i)
    {
        const std::string& name = dialog->lines[static_cast<size_t>(i - 1)].name;
        auto entry = table.find(name);
        if (name.empty() || entry == table.end()) continue;
        const bool isLoaded = entry->second.load && loaded.count(name) != 0;
        const bool checked = dialog->list->checked(i) != 0;
        if (!isLoaded && checked) load.push_back(name);
        else if (isLoaded && !checked) unload.push_back(name);
    }
    if ((!load.empty() || !unload.empty()) && file->getHeader())
    {
        // A file that could not be read left an empty entry that its references would
        // share: it goes, so that asking for the file again reads it again.
        for (fltapi::Record* record : file->getHeader()->findDescendants(fltapi::ExternalRecord::OPCODE, false))
        {
            auto* reference = static_cast<fltapi::ExternalRecord*>(record);
            const std::string name = Util::toBackslashes(reference->getFilename());
            auto entry = table.find(name);
            if (reference->getFltFile() == file && !reference->getExternalFile() && entry != table.end() &&
                !entry->second.problem.empty() && std::find(load.begin(), load.end(), name) != load.end())
                file->externals().unload(reference);
        }
        // A file asked for is loaded whatever the preference says for new references.
        Preferences* preferences = Preferences::instance();
        const bool saved = preferences->loadExternalReferences;
        auto* preferencesWindow = dynamic_cast<PreferencesWindow*>(preferences->window);
        auto showPreference = [&](bool on) {
            preferences->loadExternalReferences = on;
            if (preferencesWindow && preferencesWindow->loadExternalReferences)
                preferencesWindow->loadExternalReferences->value(on ? 1 : 0);
        };
        showPreference(true);
        UpdateExternalsVisitor visitor(load, unload, model);
        file->getHeader()->accept(visitor);
        showPreference(saved);
    }
    model->getCommandHistory().clear();
    window.endBusy();
    gui.gatherMessages(false);
    gui.showQueuedMessages();
    // Files that failed show why.
    fillList();
}

// ------------------------------------------------------------ revert

ExternalReferences::ExternalReferences(Gui& g, MainWindowController& w, DocumentController& d, DocumentHooks& h)
    : gui(g), window(w), documents(d), hooks(h)
{
}

ExternalReferences::~ExternalReferences() { discard(); }

void ExternalReferences::discard()
{
    Fl::remove_timeout(poll, this);
    if (!operation) return;
    if (operation->thread.joinable()) operation->thread.join();
    if (operation->file) operation->file->setLoading(false);
    hooks.setRevertingExternals(false);
    operation.reset();
}

void ExternalReferences::revertExternalsCB(bool threaded)
{
    Model* model = gui.getCurrentModel();
    if (!model || operation || documents.getFileOperation() || documents.isWriting()) return;
    fltapi::FltFile* file = model->getFltFile();
    if (!file || !file->getHeader() || !model->getSync())
    {
        gui.warning("Can't revert externals: the document holds no database.", false, 0);
        return;
    }
    if (gui.question("Do you want to revert externals? Note that the selection will be cleared and the command "
                     "list will be erased.") != 0)
        return;
    window.beginBusy();
    model->setTool(nullptr);
    window.releaseToolButtons();
    // What the commands and the selection point at may be replaced. Both are the GUI
    // thread's (they refresh widgets), so they go before the worker starts.
    if (SelectionSet* selection = model->getSelectionSet()) selection->clear(false, false);
    model->getCommandHistory().clear();

    operation = std::make_unique<Operation>();
    operation->model = model;
    operation->file = file;
    operation->sync = model->getSync();
    hooks.setRevertingExternals(true);
    // While the worker rebuilds the display, the display leaves the windows alone
    // (as for a document being read); the GUI thread refreshes them at the end.
    file->setLoading(true);
    gui.setProgress(0.0f);

    MainWindowUi* ui = gui.getMainWindow();
    if (ui && !gui.isQuiet())
    {
        // Nothing of the document is drawn or clicked, and no other command runs, meanwhile.
        if (ProgressWindow* progress = window.getProgressWindow()) progress->window->set_modal();
        window.showProgress("Reverting externals...");
        ui->modelGroup->hide();
    }

    Operation* running = operation.get();
    if (!threaded)
    {
        worker(running);
        finish();
        return;
    }
    Fl::add_timeout(kPollSeconds, poll, this);
    try
    {
        running->thread = std::thread(worker, running);
    }
    catch (const std::system_error& e)
    {
        std::fprintf(stderr, "revertExternalsCB (thread start): %s\n", e.what());
        running->failure = "The work could not be started.";
        running->state = Operation::FAILED;
        Fl::remove_timeout(poll, this);
        finish();
    }
}

void ExternalReferences::worker(Operation* operation)
{
    // Only the document's own database and display, handed over at the start.
    fltapi::FltFile& file = *operation->file;
    Sync& sync = *operation->sync;
    try
    {
        fltapi::HeaderRecord* header = file.getHeader();
        UnassociateExternalsVisitor unassociate(&sync);
        header->accept(unassociate);
        file.externals().clearTable();
        sync.clearFileTextureTables();
        file.externals().clearStatuses();
        // Files unchanged on disk since they were read keep what was read.
        file.externals().readChanged();
        sync.clearExternalContentTable();
        sync.updateRecord(header, true, true);
        operation->state.store(Operation::SUCCEEDED, std::memory_order_release);
    }
    catch (const std::exception& e)
    {
        operation->failure = e.what();
        operation->state.store(Operation::FAILED, std::memory_order_release);
    }
}

void ExternalReferences::poll(void* data)
{
    auto* self = static_cast<ExternalReferences*>(data);
    if (!self->operation) return;
    if (self->operation->state.load(std::memory_order_acquire) == Operation::RUNNING)
    {
        self->window.updateProgressBar();
        Fl::repeat_timeout(kPollSeconds, poll, data);
        return;
    }
    self->finish();
}

void ExternalReferences::finish()
{
    std::unique_ptr<Operation> done = std::move(operation);
    if (done->thread.joinable()) done->thread.join();
    Fl::remove_timeout(poll, this);
    done->file->setLoading(false);
    hooks.setRevertingExternals(false);
    const bool succeeded = done->state.load(std::memory_order_acquire) == Operation::SUCCEEDED;

    MainWindowUi* ui = gui.getMainWindow();
    if (ui && !gui.isQuiet())
    {
        ui->modelGroup->show();
        window.hideProgress();
        // Not modal: the window of every other operation.
        if (ProgressWindow* progress = window.getProgressWindow()) progress->window->clear_modal_states();
    }
    Model* model = done->model;
    // The display was rebuilt without the windows: they follow it now.
    if (succeeded)
    {
        model->applyCurrentLodState();
        if (TreeView* tree = model->getTreeView()) tree->rebuild();
        if (SelectionSet* selection = model->getSelectionSet()) selection->updateSelectionList();
    }
    window.applyModeToModels();
    window.updateTextureLayers();
    model->redrawViewports();
    if (ui) ui->window->redraw();
    window.endBusy();
    if (!succeeded)
        gui.queueWarning("Reverting the external references of " + model->getFileName() + " failed." +
                         (done->failure.empty() ? std::string() : "\n" + done->failure));
    gui.showQueuedMessages();
    if (dialog && dialog->window->shown()) fillList();
}
