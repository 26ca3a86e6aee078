// The field tables of the kinds against their panels: the labels scripts find by
// walking a built panel are exactly the labels of the kind's table, each bound to
// a widget of the row's type (a choice with the row's items).
#include <gtest/gtest.h>

#include "PanelLabels.h"

#include <attributes/AttributeFields.h>
#include <attributes/AttributeGui.h>
#include <attributes/AttributePanels.h>
#include <attributes/SwitchAttributeGui.h>
#include <attributes/SwitchMasks.h>

#include <selection/Selection.h>

#include <framework/base/Util.h>

#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <selection/Selection.h>

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Value_Output.H>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

/// The table's labels written as `attrtest::panelLabels` writes the panel's.
std::vector<std::string> tableLabels(const AttributeFieldTable& table)
{
    std::vector<std::string> labels;
    for (const AttributeField& field : table.fields)
    {
        std::string label = field.label;
        if (field.type == AttributeField::SHOWN) label = "[" + label + "]";
        if (field.perLayer) label += " *";
        labels.push_back(label);
    }
    return labels;
}

/// Whether `widget` is what a row of `field`'s type shows its value in.
bool widgetFits(Fl_Widget* widget, const AttributeField& field)
{
    const bool readOnly = dynamic_cast<Fl_Output*>(widget) || dynamic_cast<Fl_Value_Output*>(widget);
    switch (field.type)
    {
    case AttributeField::TEXT:
        return !readOnly && (dynamic_cast<Fl_Input*>(widget) || dynamic_cast<Fl_Text_Editor*>(widget));
    case AttributeField::FLAG: return dynamic_cast<Fl_Check_Button*>(widget) || dynamic_cast<Fl_Round_Button*>(widget);
    case AttributeField::NUMBER: return dynamic_cast<Fl_Value_Input*>(widget) != nullptr;
    case AttributeField::CHOICE:
    {
        auto* choice = dynamic_cast<Fl_Choice*>(widget);
        if (!choice || choice->size() - 1 != static_cast<int>(field.items.size())) return false;
        for (int i = 0; i < choice->size() - 1; ++i)
            if (!choice->text(i) || field.items[static_cast<size_t>(i)] != choice->text(i)) return false;
        return true;
    }
    case AttributeField::SHOWN: return readOnly;
    }
    return false;
}

} // namespace

TEST(AttributeFields, EveryTableHoldsExactlyTheLabelsOfItsPanel)
{
    int tables = 0;
    for (const AttributePanelKind& kind : attributePanelKinds())
    {
        if (!kind.fields) continue;
        ++tables;
        std::unique_ptr<AttributeGui> panel(kind.build());
        ASSERT_NE(panel, nullptr);
        std::vector<std::string> walked = attrtest::panelLabels(*panel);
        std::vector<std::string> rows = tableLabels(*kind.fields);
        std::sort(walked.begin(), walked.end());
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, walked) << "mode " << kind.mode;
        for (const AttributeField& field : kind.fields->fields)
        {
            Fl_Widget* widget = attributes::boundWidget(*panel, field);
            ASSERT_NE(widget, nullptr) << field.label;
            EXPECT_TRUE(widgetFits(widget, field)) << "mode " << kind.mode << ": " << field.label;
            EXPECT_TRUE(field.read != nullptr) << field.label;
            EXPECT_EQ(field.write != nullptr, field.type != AttributeField::SHOWN) << field.label;
        }
    }
    EXPECT_GE(tables, 1);
}

TEST(AttributeFields, TheVertexPanelHasATable)
{
    const AttributePanelKind* vertex = findAttributePanelKind(attributePanelKinds(), VERTEX_MODE, 0);
    ASSERT_NE(vertex, nullptr);
    EXPECT_EQ(vertex->fields, &vertexAttributeFields());
}

// The switch panel's mask bits have a label per row and child: a filled grid's labels
// beyond the table's rows are exactly the bit labels scripts name, each showing its bit.
TEST(AttributeFields, TheSwitchGridsLabelsBeyondItsRowsAreItsBitLabels)
{
    const AttributePanelKind* kind = findAttributePanelKind(attributePanelKinds(), SWITCH_MODE, 0);
    ASSERT_TRUE(kind && kind->fields);
    std::unique_ptr<AttributeGui> built(kind->build());
    auto* panel = dynamic_cast<SwitchAttributeGui*>(built.get());
    ASSERT_NE(panel, nullptr);
    SwitchMaskSet masks;
    masks.children = 3;
    masks.masks = {{true, false, true}, {false, true, true}, {false, false, false}};
    masks.active = 1;
    panel->showMasks(masks);

    std::vector<std::string> bits;
    for (const std::string& label : attrtest::panelLabels(*panel))
        if (!kind->fields->find(label)) bits.push_back(label);
    std::vector<std::string> expected;
    for (int m = 0; m < 3; ++m)
        for (int c = 0; c < 3; ++c) expected.push_back(switchBitLabel(m, c));
    EXPECT_EQ(bits, expected);
    const std::vector<SwitchAttributeGui::MaskRow> rows = panel->maskRows();
    ASSERT_EQ(rows.size(), 3u);
    for (int m = 0; m < 3; ++m)
        for (int c = 0; c < 3; ++c)
        {
            int mask = -1, child = -1;
            Fl_Check_Button* twin = rows[static_cast<size_t>(m)].twins[static_cast<size_t>(c)];
            ASSERT_TRUE(parseSwitchBitLabel(Util::toUpper(AttributeGui::getAttributeLabel(twin)), mask, child));
            EXPECT_EQ(mask, m);
            EXPECT_EQ(child, c);
            EXPECT_EQ(twin->value() != 0, masks.masks[static_cast<size_t>(m)][static_cast<size_t>(c)]);
        }
    // Only the label as the grid writes it is a bit label.
    int mask = 0, child = 0;
    for (const char* other : {"CHILD ENABLED (MASK 01, CHILD 0)", "CHILD ENABLED (MASK 0, CHILD -1)",
                              "CHILD ENABLED (MASK 0,CHILD 0)", "CHILD ENABLED (MASK 0, CHILD 0) ",
                              "CHILD ENABLED (MASK 9999999999, CHILD 0)", "Child Enabled (mask 0, child 0)"})
        EXPECT_FALSE(parseSwitchBitLabel(other, mask, child)) << other;
}

// Faces whose bytes are alike take the agreement of the face before them without their
// rows being read; what lies beyond a face's own bytes (its name, texture layers above
// 0) and a face unlike the one before are still read.
TEST(AttributeFields, AlikeFacesAgreeButNamesLayersAndUnlikeFacesAreRead)
{
    struct Case
    {
        const char* what;
        void (*change)(fltapi::FaceRecord& second, fltapi::FaceRecord& third);
        std::vector<std::string> mixed; ///< "label" or "label@layer"
    };
    const std::vector<Case> cases = {
        {"all alike", [](fltapi::FaceRecord&, fltapi::FaceRecord&) {}, {}},
        {"the last named", [](fltapi::FaceRecord&, fltapi::FaceRecord& third) { third.setName("other", true); },
         {"Name"}},
        {"the last on layer 1",
         [](fltapi::FaceRecord&, fltapi::FaceRecord& third) { third.setTextureIndex(1, 3); },
         {"Texture Index@1"}},
        {"the last hidden", [](fltapi::FaceRecord&, fltapi::FaceRecord& third) { third.setHidden(true); },
         {"Hidden"}},
        {"the second of another colour, the third alike it",
         [](fltapi::FaceRecord& second, fltapi::FaceRecord& third) {
             second.setPrimaryColorIndex(3 * 128 + 127);
             third.setPrimaryColorIndex(3 * 128 + 127);
         },
         {"Primary Color Index", "Primary Color Blue"}},
    };
    const AttributeFieldTable& table = faceAttributeFields();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        osg::ref_ptr<fltapi::FltFile> file = new fltapi::FltFile;
        file->createDefaultRecords();
        file->getColorPalette()->setDefaultColors();
        file->setNameRegistryOn(false);
        std::vector<osg::ref_ptr<fltapi::FaceRecord>> faces;
        std::vector<fltapi::Record*> records;
        for (int i = 0; i < 3; ++i)
        {
            faces.push_back(static_cast<fltapi::FaceRecord*>(file->createRecord(fltapi::FaceRecord::OPCODE)));
            file->getHeader()->addChild(faces.back().get(), true);
            faces.back()->setName("same", true);
            faces.back()->setPrimaryColorIndex(5 * 128 + 127);
            records.push_back(faces.back().get());
        }
        c.change(*faces[1], *faces[2]);
        std::vector<attributes::AgreedRead> reads;
        for (const AttributeField& field : table.fields)
            for (int layer : field.perLayer ? std::vector<int>{0, 1} : std::vector<int>{0})
            {
                attributes::AgreedRead read;
                read.field = &field;
                read.layer = layer;
                reads.push_back(read);
            }
        attributes::readAgreedRows(reads, records);
        std::vector<std::string> mixed;
        for (const attributes::AgreedRead& read : reads)
        {
            // Each as one row read alone gives it.
            bool agreed = false;
            const ScriptValue alone = attributes::readAgreed(*read.field, records, read.layer, &agreed);
            EXPECT_EQ(read.agreed, agreed) << read.field->label << " on layer " << read.layer;
            EXPECT_TRUE(attributes::sameValue(read.value, alone)) << read.field->label;
            if (read.agreed || read.field->type == AttributeField::SHOWN) continue;
            mixed.push_back(std::string(read.field->label) + (read.layer ? "@" + std::to_string(read.layer) : ""));
        }
        std::sort(mixed.begin(), mixed.end());
        std::vector<std::string> expected = c.mixed;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(mixed, expected);
    }
}
