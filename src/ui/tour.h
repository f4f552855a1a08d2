// The first-use tour: a small borderless window in the main window's bottom-right corner that
// walks through the five sections, one step each, switching the main window to the section it
// talks about. Ending it in any way marks it as seen (tour.json), so it is offered only once;
// "Rever o tutorial" opens it again on request.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>

class QFrame;
class QLabel;
class QPushButton;

namespace cadrilumen::ui {

// One step: the section to show (a main-window section id), its title and its body text (two
// paragraphs separated by an empty line).
struct Passo {
  QString secao;
  QString titulo;
  QString texto;
};

// The six steps, in order; the first and the last both show "videos".
extern const std::array<Passo, 6> PASSOS;

// Shows a main-window section by id; supplied by the caller.
using SectionCallback = std::function<void(const QString& secao)>;

class Tour : public QWidget {
  Q_OBJECT

 public:
  static constexpr int LARGURA = 380;
  // Distance of the tour's bottom-right corner from the main window's.
  static constexpr int MARGEM = 28;

  // Builds the tour on step 1 for `master` (a top-level of its own, kept above it), calls
  // `on_secao` with the step's section and follows `master`'s moves and resizes through an
  // event filter, leaving `master`'s own handlers in place. Not shown yet. Throws
  // std::invalid_argument without a main window.
  Tour(QWidget* master, SectionCallback on_secao);
  ~Tour() override;

  // The current step, 0 to 5.
  int passo() const { return i_; }

  // Writes the counter, texts and buttons of the current step, asks the main window for its
  // section (a failure there is ignored) and places the tour again 10 ms later.
  void _render();
  // Puts the tour's bottom-right corner MARGEM px inside the main window's, never at a
  // negative screen position; the height follows the texts. Does nothing once the main window
  // is gone.
  void _reposicionar();
  // "Próximo": the next step; on the last step ("Começar a usar") ends the tour.
  void _avancar();
  // "Voltar": the previous step; nothing on the first.
  void _recuar();
  // Marks the tour as seen, stops following the main window, closes and deletes the tour.
  void _encerrar();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _build();

  int i_ = 0;
  QPointer<QWidget> master_;
  SectionCallback on_secao_;
  QFrame* frame_ = nullptr;
  QLabel* contador_ = nullptr;
  QLabel* titulo_ = nullptr;
  QLabel* texto_ = nullptr;
  QPushButton* voltar_ = nullptr;
  QPushButton* btn_ = nullptr;
};

// Opens the tour unless it was seen. A tour that cannot be opened is marked as seen, so it is
// not attempted at every start. Returns the shown tour, or nullptr; never throws.
Tour* abrir_se_primeira_vez(QWidget* master, SectionCallback on_secao);
// Opens the tour on step 1 whether or not it was seen, replacing one already open on `master`.
// Returns the shown tour, or nullptr when it cannot be opened; never throws.
Tour* abrir_sempre(QWidget* master, SectionCallback on_secao);

}  // namespace cadrilumen::ui
