/*
 * Checks how the CommandLine singleton reads argument lists through init(), and what value() and
 * hasSwitch() report afterwards. The three static CommandRegister objects name the known options.
 * The second argument is true for the two options the rows give values to and false for use-proxy,
 * which the rows treat as a bare switch. The rows cover the equals and space forms, unknown and
 * positional arguments, repeats where the last one wins, and an option never being taken as
 * another option's value. Each init() must replace all earlier state.
 */
#include <clientbase/command_line.h>

#include <QtTest>

// These objects are built before main runs, so they exist before any test slot calls init().
static CommandRegister channelName("channel-name", true);
static CommandRegister pcenv("pcenv", true);
static CommandRegister useProxy("use-proxy", false);

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void parses_data();
    void parses();
    void initFromArgvAndReinitForgetsOldValues();
};

void TestCommandLine::parses_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("present");

    QTest::newRow("equals form") << QStringList{"--channel-name=abc"} << "channel-name" << "abc" << true;
    QTest::newRow("space form") << QStringList{"--channel-name", "abc"} << "channel-name" << "abc" << true;
    QTest::newRow("equals inside value") << QStringList{"--pcenv=a=b"} << "pcenv" << "a=b" << true;
    QTest::newRow("empty after equals") << QStringList{"--pcenv="} << "pcenv" << "" << true;
    QTest::newRow("dash value") << QStringList{"--pcenv", "-5"} << "pcenv" << "-5" << true;
    QTest::newRow("switch") << QStringList{"--use-proxy"} << "use-proxy" << "" << true;
    QTest::newRow("switch absent") << QStringList{"--channel-name=x"} << "use-proxy" << "" << false;
    QTest::newRow("value option absent") << QStringList{"--use-proxy"} << "channel-name" << "" << false;
    // use-proxy takes no value, so the "--channel-name" after it is read as the next option, and
    // "c" becomes channel-name's value.
    QTest::newRow("switch never takes next")
        << QStringList{"--use-proxy", "--channel-name", "c"} << "channel-name" << "c" << true;
    // A value option at the very end with nothing after it counts as absent. Compare "empty after
    // equals", where the option is present with an empty value.
    QTest::newRow("missing value at end") << QStringList{"--channel-name"} << "channel-name" << "" << false;
    QTest::newRow("missing value before option")
        << QStringList{"--channel-name", "--use-proxy"} << "use-proxy" << "" << true;
    // An argument starting with "--" is never taken as a value, even when it names another
    // registered option, so channel-name stays unset.
    QTest::newRow("option is not a value")
        << QStringList{"--channel-name", "--pcenv=x"} << "channel-name" << "" << false;
    QTest::newRow("unknown ignored") << QStringList{"--render=gl", "--pcenv=dev"} << "render" << "" << false;
    QTest::newRow("unknown keeps next") << QStringList{"--unknown", "--pcenv", "dev"} << "pcenv" << "dev" << true;
    // "-pcenv=x" has a single dash, so it is skipped as positional, like "stray".
    QTest::newRow("positional ignored") << QStringList{"stray", "-pcenv=x"} << "pcenv" << "" << false;
    QTest::newRow("last wins") << QStringList{"--pcenv=a", "--pcenv", "b"} << "pcenv" << "b" << true;
    // The only element is then the prepended first argument, whose option-like text must not set
    // channel-name.
    QTest::newRow("program name skipped") << QStringList{} << "channel-name" << "" << false;
}

void TestCommandLine::parses()
{
    QFETCH(QStringList, args);
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(bool, present);

    // The program path could look like an option; it must never be read as one.
    CommandLine::instance()->init(QStringList{"--channel-name=program"} + args);
    QCOMPARE(CommandLine::instance()->value(name), value);
    // hasSwitch is true for a present value option as well, as the rows with values show.
    QCOMPARE(CommandLine::instance()->hasSwitch(name), present);
}

void TestCommandLine::initFromArgvAndReinitForgetsOldValues()
{
    char program[] = "/opt/velmo/VelmoChatRoom";
    char channel[] = "--channel-name=room-1";
    char proxy[] = "--use-proxy";
    char* argv[] = {program, channel, proxy, nullptr};
    // argc is 3, so the trailing nullptr is not counted. The arrays are writable char because this
    // overload takes char*.
    CommandLine::instance()->init(3, argv);
    QCOMPARE(CommandLine::instance()->value("channel-name"), QString("room-1"));
    QVERIFY(CommandLine::instance()->hasSwitch("use-proxy"));

    // The instance is shared by every test in the file, so re-initialising with only a program
    // name must drop the values set above.
    CommandLine::instance()->init(QStringList{"prog"});
    QVERIFY(CommandLine::instance()->value("channel-name").isEmpty());
    QVERIFY(!CommandLine::instance()->hasSwitch("use-proxy"));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
