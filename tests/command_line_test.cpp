#include "package/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/application.h"
#include "app/run_state.h"
#include "simulated/sim_machine.h"

namespace tarvolin {
namespace {

class CommandLineTest : public ::testing::Test {
 protected:
  CommandLineTest() : runState(machine.System()) {
    machine.files.PlantDirectory(u"C:\\Users\\user\\AppData\\Local\\Temp\\__Quorvel_Update");
    runState.log.InitPath();
    runState.log.Open();  // the folder stands for a secured work folder
  }
  ResultCode Parse(std::u16string_view tail) {
    runState.commandLine.Assign(tail);
    runState.UpdateFlags() = 0;
    return ParseCommandLine(runState.commandLine.View(), runState.commandLineTooLong, runState.log,
                            runState.UpdateFlags(), authFilePath);
  }
  std::string Log() { return machine.files.ReadFile(runState.log.Path()).value_or(""); }

  sim::SimMachine machine;
  RunState runState;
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
      {u"-silent /unattended -foo", RETURN_FAIL_INVALID_OPTION, FLAG_SILENT | FLAG_UNATTENDED},
      {u"-foo /unattended", RETURN_FAIL_INVALID_OPTION, 0},
      {u"-HELP", RETURN_FAIL_INVALID_OPTION, 0},
      {u"silent", RETURN_FAIL_INVALID_OPTION, 0},
      {u"/", RETURN_FAIL_INVALID_OPTION, 0},
      {u"-AUTH", RETURN_FAIL_INVALID_OPTION, 0},
      {u"\"-silent\"", RETURN_FAIL_INVALID_OPTION, 0},
      {u"-silent\n-noreboot", 0, FLAG_SILENT},  // only blanks and tabs separate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.tail));
    const std::string logBefore = Log();
    // What start-up reads before the guard is what the parser takes, and is not logged.
    EXPECT_EQ(ReadStartOptions(c.tail, false).unattended, (c.flags & FLAG_UNATTENDED) != 0);
    EXPECT_FALSE(ReadStartOptions(c.tail, true).unattended);
    EXPECT_EQ(Log(), logBefore);
    EXPECT_EQ(Parse(c.tail), c.result);
    EXPECT_EQ(runState.UpdateFlags(), c.flags);
  }
}

TEST_F(CommandLineTest, AuthPathIsUpperCasedAndLogged) {
  EXPECT_EQ(Parse(u"-silent -AUTH=c:\\keys\\auth.xml"), 0u);
  EXPECT_EQ(runState.UpdateFlags(), FLAG_SILENT | FLAG_AUTH);
  EXPECT_EQ(authFilePath.View(), u"C:\\KEYS\\AUTH.XML");
  EXPECT_NE(Log().find("Auth file path=C:\\KEYS\\AUTH.XML\r\n"), std::string::npos) << Log();

  EXPECT_EQ(Parse(u"/auth=first.xml -auth=\"second.xml\""), 0u);
  EXPECT_EQ(authFilePath.View(), u"\"SECOND.XML\"");

  EXPECT_EQ(Parse(u"-AUTH="), 0u);
  EXPECT_EQ(runState.UpdateFlags(), FLAG_AUTH);
  EXPECT_TRUE(authFilePath.Empty());
}

TEST_F(CommandLineTest, WhatDoesNotFitIsRefusedNotCut) {
  const std::u16string longest(259, u'p');
  EXPECT_EQ(Parse(u"-auth=" + longest), 0u);
  EXPECT_EQ(authFilePath.Size(), 259u);

  authFilePath.Assign(u"KEEP");
  EXPECT_EQ(Parse(u"-silent -auth=" + longest + u"p"), RETURN_FAIL_INVALID_OPTION);
  EXPECT_EQ(runState.UpdateFlags(), FLAG_SILENT);
  EXPECT_EQ(authFilePath.View(), u"KEEP");

  runState.commandLineTooLong = true;
  EXPECT_EQ(Parse(u"-silent"), RETURN_FAIL_INVALID_OPTION);
  EXPECT_EQ(runState.UpdateFlags(), 0u);
}

// Tails around the 1,000-unit limit, with each option under either prefix at either end or as one
// long token: up to 999 units they are read whole, from 1,000 on they are refused, never cut.
TEST_F(CommandLineTest, EachOptionAroundTheLengthLimit) {
  const struct {
    std::u16string_view option;
    std::uint32_t flag;
  } options[] = {{u"UNATTENDED", FLAG_UNATTENDED},
                 {u"silent", FLAG_SILENT},
                 {u"NoReboot", FLAG_NOREBOOT},
                 {u"OPTION", FLAG_OPTION},
                 {u"AUTH=a.xml", FLAG_AUTH}};
  for (const auto& o : options) {
    for (const char16_t prefix : {u'/', u'-'}) {
      const std::u16string token = prefix + std::u16string(o.option);
      for (const std::size_t length : {999u, 1000u, 2000u}) {
        const struct {
          const char* shape;
          std::u16string tail;
          bool read;  // a tail that fits is read
        } shapes[] = {
            {"option then blanks", token + std::u16string(length - token.size(), u' '), true},
            {"blanks then option", std::u16string(length - token.size(), u'\t') + token, true},
            // One long token: an option name may go on; an authorization path may not be longer
            // than a path.
            {"one token", token + std::u16string(length - token.size(), u'X'), o.flag != FLAG_AUTH},
        };
        for (const auto& shape : shapes) {
          SCOPED_TRACE(ToUtf8(token) + " " + std::to_string(length) + " " + shape.shape);
          ASSERT_EQ(shape.tail.size(), length);
          SetCommandLine(runState, shape.tail);
          runState.UpdateFlags() = 0;
          const bool fits = length < 1000;
          const ResultCode result =
              ParseCommandLine(runState.commandLine.View(), runState.commandLineTooLong,
                               runState.log, runState.UpdateFlags(), authFilePath);
          EXPECT_EQ(result, fits && shape.read ? 0 : RETURN_FAIL_INVALID_OPTION);
          EXPECT_EQ(runState.UpdateFlags(), fits && shape.read ? o.flag : 0u);
          EXPECT_EQ(runState.commandLine.View(), shape.tail.substr(0, 999));
        }
      }
    }
  }
}

}  // namespace
}  // namespace tarvolin
