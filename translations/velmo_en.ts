<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>ChatRoom</name>
    <message>
        <source>Velmo聊天群</source>
        <translation>Velmo Group Chat</translation>
    </message>
    <message>
        <source>%1聊天群</source>
        <translation>%1 - Group Chat</translation>
    </message>
    <message>
        <source>分割线</source>
        <translation>Divider</translation>
    </message>
    <message>
        <source>已移除无法发送的图片</source>
        <translation>Pictures that cannot be sent were removed</translation>
    </message>
</context>
<context>
    <name>DesktopNotifications</name>
    <message>
        <source>查看</source>
        <translation>View</translation>
    </message>
</context>
<context>
    <name>EmotionPanel</name>
    <message>
        <source>上一页</source>
        <translation>Previous page</translation>
    </message>
    <message>
        <source>下一页</source>
        <translation>Next page</translation>
    </message>
</context>
<context>
    <name>ErrorPage</name>
    <message>
        <source>当前群聊不存在</source>
        <translation>This group chat does not exist</translation>
    </message>
    <message>
        <source>群聊人数已达上限，请稍后再来</source>
        <translation>This group chat is full. Please come back later</translation>
    </message>
</context>
<context>
    <name>ImNotices</name>
    <message>
        <source>该用户已不在本群</source>
        <translation>You are no longer a member of this group</translation>
    </message>
    <message>
        <source>发言存在敏感内容</source>
        <translation>Your message contains sensitive content</translation>
    </message>
    <message>
        <source>网络连接已断开，消息未发出</source>
        <translation>Network disconnected, the message was not sent</translation>
    </message>
    <message>
        <source>群聊服务器已断开连接</source>
        <translation>Disconnected from the chat server</translation>
    </message>
    <message>
        <source>群聊服务器正在连接</source>
        <translation>Connecting to the chat server…</translation>
    </message>
    <message>
        <source>群聊服务器连接失败</source>
        <translation>Could not connect to the chat server</translation>
    </message>
    <message>
        <source>超过1分钟的发言无法撤回</source>
        <translation>Messages older than 1 minute cannot be recalled</translation>
    </message>
    <message>
        <source>撤回消息失败</source>
        <translation>Could not recall the message</translation>
    </message>
    <message>
        <source>慢速模式中，请%1秒后再发言</source>
        <translation>Slow mode is on: wait %1 s before your next message</translation>
    </message>
    <message>
        <source>发言过于频繁，请%1秒后再试</source>
        <translation>You are sending too fast: try again in %1 s</translation>
    </message>
    <message>
        <source>请勿重复发送相同的内容</source>
        <translation>Please don&apos;t send the same text again</translation>
    </message>
</context>
<context>
    <name>ImagePreviewDlg</name>
    <message>
        <source>图片查看</source>
        <translation>Picture Viewer</translation>
    </message>
    <message>
        <source>图片预览</source>
        <translation>Picture Preview</translation>
    </message>
    <message>
        <source>已经没有图片了</source>
        <translation>No more pictures</translation>
    </message>
    <message>
        <source>该图片已撤回</source>
        <translation>This picture was recalled</translation>
    </message>
    <message>
        <source>图片</source>
        <translation>Picture</translation>
    </message>
    <message>
        <source>上一张</source>
        <translation>Previous picture</translation>
    </message>
    <message>
        <source>下一张</source>
        <translation>Next picture</translation>
    </message>
</context>
<context>
    <name>JumpNavigator</name>
    <message>
        <source>无法定位到原消息</source>
        <translation>Could not find the original message</translation>
    </message>
    <message>
        <source>返回原位置</source>
        <translation>Back to where you were</translation>
    </message>
    <message>
        <source>返回</source>
        <translation>Back</translation>
    </message>
</context>
<context>
    <name>LiveRoomCardPart</name>
    <message>
        <source>直播间 %1</source>
        <translation>Live room %1</translation>
    </message>
</context>
<context>
    <name>MemberCard</name>
    <message>
        <source>成员资料</source>
        <translation>Member</translation>
    </message>
    <message>
        <source>未知</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <source>永久禁言</source>
        <translation>Muted for good</translation>
    </message>
    <message>
        <source>禁言至 %1</source>
        <translation>Muted until %1</translation>
    </message>
    <message>
        <source>未禁言</source>
        <translation>Not muted</translation>
    </message>
    <message>
        <source>操作成功</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>已撤回%1条消息</source>
        <translation>%1 messages taken back</translation>
    </message>
    <message>
        <source>%1的头像</source>
        <translation>%1&apos;s picture</translation>
    </message>
    <message>
        <source>群主</source>
        <translation>Owner</translation>
    </message>
    <message>
        <source>管理员</source>
        <translation>Admin</translation>
    </message>
    <message>
        <source>入群时间：%1</source>
        <translation>Joined: %1</translation>
    </message>
    <message>
        <source>禁言状态：%1</source>
        <translation>Mute: %1</translation>
    </message>
    <message>
        <source>禁言10分钟</source>
        <translation>Mute for 10 minutes</translation>
    </message>
    <message>
        <source>禁言1小时</source>
        <translation>Mute for 1 hour</translation>
    </message>
    <message>
        <source>禁言1天</source>
        <translation>Mute for 1 day</translation>
    </message>
    <message>
        <source>解除禁言</source>
        <translation>Unmute</translation>
    </message>
    <message>
        <source>撤回10分钟内消息</source>
        <translation>Take back last 10 minutes</translation>
    </message>
    <message>
        <source>撤回1小时内消息</source>
        <translation>Take back last hour</translation>
    </message>
    <message>
        <source>撤回24小时内消息</source>
        <translation>Take back last 24 hours</translation>
    </message>
    <message>
        <source>举报</source>
        <translation>Report</translation>
    </message>
    <message>
        <source>最近发言</source>
        <translation>Latest messages</translation>
    </message>
    <message>
        <source>（已撤回）</source>
        <translation>(taken back)</translation>
    </message>
    <message>
        <source>加载中…</source>
        <translation>Loading…</translation>
    </message>
    <message>
        <source>更早的发言</source>
        <translation>Older messages</translation>
    </message>
    <message>
        <source>暂无发言</source>
        <translation>No messages yet</translation>
    </message>
</context>
<context>
    <name>MemberManagePanel</name>
    <message>
        <source>永久</source>
        <translation>Permanent</translation>
    </message>
    <message>
        <source>返回</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>成员管理</source>
        <translation>Manage Members</translation>
    </message>
    <message>
        <source>成员列表</source>
        <translation>Members</translation>
    </message>
    <message>
        <source>黑名单</source>
        <translation>Muted</translation>
    </message>
    <message>
        <source>群主</source>
        <translation>Owner</translation>
    </message>
    <message>
        <source>管理员</source>
        <translation>Admin</translation>
    </message>
    <message>
        <source>黑名单列表</source>
        <translation>Muted members</translation>
    </message>
    <message>
        <source>失效时间</source>
        <translation>Ends</translation>
    </message>
    <message>
        <source>管理记录</source>
        <translation>Moderation log</translation>
    </message>
    <message>
        <source>慢速模式已开启：每%1秒可发言一次</source>
        <translation>Slow mode on: one message every %1 s</translation>
    </message>
    <message>
        <source>慢速模式已关闭</source>
        <translation>Slow mode off</translation>
    </message>
    <message>
        <source>设置失败</source>
        <translation>Could not change the setting</translation>
    </message>
</context>
<context>
    <name>MentionNotifier</name>
    <message>
        <source>Velmo聊天群</source>
        <translation>Velmo Group Chat</translation>
    </message>
    <message>
        <source>%1聊天群</source>
        <translation>%1 - Group Chat</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message numerus="yes">
        <source>%n 条新提及</source>
        <translation>
            <numerusform>%n new mention</numerusform>
            <numerusform>%n new mentions</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>MessageBaseComponent</name>
    <message>
        <source>消息</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>显示隐藏内容</source>
        <translation>Show more</translation>
    </message>
</context>
<context>
    <name>MessageComposer</name>
    <message>
        <source>不能发送空白消息</source>
        <translation>You cannot send an empty message</translation>
    </message>
    <message>
        <source>一次最多发送10张图片</source>
        <translation>You can send at most 10 pictures at a time</translation>
    </message>
    <message>
        <source>图片路径异常</source>
        <translation>The picture&apos;s file path is not valid</translation>
    </message>
    <message>
        <source>暂不支持非Velmo链接</source>
        <translation>Only Velmo links can be sent for now</translation>
    </message>
</context>
<context>
    <name>MessageInput</name>
    <message>
        <source>取消回复</source>
        <translation>Cancel reply</translation>
    </message>
    <message>
        <source>消息输入框</source>
        <translation>Message input</translation>
    </message>
    <message>
        <source>最多支持500个字符</source>
        <translation>Messages can be at most 500 characters</translation>
    </message>
</context>
<context>
    <name>MessageRow</name>
    <message>
        <source>你撤回了一条消息</source>
        <translation>You recalled a message</translation>
    </message>
    <message>
        <source>一条消息被撤回</source>
        <translation>A message was recalled</translation>
    </message>
    <message>
        <source>发送失败</source>
        <translation>Failed to send</translation>
    </message>
</context>
<context>
    <name>MessageSendArea</name>
    <message>
        <source>永久</source>
        <translation>permanently</translation>
    </message>
    <message>
        <source>截止到%1</source>
        <translation>until %1</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>按Enter键发送，按Ctrl+Enter键换行</source>
        <translation>Press Enter to send, Ctrl+Enter for a new line</translation>
    </message>
    <message>
        <source>绑定手机号后</source>
        <translation>Bind a phone number</translation>
    </message>
    <message>
        <source>后才可以发言</source>
        <translation> to take part in the chat</translation>
    </message>
    <message>
        <source>您已被群管理员加入黑名单，无法发言</source>
        <translation>An admin has muted you in this group</translation>
    </message>
    <message>
        <source>黑名单生效期：%1</source>
        <translation>Muted: %1</translation>
    </message>
    <message>
        <source>%1秒后可发送</source>
        <translation>Send in %1 s</translation>
    </message>
    <message>
        <source>%1秒</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>慢速模式：每%1秒可发言一次</source>
        <translation>Slow mode: one message every %1 s</translation>
    </message>
</context>
<context>
    <name>MessageSendFunc</name>
    <message>
        <source>您上传的图片过大</source>
        <translation>The picture you chose is too large</translation>
    </message>
    <message>
        <source>表情</source>
        <translation>Emoticons</translation>
    </message>
    <message>
        <source>图片</source>
        <translation>Picture</translation>
    </message>
</context>
<context>
    <name>MessageView</name>
    <message>
        <source>%1回复了你</source>
        <translation>%1 replied to you</translation>
    </message>
    <message>
        <source>回到底部</source>
        <translation>Back to the latest</translation>
    </message>
    <message numerus="yes">
        <source>收到%n条新消息</source>
        <translation>
            <numerusform>%n new message</numerusform>
            <numerusform>%n new messages</numerusform>
        </translation>
    </message>
    <message>
        <source>消息列表</source>
        <translation>Messages</translation>
    </message>
</context>
<context>
    <name>ModerationLogView</name>
    <message>
        <source>10分钟</source>
        <translation>10 minutes</translation>
    </message>
    <message>
        <source>1小时</source>
        <translation>1 hour</translation>
    </message>
    <message>
        <source>24小时</source>
        <translation>24 hours</translation>
    </message>
    <message>
        <source>管理记录</source>
        <translation>Moderation log</translation>
    </message>
    <message>
        <source>永久禁言了 %1</source>
        <translation>muted %1 for good</translation>
    </message>
    <message>
        <source>禁言了 %1，至 %2</source>
        <translation>muted %1 until %2</translation>
    </message>
    <message>
        <source>解除了 %1 的禁言</source>
        <translation>unmuted %1</translation>
    </message>
    <message>
        <source>撤回了 %1 的一条消息</source>
        <translation>took back a message of %1</translation>
    </message>
    <message>
        <source>撤回了 %1 最近%2的消息，共%3条</source>
        <translation>took back %1&apos;s messages of the last %2 (%3 in all)</translation>
    </message>
    <message>
        <source>将 %1 设为管理员</source>
        <translation>made %1 an admin</translation>
    </message>
    <message>
        <source>撤销了 %1 的管理员身份</source>
        <translation>removed %1 as admin</translation>
    </message>
    <message>
        <source>将慢速模式设为%1秒</source>
        <translation>set slow mode to %1 s</translation>
    </message>
    <message>
        <source>关闭了慢速模式</source>
        <translation>turned slow mode off</translation>
    </message>
    <message>
        <source>加载失败</source>
        <translation>Could not load</translation>
    </message>
    <message>
        <source>暂无管理记录</source>
        <translation>No moderation yet</translation>
    </message>
    <message>
        <source>加载更多</source>
        <translation>Load more</translation>
    </message>
</context>
<context>
    <name>NoticeDialog</name>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>加入黑名单</source>
        <translation>Mute Member</translation>
    </message>
    <message>
        <source>举报</source>
        <translation>Report</translation>
    </message>
    <message>
        <source>移出黑名单</source>
        <translation>Unmute Member</translation>
    </message>
    <message>
        <source>确定撤回该条消息？</source>
        <translation>Recall this message?</translation>
    </message>
    <message>
        <source>确定将用户移出黑名单？</source>
        <translation>Unmute this member?</translation>
    </message>
    <message>
        <source>是否撤销该成员的管理员身份</source>
        <translation>Remove this member&apos;s admin role?</translation>
    </message>
    <message>
        <source>是否将该成员设置为管理员身份</source>
        <translation>Make this member an admin?</translation>
    </message>
    <message>
        <source>您已退出登录</source>
        <translation>You have logged out</translation>
    </message>
    <message>
        <source>您已在其他地方登录</source>
        <translation>You have logged in somewhere else</translation>
    </message>
    <message>
        <source>撤回成功</source>
        <translation>Message recalled</translation>
    </message>
    <message>
        <source>已加入黑名单</source>
        <translation>Member muted</translation>
    </message>
    <message>
        <source>举报成功</source>
        <translation>Report sent</translation>
    </message>
    <message>
        <source>已移出黑名单</source>
        <translation>Member unmuted</translation>
    </message>
    <message>
        <source>撤销成功</source>
        <translation>Admin role removed</translation>
    </message>
    <message>
        <source>设置成功</source>
        <translation>Member is now an admin</translation>
    </message>
    <message>
        <source>请先选择时长</source>
        <translation>Please choose how long first</translation>
    </message>
    <message>
        <source>请选择举报内容</source>
        <translation>Please choose a reason for the report</translation>
    </message>
    <message>
        <source>操作失败</source>
        <translation>Something went wrong, please try again</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>黑名单失效时间：%1</source>
        <translation>Mute ends: %1</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>1.广告垃圾内容/无意义信息</source>
        <translation>1. Ads, spam or meaningless content</translation>
    </message>
    <message>
        <source>2.暴力/反动/不良信息</source>
        <translation>2. Violent, subversive or harmful content</translation>
    </message>
    <message>
        <source>3.辱骂/人身攻击/争议性内容</source>
        <translation>3. Abuse, personal attacks or provocation</translation>
    </message>
    <message>
        <source>4.政治宗教/不宜公开讨论内容</source>
        <translation>4. Politics, religion or unsuitable topics</translation>
    </message>
    <message>
        <source>5.其他</source>
        <translation>5. Other</translation>
    </message>
</context>
<context>
    <name>PictureDialog</name>
    <message>
        <source>图片</source>
        <translation>Choose a Picture</translation>
    </message>
    <message>
        <source>Image files (*.png *.jpg *.gif)</source>
        <translation>Image files (*.png *.jpg *.gif)</translation>
    </message>
</context>
<context>
    <name>PicturePart</name>
    <message>
        <source>图片</source>
        <translation>Picture</translation>
    </message>
</context>
<context>
    <name>PlayerControlBar</name>
    <message>
        <source>播放进度</source>
        <translation>Playback position</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>播放</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>取消静音</source>
        <translation>Unmute</translation>
    </message>
    <message>
        <source>静音</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>音量</source>
        <translation>Volume</translation>
    </message>
</context>
<context>
    <name>QuotePart</name>
    <message>
        <source>引用 %1</source>
        <translation>Quoting %1</translation>
    </message>
</context>
<context>
    <name>ResizeItem</name>
    <message>
        <source>调整窗口大小</source>
        <translation>Resize window</translation>
    </message>
</context>
<context>
    <name>RightMenu</name>
    <message>
        <source>加入黑名单</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>移出黑名单</source>
        <translation>Unmute</translation>
    </message>
    <message>
        <source>回复</source>
        <translation>Reply</translation>
    </message>
    <message>
        <source>撤回</source>
        <translation>Recall</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>复制成功</source>
        <translation>Copied</translation>
    </message>
    <message>
        <source>举报</source>
        <translation>Report</translation>
    </message>
</context>
<context>
    <name>SetBlackItem</name>
    <message>
        <source>选择加入黑名单的有效期时长：</source>
        <translation>How long should this member stay muted?</translation>
    </message>
    <message>
        <source>10分钟</source>
        <translation>10 minutes</translation>
    </message>
    <message>
        <source>30分钟</source>
        <translation>30 minutes</translation>
    </message>
    <message>
        <source>1小时</source>
        <translation>1 hour</translation>
    </message>
    <message>
        <source>12小时</source>
        <translation>12 hours</translation>
    </message>
    <message>
        <source>1天</source>
        <translation>1 day</translation>
    </message>
    <message>
        <source>7天</source>
        <translation>7 days</translation>
    </message>
    <message>
        <source>30天</source>
        <translation>30 days</translation>
    </message>
    <message>
        <source>180天</source>
        <translation>180 days</translation>
    </message>
    <message>
        <source>360天</source>
        <translation>360 days</translation>
    </message>
    <message>
        <source>永久</source>
        <translation>Forever</translation>
    </message>
    <message>
        <source>选择时长</source>
        <translation>Choose a duration</translation>
    </message>
</context>
<context>
    <name>SlowModeChooser</name>
    <message>
        <source>关闭</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>3秒</source>
        <translation>3 s</translation>
    </message>
    <message>
        <source>10秒</source>
        <translation>10 s</translation>
    </message>
    <message>
        <source>30秒</source>
        <translation>30 s</translation>
    </message>
    <message>
        <source>60秒</source>
        <translation>60 s</translation>
    </message>
    <message>
        <source>慢速：%1</source>
        <translation>Slow: %1</translation>
    </message>
    <message>
        <source>慢速模式</source>
        <translation>Slow mode</translation>
    </message>
</context>
<context>
    <name>TimeLabels</name>
    <message>
        <source>上午 %1:%2</source>
        <translation>%1:%2 AM</translation>
    </message>
    <message>
        <source>下午 %1:%2</source>
        <translation>%1:%2 PM</translation>
    </message>
    <message>
        <source>昨日</source>
        <translation>Yesterday</translation>
    </message>
</context>
<context>
    <name>TitleBar</name>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>取消置顶</source>
        <translation>Stop keeping on top</translation>
    </message>
    <message>
        <source>置顶</source>
        <translation>Keep on top</translation>
    </message>
    <message>
        <source>最小化</source>
        <translation>Minimize</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>简介</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>在线成员 %1</source>
        <translation>Members online %1</translation>
    </message>
    <message>
        <source>在线成员</source>
        <translation>Members online</translation>
    </message>
</context>
<context>
    <name>Toast</name>
    <message>
        <source>消息未设置</source>
        <translation>No message</translation>
    </message>
</context>
<context>
    <name>TopNoticeBar</name>
    <message>
        <source>收起</source>
        <translation>Collapse</translation>
    </message>
    <message>
        <source>展开</source>
        <translation>Expand</translation>
    </message>
</context>
<context>
    <name>TopNoticeDialog</name>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>UnreadDivider</name>
    <message>
        <source>以下为新消息</source>
        <translation>New messages</translation>
    </message>
</context>
<context>
    <name>UserAvatar</name>
    <message>
        <source>头像</source>
        <translation>Avatar</translation>
    </message>
</context>
<context>
    <name>VelmoListView</name>
    <message>
        <source>滚动条</source>
        <translation>Scroll bar</translation>
    </message>
</context>
<context>
    <name>VideoCardPart</name>
    <message>
        <source>视频 %1</source>
        <translation>Video %1</translation>
    </message>
</context>
<context>
    <name>VideoDlg</name>
    <message>
        <source>视频播放</source>
        <translation>Video Player</translation>
    </message>
    <message>
        <source>视频预览</source>
        <translation>Video Preview</translation>
    </message>
    <message>
        <source>视频加载失败</source>
        <translation>The video could not be loaded</translation>
    </message>
    <message>
        <source>视频播放中断</source>
        <translation>Video playback was interrupted</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>播放</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>%1，点击重试</source>
        <translation>%1. Click to try again</translation>
    </message>
</context>
<context>
    <name>ViewerWindow</name>
    <message>
        <source>最小化</source>
        <translation>Minimize</translation>
    </message>
    <message>
        <source>还原</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>最大化</source>
        <translation>Maximize</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
</TS>
