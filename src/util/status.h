#pragma once
// Errors as values: a Status says ok or carries an error text; a Result<T>
// carries a T or an error text. Nothing here throws.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace kestrune {

class [[nodiscard]] Status {
 public:
  /// Success.
  Status() = default;
  static Status Error(std::string message) { return Status(std::move(message)); }

  bool Ok() const { return !message_.has_value(); }
  /// The error text; empty for an ok status.
  const std::string& Message() const {
    static const std::string kEmpty;
    return message_ ? *message_ : kEmpty;
  }

 private:
  explicit Status(std::string message) : message_(std::move(message)) {}
  std::optional<std::string> message_;
};

/// The status of success.
inline Status OkStatus() { return Status(); }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}       // NOLINT: implicit by design
  Result(Status error) : v_(std::move(error)) {}  // NOLINT: must not be ok

  bool Ok() const { return v_.index() == 0; }
  T& Value() & { return std::get<0>(v_); }
  const T& Value() const& { return std::get<0>(v_); }
  T&& Value() && { return std::get<0>(std::move(v_)); }
  const std::string& Error() const { return std::get<1>(v_).Message(); }
  Status ToStatus() const { return Ok() ? OkStatus() : std::get<1>(v_); }

 private:
  std::variant<T, Status> v_;
};

}  // namespace kestrune
