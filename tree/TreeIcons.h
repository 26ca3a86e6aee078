// -*- c++ -*-
#ifndef ZELK_TREE_TREEICONS
#define ZELK_TREE_TREEICONS 1

#include <vector>

/// The pictures of the hierarchy pane's buttons.
enum class TreeIcon
{
    ArrowUp,
    ArrowDown,
    DoubleChevronLeft,
    ChevronLeft,
    ChevronRight,
    DoubleChevronRight,
    BoxArrowUp,
    BoxArrowDown,
    BoxCrossingArrows,
    LetterZ
};

/// The 25 x 25 RGBA pixels of `icon` (dark strokes on transparency).
std::vector<unsigned char> treeIconPixels(TreeIcon icon);

#endif
