#include "support/paths.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvolin {
namespace {

TEST(PathInFolder, OneSeparatorBetweenFolderAndName) {
  struct Case {
    std::u16string folder, expected;
  } const cases[] = {
      {u"C:\\Work", u"C:\\Work\\tool.exe"},
      {u"C:\\Work\\", u"C:\\Work\\tool.exe"},
      {u"C:/Work/", u"C:/Work/tool.exe"},
      {u"C:\\", u"C:\\tool.exe"},
      {u"", u"tool.exe"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathInFolder(c.folder, u"tool.exe"), c.expected);
  }
}

}  // namespace
}  // namespace tarvolin
