// The frame section's card and its handlers. A frame picked by the user is analysed here on the
// UI thread (a single picture); a library frame arrives with its analysis known.
#include "ui/sections/frame_section.h"

#include "media/filters.h"
#include "media/imaging.h"
#include "media/library.h"
#include "run/run_plan.h"
#include "settings/settings.h"
#include "theme/theme.h"
#include "ui/widgets/basics.h"
#include "ui/widgets/framelib.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace cadrilumen::ui {

namespace {

// A 1 px line in the border colour with 10 px of room above and below.
void add_separator(QWidget* parent, QVBoxLayout* layout) {
  layout->addSpacing(10);
  auto* line = new QFrame(parent);
  theme::set_role(line, theme::Role::Separator);
  line->setFixedHeight(1);
  layout->addWidget(line);
  layout->addSpacing(10);
}

QPushButton* fit_button(QWidget* parent, const QString& text, const QString& name) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setFixedHeight(30);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

constexpr int WRAP = 400;

int whole(double value) {
  return static_cast<int>(std::trunc(value));
}

// The analysis of `path`, or the error text for the console.
struct Analysis {
  std::optional<TemplateInfo> info;
  QString error;
};

Analysis analyse(const QString& path) {
  try {
    return {analyze(path), {}};
  } catch (const imaging::ImageDecodeError& error) {
    return {std::nullopt, error.message()};
  } catch (const std::exception& error) {
    return {std::nullopt, QString::fromUtf8(error.what())};
  }
}

QString window_line(const Rect& window) {
  return QStringLiteral("janela detectada: %1×%2 em (%3, %4)")
      .arg(window.w)
      .arg(window.h)
      .arg(window.x)
      .arg(window.y);
}

// The size of the frame the record remembers: a built-in frame is always drawn at 1080 × 1920;
// the user's own picture is measured from its header. Absent when there is no readable frame.
std::optional<QSize> remembered_frame_size(const AppSettings& s) {
  if (library::get(s.library_id) != nullptr) {
    return QSize(1080, 1920);
  }
  if (s.template_path.isEmpty() || !QFileInfo(s.template_path).isFile()) {
    return std::nullopt;
  }
  const QSize size = QImageReader(s.template_path).size();
  if (!size.isValid() || size.isEmpty()) {
    return std::nullopt;
  }
  return size;
}

}  // namespace

FrameSection::FrameSection(QWidget* parent, const QString& thumbs_dir) : QWidget(parent) {
  Card* card = add_card(this, QStringLiteral("Moldura e encaixe"),
                        QStringLiteral("A imagem que emoldura o vídeo, e onde ele entra nela."));
  QWidget* body = card->body();
  QVBoxLayout* layout = card->body_layout();
  layout->setSpacing(0);

  auto* gallery_label = new QLabel(QStringLiteral("Biblioteca"), body);
  theme::set_role(gallery_label, theme::Role::Secondary);
  layout->addWidget(gallery_label);
  layout->addSpacing(6);
  library_ = new FrameLibrary(body, thumbs_dir);
  connect(library_, &FrameLibrary::applied, this,
          [this](const QString& png, const Rect& janela) { _on_library_apply(png, janela); });
  layout->addWidget(library_);

  add_separator(body, layout);
  tpl_row_ =
      new PathRow(body, QStringLiteral("Ou uma imagem sua (PNG, GIF, captura)"), PathMode::File,
                  {{QStringLiteral("Imagens"), QStringLiteral("*.png *.gif *.webp *.jpg *.jpeg")},
                   {QStringLiteral("PNG"), QStringLiteral("*.png")}});
  connect(tpl_row_, &PathRow::committed, this, [this] { _on_manual_template(); });
  layout->addWidget(tpl_row_);
  add_separator(body, layout);

  const auto slider = [&](const QString& label, double minimum, double maximum, double value) {
    auto* field = new SliderField(body, label, minimum, maximum, value);
    connect(field, &SliderField::valueCommitted, this, [this] { _on_fit_change(); });
    // The rectangle takes the sliders truncated: the entries show that very number.
    field->keep_whole();
    layout->addWidget(field);
    return field;
  };
  sl_w_ = slider(QStringLiteral("Largura"), VIDEO_SIZE_MIN, 1080, 900);
  layout->addSpacing(10);
  sl_h_ = slider(QStringLiteral("Altura"), VIDEO_SIZE_MIN, 1920, 1240);
  layout->addSpacing(10);
  sl_x_ = slider(QStringLiteral("Offset X"), 0, 1080, 90);
  layout->addSpacing(10);
  sl_y_ = slider(QStringLiteral("Offset Y"), 0, 1920, 340);
  layout->addSpacing(12);

  chk_cut_ = new TickBox(QStringLiteral("Recortar a janela na moldura"), body);
  chk_cut_->setObjectName(QStringLiteral("chk_cut"));
  chk_cut_->setCursor(Qt::PointingHandCursor);
  // The state change, not the click: the keyboard and an accessibility action go the same way.
  connect(chk_cut_, &QCheckBox::toggled, this, [this] { _on_cut_change(); });
  layout->addWidget(chk_cut_);
  layout->addSpacing(4);
  auto* note = new QLabel(body);
  theme::set_role(note, theme::Role::Hint);
  note->setWordWrap(true);
  note->setFixedWidth(WRAP);
  set_wrapped(note, QStringLiteral("Abre o buraco do vídeo na própria imagem. Ligue quando a "
                                   "moldura for opaca (uma captura de tela, por exemplo) — sem "
                                   "isso ela cobre o vídeo inteiro."));
  layout->addWidget(note);
  layout->addSpacing(10);

  auto* buttons = new QWidget(body);
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  btn_detect_ =
      fit_button(buttons, QStringLiteral("Detectar janela"), QStringLiteral("btn_detect"));
  connect(btn_detect_, &QPushButton::clicked, this, [this] { _detect_window(); });
  row->addWidget(btn_detect_, 1);
  btn_center_ = fit_button(buttons, QStringLiteral("Centralizar"), QStringLiteral("btn_center"));
  connect(btn_center_, &QPushButton::clicked, this, [this] { _center_window(); });
  row->addWidget(btn_center_, 1);
  layout->addWidget(buttons);

  // Shown at the bottom of the card, 6 px below the buttons, while the frame has warnings.
  tpl_warning_ = new QLabel(body);
  tpl_warning_->setObjectName(QStringLiteral("tpl_warning"));
  tpl_warning_->setWordWrap(true);
  tpl_warning_->setFixedWidth(WRAP);
  tpl_warning_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  tpl_warning_->setContentsMargins(0, 6, 0, 0);
  tpl_warning_->hide();
  layout->addWidget(tpl_warning_);
}

void FrameSection::load(const AppSettings& s) {
  const QScopedValueRollback guard(syncing_, true);
  // A built-in frame's picture is a file of the program's own: the library says which frame is
  // in use, and the row for the user's own picture stays empty.
  if (library::get(s.library_id) != nullptr) {
    library_frame_ = s.template_path;
    tpl_row_->set(QString());
  } else {
    library_frame_.clear();
    tpl_row_->set(s.template_path);
  }
  if (const std::optional<QSize> size = remembered_frame_size(s)) {
    sl_w_->set_range(VIDEO_SIZE_MIN, size->width());
    sl_x_->set_range(0, size->width());
    sl_h_->set_range(VIDEO_SIZE_MIN, size->height());
    sl_y_->set_range(0, size->height());
  }
  sl_w_->set(s.video_w);
  sl_h_->set(s.video_h);
  sl_x_->set(s.video_x);
  sl_y_->set(s.video_y);
  chk_cut_->setChecked(s.cut_window);
}

void FrameSection::store(AppSettings& s) const {
  s.template_path = frame_path();
  s.library_id = library_->selected();
  s.library_values = library_->dump();
  const Rect rect = _current_rect();
  s.video_w = rect.w;
  s.video_h = rect.h;
  s.video_x = rect.x;
  s.video_y = rect.y;
  s.cut_window = chk_cut_->isChecked();
}

void FrameSection::_reopen(const AppSettings& s) {
  if (library::get(s.library_id) != nullptr) {
    library_->select(s.library_id, FrameLibrary::parse(s.library_values));
    return;
  }
  // The user's own frame (or a built-in one that no longer exists): a library selection of the
  // current look would draw its frame over it and be remembered in its place.
  if (!library_->selected().isEmpty()) {
    library_->select(QString());
  }
  if (!s.template_path.isEmpty() && QFileInfo(s.template_path).isFile()) {
    _on_template_change(false);
  }
}

QString FrameSection::frame_path() const {
  return library_frame_.isEmpty() ? tpl_row_->get() : library_frame_;
}

bool FrameSection::cut() const {
  return chk_cut_->isChecked();
}

Rect FrameSection::_current_rect() const {
  return Rect{whole(sl_x_->get()), whole(sl_y_->get()), whole(sl_w_->get()), whole(sl_h_->get())};
}

void FrameSection::_set_sliders(const Rect& rect) {
  const QScopedValueRollback guard(syncing_, true);
  sl_x_->set(rect.x);
  sl_y_->set(rect.y);
  sl_w_->set(rect.w);
  sl_h_->set(rect.h);
}

void FrameSection::_apply_rect(const Rect& rect) {
  _set_sliders(rect);
  emit rectChanged();
}

void FrameSection::_show_rect(const Rect& rect) {
  _set_sliders(rect);
}

void FrameSection::_on_fit_change() {
  if (!syncing_) {
    emit rectChanged();
  }
}

void FrameSection::_on_cut_change() {
  if (!syncing_) {
    emit rectChanged();
  }
}

void FrameSection::_on_manual_template() {
  // Leaving the library first: its next redraw would otherwise put its own frame back into the
  // frame row over the user's picture.
  if (!library_->selected().isEmpty()) {
    library_->select(QString());
  }
  library_frame_.clear();
  _on_template_change(true);
}

void FrameSection::_on_library_apply(const QString& png, const Rect& janela) {
  library_frame_ = png;
  tpl_row_->set(QString());
  canvas_size_ = QSize(1080, 1920);
  {
    // The recipe has drawn the hole already.
    const QScopedValueRollback guard(syncing_, true);
    chk_cut_->setChecked(false);
  }
  // What an analysis would find is known: the recipe's own size, its window cut fully
  // transparent, nothing to warn about. Not decoding the picture again keeps the UI thread's
  // share of a redraw small while the user edits the frame's fields.
  TemplateInfo known;
  known.path = png;
  known.width = canvas_size_.width();
  known.height = canvas_size_.height();
  known.has_alpha = true;
  known.window = janela;
  _on_template_change(false, known);
  _apply_rect(janela);
  emit frameChanged();
}

void FrameSection::_on_template_change(bool refresh_fit, const std::optional<TemplateInfo>& known) {
  emit frameChanged();
  const QString path = frame_path();
  if (!QFileInfo(path).isFile()) {
    emit templateShown(QString(), canvas_size_);
    return;
  }
  const Analysis analysis = known ? Analysis{known, {}} : analyse(path);
  if (!analysis.info) {
    emit logged(QStringLiteral("não consegui ler a moldura: ") + analysis.error,
                QStringLiteral("error"));
    return;
  }
  const TemplateInfo& info = *analysis.info;
  canvas_size_ = QSize(info.width, info.height);
  emit canvasChanged(canvas_size_);
  sl_w_->set_range(VIDEO_SIZE_MIN, info.width);
  sl_x_->set_range(0, info.width);
  sl_h_->set_range(VIDEO_SIZE_MIN, info.height);
  sl_y_->set_range(0, info.height);
  has_alpha_ = info.has_alpha;
  if (!info.has_alpha && !chk_cut_->isChecked()) {
    {
      const QScopedValueRollback guard(syncing_, true);
      chk_cut_->setChecked(true);
    }
    emit rectChanged();
    emit logged(QStringLiteral("Moldura sem transparência — liguei 'Recortar a janela na "
                               "moldura' pra o vídeo aparecer."),
                QStringLiteral("accent"));
  }
  for (const QString& warning : info.warnings) {
    emit logged(warning, QStringLiteral("warn"));
  }
  if (info.warnings.isEmpty()) {
    tpl_warning_->hide();
  } else {
    set_wrapped(tpl_warning_, QStringLiteral("⚠  ") + info.warnings.join(QStringLiteral("\n⚠  ")));
    tpl_warning_->show();
  }
  if (refresh_fit && info.window) {
    _apply_rect(*info.window);
    emit logged(window_line(*info.window), QStringLiteral("ok"));
  }
  emit templateShown(path, canvas_size_);
}

void FrameSection::_detect_window() {
  const QString path = frame_path();
  if (!QFileInfo(path).isFile()) {
    emit logged(QStringLiteral("Escolha uma moldura primeiro."), QStringLiteral("warn"));
    return;
  }
  const Analysis analysis = analyse(path);
  if (!analysis.info) {
    emit logged(QStringLiteral("não consegui ler a moldura: ") + analysis.error,
                QStringLiteral("error"));
    return;
  }
  if (const std::optional<Rect>& window = analysis.info->window) {
    _apply_rect(*window);
    emit logged(window_line(*window), QStringLiteral("ok"));
  } else {
    emit logged(QStringLiteral("Não achei uma área transparente — ajuste os sliders na mão."),
                QStringLiteral("warn"));
  }
}

void FrameSection::_center_window() {
  const Rect rect = _current_rect();
  _apply_rect(Rect{floor_div(canvas_size_.width() - rect.w, 2),
                   floor_div(canvas_size_.height() - rect.h, 2), rect.w, rect.h});
}

}  // namespace cadrilumen::ui
