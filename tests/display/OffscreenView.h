// -*- c++ -*-
// A scene drawn into an off-screen buffer of a graphics context on the X display,
// looked at from +Z with an orthographic camera, read back after every frame.
#ifndef ZELK_TESTS_DISPLAY_OFFSCREENVIEW
#define ZELK_TESTS_DISPLAY_OFFSCREENVIEW 1

#include <osg/Image>
#include <osgViewer/Viewer>

namespace displaytest {

struct OffscreenView
{
    /// `left`..`right`, `bottom`..`top`: the part of the XY plane that the view shows.
    OffscreenView(osg::Node* scene, int size, const osg::Vec4& background, double left, double right,
                  double bottom, double top)
    {
        osg::ref_ptr<osg::GraphicsContext::Traits> traits = new osg::GraphicsContext::Traits;
        traits->readDISPLAY();
        traits->setUndefinedScreenDetailsToDefaultScreen();
        traits->width = traits->height = size;
        traits->pbuffer = true;
        traits->doubleBuffer = false;
        context = osg::GraphicsContext::createGraphicsContext(traits.get());
        if (!context)
        {
            traits->pbuffer = false;
            context = osg::GraphicsContext::createGraphicsContext(traits.get());
        }
        if (!context) return;
        viewer.setThreadingModel(osgViewer::Viewer::SingleThreaded);
        osg::Camera* camera = viewer.getCamera();
        camera->setGraphicsContext(context.get());
        camera->setViewport(0, 0, size, size);
        camera->setClearColor(background);
        camera->setProjectionMatrixAsOrtho(left, right, bottom, top, -100, 100);
        camera->setViewMatrixAsLookAt(osg::Vec3d(0, 0, 10), osg::Vec3d(0, 0, 0), osg::Vec3d(0, 1, 0));
        image = new osg::Image;
        image->allocateImage(size, size, 1, GL_RGBA, GL_UNSIGNED_BYTE);
        camera->attach(osg::Camera::COLOR_BUFFER, image.get());
        viewer.setSceneData(scene);
        viewer.realize();
    }
    unsigned contextId() const { return context->getState()->getContextID(); }

    osgViewer::Viewer viewer;
    osg::ref_ptr<osg::GraphicsContext> context;
    osg::ref_ptr<osg::Image> image;
};

} // namespace displaytest

#endif
