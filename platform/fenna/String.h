/// The byte string of all names. A name is copied into a dozen records for every path, so a string
/// is one pointer to bytes that never change and that all its copies share.
#pragma once

#include <atomic>
#include <compare>
#include <iosfwd>
#include <string>
#include <utility>

#include "platform/fenna/ThreadControl.h"
#include "platform/qor/Basics.h"

namespace Fenna {

class String {
 public:
  String() = default;
  String(std::string bytes);
  String(const char* bytes) : String(std::string(bytes)) {}
  explicit String(std::string_view bytes) : String(std::string(bytes)) {}

  String(const String& other) : shared_(other.shared_) {
    if (shared_) addUser(*shared_);
  }
  String(String&& other) noexcept : shared_(std::exchange(other.shared_, nullptr)) {}
  String& operator=(String other) noexcept {
    std::swap(shared_, other.shared_);
    return *this;
  }
  ~String() {
    if (shared_ && dropUser(*shared_) == 0) destroy(shared_);
  }

  const std::string& stringValue() const { return shared_ ? shared_->bytes : noBytes(); }
  operator const std::string&() const { return stringValue(); }
  operator std::string_view() const { return shared_ ? shared_->bytes : std::string_view(); }
  bool empty() const { return shared_ == nullptr; }
  std::size_t size() const { return std::string_view(*this).size(); }

  friend bool operator==(const String& a, const String& b) {
    return a.shared_ == b.shared_ || std::string_view(a) == std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const String& a, const String& b) {
    if (a.shared_ == b.shared_) return std::strong_ordering::equal;
    return std::string_view(a) <=> std::string_view(b);
  }

  friend String operator+(const String& a, const String& b) {
    return a.stringValue() + b.stringValue();
  }

  U32 hash(U32 seed = 0) const;
  static String fromText(std::string_view text) { return String(text); }
  friend std::ostream& operator<<(std::ostream& stream, const String& text);

 private:
  struct Shared {
    U32 users;
    const std::string bytes;
  };

  // Counted as a node's references are, so that copies may be made on several threads.
  static void addUser(Shared& shared) {
    if (ThreadControl::tsp_) [[unlikely]] {
      ++std::atomic_ref(shared.users);
    } else {
      ++shared.users;
    }
  }
  static U32 dropUser(Shared& shared) {
    return ThreadControl::tsp_ ? --std::atomic_ref(shared.users) : --shared.users;
  }

  static void destroy(Shared* shared) noexcept;
  static const std::string& noBytes();

  Shared* shared_ = nullptr;  ///< Null for the empty string.
};

}  // namespace Fenna
