// Once-per-start check for a newer version: the manifest version.json on the update server,
// fetched over verified HTTPS, and the one version the user chose to postpone.
#pragma once

#include "settings/json_file.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace cadrilumen {

// Seconds allowed for connecting and for each read.
inline constexpr int TIMEOUT = 8;

// The manifest's address: the build's update base address followed by /editor/version.json.
QString VERSION_URL();
// The postponed version, in the configuration folder.
QString ADIADO_FILE();

struct Atualizacao {
  QString versao;
  QString url;        // download address, always https://
  QStringList notas;  // at most six, none blank
  bool obrigatoria = false;

  bool operator==(const Atualizacao&) const = default;
};

// Where and how the manifest is fetched. The defaults are the program's; tests point the check
// at a local server and add that server's certificate authority to the system's trusted ones.
// Verification of the certificate and the host name can never be turned off.
struct UpdateSource {
  QString url = VERSION_URL();
  QByteArray extra_ca_pem;
  std::chrono::milliseconds timeout = std::chrono::seconds(TIMEOUT);
};

// GET `url?t=<ten-minute slot>` and the body parsed as JSON; absent on any failure (network,
// TLS, an HTTP error, a redirect to anything but https, the time-out, a body that is not JSON).
// Blocks the calling thread, which must be able to run a Qt event loop.
std::optional<Json> _buscar(const UpdateSource& source = {});

// The update the manifest announces when it is newer than VERSION and has an https download
// address; absent otherwise and on every failure.
std::optional<Atualizacao> checar(const UpdateSource& source = {});

using UpdateCallback = std::function<void(std::optional<Atualizacao>)>;

// Runs checar on a background thread and calls `callback` with the result on that thread
// (with absent when the check or the callback throws). The thread is stopped and joined when the
// application quits or its QCoreApplication is destroyed, and a result that arrives after that
// is dropped, so the check never keeps the program alive. `callback` must only hand the result
// over (e.g. post it to the UI thread), never wait for the UI thread. Without a QCoreApplication
// the callback receives absent at once.
void checar_async(UpdateCallback callback, const UpdateSource& source = {});

// True when `versao` is the postponed version.
bool foi_adiada(const QString& versao);
// Postpones `versao`, replacing any earlier postponement; failures are swallowed.
void adiar(const QString& versao);

}  // namespace cadrilumen
