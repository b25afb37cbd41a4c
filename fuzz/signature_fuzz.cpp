// A program file's headers and signature as they come from a downloaded package, read by the
// layout reader and checked by the OpenSSL verifier that lpck verify uses.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "package/signature.h"
#include "simulated/sim_signature.h"
#include "system/files.h"

namespace {

class MemoryFile : public tarvolin::sys::File {
 public:
  explicit MemoryFile(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool Read(std::span<std::uint8_t> buffer, std::size_t& bytesRead) override {
    // Uneven pieces cross the excluded ranges at every place.
    bytesRead = std::min({buffer.size(), bytes_.size() - position_, std::size_t{333}});
    if (bytesRead != 0) std::memcpy(buffer.data(), bytes_.data() + position_, bytesRead);
    position_ += bytesRead;
    return true;
  }
  bool Write(std::span<const std::uint8_t>) override { return false; }
  bool Seek(std::uint64_t offset) override {
    if (offset > bytes_.size()) return false;
    position_ = static_cast<std::size_t>(offset);
    return true;
  }
  bool SeekToEnd() override { return false; }
  std::optional<std::uint64_t> Size() override { return bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> copy(data, data + size);
  tarvolin::ReadSignedLayout(copy);
  MemoryFile file(copy);
  tarvolin::sim::SimPackageTrust trust({{u"Quorvel BIOS Team"}, {}});
  tarvolin::InspectSignature(file, u"C:\\package.exe", trust);
  return 0;
}
