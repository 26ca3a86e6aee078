// -*- c++ -*-
#ifndef ZELK_TOOLS_QUANTIFYTOOL
#define ZELK_TOOLS_QUANTIFYTOOL 1

#include <tools/StoredVertices.h>
#include <tools/ToolWindow.h>

#include <framework/Command.h>
#include <framework/Tool.h>

#include <memory>
#include <set>
#include <string>

class Fl_Button;
class Fl_Double_Window;
class Fl_Group;
class Fl_Value_Input;
class ModelBase;
class QuantifyTool;

/// The Quantify window: the value to snap to and the button that runs the tool.
struct QuantifyToolUi : ToolWindow
{
    explicit QuantifyToolUi(QuantifyTool* tool_) : tool(tool_) {}

    Fl_Double_Window* build();
    void onQuantify();

    QuantifyTool* tool;
    Fl_Group* group = nullptr;
    Fl_Value_Input* value = nullptr;
    Fl_Button* quantify = nullptr;
};

/// Snaps the selected vertices of a document to the nearest multiples of a value:
/// what the tool's button and `zelk.quantify` do.
struct QuantifyOperation
{
    double quantification = 0.0;

    /// Whether the document has a selection to snap.
    static bool canRun(ModelBase& model);
    /// Warns of a value that cannot be snapped to, or of coordinates that would go past
    /// the largest number; otherwise snaps and, with `record`, adds its command to the
    /// document's history. True when any vertex was snapped.
    bool run(ModelBase& model, bool record) const;
};

/// The undoable record of one quantification: undo writes the old coordinates back;
/// redo snaps the same vertices again.
class QuantifyCommand : public Command
{
public:
    QuantifyCommand(ModelBase& model, double quantification);

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    double getQuantification() const { return quantification; }
    transform::StoredVertices& getVertices() { return vertices; }
    std::set<osg::ref_ptr<fltapi::Record>>& getUpdated() { return updated; }

private:
    void updateDisplay();

    ModelBase* model;
    transform::StoredVertices vertices;
    /// The polygons and light points whose vertices were snapped.
    std::set<osg::ref_ptr<fltapi::Record>> updated;
    double quantification;
};

/// Snaps the coordinates of the selected vertices, of both ends of the selected edges
/// and of every vertex below the selected nodes to the nearest multiples of a value,
/// each axis on its own.
class QuantifyTool : public Tool
{
public:
    QuantifyTool();
    ~QuantifyTool() override;

    void apply() override;
    bool canApply() override;

    /// `x` rounded to the nearest multiple of `q`, a half away from zero.
    static double quantify(double x, double q);
    /// Whether `q` can be quantified with: finite and not 0.
    static bool isValidQuantification(double q);

    bool isQuantified() const { return quantified; }
    QuantifyToolUi* getUi() const { return ui.get(); }
    double getQuantification() const;
    void setQuantification(double q);
    void closeWindow();

private:
    std::unique_ptr<QuantifyToolUi> ui;
    bool quantified = false;
};

#endif
