#pragma once
// The simulated BIOS's call interface, through WMI or through ports and a memory block, and its
// flash authorization. The BIOS answers function 7Ch (the probe and the buffer address) and, when
// the port at offset 4 of its buffer is written the value at offset 6, judges the request in the
// buffer: byte 9 becomes AAh when the password bytes match.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "package/auth_file.h"
#include "platform/qabi_client.h"
#include "platform/qabi_interface.h"
#include "simulated/recorder.h"
#include "simulated/sim_physical_memory.h"
#include "system/bios_wmi.h"

namespace tarvolin::sys {
class SystemFacts;
}  // namespace tarvolin::sys

namespace tarvolin::sim {

struct QabiDescription {
  bool wmi = false;                        // the BIOS publishes "WmiAcpiMethod" in "ROOT\WMI"
  std::optional<std::u16string> password;  // none: the BIOS allows the flash without one
  std::uint32_t bufferAddress = 0x000DF000;
  std::array<std::uint8_t, 2> probeAnswer = qabi::kProbeAnswer;
  std::uint16_t bufferPort = 0x00B2;  // what the buffer names for the request
  std::uint8_t bufferPortValue = 0xD4;
  // The port transport: the BIOS answers a call block when its trigger is written there.
  std::optional<QabiPortTransport> ports;
  bool portCallsAnswered = true;
  std::int32_t queryStatus = 0;   // negative: the WMI query fails
  std::int32_t methodStatus = 0;  // negative: the WMI method fails
  bool answersCalls = true;       // false: every call comes back with status 0
  bool answersAddress = true;     // false: the address request comes back with status 0
};

class SimBiosCalls {
 public:
  // facts, when given, gives the code page of the password's bytes (else Windows-1252).
  SimBiosCalls(const QabiDescription& description, SimPhysicalMemory& memory, Recorder& recorder,
               sys::SystemFacts* facts);
  ~SimBiosCalls();
  SimBiosCalls(const SimBiosCalls&) = delete;
  SimBiosCalls& operator=(const SimBiosCalls&) = delete;

  // Every port write passes here: the flash request's port and the port transport's trigger.
  void PortWritten(std::uint16_t port, std::uint8_t value);

  sys::BiosWmi& wmi() { return *wmi_; }

  std::uint32_t flashRequests() const { return flashRequests_; }
  bool flashAllowed() const { return flashAllowed_; }  // the last request was allowed
  std::uint32_t wmiConnectionsOpen() const { return wmiConnectionsOpen_; }

 private:
  class Wmi;
  class Connection;

  // Carries out the call in a block of either transport's size.
  void AnswerCall(std::span<std::uint8_t> block);
  void AnswerPortCall();
  void JudgeFlashRequest();

  const QabiDescription& description_;
  SimPhysicalMemory& memory_;
  Recorder& recorder_;
  BiosPassword password_{};  // what the BIOS expects in its buffer; all zero: no password
  std::uint32_t flashRequests_ = 0;
  bool flashAllowed_ = false;
  std::uint32_t wmiConnectionsOpen_ = 0;
  std::unique_ptr<sys::BiosWmi> wmi_;
};

}  // namespace tarvolin::sim
