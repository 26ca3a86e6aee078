#include <display/OsgBoundingSphereVisitor>
#include <display/PickShape>
#include <display/Sync>

#include <gtest/gtest.h>

TEST(Dummy, Builds) {}
