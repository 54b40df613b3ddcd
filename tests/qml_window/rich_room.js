.pragma library

// Rows for the message view's stand-in room, and the room the window's
// screen-reader test and its screenshot share: every kind of row and a
// group with pinned notices.

function textPart(html) {
    return { "type": 0, "content": html, "copyContent": html }
}

function row(i, extra) {
    var r = { "NickName": "用户" + i, "Uid": "u" + i, "MsgUniqueId": 1000 + i, "MsgSeq": i,
              "Content": [textPart("第" + i + "条消息")], "FirstLineMsg": "第" + i + "条消息" }
    for (var k in extra)
        r[k] = extra[k]
    return r
}

// Text, picture, reply with a live-room card, taken-back rows, a video card
// and a link card.
function fill(room, img) {
    room.userInfo.memberRole = 2
    room.addMessage(row(1, { "Time": "上午 09:12", "NickName": "晚风", "AdminIdentity": 3, "RoomId": "8001",
                             "Avatar": img.face, "Content": [textPart("大家好，今晚八点开播，记得来捧场～")] }))
    room.addMessage(row(2, { "NickName": "小鹿", "AdminIdentity": 2,
                             "Content": [{ "type": 1, "content": img.wide, "preview": img.wide, "imgIndex": 0 }] }))
    room.addMessage(row(3, { "IsSelf": true, "NickName": "我", "Avatar": img.face,
                             "Content": [textPart("收到！顺便看看这个 <a href=\"https://live.example/8001\">https://live.example/8001</a>"),
                                         { "type": 2, "cover": img.cover, "title": "晚风的夜跑直播间", "avatar": img.face,
                                           "name": "晚风", "roomId": "8001" }],
                             "Custom_data": { "replyMsgId": "1001", "replyName": "晚风", "replyContent": "大家好，今晚八点开播" } }))
    room.addMessage(row(4, { "RevorkType": 2 }))
    room.addMessage(row(5, { "Time": "上午 10:30", "NickName": "阿杰",
                             "Content": [textPart("这个视频也不错"),
                                         { "type": 3, "cover": img.cover, "title": "城市夜跑路线推荐：十公里的风景", "name": "阿杰", "vid": "v9" },
                                         { "type": 4, "img": "", "title": "跑步装备清单", "desc": "从入门到进阶的跑鞋、头灯和反光背心选购建议", "url": "https://example.org/gear" }] }))
    room.addMessage(row(6, { "RevorkType": 1 }))
}

// The group's answer: its name, online count and two pinned notices.
function answerGroup(room, img) {
    room.baseInfoResult(1, { "groupId": "g1", "groupName": "夜跑小队", "online": 128, "icon": img.face,
                             "profile": "每晚九点集合", "hasEmoFunc": true, "hasImgFunc": true, "pointType": 0 },
                        [{ "tag": "公告", "title": "本周六城市夜跑活动报名中", "type": 1, "content": "详情", "link": "" },
                         { "tag": "活动", "title": "新人请先阅读群规", "type": 2, "content": "", "link": "https://example.org" }])
}
