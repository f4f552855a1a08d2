// Screenshots of the common widgets on the dark background (build folder, screenshots/), with
// the pixels the style must give checked: rounded card corners, surfaces, the active row.
#include "modal.h"
#include "screenshot.h"
#include "theme/theme.h"
#include "ui/widgets/askname.h"
#include "ui/widgets/basics.h"
#include "ui/widgets/console.h"
#include "ui/widgets/sidebar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace cadrilumen;

namespace {

// Renders the widgets off screen, compares single pixels with theme colours and then saves the
// picture. Each test builds its widget, gives it a size, and grabs it into an image that has
// MARGIN pixels of background on each side. A point inside the widget therefore becomes an image
// point by adding MARGIN, and the grab and the lookups have to use the same value. The fixture
// puts the dark theme in place before a test body runs, so the widgets are built under it.
constexpr int MARGIN = 16;

QColor at(const QImage& image, int x, int y) {
  return image.pixelColor(x, y);
}

// The ASSERT leaves only this helper when no path comes back; the calling test carries on with its
// next line.
void expect_saved(QWidget& widget, const char* name) {
  const QString path = test::save_screenshot(widget, QString::fromLatin1(name), MARGIN);
  ASSERT_FALSE(path.isEmpty());
  EXPECT_TRUE(QFileInfo(path).size() > 0);
}

// The look every framed panel shares: a rounded corner showing the background, the 1-pixel
// border and the surface inside.
void expect_panel(const QImage& image, const QSize& size) {
  // Image point (16, 16) is the widget's own top-left pixel. The rounding cuts it off, so the
  // background shows there.
  EXPECT_EQ(at(image, MARGIN, MARGIN), QColor(theme::BG)) << "rounded corner";
  // The middle of the top edge lies far from both corners: a 440-pixel-wide card is sampled at x =
  // 16 + 220 = 236, on the border line itself.
  EXPECT_EQ(at(image, MARGIN + size.width() / 2, MARGIN), QColor(theme::BORDER));
  // Two pixels in from the left edge is just past the 1-pixel border, so the contents must leave
  // that strip unpainted.
  EXPECT_EQ(at(image, MARGIN + 2, MARGIN + size.height() / 2), QColor(theme::SURFACE));
}

}  // namespace

class Screenshots : public ::testing::Test {
 protected:
  void SetUp() override { test::use_dark_theme(); }
};

TEST_F(Screenshots, CardWithPathRowsAndSliderFields) {
  ui::Card card(nullptr, QStringLiteral("Saída"),
                QStringLiteral("Onde os vídeos prontos são gravados, numa subpasta por execução."));
  auto* folder = new ui::PathRow(card.body(), QStringLiteral("Pasta de saída"));
  folder->set(QStringLiteral("/home/ana/Vídeos/prontos"));
  auto* frame = new ui::PathRow(card.body(), QStringLiteral("Moldura"), ui::PathMode::File);
  auto* crf = new ui::SliderField(card.body(), QStringLiteral("Qualidade (CRF)"), 14, 32, 23);
  auto* angle = new ui::SliderField(card.body(), QStringLiteral("Rotação"), -45, 45, 15, 1, 0,
                                    QStringLiteral("°"));
  auto* scale = new ui::SliderField(card.body(), QStringLiteral("Escala"), 0.05, 1.0, 0.3, 0.05, 2);
  auto* menu = new QComboBox(card.body());
  menu->addItems({QStringLiteral("Rápido"), QStringLiteral("Equilibrado")});
  // The casts give the braced list one element type; without them the loop could not deduce it
  // from three different pointer types.
  for (QWidget* widget :
       {static_cast<QWidget*>(folder), static_cast<QWidget*>(frame), static_cast<QWidget*>(crf),
        static_cast<QWidget*>(angle), static_cast<QWidget*>(scale), static_cast<QWidget*>(menu)}) {
    card.body_layout()->addWidget(widget);
  }
  // The height hint depends on the rows, so it is read only after all six are in the layout.
  card.resize(440, card.sizeHint().height());
  const QImage image = test::grab_on_background(card, MARGIN);
  expect_panel(image, card.size());
  expect_saved(card, "card");
}

TEST_F(Screenshots, SidebarWithTheActiveRowMarked) {
  ui::Sidebar bar(
      nullptr, {{QStringLiteral("videos"), QStringLiteral("▦"), QStringLiteral("Vídeos")},
                {QStringLiteral("frame"), QStringLiteral("▢"), QStringLiteral("Moldura")},
                {QStringLiteral("watermark"), QStringLiteral("◈"), QStringLiteral("Marca d'água")},
                {QStringLiteral("output"), QStringLiteral("⇪"), QStringLiteral("Saída")},
                {QStringLiteral("config"), QStringLiteral("⚙"), QStringLiteral("Configuração")}});
  auto* console_button = new QPushButton(QStringLiteral("Console"), bar.footer());
  bar.footer()->layout()->addWidget(console_button);
  auto* version = new QLabel(QStringLiteral("v1.1.0"), bar.footer());
  theme::set_role(version, theme::Role::Hint);
  bar.footer()->layout()->addWidget(version);
  bar.select(QStringLiteral("frame"));
  bar.resize(ui::Sidebar::WIDTH, 560);
  const QImage image = test::grab_on_background(bar, MARGIN);
  // geometry() is relative to the row's parent. Shifting it by MARGIN gives image coordinates as
  // long as that parent starts at the bar's own origin.
  const QRect active = bar.row(QStringLiteral("frame"))->geometry().translated(MARGIN, MARGIN);
  const QRect idle = bar.row(QStringLiteral("output"))->geometry().translated(MARGIN, MARGIN);
  // One pixel in from the left, at mid-height, is the mark; the next two samples, near the top at
  // either end, must show the active fill.
  EXPECT_EQ(at(image, active.left() + 1, active.center().y()), QColor(theme::SIDEBAR_MARK));
  EXPECT_EQ(at(image, active.left() + 3, active.top() + 2), QColor(theme::SIDEBAR_ACTIVE));
  EXPECT_EQ(at(image, active.right() - 2, active.top() + 2), QColor(theme::SIDEBAR_ACTIVE));
  // The same kind of points on an idle row must show the plain sidebar colour, which rules out a
  // stray mark or fill.
  EXPECT_EQ(at(image, idle.left() + 1, idle.center().y()), QColor(theme::SIDEBAR));
  EXPECT_EQ(at(image, idle.right() - 2, idle.top() + 2), QColor(theme::SIDEBAR));
  const QRect footer = bar.footer()->geometry().translated(MARGIN, MARGIN);
  // QRect's right() and bottom() name the last pixel inside the rectangle, so this point still
  // belongs to the footer.
  EXPECT_EQ(at(image, footer.right(), footer.bottom()), QColor(theme::SIDEBAR))
      << "the footer is see-through";
  expect_saved(bar, "sidebar");
}

TEST_F(Screenshots, ConsoleWithEveryLevel) {
  // The clock handed in returns 14:32:07 on each call, so the picture does not change with the
  // time of the run.
  ui::LogConsole log(nullptr, 150, [] { return QTime(14, 32, 7); });
  log.write(QStringLiteral("ffmpeg 7.1 encontrado em /usr/bin/ffmpeg"));
  log.write(QStringLiteral("Codificador: NVIDIA NVENC (h264_nvenc)"), QStringLiteral("ok"));
  log.write(QStringLiteral("Iniciando: 3 vídeo(s) na fila."), QStringLiteral("accent"));
  log.write(QStringLiteral("NVENC falhou em clipe.mp4; tentando de novo com libx264."),
            QStringLiteral("warn"));
  // The line break inside one message checks an entry that spans two lines.
  log.write(QStringLiteral("Falhou: outro.mp4\nInvalid data found when processing input"),
            QStringLiteral("error"));
  log.resize(520, log.sizeHint().height());
  const QImage image = test::grab_on_background(log, MARGIN);
  expect_panel(image, log.size());
  expect_saved(log, "console");
}

TEST_F(Screenshots, ProgressPanelRunningAndFinished) {
  // The panel reads this variable through a reference, so assigning it moves time on without
  // waiting. Declared first, it also outlives the panel.
  double now = 0;
  ui::ProgressPanel panel(nullptr, [&] { return now; });
  panel.resize(520, panel.sizeHint().height());
  panel.begin(4);
  panel.set_progress(0.005, 0);
  expect_saved(panel, "progress_start");
  panel.set_current(QStringLiteral("tiktok_@ana/clipe de verão.mp4"), 2);
  now = 42;
  panel.set_progress(0.35, 1);
  const QImage running = test::grab_on_background(panel, MARGIN);
  expect_panel(running, panel.size());
  expect_saved(panel, "progress_running");
  // The counts 3 + 1 + 0 add up to the 4 given to begin. The second finish below is called on the
  // same panel and has to replace this result.
  panel.finish(3, 1, 0, 75.4);
  expect_saved(panel, "progress_failed");
  panel.finish(4, 0, 0, 130);
  expect_saved(panel, "progress_done");
}

TEST_F(Screenshots, NamePrompt) {
  QWidget master;
  master.resize(900, 640);
  master.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&master));
  ui::AskName dialog(&master, QStringLiteral("Nova renderização"),
                     QStringLiteral("Nome da subpasta desta execução, dentro da pasta de saída:"),
                     QStringLiteral("2026-12-21 14h32"), QStringLiteral("Iniciar"));
  QImage image;
  // The callback has to be registered before get_input, which returns only once the dialog is
  // closed; the reject inside the callback is what closes it.
  test::when_modal(dialog, [&] {
    image = test::grab_on_background(dialog, MARGIN);
    expect_saved(dialog, "askname");
    dialog.reject();
  });
  dialog.get_input();
  // The image is still null if the callback never ran, and the pixel lookups below need a real
  // one.
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(at(image, MARGIN + 2, MARGIN + 2), QColor(theme::SURFACE));
  const QRect ok = dialog.findChild<QPushButton*>(QStringLiteral("askname_ok"))->geometry();
  // Three pixels below the button's top edge the sample meets the fill, clear of the caption in
  // the middle.
  EXPECT_EQ(at(image, MARGIN + ok.center().x(), MARGIN + ok.top() + 3), QColor(theme::ACCENT));
}
