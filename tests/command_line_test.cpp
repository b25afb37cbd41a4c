#include "package/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/process.h"
#include "simulated/sim_machine.h"

namespace tarvolin {
namespace {

class CommandLineTest : public ::testing::Test {
 protected:
  CommandLineTest() : process(machine.System()) {
    machine.files.PlantDirectory(u"C:\\Users\\user\\AppData\\Local\\Temp\\__Quorvel_Update");
    process.log.InitPath();
    process.log.Open();  // the folder stands for a secured work folder
  }
  ResultCode Parse(std::u16string_view tail) {
    process.commandLine.Assign(tail);
    process.UpdateFlags() = 0;
    return ParseCommandLine(process, authFilePath);
  }
  std::string Log() { return machine.files.ReadFile(process.log.Path()).value_or(""); }

  sim::SimMachine machine;
  Process process;
  FixedText<kPathCapacity> authFilePath;
};

TEST_F(CommandLineTest, Tokens) {
  struct Case {
    std::u16string tail;
    ResultCode result;
    std::uint32_t flags;
  };
  const std::vector<Case> cases = {
      {u"", 0, 0},
      {u"   ", 0, 0},
      {u"-unattended /silent", 0, 0x30000},
      {u"/UNATTENDED -Silent /NoReboot -option", 0, 0x170000},
      {u"-NOREBOOTNOW", 0, FLAG_NOREBOOT},
      {u"-SILENTLY /UNATTENDEDX", 0, FLAG_SILENT | FLAG_UNATTENDED},
      {u"/silent /silent -SILENT", 0, FLAG_SILENT},
      {u"\t-silent\t\t/noreboot  \t", 0, FLAG_SILENT | FLAG_NOREBOOT},
      {u"-silent -foo", RETURN_FAIL_INVALID_OPTION, FLAG_SILENT},
      {u"-foo -silent", RETURN_FAIL_INVALID_OPTION, 0},
      {u"-HELP", RETURN_FAIL_INVALID_OPTION, 0},
      {u"silent", RETURN_FAIL_INVALID_OPTION, 0},
      {u"/", RETURN_FAIL_INVALID_OPTION, 0},
      {u"-AUTH", RETURN_FAIL_INVALID_OPTION, 0},
      {u"\"-silent\"", RETURN_FAIL_INVALID_OPTION, 0},
      {u"-silent\n-noreboot", 0, FLAG_SILENT},  // only blanks and tabs separate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.tail));
    EXPECT_EQ(Parse(c.tail), c.result);
    EXPECT_EQ(process.UpdateFlags(), c.flags);
  }
}

TEST_F(CommandLineTest, AuthPathIsUpperCasedAndLogged) {
  EXPECT_EQ(Parse(u"-silent -AUTH=c:\\keys\\auth.xml"), 0u);
  EXPECT_EQ(process.UpdateFlags(), FLAG_SILENT | FLAG_AUTH);
  EXPECT_EQ(authFilePath.View(), u"C:\\KEYS\\AUTH.XML");
  EXPECT_NE(Log().find("Auth file path=C:\\KEYS\\AUTH.XML\r\n"), std::string::npos) << Log();

  EXPECT_EQ(Parse(u"/auth=first.xml -auth=\"second.xml\""), 0u);
  EXPECT_EQ(authFilePath.View(), u"\"SECOND.XML\"");

  EXPECT_EQ(Parse(u"-AUTH="), 0u);
  EXPECT_EQ(process.UpdateFlags(), FLAG_AUTH);
  EXPECT_TRUE(authFilePath.Empty());
}

TEST_F(CommandLineTest, WhatDoesNotFitIsRefusedNotCut) {
  const std::u16string longest(259, u'p');
  EXPECT_EQ(Parse(u"-auth=" + longest), 0u);
  EXPECT_EQ(authFilePath.Size(), 259u);

  authFilePath.Assign(u"KEEP");
  EXPECT_EQ(Parse(u"-silent -auth=" + longest + u"p"), RETURN_FAIL_INVALID_OPTION);
  EXPECT_EQ(process.UpdateFlags(), FLAG_SILENT);
  EXPECT_EQ(authFilePath.View(), u"KEEP");

  process.commandLineTooLong = true;
  EXPECT_EQ(Parse(u"-silent"), RETURN_FAIL_INVALID_OPTION);
  EXPECT_EQ(process.UpdateFlags(), 0u);
}

}  // namespace
}  // namespace tarvolin
