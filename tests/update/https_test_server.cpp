#include "https_test_server.h"

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

namespace qw::test {

namespace {

// Paths are resolved under the QUILTWICK_TEST_DATA directory. A missing fixture aborts the whole
// run through qFatal, instead of yielding empty bytes that would make an unusable certificate or
// key.
QByteArray read_fixture(const char* name) {
    QFile f(QStringLiteral(QUILTWICK_TEST_DATA "/") + QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly)) qFatal("missing test fixture %s", name);
    return f.readAll();
}

// Gives the reason phrase for the status line. Codes not listed here get the generic "Status", so
// clients can rely only on the number.
QByteArray reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

}  // namespace

HttpsTestServer::HttpsTestServer() {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(QSslCertificate(read_fixture("server.pem"), QSsl::Pem));
    // The key is parsed as an EC key in PEM form, so a fixture using another algorithm would give
    // a null key and every handshake would fail.
    config.setPrivateKey(QSslKey(read_fixture("server.key"), QSsl::Ec, QSsl::Pem));
    config.setPeerVerifyMode(QSslSocket::VerifyNone);  // the server asks no client certificate
    _server.setSslConfiguration(config);
    connect(&_server, &QTcpServer::pendingConnectionAvailable, this, &HttpsTestServer::on_connection);
    // Port 0 asks the system for a free port, which url() and port() read back. A failure is
    // reported through listening() and error() rather than by aborting.
    _server.listen(QHostAddress::LocalHost, 0);
}

HttpsTestServer::~HttpsTestServer() = default;

QString HttpsTestServer::url(const QString& path) const {
    return QStringLiteral("https://127.0.0.1:%1%2").arg(_server.serverPort()).arg(path);
}

QSslConfiguration HttpsTestServer::client_configuration() {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Replaces the default trust store, so only certificates chaining to the fixture authority
    // verify.
    config.setCaCertificates({QSslCertificate(read_fixture("ca.pem"), QSsl::Pem)});
    return config;
}

void HttpsTestServer::on_connection() {
    // One signal can stand for several queued connections, so the loop drains them all.
    while (_server.hasPendingConnections()) {
        auto* socket = static_cast<QSslSocket*>(_server.nextPendingConnection());
        if (!socket) return;
        // Parenting to the server object ties each socket's lifetime to it; sockets are not
        // deleted when they close.
        socket->setParent(this);
        // The buffer is shared with the lambda, so it lives exactly as long as that connection's
        // handler.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // Waits for the blank line that ends the headers. The "answered" property stops later
            // bytes on the same connection from producing a second response.
            if (!buffer->contains("\r\n\r\n") || socket->property("answered").toBool()) return;
            socket->setProperty("answered", true);
            // A request line such as "GET /a?x=1 HTTP/1.1" splits on spaces into method, target
            // and version, so the target is at index 1.
            const QList<QByteArray> request_line = buffer->left(buffer->indexOf("\r\n")).split(' ');
            const QString path = request_line.size() > 1 ? QString::fromLatin1(request_line[1]) : QString();
            // The path is logged before the route lookup, so stalled and unknown paths show up in
            // requests() too.
            _requests << path;
            CannedResponse response{404, "not here", {}, CannedResponse::Mode::Normal};
            // An exact match, including any query, wins. Otherwise "/m.json?x=1" falls back to the
            // route for "/m.json".
            if (_routes.contains(path)) response = _routes.value(path);
            else if (_routes.contains(path.section(QLatin1Char('?'), 0, 0)))
                response = _routes.value(path.section(QLatin1Char('?'), 0, 0));
            // Nothing is written for Stall, and the socket stays open.
            if (response.mode == CannedResponse::Mode::Stall) return;

            QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " " + reason(response.status) + "\r\n";
            for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
            if (response.mode != CannedResponse::Mode::NoLength)
                head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
            // Every response asks for the connection to close; in Normal and NoLength the server
            // then disconnects, which ends a NoLength body.
            head += "Connection: close\r\n\r\n";
            socket->write(head);
            // Only half the body is sent after a header that advertised the full length. For
            // example, a 10-byte body sends 5 bytes, and the socket is left open.
            if (response.mode == CannedResponse::Mode::StallMidBody) {
                socket->write(response.body.left(response.body.size() / 2));
                return;
            }
            socket->write(response.body);
            socket->disconnectFromHost();
        });
    }
}

}  // namespace qw::test

#include "moc_https_test_server.cpp"  // compiled here rather than in a file of its own
