#pragma once
// One way for every tool to read a whole file of the host it runs on, and to say why it could not.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace tarvolin::tools {

enum class HostFileError {
  kNone,
  kNotAFile,    // missing, or a folder, a device or a FIFO where only regular files are read
  kCannotOpen,  // there, but refused
  kReadFailed,  // the read stopped on an error before the end: what was read is not the file
};

// What a tool reads: regular files only (a FIFO or a device could block or never end), or
// whatever opens as a stream, such as the shell's "<(...)".
enum class HostFileKinds { kRegularOnly, kAnyStream };

inline const char* Describe(HostFileError error) {
  switch (error) {
    case HostFileError::kNone:
      return "read";
    case HostFileError::kNotAFile:
      return "not a regular file";
    case HostFileError::kCannotOpen:
      return "cannot open";
    case HostFileError::kReadFailed:
      return "cannot read";
  }
  return "cannot read";
}

// The whole file at path as bytes (a std::vector<std::uint8_t> or a std::string), or nullopt with
// error set.
template <typename Bytes = std::vector<std::uint8_t>>
std::optional<Bytes> ReadHostFile(const std::filesystem::path& path, HostFileError& error,
                                  HostFileKinds kinds = HostFileKinds::kRegularOnly) {
  error = HostFileError::kNone;
  std::error_code status;
  const bool regular = std::filesystem::is_regular_file(path, status);
  if (kinds == HostFileKinds::kRegularOnly && !regular) {
    error = HostFileError::kNotAFile;
    return std::nullopt;
  }
  std::ifstream stream(path, std::ios::binary);
  if (!stream) {
    error = HostFileError::kCannotOpen;
    return std::nullopt;
  }
  // Read in large pieces: a character iterator over a package costs more than the run it feeds.
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  Bytes bytes;
  if (regular) {
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(path, sizeError);
    // One piece more than the size, so that the last read, which finds the end, grows nothing.
    if (!sizeError) bytes.reserve(static_cast<std::size_t>(size) + kPiece);
  }
  while (stream) {
    const std::size_t held = bytes.size();
    bytes.resize(held + kPiece);
    stream.read(reinterpret_cast<char*>(&bytes[held]), static_cast<std::streamsize>(kPiece));
    bytes.resize(held + static_cast<std::size_t>(stream.gcount()));
  }
  if (stream.bad()) {
    error = HostFileError::kReadFailed;
    return std::nullopt;
  }
  return bytes;
}

}  // namespace tarvolin::tools
