// The "Light Point Palette" window on a real (virtual) display: its pages show the
// current entries, every edit on a page is one undo step that gives back the
// palette records byte for byte, and each window keeps its own menu states.
#include <support/GuiTestSupport.h>

#include "PaletteTestSupport.h"
#include <support/PreviewImages.h>

#include <palettes/LightPointAttributeCommand.h>
#include <palettes/LightPointPalette.h>
#include <palettes/LightPointPaletteUi.h>
#include <palettes/TexturePalette.h>

#include <support/TestSupport.h>

#include <fltapi/MorePaletteRecords.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/Fl_Value_Input.H>
#include <FL/x.H>

#include <functional>
#include <memory>
#include <map>
#include <string>
#include <vector>

namespace {

using Appearance = fltapi::LightPointAppearancePaletteRecord;
using Animation = fltapi::LightPointAnimationPaletteRecord;
using Bytes = std::vector<unsigned char>;

template <typename R>
R* addLightPointEntry(fltapi::FltFile* db, int index, const std::string& name)
{
    osg::ref_ptr<R> record = static_cast<R*>(db->createRecord(R::OPCODE));
    record->setIndex(index);
    record->setTextField(8, R::NAME_WIDTH, name);
    // Where files keep them: after the colour palette and the other light point palette records.
    fltapi::HeaderRecord* header = db->getHeader();
    fltapi::Record* after = header->getLastChildWithOpcode(fltapi::LightPointAnimationPaletteRecord::OPCODE);
    if (!after) after = header->getLastChildWithOpcode(fltapi::LightPointAppearancePaletteRecord::OPCODE);
    if (!after) after = header->getFirstChildWithOpcode(32);
    header->insertChildAfter(record.get(), after);
    return record.get();
}

/// The window's hooks: not in script mode, so the pages are shown.
class WindowModeHooks : public MessageHooks
{
public:
    bool isScriptMode() const override { return false; }
};

/// A database with appearances 0 and 3 and animations 0 (three sequence states) and
/// 2 (none), with a palette over it.
struct LightPointFixture
{
    WindowModeHooks hooks;
    osg::ref_ptr<fltapi::FltFile> db = newDatabase();
    TestModel model{db.get()};
    Appearance* plain = nullptr;
    Appearance* runway = nullptr;
    Animation* beacon = nullptr;
    Animation* steady = nullptr;
    std::unique_ptr<LightPointPalette> palette;
    LightPointPaletteUi* ui = nullptr;

    LightPointFixture()
    {
        // As in the program, whose main window opened the display.
        if (std::getenv("DISPLAY")) fl_open_display();
        db->getColorPalette()->setDefaultColors();
        // Only the entries made here (a new database has a default appearance 0).
        fltapi::HeaderRecord* header = db->getHeader();
        header->removeChildRefs(header->getChildrenWithOpcode(Appearance::OPCODE));
        header->removeChildRefs(header->getChildrenWithOpcode(Animation::OPCODE));
        plain = addLightPointEntry<Appearance>(db.get(), 0, "appearance0");
        runway = addLightPointEntry<Appearance>(db.get(), 3, "runway edge");
        runway->setDisplayMode(1);
        runway->setFeatureId(7);
        runway->setSurfaceMaterialCode(21);
        runway->setIntensity(0.75f);
        runway->setBackColor(448);
        runway->setUseBackColor(true);
        runway->setDisplayInDaylight(true);
        runway->setDirectionality(2);
        runway->setHorizontalLobeAngle(45.0f);
        runway->setQuality(2);
        runway->setRandomizeIntensity(3);
        runway->setFading(false);
        runway->setFogPunch(true);
        runway->setActualSize(0.25f);
        runway->setLodScale(1.5f);
        runway->setTexturePatternIndex(4);
        beacon = addLightPointEntry<Animation>(db.get(), 0, "beacon");
        beacon->setAnimationType(3);
        beacon->setPeriod(2.0f);
        beacon->setRotationAxis(osg::Vec3f(0.0f, 1.0f, 0.5f));
        beacon->setRotating(true);
        beacon->setWordRate(12);
        beacon->setMorseCodeString("SOS\nOK");
        beacon->resizeSequences(3, -1);
        for (int i = 0; i < 3; ++i)
        {
            beacon->setSequenceState(i, i);
            beacon->setSequenceDuration(i, 0.5f * float(i + 1));
            beacon->setSequenceColor(i, (10 + i) * 128 + 100);
        }
        steady = addLightPointEntry<Animation>(db.get(), 2, "steady");
        steady->resizeSequences(0, -1);
        db->resetLightPointPalettes();
        palette.reset(new LightPointPalette(&model));
        ui = palette->getUi();
        palette->updateLists();
    }

    /// Every light point palette record of the header, as bytes, in child order.
    std::vector<Bytes> paletteBytes() const
    {
        std::vector<Bytes> out;
        fltapi::HeaderRecord* header = db->getHeader();
        for (int i = 0; i < header->getNumChildren(); ++i)
        {
            fltapi::Record* child = header->getChild(i);
            if (child->isOpcode(Appearance::OPCODE) || child->isOpcode(Animation::OPCODE))
                out.push_back(LightPointAttributeCommand::bytesOf(child));
        }
        return out;
    }

    void showAnimations()
    {
        ui->animationButton->value(1);
        ui->animationButton->do_callback();
    }
};

int choiceItems(const Fl_Choice* choice) { return choice->size() > 0 ? choice->size() - 1 : 0; }

std::string lightPointListLine(Fl_Hold_Browser* list, int line) { return list->text(line) ? list->text(line) : ""; }

std::string morseEditorText(Fl_Text_Editor* editor)
{
    char* text = editor->buffer()->text();
    std::string out = text;
    free(text);
    return out;
}

TEST(LightPointPaletteGuiTest, AppearancePageShowsTheCurrentEntry)
{
    LightPointFixture f;
    ASSERT_TRUE(f.palette->setCurrentAppearance(3));
    LightPointPaletteUi* ui = f.ui;
    EXPECT_STREQ(ui->appearanceName->value(), "runway edge");
    EXPECT_EQ(ui->displayMode->value(), 1);
    EXPECT_EQ(ui->featureId->value(), 7);
    EXPECT_EQ(ui->surfaceMaterialCode->value(), 21);
    EXPECT_EQ(ui->frontIntensity->value(), 0.75);
    EXPECT_EQ(ui->backColorIndex->value(), 3);
    EXPECT_EQ(ui->backColorIntensity->value(), 64);
    EXPECT_TRUE(ui->backColorCheck->value());
    EXPECT_TRUE(ui->backColorIndex->active());
    EXPECT_TRUE(ui->displayInDaylight->value());
    EXPECT_EQ(ui->directionalType->value(), 2);
    EXPECT_EQ(ui->horizontalLobeAngle->value(), 45);
    EXPECT_EQ(ui->quality->value(), 2);
    EXPECT_EQ(ui->randomizeIntensity->value(), 3);
    EXPECT_FALSE(ui->fading->value());
    EXPECT_TRUE(ui->fogPunch->value());
    EXPECT_EQ(ui->actualSize->value(), 0.25);
    EXPECT_EQ(ui->lodScale->value(), 1.5);
    EXPECT_EQ(ui->textureIndex->value(), 4);
    EXPECT_STREQ(ui->appearanceIndexOutput->value(), "3");
    EXPECT_TRUE(ui->appearancePage->visible());
    EXPECT_FALSE(ui->animationPage->visible());

    // One line per entry, "index. name", the current one selected.
    f.palette->updateLists();
    ASSERT_EQ(ui->appearanceList->size(), 2);
    EXPECT_EQ(lightPointListLine(ui->appearanceList, 1), "0. appearance0");
    EXPECT_EQ(lightPointListLine(ui->appearanceList, 2), "3. runway edge");
    EXPECT_EQ(ui->appearanceList->value(), 2);
    EXPECT_EQ(lightPointListLine(ui->animationList, 1), "0. beacon");
    EXPECT_EQ(lightPointListLine(ui->animationList, 2), "2. steady");

    // Without a back colour the fields and swatch are off and the swatch is plain.
    f.plain->setUseBackColor(false);
    ASSERT_TRUE(f.palette->setCurrentAppearance(0));
    EXPECT_EQ(ui->appearanceList->value(), 1); // the list follows the current entry at once
    f.palette->updateLists();
    EXPECT_FALSE(ui->backColorCheck->value());
    EXPECT_FALSE(ui->backColorIndex->active());
    EXPECT_FALSE(ui->backColorSwatch->active());
    EXPECT_EQ(ui->backColorSwatch->color(), FL_BACKGROUND_COLOR);
    EXPECT_EQ(ui->appearanceList->value(), 1);
}

TEST(LightPointPaletteGuiTest, AnimationPageShowsTheCurrentEntryAndItsSequenceStates)
{
    LightPointFixture f;
    LightPointPaletteUi* ui = f.ui;
    // The animation button switches the kind shown: lists, pages and the other button follow.
    f.showAnimations();
    ASSERT_TRUE(f.palette->setCurrentAnimation(0));
    EXPECT_FALSE(ui->appearanceButton->value());
    EXPECT_TRUE(ui->animationList->active());
    EXPECT_FALSE(ui->appearanceList->active());
    EXPECT_FALSE(ui->appearancePage->visible());
    EXPECT_TRUE(ui->animationPage->visible());

    EXPECT_STREQ(ui->animationName->value(), "beacon");
    EXPECT_EQ(ui->animationType->value(), 3);
    EXPECT_EQ(ui->period->value(), 2);
    EXPECT_EQ(ui->rotationI->value(), 0);
    EXPECT_EQ(ui->rotationJ->value(), 1);
    EXPECT_EQ(ui->rotationK->value(), 0.5);
    EXPECT_TRUE(ui->rotating->value());
    EXPECT_FALSE(ui->flashing->value());
    EXPECT_EQ(ui->wordRate->value(), 12);
    EXPECT_EQ(morseEditorText(ui->morseCode), "SOS\nOK");

    // "Sequence Number:" lists the states and shows state 0; choosing "2" shows state 2.
    Fl_Choice* numbers = ui->sequenceNumberChoice;
    ASSERT_EQ(choiceItems(numbers), 3);
    EXPECT_STREQ(numbers->text(2), "2");
    EXPECT_EQ(numbers->value(), 0);
    EXPECT_TRUE(numbers->active());
    EXPECT_TRUE(ui->sequenceGroup->active());
    EXPECT_EQ(ui->sequenceState->value(), 0);
    EXPECT_EQ(ui->sequenceDuration->value(), 0.5);
    EXPECT_EQ(ui->colorChangeIndex->value(), 10);
    EXPECT_EQ(ui->colorChangeIntensity->value(), 100);
    numbers->value(2);
    numbers->do_callback();
    EXPECT_EQ(ui->sequenceState->value(), 2);
    EXPECT_EQ(ui->sequenceDuration->value(), 1.5);
    EXPECT_EQ(ui->colorChangeIndex->value(), 12);

    // An animation without states leaves the choice and the state group off; edits there store nothing.
    ASSERT_TRUE(f.palette->setCurrentAnimation(2));
    EXPECT_EQ(choiceItems(numbers), 0);
    EXPECT_FALSE(numbers->active());
    EXPECT_FALSE(ui->sequenceGroup->active());
    const std::vector<Bytes> before = f.paletteBytes();
    ui->sequenceDuration->value(9);
    ui->sequenceDuration->do_callback();
    EXPECT_EQ(f.paletteBytes(), before);
    EXPECT_TRUE(f.model.history.getUndoList().empty());

    // Back to appearances: the appearance page again.
    ui->appearanceButton->value(1);
    ui->appearanceButton->do_callback();
    EXPECT_FALSE(ui->animationButton->value());
    EXPECT_TRUE(ui->appearancePage->visible() || f.palette->getCurrentAppearance() < 0);
    EXPECT_FALSE(ui->animationPage->visible());
}

/// One edit of a page: what it does to the widgets, then what the record must hold.
struct LightPointEdit
{
    const char* what;
    bool animation;
    int entry;
    std::function<void(LightPointPaletteUi*)> change;
    std::function<void(LightPointFixture&)> check;
    const char* scriptLine;
};

void setLightPointNumber(Fl_Value_Input* field, double value)
{
    field->value(value);
    field->do_callback();
}
void setLightPointCheck(Fl_Check_Button* check, bool on)
{
    check->value(on);
    check->do_callback();
}
void setLightPointChoice(Fl_Choice* choice, int position)
{
    choice->value(position);
    choice->do_callback();
}

TEST(LightPointPaletteGuiTest, EachEditIsOneUndoStepThatRestoresTheRecordsByteForByte)
{
    const std::vector<LightPointEdit> edits = {
        {"feature id", false, 3, [](LightPointPaletteUi* ui) { setLightPointNumber(ui->featureId, 12); },
         [](LightPointFixture& f) { EXPECT_EQ(f.runway->getFeatureId(), 12); },
         "zelk.applyLightPointAppearanceAttributes(3, \"Feature ID\", 12)"},
        {"back colour 3/64", false, 0,
         [](LightPointPaletteUi* ui) {
             ui->backColorIndex->value(3);
             ui->backColorIntensity->value(64);
             ui->backColorIntensity->do_callback();
         },
         [](LightPointFixture& f) { EXPECT_EQ(f.plain->getBackColor(), 448); }, nullptr},
        {"back colour none", false, 3, [](LightPointPaletteUi* ui) { setLightPointNumber(ui->backColorIndex, -1); },
         [](LightPointFixture& f) {
             EXPECT_EQ(f.runway->getBackColor(), -1);
             f.palette->updateAppearanceWindow();
             EXPECT_EQ(f.ui->backColorIndex->value(), -1);
             EXPECT_EQ(f.ui->backColorIntensity->value(), 127);
         },
         "zelk.applyLightPointAppearanceAttributes(3, \"Back Color Index\", -1)"},
        {"back colour off", false, 3, [](LightPointPaletteUi* ui) { setLightPointCheck(ui->backColorCheck, false); },
         [](LightPointFixture& f) {
             EXPECT_FALSE(f.runway->getUseBackColor());
             EXPECT_EQ(f.runway->getBackColor(), 448);
             EXPECT_FALSE(f.ui->backColorIndex->active());
             EXPECT_EQ(f.ui->backColorSwatch->color(), FL_BACKGROUND_COLOR);
         },
         "zelk.applyLightPointAppearanceAttributes(3, \"Back Color Enabled\", false)"},
        {"fading on", false, 0, [](LightPointPaletteUi* ui) { setLightPointCheck(ui->fading, true); },
         [](LightPointFixture& f) { EXPECT_EQ(f.plain->getField<int32_t>(296), 0); }, nullptr},
        {"fog punch off", false, 3, [](LightPointPaletteUi* ui) { setLightPointCheck(ui->fogPunch, false); },
         [](LightPointFixture& f) { EXPECT_EQ(f.runway->getField<int32_t>(300), 1); }, nullptr},
        {"quality high", false, 0, [](LightPointPaletteUi* ui) { setLightPointChoice(ui->quality, 2); },
         [](LightPointFixture& f) { EXPECT_EQ(f.plain->getQuality(), 2); },
         "zelk.applyLightPointAppearanceAttributes(0, \"Quality\", \"High\")"},
        {"randomize off", false, 3, [](LightPointPaletteUi* ui) { setLightPointChoice(ui->randomizeIntensity, 0); },
         [](LightPointFixture& f) { EXPECT_EQ(f.runway->getRandomizeIntensity(), 0); }, nullptr},
        {"name", false, 3,
         [](LightPointPaletteUi* ui) {
             ui->appearanceName->value("taxi \"blue\"");
             ui->appearanceName->do_callback();
         },
         [](LightPointFixture& f) {
             EXPECT_EQ(f.runway->getName(), "taxi \"blue\"");
             EXPECT_EQ(lightPointListLine(f.ui->appearanceList, 2), "3. taxi \"blue\"");
         },
         "zelk.applyLightPointAppearanceAttributes(3, \"Name\", \"taxi \\\"blue\\\"\")"},
        {"texture index", false, 3, [](LightPointPaletteUi* ui) { setLightPointNumber(ui->textureIndex, -1); },
         [](LightPointFixture& f) { EXPECT_EQ(f.runway->getTexturePatternIndex(), -1); }, nullptr},
        {"word rate 2.9", true, 0, [](LightPointPaletteUi* ui) { setLightPointNumber(ui->wordRate, 2.9); },
         [](LightPointFixture& f) {
             EXPECT_EQ(f.beacon->getWordRate(), 2);
             EXPECT_EQ(f.ui->wordRate->value(), 2);
         },
         nullptr},
        {"only rotating", true, 2, [](LightPointPaletteUi* ui) { setLightPointCheck(ui->rotating, true); },
         [](LightPointFixture& f) {
             EXPECT_TRUE(f.steady->getRotating());
             EXPECT_FALSE(f.steady->getFlashing());
             EXPECT_FALSE(f.steady->getRotateCounterClockwise());
         },
         "zelk.applyLightPointAnimationAttributes(2, \"Rotating\", true)"},
        {"rotation axis k", true, 0, [](LightPointPaletteUi* ui) { setLightPointNumber(ui->rotationK, -2); },
         [](LightPointFixture& f) { EXPECT_EQ(f.beacon->getRotationAxis(), osg::Vec3f(0, 1, -2)); },
         "zelk.applyLightPointAnimationAttributes(0, \"Rotation Axis k\", -2)"},
        {"morse code", true, 0,
         [](LightPointPaletteUi* ui) {
             ui->morseCode->buffer()->text("CQ\r\nDX");
             ui->morseCode->do_callback();
         },
         [](LightPointFixture& f) { EXPECT_EQ(f.beacon->getMorseCodeString(), "CQ\r\nDX"); },
         "zelk.applyLightPointAnimationAttributes(0, \"Morse Code\", \"CQ\\nDX\")"},
        {"sequence colour of state 1", true, 0,
         [](LightPointPaletteUi* ui) {
             setLightPointChoice(ui->sequenceNumberChoice, 1);
             ui->colorChangeIndex->value(5);
             ui->colorChangeIntensity->value(127);
             ui->colorChangeIntensity->do_callback();
         },
         [](LightPointFixture& f) {
             EXPECT_EQ(f.beacon->getSequenceColor(1), 767);
             EXPECT_EQ(f.beacon->getSequenceColor(0), 10 * 128 + 100);
             EXPECT_EQ(f.beacon->getSequenceColor(2), 12 * 128 + 100);
         },
         "zelk.applyLightPointAnimationAttributes(0, \"Color Change Index (sequence 1)\", 5, "
         "\"Color Change Intensity (sequence 1)\", 127)"},
        {"sequence state", true, 0,
         [](LightPointPaletteUi* ui) {
             setLightPointChoice(ui->sequenceNumberChoice, 2);
             setLightPointChoice(ui->sequenceState, 0);
         },
         [](LightPointFixture& f) {
             EXPECT_EQ(f.beacon->getSequenceState(2), 0);
             EXPECT_EQ(f.beacon->getSequenceState(1), 1);
         },
         "zelk.applyLightPointAnimationAttributes(0, \"State (sequence 2)\", \"On\")"},
    };
    for (const LightPointEdit& edit : edits)
    {
        SCOPED_TRACE(edit.what);
        LightPointFixture f;
        if (edit.animation)
        {
            f.showAnimations();
            ASSERT_TRUE(f.palette->setCurrentAnimation(edit.entry));
        }
        else
            ASSERT_TRUE(f.palette->setCurrentAppearance(edit.entry));
        f.model.modified = false;
        const std::vector<Bytes> before = f.paletteBytes();

        edit.change(f.ui);
        ASSERT_EQ(f.model.history.getUndoList().size(), 1u);
        edit.check(f);
        EXPECT_TRUE(f.model.modified);
        const Command* command = f.model.history.getUndoList().back().get();
        EXPECT_EQ(command->getName(), edit.animation ? "Apply Light Point Animation Attributes"
                                                     : "Apply Light Point Appearance Attributes");
        if (edit.scriptLine) EXPECT_EQ(command->getScriptText(), edit.scriptLine);
        const std::vector<Bytes> after = f.paletteBytes();
        EXPECT_NE(after, before);

        f.model.history.undo();
        EXPECT_EQ(f.paletteBytes(), before);
        f.model.history.redo();
        EXPECT_EQ(f.paletteBytes(), after);
        f.model.history.undo();
        EXPECT_EQ(f.paletteBytes(), before);
    }
}

TEST(LightPointPaletteGuiTest, UndoShowsTheRestoredValueAndUnchangedWriteBacksLeaveNoCommand)
{
    LightPointFixture f;
    ASSERT_TRUE(f.palette->setCurrentAppearance(3));
    // A write-back with nothing changed leaves no trace.
    f.ui->featureId->do_callback();
    EXPECT_TRUE(f.model.history.getUndoList().empty());

    setLightPointNumber(f.ui->featureId, 12);
    // Another entry is shown when the edit is undone: the edited one comes back.
    ASSERT_TRUE(f.palette->setCurrentAppearance(0));
    f.model.history.undo();
    EXPECT_EQ(f.palette->getCurrentAppearance(), 3);
    EXPECT_EQ(f.ui->featureId->value(), 7);
    EXPECT_EQ(f.runway->getFeatureId(), 7);

    // A quality the choice has no item for is shown as none and kept by other edits.
    f.runway->setQuality(3);
    ASSERT_TRUE(f.palette->setCurrentAppearance(3));
    EXPECT_EQ(f.ui->quality->value(), -1);
    setLightPointNumber(f.ui->surfaceMaterialCode, 5);
    EXPECT_EQ(f.runway->getQuality(), 3);
    EXPECT_EQ(f.model.history.getUndoList().back()->getScriptText(),
              "zelk.applyLightPointAppearanceAttributes(3, \"Surface Material Code\", 5)");
}

TEST(LightPointPaletteGuiTest, SequenceTabButtonsAddAndRemoveStatesAsUndoSteps)
{
    LightPointFixture f;
    f.showAnimations();
    ASSERT_TRUE(f.palette->setCurrentAnimation(0));
    // "Add" and "Remove" are the two plain buttons of the Sequence tab, after its state group.
    Fl_Group* sequenceTab = f.ui->sequenceGroup->parent();
    Fl_Button* add = nullptr;
    Fl_Button* remove = nullptr;
    for (int i = 0; i < sequenceTab->children(); ++i)
    {
        Fl_Widget* child = sequenceTab->child(i);
        if (child->label() && std::string(child->label()) == "Add") add = static_cast<Fl_Button*>(child);
        if (child->label() && std::string(child->label()) == "Remove") remove = static_cast<Fl_Button*>(child);
    }
    ASSERT_NE(add, nullptr);
    ASSERT_NE(remove, nullptr);
    const std::vector<Bytes> before = f.paletteBytes();

    add->do_callback();
    EXPECT_EQ(f.beacon->getNumSequences(), 4);
    EXPECT_EQ(choiceItems(f.ui->sequenceNumberChoice), 4);
    EXPECT_EQ(f.ui->sequenceNumberChoice->value(), 3);
    EXPECT_EQ(f.ui->colorChangeIntensity->value(), 127);
    EXPECT_EQ(f.model.history.getUndoList().size(), 1u);
    f.model.history.undo();
    EXPECT_EQ(f.paletteBytes(), before);

    fltapi::Record* beacon = f.palette->getAnimation(0);
    ASSERT_NE(beacon, nullptr);
    setLightPointChoice(f.ui->sequenceNumberChoice, 1);
    remove->do_callback();
    ASSERT_EQ(f.palette->getNumSequenceStates(0), 2);
    EXPECT_EQ(f.palette->getAnimation(0)->getSequenceColor(1), 12 * 128 + 100);
    f.model.history.undo();
    EXPECT_EQ(f.paletteBytes(), before);
}

TEST(LightPointPaletteGuiTest, TextureButtonShowsThePreviewOfTheTextureIndex)
{
    /// A document whose texture palette holds texture 4, a small grey image.
    struct TexturedModel : TestModel
    {
        using TestModel::TestModel;
        TexturePalette* getTexturePalette() const override { return textures; }
        TexturePalette* textures = nullptr;
    };
    WindowModeHooks hooks;
    if (std::getenv("DISPLAY")) fl_open_display();
    zelktest::TempDir dir;
    const std::string image = dir.file("lamp.png");
    ASSERT_TRUE(writeImage(image, 8, 4, 90));
    osg::ref_ptr<fltapi::FltFile> db = newDatabase(dir.file("lights.flt"));
    addTextureRecord(db.get(), 4, image);
    Appearance* appearance = addLightPointEntry<Appearance>(db.get(), 0, "lamp");
    appearance->setTexturePatternIndex(4);
    TexturedModel model(db.get());
    TexturePalette textures(&model);
    textures.reload(false);
    model.textures = &textures;
    LightPointPalette palette(&model);
    LightPointPaletteUi* ui = palette.getUi();

    ASSERT_TRUE(palette.setCurrentAppearance(0));
    Fl_Image* preview = ui->textureButton->image();
    ASSERT_NE(preview, nullptr);
    // The texture palette's preview: the image's own size, as it is smaller than 64.
    EXPECT_EQ(preview->w(), 8);
    EXPECT_EQ(preview->h(), 4);
    EXPECT_EQ(static_cast<unsigned char>(preview->data()[0][0]), 90);
    ASSERT_NE(ui->textureButton->tooltip(), nullptr);
    EXPECT_EQ(std::string(ui->textureButton->tooltip()), image);

    // Wide, BGR, 16-bit and DXT textures are shown too, with their aspect.
    int wide = -1;
    for (const zelktest::PreviewImageCase& c : zelktest::previewImageCases())
    {
        const std::string path = zelktest::writePreviewImage(dir.path(), c);
        ASSERT_FALSE(path.empty()) << c.name;
        const int index = textures.loadTexture(path, false);
        ASSERT_GE(index, 0) << c.name;
        if (wide < 0) wide = index;
        // A driver that decodes no DXT textures shows none anywhere.
        std::shared_ptr<std::vector<unsigned char>> pixels;
        if (zelktest::isCompressedCase(c) &&
            !std::unique_ptr<Fl_RGB_Image>(TexturePalette::makeFlImage(textures.getImage(index), pixels)))
            continue;
        setLightPointNumber(ui->textureIndex, index);
        Fl_Image* shown = ui->textureButton->image();
        ASSERT_NE(shown, nullptr) << c.name;
        EXPECT_EQ(shown->w(), c.previewWidth) << c.name;
        EXPECT_EQ(shown->h(), c.previewHeight) << c.name;
        EXPECT_NEAR(static_cast<unsigned char>(shown->data()[0][0]), c.red, 1) << c.name;
        ASSERT_NE(ui->textureButton->tooltip(), nullptr) << c.name;
        EXPECT_EQ(std::string(ui->textureButton->tooltip()), path) << c.name;
    }
    if (std::getenv("DISPLAY"))
    {
        setLightPointNumber(ui->textureIndex, wide);
        // The tab that holds the button (its frame's group) in front.
        Fl_Group* misc2 = ui->textureButton->parent()->parent();
        if (Fl_Tabs* tabs = dynamic_cast<Fl_Tabs*>(misc2->parent())) tabs->value(misc2);
        ui->window->show();
        ui->window->wait_for_expose();
        Fl::flush();
        zelktest::screenshot(ui->window, "light-point-texture-preview");
        ui->window->hide();
    }

    // An index without a texture leaves the button without image and tooltip.
    setLightPointNumber(ui->textureIndex, 9);
    EXPECT_EQ(ui->textureButton->image(), nullptr);
    EXPECT_EQ(ui->textureButton->tooltip(), nullptr);
    EXPECT_EQ(appearance->getTexturePatternIndex(), 9);
}

TEST(LightPointPaletteGuiTest, TwoWindowsKeepTheirOwnMenuStates)
{
    LightPointFixture a;
    osg::ref_ptr<fltapi::FltFile> empty = newDatabase("b.flt");
    TestModel model(empty.get());
    LightPointPalette other(&model);
    LightPointPaletteUi* b = other.getUi();

    ASSERT_TRUE(a.palette->setCurrentAppearance(3));
    EXPECT_TRUE(a.ui->areEntryItemsActive());
    EXPECT_FALSE(b->areEntryItemsActive());
    EXPECT_NE(a.ui->removeItem, b->removeItem);
    other.setCurrentAppearance(-1);
    EXPECT_TRUE(a.ui->areEntryItemsActive());
    EXPECT_FALSE(b->areEntryItemsActive());
    a.palette->setCurrentAppearance(-1);
    ASSERT_TRUE(other.setCurrentAppearance(-1));
    EXPECT_FALSE(a.ui->areEntryItemsActive());
    ASSERT_TRUE(a.palette->setCurrentAppearance(0));
    EXPECT_TRUE(a.ui->areEntryItemsActive());
    EXPECT_FALSE(b->areEntryItemsActive());
}

TEST(LightPointPaletteGuiTest, ListClicksAndScreenshotsOfEveryPage)
{
    REQUIRE_DISPLAY();
    LightPointFixture f;
    ASSERT_TRUE(f.palette->setCurrentAppearance(3));
    f.palette->updateLists();
    Fl_Double_Window* window = f.ui->window;
    window->position(40, 40);
    window->show();
    window->wait_for_expose();
    Fl::flush();

    // A click on the first line of the appearance list makes appearance 0 current.
    zelktest::click(window, 60, f.ui->appearanceList->y() + 8);
    EXPECT_EQ(f.palette->getCurrentAppearance(), 0);
    ASSERT_TRUE(f.palette->setCurrentAppearance(3));

    const auto shootTabs = [&](Fl_Group* page, const std::string& prefix) {
        Fl_Tabs* tabs = static_cast<Fl_Tabs*>(page->child(0));
        for (int i = 0; i < tabs->children(); ++i)
        {
            tabs->value(tabs->child(i));
            std::string name = prefix + "-" + tabs->child(i)->label();
            for (char& c : name)
                if (c == ' ') c = '-';
            zelktest::screenshot(window, name.c_str());
            EXPECT_TRUE(tabs->child(i)->visible());
        }
        tabs->value(tabs->child(0));
    };
    shootTabs(f.ui->appearancePage, "lpp-appearance");
    // The animation list is clicked after the animation button, as a user would.
    zelktest::click(window, f.ui->animationButton->x() + 8, f.ui->animationButton->y() + 10);
    EXPECT_FALSE(f.ui->appearanceButton->value());
    zelktest::click(window, 60, f.ui->animationList->y() + 8);
    EXPECT_EQ(f.palette->getCurrentAnimation(), 0);
    setLightPointChoice(f.ui->sequenceNumberChoice, 1);
    shootTabs(f.ui->animationPage, "lpp-animation");
    window->hide();
}

} // namespace
