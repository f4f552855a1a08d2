/*
 * Turns version texts into lists of numbers and compares the lists, so parts rank by value and not
 * as text; is_newer rests wholly on as_tuple.
 */
#include "version/version.h"

#include <QStringList>

#include <limits>

namespace cadrilumen {

std::vector<std::uint64_t> as_tuple(const QString& texto) {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::uint64_t> numbers;
  for (const QString& piece : texto.trimmed().split(QLatin1Char('.'))) {
    qsizetype digits = 0;
    std::uint64_t value = 0;
    for (; digits < piece.size(); ++digits) {
      const char16_t c = piece[digits].unicode();
      if (c < u'0' || c > u'9') {
        break;
      }
      const std::uint64_t digit = c - u'0';
      // Saturates instead of wrapping, so an absurdly long number still counts as large.
      value = value > (max - digit) / 10 ? max : value * 10 + digit;
    }
    // "1.2-beta.3" gives {1, 2, 3}, since junk after a digit is only dropped, while "1.x.3" stops
    // here with {1}.
    if (digits == 0) {
      break;
    }
    numbers.push_back(value);
  }
  if (numbers.empty()) {
    numbers.push_back(0);
  }
  return numbers;
}

bool is_newer(const QString& remota, const QString& local) {
  return as_tuple(remota) > as_tuple(local);
}

}  // namespace cadrilumen
