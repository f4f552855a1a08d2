// The local update server of the notice tests: the update-check tests' HTTPS server with the
// build's throwaway certificates, serving a manifest at the program's path.
#pragma once

#include "https_test_server.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace cadrilumen::fixtures {

inline const QString MANIFEST_PATH = QStringLiteral("/editor/version.json");

// A server for 127.0.0.1, trusted through test_certificates().ca, answering `manifest`.
inline std::unique_ptr<HttpsTestServer> serving_manifest(const QByteArray& manifest) {
  const TestCertificates& certificates = test_certificates();
  auto server = std::make_unique<HttpsTestServer>(certificates.loopback, certificates.loopback_key);
  TestResponse answer;
  answer.body = manifest;
  server->route(MANIFEST_PATH, answer);
  return server;
}

}  // namespace cadrilumen::fixtures
