/*
 * Converts job statuses to fixed lowercase words and back, and takes a job's display name from its
 * source path.
 */
#include "core/models.h"

#include <QFileInfo>

#include <array>
#include <utility>

namespace cadrilumen {
namespace {

// Both directions search this table, so a status without a row would give an empty text.
constexpr std::array<std::pair<JobStatus, const char*>, 6> kStatusTexts{{
    {JobStatus::PENDING, "pending"},
    {JobStatus::RUNNING, "running"},
    {JobStatus::DONE, "done"},
    {JobStatus::FAILED, "failed"},
    {JobStatus::SKIPPED, "skipped"},
    {JobStatus::CANCELLED, "cancelled"},
}};

}  // namespace

QString status_text(JobStatus status) {
  for (const auto& [member, text] : kStatusTexts) {
    if (member == status) {
      return QString::fromLatin1(text);
    }
  }
  return {};
}

// The match is exact and case-sensitive: "Done" gives nullopt.
std::optional<JobStatus> status_from_text(const QString& text) {
  for (const auto& [member, value] : kStatusTexts) {
    if (text == QLatin1String(value)) {
      return member;
    }
  }
  return std::nullopt;
}

QString Job::name() const {
  return QFileInfo(src).fileName();
}

}  // namespace cadrilumen
