#pragma once
// A test program that crashes under wine would wait for wine's debugger, which can hang
// on a damaged heap until the test's time limit. With this, a crash writes its address
// and the return addresses of its stack (module and offset, for addr2line) to standard
// error and ends the program at once. Nothing on Linux.

namespace test_support {

void report_crashes_briefly();

}  // namespace test_support
