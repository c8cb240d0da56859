// Where the tests find files of the source tree (test data, the build's own scripts).
#pragma once

#include <QString>

namespace orvane::testing {

// `relative` (as "tests/effects/data/x") inside the source tree this test program was built from. Only
// this lookup knows the tree's absolute path: a path in every test's compile command would keep the
// compiler cache of one checkout from serving another.
QString sourcePath(const QString& relative);

} // namespace orvane::testing
