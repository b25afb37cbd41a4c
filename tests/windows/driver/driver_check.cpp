// Runs the Win32 service and device classes, and the I/O driver client over them, against the
// stand-in QBIOSIO driver under Wine.
//
//   driver-check.exe classes STANDIN
//       the service manager and device classes themselves: one "ok: ..." or "FAIL: ..." line per
//       check, exit status 1 on any failure. The stand-in's machine must hold the bytes
//       "DEVELXYZ" at F7000h and nothing else.
//   driver-check.exe scenario STANDIN KIND INDEX
//       the client's operations in the order of an update run (driver_scenario.h), with MICOM kind
//       KIND and index ports when INDEX is 1, from a work folder under TEMP that holds the
//       stand-in as QBIOSIO32.sys and QBIOSIO64.sys. Prints "scenario: ..." lines and the log as
//       "log: ..." lines.

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/run_state.h"
#include "support/byte_reader.h"
#include "support/format.h"
#include "support/text.h"
#include "system/driver.h"
#include "system/files.h"
#include "system/system.h"
#include "tests/windows/checks.h"
#include "tests/windows/driver/driver_scenario.h"
#include "windows/driver.h"
#include "windows/files.h"
#include "windows/machine.h"
#include "windows/smbios_source.h"
#include "windows/system.h"

namespace tarvolin {
namespace {

constexpr std::u16string_view kService = u"QBIOSIO";
constexpr std::u16string_view kDevicePath = u"\\\\.\\QBIOSIO";
constexpr std::u16string_view kTrace = u"C:\\tarvolin-standin\\ports.txt";
constexpr std::u16string_view kState = u"C:\\tarvolin-standin\\state.txt";

// The codes follow the CTL_CODE layout: device type 9C43h in the high word, function numbers 900h
// to 903h shifted left by 2, and low bits 0 for buffered transfer, where input and output share
// one system buffer.
constexpr std::uint32_t kReadPort = 0x9C432400;
constexpr std::uint32_t kWritePort = 0x9C432404;
constexpr std::uint32_t kReadPhysical = 0x9C432408;
constexpr std::uint32_t kWritePhysical = 0x9C43240C;

// Copies the bytes out, so the text outlives the mapping. A file that cannot be mapped gives
// nullopt, which callers can tell from any content.
std::optional<std::string> ReadAll(sys::FileSystem& files, std::u16string_view path) {
  auto view = files.MapReadOnly(path);
  if (!view) return std::nullopt;
  const auto bytes = view->Bytes();
  return std::string(bytes.begin(), bytes.end());
}

// Builds the packed 10-byte request: port at 0, value at 2, width at 6, with no padding between
// them. PortRequest(0x80, 0x12, 1) must arrive as 80 00 12 00 00 00 01 00 00 00, since the driver
// reads low bytes first and refuses other lengths.
std::vector<std::uint8_t> PortRequest(std::uint16_t port, std::uint32_t value,
                                      std::uint32_t width) {
  std::vector<std::uint8_t> request(10);
  ByteWriter writer(request);
  writer.U16(0, port);
  writer.U32(2, value);
  writer.U32(6, width);
  return writer.ok() ? request : std::vector<std::uint8_t>{};
}

// Without data this is a physical read request of exactly 8 bytes. With data it is a write
// request, whose output buffer must be as long as the data.
std::vector<std::uint8_t> Address(std::uint64_t address, std::vector<std::uint8_t> data = {}) {
  std::vector<std::uint8_t> request(8 + data.size());
  if (!PutU64(request, 0, address)) return {};
  for (std::size_t i = 0; i < data.size(); ++i) request[8 + i] = data[i];
  return request;
}

std::u16string HexBytes(std::span<const std::uint8_t> bytes) {
  std::u16string text;
  for (std::uint8_t byte : bytes) text += Format(u"%02X", byte);
  return text;
}

// Puts the trace's lines on one line, so that a failed check still prints as a single report line.
std::u16string Escaped(std::string_view text) {
  std::u16string out;
  for (char c : text) out += c == '\n' ? std::u16string(u" | ") : std::u16string(1, c);
  return out;
}

// The device's decoding of the four control codes: the buffer layouts and lengths of the real
// driver pass, every other length is refused.
void CheckControlCodes(Checks& check, sys::Device& device) {
  // The rows depend on their order: the write at F7005h has to come before the row that reads it
  // back. Each row also leaves one line in the driver's trace, so a row added, moved or removed
  // needs the same change in kControlTrace.
  const struct {
    const char16_t* name;
    std::uint32_t code;
    std::vector<std::uint8_t> input;
    std::size_t outputSize;
    bool accepted;
    std::vector<std::uint8_t> output;  // when accepted: compared unless empty
  } cases[] = {
      {u"read port 64h", kReadPort, PortRequest(0x64, 0, 1), 1, true, {0x04}},
      {u"write port 80h", kWritePort, PortRequest(0x80, 0x12, 1), 1, true, {}},
      {u"a 9-byte port request", kReadPort, {0x64, 0, 0, 0, 0, 0, 1, 0, 0}, 1, false, {}},
      {u"an 11-byte port request",
       kReadPort,
       [] {
         // Extends a request that is valid in every field, so only its length can be the reason
         // for the refusal.
         auto request = PortRequest(0x64, 0, 1);
         request.push_back(0);
         return request;
       }(),
       1,
       false,
       {}},
      {u"a port read without output", kReadPort, PortRequest(0x64, 0, 1), 0, false, {}},
      {u"a port read with 2 output bytes", kReadPort, PortRequest(0x64, 0, 1), 2, false, {}},
      {u"a port access of width 2", kReadPort, PortRequest(0x64, 0, 2), 1, false, {}},
      {u"a port write of 100h", kWritePort, PortRequest(0x80, 0x100, 1), 1, false, {}},
      {u"read 16 bytes at F7000h",
       kReadPhysical,
       Address(0xF7000),
       16,
       true,
       {'D', 'E', 'V', 'E', 'L', 'X', 'Y', 'Z', 0, 0, 0, 0, 0, 0, 0, 0}},
      {u"a 7-byte address", kReadPhysical, {0, 0x70, 0x0F, 0, 0, 0, 0}, 16, false, {}},
      {u"a physical read without output", kReadPhysical, Address(0xF7000), 0, false, {}},
      {u"write 3 bytes at F7005h",
       kWritePhysical,
       Address(0xF7005, {'A', 'B', 'C'}),
       3,
       true,
       {'A', 'B', 'C'}},
      {u"read them back",
       kReadPhysical,
       Address(0xF7000),
       8,
       true,
       {'D', 'E', 'V', 'E', 'L', 'A', 'B', 'C'}},
      {u"a physical write whose output is short",
       kWritePhysical,
       Address(0xF7005, {1, 2, 3}),
       2,
       false,
       {}},
      {u"a physical write without data", kWritePhysical, Address(0xF7005), 0, false, {}},
      {u"an unknown code", 0x9C432410, PortRequest(0x64, 0, 1), 1, false, {}},
  };
  for (const auto& c : cases) {
    // The EEh filling makes bytes the device did not write stand out from the zeros that unlisted
    // memory reads as.
    std::vector<std::uint8_t> output(c.outputSize, 0xEE);
    std::uint32_t returned = 0;
    const bool done = device.Control(c.code, c.input, output, returned);
    // For a refused request only the refusal counts. An accepted one must report the full output
    // size, and an expected output must match in length as well as content.
    const bool outputMatches =
        !c.accepted || (returned == c.outputSize && (c.output.empty() || output == c.output));
    check(done == c.accepted && outputMatches, u"control %08X, %s: %s (returned %u bytes %s)",
          c.code, c.name, done ? u"accepted" : u"refused", returned, HexBytes(output));
  }
}

// One line for each row of CheckControlCodes. Sizes are hexadecimal, so the 16-byte read shows as
// 10. The port write of 100h appears only as rejected: it is refused before it reaches the port.
constexpr std::string_view kControlTrace =
    "port.read 0064 04\n"
    "port.write 0080 12\n"
    "device.control 9C432400 rejected\n"
    "device.control 9C432400 rejected\n"
    "device.control 9C432400 rejected\n"
    "device.control 9C432400 rejected\n"
    "device.control 9C432400 rejected\n"
    "device.control 9C432404 rejected\n"
    "physical.read 000F7000 10\n"
    "device.control 9C432408 rejected\n"
    "device.control 9C432408 rejected\n"
    "physical.write 000F7005 3\n"
    "physical.read 000F7000 8\n"
    "device.control 9C43240C rejected\n"
    "device.control 9C43240C rejected\n"
    "device.control 9C432410 rejected\n";

// Returns 1 at once when a step fails that the rest cannot do without. After the service has
// started, failures are only counted, so stopping and deleting it are still attempted.
int CheckClasses(std::u16string_view standin) {
  Checks check;
  win::DriverServices services;
  win::FileSystem files;
  std::uint32_t error = 0;
  const auto manager = services.OpenServiceManager(error);
  if (!check(manager != nullptr, u"the service manager opens (error %u)", error)) return 1;
  // A service left by an earlier check that stopped half-way.
  if (auto left = manager->OpenExistingService(kService, error)) {
    left->Stop();
    left->Delete();
  }
  // Cleared before each expected failure, so that a code left by an earlier call cannot pass for
  // the new one.
  error = 0;
  check(!manager->OpenExistingService(kService, error) && error == sys::error::kServiceDoesNotExist,
        u"no QBIOSIO service is registered (error %u)", error);

  auto service = manager->CreateKernelDriverService(kService, kService, standin, error);
  if (!check(service != nullptr, u"the kernel driver service is created for %s (error %u)", standin,
             error)) {
    return 1;
  }
  error = 0;
  check(!manager->CreateKernelDriverService(kService, kService, standin, error) &&
            error == sys::error::kServiceExists,
        u"a second service of the name is refused with 1073 (error %u)", error);
  error = 0;
  if (!check(service->Start(error), u"the service starts (error %u)", error)) {
    // The service is registered by now, so leaving without this would keep the name taken for the
    // next run.
    service->Delete();
    return 1;
  }
  error = 0;
  check(!service->Start(error) && error == sys::error::kServiceAlreadyRunning,
        u"a running service does not start again: 1056 (error %u)", error);
  error = 0;
  // Tried while the driver is running, so the failure is due to the name and not to a missing
  // driver.
  check(!services.OpenDevice(u"\\\\.\\QBIOSIO_NOT_THERE", error) &&
            error == sys::error::kFileNotFound,
        u"another device name does not open (error %u)", error);

  auto device = services.OpenDevice(kDevicePath, error);
  if (check(device != nullptr, u"\\\\.\\QBIOSIO opens (error %u)", error)) {
    CheckControlCodes(check, *device);
  }
  // Has to come before Stop: a driver cannot unload while a handle to its device is open.
  device.reset();

  check(service->Stop(), u"the service stops once its device is closed");
  check(service->Delete(), u"the service is deleted");
  // Releases the last handle to the deleted service, so that its entry can disappear before the
  // lookup below.
  service.reset();
  error = 0;
  check(!manager->OpenExistingService(kService, error) && error == sys::error::kServiceDoesNotExist,
        u"nothing is left in the service database (error %u)", error);

  // Read after the stop, when the driver has closed the file. The driver appends to it on every
  // load, so an exact match needs a trace that was absent or empty before this run.
  const auto trace = ReadAll(files, kTrace);
  check(trace == kControlTrace, u"the stand-in recorded each access once, in order: %s",
        Escaped(trace.value_or("<none>")));
  check(ReadAll(files, kState).has_value(), u"the stand-in unloaded (it wrote its final state)");

  std::printf("%s: %d failed\n",
              check.failures() == 0 ? "driver-check passed" : "driver-check FAILED",
              check.failures());
  return check.failures() == 0 ? 0 : 1;
}

bool Copy(sys::FileSystem& files, std::u16string_view from, std::u16string_view to) {
  const auto content = ReadAll(files, from);
  std::uint32_t error = 0;
  auto file = files.OpenFile(
      to, {sys::Access::kWrite, sys::Share::kNone, sys::Disposition::kCreateAlways}, error);
  // The order guards the dereferences: nothing is written unless the source was read and the
  // target opened.
  return content && file &&
         file->Write(
             std::span(reinterpret_cast<const std::uint8_t*>(content->data()), content->size()));
}

int RunScenario(std::u16string_view standin, std::uint32_t kind, bool useIndexPorts) {
  win::FirmwareSmbiosSource smbios;
  win::WindowsSystem parts(smbios);
  win::FileSystem& files = parts.files;
  RunState runState(parts.System());
  runState.log.InitPath();
  const std::u16string logPath(runState.log.Path());
  const std::u16string folder = logPath.substr(0, logPath.rfind(u'\\') + 1);
  runState.workFolder.Assign(folder);
  runState.log.Open();  // the folder stands for a secured work folder
  std::uint32_t error = 0;
  files.CreateDirectory(folder.substr(0, folder.size() - 1), error);
  files.DeleteFile(logPath);
  if (!Copy(files, standin, folder + u"QBIOSIO32.sys") ||
      !Copy(files, standin, folder + u"QBIOSIO64.sys")) {
    std::fprintf(stderr, "driver-check: cannot copy the stand-in into %s\n",
                 ToUtf8(folder).c_str());
    return 1;
  }

  for (const std::string& line : standin::RunScenario(runState, {kind, useIndexPorts})) {
    std::printf("scenario: %s\n", line.c_str());
  }
  for (const std::string& line :
       standin::LogLines(ReadAll(files, logPath).value_or(""), ToUtf8(folder))) {
    std::printf("log: %s\n", line.c_str());
  }
  return 0;
}

// Exit status 2 means wrong arguments, apart from the 1 of a failed run. KIND is read as decimal,
// with 0 for text that is no number, and any INDEX other than exactly 1 turns index ports off.
int Run(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "classes") == 0) return CheckClasses(FromUtf8(argv[2]));
  if (argc == 5 && std::strcmp(argv[1], "scenario") == 0) {
    return RunScenario(FromUtf8(argv[2]),
                       static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)),
                       std::strcmp(argv[4], "1") == 0);
  }
  std::fprintf(stderr, "usage: driver-check.exe classes STANDIN | scenario STANDIN KIND INDEX\n");
  return 2;
}

}  // namespace
}  // namespace tarvolin

int main(int argc, char** argv) {
  return tarvolin::Run(argc, argv);
}
