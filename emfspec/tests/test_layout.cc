#include <gtest/gtest.h>
#include "emfspec/layout.h"
namespace emfspec { namespace { TEST(X, Y) {} } }
