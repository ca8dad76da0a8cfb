#include <QDir>
#include <QTest>

#include <tuple>

#include "foundation/HostUtils.h"
#include "platform/ProgramFolder.h"
#include "ProgramFolderFixture.h"
#include "TdsServer.h"

using namespace HostUtils;
using namespace Qt::StringLiterals;

// The database slots, the error log their failures are written to, and the
// host helpers around them.
class TestDatabase : public QObject
{
    Q_OBJECT

    struct Log
    {
        QTemporaryDir dir;
        MessageRecorder messages;
        ErrorLog log{dir.path(), messages};
    };

    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void connectionStringsAreExact()
    {
        ProgramFolderFixture f;
        Session& s = f.session;
        std::tie(s.BranchDBPass, s.BranchDBUser, s.BranchDBName, s.BranchIP, s.BranchDBPort) =
            std::tuple("p2", "u2", "Brenvo0001", "10.0.0.2", "1500");
        QCOMPARE(
            f.db.mainConnectionString(),
            QStringLiteral(
                "Provider=SQLOLEDB.1;Password=p2;Persist Security Info=True;User ID=u2;"
                "Initial Catalog=Brenvo0001;Data Source= 10.0.0.2;Network Address= 10.0.0.2,1500;"
                "Network Library=dbmssocn"));
        QCOMPARE(f.db.localConnectionString(),
                 "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + f.path("Brenvo.mdb") +
                     ";Persist Security Info=False;");
    }

    // The branch database's session outlives each operation and is taken up
    // again while sound; one the server dropped, even a moment before, is
    // seen so without a word to the server and replaced, and a server that
    // is down is reported at the open as always.
    void keptSession_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("idle");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("sessions");
        QTest::newRow("taken up again") << "" << false << "" << 1;
        QTest::newRow("idle, checked, taken up") << "" << true << "" << 1;
        QTest::newRow("dropped while idle: reconnects") << "drop" << true << "" << 2;
        QTest::newRow("dropped a moment before: reconnects") << "drop" << false << "" << 2;
        QTest::newRow("server down: the open says so")
            << "stop" << true << "데이터베이스 연결을 실패했습니다." << 1;
    }
    void keptSession()
    {
        QFETCH(QString, fault);
        QFETCH(bool, idle);
        QFETCH(QString, shown);
        QFETCH(int, sessions);
        ProgramFolderFixture f(DemoOptions(), Backend::StandIn);
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        f.loginAs("kim");
        const auto answers = [&f] {
            Database::Use use(f.db, Database::Slot::Main);
            Recordset rs;
            return f.db.query(Database::Slot::Main, "select 1", &rs, "test", "answers");
        };
        QVERIFY(answers());
        QVERIFY(!f.db.SQLConnected());
        QCOMPARE(f.standIn()->connectionCount(), 1);
        if (fault == "drop")
            f.standIn()->dropConnections();
        else if (fault == "stop")
            f.standIn()->stop();
        // Idle long enough to be asked, or a moment: the server has closed it
        // (its threads drop sessions when they next run), the desk not looked yet.
        QTest::qWait(idle ? Connection::kCheckAfterIdleMs + 100 : 50);
        QCOMPARE(!answers(), !shown.isEmpty());
        QVERIFY2(f.messages.texts().value(0).contains(shown),
                 qPrintable(f.messages.texts().join('\n')));
        if (fault != "stop")
            QVERIFY(answers());
        QCOMPARE(f.db.connection(Database::Slot::Main).sessionsOpened(), sessions);
    }

    // A transaction begun inside another is a part of it; none is ever left
    // open behind a closed slot.
    void transactionsNest_data() { Backends::addRows(); }
    void transactionsNest()
    {
        USE_BACKEND_ROW();
        ProgramFolderFixture f;
        f.loginAs("kim");
        const auto name = [&f] {
            return f.rows("branch0001.db", "select Name from gogakinfo where ID = 1").value(0);
        };
        const QString before = name();
        const auto rename = [&f](const char* to) {
            return f.db.execute(Database::Slot::Main,
                                QStringLiteral("update gogakinfo set Name = '%1' where ID = '1'")
                                    .arg(QLatin1String(to)),
                                "test", "test");
        };
        Database::Use use(f.db, Database::Slot::Main);
        const Connection& connection = f.db.connection(Database::Slot::Main);
        const auto nested = [&](bool inner, bool outer) {
            return f.db.inTransaction("test", "test", [&] {
                rename("outer");
                const bool innerDone = f.db.inTransaction("test", "test", [&] {
                    rename("inner");
                    return inner;
                });
                return innerDone == inner && connection.openTransactions() == 1 && outer;
            });
        };
        QVERIFY(!nested(true, false)); // the inner commit only counted down
        QVERIFY2(f.db.SQLConnected(), "a routine that found the slot open leaves it open");
        QCOMPARE(name(), before);
        QVERIFY(!nested(false, true)); // the inner rollback undid the outer too
        QCOMPARE(name(), before);
        QCOMPARE(connection.openTransactions(), 0);
        QVERIFY(nested(true, true));
        QCOMPARE(name(), QString("inner"));

        QVERIFY(f.db.connection(Database::Slot::Main).beginTransaction(nullptr));
        QVERIFY(rename("left open"));
        f.db.SQLDBClose();
        QCOMPARE(connection.openTransactions(), 0);
        QCOMPARE(name(), QString("inner"));
        f.db.SQLDBConnect();
        QVERIFY(rename("after"));
        QCOMPARE(name(), QString("after"));
    }

    void failedConnections()
    {
        ProgramFolderFixture f;
        f.loginAs("kim");
        const QString branch = f.session.BranchIP;
        f.session.BranchIP = "sqlite:gone.db";
        QCOMPARE(f.db.GetNowDate(), QString());
        QVERIFY(!f.db.SQLConnected());
        QVERIFY(!QFile::exists(f.path("gone.db")));
        // The connection box and its error-log block; GetNowDate's own block,
        // and every failure until the server is back, in the file only.
        QCOMPARE(f.db.GetNowDate(), QString());
        const QStringList texts = f.messages.texts();
        const QString address = ErrorLog::masked(f.db.mainConnectionString());
        QCOMPARE(texts.size(), 2);
        QCOMPARE(texts[0], "데이터베이스 연결을 실패했습니다.\r\n" + address);
        QVERIFY(texts[1].contains("ERROR LOCATION    : MDatabaseProcedure\r\n"
                                  "ERROR FUNCTION    : SQLDBConnect\r\n"
                                  "ERROR DESCRIPTION : 데이터베이스 연결을 실패했습니다.\r\n"));
        QVERIFY(texts[1].contains("ERROR SQL CODE    : " + address));
        QCOMPARE(read(f.errors.logFilePath(QDate::currentDate()))
                     .count("ERROR FUNCTION    : GetNowDate()\r\nERROR DESCRIPTION"),
                 2);
        f.session.BranchIP = branch;
        QVERIFY(!f.db.GetNowDate().isEmpty());
        f.session.BranchIP = "sqlite:gone.db";
        f.db.GetNowDate();
        QCOMPARE(f.messages.texts().size(), 4);

        f.messages.clear();
        QFile::remove(f.path("Brenvo.mdb"));
        QVERIFY(!f.db.MDBConnection());
        QVERIFY(!f.db.MDBConnected());
        QVERIFY(!QFile::exists(f.path("Brenvo.mdb")));
        QCOMPARE(f.messages.messages.first().icon, MessageIcon::Information);
        QCOMPARE(f.messages.texts().first(),
                 "database 경로가 틀립니다.\r\n\r\n 경로 확인 후 다시 시도하세요. \r\n" +
                     f.db.localConnectionString());
        QVERIFY(f.messages.texts().at(1).contains("ERROR LOCATION    : modDBProcedure()\r\n"
                                                  "ERROR FUNCTION    : MDBConnection()\r\n"));
    }

    void blockIsExact()
    {
        const QDateTime evening(QDate(2007, 3, 14), QTime(21, 5));
        QCOMPARE(ErrorLog::block(evening, "Login failed", "Login", "CheckBranch", "select 1"),
                 QStringLiteral("\r\n\r\n======== ErrorLog Start ===========\r\n"
                                "DATE              : 2007/03/14 09:05 pm\r\n"
                                "ERROR LOCATION    : Login\r\n"
                                "ERROR FUNCTION    : CheckBranch\r\n"
                                "ERROR DESCRIPTION : Login failed\r\n"
                                "ERROR SQL CODE    : select 1\r\n"
                                "======== ErrorLog End ==========="));
        const QString midnight =
            ErrorLog::block(QDateTime(QDate(2007, 3, 14), QTime(0, 30)), "", "", "", "");
        QVERIFY(midnight.contains("DATE              : 2007/03/14 12:30 am\r\n"));
        QVERIFY(midnight.contains("ERROR SQL CODE    : \r\n"));
        QVERIFY(ErrorLog::block(QDateTime(QDate(2007, 3, 14), QTime(12, 0)), "", "", "", "")
                    .contains("12:00 pm"));
    }

    void passwordsMasked_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const auto row = [](const char* name, const char* text, const char* shown = nullptr) {
            QTest::newRow(name) << QString(text) << QString(shown ? shown : text);
        };
        row("statement", "AgentID='kim' and  Agent_Passwd='pa''ss; x' and tDel = 'N'",
            "AgentID='kim' and  Agent_Passwd='****' and tDel = 'N'");
        row("connection string", "Provider=SQLOLEDB.1;Password=se cr'et;Persist Security Info=True",
            "Provider=SQLOLEDB.1;Password=****;Persist Security Info=True");
        row("ODBC braces", "UID=sa;PWD={a}}b;c};TDS=7.4", "UID=sa;PWD={****};TDS=7.4");
        row("settings line, unicode literal", "DBPass = geheim\r\nwhere pwd = N'비밀'",
            "DBPass = ****\r\nwhere pwd = '****'");
        row("URL, FTP command", "ftp://brenvo:s3:cr@t@10.0.0.5/a.vox\r\n> PASS s3 cret\r\n< 530",
            "ftp://brenvo:****@10.0.0.5/a.vox\r\n> PASS ****\r\n< 530");
        row("kept", "select FtpUser,FtpPwd from TB_BRANCH where TDel = 'N' ftp://10.0.0.5/a.vox");
    }
    void passwordsMasked()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(ErrorLog::masked(text), shown);
    }

    void appendsPerDayAndShowsEveryBlock()
    {
        Log l;
        QDateTime now(QDate(2026, 12, 6), QTime(23, 59));
        l.log.setClock([&now] { return now; });
        l.log.WriteErrorLog("first", "Frm100000", "GetAgentStatistics", "select a");
        l.log.WriteErrorLog("second", "Frm100000", "GetAgentStatistics", "select b");
        now = QDateTime(QDate(2026, 12, 7), QTime(0, 1));
        l.log.WriteErrorLog("after midnight", "Login", "LoginProcess", "");
        QCOMPARE(l.messages.errorBlocks(), 3);
        QCOMPARE(l.messages.busyDepth, 0);
        const auto block = [](const QString& text, const QString& sql) {
            return ErrorLog::block(QDateTime(QDate(2026, 12, 6), QTime(23, 59)), text, "Frm100000",
                                   "GetAgentStatistics", sql);
        };
        QCOMPARE(
            read(l.dir.filePath("ERRORLOG/Err20261206.log")),
            (block("first", "select a") + "\r\n" + block("second", "select b") + "\r\n").toUtf8());
        QVERIFY(read(l.dir.filePath("ERRORLOG/Err20261207.log")).contains("after midnight"));
    }

    void uncreatableFolderStillShowsTheBox()
    {
        Log l;
        // A file where the folder should be: no permission trick needed, and
        // it holds for root too.
        QVERIFY(QFile(l.dir.filePath("ERRORLOG")).open(QIODevice::WriteOnly));
        l.log.WriteErrorLog("disk trouble", "Login", "CheckBranch", "select 1");
        QCOMPARE(l.messages.errorBlocks(), 1);
        QCOMPARE(l.messages.busyDepth, 0);
        QVERIFY(QFileInfo(l.dir.filePath("ERRORLOG")).isFile());
    }

    void phoneDigits()
    {
        QCOMPARE(PhoneDigits("0-12 34*5#x"), QStringLiteral("01234*5#"));
        QCOMPARE(PhoneDigits("(02) 1234-5678 내선 99"), QStringLiteral("021234567899"));
        QCOMPARE(PhoneDigits("CID:02-123-4567#"), QStringLiteral("021234567#"));
        QCOMPARE(PhoneDigits("*#0123"), QStringLiteral("*#0123"));
        QCOMPARE(PhoneDigits(""), QString());
        QCOMPARE(PhoneDigits(u"１"_s), QString()); // full-width digits are not 0-9
    }

    void formatDuration()
    {
        const std::pair<double, const char*> rows[] = {{0, "00:00:00"},       {3599, "00:59:59"},
                                                       {3600, "01:00:00"},    {3661, "01:01:01"},
                                                       {360000, "100:00:00"}, {59.6, "00:01:00"}};
        for (const auto& [seconds, text] : rows)
            QCOMPARE(FormatDuration(seconds), QString(text));
    }

    void namesAndCombos()
    {
        QCOMPARE(GetFileName("C:\\Brenvo\\RECDATA\\20261206\\x.vox"), QStringLiteral("x.vox"));
        QCOMPARE(GetFileName("/home/a/RECDATA/20261206"), QStringLiteral("20261206"));
        QCOMPARE(GetFileName("RECDATA\\"), QString());
        QCOMPARE(GetFileName("plain"), QStringLiteral("plain"));

        const QList<ComboItem> items{{"전체", 99}, {"부재중", 1}, {"예약", 5}, {"둘째 예약", 5}};
        QCOMPARE(GetTermName(items, "05"), QStringLiteral("예약")); // compared as a number
        QCOMPARE(GetTermName(items, " 1 "), QStringLiteral("부재중"));
        QCOMPARE(GetTermName(items, ""), QString());
        QCOMPARE(GetTermName(items, "x"), QString());
        QCOMPARE(GetTermName(items, "8"), QString());
    }

    void foldersAndPaths()
    {
        QTemporaryDir dir;
        QVERIFY(MakeDirPath(dir.filePath("a/b/c/")));
        QVERIFY(QDir(dir.filePath("a/b/c")).exists());
        QVERIFY(MakeDirPath(dir.filePath("a/b/c/")));       // existing is fine
        QVERIFY(MakeDirPath(dir.filePath("x/y/file.txt"))); // the last part is not a folder
        QVERIFY(!QFileInfo::exists(dir.filePath("x/y/file.txt")));
        QVERIFY(QDir(dir.filePath("x/y")).exists());
        QVERIFY(QFile(dir.filePath("f")).open(QIODevice::WriteOnly));
        QVERIFY(!MakeDirPath(dir.filePath("f/g/")));

        QCOMPARE(ProgramFolder::path("/p", "\\Brenvo.ini"), QStringLiteral("/p/Brenvo.ini"));
        QCOMPARE(ProgramFolder::path("/p/", "\\RecData\\20261206"),
                 QStringLiteral("/p/RECDATA/20261206"));
        QCOMPARE(ProgramFolder::path("/p", "\\RECDATA\\Temp\\RemoteFile.vox"),
                 QStringLiteral("/p/RECDATA/Temp/RemoteFile.vox"));
        QCOMPARE(ProgramFolder::path("/p", "\\ERRORLOG\\"), QStringLiteral("/p/ERRORLOG/"));
    }

    void localAddress()
    {
        MessageRecorder messages;
        // An IPv4 address, or none and the reason shown.
        const QString ip = GetLocalIP(messages);
        QCOMPARE(messages.messages.size(), ip.isEmpty() ? 1 : 0);
        QVERIFY(ip.isEmpty() || ip.split('.').size() == 4);
    }
};

QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
