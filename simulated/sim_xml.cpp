/*
 * Reads XML from the simulated file system through libxml2's pull reader and reports results as
 * HRESULT values. OpenReadStream wraps a file in a stream, CreateReader makes an empty reader, and
 * SetInput joins them; libxml2 then draws bytes through ReadCallback while Read steps from node to
 * node. The reader keeps a bare pointer to the stream, so the stream must stay alive while nodes
 * are read. A parse error or a refused node type is remembered, and later Reads return the same
 * failure.
 */
#include "simulated/sim_xml.h"

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "support/secret.h"
#include "support/text.h"
#include "system/files.h"

namespace tarvolin::sim {
namespace {

constexpr std::int32_t kInvalidArgument = static_cast<std::int32_t>(0x80070057);
constexpr std::int32_t kFailure = static_cast<std::int32_t>(0x80004005);
constexpr std::int32_t kEndOfDocument = 1;
constexpr std::size_t kPiece = 1;

// libxml2 has one external entity loader for the whole process, so this count is shared by all
// SimXmlDocuments objects and does not start again with a new one.
std::atomic<std::uint32_t> refusedExternalLoads{0};

xmlParserInputPtr RefuseExternal(const char* /*url*/, const char* /*id*/, xmlParserCtxtPtr) {
  ++refusedExternalLoads;
  return nullptr;
}

// The loader is replaced before the first reader can exist, since the SimXmlDocuments constructor
// calls this; call_once covers several machines built in one process.
void SetUpLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(RefuseExternal);
  });
}

// Error 3 becomes 0x80070003; bits above the low 16 are dropped.
std::int32_t FromWin32(std::uint32_t error) {
  return static_cast<std::int32_t>(0x80070000u | (error & 0xFFFF));
}

class SimXmlStream : public sys::XmlStream {
 public:
  explicit SimXmlStream(std::unique_ptr<sys::File> file) : file_(std::move(file)) {}
  ~SimXmlStream() override { WipeSecret(std::span(head_)); }

  // The document's first bytes, read ahead to see whether it opens with an XML declaration.
  std::span<const std::uint8_t> Head() {
    if (!headRead_) {
      headRead_ = true;
      std::size_t read = 0;
      // One file read may give less than asked, so it repeats until 64 bytes are held or the file
      // ends or fails. A shorter document simply leaves headSize_ smaller.
      while (headSize_ < head_.size() && file_->Read(std::span(head_).subspan(headSize_), read) &&
             read > 0) {
        headSize_ += read;
      }
    }
    return std::span(head_).first(headSize_);
  }

  // A few bytes at a time: the library parses what it is given as a whole, so a malformed part
  // read along with good nodes would fail them too, where a streaming reader gives them first.
  int Read(char* buffer, int length) {
    // The bytes read ahead are handed out first, counted by headServed_, so looking at the head
    // takes nothing away from the parser. The result is a byte count, 0 at the end of the file and
    // -1 on a failed read.
    Head();
    std::size_t given = 0;
    const std::size_t wanted = std::min<std::size_t>(static_cast<std::size_t>(length), kPiece);
    while (headServed_ < headSize_ && given < wanted) buffer[given++] = head_[headServed_++];
    if (given > 0) return static_cast<int>(given);
    std::size_t read = 0;
    if (!file_->Read(std::span(reinterpret_cast<std::uint8_t*>(buffer), wanted), read)) return -1;
    return static_cast<int>(read);
  }

 private:
  std::unique_ptr<sys::File> file_;
  std::array<std::uint8_t, 64> head_{};
  std::size_t headSize_ = 0;
  std::size_t headServed_ = 0;
  bool headRead_ = false;
};

// Whether a document begins with "<?xml" and a blank, in UTF-8 or UTF-16 (with or without a
// byte order mark): the only place a declaration may stand. The reader library keeps no trace of
// one, so it is told here.
bool OpensWithDeclaration(std::span<const std::uint8_t> head) {
  constexpr std::string_view kOpening = "<?xml";
  std::size_t start = 0, width = 1, high = 1;  // high: offset of the zero byte of a UTF-16 unit
  bool bigEndian = false;
  if (head.size() >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
    start = 3;
  } else if (head.size() >= 2 && head[0] == 0xFF && head[1] == 0xFE) {
    start = 2, width = 2;
  } else if (head.size() >= 2 && head[0] == 0xFE && head[1] == 0xFF) {
    start = 2, width = 2, bigEndian = true;
  } else if (head.size() >= 2 && head[0] == '<' && head[1] == 0) {
    width = 2;
  } else if (head.size() >= 2 && head[0] == 0 && head[1] == '<') {
    width = 2, bigEndian = true;
  }
  high = bigEndian ? 0 : 1;
  // Gives the character at an index, or -1, which matches nothing, past the end or when the unit's
  // high byte is not zero. For FF FE 3C 00 3F 00, start and width are 2, so index 1 reads offset 4
  // and gives the question mark.
  const auto at = [&](std::size_t index) -> int {
    const std::size_t offset = start + index * width;
    if (offset + width > head.size()) return -1;
    if (width == 1) return head[offset];
    if (head[offset + high] != 0) return -1;
    return head[offset + (1 - high)];
  };
  for (std::size_t i = 0; i < kOpening.size(); ++i) {
    if (at(i) != kOpening[i]) return false;
  }
  const int blank = at(kOpening.size());
  return blank == ' ' || blank == '\t' || blank == '\r' || blank == '\n';
}

int ReadCallback(void* context, char* buffer, int length) {
  return static_cast<SimXmlStream*>(context)->Read(buffer, length);
}

// The stream belongs to the caller of SetInput, so libxml2 closing its input must not destroy it.
int CloseCallback(void*) {
  return 0;
}

class SimXmlReader : public sys::XmlReader {
 public:
  ~SimXmlReader() override {
    if (reader_) xmlFreeTextReader(reader_);
  }

  std::int32_t SetInput(sys::XmlStream& stream) override {
    auto* input = dynamic_cast<SimXmlStream*>(&stream);
    // Takes only streams made by OpenReadStream, and one input per reader; a second call is
    // refused and leaves the first in place.
    if (!input || reader_) return kInvalidArgument;
    declarationAhead_ = OpensWithDeclaration(input->Head());
    reader_ = xmlReaderForIO(ReadCallback, CloseCallback, input, nullptr, nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    return reader_ ? 0 : kFailure;
  }

  std::int32_t Read(sys::XmlNodeType& type) override {
    if (!reader_) return kInvalidArgument;
    if (failure_ < 0) return failure_;
    // Delivered before libxml2 is asked for anything, so a document broken right after its
    // declaration still yields the declaration first.
    if (declarationAhead_) {
      declarationAhead_ = false;
      type = sys::XmlNodeType::kXmlDeclaration;
      return 0;
    }
    const int read = xmlTextReaderRead(reader_);
    if (read == 0) return kEndOfDocument;
    if (read < 0) return failure_ = kXmlMalformed;
    switch (xmlTextReaderNodeType(reader_)) {
      case XML_READER_TYPE_ELEMENT:
        type = sys::XmlNodeType::kElement;
        break;
      case XML_READER_TYPE_END_ELEMENT:
        type = sys::XmlNodeType::kEndElement;
        break;
      case XML_READER_TYPE_TEXT:
        type = sys::XmlNodeType::kText;
        break;
      case XML_READER_TYPE_DOCUMENT_TYPE:
      case XML_READER_TYPE_ENTITY_REFERENCE:
      case XML_READER_TYPE_ENTITY:
        // Entity references are refused along with the document type, because entities are left
        // unexpanded and would otherwise leave gaps in the text. Built-in ones such as &amp;
        // arrive as plain text.
        return failure_ = kXmlDocumentTypeRefused;
      default:
        type = sys::XmlNodeType::kOther;
        break;
    }
    return 0;
  }

  std::int32_t GetLocalName(std::u16string& name) override {
    const xmlChar* localName = reader_ ? xmlTextReaderConstLocalName(reader_) : nullptr;
    if (!localName) return kFailure;
    name = FromUtf8(reinterpret_cast<const char*>(localName));
    return 0;
  }

  // Decodes the library's UTF-8 straight into out, so that the value is copied nowhere else.
  std::int32_t GetValue(std::span<char16_t> out, std::size_t& length) override {
    // The value is not terminated; length tells how much was written. One too long for out is cut
    // and still returns 0, so a caller that must notice needs a buffer with room to spare.
    length = 0;
    const xmlChar* value = reader_ ? xmlTextReaderConstValue(reader_) : nullptr;
    if (!value) return kFailure;
    const unsigned char* at = value;
    while (*at != 0 && length < out.size()) {
      std::uint32_t point = *at++;
      // The lead byte tells how many bytes follow, and the mask keeps its payload: E2 82 AC starts
      // as 2, becomes 82h and ends as U+20AC. The continuation check also stops at the terminating
      // zero, so a cut sequence does not run past the string.
      int more = point >= 0xF0 ? 3 : point >= 0xE0 ? 2 : point >= 0xC0 ? 1 : 0;
      if (more > 0) point &= 0x3F >> more;
      for (; more > 0 && (*at & 0xC0) == 0x80; --more) point = point << 6 | (*at++ & 0x3F);
      if (point >= 0x10000) {
        // A surrogate pair is written whole or not at all. U+1F600 less 10000h is F600h, giving
        // D83D and DE00.
        if (length + 2 > out.size()) break;
        point -= 0x10000;
        out[length++] = static_cast<char16_t>(0xD800 + (point >> 10));
        out[length++] = static_cast<char16_t>(0xDC00 + (point & 0x3FF));
      } else {
        out[length++] = static_cast<char16_t>(point);
      }
    }
    return 0;
  }

 private:
  xmlTextReaderPtr reader_ = nullptr;
  bool declarationAhead_ = false;
  std::int32_t failure_ = 0;
};

}  // namespace

SimXmlDocuments::SimXmlDocuments(sys::FileSystem& files, Recorder& recorder)
    : files_(files), recorder_(recorder) {
  SetUpLibrary();
}

std::unique_ptr<sys::XmlStream> SimXmlDocuments::OpenReadStream(std::u16string_view path,
                                                                std::int32_t& status) {
  recorder_.Event("xml.open " + ToUtf8(path));
  std::uint32_t error = 0;
  // An empty path never reaches the file system and is reported as path not found; other failures
  // carry the file system's own error.
  std::unique_ptr<sys::File> file = path.empty()
                                        ? nullptr
                                        : files_.OpenFile(path,
                                                          {sys::Access::kRead, sys::Share::kRead,
                                                           sys::Disposition::kOpenExisting, false},
                                                          error);
  if (!file) {
    status = FromWin32(path.empty() ? sys::error::kPathNotFound : error);
    return nullptr;
  }
  status = 0;
  return std::make_unique<SimXmlStream>(std::move(file));
}

std::unique_ptr<sys::XmlReader> SimXmlDocuments::CreateReader(std::int32_t& status) {
  if (readerMissing_) {
    status = kXmlReaderMissing;
    return nullptr;
  }
  status = 0;
  return std::make_unique<SimXmlReader>();
}

std::uint32_t SimXmlDocuments::RefusedExternalLoads() {
  return refusedExternalLoads;
}

}  // namespace tarvolin::sim
