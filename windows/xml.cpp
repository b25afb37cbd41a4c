/*
 * Opens XML files as streams and reads them node by node through COM objects, hiding those behind
 * the sys interfaces. A caller opens a stream, creates a reader, joins the two with SetInput, then
 * calls Read and asks for the name or value of the current node. Both entry points look up their
 * system function at run time and return null with a failure code in status when a step fails.
 * Each wrapper owns one COM reference and releases it in its destructor.
 */
#include "windows/xml.h"

#include <objbase.h>
#include <windows.h>
#include <xmllite.h>

#include <algorithm>
#include <string>

#include "windows/system_library.h"
#include "windows/wide.h"

namespace tarvolin::win {
namespace {

using CreateXmlReaderFunction = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);
using CreateStreamFunction = HRESULT(WINAPI*)(LPCWSTR, DWORD, IStream**);

class XmlStream : public sys::XmlStream {
 public:
  explicit XmlStream(IStream* stream) : stream_(stream) {}
  ~XmlStream() override { stream_->Release(); }
  IStream* stream() const { return stream_; }

 private:
  IStream* stream_;
};

class XmlReader : public sys::XmlReader {
 public:
  explicit XmlReader(IXmlReader* reader) : reader_(reader) {}
  ~XmlReader() override { reader_->Release(); }

  std::int32_t SetInput(sys::XmlStream& stream) override {
    // Only the stream class above carries an IStream, so any other implementation of the interface
    // is refused with E_INVALIDARG.
    auto* input = dynamic_cast<XmlStream*>(&stream);
    if (!input) return E_INVALIDARG;
    return reader_->SetInput(input->stream());
  }

  std::int32_t Read(sys::XmlNodeType& type) override {
    XmlNodeType node = XmlNodeType_None;
    // At the end of input XmlLite returns S_FALSE, which counts as success and is passed on, so a
    // read loop must compare with S_OK rather than test SUCCEEDED.
    const HRESULT result = reader_->Read(&node);
    switch (node) {
      case XmlNodeType_XmlDeclaration:
        type = sys::XmlNodeType::kXmlDeclaration;
        break;
      case XmlNodeType_Element:
        type = sys::XmlNodeType::kElement;
        break;
      case XmlNodeType_EndElement:
        type = sys::XmlNodeType::kEndElement;
        break;
      case XmlNodeType_Text:
        type = sys::XmlNodeType::kText;
        break;
      default:
        type = sys::XmlNodeType::kOther;
        break;
    }
    return result;
  }

  std::int32_t GetLocalName(std::u16string& name) override {
    const WCHAR* text = nullptr;
    UINT length = 0;
    const HRESULT result = reader_->GetLocalName(&text, &length);
    // The text belongs to the reader and may change with the next Read, hence the copy. On failure
    // the caller's name keeps its old content.
    if (SUCCEEDED(result)) name = FromWide(text, length);
    return result;
  }

  std::int32_t GetValue(std::span<char16_t> out, std::size_t& length) override {
    length = 0;
    const WCHAR* text = nullptr;
    UINT size = 0;
    const HRESULT result = reader_->GetValue(&text, &size);
    if (FAILED(result)) return result;
    // A value longer than the buffer is cut without an error: 10 characters into a span of 4 give
    // length 4 and a success code. No terminator is written.
    length = std::min<std::size_t>(size, out.size());
    std::copy_n(text, length, out.begin());
    return result;
  }

 private:
  IXmlReader* reader_;
};

}  // namespace

std::unique_ptr<sys::XmlStream> XmlDocuments::OpenReadStream(std::u16string_view path,
                                                             std::int32_t& status) {
  const auto open = reinterpret_cast<CreateStreamFunction>(
      SystemLibraryFunction(L"shlwapi.dll", "SHCreateStreamOnFileW"));
  if (!open) {
    status = HRESULT_FROM_WIN32(GetLastError());
    return nullptr;
  }
  IStream* stream = nullptr;
  // The view need not end in a null, which the API requires, so the path is copied first.
  const std::wstring name = Wide(path);
  status = open(name.c_str(), STGM_READ, &stream);
  if (FAILED(status) || !stream) {
    // Success without an object becomes E_FAIL, so this null return never comes with a success
    // code.
    if (SUCCEEDED(status)) status = E_FAIL;
    return nullptr;
  }
  return std::make_unique<XmlStream>(stream);
}

std::unique_ptr<sys::XmlReader> XmlDocuments::CreateReader(std::int32_t& status) {
  // Never by name: the work folder holds the package's copy of the library, and an elevated
  // process must not load it from there.
  const auto create = reinterpret_cast<CreateXmlReaderFunction>(
      SystemLibraryFunction(L"xmllite.dll", "CreateXmlReader"));
  if (!create) {
    status = HRESULT_FROM_WIN32(GetLastError());
    return nullptr;
  }
  IXmlReader* reader = nullptr;
  status = create(__uuidof(IXmlReader), reinterpret_cast<void**>(&reader), nullptr);
  if (FAILED(status) || !reader) {
    if (SUCCEEDED(status)) status = E_FAIL;
    return nullptr;
  }
  // Both limits are set before the reader is handed out. Until it is wrapped below, the raw
  // pointer has to be released by hand on failure.
  HRESULT result = reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit);
  if (SUCCEEDED(result)) result = reader->SetProperty(XmlReaderProperty_XmlResolver, 0);
  if (FAILED(result)) {
    reader->Release();
    status = result;
    return nullptr;
  }
  return std::make_unique<XmlReader>(reader);
}

}  // namespace tarvolin::win
