/*
 * Tests FaceImageParser against a two-package catalogue that init rebuilds before every test:
 * Classic holds smile and 微笑, and Extra holds names with '&', quotes and angle brackets.
 * parserConfig fills the tab model and the current package's face model. buildFaceMap builds the
 * token-to-tag map that convertFaceText uses to turn "[name]" in escaped text into image tags, and
 * faceNameOfImage maps a picture URL back to its token. Data rows write pictures as placeholders
 * that expand() resolves once paths exist. The provider tests check that shown pictures are served
 * through EmoticonImageProvider by numeric id.
 */
#include "tst_face_image_parser.h"

#include "emoticon/emoticon_image_provider.h"
#include "emoticon/face_image_parser.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QImage>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QtTest>

namespace {

// Collects one role from every row, so a whole column can be compared in one QCOMPARE.
QStringList modelColumn(const FaceImageModel* model, int role)
{
    QStringList values;
    for (int row = 0; row < model->rowCount(); ++row)
        values << model->data(model->index(row), role).toString();
    return values;
}

// What the editor would hand back when sending: emoticon pictures turned
// into their tokens, everything else as plain text.
QString documentAsTokens(const QString& html, const FaceImageParser& parser)
{
    // QTextDocument parses the converted HTML as the editor would. Each img becomes an
    // image-format fragment whose name is its src.
    QTextDocument document;
    document.setHtml(html);
    QString text;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat()) {
                text += fragment.text();
                continue;
            }
            QString name = fragment.charFormat().toImageFormat().name();
            // When faceNameOfImage knows the picture, it rewrites name in place to the token and
            // returns true. Otherwise the name stays and gets marked, so unknown pictures stand
            // out in the comparison.
            if (!parser.faceNameOfImage(name))
                name = QStringLiteral("<picture ") + name + QLatin1Char('>');
            text += name;
        }
    }
    return text;
}

} // namespace

void TestFaceImageParser::init()
{
    // Each test gets a fresh temporary catalogue, so tests that add packages or delete files do
    // not affect each other.
    fixture_ = std::make_unique<CatalogueFixture>();
    QVERIFY(fixture_->isValid());
    classic_ = fixture_->addPackage(QStringLiteral("classic"), QStringLiteral("Classic"), QStringLiteral("tab.png"),
                                    {{QStringLiteral("smile"), QStringLiteral("smile.png")},
                                     {QStringLiteral("微笑"), QStringLiteral("weixiao.png")}});
    extra_ = fixture_->addPackage(QStringLiteral("extra"), QStringLiteral("Extra"), QStringLiteral("icon.png"),
                                  {{QStringLiteral("cry"), QStringLiteral("cry.png")},
                                   {QStringLiteral("R&B"), QStringLiteral("rnb.png")},
                                   {QStringLiteral("say \"hi\""), QStringLiteral("hi.png")},
                                   {QStringLiteral("<b>"), QStringLiteral("bold.png")}});
    // Display names are given in the same order as the folders.
    fixture_->writeSettings({classic_, extra_}, {QStringLiteral("Classic"), QStringLiteral("Extra")});
    parser_ = std::make_unique<FaceImageParser>(fixture_->settingsFile(), nullptr);
    // parser_ starts with its face map built. Tests that need other settings construct their own
    // parser.
    parser_->buildFaceMap();
}

// Data functions run before init() makes the catalogue, so their rows name
// pictures by placeholder: {name} is that emoticon's image tag, {classic} and
// {extra} the URL prefix of the package folders.
QString TestFaceImageParser::expand(QString text) const
{
    // Each placeholder maps to its picture's file URL, which the loop below turns into the full
    // image tag.
    const QMap<QString, QString> tags{{"{smile}", CatalogueFixture::url(classic_, "smile.png")},
                                      {"{微笑}", CatalogueFixture::url(classic_, "weixiao.png")},
                                      {"{cry}", CatalogueFixture::url(extra_, "cry.png")},
                                      {"{R&B}", CatalogueFixture::url(extra_, "rnb.png")},
                                      {"{say \"hi\"}", CatalogueFixture::url(extra_, "hi.png")},
                                      {"{<b>}", CatalogueFixture::url(extra_, "bold.png")}};
    for (auto it = tags.cbegin(); it != tags.cend(); ++it)
        text.replace(it.key(), CatalogueFixture::imageTag(it.value()));
    // Bare package placeholders become folder URLs ending in '/', so "{extra}cry.png" expands to
    // the file URL of cry.png.
    text.replace(QStringLiteral("{classic}"), CatalogueFixture::url(classic_, QString()));
    text.replace(QStringLiteral("{extra}"), CatalogueFixture::url(extra_, QString()));
    return text;
}

void TestFaceImageParser::cleanup()
{
    // The parser is destroyed first, while the fixture's folder and files still exist.
    parser_.reset();
    fixture_.reset();
}

void TestFaceImageParser::settingsPathRule_data()
{
    QTest::addColumn<QString>("dataLocation");
    QTest::addColumn<QString>("settingsFile");
    // When the last folder of the data location is exactly the chat room's own name, the settings
    // file goes in a sibling folder. Any other last folder, including the same name in another
    // case, gets that folder added beneath it.
    QTest::newRow("windows local app data")
        << "C:/Users/u/AppData/Local/VelmoChatRoom" << "C:/Users/u/AppData/Local/VelmoLive/config.ini";
    QTest::newRow("xdg data home") << "/home/u/.local/share/VelmoChatRoom" << "/home/u/.local/share/VelmoLive/config.ini";
    QTest::newRow("organisation folder")
        << "/home/u/.local/share/Velmo/VelmoChatRoom" << "/home/u/.local/share/Velmo/VelmoLive/config.ini";
    QTest::newRow("other application name") << "/home/u/.local/share/Other" << "/home/u/.local/share/Other/VelmoLive/config.ini";
    QTest::newRow("name in other case is not ours")
        << "/home/u/.local/share/velmochatroom" << "/home/u/.local/share/velmochatroom/VelmoLive/config.ini";
}

void TestFaceImageParser::settingsPathRule()
{
    QFETCH(QString, dataLocation);
    QFETCH(QString, settingsFile);
    QCOMPARE(FaceImageParser::settingsFilePathFor(dataLocation), settingsFile);
}

void TestFaceImageParser::settingsFileFoundFromDataLocation()
{
    QTemporaryDir dataHome;
    QVERIFY(dataHome.isValid());
    // The environment and application name are restored before the QCOMPAREs. A failing compare
    // returns early and would otherwise leave them changed for later tests.
    const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
    const QString oldName = QCoreApplication::applicationName();
    qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
    QCoreApplication::setApplicationName(QStringLiteral("VelmoChatRoom"));

    const QString expected = dataHome.path() + QStringLiteral("/VelmoLive/config.ini");
    // Read after XDG_DATA_HOME and the application name are overridden, so the path falls inside
    // the temporary folder.
    const QString actual = FaceImageParser::settingsFilePath();
    QDir().mkpath(dataHome.path() + QStringLiteral("/VelmoLive"));
    QFile::copy(fixture_->settingsFile(), expected);
    // A default-constructed parser must find the copied settings on its own.
    FaceImageParser parser;
    parser.parserConfig();

    qputenv("XDG_DATA_HOME", oldDataHome);
    QCoreApplication::setApplicationName(oldName);
    QCOMPARE(actual, expected);
    QCOMPARE(modelColumn(parser.faceImageTabModel(), 1), QStringList({"Classic", "Extra"}));
}

void TestFaceImageParser::isLoadResource_data()
{
    QTest::addColumn<int>("folders");
    QTest::addColumn<int>("names");
    QTest::addColumn<bool>("consistent");
    // Consistency here is only about equal list lengths. The folders are missingPackage entries
    // that are never created.
    QTest::newRow("as many names as folders") << 2 << 2 << true;
    QTest::newRow("three names, two folders") << 2 << 3 << false;
    QTest::newRow("more folders than names") << 3 << 2 << false;
    QTest::newRow("both empty") << 0 << 0 << true;
}

void TestFaceImageParser::isLoadResource()
{
    QFETCH(int, folders);
    QFETCH(int, names);
    QFETCH(bool, consistent);
    QStringList faceList;
    QStringList nameList;
    for (int i = 0; i < folders; ++i)
        faceList << fixture_->missingPackage(QString::number(i));
    for (int i = 0; i < names; ++i)
        nameList << QStringLiteral("package %1").arg(i);
    fixture_->writeSettings(faceList, nameList);
    // Only the two list lengths vary, so the parser is checked without any package being read.
    const FaceImageParser parser(fixture_->settingsFile(), nullptr);
    QCOMPARE(parser.isLoadResource(), consistent);
}

// The parent client reads the same files: a meta file that two readers
// could read differently (a byte order mark, a repeated key, text after the
// object) skips its package.
void TestFaceImageParser::uncleanMetaSkipsThePackage_data()
{
    QTest::addColumn<QByteArray>("meta");
    QTest::addColumn<bool>("listed");
    const QByteArray clean = R"({"name":"Odd","pcCateIcon":"o.png","emotions":[{"name":"odd","img":"odd.png"}]})";
    QTest::newRow("clean") << clean << true;
    // The UTF-8 byte order mark is placed before the otherwise clean object.
    QTest::newRow("byte order mark") << "\xEF\xBB\xBF" + clean << false;
    QTest::newRow("repeated key")
        << QByteArray(R"({"name":"Odd","pcCateIcon":"o.png","emotions":[{"name":"odd","img":"odd.png"}],"name":"Odd"})")
        << false;
    // A second JSON value after the object makes the file more than one document.
    QTest::newRow("text after the object") << clean + " {}" << false;
}

void TestFaceImageParser::uncleanMetaSkipsThePackage()
{
    QFETCH(QByteArray, meta);
    QFETCH(bool, listed);
    const QString odd = fixture_->addRawPackage(QStringLiteral("odd"), meta);
    fixture_->writeSettings({classic_, odd}, {QStringLiteral("Classic"), QStringLiteral("Odd")});
    FaceImageParser parser(fixture_->settingsFile(), nullptr);
    parser.parserConfig();
    // The tab list shows whether the odd package was accepted.
    QCOMPARE(modelColumn(parser.faceImageTabModel(), FaceImageModel::NameRole),
             listed ? QStringList({"Classic", "Odd"}) : QStringList({"Classic"}));
}

void TestFaceImageParser::tabsFollowNameListAndLoadFirstPackage()
{
    // Valid JSON, but an array rather than an object, so it yields no package.
    const QString broken = fixture_->addRawPackage(QStringLiteral("broken"), "[\"not an object\"]");
    // Folders and names are in different orders, and "Ghost" names no readable package. Tabs
    // follow the name list, each paired with the folder whose meta name matches, and Ghost is
    // dropped.
    fixture_->writeSettings({classic_, broken, extra_}, {QStringLiteral("Extra"), QStringLiteral("Ghost"), QStringLiteral("Classic")});
    FaceImageParser parser(fixture_->settingsFile(), nullptr);
    parser.parserConfig();

    const FaceImageModel* tabs = parser.faceImageTabModel();
    QCOMPARE(modelColumn(tabs, FaceImageModel::NameRole), QStringList({"Extra", "Classic"}));
    QCOMPARE(modelColumn(tabs, FaceImageModel::PathRole),
             QStringList({CatalogueFixture::url(extra_, "icon.png"), CatalogueFixture::url(classic_, "tab.png")}));
    // The face model holds the first tab's package, Extra, in the order its meta lists the
    // emotions.
    QCOMPARE(modelColumn(parser.faceImageModel(), FaceImageModel::NameRole),
             QStringList({"cry", "R&B", "say \"hi\"", "<b>"}));

    // Opening the panel again rebuilds rather than appends.
    parser.parserConfig();
    // Still 2 tabs and 4 faces, not 4 and 8.
    QCOMPARE(tabs->rowCount(), 2);
    QCOMPARE(parser.faceImageModel()->rowCount(), 4);
}

void TestFaceImageParser::packageByName()
{
    // The pointer is kept to show that switching packages refills the same model object.
    FaceImageModel* faces = parser_->faceImageModel();
    parser_->parserConfig(QStringLiteral("Classic"));
    QCOMPARE(modelColumn(faces, FaceImageModel::NameRole), QStringList({"smile", "微笑"}));
    QCOMPARE(modelColumn(faces, FaceImageModel::PathRole),
             QStringList({CatalogueFixture::url(classic_, "smile.png"), CatalogueFixture::url(classic_, "weixiao.png")}));

    // An unknown name empties the model instead of leaving the previous package in it.
    parser_->parserConfig(QStringLiteral("Nope"));
    QCOMPARE(faces->rowCount(), 0);
    // The model pointer itself stays the same after the switch.
    QCOMPARE(parser_->faceImageModel(), faces);
}

void TestFaceImageParser::panelDrivesParserFromQml()
{
    // The emotion panel opens with parserConfig(), switches tabs with
    // parserConfig(name) and binds its delegates to the role names.
    QQmlEngine engine;
    // The context property lets QML call the parser's invokables and bind to its model properties.
    engine.rootContext()->setContextProperty(QStringLiteral("parser"), parser_.get());
    QQmlComponent component(&engine);
    // The delegates read roles by the names roleNames gives, _role_Name and _role_Path.
    component.setData(R"(
        import QtQml 2.12
        QtObject {
            property bool consistent: parser.isLoadResource()
            property var tabs: []
            property var faces: []
            property Instantiator tabItems: Instantiator {
                model: parser.faceImageTabModel
                delegate: QtObject { property string text: _role_Name + "|" + _role_Path }
            }
            property Instantiator faceItems: Instantiator {
                model: parser.faceImageModel
                delegate: QtObject { property string text: _role_Name + "|" + _role_Path }
            }
            function texts(instantiator) {
                var list = []
                for (var i = 0; i < instantiator.count; ++i)
                    list.push(instantiator.objectAt(i).text)
                return list
            }
            Component.onCompleted: {
                parser.parserConfig()
                tabs = texts(tabItems)
                parser.parserConfig("Classic")
                faces = texts(faceItems)
            }
        })", QUrl());
    // create() runs Component.onCompleted, so tabs and faces are filled before the checks below.
    // unique_ptr deletes the object afterwards.
    std::unique_ptr<QObject> panel(component.create());
    QVERIFY2(panel, qPrintable(component.errorString()));
    QVERIFY(panel->property("consistent").toBool());
    QCOMPARE(panel->property("tabs").toStringList(),
             QStringList({"Classic|" + CatalogueFixture::url(classic_, "tab.png"),
                          "Extra|" + CatalogueFixture::url(extra_, "icon.png")}));
    QCOMPARE(panel->property("faces").toStringList(),
             QStringList({"smile|" + CatalogueFixture::url(classic_, "smile.png"),
                          "微笑|" + CatalogueFixture::url(classic_, "weixiao.png")}));
}

void TestFaceImageParser::unreadableFolderEndsTheScan()
{
    // A folder that does not exist sits between the two real packages.
    fixture_->writeSettings({classic_, fixture_->missingPackage(QStringLiteral("gone")), extra_},
                            {QStringLiteral("Classic"), QStringLiteral("Gone"), QStringLiteral("Extra")});
    FaceImageParser parser(fixture_->settingsFile(), nullptr);
    QSignalSpy tabsInserted(parser.faceImageTabModel(), &QAbstractItemModel::rowsInserted);

    parser.parserConfig();
    // Even Classic, listed before the missing folder, gets no tab, and no package is loaded into
    // the face model.
    QCOMPARE(tabsInserted.count(), 0);
    QCOMPARE(parser.faceImageModel()->rowCount(), 0);

    parser.parserConfig(QStringLiteral("Classic"));
    QCOMPARE(parser.faceImageModel()->rowCount(), 2);
    parser.parserConfig(QStringLiteral("Extra"));
    // Extra comes after the missing folder, so its faces are never read.
    QCOMPARE(parser.faceImageModel()->rowCount(), 0);

    parser.buildFaceMap();
    // The face map keeps the packages read before the missing folder, so only Classic's tokens are
    // in it.
    QCOMPARE(parser.faceMap().keys(), QStringList({"[smile]", "[微笑]"}));
}

void TestFaceImageParser::missingSettingsFile()
{
    // The settings path lies in a folder that does not exist.
    FaceImageParser parser(fixture_->root() + QStringLiteral("/nowhere/config.ini"), nullptr);
    // With no file, both lists are empty, which counts as consistent, as in the "both empty" row
    // above.
    QVERIFY(parser.isLoadResource());
    parser.parserConfig();
    parser.buildFaceMap();
    QCOMPARE(parser.faceImageTabModel()->rowCount(), 0);
    QCOMPARE(parser.faceImageModel()->rowCount(), 0);
    QString text = QStringLiteral("[smile]");
    parser.convertFaceText(text);
    // With an empty map, the token stays as plain text.
    QCOMPARE(text, QStringLiteral("[smile]"));
}

void TestFaceImageParser::convertFaceText_data()
{
    // `received` is the text as sent; the chat room escapes it before the
    // conversion. In `expected`, {name} stands for that emoticon's image tag.
    QTest::addColumn<QString>("received");
    QTest::addColumn<QString>("expected");
    // Tokens from different packages in one text are all replaced.
    QTest::newRow("tokens of two packages") << "x[smile]y[cry]" << "x{smile}y{cry}";
    QTest::newRow("unknown bracketed word") << "[hello] there friends" << "[hello] there friends";
    QTest::newRow("known then unknown") << "[smile] and [nothing]" << "{smile} and [nothing]";
    QTest::newRow("no brackets") << "plain words" << "plain words";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("close before open") << "]smile[" << "]smile[";
    QTest::newRow("unclosed") << "[smile" << "[smile";
    // Only the last '[' before a ']' starts a token, so the outer brackets stay as text.
    QTest::newRow("inside brackets") << "[[smile]]" << "[{smile}]";
    // An unknown word does not hide a known token nested inside it.
    QTest::newRow("inside an unknown word") << "[a[cry]b]" << "[a{cry}b]";
    QTest::newRow("adjacent") << "[smile][smile][cry]" << "{smile}{smile}{cry}";
    // Lookup is exact, so a different case matches nothing.
    QTest::newRow("case sensitive") << "[Smile]" << "[Smile]";
    QTest::newRow("non-latin name") << "好[微笑]" << "好{微笑}";
    // After escaping, the token is "[R&amp;B]", and the map must match it in that escaped form.
    QTest::newRow("name with ampersand") << "[R&B]!" << "{R&B}!";
    QTest::newRow("name with quotes") << "[say \"hi\"]" << "{say \"hi\"}";
    QTest::newRow("name like a tag") << "[<b>]" << "{<b>}";
    // Text around tokens keeps the escaping applied before conversion.
    QTest::newRow("markup around stays escaped") << "<i>[smile]</i> & co" << "&lt;i&gt;{smile}&lt;/i&gt; &amp; co";
    // A typed "&amp;" is escaped again to "&amp;amp;", which matches no name, so it stays as text.
    QTest::newRow("typed entity is no name") << "[R&amp;B]" << "[R&amp;amp;B]";
}

void TestFaceImageParser::convertFaceText()
{
    QFETCH(QString, received);
    QFETCH(QString, expected);
    expected = expand(expected);
    // The text is escaped first, as the chat room does with received text.
    QString text = received.toHtmlEscaped();
    parser_->convertFaceText(text);
    QCOMPARE(text, expected);
}

void TestFaceImageParser::pictureUrlCannotLeaveItsAttribute()
{
    // The folder name contains a quote, an attribute-like fragment and markup characters. The
    // whole URL must still stay inside src.
    const QString folder = QStringLiteral("pk\" onerror=\"x<&>");
    const QString entry = fixture_->addPackage(folder, QStringLiteral("Odd"), QStringLiteral("tab.png"),
                                               {{QStringLiteral("smile"), QStringLiteral("smile.png")}});
    fixture_->writeSettings({entry}, {QStringLiteral("Odd")});
    FaceImageParser parser(fixture_->settingsFile(), nullptr);
    parser.buildFaceMap();
    const QString url = CatalogueFixture::url(entry, "smile.png");

    QString text = QStringLiteral("a[smile]b");
    parser.convertFaceText(text);
    // The tag must equal the expected tag built through sourceFor, with no quote that ends src
    // early.
    QCOMPARE(text, "a" + CatalogueFixture::imageTag(url) + "b");
    QVERIFY(!text.contains(QStringLiteral("\" onerror")));

    QTextDocument document;
    document.setHtml(text);
    // The document shows one object replacement character between a and b: one picture and no
    // stray text.
    QCOMPARE(document.toPlainText(), QStringLiteral("a") + QChar(QChar::ObjectReplacementCharacter) + "b");
    // Mapping the picture back through faceNameOfImage restores the original token.
    QCOMPARE(documentAsTokens(text, parser), QStringLiteral("a[smile]b"));
}

void TestFaceImageParser::convertedTextRoundTripsThroughDocument()
{
    const QString sent = QStringLiteral("a [smile] b [R&B] <c> [nothing] [say \"hi\"]");
    QString html = sent.toHtmlEscaped();
    parser_->convertFaceText(html);
    // smile, R&B and say "hi" become pictures, while "<c>" and "[nothing]" stay text.
    QCOMPARE(html.count(QStringLiteral("<img ")), 3);
    // The document turns entities back into characters and the pictures turn back into tokens,
    // giving exactly the text sent.
    QCOMPARE(documentAsTokens(html, *parser_), sent);
}

void TestFaceImageParser::longTokenHeavyText_data()
{
    const QString smile = QStringLiteral("{smile}");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("100000 tokens") << QStringLiteral("[smile]").repeated(100000) << smile.repeated(100000);
    QTest::newRow("known and unknown alternate")
        << QStringLiteral("[smile][zz] ").repeated(50000) << (smile + QStringLiteral("[zz] ")).repeated(50000);
    // The first 99999 '[' stay text, and only the last one, followed by "smile]", forms a token.
    QTest::newRow("100000 open brackets") << QStringLiteral("[").repeated(100000) + QStringLiteral("smile]")
                                          << QStringLiteral("[").repeated(99999) + smile;
}

void TestFaceImageParser::longTokenHeavyText()
{
    // The conversion must neither recurse per token nor slow down
    // quadratically: either would blow the stack or the time limit here.
    QFETCH(QString, text);
    QFETCH(QString, expected);
    expected = expand(expected);
    parser_->convertFaceText(text);
    // Sizes are compared first for a short failure message, then the full equality is checked with
    // QVERIFY.
    QCOMPARE(text.size(), expected.size());
    QVERIFY(text == expected);
}

void TestFaceImageParser::faceNameOfImage_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("result");
    // When found is true, the URL is rewritten to the token; when false, it is left as it was.
    QTest::newRow("cry") << "{extra}cry.png" << true << "[cry]";
    // The token comes back in unescaped form, "[R&B]", even though the map matches escaped text.
    QTest::newRow("name keeps its raw form") << "{extra}rnb.png" << true << "[R&B]";
    // A tab icon in a package folder is not an emoticon.
    QTest::newRow("tab icon is no emoticon") << "{extra}icon.png" << false << "{extra}icon.png";
    QTest::newRow("other picture") << "file:///tmp/photo.png" << false << "file:///tmp/photo.png";
}

void TestFaceImageParser::faceNameOfImage()
{
    QFETCH(QString, url);
    QFETCH(bool, found);
    QFETCH(QString, result);
    url = expand(url);
    result = expand(result);
    QCOMPARE(parser_->faceNameOfImage(url), found);
    QCOMPARE(url, result);
}

void TestFaceImageParser::laterPackageWinsEqualNames()
{
    // Two names in this package share one picture file.
    const QString first = fixture_->addPackage(QStringLiteral("first"), QStringLiteral("First"), QStringLiteral("t.png"),
                                               {{QStringLiteral("smile"), QStringLiteral("smile.png")},
                                                {QStringLiteral("b-same"), QStringLiteral("same.png")},
                                                {QStringLiteral("a-same"), QStringLiteral("same.png")}});
    const QString second = fixture_->addPackage(QStringLiteral("second"), QStringLiteral("Second"), QStringLiteral("t.png"),
                                                {{QStringLiteral("smile"), QStringLiteral("smile.png")}});
    fixture_->writeSettings({first, second}, {QStringLiteral("First"), QStringLiteral("Second")});
    FaceImageParser parser(fixture_->settingsFile(), nullptr);
    parser.buildFaceMap();

    QString text = QStringLiteral("[smile]");
    parser.convertFaceText(text);
    // The later package in the list takes over an equal name's tag.
    QCOMPARE(text, CatalogueFixture::imageTag(CatalogueFixture::url(second, "smile.png")));

    QString overwritten = CatalogueFixture::url(first, "smile.png");
    // first's smile.png no longer maps back, because its name now belongs to second.
    QVERIFY(!parser.faceNameOfImage(overwritten));
    QString shared = CatalogueFixture::url(first, "same.png");
    QVERIFY(parser.faceNameOfImage(shared));
    // The two names on one picture map back to one of them, here "[a-same]".
    QCOMPARE(shared, QStringLiteral("[a-same]"));
}

void TestFaceImageParser::faceMapBuiltOnce()
{
    const QStringList keys = parser_->faceMap().keys();
    // Six tokens: two from Classic and four from Extra.
    QCOMPARE(keys.size(), 6);
    // Deleting a meta file and rebuilding leaves the keys unchanged, because the second
    // buildFaceMap call does not reread the catalogue.
    QFile::remove(classic_ + QStringLiteral("meta.json"));
    parser_->buildFaceMap();
    QCOMPARE(parser_->faceMap().keys(), keys);
}

void TestFaceImageParser::shownPicturesAreSharedThroughTheProvider()
{
    // Rows on screen name an emoticon through the engine's image provider,
    // so the engine decodes it once for all of them instead of once a row.
    const QString file = classic_ + QStringLiteral("smile.png");
    // A 30 by 20 picture is saved over smile.png, so the provider has real pixels to serve.
    QImage picture(30, 20, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(file));

    QString first = QStringLiteral("[smile]").toHtmlEscaped();
    QString second = QStringLiteral("hi [smile]!").toHtmlEscaped();
    parser_->convertFaceText(first);
    parser_->convertFaceText(second);
    // Both conversions must give the same numeric provider id for the same picture.
    const QRegularExpression source(QStringLiteral("src=\"image://emoticon/([0-9]+)\""));
    const QRegularExpressionMatch firstSource = source.match(first);
    QVERIFY2(firstSource.hasMatch(), qPrintable(first));
    QCOMPARE(source.match(second).captured(1), firstSource.captured(1));

    EmoticonImageProvider provider;
    QSize size;
    // The id is the number captured from src. requestImage reports the picture's own size through
    // size.
    const QImage shown = provider.requestImage(firstSource.captured(1), &size, QSize());
    QCOMPARE(size, QSize(30, 20));
    QCOMPARE(shown.pixelColor(5, 5), QColor(Qt::red));
    // A requested size scales the result to exactly that size.
    QCOMPARE(provider.requestImage(firstSource.captured(1), &size, QSize(15, 10)).size(), QSize(15, 10));

    // A picture drawn large is kept no larger than the rows need.
    QImage large(300, 150, QImage::Format_ARGB32);
    large.fill(Qt::green);
    QVERIFY(large.save(file));
    const QImage bounded = provider.requestImage(firstSource.captured(1), &size, QSize());
    // 300 by 150 is bounded to kShownSide wide and half that high, keeping the 2:1 shape.
    QCOMPARE(bounded.size(), QSize(EmoticonImageProvider::kShownSide, EmoticonImageProvider::kShownSide / 2));
    QCOMPARE(size, bounded.size());
    // A provider constructed with a larger bound returns a larger picture, here 2 × kShownSide
    // wide.
    EmoticonImageProvider dense(2 * EmoticonImageProvider::kShownSide);
    QCOMPARE(dense.requestImage(firstSource.captured(1), &size, QSize()).width(), 2 * EmoticonImageProvider::kShownSide);
}

void TestFaceImageParser::providerServesNothingButWhatItHandedOut_data()
{
    QTest::addColumn<QString>("id");
    // None of these ids was ever handed out: each is empty, not a number, out of range, or a path,
    // and each must give a null image.
    QTest::newRow("empty") << "";
    QTest::newRow("word") << "smile";
    QTest::newRow("negative") << "-1";
    // kMaxPictures is one past the last valid id.
    QTest::newRow("past the end") << QString::number(EmoticonImageProvider::kMaxPictures);
    QTest::newRow("huge") << "99999999999999999999";
    QTest::newRow("relative path") << "../classic/smile.png";
    QTest::newRow("number then path") << "0/../../etc/passwd";
    QTest::newRow("absolute path") << "/etc/passwd";
}

void TestFaceImageParser::providerServesNothingButWhatItHandedOut()
{
    QFETCH(QString, id);
    const QString file = classic_ + QStringLiteral("smile.png");
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    QVERIFY(picture.save(file));
    // The picture is handed out, so the provider does hold an id for it, yet the ids tried below
    // still get nothing.
    QVERIFY(EmoticonImageProvider::sourceFor(CatalogueFixture::url(classic_, "smile.png")).startsWith("image://"));

    EmoticonImageProvider provider;
    QSize size(-1, -1);
    QVERIFY(provider.requestImage(id, &size, QSize()).isNull());
}

void TestFaceImageParser::onlyLocalPicturesGoThroughTheProvider()
{
    const QString remote = QStringLiteral("https://img.example.test/smile.png");
    // A URL that is not a local file is returned unchanged.
    QCOMPARE(EmoticonImageProvider::sourceFor(remote), remote);
    // The same local file gives the same source string each time.
    QCOMPARE(EmoticonImageProvider::sourceFor(CatalogueFixture::url(classic_, "smile.png")),
             EmoticonImageProvider::sourceFor(CatalogueFixture::url(classic_, "smile.png")));
}
