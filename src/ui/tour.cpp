/*
 * Shows a guided tour in a frameless card at the main window's bottom right corner, one entry of
 * PASSOS at a time. tour_open::preparar builds the card and mostrar starts it; from there the
 * buttons move the index i_ and _render refills the same labels and asks for the step's section.
 * The card is placed again after each step and whenever the main window moves or resizes. Closing,
 * skipping and finishing all end in _encerrar, which records the tour as seen and schedules the
 * card's deletion.
 */
#include "ui/tour.h"

#include "settings/tour_state.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace cadrilumen::ui {

// Each entry holds the section to open, the title and the text. The counter follows the array's
// size, but the numbers inside the titles are typed by hand and must be kept in step when an entry
// is added or moved. The last entry names "videos" again, so the tour ends where the work starts.
const std::array<Passo, 6> PASSOS = {{
    {QStringLiteral("videos"), QStringLiteral("1. Escolha a pasta dos vídeos"),
     QStringLiteral("Aponte para a pasta onde estão os vídeos baixados. O editor lê a pasta "
                    "inteira de uma vez — inclusive as subpastas, mantendo a organização na "
                    "saída.\n\n"
                    "Você marca quais quer processar; por padrão vêm todos selecionados.")},
    {QStringLiteral("moldura"), QStringLiteral("2. Aplique a moldura"),
     QStringLiteral("A moldura é uma imagem PNG que fica por cima do vídeo — aquela borda com o "
                    "nome do perfil, o print de comentário, o que você quiser.\n\n"
                    "O vídeo é encaixado dentro da área que você marca, sem esticar nem "
                    "distorcer: ele cobre a área inteira e o que passa das bordas é cortado.")},
    {QStringLiteral("marca"), QStringLiteral("3. Marca d'água (opcional)"),
     QStringLiteral("Um @ ou logo por cima de tudo, com posição e transparência que você "
                    "escolhe.\n\n"
                    "Serve para dificultar o reuso do seu vídeo por terceiros — e some do "
                    "resultado se você deixar em branco.")},
    {QStringLiteral("saida"), QStringLiteral("4. Defina a saída"),
     QStringLiteral("Escolha a pasta onde os vídeos prontos vão parar e a qualidade.\n\n"
                    "Qualidade mais alta gera arquivo maior e demora mais. Para Reels, o padrão "
                    "já entrega bem — mexer aqui raramente compensa.")},
    {QStringLiteral("config"), QStringLiteral("5. Placa de vídeo e ffmpeg"),
     QStringLiteral("Se o programa achou sua placa de vídeo, o processamento fica bem mais "
                    "rápido. Dá para escolher manualmente se preferir.\n\n"
                    "É também onde você confere se o ffmpeg — o motor que faz o trabalho pesado "
                    "— está instalado.")},
    {QStringLiteral("videos"), QStringLiteral("Pronto para começar"),
     QStringLiteral("Volte em Vídeos, selecione o que quer processar e clique em Iniciar "
                    "Renderização. O progresso aparece na direita, com vários vídeos ao mesmo "
                    "tempo (Renderizações simultâneas, nas Configurações).\n\n"
                    "Suas escolhas ficam lembradas para a próxima vez; para guardar uma "
                    "combinação com nome, salve um preset.")},
}};

namespace {

constexpr int SIDE = 18;
constexpr int TOP = 16;
// The frame's 1 px border already insets its contents; the margins add the rest.
constexpr int BORDER = 1;
// Title and body wrap at this width, a little inside the 344 px between the side margins.
constexpr int WRAP = Tour::LARGURA - 40;
// The card's width cancels out: 40 - 2 * 18 leaves 4 px, given to the title and body as a right
// margin.
constexpr int WRAP_SLACK = Tour::LARGURA - 2 * SIDE - WRAP;
constexpr int GAP = 8;
// Used only when the layout reports no usable height.
constexpr int FALLBACK_HEIGHT = 260;
constexpr int REPLACE_DELAY_MS = 10;

// Plain text format keeps Qt from reading a label's content as markup.
QLabel* text_label(const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

QPushButton* button(const char* name, const QString& text, const QString& accessible,
                    QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QLatin1String(name));
  b->setCursor(Qt::PointingHandCursor);
  b->setAccessibleName(accessible);
  return b;
}

}  // namespace

Tour::Tour(QWidget* master)
    : QWidget(master, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      master_(master) {
  // QWidget itself accepts a null parent, so the check can wait until here; preparar turns the
  // exception into a null result.
  if (master == nullptr) {
    throw std::invalid_argument("the tour needs a main window");
  }
  setObjectName(QStringLiteral("tour"));
  setAttribute(Qt::WA_StyledBackground);
  setAccessibleName(QStringLiteral("Tutorial"));
  setFixedWidth(LARGURA);
  _build();
  // Installed after _build because a move of the main window leads straight to _reposicionar,
  // which needs the frame and the layout.
  master->installEventFilter(this);
}

Tour::~Tour() {
  if (master_) {
    master_->removeEventFilter(this);
  }
}

// Restarts at the first step. Rendering comes before show(), so the card first appears with its
// text and place already set.
void Tour::iniciar() {
  i_ = 0;
  _render();
  show();
}

void Tour::_build() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  frame_ = new QFrame(this);
  QFrame* const frame = frame_;
  frame->setObjectName(QStringLiteral("tour_frame"));
  outer->addWidget(frame);

  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(SIDE - BORDER, TOP - BORDER, SIDE - BORDER, TOP - BORDER);
  column->setSpacing(0);

  auto* top = new QHBoxLayout;
  top->setSpacing(0);
  contador_ = text_label("tour_contador", frame);
  auto* fechar =
      button("tour_fechar", QStringLiteral("✕"), QStringLiteral("Fechar tutorial"), frame);
  connect(fechar, &QPushButton::clicked, this, [this] { _encerrar(); });
  top->addWidget(contador_, 0, Qt::AlignVCenter);
  top->addStretch(1);
  top->addWidget(fechar, 0, Qt::AlignVCenter);
  column->addLayout(top);

  column->addSpacing(GAP);
  titulo_ = text_label("tour_titulo", frame);
  titulo_->setWordWrap(true);
  titulo_->setContentsMargins(0, 0, WRAP_SLACK, 0);
  column->addWidget(titulo_);

  column->addSpacing(GAP);
  texto_ = text_label("tour_texto", frame);
  texto_->setWordWrap(true);
  texto_->setContentsMargins(0, 0, WRAP_SLACK, 0);
  column->addWidget(texto_);

  column->addSpacing(TOP);
  auto* row = new QHBoxLayout;
  row->setSpacing(GAP);
  auto* pular = button("tour_pular", QStringLiteral("Pular tutorial"),
                       QStringLiteral("Pular tutorial"), frame);
  connect(pular, &QPushButton::clicked, this, [this] { _encerrar(); });
  voltar_ = button("tour_voltar", QStringLiteral("Voltar"), QStringLiteral("Voltar"), frame);
  // At least the given widths; wider when a font's text needs more, never cut off.
  voltar_->setMinimumWidth(80);
  voltar_->setFixedHeight(34);
  connect(voltar_, &QPushButton::clicked, this, [this] { _recuar(); });
  // Created without text: _render names it for each step, for the screen reader as well.
  btn_ = button("tour_btn", QString(), QString(), frame);
  btn_->setProperty("accent", true);
  btn_->setMinimumWidth(110);
  btn_->setFixedHeight(34);
  btn_->setDefault(true);
  connect(btn_, &QPushButton::clicked, this, [this] { _avancar(); });
  row->addWidget(pular, 0, Qt::AlignVCenter);
  row->addStretch(1);
  row->addWidget(voltar_);
  row->addWidget(btn_);
  column->addLayout(row);
}

void Tour::_render() {
  const Passo& step = PASSOS[static_cast<std::size_t>(i_)];
  // With six steps, i_ = 5 is the last: the counter reads "PASSO 6 DE 6" and the button "Começar a
  // usar".
  const bool last = i_ + 1 == static_cast<int>(PASSOS.size());
  contador_->setText(QStringLiteral("PASSO %1 DE %2").arg(i_ + 1).arg(PASSOS.size()));
  titulo_->setText(step.titulo);
  texto_->setText(step.texto);
  btn_->setText(last ? QStringLiteral("Começar a usar") : QStringLiteral("Próximo"));
  btn_->setAccessibleName(btn_->text());
  voltar_->setVisible(i_ > 0);
  try {
    // A directly connected slot runs inside the emit, so what it throws would otherwise leave
    // _render before the card is placed.
    emit sectionRequested(step.secao);
  } catch (...) {
    // The main window stays on its section; the tour goes on.
  }
  // Placed at once for the new text, and again once pending layout work has run.
  _reposicionar();
  // With the tour as context object, the timer is dropped if the card is deleted before it fires.
  QTimer::singleShot(REPLACE_DELAY_MS, Qt::PreciseTimer, this, [this] { _reposicionar(); });
}

void Tour::_reposicionar() {
  try {
    if (!master_) {
      return;
    }
    // Pending layout work first, so that the height below is that of the current texts.
    ensurePolished();
    // The inner frame goes first, since its new size feeds the outer layout activated below.
    QCoreApplication::sendPostedEvents(frame_, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(this, QEvent::LayoutRequest);
    QLayout* const box = layout();
    box->activate();
    // Wrapped labels make the height depend on the width, so it is asked for at the card's fixed
    // width; a plain size hint could assume another.
    int height = box->hasHeightForWidth() ? box->totalHeightForWidth(LARGURA) : sizeHint().height();
    if (height <= 0) {
      height = FALLBACK_HEIGHT;
    }
    // Global coordinates are needed because the card is a window of its own. For a main window at
    // y = 50, 800 px high, and a card of 300 px, y becomes 50 + 800 - 300 = 550, less MARGEM.
    const QPoint origin = master_->mapToGlobal(QPoint(0, 0));
    const int x = origin.x() + master_->width() - LARGURA - MARGEM;
    const int y = origin.y() + master_->height() - height - MARGEM;
    resize(LARGURA, height);
    move(std::max(0, x), std::max(0, y));
  } catch (...) {
    // Left where it is.
  }
}

void Tour::_avancar() {
  // On the last step the same button ends the tour, which keeps i_ a valid index into PASSOS.
  if (i_ + 1 >= static_cast<int>(PASSOS.size())) {
    _encerrar();
    return;
  }
  ++i_;
  _render();
}

void Tour::_recuar() {
  if (i_ > 0) {
    --i_;
    _render();
  }
}

// Removes the filter at once because the object lives on until the event loop runs. Deletion is
// deferred since this is called from a click of one of the card's own buttons, which an immediate
// delete would destroy in the middle of its signal.
void Tour::_encerrar() {
  marcar_visto();
  if (master_) {
    master_->removeEventFilter(this);
  }
  close();
  deleteLater();
}

bool Tour::eventFilter(QObject* watched, QEvent* event) {
  if (watched == master_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
    _reposicionar();
  }
  return false;  // the main window handles its own event as always
}

namespace tour_open {

namespace {

// A tour that cannot be opened at first start is not attempted at every start.
void gave_up(Quando quando) {
  // Only the automatic opening is recorded as seen after a failure; on other occasions the record
  // stays as it was.
  if (quando != Quando::SePrimeiraVez) {
    return;
  }
  try {
    marcar_visto();
  } catch (...) {
    // Offered again at the next start.
  }
}

}  // namespace

// Builds the tour without showing it. Null means that it was already seen, on the first-time
// occasion, or that it could not be built.
Tour* preparar(QWidget* master, Quando quando) {
  try {
    if (quando == Quando::SePrimeiraVez && ja_viu()) {
      return nullptr;
    }
    if (master != nullptr) {
      // Keeps to one tour per main window. An earlier one is deleted at once, even if its deferred
      // deletion is still pending, so pointers to it from previous calls become invalid.
      // findChildren returns a separate list, so deleting while looping over it is fine.
      for (Tour* open : master->findChildren<Tour*>(Qt::FindDirectChildrenOnly)) {
        delete open;
      }
    }
    return new Tour(master);
  } catch (...) {
    gave_up(quando);
    return nullptr;
  }
}

// Starting is a separate call because iniciar emits the first sectionRequested at once: connect to
// the signal between preparar and this. The returned pointer doesn't pass ownership, as the tour
// deletes itself when it ends.
Tour* mostrar(Tour* tour, Quando quando) {
  if (tour == nullptr) {
    return nullptr;
  }
  try {
    tour->iniciar();
    return tour;
  } catch (...) {
    // A tour that failed to start is removed here, so the caller must not use the pointer it
    // passed in after a null result.
    delete tour;
    gave_up(quando);
    return nullptr;
  }
}

}  // namespace tour_open

}  // namespace cadrilumen::ui
