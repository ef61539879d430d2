#pragma once

// A small real HTTPS server on 127.0.0.1 for the update tests: QSslServer
// with a test certificate (tests/update/data, signed by a test certificate
// authority), answering each path with a canned response. It runs on the
// test's own thread, so tests wait with QSignalSpy::wait / QTRY_*, which
// keep its event loop turning while the update threads talk to it.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
#include <QSslServer>
#include <QString>

#include <memory>

namespace qw::test {

struct CannedResponse {
    enum class Mode {
        Normal,          // status line, headers, Content-Length, body, close
        NoLength,        // no Content-Length: the body ends when the connection closes
        Stall,           // read the request, answer nothing, keep the connection open
        StallMidBody,    // headers with the full Content-Length, the first half of the body, then nothing
    };
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    Mode mode = Mode::Normal;
};

class HttpsTestServer : public QObject {
    Q_OBJECT
public:
    HttpsTestServer();
    ~HttpsTestServer() override;

    bool listening() const { return _server.isListening(); }
    QString error() const { return _server.errorString(); }
    // "https://127.0.0.1:<port>" + path
    QString url(const QString& path) const;
    quint16 port() const { return _server.serverPort(); }

    void set(const QString& path, const CannedResponse& response) { _routes.insert(path, response); }
    void set_json(const QString& path, const QByteArray& json) {
        set(path, {200, json, {{"Content-Type", "application/json"}}, CannedResponse::Mode::Normal});
    }
    // Paths asked for, in order.
    const QStringList& requests() const { return _requests; }

    // A client configuration that trusts only the test certificate authority.
    static QSslConfiguration client_configuration();

private:
    void on_connection();

    QSslServer _server;
    QHash<QString, CannedResponse> _routes;
    QStringList _requests;
};

}  // namespace qw::test
