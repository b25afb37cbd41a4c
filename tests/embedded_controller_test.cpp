#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hardware_rig.h"
#include "platform/io_driver.h"

namespace tarvolin {
namespace {

using testing::HardwareRig;
using testing::RigConfig;
using Lines = std::vector<std::string>;
using Pending = sim::EmbeddedControllerDescription::PendingOutput;

class ControllerRig : public HardwareRig {
 public:
  explicit ControllerRig(sim::EmbeddedControllerDescription ec = {}, std::uint32_t kind = 3,
                         bool useIndexPorts = true)
      : HardwareRig(Config(ec)) {
    EXPECT_TRUE(driver->Open());
    static_cast<void>(driver->SetMicomKind(static_cast<MicomVendor>(kind), useIndexPorts));
    Mark();
  }

  std::vector<std::string> Failures() {
    std::vector<std::string> lines;
    for (const std::string& line : LogLines()) {
      if (line.starts_with("Fail")) lines.push_back(line);
    }
    return lines;
  }

 private:
  static sim::SimMachineConfig Config(sim::EmbeddedControllerDescription ec) {
    sim::HardwareDescription hardware;
    hardware.embeddedController = ec;
    return RigConfig(hardware);
  }
};

// Spells an access as the recorder does, with four hex digits of port and two of value:
// Write(0x64, 0xB1) gives port.write 0064 B1.
std::string Write(std::uint16_t port, std::uint8_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "port.write %04X %02X", port, value);
  return text;
}
std::string Read(std::uint16_t port, std::uint8_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "port.read %04X %02X", port, value);
  return text;
}

TEST(EmbeddedController, MicomKindChoosesTheTransport) {
  const struct {
    std::uint32_t kind;
    bool useIndexPorts;
    int result;
    std::uint32_t micomKind;
    std::uint16_t ecPortBase;
  } cases[] = {
      {0, true, 1, 0, 0xA00}, {1, true, 1, 1, 0xA00}, {2, true, 1, 2, 0xA00}, {2, false, 1, 2, 0},
      {3, true, 1, 3, 0},     {4, true, 1, 4, 0},     {5, true, 0, 5, 0},     {77, true, 0, 5, 0},
  };
  for (const auto& c : cases) {
    HardwareRig rig;
    EXPECT_EQ(rig.driver->SetMicomKind(static_cast<MicomVendor>(c.kind), c.useIndexPorts),
              c.result == 1)
        << c.kind;
    EXPECT_EQ(ToNumber(rig.driver->micomKind()), c.micomKind) << c.kind;
    EXPECT_EQ(rig.driver->ecPortBase(), c.ecPortBase) << c.kind;
  }
}

// A controller of a described kind answers only its own protocol: a client set to another kind
// meets silence and ends at its bound, as on the hardware. Without a kind it answers every one.
TEST(EmbeddedController, AControllerAnswersOnlyItsOwnProtocol) {
  const std::optional<std::uint32_t> anyKind;
  const struct {
    std::optional<std::uint32_t> controller;
    std::uint32_t client;
    bool useIndexPorts;
    bool blocked;  // the override is blocked afterwards
    int reloads;   // after the SMSC reload command
  } cases[] = {
      {0, 0, true, true, 1},       {0, 2, true, false, 0},      {0, 3, true, true, 1},
      {0, 1, false, true, 1},      {2, 2, true, true, 0},       {2, 1, true, true, 0},
      {2, 0, true, false, 0},      {3, 3, true, true, 0},       {3, 0, true, false, 0},
      {3, 2, true, false, 0},      {4, 3, true, false, 0},      {4, 0, true, false, 0},
      {anyKind, 0, true, true, 1}, {anyKind, 2, true, true, 1}, {anyKind, 3, true, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("controller " + (c.controller ? std::to_string(*c.controller) : "any") +
                 ", client " + std::to_string(c.client) + (c.useIndexPorts ? "" : ", legacy"));
    ControllerRig rig({.kind = c.controller}, c.client, c.useIndexPorts);
    const bool block = rig.driver->BlockPowerButtonOverride();
    EXPECT_EQ(rig.machine.hardware.State().powerButtonOverrideBlocked, c.blocked);
    static_cast<void>(rig.driver->ReloadSmscMicom());
    EXPECT_EQ(rig.machine.hardware.State().smscReloads, static_cast<std::uint32_t>(c.reloads));
    // Silence on the controller's ports is a timeout; through the keyboard controller a command
    // nobody takes is not seen by the client.
    const bool throughKeyboardController = !c.useIndexPorts || c.client >= 3;
    EXPECT_EQ(block, c.blocked || throughKeyboardController);
  }
  // Only the KB3930 has the update mode.
  for (const std::uint32_t controller : {1u, 2u}) {
    ControllerRig rig({.kind = controller}, 2, true);
    EXPECT_EQ(rig.driver->EnterEne3930UpdateMode(), controller == 2) << controller;
  }
}

TEST(EmbeddedController, KeyboardControllerPathGivesBackWhatWasWaiting) {
  const struct {
    const char* name;
    std::optional<Pending> pending;
    Lines expected;
  } cases[] = {
      {"nothing waiting",
       std::nullopt,
       {Read(0x64, 0x04), Write(0x64, 0xB1), Read(0x64, 0x04), Write(0x64, 0xBE), Read(0x64, 0x04),
        Write(0x60, 0x9D), Read(0x64, 0x04), Read(0x64, 0x04), Write(0x64, 0xB2)}},
      {"a keyboard byte",
       Pending{false, 0x1C},
       {Read(0x64, 0x05), Write(0x64, 0xB1), Read(0x64, 0x05), Read(0x60, 0x1C), Write(0x64, 0xBE),
        Read(0x64, 0x04), Write(0x60, 0x9D), Read(0x64, 0x04), Read(0x64, 0x04), Write(0x64, 0xB3),
        Read(0x64, 0x04), Write(0x60, 0x1C)}},
      {"a mouse byte",
       Pending{true, 0x08},
       {Read(0x64, 0x25), Write(0x64, 0xB1), Read(0x64, 0x25), Read(0x60, 0x08), Write(0x64, 0xBE),
        Read(0x64, 0x04), Write(0x60, 0x9D), Read(0x64, 0x04), Read(0x64, 0x04), Write(0x64, 0xB4),
        Read(0x64, 0x04), Write(0x60, 0x08)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControllerRig rig({.kbcPendingOutput = c.pending}, 3, true);
    EXPECT_EQ(rig.driver->ecPortBase(), 0);
    EXPECT_TRUE(rig.driver->BlockPowerButtonOverride());
    EXPECT_EQ(rig.Events("port."), c.expected);
    const sim::HardwareState state = rig.machine.hardware.State();
    EXPECT_TRUE(state.powerButtonOverrideBlocked);
    ASSERT_EQ(state.kbcOutput.has_value(), c.pending.has_value());
    if (c.pending) {
      EXPECT_EQ(state.kbcOutput->byte, c.pending->byte);
      EXPECT_EQ(state.kbcOutput->fromMouse, c.pending->fromMouse);
    }
    EXPECT_TRUE(rig.Failures().empty());
  }
}

TEST(EmbeddedController, PhoenixLegacyTakesTheKeyboardControllerForEveryKind) {
  for (std::uint32_t kind = 0; kind <= 4; ++kind) {
    ControllerRig rig({}, kind, false);
    EXPECT_TRUE(rig.driver->UnblockPowerButtonOverride());
    const Lines events = rig.Events("port.");
    EXPECT_EQ(events.size(), 9u) << kind;
    EXPECT_EQ(events[3], Write(0x64, 0xBE)) << kind;
    EXPECT_EQ(events[5], Write(0x60, 0x9C)) << kind;
  }
}

// The port accesses of a mailbox command with nothing but the code, answered at once.
Lines MailboxSequence(bool ene, std::uint8_t code) {
  Lines lines;
  // Two forms of one step: ENE splits a 16-bit address, F480 as F4 to A01h and 80 to A02h, while
  // the other form writes one byte to A00h.
  const auto select = [&](std::uint16_t address) {
    if (ene) {
      lines.push_back(Write(0xA01, address >> 8));
      lines.push_back(Write(0xA02, address & 0xFF));
    } else {
      lines.push_back(Write(0xA00, static_cast<std::uint8_t>(address)));
    }
  };
  const std::uint16_t data = ene ? 0xA03 : 0xA01;
  const std::uint16_t command = ene ? 0xFF10 : 0x82;
  const std::uint16_t first = ene ? 0xF480 : 0x84;
  // The command register must read 0 before the fourteen argument bytes are filled. The code is
  // written last, because that write starts the command, and 0 read back from the same register
  // means it is done and the fourteen result bytes may be read.
  select(command);
  lines.push_back(Read(data, 0));
  for (std::uint16_t i = 0; i < 14; ++i) {
    select(first + i);
    lines.push_back(Write(data, 0));
  }
  select(command);
  lines.push_back(Write(data, code));
  select(command);
  lines.push_back(Read(data, 0));
  for (std::uint16_t i = 0; i < 14; ++i) {
    select(first + i);
    lines.push_back(Read(data, 0));
  }
  return lines;
}

TEST(EmbeddedController, MailboxCommandsUseTheIndexFormOfTheKind) {
  {
    ControllerRig rig({}, 0, true);
    EXPECT_TRUE(rig.driver->ReloadSmscMicom());
    const Lines events = rig.Events("port.");
    EXPECT_EQ(events, MailboxSequence(false, 0xDC));
    EXPECT_EQ(events[2], Write(0xA00, 0x84));
    EXPECT_EQ(events[28], Write(0xA00, 0x91));
    EXPECT_EQ(rig.machine.hardware.State().smscReloads, 1u);
  }
  {
    ControllerRig rig({}, 2, true);
    EXPECT_TRUE(rig.driver->BlockPowerButtonOverride());
    const Lines events = rig.Events("port.");
    EXPECT_EQ(events, MailboxSequence(true, 0x9D));
    EXPECT_EQ((Lines{events[0], events[1]}), (Lines{Write(0xA01, 0xFF), Write(0xA02, 0x10)}));
    EXPECT_TRUE(rig.machine.hardware.State().powerButtonOverrideBlocked);
  }
}

TEST(EmbeddedController, ALateControllerIsWaitedFor) {
  for (const std::uint32_t kind : {0u, 2u, 3u}) {
    ControllerRig rig({.answersAtPoll = 40}, kind, true);
    EXPECT_TRUE(rig.driver->BlockPowerButtonOverride()) << kind;
    EXPECT_TRUE(rig.driver->UnblockPowerButtonOverride()) << kind;
    EXPECT_EQ(rig.Events("ec."), (Lines{"ec.command 9D", "ec.command 9C"})) << kind;
    EXPECT_TRUE(rig.Events("kbc.lost").empty());
    EXPECT_TRUE(rig.Failures().empty()) << kind;
  }
}

TEST(EmbeddedController, AControllerThatNeverAnswersEndsEachOperationAtItsBound) {
  // After the write the controller never answers, only the register selection of the poll may
  // still be written: the sequence stops there.
  const struct {
    const char* name;
    std::uint32_t kind;
    std::function<bool(IoDriver&)> operation;
    std::string failure;
    std::string stuckWrite;
    Lines pollSelection;
    std::uint64_t bound;
  } cases[] = {
      {"block, keyboard controller",
       3,
       [](IoDriver& d) { return d.BlockPowerButtonOverride(); },
       "Fail to Block power button 4s override : timeout",
       Write(0x64, 0xB1),
       {},
       500},
      {"unblock, ENE mailbox",
       2,
       [](IoDriver& d) { return d.UnblockPowerButtonOverride(); },
       "Fail to UnBlock power button 4s override : timeout",
       Write(0xA03, 0x9C),
       {Write(0xA01, 0xFF), Write(0xA02, 0x10)},
       1000},
      {"reload, index mailbox",
       0,
       [](IoDriver& d) { return d.ReloadSmscMicom(); },
       "Fail to send SMSC MICOM reload command : timeout",
       Write(0xA01, 0xDC),
       {Write(0xA00, 0x82)},
       1000},
      {"disable input",
       3,
       [](IoDriver& d) { return d.DisableKbcInput(); },
       "Fail to Disable keyboard controller input : timeout",
       Write(0x64, 0xAD),
       {},
       500},
      {"enable input",
       3,
       [](IoDriver& d) { return d.EnableKbcInput(); },
       "Fail to Enable keyboard controller input : timeout",
       Write(0x64, 0x60),
       {},
       500},
      {"restore working mode",
       2,
       [](IoDriver& d) { return d.RestoreEne3930WorkingMode(); },
       "Fail to restore working mode with ENE 3930 : timeout",
       Write(0xA03, 0x00),
       {Write(0xA01, 0xFF), Write(0xA02, 0x01)},
       3000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControllerRig rig({.answersAtPoll = std::nullopt, .ene3930InUpdateMode = true}, c.kind, true);
    const std::uint64_t start = rig.machine.clock.MonotonicMilliseconds();
    EXPECT_FALSE(c.operation(*rig.driver));
    const std::uint64_t spent = rig.machine.clock.MonotonicMilliseconds() - start;
    EXPECT_GE(spent, c.bound);
    EXPECT_LE(spent, c.bound + 10);
    EXPECT_EQ(rig.Failures(), Lines{c.failure});
    const Lines writes = rig.Events("port.write");
    const auto stuck = std::find(writes.rbegin(), writes.rend(), c.stuckWrite);
    ASSERT_NE(stuck, writes.rend());
    for (auto later = writes.rbegin(); later != stuck; ++later) {
      EXPECT_NE(std::find(c.pollSelection.begin(), c.pollSelection.end(), *later),
                c.pollSelection.end())
          << *later;
    }
    EXPECT_TRUE(rig.Events("ec.command").empty());
  }
}

TEST(EmbeddedController, ADeadDriverEndsAnOperationAtTheBoundOfItsFirstPortCall) {
  sim::HardwareDescription hardware;
  hardware.driverFaults.controlFailures = 1000000;
  HardwareRig rig(RigConfig(hardware));
  ASSERT_TRUE(rig.driver->Open());
  static_cast<void>(rig.driver->SetMicomKind(MICOM_VENDOR_RENESAS, true));
  EXPECT_FALSE(rig.driver->DisableKbcInput());
  EXPECT_EQ(rig.machine.clock.MonotonicMilliseconds(), 100u + 500u);
  EXPECT_EQ(rig.LogLines().back(), "Fail to Disable keyboard controller input : timeout");
}

// Bits 4 and 5 of the command byte disable keyboard and mouse, bits 0 and 1 enable their
// interrupts. 0x74 has 4 and 5 set and 0 and 1 clear; 0x47, written to unlock, is the reverse.
TEST(EmbeddedController, KeyboardAndMouseLockAndUnlock) {
  ControllerRig rig({.kbcPendingOutput = Pending{true, 0x09}});
  EXPECT_TRUE(rig.driver->DisableKbcInput());
  EXPECT_EQ(rig.Events("port.write"),
            (Lines{Write(0x64, 0xAD), Write(0x64, 0xA7), Write(0x64, 0x60), Write(0x60, 0x74)}));
  EXPECT_EQ(rig.Events("kbc.lost"), Lines{});
  sim::HardwareState state = rig.machine.hardware.State();
  EXPECT_FALSE(state.kbcInputEnabled);
  EXPECT_EQ(state.kbcCommandByte, 0x74);

  rig.Mark();
  EXPECT_TRUE(rig.driver->EnableKbcInput());
  const Lines events = rig.Events("port.");
  ASSERT_GE(events.size(), 2u);
  // Locking left the mouse byte in the output buffer, so unlocking reads status 0x25 and takes the
  // byte before it writes.
  EXPECT_EQ((Lines{events[0], events[1]}), (Lines{Read(0x64, 0x25), Read(0x60, 0x09)}));
  EXPECT_EQ(rig.Events("port.write"),
            (Lines{Write(0x64, 0x60), Write(0x60, 0x47), Write(0x64, 0xAE), Write(0x64, 0xA8)}));
  state = rig.machine.hardware.State();
  EXPECT_TRUE(state.kbcInputEnabled);
  EXPECT_EQ(state.kbcCommandByte, 0x47);
  EXPECT_FALSE(state.kbcOutput.has_value());  // the stale mouse byte was drained
  // Each byte was sent only once the controller had taken the one before.
  EXPECT_EQ(rig.Events("kbc.lost"), Lines{});
}

TEST(Ene3930, UpdateModeIsEnteredAtTheTenthReadAtTheLatest) {
  const struct {
    const char* name;
    sim::EmbeddedControllerDescription ec;
    int result;
    bool updateMode;
    std::uint64_t slept;
    std::size_t requestReads;
  } cases[] = {
      {"already in update mode", {.ene3930InUpdateMode = true}, 0, true, 0, 0},
      {"ready at the first read", {.ene3930ReadyAfterReads = 1}, 0, true, 550, 1},
      {"ready at the tenth read", {.ene3930ReadyAfterReads = 10}, 0, true, 5050, 10},
      {"ready at the eleventh read", {.ene3930ReadyAfterReads = 11}, 1, false, 5050, 10},
      {"never ready", {.ene3930ReadyAfterReads = std::nullopt}, 1, false, 5050, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControllerRig rig(c.ec, 2, true);
    const std::uint64_t start = rig.machine.clock.Slept();
    // A tick at the end of each 500 ms wait after the 50 ms settling: every read of FF01h must
    // follow its wait, not precede it.
    const std::uint64_t now = rig.machine.clock.MonotonicMilliseconds();
    for (std::uint64_t tick = 1; tick <= 10; ++tick) {
      rig.machine.clock.Schedule(now + 50 + 500 * tick,
                                 [&rig] { rig.machine.recorder.Event("port.tick"); });
    }
    EXPECT_EQ(rig.driver->EnterEne3930UpdateMode(), c.result == 0);
    EXPECT_EQ(rig.machine.clock.Slept() - start, c.slept);
    EXPECT_EQ(rig.machine.hardware.State().ene3930UpdateMode, c.updateMode);

    // Register accesses: the selected address at each A03h access.
    Lines accesses;
    std::uint16_t address = 0;
    for (const std::string& event : rig.Events("port.")) {
      if (event == "port.tick") {
        accesses.push_back("tick");
        continue;
      }
      const unsigned value = std::stoul(event.substr(event.size() - 2), nullptr, 16);
      if (event.starts_with("port.write 0A01")) address = (address & 0xFF) | value << 8;
      if (event.starts_with("port.write 0A02")) address = (address & 0xFF00) | value;
      if (event.find(" 0A03 ") != std::string::npos) {
        char text[32];
        std::snprintf(text, sizeof text, "%s %04X %02X",
                      event.starts_with("port.read") ? "read" : "write", address, value);
        accesses.push_back(text);
      }
    }
    std::size_t requestReads = 0;
    for (std::size_t i = 0; i < accesses.size(); ++i) {
      if (!accesses[i].starts_with("read FF01")) continue;
      ++requestReads;
      EXPECT_EQ(accesses.at(i - 1), "tick") << "read " << requestReads;
    }
    EXPECT_EQ(requestReads, c.requestReads);
    std::erase(accesses, "tick");
    if (c.ec.ene3930InUpdateMode) {
      EXPECT_EQ(accesses, Lines{"read FF14 01"});
    } else {
      EXPECT_EQ(accesses.at(1), "write FF01 02");
      if (c.result == 0) {
        EXPECT_EQ(accesses.back(), "write FF14 01");
      } else {
        EXPECT_TRUE(accesses.back().starts_with("read FF01"));
      }
    }
    EXPECT_TRUE(rig.Failures().empty());
  }
}

TEST(Ene3930, OnlyBitZeroOfTheModeRegisterChanges) {
  ControllerRig rig({.ene3930OtherModeBits = 0xA4}, 2, true);
  EXPECT_TRUE(rig.driver->EnterEne3930UpdateMode());
  EXPECT_EQ(rig.machine.hardware.EcRegister(0xFF14), 0xA5);
  EXPECT_TRUE(rig.driver->RestoreEne3930WorkingMode());
  EXPECT_EQ(rig.machine.hardware.EcRegister(0xFF14), 0xA4);
  EXPECT_EQ(rig.Events("ene3930."), (Lines{"ene3930.mode update", "ene3930.mode working"}));
}

// The controller answers at the 25th poll, inside the 3000 ms bound, so the wait ends in success.
TEST(Ene3930, WorkingModeIsRestoredOnceTheRequestRegisterClears) {
  ControllerRig rig({.answersAtPoll = 25, .ene3930InUpdateMode = true}, 2, true);
  EXPECT_TRUE(rig.driver->RestoreEne3930WorkingMode());
  EXPECT_FALSE(rig.machine.hardware.State().ene3930UpdateMode);
  EXPECT_EQ(rig.machine.hardware.EcRegister(0xFF01), 0);
  EXPECT_EQ(rig.Events("ene3930."), Lines{"ene3930.mode working"});
  EXPECT_TRUE(rig.Failures().empty());
}

}  // namespace
}  // namespace tarvolin
