// lpck verify: whether a package's program is signed, by whom, and whether the signature still
// vouches for every byte, decided as the updater decides it before it unpacks.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "package/signature.h"
#include "support/result_code.h"
#include "support/text.h"
#include "system/files.h"
#include "tools/lpck/commands.h"
#include "tools/lpck/host_package.h"

#ifdef _WIN32
#include "windows/files.h"
#include "windows/signature.h"
#else
#include "simulated/sim_signature.h"
#endif

namespace tarvolin::lpck {
namespace {

constexpr int kIntact = 0;
constexpr int kNotIntact = 1;
constexpr int kBadInvocation = 2;

#ifndef _WIN32
// A file of the build host, read the way the updater reads its own file.
class HostFile : public sys::File {
 public:
  explicit HostFile(const std::filesystem::path& path) : stream_(path, std::ios::binary) {}
  bool IsOpen() const { return stream_.is_open(); }

  bool Read(std::span<std::uint8_t> buffer, std::size_t& bytesRead) override {
    stream_.read(reinterpret_cast<char*>(buffer.data()),
                 static_cast<std::streamsize>(buffer.size()));
    bytesRead = static_cast<std::size_t>(stream_.gcount());
    if (stream_.eof()) stream_.clear();
    return !stream_.bad();
  }
  bool Write(std::span<const std::uint8_t>) override { return false; }
  bool Seek(std::uint64_t offset) override {
    stream_.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(stream_);
  }
  bool SeekToEnd() override {
    stream_.seekg(0, std::ios::end);
    return static_cast<bool>(stream_);
  }
  std::optional<std::uint64_t> Size() override { return std::nullopt; }

 private:
  std::ifstream stream_;
};
#endif

}  // namespace
}  // namespace tarvolin::lpck

int LpckVerify(int argc, char** argv) {
  using namespace tarvolin;
  if (argc != 1) {
    std::fputs("usage: lpck verify PACKAGE\n", stderr);
    return lpck::kBadInvocation;
  }
  const std::filesystem::path path(argv[0]);
  // A FIFO or a device would block the open or never end; a package is a file.
  std::error_code kind;
  if (const auto status = std::filesystem::status(path, kind);
      !kind && !std::filesystem::is_regular_file(status)) {
    std::fprintf(stderr, "lpck verify: %s: not a regular file\n", lpck::Describe(path).c_str());
    return lpck::kNotIntact;
  }
  // WinVerifyTrust reads through the handle of a file the Windows file system opened.
#ifdef _WIN32
  win::FileSystem files;
  std::uint32_t error = 0;
  const std::unique_ptr<sys::File> opened = files.OpenFile(
      path.u16string(), {sys::Access::kRead, sys::Share::kRead, sys::Disposition::kOpenExisting},
      error);
#else
  auto host = std::make_unique<lpck::HostFile>(path);
  const std::unique_ptr<sys::File> opened = host->IsOpen() ? std::move(host) : nullptr;
#endif
  if (!opened) {
    std::fprintf(stderr, "lpck verify: %s: cannot open\n", lpck::Describe(path).c_str());
    return lpck::kBadInvocation;
  }
  sys::File& file = *opened;
  // Whom to trust is the machine's decision; here only whether the signature holds.
#ifdef _WIN32
  win::PackageTrust trust;
#else
  sim::SimPackageTrust trust;
#endif
  const SignatureFinding finding = InspectSignature(file, path.u16string(), trust);
  const std::string name = lpck::Describe(path);
  switch (finding.state) {
    case SignatureState::kNotSigned:
      std::printf("%s: not signed (%08X)\n", name.c_str(), finding.status);
      return lpck::kNotIntact;
    case SignatureState::kValid:
    case SignatureState::kUntrusted:
      std::printf("%s: signed by \"%s\", the digest matches\n", name.c_str(),
                  ToUtf8(finding.signer).c_str());
      return lpck::kIntact;
    case SignatureState::kDamaged:
      break;
  }
  std::printf("%s: the signature does not hold (%08X); the updater refuses it with 0x%08X\n",
              name.c_str(), finding.status, RETURN_FAIL_SIGNATURE);
  return lpck::kNotIntact;
}
