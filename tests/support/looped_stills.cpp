/*
 * Rewrites an ffmpeg argument list in one pass, copying it to a new list and leaving the given one
 * unchanged. Whether an input is a still is known only at its -i, after its options are copied, so
 * the loop has to remember where those options began.
 */
#include "looped_stills.h"

namespace cadrilumen::fixtures {

QStringList with_looped_stills(const QStringList& command) {
  QStringList looped;
  // Where the options of the input being read begin in `looped`.
  qsizetype options_start = 0;
  bool source_seen = false;
  bool stream_looped = false;
  for (qsizetype i = 0; i < command.size(); ++i) {
    const QString& arg = command[i];
    const bool has_value = i + 1 < command.size();
    if (arg == QLatin1String("-filter_complex") && has_value) {
      // Every overlay's options end with format=auto, and that text is in no other filter.
      QString graph = command[++i];
      // Stripping first keeps an overlay that already ends in shortest=1 from getting it twice.
      graph.replace(QLatin1String("format=auto:shortest=1"), QLatin1String("format=auto"));
      graph.replace(QLatin1String("format=auto"), QLatin1String("format=auto:shortest=1"));
      looped << arg << graph;
      continue;
    }
    if (arg == QLatin1String("-i") && has_value) {
      if (source_seen && !stream_looped) {
        // Both go in at the same index, so the value is inserted first and ends up behind its
        // flag: "-i a.mp4 -i b.png" has options_start 2 and becomes "-i a.mp4 -loop 1 -i b.png".
        looped.insert(options_start, QStringLiteral("1"));
        looped.insert(options_start, QStringLiteral("-loop"));
      }
      looped << arg << command[++i];
      source_seen = true;
      stream_looped = false;
      options_start = looped.size();
      continue;
    }
    stream_looped = stream_looped || arg == QLatin1String("-stream_loop");
    looped << arg;
  }
  return looped;
}

QStringList layered_looped_command(const FFmpegTools& tools, const QString& src, const QString& dst,
                                   const std::optional<FrameConfig>& frame,
                                   const std::optional<WatermarkConfig>& wm, const MediaInfo& media,
                                   const EncodeConfig& encode) {
  EncodeConfig own_threads = encode;
  own_threads.filter_threads = 0;
  return with_looped_stills(
      build_command(tools, src, dst, frame, wm, media, own_threads, false, QString()));
}

}  // namespace cadrilumen::fixtures
