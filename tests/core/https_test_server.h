// A small HTTPS/1.1 server on 127.0.0.1 with its own thread, and throwaway certificates made
// at build time, for tests of the update check. It can also serve plain HTTP, so that tests see
// whether a request that must never leave over plain HTTP did.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QThread>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace cadrilumen::fixtures {

struct TestCertificates {
  QByteArray ca;                            // the authority the tests add to the trusted ones
  QByteArray loopback, loopback_key;        // for 127.0.0.1, signed by `ca`
  QByteArray other_host, other_host_key;    // for other.example, signed by `ca`
  QByteArray self_signed, self_signed_key;  // for 127.0.0.1, signed by nobody trusted
};

// The certificates the build made for the tests (RSA 2048, valid for ten years from the build).
const TestCertificates& test_certificates();

struct TestResponse {
  enum class Kind {
    Answer,   // status line, headers and body at once
    Silent,   // read the request, never answer
    Trickle,  // headers at once, then the body one byte every `gap`
  };
  Kind kind = Kind::Answer;
  int status = 200;
  QByteArray body;
  QList<std::pair<QByteArray, QByteArray>> headers;
  std::chrono::milliseconds gap{0};
  // false: no Content-Length, the body ends where the connection closes
  bool sized = true;
};

class HttpsTestServer {
 public:
  // Never: accept the connection and stay silent; Plain: answer over HTTP without TLS.
  enum class Handshake { Tls, Never, Plain };

  HttpsTestServer(const QByteArray& certificate, const QByteArray& key,
                  Handshake handshake = Handshake::Tls);
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  quint16 port() const { return port_; }
  // "https://127.0.0.1:<port><path>", or "http://…" when serving plain HTTP.
  QString url(const QString& path) const;
  // What to answer for `path` (query ignored); unknown paths get 404.
  void route(const QString& path, TestResponse response);
  // The heads (request line and headers) of the requests received so far.
  QList<QByteArray> requests() const;

  struct Shared {
    std::mutex mutex;
    std::map<QString, TestResponse> routes;
    QList<QByteArray> requests;
  };

 private:
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  QThread thread_;
  Handshake handshake_;
  quint16 port_ = 0;
};

}  // namespace cadrilumen::fixtures
