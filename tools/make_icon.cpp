// make_icon OUT.ico: draws the window icon in the product's colours (a vertical frame with a play
// mark on the dark background) at 16, 32, 48 and 256 pixels and writes them as one Windows icon
// file. The small sizes are stored as 32-bit bitmaps, 256 as PNG, as Windows expects them.
// assets/icon.ico is this program's output: `cmake --build <build> --target icon` redraws it.
#include "theme/theme.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace cadrilumen;

QImage draw(int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const double s = size;
  const bool tiny = size <= 16;

  // The dark tile.
  QPainterPath tile;
  tile.addRoundedRect(QRectF(0, 0, s, s), s * 0.22, s * 0.22);
  p.fillPath(tile, QColor(theme::BG));
  if (size >= 32) {
    p.setPen(QPen(QColor(theme::BORDER_2), std::max(1.0, s / 64)));
    p.drawPath(tile);
  }

  // The vertical frame: an accent outline around the video's window.
  const double stroke = tiny ? 1.5 : std::max(2.0, s * 0.075);
  // Wider at 16 pixels, so the play mark keeps some room inside the outline.
  const double frame_w = tiny ? 0.62 : 0.5;
  const QRectF frame(s * (1 - frame_w) / 2, s * 0.11, s * frame_w, s * 0.78);
  p.setPen(QPen(QColor(theme::ACCENT), stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(QColor(theme::SURFACE_3));
  p.drawRoundedRect(frame.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2), s * 0.07,
                    s * 0.07);

  // The play mark in the second accent.
  const double mark = s * (tiny ? 0.3 : 0.24);
  const QPointF centre = frame.center() + QPointF(mark * 0.08, 0);
  QPainterPath play;
  play.moveTo(centre + QPointF(-mark * 0.4, -mark * 0.5));
  play.lineTo(centre + QPointF(mark * 0.55, 0));
  play.lineTo(centre + QPointF(-mark * 0.4, mark * 0.5));
  play.closeSubpath();
  p.setPen(Qt::NoPen);
  p.fillPath(play, QColor(theme::ACCENT_2));
  p.end();
  return image;
}

// A 32-bit device-independent bitmap as an icon entry holds it: the header with the doubled
// height, the rows bottom-up in BGRA, then the 1-bit mask (all visible; the alpha decides).
QByteArray bitmap_entry(const QImage& image) {
  const int w = image.width();
  const int h = image.height();
  const int mask_row = ((w + 31) / 32) * 4;
  QByteArray data(40, '\0');
  auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, data.data() + at); };
  auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, data.data() + at); };
  put32(0, 40);
  put32(4, static_cast<quint32>(w));
  put32(8, static_cast<quint32>(2 * h));
  put16(12, 1);
  put16(14, 32);
  put32(20, static_cast<quint32>(w * h * 4 + mask_row * h));
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      const QRgb px = image.pixel(x, y);
      const char bgra[4] = {static_cast<char>(qBlue(px)), static_cast<char>(qGreen(px)),
                            static_cast<char>(qRed(px)), static_cast<char>(qAlpha(px))};
      data.append(bgra, 4);
    }
  }
  data.append(QByteArray(mask_row * h, '\0'));
  return data;
}

QByteArray png_entry(const QImage& image) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return data;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "uso: make_icon SAIDA.ico\n");
    return 2;
  }
  const std::vector<int> sizes = {16, 32, 48, 256};
  std::vector<QByteArray> entries;
  for (int size : sizes) {
    const QImage image = draw(size);
    entries.push_back(size >= 256 ? png_entry(image) : bitmap_entry(image));
  }
  QByteArray ico(6, '\0');
  qToLittleEndian<quint16>(1, ico.data() + 2);
  qToLittleEndian<quint16>(static_cast<quint16>(sizes.size()), ico.data() + 4);
  quint32 offset = 6 + 16 * static_cast<quint32>(sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    QByteArray entry(16, '\0');
    entry[0] = static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i]);
    entry[1] = entry[0];
    qToLittleEndian<quint16>(1, entry.data() + 4);
    qToLittleEndian<quint16>(32, entry.data() + 6);
    qToLittleEndian<quint32>(static_cast<quint32>(entries[i].size()), entry.data() + 8);
    qToLittleEndian<quint32>(offset, entry.data() + 12);
    offset += static_cast<quint32>(entries[i].size());
    ico += entry;
  }
  for (const QByteArray& entry : entries) {
    ico += entry;
  }
  QFile out(QString::fromLocal8Bit(argv[1]));
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(ico) != ico.size()) {
    std::fprintf(stderr, "não consegui gravar %s\n", argv[1]);
    return 1;
  }
  return 0;
}
