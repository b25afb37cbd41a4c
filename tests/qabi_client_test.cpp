/*
 * Drives the client that calls BIOS functions, and AuthorizeBiosUpdate on top of it, against a
 * simulated BIOS. A client starts uninitialized and is then tied either to WMI or to I/O ports;
 * each call takes the semaphore Qavi_Sema, passes a data block to the BIOS and gives the semaphore
 * back. The tests judge a call by its return value, the caller's data, the log lines and the
 * recorded order of events. Asking for the buffer address takes two such calls, a probe and the
 * request itself.
 */
#include "platform/qabi_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>

#include "app/bios_authorization.h"
#include "app/run_state.h"
#include "app/update_context.h"
#include "case_name.h"
#include "hardware_rig.h"
#include "package/auth_file.h"
#include "platform/qabi_interface.h"
#include "simulated/sim_machine.h"
#include "support/format.h"

namespace tarvolin {
namespace {

using testing::HardwareRig;

// The answer carries this little-endian in bytes 5 to 8: 00 F0 0D 00 reads as 0x000DF000.
constexpr std::uint32_t kBufferAddress = 0x000DF000;

// Matches on the beginning of an event, so "qabi.call" finds "qabi.call 7C" and "wmi." finds every
// event of that group. It searches the recorder's list directly, not what rig.Events() returns.
bool HasEvent(const sim::Recorder& recorder, std::string_view prefix) {
  return std::any_of(recorder.events.begin(), recorder.events.end(),
                     [prefix](const std::string& event) { return event.starts_with(prefix); });
}

// The change runs after wmi is set, so a test may override that too. The default argument is an
// empty function, which would throw std::bad_function_call if it were called.
sim::SimMachineConfig WmiBios(std::function<void(sim::QabiDescription&)> change = {}) {
  sim::HardwareDescription hardware;
  hardware.qabi.wmi = true;
  if (change) change(hardware.qabi);
  return testing::RigConfig(hardware);
}

// The log lines of one answer dump: an entry "\n" (two empty lines) before the bytes, before bytes
// 2, 4 and 5, and after them.
std::vector<std::string> Dump(std::span<const std::uint8_t> block) {
  std::vector<std::string> lines = {"", ""};
  for (std::size_t i = 0; i < block.size(); ++i) {
    if (i == 2 || i == 4 || i == 5) lines.insert(lines.end(), {"", ""});
    // The space after the two digits is part of the line, which is why the refusal tests look for
    // "43 " and not "43".
    lines.push_back(ToUtf8(Format(u"%02x ", block[i])));
  }
  lines.insert(lines.end(), {"", ""});
  return lines;
}

// The size is compared first because lines.end() - tail.size() would otherwise point before the
// beginning. Only the end is compared, as earlier calls leave their own dumps in the log.
bool EndsWith(const std::vector<std::string>& lines, const std::vector<std::string>& tail) {
  return lines.size() >= tail.size() &&
         std::equal(tail.begin(), tail.end(), lines.end() - tail.size());
}

// A client over the process's system, as a run makes one.
QabiClient ClientOf(RunState& runState) {
  // Returned as a temporary, so the client is built directly in the caller's variable and its
  // destructor runs once, at the end of the caller's scope.
  return QabiClient(*runState.system.sync, *runState.system.biosWmi, *runState.system.clock,
                    runState.log);
}

TEST(QabiClient, UninitializedClientNeverReachesTheSemaphoreOrTheBios) {
  sim::SimMachine machine(WmiBios());
  RunState runState(machine.System());
  {
    // The inner block ends the client's life before the last two checks, which look at what its
    // destructor leaves behind.
    QabiClient client = ClientOf(runState);
    EXPECT_TRUE(client.hasSemaphore());
    // The constructor already creates the semaphore, with a count of 1, meaning that no call is
    // under way.
    EXPECT_EQ(machine.sync.SemaphoreCount(u"Qavi_Sema"), 1);

    std::uint8_t data[16] = {0x80};
    EXPECT_FALSE(client.Call(QABI_GET_BIOS_BUFFER_ADDRESS, data));
    EXPECT_FALSE(client.CheckFunction(QABI_GET_BIOS_BUFFER_ADDRESS));
    // A value that no answer would give, so a write to the address on the failing path would show.
    std::uint32_t address = 0x12345678;
    EXPECT_FALSE(client.GetBiosBufferAddress(address));
    EXPECT_EQ(address, 0x12345678u);
    EXPECT_EQ(data[0], 0x80);
    EXPECT_FALSE(HasEvent(machine.recorder, "semaphore.wait"));
    EXPECT_FALSE(HasEvent(machine.recorder, "qabi.call"));
    EXPECT_EQ(machine.sync.SemaphoreCount(u"Qavi_Sema"), 1);
  }
  // Destroying it closes the only handle and connects to nothing.
  EXPECT_EQ(machine.sync.SemaphoreCount(u"Qavi_Sema"), std::nullopt);
  EXPECT_FALSE(HasEvent(machine.recorder, "wmi."));
}

TEST(QabiClient, WmiCallsAreSerialisedAndDumpTheAnswer) {
  HardwareRig rig(WmiBios());
  QabiClient client = ClientOf(rig.runState);
  ASSERT_TRUE(client.InitializeWmi());
  EXPECT_TRUE(client.useWmi());
  EXPECT_EQ(rig.machine.hardware.State().wmiConnectionsOpen, 1u);

  // Keeps the events of InitializeWmi out of the list compared below.
  rig.Mark();
  std::uint32_t address = 0;
  EXPECT_TRUE(client.GetBiosBufferAddress(address));
  EXPECT_EQ(address, kBufferAddress);
  // The first pair of semaphore events encloses the probe, the second the address request. The
  // semaphore is not held across both, so another program's call may come between them.
  EXPECT_EQ(rig.Events(),
            (std::vector<std::string>{"semaphore.wait Qavi_Sema", "qabi.call 7C",
                                      "semaphore.release Qavi_Sema", "semaphore.wait Qavi_Sema",
                                      "qabi.call 7C", "semaphore.release Qavi_Sema"}));
  // The elements not given are zero, which fills the block up to its 21 bytes. Byte 2 holds the
  // function number 7C, and the address starts at byte 5.
  const std::uint8_t answer[21] = {0x43, 0x58, 0x7C, 0x00, 0xAA, 0x00, 0xF0, 0x0D};
  EXPECT_TRUE(EndsWith(rig.LogLines(), Dump(answer)));
  EXPECT_EQ(rig.machine.sync.SemaphoreCount(u"Qavi_Sema"), 1);

  // Once uninitialized, the client is back in the state of the first test: the connection is gone
  // and Call refuses.
  client.Uninitialize();
  EXPECT_FALSE(client.initialized());
  EXPECT_EQ(rig.machine.hardware.State().wmiConnectionsOpen, 0u);
  std::uint8_t data[16] = {};
  EXPECT_FALSE(client.Call(QABI_GET_BIOS_BUFFER_ADDRESS, data));
}

TEST(QabiClient, DestroyingAnInitializedClientReleasesTheConnection) {
  HardwareRig rig(WmiBios());
  {
    QabiClient client = ClientOf(rig.runState);
    ASSERT_TRUE(client.InitializeWmi());
  }
  // The destructor has to do the work of Uninitialize here, since a caller may leave its scope
  // early.
  EXPECT_EQ(rig.machine.hardware.State().wmiConnectionsOpen, 0u);
  EXPECT_EQ(rig.machine.sync.SemaphoreCount(u"Qavi_Sema"), std::nullopt);
}

TEST(QabiClient, WithoutTheBiosMethodTheClientStaysUninitialized) {
  // The default rig does not turn on qabi.wmi, so InitializeWmi has no method to find. It must
  // leave no connection open when it fails.
  HardwareRig rig;
  QabiClient client = ClientOf(rig.runState);
  EXPECT_FALSE(client.InitializeWmi());
  EXPECT_FALSE(client.initialized());
  EXPECT_EQ(rig.machine.hardware.State().wmiConnectionsOpen, 0u);
  std::uint32_t address = 0;
  EXPECT_FALSE(client.GetBiosBufferAddress(address));
  EXPECT_FALSE(HasEvent(rig.machine.recorder, "semaphore.wait"));
}

// One way for a WMI call to go wrong, with the traces it leaves in the log.
struct RefusalCase {
  const char* name;
  // Applied to the BIOS description before the machine is built.
  std::function<void(sim::QabiDescription&)> bios;
  std::string logLine;  // empty: the answer's dump ends the log
  // Whether the answer's bytes reach the log: they do when the BIOS method ran, even if its answer
  // is then not accepted.
  bool dumped;
};

// gtest finds this overload through the namespace of RefusalCase, so it must stay beside the type;
// without it a failure would print the raw bytes of the object.
void PrintTo(const RefusalCase& test, std::ostream* os) {
  *os << test.name;
}

class QabiRefusals : public ::testing::TestWithParam<RefusalCase> {};

// Whatever goes wrong, the caller's data stays as it was and no buffer address is made up.
TEST_P(QabiRefusals, LeaveTheCallersDataAndGiveNoAddress) {
  const RefusalCase& test = GetParam();
  HardwareRig rig(WmiBios(test.bios));
  QabiClient client = ClientOf(rig.runState);
  ASSERT_TRUE(client.InitializeWmi());
  std::uint8_t data[16] = {0x80, 0x11, 0x22};
  // Call returns true although the request failed. A true result alone is therefore no sign of an
  // answer; the data must be looked at as well.
  EXPECT_TRUE(client.Call(QABI_GET_BIOS_BUFFER_ADDRESS, data));
  EXPECT_TRUE(
      (std::vector<std::uint8_t>(data, data + 3) == std::vector<std::uint8_t>{0x80, 0x11, 0x22}));
  const std::vector<std::string> log = rig.LogLines();
  if (!test.logLine.empty()) {
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), test.logLine);
  }
  const bool dumped = std::find(log.begin(), log.end(), "43 ") != log.end();
  EXPECT_EQ(dumped, test.dumped);
  std::uint32_t address = 7;
  EXPECT_FALSE(client.GetBiosBufferAddress(address));
  EXPECT_EQ(address, 7u);
  // The failing paths must release the semaphore too, or the next call would wait for it in vain.
  EXPECT_EQ(rig.machine.sync.SemaphoreCount(u"Qavi_Sema"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QabiRefusals,
    ::testing::Values(RefusalCase{"QueryFails",
                                  [](sim::QabiDescription& qabi) {
                                    // The status does not fit a positive int32, hence the cast;
                                    // the log prints the same bits in hex.
                                    qabi.queryStatus = static_cast<std::int32_t>(0x80041010);
                                  },
                                  "WQabiFuncCall - ExecQuery Failed...[0x80041010]", false},
                      RefusalCase{"MethodFails",
                                  [](sim::QabiDescription& qabi) {
                                    qabi.methodStatus = static_cast<std::int32_t>(0x80041003);
                                  },
                                  "CallQabiFunction FAILED...(0x80041003)", false},
                      RefusalCase{"AddressRequestLeftUnanswered",
                                  [](sim::QabiDescription& qabi) { qabi.answersAddress = false; },
                                  "", true},
                      RefusalCase{"BiosLeavesTheStatus",
                                  [](sim::QabiDescription& qabi) { qabi.answersCalls = false; }, "",
                                  true}),
    CaseName<RefusalCase>);

TEST(QabiClient, CheckFunctionWantsTheProbeAnswer) {
  for (const bool right : {true, false}) {
    HardwareRig rig(WmiBios([right](sim::QabiDescription& qabi) {
      // The two bytes of the answer are swapped, so a comparison that ignored their order would be
      // caught.
      if (!right) qabi.probeAnswer = {qabi::kProbeAnswer[1], qabi::kProbeAnswer[0]};
    }));
    QabiClient client = ClientOf(rig.runState);
    ASSERT_TRUE(client.InitializeWmi());
    EXPECT_EQ(client.CheckFunction(0x017C), right) << right;
    std::uint32_t address = 0;
    // The address request depends on the probe: after a wrong answer to it no address is given.
    EXPECT_EQ(client.GetBiosBufferAddress(address), right) << right;
    EXPECT_TRUE(HasEvent(rig.machine.recorder, "qabi.call 7C"));  // the low byte only
  }
}

// Another elevated program's call is under way and never ends: the wait gives up after 5 s.
TEST(QabiClient, NoCallWithoutTheSemaphore) {
  HardwareRig rig(WmiBios());
  QabiClient client = ClientOf(rig.runState);
  ASSERT_TRUE(client.InitializeWmi());
  // The name already exists, so this is a second handle to the client's semaphore. Taking its
  // single count with Wait(0) leaves none for the client.
  auto other = rig.machine.sync.CreateSemaphore(u"Qavi_Sema", 1, 1);
  ASSERT_EQ(other.object->Wait(0), 0u);
  const std::uint64_t before = rig.machine.clock.Slept();
  std::uint32_t address = 0;
  EXPECT_FALSE(client.GetBiosBufferAddress(address));
  EXPECT_FALSE(HasEvent(rig.machine.recorder, "qabi.call"));
  EXPECT_EQ(rig.machine.clock.Slept() - before, 5000u);
  // 258 is WAIT_TIMEOUT, the result of the wait itself.
  EXPECT_EQ(rig.LogLines().back(), "Fail to wait Qavi_Sema : 258");
}

// The block is placed at segment times 16 plus offset: 0xE000 * 16 + 0x0100 = 0x000E0100, the
// address in the events below. The three values differ so that each port write can be told apart.
constexpr QabiPortTransport kPorts{.triggerPort = 0x00EE,
                                   .triggerValue = 0x01,
                                   .prepareValue = 0x02,
                                   .finishValue = 0x03,
                                   .bufferOffset = 0x0100,
                                   .bufferSegment = 0xE000};

sim::SimMachineConfig PortBios(bool answers) {
  sim::HardwareDescription hardware;
  hardware.qabi.ports = kPorts;
  hardware.qabi.portCallsAnswered = answers;
  return testing::RigConfig(hardware);
}

TEST(QabiClient, PortTransportPreparesPlacesTriggersWaitsAndFinishes) {
  HardwareRig rig(PortBios(true));
  ASSERT_TRUE(rig.driver->Open());
  QabiClient client = ClientOf(rig.runState);
  client.InitializePorts(*rig.driver, kPorts);
  EXPECT_TRUE(client.initialized());
  EXPECT_FALSE(client.useWmi());
  rig.Mark();
  std::uint32_t address = 0;
  EXPECT_TRUE(client.GetBiosBufferAddress(address));
  EXPECT_EQ(address, kBufferAddress);
  // The block of 16 bytes (10 in hex) must be in memory before the trigger is written, and is read
  // back before the finish value ends the exchange.
  const std::vector<std::string> call = {
      "port.write 00EE 02", "physical.write 000E0100 10", "port.write 00EE 01",
      "qabi.call 7C",       "physical.read 000E0100 10",  "port.write 00EE 03",
  };
  std::vector<std::string> once = {"semaphore.wait Qavi_Sema"};
  once.insert(once.end(), call.begin(), call.end());
  once.push_back("semaphore.release Qavi_Sema");
  std::vector<std::string> expected = once;  // the probe, then the address
  expected.insert(expected.end(), once.begin(), once.end());
  std::vector<std::string> events;
  // Events of the driver's control requests are left out, so that only the steps of the protocol
  // are compared.
  for (const std::string& event : rig.Events()) {
    if (!event.starts_with("device.control")) events.push_back(event);
  }
  EXPECT_EQ(events, expected);
}

TEST(QabiClient, PortTransportGivesUpOnABiosThatNeverAnswers) {
  HardwareRig rig(PortBios(false));
  ASSERT_TRUE(rig.driver->Open());
  QabiClient client = ClientOf(rig.runState);
  client.InitializePorts(*rig.driver, kPorts);
  std::uint8_t data[16] = {0x80, 0x44};
  rig.Mark();
  const std::uint64_t sleptBefore = rig.machine.clock.Slept();
  // As with a WMI failure, Call returns true and the timeout shows only in the log and in the
  // unchanged data.
  EXPECT_TRUE(client.Call(QABI_GET_BIOS_BUFFER_ADDRESS, data));
  EXPECT_EQ(data[0], 0x80);
  EXPECT_EQ(data[1], 0x44);
  EXPECT_EQ(rig.LogLines().back(), "Fail to call QABI function 7Ch : timeout");
  // The finish value is written even after a timeout, so the exchange that was prepared is also
  // ended.
  EXPECT_EQ(rig.Events("port.write").back(), "port.write 00EE 03");
  // The limit is one second on the simulated clock; the upper bound leaves a little room for the
  // last pause between polls.
  EXPECT_GE(rig.machine.clock.Slept() - sleptBefore, 1000u);
  EXPECT_LT(rig.machine.clock.Slept() - sleptBefore, 1100u);
  EXPECT_EQ(rig.machine.sync.SemaphoreCount(u"Qavi_Sema"), 1);
}

// AuthorizeBiosUpdate on a notebook whose driver is open.
struct AuthorizationCase {
  const char* name;
  // Empty when the BIOS has no password set.
  std::optional<std::u16string> biosPassword;
  std::optional<std::string> authFile;  // planted as C:\Deploy\auth.xml
  bool authFlag;
  // Empty when the update is allowed, otherwise the code the run ends with.
  std::optional<ResultCode> result;
  // Flash requests the BIOS gets: the first with an empty password, a second only once the
  // authorization file has been read.
  std::uint32_t requests;
};

void PrintTo(const AuthorizationCase& test, std::ostream* os) {
  *os << test.name;
}

class Authorization : public ::testing::TestWithParam<AuthorizationCase> {};

std::string AuthFile(std::string_view password) {
  return "<?xml version=\"1.0\"?><setting><auth><passwordnow>" + std::string(password) +
         "</passwordnow></auth></setting>";
}

TEST_P(Authorization, AllowsOrEndsAndWipesThePassword) {
  const AuthorizationCase& test = GetParam();
  HardwareRig rig(WmiBios([&](sim::QabiDescription& qabi) { qabi.password = test.biosPassword; }));
  rig.machine.files.PlantDirectory(u"C:\\Deploy");
  if (test.authFile) rig.machine.files.PlantFile(u"C:\\Deploy\\auth.xml", *test.authFile);
  ASSERT_TRUE(rig.driver->Open());
  rig.runState.startupDirectory.Assign(u"C:\\Deploy");
  rig.machine.files.SetCurrentDirectory(testing::kWorkFolder);
  UpdateContext context(rig.runState);
  // The driver must be opened before this move, because rig.driver no longer owns it afterwards.
  context.ioDriver = std::move(rig.driver);
  if (test.authFlag) {
    rig.runState.UpdateFlags() |= FLAG_AUTH;
    // The case differs from the planted name, so the file must be found regardless of case.
    context.authFilePath.Assign(u"C:\\Deploy\\AUTH.XML");  // made full with the command line
  }

  EXPECT_EQ(AuthorizeBiosUpdate(context), test.result);
  const sim::HardwareState state = rig.machine.hardware.State();
  EXPECT_EQ(state.flashRequests, test.requests);
  EXPECT_EQ(state.flashAllowed, !test.result.has_value());
  // The password must be gone after success and failure alike, and the connection closed.
  EXPECT_EQ(context.biosPassword, BiosPassword{});
  EXPECT_EQ(state.wmiConnectionsOpen, 0u);
  EXPECT_FALSE(context.qabiClient.initialized());
  // Reading the file must leave the current directory at the work folder, although the file lies
  // in C:\Deploy.
  EXPECT_EQ(rig.machine.files.GetCurrentDirectory() + u"\\", testing::kWorkFolder);
  // The authorization file is read only after the BIOS refused the empty password.
  EXPECT_EQ(HasEvent(rig.machine.recorder, "xml.open"),
            test.authFlag && test.biosPassword.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Authorization,
    ::testing::Values(AuthorizationCase{"NoPasswordAllowsAtOnce", std::nullopt,
                                        AuthFile("secret12"), true, std::nullopt, 1},
                      AuthorizationCase{"RightPassword", u"secret12", AuthFile("secret12"), true,
                                        std::nullopt, 2},
                      AuthorizationCase{"LongPasswordCutToEightBytes", u"secret12",
                                        AuthFile("secret123456"), true, std::nullopt, 2},
                      AuthorizationCase{"WrongPassword", u"secret12", AuthFile("secret13"), true,
                                        RETURN_FAIL_INVALID_OPTION, 2},
                      AuthorizationCase{"NoFileNamed", u"secret12", std::nullopt, false,
                                        RETURN_FAIL_INVALID_OPTION, 1},
                      AuthorizationCase{"NamedFileMissing", u"secret12", std::nullopt, true,
                                        RETURN_FAIL_INVALID_OPTION, 1},
                      AuthorizationCase{"FileWithoutPassword", u"secret12",
                                        std::string("<?xml version=\"1.0\"?><setting/>"), true,
                                        RETURN_FAIL_INVALID_OPTION, 2}),
    CaseName<AuthorizationCase>);

// Without a driver the function ends before it sends a flash request, but it still has to close
// the WMI connection.
TEST(AuthorizeBiosUpdate, WithoutAnIoDriverTheBufferIsOutOfReach) {
  HardwareRig rig(WmiBios());
  UpdateContext context(rig.runState);
  EXPECT_EQ(AuthorizeBiosUpdate(context), RETURN_FAIL_DEFAULT);
  EXPECT_EQ(rig.LogLines().back(), "Fail to access BIOS buffer without I/O driver");
  EXPECT_EQ(rig.machine.hardware.State().flashRequests, 0u);
  EXPECT_EQ(rig.machine.hardware.State().wmiConnectionsOpen, 0u);
}

}  // namespace
}  // namespace tarvolin
