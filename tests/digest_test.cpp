// SHA-256 through the digest interface, on the simulated machine's implementation.

#include "system/digest.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "simulated/sim_digest.h"

namespace tarvolin {
namespace {

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The digest of text fed in pieces of the given sizes, the last piece taking the rest.
std::string PiecewiseHex(std::string_view text, std::size_t pieceSize) {
  sim::SimDigests digests;
  std::unique_ptr<sys::Hash> hash;
  EXPECT_EQ(digests.StartSha256(hash), sys::digest::kOk);
  if (!hash) return {};
  for (std::size_t at = 0; at < text.size(); at += pieceSize) {
    EXPECT_EQ(hash->Update(Bytes(text.substr(at, pieceSize))), sys::digest::kOk);
  }
  sys::Sha256Value value{};
  EXPECT_EQ(hash->Finish(value), sys::digest::kOk);
  return sys::LowercaseHex(value);
}

TEST(Sha256, StandardVectorsWholeAndInPieces) {
  const std::string million(1000000, 'a');
  const struct {
    std::string_view text;
    std::string_view hex;
  } vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // Two blocks, the length in the second.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
       "opqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  sim::SimDigests digests;
  for (const auto& vector : vectors) {
    SCOPED_TRACE(vector.text.substr(0, 16));
    std::string hex;
    EXPECT_EQ(sys::Sha256Hex(digests, Bytes(vector.text), hex), sys::digest::kOk);
    EXPECT_EQ(hex, vector.hex);
    // Pieces that end short of, on and across the 64-byte blocks.
    for (const std::size_t piece : {1, 7, 63, 64, 65, 999}) {
      SCOPED_TRACE(piece);
      EXPECT_EQ(PiecewiseHex(vector.text, piece), vector.hex);
    }
  }
}

}  // namespace
}  // namespace tarvolin
