// Turning an input folder or a set of picked files into jobs whose outputs mirror the input's
// sub-folders below the output folder.
#pragma once

#include "core/models.h"
#include "core/paths.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace cadrilumen {

// Recognised video extensions, lower case, leading dot included.
inline const QStringList VIDEO_EXTS = {QStringLiteral(".avi"), QStringLiteral(".m4v"),
                                       QStringLiteral(".mkv"), QStringLiteral(".mov"),
                                       QStringLiteral(".mp4"), QStringLiteral(".webm")};

// Absolute paths of the videos in `input_dir` (and below it when `recursive`, without entering
// symbolic links to folders), grouped by folder and ordered by name, case ignored, code point
// by code point. A missing folder gives an empty list. The temporary files of renders are never
// listed; videos whose names are not valid UTF-8 cannot be opened and are left out, their
// number in `undecodable` when given. Gives up, with an empty list, once `stopped` (checked at
// every entry) says so: a tree as large as "/" may take long.
QStringList find_videos(const QString& input_dir, bool recursive = true, int* undecodable = nullptr,
                        const std::function<bool()>& stopped = {});

// One job per video of find_videos, numbered from 1; SKIPPED when `skip_existing` and the
// destination already exists. Sources that would share a destination (clip.mov and clip.mp4)
// get numbered names from the second one on (clip_2.mp4, ...), as does a destination that is a
// file of the user's: another source of the list, or any existing file in a folder that holds
// sources of the list or is the input folder (a video left out of a picked list). A file that
// this job's own earlier render wrote is not the user's: it keeps its name (and a source that is
// one is no job of its own). The names are the same on every run and never longer than the file
// system allows.
std::vector<Job> build_jobs(const QString& input_dir, const QString& output_dir,
                            bool recursive = true, bool skip_existing = true,
                            const QString& suffix = {}, int* undecodable = nullptr);

// The same for hand-picked files, in the given order; a file outside `input_root` goes straight
// into `output_dir`.
std::vector<Job> build_jobs_from_files(const QStringList& files, const QString& input_root,
                                       const QString& output_dir, bool skip_existing = true,
                                       const QString& suffix = {});

// The root from which picked files are mirrored.
using paths::common_root;

// Why an output folder inside the input folder `input` is refused (paths::lies_inside): the
// finished videos would be read again as input.
QString output_inside_input_text(const QString& input);

// The log line for videos left out because their names are not valid UTF-8.
QString undecodable_names_text(int count);

// One line for the user: how many videos were found and how many are left to render.
QString summarize(const std::vector<Job>& jobs);

}  // namespace cadrilumen
