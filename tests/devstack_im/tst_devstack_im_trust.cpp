// What a hostile member can try against the IM server with a plain XMPP
// client: claim a role, slip banned words past the filter, moderate or
// reconfigure rooms behind the platform's back, rewrite its profile, or write
// into the member records of a group it does not belong to.
#include "ejabberd_fixture.h"
#include "test_xmpp_client.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QUuid>

#include <memory>

namespace {

// Namespace of the role stamp read by roleStamps; the tests send their own elements in it and
// expect each copy that comes back to carry the server's stamp and no other.
const char* const kNsSender = "urn:velmo:sender:0";
const char* const kNsPayload = "urn:velmo:im:0";
const char* const kNsMembers = "urn:velmo:members:0";
// The standard MUC admin and owner namespaces; moderationOnlyByPlatform uses the owner one for
// configure, read configuration and destroy, and the admin one for every other IQ request.
const char* const kNsMucAdmin = "http://jabber.org/protocol/muc#admin";
const char* const kNsMucOwner = "http://jabber.org/protocol/muc#owner";
const char* const kNsData = "jabber:x:data";

// Archive reads one member may make within 10 s.
const int kArchiveQueries = 10;

// Options the platform creates its groups with.
const QMap<QString, QString> kPlatformRoom{{"moderated", "true"}, {"members_by_default", "false"},
                                           {"allow_change_subj", "false"}};

// An empty ns or value adds no xmlns attribute or text, so defaults mean absent, not empty.
// Attributes are set in the QMap's key order.
QXmppElement element(const QString& name, const QString& ns = {}, const QMap<QString, QString>& attributes = {},
                     const QString& value = {})
{
    QXmppElement el;
    el.setTagName(name);
    if (!ns.isEmpty())
        el.setAttribute("xmlns", ns);
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        el.setAttribute(it.key(), it.value());
    if (!value.isEmpty())
        el.setValue(value);
    return el;
}

// Appends the children in list order to the parent, taken by value, and returns it, so calls nest
// into one expression.
QXmppElement withChildren(QXmppElement parent, const QList<QXmppElement>& children)
{
    for (const QXmppElement& child : children)
        parent.appendChild(child);
    return parent;
}

// Builds a submitted jabber:x:data form with FORM_TYPE as its first field, then one single-value
// field per map entry in key order. For example, dataForm("t", {{"a", "1"}}) gives an x element
// holding field FORM_TYPE with value t, then field a with value 1.
QXmppElement dataForm(const QString& formType, const QMap<QString, QString>& fields)
{
    QList<QXmppElement> children{withChildren(element("field", {}, {{"var", "FORM_TYPE"}}),
                                              {element("value", {}, {}, formType)})};
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        children.append(withChildren(element("field", {}, {{"var", it.key()}}), {element("value", {}, {}, it.value())}));
    return withChildren(element("x", kNsData, {{"type", "submit"}}), children);
}

// Matches only groupchat messages whose body is exactly the given text; passed to waitForMessage
// to pick one room message out of the traffic.
std::function<bool(const QXmppMessage&)> groupBody(const QString& body)
{
    return [body](const QXmppMessage& m) { return m.type() == QXmppMessage::GroupChat && m.body() == body; };
}

// Ties a bounce to the request that caused it by matching error-typed messages whose id equals the
// id that was sent.
std::function<bool(const QXmppMessage&)> errorFor(const QString& id)
{
    return [id](const QXmppMessage& m) { return m.type() == QXmppMessage::Error && m.id() == id; };
}

// The role stamps a message carries, in order.
QStringList roleStamps(const QXmppMessage& m)
{
    QStringList roles;
    // Looks only at top-level extensions. Two stamps give two entries, so comparing with a
    // one-item list also checks that exactly one stamp is left.
    for (const QXmppElement& e : m.extensions()) {
        if (e.attribute("xmlns") == kNsSender)
            roles.append(e.attribute("role"));
    }
    return roles;
}

// A JSON array as a sorted list of its entries' texts: the server lists
// occupants and affiliations in no fixed order.
QStringList entries(const QJsonValue& list)
{
    // A value that is not an array gives an empty list, so a failed or odd body still compares
    // equal to itself.
    QStringList out;
    for (const QJsonValue& v : list.toArray())
        out.append(QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)));
    out.sort();
    return out;
}

} // namespace

// The slots share one server started in initTestCase. Each slot, and each data row, takes a fresh
// room from newRoom, so rooms and occupants never carry over between cases.
class TestDevstackImTrust : public QObject
{
    Q_OBJECT

private:
    // Created and started once in initTestCase, and destroyed in cleanupTestCase; every helper
    // below dereferences it.
    std::unique_ptr<EjabberdFixture> server;
    // Only grows, giving room names trust1, trust2 and so on, so no two calls share a room.
    int roomCounter = 0;

    // Returns an empty jid when creation fails; the caller's next setMember or userIn then fails
    // its check. Passing {} creates the room without the platform's options.
    QString newRoom(const QMap<QString, QString>& options = kPlatformRoom)
    {
        const QString name = QString("trust%1").arg(++roomCounter);
        return server->createRoom(name, options) ? server->roomJid(name) : QString();
    }

    // As the platform sets a role: through our module's command.
    bool setMember(const QString& roomJid, const QString& userId, const QString& affiliation)
    {
        // The module command takes the room's local part and the MUC service separately. Only the
        // call's success is returned; mute_until is always 0 here.
        return server->callApi("velmo_set_affiliation", {{"name", roomJid.section('@', 0, 0)},
                                                         {"service", server->mucDomain()},
                                                         {"jid", server->userJid(userId)},
                                                         {"affiliation", affiliation},
                                                         {"mute_until", 0}}).ok;
    }

    std::unique_ptr<TestXmppClient> loggedIn(const QString& userId)
    {
        auto client = std::make_unique<TestXmppClient>(*server);
        // The platform's own account signs in with the admin password. Every other user signs in
        // with a token the fixture mints for it.
        const bool isPlatform = userId == server->adminJid().section('@', 0, 0);
        if (!client->login(userId, isPlatform ? server->adminPassword() : server->mintJwt(userId, 600)))
            return nullptr;
        return client;
    }

    std::unique_ptr<TestXmppClient> userIn(const QString& userId, const QString& roomJid)
    {
        auto client = loggedIn(userId);
        if (!client)
            return nullptr;
        // Joins with the user id as nickname. No answer or an error presence both give null, so
        // callers need only check the pointer.
        const auto answer = client->join(roomJid, userId);
        if (!answer || answer->type() == QXmppPresence::Error)
            return nullptr;
        return client;
    }

    // Everything about a room that moderation could change.
    QStringList roomState(const QString& roomJid) const
    {
        // One line per command, "command: entries" or "command: failed <error>". A failing command
        // still gives a line that can be compared, and any change to affiliations, occupants or
        // options makes two snapshots differ.
        const QJsonObject room{{"name", roomJid.section('@', 0, 0)}, {"service", server->mucDomain()}};
        QStringList state;
        for (const char* command : {"get_room_affiliations", "get_room_occupants", "get_room_options"}) {
            const auto r = server->callApi(command, room);
            state.append(QString(command) + ": " + (r.ok ? entries(r.body).join(' ') : "failed " + r.error));
        }
        return state;
    }

private slots:
    void initTestCase()
    {
        EjabberdFixture::Options options;
        // The one banned word the payload tests write in many disguises.
        options.bannedWords = QStringList{"verboten"};
        // The same constant the rationing test counts up to before it expects a refusal.
        options.archiveQueries = kArchiveQueries;
        server = std::make_unique<EjabberdFixture>(options);
        QVERIFY2(server->start(), qPrintable(server->errorString()));
    }

    void cleanupTestCase() { server.reset(); }

    // A member reading a room's archive over and over (a client stuck in a
    // loop, or thousands of them back at once) is held to its share: past
    // the count within the window a read is refused with a wait the client
    // can honour, and the server goes on answering everything else.
    void archiveReadsAreRationedPerMember()
    {
        // A platform-style room, so the hoarder must be made a member before it can join.
        const QString room = newRoom();
        QVERIFY(setMember(room, "hoarder", "member"));
        auto hoarder = userIn("hoarder", room);
        QVERIFY(hoarder);
        hoarder->sendGroup(room, "something to read");
        QVERIFY(hoarder->waitForMessage(groupBody("something to read")));
        // A MAM query whose RSM set has max 500 and an empty before element, which asks for the
        // newest page; each call is one archive read.
        const auto newestPage = [&] {
            QXmppElement max;
            max.setTagName("max");
            max.setValue("500");
            QXmppElement before;
            before.setTagName("before");
            QXmppElement set;
            set.setTagName("set");
            set.setAttribute("xmlns", "http://jabber.org/protocol/rsm");
            set.appendChild(max);
            set.appendChild(before);
            QXmppElement query;
            query.setTagName("query");
            query.setAttribute("xmlns", "urn:xmpp:mam:2");
            query.appendChild(set);
            return hoarder->request(room, QXmppIq::Set, query);
        };
        // Exactly kArchiveQueries reads are answered, here 10. The 11th, below, must be refused
        // with resource-constraint and a text such as "retry in 7 s".
        for (int i = 0; i < kArchiveQueries; ++i) {
            const QDomElement answer = newestPage();
            QCOMPARE(answer.attribute("type"), QString("result"));
        }
        const QDomElement refused = newestPage();
        QCOMPARE(refused.attribute("type"), QString("error"));
        QCOMPARE(TestXmppClient::errorCondition(refused), QString("resource-constraint"));
        QVERIFY2(refused.firstChildElement("error").firstChildElement("text").text().contains(
                     QRegularExpression("retry in [0-9]+ s")),
                 qPrintable(refused.firstChildElement("error").firstChildElement("text").text()));
        // Another member's reads are not held by this one's.
        QVERIFY(setMember(room, "bystander", "member"));
        auto bystander = userIn("bystander", room);
        QVERIFY(bystander);
        // The bystander still gets a result, and it holds the one message the hoarder sent.
        QCOMPARE(bystander->roomArchive(room).size(), 1);
    }

    void senderRoleIsStampedByServer_data()
    {
        QTest::addColumn<QString>("affiliation");
        QTest::addColumn<QString>("role");
        // The expected stamp per affiliation: owner 3, admin 2, member 1.
        QTest::newRow("owner") << "owner" << "3";
        QTest::newRow("administrator") << "admin" << "2";
        QTest::newRow("member") << "member" << "1";
    }

    void senderRoleIsStampedByServer()
    {
        QFETCH(QString, affiliation);
        QFETCH(QString, role);
        const QString room = newRoom();
        // Only the sender's affiliation changes between rows. The reader (member) and an owner
        // watch what the room delivers.
        QVERIFY(setMember(room, "stamp-sender", affiliation));
        QVERIFY(setMember(room, "stamp-reader", "member"));
        QVERIFY(setMember(room, "stamp-owner", "owner"));
        auto sender = userIn("stamp-sender", room);
        auto reader = userIn("stamp-reader", room);
        auto owner = userIn("stamp-owner", room);
        QVERIFY(sender && reader && owner);

        // The sender writes stamps of its own: the top role and none at all,
        // then one under a prefix declared on the message.
        sender->sendGroup(room, "who am I", {element("sender", kNsSender, {{"role", "3"}}),
                                             element("sender", kNsSender, {{"role", "0"}})});
        // The forged stamp is in the sender namespace only through the v prefix declared on the
        // message, so a check on the literal xmlns attribute alone would miss it.
        sender->sendRaw(QString("<message type='groupchat' to='%1' id='prefixed' xmlns:v='%2'>"
                                "<body>me again</body><v:sender role='3'/></message>")
                            .arg(room, kNsSender)
                            .toUtf8());
        // Every recipient, the sender included, must see each of the two messages with the
        // server's single stamp for the sender's role.
        for (const char* body : {"who am I", "me again"}) {
            for (TestXmppClient* to : {reader.get(), owner.get(), sender.get()}) {
                const auto got = to->waitForMessage(groupBody(body));
                QVERIFY(got);
                QCOMPARE(roleStamps(*got), QStringList{role});
            }
        }
        const QList<QXmppMessage> archive = reader->roomArchive(room);
        // The archive holds exactly the two messages, and each keeps just the server's stamp.
        QCOMPARE(archive.size(), 2);
        for (const QXmppMessage& archived : archive)
            QCOMPARE(roleStamps(archived), QStringList{role});
    }

    void payloadTextIsFiltered_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<bool>("bounced");
        // Rows marked true hide the banned word through case, escapes, a quote nested in the
        // custom string, a custom element, non-JSON text, or a split over two text elements; each
        // must bounce.
        QTest::newRow("text element") << "{\"message_elem_array\":[{\"elem_type\":0,\"text_elem_content\":\"so VERBOTEN\"}]}"
                                      << true;
        QTest::newRow("JSON escape") << "{\"message_elem_array\":[{\"elem_type\":0,\"text_elem_content\":\"\\u0076erboten\"}]}"
                                     << true;
        QTest::newRow("reply quote in the custom string")
            << "{\"message_elem_array\":[{\"elem_type\":0,\"text_elem_content\":\"hi\"}],"
               "\"message_cloud_custom_str\":\"{\\\"replyContent\\\":\\\"Verb\\\\u006ften\\\"}\"}"
            << true;
        QTest::newRow("custom element") << "{\"message_elem_array\":[{\"elem_type\":3,\"custom_elem_desc\":\"verboten\"}]}"
                                        << true;
        QTest::newRow("not JSON") << "verboten {{" << true;
        QTest::newRow("text that looks like an address field")
            << "{\"message_elem_array\":[{\"elem_type\":0,\"text_elem_content\":\"{\\\"a_url\\\":\\\"verboten\\\"}\"}]}"
            << true;
        QTest::newRow("split over two text elements")
            << "{\"message_elem_array\":[{\"elem_type\":0,\"text_elem_content\":\"ver\"},"
               "{\"elem_type\":0,\"text_elem_content\":\"boten\"}]}"
            << true;
        // The word inside a picture address must not bounce, and neither must clean text.
        QTest::newRow("clean") << "{\"message_elem_array\":[{\"elem_type\":0,\"text_elem_content\":\"nice show\"}]}" << false;
        QTest::newRow("picture address")
            << "{\"message_elem_array\":[{\"elem_type\":1,\"image_elem_orig_url\":\"https://img.example/verboten.png\"}]}"
            << false;
    }

    void payloadTextIsFiltered()
    {
        QFETCH(QString, payload);
        QFETCH(bool, bounced);
        // A room without the platform's options, which both users join without being made members.
        const QString room = newRoom({});
        auto sender = userIn("filter-sender", room);
        auto reader = userIn("filter-reader", room);
        QVERIFY(sender && reader);

        // The body, which the filter always read, is harmless.
        const QString id = sender->sendGroup(room, "harmless", {element("payload", kNsPayload, {}, payload)});
        if (!bounced) {
            QVERIFY(reader->waitForMessage(groupBody("harmless")));
            return;
        }
        // A bounced message must come back as policy-violation, reach the reader neither live
        // within 500 ms nor through the archive.
        const auto bounce = sender->waitForMessage(errorFor(id));
        QVERIFY(bounce);
        QCOMPARE(bounce->error().condition(), QXmppStanza::Error::PolicyViolation);
        QVERIFY(!reader->waitForMessage(groupBody("harmless"), 500));
        QCOMPARE(reader->roomArchive(room).size(), 0);
    }

    // Payload text that readers could read otherwise than the filter did is
    // refused whole, whatever it says.
    void uncleanPayloadIsRefused_data()
    {
        // The escaped banned word, reused so every malformed payload below also carries it.
        const QString text = "\"message_elem_array\":[{\"elem_type\":0,\"text_elem_content\":\"\\u0076erboten\"}]";
        QTest::addColumn<QString>("payload");
        // Each row has one form problem: a byte order mark, a repeated key with a later "fine"
        // value, trailing text, a lone surrogate, an invalid escape, or a top-level array.
        QTest::newRow("byte order mark") << QString(QChar(0xFEFF)) + "{" + text + "}";
        QTest::newRow("repeated key")
            << "{" + text + ",\"message_elem_array\":[{\"elem_type\":0,\"text_elem_content\":\"fine\"}]}";
        QTest::newRow("repeated key inside an element")
            << "{\"message_elem_array\":[{\"elem_type\":0,\"text_elem_content\":\"\\u0076erboten\","
               "\"text_elem_content\":\"fine\"}]}";
        QTest::newRow("text after the value") << "{" + text + "} {}";
        QTest::newRow("lone surrogate") << "{" + text + ",\"x\":\"\\ud800\"}";
        QTest::newRow("invalid escape") << "{" + text + ",\"x\":\"\\q\"}";
        QTest::newRow("an array, not an object")
            << "[{\"message_elem_array\":[{\"elem_type\":0,\"text_elem_content\":\"fine\"}]}]";
    }

    void uncleanPayloadIsRefused()
    {
        QFETCH(QString, payload);
        const QString room = newRoom({});
        auto sender = userIn("unclean-sender", room);
        auto reader = userIn("unclean-reader", room);
        QVERIFY(sender && reader);

        const QString id = sender->sendGroup(room, "harmless", {element("payload", kNsPayload, {}, payload)});
        const auto bounce = sender->waitForMessage(errorFor(id));
        QVERIFY(bounce);
        // Refused as not-acceptable, not policy-violation: the form, not the word, is what is
        // judged.
        QCOMPARE(bounce->error().condition(), QXmppStanza::Error::NotAcceptable);
        // The sentinel proves the room still delivers. Once it has arrived, the refused message
        // must not be among what the reader received.
        sender->sendGroup(room, "sentinel");
        QVERIFY(reader->waitForMessage(groupBody("sentinel")));
        QVERIFY(!reader->waitForMessage(groupBody("harmless"), 0));
    }

    void moderationOnlyByPlatform_data()
    {
        QTest::addColumn<QString>("by");
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("refused");
        // Owners try nine requests and administrators five. All must be refused as forbidden. One
        // row sends a well-formed kick from the platform's account, which must succeed.
        for (const char* request : {"kick", "ban", "voice", "promote", "configure", "read configuration", "destroy",
                                    "subject", "voice approval"})
            QTest::addRow("owner: %s", request) << "owner" << request << true;
        for (const char* request : {"kick", "ban", "voice", "subject", "voice approval"})
            QTest::addRow("administrator: %s", request) << "admin" << request << true;
        // The same request, well formed, from the platform's account.
        QTest::newRow("platform: kick") << "platform" << "kick" << false;
    }

    void moderationOnlyByPlatform()
    {
        QFETCH(QString, by);
        QFETCH(QString, request);
        QFETCH(bool, refused);
        const QString room = newRoom();
        const QString platform = server->adminJid().section('@', 0, 0);
        QVERIFY(setMember(room, "mod-owner", "owner"));
        QVERIFY(setMember(room, "mod-admin", "admin"));
        QVERIFY(setMember(room, "mod-member", "member"));
        auto owner = userIn("mod-owner", room);
        auto admin = userIn("mod-admin", room);
        auto member = userIn("mod-member", room);
        // Muted: affiliation none makes it a visitor.
        auto muted = userIn("mod-muted", room);
        QVERIFY(owner && admin && member && muted);
        std::unique_ptr<TestXmppClient> service;
        if (by == "platform") {
            // The platform account joins as an occupant under its own local part, like any user.
            service = userIn(platform, room);
            QVERIFY(service);
        }
        TestXmppClient& actor = by == "owner" ? *owner : by == "admin" ? *admin : *service;
        // Snapshot taken before the request; a refused request must leave it unchanged, and the
        // platform's kick must change it.
        const QStringList before = roomState(room);

        const QString memberJid = server->userJid("mod-member");
        QString refusal;
        // Subject changes and voice approvals are messages, not IQs, so a refusal can only be seen
        // as a bounce.
        if (request == "subject" || request == "voice approval") {
            QXmppMessage message(QString(), room);
            message.setId(QUuid::createUuid().toString(QUuid::WithoutBraces));
            if (request == "subject") {
                message.setType(QXmppMessage::GroupChat);
                message.setSubject("a notice the platform never gave");
            } else {
                message.setType(QXmppMessage::Normal);
                message.setExtensions({dataForm("http://jabber.org/protocol/muc#request",
                                                {{"muc#role", "participant"},
                                                 {"muc#jid", server->userJid("mod-muted")},
                                                 {"muc#roomnick", "mod-muted"},
                                                 {"muc#request_allow", "true"}})});
            }
            actor.xmpp().sendPacket(message);
            // Waits 10 s for a bounce when a refusal is expected, 1 s otherwise. Only a forbidden
            // bounce counts; any other outcome leaves refusal empty and fails the comparison
            // below.
            const auto bounce = actor.waitForMessage(errorFor(message.id()), refused ? 10000 : 1000);
            refusal = bounce && bounce->error().condition() == QXmppStanza::Error::Forbidden ? "forbidden" : QString();
            // Whatever the bounce, the member must not receive the subject within 500 ms.
            QVERIFY(!member->waitForMessage([](const QXmppMessage& m) { return !m.subject().isEmpty()
                                                                               && m.subject().contains("never"); },
                                            500));
        } else {
            // Each request's IQ type and inner element. "read configuration" has an empty element,
            // so the query goes out with no child.
            const QMap<QString, std::pair<QXmppIq::Type, QXmppElement>> requests{
                {"kick", {QXmppIq::Set, element("item", {}, {{"nick", "mod-member"}, {"role", "none"}})}},
                {"ban", {QXmppIq::Set, element("item", {}, {{"jid", memberJid}, {"affiliation", "outcast"}})}},
                {"voice", {QXmppIq::Set, element("item", {}, {{"nick", "mod-muted"}, {"role", "participant"}})}},
                {"promote", {QXmppIq::Set, element("item", {}, {{"jid", memberJid}, {"affiliation", "admin"}})}},
                {"configure", {QXmppIq::Set, dataForm("http://jabber.org/protocol/muc#roomconfig",
                                                      {{"muc#roomconfig_moderatedroom", "0"}})}},
                {"read configuration", {QXmppIq::Get, QXmppElement()}},
                {"destroy", {QXmppIq::Set, element("destroy")}},
            };
            QVERIFY(requests.contains(request));
            const auto [type, inner] = requests.value(request);
            // These three are owner-namespace requests; the rest use the admin namespace.
            const bool owners = request == "configure" || request == "read configuration" || request == "destroy";
            QXmppElement query = element("query", owners ? kNsMucOwner : kNsMucAdmin);
            if (!inner.tagName().isEmpty())
                query.appendChild(inner);
            // A null element means no answer arrived, which fails every row.
            const QDomElement answer = actor.request(room, type, query);
            QVERIFY2(!answer.isNull(), "no answer");
            if (!refused)
                QCOMPARE(answer.attribute("type"), QString("result"));
            // The error condition's text, such as "forbidden", or empty when the answer was a
            // result.
            refusal = answer.attribute("type") == "error" ? TestXmppClient::errorCondition(answer) : QString();
        }
        if (!refused) {
            QVERIFY(refusal.isEmpty());
            // The platform's kick must have taken effect, so the snapshot differs from before.
            QVERIFY(roomState(room) != before);
            return;
        }
        QCOMPARE(refusal, QString("forbidden"));
        // A refused request changes neither affiliations, occupants nor options.
        QCOMPARE(roomState(room), before);
        // The members are still there and can talk.
        QVERIFY(!member->sendGroup(room, "still here").isEmpty());
        QVERIFY(owner->waitForMessage(groupBody("still here")));
    }

    void ownVcardCannotBeWritten()
    {
        // Sets the nickname through the server API, the route left to the platform, so the user's
        // own attempt below has something to overwrite.
        QVERIFY(server->callApi("set_vcard", {{"user", "vera"}, {"host", server->domain()}, {"name", "NICKNAME"},
                                              {"content", "Vera"}}).ok);
        auto vera = loggedIn("vera");
        QVERIFY(vera);
        // An empty target addresses the user's own account. The request tries to store a new
        // nickname.
        const QDomElement answer = vera->request(QString(), QXmppIq::Set,
                                                 withChildren(element("vCard", "vcard-temp"),
                                                              {element("NICKNAME", {}, {}, "群主")}));
        QVERIFY2(!answer.isNull(), "no answer");
        QCOMPARE(answer.attribute("type"), QString("error"));
        QCOMPARE(TestXmppClient::errorCondition(answer), QString("forbidden"));
        const auto card = server->callApi("get_vcard", {{"user", "vera"}, {"host", server->domain()},
                                                        {"name", "NICKNAME"}});
        QVERIFY(card.ok);
        // The refusal must also have stored nothing: the API still reads "Vera".
        QCOMPARE(card.body.toObject().value("content").toString(), QString("Vera"));
    }

    void strangersMemberListQueryWritesNothing()
    {
        const QString room = newRoom();
        // Given outside our module's command: it has no join time for it yet.
        QVERIFY(server->setAffiliation(room.section('@', 0, 0), "list-member", "member"));
        auto stranger = loggedIn("list-stranger");
        QVERIFY(stranger);
        const QXmppElement query = element("query", kNsMembers, {{"room", room}});
        // Taken before the stranger's query; the member's recorded time must come later than any
        // second the stranger could have started.
        const qint64 strangerAsked = QDateTime::currentSecsSinceEpoch();
        // The members query goes to the server domain and names the room in an attribute; a
        // non-member must get forbidden.
        const QDomElement refusal = stranger->request(server->domain(), QXmppIq::Get, query);
        QCOMPARE(TestXmppClient::errorCondition(refusal), QString("forbidden"));

        // The first member to read the list starts the join time, not the stranger.
        QVERIFY(QTest::qWaitFor([&] { return QDateTime::currentSecsSinceEpoch() > strangerAsked; }, 3000));
        const qint64 memberAsked = QDateTime::currentSecsSinceEpoch();
        auto member = userIn("list-member", room);
        QVERIFY(member);
        const QDomElement list = member->request(server->domain(), QXmppIq::Get, query);
        QCOMPARE(list.attribute("type"), QString("result"));
        const QDomElement entry = list.firstChildElement("query").firstChildElement("member");
        QCOMPARE(entry.attribute("user"), QString("list-member"));
        // A since value at or after memberAsked shows the join time started with the member's
        // read, not the stranger's.
        QVERIFY2(entry.attribute("since").toLongLong() >= memberAsked, qPrintable(entry.attribute("since")));
    }
};

// Runs the tests without a GUI application. The moc include is needed because the Q_OBJECT class
// is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestDevstackImTrust)
#include "tst_devstack_im_trust.moc"
