// lpck pack: appends a package behind a program, deterministically, refusing whatever the updater
// would refuse.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "package/lpck_format.h"
#include "support/byte_reader.h"
#include "support/text.h"
#include "tools/common/cli.h"
#include "tools/common/host_file.h"
#include "tools/lpck/commands.h"
#include "tools/lpck/host_package.h"
#include "tools/lpck/names.h"
#include "tools/lpck/pack_checks.h"
#include "tools/lpck/parallel_gzip.h"

#ifdef _WIN32
#include "windows/digest.h"
#else
#include "authenticode/digests.h"
#endif

namespace fs = std::filesystem;

namespace tarvolin::lpck {

namespace {

// Goes into the operating-system byte of the gzip header. It is part of every member's bytes, so
// it is fixed here and not taken from the build host.
constexpr int kGzipOsCode = 11;

struct PackRequest {
  fs::path out;
  std::optional<fs::path> stub;
  std::optional<std::uint32_t> method;
  std::optional<std::uint32_t> micom;
  std::uint32_t optionBits = 0;
  std::u16string extraFlashArgs;
  std::vector<fs::path> inputs;
  bool force = false;  // write what the checks refuse, for tests of the updater's own refusals
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
};

struct Input {
  fs::path path;
  std::u16string memberName;
};

constexpr int kRefused = 1;

int Fail(const std::string& message) {
  std::fprintf(stderr, "lpck pack: %s\n", message.c_str());
  return kRefused;
}

// Parses the arguments (argv[0] is the command's name); nullopt to go on, else the exit status.
std::optional<int> ParseArguments(int argc, char** argv, PackRequest& request) {
  CLI::App app;
  std::string out, stub, method, micom, options, extra;
  std::vector<std::string> inputs;
  app.add_option("--out", out)->required();
  app.add_option("--stub", stub);
  app.add_option("--method", method)->required()->check(cli::Valid(MethodProblem, "METHOD"));
  app.add_option("--micom", micom)->required()->check(cli::Valid(MicomProblem, "MICOM"));
  app.add_option("--options", options)
      ->check(cli::Valid(
          [](const std::string& text) {
            return ParseOptions(text)
                       ? std::string()
                       : "unknown option in \"" + text +
                             "\" (force, no-power-check, bios-password, or a number)";
          },
          "OPTIONS"));
  app.add_option("--extra-args", extra)
      ->check(cli::Valid(
          [](const std::string& text) {
            return ExtraFlashArgsFit(FromUtf8(text))
                       ? std::string()
                       : std::string(
                             "the extra flash arguments must be shorter than 260 characters");
          },
          "TEXT"));
  app.add_option("--threads", request.threads, "1 to 256")->check(CLI::Range(1u, 256u));
  app.add_flag("--force", request.force);
  app.add_option("FILE", inputs);
  if (const auto status = cli::Parse(app, "lpck pack", PackUsage(), argc, argv)) return status;
  if (inputs.empty()) {
    return cli::UsageError("lpck pack", "no input files: the updater refuses an empty package",
                           PackUsage());
  }
  request.out = fs::path(out);
  if (!stub.empty()) request.stub = fs::path(stub);
  request.method = ParseMethod(method);
  request.micom = ParseMicom(micom);
  if (!options.empty()) request.optionBits = *ParseOptions(options);
  request.extraFlashArgs = FromUtf8(extra);
  for (const std::string& input : inputs) request.inputs.emplace_back(input);
  return std::nullopt;
}

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::exists(a, error) && fs::exists(b, error) && fs::equivalent(a, b, error);
}

// The output must not be one of the files it is made of, nor a folder that the rename would
// silently replace; the stub is read whole, so a FIFO or a device would block or never end.
std::string CheckFiles(const PackRequest& request, const fs::path& partial) {
  std::error_code error;
  if (fs::is_directory(request.out, error)) {
    return "--out " + Describe(request.out) + " is a folder; name the package file to write";
  }
  if (request.stub) {
    if (!fs::is_regular_file(*request.stub, error)) {
      return "--stub " + Describe(*request.stub) + ": not a regular file; name the program file";
    }
  }
  std::vector<fs::path> sources = request.inputs;
  if (request.stub) sources.push_back(*request.stub);
  for (const fs::path& source : sources) {
    for (const fs::path& written : {request.out, partial}) {
      if (SameFile(written, source)) {
        return "--out " + Describe(request.out) + " would overwrite the input " + Describe(source) +
               "; write the package elsewhere";
      }
    }
  }
  return "";
}

// Fills inputs in the order of paths and stops at the first problem. Only the file name goes into
// the member name, so "a/bios.bin" and "b/BIOS.bin" collide although they are different files.
// Comparing each path with the earlier ones covers every pair once.
std::string CheckInputs(const std::vector<fs::path>& paths, std::vector<Input>& inputs) {
  for (const auto& path : paths) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return Describe(path) + ": not a readable file";
    Input input{path, path.filename().u16string() + std::u16string(kMemberSuffix)};
    const NameProblem problem = CheckMemberName(input.memberName);
    if (problem != NameProblem::kNone) {
      return Describe(path) + ": member " + Utf8Name(input.memberName) + ": " +
             std::string(NameProblemText(problem));
    }
    for (const auto& earlier : inputs) {
      if (EqualsIgnoreCase(earlier.memberName, input.memberName)) {
        return Describe(path) + ": member " + Utf8Name(input.memberName) + " is also given by " +
               Describe(earlier.path);
      }
      // "x.gz.gz" expands to "x.gz", which is where the member "x.gz" is written too; whichever
      // comes second would replace the other's file in the work folder.
      if (EqualsIgnoreCase(ExpandedName(earlier.memberName), input.memberName) ||
          EqualsIgnoreCase(earlier.memberName, ExpandedName(input.memberName))) {
        return Describe(path) + ": member " + Utf8Name(input.memberName) + " and the member of " +
               Describe(earlier.path) + " would write the same file";
      }
    }
    inputs.push_back(std::move(input));
  }
  return "";
}

// Reports nothing itself. A failed stream stays failed, so callers can check it later, as the sink
// in WriteMember and the end of WritePackage do.
void Write(std::ofstream& out, std::span<const std::uint8_t> bytes) {
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The program in front of the package; returns the package offset or a message.
std::string WriteStub(const PackRequest& request, std::ofstream& out, std::uint32_t& offset) {
  if (!request.stub) {
    std::array<std::uint8_t, kProgramHeadSize> head{};
    head[0] = 'M';
    head[1] = 'Z';
    offset = kProgramHeadSize;
    if (!PutU32(head, kPackageOffsetField, offset)) return "the program head has no package field";
    Write(out, head);
    return "";
  }
  tools::HostFileError error = tools::HostFileError::kNone;
  auto read = tools::ReadHostFile(*request.stub, error, tools::HostFileKinds::kAnyStream);
  if (!read) {
    return Describe(*request.stub) + (error == tools::HostFileError::kCannotOpen
                                          ? ": cannot open the stub program"
                                          : ": cannot read the stub program");
  }
  std::vector<std::uint8_t>& bytes = *read;
  if (bytes.size() < kProgramHeadSize || bytes[0] != 'M' || bytes[1] != 'Z') {
    return Describe(*request.stub) + ": not a Windows program (no MZ header)";
  }
  if (bytes.size() > 0xFFFFFFFFu - kHeaderSize) return Describe(*request.stub) + ": too large";
  offset = static_cast<std::uint32_t>(bytes.size());
  if (!PutU32(bytes, kPackageOffsetField, offset)) {
    return Describe(*request.stub) + ": not a Windows program (no MZ header)";
  }
  Write(out, bytes);
  return "";
}

// One gzip stream without file name, time 0 and OS code 11, so equal inputs give equal bytes
// whatever the number of threads.
std::string WriteMember(const Input& input, unsigned threads, std::ofstream& out) {
  std::ifstream in(input.path, std::ios::binary);
  if (!in) return Describe(input.path) + ": cannot open";
  std::error_code sizeError;
  const std::uint64_t inputSize = fs::file_size(input.path, sizeError);

  // The entry stands in front of the data but holds the compressed size, which is known only after
  // compression. A zeroed entry reserves the room, and the real one is written over it at the end.
  const std::streampos entryPosition = out.tellp();
  std::array<std::uint8_t, kMemberEntrySize> entry{};
  Write(out, entry);

  Progress progress("packing " + Utf8Name(input.memberName), inputSize);
  bool readFailed = false;
  // CompressGzip calls both functions on this thread, whatever the number of threads, so neither
  // needs a lock around the streams or readFailed.
  const GzipResult result = CompressGzip(
      [&](std::span<std::uint8_t> buffer, std::size_t& bytesRead) {
        in.read(reinterpret_cast<char*>(buffer.data()),
                static_cast<std::streamsize>(buffer.size()));
        bytesRead = static_cast<std::size_t>(in.gcount());
        // A short read at the end of the file sets eofbit and failbit, which is no error here;
        // only bad() is. The next call then yields 0 bytes, which CompressGzip takes as the end.
        if (in.bad()) {
          readFailed = true;
          return false;
        }
        progress.Advance(bytesRead);
        return true;
      },
      [&](std::span<const std::uint8_t> data) {
        Write(out, data);
        return static_cast<bool>(out);
      },
      threads, kGzipOsCode);
  if (readFailed) return Describe(input.path) + ": read error";
  if (!result.failure.empty()) return Describe(input.path) + ": " + result.failure;
  // written counts the whole gzip stream with its header and trailer. The check has to come before
  // the cast below, which would cut 4294967296 down to 0.
  if (result.written > 0xFFFFFFFFu) return Describe(input.path) + ": compressed data exceeds 4 GiB";

  const std::streampos end = out.tellp();
  if (!WriteMemberEntry(input.memberName, static_cast<std::uint32_t>(result.written), entry)) {
    return Describe(input.path) + ": member entry does not fit";
  }
  out.seekp(entryPosition);
  Write(out, entry);
  // Returns to the end of the data, or the next member would overwrite this one.
  out.seekp(end);
  return "";
}

// The digest deployment tools and the run history show for the package, from the system's own
// implementation as the updater takes it.
std::string PackageSha256(const fs::path& path) {
#ifdef _WIN32
  win::Digests digests;
#else
  authenticode::OpenSslDigests digests;
#endif
  std::unique_ptr<sys::Hash> hash;
  if (digests.StartSha256(hash) != sys::digest::kOk || !hash) return "unavailable";
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> buffer(1 << 20);
  while (in) {
    in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > 0 && hash->Update(std::span(buffer).first(got)) != sys::digest::kOk) {
      return "unavailable";
    }
  }
  sys::Sha256Value value{};
  if (in.bad() || hash->Finish(value) != sys::digest::kOk) return "unavailable";
  return sys::LowercaseHex(value);
}

std::string WritePackage(const PackRequest& request, const std::vector<Input>& inputs,
                         const fs::path& target) {
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) return Describe(target) + ": cannot create";
  std::uint32_t offset = 0;
  if (auto failure = WriteStub(request, out, offset); !failure.empty()) return failure;

  PackageHeader header;
  header.optionBits = request.optionBits;
  header.micomVendor = *request.micom;
  header.updateMethod = *request.method;
  header.extraFlashArgs = request.extraFlashArgs;
  header.memberCount = static_cast<std::uint32_t>(inputs.size());
  std::array<std::uint8_t, kHeaderSize> headerBytes{};
  if (!WriteHeader(header, headerBytes)) return Describe(target) + ": header does not fit";
  Write(out, headerBytes);

  for (const auto& input : inputs) {
    if (auto failure = WriteMember(input, request.threads, out); !failure.empty()) return failure;
  }
  // Closing flushes what is still buffered, so the check after it also catches write errors that
  // show up only then.
  out.close();
  if (!out) return Describe(target) + ": write error";
  return "";
}

}  // namespace

}  // namespace tarvolin::lpck

int LpckPack(int argc, char** argv) {
  using namespace tarvolin::lpck;
  PackRequest request;
  if (const auto status = ParseArguments(argc, argv, request)) return *status;
  fs::path partial = request.out;
  partial += ".partial";
  if (auto failure = CheckFiles(request, partial); !failure.empty()) return Fail(failure);
  std::vector<Input> inputs;
  if (auto failure = CheckInputs(request.inputs, inputs); !failure.empty()) return Fail(failure);

  std::vector<PackedFile> packed;
  std::uint64_t inputBytes = 0;
  for (const Input& input : inputs) {
    std::error_code error;
    const std::uint64_t size = fs::file_size(input.path, error);
    inputBytes += error ? 0 : size;
    packed.push_back(
        {input.path, std::u16string(ExpandedName(input.memberName)), error ? 0 : size});
  }
  const PackFindings findings =
      CheckPackContents({*request.method, *request.micom, request.optionBits}, packed);
  for (const std::string& warning : findings.warnings) Fail("warning: " + warning);
  for (const std::string& refusal : findings.refusals) {
    Fail((request.force ? "written under --force: " : "refused: ") + refusal);
  }
  if (!findings.refusals.empty() && !request.force) {
    return Fail("nothing written; fix the package, or give --force to write it all the same");
  }

  // A link left in the place of the partial file would be written through.
  std::error_code removeError;
  fs::remove(partial, removeError);
  std::string failure = WritePackage(request, inputs, partial);
  std::error_code error;
  if (failure.empty()) {
    fs::rename(partial, request.out, error);
    if (error) {
      fs::remove(request.out, error);
      fs::rename(partial, request.out, error);
    }
    if (error) failure = Describe(request.out) + ": cannot replace: " + error.message();
  }
  if (!failure.empty()) {
    fs::remove(partial, error);
    return Fail(failure);
  }
  const std::uint64_t written = fs::file_size(request.out, error);
  std::printf(
      "%s: %zu members, %llu bytes of files, %llu bytes in all, SHA-256 %s\n",
      Describe(request.out).c_str(), inputs.size(), static_cast<unsigned long long>(inputBytes),
      static_cast<unsigned long long>(error ? 0 : written), PackageSha256(request.out).c_str());
  return 0;
}
