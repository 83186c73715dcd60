// The window on a real X server: Xvfb started for this program alone, the
// window on Qt's xcb platform, keys pressed through XTest. The X server is
// given to the tests through XServerName().

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "tests/ui/x_server.h"

namespace velmora::test {
namespace {
std::string serverName;
}  // namespace

const std::string& XServerName() {
  return serverName;
}

}  // namespace velmora::test

int main(int argc, char* argv[]) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no server.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  std::unique_ptr<velmora::test::XServer> server;
  try {
    server = std::make_unique<velmora::test::XServer>();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  velmora::test::serverName = server->Name();
  qputenv("DISPLAY", server->Name().c_str());
  qputenv("QT_QPA_PLATFORM", "xcb");
  int code = 0;
  {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    code = RUN_ALL_TESTS();
  }
  return code;
}
