// The builds of the helper programs that a test should run: always the one linked with the
// shared library, and under a sanitizer also one with spdlog compiled in from its headers.
#ifndef ORVIX_TESTS_RELIABILITY_CHILD_PROGRAMS_H_
#define ORVIX_TESTS_RELIABILITY_CHILD_PROGRAMS_H_

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace orvix::test {

struct ChildProgram {
  const char* name;
  const char* path;
};

inline std::ostream& operator<<(std::ostream& out, const ChildProgram& p) { return out << p.name; }

inline std::vector<ChildProgram> childPrograms() {
  std::vector<ChildProgram> programs = {{"SharedLibrary", ORVIX_RELIABILITY_CHILD}};
#if defined(ORVIX_RELIABILITY_CHILD_SPDLOG_INSIDE)
  programs.push_back({"SpdlogCompiledIn", ORVIX_RELIABILITY_CHILD_SPDLOG_INSIDE});
#endif
  return programs;
}

// The same for host_threads.
inline std::vector<ChildProgram> hostPrograms() {
  std::vector<ChildProgram> programs = {{"SharedLibrary", ORVIX_RELIABILITY_HOST_THREADS}};
#if defined(ORVIX_RELIABILITY_HOST_THREADS_SPDLOG_INSIDE)
  programs.push_back({"SpdlogCompiledIn", ORVIX_RELIABILITY_HOST_THREADS_SPDLOG_INSIDE});
#endif
  return programs;
}

// Names the instances of a test parameterised over childPrograms().
inline std::string childProgramName(const ::testing::TestParamInfo<ChildProgram>& info) {
  return info.param.name;
}

}  // namespace orvix::test

#endif  // ORVIX_TESTS_RELIABILITY_CHILD_PROGRAMS_H_
