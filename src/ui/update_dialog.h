// The notice of a newer version: a small window over the main window with the installed and
// the available version, what changed, and a button that opens the download address in the
// default browser. The program itself never downloads or runs anything. A normal update can be
// postponed; a mandatory one is modal and cannot be dismissed.
#pragma once

#include "core/updater.h"

#include <QDialog>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

class QScrollArea;

namespace cadrilumen::ui {

// Opens an address outside the program; true when it was handed over. The default is
// QDesktopServices::openUrl (the default browser).
using UrlOpener = std::function<bool(const QUrl& url)>;

// True for an address the download button may open: it begins with "https://" and names a
// host. Anything else (another scheme, a malformed address) is never opened.
bool endereco_https(const QString& url);

class UpdateDialog : public QDialog {
  Q_OBJECT

 public:
  // Builds and places the dialog over `master` (its transient; nullptr places it on the
  // primary screen). A mandatory update makes it application-modal and its close button,
  // Escape included, does nothing. Not shown yet; deletes itself once closed. An empty
  // `open_url` means the default browser.
  UpdateDialog(QWidget* master, Atualizacao info, UrlOpener open_url = {});

  const Atualizacao& info() const { return info_; }

  // Moves the dialog a third of the way down the main window, centred across it (the primary
  // screen when there is no main window), never to a negative position, and up as far as needed
  // for its bottom to stay on the screen.
  void _centrar();
  // "Baixar agora": hands an https address to the URL opener (anything else is not opened);
  // closes a normal dialog, leaves a mandatory one open.
  void _baixar();
  // "Agora não": postpones this version and closes; nothing on a mandatory dialog.
  void _adiar();

  // The close button and Escape: close a normal dialog, neither downloading nor postponing
  // (the notice comes back at the next start); nothing on a mandatory one.
  void reject() override;

 private:
  void _build();
  void _fit();
  void _set_notes_height(int height);
  int _natural_height() const;
  QRect _available_area() const;

  Atualizacao info_;
  QScrollArea* notes_area_ = nullptr;  // the notes, when there are any
  QPointer<QWidget> master_;
  UrlOpener open_url_;
};

// Shows the dialog for `info` when there is something to show: nothing without an update, for a
// postponed version that is not mandatory, or for a download address that is not https.
// Returns the shown dialog or nullptr; every error is swallowed (no dialog, no message). UI
// thread only.
UpdateDialog* mostrar_se_houver(QWidget* master, const std::optional<Atualizacao>& info,
                                UrlOpener open_url = {});
inline UpdateDialog* mostrar_se_houver(QWidget& master, const std::optional<Atualizacao>& info,
                                       UrlOpener open_url = {}) {
  return mostrar_se_houver(&master, info, std::move(open_url));
}

// Called with the shown dialog, or nullptr when nothing was shown.
using ShownCallback = std::function<void(UpdateDialog* shown)>;

// The start-up check: runs checar_async and hands its result to the UI thread as a queued call
// on the application object, where mostrar_se_houver decides, unless `master` is gone by then.
// Returns at once; errors in starting the check or handing its result over are swallowed.
// Without `source`, the start-up source below. `on_done`, when given, runs on the UI thread
// after the decision. Call on the UI thread.
void checar_e_mostrar(QWidget* master, std::optional<UpdateSource> source = std::nullopt,
                      UrlOpener open_url = {}, ShownCallback on_done = {});

// Where checar_e_mostrar looks when it is given no source, and who hears of its outcome: the
// program's own manifest and nobody, unless set. Only code inside the program can set it; the
// tests of the whole window point it at a local server and watch for the notice.
struct StartupCheck {
  UpdateSource source;
  ShownCallback on_done;
};
void set_startup_check(std::optional<StartupCheck> check);

}  // namespace cadrilumen::ui
