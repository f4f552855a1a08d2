/*
 * Serves HTTP to tests from a thread of its own, over TLS or in the clear. Each connection gathers
 * bytes until the blank line that ends a request's head; the head is then recorded and its path
 * looked up, and the response found is written whole, trickled or withheld. The test's thread and
 * the server's share the routes and the recorded heads, which are touched only under their mutex.
 * A route has to be set before its request arrives, or the answer is 404.
 */
#include "https_test_server.h"

#include "test_certificates_pem.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

namespace cadrilumen::fixtures {

namespace {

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
    // Without a read handler or a handshake the client stays connected and hears nothing.
    if (handshake_ == HttpsTestServer::Handshake::Never) {
      return;
    }
    auto received = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::readyRead, socket, [this, socket, received] {
      received->append(socket->readAll());
      const qsizetype end = received->indexOf("\r\n\r\n");
      // The head may come in several pieces, so wait for its end; after that the flag keeps the
      // connection to one answer.
      if (end < 0 || socket->property("answered").toBool()) {
        return;
      }
      socket->setProperty("answered", true);
      answer(socket, received->left(end));
    });
    // Left unencrypted, the socket passes the raw bytes to the handler above; under TLS the same
    // handler gets them decrypted.
    if (handshake_ == HttpsTestServer::Handshake::Plain) {
      return;
    }
    socket->setLocalCertificate(QSslCertificate(certificate_));
    socket->setPrivateKey(QSslKey(key_, QSsl::Rsa));
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->startServerEncryption();
  }

 private:
  void answer(QSslSocket* socket, const QByteArray& head) {
    TestResponse response;
    response.status = 404;
    response.body = "não encontrado";
    {
      // The response is copied out under the lock, so writing it needs no lock and a later route()
      // cannot change it halfway.
      const std::lock_guard lock(shared_->mutex);
      shared_->requests.append(head);
      const QList<QByteArray> request_line = head.left(head.indexOf("\r\n")).split(' ');
      // "GET /v?x=1 HTTP/1.1" gives "/v"; value() yields an empty path for a malformed line
      // instead of failing.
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
      // Closes only after the pending bytes are written.
      socket->disconnectFromHost();
      return;
    }
    socket->write(out);
    auto* timer = new QTimer(socket);
    auto remaining = std::make_shared<QByteArray>(response.body);
    // A body of "abc" takes four ticks: three write a byte each, the fourth closes. The timer is
    // the socket's child and goes with it.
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

const TestCertificates& test_certificates() {
  // The order must follow the fields of TestCertificates, since they are filled by position.
  static const TestCertificates made{pem::ca_pem,    pem::loopback_pem, pem::loopback_key,
                                     pem::other_pem, pem::other_key,    pem::self_pem,
                                     pem::self_key};
  return made;
}

HttpsTestServer::HttpsTestServer(const QByteArray& certificate, const QByteArray& key,
                                 Handshake handshake)
    : handshake_(handshake) {
  auto* listener = new Listener(certificate, key, handshake, shared_);
  listener->moveToThread(&thread_);
  QObject::connect(&thread_, &QThread::finished, listener, &QObject::deleteLater);
  thread_.start();
  // Listening has to happen on the listener's own thread; blocking until it is done means port_ is
  // set before the constructor returns. Port 0 lets the system pick a free one.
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
  // The thread must have ended before its QThread is destroyed; its finish also deletes the
  // listener, and the sockets with it.
  thread_.quit();
  thread_.wait();
}

QString HttpsTestServer::url(const QString& path) const {
  const QString scheme =
      handshake_ == Handshake::Plain ? QStringLiteral("http") : QStringLiteral("https");
  // The path goes in last, so a "%2" inside it is not taken for a placeholder.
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
