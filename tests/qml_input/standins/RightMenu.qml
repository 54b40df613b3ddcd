import QtQuick 2.12

// Test stand-in for the message view's context menu: remembers how it was
// opened.
Item {
    property int menuType: -1
    property string uid: ""
    property string msgId: ""
    property string msgSeq: ""
    property bool isSelf: false
    property string endTime: ""
    property bool opened: false
    function popup() { opened = true }
    function open() { opened = true }
}
