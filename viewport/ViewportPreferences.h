// -*- c++ -*-
#ifndef ZELK_VIEWPORT_VIEWPORTPREFERENCES
#define ZELK_VIEWPORT_VIEWPORTPREFERENCES 1

#include <osg/Vec3f>
#include <osg/Vec4f>

#include <cstdint>
#include <memory>

class Fl_Button;
class Fl_Check_Button;
class Fl_Counter;
class Fl_Double_Window;
class Fl_Group;
class Fl_Tabs;
class Fl_Value_Input;
class Fl_Widget;
class ViewportPreferences;
struct ViewportPreferencesBlock;

/// The "Viewport Preferences" window and the colours it edits: its own copy, which
/// only Apply hands to the preferences.
struct ViewportPreferencesUi
{
    ViewportPreferences* preferences = nullptr;
    osg::Vec3f topColor, bottomColor, innerColor, outerColor;
    osg::Vec4f gridColor, gridAxisColor, normalColor, ambient, diffuse, specular;

    Fl_Double_Window* window = nullptr;
    Fl_Tabs* tabs = nullptr;
    Fl_Group* backgroundTab = nullptr;
    Fl_Button* topButton = nullptr;
    Fl_Button* bottomButton = nullptr;
    Fl_Group* frustumTab = nullptr;
    Fl_Value_Input* nearInput = nullptr;
    Fl_Value_Input* farInput = nullptr;
    Fl_Value_Input* fieldOfViewInput = nullptr;
    Fl_Check_Button* autoNearFarCheck = nullptr;
    Fl_Check_Button* smallFeatureCheck = nullptr;
    Fl_Value_Input* pixelSizeInput = nullptr;
    Fl_Group* lightTab = nullptr;
    Fl_Button* ambientButton = nullptr;
    Fl_Button* diffuseButton = nullptr;
    Fl_Button* specularButton = nullptr;
    Fl_Group* visualCuesTab = nullptr;
    Fl_Button* gridColorButton = nullptr;
    Fl_Button* gridAxisColorButton = nullptr;
    Fl_Value_Input* spacingInput = nullptr;
    Fl_Value_Input* thickLineInput = nullptr;
    Fl_Button* innerColorButton = nullptr;
    Fl_Button* outerColorButton = nullptr;
    Fl_Counter* sizeCounter = nullptr;
    Fl_Button* axesToggles[4] = {};
    Fl_Button* normalColorButton = nullptr;
    Fl_Counter* scaleCounter = nullptr;
    Fl_Check_Button* onlySelectionCheck = nullptr;
    Fl_Check_Button* replicationsCheck = nullptr;
    Fl_Button* defaultsButton = nullptr;
    Fl_Button* applyButton = nullptr;
    Fl_Button* saveButton = nullptr;
    Fl_Button* closeButton = nullptr;
};

/// The display preferences of one viewport: background gradient, view volume,
/// small-feature culling, light colours, grid, large vertices, orientation axes
/// and normals. New viewports start from the copy the settings file keeps.
class ViewportPreferences
{
public:
    /// Defaults, then the stored copy; builds the window (hidden).
    ViewportPreferences();
    ~ViewportPreferences();
    ViewportPreferences(const ViewportPreferences&) = delete;
    ViewportPreferences& operator=(const ViewportPreferences&) = delete;

    /// Opens the window showing the current values.
    void show();
    /// Takes the window's values (correcting the invalid ones) and refreshes every
    /// model's viewports.
    void apply();
    /// Apply, then make these values the stored copy and write the settings file.
    void save();
    /// Every value and the window back to the defaults.
    void setDefaults();
    /// Hides the window; the focus goes back to the current model.
    void close();

    osg::Vec3f getTopColor() const { return _topColor; }
    osg::Vec3f getBottomColor() const { return _bottomColor; }
    osg::Vec4f getGridColor() const { return _gridColor; }
    osg::Vec4f getGridAxisColor() const { return _gridAxisColor; }
    double getGridSpacing() const { return _gridSpacing; }
    int getThickLineNumber() const { return _thickLineNumber; }
    bool getAutoNearFar() const { return _autoNearFar; }
    double getNearClip() const { return _nearClip; }
    double getFarClip() const { return _farClip; }
    double getFieldOfView() const { return _fieldOfView; }
    double getLargeVertexSize() const { return _largeVertexSize; }
    osg::Vec3f getLargeVertexInnerColor() const { return _innerColor; }
    osg::Vec3f getLargeVertexOuterColor() const { return _outerColor; }
    osg::Vec4f getAmbient() const { return _ambient; }
    osg::Vec4f getDiffuse() const { return _diffuse; }
    osg::Vec4f getSpecular() const { return _specular; }
    int getOrientationAxesCorner() const { return _axesCorner; }
    osg::Vec4f getNormalColor() const { return _normalColor; }
    double getNormalScale() const { return _normalScale; }
    bool getNormalsOnlySelection() const { return _normalsOnlySelection; }
    bool getNormalsForReplications() const { return _normalsForReplications; }
    bool getSmallFeatureCulling() const { return _smallFeatureCulling; }
    float getPixelSize() const { return _pixelSize; }

    void setAmbient(const osg::Vec4f& colour);
    void setDiffuse(const osg::Vec4f& colour);
    void setSpecular(const osg::Vec4f& colour);
    /// The grid spacing the viewport was given by other means (its menu); also shown
    /// in the window.
    void setGridSpacing(double spacing);

    /// The values as the settings file keeps them, and back.
    ViewportPreferencesBlock toBlock() const;
    void fromBlock(const ViewportPreferencesBlock& block);

    ViewportPreferencesUi* getUi() const { return _ui.get(); }

    /// Paints a colour button with an RGB colour (FLTK's black for 0, 0, 0).
    static void paintButton(Fl_Button* button, float r, float g, float b);

private:
    void buildWindow();
    void showColors();
    void showValues();

    std::unique_ptr<ViewportPreferencesUi> _ui;
    osg::Vec3f _topColor, _bottomColor;
    osg::Vec4f _gridColor, _gridAxisColor;
    double _gridSpacing;
    int _thickLineNumber;
    bool _autoNearFar;
    double _nearClip, _farClip, _fieldOfView, _largeVertexSize;
    osg::Vec3f _innerColor, _outerColor;
    osg::Vec4f _ambient, _diffuse, _specular;
    int _axesCorner;
    osg::Vec4f _normalColor;
    double _normalScale;
    bool _normalsOnlySelection, _normalsForReplications, _smallFeatureCulling;
    float _pixelSize;
};

#endif
