#pragma once

#include "http/http_request.h"

#include <velmoclient/api_manager.h>

#include <QPair>
#include <QString>

#include <initializer_list>

// A platform API request, declared by what sets one apart from another: its
// endpoint (the ApiIdentity that names its domain and path), its method, the
// fields each call sends, and the reader of the reply's "data". A request
// class names the first two in its constructor, sends its fields with
// send() and overrides parseResponse() to read what comes back; one whose
// reply only says that it was done keeps the reader here, which reports
// finished(0, 0, "").
class ApiRequest : public HttpRequest {
    Q_OBJECT
public:
    enum class Method { Get, Post };
    // Name and value; a query item for Get, a form field for Post.
    using Field = QPair<QString, QString>;

    QString domain() const override;
    QString path() const override;
    void parseResponse(const QJsonValue& data) override;

protected:
    ApiRequest(ApiIdentity endpoint, Method method, QObject* parent);

    // The object is reused for every call: each field replaces its earlier
    // value.
    void send(std::initializer_list<Field> fields);

private:
    ApiIdentity endpoint_;
    Method method_;
};
