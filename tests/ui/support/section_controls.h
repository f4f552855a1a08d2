// The controls of the main window's sections as the user and a screen reader reach them: by
// accessible name, or by object name where a control has no name of its own (header only; link
// cl_ui). A control that cannot be found is null, and the test fails where it uses it.
#pragma once

#include "ui/sections/config_section.h"
#include "ui/sections/frame_section.h"
#include "ui/sections/output_section.h"
#include "ui/sections/presets_card.h"
#include "ui/sections/videos_section.h"
#include "ui/sections/watermark_section.h"
#include "ui/widgets/basics.h"
#include "ui/widgets/framelib.h"
#include "ui/widgets/videolist.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <type_traits>

namespace cadrilumen::test {

// The first `T` inside `root` whose accessible name or object name is `name`; for a button, its
// text too, which a screen reader reads as its name.
template <class T>
T* named(const QObject& root, const QString& name) {
  for (T* child : root.findChildren<T*>()) {
    bool text = false;
    if constexpr (std::is_base_of_v<QAbstractButton, T>) {
      text = child->text() == name;
    }
    if (text || child->accessibleName() == name || child->objectName() == name) {
      return child;
    }
  }
  return nullptr;
}

// The first compound field `T` (PathRow, SliderField) inside `root` whose entry is named `label`.
template <class T>
T* field(const QObject& root, const QString& label) {
  for (T* child : root.findChildren<T*>()) {
    const auto* entry = child->template findChild<QLineEdit*>();
    if (entry != nullptr && entry->accessibleName() == label) {
      return child;
    }
  }
  return nullptr;
}

// The section `S` (`root` itself, or the one inside it).
template <class S>
S* section_of(const QWidget& root) {
  if (auto* self = qobject_cast<S*>(const_cast<QWidget*>(&root))) {
    return self;
  }
  return root.findChild<S*>();
}

// The "Configurações" section and its controls.
struct ConfigControls {
  ui::ConfigSection* section = nullptr;
  QLabel* ffmpeg_info = nullptr;
  ui::PathRow* ffmpeg_folder = nullptr;
  QPushButton* find_ffmpeg = nullptr;  // "Procurar de novo"
  QComboBox* encoder = nullptr;
  QLabel* encoder_info = nullptr;
  QPushButton* test_encoders = nullptr;  // "Testar encoders de novo"
  ui::SliderField* workers = nullptr;
  QCheckBox* live = nullptr;  // "Mostrar o vídeo rodando no preview"
  QLabel* config_path = nullptr;
};

inline ConfigControls config_controls(const QWidget& root) {
  ConfigControls c;
  c.section = section_of<ui::ConfigSection>(root);
  if (c.section == nullptr) {
    return c;
  }
  const QWidget& s = *c.section;
  c.ffmpeg_info = named<QLabel>(s, QStringLiteral("ffmpeg_info"));
  c.ffmpeg_folder = field<ui::PathRow>(s, QStringLiteral("Pasta dos binários (opcional)"));
  c.find_ffmpeg = named<QPushButton>(s, QStringLiteral("Procurar de novo"));
  c.encoder = named<QComboBox>(s, QStringLiteral("Encoder de vídeo"));
  c.encoder_info = named<QLabel>(s, QStringLiteral("encoder_info"));
  c.test_encoders = named<QPushButton>(s, QStringLiteral("Testar encoders de novo"));
  c.workers = field<ui::SliderField>(s, QStringLiteral("Renderizações simultâneas"));
  c.live = named<QCheckBox>(s, QStringLiteral("Mostrar o vídeo rodando no preview"));
  c.config_path = named<QLabel>(s, QStringLiteral("config_path"));
  return c;
}

// The presets card and its controls.
struct PresetsControls {
  ui::PresetsCard* section = nullptr;
  QComboBox* menu = nullptr;
  QPushButton* save = nullptr;    // "Salvar como…"
  QPushButton* remove = nullptr;  // "Excluir"
};

inline PresetsControls presets_controls(const QWidget& root) {
  PresetsControls c;
  c.section = section_of<ui::PresetsCard>(root);
  if (c.section == nullptr) {
    return c;
  }
  const QWidget& s = *c.section;
  c.menu = named<QComboBox>(s, QStringLiteral("Preset"));
  c.save = named<QPushButton>(s, QStringLiteral("Salvar como…"));
  c.remove = named<QPushButton>(s, QStringLiteral("Excluir"));
  return c;
}

// The "Vídeos" section and its controls.
struct VideosControls {
  ui::VideosSection* section = nullptr;
  ui::VideoList* list = nullptr;
  QPushButton* pick_files = nullptr;   // "Escolher arquivos"
  QPushButton* pick_folder = nullptr;  // "Carregar pasta"
};

inline VideosControls videos_controls(const QWidget& root) {
  VideosControls c;
  c.section = section_of<ui::VideosSection>(root);
  if (c.section == nullptr) {
    return c;
  }
  const QWidget& s = *c.section;
  c.list = s.findChild<ui::VideoList*>();
  c.pick_files = named<QPushButton>(s, QStringLiteral("Escolher arquivos"));
  c.pick_folder = named<QPushButton>(s, QStringLiteral("Carregar pasta"));
  return c;
}

// The "Vídeos" section itself, for the input root, its scans and its workers.
inline ui::VideosSection& videos_section(const QWidget& root) {
  return *section_of<ui::VideosSection>(root);
}

// The "Moldura" section and its controls.
struct FrameControls {
  ui::FrameSection* section = nullptr;
  ui::FrameLibrary* library = nullptr;
  ui::PathRow* frame = nullptr;  // "Ou uma imagem sua (PNG, GIF, captura)"
  ui::SliderField* width = nullptr;
  ui::SliderField* height = nullptr;
  ui::SliderField* x = nullptr;
  ui::SliderField* y = nullptr;
  QCheckBox* cut = nullptr;  // "Recortar a janela na moldura"
  QPushButton* detect = nullptr;
  QPushButton* center = nullptr;
  QLabel* warning = nullptr;
};

inline FrameControls frame_controls(const QWidget& root) {
  FrameControls c;
  c.section = section_of<ui::FrameSection>(root);
  if (c.section == nullptr) {
    return c;
  }
  const QWidget& s = *c.section;
  c.library = s.findChild<ui::FrameLibrary*>();
  c.frame = field<ui::PathRow>(s, QStringLiteral("Ou uma imagem sua (PNG, GIF, captura)"));
  c.width = field<ui::SliderField>(s, QStringLiteral("Largura"));
  c.height = field<ui::SliderField>(s, QStringLiteral("Altura"));
  c.x = field<ui::SliderField>(s, QStringLiteral("Offset X"));
  c.y = field<ui::SliderField>(s, QStringLiteral("Offset Y"));
  c.cut = named<QCheckBox>(s, QStringLiteral("Recortar a janela na moldura"));
  c.detect = named<QPushButton>(s, QStringLiteral("Detectar janela"));
  c.center = named<QPushButton>(s, QStringLiteral("Centralizar"));
  c.warning = named<QLabel>(s, QStringLiteral("tpl_warning"));
  return c;
}

// The "Moldura" section itself, for what it tells beyond its controls (canvas, rectangle).
inline ui::FrameSection& frame_section(const QWidget& root) {
  return *section_of<ui::FrameSection>(root);
}

// The "Saída" section and its controls.
struct OutputControls {
  ui::OutputSection* section = nullptr;
  ui::PathRow* folder = nullptr;
  QPushButton* open = nullptr;  // "Abrir pasta de saída"
  ui::SliderField* crf = nullptr;
  QComboBox* speed = nullptr;
  QCheckBox* session = nullptr;  // "Criar uma pasta para cada edição"
  QCheckBox* skip = nullptr;     // "Pular arquivos que já existem na saída"
};

inline OutputControls output_controls(const QWidget& root) {
  OutputControls c;
  c.section = section_of<ui::OutputSection>(root);
  if (c.section == nullptr) {
    return c;
  }
  const QWidget& s = *c.section;
  c.folder = field<ui::PathRow>(s, QStringLiteral("Onde salvar os vídeos editados"));
  c.open = named<QPushButton>(s, QStringLiteral("Abrir pasta de saída"));
  c.crf = field<ui::SliderField>(s, QStringLiteral("Qualidade (CRF — menor = melhor)"));
  c.speed = named<QComboBox>(s, QStringLiteral("Velocidade"));
  c.session = named<QCheckBox>(s, QStringLiteral("Criar uma pasta para cada edição"));
  c.skip = named<QCheckBox>(s, QStringLiteral("Pular arquivos que já existem na saída"));
  return c;
}

// The "Marca d'água" section and its controls.
struct WatermarkControls {
  ui::WatermarkSection* section = nullptr;
  QCheckBox* on = nullptr;  // "Aplicar marca d'água"
  QWidget* body = nullptr;
  QPushButton* kind_image = nullptr;
  QPushButton* kind_text = nullptr;
  ui::PathRow* image = nullptr;
  QWidget* text_wrap = nullptr;
  QLineEdit* text = nullptr;
  QComboBox* position = nullptr;
  ui::SliderField* opacity = nullptr;
  ui::SliderField* scale = nullptr;
  ui::SliderField* rotation = nullptr;
  QCheckBox* over = nullptr;  // "Deixar a marca por cima da moldura"
};

inline WatermarkControls watermark_controls(const QWidget& root) {
  WatermarkControls c;
  c.section = section_of<ui::WatermarkSection>(root);
  if (c.section == nullptr) {
    return c;
  }
  const QWidget& s = *c.section;
  c.on = named<QCheckBox>(s, QStringLiteral("Aplicar marca d'água"));
  c.body = named<QWidget>(s, QStringLiteral("wm_body"));
  c.kind_image = named<QPushButton>(s, QStringLiteral("wm_kind_image"));
  c.kind_text = named<QPushButton>(s, QStringLiteral("wm_kind_text"));
  c.image = field<ui::PathRow>(s, QStringLiteral("Imagem da marca (PNG ou GIF animado)"));
  c.text_wrap = named<QWidget>(s, QStringLiteral("wm_text_wrap"));
  c.text = named<QLineEdit>(s, QStringLiteral("Texto da marca"));
  c.position = named<QComboBox>(s, QStringLiteral("Posição"));
  c.opacity = field<ui::SliderField>(s, QStringLiteral("Opacidade"));
  c.scale = field<ui::SliderField>(s, QStringLiteral("Escala"));
  c.rotation = field<ui::SliderField>(s, QStringLiteral("Rotação"));
  c.over = named<QCheckBox>(s, QStringLiteral("Deixar a marca por cima da moldura"));
  return c;
}

}  // namespace cadrilumen::test

namespace cadrilumen::ui {

// Stands in for a tool search's outcome: the tools the window's sections use, set or cleared
// without running one.
struct ConfigProbe {
  static std::optional<FFmpegTools>& tools(const QWidget& root) {
    return test::section_of<ConfigSection>(root)->tools_;
  }
};

// What the videos section remembers, set from outside: no input root yet, no sample still asked.
struct VideosProbe {
  static std::optional<QString>& input_root(const QWidget& root) {
    return test::section_of<VideosSection>(root)->input_root_;
  }
  static std::optional<QString>& sample_source(const QWidget& root) {
    return test::section_of<VideosSection>(root)->sample_frame_src_;
  }
};

}  // namespace cadrilumen::ui
