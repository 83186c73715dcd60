// The pair viewer on the real widgets.

#include "tests/ui/form_fixture.h"

namespace velmora::test {
namespace {}  // namespace
}  // namespace velmora::test
