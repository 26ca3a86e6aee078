// -*- c++ -*-
#ifndef ZELK_TOOLS_COMMENTTOOL
#define ZELK_TOOLS_COMMENTTOOL 1

#include <tools/StoredSelection.h>
#include <tools/ToolWindow.h>

#include <framework/Command.h>
#include <framework/Tool.h>

#include <osg/ref_ptr>

#include <map>
#include <memory>
#include <string>
#include <vector>

class CommentTool;
class ModelBase;
class Fl_Button;
class Fl_Double_Window;
class Fl_Group;
class Fl_Text_Buffer;
class Fl_Text_Editor;
class SelectionSet;
namespace fltapi {
class PrimNodeRecord;
}

/// The Comments panel: the comment text of the selected nodes and its Apply button.
struct CommentPanel : ToolWindow
{
    explicit CommentPanel(CommentTool* tool_) : tool(tool_) {}
    ~CommentPanel() override;

    Fl_Double_Window* build();
    void onApply();
    void onTextChanged();

    CommentTool* tool;
    Fl_Group* body = nullptr;
    Fl_Text_Editor* editor = nullptr;
    Fl_Button* apply = nullptr;
};

/// What the comment tool does with given values, on the selection of one document: the
/// tool's Apply button and `zelk.applyComment` run it; `selectedComment` is what the
/// panel and `zelk.getComment` show.
struct CommentOperation
{
    enum Result
    {
        APPLIED,
        /// Nothing to comment: no node selected that takes a comment, or only
        /// externally referenced ones (with a warning).
        UNCHANGED,
        /// The comment does not fit a Comment record (with a warning).
        TOO_LONG,
    };

    /// The comment as typed: line breaks as line feeds.
    std::string comment;

    /// Gives `comment` to every selected node as one command in the history of
    /// `model`. Nothing while vertices or edges, or nothing, are selected.
    Result run(ModelBase& model) const;

    /// Whether the Comments panel shows for this selection: something is selected,
    /// and neither vertices nor edges.
    static bool showsComments(const SelectionSet& selection);
    /// The common comment of the selected nodes as the editor shows it (no carriage
    /// returns); empty with `mixed` set when they differ, empty when none has a comment.
    static std::string selectedComment(const SelectionSet& selection, bool& mixed);
    /// The selected nodes that have comments, in the order of the selections.
    static std::vector<fltapi::PrimNodeRecord*> selectedNodes(const SelectionSet& selection);
};

/// Gives the selected nodes one comment; undo gives each its comment from before
/// (a node that had none loses its Comment record again), redo selects the nodes
/// again and gives them the comment once more.
class CommentCommand : public Command
{
public:
    /// Orders held nodes by address and finds them by a plain pointer.
    struct ByAddress
    {
        using is_transparent = void;
        using Node = osg::ref_ptr<fltapi::PrimNodeRecord>;
        bool operator()(const Node& a, const Node& b) const { return a.get() < b.get(); }
        bool operator()(const Node& a, const fltapi::PrimNodeRecord* b) const { return a.get() < b; }
        bool operator()(const fltapi::PrimNodeRecord* a, const Node& b) const { return a < b.get(); }
    };
    /// Comments as the records keep them: line breaks are CR LF.
    using Comments = std::map<osg::ref_ptr<fltapi::PrimNodeRecord>, std::string, ByAddress>;

    /// A command lives in the history of `document`: it cannot outlive it.
    explicit CommentCommand(ModelBase& document);

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    void setOldComments(const Comments& comments) { oldComments = comments; }
    const Comments& getOldComments() const { return oldComments; }
    void setComment(const std::string& text) { comment = text; }
    const std::string& getComment() const { return comment; }
    /// What redo selects again.
    StoredSelection& getSelection() { return selected; }

private:
    ModelBase* document;
    Comments oldComments;
    std::string comment;
    StoredSelection selected;
};

/// Shows and sets the comment of the selected nodes in its Comments panel. It stays
/// the current tool: every selection change, undo and redo refreshes the panel;
/// selecting vertices or edges takes the panel down.
class CommentTool : public Tool
{
public:
    /// The longest comment text (line breaks as CR LF) that one Comment record holds
    /// with its terminating NUL.
    static constexpr size_t MAX_COMMENT_LENGTH = 65535 - 4 - 1;

    CommentTool();
    ~CommentTool() override;

    void selectionChanged() override;
    /// Takes the panel down for vertices, edges or nothing selected; else shows it
    /// filled from the selection.
    void apply() override;
    /// After undo and redo: the panel shows the comments as they are now.
    void afterUndoRedo() override;
    /// True when the tool has a selection set.
    bool canApply() override;

    /// Builds the panel when there is none and shows the selection's comment: the
    /// common comment of the selected nodes, or an empty grey editor when they differ.
    void fillPanel();
    /// Gives the panel's text to every selected node as one command; false when
    /// nothing is selected or no node took it.
    bool applyComment();
    void removePanel();
    /// An edit of the text: "Apply" becomes active, and flashes after the tool's first edit.
    void onTextChanged();

    CommentPanel* getPanel() const { return panel.get(); }
    /// The panel's text (line breaks as line feeds); empty without a panel.
    std::string getText() const;
    /// Replaces the panel's text; nothing without a panel.
    void setText(const std::string& text);

private:
    bool applyPanelText();

    std::unique_ptr<CommentPanel> panel;
    std::unique_ptr<Fl_Text_Buffer> buffer;
    bool flashed = false;
};

#endif
