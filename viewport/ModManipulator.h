// -*- c++ -*-
#ifndef ZELK_VIEWPORT_MODMANIPULATOR
#define ZELK_VIEWPORT_MODMANIPULATOR 1

#include <osg/Matrixd>
#include <osg/Node>
#include <osg/Quat>
#include <osg/Vec3f>
#include <osg/ref_ptr>
#include <osgGA/CameraManipulator>

class ModelBase;

/// The orbit camera of one viewport: a centre, a distance and a rotation, with a
/// perspective or orthographic projection written straight into the viewport's
/// projection matrix. Mouse drags rotate, pan and zoom; every change redraws the
/// viewports of its model. A change that would make the view or the projection
/// non-finite is not made.
class ModManipulator : public osgGA::CameraManipulator
{
public:
    explicit ModManipulator(ModelBase* model = nullptr);

    bool handle(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& actions) override;
    void setByMatrix(const osg::Matrixd& matrix) override;
    void setByInverseMatrix(const osg::Matrixd& matrix) override;
    osg::Matrixd getMatrix() const override;
    osg::Matrixd getInverseMatrix() const override;
    void setNode(osg::Node* node) override { _node = node; }
    const osg::Node* getNode() const override { return _node.get(); }
    osg::Node* getNode() override { return _node.get(); }

    /// Writes the projection into the matrix handed in by `setProjectionMatrix`.
    void updateProjection();
    /// The matrix the projection is written to (not owned); then updates and redraws.
    void setProjectionMatrix(osg::Matrixd* matrix);
    void setOrthographic(const bool& on);
    bool isOrthographic() const { return _orthographic; }

    float getZoomSensitivity() const { return _zoomSensitivity; }
    /// The sensitivity setters keep the old value when the new one is not finite.
    void setZoomSensitivity(float value);
    float getPanSensitivity() const { return _panSensitivity; }
    void setPanSensitivity(float value);
    float getRotateSensitivity() const { return _rotateSensitivity; }
    void setRotateSensitivity(float value);

    void getViewDirection(osg::Vec3f& out) const;
    void getUpVector(osg::Vec3f& out) const;

    /// Sets all three and redraws; refused (nothing changes) when the view would not be finite.
    void setView(const osg::Vec3f& centre, double distance, const osg::Quat& rotation);
    void setLookAt(const osg::Vec3f& eye, const osg::Vec3f& centre, const osg::Vec3f& up);

    /// One poll of the six-axis input device (`Mouse3D`): its fit key frames the
    /// model in the model's current viewport, its motion moves this camera.
    void handleMouse3D();
    /// One motion step of a six-axis input device.
    void applyMotion(double tx, double ty, double tz, double rx, double ry, double rz, double angle);

    const osg::Vec3f& getCentre() const { return _centre; }
    double getDistance() const { return _distance; }
    const osg::Quat& getRotation() const { return _rotation; }
    /// Changes the distance by a wheel or zoom step and updates the projection;
    /// refused when the result is not finite.
    void zoomBy(double delta);

    void setClipPlanes(double nearPlane, double farPlane);
    double getNearPlane() const { return _nearPlane; }
    double getFarPlane() const { return _farPlane; }
    void setAspect(double aspect);
    double getAspect() const { return _aspect; }
    void setFieldOfView(double degrees);
    double getFieldOfView() const { return _fieldOfView; }
    ModelBase* getModel() const { return _model; }

    /// Rotate sensitivity from the 0..100 preference: radians per normalised unit.
    static float rotateSensitivityFor(int preference);
    /// Pan or zoom sensitivity from the 0..100 preference, when not automatic.
    static float sensitivityFor(int preference);

protected:
    ~ModManipulator() override;

private:
    void redrawAll();
    /// True when the view matrix of the current values is finite.
    bool viewIsFinite() const;

    ModelBase* _model;
    osg::ref_ptr<osg::Node> _node;
    osg::Vec3f _centre;
    osg::Quat _rotation;
    double _distance = 3.0;
    float _rotateSensitivity = 50.0f;
    float _panSensitivity = 50.0f;
    float _zoomSensitivity = 50.0f;
    float _lastX = 0.0f;
    float _lastY = 0.0f;
    bool _orthographic = false;
    osg::Matrixd* _projection = nullptr;
    double _nearPlane = 0.1;
    double _farPlane = 100000.0;
    double _aspect = 1.0;
    double _fieldOfView = 60.0;
};

/// True when all sixteen values are finite.
bool isFiniteMatrix(const osg::Matrixd& matrix);

#endif
