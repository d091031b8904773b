// libFuzzer target: the fuzzer's bytes drive the generator of tests/support/FormatDifferential.h,
// which draws a format of the statements' grammar with matching arguments and a buffer size;
// formatTyped must give vsnprintf's result and bytes for it. A difference aborts, with the
// format, the arguments and both outputs on standard error.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/FormatDifferential.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvix::test::BytesEntropy entropy(data, size);
  orvix::test::Generator generator(entropy);
  orvix::test::Case call;
  generator.generate(call);
  orvix::test::Checker checker;
  std::string report;
  if (!checker.same(call, &report)) {
    std::fprintf(stderr, "format_fuzzer: formatTyped differs from vsnprintf\n%s", report.c_str());
    std::abort();
  }
  return 0;
}
