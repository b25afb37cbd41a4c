/*
 * Checks how PathInFolder joins a folder and a file name, and where FitsPath sets its length
 * limit.
 */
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

TEST(FitsPath, ThePathAndItsTerminatorMustFitTheBuffer) {
  // With the terminator counted, kPathCapacity - 1 characters fill the buffer exactly, and one
  // more no longer fits.
  EXPECT_TRUE(FitsPath(std::u16string(kPathCapacity - 1, u'a')));
  EXPECT_FALSE(FitsPath(std::u16string(kPathCapacity, u'a')));
}

}  // namespace
}  // namespace tarvolin
