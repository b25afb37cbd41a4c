#pragma once
// The BIOS's call method published to WMI: the class "WmiAcpiMethod" of the namespace "ROOT\WMI"
// and its method "CallQabiFunction". Statuses are COM results (negative: failed).

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tarvolin::sys {

// What one CallQabiFunction round did.
struct AcpiMethodCall {
  std::int32_t queryStatus = 0;  // of the query for the instances; nothing else ran when it failed
  std::uint32_t instances = 0;   // instances the query gave; only the first is called
  bool methodRun = false;        // the method was started on the first instance
  std::int32_t methodStatus = 0;
  std::vector<std::uint8_t> answer;  // the "Bytes" of the answer's "outData", as returned
};

// A connection held by the thread that made it; destroying it releases the services, the locator
// and that thread's use of COM.
class AcpiMethodConnection {
 public:
  virtual ~AcpiMethodConnection() = default;
  virtual AcpiMethodCall CallQabiFunction(std::span<const std::uint8_t> block) = 0;
};

class BiosWmi {
 public:
  virtual ~BiosWmi() = default;
  // Starts COM on the calling thread and connects to "ROOT\WMI"; null (with COM released) unless
  // the namespace holds "WmiAcpiMethod".
  virtual std::unique_ptr<AcpiMethodConnection> ConnectAcpiMethod() = 0;
};

}  // namespace tarvolin::sys
