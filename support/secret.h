#pragma once
// Memory that held a secret is overwritten through a volatile pointer followed by a compiler
// barrier, so that the store is never dropped as dead.

#include <cstddef>
#include <span>

namespace tarvolin {

inline void WipeSecret(void* data, std::size_t size) {
  volatile unsigned char* bytes = static_cast<volatile unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = 0;
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

template <typename T, std::size_t N>
void WipeSecret(std::span<T, N> data) {
  WipeSecret(data.data(), data.size_bytes());
}

// Wipes an object (an array of bytes or characters) when the scope is left, however it is left.
template <typename T>
class WipeOnExit {
 public:
  explicit WipeOnExit(T& secret) : secret_(secret) {}
  ~WipeOnExit() { WipeSecret(&secret_, sizeof secret_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  T& secret_;
};

}  // namespace tarvolin
