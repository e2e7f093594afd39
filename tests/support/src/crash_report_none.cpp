/*
 * A build without the Windows handler leaves crashes to their usual handling.
 */
#include "test_support/crash_report.h"

namespace test_support {

void report_crashes_briefly() {}

}  // namespace test_support
