// The update notice on a plain stand-in for the main window: what it shows, when it shows, its
// buttons with a recording URL opener, its placement, and the start-up check against a local
// HTTPS server.
#include "ui/update_dialog.h"

#include "local_update_server.h"
#include "media/filters.h"
#include "scoped_config.h"
#include "screenshot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace cadrilumen::ui {
namespace {

using fixtures::HttpsTestServer;

const QString DOWNLOAD = QStringLiteral("https://exemplo.com/CadriLumen-1.2.0.exe");

// The default update is 1.2.0, newer than the 1.1.0 that the dialog names as installed, optional
// and with two notes. Tests change just the part they are about.
Atualizacao update(bool obrigatoria = false,
                   QStringList notas = {u"Molduras novas"_s, u"Prévia mais rápida"_s}) {
  return {QStringLiteral("1.2.0"), DOWNLOAD, std::move(notas), obrigatoria};
}

// Gives each test a shown main window, a scoped config directory and a list of the addresses
// handed to the opener, so no browser is started.
class UpdateDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::use_dark_theme();
    master.resize(1200, 800);
    master.move(100, 60);
    master.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&master));
  }

  // Returning true reports the address as opened. The opener stores into the fixture, so it must
  // not be called once the test object is gone.
  UrlOpener recorder() {
    return [this](const QUrl& url) {
      opened.append(url);
      return true;
    };
  }

  // Goes through the same decision as the application, so the result is null for an update that is
  // postponed or has an unsuitable address.
  UpdateDialog* show(const Atualizacao& info) {
    return mostrar_se_houver(&master, info, recorder());
  }

  // Gives null when there is no such label, which tests use to check that an optional part was
  // left out.
  static QLabel* label(QWidget* dialog, const char* name) {
    return dialog->findChild<QLabel*>(QLatin1String(name));
  }
  static QPushButton* button(QWidget* dialog, const char* name) {
    return dialog->findChild<QPushButton*>(QLatin1String(name));
  }

  // Declared before the main window, so it is still there while the window and its remaining
  // dialogs are destroyed.
  fixtures::ScopedConfigDir config;
  QWidget master;
  QList<QUrl> opened;
};

TEST_F(UpdateDialogTest, ShowsVersionsNotesHintAndBothButtons) {
  UpdateDialog* dialog = show(update());
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Atualização disponível"));
  EXPECT_EQ(dialog->parentWidget(), &master);
  // An optional update leaves the main window usable; a mandatory one is application-modal
  // instead.
  EXPECT_EQ(dialog->windowModality(), Qt::NonModal);
  EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()) << "not resizable";

  EXPECT_EQ(label(dialog, "update_titulo")->text(), QStringLiteral("Nova versão disponível"));
  EXPECT_EQ(label(dialog, "update_versoes")->text(),
            QStringLiteral("Você tem a 1.1.0  ·  disponível: 1.2.0"));
  ASSERT_NE(dialog->findChild<QFrame*>(QStringLiteral("update_notas")), nullptr);
  EXPECT_EQ(label(dialog, "update_notas_titulo")->text(), QStringLiteral("O que mudou"));
  QStringList notes;
  // The labels come back in the order they were added to their parent, so the list also checks the
  // order of the notes.
  for (QLabel* note : dialog->findChildren<QLabel*>(QStringLiteral("update_nota"))) {
    notes.append(note->text());
    EXPECT_LE(note->width(), 380);
    // A wrapped label can be too low for its text without any error, so its height is compared
    // with what its width calls for.
    EXPECT_GE(note->height(), note->heightForWidth(note->width()));
  }
  EXPECT_EQ(notes, (QStringList{u"•  Molduras novas"_s, u"•  Prévia mais rápida"_s}));
  // The mandatory notice is not just hidden for an optional update; its label does not exist.
  EXPECT_EQ(label(dialog, "update_obrigatoria"), nullptr);
  QLabel* hint = label(dialog, "update_dica");
  EXPECT_EQ(hint->text(), QStringLiteral("O download abre no navegador. Instale por cima da versão "
                                         "atual — seus presets e configurações continuam onde "
                                         "estão."));
  EXPECT_LE(hint->width(), 400);
  EXPECT_GE(hint->height(), hint->heightForWidth(hint->width())) << "hint cut off";
  EXPECT_EQ(button(dialog, "update_baixar")->text(), QStringLiteral("Baixar agora"));
  EXPECT_EQ(button(dialog, "update_adiar")->text(), QStringLiteral("Agora não"));
  // A button narrower than its size hint would cut its caption.
  for (auto* b : dialog->findChildren<QPushButton*>()) {
    EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString() << " cut off";
  }
}

TEST_F(UpdateDialogTest, NotesFromTheServerAreNeverRichText) {
  UpdateDialog* dialog = show(update(false, {u"<b>negrito</b> <img src=\"x.png\">"_s}));
  ASSERT_NE(dialog, nullptr);
  QLabel* note = label(dialog, "update_nota");
  // QLabel's default format guesses from the text and would render these tags, so plain text has
  // to be set explicitly.
  EXPECT_EQ(note->textFormat(), Qt::PlainText);
  EXPECT_EQ(note->text(), QStringLiteral("•  <b>negrito</b> <img src=\"x.png\">"));
}

// Six long notes are far taller than the screen: the dialog keeps to the screen's free area and
// the notes scroll, so both buttons can be pressed; a word longer than the box wraps inside it.
TEST_F(UpdateDialogTest, LongNotesScrollInsideTheScreenAndLongWordsWrap) {
  const QString paragraph =
      QStringLiteral("Uma nota comprida sobre o que mudou nesta versão, repetida. ").repeated(12);
  // Five long paragraphs plus the address added below make the six notes counted further down.
  QStringList notas(5, paragraph);
  notas.append(QStringLiteral("https://exemplo.com/") + QString(300, QLatin1Char('x')));
  master.move(0, 0);
  master.resize(600, 500);
  // The dialog's position is computed from the main window's, so the move has to arrive before the
  // dialog is shown.
  ASSERT_TRUE(QTest::qWaitFor([&] { return master.pos() == QPoint(0, 0); }));
  // The mandatory variant carries an extra line of text, which leaves the notes even less room.
  UpdateDialog* dialog = show(update(true, notas));
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));

  // The available area leaves out space kept for panels and the like, so it can be smaller than
  // the screen.
  const QRect area = dialog->screen()->availableGeometry();
  EXPECT_LE(dialog->height(), area.height());
  EXPECT_TRUE(area.contains(dialog->geometry())) << "dialog runs off the screen";
  QPushButton* baixar = button(dialog, "update_baixar");
  // Checked apart from the dialog's outline: the button's rectangle is mapped to global
  // coordinates, the ones the screen area uses.
  EXPECT_TRUE(area.contains(QRect(baixar->mapToGlobal(QPoint(0, 0)), baixar->size())));

  auto* list = dialog->findChild<QScrollArea*>(QStringLiteral("update_notas_lista"));
  ASSERT_NE(list, nullptr);
  // A maximum above 0 means that the content is taller than the visible part of the list.
  EXPECT_GT(list->verticalScrollBar()->maximum(), 0) << "the notes do not scroll";
  const QList<QLabel*> notes = dialog->findChildren<QLabel*>(QStringLiteral("update_nota"));
  ASSERT_EQ(notes.size(), 6);
  QLabel* address = notes.back();
  // The accessible name is compared with the whole address as it was passed in, without the bullet
  // put before notes on screen.
  EXPECT_EQ(address->accessibleName(), notas.back());
  EXPECT_LE(address->width(), list->viewport()->width());
  EXPECT_GE(address->height(), address->heightForWidth(address->width())) << "note cut off";
  // The address has no spaces, so more than three lines of height can come only from breaks inside
  // the word.
  EXPECT_GT(address->height(), 3 * address->fontMetrics().height()) << "the long word did not wrap";
  // Scrolled to the end so that the screenshot shows the wrapped address, which is the last note.
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
  EXPECT_FALSE(
      test::save_screenshot(*dialog, QStringLiteral("update_dialog_notas_longas")).isEmpty());
}

TEST_F(UpdateDialogTest, UpdateWithoutNotesHasNoNotesBox) {
  UpdateDialog* dialog = show(update(false, {}));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->findChild<QFrame*>(QStringLiteral("update_notas")), nullptr);
  EXPECT_EQ(label(dialog, "update_notas_titulo"), nullptr);
}

// One update, what was postponed before it, and whether the notice should appear.
struct Showing {
  const char* name;
  std::optional<Atualizacao> info;
  const char* postponed;  // nullptr: nothing postponed
  bool shown;
};

class ShowingTest : public UpdateDialogTest, public ::testing::WithParamInterface<Showing> {};

TEST_P(ShowingTest, ShowsOnlyWhatThereIsToShow) {
  // Postponing has to come before the call below, which decides on the spot whether to show the
  // dialog.
  if (GetParam().postponed != nullptr) {
    adiar(QString::fromUtf8(GetParam().postponed));
  }
  UpdateDialog* dialog = mostrar_se_houver(&master, GetParam().info, recorder());
  EXPECT_EQ(dialog != nullptr, GetParam().shown);
  // Counting the children also catches a dialog that was built but not returned.
  EXPECT_EQ(master.findChildren<UpdateDialog*>().size(), GetParam().shown ? 1 : 0);
  if (dialog != nullptr) {
    // Reading the optional is fine here: the case without an update expects no dialog and ends the
    // test's checks above.
    const bool mandatory = GetParam().info->obrigatoria;
    // The postpone button and the mandatory notice exclude each other: exactly one of them exists
    // in a given dialog.
    EXPECT_EQ(button(dialog, "update_adiar") != nullptr, !mandatory);
    EXPECT_EQ(label(dialog, "update_obrigatoria") != nullptr, mandatory);
    if (mandatory) {
      EXPECT_EQ(label(dialog, "update_obrigatoria")->text(),
                QStringLiteral("Esta atualização é necessária para continuar usando o editor."));
      EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    }
  }
}

// Changes just the address, so a notice that stays away does so because of it.
Atualizacao with_url(const char* url) {
  Atualizacao info = update();
  info.url = QString::fromUtf8(url);
  return info;
}

// Changes the version and the mandatory flag, keeping a valid address.
Atualizacao version(const char* versao, bool obrigatoria) {
  Atualizacao info = update(obrigatoria);
  info.versao = QString::fromUtf8(versao);
  return info;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShowingTest,
    ::testing::Values(Showing{"NoUpdate", std::nullopt, nullptr, false},
                      Showing{"NewUpdate", update(), nullptr, true},
                      Showing{"PostponedVersion", update(), "1.2.0", false},
                      Showing{"PostponedVersionMadeMandatory", update(true), "1.2.0", true},
                      Showing{"LaterThanThePostponedOne", version("1.2.1", false), "1.2.0", true},
                      Showing{"MandatoryNeverPostponed", update(true), nullptr, true},
                      Showing{"PlainHttpDownload", with_url("http://exemplo.com/a.exe"), nullptr,
                              false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateDialogTest, MandatoryDownloadOpensTheBrowserAndStaysOpenAndModal) {
  QPointer<UpdateDialog> dialog = show(update(true));
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  // Asks Qt which widget blocks the others, which goes further than reading the dialog's modality
  // flag.
  EXPECT_EQ(QApplication::activeModalWidget(), dialog.data());

  QTest::mouseClick(button(dialog, "update_baixar"), Qt::LeftButton);
  EXPECT_EQ(opened, QList<QUrl>{QUrl(DOWNLOAD)});
  // Gives events queued by the click a chance to run, so that a delayed close would show up before
  // the checks.
  QCoreApplication::processEvents();
  ASSERT_FALSE(dialog.isNull());
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), dialog.data());

  // Neither the close button nor Escape dismisses it, nor does it postpone anything.
  EXPECT_FALSE(dialog->close());
  QTest::keyClick(dialog, Qt::Key_Escape);
  QCoreApplication::processEvents();
  ASSERT_FALSE(dialog.isNull());
  EXPECT_TRUE(dialog->isVisible());
  // Called directly, as the mandatory dialog has no postpone button. The call must neither close
  // it nor record the version.
  dialog->_adiar();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(foi_adiada(QStringLiteral("1.2.0")));
  // Still the one address from the click: the attempts to dismiss the dialog opened nothing more.
  EXPECT_EQ(opened.size(), 1);
  // The dialog refuses to close, so the test removes it itself, and the application-wide block
  // with it.
  delete dialog;
}

// A way to leave the optional dialog and its two possible effects, opening the download and
// recording the postponement.
struct Ending {
  const char* name;
  const char* button;  // nullptr: the window's close button
  bool downloads;
  bool postpones;
};

class EndingTest : public UpdateDialogTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(EndingTest, NormalDialogEndsWithEitherButtonOrItsCloseButton) {
  QPointer<UpdateDialog> dialog = show(update());
  ASSERT_NE(dialog, nullptr);
  // The window's own close button is no child widget that could be clicked, so close() takes its
  // place.
  if (GetParam().button != nullptr) {
    QTest::mouseClick(button(dialog, GetParam().button), Qt::LeftButton);
  } else {
    EXPECT_TRUE(dialog->close());
  }
  // The QPointer turns null once the dialog is deleted, not merely hidden, which may take a turn
  // of the event loop.
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); })) << "closed and deleted";
  // Compares the whole list, so a second opening of the same address would fail as well.
  EXPECT_EQ(opened, GetParam().downloads ? QList<QUrl>{QUrl(DOWNLOAD)} : QList<QUrl>{});
  EXPECT_EQ(foi_adiada(QStringLiteral("1.2.0")), GetParam().postpones);
  if (GetParam().postpones) {
    QFile file(ADIADO_FILE());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file names the version and not just the fact, which is what lets a later update through.
    // The bytes must match exactly.
    EXPECT_EQ(file.readAll(), QByteArray(R"({"versao": "1.2.0"})"));
  }
}

// Downloading and closing both leave the version unpostponed, so the notice can come back;
// postponing alone writes the file.
INSTANTIATE_TEST_SUITE_P(Endings, EndingTest,
                         ::testing::Values(Ending{"Download", "update_baixar", true, false},
                                           Ending{"Postpone", "update_adiar", false, true},
                                           Ending{"CloseButton", nullptr, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// An address and whether the download button may hand it to the opener.
struct Address {
  const char* name;
  const char* url;
  bool opens;
};

class AddressTest : public UpdateDialogTest, public ::testing::WithParamInterface<Address> {};

TEST_P(AddressTest, OnlyHttpsAddressesAreOpened) {
  // Built directly: mostrar_se_houver would not show these at all.
  auto* dialog = new UpdateDialog(&master, with_url(GetParam().url), recorder());
  dialog->show();
  QTest::mouseClick(button(dialog, "update_baixar"), Qt::LeftButton);
  EXPECT_EQ(opened.size(), GetParam().opens ? 1 : 0);
  if (GetParam().opens) {
    EXPECT_EQ(opened.front(), QUrl(QString::fromUtf8(GetParam().url)));
  }
  // The helper has to reach the same verdict as the button, so that the two can't drift apart.
  EXPECT_EQ(endereco_https(QString::fromUtf8(GetParam().url)), GetParam().opens);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressTest,
    ::testing::Values(Address{"Https", "https://exemplo.com/CadriLumen-1.2.0.exe", true},
                      Address{"HttpsWithPortAndQuery", "https://exemplo.com:8443/d?v=1.2.0", true},
                      Address{"PlainHttp", "http://exemplo.com/a.exe", false},
                      Address{"LocalFile", "file:///tmp/CadriLumen-1.2.0.exe", false},
                      Address{"Script", "javascript:alert(1)", false},
                      Address{"UpperCaseScheme", "HTTPS://exemplo.com/a.exe", false},
                      Address{"NoHost", "https:///tmp/a.exe", false}, Address{"Empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Sizes are given as differences from the dialog's, since its real size depends on fonts and text.
struct Placement {
  const char* name;
  QPoint master_at;
  int width_change;  // main window size relative to the dialog's
  int height_change;
};

class PlacementTest : public UpdateDialogTest, public ::testing::WithParamInterface<Placement> {};

TEST_P(PlacementTest, ThirdOfTheWayDownCentredAcrossClampedAtZero) {
  // Measure the dialog first, then size the main window relative to it.
  std::unique_ptr<UpdateDialog> probe(new UpdateDialog(&master, update(), recorder()));
  const QSize size = probe->size();
  probe.reset();
  // A negative change makes the main window smaller than the dialog, which puts the computed
  // corner above and to the left of the window's own.
  master.resize(size + QSize(GetParam().width_change, GetParam().height_change));
  master.move(GetParam().master_at);
  // The main window's frame goes to `master_at`; its inside, which the dialog is placed on,
  // may sit a few pixels further in.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    // Size and position may arrive separately, so both are waited for before the dialog reads
    // them.
    return master.pos() == GetParam().master_at &&
           master.size() == size + QSize(GetParam().width_change, GetParam().height_change);
  }));

  UpdateDialog* dialog = show(update());
  ASSERT_NE(dialog, nullptr);
  // The expected corner is worked out from the probe's size, so the shown dialog must have the
  // same one.
  EXPECT_EQ(dialog->size(), size);
  const QPoint inside = master.mapToGlobal(QPoint(0, 0));
  // Half of the spare width and a third of the spare height, rounded down. For -61 and -31 that
  // gives -31 and -11, where plain integer division gives -30 and -10; from an inside corner at
  // 400, 300 the dialog goes to 369, 289.
  const QPoint expected(std::max(0, inside.x() + floor_div(GetParam().width_change, 2)),
                        std::max(0, inside.y() + floor_div(GetParam().height_change, 3)));
  EXPECT_EQ(dialog->pos(), expected);
}

// In the last case, leaving out the frame, x is -300 + 50 = -250 and becomes 0, while y is 200 +
// 30 = 230 and stays: each coordinate is clamped by itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementTest,
    ::testing::Values(Placement{"LargerMainWindow", {100, 60}, 740, 500},
                      // Smaller by an odd amount: the division rounds down, not towards zero.
                      Placement{"SmallerMainWindowRoundsDown", {400, 300}, -61, -31},
                      Placement{"TopLeftCornerAndLargerDialogClampsToZero", {0, 0}, -200, -120},
                      Placement{"PartlyOffScreenClampsOneSide", {-300, 200}, 100, 90}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateDialogTest, WithoutAMainWindowItSitsOnThePrimaryScreen) {
  // Without a parent nothing else owns the dialog, so the smart pointer does. It is not shown, as
  // its position is set during construction.
  std::unique_ptr<UpdateDialog> dialog(new UpdateDialog(nullptr, update(), recorder()));
  // The full screen is the reference here, not the area left free by panels.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(dialog->pos(), QPoint(std::max(0, floor_div(screen.width() - dialog->width(), 2)),
                                  std::max(0, floor_div(screen.height() - dialog->height(), 3))));
}

TEST_F(UpdateDialogTest, ScreenshotsOfBothVariants) {
  UpdateDialog* normal = show(update());
  ASSERT_NE(normal, nullptr);
  EXPECT_FALSE(test::save_screenshot(*normal, QStringLiteral("update_dialog_normal")).isEmpty());
  // Put away before the mandatory dialog opens, so the second screenshot stands by itself.
  normal->close();

  // The last note is long enough to show how wrapping looks beside a short one.
  Atualizacao mandatory = update(true, {u"Correção importante na renderização com NVENC"_s,
                                        u"Molduras novas na biblioteca, com campos de texto "_s
                                        u"editáveis e imagens de perfil redondas"_s});
  UpdateDialog* dialog = show(mandatory);
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(
      test::save_screenshot(*dialog, QStringLiteral("update_dialog_obrigatoria")).isEmpty());
  // A mandatory dialog ignores close(), so it is deleted instead.
  delete dialog;
}

// The start-up check against a local HTTPS server with a throwaway certificate authority.
class CheckAndShowTest : public UpdateDialogTest {
 protected:
  static std::unique_ptr<HttpsTestServer> serving(const QByteArray& manifest) {
    return fixtures::serving_manifest(manifest);
  }

  // Pairs the address with the test authority's certificate, which the check needs in order to
  // accept the local server's.
  static UpdateSource source(const QString& url) { return {url, fixtures::test_certificates().ca}; }

  // Runs the check and waits for its result on the UI thread.
  std::optional<UpdateDialog*> check(QWidget* window, const QString& url) {
    std::optional<UpdateDialog*> done;
    checar_e_mostrar(window, source(url), recorder(),
                     [&done](UpdateDialog* shown) { done = shown; });
    (void)QTest::qWaitFor([&] { return done.has_value(); }, 30000);
    return done;
  }

  // Taken before and after a check, this reveals windows of any class, a message box included.
  static QList<QWidget*> visible_windows() {
    QList<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->isVisible()) {
        windows.append(widget);
      }
    }
    return windows;
  }

  static inline const QString MANIFEST = fixtures::MANIFEST_PATH;
};

TEST_F(CheckAndShowTest, NewerVersionOnTheServerShowsTheNotice) {
  const auto server =
      serving(R"({"version": "1.2.0", "url": "https://exemplo.com/CadriLumen-1.2.0.exe",
                                  "notas": ["Molduras novas"], "obrigatoria": false})");
  const auto done = check(&master, server->url(MANIFEST));
  // Has to pass before the result is read, as reading an empty optional is undefined.
  ASSERT_TRUE(done.has_value());
  UpdateDialog* dialog = *done;
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->parentWidget(), &master);
  // Compares the whole update, so every field of the manifest must have come through, including
  // "version", which ends up in versao.
  EXPECT_EQ(dialog->info(), update(false, {u"Molduras novas"_s}));
  // One check makes a single request, with no retry or second fetch.
  EXPECT_EQ(server->requests().size(), 1);
}

TEST_F(CheckAndShowTest, StartUpCheckGoesWhereItIsPointed) {
  // Leaves out the notes and the mandatory flag, so it also shows that a manifest with just a
  // version and an address is enough.
  const auto server = serving(R"({"version": "1.2.0", "url": "https://exemplo.com/a.exe"})");
  std::optional<UpdateDialog*> done;
  // Replaces the source and the callback for the overload that takes nothing but the window.
  set_startup_check(
      StartupCheck{source(server->url(MANIFEST)), [&done](UpdateDialog* shown) { done = shown; }});
  checar_e_mostrar(&master);  // as the main window's timer calls it
  // Reset while the check may still be running: it must already have taken what it needs. Left in
  // place, the setting would reach later tests with a callback into a variable that no longer
  // exists.
  set_startup_check(std::nullopt);
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.has_value(); }, 30000));
  ASSERT_NE(*done, nullptr);
  EXPECT_EQ((*done)->info().url, QStringLiteral("https://exemplo.com/a.exe"));
}

TEST_F(CheckAndShowTest, StoppedServerShowsNothing) {
  QString url;
  {
    // The server lives in this block only, while its address is copied out, so the check goes to a
    // port that did exist.
    const auto server = serving("{}");
    url = server->url(MANIFEST);
  }  // stopped: nothing listens on its port any more
  const QList<QWidget*> before = visible_windows();
  const auto done = check(&master, url);
  // The callback has to come even when the connection fails; otherwise a caller waiting for it
  // would hang until its timeout.
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(*done, nullptr);
  EXPECT_TRUE(master.findChildren<UpdateDialog*>().isEmpty());
  // The same windows as before, in the same order: the failure stays silent for the user.
  EXPECT_EQ(visible_windows(), before) << "no dialog and no message box";
}

TEST_F(CheckAndShowTest, ResultArrivingAfterTheWindowIsGoneIsDropped) {
  const auto server = serving(R"({"version": "1.2.0", "url": "https://exemplo.com/a.exe"})");
  // On the heap, so that it can be deleted while the check is under way.
  auto* window = new QWidget;
  window->show();
  std::optional<UpdateDialog*> done;
  checar_e_mostrar(window, source(server->url(MANIFEST)), recorder(),
                   [&done](UpdateDialog* shown) { done = shown; });
  delete window;  // before the UI thread ever runs the handed-over result
  // Waiting matters although no dialog is expected: the callback writes to a local variable, which
  // must still exist when the result arrives.
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.has_value(); }, 30000));
  // The callback still runs for a vanished window, with null, so the end of the check can be
  // noticed in this case too.
  EXPECT_EQ(*done, nullptr);
}

}  // namespace
}  // namespace cadrilumen::ui
