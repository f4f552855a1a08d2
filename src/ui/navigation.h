// The navigation bar's items: the five sections of the main window in their order.
#pragma once

#include <QString>

#include <vector>

namespace cadrilumen::ui {

// A navigation item: section id, icon glyph, label (also the section's title).
struct Secao {
  QString id;
  QString icone;
  QString rotulo;
};
// The five sections in navigation order.
inline const std::vector<Secao> SECOES = {
    {QStringLiteral("videos"), QStringLiteral("▦"), QStringLiteral("Vídeos")},
    {QStringLiteral("moldura"), QStringLiteral("◲"), QStringLiteral("Moldura")},
    {QStringLiteral("marca"), QStringLiteral("◈"), QStringLiteral("Marca d'água")},
    {QStringLiteral("saida"), QStringLiteral("▼"), QStringLiteral("Saída")},
    {QStringLiteral("config"), QStringLiteral("⚙"), QStringLiteral("Configurações")},
};

}  // namespace cadrilumen::ui
