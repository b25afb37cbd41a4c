#include "authenticode/signature_check.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <optional>

#include "support/byte_reader.h"
#include "support/text.h"

namespace tarvolin::authenticode {
namespace {

namespace trust = sys::trust;

constexpr std::uint16_t kCertificateRevision = 0x0200;    // WIN_CERT_REVISION_2_0
constexpr std::uint16_t kCertificatePkcsSigned = 0x0002;  // WIN_CERT_TYPE_PKCS_SIGNED_DATA
constexpr std::size_t kCertificateHeaderSize = 8;
constexpr const char* kIndirectDataOid = "1.3.6.1.4.1.311.2.1.4";  // SpcIndirectDataContent

template <typename T, void (*Free)(T*)>
struct Freer {
  void operator()(T* object) const { Free(object); }
};
using Pkcs7 = std::unique_ptr<PKCS7, Freer<PKCS7, PKCS7_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX, EVP_MD_CTX_free>>;
using Signature = std::unique_ptr<X509_SIG, Freer<X509_SIG, X509_SIG_free>>;
using Object = std::unique_ptr<ASN1_OBJECT, Freer<ASN1_OBJECT, ASN1_OBJECT_free>>;
void FreeSequence(ASN1_SEQUENCE_ANY* sequence) {
  sk_ASN1_TYPE_pop_free(sequence, ASN1_TYPE_free);
}
using Sequence = std::unique_ptr<ASN1_SEQUENCE_ANY, Freer<ASN1_SEQUENCE_ANY, FreeSequence>>;
void FreeCertificates(STACK_OF(X509) * certificates) {
  sk_X509_free(certificates);
}
using Certificates = std::unique_ptr<STACK_OF(X509), Freer<STACK_OF(X509), FreeCertificates>>;

struct Range {
  std::uint64_t begin;
  std::uint64_t end;
};

// The digests Authenticode signatures use; the signature names its own only at the file's end.
constexpr std::array<int, 4> kDigestNids = {NID_sha1, NID_sha256, NID_sha384, NID_sha512};

class AuthenticodeCheck : public sys::SignatureCheck {
 public:
  AuthenticodeCheck(const sys::SignedLayout& layout,
                    const std::vector<std::u16string>& trustedSigners)
      : trustedSigners_(trustedSigners), layout_(layout) {
    excluded_ = {Range{layout.checksumOffset, layout.checksumOffset + 4},
                 Range{layout.certEntryOffset, layout.certEntryOffset + 8},
                 Range{layout.certTableOffset, layout.certTableOffset + layout.certTableSize}};
    for (std::size_t index = 0; index < kDigestNids.size(); ++index) {
      contexts_[index].reset(EVP_MD_CTX_new());
      EVP_DigestInit_ex(contexts_[index].get(), EVP_get_digestbynid(kDigestNids[index]), nullptr);
    }
  }

  void Update(std::span<const std::uint8_t> bytes) override {
    const std::uint64_t end = position_ + bytes.size();
    const Range& table = excluded_[2];
    while (position_ < end) {
      std::uint64_t next = end;
      const Range* inside = nullptr;
      for (const Range& range : excluded_) {
        if (position_ >= range.begin && position_ < range.end) inside = &range;
        if (range.begin > position_) next = std::min(next, range.begin);
      }
      if (inside != nullptr) next = std::min(end, inside->end);
      const auto piece = bytes.subspan(static_cast<std::size_t>(position_ - (end - bytes.size())),
                                       static_cast<std::size_t>(next - position_));
      if (inside == nullptr) {
        for (const DigestContext& context : contexts_) {
          EVP_DigestUpdate(context.get(), piece.data(), piece.size());
        }
      } else if (inside == &table) {
        certificateTable_.insert(certificateTable_.end(), piece.begin(), piece.end());
      }
      position_ = next;
    }
  }

  sys::SignatureVerdict Finish() override {
    sys::SignatureVerdict verdict;
    verdict.status = Verify(verdict.signer);
    ERR_clear_error();
    return verdict;
  }

 private:
  std::uint32_t Verify(std::u16string& signer) {
    if (certificateTable_.size() < layout_.certTableSize) return trust::kInsufficientBuffer;
    ByteReader table(certificateTable_);
    const std::uint32_t length = table.U32(0);
    if (!table.ok() || length < kCertificateHeaderSize) return trust::kNoSignature;
    if (length > certificateTable_.size()) return trust::kInsufficientBuffer;
    const std::uint16_t revision = table.U16(4);
    const std::uint16_t type = table.U16(6);
    const auto der = table.Bytes(kCertificateHeaderSize, length - kCertificateHeaderSize);
    if (!table.ok() || revision != kCertificateRevision || type != kCertificatePkcsSigned) {
      return trust::kNoSignature;
    }
    if (der.size() > LONG_MAX) return trust::kBadEncoding;
    const unsigned char* cursor = der.data();
    const Pkcs7 pkcs7(d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size())));
    // Authenticode signs with one digest algorithm and one signer.
    if (!pkcs7 || !PKCS7_type_is_signed(pkcs7.get()) ||
        sk_X509_ALGOR_num(pkcs7->d.sign->md_algs) != 1 ||
        sk_PKCS7_SIGNER_INFO_num(PKCS7_get_signer_info(pkcs7.get())) != 1) {
      return trust::kBadEncoding;
    }
    PKCS7* content = pkcs7->d.sign->contents;
    const Object indirectData(OBJ_txt2obj(kIndirectDataOid, 1));
    if (content == nullptr || content->type == nullptr ||
        OBJ_cmp(content->type, indirectData.get()) != 0 || content->d.other == nullptr ||
        content->d.other->type != V_ASN1_SEQUENCE) {
      return trust::kBadEncoding;
    }
    const ASN1_STRING* indirect = content->d.other->value.sequence;
    const auto digest = SignedDigest(indirect);
    if (!digest) return trust::kBadEncoding;
    const auto& [nid, signedValue] = *digest;
    const auto slot = std::find(kDigestNids.begin(), kDigestNids.end(), nid);
    if (slot == kDigestNids.end()) return trust::kBadEncoding;
    std::array<unsigned char, EVP_MAX_MD_SIZE> computed{};
    unsigned int computedSize = 0;
    EVP_DigestFinal_ex(contexts_[static_cast<std::size_t>(slot - kDigestNids.begin())].get(),
                       computed.data(), &computedSize);
    if (signedValue.size() != computedSize ||
        std::memcmp(signedValue.data(), computed.data(), computedSize) != 0) {
      return trust::kBadDigest;
    }
    // The signature covers the indirect data's content octets, without its own tag and length.
    const unsigned char* inner = indirect->data;
    long innerLength = 0;
    int tag = 0, tagClass = 0;
    if (ASN1_get_object(&inner, &innerLength, &tag, &tagClass, indirect->length) & 0x80) {
      return trust::kBadEncoding;
    }
    PKCS7_SIGNER_INFO* signerInfo =
        sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(pkcs7.get()), 0);
    X509* certificate = PKCS7_cert_from_signer_info(pkcs7.get(), signerInfo);
    if (certificate == nullptr) return trust::kBadEncoding;
    if (!SignatureHolds(*signerInfo, *certificate,
                        std::span(inner, static_cast<std::size_t>(innerLength)))) {
      return trust::kBadSignature;
    }
    signer = SignerName(*certificate);
    const auto& trusted = trustedSigners_;
    if (signer.empty() || std::find(trusted.begin(), trusted.end(), signer) == trusted.end()) {
      return trust::kUntrustedRoot;
    }
    return trust::kValid;
  }

  // The digest algorithm and value of the indirect data's DigestInfo, its second element.
  static std::optional<std::pair<int, std::vector<std::uint8_t>>> SignedDigest(
      const ASN1_STRING* indirect) {
    const unsigned char* cursor = indirect->data;
    const Sequence elements(d2i_ASN1_SEQUENCE_ANY(nullptr, &cursor, indirect->length));
    if (!elements || sk_ASN1_TYPE_num(elements.get()) != 2) return std::nullopt;
    const ASN1_TYPE* digestInfo = sk_ASN1_TYPE_value(elements.get(), 1);
    if (digestInfo->type != V_ASN1_SEQUENCE) return std::nullopt;
    const unsigned char* info = digestInfo->value.sequence->data;
    const Signature signature(d2i_X509_SIG(nullptr, &info, digestInfo->value.sequence->length));
    if (!signature) return std::nullopt;
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_OCTET_STRING* value = nullptr;
    X509_SIG_get0(signature.get(), &algorithm, &value);
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    return std::pair(OBJ_obj2nid(object),
                     std::vector<std::uint8_t>(value->data, value->data + value->length));
  }

  // The signed attributes hold the digest of the content, and the signer's key signs them.
  static bool SignatureHolds(PKCS7_SIGNER_INFO& signerInfo, X509& certificate,
                             std::span<const unsigned char> content) {
    const EVP_MD* md = EVP_get_digestbyobj(signerInfo.digest_alg->algorithm);
    const ASN1_OCTET_STRING* attested = PKCS7_digest_from_attributes(signerInfo.auth_attr);
    if (md == nullptr || attested == nullptr) return false;
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digestSize = 0;
    if (EVP_Digest(content.data(), content.size(), digest.data(), &digestSize, md, nullptr) != 1 ||
        static_cast<unsigned int>(attested->length) != digestSize ||
        std::memcmp(attested->data, digest.data(), digestSize) != 0) {
      return false;
    }
    unsigned char* attributes = nullptr;
    const int attributesSize = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(signerInfo.auth_attr),
                                             &attributes, ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
    if (attributesSize <= 0) return false;
    const DigestContext context(EVP_MD_CTX_new());
    const bool holds = context &&
                       EVP_DigestVerifyInit(context.get(), nullptr, md, nullptr,
                                            X509_get0_pubkey(&certificate)) == 1 &&
                       EVP_DigestVerify(context.get(), signerInfo.enc_digest->data,
                                        static_cast<std::size_t>(signerInfo.enc_digest->length),
                                        attributes, static_cast<std::size_t>(attributesSize)) == 1;
    OPENSSL_free(attributes);
    return holds;
  }

  static std::u16string SignerName(X509& certificate) {
    const X509_NAME* subject = X509_get_subject_name(&certificate);
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0) return u"";
    unsigned char* utf8 = nullptr;
    const int size =
        ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
    if (size < 0) return u"";
    std::u16string name =
        FromUtf8(std::string_view(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(size)));
    OPENSSL_free(utf8);
    return name;
  }

  const std::vector<std::u16string>& trustedSigners_;
  sys::SignedLayout layout_;
  std::array<Range, 3> excluded_{};
  std::array<DigestContext, kDigestNids.size()> contexts_;
  std::uint64_t position_ = 0;
  std::vector<std::uint8_t> certificateTable_;
};

}  // namespace

std::unique_ptr<sys::SignatureCheck> BeginCheck(const sys::SignedLayout& layout,
                                                const std::vector<std::u16string>& trustedSigners) {
  return std::make_unique<AuthenticodeCheck>(layout, trustedSigners);
}

std::unique_ptr<sys::SignatureCheck> SignatureOnlyTrust::BeginCheck(
    sys::File&, std::u16string_view, const sys::SignedLayout& layout) {
  return authenticode::BeginCheck(layout, trustedSigners);
}

}  // namespace tarvolin::authenticode
