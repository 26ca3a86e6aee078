// -*- c++ -*-
// The tests' answers to what the layers ask of one open document (`ModelBase`),
// of its current palette entries (`CurrentEntriesBase`) and of a tool's handle
// (`ToolGizmo`): the program's own answers are the application's `Model` and
// `CurrentEntries` and the gizmos. A test's document derives from these and
// answers what its test needs.
#ifndef ZELK_TESTS_TESTDOCUMENT
#define ZELK_TESTS_TESTDOCUMENT 1

#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>
#include <framework/Tool.h>

#include <vector>

namespace zelktest {

/// No display, selection, database or palettes; nothing to redraw, nothing is
/// marked modified, the document never closes and has no current parent.
class TestDocument : public ModelBase
{
public:
    Sync* getSync() const override { return nullptr; }
    SelectionSet* getSelectionSet() const override { return nullptr; }
    void redrawViewports() override {}
    void applyCurrentLodState() override {}
    fltapi::FltFile* getFltFile() const override { return nullptr; }
    void setModified(bool) override {}
    bool isModified() const override { return false; }
    LightPointPalette* getLightPointPalette() const override { return nullptr; }
    TexturePalette* getTexturePalette() const override { return nullptr; }
    MaterialPalette* getMaterialPalette() const override { return nullptr; }
    TextureMappingPalette* getTextureMappingPalette() const override { return nullptr; }
    ColorPalette* getColorPalette() const override { return nullptr; }
    ShaderPalette* getShaderPalette() const override { return nullptr; }
    void materialPaletteChanged() override {}
    void textureMappingPaletteChanged(const std::vector<int>&, bool) override {}
    void texturePaletteChanged(const std::vector<int>&, bool) override {}
    void clearShaderPrograms() override {}
    void updateRecord(fltapi::Record*) override {}
    bool isClosing() const override { return false; }
    fltapi::PrimNodeRecord* getCurrentParent() const override { return nullptr; }
    void setCurrentParent(fltapi::PrimNodeRecord*, bool) override {}
    void reloadPalettes() override {}
};

/// Keeps nothing: no current texture, colour, material, mapping, shader or light
/// point animation (-1), full intensity, white packed colour, appearance 0.
class TestCurrentEntries : public CurrentEntriesBase
{
public:
    int getCurrentTexture() const override { return -1; }
    void setCurrentTexture(int, bool) override {}
    void updateCurrentTextureSwatch() override {}
    int getCurrentColorIndex() const override { return -1; }
    void setCurrentColorIndex(int, bool) override {}
    int getCurrentColorIntensity() const override { return 127; }
    void setCurrentColorIntensity(int, bool) override {}
    unsigned int getCurrentPackedColor() const override { return 0xFFFFFFFFu; }
    void setCurrentRgbColor(unsigned int, bool) override {}
    void updateCurrentColorSwatch() override {}
    int getCurrentMaterial() const override { return -1; }
    void setCurrentMaterial(int, bool) override {}
    void updateCurrentMaterialSwatch() override {}
    int getCurrentTextureMapping() const override { return -1; }
    void setCurrentTextureMapping(int, bool) override {}
    void updateCurrentTextureMappingSwatch() override {}
    int getCurrentShader() const override { return -1; }
    void setCurrentShader(int) override {}
    void setCurrentShaderIndex(int index, bool) override { setCurrentShader(index); }
    int getCurrentLightPointAppearanceIndex() const override { return 0; }
    int getCurrentLightPointAnimationIndex() const override { return -1; }
    void setCurrentLightPointAppearanceIndex(int, bool) override {}
    void setCurrentLightPointAnimationIndex(int, bool) override {}
};

/// A handle without gadgets: the mouse finds none.
class TestToolGizmo : public ToolGizmo
{
public:
    osg::Referenced* pickGadgetAt(const osg::Vec3d&, const osg::Vec3d&, const osg::Vec2f&) override { return nullptr; }
    void highlightGadget(osg::Referenced*, bool) override {}
    void pressGadget(osg::Referenced*, const osg::Vec3d&, const osg::Vec3d&, const osg::Vec2f&) override {}
    void dragGadget(osg::Referenced*, const osg::Vec3d&, const osg::Vec3d&, const osg::Vec2f&) override {}
    void releaseGadget(osg::Referenced*, const osg::Vec3d&, const osg::Vec3d&, const osg::Vec2f&) override {}
};

} // namespace zelktest

#endif
