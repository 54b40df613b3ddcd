#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QSslConfiguration>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// Base of every platform API request. A subclass names the endpoint through
// domain() and path(), fills parameters and sends; the reply comes back
// through handleResponse2() on the thread that sent it, after which the
// reply object is deleted.
//
// Objects are reused by their owners, so adding a key again replaces its
// earlier value, and each send snapshots the parameters of that moment:
// later changes never alter a request already on its way. Requests that
// carry a "token" parameter are signed with it (headers, or query items
// with setAuthInQueryItem(true)).
//
// When the application ends, the network of its thread is closed: requests
// still on their way are dropped without an answer, and get() and post()
// send nothing from then on (they return null).
class VelmoHttpRequest : public QObject {
    Q_OBJECT
public:
    using Params = QList<QPair<QString, QString>>;

    explicit VelmoHttpRequest(QObject* parent = nullptr);
    ~VelmoHttpRequest() override;

    // Scheme and host, e.g. "https://api.example:8443".
    virtual QString domain() const;
    virtual QString path() const;
    // Milliseconds since the epoch stamped into the signature.
    virtual qint64 getTimestamp();
    virtual void parseResponse(const QJsonValue& data);
    // Called by the default handleResponse2() with the whole reply text.
    virtual void handleResponse(QByteArray& body, QNetworkReply* reply);
    // Lets a subclass rewrite a form field before it is signed and sent.
    virtual void onBeforeGenerateAuthOfPostData(const QString& key, QString& value);
    virtual bool handleResponse2(QNetworkReply* reply);

    void clear();
    void addQuery(const QString& key, const QString& value);
    void addPostData(const QString& key, const QString& value);
    void addRawHeader(const QString& key, const QString& value);
    void setAuthInQueryItem(bool inQuery);

    QNetworkReply* get();
    QNetworkReply* post();

    // Transfer time-out of later sends; 0 disables it.
    void setTimeoutMs(int ms);
    int timeoutMs() const { return timeoutMs_; }
    // Default for objects created afterwards (15 s).
    static void setDefaultTimeoutMs(int ms);

    // The access manager shared by every request of the calling thread;
    // null on the application's thread once its network is closed.
    static QNetworkAccessManager* network();
    // Closes the application thread's network (see above). Runs by itself
    // as the application object goes; a program whose event loop is over
    // may close it earlier, so that what it tears down sends nothing more.
    static void closeNetwork();

    // The TLS set-up of the program's requests: the environment's CA, and
    // the system's CAs too when `trustSystemCas` (pages outside the
    // platform). Callable from any thread.
    static QSslConfiguration tlsConfiguration(bool trustSystemCas);

protected:
    // Pages outside the platform (link previews) are checked against the
    // system's CAs as well as the environment's.
    void setTrustSystemCertificates(bool trust) { trustSystemCas_ = trust; }
    // Replies growing past this many bytes are aborted (0: no limit), so a
    // link to a huge file cannot fill the memory.
    void setMaxReplyBytes(qint64 bytes) { maxReplyBytes_ = bytes; }

private:
    QNetworkReply* send(const QByteArray& method);
    QNetworkRequest buildRequest(const QByteArray& method, QByteArray& body);
    void sign(const QByteArray& method, const QString& urlPath, Params& query, const Params& form,
              QNetworkRequest& request);
    void applyTls(QNetworkRequest& request) const;
    void onFinished(QNetworkReply* reply);

    Params query_;
    Params form_;
    Params headers_;
    bool authInQuery_ = false;
    bool trustSystemCas_ = false;
    qint64 maxReplyBytes_ = 0;
    int timeoutMs_;
    QSet<QNetworkReply*> pending_;
};
