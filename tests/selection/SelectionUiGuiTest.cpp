// The "Select By Name" dialog and the "Selections:" list, shown on a (virtual) display.

#include "../support/GuiTestSupport.h"

#include "SelectionTestSupport.h"

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectByNameUi.h>
#include <selection/SelectionList.h>
#include <selection/SoftSelection.h>
#include <selection/SoftSelectionUi.h>

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Value_Input.H>
#include <FL/fl_draw.H>

#include <memory>

// The system's font libraries keep their caches until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libXft.so\n"; }

using namespace seltest;

namespace {

/// Three named quads below an object; the test's hooks make the document current.
struct Document : CatchingHooks
{
    Document()
    {
        auto* o = b.node(b.header, 4);
        for (int i = 0; i < 3; ++i)
        {
            f[i] = b.face(o, {{3.0 * i, 0, 0}, {3.0 * i + 1, 0, 0}, {3.0 * i + 1, 1, 0}, {3.0 * i, 1, 0}});
            f[i]->setName(i == 2 ? "a b" : "f" + std::to_string(i + 1), true);
        }
        model = std::make_unique<SelectionModel>(b.file.get());
        model->build();
    }
    ModelBase* currentDocument() const override { return current ? model.get() : nullptr; }

    displaytest::Builder b;
    fltapi::FaceRecord* f[3];
    std::unique_ptr<SelectionModel> model;
    bool current = true;
};

/// Waits until the window is mapped and drawn (a busy display server may take seconds).
void waitShown(Fl_Window* window)
{
    for (int i = 0; i < 200 && !window->visible(); ++i) Fl::wait(0.05);
    window->redraw();
    Fl::flush();
    for (int i = 0; i < 200 && window->damage(); ++i)
    {
        Fl::wait(0.05);
        Fl::flush();
    }
}

} // namespace

TEST(SelectByNameDialog, OkSelectsTheWholeTextAsOneName)
{
    REQUIRE_DISPLAY();
    Document doc;
    {
        SelectByNameUi ui;
        Fl_Double_Window* window = ui.build();
        EXPECT_STREQ(window->label(), "Select By Name");
        EXPECT_EQ(window->w(), 250);
        EXPECT_EQ(window->h(), 119);
        EXPECT_EQ(ui.caseSensitiveButton->value(), 1);
        EXPECT_EQ(ui.addToSelectionButton->value(), 0);
        window->show();
        ui.nameInput->value("a b");
        waitShown(window);
        zelktest::screenshot(window, "select-by-name");
        ui.okButton->do_callback();
        EXPECT_FALSE(window->shown());
    }
    EXPECT_TRUE(doc.model->selection.isRecordSelected(doc.f[2]));
    EXPECT_EQ(doc.model->history.getUndoList().back()->getScriptText(), "zelk.selectByName(\"a b\", true, false)");

    // An empty name searches (finding nothing, the selection empties); no document: only closes.
    {
        SelectByNameUi ui;
        ui.build()->show();
        ui.okButton->do_callback();
    }
    EXPECT_EQ(doc.model->selection.getNumPrimitives(), 0u);
    doc.current = false;
    const size_t commands = doc.model->history.getUndoList().size();
    {
        SelectByNameUi ui;
        ui.build()->show();
        ui.nameInput->value("f1");
        ui.okButton->do_callback();
    }
    EXPECT_EQ(doc.model->history.getUndoList().size(), commands);
}

TEST(SelectionListWidget, MouseChangesTheSelectionAsOneCommand)
{
    REQUIRE_DISPLAY();
    Document doc;
    Fl_Double_Window window(900, 720);
    auto* list = new SelectionList;
    window.end();
    window.show();
    std::unique_ptr<Selection> all(new FaceSelection(&doc.model->sync, FaceSelection::Records{doc.f[0], doc.f[1], doc.f[2]}));
    doc.model->selection.setSelection(all.get(), false);
    list->setModel(doc.model.get());
    list->setSelectionSet(&doc.model->selection);
    list->setSync(&doc.model->sync);
    list->addRecord("f1", doc.f[0]);
    list->addRecord("f2", doc.f[1]);
    list->addRecord("f3", doc.f[2]);
    list->addRecord("header", doc.b.header);
    EXPECT_EQ(list->getNumSelected(), 4);
    // The browser places its lines when it draws.
    waitShown(&window);

    // Ctrl-click on the second line: that face leaves the selection in one undoable step.
    auto click = [list](int line, int state) {
        fl_font(list->textfont(), list->textsize());
        const int height = fl_height() + 2;
        Fl::e_x = list->x() + 20;
        Fl::e_y = list->y() + Fl::box_dy(list->box()) + (line - 1) * height + height / 2;
        Fl::e_state = state;
        Fl::e_keysym = FL_Button + 1;
        Fl::e_clicks = 0;
        list->handle(FL_PUSH);
        list->handle(FL_RELEASE);
    };
    const size_t commands = doc.model->history.getUndoList().size();
    const int line = 2;
    // While implicit selections are recorded, the change is recorded as the selection it left.
    doc.implicit = true;
    click(line, FL_CTRL);
    doc.implicit = false;
    EXPECT_EQ(doc.model->history.getUndoList().back()->getScriptText(), "zelk.selectByName(\"a b\", \"f1\", true, false)");
    EXPECT_EQ(list->getNumSelected(), 3);
    EXPECT_FALSE(doc.model->selection.isRecordSelected(doc.f[1]));
    EXPECT_EQ(doc.model->history.getUndoList().size(), commands + 1);
    doc.model->history.undo();
    EXPECT_TRUE(doc.model->selection.isRecordSelected(doc.f[1]));

    // The header's line changes its highlight only.
    const size_t before = doc.model->history.getUndoList().size();
    click(4, FL_CTRL);
    EXPECT_EQ(doc.model->history.getUndoList().size(), before);
    // Keyboard changes reach only the highlight.
    list->select(1, 0);
    EXPECT_TRUE(doc.model->selection.isRecordSelected(doc.f[0]));
}

TEST(SoftSelectionPanel, DrivesTheWeightsAndShowsThemAsPointsWhileOnScreen)
{
    REQUIRE_DISPLAY();
    // Outside script mode, where the panel decides when weights are computed.
    struct GuiDocument : Document
    {
        bool isScriptMode() const override { return false; }
    } d;
    SelectionSet& set = d.model->selection;
    SoftSelection& soft = set.getSoftSelection();
    SoftSelectionUi* ui = soft.getPanel();
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(soft.getDisplayGroup()->getNumParents(), 1u) << "beside the highlight in the scene";

    // With the panel hidden nothing is computed: the rebuild waits for the panel.
    soft.setActive(true);
    std::unique_ptr<Selection> first(new FaceSelection(&d.model->sync, FaceSelection::Records{d.f[0]}));
    set.setSelection(first.get(), false);
    set.setPivot(osg::Vec3d(0, 0, 0), 3, true);
    EXPECT_EQ(soft.getNumEntries(), 0u);
    EXPECT_TRUE(soft.isPending());
    soft.setActive(false);

    soft.showPanel();
    waitShown(ui->window);
    EXPECT_FALSE(ui->optionsGroup->active());
    zelktest::click(ui->window, 20, 30); // "Active"
    ASSERT_TRUE(soft.isActive());
    EXPECT_TRUE(ui->optionsGroup->active());
    EXPECT_EQ(soft.getNumEntries(), 4u);
    ui->radiusInput->value(1.0);
    ui->radiusInput->do_callback();
    EXPECT_EQ(soft.getRadius(), 1.0);

    // Corners (0,0), (1,0), (1,1), (0,1) at distances 0, 1, 1.41, 1 from the pivot:
    // one red point at full weight, the others blue.
    osg::Geometry* points = soft.getPointGeometry();
    ASSERT_NE(points, nullptr);
    const auto* positions = static_cast<const osg::Vec3Array*>(points->getVertexArray());
    const auto* colours = static_cast<const osg::Vec4Array*>(points->getColorArray());
    ASSERT_EQ(positions->size(), 4u);
    ASSERT_EQ(colours->size(), 4u);
    for (size_t i = 0; i < positions->size(); ++i)
    {
        const bool atPivot = (*positions)[i].length() < 1e-6;
        EXPECT_EQ((*colours)[i], atPivot ? osg::Vec4(1, 0, 0, 1) : osg::Vec4(0, 0, 1, 1)) << i;
    }
    EXPECT_TRUE(set.isHighlightHidden()) << "the points take the highlight's place";
    EXPECT_EQ(set.getHighlightGroup()->getNodeMask(), 0u);

    // "Square Root" is kind 2; half the radius away weighs sqrt(0.5), between green and yellow.
    ui->radiusInput->value(2.0);
    ui->radiusInput->do_callback();
    ui->weightFunctionChoice->value(2);
    ui->weightFunctionChoice->do_callback();
    EXPECT_EQ(soft.getWeightFunctionName(), "SQUAREROOT");
    EXPECT_NEAR(soft.getWeight(d.f[0]->getVertexList()->getVertex(1)), std::sqrt(0.5), 1e-9);
    ui->weightModeChoice->value(1);
    ui->weightModeChoice->do_callback();
    EXPECT_EQ(soft.getWeightMode(), SoftSelection::WEIGHT_PER_PRIMITIVE);
    EXPECT_EQ(soft.getNumEntries(), 1u) << "one entry for the polygon";
    ui->weightModeChoice->value(0);
    ui->weightModeChoice->do_callback();
    zelktest::screenshot(ui->window, "soft-selection-panel");

    zelktest::click(ui->window, 20, 49); // "Show Visualization" off
    EXPECT_FALSE(soft.getShowVisualization());
    EXPECT_EQ(soft.getPointGeometry(), nullptr);
    EXPECT_EQ(soft.getDisplayGroup()->getNumChildren(), 0u);
    EXPECT_FALSE(set.isHighlightHidden());
    EXPECT_EQ(set.getHighlightGroup()->getNodeMask(), 0xFFFFFFu);
    zelktest::click(ui->window, 20, 49);
    EXPECT_TRUE(set.isHighlightHidden());

    // Hidden again: the points go, the highlight comes back, a change waits.
    soft.hidePanel();
    EXPECT_EQ(soft.getPointGeometry(), nullptr);
    EXPECT_FALSE(set.isHighlightHidden());
    std::unique_ptr<Selection> second(new FaceSelection(&d.model->sync, FaceSelection::Records{d.f[1]}));
    set.setSelection(second.get(), false);
    EXPECT_EQ(soft.getNumEntries(), 0u);
    soft.showPanel();
    waitShown(ui->window);
    EXPECT_EQ(soft.getNumEntries(), 4u) << "showing the panel rebuilds";
    soft.hidePanel();
}
