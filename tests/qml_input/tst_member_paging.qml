import QtQuick 2.12
import QtTest 1.12
import "members"

// The member page of a room with thousands of members, read a page at a
// time: the first page shows at once, further pages come as the list is
// scrolled, and the list scrolls to the last member.
Item {
    id: root
    width: 450
    height: 680
    property bool isPhoneBlind: true

    WindowStandIn {
        id: chatRoomDialog
        anchors.fill: parent
        panelType: 1

        Rectangle {
            id: mainPanel
            anchors.fill: parent
            color: "#E3E5E6"
            MemberManagePanel { id: memberPage; room: _chat_room; chatWindow: chatRoomDialog }
        }
    }

    TestCase {
        name: "MemberPaging"
        when: windowShown

        // The row of member `index` when it is drawn inside the view, else null.
        function shownRow(view, index) {
            var row = view.itemAtIndex(index)
            if (!row || row.y + row.height <= view.contentY || row.y >= view.contentY + view.height)
                return null
            return row
        }

        function nameIn(view, index) {
            var row = shownRow(view, index)
            return row ? findChild(row, "nickName").text : "(row " + index + " not shown)"
        }

        function test_five_thousand_members() {
            var view = findChild(memberPage, "memberListView")
            _chat_room.servePages(5000, 100)
            waitForRendering(view)
            // The first page, owner and administrators on top, and no more
            // than the view needs before the reader scrolls.
            compare(nameIn(view, 0), "成员0001")
            compare(nameIn(view, 9), "成员0010")
            verify(findChild(shownRow(view, 0), "roleBadge").visible)
            compare(findChild(shownRow(view, 0), "roleBadge").source.toString(), "qrc:/images/group_leader.svg")
            compare(findChild(shownRow(view, 1), "roleBadge").source.toString(), "qrc:/images/group_manager.svg")
            verify(!findChild(shownRow(view, 3), "roleBadge").visible)
            verify(view.count < 5000, "read " + view.count + " members before any scrolling")
            grabImage(root).save(_files.artifacts + "/member_paging_first_page.png")

            // The reader goes to the end of the list again and again; each time
            // the next page comes in below.
            var ends = 0
            while (view.count < 5000 && ends < 200) {
                var before = view.count
                view.positionViewAtEnd()
                tryVerify(function() { return view.count > before }, 5000,
                          "no page came after row " + before)
                ++ends
            }
            compare(view.count, 5000)
            view.positionViewAtEnd()
            waitForRendering(view)
            verify(view.atYEnd)
            compare(nameIn(view, 4999), "成员5000")
            // The end was reached page by page, each asked for once.
            compare(_chat_room.pagesAsked(), 49)
            grabImage(root).save(_files.artifacts + "/member_paging_last_row.png")

            // Back at the top the first rows are as they were.
            view.positionViewAtBeginning()
            waitForRendering(view)
            compare(nameIn(view, 0), "成员0001")
        }
    }
}
