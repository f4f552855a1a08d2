/*
 * Shows a gallery of recipe buttons and an editor per field, and turns selections and edits into
 * rendered frames announced through applied. select() merges the values, rebuilds the editors and
 * may request a draw; the editors then write into values_, typed text reaching _draw_and_apply()
 * through the redraw_ timer and a picked image directly. A draw request gives drawer_ a copy of
 * the values and a generation number, and its result returns to _on_drawn() as a queued call on
 * the UI thread. Widgets and counters are touched on that thread alone, so the jobs carry copies
 * and use the widget only inside posted calls.
 */
#include "ui/widgets/framelib.h"

#include "media/composition.h"
#include "run/run_plan.h"
#include "theme/theme.h"
#include "ui/widgets/basics.h"
#include "ui/widgets/drawing_thread.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace cadrilumen::ui {

namespace {

constexpr int THUMBS_DELAY_MS = 80;
constexpr int LABEL_WIDTH = 118;
constexpr int EDITOR_HEIGHT = 28;

QString thumb_file(const QString& cache_dir, const QString& id) {
  return QDir(cache_dir).filePath(QStringLiteral("lib_") + id + QStringLiteral(".png"));
}

// The gallery picture of `recipe`: its cached file, drawn first when missing, over an opaque
// SURFACE_2 background and reduced to THUMB at the screen's density `ratio` (THUMB × ratio
// pixels). Null when it cannot be drawn or read.
QImage gallery_picture(const QString& cache_dir, const library::Recipe& recipe, qreal ratio) {
  // The name depends on the id alone, so a file already there is used whatever the recipe now
  // looks like.
  const QString file = thumb_file(cache_dir, recipe.id);
  // Only a regular file is read: opening a FIFO left in its place would never return.
  if (!QFileInfo(file).isFile()) {
    try {
      library::render(recipe, library::defaults(recipe), file);
    } catch (...) {
      // A null picture makes the caller post nothing, and the button stays without an icon.
      return {};
    }
  }
  // Checked again because the path may still not be a regular file after the render; that case
  // then ends like an unreadable picture.
  const QImage drawn = QFileInfo(file).isFile() ? QImage(file) : QImage();
  if (drawn.isNull()) {
    return {};
  }
  QImage opaque(drawn.size(), QImage::Format_RGB32);
  opaque.fill(QColor(theme::SURFACE_2));
  {
    QPainter painter(&opaque);
    painter.drawImage(0, 0, drawn);
  }
  // At ratio 1.5 the target is 99 × 175.5, which toSize() rounds to 99 × 176 pixels. The ratio set
  // below makes that count as about 66 × 117 again when it is shown.
  QImage picture = opaque.scaled((QSizeF(FrameLibrary::THUMB) * ratio).toSize(),
                                 Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  picture.setDevicePixelRatio(ratio);
  return picture;
}

QString file_name(const QString& path) {
  return QFileInfo(path).fileName();
}

QString dialog_pick(QWidget* parent, const QString& current) {
  const QString start = current.isEmpty() ? QDir::homePath() : QFileInfo(current).absolutePath();
  return QFileDialog::getOpenFileName(parent, QStringLiteral("Escolher imagem"), start,
                                      QStringLiteral("Imagens (*.png *.jpg *.jpeg *.webp)"));
}

// Runs `on_release` for every key released in the widget it watches.
class KeyReleaseWatch : public QObject {
 public:
  // The watched widget is also the parent, so the filter is deleted with it and nobody has to keep
  // a pointer.
  KeyReleaseWatch(QObject* watched, std::function<void()> on_release)
      : QObject(watched), on_release_(std::move(on_release)) {
    watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::KeyRelease) {
      on_release_();
    }
    // False lets the event go on to the widget, which still handles its own key releases.
    return false;
  }

 private:
  std::function<void()> on_release_;
};

}  // namespace

FrameLibrary::FrameLibrary(QWidget* parent, const QString& cache_dir)
    : QWidget(parent),
      cache_dir_(cache_dir),
      pick_image_(dialog_pick),
      drawer_(std::make_unique<DrawingThread>(this)) {
  setObjectName(QStringLiteral("frameLibrary"));
  setAttribute(Qt::WA_TranslucentBackground);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* gallery = new QHBoxLayout;
  gallery->setContentsMargins(0, 0, 0, 0);
  gallery->setSpacing(6);
  for (const library::Recipe& recipe : library::TEMPLATES) {
    auto* button = new QPushButton(this);
    button->setObjectName(QStringLiteral("libraryThumb"));
    button->setFixedSize(THUMB.width() + 8, THUMB.height() + 8);
    button->setIconSize(THUMB);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(recipe.name);
    button->setToolTip(recipe.name);
    button->setProperty("selected", false);
    const QString id = recipe.id;
    // A click passes no values, so it starts from the recipe's defaults even when that recipe is
    // already selected.
    connect(button, &QPushButton::clicked, this, [this, id] { select(id); });
    gallery->addWidget(button);
    buttons_.insert(id, button);
  }
  gallery->addStretch(1);
  layout->addLayout(gallery);

  layout->addSpacing(6);
  caption_ = new QLabel(QStringLiteral("Nenhuma moldura da biblioteca"), this);
  caption_->setObjectName(QStringLiteral("libraryCaption"));
  caption_->setFont(ui::font(theme::SIZE_TINY));
  caption_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  layout->addWidget(caption_);

  fields_ = new QWidget(this);
  fields_->setObjectName(QStringLiteral("libraryFields"));
  fields_->setAttribute(Qt::WA_TranslucentBackground);
  auto* rows = new QVBoxLayout(fields_);
  rows->setContentsMargins(0, 8, 0, 0);
  rows->setSpacing(6);
  fields_->hide();
  layout->addWidget(fields_);
  layout->addStretch(1);  // a taller panel keeps its content at the top

  redraw_ = new QTimer(this);
  redraw_->setSingleShot(true);
  redraw_->setTimerType(Qt::PreciseTimer);  // never earlier than REDRAW_MS after the last key
  redraw_->setInterval(REDRAW_MS);
  connect(redraw_, &QTimer::timeout, this, [this] { _draw_and_apply(); });

  // Having this as context cancels the call if the widget is destroyed within the delay.
  QTimer::singleShot(THUMBS_DELAY_MS, Qt::PreciseTimer, this, [this] { _load_thumbs(); });
  // A library that outlives the event loop stops drawing before the application goes.
  if (auto* app = QCoreApplication::instance()) {
    // Later draw and queue calls return without effect, so edits still change values_ but no new
    // frame is drawn.
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { drawer_->stop(); });
  }
}

// Stopping here, while every member still exists, waits for the running job. Results already
// queued to this object are discarded by Qt when it is destroyed.
FrameLibrary::~FrameLibrary() {
  drawer_->stop();
}

bool FrameLibrary::_drawing() const {
  return !drawer_->idle();
}

void FrameLibrary::set_image_picker(ImagePicker picker) {
  pick_image_ = std::move(picker);
}

void FrameLibrary::_load_thumbs() {
  // One job per recipe, so that a frame the user asks for meanwhile is drawn next.
  const qreal ratio = devicePixelRatioF();
  for (const library::Recipe& recipe : library::TEMPLATES) {
    // The recipe is held by reference, so the entries of TEMPLATES must stay in place until the
    // jobs have run. The density was read on the UI thread because a job must not query the
    // widget.
    drawer_->queue([this, cache_dir = cache_dir_, &recipe, ratio](const DrawingThread::Post& post) {
      QDir().mkpath(cache_dir);
      const QImage picture = gallery_picture(cache_dir, recipe, ratio);
      if (!picture.isNull()) {
        post([this, id = recipe.id, picture] { _show_thumb(id, picture); });
      }
    });
  }
}

// Runs on the UI thread, where the QPixmap is made; the worker hands over a QImage because pixmaps
// belong to the GUI thread.
void FrameLibrary::_show_thumb(const QString& id, const QImage& image) {
  QPushButton* button = buttons_.value(id);
  if (button == nullptr) {
    return;
  }
  thumbnails_.insert(id, image);
  button->setIcon(QIcon(QPixmap::fromImage(image)));
}

void FrameLibrary::select(const QString& template_id, const library::Values& values, bool apply) {
  if (template_id.isEmpty()) {
    // values_ and field_order_ are left alone, so dump() still gives the last recipe's fields in
    // order.
    selected_.clear();
    redraw_->stop();
    stale_ = requested_;  // a draw still under way belongs to the recipe just left
    fields_->hide();
    caption_->setText(QStringLiteral("Nenhuma moldura da biblioteca"));
    _update_borders();
    try {
      emit cleared();
    } catch (...) {
      // Also reached from a gallery click: nothing may leave the event loop's call.
    }
    return;
  }
  const library::Recipe* recipe = library::get(template_id);
  if (recipe == nullptr) {
    return;
  }
  // A redraw still waiting from the previous recipe would otherwise fire and draw the new one,
  // even when apply is false.
  redraw_->stop();
  // With requested_ at 5, results 1 to 5 are now dropped and the next draw, number 6, is the first
  // to pass.
  stale_ = requested_;
  selected_ = recipe->id;
  values_ = library::defaults(*recipe);
  // Defaults a=1, b=2 overlaid by b=3, z=9 give a=1, b=3, z=9.
  for (auto it = values.cbegin(); it != values.cend(); ++it) {
    values_.insert(it.key(), it.value());
  }
  field_order_.clear();
  for (const library::FieldSpec& field : recipe->fields) {
    field_order_.append(field.id);
  }
  caption_->setText(QStringLiteral("Editando: ") + recipe->name);
  _update_borders();
  // Comes after the merge, since the editors take their initial contents from values_.
  _build_editors(*recipe);
  if (apply) {
    _draw_and_apply();
  }
}

QString FrameLibrary::dump() const {
  return dump_library_values(values_, field_order_);
}

library::Values FrameLibrary::parse(const QString& raw) {
  return parse_library_values(raw);
}

void FrameLibrary::_update_borders() {
  for (auto it = buttons_.cbegin(); it != buttons_.cend(); ++it) {
    const bool chosen = it.key() == selected_;
    // Setting a property does not restyle a widget by itself, so each button whose state changes
    // is repolished and the others are skipped.
    if (it.value()->property("selected").toBool() != chosen) {
      it.value()->setProperty("selected", chosen);
      theme::repolish(it.value());
    }
  }
}

// Rows are deleted at once, so this must not be called from a signal of one of the editors. The
// cast relies on the constructor giving fields_ a QVBoxLayout.
void FrameLibrary::_build_editors(const library::Recipe& recipe) {
  auto* rows = static_cast<QVBoxLayout*>(fields_->layout());
  // takeAt() gives up the item but not its widget, so both are deleted; it returns null once the
  // layout is empty. Deleting a row takes its label, editor and key watch along.
  while (QLayoutItem* item = rows->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  editors_.clear();

  const QFont label_font = ui::font(theme::SIZE_TINY);
  for (const library::FieldSpec& field : recipe.fields) {
    auto* row = new QWidget(fields_);
    row->setObjectName(QStringLiteral("libraryRow"));
    row->setAttribute(Qt::WA_TranslucentBackground);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    auto* label = new QLabel(field.label, row);
    label->setObjectName(QStringLiteral("libraryFieldLabel"));
    label->setFont(label_font);
    label->setFixedWidth(LABEL_WIDTH);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    line->addWidget(label);

    const QString id = field.id;
    const QString value = values_.value(id);
    QWidget* editor = nullptr;
    // Any kind other than "text" gets the image button.
    if (field.kind == QLatin1String("text")) {
      auto* entry = new QLineEdit(value, row);
      entry->setObjectName(QStringLiteral("libraryEntry"));
      entry->setFont(ui::font(theme::SIZE_SMALL));
      entry->setAccessibleName(field.label);
      // textEdited reports only the user's typing, so text set by code starts no redraw.
      connect(entry, &QLineEdit::textEdited, this,
              [this, id](const QString& text) { _record(id, text); });
      // The pause runs from the key's release: a key held down does not draw under the finger.
      new KeyReleaseWatch(entry, [this] {
        // An edit at 0 ms is due at 350; a release at 200 ms moves it to 550. With no redraw
        // waiting, releasing an arrow or Shift key starts none.
        if (redraw_->isActive()) {
          redraw_->start();
        }
      });
      editor = entry;
    } else {
      auto* button = new QPushButton(
          value.isEmpty() ? QStringLiteral("Escolher imagem…") : file_name(value), row);
      button->setObjectName(QStringLiteral("libraryImage"));
      button->setFont(ui::font(theme::SIZE_TINY));
      button->setAccessibleName(field.label);
      button->setCursor(Qt::PointingHandCursor);
      connect(button, &QPushButton::clicked, this, [this, id, button] { _pick_image(id, button); });
      editor = button;
    }
    editor->setFixedHeight(EDITOR_HEIGHT);
    line->addWidget(editor, 1);
    rows->addWidget(row);
    editors_.insert(id, editor);
  }
  fields_->show();
}

void FrameLibrary::_pick_image(const QString& field_id, QPushButton* button) {
  // An empty picker counts as a cancelled choice.
  const QString chosen = pick_image_ ? pick_image_(this, values_.value(field_id)) : QString();
  if (chosen.isEmpty()) {
    return;
  }
  values_.insert(field_id, chosen);
  button->setText(file_name(chosen));
  // Draws without the typing pause, and includes any text edit whose redraw was still waiting.
  _draw_and_apply();
}

void FrameLibrary::_record(const QString& field_id, const QString& text) {
  // Stored at once, so values() and dump() include the text before the frame is redrawn.
  values_.insert(field_id, text);
  redraw_->start();  // restarts a redraw already waiting
}

void FrameLibrary::_draw_and_apply() {
  // This draw takes all current values, so a waiting redraw would only repeat it.
  redraw_->stop();
  const library::Recipe* recipe = selected_.isEmpty() ? nullptr : library::get(selected_);
  if (recipe == nullptr || !recipe->window) {
    return;
  }
  // Incremented first, so the first request is 1 and passes the counters' initial 0.
  const quint64 generation = ++requested_;
  const Rect janela{recipe->window->x, recipe->window->y, recipe->window->w, recipe->window->h};
  drawer_->draw(
      [this, recipe, values = values_, generation, janela](const DrawingThread::Post& post) {
        // If this throws, the drawing thread swallows it and nothing is posted, so the receiver
        // keeps the previous frame.
        const QString png = library::render(*recipe, values);
        // Decoded and resampled here, the new frame is a cache hit for the preview that applied's
        // receiver redraws on the UI thread.
        try {
          prepare_template(png);
        } catch (const imaging::ImageDecodeError&) {
          // The preview decodes it again and shows why it cannot.
        }
        post([this, generation, png, janela] { _on_drawn(generation, png, janela); });
      });
}

void FrameLibrary::_on_drawn(quint64 generation, const QString& png, const Rect& janela) {
  // With stale_ at 5 and shown_ at 6, result 6 is dropped and 7 passes. requested_ is not
  // compared, so a finished 7 is applied even while 8 is waiting.
  if (generation <= stale_ || generation <= shown_) {
    return;
  }
  // Set before the emit, so the number stays used up even if a receiver throws.
  shown_ = generation;
  try {
    emit applied(png, janela);
  } catch (...) {
    // Called from the event loop: nothing may leave it.
  }
}

}  // namespace cadrilumen::ui
