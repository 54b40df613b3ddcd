/*
 * Builds what the played members say and wraps each line as an IM group message. The constructor
 * prepares the two hosts once, so the link helpers only append paths. The cast table fixes who may
 * be played and with which role; history filters a fixed conversation by speaker, liveLine picks
 * speaker and text at random, and floodLine derives both from the line number alone. message then
 * packs a Line, the sender's role, the time and a room id into the JSON the IM client sends.
 */
#include "demo_script.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

namespace {

// The seeded group owner whom the conversation talks to.
const QString kAnchorUid = QStringLiteral("100001");
const QString kAnchorNick = QStringLiteral("主播小林");

// Order matters: cast keeps it, and floodLine picks the speaker by index into the resulting list.
const DemoScript::Member kCast[] = {
    {QStringLiteral("moderator"), 2},
    {QStringLiteral("viewer"), 1},
    {QStringLiteral("guest"), 1},
    {QStringLiteral("host2"), 1},
};

// Indexed by a random draw or by number modulo the count, so adding a text changes which flood
// number gets which text.
const char* const kLiveTexts[] = {
    "今晚的歌单有没有剧透呀[调皮]",
    "刚下班，赶上了[开心]",
    "前排占座[得意]",
    "有人一起去直播间打卡吗？",
    "这个群好热闹[大笑]",
    "主播昨天唱的那首叫什么名字？",
    "我去倒杯水，马上回来",
    "[heart][heart]",
    "外面下雨了，大家回家注意安全[sun]",
    "新来的朋友欢迎[微笑]",
    "同问，想知道歌名[惊讶]",
    "今天的弹幕好有意思哈哈",
    "困了但还想再听一首[困]",
    "支持小林[plus one]",
    "晚上好呀各位[再见]",
};

// Flood texts pad the live ones out to 20-80 characters with words that
// wrap, so rows take one to three lines.
const char* const kFloodFillers[] = {
    "",
    " the stream tonight looks great from here",
    " 这首歌真的太好听了，循环播放中",
    " can't wait for the encore, everybody stay tuned please",
};

QString withScheme(const QString& host)
{
    return host.contains(QLatin1String("://")) ? host : QStringLiteral("https://") + host;
}

} // namespace

DemoScript::DemoScript(const QString& liveRoomHost, const QString& videoHost)
    : liveRoomHost_(withScheme(liveRoomHost))
    , videoHost_(withScheme(videoHost))
{
}

QString DemoScript::liveRoomLink(const QString& roomId) const
{
    return liveRoomHost_ + QLatin1Char('/') + roomId;
}

QString DemoScript::videoLink(const QString& vid) const
{
    return videoHost_ + QStringLiteral("/show/") + vid;
}

QList<DemoScript::Member> DemoScript::cast(const QStringList& except)
{
    QList<Member> out;
    // Keeps table order and drops every member whose name appears in except.
    for (const Member& member : kCast) {
        if (!except.contains(member.name))
            out.append(member);
    }
    return out;
}

int DemoScript::roleOf(const QString& name)
{
    for (const Member& member : kCast) {
        if (member.name == name)
            return member.role;
    }
    // Names not in the cast table get role 1, an ordinary member.
    return 1;
}

QList<DemoScript::Line> DemoScript::history(const QStringList& except) const
{
    const QString moderator = QStringLiteral("moderator");
    const QString viewer = QStringLiteral("viewer");
    const QString guest = QStringLiteral("guest");
    // Speakers are user names, matched against except below; the line that mentions the owner also
    // lists the owner's uid in atUsers so the message carries a mention.
    const QList<Line> all{
        {moderator, QStringLiteral("大家晚上好！欢迎新来的朋友们[微笑]"), {}},
        {viewer, QStringLiteral("阿杰晚上好[开心] 今天终于赶上群聊了"), {}},
        {guest, QStringLiteral("新人报到，请多关照[害羞]"), {}},
        {moderator, QStringLiteral("欢迎欢迎！群规在置顶公告里，记得看一下哦"), {}},
        {viewer, QLatin1Char('@') + kAnchorNick + QStringLiteral(" 今晚几点开播呀？好期待[喜欢]"), {kAnchorUid}},
        {moderator, QStringLiteral("今晚 20:00 准时开播，直播间在这里：") + liveRoomLink(QStringLiteral("8001")), {}},
        {guest, QStringLiteral("收到！已经点了关注[ok]"), {}},
        {moderator, QStringLiteral("[得意] 记得给主播点个赞"), {}},
        {viewer, QStringLiteral("[heart][heart][heart]"), {}},
        {guest, QStringLiteral("那晚上直播间见[再见]"), {}},
        {viewer, QStringLiteral("开播前可以先看看上次的回放：") + videoLink(QStringLiteral("v1001")), {}},
        {guest, QStringLiteral("刚看完，唱得太好听了[大笑][heart]"), {}},
    };
    QList<Line> out;
    for (const Line& line : all) {
        if (!except.contains(line.member))
            out.append(line);
    }
    return out;
}

// members must hold at least one entry, because an index below its size is drawn.
DemoScript::Line DemoScript::liveLine(const QList<Member>& members, QRandomGenerator& random) const
{
    const int textCount = int(sizeof(kLiveTexts) / sizeof(kLiveTexts[0]));
    Line line;
    line.member = members.at(random.bounded(members.size())).name;
    line.text = QString::fromUtf8(kLiveTexts[random.bounded(textCount)]);
    return line;
}

QString DemoScript::floodTag(int number)
{
    return QLatin1Char('#') + QString::number(number) + QLatin1Char(' ');
}

DemoScript::Line DemoScript::floodLine(int number, const QList<Member>& members) const
{
    const int textCount = int(sizeof(kLiveTexts) / sizeof(kLiveTexts[0]));
    // The filler index moves every textCount lines: numbers 0-14 use filler 0 (empty), 15-29
    // filler 1, 30-44 filler 2, 45-59 filler 3, then it repeats.
    const int fillerCount = int(sizeof(kFloodFillers) / sizeof(kFloodFillers[0]));
    Line line;
    line.member = members.at(number % members.size()).name;
    line.text = floodTag(number) + QString::fromUtf8(kLiveTexts[number % textCount]);
    // A link takes the place of the filler, so that lines stay within 80.
    if (number % 25 == 0)
        line.text += QLatin1Char(' ') + liveRoomLink(QStringLiteral("8001"));
    else if (number % 25 == 12)
        line.text += QLatin1Char(' ') + videoLink(QStringLiteral("v1001"));
    else
        line.text += QString::fromUtf8(kFloodFillers[(number / textCount) % fillerCount]);
    // The tag plus the shortest live text is under 20 characters.
    while (line.text.size() < 20)
        line.text += QStringLiteral(" la");
    return line;
}

QJsonObject DemoScript::message(const Line& line, int role, const QString& roomId, qint64 nowMs)
{
    // The same custom data the chat room puts on its own messages, so the
    // window shows the sender's role badge and room as for a real member.
    QJsonObject custom{{QStringLiteral("admin_identity"), role}, {QStringLiteral("time"), double(nowMs)}};
    // An empty room id or "0" is left out of the custom data.
    if (!roomId.isEmpty() && roomId != QLatin1String("0"))
        custom.insert(QStringLiteral("room_id"), roomId);
    // Element type 0 holds the text; the custom data goes in as a compact JSON string, not as a
    // nested object.
    QJsonObject out{
        {QStringLiteral("message_elem_array"),
         QJsonArray{QJsonObject{{QStringLiteral("elem_type"), 0}, {QStringLiteral("text_elem_content"), line.text}}}},
        {QStringLiteral("message_cloud_custom_str"),
         QString::fromUtf8(QJsonDocument(custom).toJson(QJsonDocument::Compact))}};
    // The mention array is added only when the line names someone.
    if (!line.atUsers.isEmpty())
        out.insert(QStringLiteral("message_group_at_user_array"), QJsonArray::fromStringList(line.atUsers));
    return out;
}
