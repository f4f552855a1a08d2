// Errors whose message is already the Portuguese text to show the user.
#pragma once

#include <QString>

#include <stdexcept>

namespace cadrilumen {

// what() carries the same text in UTF-8, for code that only knows std::exception.
template <class Base = std::runtime_error>
class UserError : public Base {
 public:
  explicit UserError(const QString& message) : Base(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

}  // namespace cadrilumen
