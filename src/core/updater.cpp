#include "core/updater.h"

#include "settings/settings.h"
#include "version/version.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#ifndef CL_UPDATE_BASE_URL
#error "CL_UPDATE_BASE_URL must name the update server's https base address"
#endif

namespace cadrilumen {

namespace {

using namespace std::chrono_literals;

constexpr auto STOP_POLL = 50ms;
constexpr int MAX_NOTES = 6;
// A manifest is a few kB; a larger answer is no manifest, and is not read into memory.
constexpr qint64 MAX_MANIFEST_BYTES = qint64{1024} * 1024;

QNetworkRequest manifest_request(const UpdateSource& source) {
  QUrl url(source.url);
  QUrlQuery query(url);
  // A t already in the address is dropped so that only one is sent. The new value is whole seconds
  // divided by 600: 1199 gives 1, 1200 through 1799 give 2.
  query.removeAllQueryItems(QStringLiteral("t"));
  // Changes every ten minutes, so caches between us and the server stay fresh enough.
  query.addQueryItem(QStringLiteral("t"),
                     QString::number(QDateTime::currentSecsSinceEpoch() / 600));
  url.setQuery(query);

  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::UserAgentHeader,
                    QStringLiteral("CadriLumenEditor/") + QString::fromLatin1(VERSION));
  // Qt holds every redirect under this policy until redirectAllowed is emitted, which the
  // redirected handler in download does for https targets only.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::UserVerifiedRedirectPolicy);
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  if (!source.extra_ca_pem.isEmpty()) {
    // setCaCertificates replaces the whole list, so the system's authorities have to be included
    // again.
    tls.setCaCertificates(QSslConfiguration::systemCaCertificates() +
                          QSslCertificate::fromData(source.extra_ca_pem, QSsl::Pem));
  }
  request.setSslConfiguration(tls);
  return request;
}

// The manifest body, or absent. Each wait (connecting, handshake, every read) may last
// `source.timeout`; `stop` aborts the request within STOP_POLL.
std::optional<QByteArray> download(const UpdateSource& source, const std::atomic<bool>& stop) {
  if (QCoreApplication::instance() == nullptr || !QSslSocket::supportsSsl() ||
      QUrl(source.url).scheme() != u"https") {
    return std::nullopt;
  }
  QEventLoop loop;  // first, so that this thread has an event dispatcher for what follows
  QNetworkAccessManager manager;
  const std::unique_ptr<QNetworkReply> owned(manager.get(manifest_request(source)));
  QNetworkReply* const reply = owned.get();

  QTimer idle;
  idle.setSingleShot(true);
  idle.setInterval(source.timeout);
  QObject::connect(&idle, &QTimer::timeout, reply, &QNetworkReply::abort);
  const auto progressed = [&idle] { idle.start(); };
  QObject::connect(reply, &QNetworkReply::encrypted, &idle, progressed);
  QObject::connect(reply, &QNetworkReply::metaDataChanged, &idle, progressed);
  QObject::connect(reply, &QNetworkReply::readyRead, &idle, progressed);
  QObject::connect(reply, &QNetworkReply::downloadProgress, &idle, progressed);
  // By the announced length as soon as the headers are in, and by what has arrived (decoded)
  // for an answer that announces none. The read buffer stops taking data one byte past the
  // limit, and the abort runs after the signal that found it: aborting inside the reply's own
  // signal frees what the network code is still using.
  reply->setReadBufferSize(MAX_MANIFEST_BYTES + 1);
  const auto refuse_if_too_large = [reply] {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if ((length.isValid() && length.toLongLong() > MAX_MANIFEST_BYTES) ||
        reply->bytesAvailable() > MAX_MANIFEST_BYTES) {
      QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }
  };
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, refuse_if_too_large);
  QObject::connect(reply, &QNetworkReply::readyRead, reply, refuse_if_too_large);

  QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
    if (target.scheme() == u"https") {
      emit reply->redirectAllowed();
    } else {
      reply->abort();
    }
  });

  QTimer stop_poll;
  stop_poll.setInterval(STOP_POLL);
  QObject::connect(&stop_poll, &QTimer::timeout, reply, [reply, &stop] {
    if (stop.load()) {
      reply->abort();
    }
  });

  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  idle.start();
  stop_poll.start();
  if (!reply->isFinished()) {
    loop.exec();
  }
  if (!reply->isFinished() || reply->error() != QNetworkReply::NoError) {
    return std::nullopt;
  }
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status < 200 || status > 299) {
    return std::nullopt;
  }
  const QByteArray body = reply->readAll();
  if (body.size() > MAX_MANIFEST_BYTES) {
    return std::nullopt;
  }
  return body;
}

std::optional<Json> fetch(const UpdateSource& source, const std::atomic<bool>& stop) {
  const std::optional<QByteArray> body = download(source, stop);
  if (!body) {
    return std::nullopt;
  }
  // Undecodable bytes become U+FFFD rather than failing the whole manifest.
  const QByteArray text = QString::fromUtf8(*body).toUtf8();
  // With exceptions off, a syntax error or an empty body yields a discarded value instead of a
  // throw.
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    return std::nullopt;
  }
  return value;
}

// The trimmed text of a member; empty when it is missing or false-like.
QString member_text(const Json& data, const char* key) {
  const auto member = data.find(key);
  if (member == data.end() || !truthy(*member)) {
    return {};
  }
  return text_form(*member).trimmed();
}

std::optional<Atualizacao> check(const UpdateSource& source, const std::atomic<bool>& stop) {
  const std::optional<Json> data = fetch(source, stop);
  if (!data || !data->is_object()) {
    return std::nullopt;
  }
  Atualizacao update;
  update.versao = member_text(*data, "version");
  update.url = member_text(*data, "url");
  if (update.versao.isEmpty() || !is_newer(update.versao) ||
      !update.url.startsWith(QStringLiteral("https://"))) {
    return std::nullopt;
  }
  if (const auto notas = data->find("notas"); notas != data->end() && notas->is_array()) {
    // The limit counts entries looked at, blank ones included: eight entries with the second blank
    // give five notes. Notes are kept untrimmed.
    const auto count = std::min<std::size_t>(notas->size(), MAX_NOTES);
    for (std::size_t i = 0; i < count; ++i) {
      const QString note = text_form((*notas)[i]);
      if (!note.trimmed().isEmpty()) {
        update.notas.append(note);
      }
    }
  }
  if (const auto obrigatoria = data->find("obrigatoria"); obrigatoria != data->end()) {
    update.obrigatoria = truthy(*obrigatoria);
  }
  return update;
}

// The background checks of the running application. Created once and never destroyed, so that
// no std::thread is destroyed while joinable at exit; the threads are joined when the
// application quits or its QCoreApplication is destroyed.
class AsyncChecks {
 public:
  static AsyncChecks& instance() {
    static auto* const checks = new AsyncChecks;
    return *checks;
  }

  void start(UpdateCallback callback, const UpdateSource& source) {
    QCoreApplication* const app = QCoreApplication::instance();
    if (app == nullptr) {
      // The one path on which the callback runs on the calling thread.
      callback(std::nullopt);
      return;
    }
    const std::lock_guard lock(mutex_);
    // Hooks each application object once. The post routine covers an application destroyed without
    // ever emitting aboutToQuit.
    if (hooked_app_ != app) {
      hooked_app_ = app;
      QObject::connect(app, &QCoreApplication::aboutToQuit, app,
                       [] { instance().stop_all(/*app_destroyed=*/false); });
      qAddPostRoutine([] { instance().stop_all(/*app_destroyed=*/true); });
    }
    join_finished();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // The worker holds its own reference to the current stop flag, so it still sees the stop after
    // stop_all has put a new flag in stop_.
    std::thread thread([this, callback = std::move(callback), source, stop = stop_, finished] {
      run(callback, source, *stop);
      finished->store(true);
    });
    workers_.push_back({std::move(thread), std::move(finished)});
  }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };

  void run(const UpdateCallback& callback, const UpdateSource& source,
           const std::atomic<bool>& stop) {
    // Under delivery_, so that once stop_all has set `stop` no callback starts any more.
    const auto deliver = [&](const std::optional<Atualizacao>& result) {
      // Held for the whole callback, so stop_all waits here for one in progress. A callback
      // waiting for the thread that runs stop_all would therefore deadlock.
      const std::lock_guard lock(delivery_);
      if (!stop.load()) {
        callback(result);
      }
    };
    try {
      deliver(check(source, stop));
    } catch (...) {
      // If the callback itself threw, it is called a second time, now with absent. Unwinding has
      // released delivery_ by then. An exception leaving the thread would terminate the program.
      try {
        deliver({});
      } catch (...) {
        // Nothing else to tell: the check ends as if there were no update.
      }
    }
  }

  void join_finished() {
    std::erase_if(workers_, [](Worker& worker) {
      if (!worker.finished->load()) {
        return false;
      }
      // Must come before the erase, since destroying a joinable std::thread terminates the
      // program.
      worker.thread.join();
      return true;
    });
  }

  void stop_all(bool app_destroyed) {
    {
      // The flag goes up before the workers are taken. A check started between the two blocks
      // still gets the raised flag, so it is joined below and delivers nothing.
      const std::lock_guard lock(delivery_);
      stop_->store(true);
    }
    std::vector<Worker> stopping;
    {
      const std::lock_guard lock(mutex_);
      stopping.swap(workers_);
      // Later checks need a fresh flag; lowering the old one could hide the stop from workers
      // still running.
      stop_ = std::make_shared<std::atomic<bool>>(false);
      // After a mere quit the hooks still stand, so forgetting the application then would connect
      // them twice.
      if (app_destroyed) {
        hooked_app_ = nullptr;
      }
    }
    for (Worker& worker : stopping) {
      worker.thread.join();
    }
  }

  std::mutex mutex_;  // workers_, stop_, hooked_app_
  std::vector<Worker> workers_;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  QCoreApplication* hooked_app_ = nullptr;
  // Separate from mutex_ so that a callback, which runs with this held, can itself start another
  // check.
  std::mutex delivery_;
};

}  // namespace

QString VERSION_URL() {
  return QStringLiteral(CL_UPDATE_BASE_URL) + QStringLiteral("/editor/version.json");
}

QString ADIADO_FILE() {
  return config_path(ADIADO_JSON);
}

std::optional<Json> _buscar(const UpdateSource& source) {
  const std::atomic<bool> never(false);
  return fetch(source, never);
}

std::optional<Atualizacao> checar(const UpdateSource& source) {
  const std::atomic<bool> never(false);
  try {
    return check(source, never);
  } catch (...) {
    return std::nullopt;
  }
}

void checar_async(UpdateCallback callback, const UpdateSource& source) {
  AsyncChecks::instance().start(std::move(callback), source);
}

bool foi_adiada(const QString& versao) {
  const std::optional<Json> data = read_json_file(ADIADO_FILE());
  if (!data || !data->is_object()) {
    return false;
  }
  const auto postponed = data->find("versao");
  // Exact text comparison: a postponed 2.1 does not cover 2.1.0.
  return postponed != data->end() && text_form(*postponed) == versao;
}

void adiar(const QString& versao) {
  // Going through Json escapes quotes and backslashes, so any text stays a single string in the
  // file. Invalid UTF-8 is replaced instead of making dump throw.
  const Json text = versao.toStdString();
  write_file(ADIADO_FILE(),
             "{\"versao\": " +
                 text.dump(-1, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace) + "}");
}

}  // namespace cadrilumen
