/*
 * Runs the update check against small local servers and looks at what comes back: an announced
 * update, or nothing. The fixture builds an HTTPS server that serves a manifest, and an
 * UpdateSource that points at it, trusts the test authority and sets the time-out. Tests hand that
 * source to _buscar() for the raw JSON, to checar() for the parsed result, or to checar_async()
 * for a callback on another thread. The servers record the requests they receive, so a test can
 * tell a refused answer from one that was not asked for. The last tests cover the file that
 * remembers a postponed version.
 */
#include "core/updater.h"

#include "https_test_server.h"
#include "media/process.h"
#include "scoped_config.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>

#include <future>
#include <ostream>
#include <thread>

namespace cadrilumen {

// Readable failure messages instead of raw bytes.
void PrintTo(const Atualizacao& update, std::ostream* out) {
  *out << "{" << update.versao.toStdString() << ", " << update.url.toStdString() << ", ["
       << update.notas.join(QStringLiteral(" | ")).toStdString() << "], "
       << (update.obrigatoria ? "obrigatoria" : "opcional") << "}";
}

}  // namespace cadrilumen

using namespace cadrilumen;
using namespace std::chrono_literals;
using fixtures::HttpsTestServer;
using fixtures::TestResponse;

namespace {

// Serves both as the route registered on the servers and as the default path in source(); the two
// must agree for the manifest to be found.
const QString MANIFEST = QStringLiteral("/editor/version.json");

// Version 1.2.0 counts as newer because the program under test is 1.1.0, the version its
// User-Agent carries and the one the SameVersion case refuses.
QByteArray newer_manifest() {
  return R"({"version": "1.2.0", "url": "https://exemplo.com/CadriLumen-1.2.0.exe",
             "notas": ["Molduras novas"], "obrigatoria": false})";
}

// What checar() must make of newer_manifest(), field by field. Change the two together, or the
// tests comparing them fail.
Atualizacao newer_update() {
  return {QStringLiteral("1.2.0"),
          QStringLiteral("https://exemplo.com/CadriLumen-1.2.0.exe"),
          {QStringLiteral("Molduras novas")},
          false};
}

// newer_manifest() followed by blanks, `size` bytes in all.
QByteArray padded_to(qsizetype size) {
  // JSON allows blanks after the closing brace, so the padded body still parses and its size alone
  // decides the outcome. `size` must be at least the manifest's own length.
  QByteArray body = newer_manifest();
  body.append(size - body.size(), ' ');
  return body;
}

// GoogleTest builds a new fixture object for each test, so the configuration folder starts afresh
// while the certificates are shared through a static pointer.
class UpdaterTest : public ::testing::Test {
 protected:
  // The check pointed at `server`, trusting the tests' authority in addition to the system's.
  static UpdateSource source(const HttpsTestServer& server, const QString& path = MANIFEST,
                             std::chrono::milliseconds timeout = std::chrono::seconds(TIMEOUT)) {
    // Aggregate order: address, extra authority in PEM form, time-out. CertificateTest clears the
    // second to take the trust away again.
    return {server.url(path), certificates->ca, timeout};
  }

  // Passing false for `sized` makes the server leave out the length of its answer, so a size limit
  // has to be applied while the body is being read.
  static std::unique_ptr<HttpsTestServer> serving(const QByteArray& body, int status = 200,
                                                  bool sized = true) {
    // The pair for the loopback address; with the authority from source() it passes verification,
    // as the tests that expect an update show.
    auto server =
        std::make_unique<HttpsTestServer>(certificates->loopback, certificates->loopback_key);
    // The two empty entries are the extra headers, used by the redirects, and the pause used by
    // Trickle answers.
    server->route(MANIFEST, {TestResponse::Kind::Answer, status, body, {}, {}, sized});
    return server;
  }

  // CertificateTest applies its pointers to members to this object.
  static inline const fixtures::TestCertificates* certificates = &fixtures::test_certificates();
  // Keeps adiar() and foi_adiada() on a file of the test's own; PostponingSilencesThatVersionOnly
  // checks that ADIADO_FILE() lies in this folder.
  fixtures::ScopedConfigDir config;
};

// Looks at the address without asking it, so no network is needed.
TEST_F(UpdaterTest, ManifestAddressIsHttpsUnderTheBuildsBase) {
  EXPECT_TRUE(VERSION_URL().startsWith(QStringLiteral("https://")));
  EXPECT_TRUE(VERSION_URL().endsWith(QStringLiteral("/editor/version.json")));
  // A base address ending in a slash, joined to a path that starts with one, would give
  // "//editor".
  EXPECT_FALSE(VERSION_URL().contains(QStringLiteral("//editor")));
  EXPECT_EQ(UpdateSource{}.url, VERSION_URL());
  // source() passes a time-out explicitly, so the default of UpdateSource is checked just here.
  EXPECT_EQ(UpdateSource{}.timeout, 8s);
}

// One served answer and the result wanted from it. An empty `expected` stands for any reason to
// offer no update: same or older version, unusable address, bad JSON, too large a body or an error
// status.
struct ManifestCase {
  const char* name;
  QByteArray body;
  std::optional<Atualizacao> expected;
  int status = 200;
  bool sized = true;  // the answer announces its length
};

// UpdaterTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ManifestTest : public UpdaterTest, public ::testing::WithParamInterface<ManifestCase> {};

// The request count matters as much as the result: one request proves that the server was reached,
// so nothing came of the answer and not of a failed connection, and that a refused answer is not
// asked for again.
TEST_P(ManifestTest, GivesTheAnnouncedUpdateOrNothing) {
  const auto server = serving(GetParam().body, GetParam().status, GetParam().sized);
  EXPECT_EQ(checar(source(*server)), GetParam().expected);
  EXPECT_EQ(server->requests().size(), 1);
}

// The address in newer_manifest(), repeated by the accepted cases below.
const QString DOWNLOAD = QStringLiteral("https://exemplo.com/CadriLumen-1.2.0.exe");

INSTANTIATE_TEST_SUITE_P(
    Manifests, ManifestTest,
    ::testing::Values(
        ManifestCase{"FirstSixNotesWithoutBlanks",
                     R"({"version": "1.2.0", "url": "https://exemplo.com/CadriLumen-1.2.0.exe",
                         "notas": ["Molduras novas", "  ", " Mais rápido ", "", 7, null,
                                   "sétima", "oitava"],
                         "obrigatoria": true})",
                     Atualizacao{QStringLiteral("1.2.0"),
                                 DOWNLOAD,
                                 {QStringLiteral("Molduras novas"), QStringLiteral(" Mais rápido "),
                                  QStringLiteral("7")},
                                 true}},
        ManifestCase{
            "NewerMinorComparedNumerically",
            R"({"version": " 1.10.0 ", "url": "https://exemplo.com/CadriLumen-1.2.0.exe"})",
            Atualizacao{QStringLiteral("1.10.0"), DOWNLOAD, {}, false}},
        ManifestCase{"NotasAsTextGivesNoNotes",
                     R"({"version": "1.2.0", "url": "https://exemplo.com/CadriLumen-1.2.0.exe",
                         "notas": "Molduras novas", "obrigatoria": []})",
                     Atualizacao{QStringLiteral("1.2.0"), DOWNLOAD, {}, false}},
        ManifestCase{
            "InvalidUtf8BecomesReplacementCharacters",
            "{\"version\": \"1.2.0\", \"url\": \"https://exemplo.com/CadriLumen-1.2.0.exe\", "
            "\"notas\": [\"caf\xe9\"], \"obrigatoria\": \"sim\"}",
            Atualizacao{QStringLiteral("1.2.0"), DOWNLOAD, {QStringLiteral("caf\uFFFD")}, true}},
        ManifestCase{"SameVersion", R"({"version": "1.1.0", "url": "https://exemplo.com/a.exe"})",
                     std::nullopt},
        ManifestCase{"OlderVersion", R"({"version": "1.0.9", "url": "https://exemplo.com/a.exe"})",
                     std::nullopt},
        ManifestCase{"NoVersion", R"({"version": null, "url": "https://exemplo.com/a.exe"})",
                     std::nullopt},
        ManifestCase{"NoUrl", R"({"version": "1.2.0", "notas": ["x"]})", std::nullopt},
        ManifestCase{"HttpUrl", R"({"version": "1.2.0", "url": "http://exemplo.com/a.exe"})",
                     std::nullopt},
        ManifestCase{"UpperCaseScheme",
                     R"({"version": "1.2.0", "url": "HTTPS://exemplo.com/a.exe"})", std::nullopt},
        ManifestCase{"NotJson", "<html>manutenção</html>", std::nullopt},
        ManifestCase{"JsonArray", R"([{"version": "1.2.0"}])", std::nullopt},
        // A valid newer manifest padded with blanks: up to 1 MiB it is read, beyond it the
        // answer is refused whether or not it announces its length.
        ManifestCase{"OneMebibyte", padded_to(1024 * 1024), newer_update()},
        ManifestCase{"BeyondOneMebibyte", padded_to(1024 * 1024 + 1), std::nullopt},
        ManifestCase{"BeyondOneMebibyteUnannounced", padded_to(1024 * 1024 + 1), std::nullopt, 200,
                     false},
        ManifestCase{"FarBeyondUnannounced", padded_to(64 * 1024 * 1024), std::nullopt, 200, false},
        ManifestCase{"NotFound", newer_manifest(), std::nullopt, 404},
        ManifestCase{"ServerError", newer_manifest(), std::nullopt, 500}),
    [](const auto& info) { return std::string(info.param.name); });

// The query value `t` is the number of whole ten-minute slots since the epoch: second 1199 gives
// 1, second 1200 gives 2.
TEST_F(UpdaterTest, RequestCarriesTheUserAgentAndTheTenMinuteSlot) {
  const auto server = serving(newer_manifest());
  // Taken on both sides of the request, because a slot may end while it is under way; either
  // number is then right.
  const qint64 before = QDateTime::currentSecsSinceEpoch() / 600;
  ASSERT_TRUE(_buscar(source(*server)));
  const qint64 after = QDateTime::currentSecsSinceEpoch() / 600;

  ASSERT_EQ(server->requests().size(), 1);
  const QByteArray head = server->requests().first();
  // The recorded request starts with its request line, which ends at the first CRLF.
  const QByteArray request_line = head.left(head.indexOf("\r\n"));
  EXPECT_TRUE(
      request_line == "GET /editor/version.json?t=" + QByteArray::number(before) + " HTTP/1.1" ||
      request_line == "GET /editor/version.json?t=" + QByteArray::number(after) + " HTTP/1.1")
      << request_line.constData();
  // The CRLF on both sides makes this match a whole header line, not part of a longer value.
  EXPECT_TRUE(head.contains("\r\nUser-Agent: CadriLumenEditor/1.1.0\r\n")) << head.constData();
}

// _buscar() hands over any valid JSON, even an array; turning down what is not an object is left
// to checar(), as the JsonArray case shows.
TEST_F(UpdaterTest, BuscarReturnsTheParsedBody) {
  const auto server = serving(R"([1, "dois"])");
  EXPECT_EQ(_buscar(source(*server)), Json::parse(R"([1, "dois"])"));
}

// The plain HTTP server answers with a valid newer manifest, so only a refusal gives nothing.
TEST_F(UpdaterTest, RedirectsAreFollowedOnlyToHttps) {
  // Speaks HTTP without TLS, so it needs neither certificate nor key.
  HttpsTestServer plain({}, {}, HttpsTestServer::Handshake::Plain);
  plain.route(MANIFEST, {TestResponse::Kind::Answer, 200, newer_manifest()});
  const auto server = serving(newer_manifest());
  // The target is on the same HTTPS server, so this redirect leads to the manifest and the update
  // is found.
  server->route(
      QStringLiteral("/seguro"),
      {TestResponse::Kind::Answer, 302, {}, {{"Location", server->url(MANIFEST).toUtf8()}}});
  // Same status, but the target is plain HTTP; the scheme is the difference under test.
  server->route(
      QStringLiteral("/inseguro"),
      {TestResponse::Kind::Answer, 302, {}, {{"Location", plain.url(MANIFEST).toUtf8()}}});
  EXPECT_EQ(checar(source(*server, QStringLiteral("/seguro"))), newer_update());
  EXPECT_EQ(checar(source(*server, QStringLiteral("/inseguro"))), std::nullopt);
  // An empty list proves that the redirect was refused before the plain server was asked, not
  // after its answer was read.
  EXPECT_TRUE(plain.requests().isEmpty());
}

// The same rule for the first address: without HTTPS the check gives nothing and sends no request.
TEST_F(UpdaterTest, OnlyHttpsAddressesAreAsked) {
  HttpsTestServer plain({}, {}, HttpsTestServer::Handshake::Plain);
  plain.route(MANIFEST, {TestResponse::Kind::Answer, 200, newer_manifest()});
  EXPECT_EQ(checar({plain.url(MANIFEST), {}, std::chrono::seconds(TIMEOUT)}), std::nullopt);
  EXPECT_TRUE(plain.requests().isEmpty());
}

// The pointers to members choose which certificate and key the server presents; the test applies
// them to the shared `certificates`.
struct CertificateCase {
  const char* name;
  QByteArray fixtures::TestCertificates::*certificate;
  QByteArray fixtures::TestCertificates::*key;
  bool trust_test_authority;
};

class CertificateTest : public UpdaterTest,
                        public ::testing::WithParamInterface<CertificateCase> {};

// The manifest served is valid and newer, so a failed verification is what must stop it.
TEST_P(CertificateTest, UnverifiedServerGivesNothing) {
  HttpsTestServer server(certificates->*GetParam().certificate, certificates->*GetParam().key);
  server.route(MANIFEST, {TestResponse::Kind::Answer, 200, newer_manifest()});
  UpdateSource unverified = source(server);
  // Without the extra authority just the system's own remain, and they do not know the one made
  // for the tests.
  if (!GetParam().trust_test_authority) {
    unverified.extra_ca_pem.clear();
  }
  EXPECT_EQ(checar(unverified), std::nullopt);
  EXPECT_TRUE(server.requests().isEmpty()) << "no request may leave before verification";
}

// The last case presents the very pair the successful tests use; dropping the test authority is
// its one difference, which shows that the trust comes from extra_ca_pem.
INSTANTIATE_TEST_SUITE_P(
    Certificates, CertificateTest,
    ::testing::Values(CertificateCase{"SelfSigned", &fixtures::TestCertificates::self_signed,
                                      &fixtures::TestCertificates::self_signed_key, true},
                      CertificateCase{"AnotherHostName", &fixtures::TestCertificates::other_host,
                                      &fixtures::TestCertificates::other_host_key, true},
                      CertificateCase{"AuthorityOnlyTrustedByTests",
                                      &fixtures::TestCertificates::loopback,
                                      &fixtures::TestCertificates::loopback_key, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The single request recorded shows that connection and handshake worked, so the time-out ended
// the wait for the answer.
TEST_F(UpdaterTest, ServerThatNeverAnswersGivesNothingAfterTheTimeOut) {
  HttpsTestServer server(certificates->loopback, certificates->loopback_key);
  server.route(MANIFEST, {TestResponse::Kind::Silent});
  EXPECT_EQ(checar(source(server)), std::nullopt);  // the real 8 s, waited once
  EXPECT_EQ(server.requests().size(), 1);
}

// Here the silence comes before any request can be sent, so the time-out must cover the handshake
// too. 300 ms keeps the test short.
TEST_F(UpdaterTest, ServerThatNeverStartsTlsGivesNothing) {
  HttpsTestServer server(certificates->loopback, certificates->loopback_key,
                         HttpsTestServer::Handshake::Never);
  EXPECT_EQ(checar(source(server, MANIFEST, 300ms)), std::nullopt);
}

// Both routes send the same body with the same 500 ms limit; the pause between pieces differs, 5
// ms against 3000 ms.
TEST_F(UpdaterTest, TimeOutAppliesToEachReadNotToTheWholeBody) {
  HttpsTestServer server(certificates->loopback, certificates->loopback_key);
  const QByteArray body = newer_manifest();
  server.route(QStringLiteral("/lento"), {TestResponse::Kind::Trickle, 200, body, {}, 5ms});
  server.route(QStringLiteral("/parado"), {TestResponse::Kind::Trickle, 200, body, {}, 3000ms});
  // About 0.7 s in all: longer than the half second of silence allowed between two reads.
  EXPECT_EQ(checar(source(server, QStringLiteral("/lento"), 500ms)), newer_update());
  // The first pause of 3 s already exceeds the 500 ms, so the part received is dropped.
  EXPECT_EQ(checar(source(server, QStringLiteral("/parado"), 500ms)), std::nullopt);
}

// Carries the update and the id of the calling thread back together, so both can be compared on
// the test's thread.
TEST_F(UpdaterTest, AsyncCheckCallsBackOnItsOwnThread) {
  const auto server = serving(newer_manifest());
  std::promise<std::pair<std::optional<Atualizacao>, std::thread::id>> delivered;
  checar_async(
      [&delivered](std::optional<Atualizacao> update) {
        delivered.set_value({std::move(update), std::this_thread::get_id()});
      },
      source(*server));
  // May be fetched after the check has started: the promise keeps a value that was set early.
  auto future = delivered.get_future();
  // The limit turns a callback that does not come into a failure instead of a test that hangs.
  ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
  const auto [update, thread] = future.get();
  EXPECT_EQ(update, newer_update());
  EXPECT_NE(thread, std::this_thread::get_id());
}

// The first call gets the update and throws; the check must catch that and call once more with
// nothing.
TEST_F(UpdaterTest, AsyncCheckCallsBackWithNothingWhenTheCallbackThrows) {
  const auto server = serving(newer_manifest());
  std::promise<std::optional<Atualizacao>> second;
  // Needs no atomic: the last increment comes before set_value(), and get() returns after it, so
  // the final count is visible to the test.
  int calls = 0;
  checar_async(
      [&](std::optional<Atualizacao> update) {
        if (++calls == 1) {
          throw std::runtime_error("falhou");
        }
        second.set_value(std::move(update));
      },
      source(*server));
  auto future = second.get_future();
  ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(future.get(), std::nullopt);
  EXPECT_EQ(calls, 2);
}

// Mode and delay are passed to the probe as its first two arguments, hence text.
struct ExitCase {
  const char* name;
  const char* mode;   // "return": main returns without an event loop; "quit": exec() then quit
  const char* delay;  // milliseconds before leaving
};

class ExitTest : public UpdaterTest, public ::testing::WithParamInterface<ExitCase> {};

// A program that leaves while its check waits on a server that never answers (with a ten-minute
// time-out) must end at once, normally, without running the callback.
TEST_P(ExitTest, PendingCheckNeitherDelaysNorBreaksTheExit) {
  QTcpServer silent;  // never accepts: the kernel completes the connection, nobody answers
  // Port 0 lets the system choose a free one, which the address below then carries.
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  const QString url =
      QStringLiteral("https://127.0.0.1:%1/editor/version.json").arg(silent.serverPort());
  // Runs in a process of its own because the exit itself is under test. The 60 s lie far below the
  // probe's ten-minute time-out, so an exit that waited for the check would not pass.
  const ProcessResult result =
      run_process({QStringLiteral(UPDATER_EXIT_PROBE), QString::fromUtf8(GetParam().mode),
                   QString::fromUtf8(GetParam().delay), url},
                  60s, 0);
  EXPECT_EQ(result.outcome, ProcessResult::Outcome::Exited);
  EXPECT_EQ(result.exit_code, 0);
  // The probe prints "callback" when its callback runs, so empty output means it did not.
  EXPECT_EQ(result.out_text(), QString());
  EXPECT_EQ(result.err_text(), QString());
}

// A delay of 0 leaves while the check is just starting; 300 ms gives it time to connect and wait.
INSTANTIATE_TEST_SUITE_P(Exits, ExitTest,
                         ::testing::Values(ExitCase{"ReturnAtOnce", "return", "0"},
                                           ExitCase{"ReturnWhileWaiting", "return", "300"},
                                           ExitCase{"QuitAtOnce", "quit", "0"},
                                           ExitCase{"QuitWhileWaiting", "quit", "300"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterTest, PostponingSilencesThatVersionOnly) {
  EXPECT_FALSE(foi_adiada(QStringLiteral("1.2.0")));
  adiar(QStringLiteral("1.2.0"));
  EXPECT_TRUE(foi_adiada(QStringLiteral("1.2.0")));
  EXPECT_FALSE(foi_adiada(QStringLiteral("1.2.1")));

  // Compares the exact bytes, including the blank after the colon, so a change of the stored
  // format is noticed.
  QFile file(ADIADO_FILE());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray(R"({"versao": "1.2.0"})"));
  EXPECT_EQ(ADIADO_FILE(), config.file(QStringLiteral("update-adiado.json")));
}

TEST_F(UpdaterTest, PostponingReplacesAndEscapesOutsideAscii) {
  adiar(QStringLiteral("1.2.0"));
  adiar(QStringLiteral("2.0-ação"));
  EXPECT_FALSE(foi_adiada(QStringLiteral("1.2.0")));
  EXPECT_TRUE(foi_adiada(QStringLiteral("2.0-ação")));
  QFile file(ADIADO_FILE());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray(R"({"versao": "2.0-a\u00e7\u00e3o"})"));
}

// In turn: an array instead of an object, a key spelled with a tilde, a missing closing brace and
// a null version.
TEST_F(UpdaterTest, MalformedPostponementMeansNothingPostponed) {
  for (const QByteArray& content :
       {QByteArray(R"(["1.2.0"])"), QByteArray(R"({"versão": "1.2.0"})"),
        QByteArray(R"({"versao": "1.2.0")"), QByteArray(R"({"versao": null})")}) {
    // Writes a valid postponement first, so the file exists before its content is replaced.
    adiar(QStringLiteral("0"));
    QFile file(ADIADO_FILE());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    EXPECT_FALSE(foi_adiada(QStringLiteral("1.2.0"))) << content.constData();
  }
  QFile file(ADIADO_FILE());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // A number is accepted as a version and turned into text: 1.5 matches "1.5".
  file.write(R"({"versao": 1.5})");
  file.close();
  EXPECT_TRUE(foi_adiada(QStringLiteral("1.5"))) << "compared by text form";
}

}  // namespace
