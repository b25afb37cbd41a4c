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
  bool Parse(std::u16string_view tail) {
    runState.commandLine.Assign(tail);
    runState.UpdateFlags() = {};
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
    bool read;
    UpdateFlags flags;
  };
  const std::vector<Case> cases = {
      {u"", true, {}},
      {u"   ", true, {}},
      {u"-unattended /silent", true, UpdateFlags::FromBits(0x30000)},
      {u"/UNATTENDED -Silent /NoReboot -option", true, UpdateFlags::FromBits(0x170000)},
      {u"-NOREBOOTNOW", true, FLAG_NOREBOOT},
      {u"-SILENTLY /UNATTENDEDX", true, FLAG_SILENT | FLAG_UNATTENDED},
      {u"/silent /silent -SILENT", true, FLAG_SILENT},
      {u"\t-silent\t\t/noreboot  \t", true, FLAG_SILENT | FLAG_NOREBOOT},
      {u"-silent -foo", false, FLAG_SILENT},
      {u"-foo -silent", false, {}},
      {u"-silent /unattended -foo", false, FLAG_SILENT | FLAG_UNATTENDED},
      {u"-foo /unattended", false, {}},
      {u"-HELP", false, {}},
      {u"silent", false, {}},
      {u"/", false, {}},
      {u"-AUTH", false, {}},
      {u"\"-silent\"", false, {}},
      {u"-silent\n-noreboot", true, FLAG_SILENT},  // only blanks and tabs separate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.tail));
    const std::string logBefore = Log();
    // What start-up reads before the guard is what the parser takes, and is not logged.
    EXPECT_EQ(ReadStartOptions(c.tail, false).unattended, c.flags.Has(FLAG_UNATTENDED));
    EXPECT_FALSE(ReadStartOptions(c.tail, true).unattended);
    EXPECT_EQ(Log(), logBefore);
    EXPECT_EQ(Parse(c.tail), c.read);
    EXPECT_EQ(runState.UpdateFlags(), c.flags);
  }
}

TEST_F(CommandLineTest, AuthPathIsUpperCasedAndLogged) {
  EXPECT_TRUE(Parse(u"-silent -AUTH=c:\\keys\\auth.xml"));
  EXPECT_EQ(runState.UpdateFlags(), FLAG_SILENT | FLAG_AUTH);
  EXPECT_EQ(authFilePath.View(), u"C:\\KEYS\\AUTH.XML");
  EXPECT_NE(Log().find("Auth file path=C:\\KEYS\\AUTH.XML\r\n"), std::string::npos) << Log();

  EXPECT_TRUE(Parse(u"/auth=first.xml -auth=\"second.xml\""));
  EXPECT_EQ(authFilePath.View(), u"\"SECOND.XML\"");

  EXPECT_TRUE(Parse(u"-AUTH="));
  EXPECT_EQ(runState.UpdateFlags(), FLAG_AUTH);
  EXPECT_TRUE(authFilePath.Empty());
}

TEST_F(CommandLineTest, WhatDoesNotFitIsRefusedNotCut) {
  const std::u16string longest(259, u'p');
  EXPECT_TRUE(Parse(u"-auth=" + longest));
  EXPECT_EQ(authFilePath.Size(), 259u);

  authFilePath.Assign(u"KEEP");
  EXPECT_FALSE(Parse(u"-silent -auth=" + longest + u"p"));
  EXPECT_EQ(runState.UpdateFlags(), FLAG_SILENT);
  EXPECT_EQ(authFilePath.View(), u"KEEP");

  runState.commandLineTooLong = true;
  EXPECT_FALSE(Parse(u"-silent"));
  EXPECT_EQ(runState.UpdateFlags(), UpdateFlags{});
}

// Tails around the 1,000-unit limit, with each option under either prefix at either end or as one
// long token: up to 999 units they are read whole, from 1,000 on they are refused, never cut.
TEST_F(CommandLineTest, EachOptionAroundTheLengthLimit) {
  const struct {
    std::u16string_view option;
    UpdateFlags flag;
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
          runState.UpdateFlags() = {};
          const bool fits = length < 1000;
          const bool read =
              ParseCommandLine(runState.commandLine.View(), runState.commandLineTooLong,
                               runState.log, runState.UpdateFlags(), authFilePath);
          EXPECT_EQ(read, fits && shape.read);
          EXPECT_EQ(runState.UpdateFlags(), fits && shape.read ? o.flag : UpdateFlags{});
          EXPECT_EQ(runState.commandLine.View(), shape.tail.substr(0, 999));
        }
      }
    }
  }
}

}  // namespace
}  // namespace tarvolin
