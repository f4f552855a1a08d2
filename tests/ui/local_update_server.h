// The local update server of the notice tests: the update-check tests' HTTPS server with one
// set of throwaway certificates per test program, serving a manifest at the program's path.
#pragma once

#include "https_test_server.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace cadrilumen::fixtures {

inline const QString MANIFEST_PATH = QStringLiteral("/editor/version.json");

// Made on first use and kept for the rest of the test program; removed at its exit.
inline const TestCertificates& local_certificates() {
  static const QTemporaryDir dir;
  static const TestCertificates made = make_test_certificates(dir.path());
  return made;
}

// A server for 127.0.0.1, trusted through local_certificates().ca, answering `manifest`.
inline std::unique_ptr<HttpsTestServer> serving_manifest(const QByteArray& manifest) {
  const TestCertificates& certificates = local_certificates();
  auto server = std::make_unique<HttpsTestServer>(certificates.loopback, certificates.loopback_key);
  TestResponse answer;
  answer.body = manifest;
  server->route(MANIFEST_PATH, answer);
  return server;
}

}  // namespace cadrilumen::fixtures
