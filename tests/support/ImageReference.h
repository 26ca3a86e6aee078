// -*- c++ -*-
// Comparing a drawn picture with the one kept beside a test, with a tolerance for
// rasterisers that differ on edge pixels. ZELK_WRITE_REFERENCE=1 writes it anew.
#ifndef ZELK_TESTS_IMAGEREFERENCE
#define ZELK_TESTS_IMAGEREFERENCE 1

#include <gtest/gtest.h>

#include <osg/Image>
#include <osgDB/ReadFile>
#include <osgDB/WriteFile>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace zelktest {

/// Fails the test when `image` differs from the picture at `reference`: a few
/// pixels may differ a lot, the rest barely. Skips after writing it when asked to.
inline void expectLikeReference(const osg::Image& image, const std::string& reference)
{
    if (std::getenv("ZELK_WRITE_REFERENCE"))
    {
        ASSERT_TRUE(osgDB::writeImageFile(image, reference));
        GTEST_SKIP() << "reference written to " << reference;
    }
    osg::ref_ptr<osg::Image> expected = osgDB::readRefImageFile(reference);
    ASSERT_TRUE(expected.valid()) << "cannot read " << reference;
    const int w = image.s(), h = image.t();
    ASSERT_EQ(expected->s(), w);
    ASSERT_EQ(expected->t(), h);
    int far = 0;
    double total = 0.0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const osg::Vec4 a = image.getColor(x, y);
            const osg::Vec4 b = expected->getColor(x, y);
            const float d = std::max({std::abs(a.r() - b.r()), std::abs(a.g() - b.g()), std::abs(a.b() - b.b())});
            total += d;
            if (d > 0.1f) ++far;
        }
    EXPECT_LT(far, w * h / 100) << "pixels far from the reference";
    EXPECT_LT(total / (w * h), 0.01) << "mean difference from the reference";
}

} // namespace zelktest

#endif
