// The guided tour's "seen" mark, kept in tour.json apart from the settings so that resetting
// the settings does not bring the tour back.
#pragma once

#include <QString>

namespace cadrilumen {

QString TOUR_FILE();

// True when tour.json holds an object whose "visto" is true-like (true, a non-zero number, a
// non-empty text, list or object); a missing or malformed file means not seen.
bool ja_viu();
// Writes {"visto": true}; a failure leaves the tour to be offered again at the next start.
void marcar_visto();

}  // namespace cadrilumen
