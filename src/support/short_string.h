// ShortString<N>: a length-prefixed byte string of at most N bytes (N <= 255),
// the program's one string type. Every store into a ShortString keeps only the
// first N bytes, so each field's cut is its type: ShortString<35> for a name,
// ShortString<71> for a subject, String (255) for a line.
#ifndef RAVLEN_SUPPORT_SHORT_STRING_H_
#define RAVLEN_SUPPORT_SHORT_STRING_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace ravlen {

template <std::size_t N>
class ShortString {
  static_assert(N >= 1 && N <= 255, "a short string holds 1 to 255 bytes");

 public:
  static constexpr std::size_t kCapacity = N;

  ShortString() = default;
  ShortString(std::string_view text) { Assign(text); }  // NOLINT: implicit cut
  ShortString(const char* text) { Assign(text); }       // NOLINT
  template <std::size_t M>
  ShortString(const ShortString<M>& other) { Assign(other.view()); }  // NOLINT

  ShortString& operator=(std::string_view text) { Assign(text); return *this; }
  ShortString& operator=(const char* text) { Assign(text); return *this; }
  template <std::size_t M>
  ShortString& operator=(const ShortString<M>& other) { Assign(other.view()); return *this; }

  // Replaces the contents with the first N bytes of text.
  void Assign(std::string_view text) {
    len_ = static_cast<std::uint8_t>(text.size() < N ? text.size() : N);
    if (len_ > 0) std::memmove(data_, text.data(), len_);
  }
  // Appends as much of text as fits; the rest is dropped.
  void Append(std::string_view text) {
    std::size_t room = N - len_;
    std::size_t n = text.size() < room ? text.size() : room;
    if (n > 0) std::memmove(data_ + len_, text.data(), n);
    len_ = static_cast<std::uint8_t>(len_ + n);
  }
  // Appends one byte when there is room; returns false when it was dropped.
  bool Append(char c) {
    if (len_ >= N) return false;
    data_[len_++] = c;
    return true;
  }
  ShortString& operator+=(std::string_view text) { Append(text); return *this; }
  ShortString& operator+=(char c) { Append(c); return *this; }

  void Clear() { len_ = 0; }
  // Keeps the first n bytes (no effect when n >= size()).
  void Truncate(std::size_t n) { if (n < len_) len_ = static_cast<std::uint8_t>(n); }

  std::size_t size() const { return len_; }
  std::size_t length() const { return len_; }
  bool empty() const { return len_ == 0; }
  bool full() const { return len_ == N; }
  const char* data() const { return data_; }
  char* data() { return data_; }
  // 0-based access; the index must be below size().
  char operator[](std::size_t i) const { return data_[i]; }
  char& operator[](std::size_t i) { return data_[i]; }
  char back() const { return data_[len_ - 1]; }

  std::string_view view() const { return std::string_view(data_, len_); }
  operator std::string_view() const { return view(); }  // NOLINT
  std::string str() const { return std::string(data_, len_); }

  // Plain string comparison: bytes as unsigned values over the common
  // length, then the shorter string is the smaller.
  friend bool operator==(const ShortString& a, const ShortString& b) { return a.view() == b.view(); }
  friend bool operator==(const ShortString& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const ShortString& a, const char* b) { return a.view() == std::string_view(b); }

 private:
  std::uint8_t len_ = 0;
  char data_[N];
};

using String = ShortString<255>;

// Plain string comparison of two byte strings (unsigned bytes, then length).
inline int CompareStrings(std::string_view a, std::string_view b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace ravlen

#endif  // RAVLEN_SUPPORT_SHORT_STRING_H_
