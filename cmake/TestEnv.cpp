// Linked into every test program: points PUSHER_SOURCE_DIR and PUSHER_BINARY_DIR at this build unless the
// caller set them, so a test binary run by hand finds its data as it does under CTest. A peer that closes a
// connection while a test still writes to it fails that write instead of killing the test program.
#include <csignal>
#include <cstdlib>

namespace {
const bool g_testEnv = [] {
  setenv("PUSHER_SOURCE_DIR", PUSHER_TEST_SOURCE_DIR, 0);
  setenv("PUSHER_BINARY_DIR", PUSHER_TEST_BINARY_DIR, 0);
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}();
}  // namespace
