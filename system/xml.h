#pragma once
// A pull reader of XML documents read from a file, as the authorization file asks of the system.
// Statuses are COM results: 0 success, 1 the end of the document (Read only), negative a failure.
// Neither implementation processes a document type declaration or resolves an outside resource:
// a document that declares one fails in Read like a malformed one, and no file but the one opened
// is ever read.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tarvolin::sys {

enum class XmlNodeType : std::uint8_t { kXmlDeclaration, kElement, kEndElement, kText, kOther };

// A file opened for reading, handed to a reader.
class XmlStream {
 public:
  virtual ~XmlStream() = default;
};

class XmlReader {
 public:
  virtual ~XmlReader() = default;
  virtual std::int32_t SetInput(XmlStream& stream) = 0;
  virtual std::int32_t Read(XmlNodeType& type) = 0;
  virtual std::int32_t GetLocalName(std::u16string& name) = 0;
  // The current node's value, its first out.size() code units at most; length tells how many were
  // written. A value may be a secret: nothing of it is copied anywhere else.
  virtual std::int32_t GetValue(std::span<char16_t> out, std::size_t& length) = 0;
};

class XmlDocuments {
 public:
  virtual ~XmlDocuments() = default;
  // Opens a file (relative paths against the current directory) for reading; null with the status.
  virtual std::unique_ptr<XmlStream> OpenReadStream(std::u16string_view path,
                                                    std::int32_t& status) = 0;
  virtual std::unique_ptr<XmlReader> CreateReader(std::int32_t& status) = 0;
};

}  // namespace tarvolin::sys
