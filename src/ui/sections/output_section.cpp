// The output section's card and its handlers.
#include "ui/sections/output_section.h"

#include "run/run_plan.h"
#include "settings/settings.h"
#include "ui/dialogs.h"
#include "ui/widgets/basics.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace cadrilumen::ui {

// Control changes of the section's editable widgets end in _changed, which emits outputChanged
// unless syncing_ is set. The link button is apart from this: it goes to _open_output and alters
// no setting.
OutputSection::OutputSection(QWidget* parent) : QWidget(parent) {
  // Filling the speed menu moves its index: nothing the user did.
  const QScopedValueRollback building(syncing_, true);
  Card* card = add_card(this, QStringLiteral("Saída"));
  QVBoxLayout* body = card->body_layout();
  body->setSpacing(0);

  out_row_ =
      new PathRow(card->body(), QStringLiteral("Onde salvar os vídeos editados"), PathMode::Folder);
  connect(out_row_, &PathRow::committed, this, [this] { _changed(); });
  body->addWidget(out_row_);
  body->addSpacing(4);

  btn_open_output_ = new QPushButton(QStringLiteral("Abrir pasta de saída"), card->body());
  theme::set_role(btn_open_output_, theme::Role::Link);
  btn_open_output_->setFixedHeight(24);
  btn_open_output_->setCursor(Qt::PointingHandCursor);
  connect(btn_open_output_, &QPushButton::clicked, this, [this] { _open_output(); });
  body->addWidget(btn_open_output_, 0, Qt::AlignLeft);
  body->addSpacing(10);

  sl_crf_ = new SliderField(card->body(), QStringLiteral("Qualidade (CRF — menor = melhor)"),
                            CRF_MIN, CRF_MAX, 23);
  connect(sl_crf_, &SliderField::valueCommitted, this, [this] { _changed(); });
  body->addWidget(sl_crf_);
  body->addSpacing(10);

  auto* speed = new QWidget(card->body());
  theme::set_role(speed, theme::Role::Row);
  auto* speed_row = new QHBoxLayout(speed);
  speed_row->setContentsMargins(0, 0, 0, 0);
  auto* speed_label = new QLabel(QStringLiteral("Velocidade"), speed);
  theme::set_role(speed_label, theme::Role::Secondary);
  speed_row->addWidget(speed_label, 1);
  opt_preset_ = new QComboBox(speed);
  opt_preset_->setObjectName(QStringLiteral("opt_preset"));
  // The visible "Velocidade" text is a separate label, so the menu carries the same words itself
  // for screen readers.
  opt_preset_->setAccessibleName(QStringLiteral("Velocidade"));
  opt_preset_->addItems(PRESETS);
  opt_preset_->setCurrentText(QStringLiteral("fast"));
  opt_preset_->setFixedSize(140, 28);
  connect(opt_preset_, &QComboBox::currentIndexChanged, this, [this](int) { _changed(); });
  speed_row->addWidget(opt_preset_);
  body->addWidget(speed);
  body->addSpacing(10);

  chk_session_ = check_box(card->body(), QStringLiteral("Criar uma pasta para cada edição"), true);
  connect(chk_session_, &QCheckBox::toggled, this, [this] { _changed(); });
  body->addWidget(chk_session_);
  body->addSpacing(2);
  add_hint(body, card->body(),
           QStringLiteral("Cada renderização vai para uma subpasta própria (data e "
                          "hora, ou o nome que você escolher). Nada é "
                          "sobrescrito."));
  body->addSpacing(10);

  chk_skip_ =
      check_box(card->body(), QStringLiteral("Pular arquivos que já existem na saída"), true);
  connect(chk_skip_, &QCheckBox::toggled, this, [this] { _on_skip_change(); });
  body->addWidget(chk_skip_);
  redirect_wheel(opt_preset_);
}

// Ticking a box or moving the speed menu from code fires the same Qt signals as a click. With
// syncing_ set, _changed drops them, so restoring remembered settings is not reported as an edit
// by the user. The guard puts the earlier value back on leaving.
void OutputSection::load(const AppSettings& s) {
  const QScopedValueRollback guard(syncing_, true);
  out_row_->set(s.output_dir);
  sl_crf_->set(s.crf);
  // A menu that cannot be edited ignores text matching none of its items and would keep the speed
  // shown before, so the remembered value goes through speed_preset first.
  opt_preset_->setCurrentText(speed_preset(s.preset));
  chk_skip_->setChecked(s.skip_existing);
  chk_session_->setChecked(s.session_folder);
}

// Reads the controls back into the same five fields that load writes; a setting added to one needs
// its counterpart in the other, or it is lost between sessions.
void OutputSection::store(AppSettings& s) const {
  s.output_dir = out_row_->get();
  // The slider's value is cut to a whole CRF, not rounded: 23.9 is stored as 23.
  s.crf = static_cast<int>(std::trunc(sl_crf_->get()));
  s.preset = opt_preset_->currentText();
  s.skip_existing = chk_skip_->isChecked();
  s.session_folder = chk_session_->isChecked();
}

// Trims on reading only: the row keeps the text as typed, and store saves it that way too.
QString OutputSection::output_folder() const {
  return out_row_->get().trimmed();
}

bool OutputSection::session_folder() const {
  return chk_session_->isChecked();
}

bool OutputSection::skip_existing() const {
  return chk_skip_->isChecked();
}

// Once set_last_output has been called, its folder wins over the row, even if the user has typed
// another since. An empty path, a missing one or one that names a file ends in the information
// box.
void OutputSection::_open_output() {
  const QString folder = last_output_ ? *last_output_ : out_row_->get();
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    info_box(this, QStringLiteral("Pasta de saída"),
             QStringLiteral("A pasta de saída ainda não existe."));
    return;
  }
  // The path is made absolute because a relative one would not give a complete file URL. openUrl
  // returns false when the desktop could not hand the folder to a program, and that brings up the
  // error box.
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(folder).absoluteFilePath()))) {
    error_box(this, QStringLiteral("Pasta de saída"),
              QStringLiteral("Não consegui abrir:\n") +
                  QStringLiteral("nenhum gerenciador de arquivos abriu %1").arg(folder));
  }
}

void OutputSection::_on_skip_change() {
  _changed();
}

// The one place where outputChanged is emitted. Handlers for new controls should pass through
// here, otherwise load would announce its own writes as user changes.
void OutputSection::_changed() {
  if (!syncing_) {
    emit outputChanged();
  }
}

}  // namespace cadrilumen::ui
