#pragma once
// The XML reader of the simulated machine: libxml2's text reader over a file of the simulated file
// system, without network, document type loading or entity substitution. Events "xml.open PATH".

#include <cstdint>
#include <memory>

#include "simulated/recorder.h"
#include "system/xml.h"

namespace tarvolin::sys {
class FileSystem;
}

namespace tarvolin::sim {

// Statuses of the simulated reader.
inline constexpr std::int32_t kXmlMalformed = static_cast<std::int32_t>(0xC00CEE01);
inline constexpr std::int32_t kXmlDocumentTypeRefused = static_cast<std::int32_t>(0xC00CEE3A);
inline constexpr std::int32_t kXmlReaderMissing = static_cast<std::int32_t>(0x8007007E);

class SimXmlDocuments : public sys::XmlDocuments {
 public:
  SimXmlDocuments(sys::FileSystem& files, Recorder& recorder);

  std::unique_ptr<sys::XmlStream> OpenReadStream(std::u16string_view path,
                                                 std::int32_t& status) override;
  std::unique_ptr<sys::XmlReader> CreateReader(std::int32_t& status) override;

  // The reader library cannot be had (CreateReader fails).
  void SetReaderMissing(bool missing) { readerMissing_ = missing; }
  // Outside resources the parser asked for (each refused), in this process.
  static std::uint32_t RefusedExternalLoads();

 private:
  sys::FileSystem& files_;
  Recorder& recorder_;
  bool readerMissing_ = false;
};

}  // namespace tarvolin::sim
