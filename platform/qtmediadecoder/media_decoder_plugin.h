#pragma once

#include <QQmlExtensionPlugin>

// The native part of the QtMediaDecoder module: what MediaVideo.qml cannot
// do in QML alone.
class MediaDecoderPlugin : public QQmlExtensionPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid)
public:
    void registerTypes(const char* uri) override;
};
