#pragma once
// A word of named bits that mixes only with bits of its own kind: the package header's option bits
// and the command-line option word are both 32-bit words, and a test of one with a bit of the
// other must not compile.

#include <cstdint>

namespace tarvolin {

template <typename Kind>
class BitSet {
 public:
  constexpr BitSet() = default;
  // The literal 0 (a null pointer constant, nothing else converts) stands for no bits.
  constexpr BitSet(const struct NoBits*) {}  // NOLINT(google-explicit-constructor)
  // The word as it is stored or seen (package header, log); bits without a name are kept.
  static constexpr BitSet FromBits(std::uint32_t bits) {
    BitSet set;
    set.bits_ = bits;
    return set;
  }
  constexpr std::uint32_t bits() const { return bits_; }

  // Every bit of wanted is set.
  constexpr bool Has(BitSet wanted) const { return (bits_ & wanted.bits_) == wanted.bits_; }
  constexpr explicit operator bool() const { return bits_ != 0; }

  friend constexpr BitSet operator|(BitSet a, BitSet b) { return FromBits(a.bits_ | b.bits_); }
  friend constexpr BitSet operator&(BitSet a, BitSet b) { return FromBits(a.bits_ & b.bits_); }
  friend constexpr BitSet operator~(BitSet a) { return FromBits(~a.bits_); }
  constexpr BitSet& operator|=(BitSet other) {
    bits_ |= other.bits_;
    return *this;
  }
  constexpr BitSet& operator&=(BitSet other) {
    bits_ &= other.bits_;
    return *this;
  }
  friend constexpr bool operator==(BitSet a, BitSet b) = default;

 private:
  std::uint32_t bits_ = 0;
};

}  // namespace tarvolin
