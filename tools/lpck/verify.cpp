// lpck verify: whether a package's program is signed, by whom, and whether the signature still
// vouches for every byte, decided as the updater decides it before it unpacks.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "package/signature.h"
#include "support/result_code.h"
#include "support/text.h"
#include "system/files.h"
#include "tools/common/cli.h"
#include "tools/lpck/commands.h"
#include "tools/lpck/host_package.h"

#ifdef _WIN32
#include "windows/files.h"
#include "windows/signature.h"
#else
#include "authenticode/signature_check.h"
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
  std::string packagePath;
  bool json = false;
  CLI::App app;
  app.add_flag("--json", json);
  app.add_option("PACKAGE", packagePath)->required();
  if (const auto status = cli::Parse(app, "lpck verify", VerifyUsage(), argc, argv)) {
    return *status;
  }
  const std::filesystem::path path(packagePath);
  const std::string name = lpck::Describe(path);
  // One shape for every outcome: state "not-signed", "intact" or "damaged", or "unreadable" when
  // the file could not be looked at.
  const auto report = [&](const char* state, const std::string& text,
                          const SignatureFinding* finding, int exitCode) {
    if (json) {
      nlohmann::ordered_json document = {
          {"schemaVersion", 1},
          {"package", name},
          {"state", state},
          {"signer", finding && !finding->signer.empty()
                         ? nlohmann::ordered_json(ToUtf8(finding->signer))
                         : nlohmann::ordered_json(nullptr)},
          {"status",
           finding ? nlohmann::ordered_json(finding->status) : nlohmann::ordered_json(nullptr)},
          {"intact", exitCode == lpck::kIntact},
          {"message", text}};
      std::fputs((document.dump() + "\n").c_str(), stdout);
    } else {
      std::fprintf(exitCode == lpck::kIntact || finding ? stdout : stderr, "%s\n", text.c_str());
    }
    return exitCode;
  };
  // A FIFO or a device would block the open or never end; a package is a file.
  std::error_code kind;
  if (const auto status = std::filesystem::status(path, kind);
      !kind && !std::filesystem::is_regular_file(status)) {
    return report("unreadable", "lpck verify: " + name + ": not a regular file", nullptr,
                  lpck::kNotIntact);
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
    return report("unreadable", "lpck verify: " + name + ": cannot open", nullptr,
                  lpck::kBadInvocation);
  }
  sys::File& file = *opened;
  // Whom to trust is the machine's decision; here only whether the signature holds.
#ifdef _WIN32
  win::PackageTrust trust;
#else
  authenticode::SignatureOnlyTrust trust;
#endif
  const SignatureFinding finding = InspectSignature(file, path.u16string(), trust);
  char status[16];
  std::snprintf(status, sizeof status, "%08X", finding.status);
  switch (finding.state) {
    case SignatureState::kNotSigned:
      return report("not-signed", name + ": not signed (" + status + ")", &finding,
                    lpck::kNotIntact);
    case SignatureState::kValid:
    case SignatureState::kUntrusted:
      return report("intact",
                    name + ": signed by \"" + ToUtf8(finding.signer) + "\", the digest matches",
                    &finding, lpck::kIntact);
    case SignatureState::kDamaged:
      break;
  }
  char refused[64];
  std::snprintf(refused, sizeof refused, "; the updater refuses it with 0x%08X",
                ToNumber(RETURN_FAIL_SIGNATURE));
  return report("damaged", name + ": the signature does not hold (" + status + ")" + refused,
                &finding, lpck::kNotIntact);
}
