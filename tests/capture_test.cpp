// The machine capture, run over the simulated machine: what it reads, the description it writes
// and the replay of that description; and the blanking of serial numbers in a raw table.

#include "tools/capture/capture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/smbios.h"
#include "run_fixture.h"
#include "sim_run.h"
#include "simulated/sim_smbios.h"
#include "tool_paths.h"
#include "tool_run.h"

namespace tarvolin::fixture {
namespace {

namespace fs = std::filesystem;

using testing::ReadHostFile;

// The lines in which the program states what the SMBIOS table told it.
std::vector<std::string> IdentificationLines(const sim::RunReport& report) {
  // Static, so the pattern is compiled once for all the runs. The string pieces join into one list
  // of alternatives, and the closing wildcard lets a prefix match a whole line.
  static const std::regex identification(
      "^(OEM String\\[|Part number : |Current System doesn't have Part number|Fail Smbios type "
      "|BIOS Vendor : |BIOS Release date : |BIOS Version : |Product name : |System enclosure "
      "type : |Processor manufacturer : ).*");
  std::vector<std::string> lines;
  for (const std::string& line : report.log) {
    // Lines after this one belong to later steps and are left out, even if they begin like an
    // identification line.
    if (line.ends_with("to Get System Information")) break;
    if (std::regex_match(line, identification)) lines.push_back(line);
  }
  return lines;
}

// Each call builds a new machine, so what one run changes cannot reach the next. The package is
// planted under the program's own module name, because the running program is itself the package.
sim::RunReport RunOn(const sim::MachineDescription& description) {
  sim::SimMachine machine(description.config);
  sim::ApplyMachineDescription(description, machine);
  machine.files.PlantFile(machine.files.GetModuleFileName(), BuildPackage(NotebookPackage()));
  return sim::RunAndReport(machine, u"/UNATTENDED");
}

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/capture-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Captures the machine the description gives and writes the capture as the capture program
  // does: the description, and the table beside it.
  capture::CapturedMachine CaptureInto(const sim::MachineDescription& original,
                                       const std::string& name) {
    sim::SimMachine machine(original.config);
    // Building the machine may already have recorded events; counting them first leaves just those
    // of the capture to be checked.
    const std::size_t eventsBefore = machine.recorder.events.size();
    // A copy, so it keeps the values from before the capture.
    const sim::HardwareState stateBefore = machine.hardware.State();
    capture::CapturedMachine captured = capture::CaptureMachine(machine.System());
    // Reading changes nothing: no device switched, no driver, no program started.
    for (std::size_t index = eventsBefore; index < machine.recorder.events.size(); ++index) {
      // Reading the SMBIOS table is the one kind of event the capture may leave behind.
      const std::string& event = machine.recorder.events[index];
      EXPECT_TRUE(event.starts_with("smbios.read")) << event;
    }
    EXPECT_TRUE(machine.recorder.processes.empty());
    EXPECT_TRUE(machine.recorder.shellStarts.empty());
    EXPECT_EQ(machine.hardware.State().mouseDevicesEnabled, stateBefore.mouseDevicesEnabled);
    EXPECT_FALSE(machine.hardware.State().driverServiceInstalled);

    // The description refers to the table by this name, so the file must be written under the same
    // name in the same folder.
    const std::string table = name + ".smbios.bin";
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before Replay reads it. The same holds for the table below.
    std::ofstream(dir_ / (name + ".json"), std::ios::binary)
        << capture::DescribeMachine(captured, table);
    std::ofstream(dir_ / table, std::ios::binary)
        .write(reinterpret_cast<const char*>(captured.smbios.bytes.data()),
               static_cast<std::streamsize>(captured.smbios.bytes.size()));
    return captured;
  }

  sim::MachineDescription Replay(const std::string& name) {
    sim::MachineDescription description;
    std::string error;
    // Passing dir_ lets the parser find the table file named in the description. EXPECT is used
    // because gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(sim::ParseMachineDescription(ReadHostFile(dir_ / (name + ".json")), description,
                                             error, dir_))
        << error << "\n"
        << ReadHostFile(dir_ / (name + ".json"));
    return description;
  }

  fs::path dir_;
};

// Every bundled example, captured and replayed, identifies itself as the example does.
TEST_F(CaptureTest, BundledExamplesReplayWithTheSameIdentification) {
  const fs::path examples = fs::path(SourceDir()) / "examples";
  int replayed = 0;
  for (const auto& entry : fs::directory_iterator(examples)) {
    // The folder may hold other files, such as raw tables that the descriptions refer to.
    if (entry.path().extension() != ".json") continue;
    SCOPED_TRACE(entry.path().filename().string());
    sim::MachineDescription original;
    std::string error;
    ASSERT_TRUE(sim::ParseMachineDescription(ReadHostFile(entry.path()), original, error, examples))
        << error;
    const std::string name = entry.path().stem().string();
    CaptureInto(original, name);
    const sim::MachineDescription replay = Replay(name);

    const sim::SimMachineConfig& was = original.config;
    const sim::SimMachineConfig& is = replay.config;
    EXPECT_EQ(is.facts.version.major, was.facts.version.major);
    EXPECT_EQ(is.facts.version.minor, was.facts.version.minor);
    EXPECT_EQ(is.facts.isWow64, was.facts.isWow64);
    EXPECT_EQ(is.facts.uiLanguage, was.facts.uiLanguage);
    EXPECT_EQ(is.facts.isAdmin, was.facts.isAdmin);
    EXPECT_EQ(is.facts.freeDiskBytes, was.facts.freeDiskBytes);
    // Stops here if just one side has power facts, since the block below reads both.
    ASSERT_EQ(is.facts.power.has_value(), was.facts.power.has_value());
    if (was.facts.power) {
      EXPECT_EQ(is.facts.power->acLineStatus, was.facts.power->acLineStatus);
      EXPECT_EQ(is.facts.power->batteryLifePercent, was.facts.power->batteryLifePercent);
    }
    // Compares whether TEMP is set, not the folder it names.
    EXPECT_EQ(is.files.environment.contains(u"TEMP"), was.files.environment.contains(u"TEMP"));

    const sim::RunReport originalRun = RunOn(original);
    const sim::RunReport replayRun = RunOn(replay);
    const std::vector<std::string> lines = IdentificationLines(originalRun);
    // Without a lower limit, two runs that identify nothing would count as equal.
    EXPECT_GE(lines.size(), 6u);
    EXPECT_EQ(IdentificationLines(replayRun), lines);
    ++replayed;
  }
  // Guards against a wrong or empty examples folder, where the loop would check nothing and pass.
  EXPECT_GE(replayed, 4);
}

// The notebook replays to the same end, flash command and mouse switch included; only the mouse
// of its two devices is captured, with its states.
TEST_F(CaptureTest, NotebookReplaysToTheSameEnd) {
  nlohmann::json json = NotebookMachine();
  // The keyboard must be left out and the four mice kept in order. The class is matched whatever
  // its letter case, and its spelling is kept. The third mouse is described as disableable but
  // captured as not, because of its problem 29, while the one with problem 22 stays disableable
  // and is captured as switched off.
  json["devices"] = {
      {{"class", "Mouse"}, {"disableable", true}, {"problem", 0}},
      {{"class", "MOUSE"}, {"disableable", false}, {"problem", 0}},
      {{"class", "Mouse"}, {"disableable", true}, {"problem", 29}},
      {{"class", "Mouse"}, {"disableable", true}, {"problem", 22}, {"enabled", false}},
      {{"class", "Keyboard"}, {"disableable", true}, {"problem", 0}}};
  sim::MachineDescription original;
  std::string error;
  ASSERT_TRUE(sim::ParseMachineDescription(json.dump(), original, error)) << error;
  const capture::CapturedMachine captured = CaptureInto(original, "notebook");
  struct Expected {
    const char16_t* setupClass;
    bool disableable;
    std::uint32_t problem;
    bool enabled;
  } const expected[] = {{u"Mouse", true, 0, true},
                        {u"MOUSE", false, 0, true},
                        {u"Mouse", false, 29, true},
                        {u"Mouse", true, 22, false}};
  // Must hold before the loop, which indexes both lists up to the expected size.
  ASSERT_EQ(captured.mouseDevices.size(), std::size(expected));
  for (std::size_t index = 0; index < std::size(expected); ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(captured.mouseDevices[index].setupClass, expected[index].setupClass);
    EXPECT_EQ(captured.mouseDevices[index].disableable, expected[index].disableable);
    EXPECT_EQ(captured.mouseDevices[index].problem, expected[index].problem);
    EXPECT_EQ(captured.mouseDevices[index].enabled, expected[index].enabled);
  }

  const sim::RunReport originalRun = RunOn(original);
  const sim::RunReport replayRun = RunOn(Replay("notebook"));
  // Fixes the end as success; the comparisons below would also hold for two runs that failed
  // alike.
  EXPECT_EQ(originalRun.resultCode, RETURN_END_SUCCESS);
  EXPECT_EQ(replayRun.resultCode, originalRun.resultCode);
  EXPECT_EQ(replayRun.json["processes"], originalRun.json["processes"]);
  EXPECT_EQ(replayRun.json["finalState"], originalRun.json["finalState"]);
  EXPECT_EQ(replayRun.endAction, originalRun.endAction);
}

// Facts a machine may lack are described as lacking, and replay so.
TEST_F(CaptureTest, MissingFactsStayMissing) {
  // The first description gives the facts as null, the second leaves them out. The two differ in
  // the SMBIOS state: null stands for a table that cannot be reached, a missing key for a machine
  // that has none.
  struct Case {
    const char* name;
    const char* json;
    sys::SmbiosAvailability smbios;
  } const cases[] = {
      {"unreachable", R"({"windows": {"wow64": null}, "disk": {"freeBytes": null},
                          "power": null, "smbios": null})",
       sys::SmbiosAvailability::kUnreachable},
      {"no-table", R"({"windows": {"version": "10.0"}})", sys::SmbiosAvailability::kNoTable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::MachineDescription original;
    std::string error;
    ASSERT_TRUE(sim::ParseMachineDescription(c.json, original, error)) << error;
    EXPECT_EQ(CaptureInto(original, c.name).smbios.availability, c.smbios);
    const sim::MachineDescription replay = Replay(c.name);
    // Optional values are compared as they are, so a fact missing on both sides is equal and one
    // that turns into a value is not.
    EXPECT_EQ(replay.config.facts.isWow64, original.config.facts.isWow64);
    EXPECT_EQ(replay.config.facts.freeDiskBytes, original.config.facts.freeDiskBytes);
    EXPECT_EQ(replay.config.facts.power.has_value(), original.config.facts.power.has_value());
    // Neither description sets TEMP, so the capture must not make one up.
    EXPECT_FALSE(replay.config.files.environment.contains(u"TEMP"));
    EXPECT_EQ(replay.config.smbios.reachable, original.config.smbios.reachable);
    // CaptureInto writes a table file even here, with no bytes in it; the description must not
    // turn that into a table.
    EXPECT_FALSE(replay.config.smbios.rawTable.has_value());
    EXPECT_EQ(IdentificationLines(RunOn(replay)), IdentificationLines(RunOn(original)));
  }
}

// Builds a structure's formatted area without its four-byte header, which the writer adds. Size
// and offsets count from the start of the structure, as SMBIOS gives them: size 0x1B makes 23
// bytes, and offset 0x07 lands at index 3. An offset outside the area makes at() throw.
std::vector<std::uint8_t> Formatted(std::size_t size,
                                    std::initializer_list<std::pair<int, int>> set) {
  std::vector<std::uint8_t> bytes(size - 4, 0);
  for (const auto& [offset, value] : set) bytes.at(offset - 4) = static_cast<std::uint8_t>(value);
  return bytes;
}

// Built from iterators, so the zero bytes between strings are kept and a search reaches the whole
// table.
std::string Text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A table with a serial number in each of the system, baseboard and enclosure structures, and
// serial-like strings elsewhere that must stay.
std::vector<std::uint8_t> SerialTable(bool tailAfterEnd) {
  sim::SmbiosTableWriter writer;
  writer.Add(0, Formatted(0x18, {{0x04, 1}, {0x05, 2}, {0x08, 3}}),
             {"Phoenix Technologies Ltd.", "P04XYZ.012", "03/01/2026"});
  writer.Add(1, Formatted(0x1B, {{0x04, 1}, {0x05, 2}, {0x06, 3}, {0x07, 4}}),
             {"Quorvel", "QX500", "1.0", "SYS-SERIAL-1"});
  writer.Add(2, Formatted(0x0F, {{0x04, 1}, {0x07, 2}}), {"Quorvel", "BOARD-SERIAL-2"});
  writer.Add(3, Formatted(0x0D, {{0x05, 0x89}, {0x07, 1}}), {"CHASSIS-SERIAL-3"});
  // The string at 0x20 is a processor's serial number, a kind of structure the blanking leaves
  // alone.
  writer.Add(4, Formatted(0x23, {{0x07, 1}, {0x20, 2}}), {"GenuineIntel", "CPU-SERIAL-4"});
  writer.Add(1, Formatted(0x08, {{0x05, 1}}), {"NO-SERIAL-FIELD"});  // too short for one
  writer.Add(11, std::vector<std::uint8_t>{1}, {"QVLPARTN:XYZ"});
  writer.AddEnd();
  // Some bytes may still form structures behind the end structure; a serial number there must be
  // blanked too.
  if (tailAfterEnd) {
    writer.Add(1, Formatted(0x1B, {{0x07, 1}}), {"TAIL-SERIAL-5"});
  }
  return writer.Bytes();
}

TEST(RedactSerialNumbers, BlanksTheSerialsAndKeepsTheRest) {
  for (const bool tail : {false, true}) {
    SCOPED_TRACE(tail ? "structures after the end structure" : "plain table");
    std::vector<std::uint8_t> table = SerialTable(tail);
    const std::vector<std::uint8_t> before = table;
    ASSERT_TRUE(capture::RedactSerialNumbers(table));
    // Blanking works in place and keeps the length, so the structures after a serial stay where
    // they were.
    ASSERT_EQ(table.size(), before.size());
    const std::string text = Text(table);
    for (const char* serial :
         {"SYS-SERIAL-1", "BOARD-SERIAL-2", "CHASSIS-SERIAL-3", "TAIL-SERIAL-5"}) {
      EXPECT_EQ(text.find(serial), std::string::npos) << serial;
    }
    for (const char* kept : {"CPU-SERIAL-4", "NO-SERIAL-FIELD", "QVLPARTN:XYZ", "QX500", "1.0",
                             "Phoenix Technologies Ltd."}) {
      EXPECT_NE(text.find(kept), std::string::npos) << kept;
    }
    // Only serial bytes changed, each to a blank.
    std::size_t changed = 0;
    for (std::size_t index = 0; index < table.size(); ++index) {
      if (table[index] != before[index]) {
        EXPECT_EQ(table[index], ' ') << index;
        ++changed;
      }
    }
    // The lengths of the blanked strings: 12 for SYS-SERIAL-1, 14 for BOARD-SERIAL-2, 16 for
    // CHASSIS-SERIAL-3 and 13 for TAIL-SERIAL-5, so 42 or 55 in all. The sum works because no
    // serial holds a blank, which would not show up as a change.
    EXPECT_EQ(changed, 12u + 14u + 16u + (tail ? 13u : 0u));
  }
  // Zero fill after the end structure is no structure.
  std::vector<std::uint8_t> filled = SerialTable(false);
  filled.resize(filled.size() + 64, 0);
  EXPECT_TRUE(capture::RedactSerialNumbers(filled));
  EXPECT_EQ(Text(filled).find("SYS-SERIAL-1"), std::string::npos);
}

// A table that cannot be walked to its end might hide a serial where the walk stopped.
TEST(RedactSerialNumbers, RefusesTablesItCannotWalk) {
  const std::vector<std::uint8_t> table = SerialTable(false);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  // The third table is cut at 0x20: the first structure's formatted area takes 0x18 bytes, and the
  // eight left are the start of its first string, with no terminator.
  std::vector<Case> cases = {
      {"a formatted area shorter than its header", table},
      {"a formatted area past the end", table},
      {"a string set without its end", {table.begin(), table.begin() + 0x20}},
      {"bytes after the end structure", table}};
  // Byte 1 is the first structure's length, and 3 is less than the four bytes of the header alone.
  cases[0].bytes[1] = 3;
  // The end structure is the last six bytes, a four-byte header and two zeros, so its length is
  // the fifth byte from the end. This needs a table with nothing after that structure.
  cases[1].bytes[table.size() - 5] = 0xFF;  // the end structure's length
  // Unlike zero fill, these bytes are not blank space, and two are too few for a header.
  cases[3].bytes.insert(cases[3].bytes.end(), {0x01, 0x02});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(capture::RedactSerialNumbers(c.bytes));
  }
  std::vector<std::uint8_t> empty;
  // An empty table has nothing to walk and nothing to hide, so it is accepted.
  EXPECT_TRUE(capture::RedactSerialNumbers(empty));
}

// The serial numbers named in the system, baseboard and enclosure structures as the update's walk
// finds them; none when the update cannot load the table.
std::vector<std::u16string> SerialsTheUpdateReads(const std::vector<std::uint8_t>& table) {
  sim::SimMachineConfig config;
  config.smbios.rawTable = table;
  SimRun run(std::move(config));
  SmbiosTable& smbios = *run.runState.smbiosTable;
  std::vector<std::u16string> serials;
  if (!smbios.Load(*run.runState.system.smbios)) return serials;
  for (const std::uint8_t type : {1, 2, 3}) {
    for (bool restart = true;; restart = false) {
      std::vector<std::uint8_t> structure(kSmbiosBufferSize);
      std::size_t size = structure.size();
      if (!smbios.FindStructure(type, structure, size, restart)) break;
      structure.resize(size);
      if (size > 7 && structure[1] > 7 && structure[7] != 0) {
        serials.push_back(
            SmbiosTable::GetString(*run.runState.system.facts, structure, structure[7]));
      }
    }
  }
  return serials;
}

// Where the capture used to walk the table by rules of its own: the redaction now takes the
// update's walk, blanks every serial that walk reads and nothing else, and writes nothing where
// that walk and the structures' own headers and closing pairs disagree.
TEST(RedactSerialNumbers, BlanksExactlyTheSerialsTheUpdateReads) {
  const std::vector<std::uint8_t> table = SerialTable(false);
  const std::size_t endStructure = 6;  // type 127, length 4, handle, closing pair
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool redacted;
    std::size_t serials;  // as the update reads them
  };
  std::vector<Case> cases = {
      {"zero fill behind the last structure, no end structure", table, true, 3},
      {"structures behind the end structure", SerialTable(true), true, 4},
      {"a formatted area shorter than its header", table, false, 0},
      {"a structure running past the table", table, false, 0},
      {"a string set without its closing pair", {table.begin(), table.begin() + 0x20}, false, 0},
      {"a table the update cannot load", table, false, 0}};
  cases[0].bytes.resize(table.size() - endStructure);
  cases[0].bytes.resize(cases[0].bytes.size() + 16, 0);
  cases[2].bytes[1] = 3;
  cases[3].bytes[table.size() - 5] = 0xFF;  // the end structure's length
  cases[5].bytes.resize(kSmbiosBufferSize, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::u16string> before = SerialsTheUpdateReads(c.bytes);
    std::vector<std::uint8_t> bytes = c.bytes;
    ASSERT_EQ(capture::RedactSerialNumbers(bytes), c.redacted);
    if (!c.redacted) {
      EXPECT_EQ(bytes, c.bytes);
      continue;
    }
    ASSERT_EQ(before.size(), c.serials);
    const std::vector<std::u16string> after = SerialsTheUpdateReads(bytes);
    ASSERT_EQ(after.size(), before.size());
    std::size_t serialBytes = 0;
    for (std::size_t index = 0; index < before.size(); ++index) {
      EXPECT_FALSE(before[index].empty());
      EXPECT_EQ(after[index], std::u16string(before[index].size(), u' '));
      serialBytes += before[index].size();
    }
    std::size_t changed = 0;
    for (std::size_t index = 0; index < bytes.size(); ++index)
      changed += bytes[index] != c.bytes[index];
    EXPECT_EQ(changed, serialBytes);
  }
}

}  // namespace
}  // namespace tarvolin::fixture
