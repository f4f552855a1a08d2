#include "ui/widgets/videolist.h"

#include "core/log_text.h"
#include "media/imaging.h"
#include "theme/theme.h"
#include "ui/widgets/basics.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace cadrilumen::ui {

namespace {

constexpr int GRID_HEIGHT = 230;
constexpr int NAME_LIMIT = 52;    // plain-list names
constexpr int STATE_COLUMN = 11;  // characters of the plain list's state column
constexpr int TICK_FONT_POINTS = 9;
constexpr int CELL_MIN_SIDE = 3;  // space beside a thumbnail in the narrowest cell
// New widgets made per event-loop turn: a few milliseconds of styling each time.
constexpr int CELLS_PER_TURN = 8;  // two rows
constexpr int NAMES_PER_TURN = 36;

QLabel* make_label(const QString& text, const char* name, const QFont& font, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  label->setFont(font);
  return label;
}

QPushButton* small_button(const QString& text, int width, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QStringLiteral("videoListButton"));
  button->setFont(ui::font(theme::SIZE_TINY));
  button->setFixedSize(width, 22);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

QString percent(double fraction) {
  return QString::number(std::lround(std::clamp(fraction, 0.0, 1.0) * 100)) + QLatin1Char('%');
}

}  // namespace

VideoList::VideoList(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("videoList"));
  setAccessibleName(QStringLiteral("Lista de vídeos"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(0, 0, 0, 0);
  header->setSpacing(4);
  summary_ = make_label(QStringLiteral("Nenhum vídeo carregado"), "videoSummary",
                        ui::font(theme::SIZE_SMALL, true), this);
  // A long summary takes a second line rather than pushing the buttons out of the card.
  summary_->setWordWrap(true);
  none_ = small_button(QStringLiteral("Nenhum"), 62, this);
  all_ = small_button(QStringLiteral("Todos"), 54, this);
  header->addWidget(summary_, 1);
  header->addSpacing(4);
  header->addWidget(none_);
  header->addWidget(all_);
  layout->addLayout(header);
  connect(all_, &QPushButton::clicked, this, [this] { _set_all(true); });
  connect(none_, &QPushButton::clicked, this, [this] { _set_all(false); });

  grid_ = new QScrollArea(this);
  grid_->setObjectName(QStringLiteral("videoGrid"));
  grid_->setWidgetResizable(true);
  grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid_->setFixedHeight(GRID_HEIGHT);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("videoGridContent"));
  auto* areas = new QVBoxLayout(content);
  areas->setContentsMargins(0, 0, 0, 0);
  areas->setSpacing(0);
  cell_area_ = new QWidget(content);
  cell_area_->setObjectName(QStringLiteral("videoGridContent"));
  cell_grid_ = new QGridLayout(cell_area_);
  cell_grid_->setContentsMargins(4, 4, 4, 4);
  cell_grid_->setSpacing(4);
  for (int column = 0; column < COLS; ++column) {
    cell_grid_->setColumnStretch(column, 1);
  }
  name_area_ = new QWidget(content);
  name_area_->setObjectName(QStringLiteral("videoGridContent"));
  auto* names = new QVBoxLayout(name_area_);
  names->setContentsMargins(8, 4, 8, 6);
  names->setSpacing(0);
  warning_ = make_label(QString(), "videoWarning", ui::font(theme::SIZE_TINY), name_area_);
  names->addWidget(warning_);
  names->addSpacing(6);
  areas->addWidget(cell_area_);
  areas->addWidget(name_area_);
  areas->addStretch(1);
  cell_area_->hide();
  name_area_->hide();
  grid_->setWidget(content);
  layout->addWidget(grid_);

  vazio_ = new QFrame(this);
  vazio_->setObjectName(QStringLiteral("videoEmpty"));
  vazio_->setFixedHeight(GRID_HEIGHT);
  auto* empty = new QVBoxLayout(vazio_);
  empty->setSpacing(0);
  empty->addStretch(1);
  QFont glyph_font = ui::font(34);
  auto* glyph = make_label(QStringLiteral("▦"), "videoEmptyGlyph", glyph_font, vazio_);
  auto* title = make_label(QStringLiteral("Nenhum vídeo escolhido ainda"), "videoEmptyTitle",
                           ui::font(theme::SIZE_BODY, true), vazio_);
  auto* hint = make_label(
      QStringLiteral("Arraste vídeos ou uma pasta para esta janela,\nou use os botões acima."),
      "videoEmptyHint", ui::font(theme::SIZE_SMALL), vazio_);
  for (QLabel* label : {glyph, title, hint}) {
    label->setAlignment(Qt::AlignCenter);
  }
  empty->addWidget(glyph);
  empty->addSpacing(10);
  empty->addWidget(title);
  empty->addSpacing(4);
  empty->addWidget(hint);
  empty->addStretch(1);
  layout->addWidget(vazio_);
  // The grid area keeps its height and scrolls; room the card gives beyond it stays below.
  layout->addStretch(1);

  grid_->hide();
  all_->setEnabled(false);
  none_->setEnabled(false);

  builder_ = new QTimer(this);
  builder_->setSingleShot(true);
  builder_->setInterval(0);
  connect(builder_, &QTimer::timeout, this, [this] { _build_step(); });
}

void VideoList::set_videos(const QStringList& videos, const QString& base_dir) {
  videos_ = videos;
  base_dir_ = base_dir;
  outcomes_.clear();
  job_sources_.clear();
  _rebuild();
}

void VideoList::begin_batch(const std::vector<Job>& jobs) {
  outcomes_.clear();
  job_sources_.clear();
  for (const Job& job : jobs) {
    job_sources_[job.index] = job.src;
    outcomes_.insert(
        job.src,
        Outcome{
            job.status == JobStatus::SKIPPED ? JobStatus::SKIPPED : JobStatus::PENDING, 0.0, {}});
  }
  for (int i = 0; i < filled_; ++i) {
    _show_outcome(i);
  }
}

void VideoList::set_job_status(int index, JobStatus status, const std::optional<QString>& error) {
  const auto source = job_sources_.find(index);
  if (source == job_sources_.end()) {
    return;
  }
  Outcome outcome{status, 0.0, {}};
  if (status == JobStatus::FAILED) {
    outcome.reason = failure_reason(error.value_or(QString()));
  }
  _set_outcome(source->second, outcome);
}

void VideoList::set_job_fraction(int index, double fraction) {
  const auto source = job_sources_.find(index);
  if (source == job_sources_.end()) {
    return;
  }
  const auto outcome = outcomes_.constFind(source->second);
  if (outcome != outcomes_.cend() && outcome->status == JobStatus::RUNNING) {
    _set_outcome(source->second, Outcome{JobStatus::RUNNING, fraction, {}});
  }
}

void VideoList::end_batch() {
  for (const auto& [index, source] : job_sources_) {
    const JobStatus status = outcomes_.value(source).status;
    if (status == JobStatus::PENDING || status == JobStatus::RUNNING) {
      _set_outcome(source, Outcome{JobStatus::CANCELLED, 0.0, {}});
    }
  }
}

QString VideoList::badge_text(const QString& video) const {
  const auto found = outcomes_.constFind(video);
  if (found == outcomes_.cend()) {
    return {};
  }
  switch (found->status) {
    case JobStatus::PENDING:
      return QStringLiteral("na fila");
    case JobStatus::RUNNING:
      return percent(found->fraction);
    case JobStatus::DONE:
      return QStringLiteral("concluído");
    case JobStatus::SKIPPED:
      return QStringLiteral("pulado");
    case JobStatus::CANCELLED:
      return QStringLiteral("cancelado");
    case JobStatus::FAILED:
      return QStringLiteral("falhou");
  }
  return {};
}

QString VideoList::status_description(const QString& video) const {
  const auto found = outcomes_.constFind(video);
  if (found == outcomes_.cend()) {
    return {};
  }
  switch (found->status) {
    case JobStatus::RUNNING:
      return QStringLiteral("renderizando ") + percent(found->fraction);
    case JobStatus::SKIPPED:
      return QStringLiteral("pulado — já existe na pasta de saída");
    case JobStatus::FAILED:
      return found->reason;
    default:
      return badge_text(video);
  }
}

void VideoList::_set_outcome(const QString& video, const Outcome& outcome) {
  outcomes_.insert(video, outcome);
  for (int i = 0; i < filled_; ++i) {
    if (videos_[i] == video) {
      _show_outcome(i);
    }
  }
}

void VideoList::_show_outcome(int position) {
  const QString& video = videos_[position];
  const auto found = outcomes_.constFind(video);
  const QString status =
      found != outcomes_.cend() ? cadrilumen::status_text(found->status) : QString();
  const QString name = QFileInfo(video).fileName();
  const QString tip =
      found != outcomes_.cend() && found->status == JobStatus::FAILED ? found->reason : name;
  const auto index = static_cast<std::size_t>(position);
  if (!vars_.empty()) {
    const Cell& cell = cells_[index];
    // Polished before it is sized: the style sheet sets its font.
    cell.badge->setProperty("status", status);
    cell.badge->style()->polish(cell.badge);
    cell.badge->setText(badge_text(video));
    cell.badge->adjustSize();
    cell.badge->setVisible(!status.isEmpty());
    cell.tick->setToolTip(tip);
    cell.slot->setToolTip(tip);
    cell.tick->setAccessibleDescription(status_description(video));
  } else {
    QLabel* line = names_[index];
    // The state as a first column, so that a long name never pushes it out of sight.
    const QString state =
        status.isEmpty() ? QString() : badge_text(video).leftJustified(STATE_COLUMN);
    line->setText(QStringLiteral("  ") + state + _short(video, NAME_LIMIT));
    line->setToolTip(tip);
    line->setAccessibleName(name);
    line->setAccessibleDescription(status_description(video));
    line->setProperty("status", status);
    line->style()->polish(line);
  }
}

QStringList VideoList::selected() const {
  if (vars_.empty()) {
    return videos_;
  }
  QStringList marked;
  for (std::size_t i = 0; i < vars_.size(); ++i) {
    if (vars_[i]) {
      marked.append(videos_[static_cast<qsizetype>(i)]);
    }
  }
  return marked;
}

void VideoList::set_thumb(const QString& video, const QString& thumb) {
  const auto found = holders_.constFind(video);
  if (found == holders_.cend() || !QFileInfo(thumb).isFile()) {
    return;
  }
  QImage image;
  try {
    image = imaging::load_image(thumb);
  } catch (const imaging::ImageDecodeError&) {
    return;
  }
  // This runs once per arriving thumbnail on the UI thread, so the picture is resampled here on
  // this thread (QImage's smooth scaling may hand slices to the global thread pool and wait for
  // them, which a machine busy with the thumbnail worker's ffmpeg turns into a stall), and only
  // when it is not already the slot's size. The slot's size is counted in the screen's own
  // pixels, so that a scaled display shows the picture sharp. Opaque RGB32 is also the pixmap's
  // own format: no further conversion when it is made and drawn.
  const qreal ratio = devicePixelRatioF();
  const QSize slot = (QSizeF(THUMB_W, THUMB_H) * ratio).toSize();
  if (image.size() != slot) {
    image = imaging::resample(image, slot.width(), slot.height(), imaging::Filter::Bilinear);
  }
  QPixmap photo = QPixmap::fromImage(image.convertToFormat(QImage::Format_RGB32));
  photo.setDevicePixelRatio(ratio);
  photos_.insert(video, photo);
  // The slots have a fixed size, so a new picture repaints its slot and relays nothing out.
  for (const int position : *found) {
    if (position < filled_) {
      cells_[static_cast<std::size_t>(position)].slot->setPixmap(photo);  // replaces the "…"
    }
  }
}

QString VideoList::_short(const QString& name, int limit) {
  QString stem = QFileInfo(name).fileName();
  const qsizetype dot = stem.lastIndexOf(QLatin1Char('.'));
  if (dot > 0) {  // a leading dot starts the name, not an extension
    stem.truncate(dot);
  }
  const QList<uint> points = stem.toUcs4();
  if (points.size() <= limit) {
    return stem;
  }
  const int keep = std::max(0, limit - 1);
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), keep) +
         QStringLiteral("…");
}

void VideoList::_rebuild() {
  builder_->stop();
  vars_.clear();
  holders_.clear();
  photos_.clear();
  filled_ = 0;

  const qsizetype count = videos_.size();
  const bool grid = count <= MAX_THUMBS;
  // Cells and names beyond this list stay, hidden, for a later one.
  for (std::size_t i = grid ? static_cast<std::size_t>(count) : 0; i < cells_.size(); ++i) {
    cells_[i].frame->hide();
  }
  const auto names_shown =
      static_cast<std::size_t>(grid ? 0 : std::min<qsizetype>(count, MAX_NAMES));
  for (std::size_t i = names_shown; i < names_.size(); ++i) {
    names_[i]->hide();
  }

  if (count == 0) {
    grid_->hide();
    vazio_->show();
    summary_->setText(QStringLiteral("Nenhum vídeo carregado"));
    all_->setEnabled(false);
    none_->setEnabled(false);
    _notify();
    return;
  }
  vazio_->hide();
  grid_->show();
  grid_->verticalScrollBar()->setValue(0);

  if (grid) {
    name_area_->hide();
    cell_area_->show();
    vars_.assign(static_cast<std::size_t>(count), true);
    for (qsizetype i = 0; i < count; ++i) {
      holders_[videos_[i]].push_back(static_cast<int>(i));
    }
    _build_step();
    emit thumbsNeeded(QStringList(videos_));
  } else {
    cell_area_->hide();
    name_area_->show();
    warning_->setText(
        QStringLiteral("%1 vídeos — muitos para gerar miniatura.\nTodos serão processados.")
            .arg(count));
    _build_step();
  }
  _notify();
}

void VideoList::_build_step() {
  const bool grid = videos_.size() <= MAX_THUMBS;
  const int total =
      static_cast<int>(grid ? videos_.size() : std::min<qsizetype>(videos_.size(), MAX_NAMES));
  // Making a styled widget costs about as much as filling in a dozen existing ones.
  int budget = grid ? CELLS_PER_TURN * 12 : NAMES_PER_TURN * 12;
  while (filled_ < total && budget > 0) {
    const bool fresh = grid ? filled_ >= static_cast<int>(cells_.size())
                            : filled_ >= static_cast<int>(names_.size());
    if (grid) {
      _fill_cell(filled_);
    } else {
      _fill_name(filled_);
    }
    ++filled_;
    budget -= fresh ? 12 : 1;
  }
  if (filled_ < total) {
    // Cells and names still showing an earlier list wait hidden until their turn comes.
    if (grid) {
      for (std::size_t i = static_cast<std::size_t>(filled_);
           i < std::min(static_cast<std::size_t>(total), cells_.size()); ++i) {
        cells_[i].frame->hide();
      }
    } else {
      for (std::size_t i = static_cast<std::size_t>(filled_);
           i < std::min(static_cast<std::size_t>(total), names_.size()); ++i) {
        names_[i]->hide();
      }
    }
    builder_->start();
  }
}

void VideoList::_fill_cell(int position) {
  const auto index = static_cast<std::size_t>(position);
  if (index >= cells_.size()) {
    Cell cell;
    auto* frame = new QFrame(cell_area_);
    frame->setObjectName(QStringLiteral("videoCell"));
    // The thumbnail sits centred, 5 px from the sides where the panel is wide enough for four
    // such cells and a little closer where it is not (the section panel of the window leaves
    // each column a few pixels less), so that the last column is never cut off.
    frame->setMinimumWidth(THUMB_W + 2 * CELL_MIN_SIDE + 2);
    auto* stack = new QVBoxLayout(frame);
    stack->setContentsMargins(0, 5, 0, 5);
    stack->setSpacing(3);
    cell.frame = frame;
    cell.slot = make_label(QString(), "videoThumb", ui::font(theme::SIZE_TINY), frame);
    cell.slot->setFixedSize(THUMB_W, THUMB_H);
    cell.slot->setAlignment(Qt::AlignCenter);
    stack->addWidget(cell.slot, 0, Qt::AlignHCenter);
    // Over the picture's top-left corner, outside any layout.
    cell.badge = make_label(QString(), "videoBadge", ui::font(theme::SIZE_TINY), cell.slot);
    cell.badge->setTextFormat(Qt::PlainText);
    cell.badge->move(4, 4);
    cell.badge->hide();
    cell.tick = new TickBox(frame);
    cell.tick->setObjectName(QStringLiteral("videoTick"));
    cell.tick->setFont(mono(TICK_FONT_POINTS));
    // A long name is clipped by its cell instead of widening the grid past the panel.
    cell.tick->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* tick_row = new QHBoxLayout;
    tick_row->setContentsMargins(5, 0, 5, 0);
    tick_row->addWidget(cell.tick);
    stack->addLayout(tick_row);
    // The state change, not the click: a key or an accessibility action ticks without one.
    // Code that sets boxes ("Todos", "Nenhum", a cell filled again) blocks this and notifies once.
    connect(cell.tick, &QCheckBox::toggled, this, [this, index](bool checked) {
      if (index < vars_.size()) {
        vars_[index] = checked;
        _notify();
      }
    });
    cell_grid_->addWidget(frame, position / COLS, position % COLS, Qt::AlignTop);
    cells_.push_back(cell);
  }
  const Cell& cell = cells_[index];
  const QString& video = videos_[position];
  if (const auto photo = photos_.constFind(video); photo != photos_.cend()) {
    cell.slot->setPixmap(*photo);
  } else {
    cell.slot->clear();
    cell.slot->setText(QStringLiteral("…"));
  }
  const QString name = QFileInfo(video).fileName();
  cell.tick->setText(_short(video));
  cell.tick->setAccessibleName(name);
  {
    const QSignalBlocker quiet(cell.tick);
    cell.tick->setChecked(vars_[index]);
  }
  _show_outcome(position);
  cell.frame->show();
}

void VideoList::_fill_name(int position) {
  const auto index = static_cast<std::size_t>(position);
  if (index >= names_.size()) {
    QLabel* label = make_label(QString(), "videoName", mono(theme::SIZE_TINY), name_area_);
    name_area_->layout()->addWidget(label);
    names_.push_back(label);
  }
  _show_outcome(position);
  names_[index]->show();
}

void VideoList::_notify() {
  const qsizetype total = videos_.size();
  if (total > 0) {
    // Beside the two buttons of the section panel's card the line needs two rows; it may break
    // only after the "·", so that each count stays with its words.
    QString text = QStringLiteral("%1 vídeo(s) carregado(s) · %2 selecionado(s)")
                       .arg(total)
                       .arg(selected().size());
    const qsizetype separator = text.indexOf(QStringLiteral(" · ")) + 2;
    for (qsizetype i = 0; i < text.size(); ++i) {
      if (text[i] == QLatin1Char(' ') && i != separator) {
        text[i] = QChar::Nbsp;
      }
    }
    summary_->setText(text);
  }
  const bool ticks = !vars_.empty();
  all_->setEnabled(ticks);
  none_->setEnabled(ticks);
  emit selectionChanged();
}

void VideoList::_set_all(bool ticked) {
  std::fill(vars_.begin(), vars_.end(), ticked);
  for (int i = 0; i < filled_ && !vars_.empty(); ++i) {
    QCheckBox* tick = cells_[static_cast<std::size_t>(i)].tick;
    const QSignalBlocker quiet(tick);
    tick->setChecked(ticked);
  }
  _notify();
}

}  // namespace cadrilumen::ui
