#pragma once

#include <velmoclient/velmo_http_request.h>

#include <QString>

// Trades a short token for the IM user id and user signature (endpoint
// ApiUserSig of the selected environment), signed with the token the way
// the chat room asks for it.
class ImSignatureRequest : public VelmoHttpRequest {
    Q_OBJECT
public:
    explicit ImSignatureRequest(QObject* parent = nullptr);

    QString domain() const override;
    QString path() const override;
    bool handleResponse2(QNetworkReply* reply) override;

    void start(const QString& token);

signals:
    // error is empty on success; it never holds the token or the signature.
    void finished(const QString& userId, const QString& signature, const QString& error);
};
