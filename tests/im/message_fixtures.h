/*
 * Declares the JSON message fixtures that message_fixtures.cpp defines for the tests.
 */
#pragma once

#include <QByteArray>

extern const QByteArray kReceived;
extern const QByteArray kMixedOutgoing;
