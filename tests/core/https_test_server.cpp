#include "https_test_server.h"

#include "media/process.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

namespace cadrilumen::fixtures {

namespace {

using namespace std::chrono_literals;

QByteArray read_all(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An EC P-256 certificate `name`.pem with its key `name`.key, signed by ca.pem when
// `signed_by_ca`, else by itself.
std::pair<QByteArray, QByteArray> make_certificate(const QDir& dir, const QString& name,
                                                   const QString& subject, const QString& alt_name,
                                                   bool signed_by_ca) {
  QStringList command = {QStringLiteral("openssl"),
                         QStringLiteral("req"),
                         QStringLiteral("-x509"),
                         QStringLiteral("-newkey"),
                         QStringLiteral("ec"),
                         QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"),
                         QStringLiteral("-nodes"),
                         QStringLiteral("-days"),
                         QStringLiteral("2"),
                         QStringLiteral("-subj"),
                         subject,
                         QStringLiteral("-keyout"),
                         dir.filePath(name + QStringLiteral(".key")),
                         QStringLiteral("-out"),
                         dir.filePath(name + QStringLiteral(".pem"))};
  if (!alt_name.isEmpty()) {
    command << QStringLiteral("-addext") << QStringLiteral("subjectAltName=") + alt_name;
  }
  if (signed_by_ca) {
    command << QStringLiteral("-CA") << dir.filePath(QStringLiteral("ca.pem"))
            << QStringLiteral("-CAkey") << dir.filePath(QStringLiteral("ca.key"));
  }
  const ProcessResult result = run_process(command, 60s, 0);
  EXPECT_TRUE(result.succeeded()) << result.err_text().toStdString();
  return {read_all(dir.filePath(name + QStringLiteral(".pem"))),
          read_all(dir.filePath(name + QStringLiteral(".key")))};
}

QByteArray reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    default:
      return "Status";
  }
}

class Listener : public QTcpServer {
 public:
  Listener(QByteArray certificate, QByteArray key, HttpsTestServer::Handshake handshake,
           std::shared_ptr<HttpsTestServer::Shared> shared)
      : certificate_(std::move(certificate)),
        key_(std::move(key)),
        handshake_(handshake),
        shared_(std::move(shared)) {}

 protected:
  void incomingConnection(qintptr descriptor) override {
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
      delete socket;
      return;
    }
    if (handshake_ == HttpsTestServer::Handshake::Never) {
      return;
    }
    auto received = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::readyRead, socket, [this, socket, received] {
      received->append(socket->readAll());
      const qsizetype end = received->indexOf("\r\n\r\n");
      if (end < 0 || socket->property("answered").toBool()) {
        return;
      }
      socket->setProperty("answered", true);
      answer(socket, received->left(end));
    });
    if (handshake_ == HttpsTestServer::Handshake::Plain) {
      return;
    }
    socket->setLocalCertificate(QSslCertificate(certificate_));
    socket->setPrivateKey(QSslKey(key_, QSsl::Ec));
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->startServerEncryption();
  }

 private:
  void answer(QSslSocket* socket, const QByteArray& head) {
    TestResponse response;
    response.status = 404;
    response.body = "não encontrado";
    {
      const std::lock_guard lock(shared_->mutex);
      shared_->requests.append(head);
      const QList<QByteArray> request_line = head.left(head.indexOf("\r\n")).split(' ');
      const QString path = QString::fromUtf8(request_line.value(1).split('?').value(0));
      if (const auto found = shared_->routes.find(path); found != shared_->routes.end()) {
        response = found->second;
      }
    }
    if (response.kind == TestResponse::Kind::Silent) {
      return;
    }
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    if (response.sized) {
      out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    }
    out += "Connection: close\r\n";
    for (const auto& [name, value] : response.headers) {
      out += name + ": " + value + "\r\n";
    }
    out += "\r\n";
    if (response.kind == TestResponse::Kind::Answer) {
      socket->write(out + response.body);
      socket->disconnectFromHost();
      return;
    }
    socket->write(out);
    auto* timer = new QTimer(socket);
    auto remaining = std::make_shared<QByteArray>(response.body);
    connect(timer, &QTimer::timeout, socket, [socket, timer, remaining] {
      if (remaining->isEmpty()) {
        timer->stop();
        socket->disconnectFromHost();
        return;
      }
      socket->write(remaining->left(1));
      remaining->remove(0, 1);
    });
    timer->start(response.gap);
  }

  QByteArray certificate_;
  QByteArray key_;
  HttpsTestServer::Handshake handshake_;
  std::shared_ptr<HttpsTestServer::Shared> shared_;
};

}  // namespace

TestCertificates make_test_certificates(const QString& folder) {
  const QDir dir(folder);
  TestCertificates made;
  made.ca = make_certificate(dir, QStringLiteral("ca"), QStringLiteral("/CN=CadriLumen Test CA"),
                             {}, false)
                .first;
  std::tie(made.loopback, made.loopback_key) =
      make_certificate(dir, QStringLiteral("loopback"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("IP:127.0.0.1"), true);
  std::tie(made.other_host, made.other_host_key) =
      make_certificate(dir, QStringLiteral("other"), QStringLiteral("/CN=other.example"),
                       QStringLiteral("DNS:other.example"), true);
  std::tie(made.self_signed, made.self_signed_key) =
      make_certificate(dir, QStringLiteral("self"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("IP:127.0.0.1"), false);
  return made;
}

HttpsTestServer::HttpsTestServer(const QByteArray& certificate, const QByteArray& key,
                                 Handshake handshake)
    : handshake_(handshake) {
  auto* listener = new Listener(certificate, key, handshake, shared_);
  listener->moveToThread(&thread_);
  QObject::connect(&thread_, &QThread::finished, listener, &QObject::deleteLater);
  thread_.start();
  QMetaObject::invokeMethod(
      listener,
      [this, listener] {
        listener->listen(QHostAddress::LocalHost, 0);
        port_ = listener->serverPort();
      },
      Qt::BlockingQueuedConnection);
  EXPECT_NE(port_, 0) << "the test server could not listen";
}

HttpsTestServer::~HttpsTestServer() {
  thread_.quit();
  thread_.wait();
}

QString HttpsTestServer::url(const QString& path) const {
  const QString scheme =
      handshake_ == Handshake::Plain ? QStringLiteral("http") : QStringLiteral("https");
  return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(port_).arg(path);
}

void HttpsTestServer::route(const QString& path, TestResponse response) {
  const std::lock_guard lock(shared_->mutex);
  shared_->routes[path] = std::move(response);
}

QList<QByteArray> HttpsTestServer::requests() const {
  const std::lock_guard lock(shared_->mutex);
  return shared_->requests;
}

}  // namespace cadrilumen::fixtures
