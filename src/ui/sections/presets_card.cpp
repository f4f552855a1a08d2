// The presets card: the menu of stored presets and their saving and removal.
#include "ui/sections/presets_card.h"

#include "settings/presets.h"
#include "settings/settings.h"
#include "theme/theme.h"
#include "ui/dialogs.h"
#include "ui/widgets/askname.h"
#include "ui/widgets/basics.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <optional>

namespace cadrilumen::ui {

// The menu starts with NO_PRESET alone; the stored names arrive with _refresh_presets. Choosing a
// preset and asking to save are passed on as signals, while deletion is carried out by the card
// itself.
PresetsCard::PresetsCard(QWidget* parent) : QWidget(parent) {
  Card* card = add_card(this, QStringLiteral("Preset"),
                        QStringLiteral("Salva suas configurações de moldura, marca e qualidade."));
  // The section's layout sizes the card for a one-line subtitle, which squeezes the second line
  // and the buttons; the subtitle asks for the height of its wrapped text.
  if (auto* subtitle = card->findChild<QLabel*>(QStringLiteral("card_subtitle"))) {
    // The style must be applied before measuring, since it can change the font and with it the
    // wrapped height. The maximum width stands in for the real one, which is not settled until the
    // layout has run.
    subtitle->ensurePolished();
    subtitle->setMinimumHeight(subtitle->heightForWidth(subtitle->maximumWidth()));
  }
  QVBoxLayout* body = card->body_layout();
  body->setSpacing(0);

  preset_menu_ = new QComboBox(card->body());
  preset_menu_->setObjectName(QStringLiteral("preset_menu"));
  preset_menu_->setAccessibleName(QStringLiteral("Preset"));
  preset_menu_->addItem(NO_PRESET);
  preset_menu_->setFixedHeight(30);
  // activated fires when the user picks an item, including the one already shown, so choosing the
  // current preset again applies it again. Changes made from code do not fire it.
  connect(preset_menu_, &QComboBox::activated, this,
          [this](int index) { _on_menu_choice(preset_menu_->itemText(index)); });
  body->addWidget(preset_menu_);
  body->addSpacing(8);

  auto* buttons = new QWidget(card->body());
  theme::set_role(buttons, theme::Role::Row);
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  auto* save_as = new QPushButton(QStringLiteral("Salvar como…"), buttons);
  save_as->setObjectName(QStringLiteral("btn_save_preset"));
  theme::set_role(save_as, theme::Role::Soft);
  save_as->setFixedHeight(28);
  save_as->setCursor(Qt::PointingHandCursor);
  // The card does not hold the current settings, so it asks for them: _save_preset receives them
  // as its argument.
  connect(save_as, &QPushButton::clicked, this, [this] { emit saveRequested(); });
  row->addWidget(save_as, 1);
  btn_del_preset_ = new QPushButton(QStringLiteral("Excluir"), buttons);
  btn_del_preset_->setObjectName(QStringLiteral("btn_del_preset"));
  btn_del_preset_->setProperty("destructive", true);
  btn_del_preset_->setFixedSize(88, 28);
  btn_del_preset_->setCursor(Qt::PointingHandCursor);
  btn_del_preset_->setEnabled(false);
  connect(btn_del_preset_, &QPushButton::clicked, this, [this] { _delete_preset(); });
  row->addWidget(btn_del_preset_);
  body->addWidget(buttons);
  redirect_wheel(preset_menu_);
}

// Rebuilds the menu from the stored names and selects `select` if it is among them, otherwise
// NO_PRESET. With "A" and "B" stored, "B" is selected and can be deleted, while "C" falls back to
// NO_PRESET and disables the button. presetChosen is not emitted, so a refresh never applies a
// preset.
void PresetsCard::_refresh_presets(const QString& select) {
  const QStringList names = preset_names();
  {
    // Clearing and refilling move the current index several times; the blocker keeps listeners
    // from seeing a half-filled menu.
    const QSignalBlocker quiet(preset_menu_);
    preset_menu_->clear();
    preset_menu_->addItem(NO_PRESET);
    preset_menu_->addItems(names);
    preset_menu_->setCurrentText(names.contains(select) ? select : NO_PRESET);
  }
  btn_del_preset_->setEnabled(preset_menu_->currentText() != NO_PRESET);
}

// Picking NO_PRESET only disables deletion: nothing is emitted, so the settings in use stay as
// they are.
void PresetsCard::_on_menu_choice(const QString& name) {
  btn_del_preset_->setEnabled(name != NO_PRESET);
  if (name != NO_PRESET) {
    emit presetChosen(name);
  }
}

void PresetsCard::_save_preset(const AppSettings& current) {
  AskName dialog(this, QStringLiteral("Salvar preset"), QStringLiteral("Nome do preset:"));
  const std::optional<QString> answer = dialog.get_input();
  // A dialog closed without an answer and a name made of blanks both become the empty string and
  // end the save silently.
  const QString name = answer.value_or(QString()).trimmed();
  if (name.isEmpty()) {
    return;
  }
  // The menu tells its entries apart by text, so a preset with this name would be taken for the
  // "none" entry and could be neither chosen nor deleted.
  if (name == NO_PRESET) {
    warning_box(this, QStringLiteral("Preset"), QStringLiteral("Esse nome é reservado."));
    return;
  }
  // The question appears only when the name is already stored; declining it leaves the stored
  // preset untouched.
  if (load_presets().contains(name.toStdString()) &&
      !ask_yes_no(this, QStringLiteral("Preset"),
                  QStringLiteral("Já existe um preset chamado '%1'.\nSubstituir?").arg(name))) {
    return;
  }
  // Both placeholders are filled by one arg call, so a preset name that itself contains "%2" is
  // shown literally.
  if (!save_preset(name, current)) {
    // The menu stays as it was: the preset is not there to pick.
    const QString text =
        QStringLiteral("Não consegui salvar o preset '%1': não foi possível gravar %2.")
            .arg(name, QDir::toNativeSeparators(PRESETS_FILE()));
    emit logged(text, QStringLiteral("error"));
    error_box(this, QStringLiteral("Preset"), text);
    return;
  }
  // The new preset becomes the selected one without being applied, as its values are the ones just
  // passed in.
  _refresh_presets(name);
  emit logged(QStringLiteral("preset '%1' salvo.").arg(name), QStringLiteral("ok"));
}

void PresetsCard::_delete_preset() {
  const QString name = preset_menu_->currentText();
  // The button is disabled for this entry; the check keeps the rule here as well, whatever the
  // caller.
  if (name == NO_PRESET) {
    return;
  }
  if (!ask_yes_no(this, QStringLiteral("Excluir preset"),
                  QStringLiteral("Excluir o preset '%1'?").arg(name))) {
    return;
  }
  // `name` was copied from the menu beforehand, so it is still valid for the log line after the
  // refresh has emptied and refilled the menu.
  delete_preset(name);
  _refresh_presets();
  emit logged(QStringLiteral("preset '%1' excluído.").arg(name), QStringLiteral("warn"));
}

}  // namespace cadrilumen::ui
