/*
 * Plays the BIOS's part in two exchanges: function calls carried in a block, and a flash request
 * left in a buffer in physical memory. A call comes through a WMI connection, which works on a
 * copy of the caller's block, or through a trigger port write, after which the block is read from
 * simulated memory and the answer written back; both paths meet in AnswerCall. The constructor
 * prepares the buffer with the port and value that a flash request must use, so it has to run
 * before a program looks there. The description is held by reference and must outlive the object.
 */
#include "simulated/sim_bios_calls.h"

#include <algorithm>
#include <vector>

#include "simulated/sim_system.h"
#include "support/byte_reader.h"

namespace tarvolin::sim {

class SimBiosCalls::Connection : public sys::AcpiMethodConnection {
 public:
  explicit Connection(SimBiosCalls& bios) : bios_(bios) { ++bios_.wmiConnectionsOpen_; }
  ~Connection() override {
    --bios_.wmiConnectionsOpen_;
    bios_.recorder_.Event("wmi.release");
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The two failures leave different traces: a failed query returns before instances and methodRun
  // are set, while a failed method returns with both set but no answer copied.
  sys::AcpiMethodCall CallQabiFunction(std::span<const std::uint8_t> block) override {
    const QabiDescription& qabi = bios_.description_;
    sys::AcpiMethodCall call;
    call.queryStatus = qabi.queryStatus;
    if (call.queryStatus < 0) return call;
    call.instances = 1;
    call.methodRun = true;
    call.methodStatus = qabi.methodStatus;
    if (call.methodStatus < 0) return call;
    call.answer.assign(block.begin(), block.end());
    // Pads a short block with zeros or cuts a long one, so AnswerCall sees the full WMI block size
    // whatever the caller passed.
    call.answer.resize(qabi::kWmiBlockSize);
    bios_.AnswerCall(call.answer);
    return call;
  }

 private:
  SimBiosCalls& bios_;
};

class SimBiosCalls::Wmi : public sys::BiosWmi {
 public:
  explicit Wmi(SimBiosCalls& bios) : bios_(bios) {}

  std::unique_ptr<sys::AcpiMethodConnection> ConnectAcpiMethod() override {
    const bool present = bios_.description_.wmi;
    bios_.recorder_.Event(std::string("wmi.connect ROOT\\WMI ") +
                          (present ? "WmiAcpiMethod" : "without WmiAcpiMethod"));
    if (!present) return nullptr;
    return std::make_unique<Connection>(bios_);
  }

 private:
  SimBiosCalls& bios_;
};

SimBiosCalls::SimBiosCalls(const QabiDescription& description, SimPhysicalMemory& memory,
                           Recorder& recorder, sys::SystemFacts* facts)
    : description_(description),
      memory_(memory),
      recorder_(recorder),
      wmi_(std::make_unique<Wmi>(*this)) {
  if (description.password) {
    SimFacts windows1252;
    AnsiPassword(facts ? *facts : windows1252, *description.password, password_);
  }
  // With neither transport there is no buffer to find, and memory is left untouched.
  if (description.wmi || description.ports) {
    std::array<std::uint8_t, qabi::kBufferBlockSize> buffer{};
    buffer[qabi::kBufferPortValueOffset] = description.bufferPortValue;
    if (PutU16(buffer, qabi::kBufferPortOffset, description.bufferPort)) {
      memory_.Write(description.bufferAddress, buffer);
    }
  }
}

SimBiosCalls::~SimBiosCalls() = default;

// The two tests are independent: if both transports' settings name the same port and value, one
// write judges the flash request first and then answers the call.
void SimBiosCalls::PortWritten(std::uint16_t port, std::uint8_t value) {
  const QabiDescription& qabi = description_;
  if ((qabi.wmi || qabi.ports) && port == qabi.bufferPort && value == qabi.bufferPortValue) {
    JudgeFlashRequest();
  }
  if (qabi.ports && port == qabi.ports->triggerPort && value == qabi.ports->triggerValue) {
    AnswerPortCall();
  }
}

void SimBiosCalls::AnswerCall(std::span<std::uint8_t> block) {
  const QabiDescription& qabi = description_;
  ByteReader reader(block);
  const std::uint16_t function = reader.U16(qabi::kFunctionOffset);
  if (!reader.ok() || block.size() <= qabi::kDataOffset) return;
  recorder_.Event("qabi.call " + Hex(function, 2));
  if (!qabi.answersCalls) return;
  const std::span<std::uint8_t> data = block.subspan(qabi::kDataOffset);
  std::uint8_t& status = block[qabi::kStatusOffset];
  // Failure is set first, so a wrong signature, another function or unknown data can simply
  // return.
  status = qabi::kStatusFailed;
  // Only the low byte selects the function: 0x017C is accepted just like 0x007C.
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
    if (PutU32(data, 0, qabi.bufferAddress)) status = qabi::kStatusDone;
  }
}

void SimBiosCalls::AnswerPortCall() {
  const QabiPortTransport& ports = *description_.ports;
  // Real-mode addressing, widened before the multiplication: segment 0xF000 with offset 0x0100
  // gives 0xF0100.
  const std::uint64_t address = std::uint64_t{ports.bufferSegment} * 16 + ports.bufferOffset;
  std::vector<std::uint8_t> block = memory_.Read(address, qabi::kPortBlockSize);
  if (!description_.portCallsAnswered) {
    recorder_.Event("qabi.call unanswered");
    return;
  }
  AnswerCall(block);
  memory_.Write(address, block);
}

void SimBiosCalls::JudgeFlashRequest() {
  const std::uint64_t address = description_.bufferAddress;
  const std::vector<std::uint8_t> block = memory_.Read(address, qabi::kBufferBlockSize);
  const bool wellFormed = block[qabi::kBufferRequestOffset] == qabi::kBufferRequestFlash &&
                          block[qabi::kBufferTagOffset] == 3 &&
                          block[qabi::kBufferTagOffset + 1] == 1;
  // Each request replaces the previous verdict, so a refused one withdraws an earlier permission.
  // A malformed request is refused whatever its password bytes are.
  flashAllowed_ = wellFormed && std::equal(password_.begin(), password_.end(),
                                           block.begin() + qabi::kBufferPasswordOffset);
  ++flashRequests_;
  const std::uint8_t answer = flashAllowed_ ? qabi::kBufferAllowed : 0;
  // Only the answer byte goes back to memory; the request and password bytes stay as the program
  // wrote them.
  memory_.Write(address + qabi::kBufferAnswerOffset, std::span(&answer, 1));
  recorder_.Event(std::string("bios.flash-request ") + (flashAllowed_ ? "allowed" : "refused"));
}

}  // namespace tarvolin::sim
