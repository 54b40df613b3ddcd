/*
 * Supplies the identity ReportImpl asks for: a fixed version string and the uid from the short
 * token, or an empty user id when the token is not valid; it returns true in every case.
 */
#include "report/chat_report_base.h"

#include <velmoclient/velmo_short_token.h>

ChatReportBase::ChatReportBase(QObject* parent)
    : ReportImpl(parent)
{
}

bool ChatReportBase::getReportIdentity(QString& appVersion, QString& userId)
{
    appVersion = QStringLiteral("1.0.0.0");
    const VelmoShortToken* token = VelmoShortToken::instance();
    userId = token->isValid() ? token->uid() : QString();
    return true;
}
