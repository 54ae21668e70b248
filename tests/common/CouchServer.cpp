/*
 * Runs a Node child process as a CouchDB-like server and talks to it over two loopback ports, one
 * for the databases and one for control commands. start() learns both ports from the first line
 * the child prints, and the later calls build their addresses from them, so start() has to succeed
 * first. Control commands and plain requests both end in httpCall(), which makes an asynchronous
 * Qt request blocking. stop() leaves the port number and the data folder in place, and restart()
 * relies on both.
 */
#include "CouchServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

namespace {

constexpr int startTimeoutMs = 60000;
// Qt applies this as a limit on silence, not on the whole transfer: a reply that keeps trickling
// in does not run into it.
constexpr int requestTimeoutMs = 120000;

// The Node binary is called "nodejs" on some distributions, hence two names. An empty result means
// that neither is on the PATH, and start() then gives up.
QString nodeProgram()
{
    for (const char* name : {"node", "nodejs"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty()) return path;
    }
    return {};
}

// Each call has its own access manager, so no connection is carried over to the next one. Without
// an HTTP response the status attribute is an invalid QVariant, which toInt() turns into 0.
CouchServer::Answer httpCall(const QUrl& url, const QByteArray& verb, const QByteArray& authorization,
                             const QByteArray& body, const QByteArray& contentType)
{
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setTransferTimeout(requestTimeoutMs);
    // With cookies neither sent nor stored, the Authorization header alone decides which user a
    // request acts as.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (!authorization.isEmpty()) request.setRawHeader("Authorization", authorization);
    request.setRawHeader("Accept", "application/json");
    if (!contentType.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // Null and empty bodies differ here: a GET with a null body takes the plain path, while a GET
    // with an empty but non-null body goes out as a custom request.
    QNetworkReply* reply =
        body.isNull() && verb == "GET" ? network.get(request) : network.sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished will not emit finished() again, so entering the loop then
    // would block forever.
    if (!reply->isFinished()) loop.exec();
    CouchServer::Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    delete reply;
    return answer;
}

// The value of an HTTP Basic header, built from the UTF-8 bytes: user "a" with password "b" gives
// "a:b" and so "Basic YTpi".
QByteArray basic(const QString& user, const QString& password)
{
    return QByteArrayLiteral("Basic ") + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

} // namespace

// Gives an empty object when the body is not valid JSON, and also when it is a JSON array, so
// check the status to tell these from a real empty answer.
QJsonObject CouchServer::Answer::json() const
{
    return QJsonDocument::fromJson(body).object();
}

CouchServer::CouchServer() = default;

// The process has to end before m_data is destroyed, because that removes the folder the server
// keeps its databases in.
CouchServer::~CouchServer()
{
    stop();
}

bool CouchServer::running() const
{
    return m_process && m_process->state() == QProcess::Running;
}

// Succeeds at once if the server runs. Otherwise it checks for Node and the npm packages first, so
// that a missing dependency gets its own message instead of a startup timeout.
bool CouchServer::start()
{
    if (running()) return true;
    const QString node = nodeProgram();
    const QString script = QStringLiteral(ORVESSA_SUPPORT "/couch-server.js");
    if (node.isEmpty()) {
        QWARN("CouchServer: node is not installed (scripts/install-deps.sh installs it)");
        return false;
    }
    if (!QFileInfo::exists(QStringLiteral(ORVESSA_SUPPORT "/node_modules/express-pouchdb"))) {
        QWARN("CouchServer: the npm packages are missing; run scripts/install-test-deps.sh");
        return false;
    }
    m_process = std::make_unique<QProcess>();
    // Only standard error is forwarded to the test's output. Standard output stays readable here,
    // since the line with the ports arrives on it.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->setProgram(node);
    QStringList arguments{script, QStringLiteral("--data"), m_data.path() + QStringLiteral("/couch"),
                          QStringLiteral("--admin"),
                          QString::fromLatin1(adminName) + QLatin1Char(':') + QString::fromLatin1(adminPassword)};
    // m_port is 0 until a start has succeeded, and the server then picks its port. Later starts
    // ask for the old one, so addresses handed out earlier stay valid.
    if (m_port > 0) arguments << QStringLiteral("--port") << QString::number(m_port);
    m_process->setArguments(arguments);
    m_process->start();
    if (!m_process->waitForStarted(startTimeoutMs)) {
        QWARN("CouchServer: node did not start");
        return false;
    }
    QDeadlineTimer deadline(startTimeoutMs);
    QByteArray line;
    // Waits in slices of 200 ms, so a child that exits early is noticed soon and not only when the
    // 60 seconds are over.
    while (!m_process->canReadLine()) {
        if (deadline.hasExpired() || m_process->state() != QProcess::Running) {
            QWARN("CouchServer: the server did not come up");
            m_process->kill();
            m_process->waitForFinished(5000);
            m_process.reset();
            return false;
        }
        m_process->waitForReadyRead(200);
    }
    line = m_process->readLine();
    const QJsonObject ports = QJsonDocument::fromJson(line).object();
    // Expects a line such as {"port":5001,"control":5002}. Broken JSON or a missing key yields 0,
    // which the check below rejects together with negative numbers.
    m_port = ports.value(QLatin1StringView("port")).toInt();
    m_controlPort = ports.value(QLatin1StringView("control")).toInt();
    if (m_port <= 0 || m_controlPort <= 0) {
        qWarning("CouchServer: unexpected first line: %s", line.constData());
        stop();
        return false;
    }
    return true;
}

// Does nothing without a process, so it can be called repeatedly. It may block for up to 15
// seconds, plus 5 more after a kill. The port numbers stay set, so running() and not the port
// tells whether the server is up.
void CouchServer::stop()
{
    if (!m_process) return;
    if (m_process->state() == QProcess::Running) {
        // Closing its standard input stops the server; it closes its databases first.
        m_process->closeWriteChannel();
        if (!m_process->waitForFinished(15000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
}

bool CouchServer::restart()
{
    stop();
    return start();
}

QUrl CouchServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

// Hex of the UTF-8 bytes keeps any name within characters a database name allows: "bob" becomes
// "userdb-626f62".
QString CouchServer::userDatabase(const QString& name)
{
    return QStringLiteral("userdb-") + QString::fromLatin1(name.toUtf8().toHex());
}

// Sends one command to the control port, apart from the database port that the faults are aimed
// at. A GET drops the body argument. The answer is copied out before the status check, so a caller
// gets the body of a failed command too; anything but 200 counts as failure.
bool CouchServer::control(const QByteArray& verb, const QString& path, const QJsonObject& body, QByteArray* answer)
{
    if (!running()) {
        QWARN("CouchServer: not running");
        return false;
    }
    const QUrl url(QStringLiteral("http://127.0.0.1:%1%2").arg(m_controlPort).arg(path));
    const Answer a = httpCall(url, verb, {}, verb == "GET" ? QByteArray() : QJsonDocument(body).toJson(),
                              verb == "GET" ? QByteArray() : QByteArrayLiteral("application/json"));
    if (answer) *answer = a.body;
    if (a.status != 200) {
        qWarning("CouchServer: %s %s answered %d %s", verb.constData(), qPrintable(path), a.status, a.body.constData());
        return false;
    }
    return true;
}

bool CouchServer::addUser(const QString& name, const QString& password)
{
    return control("POST", QStringLiteral("/users"), QJsonObject{{"name", name}, {"password", password}});
}

bool CouchServer::refuseConnections()
{
    return control("POST", QStringLiteral("/fault"), {{"mode", "refuse"}});
}

bool CouchServer::delayRequests(int milliseconds, const QString& match)
{
    QJsonObject fault{{"mode", "delay"}, {"delayMs", milliseconds}};
    // An empty match is left out of the command instead of being sent as an empty text.
    if (!match.isEmpty()) fault.insert(QStringLiteral("match"), match);
    return control("POST", QStringLiteral("/fault"), fault);
}

bool CouchServer::failRequests(int httpStatus, const QString& match, int count)
{
    QJsonObject fault{{"mode", "status"}, {"status", httpStatus}};
    if (!match.isEmpty()) fault.insert(QStringLiteral("match"), match);
    // A negative count means no limit and is left out; 0 is sent as it is.
    if (count >= 0) fault.insert(QStringLiteral("count"), count);
    return control("POST", QStringLiteral("/fault"), fault);
}

bool CouchServer::failPath(int httpStatus, const QString& path, int count)
{
    QJsonObject fault{{"mode", "status"}, {"status", httpStatus}, {"path", path}};
    if (count >= 0) fault.insert(QStringLiteral("count"), count);
    return control("POST", QStringLiteral("/fault"), fault);
}

// Unlike the delay and status faults, this one sends the match even when it is empty. The afterMs
// value travels under the key "delayMs".
bool CouchServer::floodRequests(const QString& match, int afterMs)
{
    return control("POST", QStringLiteral("/fault"), {{"mode", "flood"}, {"match", match}, {"delayMs", afterMs}});
}

bool CouchServer::dripRequests(int dripMs, const QString& match)
{
    return control("POST", QStringLiteral("/fault"), {{"mode", "drip"}, {"dripMs", dripMs}, {"match", match}});
}

bool CouchServer::clearFault()
{
    return control("POST", QStringLiteral("/fault"), {{"mode", "none"}});
}

// Returns -1 both when the command fails and when the answer has no number under "requests", so 0
// is a real count.
int CouchServer::requestCount()
{
    QByteArray answer;
    if (!control("GET", QStringLiteral("/stats"), {}, &answer)) return -1;
    return QJsonDocument::fromJson(answer).object().value(QLatin1StringView("requests")).toInt(-1);
}

// The path may carry a query, which has to be split off because setPath() would encode the
// question mark as part of the path. "/db/_all_docs?limit=1" is cut at index 13 into
// "/db/_all_docs" and "limit=1". Tolerant mode keeps percent escapes that the caller already
// wrote, such as %2F.
CouchServer::Answer CouchServer::request(const QByteArray& verb, const QString& path, const QString& user,
                                         const QString& password, const QByteArray& body, const QByteArray& contentType)
{
    QUrl url = this->url();
    const qsizetype question = path.indexOf(QLatin1Char('?'));
    url.setPath(question < 0 ? path : path.left(question), QUrl::TolerantMode);
    if (question >= 0) url.setQuery(path.mid(question + 1), QUrl::TolerantMode);
    return httpCall(url, verb, basic(user, password), body, contentType);
}

CouchServer::Answer CouchServer::adminRequest(const QByteArray& verb, const QString& path, const QByteArray& body,
                                              const QByteArray& contentType)
{
    return request(verb, path, QString::fromLatin1(adminName), QString::fromLatin1(adminPassword), body, contentType);
}
