/*
 * Registers StreamRelay with QML as version 1.1 under the module's uri.
 */
#include "media_decoder_plugin.h"

#include "stream_relay.h"

#include <QtQml>

void MediaDecoderPlugin::registerTypes(const char* uri)
{
    qmlRegisterType<StreamRelay>(uri, 1, 1, "StreamRelay");
}
