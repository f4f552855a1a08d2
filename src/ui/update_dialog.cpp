/*
 * Shows the notice of a newer version, sized by hand to its contents and the screen, and runs the
 * start-up check that leads to it. The constructor depends on its order: _build creates the
 * widgets, _fit measures their layouts and fixes the size, _centrar places a window of that final
 * size. checar_e_mostrar starts the check and passes its result through a queued call on the
 * application object to mostrar_se_houver, which decides whether a dialog is built at all. Within
 * the dialog, info_.obrigatoria steers the modality, which buttons exist and whether closing has
 * an effect.
 */
#include "ui/update_dialog.h"

#include "media/filters.h"
#include "theme/theme.h"
#include "ui/dialogs.h"
#include "version/version.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace cadrilumen::ui {

namespace {

constexpr int SIDE = 28;
constexpr int TOP = 24;
// Wrap widths in pixels. A note that reaches its limit makes the notes box 380 + 2 * BOX_SIDE =
// 408 wide, before any frame border.
constexpr int NOTE_WRAP = 380;
constexpr int TEXT_WRAP = 400;
constexpr int BOX_SIDE = 14;
constexpr int BUTTON_HEIGHT = 40;
constexpr int FALLBACK_WIDTH = 460;
constexpr int FALLBACK_HEIGHT = 300;
constexpr int SCREEN_MARGIN = 16;
// Wins over the screen limit in _fit: on a very short screen the dialog may still be taller than
// the room it has.
constexpr int MIN_NOTES_HEIGHT = 60;

QLabel* text_label(const char* name, const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  label->setTextFormat(Qt::PlainText);  // notes come from the server: never rich text
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setText(text);
  return label;
}

// Wraps `label` at `wrap` px: as wide as its text on one line, at most `wrap`. Returned inside a
// left-aligned row, so that the layout measures its height at the width it really gets.
QHBoxLayout* wrapped(QLabel* label, int wrap) {
  // The style's font has to be in place before the text is measured.
  label->ensurePolished();
  // With wrapping off, the size hint is the width of the unwrapped text. At a wrap of 380, a text
  // of 250 px gets a 250 px label and one of 900 px gets 380 px and several lines.
  label->setWordWrap(false);
  const int natural = label->sizeHint().width();
  label->setWordWrap(true);
  label->setFixedWidth(std::min(natural, wrap));
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(label);
  row->addStretch(1);
  return row;
}

bool open_in_browser(const QUrl& url) {
  return QDesktopServices::openUrl(url);
}

}  // namespace

bool endereco_https(const QString& url) {
  if (!url.startsWith(QStringLiteral("https://"))) {
    return false;
  }
  const QUrl parsed(url, QUrl::StrictMode);
  return parsed.isValid() && parsed.scheme() == u"https" && !parsed.host().isEmpty();
}

UpdateDialog::UpdateDialog(QWidget* master, Atualizacao info, UrlOpener open_url)
    : QDialog(master),
      info_(std::move(info)),
      master_(master),
      open_url_(open_url ? std::move(open_url) : UrlOpener(open_in_browser)) {
  setObjectName(QStringLiteral("update_dialog"));
  setWindowTitle(QStringLiteral("Atualização disponível"));
  // The dialog must live on the heap, and a pointer to it is stale once it has been closed.
  setAttribute(Qt::WA_DeleteOnClose);
  // Set before the dialog is shown, since Qt ignores a change of modality on a visible window.
  if (info_.obrigatoria) {
    setWindowModality(Qt::ApplicationModal);
  }
  _build();
  _fit();
  _centrar();
}

// The column has no spacing of its own. Gaps are added explicitly beside the block they belong to,
// so a block left out (no notes, not mandatory) takes its gap with it.
void UpdateDialog::_build() {
  auto* body = new QVBoxLayout(this);
  body->setContentsMargins(SIDE, TOP, SIDE, TOP);
  body->setSpacing(0);

  auto* heading = text_label("update_titulo", QStringLiteral("Nova versão disponível"), this);
  theme::set_role(heading, theme::Role::Title);
  body->addWidget(heading);
  body->addSpacing(4);
  body->addWidget(text_label(
      "update_versoes",
      QStringLiteral("Você tem a %1  ·  disponível: %2").arg(QLatin1String(VERSION), info_.versao),
      this));

  // Without notes notes_area_ stays null, which _fit tests before it measures the list.
  if (!info_.notas.isEmpty()) {
    body->addSpacing(16);
    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("update_notas"));
    box->setAccessibleName(QStringLiteral("O que mudou"));
    auto* notes = new QVBoxLayout(box);
    notes->setContentsMargins(BOX_SIDE, 12, BOX_SIDE, 0);
    notes->setSpacing(0);
    notes->addWidget(text_label("update_notas_titulo", QStringLiteral("O que mudou"), box));
    notes->addSpacing(6);
    // The notes scroll when the screen is too short for all of them (see _fit).
    notes_area_ = new QScrollArea(box);
    notes_area_->setObjectName(QStringLiteral("update_notas_lista"));
    notes_area_->setWidgetResizable(true);
    // Not needed: the notes are at most NOTE_WRAP wide, and _fit widens the area when the vertical
    // bar takes some of that width.
    notes_area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    notes_area_->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(notes_area_);
    list->setObjectName(QStringLiteral("update_notas_itens"));
    auto* items = new QVBoxLayout(list);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(0);
    for (const QString& nota : info_.notas) {
      QLabel* const item = text_label("update_nota", QStringLiteral("•  ") + breakable(nota), list);
      // Assistive tools get the note as it came, without the bullet and without what breakable()
      // does to it.
      item->setAccessibleName(nota);
      items->addLayout(wrapped(item, NOTE_WRAP));
      items->addSpacing(5);
    }
    notes_area_->setWidget(list);
    notes->addWidget(notes_area_);
    auto* spacer = text_label("update_notas_fim", QString(), box);
    notes->addWidget(spacer);
    notes->addSpacing(4);
    body->addWidget(box);
  }

  if (info_.obrigatoria) {
    body->addSpacing(14);
    body->addLayout(wrapped(
        text_label("update_obrigatoria",
                   QStringLiteral("Esta atualização é necessária para continuar usando o editor."),
                   this),
        TEXT_WRAP));
  }

  body->addSpacing(14);
  auto* hint = text_label("update_dica",
                          QStringLiteral("O download abre no navegador. Instale por cima da "
                                         "versão atual — seus presets e configurações continuam "
                                         "onde estão."),
                          this);
  theme::set_role(hint, theme::Role::Hint);
  body->addLayout(wrapped(hint, TEXT_WRAP));

  body->addSpacing(18);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  auto* baixar = new QPushButton(QStringLiteral("Baixar agora"), this);
  baixar->setObjectName(QStringLiteral("update_baixar"));
  baixar->setProperty("accent", true);
  baixar->setCursor(Qt::PointingHandCursor);
  baixar->setFixedHeight(BUTTON_HEIGHT);
  baixar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Enter starts the download.
  baixar->setDefault(true);
  connect(baixar, &QPushButton::clicked, this, [this] { _baixar(); });
  row->addWidget(baixar, 1);
  // A mandatory notice has no postpone button; _adiar checks the flag again for callers that reach
  // it directly.
  if (!info_.obrigatoria) {
    auto* depois = new QPushButton(QStringLiteral("Agora não"), this);
    depois->setObjectName(QStringLiteral("update_adiar"));
    depois->setCursor(Qt::PointingHandCursor);
    depois->setMinimumWidth(110);  // wider only when a font's text needs more
    depois->setFixedHeight(BUTTON_HEIGHT);
    // An auto-default button would take over Enter when focused. This way Enter still means the
    // download, and Space presses the focused button.
    depois->setAutoDefault(false);
    connect(depois, &QPushButton::clicked, this, [this] { _adiar(); });
    row->addWidget(depois);
  }
  body->addLayout(row);
}

// Not resizable: the size the contents ask for, with the wrapped texts at their real height, but
// never taller than the screen: then the notes scroll, so that the buttons stay reachable.
void UpdateDialog::_fit() {
  ensurePolished();
  if (notes_area_ != nullptr) {
    QWidget* const list = notes_area_->widget();
    QLayout* const items = list->layout();
    // Brings the rows' geometry up to date before they are asked for their total height.
    items->activate();
    // Measured at the width the rows ask for, because the scroll area has not been laid out at its
    // real width yet.
    const int list_height = items->totalHeightForWidth(items->totalSizeHint().width());
    _set_notes_height(list_height);
    const int natural = _natural_height();
    // Leaves the margin free above and below: a free height of 768 gives a room of 736.
    const int room = _available_area().height() - 2 * SCREEN_MARGIN;
    if (natural > room) {
      // Room for the scroll bar beside the notes, which keep their width.
      notes_area_->setMinimumWidth(list->sizeHint().width() +
                                   notes_area_->verticalScrollBar()->sizeHint().width());
      // The notes give up the whole excess. With natural 900 and room 736 the excess is 164: a
      // list of 500 shrinks to 336, while one of 200 would shrink to 36 and is held at 60.
      _set_notes_height(std::max(MIN_NOTES_HEIGHT, list_height - (natural - room)));
    }
  }
  // Measured again, since both the height and the minimum width of the notes area may have changed
  // above.
  setFixedSize(layout()->totalSizeHint().width(), _natural_height());
}

// Layouts take a new size at the next event-loop turn; the dialog is measured now.
void UpdateDialog::_set_notes_height(int height) {
  notes_area_->setFixedHeight(height);
  QWidget* const box = notes_area_->parentWidget();
  // Both layouts cache their size hints. The box's goes first, so that the dialog's own layout
  // reads the new height when it is activated.
  box->layout()->invalidate();
  box->updateGeometry();
  layout()->invalidate();
  layout()->activate();
}

// The wrapped labels make the height depend on the width, so it is taken at the hinted width, the
// same one _fit gives the dialog. The plain size hint serves when nothing in the layout wraps.
int UpdateDialog::_natural_height() const {
  QLayout* const box = layout();
  const int width = box->totalSizeHint().width();
  return box->hasHeightForWidth() ? box->totalHeightForWidth(width) : box->totalSizeHint().height();
}

// The free area of the screen the dialog opens on: the main window's, else the primary one.
QRect UpdateDialog::_available_area() const {
  // master_ is a QPointer and turns null when the main window is destroyed. The fixed rectangle
  // covers the case of no screen at all.
  const QScreen* screen = master_ != nullptr ? master_->screen() : QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry()
                           : QRect(0, 0, FALLBACK_WIDTH, FALLBACK_HEIGHT);
}

void UpdateDialog::_centrar() {
  const int w = width() > 0 ? width() : FALLBACK_WIDTH;
  const int h = height() > 0 ? height() : FALLBACK_HEIGHT;
  int x = 0;
  int y = 0;
  // A main window of 1200 x 800 at (100, 50) and a dialog of 440 x 350 give x = 100 + 760 / 2 =
  // 480 and y = 50 + 450 / 3 = 200.
  if (master_) {
    const QPoint origin = master_->mapToGlobal(QPoint(0, 0));
    x = origin.x() + floor_div(master_->width() - w, 2);
    y = origin.y() + floor_div(master_->height() - h, 3);
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    x = floor_div(screen->geometry().width() - w, 2);
    y = floor_div(screen->geometry().height() - h, 3);
  }
  // Its bottom, where the buttons are, stays on the screen.
  const QRect area = _available_area();
  // QRect::bottom() is the last row inside the area, so the first row past it is bottom() + 1. In
  // an area of rows 0 to 1039, a dialog 300 high at y = 800 moves up to 740. A dialog taller than
  // the area starts at its top.
  if (y + h > area.bottom() + 1) {
    y = std::max(area.top(), area.bottom() + 1 - h);
  }
  move(std::max(0, x), std::max(0, y));
}

void UpdateDialog::_baixar() {
  try {
    // Checked here too, because the constructor accepts any address; only mostrar_se_houver
    // filters them. The opener's result is ignored, so a normal dialog closes even when nothing
    // was opened.
    if (endereco_https(info_.url)) {
      open_url_(QUrl(info_.url, QUrl::StrictMode));
    }
  } catch (...) {
    // Nothing opened; the dialog behaves as after any download click.
  }
  if (!info_.obrigatoria) {
    // Qt defers the deletion that follows to the event loop, so the button whose click runs this
    // still exists when the handler returns.
    close();
  }
}

void UpdateDialog::_adiar() {
  if (info_.obrigatoria) {
    return;
  }
  // Postponed under the same version string that mostrar_se_houver later passes to foi_adiada.
  adiar(info_.versao);
  close();
}

void UpdateDialog::reject() {
  // QDialog turns a window close into reject() and refuses the close if the dialog is still
  // visible afterwards. Doing nothing here therefore blocks Escape, the title bar's button and
  // close() alike.
  if (!info_.obrigatoria) {
    QDialog::reject();
  }
}

UpdateDialog* mostrar_se_houver(QWidget* master, const std::optional<Atualizacao>& info,
                                UrlOpener open_url) {
  try {
    // The order matters: `info` is tested before it is read, and a mandatory update skips the
    // postponement test, so an earlier postponement cannot hide it. The address test covers
    // mandatory updates too, which would otherwise block the program with a button that opens
    // nothing.
    if (!info || !endereco_https(info->url) || (!info->obrigatoria && foi_adiada(info->versao))) {
      return nullptr;
    }
    auto* dialog = new UpdateDialog(master, *info, std::move(open_url));
    // show() returns at once, for a mandatory update as well: its modality blocks the other
    // windows without a nested event loop.
    dialog->show();
    return dialog;
  } catch (...) {
    return nullptr;
  }
}

namespace {

// Set and read on the UI thread only.
std::optional<StartupCheck>& startup_check() {
  static std::optional<StartupCheck> check;
  return check;
}

}  // namespace

void set_startup_check(std::optional<StartupCheck> check) {
  // An empty `check` brings back the default source. Only checks started afterwards are affected.
  startup_check() = std::move(check);
}

void checar_e_mostrar(QWidget* master, std::optional<UpdateSource> source, UrlOpener open_url,
                      ShownCallback on_done) {
  try {
    // The stored setting counts only when the caller names no source, and even then the caller's
    // own callback wins. It is copied, not moved, so it also serves later checks.
    if (!source && startup_check()) {
      source = startup_check()->source;
      if (!on_done) {
        on_done = startup_check()->on_done;
      }
    }
    // The result handler carries a QPointer made here on the UI thread and does not look at it.
    // Only the queued call, back on the UI thread, tests whether the window still exists.
    checar_async(
        [win = QPointer<QWidget>(master), open_url = std::move(open_url),
         on_done = std::move(on_done)](const std::optional<Atualizacao>& found) {
          // Without an application object there is no event loop left to run the call, so the
          // result is dropped.
          QCoreApplication* const app = QCoreApplication::instance();
          if (app == nullptr) {
            return;
          }
          // The application object outlives the window and its timers; the window may be gone
          // by the time the call runs.
          QMetaObject::invokeMethod(
              app,
              [win, found, open_url, on_done] {
                // Nothing may be thrown into Qt's event loop, and on_done is the caller's code.
                try {
                  UpdateDialog* const shown =
                      win ? mostrar_se_houver(win.data(), found, open_url) : nullptr;
                  if (on_done) {
                    on_done(shown);
                  }
                } catch (...) {
                  // No notice; nothing to tell the user.
                }
              },
              Qt::QueuedConnection);
        },
        source.value_or(UpdateSource{}));
  } catch (...) {
    // No check this start.
  }
}

}  // namespace cadrilumen::ui
