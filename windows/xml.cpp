#include "windows/xml.h"

#include <objbase.h>
#include <shlwapi.h>
#include <windows.h>
#include <xmllite.h>

#include <algorithm>
#include <string>

#include "windows/wide.h"

namespace tarvolin::win {
namespace {

using CreateXmlReaderFunction = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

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
    auto* input = dynamic_cast<XmlStream*>(&stream);
    if (!input) return E_INVALIDARG;
    return reader_->SetInput(input->stream());
  }

  std::int32_t Read(sys::XmlNodeType& type) override {
    XmlNodeType node = XmlNodeType_None;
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
    if (SUCCEEDED(result)) name = FromWide(text, length);
    return result;
  }

  std::int32_t GetValue(std::span<char16_t> out, std::size_t& length) override {
    length = 0;
    const WCHAR* text = nullptr;
    UINT size = 0;
    const HRESULT result = reader_->GetValue(&text, &size);
    if (FAILED(result)) return result;
    length = std::min<std::size_t>(size, out.size());
    std::copy_n(text, length, out.begin());
    return result;
  }

 private:
  IXmlReader* reader_;
};

}  // namespace

XmlDocuments::~XmlDocuments() {
  if (module_) FreeLibrary(static_cast<HMODULE>(module_));
}

std::unique_ptr<sys::XmlStream> XmlDocuments::OpenReadStream(std::u16string_view path,
                                                             std::int32_t& status) {
  IStream* stream = nullptr;
  const std::wstring name = Wide(path);
  status = SHCreateStreamOnFileW(name.c_str(), STGM_READ, &stream);
  if (FAILED(status) || !stream) {
    if (SUCCEEDED(status)) status = E_FAIL;
    return nullptr;
  }
  return std::make_unique<XmlStream>(stream);
}

std::unique_ptr<sys::XmlReader> XmlDocuments::CreateReader(std::int32_t& status) {
  if (!module_) {
    // Never by name: the work folder holds files of the package, and an elevated process must
    // not load a library from there.
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
      status = HRESULT_FROM_WIN32(GetLastError());
      return nullptr;
    }
    const std::wstring path = std::wstring(folder, length) + L"\\xmllite.dll";
    module_ = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module_) {
      status = HRESULT_FROM_WIN32(GetLastError());
      return nullptr;
    }
  }
  const auto create = reinterpret_cast<CreateXmlReaderFunction>(
      reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module_), "CreateXmlReader")));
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
