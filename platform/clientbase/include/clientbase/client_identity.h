#pragma once

#include <QString>

// MAC address of the first non-loopback interface that has one, as
// "aa:bb:cc:dd:ee:ff"; empty when there is none.
QString queryMacAddress();

void setClientVersion(const QString& version);
QString clientVersion();

// Kept for the platform's key derivation; the chat room only sets it.
void InitFuzzyKeyType(int type);
int fuzzyKeyType();
