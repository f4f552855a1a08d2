// The main window's "Moldura" section: the frame (a built-in recipe or the user's own picture,
// whose transparent window is found by analysis), the video rectangle held by four sliders and
// mirrored in the previews, and the option that cuts the window into an opaque frame.
#include "media/filters.h"
#include "media/imaging.h"
#include "media/template.h"
#include "settings/settings.h"
#include "theme/theme.h"
#include "ui/main_window.h"
#include "ui/sections/watermark_section.h"
#include "ui/widgets/basics.h"
#include "ui/widgets/console.h"
#include "ui/widgets/framelib.h"
#include "ui/widgets/preview.h"
#include "ui/widgets/preview_window.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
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

// Width in pixels of the two word-wrapped labels in the card, the hint under the tick box and the
// warning label.
constexpr int WRAP = 400;

// Drops the fraction towards zero, so a slider standing at 90.9 gives 90. Rectangles are whole
// pixels, while the sliders hand out doubles.
int whole(double value) {
  return static_cast<int>(std::trunc(value));
}

// The analysis of `path`, or the error text for the console.
struct Analysis {
  // Absent when the picture could not be read; error then holds the reason. Callers test this
  // field, not the text.
  std::optional<TemplateInfo> info;
  QString error;
};

// Turns a failed reading into a value, so that a bad picture ends as a console line in the callers
// instead of an exception passing through a Qt slot.
Analysis analyse(const QString& path) {
  try {
    return {analyze(path), {}};
  } catch (const imaging::ImageDecodeError& error) {
    return {std::nullopt, error.message()};
  } catch (const std::exception& error) {
    return {std::nullopt, QString::fromUtf8(error.what())};
  }
}

// Size first, then position: x 90, y 340, w 900, h 1240 reads "janela detectada: 900×1240 em (90,
// 340)".
QString window_line(const Rect& window) {
  return QStringLiteral("janela detectada: %1×%2 em (%3, %4)")
      .arg(window.w)
      .arg(window.h)
      .arg(window.x)
      .arg(window.y);
}

}  // namespace

// Builds the card from top to bottom. The callbacks given to the library and the frame row use
// sliders, tick box and warning label that are created further down, so none of them may fire
// before this method has finished. The parent must already have a layout.
void MainWindow::_build_fit(QWidget* parent) {
  auto* card = new Card(parent, QStringLiteral("Moldura e encaixe"),
                        QStringLiteral("A imagem que emoldura o vídeo, e onde ele entra nela."));
  parent->layout()->addWidget(card);
  QWidget* body = card->body();
  QVBoxLayout* layout = card->body_layout();
  // The layout adds no gaps of its own; each gap below is an explicit addSpacing.
  layout->setSpacing(0);

  auto* gallery_label = new QLabel(QStringLiteral("Biblioteca"), body);
  theme::set_role(gallery_label, theme::Role::Secondary);
  layout->addWidget(gallery_label);
  layout->addSpacing(6);
  library_ = new FrameLibrary(
      body, QDir(config_dir()).filePath(QStringLiteral("libthumbs")),
      [this](const QString& png, const Rect& janela) { _on_library_apply(png, janela); }, [] {});
  layout->addWidget(library_);

  add_separator(body, layout);
  tpl_row_ =
      new PathRow(body, QStringLiteral("Ou uma imagem sua (PNG, GIF, captura)"), PathMode::File,
                  {{QStringLiteral("Imagens"), QStringLiteral("*.png *.gif *.webp *.jpg *.jpeg")},
                   {QStringLiteral("PNG"), QStringLiteral("*.png")}},
                  [this](const QString&) { _on_manual_template(); });
  layout->addWidget(tpl_row_);
  add_separator(body, layout);

  // The ranges passed here fit a 1080×1920 frame and hold until _on_template_change sets those of
  // the picture in use.
  const auto slider = [&](const QString& label, double minimum, double maximum, double value) {
    auto* field = new SliderField(body, label, minimum, maximum, value, 1, 0, {},
                                  [this](double) { _on_fit_change(); });
    layout->addWidget(field);
    return field;
  };
  // The four starting values centre the window in 1080×1920: 90 + 900 + 90 = 1080 across and 340 +
  // 1240 + 340 = 1920 down.
  sl_w_ = slider(QStringLiteral("Largura"), 40, 1080, 900);
  layout->addSpacing(10);
  sl_h_ = slider(QStringLiteral("Altura"), 40, 1920, 1240);
  layout->addSpacing(10);
  sl_x_ = slider(QStringLiteral("Offset X"), 0, 1080, 90);
  layout->addSpacing(10);
  sl_y_ = slider(QStringLiteral("Offset Y"), 0, 1920, 340);
  layout->addSpacing(12);

  chk_cut_ = new TickBox(QStringLiteral("Recortar a janela na moldura"), body);
  chk_cut_->setObjectName(QStringLiteral("chk_cut"));
  chk_cut_->setCursor(Qt::PointingHandCursor);
  // clicked is emitted for the user's clicks but not for setChecked, so code that ticks or unticks
  // the box has to save and refresh the previews itself.
  connect(chk_cut_, &QCheckBox::clicked, this, [this] { _on_cut_change(); });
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

Rect MainWindow::_current_rect() const {
  return Rect{whole(sl_x_->get()), whole(sl_y_->get()), whole(sl_w_->get()), whole(sl_h_->get())};
}

// Moves all four sliders as one change. With syncing_ set, a slider's callback returns at once in
// _on_fit_change, so no half-updated rectangle is saved or drawn. The guard's scope has to end
// before _persist, which does not save while syncing_ is set.
void MainWindow::_apply_rect(const Rect& rect) {
  {
    const QScopedValueRollback guard(syncing_, true);
    sl_x_->set(rect.x);
    sl_y_->set(rect.y);
    sl_w_->set(rect.w);
    sl_h_->set(rect.h);
  }
  _persist();
  _sync_preview();
}

void MainWindow::_sync_preview() {
  const std::optional<WatermarkDescription> mark = watermark_->_watermark_preview();
  const bool cut = chk_cut_->isChecked();
  const Rect rect = _current_rect();
  preview_->set_layout(rect, cut, mark);
  // The cast gives null when no enlarged window exists. One that is hidden is left alone, so it
  // needs a fresh sync when it is shown again.
  auto* window = qobject_cast<PreviewWindow*>(preview_win_.data());
  if (window != nullptr && window->isVisible()) {
    const QString path = tpl_row_->get();
    window->sync(path.isEmpty() ? std::nullopt : std::optional<QString>(path), canvas_size_, rect,
                 sample_frame_, cut, mark);
  }
}

void MainWindow::_on_fit_change() {
  // The sliders are being moved by code, which saves and mirrors the rectangle itself once all
  // four are set.
  if (syncing_) {
    return;
  }
  _persist();
  _sync_preview();
}

void MainWindow::_on_cut_change() {
  _persist();
  _sync_preview();
}

void MainWindow::_on_manual_template() {
  // Leaving the library first: its next redraw would otherwise put its own frame back into the
  // frame row over the user's picture.
  if (!library_->selected().isEmpty()) {
    library_->select(QString());
  }
  _on_template_change(true);
}

// The path, the canvas size and the tick box are set first because _on_template_change saves and
// works from them. The rectangle comes last, when the sliders already have the ranges of the new
// canvas.
void MainWindow::_on_library_apply(const QString& png, const Rect& janela) {
  tpl_row_->set(png);
  canvas_size_ = QSize(1080, 1920);
  chk_cut_->setChecked(false);  // the recipe has drawn the hole already
  // What an analysis would find is known: the recipe's own size, its window cut fully
  // transparent, nothing to warn about. Not decoding the picture again keeps the UI thread's
  // share of a redraw small while the user edits the frame's fields.
  TemplateInfo known;
  known.path = png;
  known.width = canvas_size_.width();
  known.height = canvas_size_.height();
  known.has_alpha = true;
  known.window = janela;
  // With false the window is not adopted in there and no "janela detectada" line is written; the
  // next call places it.
  _on_template_change(false, known);
  _apply_rect(janela);
  _persist();
}

// Takes over the picture named in the frame row: canvas size, slider ranges, cut option, warnings,
// then the previews. refresh_fit also moves the rectangle to the window found, and `known`
// replaces the analysis. A missing file only clears the preview's frame, and an unreadable one
// only writes an error; both leave the sliders and canvas size as they were.
void MainWindow::_on_template_change(bool refresh_fit, const std::optional<TemplateInfo>& known) {
  // Saved before any check, so the chosen path is remembered even when the file is missing or
  // unreadable.
  _persist();
  const QString path = tpl_row_->get();
  if (!QFileInfo(path).isFile()) {
    preview_->set_template(std::nullopt, canvas_size_);
    return;
  }
  const Analysis analysis = known ? Analysis{known, {}} : analyse(path);
  if (!analysis.info) {
    console_->write(QStringLiteral("não consegui ler a moldura: ") + analysis.error,
                    QStringLiteral("error"));
    return;
  }
  const TemplateInfo& info = *analysis.info;
  canvas_size_ = QSize(info.width, info.height);
  // Needs the new canvas size together with the rectangle as it stood before the ranges below
  // change. A true result is saved at once.
  if (watermark_->_migrar_coords_marca(canvas_size_, _current_rect())) {
    _persist();
  }
  // The ranges follow the picture: for 1280×720, width runs from 40 to 1280, X from 0 to 1280,
  // height from 40 to 720 and Y from 0 to 720.
  sl_w_->set_range(40, info.width);
  sl_x_->set_range(0, info.width);
  sl_h_->set_range(40, info.height);
  sl_y_->set_range(0, info.height);
  tpl_has_alpha_ = info.has_alpha;
  // An opaque frame would hide the whole video, so the cut is switched on. The reverse is not done
  // here: a transparent picture leaves a ticked box ticked.
  if (!info.has_alpha && !chk_cut_->isChecked()) {
    chk_cut_->setChecked(true);
    _persist();
    _sync_preview();
    console_->write(QStringLiteral("Moldura sem transparência — liguei 'Recortar a janela na "
                                   "moldura' pra o vídeo aparecer."),
                    QStringLiteral("accent"));
  }
  for (const QString& warning : info.warnings) {
    console_->write(warning, QStringLiteral("warn"));
  }
  if (info.warnings.isEmpty()) {
    tpl_warning_->hide();
  } else {
    // The join puts the sign only between warnings, hence the extra one in front: two warnings
    // give two lines, each starting with "⚠".
    set_wrapped(tpl_warning_, QStringLiteral("⚠  ") + info.warnings.join(QStringLiteral("\n⚠  ")));
    tpl_warning_->show();
  }
  // Without a detected window the sliders keep their values, and the user can place the rectangle
  // by hand.
  if (refresh_fit && info.window) {
    _apply_rect(*info.window);
    console_->write(window_line(*info.window), QStringLiteral("ok"));
  }
  preview_->set_template(path, canvas_size_);
  // _apply_rect may have synced while the preview still held the previous picture, so the layout
  // is sent again now that the new one is in place.
  _sync_preview();
}

// `origem` tells which canvas was dragged: "janela" is the enlarged window, whose drag is copied
// to the small preview; any other value goes the opposite way, if the enlarged window is visible.
// The sliders are moved under the guard, as in _apply_rect, so one drag step saves once.
void MainWindow::_on_rect_drag(const Rect& rect, const QString& origem) {
  {
    const QScopedValueRollback guard(syncing_, true);
    sl_x_->set(rect.x);
    sl_y_->set(rect.y);
    sl_w_->set(rect.w);
    sl_h_->set(rect.h);
  }
  _persist();
  // The dragged canvas has redrawn itself and set_rect never calls back: no echo.
  if (origem == QLatin1String("janela")) {
    preview_->set_rect(rect);
  } else if (auto* window = qobject_cast<PreviewWindow*>(preview_win_.data());
             window != nullptr && window->isVisible()) {
    window->canvas->set_rect(rect);
  }
}

// Analyses the picture again and takes only its window; canvas size, slider ranges, cut option and
// warnings stay as they are. This brings back the detected rectangle after the sliders were moved.
void MainWindow::_detect_window() {
  const QString path = tpl_row_->get();
  if (!QFileInfo(path).isFile()) {
    console_->write(QStringLiteral("Escolha uma moldura primeiro."), QStringLiteral("warn"));
    return;
  }
  const Analysis analysis = analyse(path);
  if (!analysis.info) {
    console_->write(QStringLiteral("não consegui ler a moldura: ") + analysis.error,
                    QStringLiteral("error"));
    return;
  }
  if (const std::optional<Rect>& window = analysis.info->window) {
    _apply_rect(*window);
    console_->write(window_line(*window), QStringLiteral("ok"));
  } else {
    console_->write(QStringLiteral("Não achei uma área transparente — ajuste os sliders na mão."),
                    QStringLiteral("warn"));
  }
}

// Keeps the size and splits the free space evenly. On a 1080×1920 canvas a 900×1240 window lands
// at (90, 340); with a width of 901 the 179 free pixels give x = 89, leaving the odd pixel on the
// right.
void MainWindow::_center_window() {
  const int w = whole(sl_w_->get());
  const int h = whole(sl_h_->get());
  _apply_rect(
      Rect{floor_div(canvas_size_.width() - w, 2), floor_div(canvas_size_.height() - h, 2), w, h});
}

}  // namespace cadrilumen::ui
