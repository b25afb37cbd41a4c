#include "support/file_tail.h"

#include <gtest/gtest.h>

#include <string>

#include "simulated/sim_machine.h"

namespace tarvolin {
namespace {

struct TailCase {
  const char* name;
  std::string content;
  std::size_t limit;
  std::string expected;
};

void PrintTo(const TailCase& test, std::ostream* os) {
  *os << test.name;
}

class FileTail : public testing::TestWithParam<TailCase> {};

TEST_P(FileTail, KeepsTheLinesThatBeginWithinTheLimit) {
  const TailCase& c = GetParam();
  sim::SimMachine machine;
  ASSERT_TRUE(machine.files.PlantFile(u"C:\\tail.txt", c.content));
  std::uint32_t error = 0;
  auto file = machine.files.OpenFile(
      u"C:\\tail.txt",
      {sys::Access::kRead, sys::Share::kRead, sys::Disposition::kOpenExisting, true}, error);
  ASSERT_TRUE(file);
  EXPECT_EQ(ReadWholeLinesAtEnd(*file, c.limit), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileTail,
    testing::Values(TailCase{"Shorter", "a\nb\n", 10, "a\nb\n"},
                    TailCase{"Exact", "a\nb\n", 4, "a\nb\n"},
                    // The byte before the limit ends a line: the first line kept is whole.
                    TailCase{"LineBeginsAtTheLimit", "xx\nab\ncd\n", 6, "ab\ncd\n"},
                    TailCase{"LineCutByTheLimit", "xx\nab\ncd\n", 5, "cd\n"},
                    TailCase{"NoLineBeginsWithin", "xxxxxxxx", 3, ""},
                    TailCase{"Empty", "", 8, ""}),
    [](const testing::TestParamInfo<TailCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvolin
