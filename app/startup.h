#pragma once

#include <QDate>
#include <QString>

// Name of the day's info log file as the log library writes it; crash
// reports are given this file.
QString crashReportLogFileName(const QDate& day);

// Sets up crash reporting for the chat room: product, version, dump folder
// under the user's data folder, MAC address, and the day's info log.
void setUpCrashReporting(const QString& dataDirectory, const QString& logDirectory, const QString& version);
