// The H.264 encoders the program can use, their ffmpeg arguments and the detection of which
// ones really work on this machine.
#pragma once

#include "media/locator.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <vector>

namespace cadrilumen::encoders {

struct Encoder {
  QString id;
  QString label;
  bool gpu = false;
  std::function<QStringList(int crf, const QString& preset)> build;

  // The encoder's ffmpeg arguments; crf is clamped to 0..51 first.
  QStringList args(int crf, const QString& preset) const;
};

inline constexpr int GPU_QP_OFFSET = 8;
inline constexpr std::chrono::seconds TEST_TIMEOUT{25};
inline constexpr std::chrono::seconds LISTING_TIMEOUT{20};

const std::vector<Encoder>& ENCODERS();
const QStringList& PREFERENCE();
const Encoder& CPU();

const Encoder& get(const QString& id);
QSet<QString> listed(const FFmpegTools& tools, std::chrono::milliseconds timeout = LISTING_TIMEOUT);
bool works(const FFmpegTools& tools, const QString& id,
           std::chrono::milliseconds timeout = TEST_TIMEOUT);
QStringList detect(const FFmpegTools& tools,
                   std::chrono::milliseconds listing_timeout = LISTING_TIMEOUT,
                   std::chrono::milliseconds test_timeout = TEST_TIMEOUT);
const Encoder& resolve(const QString& choice, const QStringList& working);

}  // namespace cadrilumen::encoders
