// -*- c++ -*-
#ifndef ZELK_APP_DISPLAYSWITCHES
#define ZELK_APP_DISPLAYSWITCHES 1

/// The selection mode of the toolbar and the display switches of the Misc menu: what
/// a document hands its viewports (and, for shrinking and vertex numbers, its display).
struct DisplaySwitches
{
    int selectionMode = 0;
    bool snapToGrid = true;
    /// Every polygon shown shrunk toward its centre.
    bool shrinkPolygons = false;
    bool showNormals = false;
    /// Vertex-number labels on the display.
    bool showVertexNumbers = false;
    bool showVerticesLarge = false;
};

#endif
