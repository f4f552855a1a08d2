// The batch's log and progress texts and the run control's records built from settings.
#include "core/log_text.h"
#include "run/run_plan.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include <QDateTime>

using namespace cadrilumen;

namespace {

// Seconds are cut, not rounded: 59.9 stays "59s" and 75.4 gives "1min 15s". From 3600 on the text
// switches to hours and minutes and drops the seconds, so 7325 (2 h, 2 min, 5 s) reads "2h 02min".
// A negative duration counts as zero. The smaller unit is padded to two digits.
TEST(FmtTime, WholeSecondsMinutesAndHours) {
  const std::pair<double, const char*> cases[] = {
      {0, "0s"},          {59.9, "59s"},      {60, "1min 00s"}, {3599, "59min 59s"},
      {3600, "1h 00min"}, {7325, "2h 02min"}, {-5, "0s"},       {75.4, "1min 15s"}};
  for (const auto& [seconds, text] : cases) {
    EXPECT_EQ(_fmt_time(seconds), QString::fromUtf8(text)) << seconds;
  }
}

// The limit is strict: a fraction of exactly 0.02 still gives an empty text. Above it, the
// remaining time is extrapolated from the time spent: 30 s at 0.5 leaves 30 * (1 - 0.5) / 0.5 = 30
// s, and at 1.0 nothing is left.
TEST(TimeLeft, EmptyUntilMoreThanTwoPercentAreDone) {
  EXPECT_EQ(time_left_text(30, 0.0), QString());
  EXPECT_EQ(time_left_text(30, 0.02), QString());
  EXPECT_EQ(time_left_text(30, 0.5), QStringLiteral("~30s restantes"));
  EXPECT_EQ(time_left_text(10, 1.0), QStringLiteral("~0s restantes"));
}

// The text is prefixed once as a whole, so what follows a line break inside it starts at the left
// edge, without time or indent.
TEST(ConsoleLine, TimePrefixOnTheFirstLineOnly) {
  EXPECT_EQ(console_line(QStringLiteral("a\nb"), QTime(9, 5, 7)), QStringLiteral("09:05:07  a\nb"));
}

// Builds the event for job 2 of 5, the numbers behind "[2/5]" in the expected lines. Leaving out
// the error gives an empty optional, which differs from passing an empty QString: that one is
// present but holds no text.
JobFinished finished(JobStatus status, double duration = 0, std::optional<QString> error = {}) {
  return JobFinished{2, 5, QStringLiteral("clip.mp4"), status, duration, std::move(error)};
}

// The duration appears only for a finished job, with one decimal: 12.34 becomes "12.3s". A
// cancelled or failed job shows its outcome word alone.
TEST(JobFinishedLines, OutcomeAndTheLastLineOfAFailure) {
  using Lines = std::vector<LogEntry>;
  EXPECT_EQ(job_finished_lines(finished(JobStatus::DONE, 12.34)),
            (Lines{{QStringLiteral("[2/5] clip.mp4 … OK (12.3s)"), QStringLiteral("ok")}}));
  EXPECT_EQ(job_finished_lines(finished(JobStatus::CANCELLED)),
            (Lines{{QStringLiteral("[2/5] clip.mp4 … cancelado"), QStringLiteral("warn")}}));
  // The error ends in a line break, so the last line with text, "erro final", is the one shown. It
  // becomes an entry of its own, indented by four spaces and at the same level as the headline.
  EXPECT_EQ(job_finished_lines(finished(JobStatus::FAILED, 1, QStringLiteral("a\nerro final\n"))),
            (Lines{{QStringLiteral("[2/5] clip.mp4 … FALHOU"), QStringLiteral("error")},
                   {QStringLiteral("    erro final"), QStringLiteral("error")}}));
  // An error that is present but empty adds no second entry, so no blank line reaches the log.
  EXPECT_EQ(job_finished_lines(finished(JobStatus::FAILED, 1, QString())).size(), 1U);
  const Lines long_error =
      job_finished_lines(finished(JobStatus::FAILED, 1, QString(300, QLatin1Char('x'))));
  ASSERT_EQ(long_error.size(), 2U);
  // The cut to 180 characters applies to the error text before the indent is added, so the entry
  // is 184 characters long.
  EXPECT_EQ(long_error[1].text, QStringLiteral("    ") + QString(180, QLatin1Char('x')));
}

// Known phrases are found within longer text and without regard to case, as the upper-case entry
// shows, so a path or component prefix does not hide them. Several phrases can lead to one reason.
// Anything unrecognised falls back to its last non-blank line, trimmed, and an empty error still
// yields a readable reason.
TEST(FailureReason, CommonFfmpegFailuresInPortugueseOthersAsTheirLastLine) {
  struct Case {
    const char* error;
    const char* reason;
  };
  const Case cases[] = {
      {"ffprobe falhou em a.mp4: a.mp4: Invalid data found when processing input",
       "o arquivo não é um vídeo que o ffmpeg consiga ler (corrompido ou incompleto)"},
      {"ffmpeg saiu com código 1:\n[in#0] Error opening input\nINVALID DATA FOUND WHEN "
       "PROCESSING INPUT\n",
       "o arquivo não é um vídeo que o ffmpeg consiga ler (corrompido ou incompleto)"},
      {"som.m4a não tem stream de vídeo", "o arquivo não tem faixa de vídeo"},
      {"Stream specifier ':v:0' in filtergraph description matches no streams.",
       "o arquivo não tem faixa de vídeo"},
      {"Output file #0 does not contain any stream", "o arquivo não tem faixa de vídeo"},
      {"[out#0/mp4] Error writing trailer: No space left on device",
       "não há espaço livre no disco da pasta de saída"},
      {"/saida/a.mp4: Permission denied",
       "sem permissão para ler o vídeo ou gravar na pasta de saída"},
      {"primeira linha\n  erro estranho do encoder  \n\n", "erro estranho do encoder"},
      {"não foi possível criar a pasta de destino /x",
       "não foi possível criar a pasta de destino /x"},
      {"", "erro desconhecido"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure_reason(QString::fromUtf8(c.error)), QString::fromUtf8(c.reason)) << c.error;
  }
}

TEST(BatchLines, StartAndEndWithElapsedRoundedHalfToEven) {
  EXPECT_EQ(batch_started_line(BatchStarted{4}),
            (LogEntry{QStringLiteral("Iniciando: 4 vídeo(s) na fila."), QStringLiteral("accent")}));
  // The 2.5 is the elapsed time and an exact tie, so rounding half to even prints "2s", where
  // rounding half up would print "3s".
  BatchFinished end{BatchStats{4, 3, 1, 0, 0, 2.5}, false};
  EXPECT_EQ(batch_finished_line(end),
            (LogEntry{QStringLiteral("Fim: 3 ok, 1 erro, 0 cancelado em 2s."),
                      QStringLiteral("accent")}));
  // The flag alone turns the closing line into a warning, even though the count of cancelled jobs
  // is still 0.
  end.cancelled = true;
  EXPECT_EQ(batch_finished_line(end).level, QStringLiteral("warn"));
  // Cancellation outranks failure: with one failed and two cancelled jobs the status is
  // "Cancelado". Failures are mentioned only when nothing was cancelled.
  EXPECT_EQ(finish_status_text(1, 2), QStringLiteral("Cancelado"));
  EXPECT_EQ(finish_status_text(1, 0), QStringLiteral("Concluído com falhas"));
  EXPECT_EQ(finish_status_text(0, 0), QStringLiteral("Concluído"));
  EXPECT_EQ(finish_counts_text(3, 1, 0), QStringLiteral("3 ok · 1 erro · 0 cancelado"));
}

// Only the version number is taken from the full line. When the text holds no such number, the
// result is the bare program name, not an empty string.
TEST(FfmpegShortVersion, NumberOfTheVersionLine) {
  EXPECT_EQ(ffmpeg_short_version(QStringLiteral("ffmpeg version 7.1 Copyright (c) 2000-2024")),
            QStringLiteral("7.1"));
  EXPECT_EQ(ffmpeg_short_version(QStringLiteral("ffmpeg (versão desconhecida)")),
            QStringLiteral("ffmpeg"));
}

// Each forbidden character becomes its own hyphen, so five in a row give five hyphens. Outer
// spaces and trailing dots are then removed, in any mix, which can leave nothing. With 78 letters
// plus " .xyz" the cut at 80 keeps " ." at the end, and the second trim brings the name back to
// 78. The emoji takes two UTF-16 units, positions 80 and 81, so it does not fit and 79 letters
// remain.
TEST(SafeFolderName, ForbiddenCharactersTrailingDotsAndLength) {
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral("a/b:c?d"), QStringLiteral("a-b-c-d")},
      {QStringLiteral("x\\y"), QStringLiteral("x-y")},
      {QStringLiteral("<>\"|*"), QStringLiteral("-----")},
      {QStringLiteral("  cliente.. . "), QStringLiteral("cliente")},
      {QStringLiteral(" . . "), QString()},
      {QString(100, QLatin1Char('n')), QString(80, QLatin1Char('n'))},
      // Cut at 80, then the dots and spaces the cut left at the end go too.
      {QString(78, QLatin1Char('n')) + QStringLiteral(" .xyz"), QString(78, QLatin1Char('n'))},
      {QString(79, QLatin1Char('n')) + QStringLiteral(".x"), QString(79, QLatin1Char('n'))},
      // A character outside the first plane is kept whole or left out, never halved.
      {QString(79, QLatin1Char('n')) + QStringLiteral("😀"), QString(79, QLatin1Char('n'))},
  };
  for (const auto& [typed, name] : cases) {
    EXPECT_EQ(_safe_folder_name(typed), name) << typed.toStdString();
  }
}

// The suggestion stops at the minute, so the 59 seconds are dropped, not rounded up to 14-06. It
// uses hyphens in the time because a colon would not survive the folder name cleaning. A name such
// as " ..." counts as blank because the check follows the cleaning.
TEST(RunFolderName, EmptyAfterCleaningGivesTheDateAndTime) {
  const QDateTime now(QDate(2025, 3, 7), QTime(14, 5, 59));
  EXPECT_EQ(run_folder_suggestion(now), QStringLiteral("2025-03-07 14-05"));
  EXPECT_EQ(run_folder_name(QStringLiteral(" ..."), now), QStringLiteral("2025-03-07 14-05"));
  EXPECT_EQ(run_folder_name(QStringLiteral("lote 1"), now), QStringLiteral("lote 1"));
}

TEST(RenderRecords, FromTheSettingsAsTheWindowSavesThem) {
  EXPECT_EQ(position_value(QStringLiteral("Superior")), QStringLiteral("top"));
  // Any other label, the window's manual entry included.
  EXPECT_EQ(position_value(QStringLiteral("Manual (arraste no preview)")),
            QStringLiteral("bottom"));
  // An encoder preset that ffmpeg itself knows is still replaced when it is not among the choices
  // accepted here.
  EXPECT_EQ(speed_preset(QStringLiteral("veryslow")), QStringLiteral("fast"));

  AppSettings settings;
  settings.wm_manual = true;
  settings.wm_position = QStringLiteral("top");
  settings.wm_manual_x = 0.25;
  // In manual mode the stored "top" is not carried over: the record gets "bottom", and the manual
  // coordinates pass through. The opacity was never set, so 0.6 is the default of the settings.
  const WatermarkConfig wm = watermark_config(settings, QStringLiteral("/m.png"));
  EXPECT_TRUE(wm.enabled && wm.manual);
  EXPECT_EQ(wm.position, QStringLiteral("bottom"));
  EXPECT_EQ(wm.manual_x, 0.25);
  EXPECT_EQ(wm.opacity, 0.6);

  settings.video_x = 2000;
  settings.video_w = 10;
  // The frame is limited by the 720 x 1280 canvas: x 2000 is pulled back to 720, and width 10 is
  // raised to the minimum of 40. The height was left at its default of 1240, which fits and passes
  // unchanged.
  const FrameConfig frame = frame_config(settings, QStringLiteral("/f.png"), 720, 1280);
  EXPECT_EQ(frame.x, 720);
  EXPECT_EQ(frame.w, 40);
  EXPECT_EQ(frame.h, 1240);

  settings.preset = QStringLiteral("nada");
  const EncodeConfig encode = encode_config(settings, QStringLiteral("h264_nvenc"));
  EXPECT_EQ(encode.preset, QStringLiteral("fast"));
  EXPECT_EQ(encode.encoder, QStringLiteral("h264_nvenc"));
}

// A preset edited by hand goes through the window's controls: each slider clamps what it is
// given and the position menu knows only its five positions.
TEST(RenderRecords, ValuesOutsideTheControlsAreTakenAsTheControlsShowThem) {
  AppSettings settings;
  settings.wm_position = QStringLiteral("TOP");
  settings.wm_opacity = 1.5;
  settings.wm_scale = 0.01;
  settings.wm_rotation = 90;
  settings.crf = 40;
  const WatermarkConfig wm = watermark_config(settings, QStringLiteral("/m.png"));
  // Position names are compared with their case, so "TOP" is an unknown value and falls back to
  // "bottom" instead of being read as "top".
  EXPECT_EQ(wm.position, QStringLiteral("bottom"));
  EXPECT_EQ(wm.opacity, 1.0);
  EXPECT_EQ(wm.scale, 0.2);
  EXPECT_EQ(wm.rotation, 45.0);
  // The quality value is held between 14 and 32: 40 comes out as 32, and 3 further down as 14.
  // Rotation is bounded in the same way on both sides, at 45 and -45 degrees.
  EXPECT_EQ(encode_config(settings, QStringLiteral("libx264")).crf, 32);
  settings.crf = 3;
  settings.wm_rotation = -50;
  EXPECT_EQ(encode_config(settings, QStringLiteral("libx264")).crf, 14);
  EXPECT_EQ(watermark_config(settings, QStringLiteral("/m.png")).rotation, -45.0);
}

// Numbers that reach the records from files or other callers: a NaN becomes the default, an
// infinity the bound, and no filter text ever holds "nan" or "inf".
TEST(RenderRecords, NonFiniteValuesBecomeTheDefaultOrTheBound) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The two member pointers link a settings field to the record field it feeds, so one loop can
  // cover all the pairs. A new value only needs another row.
  struct Case {
    const char* name;
    double value;
    double AppSettings::*field;
    double WatermarkConfig::*result;
    double expected;
  };
  const std::vector<Case> cases{
      {"opacity nan", nan, &AppSettings::wm_opacity, &WatermarkConfig::opacity, 0.6},
      {"opacity inf", inf, &AppSettings::wm_opacity, &WatermarkConfig::opacity, 1.0},
      {"opacity -inf", -inf, &AppSettings::wm_opacity, &WatermarkConfig::opacity, 0.05},
      {"scale nan", nan, &AppSettings::wm_scale, &WatermarkConfig::scale, 1.0},
      {"scale inf", inf, &AppSettings::wm_scale, &WatermarkConfig::scale, 3.0},
      {"rotation nan", nan, &AppSettings::wm_rotation, &WatermarkConfig::rotation, 0.0},
      {"rotation -inf", -inf, &AppSettings::wm_rotation, &WatermarkConfig::rotation, -45.0},
      {"manual x nan", nan, &AppSettings::wm_manual_x, &WatermarkConfig::manual_x, 0.5},
      {"manual y nan", nan, &AppSettings::wm_manual_y, &WatermarkConfig::manual_y, 0.92},
      {"manual x inf", inf, &AppSettings::wm_manual_x, &WatermarkConfig::manual_x, 1.0},
      {"manual y beyond", -3.0, &AppSettings::wm_manual_y, &WatermarkConfig::manual_y, 0.0},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    AppSettings settings;
    // The manual coordinates are under test too, so manual placement is switched on for every row
    // before the overlay text is built.
    settings.wm_manual = true;
    settings.*item.field = item.value;
    const WatermarkConfig wm = watermark_config(settings, QStringLiteral("/m.png"));
    EXPECT_EQ(wm.*item.result, item.expected);
    // The two filter texts are joined only to be searched together; the result is not meant as a
    // usable filter graph. The search ignores case, so "NaN" or "INF" would be caught as well.
    const QString chain = _watermark_chain(wm, QStringLiteral("1:v"), 1080) +
                          _watermark_overlay(wm, QStringLiteral("v0"), QStringLiteral("v"), true);
    EXPECT_FALSE(chain.contains(QStringLiteral("nan"), Qt::CaseInsensitive)) << chain.toStdString();
    EXPECT_FALSE(chain.contains(QStringLiteral("inf"), Qt::CaseInsensitive)) << chain.toStdString();
  }
}

TEST(RenderRecords, OpacityTextRoundsExactHalvesToEven) {
  const std::vector<std::pair<double, const char*>> cases{
      {0.125, "0.12"}, {0.625, "0.62"}, {0.375, "0.38"}, {0.135, "0.14"},
      {0.145, "0.14"}, {0.6, "0.60"},   {0.999, "1.00"}, {0.05, "0.05"},
  };
  for (const auto& [opacity, text] : cases) {
    AppSettings settings;
    settings.wm_opacity = opacity;
    const WatermarkConfig wm = watermark_config(settings, QStringLiteral("/m.png"));
    EXPECT_TRUE(_watermark_chain(wm, QStringLiteral("1:v"), 1080)
                    .contains(QStringLiteral("aa=") + QLatin1String(text)))
        << opacity << " " << _watermark_chain(wm, QStringLiteral("1:v"), 1080).toStdString();
  }
  EXPECT_EQ(_two_decimals(0.125), 0.12);
  EXPECT_EQ(_two_decimals(-0.625), -0.62);
}

// Valid JSON that is not an object, such as a list or a number, is treated like broken text and
// gives an empty map.
TEST(LibraryValues, ParseToleratesAnythingAndDumpKeepsTheFieldOrder) {
  for (const char* raw : {"[1, 2]", "", "{broken", "42"}) {
    EXPECT_TRUE(parse_library_values(QString::fromUtf8(raw)).isEmpty()) << raw;
  }
  const QMap<QString, QString> values =
      parse_library_values(QStringLiteral(R"({"nome": "Zé", "n": 12})"));
  EXPECT_EQ(values.value(QStringLiteral("nome")), QStringLiteral("Zé"));
  EXPECT_EQ(values.value(QStringLiteral("n")), QStringLiteral("12"));
  // QMap sorts its keys, which would put "n" before "nome", so the listed fields decide the order
  // and the unlisted "n" follows. "falta" has no value and is left out instead of written as
  // empty. The number 12 was turned into text on reading and is therefore written back quoted.
  EXPECT_EQ(dump_library_values(values, {QStringLiteral("nome"), QStringLiteral("falta")}),
            QStringLiteral(R"({"nome": "Zé", "n": "12"})"));
}

}  // namespace
