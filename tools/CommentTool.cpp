// The comment tool, its Comments panel and its command.
#include <tools/CommentTool.h>

#include <attributes/AttributeTool.h>

#include <selection/SelectionKinds.h>
#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <framework/CommandHistory.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/Util.h>

#include <fltapi/PrimNodeRecord.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/x.H>

#include <cstdlib>
#include <set>
#include <typeinfo>

// Named: the unity build joins this file with the other tools' files.
namespace commenting {

const char* const EXTERNAL_REFUSAL = "Can't apply comment to externally referenced geometry.";

bool scriptMode() { return zelk::frameworkHooks().isScriptMode(); }

/// An editor measures its text against the display: without one (a script run from
/// the command line) it is given no text to show.
bool hasDisplay() { return fl_display != nullptr; }

/// The editor's background for one comment, and for differing comments.
const Fl_Color SINGLE_BACKGROUND = 255;
const Fl_Color MIXED_BACKGROUND = 49;

/// The selection modes whose records have comments.
bool hasComments(int mode)
{
    switch (mode)
    {
    case POLYGON_MODE: case OBJECT_MODE: case GROUP_MODE: case DOF_MODE: case LOD_MODE: case SWITCH_MODE:
    case LIGHTPOINT_MODE: case LIGHTPOINTSYSTEM_MODE: case HEADER_MODE: case EXTERNAL_MODE: return true;
    default: return false;
    }
}

/// The text as the editor shows it: no carriage returns, and nothing from a NUL on
/// (the padding of a record's text).
std::string editorText(const std::string& text)
{
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text)
    {
        if (c == '\0') break;
        if (c != '\r') shown += c;
    }
    return shown;
}

/// The text as a Comment record keeps it: a carriage return before every line feed.
std::string recordText(const std::string& text)
{
    std::string stored;
    stored.reserve(text.size() + text.size() / 16);
    for (const char c : text)
    {
        if (c == '\n') stored += '\r';
        stored += c;
    }
    return stored;
}

/// The comment as a script passes it: the line breaks of the record as line feeds;
/// every other byte stays, so that the call recreates the same record text.
std::string scriptText(const std::string& comment)
{
    std::string text;
    text.reserve(comment.size());
    for (size_t i = 0; i < comment.size(); ++i)
        if (!(comment[i] == '\r' && i + 1 < comment.size() && comment[i + 1] == '\n')) text += comment[i];
    return text;
}

/// Plain scroll bars in light grey, as in the main window.
void colourScrollbars(Fl_Widget* widget)
{
    if (!widget) return;
    if (typeid(*widget) == typeid(Fl_Scrollbar))
    {
        widget->color(0xC0C0C000);
        return;
    }
    if (Fl_Group* group = widget->as_group())
        for (int i = 0; i < group->children(); ++i) colourScrollbars(group->child(i));
}

} // namespace commenting

// ------------------------------------------------------------ panel

CommentPanel::~CommentPanel()
{
    // The flash must not touch the button after it went.
    if (apply && Fl::has_timeout(attributes::flashWidget, apply)) attributes::cancelFlashes();
    if (editor) editor->buffer(nullptr);
}

Fl_Double_Window* CommentPanel::build()
{
    beginWindow(210, 630, "Comments");
    window->labelsize(10);
    body = new Fl_Group(0, 0, 210, 630);
    {
        auto* title = new Fl_Box(0, 0, 210, 15, "Comment");
        title->box(FL_THIN_UP_BOX);
        title->labelfont(FL_BOLD);
        title->labelsize(11);
        editor = new Fl_Text_Editor(0, 15, 210, 585);
        editor->box(FL_DOWN_BOX);
        editor->textsize(11);
        editor->when(FL_WHEN_CHANGED);
        editor->callback(forward<CommentPanel, &CommentPanel::onTextChanged>);
        apply = new Fl_Button(130, 604, 75, 23, "Apply");
        apply->labelsize(11);
        apply->callback(forward<CommentPanel, &CommentPanel::onApply>);
        // Only an empty strip below the panel grows with the window; the body's own
        // resizable, or the body would stretch its editor and move Apply down.
        auto* rest = new Fl_Box(0, 630, 210, 0);
        body->resizable(rest);
    }
    body->end();
    window->resizable(body);
    endWindow();
    return window;
}

void CommentPanel::onApply() { tool->applyComment(); }

void CommentPanel::onTextChanged() { tool->onTextChanged(); }

// ------------------------------------------------------------ command

CommentCommand::CommentCommand(ModelBase& model) : document(&model) { name = "Apply Comment"; }

void CommentCommand::undo()
{
    for (const auto& entry : oldComments) entry.first->setComment(entry.second);
    document->setModified(true);
}

void CommentCommand::redo()
{
    if (document->getSelectionSet()) selected.restore(*document->getSelectionSet(), document->getSync());
    for (const auto& entry : oldComments) entry.first->setComment(comment);
    document->setModified(true);
}

void CommentCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    selected.replaceRecord(oldRecord, newRecord);
    auto* node = dynamic_cast<fltapi::PrimNodeRecord*>(newRecord);
    if (!node) return;
    const auto found = oldComments.find(static_cast<const fltapi::PrimNodeRecord*>(
        dynamic_cast<fltapi::PrimNodeRecord*>(oldRecord)));
    if (found == oldComments.end()) return;
    const std::string text = found->second;
    oldComments.erase(found);
    // An entry the new record has already stays.
    oldComments.emplace(node, text);
}

std::string CommentCommand::getScriptText() const
{
    return "zelk.applyComment(" + Util::quoteLuaString(commenting::scriptText(comment)) + ")";
}

std::string CommentCommand::getDescriptionText() const
{
    return "--\n"
           "-- zelk.applyComment(comment)\n"
           "-- (zelk.setComment is an alias that works exactly in the same way)\n"
           "-- Applies a comment to the currently selected nodes.\n"
           "-- comment: The comment string to set on the selected nodes.\n"
           "-- returns: true if a comment was applied.\n";
}

// ------------------------------------------------------------ operation

bool CommentOperation::showsComments(const SelectionSet& selection)
{
    const bool positions =
        selection.getSelection(typeid(VertexSelection)) || selection.getSelection(typeid(EdgeSelection));
    return selection.hasSelection() && !positions;
}

std::vector<fltapi::PrimNodeRecord*> CommentOperation::selectedNodes(const SelectionSet& selection)
{
    std::vector<fltapi::PrimNodeRecord*> nodes;
    for (Selection* picked : selection.getSelections())
    {
        if (!picked || !commenting::hasComments(picked->getMode())) continue;
        const SelectionKind* kind = findSelectionKind(picked->getMode());
        if (!kind || !kind->records) continue;
        for (fltapi::Record* record : kind->records(*picked))
            if (auto* node = dynamic_cast<fltapi::PrimNodeRecord*>(record)) nodes.push_back(node);
    }
    return nodes;
}

std::string CommentOperation::selectedComment(const SelectionSet& selection, bool& mixed)
{
    mixed = false;
    bool first = true;
    std::string shown;
    for (fltapi::PrimNodeRecord* node : selectedNodes(selection))
    {
        const std::string text = commenting::editorText(node->getComment());
        if (first) shown = text;
        // Once the comments differ the editor is empty, and a later comment is compared with that.
        else if (text != shown)
        {
            mixed = true;
            shown.clear();
        }
        first = false;
    }
    return shown;
}

CommentOperation::Result CommentOperation::run(ModelBase& model) const
{
    SelectionSet* selection = model.getSelectionSet();
    if (!selection || !showsComments(*selection)) return UNCHANGED;
    const std::string text = commenting::recordText(comment);
    if (text.size() > CommentTool::MAX_COMMENT_LENGTH)
    {
        Messenger::instance()->warning("Comment too long: a comment record holds at most " +
                                       std::to_string(CommentTool::MAX_COMMENT_LENGTH) + " characters.");
        return TOO_LONG;
    }
    CommentCommand::Comments old;
    bool refused = false;
    for (fltapi::PrimNodeRecord* node : selectedNodes(*selection))
    {
        if (node->isExternallyReferenced())
        {
            refused = true;
            continue;
        }
        // A node met twice keeps the comment it had before the run.
        old.emplace(node, node->getComment());
        node->setComment(text);
        model.setModified(true);
    }
    if (!old.empty())
    {
        auto command = std::make_unique<CommentCommand>(model);
        command->setComment(text);
        command->setOldComments(old);
        command->getSelection().store(*selection);
        model.getCommandHistory().add(std::move(command));
    }
    if (refused) Messenger::instance()->warning(commenting::EXTERNAL_REFUSAL);
    return old.empty() ? UNCHANGED : APPLIED;
}

// ------------------------------------------------------------ tool

CommentTool::CommentTool()
{
    // Comments are refused node by node inside external references, not by the tool.
    modifiesGeometry = false;
    recordOnNextApply = false;
}

CommentTool::~CommentTool() { removePanel(); }

bool CommentTool::canApply() { return selection != nullptr; }

void CommentTool::selectionChanged()
{
    updateGizmo();
    if (canApply()) run();
}

void CommentTool::afterUndoRedo()
{
    if (canApply()) run();
}

void CommentTool::apply()
{
    if (!selection) return;
    if (CommentOperation::showsComments(*selection)) fillPanel();
    else if (panel) removePanel();
}

void CommentTool::fillPanel()
{
    if (!selection) return;
    if (!panel)
    {
        panel = std::make_unique<CommentPanel>(this);
        panel->build();
        commenting::colourScrollbars(panel->editor);
        panel->apply->deactivate();
        if (!buffer) buffer = std::make_unique<Fl_Text_Buffer>(0, 1024);
        if (commenting::hasDisplay()) panel->editor->buffer(buffer.get());
        panel->placeInToolPanel(false);
    }
    bool mixed = false;
    const std::string text = CommentOperation::selectedComment(*selection, mixed);
    panel->editor->color(mixed ? commenting::MIXED_BACKGROUND : commenting::SINGLE_BACKGROUND);
    buffer->text(text.c_str());
    if (!commenting::scriptMode()) panel->window->show();
    panel->editor->redraw();
    panel->window->redraw();
}

std::string CommentTool::getText() const
{
    if (!panel || !buffer) return std::string();
    char* text = buffer->text();
    std::string copy = text ? text : "";
    std::free(text);
    return copy;
}

void CommentTool::setText(const std::string& text)
{
    if (!panel) return;
    if (!buffer) buffer = std::make_unique<Fl_Text_Buffer>(0, 1024);
    buffer->text(text.c_str());
}

bool CommentTool::applyComment()
{
    if (!selection || !selection->hasSelection()) return false;
    const bool busy = zelk::frameworkHooks().beginBusy();
    const bool applied = applyPanelText();
    fillPanel();
    if (busy) zelk::frameworkHooks().endBusy();
    return applied;
}

bool CommentTool::applyPanelText()
{
    if (!selection || !panel || !model) return false;
    const CommentOperation::Result result = CommentOperation{getText()}.run(*model);
    // A comment that is too long stays in the editor to be shortened and applied.
    if (result != CommentOperation::TOO_LONG) panel->apply->deactivate();
    return result == CommentOperation::APPLIED;
}

void CommentTool::onTextChanged()
{
    if (panel && panel->apply)
    {
        panel->apply->activate();
        if (!flashed && !commenting::scriptMode()) Fl::add_timeout(0.0, attributes::flashWidget, panel->apply);
    }
    flashed = true;
}

void CommentTool::removePanel()
{
    if (panel)
    {
        panel.reset();
        if (!commenting::scriptMode()) zelk::frameworkHooks().restoreFocus();
    }
    buffer.reset();
}
