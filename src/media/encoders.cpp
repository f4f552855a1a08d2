/*
 * Turns one CRF and x264-style preset into the arguments of four H.264 encoders, and finds out by
 * trial which of them run on this machine. detect() narrows PREFERENCE() with the ffmpeg listing
 * read by listed(), then gives each remaining hardware entry a short test encode through works().
 * resolve() combines that result with the user's choice into one entry of the table, falling back
 * to CPU(). The tables are built on first use and handed out by reference, so entries can be kept
 * and passed around without copying.
 */
#include "media/encoders.h"

#include "media/process.h"

#include <algorithm>
#include <array>

namespace cadrilumen::encoders {
namespace {

// One row of the preset table: x264 is the lookup key, the other two are passed to -preset. AMF
// has no column because its arguments ignore the preset.
struct PresetNames {
  const char* x264;
  const char* nvenc;
  const char* qsv;
};

// x264 preset -> the nearest NVENC and Quick Sync presets.
constexpr std::array<PresetNames, 9> PRESETS{{
    {"ultrafast", "p1", "veryfast"},
    {"superfast", "p1", "veryfast"},
    {"veryfast", "p2", "veryfast"},
    {"faster", "p3", "faster"},
    {"fast", "p4", "fast"},
    {"medium", "p5", "medium"},
    {"slow", "p6", "slow"},
    {"slower", "p7", "slower"},
    {"veryslow", "p7", "veryslow"},
}};
// Taken for a name that is not in the table, with the same values as the "medium" row. Its empty
// x264 name is not read by the callers of translate().
constexpr PresetNames DEFAULT_PRESET{"", "p5", "medium"};

// The match is exact and case-sensitive, so "Fast" gets DEFAULT_PRESET. The result refers to
// constants and never dangles.
const PresetNames& translate(const QString& preset) {
  const auto found = std::find_if(PRESETS.begin(), PRESETS.end(), [&](const PresetNames& names) {
    return preset == QLatin1String(names.x264);
  });
  return found == PRESETS.end() ? DEFAULT_PRESET : *found;
}

// The hardware encoders' quality value for an x264 CRF.
QString gpu_quality(int crf) {
  // CRF 23 becomes 31, and from 43 upward the result stays at 51. No lower bound is needed because
  // Encoder::args() has already clamped the CRF to at least 0.
  return QString::number(std::min(51, crf + GPU_QP_OFFSET));
}

// A black 0.3 s picture through the encoder into the null muxer: the exit code says whether
// the encoder really works here.
QStringList test_encode_command(const FFmpegTools& tools, const Encoder& encoder) {
  // The picture is 9 frames long (0.3 s at 30 fps). The arguments come from encoder.args(), the
  // same call that build_command() uses, so an option the driver rejects shows up here and not
  // first in a render.
  return QStringList{tools.ffmpeg,
                     QStringLiteral("-hide_banner"),
                     QStringLiteral("-loglevel"),
                     QStringLiteral("error"),
                     QStringLiteral("-y"),
                     QStringLiteral("-f"),
                     QStringLiteral("lavfi"),
                     QStringLiteral("-i"),
                     QStringLiteral("color=c=black:s=320x240:r=30:d=0.3")} +
         encoder.args(23, QStringLiteral("fast")) +
         QStringList{QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-f"),
                     QStringLiteral("null"), QStringLiteral("-")};
}

// Returns null for an unknown id: get() turns that into the CPU encoder, works() into false. The
// pointer leads into the static table and stays valid.
const Encoder* find(const QString& id) {
  const auto& table = ENCODERS();
  const auto found = std::find_if(table.begin(), table.end(),
                                  [&](const Encoder& encoder) { return encoder.id == id; });
  return found == table.end() ? nullptr : &*found;
}

}  // namespace

// The builders in the table do not clamp, so calls go through here and not straight to build.
QStringList Encoder::args(int crf, const QString& preset) const {
  return build(std::clamp(crf, 0, 51), preset);
}

// libx264 has to stay first, because CPU() takes the front entry. Each id is also the encoder's
// ffmpeg name, which listed() searches for in the output.
const std::vector<Encoder>& ENCODERS() {
  static const std::vector<Encoder> table{
      {QStringLiteral("libx264"), QStringLiteral("CPU — libx264 (compatibilidade máxima)"), false,
       [](int crf, const QString& preset) {
         // The preset goes through untranslated, so an unknown name reaches ffmpeg as it is.
         return QStringList{QStringLiteral("-c:v"),    QStringLiteral("libx264"),
                            QStringLiteral("-preset"), preset,
                            QStringLiteral("-crf"),    QString::number(crf)};
       }},
      {QStringLiteral("h264_nvenc"), QStringLiteral("GPU NVIDIA — NVENC"), true,
       [](int crf, const QString& preset) {
         // With -b:v 0 no target bitrate limits the variable rate, so -cq alone decides the
         // quality.
         return QStringList{QStringLiteral("-c:v"),    QStringLiteral("h264_nvenc"),
                            QStringLiteral("-preset"), QLatin1String(translate(preset).nvenc),
                            QStringLiteral("-rc"),     QStringLiteral("vbr"),
                            QStringLiteral("-cq"),     gpu_quality(crf),
                            QStringLiteral("-b:v"),    QStringLiteral("0")};
       }},
      {QStringLiteral("h264_qsv"), QStringLiteral("GPU Intel — Quick Sync"), true,
       [](int crf, const QString& preset) {
         return QStringList{QStringLiteral("-c:v"),
                            QStringLiteral("h264_qsv"),
                            QStringLiteral("-preset"),
                            QLatin1String(translate(preset).qsv),
                            QStringLiteral("-global_quality"),
                            gpu_quality(crf)};
       }},
      {QStringLiteral("h264_amf"), QStringLiteral("GPU AMD — AMF"), true,
       [](int crf, const QString&) {
         const QString quality = gpu_quality(crf);
         return QStringList{QStringLiteral("-c:v"),     QStringLiteral("h264_amf"),
                            QStringLiteral("-quality"), QStringLiteral("balanced"),
                            QStringLiteral("-rc"),      QStringLiteral("cqp"),
                            QStringLiteral("-qp_i"),    quality,
                            QStringLiteral("-qp_p"),    quality};
       }},
  };
  return table;
}

// Hardware first, CPU last. detect() keeps this order, so it also decides what "auto" picks.
const QStringList& PREFERENCE() {
  static const QStringList order{QStringLiteral("h264_nvenc"), QStringLiteral("h264_amf"),
                                 QStringLiteral("h264_qsv"), QStringLiteral("libx264")};
  return order;
}

const Encoder& CPU() {
  return ENCODERS().front();
}

const Encoder& get(const QString& id) {
  const Encoder* encoder = find(id);
  return encoder ? *encoder : CPU();
}

// The CPU encoder is in the set from the start, so a listing that fails or times out still leaves
// one choice.
QSet<QString> listed(const FFmpegTools& tools, std::chrono::milliseconds timeout) {
  QSet<QString> ids{CPU().id};
  const ProcessResult result = run_process(
      {tools.ffmpeg, QStringLiteral("-hide_banner"), QStringLiteral("-encoders")}, timeout);
  if (!result.started() || result.outcome == ProcessResult::Outcome::TimedOut) {
    return ids;
  }
  const QString output = result.out_text();
  for (const Encoder& encoder : ENCODERS()) {
    // The spaces on both sides make the whole name match: " libx264 " is not found in a line for
    // libx264rgb.
    if (output.contains(QLatin1Char(' ') + encoder.id + QLatin1Char(' '))) {
      ids.insert(encoder.id);
    }
  }
  return ids;
}

// The CPU encoder is accepted without a run, so detect() returns at least libx264.
bool works(const FFmpegTools& tools, const QString& id, std::chrono::milliseconds timeout) {
  if (id == CPU().id) {
    return true;
  }
  const Encoder* encoder = find(id);
  return encoder && run_process(test_encode_command(tools, *encoder), timeout).succeeded();
}

// Encoders missing from the listing are skipped without a test. The tests run one after another:
// with the default timeouts the limits add up to 20 + 3 x 25 = 95 s, so this does not belong on a
// UI thread.
QStringList detect(const FFmpegTools& tools, std::chrono::milliseconds listing_timeout,
                   std::chrono::milliseconds test_timeout) {
  const QSet<QString> available = listed(tools, listing_timeout);
  QStringList working;
  for (const QString& id : PREFERENCE()) {
    if (available.contains(id) && works(tools, id, test_timeout)) {
      working.append(id);
    }
  }
  return working;
}

// An explicit choice that does not work falls back to the CPU, not to the next GPU. With working =
// {h264_qsv, libx264}, "h264_nvenc" gives libx264 while "auto" gives h264_qsv.
const Encoder& resolve(const QString& choice, const QStringList& working) {
  if (choice.isEmpty() || choice == QLatin1String("auto")) {
    return working.isEmpty() ? CPU() : get(working.front());
  }
  if (working.contains(choice)) {
    return get(choice);
  }
  return CPU();
}

}  // namespace cadrilumen::encoders
