// The first-use tour: a small borderless window in the main window's bottom-right corner that
// walks through the five sections, one step each, switching the main window to the section it
// talks about. Ending it in any way marks it as seen (tour.json), so it is offered only once;
// "Rever o tutorial" opens it again on request.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <utility>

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

class Tour : public QWidget {
  Q_OBJECT

 public:
  static constexpr int LARGURA = 380;
  // Distance of the tour's bottom-right corner from the main window's.
  static constexpr int MARGEM = 28;

  // Builds the tour for `master` (a top-level of its own, kept above it) and follows
  // `master`'s moves and resizes through an event filter, leaving `master`'s own handlers in
  // place. Neither started nor shown: connect sectionRequested first, then iniciar(). Throws
  // std::invalid_argument without a main window.
  explicit Tour(QWidget* master);
  ~Tour() override;

  // Renders step 1, which asks for its section, and shows the tour.
  void iniciar();

  // The current step, 0 to 5.
  int passo() const { return i_; }

  // Writes the counter, texts and buttons of the current step, asks for its section through
  // sectionRequested (a receiver that throws is ignored) and places the tour again 10 ms later.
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

 signals:
  // The main window should show the section `secao` (a main-window section id).
  void sectionRequested(const QString& secao);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _build();

  int i_ = 0;
  QPointer<QWidget> master_;
  QFrame* frame_ = nullptr;
  QLabel* contador_ = nullptr;
  QLabel* titulo_ = nullptr;
  QLabel* texto_ = nullptr;
  QPushButton* voltar_ = nullptr;
  QPushButton* btn_ = nullptr;
};

namespace tour_open {

enum class Quando { SePrimeiraVez, Sempre };

// The two halves of an open, around the caller's connection: `preparar` replaces a tour already
// open on `master` and builds a new one (nullptr when it was seen or cannot be built), `mostrar`
// starts it (nullptr when that fails). A first-start tour that cannot be opened is marked as
// seen. Never throw.
Tour* preparar(QWidget* master, Quando quando);
Tour* mostrar(Tour* tour, Quando quando);

template <typename Receiver, typename Slot>
Tour* abrir(Quando quando, QWidget* master, const Receiver* receiver, Slot slot) {
  Tour* const tour = preparar(master, quando);
  if (tour != nullptr) {
    QObject::connect(tour, &Tour::sectionRequested, receiver, std::move(slot));
  }
  return mostrar(tour, quando);
}

}  // namespace tour_open

// Both open the tour on step 1 with its sectionRequested connected to `slot` of `receiver` (a
// member function or a functor, as in QObject::connect), so the receiver sees step 1's request
// before the tour is shown. Return the shown tour, or nullptr; never throw.

// Opens the tour unless it was seen. A tour that cannot be opened is marked as seen, so it is
// not attempted at every start.
template <typename Receiver, typename Slot>
Tour* abrir_se_primeira_vez(QWidget* master, const Receiver* receiver, Slot slot) {
  return tour_open::abrir(tour_open::Quando::SePrimeiraVez, master, receiver, std::move(slot));
}

// Opens the tour whether or not it was seen, replacing one already open on `master`.
template <typename Receiver, typename Slot>
Tour* abrir_sempre(QWidget* master, const Receiver* receiver, Slot slot) {
  return tour_open::abrir(tour_open::Quando::Sempre, master, receiver, std::move(slot));
}

}  // namespace cadrilumen::ui
