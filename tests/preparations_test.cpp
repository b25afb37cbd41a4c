#include "app/preparations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulated/sim_machine.h"
#include "support/log.h"

namespace tarvolin {
namespace {

using UndoneBy = Preparations::UndoneBy;

// The run and the report each undo their own states, newest first, each once; a line is logged
// only for an undo call that worked.
TEST(Preparations, EachSideUndoesItsOwnNewestFirstAndOnlyOnce) {
  sim::SimMachine machine;
  AppLog log(machine.files, machine.clock);
  std::vector<std::string> calls;
  const auto call = [&calls](const char* name, bool worked) {
    return [&calls, name, worked] {
      calls.push_back(name);
      return worked;
    };
  };
  Preparations preparations;
  preparations.Add(UndoneBy::kReport, call("input", true));
  preparations.Add(UndoneBy::kRun, call("override", true), u"override undone");
  preparations.Add(UndoneBy::kRun, call("update mode", false), u"update mode undone");

  preparations.Undo(UndoneBy::kRun, log);
  EXPECT_EQ(calls, (std::vector<std::string>{"update mode", "override"}));
  const std::string undone = "override undone\r\n";
  EXPECT_EQ(log.RunBytes(), std::vector<std::uint8_t>(undone.begin(), undone.end()));

  preparations.Undo(UndoneBy::kRun, log);
  preparations.Undo(UndoneBy::kReport, log);
  preparations.Undo(UndoneBy::kReport, log);
  EXPECT_EQ(calls, (std::vector<std::string>{"update mode", "override", "input"}));
}

}  // namespace
}  // namespace tarvolin
