#include "ui/widgets/videolist.h"

#include "theme/theme.h"
#include "ui/widgets/basics.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace cadrilumen::ui {

namespace {

constexpr int GRID_HEIGHT = 230;
constexpr int NAME_LIMIT = 52;  // plain-list names
constexpr int TICK_FONT_POINTS = 9;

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

}  // namespace

VideoList::VideoList(QWidget* parent, ChangeCallback on_change, NeedThumbsCallback on_need_thumbs)
    : QWidget(parent),
      on_change_(std::move(on_change)),
      on_need_thumbs_(std::move(on_need_thumbs)) {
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
  none_ = small_button(QStringLiteral("Nenhum"), 62, this);
  all_ = small_button(QStringLiteral("Todos"), 54, this);
  header->addWidget(summary_, 1);
  header->addWidget(none_);
  header->addWidget(all_);
  layout->addLayout(header);
  connect(all_, &QPushButton::clicked, this, [this] { _set_all(true); });
  connect(none_, &QPushButton::clicked, this, [this] { _set_all(false); });

  grid_ = new QScrollArea(this);
  grid_->setObjectName(QStringLiteral("videoGrid"));
  grid_->setWidgetResizable(true);
  grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid_->setMinimumHeight(GRID_HEIGHT);
  grid_->setFrameShape(QFrame::NoFrame);
  layout->addWidget(grid_, 1);

  vazio_ = new QFrame(this);
  vazio_->setObjectName(QStringLiteral("videoEmpty"));
  vazio_->setMinimumHeight(GRID_HEIGHT);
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
  layout->addWidget(vazio_, 1);

  grid_->hide();
  all_->setEnabled(false);
  none_->setEnabled(false);
}

void VideoList::set_videos(const QStringList& videos, const QString& base_dir) {
  videos_ = videos;
  base_dir_ = base_dir;
  _rebuild();
}

QStringList VideoList::selected() const {
  if (vars_.empty()) {
    return videos_;
  }
  QStringList marked;
  for (std::size_t i = 0; i < vars_.size(); ++i) {
    if (vars_[i]->isChecked()) {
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
  QImageReader reader(thumb);
  QImage image = reader.read();
  if (image.isNull()) {
    return;
  }
  const QPixmap photo = QPixmap::fromImage(
      image.convertToFormat(QImage::Format_RGB888)
          .scaled(THUMB_W, THUMB_H, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  photos_.insert(video, photo);
  for (QLabel* slot : *found) {
    slot->setPixmap(photo);  // replaces the "…" text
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
  vars_.clear();
  holders_.clear();
  photos_.clear();
  // Whatever the grid area showed goes at once, with all its cells.
  delete grid_->takeWidget();

  if (videos_.isEmpty()) {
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

  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("videoGridContent"));
  if (videos_.size() <= MAX_THUMBS) {
    _build_grid(content);
    grid_->setWidget(content);
    if (on_need_thumbs_) {
      on_need_thumbs_(QStringList(videos_));
    }
  } else {
    _build_names(content);
    grid_->setWidget(content);
  }
  _notify();
}

void VideoList::_build_grid(QWidget* content) {
  auto* grid = new QGridLayout(content);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->setSpacing(4);
  for (int column = 0; column < COLS; ++column) {
    grid->setColumnStretch(column, 1);
  }
  const QFont tick_font = mono(TICK_FONT_POINTS);
  const QFont slot_font = ui::font(theme::SIZE_TINY);
  vars_.reserve(static_cast<std::size_t>(videos_.size()));
  for (qsizetype i = 0; i < videos_.size(); ++i) {
    const QString& video = videos_[i];
    auto* cell = new QFrame(content);
    cell->setObjectName(QStringLiteral("videoCell"));
    auto* stack = new QVBoxLayout(cell);
    stack->setContentsMargins(5, 5, 5, 5);
    stack->setSpacing(3);

    auto* slot = make_label(QStringLiteral("…"), "videoThumb", slot_font, cell);
    slot->setFixedSize(THUMB_W, THUMB_H);
    slot->setAlignment(Qt::AlignCenter);
    stack->addWidget(slot, 0, Qt::AlignHCenter);

    auto* tick = new QCheckBox(_short(video), cell);
    tick->setObjectName(QStringLiteral("videoTick"));
    tick->setFont(tick_font);
    tick->setChecked(true);
    // A long name is clipped by its cell instead of widening the grid past the panel.
    tick->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    tick->setToolTip(QFileInfo(video).fileName());
    tick->setAccessibleName(QFileInfo(video).fileName());
    stack->addWidget(tick);
    // clicked, not toggled: "Todos" and "Nenhum" set many boxes and notify once.
    connect(tick, &QCheckBox::clicked, this, [this] { _notify(); });

    grid->addWidget(cell, static_cast<int>(i / COLS), static_cast<int>(i % COLS));
    vars_.push_back(tick);
    holders_[video].push_back(slot);
  }
  grid->setRowStretch(grid->rowCount(), 1);
}

void VideoList::_build_names(QWidget* content) {
  auto* list = new QVBoxLayout(content);
  list->setContentsMargins(8, 4, 8, 6);
  list->setSpacing(0);
  auto* warning = make_label(QStringLiteral("%1 vídeos — muitos para gerar miniatura.\nTodos "
                                            "serão processados.")
                                 .arg(videos_.size()),
                             "videoWarning", ui::font(theme::SIZE_TINY), content);
  list->addWidget(warning);
  list->addSpacing(6);
  const QFont name_font = mono(theme::SIZE_TINY);
  const qsizetype shown = std::min<qsizetype>(videos_.size(), MAX_NAMES);
  for (qsizetype i = 0; i < shown; ++i) {
    list->addWidget(make_label(QStringLiteral("  ") + _short(videos_[i], NAME_LIMIT), "videoName",
                               name_font, content));
  }
  list->addStretch(1);
}

void VideoList::_notify() {
  const qsizetype total = videos_.size();
  if (total > 0) {
    summary_->setText(QStringLiteral("%1 vídeo(s) carregado(s) · %2 selecionado(s)")
                          .arg(total)
                          .arg(selected().size()));
  }
  const bool ticks = !vars_.empty();
  all_->setEnabled(ticks);
  none_->setEnabled(ticks);
  if (on_change_) {
    on_change_();
  }
}

void VideoList::_set_all(bool ticked) {
  for (QCheckBox* tick : vars_) {
    tick->setChecked(ticked);
  }
  _notify();
}

}  // namespace cadrilumen::ui
