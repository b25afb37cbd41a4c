#include "platform/qabi_client.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/io_driver.h"
#include "platform/qabi_interface.h"
#include "support/byte_reader.h"
#include "support/log.h"
#include "support/secret.h"
#include "system/bios_wmi.h"
#include "system/machine.h"

namespace tarvolin {
namespace {

// A BIOS that has not finished a call within a second is not going to; the worker must not spin
// for ever with the machine half-prepared for the flash.
constexpr std::uint32_t kPortCallLimitMilliseconds = 1000;
constexpr std::uint32_t kPollStepMilliseconds = 1;
// Another program holds the semaphore for one call only; one that keeps it longer has hung or
// squats the name, and the run must end rather than wait for it.
constexpr std::uint32_t kSemaphoreWaitMilliseconds = 5000;

// Lays out the signature at 0, the function at 2, the status at 4 and the data from 5. The zero
// fill leaves the status at 0, which is neither done nor failed, so a final status can only come
// from an answer. Data beyond the block's room is cut: 16 bytes fit the WMI block, but only the
// first 11 fit the port block.
template <std::size_t N>
bool BuildCallBlock(std::array<std::uint8_t, N>& block, std::uint16_t function,
                    std::span<const std::uint8_t> data) {
  static_assert(N >= qabi::kDataOffset);
  block.fill(0);
  block[0] = qabi::kSignature0;
  block[1] = qabi::kSignature1;
  if (!PutU16(block, qabi::kFunctionOffset, function)) return false;
  const std::size_t length = std::min(data.size(), N - qabi::kDataOffset);
  std::copy_n(data.begin(), length, block.begin() + qabi::kDataOffset);
  return true;
}

// Copies only what both sides hold, so a 16-byte caller buffer on the port transport keeps its own
// last 5 bytes.
template <std::size_t N>
void CopyResult(const std::array<std::uint8_t, N>& block, std::span<std::uint8_t> data) {
  const std::size_t length = std::min(data.size(), N - qabi::kDataOffset);
  std::copy_n(block.begin() + qabi::kDataOffset, length, data.begin());
}

}  // namespace

QabiClient::QabiClient(sys::Sync& sync, sys::BiosWmi& biosWmi, sys::Clock& clock, AppLog& log)
    : biosWmi_(biosWmi), clock_(clock), log_(log) {
  sys::NamedHandle<sys::Semaphore> semaphore = sync.CreateSemaphore(u"Qavi_Sema", 1, 1);
  semaphore_ = std::move(semaphore.object);
  semaphoreError_ = semaphore.error;
  // Any user may make the name first; only an elevated program's semaphore serialises anything.
  semaphoreTrusted_ = !semaphore.existed || semaphore.systemOwned;
}

QabiClient::~QabiClient() {
  // Only the WMI transport holds a connection to release; the I/O driver is borrowed.
  if (useWmi_) Uninitialize();
}

bool QabiClient::InitializeWmi() {
  // An initialized client keeps its transport: one set up for ports stays on ports and still gets
  // true here, so changing over to WMI needs Uninitialize first.
  if (initialized_) return true;
  wmi_ = biosWmi_.ConnectAcpiMethod();
  if (!wmi_) return false;
  useWmi_ = true;
  initialized_ = true;
  return true;
}

void QabiClient::InitializePorts(IoDriver& ioDriver, const QabiPortTransport& transport) {
  Uninitialize();
  ioDriver_ = &ioDriver;
  transport_ = transport;
  useWmi_ = false;
  initialized_ = true;
}

void QabiClient::Uninitialize() {
  if (!initialized_) return;
  wmi_.reset();
  initialized_ = false;
}

bool QabiClient::Call(std::uint16_t function, std::span<std::uint8_t> data) {
  if (!initialized_) return false;
  static_cast<void>(CallCarriedOut(function, data));
  return true;
}

bool QabiClient::CallCarriedOut(std::uint16_t function, std::span<std::uint8_t> data) {
  if (!initialized_) return false;
  // Calling unserialised could interleave with another program's call; no call is better.
  if (!semaphore_) {
    log_.Write(u"Fail to open Qavi_Sema : %d", semaphoreError_);
    return false;
  }
  if (!semaphoreTrusted_) {
    log_.Write(u"Qavi_Sema is not the system's");
    return false;
  }
  if (const std::uint32_t waited = semaphore_->Wait(kSemaphoreWaitMilliseconds); waited != 0) {
    log_.Write(u"Fail to wait Qavi_Sema : %d", waited);
    return false;
  }
  const bool done = useWmi_ ? CallThroughWmi(function, data) : CallThroughPorts(function, data);
  semaphore_->Release();
  return done;
}

bool QabiClient::CallThroughWmi(std::uint16_t function, std::span<std::uint8_t> data) {
  AppLog& log = log_;
  std::array<std::uint8_t, qabi::kWmiBlockSize> block{};
  if (!BuildCallBlock(block, function, data)) return false;
  const sys::AcpiMethodCall call = wmi_->CallQabiFunction(block);
  if (call.queryStatus < 0) {
    log.Write(u"WQabiFuncCall - ExecQuery Failed...[0x%x]",
              static_cast<std::uint32_t>(call.queryStatus));
    return false;
  }
  if (!call.methodRun) return false;
  if (call.methodStatus < 0) {
    log.Write(u"CallQabiFunction FAILED...(0x%x)", static_cast<std::uint32_t>(call.methodStatus));
    return false;
  }
  // A short answer overlays only the front of the request, and the bytes behind it still hold what
  // was sent. With 4 bytes or fewer the status stays 0, so the call counts as not done.
  const std::size_t returned = std::min(call.answer.size(), block.size());
  std::copy_n(call.answer.begin(), returned, block.begin());
  log.Write(u"\n");
  for (std::size_t i = 0; i < returned; ++i) {
    if (i == qabi::kFunctionOffset || i == qabi::kStatusOffset || i == qabi::kDataOffset) {
      log.Write(u"\n");
    }
    log.Write(u"%02x ", block[i]);
  }
  log.Write(u"\n");
  if (block[qabi::kStatusOffset] != qabi::kStatusDone) return false;
  CopyResult(block, data);
  return true;
}

bool QabiClient::CallThroughPorts(std::uint16_t function, std::span<std::uint8_t> data) {
  IoDriver& io = *ioDriver_;
  sys::Clock& clock = clock_;
  // Segment 0xF000 with offset 0x1234 gives 0xF1234.
  const std::uint64_t address =
      std::uint64_t{transport_.bufferSegment} * 16 + transport_.bufferOffset;
  std::array<std::uint8_t, qabi::kPortBlockSize> block{};
  if (!BuildCallBlock(block, function, data)) return false;
  io.WritePort(transport_.triggerPort, transport_.prepareValue);
  io.WritePhysical(address, block);
  // The block must be in memory before the trigger value goes out, or the BIOS would act on
  // whatever lay there before.
  io.WritePort(transport_.triggerPort, transport_.triggerValue);
  const std::uint64_t start = clock.MonotonicMilliseconds();
  bool finished = false;
  for (;;) {
    // The block is read before the clock is checked, so the status is looked at least once. A
    // failed read counts as not finished and is tried again until the limit.
    finished =
        io.ReadPhysical(address, block) && (block[qabi::kStatusOffset] == qabi::kStatusDone ||
                                            block[qabi::kStatusOffset] == qabi::kStatusFailed);
    if (finished || clock.MonotonicMilliseconds() - start >= kPortCallLimitMilliseconds) break;
    clock.Sleep(kPollStepMilliseconds);
  }
  // Written after a timeout as well, so the port sequence is closed on both paths.
  io.WritePort(transport_.triggerPort, transport_.finishValue);
  if (!finished) {
    log_.Write(u"Fail to call QABI function %Xh : timeout", function);
    return false;
  }
  // A call the BIOS marked as failed still hands its bytes back, although the result is false;
  // after a timeout the caller's data is untouched.
  CopyResult(block, data);
  return block[qabi::kStatusOffset] == qabi::kStatusDone;
}

bool QabiClient::CheckFunction(std::uint16_t function) {
  if (!initialized_) return false;
  std::array<std::uint8_t, qabi::kDataSize> data{};
  std::copy(qabi::kProbe.begin(), qabi::kProbe.end(), data.begin());
  if (!Call(function & 0xFF, data)) return false;
  return std::equal(qabi::kProbeAnswer.begin(), qabi::kProbeAnswer.end(), data.begin());
}

bool QabiClient::GetBiosBufferAddress(std::uint32_t& address) {
  if (!initialized_ || !CheckFunction(qabi::kGetBiosBufferAddress)) return false;
  std::array<std::uint8_t, qabi::kDataSize> data{};
  data[0] = qabi::kBufferAddressRequest;
  // Bytes the BIOS did not write back would give the request byte as an address.
  if (!CallCarriedOut(qabi::kGetBiosBufferAddress, data)) return false;
  ByteReader reader(data);
  const std::uint32_t answer = reader.U32(0);
  if (!reader.ok()) return false;
  address = answer;
  return true;
}

namespace {

// The port number and port value at offsets 4 to 6 are left as the BIOS gave them and go back with
// the request.
void PrepareFlashRequest(std::span<std::uint8_t, qabi::kBufferBlockSize> block,
                         BiosFlashPassword password) {
  block[qabi::kBufferRequestOffset] = qabi::kBufferRequestFlash;
  std::copy(password.begin(), password.end(), block.begin() + qabi::kBufferPasswordOffset);
  block[qabi::kBufferTagOffset] = 3;
  block[qabi::kBufferTagOffset + 1] = 1;
  std::fill_n(block.begin() + qabi::kBufferZeroOffset, qabi::kBufferZeroSize, std::uint8_t{0});
}

}  // namespace

BiosFlashPermission::BiosFlashPermission(QabiClient& client, IoDriver* ioDriver, AppLog& log)
    : client_(client), ioDriver_(ioDriver), log_(log) {}

BiosFlashPermission::~BiosFlashPermission() {
  WipeSecret(std::span(block_));
  // The client is left uninitialized even if it was already initialized before Open.
  client_.Uninitialize();
}

bool BiosFlashPermission::Open() {
  // A client that cannot connect fails the address call below, which logs it.
  static_cast<void>(client_.InitializeWmi());
  if (!client_.GetBiosBufferAddress(address_)) {
    log_.Write(u"Fail to call QABI 7C(GetBiosBufferAddress)");
    return false;
  }
  if (ioDriver_ == nullptr) {
    log_.Write(u"Fail to access BIOS buffer without I/O driver");
    return false;
  }
  if (!ioDriver_->ReadPhysical(address_, block_)) {
    log_.Write(u"Fail to access BIOS buffer");
    return false;
  }
  ByteReader fields(block_);
  port_ = fields.U16(qabi::kBufferPortOffset);
  portValue_ = fields.U8(qabi::kBufferPortValueOffset);
  if (!fields.ok()) {
    log_.Write(u"Fail to access BIOS buffer");
    return false;
  }
  opened_ = true;
  return true;
}

bool BiosFlashPermission::Request(BiosFlashPassword password) {
  if (!opened_) return false;
  PrepareFlashRequest(block_, password);
  ioDriver_->WritePhysical(address_, block_);
  ioDriver_->WritePort(port_, portValue_);
  // The answer is read once, straight after the port write, without polling. The read replaces the
  // whole copy, so a later Request builds on what the buffer held then.
  const bool read = ioDriver_->ReadPhysical(address_, block_);
  return read && block_[qabi::kBufferAnswerOffset] == qabi::kBufferAllowed;
}

}  // namespace tarvolin
