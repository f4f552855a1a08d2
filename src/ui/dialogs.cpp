/*
 * Builds each message box through one shared routine that shortens long text, makes long words
 * wrappable and runs the box modally, so the public functions differ only in icon, buttons and how
 * they read the answer. Button labels depend on whether a Qt translation is active when the box is
 * built, so the translation has to be installed before the first box opens.
 */
#include "ui/dialogs.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

#include <utility>

namespace cadrilumen::ui {

namespace {

const QString QT_TRANSLATION = QStringLiteral("qtbase_pt_BR.qm");

constexpr int LONG_WORD = 24;
constexpr QChar ZERO_WIDTH_SPACE(0x200B);
// What a box shows of a longer text; the rest is under its details.
constexpr qsizetype BOX_LINES = 15;
constexpr qsizetype BOX_CHARACTERS = 1200;

// Returns the standard button pressed, or `escape` when the box is dismissed by Escape or its
// close button.
int run_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
            QMessageBox::StandardButtons buttons, QMessageBox::StandardButton escape) {
  QString shown = text;
  const QStringList lines = text.split(QLatin1Char('\n'));
  if (lines.size() > BOX_LINES || text.size() > BOX_CHARACTERS) {
    // Lines are cut first, then characters: 40 short lines keep 15, while three lines of 500
    // characters are cut at 1200. Exactly 15 lines within 1200 characters stay whole.
    shown = lines.mid(0, BOX_LINES).join(QLatin1Char('\n')).left(BOX_CHARACTERS) +
            QStringLiteral("\n…");
  }
  QMessageBox box(icon, title, breakable(shown), buttons, parent);
  // Otherwise Qt could take a name containing tags for rich text.
  box.setTextFormat(Qt::PlainText);
  if (shown != text) {
    // The details get the original text, without the zero-width spaces, so a path copied from
    // there stays exact.
    box.setDetailedText(text);
  }
  box.setEscapeButton(escape);
  portuguese_buttons(box);
  return box.exec();
}

}  // namespace

QString breakable(const QString& text) {
  QString out;
  // Room for the most breaks possible: 50 characters without a space get two, after the 24th and
  // the 48th.
  out.reserve(text.size() + text.size() / LONG_WORD);
  int run = 0;
  for (const QChar character : text) {
    run = character.isSpace() ? 0 : run + 1;
    out.append(character);
    // A high surrogate waits for its other half, so a break never splits a character in two.
    if (run >= LONG_WORD && !character.isHighSurrogate()) {
      out.append(ZERO_WIDTH_SPACE);
      run = 0;
    }
  }
  return out;
}

QStringList translation_dirs() {
  return {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
          QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

bool install_qt_translations(QCoreApplication& app) {
  for (const QString& dir : translation_dirs()) {
    // Installing does not transfer ownership; the application as parent keeps the translator
    // alive.
    auto* translator = new QTranslator(&app);
    if (translator->load(QDir(dir).filePath(QT_TRANSLATION))) {
      QCoreApplication::installTranslator(translator);
      return true;
    }
    delete translator;
  }
  return false;
}

// Without a matching translation, translate() returns the source text unchanged.
bool qt_speaks_portuguese() {
  // The context and source text of Qt's own "Yes" button.
  return QCoreApplication::translate("QPlatformTheme", "&Yes") != QLatin1String("&Yes");
}

void portuguese_buttons(QMessageBox& box) {
  if (qt_speaks_portuguese()) {
    return;
  }
  const std::pair<QMessageBox::StandardButton, QString> texts[] = {
      {QMessageBox::Yes, QStringLiteral("Sim")},
      {QMessageBox::No, QStringLiteral("Não")},
      {QMessageBox::Cancel, QStringLiteral("Cancelar")},
      {QMessageBox::Ok, QStringLiteral("OK")},
  };
  for (const auto& [which, text] : texts) {
    // Null for a button the box lacks, so one table serves every box.
    if (QAbstractButton* button = box.button(which)) {
      button->setText(text);
    }
  }
}

void info_box(QWidget* parent, const QString& title, const QString& text) {
  run_box(parent, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void warning_box(QWidget* parent, const QString& title, const QString& text) {
  run_box(parent, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void error_box(QWidget* parent, const QString& title, const QString& text) {
  run_box(parent, QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
  return run_box(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                 QMessageBox::No) == QMessageBox::Yes;
}

Answer ask_yes_no_cancel(QWidget* parent, const QString& title, const QString& text) {
  switch (run_box(parent, QMessageBox::Question, title, text,
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel)) {
    case QMessageBox::Yes:
      return Answer::Yes;
    case QMessageBox::No:
      return Answer::No;
    // Cancel, Escape and closing the box all end here.
    default:
      return Answer::Cancel;
  }
}

}  // namespace cadrilumen::ui
