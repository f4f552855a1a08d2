// The options of `cadrilumen-editor render`, read from the command line without any Qt
// application object.
#pragma once

#include "media/user_error.h"
#include "run/planner.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace cadrilumen {

// A command line that cannot be run; message() is the Portuguese line for the user, naming the
// option and what was expected.
class UsageError : public UserError<> {
 public:
  using UserError::UserError;
};

struct RenderOptions {
  QStringList inputs;
  QString output;
  std::optional<QString> run_folder;
  bool no_skip = false;

  std::optional<QString> frame;
  std::optional<WindowRect> window;
  bool cut_window = false;
  std::optional<QString> library;
  std::vector<std::pair<QString, QString>> fields;  // in the order given

  std::optional<QString> watermark_image;
  std::optional<QString> watermark_text;
  std::optional<QString> wm_position;  // position id
  std::optional<std::pair<double, double>> wm_at;
  std::optional<double> wm_opacity;
  std::optional<double> wm_scale;
  std::optional<double> wm_rotation;
  bool wm_over_frame = false;

  std::optional<QString> preset_name;

  std::optional<int> crf;
  std::optional<QString> speed;
  std::optional<QString> encoder;
  std::optional<int> workers;
  std::optional<QString> ffmpeg_dir;

  bool dry_run = false;
  int shard_k = 1;
  int shard_n = 1;
  bool json = false;
  bool help = false;
};

// Reads the arguments that follow `render`. Throws UsageError for an unknown option, a missing
// or unreadable value, a value out of its range or options that exclude each other. Numbers are
// read with a decimal point whatever the locale.
RenderOptions parse_render_options(const QStringList& arguments);

// The Portuguese help of the command.
QString render_help();

}  // namespace cadrilumen
