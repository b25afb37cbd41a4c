// The package header, member names and member data as they come from a downloaded file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "package/gzip_stream.h"
#include "package/lpck_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> copy(data, data + size);
  const std::span<const std::uint8_t> bytes(copy);
  tarvolin::lpck::ReadPackageOffset(bytes);
  tarvolin::lpck::PackageHeader header{};
  tarvolin::lpck::ParseHeader(bytes, header);

  std::u16string name(size / 2, u'\0');
  if (!name.empty()) std::memcpy(name.data(), copy.data(), name.size() * 2);
  tarvolin::lpck::CheckMemberName(name);

  std::size_t position = 0;
  const tarvolin::ByteSource source = [&](std::span<std::uint8_t> buffer, std::size_t& bytesRead) {
    // Small, uneven pieces exercise the stream's refills.
    bytesRead = std::min({buffer.size(), copy.size() - position, std::size_t{7}});
    if (bytesRead != 0) std::memcpy(buffer.data(), copy.data() + position, bytesRead);
    position += bytesRead;
    return true;
  };
  std::size_t written = 0;
  const tarvolin::ByteSink sink = [&](std::span<const std::uint8_t> out) {
    written += out.size();
    return written < (64u << 20);  // a bomb stops at 64 MiB
  };
  tarvolin::ExpandGzip(source, sink);
  return 0;
}
