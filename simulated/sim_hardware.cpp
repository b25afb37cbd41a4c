#include "simulated/sim_hardware.h"

#include <array>
#include <cstdio>

#include "package/auth_file.h"
#include "simulated/sim_system.h"
#include "support/byte_reader.h"
#include "support/text.h"
#include "system/files.h"

namespace tarvolin::sim {
namespace {

constexpr std::u16string_view kDevicePath = u"\\\\.\\QBIOSIO";

constexpr std::uint32_t kIoctlReadPort = 0x9C432400;
constexpr std::uint32_t kIoctlWritePort = 0x9C432404;
constexpr std::uint32_t kIoctlReadPhysical = 0x9C432408;
constexpr std::uint32_t kIoctlWritePhysical = 0x9C43240C;

constexpr std::uint32_t kErrorDriverBlocked = 1275;
constexpr std::uint32_t kErrorInvalidData = 13;
constexpr std::uint32_t kConfigRetNoSuchDevNode = 0x0D;
constexpr std::uint32_t kDevNodeDriverLoaded = 0x02;
constexpr std::uint32_t kDevNodeStarted = 0x08;

constexpr std::uint16_t kEneCommandRegister = 0xFF10;
constexpr std::uint16_t kEneModeRequest = 0xFF01;
constexpr std::uint16_t kEneModeRegister = 0xFF14;
constexpr std::uint8_t kIndexCommandRegister = 0x82;

constexpr std::uintptr_t kArrowCursor = 1;
constexpr std::uintptr_t kWaitCursor = 2;

std::string Hex(std::uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

// Counts the polls of one wait and says when the controller answers it.
struct Wait {
  bool pending = false;
  std::uint32_t polls = 0;

  void Begin() {
    pending = true;
    polls = 0;
  }
  // One poll; true when this poll sees the answer.
  bool Poll(const std::optional<std::uint32_t>& answerAt) {
    if (!pending) return true;
    ++polls;
    if (answerAt && polls >= *answerAt) pending = false;
    return !pending;
  }
};

}  // namespace

struct SimHardware::Impl {
  Impl(const HardwareDescription& description_, Recorder& recorder_, sys::FileSystem* files_,
       sys::SystemFacts* facts_)
      : description(description_),
        recorder(recorder_),
        files(files_),
        faults(description_.driverFaults) {
    const EmbeddedControllerDescription& ec = description.embeddedController;
    kbcOutput = ec.kbcPendingOutput;
    eneRegisters[kEneModeRegister] = static_cast<std::uint8_t>((ec.ene3930OtherModeBits & ~0x01) |
                                                               (ec.ene3930InUpdateMode ? 1 : 0));
    for (const MemoryRegion& region : description.physicalMemory) {
      for (std::size_t i = 0; i < region.bytes.size(); ++i)
        memory[region.address + i] = region.bytes[i];
    }
    for (const DeviceDescription& device : description.devices) {
      devices.push_back({device, device.enabled, device.problem});
    }
    const QabiDescription& qabi = description.qabi;
    if (qabi.password) {
      SimFacts windows1252;
      AnsiPassword(facts_ ? *facts_ : windows1252, *qabi.password, biosPassword);
    }
    if (qabi.wmi || qabi.ports) {
      std::array<std::uint8_t, qabi::kBufferBlockSize> buffer{};
      PutU16(buffer, qabi::kBufferPortOffset, qabi.bufferPort);
      buffer[qabi::kBufferPortValueOffset] = qabi.bufferPortValue;
      for (std::size_t i = 0; i < buffer.size(); ++i) memory[qabi.bufferAddress + i] = buffer[i];
    }
    if (faults.serviceLeftInstalled) {
      serviceInstalled = true;
      serviceRunning = true;
      binaryPath = u"C:\\Windows\\Temp\\__Quorvel_Update\\QBIOSIO32.sys";
    }
  }

  void Event(std::string line) { recorder.Event(std::move(line)); }

  // --- Service manager -------------------------------------------------------------------

  bool ServiceIs(std::u16string_view name, std::uint32_t generation) const {
    return serviceInstalled && name == serviceName && generation == serviceGeneration;
  }

  void RemoveService() {
    serviceInstalled = false;
    serviceMarkedForDelete = false;
    binaryPath.clear();
    ++serviceGeneration;
  }

  // --- Keyboard controller ---------------------------------------------------------------

  enum class Expect : std::uint8_t { kNone, kCommandByte, kEcCode, kKeyboardByte, kMouseByte };

  // The controller takes a byte from its input buffer when it answers the wait for it; one that
  // never answers never acts on it.
  std::uint8_t KbcStatus() {
    if (kbcWait.pending && kbcWait.Poll(description.embeddedController.answersAtPoll)) {
      TakeKbcInput();
    }
    std::uint8_t status = kbcCommandByte & 0x04;  // the system flag
    if (kbcOutput) status |= kbcOutput->fromMouse ? 0x21 : 0x01;
    if (kbcWait.pending) status |= 0x02;
    return status;
  }

  // A byte sent while the input buffer is still full is lost, as on the real controller.
  bool KbcAccepts(std::uint16_t port, std::uint8_t value) {
    if (!kbcWait.pending) return true;
    Event("kbc.lost " + Hex(port, 4) + " " + Hex(value, 2));
    return false;
  }

  void KbcCommand(std::uint8_t command) {
    if (!KbcAccepts(0x64, command)) return;
    kbcWait.Begin();
    kbcInput = KbcInput{true, command};
  }

  void KbcData(std::uint8_t data) {
    if (!KbcAccepts(0x60, data)) return;
    kbcWait.Begin();
    kbcInput = KbcInput{false, data};
  }

  void TakeKbcInput() {
    if (!kbcInput) return;
    const KbcInput input = *kbcInput;
    kbcInput.reset();
    if (input.command) {
      ExecuteKbcCommand(input.value);
    } else {
      ExecuteKbcData(input.value);
    }
  }

  // Time passes: a controller that answers at all has taken the last byte it was sent.
  void SettleKbc() {
    if (kbcWait.pending && description.embeddedController.answersAtPoll) {
      kbcWait.pending = false;
      TakeKbcInput();
    }
  }

  void ExecuteKbcCommand(std::uint8_t command) {
    kbcExpect = Expect::kNone;
    switch (command) {
      case 0xAD:
        kbcCommandByte |= 0x10;
        break;
      case 0xAE:
        kbcCommandByte &= ~0x10;
        break;
      case 0xA7:
        kbcCommandByte |= 0x20;
        break;
      case 0xA8:
        kbcCommandByte &= ~0x20;
        break;
      case 0x60:
        kbcExpect = Expect::kCommandByte;
        break;
      case 0x20:
        kbcOutput = EmbeddedControllerDescription::PendingOutput{false, kbcCommandByte};
        break;
      case 0xB1:
        break;  // the waiting byte stays for the host to read
      case 0xB2:
        break;
      case 0xB3:
        kbcExpect = Expect::kKeyboardByte;
        break;
      case 0xB4:
        kbcExpect = Expect::kMouseByte;
        break;
      case 0xBE:
        kbcExpect = Expect::kEcCode;
        break;
      default:
        Event("kbc.unknown " + Hex(command, 2));
        break;
    }
  }

  void ExecuteKbcData(std::uint8_t data) {
    const Expect expect = kbcExpect;
    kbcExpect = Expect::kNone;
    switch (expect) {
      case Expect::kCommandByte:
        kbcCommandByte = data;
        break;
      case Expect::kEcCode:
        ExecuteEcCommand(data);
        break;
      case Expect::kKeyboardByte:
        kbcOutput = EmbeddedControllerDescription::PendingOutput{false, data};
        break;
      case Expect::kMouseByte:
        kbcOutput = EmbeddedControllerDescription::PendingOutput{true, data};
        break;
      case Expect::kNone:
        Event("kbc.to-keyboard " + Hex(data, 2));
        break;
    }
  }

  std::uint8_t KbcReadData() {
    if (!kbcOutput) return 0;
    const std::uint8_t byte = kbcOutput->byte;
    kbcOutput.reset();
    return byte;
  }

  // --- Embedded controller ---------------------------------------------------------------

  void ExecuteEcCommand(std::uint8_t code) {
    Event("ec.command " + Hex(code, 2));
    switch (code) {
      case 0x9D:
        powerButtonOverrideBlocked = true;
        break;
      case 0x9C:
        powerButtonOverrideBlocked = false;
        break;
      case 0xDC:
        ++smscReloads;
        break;
      default:
        break;
    }
  }

  std::uint8_t ReadCommandRegister(std::uint8_t& reg, Wait& wait) {
    if (wait.pending && wait.Poll(description.embeddedController.answersAtPoll)) {
      ExecuteEcCommand(reg);
      reg = 0;
    }
    return reg;
  }

  void WriteCommandRegister(std::uint8_t& reg, Wait& wait, std::uint8_t value) {
    if (wait.pending) {
      Event("ec.lost " + Hex(value, 2));
      return;
    }
    reg = value;
    if (value != 0) wait.Begin();
  }

  std::uint8_t ReadEne(std::uint16_t address) {
    std::uint8_t& reg = eneRegisters[address];
    if (address == kEneCommandRegister) return ReadCommandRegister(reg, eneMailboxWait);
    if (address == kEneModeRequest) {
      const EmbeddedControllerDescription& ec = description.embeddedController;
      if (updateRequestPending) {
        ++updateRequestReads;
        if (ec.ene3930ReadyAfterReads && updateRequestReads >= *ec.ene3930ReadyAfterReads) {
          reg = 0x82;
          updateRequestPending = false;
        }
      } else if (workingModeWait.pending && workingModeWait.Poll(ec.answersAtPoll)) {
        reg = 0;
      }
    }
    return reg;
  }

  void WriteEne(std::uint16_t address, std::uint8_t value) {
    std::uint8_t& reg = eneRegisters[address];
    if (address == kEneCommandRegister) return WriteCommandRegister(reg, eneMailboxWait, value);
    if (address == kEneModeRequest && value == 0x02) {
      updateRequestPending = true;
      updateRequestReads = 0;
    }
    if (address == kEneModeRegister && (reg & 0x01) != (value & 0x01)) {
      Event(std::string("ene3930.mode ") + ((value & 0x01) ? "update" : "working"));
      if ((value & 0x01) == 0) {
        eneRegisters[kEneModeRequest] = 0x01;  // busy until the controller is back
        workingModeWait.Begin();
      }
    }
    reg = value;
  }

  std::uint8_t ReadIndexed(std::uint8_t index) {
    std::uint8_t& reg = indexRegisters[index];
    if (index == kIndexCommandRegister) return ReadCommandRegister(reg, indexMailboxWait);
    return reg;
  }

  void WriteIndexed(std::uint8_t index, std::uint8_t value) {
    std::uint8_t& reg = indexRegisters[index];
    if (index == kIndexCommandRegister) return WriteCommandRegister(reg, indexMailboxWait, value);
    reg = value;
  }

  // --- BIOS call interface ---------------------------------------------------------------

  std::vector<std::uint8_t> ReadMemory(std::uint64_t address, std::size_t size) const {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
      const auto it = memory.find(address + i);
      if (it != memory.end()) bytes[i] = it->second;
    }
    return bytes;
  }

  // Carries out the call in a block of either transport's size.
  void AnswerCall(std::span<std::uint8_t> block) {
    const QabiDescription& qabi = description.qabi;
    const ByteReader reader(block);
    const std::uint16_t function = *reader.U16(qabi::kFunctionOffset);
    Event("qabi.call " + Hex(function, 2));
    if (!qabi.answersCalls) return;
    const std::span<std::uint8_t> data = block.subspan(qabi::kDataOffset);
    std::uint8_t& status = block[qabi::kStatusOffset];
    status = qabi::kStatusFailed;
    if (block[0] != qabi::kSignature0 || block[1] != qabi::kSignature1 ||
        (function & 0xFF) != qabi::kGetBiosBufferAddress) {
      return;
    }
    if (std::equal(qabi::kProbe.begin(), qabi::kProbe.end(), data.begin())) {
      std::copy(qabi.probeAnswer.begin(), qabi.probeAnswer.end(), data.begin());
      status = qabi::kStatusDone;
    } else if (data[0] == qabi::kBufferAddressRequest) {
      if (!qabi.answersAddress) {
        status = 0;
        return;
      }
      PutU32(data, 0, qabi.bufferAddress);
      status = qabi::kStatusDone;
    }
  }

  void AnswerPortCall() {
    const QabiPortTransport& ports = *description.qabi.ports;
    const std::uint64_t address = std::uint64_t{ports.bufferSegment} * 16 + ports.bufferOffset;
    std::vector<std::uint8_t> block = ReadMemory(address, qabi::kPortBlockSize);
    if (!description.qabi.portCallsAnswered) {
      Event("qabi.call unanswered");
      return;
    }
    AnswerCall(block);
    for (std::size_t i = 0; i < block.size(); ++i) memory[address + i] = block[i];
  }

  void JudgeFlashRequest() {
    const std::uint64_t address = description.qabi.bufferAddress;
    std::vector<std::uint8_t> block = ReadMemory(address, qabi::kBufferBlockSize);
    const bool wellFormed = block[qabi::kBufferRequestOffset] == qabi::kBufferRequestFlash &&
                            block[qabi::kBufferTagOffset] == 3 &&
                            block[qabi::kBufferTagOffset + 1] == 1;
    flashAllowed = wellFormed && std::equal(biosPassword.begin(), biosPassword.end(),
                                            block.begin() + qabi::kBufferPasswordOffset);
    ++flashRequests;
    memory[address + qabi::kBufferAnswerOffset] = flashAllowed ? qabi::kBufferAllowed : 0;
    Event(std::string("bios.flash-request ") + (flashAllowed ? "allowed" : "refused"));
  }

  // --- Port bus --------------------------------------------------------------------------

  // A01h is the data port of the index form right after its index was written to A00h, and the
  // KB3930's address high byte otherwise; the two forms never interleave otherwise.
  std::uint8_t ReadPort(std::uint16_t port) {
    const bool afterIndex = indexJustWritten;
    indexJustWritten = false;
    std::uint8_t value = 0xFF;
    switch (port) {
      case 0x64:
        value = KbcStatus();
        break;
      case 0x60:
        value = KbcReadData();
        break;
      case 0xA00:
        value = index;
        break;
      case 0xA01:
        value = afterIndex ? ReadIndexed(index) : eneHigh;
        break;
      case 0xA02:
        value = eneLow;
        break;
      case 0xA03:
        value = ReadEne(static_cast<std::uint16_t>(eneHigh << 8 | eneLow));
        break;
      default:
        break;
    }
    Event("port.read " + Hex(port, 4) + " " + Hex(value, 2));
    return value;
  }

  void WritePort(std::uint16_t port, std::uint8_t value) {
    Event("port.write " + Hex(port, 4) + " " + Hex(value, 2));
    const QabiDescription& qabi = description.qabi;
    if ((qabi.wmi || qabi.ports) && port == qabi.bufferPort && value == qabi.bufferPortValue) {
      JudgeFlashRequest();
    }
    if (qabi.ports && port == qabi.ports->triggerPort && value == qabi.ports->triggerValue) {
      AnswerPortCall();
    }
    const bool afterIndex = indexJustWritten;
    indexJustWritten = false;
    switch (port) {
      case 0x64:
        KbcCommand(value);
        break;
      case 0x60:
        KbcData(value);
        break;
      case 0xA00:
        index = value;
        indexJustWritten = true;
        break;
      case 0xA01:
        if (afterIndex) {
          WriteIndexed(index, value);
        } else {
          eneHigh = value;
        }
        break;
      case 0xA02:
        eneLow = value;
        break;
      case 0xA03:
        WriteEne(static_cast<std::uint16_t>(eneHigh << 8 | eneLow), value);
        break;
      default:
        break;
    }
  }

  // --- The QBIOSIO device ----------------------------------------------------------------

  bool Control(std::uint32_t code, std::span<const std::uint8_t> input,
               std::span<std::uint8_t> output, std::uint32_t& bytesReturned) {
    bytesReturned = 0;
    ControlCall& call = controlCalls.emplace_back();
    call.code = code;
    call.input.assign(input.begin(), input.end());
    call.outputSize = output.size();
    if (faults.controlFailures > 0) {
      --faults.controlFailures;
      Event("device.control " + Hex(code, 8) + " failed");
      return false;
    }
    call.accepted = Decode(code, input, output, bytesReturned);
    if (!call.accepted) Event("device.control " + Hex(code, 8) + " rejected");
    return call.accepted;
  }

  bool Decode(std::uint32_t code, std::span<const std::uint8_t> input,
              std::span<std::uint8_t> output, std::uint32_t& bytesReturned) {
    const ByteReader reader(input);
    switch (code) {
      case kIoctlReadPort:
      case kIoctlWritePort: {
        if (input.size() != 10 || output.size() != 1 || reader.U32(6) != 1u) return false;
        const std::uint16_t port = *reader.U16(0);
        const std::uint32_t value = *reader.U32(2);
        if (code == kIoctlReadPort) {
          output[0] = ReadPort(port);
        } else {
          if (value > 0xFF) return false;
          WritePort(port, static_cast<std::uint8_t>(value));
        }
        bytesReturned = 1;
        return true;
      }
      case kIoctlReadPhysical: {
        if (input.size() != 8 || output.empty()) return false;
        const std::uint64_t address = *reader.U64(0);
        std::fill(output.begin(), output.end(), std::uint8_t{0});
        for (auto it = memory.lower_bound(address);
             it != memory.end() && it->first - address < output.size(); ++it) {
          output[it->first - address] = it->second;
        }
        Event("physical.read " + Hex(address, 8) + " " + Hex(output.size(), 1));
        bytesReturned = static_cast<std::uint32_t>(output.size());
        return true;
      }
      case kIoctlWritePhysical: {
        if (input.size() <= 8 || output.size() != input.size() - 8) return false;
        const std::uint64_t address = *reader.U64(0);
        const std::span<const std::uint8_t> data = reader.From(8);
        for (std::size_t i = 0; i < data.size(); ++i) memory[address + i] = data[i];
        std::copy(data.begin(), data.end(), output.begin());
        Event("physical.write " + Hex(address, 8) + " " + Hex(data.size(), 1));
        bytesReturned = static_cast<std::uint32_t>(output.size());
        return true;
      }
      default:
        return false;
    }
  }

  // --- Device manager --------------------------------------------------------------------

  struct DeviceState {
    DeviceDescription description;
    bool enabled = true;
    std::uint32_t problem = 0;
  };

  bool IsMouse(const DeviceState& device) const {
    return StartsWithIgnoreCase(device.description.setupClass, u"mouse");
  }

  HardwareDescription description;
  Recorder& recorder;
  sys::FileSystem* files;
  DriverFaults faults;

  const std::u16string serviceName = u"QBIOSIO";
  bool serviceInstalled = false;
  bool serviceRunning = false;
  bool serviceMarkedForDelete = false;
  std::uint32_t serviceHandles = 0;  // open handles to the current service
  std::uint32_t serviceGeneration = 0;
  std::u16string binaryPath;
  bool deviceOpen = false;
  std::vector<ControlCall> controlCalls;

  std::uint8_t kbcCommandByte = 0x47;
  std::optional<EmbeddedControllerDescription::PendingOutput> kbcOutput;
  Expect kbcExpect = Expect::kNone;
  Wait kbcWait;
  struct KbcInput {
    bool command = false;  // written to 64h; else to 60h
    std::uint8_t value = 0;
  };
  std::optional<KbcInput> kbcInput;  // in the input buffer, not yet taken

  std::array<std::uint8_t, 0x10000> eneRegisters{};
  std::array<std::uint8_t, 0x100> indexRegisters{};
  std::uint8_t eneHigh = 0;
  std::uint8_t eneLow = 0;
  std::uint8_t index = 0;
  bool indexJustWritten = false;
  Wait eneMailboxWait;
  Wait indexMailboxWait;
  Wait workingModeWait;
  bool updateRequestPending = false;
  std::uint32_t updateRequestReads = 0;
  bool powerButtonOverrideBlocked = false;
  std::uint32_t smscReloads = 0;

  std::map<std::uint64_t, std::uint8_t> memory;

  BiosPassword biosPassword{};  // what the BIOS expects in its buffer; all zero: no password
  std::uint32_t flashRequests = 0;
  bool flashAllowed = false;
  std::uint32_t wmiConnectionsOpen = 0;
  std::unique_ptr<sys::BiosWmi> biosWmi;

  std::vector<DeviceState> devices;
  std::uintptr_t cursor = kArrowCursor;

  std::unique_ptr<sys::DriverServices> driverServices;
  std::unique_ptr<sys::DeviceManager> deviceManager;
};

namespace {

using Impl = SimHardware::Impl;

class SimService : public sys::Service {
 public:
  SimService(Impl& hardware) : hardware_(hardware), generation_(hardware.serviceGeneration) {
    ++hardware_.serviceHandles;
  }
  ~SimService() override {
    if (!Valid()) return;
    --hardware_.serviceHandles;
    RemoveIfDeleted();
  }
  SimService(const SimService&) = delete;
  SimService& operator=(const SimService&) = delete;

  bool Stop() override {
    hardware_.Event("service.stop QBIOSIO");
    if (!Valid() || !hardware_.serviceRunning) return false;
    // A driver does not unload while a handle to its device is open.
    if (hardware_.deviceOpen) {
      hardware_.Event("service.stop QBIOSIO refused: device open");
      return false;
    }
    hardware_.serviceRunning = false;
    return true;
  }

  bool Delete() override {
    hardware_.Event("service.delete QBIOSIO");
    if (!Valid() || hardware_.serviceMarkedForDelete) return false;
    // Only marked: the service goes once it is stopped and its last handle is closed.
    hardware_.serviceMarkedForDelete = true;
    return true;
  }

  bool Start(std::uint32_t& error) override {
    hardware_.Event("service.start QBIOSIO");
    if (!Valid()) {
      error = sys::error::kServiceDoesNotExist;
    } else if (hardware_.serviceMarkedForDelete) {
      error = sys::error::kServiceMarkedForDelete;
    } else if (hardware_.faults.startFailures > 0) {
      --hardware_.faults.startFailures;
      error = kErrorDriverBlocked;
    } else if (hardware_.serviceRunning) {
      error = sys::error::kServiceAlreadyRunning;
    } else if (hardware_.files &&
               hardware_.files->GetPathKind(hardware_.binaryPath) != sys::PathKind::kFile) {
      error = sys::error::kFileNotFound;
    } else {
      hardware_.serviceRunning = true;
      return true;
    }
    hardware_.Event("service.start QBIOSIO failed " + Hex(error, 1));
    return false;
  }

 private:
  bool Valid() const { return hardware_.ServiceIs(hardware_.serviceName, generation_); }

  void RemoveIfDeleted() {
    if (hardware_.serviceMarkedForDelete && !hardware_.serviceRunning &&
        hardware_.serviceHandles == 0) {
      hardware_.RemoveService();
    }
  }

  Impl& hardware_;
  std::uint32_t generation_;
};

class SimServiceManager : public sys::ServiceManager {
 public:
  explicit SimServiceManager(Impl& hardware) : hardware_(hardware) {}

  std::unique_ptr<sys::Service> OpenExistingService(std::u16string_view name,
                                                    std::uint32_t& error) override {
    hardware_.Event("service.open " + ToUtf8(name));
    if (!hardware_.ServiceIs(name, hardware_.serviceGeneration)) {
      error = sys::error::kServiceDoesNotExist;
      return nullptr;
    }
    return std::make_unique<SimService>(hardware_);
  }

  std::unique_ptr<sys::Service> CreateKernelDriverService(std::u16string_view name,
                                                          std::u16string_view displayName,
                                                          std::u16string_view binaryPath,
                                                          std::uint32_t& error) override {
    hardware_.Event("service.create " + ToUtf8(name) + " " + ToUtf8(binaryPath));
    if (hardware_.faults.createFailures > 0) {
      --hardware_.faults.createFailures;
      error = sys::error::kAccessDenied;
    } else if (name != hardware_.serviceName || displayName != hardware_.serviceName) {
      error = sys::error::kInvalidParameter;
    } else if (hardware_.serviceInstalled) {
      error = hardware_.serviceMarkedForDelete ? sys::error::kServiceMarkedForDelete
                                               : sys::error::kServiceExists;
    } else {
      hardware_.serviceInstalled = true;
      hardware_.serviceRunning = false;
      hardware_.binaryPath = std::u16string(binaryPath);
      return std::make_unique<SimService>(hardware_);
    }
    hardware_.Event("service.create failed " + Hex(error, 1));
    return nullptr;
  }

 private:
  Impl& hardware_;
};

class SimDevice : public sys::Device {
 public:
  explicit SimDevice(Impl& hardware) : hardware_(hardware) { hardware_.deviceOpen = true; }
  ~SimDevice() override {
    hardware_.deviceOpen = false;
    hardware_.Event("device.close");
  }

  bool Control(std::uint32_t code, std::span<const std::uint8_t> input,
               std::span<std::uint8_t> output, std::uint32_t& bytesReturned) override {
    return hardware_.Control(code, input, output, bytesReturned);
  }

 private:
  Impl& hardware_;
};

class SimDriverServices : public sys::DriverServices {
 public:
  explicit SimDriverServices(Impl& hardware) : hardware_(hardware) {}

  std::unique_ptr<sys::ServiceManager> OpenServiceManager(std::uint32_t& error) override {
    if (hardware_.faults.managerOpenFailures > 0) {
      --hardware_.faults.managerOpenFailures;
      error = sys::error::kAccessDenied;
      hardware_.Event("service.manager.open failed");
      return nullptr;
    }
    hardware_.Event("service.manager.open");
    return std::make_unique<SimServiceManager>(hardware_);
  }

  std::unique_ptr<sys::Device> OpenDevice(std::u16string_view path, std::uint32_t& error) override {
    hardware_.Event("device.open " + ToUtf8(path));
    if (hardware_.faults.deviceOpenFailures > 0) {
      --hardware_.faults.deviceOpenFailures;
      error = sys::error::kFileNotFound;
    } else if (path != kDevicePath || !hardware_.serviceRunning) {
      error = sys::error::kFileNotFound;
    } else if (hardware_.deviceOpen) {
      error = sys::error::kAccessDenied;  // opened without sharing
    } else {
      return std::make_unique<SimDevice>(hardware_);
    }
    hardware_.Event("device.open failed " + Hex(error, 1));
    return nullptr;
  }

 private:
  Impl& hardware_;
};

class SimAcpiMethodConnection : public sys::AcpiMethodConnection {
 public:
  explicit SimAcpiMethodConnection(Impl& hardware) : hardware_(hardware) {
    ++hardware_.wmiConnectionsOpen;
  }
  ~SimAcpiMethodConnection() override {
    --hardware_.wmiConnectionsOpen;
    hardware_.Event("wmi.release");
  }

  sys::AcpiMethodCall CallQabiFunction(std::span<const std::uint8_t> block) override {
    const QabiDescription& qabi = hardware_.description.qabi;
    sys::AcpiMethodCall call;
    call.queryStatus = qabi.queryStatus;
    if (call.queryStatus < 0) return call;
    call.instances = 1;
    call.methodRun = true;
    call.methodStatus = qabi.methodStatus;
    if (call.methodStatus < 0) return call;
    call.answer.assign(block.begin(), block.end());
    call.answer.resize(qabi::kWmiBlockSize);
    hardware_.AnswerCall(call.answer);
    return call;
  }

 private:
  Impl& hardware_;
};

class SimBiosWmi : public sys::BiosWmi {
 public:
  explicit SimBiosWmi(Impl& hardware) : hardware_(hardware) {}

  std::unique_ptr<sys::AcpiMethodConnection> ConnectAcpiMethod() override {
    const bool present = hardware_.description.qabi.wmi;
    hardware_.Event(std::string("wmi.connect ROOT\\WMI ") +
                    (present ? "WmiAcpiMethod" : "without WmiAcpiMethod"));
    if (!present) return nullptr;
    return std::make_unique<SimAcpiMethodConnection>(hardware_);
  }

 private:
  Impl& hardware_;
};

class SimDeviceInfoSet : public sys::DeviceInfoSet {
 public:
  explicit SimDeviceInfoSet(Impl& hardware)
      : hardware_(hardware), params_(hardware.devices.size()) {}

  bool EnumDevice(std::uint32_t index, sys::DeviceInfo& device) override {
    if (index >= hardware_.devices.size()) return false;
    device.memberIndex = index;
    device.devInst = index + 1;
    return true;
  }

  bool GetClassProperty(const sys::DeviceInfo& device, std::span<std::uint8_t> buffer,
                        std::uint32_t& requiredSize, std::uint32_t& error) override {
    if (device.memberIndex >= hardware_.devices.size()) {
      error = sys::error::kInvalidParameter;
      return false;
    }
    const std::u16string& name = hardware_.devices[device.memberIndex].description.setupClass;
    if (name.empty()) {
      error = kErrorInvalidData;
      return false;
    }
    requiredSize = static_cast<std::uint32_t>((name.size() + 1) * 2);
    if (buffer.size() < requiredSize) {
      error = sys::error::kInsufficientBuffer;
      return false;
    }
    for (std::size_t i = 0; i <= name.size(); ++i) {
      PutU16(buffer, 2 * i, i < name.size() ? name[i] : 0);
    }
    return true;
  }

  bool SetClassInstallParams(const sys::DeviceInfo& device,
                             std::span<const std::uint8_t> params) override {
    const ByteReader reader(params);
    if (device.memberIndex >= params_.size() || params.size() != sys::kPropertyChangeParamsSize ||
        reader.U32(0) != 8u || reader.U32(4) != sys::kDifPropertyChange) {
      return false;
    }
    params_[device.memberIndex] = {*reader.U32(8), *reader.U32(12)};
    return true;
  }

  bool CallClassInstaller(std::uint32_t installFunction, const sys::DeviceInfo& device) override {
    if (installFunction != sys::kDifPropertyChange || device.memberIndex >= params_.size() ||
        !params_[device.memberIndex]) {
      return false;
    }
    const auto [state, scope] = *params_[device.memberIndex];
    Impl::DeviceState& target = hardware_.devices[device.memberIndex];
    const bool enable = state == sys::kDicsEnable;
    std::string event = "device.state " + std::to_string(device.memberIndex) + " " +
                        ToUtf8(target.description.setupClass) + (enable ? " enable" : " disable");
    const bool known = state == sys::kDicsEnable || state == sys::kDicsDisable;
    if (!known || scope != sys::kDicsFlagGlobal || (!enable && !target.description.disableable)) {
      hardware_.Event(event + " refused");
      return false;
    }
    hardware_.Event(event);
    target.enabled = enable;
    if (enable && target.problem == sys::kProblemDisabled) target.problem = 0;
    if (!enable) target.problem = sys::kProblemDisabled;
    return true;
  }

 private:
  struct StateChange {
    std::uint32_t state = 0;
    std::uint32_t scope = 0;
  };

  Impl& hardware_;
  std::vector<std::optional<StateChange>> params_;
};

class SimDeviceManager : public sys::DeviceManager {
 public:
  explicit SimDeviceManager(Impl& hardware) : hardware_(hardware) {}

  std::unique_ptr<sys::DeviceInfoSet> GetPresentDevices() override {
    return std::make_unique<SimDeviceInfoSet>(hardware_);
  }

  std::uint32_t GetDevNodeStatus(std::uint32_t devInst, std::uint32_t& status,
                                 std::uint32_t& problem) override {
    if (devInst == 0 || devInst > hardware_.devices.size()) return kConfigRetNoSuchDevNode;
    const Impl::DeviceState& device = hardware_.devices[devInst - 1];
    status = kDevNodeDriverLoaded | (device.enabled ? kDevNodeStarted : 0);
    if (device.description.disableable) status |= sys::kDevNodeDisableable;
    if (device.problem != 0) status |= sys::kDevNodeHasProblem;
    problem = device.problem;
    return sys::kConfigRetSuccess;
  }

  std::uintptr_t ShowWaitCursor() override {
    hardware_.Event("cursor.wait");
    const std::uintptr_t previous = hardware_.cursor;
    hardware_.cursor = kWaitCursor;
    return previous;
  }

  void RestoreCursor(std::uintptr_t previous) override {
    hardware_.Event("cursor.restore");
    hardware_.cursor = previous;
  }

 private:
  Impl& hardware_;
};

}  // namespace

SimHardware::SimHardware(const HardwareDescription& description, Recorder& recorder,
                         sys::FileSystem* files, sys::SystemFacts* facts)
    : impl_(std::make_unique<Impl>(description, recorder, files, facts)) {
  impl_->driverServices = std::make_unique<SimDriverServices>(*impl_);
  impl_->deviceManager = std::make_unique<SimDeviceManager>(*impl_);
  impl_->biosWmi = std::make_unique<SimBiosWmi>(*impl_);
}

SimHardware::~SimHardware() = default;

sys::DriverServices& SimHardware::drivers() {
  return *impl_->driverServices;
}
sys::DeviceManager& SimHardware::devices() {
  return *impl_->deviceManager;
}
sys::BiosWmi& SimHardware::biosWmi() {
  return *impl_->biosWmi;
}

HardwareState SimHardware::State() const {
  impl_->SettleKbc();
  const Impl& hardware = *impl_;
  HardwareState state;
  state.driverServiceInstalled = hardware.serviceInstalled;
  state.driverServiceRunning = hardware.serviceRunning;
  state.deviceOpen = hardware.deviceOpen;
  state.kbcCommandByte = hardware.kbcCommandByte;
  // Both clocks on and both interrupts on: a clock on without its interrupt still loses input.
  state.kbcInputEnabled = (hardware.kbcCommandByte & 0x33) == 0x03;
  state.mouseDevicesEnabled = true;
  for (const Impl::DeviceState& device : hardware.devices) {
    if (hardware.IsMouse(device) && !device.enabled) state.mouseDevicesEnabled = false;
  }
  state.powerButtonOverrideBlocked = hardware.powerButtonOverrideBlocked;
  state.ene3930UpdateMode = (hardware.eneRegisters[kEneModeRegister] & 0x01) != 0;
  state.smscReloads = hardware.smscReloads;
  state.kbcOutput = hardware.kbcOutput;
  state.waitCursorShown = hardware.cursor == kWaitCursor;
  state.flashRequests = hardware.flashRequests;
  state.flashAllowed = hardware.flashAllowed;
  state.wmiConnectionsOpen = hardware.wmiConnectionsOpen;
  return state;
}

const std::vector<ControlCall>& SimHardware::controlCalls() const {
  return impl_->controlCalls;
}

std::u16string SimHardware::driverBinaryPath() const {
  return impl_->binaryPath;
}

std::uint8_t SimHardware::EcRegister(std::uint16_t address) const {
  return impl_->eneRegisters[address];
}

}  // namespace tarvolin::sim
